// CObject, run-time classes, the exception family and the module state.
#include "afx.h"

#include <errno.h>
#include <exception>

// Supplies the services the other classes rest on: run-time class records, module and resource
// handles, string loading, tracing and the exception family. Class records are chained from
// derived to base, and IsKindOf answers by walking that chain. The throw functions raise pointers
// to exceptions, made on the heap except for the memory exception. A CClasslibCatchLink marks an
// exception as owned while a handler runs and calls Delete when the handler ends normally. Several
// exception classes take their message from a string resource first and fall back on built-in
// English text.
extern "C" IMAGE_DOS_HEADER __ImageBase;

// ----- run-time classes

const CRuntimeClass CObject::classCObject = {"CObject", (int)sizeof(CObject), 0xFFFF, NULL, NULL};

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

CObject* CRuntimeClass::CreateObject() const {
  // A class without a creation function, such as CObject itself, gives NULL, so callers have to
  // test the result.
  if (m_pfnCreateObject == NULL) return NULL;
  return (*m_pfnCreateObject)();
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  // The walk below starts at this record, so a class counts as derived from itself; a NULL base
  // matches nothing.
  if (pBaseClass == NULL) return FALSE;
  // Every module has its own copy of the layer's classes, so an object made
  // in another module names the same base by another record: match by name.
  for (const CRuntimeClass* p = this; p != NULL; p = p->m_pBaseClass) {
    if (p == pBaseClass) return TRUE;
    // Since equal names are enough for a match, two different classes must not share a name, or a
    // downcast between them would succeed.
    if (p->m_lpszClassName != NULL && pBaseClass->m_lpszClassName != NULL &&
        strcmp(p->m_lpszClassName, pBaseClass->m_lpszClassName) == 0)
      return TRUE;
  }
  return FALSE;
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
  return GetRuntimeClass()->IsDerivedFrom(pClass);
}

CObject* AFXAPI AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject) {
  // The pointer comes back unchanged as a CObject*, so the caller still has to cast it; a NULL
  // object gives NULL without a class check.
  return (pObject != NULL && pObject->IsKindOf(pClass)) ? pObject : NULL;
}

// 0xFFFF marks a class that has no schema, as in CObject's own record.
BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

void CObject::Serialize(CArchive&) {}
void CObject::Dump(CDumpContext&) const {}

// ----- diagnostics

void __cdecl AfxTrace(LPCSTR lpszFormat, ...) {
  char buf[512];
  va_list args;
  va_start(args, lpszFormat);
  // Text beyond 511 characters is cut to fit the buffer with its terminator.
  vsnprintf(buf, sizeof buf, lpszFormat, args);
  va_end(args);
  OutputDebugStringA(buf);
}

#ifdef _DEBUG
void AfxAssertFailedLine(LPCSTR lpszFileName, int nLine) {
  char buf[MAX_PATH + 64];
  snprintf(buf, sizeof buf, "Assertion failed: %s(%d)\n", lpszFileName, nLine);
  // The text goes out before the break, because execution may not continue past DebugBreak.
  OutputDebugStringA(buf);
  DebugBreak();
}
#endif

// ----- module state

namespace {
// NULL in either handle means "not set" and makes the getters below fall back.
HINSTANCE g_hInstance = NULL;
HINSTANCE g_hResource = NULL;
}  // namespace

HINSTANCE AFXAPI AfxGetInstanceHandle() {
  // The address of __ImageBase is the load address of the module this code is linked into, which
  // Windows also uses as its instance handle. So the result is usable before AfxSetInstanceHandle
  // is called.
  return g_hInstance != NULL ? g_hInstance : (HINSTANCE)&__ImageBase;
}

HINSTANCE AFXAPI AfxGetResourceHandle() {
  // Passing NULL to AfxSetResourceHandle therefore returns resource lookup to the instance handle.
  return g_hResource != NULL ? g_hResource : AfxGetInstanceHandle();
}

void AFXAPI AfxSetResourceHandle(HINSTANCE hInstResource) { g_hResource = hInstResource; }
void AFXAPI AfxSetInstanceHandle(HINSTANCE hInstance) { g_hInstance = hInstance; }


BOOL AFXAPI AfxLoadString(UINT nID, LPTSTR lpszBuf, UINT nMaxBuf) {
  // String resources are stored in blocks of 16, numbered from 1, and the block is what can be
  // searched for. String 100 gives (100 >> 4) + 1 = 7, the block that holds strings 96 to 111.
  int n = ::LoadStringA(AfxFindResourceHandle(MAKEINTRESOURCE((nID >> 4) + 1), RT_STRING), nID, lpszBuf, (int)nMaxBuf);
  // A missing string leaves the caller an empty text, provided the buffer has room for the
  // terminator. An empty string resource also counts as not found.
  if (n == 0 && nMaxBuf) lpszBuf[0] = '\0';
  return n != 0;
}

// ----- exceptions

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CUserException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

CException::CException() : m_bAutoDelete(TRUE), m_pCatchLink(NULL) {}
// FALSE is for an exception that was not made with new, such as the static one in
// AfxThrowMemoryException, since Delete would otherwise free it.
CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete), m_pCatchLink(NULL) {}
CException::~CException() {}

void CException::Delete() {
  // Inside a CATCH handler the handler's end deletes it.
  if (m_pCatchLink != NULL) return;
  // The object may be gone after this, so callers must not touch the exception once they have
  // called Delete.
  if (m_bAutoDelete > 0) delete this;
}

namespace {
BOOL CopyMessage(LPTSTR lpszError, UINT nMaxError, UINT nID, LPCTSTR lpszDefault) {
  // Having no buffer is the one case that fails; a missing resource still gives the default text.
  if (lpszError == NULL || nMaxError == 0) return FALSE;
  if (::LoadStringA(AfxGetResourceHandle(), nID, lpszError, (int)nMaxError) == 0)
    lstrcpynA(lpszError, lpszDefault, (int)nMaxError);
  return TRUE;
}
}  // namespace

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
  // The base class has no text of its own. The FALSE result sends ReportError on to the caller's
  // nMessageID.
  if (pnHelpContext != NULL) *pnHelpContext = 0;
  if (lpszError != NULL && nMaxError != 0) *lpszError = '\0';
  return FALSE;
}

int CException::ReportError(UINT nType, UINT nMessageID) {
  TCHAR szMessage[512];
  CString strMessage;
  // The text is chosen in order: the exception's own message, the caller's nMessageID, the general
  // resource string, then the literal. An exception that reports success with an empty text skips
  // nMessageID and goes to the general string.
  if (GetErrorMessage(szMessage, sizeof szMessage, NULL))
    strMessage = szMessage;
  else if (nMessageID != 0)
    strMessage.LoadString(nMessageID);
  if (strMessage.IsEmpty() && !strMessage.LoadString(AFX_IDP_NO_ERROR_AVAILABLE))
    strMessage = "No error message is available.";
  // GetActiveWindow sees only windows of the calling thread; with none active the box has no
  // owner.
  HWND hOwner = GetActiveWindow();
  return ::MessageBoxA(hOwner, strMessage, NULL, nType);
}

BOOL CMemoryException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
  if (pnHelpContext != NULL) *pnHelpContext = 0;
  return CopyMessage(lpszError, nMaxError, AFX_IDP_FAILED_MEMORY_ALLOC, "Out of memory.");
}

BOOL CNotSupportedException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
  if (pnHelpContext != NULL) *pnHelpContext = 0;
  return CopyMessage(lpszError, nMaxError, AFX_IDP_INTERNAL_FAILURE, "Unsupported operation was attempted.");
}

BOOL CResourceException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
  if (pnHelpContext != NULL) *pnHelpContext = 0;
  return CopyMessage(lpszError, nMaxError, AFX_IDP_INTERNAL_FAILURE, "A required resource was unavailable.");
}

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszArchiveName)
    : m_cause(cause), m_lOsError(lOsError), m_pstrFileName(new CString(lpszArchiveName)) {}

// Each exception owns its heap copy of the name, so the pointer from GetFileName is valid only as
// long as the exception is.
CFileException::~CFileException() { delete m_pstrFileName; }

LPCTSTR CFileException::GetFileName() const { return *m_pstrFileName; }
void CFileException::SetFileName(LPCTSTR lpszFileName) { *m_pstrFileName = lpszFileName; }

// Many system codes share one cause, so the mapping cannot be reversed; ThrowOsError stores the
// original code beside the cause for handlers that need the detail.
int PASCAL CFileException::OsErrorToException(LONG lOsError) {
  switch ((DWORD)lOsError) {
    case NO_ERROR: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    // An existing file is reported as accessDenied, so a handler that must tell the two apart has
    // to look at m_lOsError.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return accessDenied;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
      return invalidFile;
    case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
    case ERROR_NO_MORE_FILES:
    case ERROR_DIR_NOT_EMPTY:
      return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
      return badSeek;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return hardIO;
    case ERROR_SHARING_VIOLATION:
    case ERROR_SHARING_BUFFER_EXCEEDED:
      return sharingViolation;
    case ERROR_LOCK_VIOLATION:
    case ERROR_DRIVE_LOCKED:
    case ERROR_LOCK_FAILED:
      return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return generic;
  }
}

int PASCAL CFileException::ErrnoToException(int nErrno) {
  switch (nErrno) {
    case EPERM:
    case EACCES: return accessDenied;
    case EBADF: return invalidFile;
    case EDEADLOCK: return sharingViolation;
    case EMFILE: return tooManyOpenFiles;
    case ENOENT:
    case ENFILE: return fileNotFound;
    case ENOSPC: return diskFull;
    case EINVAL:
    case EIO: return hardIO;
    default: return generic;
  }
}

void PASCAL CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
  // Zero returns normally, so a caller can pass an error code on without testing it first.
  if (lOsError != 0) AfxThrowFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void PASCAL CFileException::ThrowErrno(int nErrno, LPCTSTR lpszFileName) {
  // _doserrno holds the system code behind the C library's errno. Both can be overwritten by a
  // later library call, so this has to be called right after the failure.
  if (nErrno != 0) AfxThrowFileException(ErrnoToException(nErrno), _doserrno, lpszFileName);
}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
  // Indexed by cause, so the order must follow the cause values from none to endOfFile. The string
  // resources from AFX_IDP_FILE_NONE upwards need the same order.
  static const char* const kTexts[] = {
      "No error occurred.",
      "An unexpected error occurred while accessing %1.",
      "%1 was not found.",
      "%1 contains an incorrect path.",
      "%1 could not be opened because there are too many open files.",
      "Access to %1 was denied.",
      "An incorrect file handle was associated with %1.",
      "%1 could not be removed because it is the current directory.",
      "%1 could not be created because the directory is full.",
      "Seek failed on %1",
      "A hardware I/O error was reported while accessing %1.",
      "A sharing violation occurred while accessing %1.",
      "A locking violation occurred while accessing %1.",
      "Disk full while accessing %1.",
      "An attempt was made to access %1 past its end.",
  };
  if (pnHelpContext != NULL) *pnHelpContext = 0;
  if (lpszError == NULL || nMaxError == 0) return FALSE;
  // A cause outside the known range becomes generic, which keeps the table index within bounds.
  int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : generic;
  CString strFormat;
  // Cause 2, for instance, loads the resource AFX_IDP_FILE_NONE + 2 or, if that is missing, uses
  // "%1 was not found."
  if (!strFormat.LoadString(AFX_IDP_FILE_NONE + cause)) strFormat = kTexts[cause];
  CString strName = m_pstrFileName->IsEmpty() ? CString("an unnamed file") : *m_pstrFileName;
  CString strMessage;
  // The cast passes one CString as an array of one string pointer, which relies on a CString
  // consisting of just its character pointer. The name replaces %1.
  AfxFormatStrings(strMessage, strFormat, (LPCTSTR const*)&strName, 1);
  lstrcpynA(lpszError, strMessage, (int)nMaxError);
  return TRUE;
}

CArchiveException::CArchiveException(int cause, LPCTSTR lpszArchiveName)
    : m_cause(cause), m_pstrFileName(new CString(lpszArchiveName)) {}

CArchiveException::~CArchiveException() { delete m_pstrFileName; }

BOOL CArchiveException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
  if (pnHelpContext != NULL) *pnHelpContext = 0;
  // The cause and the archive name do not enter the text; every archive error reads the same.
  return CopyMessage(lpszError, nMaxError, AFX_IDP_INTERNAL_FAILURE, "An archive error occurred.");
}

void AFXAPI AfxThrowMemoryException() {
  // Made without the heap when the heap is what failed.
  static CMemoryException s_memoryException(FALSE);
  // The address is thrown so that handlers catch a pointer, as with the other exceptions. The
  // object is shared by all throws, and the FALSE above makes Delete leave it alone.
  throw &s_memoryException;
}

void AFXAPI AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AFXAPI AfxThrowResourceException() { throw new CResourceException; }
void AFXAPI AfxThrowUserException() { throw new CUserException; }

void AFXAPI AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}

void AFXAPI AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName) {
  throw new CArchiveException(cause, lpszArchiveName);
}

void AFXAPI AfxAbort() {
  FatalAppExitA(0, "Unexpected failure; the program must close.");
  // Ends the process should FatalAppExitA return, so callers can count on AfxAbort not coming
  // back.
  ExitProcess(3);
}

// The count of exceptions in flight is taken on entry, as the baseline the destructor compares
// with.
CClasslibCatchLink::CClasslibCatchLink(CException* e)
    : m_pException(e), m_nUncaught(std::uncaught_exceptions()) {
  if (e != NULL) {
    if (e->m_pCatchLink != NULL) {
      m_pException = NULL;  // an outer handler already owns it
    } else {
      // From here on CException::Delete does nothing, so a handler that calls it itself does not
      // cause a second deletion.
      e->m_pCatchLink = this;
    }
  }
}

CClasslibCatchLink::~CClasslibCatchLink() {
  if (m_pException == NULL) return;
  // This has to come before Delete, which returns early while a link is set.
  m_pException->m_pCatchLink = NULL;
  // An exception leaving the handler may be this one: leave it to its catcher.
  if (std::uncaught_exceptions() > m_nUncaught) return;
  // Reached when the handler ends normally. With a count of 0 on entry, an exception thrown out of
  // the handler raises it to 1, and 1 > 0 returns above without deleting.
  m_pException->Delete();
}

void CClasslibCatchLink::Release() {
  // Hands the exception back to the caller: the mark is gone and the destructor will do nothing,
  // so the caller must delete it or pass it on.
  if (m_pException != NULL) m_pException->m_pCatchLink = NULL;
  m_pException = NULL;
}
