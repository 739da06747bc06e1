// The discovery service: creates the shut-down event, runs InitDiscovery of
// beaconet.dll as the body of a thread of its own and ends when that thread
// ends. A stop of the service sets the event; pause and continue only change
// the state the service reports, the engine keeps running.
//
//   beaconhost.exe                    run as the service TWDiscoverySvc
//   beaconhost.exe -console [mode]    run in the foreground until the event is set
//   beaconhost.exe -console-noevent   run InitDiscovery without the event (tests)
//   beaconhost.exe -stop              set the shut-down event of the running engine
//
// Under the test rig, RIG_MAILSLOTS names a description of the test network:
// the rig then carries the engine's mailslots between computers, which Wine
// cannot (rig/mailslots.h).
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rig/mailslots.h"

namespace {

constexpr char kServiceName[] = "TWDiscoverySvc";
constexpr char kShutdownEvent[] = "MorrowinDscSvcShutDown";
constexpr DWORD kStopHint = 15000;  // the engine's stop takes at most 10 s
constexpr DWORD kStopBound = 20000;  // past it the engine is not waited for

using InitDiscoveryFn = DWORD(WINAPI*)(DWORD*);

InitDiscoveryFn g_init = nullptr;
DWORD g_mode = 0;
HANDLE g_shutdown = nullptr;
SERVICE_STATUS_HANDLE g_status = nullptr;
SERVICE_STATUS g_state = {};

void Report(DWORD state, DWORD exitCode = 0) {
  g_state.dwServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
  g_state.dwCurrentState = state;
  g_state.dwControlsAccepted = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING
                                   ? 0
                                   : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
  g_state.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  g_state.dwServiceSpecificExitCode = exitCode;
  g_state.dwWaitHint = state == SERVICE_STOP_PENDING ? kStopHint : 0;
  if (g_status) SetServiceStatus(g_status, &g_state);
}

// The engine's thread: InitDiscovery ends it with the engine's result and
// returns only when it cannot open the shut-down event.
DWORD WINAPI EngineThread(void*) { return g_init(&g_mode); }

bool LoadEngine() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return false;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return false;
  std::snprintf(slash + 1, sizeof path - size_t(slash + 1 - path), "beaconet.dll");
  HMODULE engine = LoadLibraryA(path);
  if (engine == nullptr) engine = LoadLibraryA("beaconet.dll");
  if (engine == nullptr) return false;
  char description[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA(rig::kMailslotRelayVariable, description, sizeof description);
  if (length > 0 && length < sizeof description) {
    std::string error;
    if (!rig::StartMailslotRelay(engine, description, &error)) {
      std::fprintf(stderr, "beaconhost: mailslot relay: %s\n", error.c_str());
      return false;
    }
  }
  g_init = reinterpret_cast<InitDiscoveryFn>(reinterpret_cast<void*>(GetProcAddress(engine, "InitDiscovery")));
  return g_init != nullptr;
}

HANDLE CreateShutdownEvent() {
  // SYSTEM and Administrators only: whoever stops the engine is one of them.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &sd, nullptr))
    sa.lpSecurityDescriptor = sd;
  HANDLE e = CreateEventA(&sa, TRUE, FALSE, kShutdownEvent);
  if (e != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) ResetEvent(e);
  if (sd) LocalFree(sd);
  return e;
}

// Runs the engine to its end; its result code.
DWORD RunEngine(bool withEvent) {
  if (withEvent) {
    g_shutdown = CreateShutdownEvent();
    if (g_shutdown == nullptr) return GetLastError();
  }
  HANDLE thread = CreateThread(nullptr, 0, EngineThread, nullptr, 0, nullptr);
  if (thread == nullptr) return GetLastError();
  if (g_status) Report(SERVICE_RUNNING);
  // Once the event is set the engine ends its thread within its own bound;
  // one that does not is not waited for without limit.
  HANDLE waits[2] = {thread, g_shutdown};
  const DWORD woke = WaitForMultipleObjects(g_shutdown ? 2 : 1, waits, FALSE, INFINITE);
  if (woke != WAIT_OBJECT_0 + 1) {
    WaitForSingleObject(thread, INFINITE);  // the engine ended, or the wait could not be made
  } else if (WaitForSingleObject(thread, kStopBound) == WAIT_TIMEOUT) {
    static const char kText[] = "beaconhost: the engine did not stop within its bound\r\n";
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &n, nullptr);
    if (g_status) Report(SERVICE_STOPPED, ERROR_TIMEOUT);
    // At once, without the process's exit: that would take locks the
    // engine's threads may hold.
    TerminateProcess(GetCurrentProcess(), ERROR_TIMEOUT);
  }
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  if (g_shutdown) CloseHandle(g_shutdown);
  g_shutdown = nullptr;
  return code;
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING);
      if (g_shutdown) SetEvent(g_shutdown);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      Report(SERVICE_PAUSED);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      Report(SERVICE_RUNNING);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      if (g_status) SetServiceStatus(g_status, &g_state);
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, char**) {
  g_status = RegisterServiceCtrlHandlerExA(kServiceName, Control, nullptr);
  if (g_status == nullptr) return;
  Report(SERVICE_START_PENDING);
  if (!LoadEngine()) {
    Report(SERVICE_STOPPED, ERROR_MOD_NOT_FOUND);
    return;
  }
  const DWORD code = RunEngine(true);
  Report(SERVICE_STOPPED, code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "-stop") == 0) {
    HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, kShutdownEvent);
    if (e == nullptr) return int(GetLastError());
    const BOOL set = SetEvent(e);
    CloseHandle(e);
    return set ? 0 : int(GetLastError());
  }
  if (argc >= 2 && (std::strcmp(argv[1], "-console") == 0 || std::strcmp(argv[1], "-console-noevent") == 0)) {
    if (argc >= 3) g_mode = DWORD(std::strtoul(argv[2], nullptr, 0));
    if (!LoadEngine()) {
      std::fprintf(stderr, "beaconhost: beaconet.dll or its InitDiscovery cannot be loaded\n");
      return int(ERROR_MOD_NOT_FOUND);
    }
    return int(RunEngine(std::strcmp(argv[1], "-console") == 0));
  }
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(kServiceName), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    const DWORD error = GetLastError();
    std::fprintf(stderr, "beaconhost: not started as a service (%lu); use -console to run in the foreground\n",
                 static_cast<unsigned long>(error));
    return int(error);
  }
  return 0;
}
