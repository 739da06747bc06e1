// A service for the tests of the services that the setup INI file names: it
// runs under the name given on its command line, stops at once when told to,
// and counts its starts in "<program>.<name>.starts". With "stuck" after the
// name it stays stop-pending for 70 s after the stop control.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_name;
bool g_stuck = false;
SERVICE_STATUS_HANDLE g_status = nullptr;
SERVICE_STATUS g_state = {};
HANDLE g_stop = nullptr;

void Report(DWORD state) {
  g_state.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_state.dwCurrentState = state;
  g_state.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_status, &g_state);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stop);
    return NO_ERROR;
  }
  if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
  return ERROR_CALL_NOT_IMPLEMENTED;
}

void CountStart() {
  char path[MAX_PATH];
  if (GetModuleFileNameA(nullptr, path, MAX_PATH) == 0) return;
  std::string file = std::string(path) + "." + g_name + ".starts";
  if (FILE* f = std::fopen(file.c_str(), "ab")) {
    std::fputs("start\n", f);
    std::fclose(f);
  }
}

void WINAPI ServiceMain(DWORD, char**) {
  g_status = RegisterServiceCtrlHandlerExA(g_name.c_str(), Control, nullptr);
  if (g_status == nullptr) return;
  g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CountStart();
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stop, INFINITE);
  for (int second = 0; g_stuck && second < 70; ++second) {
    ++g_state.dwCheckPoint;
    Report(SERVICE_STOP_PENDING);
    Sleep(1000);
  }
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 87;
  g_name = argv[1];
  g_stuck = argc > 2 && std::strcmp(argv[2], "stuck") == 0;
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(g_name.c_str()), ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherA(table) ? 0 : int(GetLastError());
}
