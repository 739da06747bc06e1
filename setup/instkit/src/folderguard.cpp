// Which folders DeleteTree may take.
#include "folderguard.h"

#include <ctype.h>
#include <string.h>

#include "instkit/settings.h"

namespace instkit {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAbsolutePath(const char* p) {
  if (p[0] == '\\' && p[1] == '\\') return true;
  return isalpha((unsigned char)p[0]) && p[1] == ':' && p[2] == '\\';
}

// "\\?\" and "\\.\", with either slash.
bool HasDevicePrefix(const char* p) {
  return IsSeparator(p[0]) && IsSeparator(p[1]) && (p[2] == '?' || p[2] == '.') && IsSeparator(p[3]);
}

// A device path names the same folder as a drive path ("\\?\C:\x" is
// "C:\x") or a share path ("\\?\UNC\srv\share\x" is "\\srv\share\x"); the
// guard reads that form. Any other device (a volume by its GUID, a disk, a
// pipe) is refused: nothing here tells what it holds.
bool WithoutDevicePrefix(const char* given, CString& out) {
  if (!HasDevicePrefix(given)) {
    out = given;
    return true;
  }
  const char* rest = given + 4;
  if (isalpha((unsigned char)rest[0]) && rest[1] == ':' && IsSeparator(rest[2])) {
    out = rest;
  } else if (_strnicmp(rest, "UNC", 3) == 0 && IsSeparator(rest[3])) {
    out = CString("\\\\") + (rest + 4);
  } else {
    return false;
  }
  return !HasDevicePrefix(out);  // one prefix only
}

// The path as the system resolves it: "." and ".." taken out, "/" read as "\".
bool ResolvePath(const char* path, CString& out) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path, sizeof full, full, NULL);
  if (length == 0 || length >= sizeof full) return false;
  // A folder that exists is compared by its long name, so an 8.3 alias of the
  // Windows folder is seen for what it is.
  char longName[MAX_PATH];
  DWORD longLength = GetLongPathNameA(full, longName, sizeof longName);
  out = (longLength > 0 && longLength < sizeof longName) ? longName : full;
  TrimTailBackSlash(out);
  return true;
}

// Server and share of "\\server\share[\rest]"; rest points past the share's
// backslash, or at the end.
bool SplitShare(const char* p, CString& server, CString& share, const char** rest) {
  if (p[0] != '\\' || p[1] != '\\') return false;
  const char* name = p + 2;
  const char* slash = strchr(name, '\\');
  if (slash == NULL || slash == name) return false;
  server = CString(name, (int)(slash - name));
  const char* shareName = slash + 1;
  slash = strchr(shareName, '\\');
  int length = slash != NULL ? (int)(slash - shareName) : (int)strlen(shareName);
  if (length == 0) return false;
  share = CString(shareName, length);
  *rest = slash != NULL ? slash + 1 : shareName + length;
  return true;
}

// This computer's administrative shares are its drives ("C$") and its
// Windows folder ("ADMIN$"): such a path is read as the local one.
bool LocalFormOfShare(const CString& folder, const GuardFacts& facts, CString& out) {
  CString server, share;
  const char* rest = NULL;
  if (!SplitShare(folder, server, share, &rest)) return false;
  bool local = false;
  for (int i = 0; i < facts.nameCount && !local; ++i) local = server.CompareNoCase(facts.names[i]) == 0;
  if (!local) return false;
  if (share.GetLength() == 2 && isalpha((unsigned char)share[0]) && share[1] == '$') {
    out.Format("%c:\\%s", share[0], rest);
    return true;
  }
  if (share.CompareNoCase("ADMIN$") == 0) {
    out = facts.windows + "\\" + rest;
    return true;
  }
  return false;
}

// Absolute, and below a drive root or a share.
bool IsDeletableFolder(const CString& path) {
  const char* p = path;
  const char* rest = NULL;
  if (path.GetLength() >= 3 && isalpha((unsigned char)p[0]) && p[1] == ':' && p[2] == '\\') {
    rest = p + 3;
  } else {
    // \\server\share\folder: the server and the share are not deletable.
    CString server, share;
    if (!SplitShare(p, server, share, &rest)) return false;  // relative, or a drive-relative "C:folder"
  }
  while (*rest == '\\') ++rest;
  return *rest != '\0';
}

// The folder is, or lies above, one of the system's folders.
bool HoldsProtectedFolder(const CString& folder, const GuardFacts& facts) {
  int n = folder.GetLength();
  for (int i = 0; i < facts.folderCount; ++i) {
    const CString& kept = facts.folders[i];
    if (kept.GetLength() < n || _strnicmp(kept, folder, n) != 0) continue;
    if (kept.GetLength() == n || ((const char*)kept)[n] == '\\') return true;
  }
  return false;
}

bool AddFolder(GuardFacts& facts, const char* path) {
  if (facts.folderCount >= GuardFacts::kMaxFolders) return false;
  CString resolved;
  if (!ResolvePath(path, resolved)) return false;
  facts.folders[facts.folderCount++] = resolved;
  return true;
}

void AddName(GuardFacts& facts, const char* name) {
  if (name == NULL || *name == '\0' || facts.nameCount >= GuardFacts::kMaxNames) return;
  facts.names[facts.nameCount++] = name;
}

}  // namespace

bool ReadGuardFacts(GuardFacts& facts) {
  facts = GuardFacts();
  char path[MAX_PATH];
  UINT length = GetWindowsDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || !AddFolder(facts, path)) return false;
  facts.windows = facts.folders[0];
  length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || !AddFolder(facts, path)) return false;
  // A 32-bit program on 64-bit Windows sees two more: the 32-bit system
  // folder by its own name, and the 64-bit one through Sysnative. Both calls
  // are missing on older systems, which have neither folder.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  typedef UINT(WINAPI * Wow64DirectoryProc)(LPSTR, UINT);
  typedef BOOL(WINAPI * IsWow64Proc)(HANDLE, PBOOL);
  Wow64DirectoryProc wow64Directory =
      reinterpret_cast<Wow64DirectoryProc>(GetProcAddress(kernel, "GetSystemWow64DirectoryA"));
  IsWow64Proc isWow64 = reinterpret_cast<IsWow64Proc>(GetProcAddress(kernel, "IsWow64Process"));
  BOOL wow64 = FALSE;
  if (isWow64 != NULL && isWow64(GetCurrentProcess(), &wow64) && wow64) {
    length = wow64Directory != NULL ? wow64Directory(path, MAX_PATH) : 0;
    if (length == 0 || length >= MAX_PATH || !AddFolder(facts, path)) return false;
    if (!AddFolder(facts, facts.windows + "\\Sysnative")) return false;
  }

  char name[256];
  DWORD size = sizeof name;
  if (GetComputerNameA(name, &size)) AddName(facts, name);
  typedef BOOL(WINAPI * ComputerNameExProc)(COMPUTER_NAME_FORMAT, LPSTR, LPDWORD);
  ComputerNameExProc nameEx = reinterpret_cast<ComputerNameExProc>(GetProcAddress(kernel, "GetComputerNameExA"));
  if (nameEx != NULL) {
    size = sizeof name;
    if (nameEx(ComputerNameDnsHostname, name, &size)) AddName(facts, name);
    size = sizeof name;
    if (nameEx(ComputerNameDnsFullyQualified, name, &size)) AddName(facts, name);
  }
  AddName(facts, "localhost");
  AddName(facts, "127.0.0.1");
  return true;
}

bool GuardedFolder(const char* given, const GuardFacts& facts, CString& folder) {
  if (given == NULL) return false;
  // An empty, relative or root path would reach whatever the current folder
  // or the drive holds: the guard reads the path as the system resolves it,
  // so "C:\Windows\.." is a root.
  CString path;
  if (!WithoutDevicePrefix(given, path) || !IsAbsolutePath(path)) return false;
  if (!ResolvePath(path, folder) || HasDevicePrefix(folder)) return false;
  CString local;
  if (LocalFormOfShare(folder, facts, local) && !ResolvePath(local, folder)) return false;
  return IsDeletableFolder(folder) && !HoldsProtectedFolder(folder, facts);
}

LinkPlace FindLink(const CString& folder) {
  const char* text = folder;
  int length = folder.GetLength();
  int start = 0;
  if (length >= 3 && text[1] == ':' && text[2] == '\\') {
    start = 3;
  } else {
    CString server, share;
    const char* rest = NULL;
    if (!SplitShare(text, server, share, &rest)) return kNoLink;
    start = (int)(rest - text);
  }
  for (int i = start; i <= length; ++i) {
    if (i < length && IsDBCSLeadByte((BYTE)text[i]) && i + 1 < length) {
      ++i;
      continue;
    }
    if (i < length && text[i] != '\\') continue;
    if (i == start) continue;
    DWORD attributes = GetFileAttributesA(folder.Left(i));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      return i == length ? kFolderIsLink : kLinkOnPath;
  }
  return kNoLink;
}

}  // namespace instkit
