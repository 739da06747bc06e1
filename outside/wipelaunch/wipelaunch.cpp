// Stand-in for the setup media's launcher, started by the push agent as
//   "<folder>\wipelaunch.exe" -1 "<setup command>"
// (backslashes before the closing quote doubled, as the runtime's rules ask)
// It writes a log beside itself (named after its own file: wipelaunch.log),
// then starts the setup command, in the launcher's folder, without waiting
// for it, and exits with 0:
//   line 1: its command line, exactly as it got it
//   line 2: "HOST.INI=" and [HostServer] Name of the Windows folder's HOST.INI,
//           or "HOST.INI=<none>" when there is no such value
// A setup command that cannot be started gives exit code 7.
// The log is written under another name and renamed, so a reader never sees
// half of it. The log is complete before the setup starts (the setup deletes
// HOST.INI).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The argument after "-1", or "" when there is none. The arguments are read
// as every program built with the C runtime reads its command line: 2n
// backslashes before a quote stand for n and the quote delimits, 2n+1 for n
// and a quote of the text; other backslashes stand for themselves.
std::string SetupCommand(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "-1") != 0) return std::string();
  return argv[2];
}

}  // namespace

int main(int argc, char** argv) {
  char module[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  if (length == 0 || length >= sizeof module) return 2;
  std::string folder(module, length);
  std::string base = folder.substr(folder.find_last_of('\\') + 1);
  folder.erase(folder.find_last_of('\\') + 1);
  if (base.find('.') != std::string::npos) base.erase(base.rfind('.'));

  char windows[MAX_PATH];
  const UINT windowsLength = GetWindowsDirectoryA(windows, sizeof windows);
  if (windowsLength == 0 || windowsLength >= sizeof windows) return 3;
  const std::string hostIni = std::string(windows) + "\\HOST.INI";
  char host[256];
  GetPrivateProfileStringA("HostServer", "Name", "<none>", host, sizeof host, hostIni.c_str());

  std::string command = SetupCommand(argc, argv);
  DWORD startError = 0;
  PROCESS_INFORMATION pi = {};
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  // Started suspended so the log is in place before the setup runs.
  if (!command.empty() &&
      !CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, folder.c_str(), &si, &pi))
    startError = GetLastError();

  const std::string log = folder + base + ".log";
  const std::string temporary = log + ".tmp";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out != nullptr) {
    std::fprintf(out, "%s\r\nHOST.INI=%s\r\n", GetCommandLineA(), host);
  }
  const bool logged = out != nullptr && std::fclose(out) == 0 &&
                      MoveFileExA(temporary.c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (pi.hProcess != nullptr) {
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  if (out == nullptr) return 4;
  if (!logged) return 6;
  return startError != 0 ? 7 : 0;
}
