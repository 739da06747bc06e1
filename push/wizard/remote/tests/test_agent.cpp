// A stand-in agent for the service tests: a service of whatever name it is
// registered under, whose behaviour the test picks in the registry value
// HKLM\Software\PushwizRemoteTest\Mode before starting it:
//   run         start-pending, running; on stop: stop-pending (hint 0), then
//               stopped after StopDelay ms (default 300)
//   stuckstart  stays start-pending (stop still accepted)
//   exit        reports stopped at once with exit code 3
// The process writes its id to the value Pid, so tests can see it end.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

const char kKey[] = "Software\\PushwizRemoteTest";

SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status = {};
HANDLE g_stop = nullptr;
DWORD g_checkpoint = 1;

std::string ReadMode(DWORD* stopDelay) {
  char mode[32] = "run";
  *stopDelay = 300;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WRITE, &key) == ERROR_SUCCESS) {
    DWORD size = sizeof mode - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, "Mode", nullptr, &type, reinterpret_cast<BYTE*>(mode), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      std::strcpy(mode, "run");
    mode[sizeof mode - 1] = '\0';
    DWORD delay = 0;
    size = sizeof delay;
    if (RegQueryValueExA(key, "StopDelay", nullptr, &type, reinterpret_cast<BYTE*>(&delay), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
      *stopDelay = delay;
    DWORD pid = GetCurrentProcessId();
    RegSetValueExA(key, "Pid", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pid), sizeof pid);
    RegCloseKey(key);
  }
  return mode;
}

void Report(DWORD state, DWORD exitCode, DWORD waitHint) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  g_status.dwWin32ExitCode = exitCode;
  g_status.dwWaitHint = waitHint;
  g_status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : g_checkpoint++;
  SetServiceStatus(g_handle, &g_status);
}

void WINAPI Handler(DWORD control) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING, 0, 0);
    SetEvent(g_stop);
  } else {
    SetServiceStatus(g_handle, &g_status);
  }
}

void WINAPI Main(DWORD, char** argv) {
  g_handle = RegisterServiceCtrlHandlerA(argv[0], Handler);
  if (g_handle == nullptr) return;
  DWORD stopDelay = 0;
  const std::string mode = ReadMode(&stopDelay);
  if (mode == "exit") {
    Report(SERVICE_STOPPED, ERROR_PATH_NOT_FOUND, 0);
    return;
  }
  g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_START_PENDING, 0, 3000);
  if (mode != "stuckstart") Report(SERVICE_RUNNING, 0, 0);
  WaitForSingleObject(g_stop, INFINITE);
  Sleep(stopDelay);
  Report(SERVICE_STOPPED, 0, 0);
}

}  // namespace

int main() {
  char name[] = "";
  SERVICE_TABLE_ENTRYA table[] = {{name, Main}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
