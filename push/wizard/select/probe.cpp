#include "probe.h"

#include <cstdio>
#include <vector>

#include <winnetwk.h>

namespace pushwiz {

bool HasConnection(const char* remoteName) {
  HANDLE hEnum = NULL;
  if (WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_ANY, 0, NULL, &hEnum) != NO_ERROR) return false;
  bool found = false;
  std::vector<BYTE> buffer(16 * 1024);
  for (;;) {
    DWORD count = 1;
    DWORD size = (DWORD)buffer.size();
    DWORD rc = WNetEnumResourceA(hEnum, &count, buffer.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      buffer.resize(size);
      continue;
    }
    if (rc != NO_ERROR || count == 0) break;
    const NETRESOURCEA* res = (const NETRESOURCEA*)buffer.data();
    if (res->lpRemoteName != NULL && lstrcmpiA(res->lpRemoteName, remoteName) == 0) {
      found = true;
      break;
    }
  }
  WNetCloseEnum(hEnum);
  return found;
}

DWORD ProbeRemoteRegistry(const char* computer) {
  char machine[64];
  snprintf(machine, sizeof(machine), "\\\\%s", computer);
  char ipc[80];
  snprintf(ipc, sizeof(ipc), "\\\\%s\\ipc$", computer);
  bool hadIpc = HasConnection(ipc);

  HKEY remote = NULL;
  LONG rc = RegConnectRegistryA(machine, HKEY_LOCAL_MACHINE, &remote);
  if (rc != ERROR_SUCCESS) return (DWORD)rc;
  HKEY system = NULL;
  rc = RegOpenKeyExA(remote, "SYSTEM", 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &system);
  if (system != NULL) RegCloseKey(system);
  RegCloseKey(remote);
  // Only the session the registry call opened goes; one the administrator had stays.
  if (!hadIpc) WNetCancelConnection2A(ipc, 0, TRUE);
  return (DWORD)rc;
}

}  // namespace pushwiz
