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
  if (len == 0 || len >= MAX_PATH) return;
  char folder[MAX_PATH] = {};
  if (!FolderOfPath(module, folder, sizeof(folder))) return;
  DWORD shortLen = GetShortPathNameA(folder, out, MAX_PATH);
  if (shortLen == 0 || shortLen >= MAX_PATH) lstrcpynA(out, folder, MAX_PATH);
  AppendBackslash(out, MAX_PATH);
}

void GetTempFolder(char* out) {
  DWORD len = GetTempPathA(MAX_PATH, out);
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

void ClearReadOnly(const char* file) {
  DWORD attrs = GetFileAttributesA(file);
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesA(file, attrs & ~FILE_ATTRIBUTE_READONLY);
}

BOOL DeleteTree(const char* folder) {
  // A tree that is itself a link (a planted junction) is removed as a link, so
  // nothing is deleted where it points.
  DWORD attrs = GetFileAttributesA(folder);
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ClearReadOnly(folder);
    if (!RemoveDirectoryA(folder)) DeleteFileA(folder);
    return TRUE;
  }
  char pattern[MAX_PATH + 8];
  if (snprintf(pattern, sizeof(pattern), "%s\\%s", folder, "*.*") >= static_cast<int>(sizeof(pattern)))
    return TRUE;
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
        DeleteTree(path);
      } else {
        DeleteFileA(path);
      }
    } while (FindNextFileA(find.get(), &data));
  }
  find.reset();
  RemoveDirectoryA(folder);
  return TRUE;
}

void CancelConnection(const char* computer, const char* share) {
  char remote[80];
  snprintf(remote, sizeof(remote), "\\\\%s\\%s", computer, share);
  WNetCancelConnection2A(remote, 0, TRUE);
}

void CancelTargetConnections(const TargetRecord* targets, int count) {
  if (targets == nullptr) return;
  for (int i = 0; i < count; ++i) {
    char name[sizeof(targets[i].ComputerName) + 1] = {};
    memcpy(name, targets[i].ComputerName, sizeof(targets[i].ComputerName));
    CancelConnection(name, "ADMIN$");
    CancelConnection(name, "IPC$");
  }
}

int ReadProdSubTypeIn(const char* folder) {
  char inf[MAX_PATH + 16];
  snprintf(inf, sizeof(inf), "%s%s", folder, kSetupInfName);
  DWORD attrs = GetFileAttributesA(inf);
  bool found = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (!found) return -1;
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
  if (name[0] == '\0') {
    out[0] = '\0';
    return;
  }
  snprintf(out, MAX_PATH, "%s%s", folder, name);
}

}  // namespace pushwiz
