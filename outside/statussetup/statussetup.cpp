// Stand-in for a pushed setup (started in the launcher's place by the agent).
// It reads the pushing computer's name from [HostServer] Name of the Windows
// folder's HOST.INI and writes status messages "NAME\phase\status" into that
// computer's mailslot "status": phases 1, 2, 3 in progress, then 4 completed
// (status 2), or, when its command line holds "/fail", 6 failed (status 3).
// Exit code: 0 when every message was written.
//
// "/as:NAME" on the command line reports as NAME instead: in the test network
// every described computer runs in this one prefix, so a push to another name
// for this computer says which computer the setup stands for.
//
// Wine opens only \\.\mailslot\NAME: when the host is this computer and its
// UNC form fails, the local form is used.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HANDLE OpenStatusMailslot(const std::string& host) {
  const std::string remote = "\\\\" + host + "\\mailslot\\status";
  HANDLE slot = CreateFileA(remote.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (slot != INVALID_HANDLE_VALUE) return slot;
  char self[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof self;
  if (GetComputerNameA(self, &size) && lstrcmpiA(self, host.c_str()) == 0)
    slot = CreateFileA("\\\\.\\mailslot\\status", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  return slot;
}

bool Send(const std::string& host, const char* self, int phase, int status) {
  char message[64];
  const int length = std::snprintf(message, sizeof message, "%s\\%d\\%d", self, phase, status);
  if (length <= 0 || length >= static_cast<int>(sizeof message)) return false;
  HANDLE slot = OpenStatusMailslot(host);
  if (slot == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(slot, message, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(slot);
  return ok && written == static_cast<DWORD>(length);
}

}  // namespace

int main() {
  char windows[MAX_PATH];
  const UINT windowsLength = GetWindowsDirectoryA(windows, sizeof windows);
  if (windowsLength == 0 || windowsLength >= sizeof windows) return 3;
  char host[256] = "";
  GetPrivateProfileStringA("HostServer", "Name", "", host, sizeof host, (std::string(windows) + "\\HOST.INI").c_str());
  if (host[0] == '\0') return 4;
  char self[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof self;
  if (!GetComputerNameA(self, &size)) return 5;
  const char* as = std::strstr(GetCommandLineA(), "/as:");
  if (as != nullptr) {
    as += 4;
    std::size_t n = 0;
    while (as[n] != '\0' && as[n] != ' ' && as[n] != '"' && n < MAX_COMPUTERNAME_LENGTH) ++n;
    if (n == 0) return 6;
    std::memcpy(self, as, n);
    self[n] = '\0';
  }

  const bool fail = std::strstr(GetCommandLineA(), "/fail") != nullptr;
  bool ok = true;
  for (int phase = 1; phase <= 3; ++phase) ok = Send(host, self, phase, 1) && ok;
  ok = (fail ? Send(host, self, 6, 3) : Send(host, self, 4, 2)) && ok;
  return ok ? 0 : 1;
}
