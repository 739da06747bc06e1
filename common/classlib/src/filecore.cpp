// CFile over Win32 file handles, CStdioFile over the C runtime's streams.
#include "afx.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>

// Wraps files at two levels: raw Win32 handles in CFile, and C runtime streams laid over such a
// handle in CStdioFile. CStdioFile::Open first opens the handle through CFile::Open, then gives it
// to a descriptor and stream, and from then on closing the stream closes the handle. Shared state
// is the handle, a flag telling whether destruction closes it, and the file name used in
// exceptions. Open reports failure by returning FALSE; most other operations throw a
// CFileException. The path helpers at the end work on names only.
IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

namespace {
// Handles are kept as a 32-bit UINT; Windows handles have only 32 significant bits, so widening
// them again is enough on 64-bit systems.
inline HANDLE H(UINT h) { return (HANDLE)(UINT_PTR)h; }
const UINT kNull = (UINT)CFile::hFileNull;
}  // namespace

CFile::CFile() : m_hFile(kNull), m_bCloseOnDelete(FALSE), m_pstrFileName(new CString) {}

// Wraps a handle opened elsewhere. Destruction leaves it open, though an explicit Close closes it.
// The name is empty, so exceptions carry none.
CFile::CFile(int hFile) : m_hFile((UINT)hFile), m_bCloseOnDelete(FALSE), m_pstrFileName(new CString) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags)
    : m_hFile(kNull), m_bCloseOnDelete(FALSE), m_pstrFileName(new CString) {
  CFileException e;
  if (!Open(lpszFileName, nOpenFlags, &e)) {
    // A constructor that throws never gets its destructor run, so the string is freed by hand. The
    // error details are in the local e.
    delete m_pstrFileName;
    AfxThrowFileException(e.m_cause, e.m_lOsError, e.GetFileName());
  }
}

CFile::~CFile() {
  // Uses Abort rather than Close because Close can throw, which a destructor must not do.
  if (m_hFile != kNull && m_bCloseOnDelete) Abort();
  delete m_pstrFileName;
}

// The copy has its own handle and can be closed separately, but both handles share one file
// position, so reading through one moves the other. The caller owns the returned object. Without
// an open file the copy is empty.
CFile* CFile::Duplicate() const {
  CFile* pFile = new CFile;
  if (m_hFile == kNull) return pFile;
  HANDLE hFile;
  if (!::DuplicateHandle(::GetCurrentProcess(), H(m_hFile), ::GetCurrentProcess(), &hFile, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    // Read before the delete, whose own system calls could overwrite the last error.
    LONG err = (LONG)::GetLastError();
    delete pFile;
    CFileException::ThrowOsError(err, *m_pstrFileName);
  }
  pFile->m_hFile = (UINT)(UINT_PTR)hFile;
  pFile->m_bCloseOnDelete = m_bCloseOnDelete;
  *pFile->m_pstrFileName = *m_pstrFileName;
  return pFile;
}

// Call it with no file open, since the handle field is reset first. Failure is returned, with
// details in pException unless that is NULL.
BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pException) {
  nOpenFlags &= ~(UINT)typeBinary;
  m_bCloseOnDelete = FALSE;
  m_hFile = kNull;
  m_pstrFileName->Empty();

  TCHAR szFull[MAX_PATH];
  // The full path is kept for messages and GetFilePath, so a later change of current directory
  // does not affect it. If it cannot be built, the given name is stored, cut to fit.
  if (!AfxFullPath(szFull, lpszFileName)) {
    lstrcpynA(szFull, lpszFileName ? lpszFileName : "", MAX_PATH);
  }
  *m_pstrFileName = szFull;

  DWORD dwAccess = 0;
  // The access mode is a two-bit value, not separate flags, so it is compared whole.
  switch (nOpenFlags & 3) {
    case modeRead: dwAccess = GENERIC_READ; break;
    case modeWrite: dwAccess = GENERIC_WRITE; break;
    case modeReadWrite: dwAccess = GENERIC_READ | GENERIC_WRITE; break;
    default: break;
  }
  DWORD dwShareMode = 0;
  // Windows states what others may do, the flags what they may not: denying writes becomes sharing
  // for reading. Compatibility mode is treated as exclusive.
  switch (nOpenFlags & 0x70) {
    case shareCompat:
    case shareExclusive: dwShareMode = 0; break;
    case shareDenyWrite: dwShareMode = FILE_SHARE_READ; break;
    case shareDenyRead: dwShareMode = FILE_SHARE_WRITE; break;
    case shareDenyNone: dwShareMode = FILE_SHARE_WRITE | FILE_SHARE_READ; break;
    default: break;
  }
  // Child processes can inherit the handle unless modeNoInherit is given.
  SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, (nOpenFlags & modeNoInherit) == 0};
  DWORD dwCreateFlag;
  // modeCreate alone empties an existing file, and modeNoTruncate keeps its contents. Without
  // modeCreate a missing file is an error.
  if (nOpenFlags & modeCreate)
    dwCreateFlag = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  else
    dwCreateFlag = OPEN_EXISTING;

  HANDLE hFile = ::CreateFileA(lpszFileName, dwAccess, dwShareMode, &sa, dwCreateFlag, FILE_ATTRIBUTE_NORMAL, NULL);
  if (hFile == INVALID_HANDLE_VALUE) {
    if (pException != NULL) {
      // Taken before the other calls here, which could change the last error.
      pException->m_lOsError = (LONG)::GetLastError();
      pException->m_cause = CFileException::OsErrorToException(pException->m_lOsError);
      pException->SetFileName(lpszFileName);
    }
    return FALSE;
  }
  m_hFile = (UINT)(UINT_PTR)hFile;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

// Fewer bytes than asked for, down to 0, means the end of the file was reached and is not an
// error.
UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  DWORD dwRead;
  if (!::ReadFile(H(m_hFile), lpBuf, nCount, &dwRead, NULL))
    CFileException::ThrowOsError((LONG)::GetLastError(), *m_pstrFileName);
  return (UINT)dwRead;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  DWORD nWritten;
  if (!::WriteFile(H(m_hFile), lpBuf, nCount, &nWritten, NULL))
    CFileException::ThrowOsError((LONG)::GetLastError(), *m_pstrFileName);
  // A write that succeeds but is short is treated as a full disk; -1 stands in because there is no
  // system error code.
  if (nWritten != nCount) AfxThrowFileException(CFileException::diskFull, -1, *m_pstrFileName);
}

LONG CFile::Seek(LONG lOff, UINT nFrom) {
  DWORD dwNew = ::SetFilePointer(H(m_hFile), lOff, NULL, (DWORD)nFrom);
  // This value can also be a valid low half of a position, so only GetLastError tells whether the
  // call failed.
  if (dwNew == (DWORD)-1) {
    DWORD err = ::GetLastError();
    if (err != NO_ERROR) CFileException::ThrowOsError((LONG)err, *m_pstrFileName);
  }
  return (LONG)dwNew;
}

DWORD CFile::GetPosition() const {
  DWORD dwPos = ::SetFilePointer(H(m_hFile), 0, NULL, FILE_CURRENT);
  if (dwPos == (DWORD)-1 && ::GetLastError() != NO_ERROR)
    CFileException::ThrowOsError((LONG)::GetLastError(), *m_pstrFileName);
  return dwPos;
}

void CFile::Flush() {
  if (m_hFile == kNull) return;
  if (!::FlushFileBuffers(H(m_hFile))) CFileException::ThrowOsError((LONG)::GetLastError(), *m_pstrFileName);
}

// The object is marked closed before anything is thrown, so the destructor will not close the
// handle twice. The name is cleared last because the exception uses it.
void CFile::Close() {
  BOOL bError = FALSE;
  DWORD err = 0;
  if (m_hFile != kNull) {
    bError = !::CloseHandle(H(m_hFile));
    if (bError) err = ::GetLastError();
  }
  m_hFile = kNull;
  m_bCloseOnDelete = FALSE;
  if (bError) CFileException::ThrowOsError((LONG)err, *m_pstrFileName);
  m_pstrFileName->Empty();
}

// Closes without reporting errors, which lets destructors and failure paths use it.
void CFile::Abort() {
  if (m_hFile != kNull) ::CloseHandle(H(m_hFile));
  m_hFile = kNull;
  m_bCloseOnDelete = FALSE;
  m_pstrFileName->Empty();
}

void CFile::LockRange(DWORD dwPos, DWORD dwCount) {
  if (!::LockFile(H(m_hFile), dwPos, 0, dwCount, 0))
    CFileException::ThrowOsError((LONG)::GetLastError(), *m_pstrFileName);
}

// Windows needs exactly the range that was locked; part of a locked range cannot be released.
void CFile::UnlockRange(DWORD dwPos, DWORD dwCount) {
  if (!::UnlockFile(H(m_hFile), dwPos, 0, dwCount, 0))
    CFileException::ThrowOsError((LONG)::GetLastError(), *m_pstrFileName);
}

// Leaves the file position at the new end.
void CFile::SetLength(DWORD dwNewLen) {
  Seek((LONG)dwNewLen, (UINT)begin);
  if (!::SetEndOfFile(H(m_hFile))) CFileException::ThrowOsError((LONG)::GetLastError(), *m_pstrFileName);
}

// Measures by seeking to the end and back: at position 100 in a 500-byte file it returns 500 and
// leaves the position at 100. Another user of the same handle would see the position move.
DWORD CFile::GetLength() const {
  CFile* self = const_cast<CFile*>(this);
  DWORD dwCur = (DWORD)self->Seek(0L, current);
  DWORD dwLen = self->SeekToEnd();
  self->Seek((LONG)dwCur, begin);
  return dwLen;
}

DWORD CFile::SeekToEnd() { return (DWORD)Seek(0, CFile::end); }
void CFile::SeekToBegin() { Seek(0, CFile::begin); }

CString CFile::GetFileName() const {
  TCHAR szName[MAX_PATH];
  AfxGetFileName(*m_pstrFileName, szName, MAX_PATH);
  return szName;
}

CString CFile::GetFileTitle() const {
  TCHAR szTitle[MAX_PATH];
  AfxGetFileTitle(*m_pstrFileName, szTitle, MAX_PATH);
  return szTitle;
}

CString CFile::GetFilePath() const { return *m_pstrFileName; }
// Changes only the stored name; nothing on disk is renamed and no handle is touched.
void CFile::SetFilePath(LPCTSTR lpszNewName) { *m_pstrFileName = lpszNewName; }

namespace {
BOOL StatusFromFind(const WIN32_FIND_DATAA& fd, CFileStatus& rStatus) {
  // Only the low eight attribute bits are kept: read-only plus archive, 0x21, survives, while
  // compressed, 0x800, is dropped.
  rStatus.m_attribute = (BYTE)(fd.dwFileAttributes & 0xFF);
  rStatus.m_size = (LONG)fd.nFileSizeLow;
  rStatus.m_ctime = CTime(fd.ftCreationTime);
  rStatus.m_atime = CTime(fd.ftLastAccessTime);
  rStatus.m_mtime = CTime(fd.ftLastWriteTime);
  // Some file systems do not record creation or access times, so a zero time is replaced by the
  // last write time.
  if (rStatus.m_ctime.GetTime() == 0) rStatus.m_ctime = rStatus.m_mtime;
  if (rStatus.m_atime.GetTime() == 0) rStatus.m_atime = rStatus.m_mtime;
  return TRUE;
}
}  // namespace

BOOL CFile::GetStatus(CFileStatus& rStatus) const {
  rStatus = CFileStatus();
  lstrcpynA(rStatus.m_szFullName, *m_pstrFileName, MAX_PATH);
  // With no open file this still succeeds, but only the name is filled in.
  if (m_hFile == kNull) return TRUE;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(H(m_hFile), &info)) return FALSE;
  rStatus.m_attribute = (BYTE)(info.dwFileAttributes & 0xFF);
  rStatus.m_size = (LONG)info.nFileSizeLow;
  rStatus.m_ctime = CTime(info.ftCreationTime);
  rStatus.m_atime = CTime(info.ftLastAccessTime);
  rStatus.m_mtime = CTime(info.ftLastWriteTime);
  if (rStatus.m_ctime.GetTime() == 0) rStatus.m_ctime = rStatus.m_mtime;
  if (rStatus.m_atime.GetTime() == 0) rStatus.m_atime = rStatus.m_mtime;
  return TRUE;
}

// Reads the directory entry without opening the file, so a file another program holds exclusively
// can still be queried. A wildcard name reports its first match.
BOOL PASCAL CFile::GetStatus(LPCTSTR lpszFileName, CFileStatus& rStatus) {
  rStatus = CFileStatus();
  if (!AfxFullPath(rStatus.m_szFullName, lpszFileName)) {
    rStatus.m_szFullName[0] = '\0';
    return FALSE;
  }
  WIN32_FIND_DATAA fd;
  HANDLE hFind = ::FindFirstFileA(lpszFileName, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  ::FindClose(hFind);
  return StatusFromFind(fd, rStatus);
}

// Applies only the write time and the attributes; the size and other times in status are ignored.
// A zero write time leaves the file's time alone.
void PASCAL CFile::SetStatus(LPCTSTR lpszFileName, const CFileStatus& status) {
  DWORD wAttr = ::GetFileAttributesA(lpszFileName);
  if (wAttr == (DWORD)-1) CFileException::ThrowOsError((LONG)::GetLastError(), lpszFileName);
  if (status.m_mtime.GetTime() != 0) {
    SYSTEMTIME st;
    FILETIME ftLocal, ftWrite;
    // The time from CTime is treated as local, while files store UTC, hence the second conversion.
    if (status.m_mtime.GetAsSystemTime(st) && SystemTimeToFileTime(&st, &ftLocal) &&
        LocalFileTimeToFileTime(&ftLocal, &ftWrite)) {
      HANDLE h = ::CreateFileA(lpszFileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
      if (h == INVALID_HANDLE_VALUE) CFileException::ThrowOsError((LONG)::GetLastError(), lpszFileName);
      BOOL ok = ::SetFileTime(h, NULL, NULL, &ftWrite);
      // Saved before CloseHandle, which could replace it.
      DWORD err = ::GetLastError();
      ::CloseHandle(h);
      if (!ok) CFileException::ThrowOsError((LONG)err, lpszFileName);
    }
  }
  // Attributes come after the time, because a file just made read-only could not be opened for
  // writing above.
  if ((DWORD)status.m_attribute != (wAttr & 0xFF)) {
    if (!::SetFileAttributesA(lpszFileName, (DWORD)status.m_attribute))
      CFileException::ThrowOsError((LONG)::GetLastError(), lpszFileName);
  }
}

void PASCAL CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
  if (!::MoveFileA(lpszOldName, lpszNewName)) CFileException::ThrowOsError((LONG)::GetLastError(), lpszOldName);
}

void PASCAL CFile::Remove(LPCTSTR lpszFileName) {
  if (!::DeleteFileA(lpszFileName)) CFileException::ThrowOsError((LONG)::GetLastError(), lpszFileName);
}

// ----- CStdioFile

CStdioFile::CStdioFile() : m_pStream(NULL) {}

// Borrows an open stream: destruction does not close it, because the base leaves m_bCloseOnDelete
// FALSE, but an explicit Close does.
CStdioFile::CStdioFile(FILE* pOpenStream) : CFile(kNull), m_pStream(pOpenStream) {
  if (pOpenStream != NULL) m_hFile = (UINT)_get_osfhandle(_fileno(pOpenStream));
}

CStdioFile::CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_pStream(NULL) {
  CFileException e;
  // No cleanup is needed before throwing: the CFile base is fully constructed, so its destructor
  // runs and frees the name.
  if (!Open(lpszFileName, nOpenFlags, &e)) AfxThrowFileException(e.m_cause, e.m_lOsError, e.GetFileName());
}

CStdioFile::~CStdioFile() {
  // Must happen here, since ~CFile can no longer reach the stream. Abort also resets m_hFile, so
  // the base does not close the handle again.
  if (m_pStream != NULL && m_bCloseOnDelete) Abort();
}

BOOL CStdioFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pException) {
  m_pStream = NULL;
  // The base call does the creating, truncating and sharing; the stream is only attached to the
  // resulting handle.
  if (!CFile::Open(lpszFileName, nOpenFlags & ~(UINT)typeText, pException)) return FALSE;

  // Holds at most three letters and the terminator. Reading gives "rt", read-write "r+t", and
  // creating for write "wt".
  char szMode[4];
  int nMode = 0;
  if (nOpenFlags & modeCreate)
    szMode[nMode++] = (nOpenFlags & modeNoTruncate) ? 'a' : 'w';
  else if (nOpenFlags & modeWrite)
    szMode[nMode++] = 'a';
  else
    szMode[nMode++] = 'r';
  // '+' where the letter alone would not give the access asked for.
  if ((szMode[0] == 'r' && (nOpenFlags & modeReadWrite)) || (szMode[0] != 'r' && !(nOpenFlags & modeWrite)))
    szMode[nMode++] = '+';
  int nFlags = _O_RDONLY | _O_TEXT;
  if (nOpenFlags & (modeWrite | modeReadWrite)) nFlags &= ~_O_RDONLY;
  if (nOpenFlags & modeReadWrite) nFlags |= _O_RDWR;
  else if (nOpenFlags & modeWrite) nFlags |= _O_WRONLY;
  if (nOpenFlags & typeBinary) {
    szMode[nMode++] = 'b';
    nFlags ^= _O_TEXT;
  } else {
    szMode[nMode++] = 't';
  }
  szMode[nMode] = '\0';

  // On success the descriptor owns the handle, so from here it must be closed through the
  // descriptor or stream.
  int nHandle = _open_osfhandle((intptr_t)H(m_hFile), nFlags);
  if (nHandle != -1) m_pStream = _fdopen(nHandle, szMode);
  if (m_pStream == NULL) {
    if (pException != NULL) {
      pException->m_lOsError = _doserrno;
      pException->m_cause = CFileException::ErrnoToException(errno);
    }
    if (nHandle != -1) {
      _close(nHandle);  // closes the handle too
      // Stops the Abort below from closing the handle a second time. If no descriptor was made,
      // m_hFile is still set and Abort closes it.
      m_hFile = kNull;
    }
    CFile::Abort();
    return FALSE;
  }
  return TRUE;
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  UINT nRead = (UINT)fread(lpBuf, sizeof(BYTE), nCount, m_pStream);
  // Zero bytes is normal at the end of the file and returns 0; anywhere else it is an error.
  if (nRead == 0 && !feof(m_pStream)) CFileException::ThrowErrno(errno, *m_pstrFileName);
  if (ferror(m_pStream)) {
    clearerr(m_pStream);
    CFileException::ThrowErrno(errno, *m_pstrFileName);
  }
  return nRead;
}

void CStdioFile::Write(const void* lpBuf, UINT nCount) {
  if (fwrite(lpBuf, sizeof(BYTE), nCount, m_pStream) != nCount) CFileException::ThrowErrno(errno, *m_pstrFileName);
}

// Adds no line end; the caller includes "\n" in the text where one is wanted.
void CStdioFile::WriteString(LPCTSTR lpsz) {
  if (lpsz == NULL) AfxThrowNotSupportedException();
  if (fputs(lpsz, m_pStream) == EOF) AfxThrowFileException(CFileException::diskFull, _doserrno, *m_pstrFileName);
}

// Follows fgets: at most nMax - 1 characters are read, and the newline is kept. NULL means the end
// of the file, or an unusable buffer.
LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax) {
  if (lpsz == NULL || nMax == 0) return NULL;
  LPTSTR lpszResult = fgets(lpsz, (int)nMax, m_pStream);
  if (lpszResult == NULL && !feof(m_pStream)) {
    clearerr(m_pStream);
    AfxThrowFileException(CFileException::generic, _doserrno, *m_pstrFileName);
  }
  return lpszResult;
}

// Returns a line of any length without its newline. An empty line gives TRUE with an empty string;
// FALSE means nothing was left to read. A last line without a newline still gives TRUE.
BOOL CStdioFile::ReadString(CString& rString) {
  rString.Empty();
  const int nMaxSize = 128;
  CString line;
  BOOL bGot = FALSE;
  for (;;) {
    char buf[nMaxSize + 1];
    // Long lines come in pieces of up to 128 characters: one of 300 arrives as 128, 128, then 44
    // and the newline, which ends the loop.
    if (fgets(buf, nMaxSize + 1, m_pStream) == NULL) {
      if (!feof(m_pStream)) {
        clearerr(m_pStream);
        AfxThrowFileException(CFileException::generic, _doserrno, *m_pstrFileName);
      }
      break;
    }
    bGot = TRUE;
    int n = lstrlenA(buf);
    if (n > 0 && buf[n - 1] == '\n') {
      line += CString(buf, n - 1);
      break;
    }
    line += CString(buf, n);
  }
  rString = line;
  return bGot;
}

LONG CStdioFile::Seek(LONG lOff, UINT nFrom) {
  // An nFrom other than begin or end is taken as the current position.
  int nOrigin = nFrom == begin ? SEEK_SET : nFrom == end ? SEEK_END : SEEK_CUR;
  if (fseek(m_pStream, lOff, nOrigin) != 0) AfxThrowFileException(CFileException::badSeek, _doserrno, *m_pstrFileName);
  return ftell(m_pStream);
}

DWORD CStdioFile::GetPosition() const {
  long pos = ftell(m_pStream);
  if (pos == -1) AfxThrowFileException(CFileException::invalidFile, _doserrno, *m_pstrFileName);
  return (DWORD)pos;
}

DWORD CStdioFile::GetLength() const {
  CStdioFile* self = const_cast<CStdioFile*>(this);
  long cur = ftell(m_pStream);
  self->Seek(0, end);
  long len = ftell(m_pStream);
  self->Seek(cur, begin);
  return (DWORD)len;
}

// Hands the runtime's buffer to the system but, unlike CFile::Flush, does not force it to disk.
void CStdioFile::Flush() {
  if (m_pStream != NULL && fflush(m_pStream) != 0)
    AfxThrowFileException(CFileException::diskFull, _doserrno, *m_pstrFileName);
}

void CStdioFile::Close() {
  int nErr = 0;
  // fclose closes the handle too, so CFile::Close is not called. Buffered data is written at this
  // point, which is why a failure is reported as a full disk.
  if (m_pStream != NULL) nErr = fclose(m_pStream);
  m_hFile = kNull;
  m_bCloseOnDelete = FALSE;
  m_pStream = NULL;
  if (nErr != 0) AfxThrowFileException(CFileException::diskFull, _doserrno, *m_pstrFileName);
  m_pstrFileName->Empty();
}

void CStdioFile::Abort() {
  // A borrowed stream is left open here, whereas Close closes it in either case.
  if (m_pStream != NULL && m_bCloseOnDelete) fclose(m_pStream);
  m_hFile = kNull;
  m_pStream = NULL;
  m_bCloseOnDelete = FALSE;
  m_pstrFileName->Empty();
}

CFile* CStdioFile::Duplicate() const {
  AfxThrowNotSupportedException();
  return NULL;
}

void CStdioFile::LockRange(DWORD, DWORD) { AfxThrowNotSupportedException(); }
void CStdioFile::UnlockRange(DWORD, DWORD) { AfxThrowNotSupportedException(); }

// ----- path helpers

BOOL AFXAPI AfxFullPath(LPTSTR lpszPathOut, LPCTSTR lpszFileIn) {
  if (lpszFileIn == NULL) return FALSE;
  LPTSTR lpszFilePart;
  DWORD n = ::GetFullPathNameA(lpszFileIn, MAX_PATH, lpszPathOut, &lpszFilePart);
  // A result of MAX_PATH or more is the size needed, not a success; the output then gets the input
  // name, cut to fit, and FALSE is returned.
  if (n == 0 || n >= MAX_PATH) {
    lstrcpynA(lpszPathOut, lpszFileIn, MAX_PATH);
    return FALSE;
  }
  return TRUE;
}

// With a NULL buffer it returns the size needed, terminator included: "C:\dir\a.txt" gives 6.
// Otherwise it copies the name and returns 0.
UINT AFXAPI AfxGetFileName(LPCTSTR lpszPathName, LPTSTR lpszTitle, UINT nMax) {
  LPCTSTR lpszTemp = lpszPathName;
  // CharNextA steps over whole characters, because in double-byte code pages a second byte can
  // equal a backslash.
  for (LPCTSTR lpsz = lpszPathName; *lpsz != '\0'; lpsz = ::CharNextA(lpsz)) {
    if (*lpsz == '\\' || *lpsz == '/' || *lpsz == ':') lpszTemp = ::CharNextA(lpsz);
  }
  if (lpszTitle == NULL) return (UINT)lstrlenA(lpszTemp) + 1;
  lstrcpynA(lpszTitle, lpszTemp, (int)nMax);
  return 0;
}

UINT AFXAPI AfxGetFileTitle(LPCTSTR lpszPathName, LPTSTR lpszTitle, UINT nMax) {
  UINT n = AfxGetFileName(lpszPathName, lpszTitle, nMax);
  if (lpszTitle != NULL) {
    LPTSTR dot = NULL;
    for (LPTSTR p = lpszTitle; *p; p = ::CharNextA(p))
      if (*p == '.') dot = p;
    // Only the last extension goes, so "a.tar.gz" becomes "a.tar". A name whose only dot comes
    // first, such as ".profile", is kept whole.
    if (dot != NULL && dot != lpszTitle) *dot = '\0';
  }
  return n;
}

// Compares the text only, ignoring case; a relative and a full path to the same file count as
// different.
BOOL AFXAPI AfxComparePath(LPCTSTR lpszPath1, LPCTSTR lpszPath2) {
  return lstrcmpiA(lpszPath1, lpszPath2) == 0;
}

// Only NULL is refused; the length is ignored.
BOOL AFXAPI AfxIsValidString(LPCSTR lpsz, int) { return lpsz != NULL; }
BOOL AFXAPI AfxIsValidAddress(const void* lp, UINT, BOOL) { return lp != NULL; }
