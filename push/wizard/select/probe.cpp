/*
 * Reads network enumerations within fixed bounds, looks up existing connections with them, and
 * tests access to a remote registry. ProbeRemoteRegistry asks HasConnection before it connects, so
 * that it knows afterwards whether the IPC$ session is its own to cancel.
 */
#include "probe.h"

#include <cstdio>
#include <vector>

namespace pushwiz {

void ReadNetEnumeration(HANDLE hEnum, DWORD maxEntryBytes, const std::function<bool(const NETRESOURCEA&)>& visit) {
  std::vector<BYTE> buffer(kNetEnumBufferBytes);
  for (DWORD entries = 0; entries < kMaxNetEntries;) {
    // Asks for one entry per call, so the buffer has to hold just that entry and its strings.
    DWORD count = 1;
    DWORD size = (DWORD)buffer.size();
    DWORD rc = WNetEnumResourceA(hEnum, &count, buffer.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      // Only a size that grows and stays within the bound is worth another try,
      // so this cannot repeat for ever.
      if (size <= buffer.size() || size > maxEntryBytes) break;
      // Not reached when maxEntryBytes is kNetEnumBufferBytes: a size above 16384 is then already
      // past the bound.
      buffer.resize(size);
      continue;
    }
    if (rc != NO_ERROR || count == 0) break;
    ++entries;
    if (!visit(*(const NETRESOURCEA*)buffer.data())) break;
  }
}

bool HasConnection(const char* remoteName) {
  HANDLE hEnum = NULL;
  if (WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_ANY, 0, NULL, &hEnum) != NO_ERROR) return false;
  bool found = false;
  ReadNetEnumeration(hEnum, kMaxNetEntryBytes, [&](const NETRESOURCEA& res) {
    found = res.lpRemoteName != NULL && lstrcmpiA(res.lpRemoteName, remoteName) == 0;
    // Answering false ends the read at the first match.
    return !found;
  });
  WNetCloseEnum(hEnum);
  return found;
}

DWORD ProbeRemoteRegistry(const char* computer) {
  char machine[64];
  snprintf(machine, sizeof(machine), "\\\\%s", computer);
  char ipc[80];
  snprintf(ipc, sizeof(ipc), "\\\\%s\\ipc$", computer);
  // Must be asked before the registry call, which may open this very session.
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
