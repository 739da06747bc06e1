#include "folders.h"

#include <cstdio>
#include <cstring>

#include "names.h"
#include "platform/handles.h"

namespace pushwiz {

namespace {

bool FolderExists(const char* path) {
  DWORD attrs = GetFileAttributesA(path);
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// An empty path also becomes "\". The backslash needs room for itself and the NUL: with a size of
// 260, a path of 258 characters still gets one and a path of 259 stays as it is.
void AppendBackslash(char* path, size_t size) {
  size_t len = strlen(path);
  if ((len == 0 || path[len - 1] != '\\') && len + 1 < size) {
    path[len] = '\\';
    path[len + 1] = '\0';
  }
}

}  // namespace

void GetProgramFolder(char* out) {
  char module[MAX_PATH] = {};
  out[0] = '\0';
  DWORD len = GetModuleFileNameA(nullptr, module, MAX_PATH);
  // GetModuleFileNameA returns the buffer size when it had to cut the name, so a length of
  // MAX_PATH counts as failure. `out` is then left empty, without a backslash.
  if (len == 0 || len >= MAX_PATH) return;
  char folder[MAX_PATH] = {};
  if (!FolderOfPath(module, folder, sizeof(folder))) return;
  DWORD shortLen = GetShortPathNameA(folder, out, MAX_PATH);
  // A result of 0 means there is no short form to be had, and one of MAX_PATH or more is the size
  // that would have been needed. Either way the long folder name is used instead.
  if (shortLen == 0 || shortLen >= MAX_PATH) lstrcpynA(out, folder, MAX_PATH);
  AppendBackslash(out, MAX_PATH);
}

void GetTempFolder(char* out) {
  DWORD len = GetTempPathA(MAX_PATH, out);
  // GetTempPathA only reads the environment and does not check that the folder is there, hence the
  // separate test.
  if (len == 0 || len >= MAX_PATH || !FolderExists(out)) {
    UINT winLen = GetWindowsDirectoryA(out, MAX_PATH);
    if (winLen == 0 || winLen >= MAX_PATH) out[0] = '\0';
  }
  AppendBackslash(out, MAX_PATH);
}

void GetTargetConfigDir(const char* computer, char* out) {
  char temp[MAX_PATH];
  GetTempFolder(temp);
  if (computer != nullptr && computer[0] != '\0')
    snprintf(out, MAX_PATH, "%s%s\\%s", temp, kTempTreeName, computer);
  else
    snprintf(out, MAX_PATH, "%s%s", temp, kTempTreeName);
}

bool GetOwnTargetConfigDir(const char* computer, char* out) {
  GetTargetConfigDir(computer, out);
  if (computer == nullptr || computer[0] == '\0') return false;
  // The search gives the long name of whatever the path reaches.
  WIN32_FIND_DATAA found;
  platform::UniqueFind find(FindFirstFileA(out, &found));
  if (!find) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  return lstrcmpiA(found.cFileName, computer) == 0;
}

// DeleteFileA refuses a file marked read-only, so DeleteTree calls this before it deletes an
// entry. The other attributes are kept.
void ClearReadOnly(const char* file) {
  DWORD attrs = GetFileAttributesA(file);
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesA(file, attrs & ~FILE_ATTRIBUTE_READONLY);
}

namespace {

bool IsLink(const char* path) {
  DWORD attrs = GetFileAttributesA(path);
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether a level of the folder's path above the folder itself, below its
// drive root or share, is a link (a junction, a symbolic link, a mounted
// volume): the path then leads somewhere other than it reads.
bool LinkAbove(const char* folder) {
  const size_t length = strlen(folder);
  size_t start = 0;
  if (length >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) {
    start = 3;
  } else if (length >= 2 && folder[0] == '\\' && folder[1] == '\\') {
    // Past "\\server\share\".
    const char* share = strchr(folder + 2, '\\');
    const char* rest = share != nullptr ? strchr(share + 1, '\\') : nullptr;
    if (rest == nullptr) return false;
    start = static_cast<size_t>(rest - folder) + 1;
  }
  char level[MAX_PATH];
  for (size_t i = start; i < length; ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(folder[i])) && i + 1 < length) {
      ++i;
      continue;
    }
    if ((folder[i] != '\\' && folder[i] != '/') || i == start) continue;
    memcpy(level, folder, i);
    level[i] = '\0';
    if (IsLink(level)) return true;
  }
  return false;
}

void DeleteTreeBelow(const char* folder) {
  char pattern[MAX_PATH + 8];
  if (snprintf(pattern, sizeof(pattern), "%s\\%s", folder, "*.*") >= static_cast<int>(sizeof(pattern)))
    return;
  WIN32_FIND_DATAA data;
  platform::UniqueFind find(FindFirstFileA(pattern, &data));
  if (find) {
    do {
      if (strcmp(data.cFileName, ".") == 0 || strcmp(data.cFileName, "..") == 0) continue;
      char path[MAX_PATH + 8];
      if (snprintf(path, sizeof(path), "%s\\%s", folder, data.cFileName) >= static_cast<int>(sizeof(path)))
        continue;
      ClearReadOnly(path);
      bool isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // A junction or directory link points outside the tree: remove the link itself only.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (isDir)
          RemoveDirectoryA(path);
        else
          DeleteFileA(path);
      } else if (isDir) {
        DeleteTreeBelow(path);
      } else {
        DeleteFileA(path);
      }
    } while (FindNextFileA(find.get(), &data));
  }
  find.reset();
  RemoveDirectoryA(folder);
}

}  // namespace

BOOL DeleteTree(const char* given) {
  if (given == nullptr || given[0] == '\0') return TRUE;
  // A link named with a trailing backslash reads as the folder it points to.
  char folder[MAX_PATH];
  if (lstrlenA(given) >= MAX_PATH) return TRUE;
  lstrcpynA(folder, given, MAX_PATH);
  // Scanned forward: the second byte of a double-byte character may be a '\\'.
  size_t keep = 0;
  for (size_t i = 0; folder[i] != '\0'; ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(folder[i])) && folder[i + 1] != '\0') {
      keep = ++i + 1;
    } else if ((folder[i] != '\\' && folder[i] != '/') || i == 0 || folder[i - 1] == ':') {
      keep = i + 1;
    }
  }
  folder[keep] = '\0';
  // A link is never walked through: what it points to is not the wizard's. A
  // link above the folder would have to go with more than was named, so the
  // folder is left alone; a tree that is itself a link (a planted junction)
  // is removed as a link.
  if (LinkAbove(folder)) return TRUE;
  if (IsLink(folder)) {
    ClearReadOnly(folder);
    if (!RemoveDirectoryA(folder)) DeleteFileA(folder);
    return TRUE;
  }
  DeleteTreeBelow(folder);
  return TRUE;
}

void CancelConnection(const char* computer, const char* share) {
  char remote[80];
  snprintf(remote, sizeof(remote), "\\\\%s\\%s", computer, share);
  // Flags of 0 leave the remembered connections in the user's profile alone, and TRUE closes the
  // connection even with files open on it.
  WNetCancelConnection2A(remote, 0, TRUE);
}

void CancelTargetConnections(const TargetRecord* targets, int count) {
  if (targets == nullptr) return;
  for (int i = 0; i < count; ++i) {
    // The extra zeroed byte ends the name even when ComputerName fills its field without a NUL.
    char name[sizeof(targets[i].ComputerName) + 1] = {};
    memcpy(name, targets[i].ComputerName, sizeof(targets[i].ComputerName));
    CancelConnection(name, "ADMIN$");
    CancelConnection(name, "IPC$");
  }
}

// `folder` must end in a backslash, since the file name is joined to it as it stands. A folder
// that bears the file's name counts as a missing file.
int ReadProdSubTypeIn(const char* folder) {
  char inf[MAX_PATH + 16];
  snprintf(inf, sizeof(inf), "%s%s", folder, kSetupInfName);
  DWORD attrs = GetFileAttributesA(inf);
  bool found = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (!found) return -1;
  // The default of -1 comes back as an unsigned number, and the cast restores it.
  // ProdSubTypeFromValue then rejects it, so a missing key gives -1 just as a missing file does.
  int value = static_cast<int>(GetPrivateProfileIntA(kSectionLicenseInfo, kKeyProdSubType, -1, inf));
  return ProdSubTypeFromValue(true, value);
}

int ReadProdSubType() {
  char folder[MAX_PATH];
  GetProgramFolder(folder);
  return ReadProdSubTypeIn(folder);
}

void GetLicenseTextPath(char* out) {
  char folder[MAX_PATH];
  GetProgramFolder(folder);
  char inf[MAX_PATH + 16];
  snprintf(inf, sizeof(inf), "%s%s", folder, kSetupInfName);
  char name[MAX_PATH + 1] = {};
  GetPrivateProfileStringA(kSectionLicenseInfo, kKeyLicenseTextFile, kDefaultLicenseTextFile, name,
                           MAX_PATH, inf);
  // The default applies only when the key is missing. A key present with no value gives an empty
  // name, and `out` is emptied rather than naming the bare folder.
  if (name[0] == '\0') {
    out[0] = '\0';
    return;
  }
  snprintf(out, MAX_PATH, "%s%s", folder, name);
}

}  // namespace pushwiz
