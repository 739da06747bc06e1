// The product's services through the local service control manager, with a
// service program of the tests standing in for the product's engines.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakeclock.h"
#include "instkit/service.h"
#include "rig/imports.h"
#include "rig/paths.h"

namespace {

// The path has no quotes of its own; FakePath adds them, so a test folder with spaces still works
// as a service command line.
const std::string kFakeService = std::string(RIG_TEST_DIR) + "\\instkit_fakeservice.exe";

// Starts out as "not found": if opening or querying the service fails, found stays false and the
// other fields keep their empty or zero values, so a test should check found before it trusts
// them.
struct Config {
  bool found = false;
  std::string binary, display, group, dependencies;
  DWORD type = 0, start = 0;
};

// Reads the registration back through the service control manager itself rather than through
// CService, so the code under test does not vouch for its own result. The manager is opened with
// full access, which takes an administrator.
Config ReadConfig(const char* name) {
  Config config;
  SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager != NULL ? OpenServiceA(manager, name, SERVICE_QUERY_CONFIG) : NULL;
  if (service != NULL) {
    // The query puts the structure and the strings it points to into this one buffer. They are
    // copied into std::string members below because the pointers end with the buffer.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    if (QueryServiceConfigA(service, (QUERY_SERVICE_CONFIGA*)&buffer[0], (DWORD)buffer.size(), &needed)) {
      QUERY_SERVICE_CONFIGA* c = (QUERY_SERVICE_CONFIGA*)&buffer[0];
      config.found = true;
      config.binary = c->lpBinaryPathName ? c->lpBinaryPathName : "";
      config.display = c->lpDisplayName ? c->lpDisplayName : "";
      config.group = c->lpLoadOrderGroup ? c->lpLoadOrderGroup : "";
      config.type = c->dwServiceType;
      config.start = c->dwStartType;
    }
    CloseServiceHandle(service);
  }
  if (manager != NULL) CloseServiceHandle(manager);
  return config;
}

// Returns 0 when the service cannot be opened or queried. No real state has that value, as
// SERVICE_STOPPED, the lowest, is 1, so callers can read 0 as "not there".
DWORD State(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager != NULL ? OpenServiceA(manager, name, SERVICE_QUERY_STATUS) : NULL;
  SERVICE_STATUS status;
  DWORD state = 0;
  if (service != NULL && QueryServiceStatus(service, &status)) state = status.dwCurrentState;
  if (service != NULL) CloseServiceHandle(service);
  if (manager != NULL) CloseServiceHandle(manager);
  return state;
}

// Waits until the service is gone or stopped, so the next case starts clean.
void WaitStopped(const char* name) {
  // At most 100 pauses of 100 ms, about ten seconds. Running out of time is not reported; the
  // caller just goes on with the service as it is.
  for (int i = 0; i < 100 && State(name) != 0 && State(name) != SERVICE_STOPPED; ++i) Sleep(100);
}

// Builds the command line to register: name "InstkitSvcPlain" with mode "slow" gives the quoted
// program path followed by InstkitSvcPlain slow. An empty mode adds no trailing space. The mode
// must not be NULL, since its first character is read.
std::string FakePath(const char* name, const char* mode = "") {
  return "\"" + kFakeService + "\" " + name + (mode[0] ? " " : "") + mode;
}

// The dependencies go to the control manager as a list of NUL-ended names closed by an empty one,
// so a caller passing a plain string has to add the extra NUL itself. NULL means no dependencies.
bool InstallFake(const char* name, const char* mode = "", const char* dependencies = NULL) {
  return CService::InstallService(name, NULL, FakePath(name, mode).c_str(), SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, "", dependencies, NULL, NULL) != FALSE;
}

// Brings a name back to "not installed", whether or not it was there. The order matters: Windows
// only marks a service for deletion while it runs or has open handles, and the same name cannot be
// installed again until it is really gone, hence the last wait of up to five seconds. The stop
// does not take dependents along, so they must be removed before their base.
void Remove(const char* name) {
  CService::StopService(name, TRUE, FALSE);
  WaitStopped(name);
  CService::RemoveService(name);
  for (int i = 0; i < 50 && CService::ServiceExists(name); ++i) Sleep(100);
}

// --- the table and the instance operations -----------------------------------
TEST(Service, TableRowsRegisterTheirBinaryBetweenQuotes) {
  // The folders come with and without a trailing backslash: "C:\TW" and "C:\TW\" must both give a
  // path with a single backslash before the program name, and the root "D:\" must not gain a
  // second one.
  struct Row {
    CService::ServiceType type;
    const char* name;
    const char* folder;
    const char* binary;
    const char* display;
    const char* group;
  } rows[] = {
      {CService::JobEngine, "TWJobEngine", "C:\\TW", "\"C:\\TW\\taskmill.exe\"", "TidewellXT Job Engine", "TidewellXT"},
      {CService::TapeEngine, "TWTapeEngine", "C:\\TW\\", "\"C:\\TW\\reelmill.exe\"", "TidewellXT Tape Engine",
       "TidewellXT"},
      {CService::DatabaseEngine, "TWDBEngine", "D:\\", "\"D:\\ledgermill.exe\"", "TidewellXT Database Engine",
       "TidewellXT"},
      {CService::MessageEngine, "TWMsgEngine", "C:\\TW", "\"C:\\TW\\postmill.exe\"", "TidewellXT Message Engine",
       "TidewellXT"},
      {CService::SirenNotificationServer, "Morrowin Siren Notification Server", "C:\\SIREN",
       "\"C:\\SIREN\\Siren.EXE\"", "Morrowin Siren Notification Server", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CService service(row.type);
    EXPECT_STREQ(service.Name(), row.name);
    // A service left by an earlier run would be kept as it is by the install, and the checks would
    // then read the old registration.
    Remove(row.name);
    ASSERT_TRUE(service.InstallService(row.folder, SERVICE_DEMAND_START, NULL, NULL));
    Config config = ReadConfig(row.name);
    ASSERT_TRUE(config.found);
    EXPECT_EQ(config.binary, row.binary);
    EXPECT_EQ(config.display, row.display);
    EXPECT_EQ(config.group, row.group);
    EXPECT_EQ(config.type, 272u);
    EXPECT_TRUE(service.Exists());
    EXPECT_FALSE(service.IsStarted());
    EXPECT_TRUE(service.RemoveService());
  }
  // A type with no row gives an empty name rather than NULL, so the name can still be compared as
  // a string.
  CService other(static_cast<CService::ServiceType>(7));
  EXPECT_STREQ(other.Name(), "");
  CService copy(other);
  // The temporary is gone by the next line, so the name read from the copy must not depend on it.
  copy = CService(CService::JobEngine);
  EXPECT_STREQ(copy.Name(), "TWJobEngine");
  EXPECT_STREQ(CService::m_sServicesKey, "SYSTEM\\CurrentControlSet\\Services");
  EXPECT_STREQ(CService::m_sDependOnService, "DependOnService");
}

TEST(Service, InstallKeepsAnExistingServiceAndChangeReconfiguresIt) {
  const char* name = "InstkitSvcConfig";
  Remove(name);
  CService service(name, "first.exe", NULL, SERVICE_WIN32_OWN_PROCESS, NULL);
  ASSERT_TRUE(service.InstallService("C:\\ONE", SERVICE_DEMAND_START, NULL, NULL));
  EXPECT_EQ(ReadConfig(name).display, name);  // no display name: the name
  CService again(name, "second.exe", "Second", SERVICE_WIN32_OWN_PROCESS, "Grp");
  // Reports success although the service is already there, but changes nothing: the checks below
  // still find the first folder, the first program and the demand start.
  EXPECT_TRUE(again.InstallService("C:\\TWO", SERVICE_AUTO_START, NULL, NULL));
  Config config = ReadConfig(name);
  EXPECT_EQ(config.binary, "\"C:\\ONE\\first.exe\"");
  EXPECT_EQ(config.start, (DWORD)SERVICE_DEMAND_START);

  EXPECT_TRUE(again.ChangeService("C:\\TWO", SERVICE_AUTO_START, NULL, NULL));
  config = ReadConfig(name);
  EXPECT_EQ(config.binary, "\"C:\\TWO\\second.exe\"");
  EXPECT_EQ(config.display, "Second");
  EXPECT_EQ(config.group, "Grp");
  EXPECT_EQ(config.start, (DWORD)SERVICE_AUTO_START);
  // Both objects carry the same service name, so removing through one leaves the other nothing to
  // change, and its ChangeService fails.
  EXPECT_TRUE(service.RemoveService());
  EXPECT_FALSE(again.ChangeService("C:\\TWO", SERVICE_AUTO_START, NULL, NULL));
}

TEST(Service, DriversGoIntoTheFilterGroup) {
  const char* name = "InstkitSvcDriver";
  Remove(name);
  // The group passed is "Other", yet "Filter" must be read back, here for a kernel driver and
  // below for a file system driver after a change. The driver is never started, so its file is not
  // loaded.
  ASSERT_TRUE(CService::InstallService(name, "Driver", "C:\\windows\\system32\\drivers\\instkit.sys",
                                       SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, "Other", NULL, NULL, NULL));
  EXPECT_EQ(ReadConfig(name).group, "Filter");
  ASSERT_TRUE(CService::ChangeService(name, "Driver", "C:\\windows\\system32\\drivers\\instkit.sys",
                                      SERVICE_FILE_SYSTEM_DRIVER, SERVICE_DEMAND_START, "Other", NULL, NULL, NULL));
  Config config = ReadConfig(name);
  EXPECT_EQ(config.group, "Filter");
  EXPECT_EQ(config.type, (DWORD)SERVICE_FILE_SYSTEM_DRIVER);
  EXPECT_TRUE(CService::RemoveService(name));
}

// --- running services ------------------------------------------------------------
TEST(Service, StartStopAndRemoveARealService) {
  const char* name = "InstkitSvcPlain";
  Remove(name);
  // Without a service a start fails, while stop and remove succeed, because what they are asked
  // for already holds.
  EXPECT_FALSE(CService::StartServiceA(name, TRUE));
  EXPECT_FALSE(CService::IsStarted(name));
  EXPECT_TRUE(CService::StopService(name, TRUE, FALSE));  // not there
  EXPECT_TRUE(CService::RemoveService(name));             // not there

  ASSERT_TRUE(InstallFake(name, "slow"));
  EXPECT_TRUE(CService::StartServiceA(name, TRUE));
  EXPECT_EQ(State(name), (DWORD)SERVICE_RUNNING);  // waited through the four steps
  EXPECT_TRUE(CService::IsStarted(name));
  EXPECT_TRUE(CService::StartServiceA(name, TRUE));  // already running

  EXPECT_TRUE(CService::StopService(name, TRUE, FALSE));
  EXPECT_EQ(State(name), (DWORD)SERVICE_STOPPED);
  EXPECT_FALSE(CService::IsStarted(name));
  EXPECT_TRUE(CService::StopService(name, TRUE, FALSE));  // already stopped

  // Removing a running service stops it first.
  WaitStopped(name);
  // Started again so that RemoveService meets a running service, with no StopService call before
  // it.
  ASSERT_TRUE(CService::StartServiceA(name, TRUE));
  EXPECT_TRUE(CService::RemoveService(name));
  // The deletion may complete a little after the call returns, so the name gets up to five seconds
  // to disappear.
  for (int i = 0; i < 50 && CService::ServiceExists(name); ++i) Sleep(100);
  EXPECT_FALSE(CService::ServiceExists(name));
}

TEST(Service, StartThatStopsReportingProgressStillCounts) {
  const char* name = "InstkitSvcStall";
  Remove(name);
  ASSERT_TRUE(InstallFake(name, "stall"));
  EXPECT_TRUE(CService::StartServiceA(name, TRUE));
  EXPECT_EQ(State(name), (DWORD)SERVICE_START_PENDING);
  // Gives the service up to 15 seconds to reach running before Remove sends its stop, as a service
  // still starting may not accept one. The outcome is not checked.
  for (int i = 0; i < 150 && State(name) != SERVICE_RUNNING; ++i) Sleep(100);
  Remove(name);
}

TEST(Service, WaitForAServiceThatNeverFinishesStartingEnds) {
  const char* name = "InstkitSvcEndless";
  Remove(name);
  ASSERT_TRUE(InstallFake(name, "endless"));
  // An hour asked for at every step, and progress for ever: the wait still
  // ends, and a start still pending counts as started.
  EXPECT_TRUE(CService::StartServiceA(name, TRUE));
  // Still pending, so the TRUE above came from the wait giving up and not from the service getting
  // ready.
  EXPECT_EQ(State(name), (DWORD)SERVICE_START_PENDING);
  Remove(name);
  EXPECT_FALSE(CService::ServiceExists(name));
}

// A service that stays pending for ever, advancing its check point at every
// query, as seen through a manager whose every call takes a round trip of the
// fake clock: instkit's calls to the manager are answered here.
DWORD g_state = 0;
DWORD g_checkPoint = 0;
DWORD g_waitHint = 0;
DWORD g_roundTrip = 0;
DWORD g_queries = 0;

void FillStatus(SERVICE_STATUS* status) {
  ZeroMemory(status, sizeof *status);
  status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status->dwCurrentState = g_state;
  status->dwControlsAccepted = SERVICE_ACCEPT_STOP;
  status->dwCheckPoint = g_checkPoint;
  status->dwWaitHint = g_waitHint;
}
BOOL WINAPI PendingStart(SC_HANDLE, DWORD, LPCSTR*) {
  instkit_test::FakeClock::Advance(g_roundTrip);
  g_state = SERVICE_START_PENDING;
  return TRUE;
}
BOOL WINAPI PendingControl(SC_HANDLE, DWORD control, SERVICE_STATUS* status) {
  instkit_test::FakeClock::Advance(g_roundTrip);
  if (control == SERVICE_CONTROL_STOP && g_state == SERVICE_RUNNING) g_state = SERVICE_STOP_PENDING;
  FillStatus(status);
  return TRUE;
}
BOOL WINAPI PendingQuery(SC_HANDLE, SERVICE_STATUS* status) {
  instkit_test::FakeClock::Advance(g_roundTrip);
  ++g_queries;
  ++g_checkPoint;
  FillStatus(status);
  return TRUE;
}

// The wait for a start or a stop ends about a minute after it began, however
// long each query takes, and across the tick count's wrap.
TEST(Service, PendingWaitIsBoundedByTimePassed) {
  const DWORD kBound = 60000;  // about a minute
  const DWORD kMinPause = 100;
  const char* name = "InstkitSvcClock";
  Remove(name);
  ASSERT_TRUE(InstallFake(name));  // registered only: the manager's answers come from here
  HMODULE instkit = GetModuleHandleA("instkit.dll");
  ASSERT_NE(instkit, nullptr);
  const struct {
    bool stop;
    DWORD waitHint;
    DWORD roundTrip;
    DWORD clockStart;
  } cases[] = {
      {false, 0, 0, 1000},        {false, 0, 250, 1000},         {false, 3600000, 250, 1000},
      {false, 0, 250, 0xFFFFFFFFu - 4000}, {true, 0, 0, 1000},   {true, 0, 250, 1000},
      {true, 500, 250, 0xFFFFFFFFu - 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.stop ? "stop" : "start") << ", hint " << c.waitHint << ", round trip "
                                    << c.roundTrip << ", clock from " << c.clockStart);
    g_state = c.stop ? SERVICE_RUNNING : SERVICE_STOPPED;
    g_checkPoint = 0;
    g_waitHint = c.waitHint;
    g_roundTrip = c.roundTrip;
    g_queries = 0;
    BOOL result = FALSE;
    DWORD elapsed = 0;
    {
      void* start = rig::ReplaceImport(instkit, "advapi32.dll", "StartServiceA", reinterpret_cast<void*>(&PendingStart));
      void* control =
          rig::ReplaceImport(instkit, "advapi32.dll", "ControlService", reinterpret_cast<void*>(&PendingControl));
      void* query =
          rig::ReplaceImport(instkit, "advapi32.dll", "QueryServiceStatus", reinterpret_cast<void*>(&PendingQuery));
      instkit_test::FakeClock clock(c.clockStart);
      if (start != nullptr && control != nullptr && query != nullptr)
        result = c.stop ? CService::StopService(name, TRUE, FALSE) : CService::StartServiceA(name, TRUE);
      elapsed = instkit_test::FakeClock::Now() - c.clockStart;
      if (start != nullptr) rig::ReplaceImport(instkit, "advapi32.dll", "StartServiceA", start);
      if (control != nullptr) rig::ReplaceImport(instkit, "advapi32.dll", "ControlService", control);
      if (query != nullptr) rig::ReplaceImport(instkit, "advapi32.dll", "QueryServiceStatus", query);
      ASSERT_TRUE(start != nullptr && control != nullptr && query != nullptr) << "the manager is not reached";
    }
    // Still pending at the end: a start counts, a stop does not.
    EXPECT_EQ(result, c.stop ? FALSE : TRUE);
    EXPECT_EQ(g_state, (DWORD)(c.stop ? SERVICE_STOP_PENDING : SERVICE_START_PENDING));
    EXPECT_GE(elapsed, kBound);
    EXPECT_LE(elapsed, kBound + 3 * c.roundTrip);
    EXPECT_LE(g_queries, kBound / (kMinPause + c.roundTrip) + 2);
  }
  Remove(name);
}

TEST(Service, StopPendingIsTakenAsStopped) {
  const char* name = "InstkitSvcSlowStop";
  Remove(name);
  ASSERT_TRUE(InstallFake(name, "slowstop"));
  ASSERT_TRUE(CService::StartServiceA(name, TRUE));
  // Without waiting: the stop was taken.
  EXPECT_TRUE(CService::StopService(name, FALSE, FALSE));
  // Already stop-pending: true at once, the service still on its way down.
  EXPECT_TRUE(CService::StopService(name, TRUE, FALSE));
  // Had the second stop waited for the end, the state here would be stopped.
  EXPECT_EQ(State(name), (DWORD)SERVICE_STOP_PENDING);
  WaitStopped(name);
  Remove(name);
}

// A base service and one that depends on it, both running.
::testing::AssertionResult StartBaseAndDependent(const char* base, const char* dependent) {
  // The dependent goes first: if both still run from an earlier case, the base would refuse its
  // stop.
  Remove(dependent);
  Remove(base);
  // For "InstkitSvcBase" the string holds the name and one NUL, and c_str() supplies the closing
  // one.
  std::string dependencies = std::string(base) + '\0';  // a list of one, ended by a second NUL
  if (!InstallFake(base) || !InstallFake(dependent, "", dependencies.c_str()))
    return ::testing::AssertionFailure() << "not installed";
  if (!CService::StartServiceA(base, TRUE) || !CService::StartServiceA(dependent, TRUE))
    return ::testing::AssertionFailure() << "not started";
  return ::testing::AssertionSuccess();
}

TEST(Service, DependentsRefuseTheStopAndStartWithTheirBase) {
  const char* base = "InstkitSvcBase";
  const char* dependent = "InstkitSvcDependent";
  ASSERT_TRUE(StartBaseAndDependent(base, dependent));
  // The base refuses while its dependent runs (the stop-dependents road is
  // driven below, against a control manager that refuses as Windows does).
  EXPECT_FALSE(CService::StopService(base, TRUE, FALSE));
  EXPECT_EQ(State(base), (DWORD)SERVICE_RUNNING);

  // Only the dependent goes down; the base keeps running, which lets StartDependentServices bring
  // the dependent back.
  ASSERT_TRUE(CService::StopService(dependent, TRUE, FALSE));
  WaitStopped(dependent);
  EXPECT_TRUE(CService::StartDependentServices(base, TRUE));
  EXPECT_EQ(State(dependent), (DWORD)SERVICE_RUNNING);
  // No dependents at all: nothing to fail.
  EXPECT_TRUE(CService::StartDependentServices(dependent, TRUE));

  Remove(dependent);
  Remove(base);
}

// Windows refuses to stop a service while a service that depends on it runs
// (1051). The rig's ControlService, bound into instkit.dll with OpenServiceA
// (which names the handles), refuses as Windows does and passes every other
// control on.
typedef BOOL(WINAPI* ControlServiceProc)(SC_HANDLE, DWORD, LPSERVICE_STATUS);
typedef SC_HANDLE(WINAPI* OpenServiceProc)(SC_HANDLE, LPCSTR, DWORD);
// The real functions, kept here so that the replacements can pass calls on to them.
ControlServiceProc g_controlService = ControlService;
OpenServiceProc g_openService = OpenServiceA;
// ControlService receives just a handle, while dependents are found by name, so each successful
// open is noted here. Entries are not taken out when a handle is closed, and Windows may give the
// same value out again; the newest entry for a handle is the valid one.
std::vector<std::pair<SC_HANDLE, std::string>> g_opened;

// Walks the names by their lengths: in "A", NUL, "B", NUL, NUL it looks at offsets 0 and 2 and
// stops at the empty string at 4. Case is ignored, as in service names. The list must be
// NUL-ended, since strlen does not know the vector's size.
bool ListsName(const std::vector<char>& list, const std::string& name) {
  for (size_t at = 0; at < list.size() && list[at] != '\0'; at += strlen(&list[at]) + 1)
    if (lstrcmpiA(&list[at], name.c_str()) == 0) return true;
  return false;
}

// Goes through the registry's service keys until one both names this service in its dependencies
// and is running. A dependent that is still starting or already stopping does not count.
bool HasRunningDependent(const std::string& name) {
  HKEY services = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, KEY_READ, &services) != 0)
    return false;
  bool running = false;
  char subkey[257];
  for (DWORD i = 0; !running && RegEnumKeyA(services, i, subkey, sizeof subkey) == ERROR_SUCCESS; ++i) {
    std::vector<char> list(4096, '\0');
    // The last two bytes are withheld from the query and stay zero, so the list is properly ended
    // even if the stored value lacks its NULs.
    DWORD size = (DWORD)list.size() - 2, type = 0;
    HKEY key = NULL;
    if (RegOpenKeyExA(services, subkey, 0, KEY_READ, &key) != 0) continue;
    if (RegQueryValueExA(key, "DependOnService", NULL, &type, (BYTE*)&list[0], &size) == 0 && type == REG_MULTI_SZ &&
        ListsName(list, name))
      running = State(subkey) == SERVICE_RUNNING;
    RegCloseKey(key);
  }
  RegCloseKey(services);
  return running;
}

SC_HANDLE WINAPI NamingOpenService(SC_HANDLE manager, LPCSTR name, DWORD access) {
  SC_HANDLE service = g_openService(manager, name, access);
  if (service != NULL) g_opened.push_back(std::make_pair(service, std::string(name)));
  return service;
}

BOOL WINAPI RefusingControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  // The search runs from the newest entry back. The index is tested before it is decremented, so
  // with two entries the body sees 1 and then 0, and the unsigned value never wraps inside it. A
  // handle not in the list, or one without a running dependent, goes on to the real call.
  if (control == SERVICE_CONTROL_STOP)
    for (size_t i = g_opened.size(); i-- > 0;)
      if (g_opened[i].first == service) {
        if (!HasRunningDependent(g_opened[i].second)) break;
        // Set after the registry and state queries, which could overwrite the error code the
        // caller is going to read.
        SetLastError(ERROR_DEPENDENT_SERVICES_RUNNING);
        return FALSE;
      }
  return g_controlService(service, control, status);
}

TEST(Service, StoppingABaseWithItsDependentsStopsThemFirst) {
  const char* base = "InstkitSvcBase2";
  const char* dependent = "InstkitSvcDependent2";
  ASSERT_TRUE(StartBaseAndDependent(base, dependent));
  HMODULE instkit = GetModuleHandleA("instkit.dll");
  // Replaced only after both services are up, so the setup runs on the real calls.
  void* previous = rig::ReplaceImport(instkit, "advapi32.dll", "ControlService", (void*)RefusingControlService);
  ASSERT_NE(previous, nullptr);
  void* open = rig::ReplaceImport(instkit, "advapi32.dll", "OpenServiceA", (void*)NamingOpenService);
  ASSERT_NE(open, nullptr);

  EXPECT_FALSE(CService::StopService(base, TRUE, FALSE)) << "refused while its dependent runs";
  EXPECT_EQ(State(base), (DWORD)SERVICE_RUNNING);
  EXPECT_EQ(State(dependent), (DWORD)SERVICE_RUNNING);
  // The base can stop here only once its dependent has left the running state, because the
  // replacement checks again at each stop request.
  EXPECT_TRUE(CService::StopService(base, TRUE, TRUE));
  EXPECT_EQ(State(dependent), (DWORD)SERVICE_STOPPED);
  EXPECT_EQ(State(base), (DWORD)SERVICE_STOPPED);

  // The real functions go back in before the cleanup, which again removes the dependent ahead of
  // its base.
  rig::ReplaceImport(instkit, "advapi32.dll", "ControlService", previous);
  rig::ReplaceImport(instkit, "advapi32.dll", "OpenServiceA", open);
  Remove(dependent);
  Remove(base);
}

}  // namespace
