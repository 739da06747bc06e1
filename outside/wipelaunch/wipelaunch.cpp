// Stand-in for the setup media's launcher. It writes wipelaunch.log beside
// itself, then exits with 0:
//   line 1: its command line, exactly as it got it
//   line 2: "HOST.INI=" and [HostServer] Name of the Windows folder's HOST.INI,
//           or "HOST.INI=<none>" when there is no such value
// The log is written under another name and renamed, so a reader never sees
// half of it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main() {
  char module[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  if (length == 0 || length >= sizeof module) return 2;
  std::string folder(module, length);
  folder.erase(folder.find_last_of('\\') + 1);

  char windows[MAX_PATH];
  const UINT windowsLength = GetWindowsDirectoryA(windows, sizeof windows);
  if (windowsLength == 0 || windowsLength >= sizeof windows) return 3;
  const std::string hostIni = std::string(windows) + "\\HOST.INI";
  char host[256];
  GetPrivateProfileStringA("HostServer", "Name", "<none>", host, sizeof host, hostIni.c_str());

  const std::string log = folder + "wipelaunch.log";
  const std::string temporary = log + ".tmp";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) return 4;
  std::fprintf(out, "%s\r\nHOST.INI=%s\r\n", GetCommandLineA(), host);
  if (std::fclose(out) != 0) return 5;
  return MoveFileExA(temporary.c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
