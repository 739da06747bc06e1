/*
 * Leaves the host computer's name in HOST.INI in the Windows folder and starts the setup launcher.
 * LaunchSetup checks its input first, then writes the file, then creates the process, so refused
 * input touches nothing on disk. A failure after the checks removes the file again; after a
 * successful start it stays for the setup.
 */
#include "launch_setup.h"

#include <cstring>

namespace pushagent {

static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER, "error code");
static_assert(kErrorBadPathname == ERROR_BAD_PATHNAME, "error code");
static_assert(kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE, "error code");
static_assert(kMaxPath == MAX_PATH, "path limit");

std::string HostIniPath() {
  char windows[MAX_PATH + 1];
  const UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  // A length above MAX_PATH is the size the call would have needed, not the length of a text in
  // the buffer.
  if (length == 0 || length > MAX_PATH) return std::string();
  std::string path(windows, length);
  if (path.back() != '\\') path += '\\';
  return path + "HOST.INI";
}

bool WriteHostIni(const char* hostComputer) {
  const std::string path = HostIniPath();
  return !path.empty() &&
         WritePrivateProfileStringA("HostServer", "Name", hostComputer, path.c_str()) != FALSE;
}

void DeleteHostIni() {
  const std::string path = HostIniPath();
  if (!path.empty()) DeleteFileA(path.c_str());
}

DWORD LaunchSetup(const char* hostComputer, const char* setupDir, const char* setupCommand) {
  if (!IsValidComputerName(hostComputer)) return ERROR_INVALID_COMPUTERNAME;
  std::string application, line;
  if (const DWORD error = BuildLauncherCommand(setupDir, setupCommand, &application, &line))
    return error;

  if (!WriteHostIni(hostComputer)) {
    // Read before DeleteHostIni, whose own calls may replace the last error.
    const DWORD error = GetLastError();
    DeleteHostIni();
    return error ? error : ERROR_WRITE_FAULT;
  }

  char commandLine[kCommandLineSize];  // CreateProcessA may write into it
  // Fits with its NUL: BuildLauncherCommand refuses lines of kCommandLineSize characters or more.
  std::memcpy(commandLine, line.c_str(), line.size() + 1);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(application.c_str(), commandLine, nullptr, nullptr, FALSE,
                      HIGH_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
    const DWORD error = GetLastError();
    DeleteHostIni();
    return error ? error : ERROR_GEN_FAILURE;
  }
  // The launcher runs the setup on its own and outlives the agent.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace pushagent
