// The discovery service and the services named in the setup INI file.
#include <cstdio>

#include "platform/handles.h"
#include "regkey/RegistryKey.h"
#include "setup.h"

namespace {

const char kServiceName[] = "TWDiscoverySvc";
const char kDisplayName[] = "TidewellXT Discovery Service";
const char kShutdownEvent[] = "MorrowinDscSvcShutDown";
const DWORD kShutdownWait = 15000;
// A service may stay stop-pending for ever; after this many 1-second steps
// it counts as not stopped.
const int kMaxStopSteps = 60;
// A deleted service lives on while any handle to it is open, and a new one of
// its name cannot be created until then (1072): up to 30 s in 250 ms steps.
const int kMaxGoneSteps = 120;
// A start that is still pending after a minute counts as failed.
const DWORD kStartBoundMs = 60000;
const DWORD kStartPauseMs = 250;

// A given name wins even when it is an empty string; only NULL leads to the lookup. If the lookup
// fails or yields a blank name, the service's key name is returned, so messages still identify the
// service.
CString DisplayNameOf(SC_HANDLE manager, LPCSTR serviceName, LPCSTR given) {
  if (given != NULL) return given;
  char name[1024] = {};
  DWORD size = sizeof name;
  if (manager != NULL && GetServiceDisplayNameA(manager, serviceName, name, &size) && name[0] != '\0') return name;
  return serviceName;
}

// Waits in 1-second steps while the service is stop-pending; false when a
// query fails or the bound is reached.
bool WaitWhileStopPending(SC_HANDLE service, SERVICE_STATUS& status, DWORD firstWait) {
  // The status is read afresh after this pause, so its earlier contents do not matter. With a
  // first wait of 200 ms and 60 steps of 1 second, the sleeps add up to at most 60.2 seconds.
  Sleep(firstWait);
  if (!QueryServiceStatus(service, &status)) return false;
  for (int step = 0; status.dwCurrentState == SERVICE_STOP_PENDING; ++step) {
    if (step == kMaxStopSteps) return false;
    std::printf(".");
    std::fflush(stdout);
    Sleep(1000);
    if (!QueryServiceStatus(service, &status)) return false;
  }
  // True says only that the service has left the stop-pending state. Callers must still compare
  // the status with SERVICE_STOPPED.
  return true;
}

// Waits until the deleted service is gone; false when it still exists at the bound.
bool WaitUntilGone(SC_HANDLE manager, LPCSTR serviceName) {
  for (int step = 0; step < kMaxGoneSteps; ++step) {
    platform::UniqueService service(OpenServiceA(manager, serviceName, SERVICE_QUERY_STATUS));
    // Only this error proves that the name is free. After any other open failure the loop keeps
    // trying until the bound.
    if (!service && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return true;
    // Closed before sleeping, because a handle held through the pause would itself keep the
    // deleted service alive.
    service.reset();
    Sleep(250);
  }
  return false;
}

}  // namespace

BOOL CDiscoverySetup::IsServiceActive(LPCSTR serviceName) {
  platform::UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
  if (!manager) return FALSE;
  platform::UniqueService service(OpenServiceA(manager.get(), serviceName, SERVICE_QUERY_STATUS));
  SERVICE_STATUS status = {};
  if (!service || !QueryServiceStatus(service.get(), &status)) return FALSE;
  // Paused and start-pending services count as active, so RestartStoppedDiscovery leaves a paused
  // service paused. FALSE can also mean that the service is missing or could not be queried.
  return status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING;
}

BOOL CDiscoverySetup::IsOwnDiscoveryService() {
  CString homePath;
  {
    CRegistryKey implementation(HKEY_LOCAL_MACHINE, m_implementationKey, KEY_READ);
    if (implementation.LastError() != ERROR_SUCCESS) return FALSE;
    implementation.GetString("HomePath", homePath);
  }
  homePath.TrimRight('\\');
  if (homePath.IsEmpty()) return FALSE;
  platform::UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
  if (!manager) return FALSE;
  platform::UniqueService service(OpenServiceA(manager.get(), kServiceName, SERVICE_QUERY_CONFIG));
  if (!service) return FALSE;
  DWORD needed = 0;
  QueryServiceConfigA(service.get(), NULL, 0, &needed);
  if (needed == 0 || needed > 64 * 1024) return FALSE;
  CByteArray buffer;
  buffer.SetSize(needed);
  QUERY_SERVICE_CONFIGA* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.GetData());
  if (!QueryServiceConfigA(service.get(), config, needed, &needed) || config->lpBinaryPathName == NULL) return FALSE;
  // The program of a quoted binary path ends at its closing quote, of an
  // unquoted one at the first blank.
  CString program = config->lpBinaryPathName;
  program.TrimLeft();
  if (!program.IsEmpty() && program[0] == '"') {
    program = program.Mid(1);
    const int quote = program.Find('"');
    if (quote >= 0) program = program.Left(quote);
  } else {
    const int blank = program.Find(' ');
    if (blank >= 0) program = program.Left(blank);
  }
  const int slash = program.ReverseFind('\\');
  if (slash < 0) return FALSE;
  return program.Left(slash).CompareNoCase(homePath) == 0;
}

void CDiscoverySetup::RestartStoppedDiscovery() {
  if (!m_discoveryStoppedForFormer || !IsWindowsNT()) return;
  // Cleared before the start is tried, so one recorded stop leads to at most one restart, even if
  // that start fails.
  m_discoveryStoppedForFormer = FALSE;
  if (!IsServiceActive(kServiceName)) StartNamedService(kServiceName, NULL);
}

void CDiscoverySetup::StopDiscovery() {
  if (IsWindows9x())
    SignalDiscoveryShutdown();
  else
    StopNamedService(kServiceName, kDisplayName);
}

void CDiscoverySetup::SignalDiscoveryShutdown() {
  // The event is opened, not created: if it does not exist there is nothing to signal, and the
  // method returns without the long wait.
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, kShutdownEvent);
  if (event == NULL) {
    LogFormat(EVENTLOG_WARNING_TYPE, "Failed to open Event: %s %d", kShutdownEvent, (int)GetLastError());
    return;
  }
  SetEvent(event);
  Sleep(kShutdownWait);
  CloseHandle(event);
}

DWORD CDiscoverySetup::StopNamedService(LPCSTR serviceName, LPCSTR displayName) {
  if (!IsWindowsNT()) return ERROR_INVALID_DATA;
  DWORD result = 0;
  // Begins as the key name so that the closing log line can name the service even when the manager
  // or the service cannot be opened.
  CString shown = serviceName;
  platform::UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
  if (!manager) {
    result = GetLastError();
    LogFormat(EVENTLOG_WARNING_TYPE, "Failed to open SCM: %d", (int)result);
  } else {
    platform::UniqueService service(OpenServiceA(manager.get(), serviceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
      result = GetLastError();
      LogFormat(EVENTLOG_WARNING_TYPE, "Failed to open svc: %s (EC=%d)", serviceName, (int)result);
    } else {
      shown = DisplayNameOf(manager.get(), serviceName, displayName);
      SERVICE_STATUS status = {};
      if (!QueryServiceStatus(service.get(), &status)) {
        result = GetLastError();
        LogFormat(EVENTLOG_WARNING_TYPE, "Failed to query svc: %s (EC=%d)", serviceName, (int)result);
      } else if (status.dwCurrentState != SERVICE_STOPPED) {
        // A service that is already stopping gets no second stop request and goes straight to the
        // wait. One that is already stopped skips this whole branch, and the result stays 0.
        BOOL stopping = status.dwCurrentState == SERVICE_STOP_PENDING;
        if (!stopping) {
          SERVICE_STATUS after = {};
          stopping = ControlService(service.get(), SERVICE_CONTROL_STOP, &after);
          if (!stopping) {
            result = GetLastError();
            LogFormat(EVENTLOG_WARNING_TYPE, "Failed to stop svc in control: (EC=%d", (int)result);
          }
        }
        if (stopping) {
          // Both tests are needed: the wait also succeeds when the service goes from stop-pending
          // to some state other than stopped.
          if (WaitWhileStopPending(service.get(), status, 200) && status.dwCurrentState == SERVICE_STOPPED) {
            std::printf("\n%s stopped.\n", (LPCSTR)shown);
            LogFormat(EVENTLOG_INFORMATION_TYPE, "%s stopped", (LPCSTR)shown);
          } else {
            int error = (int)GetLastError();
            std::printf("\n%s failed to stop (EC=%d)\n", (LPCSTR)shown, error);
            LogFormat(EVENTLOG_WARNING_TYPE, "%s failed to stop (EC=%d)", (LPCSTR)shown, error);
          }
          std::fflush(stdout);
        }
      }
    }
  }
  LogFormat(EVENTLOG_INFORMATION_TYPE, "%s stop returned: %d \n", (LPCSTR)shown, (int)result);
  return result;
}

namespace {

// Continues a paused service, starts a stopped one, leaves a starting or
// running one alone.
DWORD StartOrContinue(SC_HANDLE manager, LPCSTR serviceName) {
  // GENERIC_EXECUTE carries the right to start a service but not the right to query it, so the
  // query right is requested separately.
  platform::UniqueService service(
      OpenServiceA(manager, serviceName, GENERIC_EXECUTE | SERVICE_PAUSE_CONTINUE | SERVICE_QUERY_STATUS));
  if (!service) return GetLastError();
  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service.get(), &status)) return GetLastError();
  switch (status.dwCurrentState) {
    case SERVICE_PAUSED:
      if (!ControlService(service.get(), SERVICE_CONTROL_CONTINUE, &status)) return GetLastError();
      return 0;
    case SERVICE_START_PENDING:
    case SERVICE_RUNNING:
      return 0;
    default:
      // Pending states without a case of their own also arrive here; if the manager refuses the
      // start, its error code is returned. A result of 0 means the request was accepted, not that
      // the service is running yet.
      if (!StartServiceA(service.get(), 0, NULL)) return GetLastError();
      return 0;
  }
}

// Waits while a service it started or continued is on its way; 0 when it
// runs, else why not: a service that ends during its start, because its
// engine cannot be loaded say, leaves no discovery running.
DWORD WaitUntilRunning(SC_HANDLE manager, LPCSTR serviceName, SERVICE_STATUS& status) {
  platform::UniqueService service(OpenServiceA(manager, serviceName, SERVICE_QUERY_STATUS));
  if (!service) return GetLastError();
  // Time passed, not time slept: each query may take its own while.
  const DWORD start = GetTickCount();
  for (;;) {
    if (!QueryServiceStatus(service.get(), &status)) return GetLastError();
    if (status.dwCurrentState != SERVICE_START_PENDING && status.dwCurrentState != SERVICE_CONTINUE_PENDING) break;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kStartBoundMs) return ERROR_SERVICE_REQUEST_TIMEOUT;
    Sleep(kStartBoundMs - elapsed < kStartPauseMs ? kStartBoundMs - elapsed : kStartPauseMs);
  }
  switch (status.dwCurrentState) {
    case SERVICE_RUNNING:
      return 0;
    case SERVICE_STOPPED:
      if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR && status.dwServiceSpecificExitCode != 0)
        return status.dwServiceSpecificExitCode;
      return status.dwWin32ExitCode != 0 ? status.dwWin32ExitCode : (DWORD)ERROR_SERVICE_NOT_ACTIVE;
    default:
      // Stop-pending or paused by someone else meanwhile: not running.
      return ERROR_SERVICE_NOT_ACTIVE;
  }
}

}  // namespace

DWORD CDiscoverySetup::StartNamedService(LPCSTR serviceName, LPCSTR displayName) {
  if (!IsWindowsNT()) return ERROR_INVALID_DATA;
  platform::UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
  if (!manager) return GetLastError();
  CString shown = DisplayNameOf(manager.get(), serviceName, displayName);
  DWORD result = StartOrContinue(manager.get(), serviceName);
  LogFormat(EVENTLOG_INFORMATION_TYPE, "Start %s: %d \n", (LPCSTR)shown, (int)result);
  return result;
}

DWORD CDiscoverySetup::StartDiscoverySvc() {
  if (!IsWindowsNT()) return 0;
  m_lastResult = 0;
  platform::UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
  if (!manager) {
    m_lastResult = GetLastError();
    return m_lastResult;
  }
  DWORD result = StartOrContinue(manager.get(), kServiceName);
  if (result == 0) {
    SERVICE_STATUS status = {};
    result = WaitUntilRunning(manager.get(), kServiceName, status);
    if (result != 0)
      LogFormat(EVENTLOG_ERROR_TYPE, "%s is not running: state %d (EC=%d)\n", kDisplayName, (int)status.dwCurrentState,
                (int)result);
  }
  LogFormat(EVENTLOG_INFORMATION_TYPE, "Start Svc: %d \n", (int)result);
  m_lastResult = result;
  return result;
}

DWORD CDiscoverySetup::CreateDiscoverySvc() {
  if (!IsWindowsNT()) return ERROR_INVALID_DATA;
  // The path is quoted because folders may contain blanks: C:\My Tools becomes "C:\My
  // Tools\beaconhost.exe", quotes included. An empty folder gives the bare file name in quotes,
  // without a leading backslash.
  CString binary = "\"" + m_destinationFolder;
  if (!m_destinationFolder.IsEmpty()) binary += "\\";
  binary += "beaconhost.exe\"";
  platform::UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
  if (!manager) return 0;
  platform::UniqueService existing(OpenServiceA(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  // Read directly after the open, before another call can replace the error. Creation goes ahead
  // only if the service is known not to exist, not after, say, a denied open.
  DWORD openError = existing ? 0 : GetLastError();
  if (!existing && openError == ERROR_SERVICE_DOES_NOT_EXIST) {
    // A dependency list ends with an empty string, so it needs two zero bytes: the one written
    // here and the literal's own terminator.
    static const char kDependencies[] = "Browser\0";
    // The NULL account name selects LocalSystem, which SERVICE_INTERACTIVE_PROCESS requires.
    platform::UniqueService created(CreateServiceA(
        manager.get(), kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, binary,
        NULL, NULL, kDependencies, NULL, NULL));
    if (!created) {
      DWORD error = GetLastError();
      LogFormat(EVENTLOG_ERROR_TYPE, "Failed to install %s - %d\n", kDisplayName, (int)error);
      return error;
    }
    LogFormat(EVENTLOG_INFORMATION_TYPE, "%s installed.\n", kDisplayName);
    created.reset();
    Sleep(1000);
    return 0;
  }
  LogFormat(EVENTLOG_WARNING_TYPE, "Service exists %s - %d\n", kDisplayName, (int)openError);
  // This is 0 when the service already exists, so UpgradeInstall can call this method without
  // deleting the service first.
  return openError;
}

DWORD CDiscoverySetup::DeleteDiscoverySvc() {
  if (!IsWindowsNT()) return ERROR_INVALID_DATA;
  DWORD result = 0;
  platform::UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    result = GetLastError();
    LogFormat(EVENTLOG_WARNING_TYPE, "OpenSCManager failed %s - %d", kDisplayName, (int)result);
  } else {
    platform::UniqueService service(OpenServiceA(manager.get(), kServiceName, SERVICE_ALL_ACCESS));
    if (!service) {
      result = GetLastError();
      LogFormat(EVENTLOG_WARNING_TYPE, "OpenService failed %s- %d", kDisplayName, (int)result);
    } else {
      SERVICE_STATUS status = {};
      // A refused stop is not treated as a failure, since a service that is not running refuses it
      // too; the deletion is then tried directly.
      if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        std::printf("Stopping %s.", kDisplayName);
        std::fflush(stdout);
        if (!WaitWhileStopPending(service.get(), status, 1000) || status.dwCurrentState != SERVICE_STOPPED) {
          result = GetLastError();
          // Reaching the step limit sets no error of its own, so a 0 is replaced to keep the
          // caller from reading it as success.
          if (result == 0) result = ERROR_SERVICE_REQUEST_TIMEOUT;
          LogFormat(EVENTLOG_WARNING_TYPE, "%s failed to stop %d", kDisplayName, (int)result);
          LogFormat(EVENTLOG_INFORMATION_TYPE, "Remove Svc: %d \n", (int)result);
          // Leaves before DeleteService, so a service that accepted the stop but did not reach the
          // stopped state stays registered.
          return result;
        }
        std::printf("\n%s stopped.\n", kDisplayName);
      }
      if (DeleteService(service.get())) {
        std::printf("%s removed.\n", kDisplayName);
        LogFormat(EVENTLOG_INFORMATION_TYPE, "%s removed.", kDisplayName);
        result = 0;
        // Our own handle must go first; then wait for other holders, so that
        // the service can be created again at once.
        service.reset();
        if (!WaitUntilGone(manager.get(), kServiceName)) {
          // The deletion itself was accepted, but the name is still taken, so creating the service
          // again now would fail with this same error.
          result = ERROR_SERVICE_MARKED_FOR_DELETE;
          LogFormat(EVENTLOG_WARNING_TYPE, "%s is still marked for deletion", kDisplayName);
        }
      } else {
        result = GetLastError();
        LogFormat(EVENTLOG_WARNING_TYPE, "DeleteService failed %s- %d", kDisplayName, (int)result);
      }
      std::fflush(stdout);
    }
  }
  LogFormat(EVENTLOG_INFORMATION_TYPE, "Remove Svc: %d \n", (int)result);
  return result;
}
