// A stand-in discovery service: creates the shut-down event, runs until the
// event is set or a stop arrives, and obeys pause and continue.
// Usage: wizdisc_service.exe [start-delay-ms [stop-delay-ms]]
#include <windows.h>

#include <stdlib.h>

namespace {

const char kServiceName[] = "TWDiscoverySvc";
const char kShutdownEvent[] = "MorrowinDscSvcShutDown";

SERVICE_STATUS_HANDLE g_statusHandle = NULL;
SERVICE_STATUS g_status;
HANDLE g_shutdown = NULL;
DWORD g_startDelayMs = 0;
DWORD g_stopDelayMs = 0;

void Report(DWORD state) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  // No stop is accepted while starting, so none can arrive before g_shutdown exists.
  g_status.dwControlsAccepted =
      state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  g_status.dwWin32ExitCode = 0;
  // A start delay of 2000 gives a hint of 3000, so the start does not look hung.
  g_status.dwWaitHint = state == SERVICE_START_PENDING ? g_startDelayMs + 1000 : 0;
  SetServiceStatus(g_statusHandle, &g_status);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      // Reported before the event is set: otherwise ServiceMain could wake and report
      // SERVICE_STOPPED first, and this would replace it with stop-pending.
      Report(SERVICE_STOP_PENDING);
      SetEvent(g_shutdown);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      // Only the reported state changes; ServiceMain goes on waiting, so the event still ends a
      // paused service.
      Report(SERVICE_PAUSED);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      Report(SERVICE_RUNNING);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      SetServiceStatus(g_statusHandle, &g_status);
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
  g_statusHandle = RegisterServiceCtrlHandlerExA(kServiceName, Handler, NULL);
  if (g_statusHandle == NULL) return;
  Report(SERVICE_START_PENDING);
  // Manual-reset and created before the start delay, so that a shut-down set during the delay is
  // still found at the wait.
  g_shutdown = CreateEventA(NULL, TRUE, FALSE, kShutdownEvent);
  if (g_shutdown == NULL) {
    g_status.dwWin32ExitCode = GetLastError();
    Report(SERVICE_STOPPED);
    return;
  }
  if (g_startDelayMs != 0) Sleep(g_startDelayMs);
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_shutdown, INFINITE);
  CloseHandle(g_shutdown);
  if (g_stopDelayMs != 0) {
    // A shut-down through the event has not passed the stop case in Handler, so the pending state
    // is reported here.
    Report(SERVICE_STOP_PENDING);
    Sleep(g_stopDelayMs);
  }
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_startDelayMs = static_cast<DWORD>(strtoul(argv[1], NULL, 10));
  if (argc > 2) g_stopDelayMs = static_cast<DWORD>(strtoul(argv[2], NULL, 10));
  // The service table takes a non-const char*, hence the writable copy.
  char name[sizeof kServiceName];
  memcpy(name, kServiceName, sizeof kServiceName);
  SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {NULL, NULL}};
  return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
