#include "instkit/service.h"

#include <string.h>

#include <vector>

#include "platform/handles.h"

using platform::UniqueKey;
using platform::UniqueService;

// Both constants are public to the class because ForEachDependent, a free function, reads them
// too.
const CString CService::m_sServicesKey("SYSTEM\\CurrentControlSet\\Services");
const CString CService::m_sDependOnService("DependOnService");

namespace {

const DWORD kProductServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;

struct ServiceRow {
  const char* name;
  const char* binary;
  const char* displayName;
  const char* group;
};

// The constructor uses the ServiceType value as index, so a row's position is its identity: 0 is
// the job engine and 4 the notification server. Inserting or reordering rows requires the same
// change in the enumeration.
const ServiceRow kServices[] = {
    {"TWJobEngine", "taskmill.exe", "TidewellXT Job Engine", "TidewellXT"},
    {"TWTapeEngine", "reelmill.exe", "TidewellXT Tape Engine", "TidewellXT"},
    {"TWDBEngine", "ledgermill.exe", "TidewellXT Database Engine", "TidewellXT"},
    {"TWMsgEngine", "postmill.exe", "TidewellXT Message Engine", "TidewellXT"},
    {"Morrowin Siren Notification Server", "Siren.EXE", "Morrowin Siren Notification Server", ""},
};

// Installing and changing both go through here, so a driver gets the same load order group either
// way and the caller's group is ignored for it. The type is compared as a whole value, not bit by
// bit.
const char* GroupFor(DWORD type, const char* group) {
  return (type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER) ? "Filter" : group;
}

// A service names its own wait hint and advances its own check point; neither
// may hold the caller for ever. Each pause is 0.1 s to 10 s and the whole wait
// about a minute; a service still pending then is left to finish on its own.
const DWORD kMinPause = 100;
const DWORD kMaxPause = 10000;
const DWORD kMaxWait = 60000;

// Waits while the service keeps advancing its check point in `pending`.
// The bound is time passed, not time slept: each query of a remote manager
// adds its round trip. Differences of the tick count are right across its wrap.
void WaitWhile(SC_HANDLE service, DWORD pending, SERVICE_STATUS* status) {
  const DWORD start = GetTickCount();
  for (DWORD waited = 0; status->dwCurrentState == pending && waited < kMaxWait; waited = GetTickCount() - start) {
    DWORD checkPoint = status->dwCheckPoint;
    DWORD pause = status->dwWaitHint < kMinPause ? kMinPause : status->dwWaitHint;
    if (pause > kMaxPause) pause = kMaxPause;
    if (pause > kMaxWait - waited) pause = kMaxWait - waited;
    Sleep(pause);
    if (!QueryServiceStatus(service, status)) return;
    if (status->dwCheckPoint <= checkPoint) return;
  }
}

// The strings of a REG_MULTI_SZ value: does one equal `name` exactly?
bool ListHolds(const std::vector<char>& value, DWORD size, const char* name) {
  DWORD at = 0;
  // An empty string ends the list, and the bound on `size` also ends it when the stored data lacks
  // its closing NULs.
  while (at < size && value[at] != '\0') {
    DWORD end = at;
    while (end < size && value[end] != '\0') ++end;
    // Comparing lengths first keeps "Rpc" from matching "RpcSs" and keeps memcmp inside the
    // current string.
    if (end - at == strlen(name) && memcmp(&value[at], name, end - at) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

CService::CService(ServiceType type) {
  // The cast turns a negative value into a very large one, so a single comparison rejects both
  // ends of the range. An unknown type yields an object with empty texts and type 0.
  if ((unsigned)type < sizeof kServices / sizeof kServices[0]) {
    const ServiceRow& row = kServices[type];
    Construct(row.name, row.binary, row.displayName, kProductServiceType, row.group);
  } else {
    Construct("", "", "", 0, "");
  }
}

CService::CService(const char* lpszName, const char* lpszBinary, const char* lpszDisplayName, DWORD dwType,
                   const char* lpszGroup) {
  Construct(lpszName, lpszBinary, lpszDisplayName, dwType, lpszGroup);
}

// The fields are listed by hand here and in the assignment operator; a new field has to be added
// in both places or copies will lack it.
CService::CService(const CService& other)
    : m_sName(other.m_sName),
      m_sDisplayName(other.m_sDisplayName),
      m_sBinary(other.m_sBinary),
      m_dwType(other.m_dwType),
      m_sGroup(other.m_sGroup) {}

CService& CService::operator=(const CService& other) {
  m_sName = other.m_sName;
  m_sDisplayName = other.m_sDisplayName;
  m_sBinary = other.m_sBinary;
  m_dwType = other.m_dwType;
  m_sGroup = other.m_sGroup;
  return *this;
}

CService::~CService() {}

void CService::Construct(const char* lpszName, const char* lpszBinary, const char* lpszDisplayName, DWORD dwType,
                         const char* lpszGroup) {
  // NULL becomes an empty string for the name, binary and group.
  m_sName = lpszName != NULL ? lpszName : "";
  m_sBinary = lpszBinary != NULL ? lpszBinary : "";
  // A missing display name falls back to the service name, which is why m_sName has to be set
  // before this line.
  m_sDisplayName = lpszDisplayName != NULL ? lpszDisplayName : (const char*)m_sName;
  m_dwType = dwType;
  m_sGroup = lpszGroup != NULL ? lpszGroup : "";
}

CString CService::BinaryPath(const char* lpszFolder) const {
  // The quotes keep a folder with spaces in one piece; unquoted, the system could take
  // "C:\Program" for the program and the rest for arguments. Folder "C:\TW" and binary
  // "taskmill.exe" give "C:\TW\taskmill.exe" inside quotes, with or without a closing backslash on
  // the folder.
  CString path("\"");
  path += lpszFolder != NULL ? lpszFolder : "";
  if (path.Right(1) != "\\") path += "\\";
  path += m_sBinary;
  path += "\"";
  return path;
}

BOOL CService::InstallService(const char* lpszFolder, DWORD dwStartType, const char* lpszAccount,
                              const char* lpszPassword) {
  // The NULL before the account is the dependency list: the new service is created without
  // dependencies. A NULL account makes the system use LocalSystem.
  return InstallService(m_sName, m_sDisplayName, BinaryPath(lpszFolder), m_dwType, dwStartType, m_sGroup, NULL,
                        lpszAccount, lpszPassword);
}

BOOL CService::ChangeService(const char* lpszFolder, DWORD dwStartType, const char* lpszAccount,
                             const char* lpszPassword) {
  // For an existing service NULL means "leave unchanged", so its dependencies survive, and so does
  // its account when lpszAccount is NULL. This differs from InstallService, where NULL selects a
  // default.
  return ChangeService(m_sName, m_sDisplayName, BinaryPath(lpszFolder), m_dwType, dwStartType, m_sGroup, NULL,
                       lpszAccount, lpszPassword);
}

BOOL CService::InstallService(const char* lpszName, const char* lpszDisplayName, const char* lpszBinaryPath,
                              DWORD dwType, DWORD dwStartType, const char* lpszGroup, const char* lpszDependencies,
                              const char* lpszAccount, const char* lpszPassword) {
  UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
  if (!manager) return FALSE;
  UniqueService service(CreateServiceA(manager.get(), lpszName, lpszDisplayName, SERVICE_ALL_ACCESS, dwType,
                                       dwStartType, SERVICE_ERROR_NORMAL, lpszBinaryPath,
                                       GroupFor(dwType, lpszGroup), NULL, lpszDependencies, lpszAccount,
                                       lpszPassword));
  if (service) return TRUE;
  // An existing service is left as it is; ChangeService reconfigures it.
  return GetLastError() == ERROR_SERVICE_EXISTS;
}

BOOL CService::ChangeService(const char* lpszName, const char* lpszDisplayName, const char* lpszBinaryPath,
                             DWORD dwType, DWORD dwStartType, const char* lpszGroup, const char* lpszDependencies,
                             const char* lpszAccount, const char* lpszPassword) {
  UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
  if (!manager) return FALSE;
  // For a service object GENERIC_WRITE includes the right to change the configuration, which is
  // what the call below needs.
  UniqueService service(OpenServiceA(manager.get(), lpszName, GENERIC_WRITE));
  if (!service) return FALSE;
  return ChangeServiceConfigA(service.get(), dwType, dwStartType, SERVICE_ERROR_NORMAL, lpszBinaryPath,
                              GroupFor(dwType, lpszGroup), NULL, lpszDependencies, lpszAccount, lpszPassword,
                              lpszDisplayName);
}

BOOL CService::IsStarted(const char* lpszName) {
  UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
  if (!manager) return FALSE;
  UniqueService service(OpenServiceA(manager.get(), lpszName, SERVICE_ALL_ACCESS));
  if (!service) return FALSE;
  SERVICE_STATUS status;
  if (!QueryServiceStatus(service.get(), &status)) return FALSE;
  // Paused and pending states count as started too; only a fully stopped service does not. A
  // service that cannot be opened or queried gives FALSE.
  return status.dwCurrentState != SERVICE_STOPPED;
}

BOOL CService::ServiceExists(const char* lpszName) {
  UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
  if (!manager) return FALSE;
  // The test is whether the service opens with full rights, so FALSE also covers an open that
  // fails for another reason than a missing service.
  UniqueService service(OpenServiceA(manager.get(), lpszName, SERVICE_ALL_ACCESS));
  return service ? TRUE : FALSE;
}

BOOL CService::StartServiceA(const char* lpszName, BOOL bWait) {
  UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
  if (!manager) return FALSE;
  UniqueService service(OpenServiceA(manager.get(), lpszName, SERVICE_ALL_ACCESS));
  if (!service) return FALSE;
  return StartServiceA(service.get(), bWait);
}

BOOL CService::StartServiceA(SC_HANDLE hService, BOOL bWait) {
  // The leading :: selects the Win32 function instead of this class's overloads. A service that
  // already runs counts as success and is not waited for.
  if (!::StartServiceA(hService, 0, NULL)) return GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
  if (!bWait) return TRUE;
  SERVICE_STATUS status;
  // No service state has the value 0, so a zero left in dwCurrentState after a failed request
  // shows that nothing was filled in. The test below depends on this clearing.
  ZeroMemory(&status, sizeof status);
  if (!ControlService(hService, SERVICE_CONTROL_INTERROGATE, &status)) {
    // A service that cannot take the request yet still reports its state
    // there; for any other failure ask the manager.
    DWORD error = GetLastError();
    if ((error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL && error != ERROR_INVALID_SERVICE_CONTROL &&
         error != ERROR_SERVICE_NOT_ACTIVE) ||
        status.dwCurrentState == 0) {
      if (!QueryServiceStatus(hService, &status)) return FALSE;
    }
  }
  // Returns at once if the service has already left the start-pending state.
  WaitWhile(hService, SERVICE_START_PENDING, &status);
  // A start that stops reporting progress still counts as started.
  return status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_START_PENDING;
}

BOOL CService::StopService(const char* lpszName, BOOL bWait, BOOL bStopDependents) {
  UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
  if (!manager) return FALSE;
  UniqueService service(OpenServiceA(manager.get(), lpszName, SERVICE_ALL_ACCESS));
  // A service that does not exist has nothing to stop and counts as success; any other failure to
  // open it is reported.
  if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  return StopService(service.get(), lpszName, bWait, bStopDependents);
}

BOOL CService::StopService(SC_HANDLE hService, const char* lpszName, BOOL bWait, BOOL bStopDependents) {
  SERVICE_STATUS status;
  ZeroMemory(&status, sizeof status);
  // A service that is stopped or already stopping gets no second stop request. If the query fails,
  // the stop is attempted all the same.
  if (QueryServiceStatus(hService, &status) &&
      (status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_STOP_PENDING))
    return TRUE;
  if (!ControlService(hService, SERVICE_CONTROL_STOP, &status)) {
    // Running dependents are the one refusal that can be cured here, and only if the caller
    // allowed it.
    if (GetLastError() != ERROR_DEPENDENT_SERVICES_RUNNING || !bStopDependents) return FALSE;
    // The result is not needed: if a dependent is still running, the second stop request fails and
    // decides the outcome.
    StopDependentServices(lpszName, bWait);
    if (!ControlService(hService, SERVICE_CONTROL_STOP, &status)) return FALSE;
  }
  if (!bWait) {
    // The stop was taken; not waiting for it is the caller's choice.
    return status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_STOP_PENDING;
  }
  WaitWhile(hService, SERVICE_STOP_PENDING, &status);
  // Stricter than starting: a service still stop-pending when the wait ends is reported as FALSE.
  return status.dwCurrentState == SERVICE_STOPPED;
}

BOOL CService::RemoveService(const char* lpszName) {
  UniqueService manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
  if (!manager) return FALSE;
  UniqueService service(OpenServiceA(manager.get(), lpszName, SERVICE_ALL_ACCESS));
  if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  // The result is ignored because deletion does not need a stopped service: the manager marks it
  // and removes the entry once it has stopped and its open handles are closed. Dependents are not
  // stopped for it.
  StopService(service.get(), lpszName, TRUE, FALSE);
  if (DeleteService(service.get())) return TRUE;
  // A service already marked by an earlier removal is as good as removed.
  return GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
}

namespace {

// Starts or stops every service that names `name` in its DependOnService.
BOOL ForEachDependent(const char* name, BOOL wait, bool start) {
  HKEY opened = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CService::m_sServicesKey, 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS)
    return FALSE;
  UniqueKey services(opened);
  // One dependent that fails turns the result to FALSE, but the loop goes on to the remaining
  // ones. Dependents are handled in the order of the registry keys, not by their dependencies on
  // each other.
  BOOL result = TRUE;
  for (DWORD index = 0;; ++index) {
    char subkey[257];
    // RegEnumKeyExA overwrites the length with that of the name found, so it has to be reset to
    // the full buffer size for each key.
    DWORD length = sizeof subkey;
    LONG status = RegEnumKeyExA(services.get(), index, subkey, &length, NULL, NULL, NULL, NULL);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    HKEY child = NULL;
    if (RegOpenKeyExA(services.get(), subkey, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    UniqueKey key(child);
    // The whole list, however long: a dependent named late in a long list is
    // still a dependent.
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer given, this call only reports type and size. Services without the value, or
    // with one of another type, have no list to search and are skipped.
    if (RegQueryValueExA(key.get(), CService::m_sDependOnService, NULL, &type, NULL, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ || size == 0)
      continue;
    // The two extra NULs close the list even if the stored data came without its terminators.
    std::vector<char> value(size + 2, '\0');
    // `size` goes in as the room available and comes back as the bytes read. If the value has
    // grown since the first call, the read fails and this service is skipped.
    if (RegQueryValueExA(key.get(), CService::m_sDependOnService, NULL, &type,
                         reinterpret_cast<BYTE*>(&value[0]), &size) != ERROR_SUCCESS)
      continue;
    if (!ListHolds(value, size, name)) continue;
    // The subkey's name is the service's name. FALSE keeps StopService from looking for dependents
    // of this dependent, so one that has running dependents of its own is refused and reported as
    // a failure.
    BOOL ok = start ? CService::StartServiceA(subkey, wait) : CService::StopService(subkey, wait, FALSE);
    if (!ok) result = FALSE;
  }
  return result;
}

}  // namespace

BOOL CService::StartDependentServices(const char* lpszName, BOOL bWait) {
  // Starts the services that list this one whether or not they ran before; nothing records which
  // of them StopDependentServices had stopped.
  return ForEachDependent(lpszName, bWait, true);
}

BOOL CService::StopDependentServices(const char* lpszName, BOOL bWait) {
  return ForEachDependent(lpszName, bWait, false);
}
