// Core of the class layer: objects with run-time class information, the
// exception family, strings, times and files. ANSI only (no UNICODE build).
#ifndef CLASSLIB_AFX_H
#define CLASSLIB_AFX_H

#ifndef STRICT
#define STRICT
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tchar.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <new>

// ---------------------------------------------------------------------------
// Diagnostics. Checks vanish in release builds; VERIFY always evaluates.
#ifdef _DEBUG
void AfxAssertFailedLine(LPCSTR lpszFileName, int nLine);
// Both branches are void, so the macro works as an expression as well as a statement. f is
// evaluated once.
#define ASSERT(f) ((f) ? (void)0 : AfxAssertFailedLine(__FILE__, __LINE__))
#define VERIFY(f) ASSERT(f)
#else
// f disappears together with its side effects, so a call that must happen in both builds belongs
// in VERIFY.
#define ASSERT(f) ((void)0)
#define VERIFY(f) ((void)(f))
#endif
// Declared in both builds, because the release form of TRACE still names it and has to compile.
void __cdecl AfxTrace(LPCSTR lpszFormat, ...);
#ifdef _DEBUG
#define TRACE AfxTrace
#else
// TRACE("x %d", n) becomes 1 ? (void)0 : AfxTrace("x %d", n): the arguments are still checked by
// the compiler but not evaluated at run time.
#define TRACE 1 ? (void)0 : AfxTrace
#endif
// The text goes through "%s", so a percent sign in it is printed as it stands. In TRACE1 to TRACE3
// the first argument is itself the format.
#define TRACE0(s) TRACE("%s", s)
#define TRACE1(s, a) TRACE(s, a)
#define TRACE2(s, a, b) TRACE(s, a, b)
#define TRACE3(s, a, b, c) TRACE(s, a, b, c)
// Expands to nothing in both builds: p is not evaluated and its AssertValid() is not called.
#define ASSERT_VALID(p) ((void)0)
#define ASSERT_POINTER(p, type) ASSERT((p) != NULL)
// In debug builds p is dereferenced without a null test, so it must point to an object.
#define ASSERT_KINDOF(cls, p) ASSERT((p)->IsKindOf(RUNTIME_CLASS(cls)))
#define DEBUG_NEW new
#define UNUSED(x) (void)(x)
#define UNUSED_ALWAYS(x) (void)(x)

#ifndef AFXAPI
// The calling convention is part of a function's type and of its linked name, so a module that
// defines AFXAPI beforehand must use the same value as the code it links with.
#define AFXAPI __stdcall
#endif
// Needed for functions with a variable argument list: only the caller knows how many arguments it
// pushed, so it has to clear the stack.
#define AFX_CDECL __cdecl
#define AFX_DATA
#define AFX_EXT_CLASS
#define AFX_EXT_API
#define AFX_EXT_DATA
#define AFX_INLINE inline
#define AFX_STATIC static
#define AFX_STATIC_DATA static
#define AFX_NOVTABLE

// Gives POSITION a pointer type of its own, so that other pointers do not convert to it by
// accident. The struct has no members to look at.
struct __POSITION {};
typedef __POSITION* POSITION;
// A value distinct from NULL, so a position before the first element can be told from no position
// at all.
#define BEFORE_START_POSITION ((POSITION)-1L)

class CObject;
class CString;
// CObject uses this type and CDumpContext by reference only, so the forward declarations are
// enough here.
class CArchive;
class CDumpContext;

// ---------------------------------------------------------------------------
// Run-time class information.
struct CRuntimeClass {
  // The fields are filled by position in _CLASSLIB_IMPLEMENT_RUNTIMECLASS; changing their order
  // here means changing that macro as well.
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;  // 0xFFFF: not serialisable
  // NULL for a class set up with IMPLEMENT_DYNAMIC, which supplies no way to create an object by
  // its record.
  CObject* (*m_pfnCreateObject)();
  // Links each record to that of the base class named in the IMPLEMENT macro. A wrong name there
  // would make type tests follow the wrong chain.
  CRuntimeClass* m_pBaseClass;

  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

// RUNTIME_CLASS(CFile) is the address of CFile::classCFile. The cast drops const to fit the
// CRuntimeClass* parameters, but the record is a constant and must not be written through the
// pointer.
#define RUNTIME_CLASS(class_name) ((CRuntimeClass*)(&class_name::class##class_name))

// Leaves the class in its public section, so members that follow are public until the next access
// label. That is why the classes below write their own label after it. The expansion ends with its
// own semicolon.
#define DECLARE_DYNAMIC(class_name) \
 public:                            \
  static const CRuntimeClass class##class_name; \
  virtual CRuntimeClass* GetRuntimeClass() const;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

// The declaration is the same as for DECLARE_DYNCREATE; the difference lies in IMPLEMENT_SERIAL,
// which stores a schema number in place of 0xFFFF.
#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

// Defines the record and the virtual function that returns it. It belongs in one source file per
// class, since a second use would define both twice. The base class needs a record of its own,
// because its address is stored here.
#define _CLASSLIB_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew) \
  const CRuntimeClass class_name::class##class_name = {                                \
      #class_name, (int)sizeof(class class_name), wSchema, pfnNew,                     \
      RUNTIME_CLASS(base_class_name)};                                                 \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

// The class can be recognised at run time but not created by its record: the creator is NULL, and
// 0xFFFF marks it as not serialisable.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  _CLASSLIB_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, NULL)

// CreateObject() uses plain new class_name, so the class needs a default constructor and must not
// be abstract. The caller receives a heap object typed as CObject.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)            \
  CObject* class_name::CreateObject() { return new class_name; }     \
  _CLASSLIB_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

// wSchema must differ from 0xFFFF, the value that means not serialisable.
#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)      \
  CObject* class_name::CreateObject() { return new class_name; }     \
  _CLASSLIB_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject)

class CObject;
// The object as class_name, or NULL when it is not one.
CObject* AFXAPI AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject);
#define DYNAMIC_DOWNCAST(class_name, object) ((class_name*)AfxDynamicDownCast(RUNTIME_CLASS(class_name), object))
// Makes no run-time test, not even in debug builds; the caller must already know the type.
// DYNAMIC_DOWNCAST is the one to use when it is in doubt.
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

class CObject {
 public:
  // A derived class that leaves out the DECLARE and IMPLEMENT macros inherits this function from
  // its base and so reports the base's record and name.
  virtual CRuntimeClass* GetRuntimeClass() const;
  // Virtual, so that an object held as a CObject* is destroyed as what it really is.
  virtual ~CObject() {}

  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  BOOL IsSerializable() const;
  virtual void Serialize(CArchive& ar);
  virtual void AssertValid() const {}
  virtual void Dump(CDumpContext& dc) const;

  // Root of the chain of records. It is declared by hand because DECLARE_DYNAMIC goes with an
  // IMPLEMENT macro that asks for a base class.
  static const CRuntimeClass classCObject;

 protected:
  // Protected, so CObject serves only as a base.
  CObject() {}

 private:
  // Copying is closed off for derived classes too, unless one defines its own. This matters for
  // classes with raw pointer members such as m_pstrFileName, where a member-by-member copy would
  // leave two owners of one string.
  CObject(const CObject&);
  void operator=(const CObject&);
};

// ---------------------------------------------------------------------------
// Exceptions are thrown by pointer and ended with Delete(). Inside the
// TRY/CATCH macros the caught exception is deleted at the end of its handler
// (a Delete() there is harmless), unless it is thrown on with THROW_LAST().
class CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  CException();
  explicit CException(BOOL bAutoDelete);
  virtual ~CException();

  void Delete();
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = NULL);
  virtual int ReportError(UINT nType = MB_OK, UINT nMessageID = 0);

  BOOL m_bAutoDelete;
  void* m_pCatchLink;  // the handler that owns it, while one does
};

class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  CMemoryException() {}
  explicit CMemoryException(BOOL bAutoDelete) : CException(bAutoDelete) {}
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = NULL);
};

class CNotSupportedException : public CException {
  DECLARE_DYNAMIC(CNotSupportedException)
 public:
  CNotSupportedException() {}
  explicit CNotSupportedException(BOOL bAutoDelete) : CException(bAutoDelete) {}
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = NULL);
};

class CResourceException : public CException {
  DECLARE_DYNAMIC(CResourceException)
 public:
  CResourceException() {}
  explicit CResourceException(BOOL bAutoDelete) : CException(bAutoDelete) {}
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = NULL);
};

class CUserException : public CException {
  DECLARE_DYNAMIC(CUserException)
 public:
  CUserException() {}
  explicit CUserException(BOOL bAutoDelete) : CException(bAutoDelete) {}
};

class CString;  // below

class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
 public:
  enum {
    // The order is fixed, because the message texts are numbered alongside it: AFX_IDP_FILE_NONE
    // plus the cause gives the text. endOfFile is 14, and 0xF610 + 14 = 0xF61E. A new cause in the
    // middle would shift the texts of those after it.
    none,
    generic,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };

  // The default of -1 for lOsError stands for no system error code; 0 would read as ERROR_SUCCESS.
  CFileException(int cause = CFileException::none, LONG lOsError = -1, LPCTSTR lpszArchiveName = NULL);
  virtual ~CFileException();

  int m_cause;
  LONG m_lOsError;
  CString* m_pstrFileName;  // a pointer keeps this header's order free
  LPCTSTR GetFileName() const;
  void SetFileName(LPCTSTR lpszFileName);

  static int PASCAL OsErrorToException(LONG lOsError);
  static int PASCAL ErrnoToException(int nErrno);
  static void PASCAL ThrowOsError(LONG lOsError, LPCTSTR lpszFileName = NULL);
  static void PASCAL ThrowErrno(int nErrno, LPCTSTR lpszFileName = NULL);

  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = NULL);
};

class CArchiveException : public CException {
  DECLARE_DYNAMIC(CArchiveException)
 public:
  // Numbered separately from the causes of CFileException: endOfFile is 3 here and 14 there, so a
  // cause must not be passed from one class to the other.
  enum { none, generic, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  CArchiveException(int cause = CArchiveException::none, LPCTSTR lpszArchiveName = NULL);
  virtual ~CArchiveException();
  int m_cause;
  CString* m_pstrFileName;
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = NULL);
};

void AFXAPI AfxThrowMemoryException();
void AFXAPI AfxThrowNotSupportedException();
void AFXAPI AfxThrowResourceException();
void AFXAPI AfxThrowUserException();
void AFXAPI AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = NULL);
void AFXAPI AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName = NULL);
void AFXAPI AfxAbort();

// Owner of an exception inside a CATCH handler: deletes it when the handler
// ends normally; leaves it alone while any exception is leaving the handler
// (a THROW_LAST, or a THROW of the same object).
class CClasslibCatchLink {
 public:
  explicit CClasslibCatchLink(CException* e);
  // Runs on both ways out of a handler, at its normal end and while an exception unwinds through
  // it, so it has to tell the two apart.
  ~CClasslibCatchLink();
  // THROW_LAST() calls this just before it throws on, since the next handler still needs the
  // object.
  void Release();

 private:
  CException* m_pException;
  int m_nUncaught;
  // Not copyable: two links to one exception would both claim to own it.
  CClasslibCatchLink(const CClasslibCatchLink&);
  void operator=(const CClasslibCatchLink&);
};

#define TRY try
// Opens the handler's brace and leaves it open for AND_CATCH or END_CATCH to close. The link is
// the first local of the handler, so it is destroyed after the handler's other locals, and e stays
// usable until then.
#define CATCH(class_name, e) \
  catch (class_name * e) {   \
    CClasslibCatchLink _classlibCatchLink(e); (void)_classlibCatchLink;
// Closes the previous handler and opens another. Handlers are tried in the order written, so a
// derived exception class must come before its base, and AND_CATCH_ALL comes last.
#define AND_CATCH(class_name, e) \
  }                              \
  catch (class_name * e) {       \
    CClasslibCatchLink _classlibCatchLink(e); (void)_classlibCatchLink;
#define END_CATCH }
// Catches pointers to CException and to classes derived from it. Other C++ exceptions, such as
// std::bad_alloc thrown by value, pass through.
#define CATCH_ALL(e) CATCH(CException, e)
#define AND_CATCH_ALL(e) AND_CATCH(CException, e)
#define END_CATCH_ALL }
// The type thrown is the declared type of e, not that of the object: THROW on a CException* that
// points to a CFileException is missed by CATCH(CFileException, ...). THROW_LAST() keeps the
// original type.
#define THROW(e) throw e
// Works only within a CATCH body, because it names the local link declared there; in nested
// handlers it means the innermost one. The do/while makes it a single statement, usable after an
// if without braces.
#define THROW_LAST() \
  do { _classlibCatchLink.Release(); throw; } while (0)

// ---------------------------------------------------------------------------
// CString: one pointer to the characters; a header with the reference count
// and lengths sits in front of them. The block comes from the C runtime's
// malloc (msvcrt.dll, one heap per process), so a CString made in one module
// may be copied, changed and freed in another.
struct CStringData {
  long nRefs;        // < 0: never freed (the empty string, or a locked buffer)
  int nDataLength;
  int nAllocLength;  // 0 only for the empty string
  // The characters start right after the header: this + 1 moves on by sizeof(CStringData), which
  // is 12 bytes with Windows' 4-byte long and int. CString::GetData() makes the same step
  // backwards.
  TCHAR* data() { return (TCHAR*)(this + 1); }
};

class CString {
 public:
  CString();
  CString(const CString& stringSrc);
  CString(TCHAR ch, int nRepeat = 1);
  CString(LPCSTR lpsz);  // a MAKEINTRESOURCE value loads that string
  CString(LPCWSTR lpsz);
  CString(LPCTSTR lpch, int nLength);
  CString(const unsigned char* psz);
  ~CString();

  // Taken from the header and not by searching for a terminator, so it costs the same for any
  // length. After writing through GetBuffer() it is out of date until ReleaseBuffer() sets it.
  int GetLength() const { return GetData()->nDataLength; }
  BOOL IsEmpty() const { return GetData()->nDataLength == 0; }
  void Empty();

  // Neither this nor operator[] checks the index, even in debug builds; the caller keeps it within
  // the string.
  TCHAR GetAt(int nIndex) const { return m_pchData[nIndex]; }
  TCHAR operator[](int nIndex) const { return m_pchData[nIndex]; }
  void SetAt(int nIndex, TCHAR ch);
  // Returns the string's own characters, not a copy. The pointer goes stale when the string is
  // changed or destroyed, so one taken from a temporary is good only to the end of that
  // expression.
  operator LPCTSTR() const { return m_pchData; }

  const CString& operator=(const CString& stringSrc);
  const CString& operator=(TCHAR ch);
  const CString& operator=(LPCSTR lpsz);
  const CString& operator=(LPCWSTR lpsz);
  const CString& operator=(const unsigned char* psz);

  const CString& operator+=(const CString& string);
  const CString& operator+=(TCHAR ch);
  const CString& operator+=(LPCTSTR lpsz);

  friend CString AFXAPI operator+(const CString& string1, const CString& string2);
  friend CString AFXAPI operator+(const CString& string, TCHAR ch);
  friend CString AFXAPI operator+(TCHAR ch, const CString& string);
  friend CString AFXAPI operator+(const CString& string, LPCTSTR lpsz);
  friend CString AFXAPI operator+(LPCTSTR lpsz, const CString& string);

  int Compare(LPCTSTR lpsz) const;
  int CompareNoCase(LPCTSTR lpsz) const;
  int Collate(LPCTSTR lpsz) const;
  int CollateNoCase(LPCTSTR lpsz) const;

  // Counts and indexes are in bytes (TCHARs), as they always were.
  CString Mid(int nFirst, int nCount) const;
  CString Mid(int nFirst) const;
  CString Left(int nCount) const;
  CString Right(int nCount) const;
  CString SpanIncluding(LPCTSTR lpszCharSet) const;
  CString SpanExcluding(LPCTSTR lpszCharSet) const;

  // These step over double-byte characters of the current multibyte code page.
  void MakeUpper();
  void MakeLower();
  void MakeReverse();
  void TrimRight();
  void TrimLeft();
  void TrimRight(TCHAR chTarget);
  void TrimRight(LPCTSTR lpszTargets);
  void TrimLeft(TCHAR chTarget);
  void TrimLeft(LPCTSTR lpszTargets);
  int Replace(TCHAR chOld, TCHAR chNew);
  int Replace(LPCTSTR lpszOld, LPCTSTR lpszNew);
  int Remove(TCHAR chRemove);
  int Insert(int nIndex, TCHAR ch);
  int Insert(int nIndex, LPCTSTR pstr);
  int Delete(int nIndex, int nCount = 1);

  int Find(TCHAR ch) const;
  int Find(TCHAR ch, int nStart) const;
  int Find(LPCTSTR lpszSub) const;
  int Find(LPCTSTR lpszSub, int nStart) const;
  int ReverseFind(TCHAR ch) const;
  int FindOneOf(LPCTSTR lpszCharSet) const;

  // The arguments are not checked against the format, so each must have exactly the type that its
  // format field asks for.
  void AFX_CDECL Format(LPCTSTR lpszFormat, ...);
  void AFX_CDECL Format(UINT nFormatID, ...);
  void FormatV(LPCTSTR lpszFormat, va_list argList);
  void AFX_CDECL FormatMessage(LPCTSTR lpszFormat, ...);
  void AFX_CDECL FormatMessage(UINT nFormatID, ...);

  // From the string table of the resource module (AfxGetResourceHandle).
  BOOL LoadString(UINT nID);
  BOOL LoadString(HINSTANCE hInstance, UINT nID);

  void AnsiToOem();
  void OemToAnsi();
  BSTR AllocSysString() const;

  LPTSTR GetBuffer(int nMinBufLength);
  void ReleaseBuffer(int nNewLength = -1);
  LPTSTR GetBufferSetLength(int nNewLength);
  void FreeExtra();
  LPTSTR LockBuffer();
  void UnlockBuffer();

 protected:
  // Points at the first character, not at the start of the allocated block. It must not be NULL,
  // even for an empty string, because GetData() steps back from it without a test.
  LPTSTR m_pchData;

  CStringData* GetData() const { return ((CStringData*)m_pchData) - 1; }
  void Init();
  void AllocBuffer(int nLen);
  void AssignCopy(int nSrcLen, LPCTSTR lpszSrcData);
  void AllocCopy(CString& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const;
  void ConcatCopy(int nSrc1Len, LPCTSTR lpszSrc1Data, int nSrc2Len, LPCTSTR lpszSrc2Data);
  void ConcatInPlace(int nSrcLen, LPCTSTR lpszSrcData);
  // Needed because several strings may share one block through the reference count: writing in
  // place would change the text of all of them.
  void CopyBeforeWrite();
  void AllocBeforeWrite(int nLen);
  void Release();
  static void Release(CStringData* pData);
  // NULL counts as a string of length 0.
  static int SafeStrlen(LPCTSTR lpsz) { return lpsz == NULL ? 0 : lstrlenA(lpsz); }
};

// The versions taking LPCTSTR spare a temporary CString and settle which conversion applies. With
// operator LPCTSTR in the class, a comparison with a literal could otherwise also be read as one
// between two pointers.
bool AFXAPI operator==(const CString& s1, const CString& s2);
bool AFXAPI operator==(const CString& s1, LPCTSTR s2);
bool AFXAPI operator==(LPCTSTR s1, const CString& s2);
bool AFXAPI operator!=(const CString& s1, const CString& s2);
bool AFXAPI operator!=(const CString& s1, LPCTSTR s2);
bool AFXAPI operator!=(LPCTSTR s1, const CString& s2);
bool AFXAPI operator<(const CString& s1, const CString& s2);
bool AFXAPI operator<(const CString& s1, LPCTSTR s2);
bool AFXAPI operator<(LPCTSTR s1, const CString& s2);
bool AFXAPI operator>(const CString& s1, const CString& s2);
bool AFXAPI operator>(const CString& s1, LPCTSTR s2);
bool AFXAPI operator>(LPCTSTR s1, const CString& s2);
bool AFXAPI operator<=(const CString& s1, const CString& s2);
bool AFXAPI operator<=(const CString& s1, LPCTSTR s2);
bool AFXAPI operator<=(LPCTSTR s1, const CString& s2);
bool AFXAPI operator>=(const CString& s1, const CString& s2);
bool AFXAPI operator>=(const CString& s1, LPCTSTR s2);
bool AFXAPI operator>=(LPCTSTR s1, const CString& s2);

// The iSubString-th field of lpszFullString, fields separated by chSep.
BOOL AFXAPI AfxExtractSubString(CString& rString, LPCTSTR lpszFullString, int iSubString, TCHAR chSep = '\n');
// String nIDS with %1 (and %2) replaced.
void AFXAPI AfxFormatString1(CString& rString, UINT nIDS, LPCTSTR lpsz1);
void AFXAPI AfxFormatString2(CString& rString, UINT nIDS, LPCTSTR lpsz1, LPCTSTR lpsz2);
void AFXAPI AfxFormatStrings(CString& rString, LPCTSTR lpszFormat, LPCTSTR const* rglpsz, int nString);
void AFXAPI AfxFormatStrings(CString& rString, UINT nIDS, LPCTSTR const* rglpsz, int nString);

// ---------------------------------------------------------------------------
// Module state. The layer is a static library: every module that links it
// has its own instance and resource handles (its own HINSTANCE by default).
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();
void AFXAPI AfxSetResourceHandle(HINSTANCE hInstResource);
void AFXAPI AfxSetInstanceHandle(HINSTANCE hInstance);
HINSTANCE AFXAPI AfxFindResourceHandle(LPCTSTR lpszName, LPCTSTR lpszType);
BOOL AFXAPI AfxLoadString(UINT nID, LPTSTR lpszBuf, UINT nMaxBuf);

// ---------------------------------------------------------------------------
// Times: seconds since 1970 (UTC), shown in local time.
class CTimeSpan {
 public:
  CTimeSpan() : m_timeSpan(0) {}
  CTimeSpan(time_t time) : m_timeSpan(time) {}
  // The (time_t)24 makes the whole sum run in time_t rather than in int. 1 day, 2 hours, 3 minutes
  // and 4 seconds give 93784.
  CTimeSpan(LONG lDays, int nHours, int nMins, int nSecs)
      : m_timeSpan(nSecs + 60 * (nMins + 60 * (nHours + (time_t)24 * lDays))) {}

  // Division cuts towards zero, so a negative span has negative parts: -90000 seconds is -1 day
  // and -1 hour.
  LONG GetDays() const { return (LONG)(m_timeSpan / (24 * 3600)); }
  LONG GetTotalHours() const { return (LONG)(m_timeSpan / 3600); }
  // The part left over after whole days: 93784 seconds is 26 hours in total, less 24, so 2.
  // Minutes and seconds are found in the same way from the next larger total: 1563 - 1560 = 3 and
  // 93784 - 93780 = 4.
  int GetHours() const { return (int)(GetTotalHours() - GetDays() * 24); }
  LONG GetTotalMinutes() const { return (LONG)(m_timeSpan / 60); }
  int GetMinutes() const { return (int)(GetTotalMinutes() - GetTotalHours() * 60); }
  // LONG has 32 bits on Windows, so this holds spans up to 2147483647 seconds, about 68 years.
  // GetTimeSpan() returns the full value.
  LONG GetTotalSeconds() const { return (LONG)m_timeSpan; }
  int GetSeconds() const { return (int)(GetTotalSeconds() - GetTotalMinutes() * 60); }
  time_t GetTimeSpan() const { return m_timeSpan; }

  CTimeSpan operator-(CTimeSpan t) const { return CTimeSpan(m_timeSpan - t.m_timeSpan); }
  CTimeSpan operator+(CTimeSpan t) const { return CTimeSpan(m_timeSpan + t.m_timeSpan); }
  const CTimeSpan& operator+=(CTimeSpan t) { m_timeSpan += t.m_timeSpan; return *this; }
  const CTimeSpan& operator-=(CTimeSpan t) { m_timeSpan -= t.m_timeSpan; return *this; }
  bool operator==(CTimeSpan t) const { return m_timeSpan == t.m_timeSpan; }
  bool operator!=(CTimeSpan t) const { return m_timeSpan != t.m_timeSpan; }
  bool operator<(CTimeSpan t) const { return m_timeSpan < t.m_timeSpan; }
  bool operator>(CTimeSpan t) const { return m_timeSpan > t.m_timeSpan; }
  bool operator<=(CTimeSpan t) const { return m_timeSpan <= t.m_timeSpan; }
  bool operator>=(CTimeSpan t) const { return m_timeSpan >= t.m_timeSpan; }

  CString Format(LPCTSTR pFormat) const;  // %D days, %H %M %S, %%

 private:
  time_t m_timeSpan;
};

class CTime {
 public:
  static CTime PASCAL GetCurrentTime();

  // 0 is also a real time, the start of 1970 in UTC, so an unset CTime cannot be told from that
  // one.
  CTime() : m_time(0) {}
  CTime(time_t time) : m_time(time) {}
  // nDST follows the tm_isdst convention of the C runtime: -1 leaves it to the runtime whether
  // daylight saving time applies.
  CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);
  CTime(WORD wDosDate, WORD wDosTime, int nDST = -1);
  CTime(const SYSTEMTIME& sysTime, int nDST = -1);
  CTime(const FILETIME& fileTime, int nDST = -1);

  const CTime& operator=(time_t t) { m_time = t; return *this; }

  struct tm* GetGmtTm(struct tm* ptm = NULL) const;
  struct tm* GetLocalTm(struct tm* ptm = NULL) const;
  BOOL GetAsSystemTime(SYSTEMTIME& timeDest) const;

  time_t GetTime() const { return m_time; }
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday

  // Counts elapsed seconds, not calendar days: from noon to noon across the start of daylight
  // saving time is 23 hours, so GetDays() gives 0. In the same way, adding a span of one day can
  // move the local hour.
  CTimeSpan operator-(CTime t) const { return CTimeSpan(m_time - t.m_time); }
  CTime operator-(CTimeSpan s) const { return CTime(m_time - s.GetTimeSpan()); }
  CTime operator+(CTimeSpan s) const { return CTime(m_time + s.GetTimeSpan()); }
  const CTime& operator+=(CTimeSpan s) { m_time += s.GetTimeSpan(); return *this; }
  const CTime& operator-=(CTimeSpan s) { m_time -= s.GetTimeSpan(); return *this; }
  bool operator==(CTime t) const { return m_time == t.m_time; }
  bool operator!=(CTime t) const { return m_time != t.m_time; }
  bool operator<(CTime t) const { return m_time < t.m_time; }
  bool operator>(CTime t) const { return m_time > t.m_time; }
  bool operator<=(CTime t) const { return m_time <= t.m_time; }
  bool operator>=(CTime t) const { return m_time >= t.m_time; }

  CString Format(LPCTSTR pFormat) const;     // strftime, local time
  CString FormatGmt(LPCTSTR pFormat) const;  // strftime, UTC

 private:
  time_t m_time;
};

// ---------------------------------------------------------------------------
// Files.
struct CFileStatus {
  CTime m_ctime;
  CTime m_mtime;
  CTime m_atime;
  // A signed 32-bit size, so it can represent at most 2147483647 bytes.
  LONG m_size;
  BYTE m_attribute;
  BYTE m_padding;
  // MAX_PATH includes the terminating zero, which leaves 259 characters for the path.
  TCHAR m_szFullName[MAX_PATH];
};

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)
 public:
  enum OpenFlags {
    // Access and sharing are small numbers within the flags, not single bits. modeRead and
    // shareCompat are 0 and cannot be tested with &, and two share values must not be combined:
    // shareExclusive | shareDenyWrite is 0x30, which is shareDenyRead.
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = (int)0x8000
  };
  enum Attribute { normal = 0x00, readOnly = 0x01, hidden = 0x02, system = 0x04, volume = 0x08, directory = 0x10, archive = 0x20 };
  enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };
  // Compared with the unsigned m_hFile it becomes 0xFFFFFFFF, the low 32 bits of
  // INVALID_HANDLE_VALUE.
  enum { hFileNull = -1 };

  CFile();
  CFile(int hFile);
  CFile(LPCTSTR lpszFileName, UINT nOpenFlags);  // throws CFileException
  virtual ~CFile();

  UINT m_hFile;  // the file's HANDLE; hFileNull when closed
  operator HFILE() const { return (HFILE)m_hFile; }

  virtual DWORD GetPosition() const;
  BOOL GetStatus(CFileStatus& rStatus) const;
  virtual CString GetFileName() const;
  virtual CString GetFileTitle() const;
  virtual CString GetFilePath() const;
  virtual void SetFilePath(LPCTSTR lpszNewName);

  // Reports failure through the return value, with the details in pError when one is given, unlike
  // the constructor that takes a file name, which throws.
  virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
  static void PASCAL Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName);
  static void PASCAL Remove(LPCTSTR lpszFileName);
  static BOOL PASCAL GetStatus(LPCTSTR lpszFileName, CFileStatus& rStatus);
  static void PASCAL SetStatus(LPCTSTR lpszFileName, const CFileStatus& status);

  DWORD SeekToEnd();
  void SeekToBegin();
  // DWORD and UINT are both 32 bits on Windows, so the cast loses nothing. The call goes through
  // the virtual Read(), so a derived class's own version is used; WriteHuge() does the same with
  // Write().
  DWORD ReadHuge(void* lpBuffer, DWORD dwCount) { return Read(lpBuffer, (UINT)dwCount); }
  void WriteHuge(const void* lpBuffer, DWORD dwCount) { Write(lpBuffer, (UINT)dwCount); }

  virtual CFile* Duplicate() const;
  virtual LONG Seek(LONG lOff, UINT nFrom);
  virtual void SetLength(DWORD dwNewLen);
  virtual DWORD GetLength() const;
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Write(const void* lpBuf, UINT nCount);
  virtual void LockRange(DWORD dwPos, DWORD dwCount);
  virtual void UnlockRange(DWORD dwPos, DWORD dwCount);
  virtual void Abort();  // closes without throwing
  virtual void Flush();
  virtual void Close();

 protected:
  BOOL m_bCloseOnDelete;
  CString* m_pstrFileName;
};

class CStdioFile : public CFile {
  DECLARE_DYNAMIC(CStdioFile)
 public:
  CStdioFile();
  CStdioFile(FILE* pOpenStream);
  CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags);
  virtual ~CStdioFile();

  // A stdio stream keeps its own buffer and position, so reading or writing directly through
  // m_hFile would get out of step with it. The overrides below give the class its own versions of
  // the transfer and seek calls.
  FILE* m_pStream;

  virtual void WriteString(LPCTSTR lpsz);
  // Reads up to nMax-1 characters or to the end of the line (kept).
  virtual LPTSTR ReadString(LPTSTR lpsz, UINT nMax);
  // Reads one line; the end-of-line is dropped. FALSE at the end of the file.
  virtual BOOL ReadString(CString& rString);

  virtual DWORD GetPosition() const;
  virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Write(const void* lpBuf, UINT nCount);
  virtual LONG Seek(LONG lOff, UINT nFrom);
  virtual DWORD GetLength() const;
  virtual void Abort();
  virtual void Flush();
  virtual void Close();
  virtual CFile* Duplicate() const;
  virtual void LockRange(DWORD dwPos, DWORD dwCount);
  virtual void UnlockRange(DWORD dwPos, DWORD dwCount);
};

// ---------------------------------------------------------------------------
// Small helpers MFC programs reach for.
BOOL AFXAPI AfxIsValidString(LPCSTR lpsz, int nLength = -1);
BOOL AFXAPI AfxIsValidAddress(const void* lp, UINT nBytes, BOOL bReadWrite = TRUE);
BOOL AFXAPI AfxComparePath(LPCTSTR lpszPath1, LPCTSTR lpszPath2);
UINT AFXAPI AfxGetFileTitle(LPCTSTR lpszPathName, LPTSTR lpszTitle, UINT nMax);
UINT AFXAPI AfxGetFileName(LPCTSTR lpszPathName, LPTSTR lpszTitle, UINT nMax);
BOOL AFXAPI AfxFullPath(LPTSTR lpszPathOut, LPCTSTR lpszFileIn);

// Message box texts the layer itself needs (kept out of the applications'
// string ranges). An application's string table may override them.
#define AFX_IDS_CLASSLIB_FIRST 0xF600
// Applications override these texts by number in their own string tables, so the values must stay
// as they are and within the range from AFX_IDS_CLASSLIB_FIRST to AFX_IDS_CLASSLIB_LAST.
#define AFX_IDP_PARSE_INT 0xF600
#define AFX_IDP_PARSE_REAL 0xF601
#define AFX_IDP_PARSE_INT_RANGE 0xF602
#define AFX_IDP_PARSE_STRING_SIZE 0xF603
#define AFX_IDP_PARSE_UINT_RANGE 0xF604
#define AFX_IDP_NO_ERROR_AVAILABLE 0xF605
#define AFX_IDS_UNKNOWNERROR 0xF606
#define AFX_IDP_FAILED_MEMORY_ALLOC 0xF607
#define AFX_IDP_INTERNAL_FAILURE 0xF608
// Base to which a cause is added: diskFull is 13, so its text is 0xF61D. The numbers up to 0xF61E
// are therefore taken, though they have no names here.
#define AFX_IDP_FILE_NONE 0xF610  // ..0xF61E: one per CFileException cause
#define AFX_IDS_CLASSLIB_LAST 0xF6FF

#endif  // CLASSLIB_AFX_H
