// A service of the tests, installed under any name:
//   instkit_fakeservice.exe NAME [MODE]
// MODE "slow" starts in four reported steps, "stall" stays start-pending
// without progress for a while, "slowstop" stays stop-pending for seconds,
// "endless" stays start-pending for ever, advancing its check point every
// 100 ms with a wait hint of an hour (it takes the stop control meanwhile).
// Like the service control manager of Windows, it refuses to stop while a
// service that depends on it runs (1051).
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

std::string g_name;
std::string g_mode;
SERVICE_STATUS_HANDLE g_handle = NULL;
SERVICE_STATUS g_status;
HANDLE g_stop = NULL;
// Report runs on ServiceMain's thread and on the dispatcher's thread, which calls Handler. The
// lock keeps one from sending a g_status half filled by the other.
CRITICAL_SECTION g_lock;

void Report(DWORD state, DWORD checkPoint, DWORD waitHint) {
  EnterCriticalSection(&g_lock);
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted =
      state == SERVICE_RUNNING || (state == SERVICE_START_PENDING && g_mode == "endless") ? SERVICE_ACCEPT_STOP : 0;
  g_status.dwWin32ExitCode = 0;
  g_status.dwCheckPoint = checkPoint;
  g_status.dwWaitHint = waitHint;
  SetServiceStatus(g_handle, &g_status);
  LeaveCriticalSection(&g_lock);
}

// Goes through the registry keys of all services and looks for this service's name in
// DependOnService. If the services key or the manager cannot be opened, the answer is that no
// dependent runs.
bool DependentRuns() {
  HKEY services = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, KEY_READ, &services) != 0)
    return false;
  bool runs = false;
  SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
  for (DWORD i = 0; !runs && manager != NULL; ++i) {
    char key[256];
    DWORD length = sizeof key;
    if (RegEnumKeyExA(services, i, key, &length, NULL, NULL, NULL, NULL) != 0) break;
    std::vector<char> value(4096, '\0');
    // Two bytes of the zeroed buffer are held back, so even a stored list without its final NULs
    // ends inside it. The loop below stops at the first empty string.
    DWORD size = (DWORD)value.size() - 2;
    DWORD type = 0;
    HKEY sub = NULL;
    if (RegOpenKeyExA(services, key, 0, KEY_READ, &sub) != 0) continue;
    bool depends = false;
    if (RegQueryValueExA(sub, "DependOnService", NULL, &type, (BYTE*)&value[0], &size) == 0 && type == REG_MULTI_SZ)
      for (const char* p = &value[0]; *p != '\0'; p += strlen(p) + 1)
        if (g_name == p) depends = true;
    RegCloseKey(sub);
    if (!depends) continue;
    SC_HANDLE service = OpenServiceA(manager, key, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status;
    // Every state but stopped counts as running, the pending ones too.
    if (service != NULL && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED)
      runs = true;
    if (service != NULL) CloseServiceHandle(service);
  }
  if (manager != NULL) CloseServiceHandle(manager);
  RegCloseKey(services);
  return runs;
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      if (DependentRuns()) return ERROR_DEPENDENT_SERVICES_RUNNING;
      // The pending state is reported before the event is set: the event wakes ServiceMain, which
      // reports STOPPED, and a STOP_PENDING sent after that would overwrite it.
      Report(SERVICE_STOP_PENDING, 1, 100);
      SetEvent(g_stop);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      Report(g_status.dwCurrentState, g_status.dwCheckPoint, g_status.dwWaitHint);
      return NO_ERROR;
  }
  return ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
  g_handle = RegisterServiceCtrlHandlerExA(g_name.c_str(), Handler, NULL);
  if (g_handle == NULL) return;
  if (g_mode == "slow") {
    for (DWORD step = 1; step <= 4; ++step) {
      Report(SERVICE_START_PENDING, step, 150);
      Sleep(100);
    }
  } else if (g_mode == "endless") {
    // The wait is both the 100 ms tick and the check for a stop. This mode never reports RUNNING.
    for (DWORD step = 1; WaitForSingleObject(g_stop, 100) == WAIT_TIMEOUT; ++step)
      Report(SERVICE_START_PENDING, step, 3600000);
    Report(SERVICE_STOPPED, 0, 0);
    return;
  } else if (g_mode == "stall") {
    // The check point then stands still for 8000 ms, 40 times the announced hint of 200 ms.
    Report(SERVICE_START_PENDING, 1, 200);
    Sleep(8000);
  }
  Report(SERVICE_RUNNING, 0, 0);
  WaitForSingleObject(g_stop, INFINITE);
  if (g_mode == "slowstop") {
    Sleep(4000);
  } else {
    // Continues from check point 1, which Handler has already reported.
    for (DWORD step = 2; step <= 3; ++step) {
      Sleep(50);
      Report(SERVICE_STOP_PENDING, step, 100);
    }
  }
  Report(SERVICE_STOPPED, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_name = argv[1];
  g_mode = argc > 2 ? argv[2] : "";
  // The lock and the event must exist before the dispatcher starts, since ServiceMain and Handler
  // use them at once.
  InitializeCriticalSection(&g_lock);
  ZeroMemory(&g_status, sizeof g_status);
  g_stop = CreateEventA(NULL, TRUE, FALSE, NULL);
  SERVICE_TABLE_ENTRYA table[] = {{&g_name[0], ServiceMain}, {NULL, NULL}};
  // Returns only after the service has stopped, or fails at once when the program was not started
  // by the service control manager.
  return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
