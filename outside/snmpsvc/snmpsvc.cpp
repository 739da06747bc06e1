// The SNMP service as the setups meet it: a service named SNMP that reads its
// extension agents when it starts. Each start adds one to the REG_DWORD
// "Starts" and rewrites the REG_SZ "Agents" of the key
// SYSTEM\CurrentControlSet\Services\SNMP\StandIn: one "agent key path=state"
// per listing, separated by ";", where state is "loaded" when the agent key's
// Pathname names a library that loads and exports SnmpExtensionInit,
// "missing" otherwise.
#include <windows.h>

#include <string>

namespace {

const char kServiceName[] = "SNMP";
const char kAgentsKey[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
const char kRecordKey[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\StandIn";

SERVICE_STATUS_HANDLE g_status = NULL;
// Keeps the last status reported, which Control sends again when the service manager asks for it.
SERVICE_STATUS g_state;
HANDLE g_stop = NULL;

// Stop is accepted only in the running state, so no stop request arrives while RecordStart is
// still at work.
void Report(DWORD state, DWORD checkPoint, DWORD waitHint) {
  g_state.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_state.dwCurrentState = state;
  g_state.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  g_state.dwWin32ExitCode = NO_ERROR;
  g_state.dwCheckPoint = checkPoint;
  g_state.dwWaitHint = waitHint;
  SetServiceStatus(g_status, &g_state);
}

// Any step that fails gives "missing". The library is really loaded, so its start-up code runs
// inside this process, but SnmpExtensionInit is only looked up and not called.
std::string AgentState(const char* agentKey) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, agentKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "missing";
  char library[MAX_PATH] = "";
  // Registry text may be stored without its NUL. One byte is held back so that the terminator set
  // below has room even when the value fills the rest.
  DWORD size = sizeof library - 1;
  LONG status = RegQueryValueExA(key, "Pathname", NULL, NULL, (LPBYTE)library, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "missing";
  library[size < sizeof library ? size : sizeof library - 1] = '\0';
  HMODULE agent = LoadLibraryA(library);
  if (agent == NULL) return "missing";
  bool init = GetProcAddress(agent, "SnmpExtensionInit") != NULL;
  FreeLibrary(agent);
  return init ? "loaded" : "missing";
}

void RecordStart() {
  std::string agents;
  HKEY list;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAgentsKey, 0, KEY_READ, &list) == ERROR_SUCCESS) {
    for (DWORD i = 0;; ++i) {
      char name[256], data[512];
      // RegEnumValueA overwrites both sizes with the lengths it found, so they must be set afresh
      // for each value.
      DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
      if (RegEnumValueA(list, i, name, &nameSize, NULL, &type, (LPBYTE)data, &dataSize) != ERROR_SUCCESS) break;
      data[dataSize] = '\0';
      if (!agents.empty()) agents += ";";
      // The value's data, not its name, is the path of the agent's key below HKEY_LOCAL_MACHINE.
      agents += std::string(data) + "=" + AgentState(data);
    }
    RegCloseKey(list);
  }
  HKEY record;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &record, NULL) !=
      ERROR_SUCCESS)
    return;
  // At the first start there is no value to read, so the count stays 0 and is written as 1.
  DWORD starts = 0, size = sizeof starts;
  RegQueryValueExA(record, "Starts", NULL, NULL, (LPBYTE)&starts, &size);
  ++starts;
  // The size includes the NUL, as REG_SZ requires. The list is written before the count, so
  // whoever sees the new count also finds the list that belongs to it.
  RegSetValueExA(record, "Agents", 0, REG_SZ, (const BYTE*)agents.c_str(), (DWORD)agents.size() + 1);
  RegSetValueExA(record, "Starts", 0, REG_DWORD, (const BYTE*)&starts, sizeof starts);
  RegCloseKey(record);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    // Reported before the event is set; the other way round, ServiceMain could report the stopped
    // state first and this older state would then replace it.
    Report(SERVICE_STOP_PENDING, 1, 500);
    SetEvent(g_stop);
  } else if (control == SERVICE_CONTROL_INTERROGATE) {
    SetServiceStatus(g_status, &g_state);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, char**) {
  // Comes first because Report needs the handle it returns.
  g_status = RegisterServiceCtrlHandlerExA(kServiceName, Control, NULL);
  if (g_status == NULL) return;
  g_stop = CreateEventA(NULL, TRUE, FALSE, NULL);
  Report(SERVICE_START_PENDING, 1, 2000);
  // Runs before the running state is reported, so a setup that waits for that state finds the
  // record already written.
  RecordStart();
  Report(SERVICE_RUNNING, 0, 0);
  WaitForSingleObject(g_stop, INFINITE);
  Report(SERVICE_STOPPED, 0, 0);
}

}  // namespace

int main() {
  char name[] = "SNMP";
  SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {NULL, NULL}};
  // Blocks until the service has stopped. Started by hand instead of by the service manager, the
  // call fails and the exit code is 1.
  return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
