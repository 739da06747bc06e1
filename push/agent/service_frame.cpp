// The service frame: switches, service main function, status, events.
#include <cstdio>
#include <cstring>

#include "agent.h"
#include "platform/handles.h"

namespace pushagent {

const char kServiceName[] = "TidewellXTpushwizService";
const char kDisplayName[] = "TidewellXT Farpush";
const char kProgramName[] = "RpcSvc";

namespace {

constexpr DWORD kStartWaitHint = 3000;
// Stopping waits for the calls in progress; a launch returns at once.
constexpr DWORD kStopWaitHint = 3000;
// -remove gives a stopping service this many polls of 1000 ms.
constexpr int kRemoveStopPolls = 30;

// The last status reported. ServiceCtrlHandler reads the current state back from it to answer
// controls other than stop.
SERVICE_STATUS g_status;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
DWORD g_checkPoint = 1;
// Written only by LogServiceError; ServiceMain falls back on it for the exit code.
DWORD g_savedError = 0;
// Set once by AgentMain for -debug. It silences both status reports and error events, as no
// service manager is involved then.
bool g_debug = false;

BOOL SystemStatusSink(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) {
  // SetServiceStatus takes a pointer to non-const, so it gets a copy.
  SERVICE_STATUS copy = status;
  return SetServiceStatus(handle, &copy);
}
StatusSink g_statusSink = &SystemStatusSink;

// No message file is registered for the source: the two strings carry it all.
void ReportToEventLog(const char* first, const char* second) {
  HANDLE source = RegisterEventSourceA(nullptr, kServiceName);
  if (source == nullptr) return;
  const char* strings[2] = {first, second};
  ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0, strings, nullptr);
  DeregisterEventSource(source);
}
EventObserver g_eventObserver = nullptr;

void Print(const char* format, const char* text) {
  std::printf(format, text);
  std::fflush(stdout);
}

// The format must hold one %s. The text is fetched before anything is printed, so that printing
// cannot change the last error first.
void PrintWithLastError(const char* format) {
  char text[256];
  FormatLastError(text, sizeof text);
  Print(format, text);
}

}  // namespace

void SetEventObserver(EventObserver observer) { g_eventObserver = observer; }

void SetStatusSink(StatusSink sink, SERVICE_STATUS_HANDLE handle) {
  g_statusSink = sink ? sink : &SystemStatusSink;
  g_statusHandle = handle;
  // Starts the count again, so a test sees checkpoints from 1 whatever ran before.
  g_checkPoint = 1;
}

DWORD SavedError() { return g_savedError; }
bool DebugMode() { return g_debug; }

bool ReportServiceStatus(DWORD state, DWORD exitCode, DWORD waitHint) {
  // True rather than false, because RunRpcServer gives up at the first report that fails.
  if (g_debug) return true;
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  // No stop is accepted while starting. RUNNING is reported only once RpcServerListen has
  // succeeded, so a stop finds a server that listens.
  g_status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
  g_status.dwCurrentState = state;
  g_status.dwWin32ExitCode = exitCode;
  g_status.dwServiceSpecificExitCode = 0;
  g_status.dwWaitHint = waitHint;
  // Pending states count up, settled ones report 0. In a plain start ServiceMain sends 1, the four
  // protocol sequences 2 to 5 and the later steps 6 to 9; RUNNING sends 0, and the stop then sends
  // 10.
  g_status.dwCheckPoint =
      (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : g_checkPoint++;
  const BOOL reported = g_statusSink(g_statusHandle, g_status);
  if (!reported) LogServiceError("SetServiceStatus");
  return reported != FALSE;
}

void LogServiceError(const char* message) {
  if (g_debug) return;
  // Must come first: the calls below may change the last error.
  g_savedError = GetLastError();
  char first[128];
  std::snprintf(first, sizeof first, "%s error: %d", kServiceName, static_cast<int>(g_savedError));
  if (g_eventObserver)
    g_eventObserver(first, message);
  else
    ReportToEventLog(first, message);
}

void FormatLastError(char* buffer, DWORD size) {
  const DWORD error = GetLastError();
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, LANG_NEUTRAL, reinterpret_cast<char*>(&text), 0, nullptr);
  // The 14 are " (0x" (4), up to 8 hex digits, ")" and the NUL. "Access is denied." with its line
  // break has 19 characters, so it needs a size of 33 and gives "Access is denied. (0x5)".
  // Otherwise the buffer stays empty.
  if (length != 0 && text != nullptr && size >= length + 14) {
    // The system's texts end in a line break; only that is dropped.
    size_t end = std::strlen(text);
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    text[end] = '\0';
    std::snprintf(buffer, size, "%s (0x%x)", text, static_cast<unsigned>(error));
  }
  // FormatMessageA allocated the text, so it is freed here even when it did not fit.
  if (text) LocalFree(text);
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
  g_statusHandle = RegisterServiceCtrlHandlerA(kServiceName, &ServiceCtrlHandler);
  if (g_statusHandle == nullptr) return;
  // Stays 0 when the first report fails or the server ends normally; the exit code then comes from
  // g_savedError.
  DWORD serverError = 0;
  if (ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint))
    serverError = RunRpcServer();
  // A server that could not be set up leaves its error as the exit code.
  ReportServiceStatus(SERVICE_STOPPED, serverError ? serverError : g_savedError, 0);
}

void WINAPI ServiceCtrlHandler(DWORD control) {
  if (control == SERVICE_CONTROL_STOP) {
    // Reported before the server is stopped: once listening ends, ServiceMain goes on to report
    // STOPPED on its own thread, and a pending state must not follow that.
    ReportServiceStatus(SERVICE_STOP_PENDING, NO_ERROR, kStopWaitHint);
    StopRpcServer();
    return;
  }
  ReportServiceStatus(g_status.dwCurrentState, NO_ERROR, 0);
}

// Runs on a thread of the system while DebugService is blocked in RunRpcServer; stopping the
// listening lets that call return. TRUE keeps the default handler from ending the process at once.
BOOL WINAPI ConsoleCtrlHandler(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  Print("Stopping %s.\n", kDisplayName);
  StopRpcServer();
  return TRUE;
}

bool InstallService() {
  char module[512];
  const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  // A length equal to the buffer size means the path was cut, and a cut path must not be
  // registered.
  if (length == 0 || length >= sizeof module) {
    if (length >= sizeof module) SetLastError(ERROR_INSUFFICIENT_BUFFER);
    char text[256];
    FormatLastError(text, sizeof text);
    std::printf("Unable to install %s - %s\n", kDisplayName, text);
    std::fflush(stdout);
    return false;
  }
  platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    PrintWithLastError("OpenSCManager failed - %s\n");
    return false;
  }
  // Quoted, so a folder with blanks cannot be taken for another program.
  char binaryPath[sizeof module + 2];
  // At most 511 characters, two quotes and the NUL: exactly the 514 bytes of the buffer.
  std::snprintf(binaryPath, sizeof binaryPath, "\"%s\"", module);
  // Started on demand only, and after RPCSS. The dependency list ends in two NULs, the written one
  // and the literal's own.
  platform::UniqueService service(CreateServiceA(
      manager.get(), kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_DEMAND_START,
      SERVICE_ERROR_NORMAL, binaryPath, nullptr, nullptr, "RPCSS\0", nullptr, nullptr));
  if (!service) {
    PrintWithLastError("CreateService failed - %s\n");
    return false;
  }
  Print("%s installed.\n", kDisplayName);
  return true;
}

bool RemoveService() {
  platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    PrintWithLastError("OpenSCManager failed - %s\n");
    return false;
  }
  platform::UniqueService service(OpenServiceA(manager.get(), kServiceName, SERVICE_ALL_ACCESS));
  if (!service) {
    PrintWithLastError("OpenService failed - %s\n");
    return false;
  }
  SERVICE_STATUS status;
  // Fails when the service is not running, for instance; the removal then goes straight on to
  // DeleteService.
  if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    Print("Stopping %s.", kDisplayName);
    Sleep(1000);
    // Ends on any state but STOP_PENDING, on a failed query, or after 30 polls, about 31 seconds
    // in all.
    for (int polls = 0; polls < kRemoveStopPolls && QueryServiceStatus(service.get(), &status) &&
                        status.dwCurrentState == SERVICE_STOP_PENDING;
         ++polls) {
      Print("%s", ".");
      Sleep(1000);
    }
    Print(status.dwCurrentState == SERVICE_STOPPED ? "\n%s stopped.\n" : "\n%s failed to stop.\n",
          kDisplayName);
  }
  // Tried even when the service did not stop; the system then only marks it, and it disappears
  // once it has ended and its handles are closed.
  if (!DeleteService(service.get())) {
    PrintWithLastError("DeleteService failed - %s\n");
    return false;
  }
  Print("%s removed.\n", kDisplayName);
  return true;
}

DWORD DebugService(int, char**) {
  Print("Debugging %s.\n", kDisplayName);
  SetConsoleCtrlHandler(&ConsoleCtrlHandler, TRUE);
  const DWORD result = RunRpcServer();
  SetConsoleCtrlHandler(&ConsoleCtrlHandler, FALSE);
  return result;
}

int AgentMain(int argc, char** argv) {
  // An unknown switch, like none at all, falls through to the dispatcher, which is the way the
  // service manager starts the program.
  if (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
    const char* name = argv[1] + 1;
    if (_stricmp(name, "install") == 0) return InstallService() ? 0 : 1;
    if (_stricmp(name, "remove") == 0) return RemoveService() ? 0 : 1;
    if (_stricmp(name, "debug") == 0) {
      // Set before DebugService, since RunRpcServer reports a status from its first step on.
      g_debug = true;
      return DebugService(argc, argv) == 0 ? 0 : 1;
    }
  }
  std::printf("%s -install          to install the service\n", kProgramName);
  std::printf("%s -remove           to remove the service\n", kProgramName);
  std::printf("%s -debug <params>   to run as a console app for debugging\n", kProgramName);
  std::printf("\nStartServiceCtrlDispatcher being called.\n");
  std::printf("This may take several seconds.  Please wait.\n");
  std::fflush(stdout);
  // The service table wants a writable string, so the constant name is copied.
  static char serviceName[sizeof kServiceName];
  std::memcpy(serviceName, kServiceName, sizeof kServiceName);
  const SERVICE_TABLE_ENTRYA table[] = {{serviceName, &ServiceMain}, {nullptr, nullptr}};
  // Blocks until the service has stopped. It fails when the program was started from a console;
  // the exit code is 0 either way.
  if (!StartServiceCtrlDispatcherA(table)) LogServiceError("StartServiceCtrlDispatcher failed.");
  return 0;
}

}  // namespace pushagent
