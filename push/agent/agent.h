#pragma once
// pushagent: the service frame and the RPC server of the SetupLauncher interface.
#include <windows.h>

namespace pushagent {

extern const char kServiceName[];  // also the event source
extern const char kDisplayName[];
extern const char kProgramName[];  // in the usage lines

// Program entry: the switch table, else the service control dispatcher.
int AgentMain(int argc, char** argv);

// Service status with the checkpoint rule; does nothing in debug mode.
bool ReportServiceStatus(DWORD state, DWORD exitCode, DWORD waitHint);
// Keeps GetLastError as the saved error and reports it as an error event.
void LogServiceError(const char* message);
// "<system text> (0x<code>)" of GetLastError, or empty when it does not fit.
void FormatLastError(char* buffer, DWORD size);

void WINAPI ServiceMain(DWORD argc, LPSTR* argv);
void WINAPI ServiceCtrlHandler(DWORD control);
BOOL WINAPI ConsoleCtrlHandler(DWORD event);
bool InstallService();
bool RemoveService();
DWORD DebugService(int argc, char** argv);

// Registers, listens and blocks until listening stops. Returns 0, or the
// error of the step that failed.
DWORD RunRpcServer();
void StopRpcServer();

// Every event of the agent goes through one function, so tests can watch
// what the (possibly stubbed) event log would have received.
using EventObserver = void (*)(const char* first, const char* second);
void SetEventObserver(EventObserver observer);

// Status reports go through SetServiceStatus unless a test watches them.
using StatusSink = BOOL (*)(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status);
void SetStatusSink(StatusSink sink, SERVICE_STATUS_HANDLE handle);

// State of the frame, for tests.
DWORD SavedError();
bool DebugMode();

}  // namespace pushagent
