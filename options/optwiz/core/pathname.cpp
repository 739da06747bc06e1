/*
 * Holds a path as one string, takes it apart with the C runtime's _splitpath and rebuilds it; the
 * file-system calls act on whatever the text then names. The last part counts as the file name
 * unless the path ends in a backslash, which is why the constructor for known folders adds one.
 * Operations that go through GetDriveFolder need a drive letter.
 */
#include "pathname.h"

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "support.h"

CPathName::CPathName(Folder kind) : m_userWord(0), m_hFind(INVALID_HANDLE_VALUE) {
  char buffer[MAX_PATH + 1] = "";
  switch (kind) {
    case kCurrentFolder:
      if (!GetCurrentDirectoryA(sizeof(buffer), buffer)) buffer[0] = 0;
      break;
    case kWindowsFolder:
      if (!GetWindowsDirectoryA(buffer, sizeof(buffer))) buffer[0] = 0;
      break;
    case kSystemFolder:
      if (!GetSystemDirectoryA(buffer, sizeof(buffer))) buffer[0] = 0;
      break;
    case kModuleFolder: {
      DWORD n = GetModuleFileNameA(NULL, buffer, sizeof(buffer));
      // A full buffer means the name was cut, so it counts as a failure. m_path holds the module
      // name only while the folder is worked out from it, and is replaced below.
      if (n == 0 || n >= sizeof(buffer)) buffer[0] = 0;
      m_path = buffer;
      CString folder;
      GetDriveFolder(folder);
      if (folder.IsEmpty()) {
        // A program started from a UNC path keeps its share folder.
        int slash = m_path.ReverseFind('\\');
        folder = slash >= 0 ? m_path.Left(slash) : CString();
      }
      lstrcpynA(buffer, folder, sizeof(buffer));
      break;
    }
    case kTempFolder:
      if (!GetTempPathA(sizeof(buffer), buffer)) buffer[0] = 0;
      break;
  }
  m_path = buffer;
  // An empty path stays empty after a failure; a lone backslash would name the root of the current
  // drive.
  if (!m_path.IsEmpty()) AddTrailingBackslash(m_path);
}

CPathName::~CPathName() {
  if (m_hFind != INVALID_HANDLE_VALUE) FindClose(m_hFind);
}

// Gives the parts without their punctuation: C:\DOS\EDIT.COM yields C, \DOS, EDIT and COM. A NULL
// pointer leaves that part out.
void CPathName::Split(CString* drive, CString* folder, CString* name, CString* extension) const {
  char d[_MAX_DRIVE], f[_MAX_DIR], n[_MAX_FNAME], e[_MAX_EXT];
  _splitpath(m_path, d, f, n, e);
  if (drive) {
    *drive = d;
    StripTrailingChar(*drive, ':');
  }
  if (folder) {
    *folder = f;
    StripTrailingBackslash(*folder);
  }
  if (name) *name = n;
  if (extension) {
    *extension = e;
    StripLeadingChar(*extension, '.');
  }
}

// A path without a drive letter, such as a UNC path, gives an empty result, on which
// ChangeToFolder and RemoveFolder return FALSE.
void CPathName::GetDriveFolder(CString& out) const {
  CString drive, folder;
  Split(&drive, &folder, NULL, NULL);
  out.Empty();
  if (drive.IsEmpty()) return;
  out = drive + ":" + folder;
}

void CPathName::GetNameExt(CString& out) const {
  CString name, ext;
  Split(NULL, NULL, &name, &ext);
  out = name;
  if (!ext.IsEmpty()) out += "." + ext;
}

BOOL CPathName::GetFullPath(CString& out) const {
  char buffer[MAX_PATH + 1];
  if (_fullpath(buffer, m_path, sizeof(buffer)) == NULL) return FALSE;
  out = buffer;
  return TRUE;
}

void CPathName::Make(LPCTSTR drive, LPCTSTR folder, LPCTSTR name, LPCTSTR extension) {
  // _makepath has no bound: each part is cut to what the full path may hold.
  char d[_MAX_DRIVE] = "", f[_MAX_DIR] = "", n[_MAX_FNAME] = "", e[_MAX_EXT] = "";
  if (drive) lstrcpynA(d, drive, sizeof(d));
  if (folder) lstrcpynA(f, folder, sizeof(f));
  if (name) lstrcpynA(n, name, sizeof(n));
  if (extension) lstrcpynA(e, extension, sizeof(e));
  char buffer[_MAX_DRIVE + _MAX_DIR + _MAX_FNAME + _MAX_EXT + 4];
  _makepath(buffer, d, f, n, e);
  m_path = buffer;
}

void CPathName::SetFolder(LPCTSTR folder) {
  CString nameExt;
  GetNameExt(nameExt);
  m_path = folder ? folder : "";
  AddTrailingBackslash(m_path);
  m_path += nameExt;
}

void CPathName::SetName(LPCTSTR name) {
  char d[_MAX_DRIVE], f[_MAX_DIR], n[_MAX_FNAME], e[_MAX_EXT];
  _splitpath(m_path, d, f, n, e);
  m_path = CString(d) + f + (name ? name : "") + e;
}

void CPathName::SetNameExt(LPCTSTR nameExt) {
  char d[_MAX_DRIVE], f[_MAX_DIR], n[_MAX_FNAME], e[_MAX_EXT];
  _splitpath(m_path, d, f, n, e);
  m_path = CString(d) + f + (nameExt ? nameExt : "");
}

// Puts the folder in before the name part: C:\A\F.TXT with B becomes C:\A\B\F.TXT, but C:\A
// without a closing backslash becomes C:\B\A, as A counts as the name.
void CPathName::AppendFolder(LPCTSTR subFolder) {
  if (subFolder == NULL || *subFolder == 0) return;
  CString sub = subFolder;
  StripLeadingBackslash(sub);
  AddTrailingBackslash(sub);
  char d[_MAX_DRIVE], f[_MAX_DIR], n[_MAX_FNAME], e[_MAX_EXT];
  _splitpath(m_path, d, f, n, e);
  m_path = CString(d) + f + sub + n + e;
}

// Replaces only the name and keeps folder and extension. With retry FALSE the first name is taken
// without looking at the disk. No file is created, and after FALSE the path holds the last name
// tried, if any.
BOOL CPathName::MakeUniqueName(BOOL retry, int tries) {
  for (int i = 0; i < tries; ++i) {
    SetName(RandomHexName(8));
    if (!retry || !Exists()) return TRUE;
  }
  return FALSE;
}

BOOL CPathName::Exists() const { return GetFileAttributesA(m_path) != INVALID_FILE_ATTRIBUTES; }

BOOL CPathName::Delete() const { return remove(m_path) == 0; }

BOOL CPathName::Rename(LPCTSTR to) const { return rename(m_path, to) == 0; }

time_t CPathName::GetModifiedTime() const {
  struct _stat st;
  if (_stat(m_path, &st) != 0) return 0;
  return st.st_mtime;
}

BOOL CPathName::ChangeToFolder() const {
  CString folder;
  GetDriveFolder(folder);
  return !folder.IsEmpty() && _chdir(folder) == 0;
}

BOOL CPathName::RemoveFolder() const {
  CString folder;
  GetDriveFolder(folder);
  return !folder.IsEmpty() && _rmdir(folder) == 0;
}

namespace {

BOOL IsFolder(LPCTSTR path) {
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Tries the folder itself first and goes up only when that fails: for C:\A\B with A missing, the
// first _mkdir fails, C:\A is made, and the second attempt makes B. An existing folder counts as
// success. The parent's result is not looked at, since the second attempt shows it.
BOOL MakeFolder(const CString& path, BOOL recursive, int depth) {
  if (path.IsEmpty()) return FALSE;
  if (_mkdir(path) == 0 || IsFolder(path)) return TRUE;
  if (!recursive || depth > 128) return FALSE;
  int slash = path.ReverseFind('\\');
  if (slash <= 0) return FALSE;
  CString parent = path.Left(slash);
  // Stop at a drive root or a share.
  if (parent.GetLength() < path.GetLength() && !(parent.GetLength() == 2 && parent[1] == ':'))
    MakeFolder(parent, TRUE, depth + 1);
  if (_mkdir(path) == 0 || IsFolder(path)) return TRUE;
  return FALSE;
}

}  // namespace

BOOL CPathName::CreateFolder(BOOL recursive) const {
  CString path = m_path;
  StripTrailingBackslash(path);
  return MakeFolder(path, recursive, 0);
}

void CPathName::CreateFolderOrThrow(BOOL recursive) const {
  if (!CreateFolder(recursive)) CFileException::ThrowErrno(errno, m_path);
}

// C:NAME is refused, as it depends on that drive's current folder, and so is \NAME, which depends
// on the current drive.
BOOL CPathName::IsAbsolute() const {
  const CString& p = m_path;
  if (p.GetLength() >= 3 && IsCharAlphaA(p[0]) && p[1] == ':' && p[2] == '\\') return TRUE;
  return p.GetLength() >= 3 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\';
}
