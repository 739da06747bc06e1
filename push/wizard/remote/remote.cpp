#include "remote/remote.h"

#include <winnetwk.h>

#include <algorithm>
#include <string>

#include "platform/handles.h"

namespace pushwiz {

namespace {

RemoteWaitFunction g_wait = nullptr;
RemoteClockFunction g_clock = nullptr;

DWORD Now() { return g_clock != nullptr ? g_clock() : GetTickCount(); }

void Wait(DWORD ms) {
  if (g_wait != nullptr) {
    g_wait(ms);
  } else {
    Sleep(ms);
  }
}

class WaitCursor {
 public:
  WaitCursor() : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(previous_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

// The system's text for an error; a provider's own error (ERROR_EXTENDED_ERROR)
// is described by the provider.
std::string ErrorText(DWORD error) {
  if (error == ERROR_EXTENDED_ERROR) {
    DWORD code = 0;
    char text[512] = "";
    char provider[128] = "";
    if (WNetGetLastErrorA(&code, text, sizeof text, provider, sizeof provider) == NO_ERROR && text[0] != '\0')
      return text;
  }
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  // Without a text the administrator still gets the number to look up.
  if (text.empty()) text = "Error " + std::to_string(error) + ".";
  return text;
}

std::string MachineName(const char* computer) {
  std::string name = computer;
  if (name.compare(0, 2, "\\\\") != 0) name = "\\\\" + name;
  return name;
}

bool HasText(const char* s) { return s != nullptr && s[0] != '\0'; }

// State of the service as INTERROGATE reports it. While the service cannot
// take controls (start-pending) the call fails with 1061 but may still fill the
// state; when it fills nothing, the manager's own record answers.
DWORD InterrogateState(SC_HANDLE service) {
  SERVICE_STATUS status = {};
  if (!ControlService(service, SERVICE_CONTROL_INTERROGATE, &status) && status.dwCurrentState == 0) {
    if (!QueryServiceStatus(service, &status)) return 0;
  }
  return status.dwCurrentState;
}

// Removes a registration this wizard made whose start failed, so that nothing
// is left on the target.
void DiscardRegistration(SC_HANDLE service) {
  StopServiceAndWait(service);
  DeleteService(service);
}

}  // namespace

RemoteWaitFunction SetRemoteWaitFunction(RemoteWaitFunction wait) {
  RemoteWaitFunction previous = g_wait;
  g_wait = wait;
  return previous;
}

RemoteClockFunction SetRemoteClockFunction(RemoteClockFunction clock) {
  RemoteClockFunction previous = g_clock;
  g_clock = clock;
  return previous;
}

DWORD ConnectRemoteShare(const char* computer, const char* altDomain, const char* user, const char* password,
                         const char* share, BOOL cancelAtOnce, BOOL errorBox) {
  WaitCursor cursor;
  // Nothing to connect to, or no password given: refused rather than reported
  // as a connection that was never made.
  if (!HasText(computer) || password == nullptr) return ERROR_INVALID_PARAMETER;

  std::string remoteName = MakeRemoteName(computer, share != nullptr ? share : "");
  NETRESOURCEA resource = {};
  resource.dwScope = RESOURCE_GLOBALNET;
  resource.dwType = RESOURCETYPE_DISK;
  resource.dwUsage = RESOURCEUSAGE_CONNECTABLE;
  resource.lpLocalName = const_cast<char*>("");
  resource.lpRemoteName = &remoteName[0];
  resource.lpComment = const_cast<char*>(kRemoteLoginComment);
  resource.lpProvider = nullptr;

  std::string account;
  if (HasText(user)) account = MakeConnectionUser(computer, altDomain != nullptr ? altDomain : "", user);
  const DWORD error =
      WNetAddConnection2A(&resource, password, account.empty() ? nullptr : account.c_str(), 0);
  if (error != NO_ERROR) {
    if (errorBox) MessageBoxA(GetActiveWindow(), ErrorText(error).c_str(), kRemoteErrorCaption, MB_OK | MB_ICONERROR);
    return error;
  }
  if (cancelAtOnce) WNetCancelConnection2A(remoteName.c_str(), 0, TRUE);
  return NO_ERROR;
}

void StopServiceAndWait(SC_HANDLE service) {
  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED) return;
  status = {};
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) return;
  // Wait for the stop itself, not only for the checkpoint: the agent reports
  // stop-pending with a wait hint of 0 and its process still holds its file
  // (and its registration) for a while after that.
  // The bound is time passed, not time slept: on a slow link every query adds
  // its round trip. Differences of the tick count are right across its wrap.
  const DWORD start = Now();
  for (DWORD elapsed = 0; status.dwCurrentState == SERVICE_STOP_PENDING && elapsed < kStopWaitBoundMs;
       elapsed = Now() - start) {
    // A tenth of the hint, as the service control manager's own clients wait.
    const DWORD interval = std::min(std::max(status.dwWaitHint / 10, kStopPollMinMs), kStopPollMaxMs);
    Wait(std::min(interval, kStopWaitBoundMs - elapsed));
    if (!QueryServiceStatus(service, &status)) return;
  }
}

DWORD CreateRemoteService(const char* computer, const char* serviceName, const char* displayName,
                          const char* binaryPath, DWORD startType) {
  if (!HasText(computer) || !HasText(serviceName) || !HasText(binaryPath)) return ERROR_INVALID_PARAMETER;
  platform::UniqueService manager(OpenSCManagerA(MachineName(computer).c_str(), nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return GetLastError();

  // The wizard's own computer decides whether the agent may be interactive.
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  const DWORD type = AgentServiceType(version.dwMajorVersion, version.dwMinorVersion);

  // A null account is LocalSystem, the only one an interactive service may use.
  platform::UniqueService service(CreateServiceA(manager.get(), serviceName, displayName, SERVICE_ALL_ACCESS,
                                                 type, startType, SERVICE_ERROR_NORMAL, binaryPath,
                                                 kAgentLoadOrderGroup, nullptr, nullptr, nullptr, nullptr));
  if (!service) return GetLastError();
  return NO_ERROR;
}

BOOL StartRemoteService(const char* computer, const char* agentFolder) {
  if (!HasText(computer)) return FALSE;
  const std::string binaryPath = MakeAgentBinaryPath(agentFolder != nullptr ? agentFolder : "");
  const std::string machine = MachineName(computer);

  // A registration left by an earlier push goes first. Its handles are closed
  // before the new one is created: a deleted service lives on while one is open.
  {
    platform::UniqueService manager(OpenSCManagerA(machine.c_str(), nullptr, SC_MANAGER_ALL_ACCESS));
    if (manager) {
      platform::UniqueService old(OpenServiceA(manager.get(), kAgentServiceName, SERVICE_ALL_ACCESS));
      if (old) {
        StopServiceAndWait(old.get());
        DeleteService(old.get());
      }
    }
  }

  if (CreateRemoteService(computer, kAgentServiceName, kAgentDisplayName, binaryPath.c_str(), kAgentStartType) !=
      NO_ERROR)
    return FALSE;

  platform::UniqueService manager(OpenSCManagerA(machine.c_str(), nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return FALSE;
  platform::UniqueService service(OpenServiceA(manager.get(), kAgentServiceName, SERVICE_ALL_ACCESS));
  if (!service) return FALSE;

  if (!StartServiceA(service.get(), 0, nullptr)) {
    DiscardRegistration(service.get());
    return FALSE;
  }

  for (int poll = 0; poll < kServicePollBound; ++poll) {
    const DWORD state = InterrogateState(service.get());
    // A service that stopped again will not start by itself.
    if (state == SERVICE_STOPPED) break;
    Wait(kServicePollMs);
    if (state == SERVICE_RUNNING) return TRUE;
  }
  DiscardRegistration(service.get());
  return FALSE;
}

DWORD RemoveRemoteService(const char* computer, const char* serviceName) {
  if (!HasText(computer) || !HasText(serviceName)) return ERROR_INVALID_PARAMETER;
  {
    platform::UniqueService manager(OpenSCManagerA(MachineName(computer).c_str(), nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return GetLastError();
    platform::UniqueService service(OpenServiceA(manager.get(), serviceName, SERVICE_ALL_ACCESS));
    if (!service) return GetLastError();
    StopServiceAndWait(service.get());
    if (!DeleteService(service.get())) {
      const DWORD error = GetLastError();
      if (error != ERROR_SERVICE_MARKED_FOR_DELETE) return error;
    }
  }

  // The process may hold its file for a moment after reporting stopped; a file
  // still held after the last try stays in the target's Windows folder.
  const std::string copy = MakeAgentCopyPath(computer);
  for (int attempt = 1; attempt <= kAgentDeleteTries; ++attempt) {
    if (DeleteFileA(copy.c_str())) break;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kAgentDeleteTries) break;
    Wait(kAgentDeleteRetryMs);
  }
  return NO_ERROR;
}

}  // namespace pushwiz
