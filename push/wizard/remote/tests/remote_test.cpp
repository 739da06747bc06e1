// Share connections through the rig's network and the agent's service on this
// prefix's own service control manager (which answers for every computer name),
// with a stand-in agent that the test steers through the registry.
#include <windows.h>
#include <winnetwk.h>
#include <winsvc.h>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles.h"
#include "remote/remote.h"
#include "rig/gui.h"
#include "rig/imports.h"
#include "rig/network.h"
#include "rig/paths.h"

namespace {

using platform::UniqueService;

// The key lies in HKEY_LOCAL_MACHINE because the agent runs as LocalSystem, whose
// HKEY_CURRENT_USER is not the one of the test's account.
const char kModeKey[] = "Software\\PushwizRemoteTest";
// Source of CopyAgent and also the path StartWithAFolderRunsTheFileThere expects in the
// registration, so its file name has to equal kAgentFile.
const std::string kTestAgent = std::string(RIG_TEST_DIR) + "\\remote_agent\\pushagent.exe";

// The waits the operations asked for. The 4-second polls pass in a fortieth of
// their time; the short waits for a stop or a file keep theirs, since the
// service and its process take real time to end.
std::vector<DWORD> g_waits;
void FastWait(DWORD ms) {
  g_waits.push_back(ms);
  Sleep(ms >= pushwiz::kServicePollMs ? ms / 40 : ms);
}
DWORD TotalWaited() { return std::accumulate(g_waits.begin(), g_waits.end(), DWORD(0)); }

// A clock of the test's own for the stop wait: waits advance it by their
// length, and each status query by the link's round trip.
DWORD g_clock = 0;
DWORD g_roundTrip = 0;
DWORD g_queries = 0;
DWORD TestClock() { return g_clock; }
void ClockWait(DWORD ms) {
  g_waits.push_back(ms);
  g_clock += ms;
}
using QueryFunction = BOOL(WINAPI*)(SC_HANDLE, SERVICE_STATUS*);
QueryFunction g_realQuery = nullptr;
BOOL WINAPI SlowQuery(SC_HANDLE service, SERVICE_STATUS* status) {
  ++g_queries;
  g_clock += g_roundTrip;
  return g_realQuery(service, status);
}

// ASSERT_EQ leaves only this helper. After a failure in SetUp the test body is skipped, but a test
// body that calls the helper itself goes on.
void SetAgentMode(const char* mode, DWORD stopDelay = 300) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kModeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value includes the terminating null, hence the + 1.
  RegSetValueExA(key, "Mode", 0, REG_SZ, reinterpret_cast<const BYTE*>(mode), DWORD(strlen(mode) + 1));
  RegSetValueExA(key, "StopDelay", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stopDelay), sizeof stopDelay);
  RegCloseKey(key);
}

// Reads as 0 while no Pid value exists, so a caller must rule out 0 before it compares two
// results.
DWORD AgentPid() {
  DWORD pid = 0;
  DWORD size = sizeof pid;
  RegGetValueA(HKEY_LOCAL_MACHINE, kModeKey, "Pid", RRF_RT_REG_DWORD, nullptr, &pid, &size);
  return pid;
}

// The message is posted, so the test does not wait for the other thread to handle it; TRUE keeps
// the enumeration going to the thread's next window.
BOOL CALLBACK CloseWindowProc(HWND window, LPARAM) {
  PostMessageA(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// A directory counts as well, and a path that cannot be reached reads like a missing file.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The local manager's view of a service: its state, or 0 when not registered.
DWORD ServiceState(const char* name) {
  UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  UniqueService service(OpenServiceA(manager.get(), name, SERVICE_QUERY_STATUS));
  SERVICE_STATUS status = {};
  // Real states start at 1 (SERVICE_STOPPED), which leaves 0 free for "not registered"; a failed
  // open or query gives 0 too.
  if (!service || !QueryServiceStatus(service.get(), &status)) return 0;
  return status.dwCurrentState;
}

// The default makes 15000 / 50 = 300 checks and one more after the last sleep. Only the sleeps
// count towards the timeout, so a slow condition lengthens the wait.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 15000) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    if (condition()) return true;
    Sleep(50);
  }
  return condition();
}

// Stops and deletes a service with real waits, whatever the code under test did.
void ForceRemove(const char* name) {
  UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  UniqueService service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
  if (!service) return;
  SERVICE_STATUS status = {};
  // The result is not needed: a service that is stopped already refuses the control, and the wait
  // below then ends at its first check.
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  WaitUntil([&] { return QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_STOPPED; });
  DeleteService(service.get());
  // The manager keeps a deleted service until its last handle is closed, so with this one open the
  // wait below would run to its timeout.
  service.reset();
  WaitUntil([&] { return ServiceState(name) == 0; });
}

// Fixture of both suites, ConnectTest and ServiceTest. Each test starts with a network that knows
// this computer, the agent mode "run" and an empty list of waits; TearDown removes the services
// and the agent copy a test may have left, which would otherwise change the result of the next
// one.
class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    self_ = rig::ThisComputer();
    ASSERT_FALSE(self_.empty());
    net_.AddDomain("RIGDOM").AddComputer(self_, "RIGDOM").AddAdminShares(self_);
    // The three accounts give the different outcomes in AccountsAndErrors: a local administrator,
    // a local account that is refused ADMIN$, and one that is found only under RIGDOM.
    net_.AddAccount(self_, "Administrator", "Secret1", true);
    net_.AddAccount(self_, "operator", "OpPw", false);
    net_.AddAccount(self_, "dadmin", "DomPw", true, "RIGDOM");
    copy_ = pushwiz::MakeAgentCopyPath(self_);
    // Nothing deletes the registry key between tests, so without this a mode such as "stuckstart"
    // would carry over into the next test.
    SetAgentMode("run");
    g_waits.clear();
    previous_ = pushwiz::SetRemoteWaitFunction(FastWait);
  }
  void TearDown() override {
    pushwiz::SetRemoteWaitFunction(previous_);
    ForceRemove(pushwiz::kAgentServiceName);
    ForceRemove("PushwizRemoteOwn");
    // The services go first, because a running agent holds its file. The deletion is itself the
    // condition, so it is tried again every 50 ms; a file that is already gone ends the wait at
    // once.
    WaitUntil([&] { return DeleteFileA(copy_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; });
  }

  // The push copies the agent into the target's ADMIN$ before starting it.
  void CopyAgent() { ASSERT_TRUE(CopyFileA(kTestAgent.c_str(), copy_.c_str(), FALSE)) << GetLastError(); }

  std::string self_;
  std::string copy_;
  // As a member it outlives TearDown, which still deletes the agent copy through the ADMIN$ path.
  rig::TestNetwork net_;
  // Null until SetUp has replaced the function; TearDown also runs after a SetUp that failed
  // early, and passing null then selects Sleep.
  pushwiz::RemoteWaitFunction previous_ = nullptr;
};

// ---- share connections -------------------------------------------------

using ConnectTest = RemoteTest;

TEST_F(ConnectTest, AccountsAndErrors) {
  struct Case {
    // Strings and not pointers, because self_ + "\\Administrator" is a temporary that ends with
    // the initializer.
    std::string computer, altDomain, user, password, share;
    DWORD expected;
  } cases[] = {
      {self_, "", "Administrator", "Secret1", "ADMIN$", 0},              // becomes SELF\Administrator
      {self_, "", self_ + "\\Administrator", "Secret1", "ADMIN$", 0},
      {self_, "", "RIGDOM\\dadmin", "DomPw", "ADMIN$", 0},               // names its domain
      {self_, "RIGDOM", "dadmin", "DomPw", "ADMIN$", 0},                 // the alternative domain
      {self_, "", "dadmin", "DomPw", "ADMIN$", ERROR_LOGON_FAILURE},     // SELF\dadmin does not exist
      {self_, "", "Administrator", "wrong", "ADMIN$", ERROR_LOGON_FAILURE},
      {self_, "", "operator", "OpPw", "ADMIN$", ERROR_ACCESS_DENIED},    // not an administrator
      {self_, "", "Administrator", "Secret1", "NOSUCH", ERROR_BAD_NET_NAME},
      {self_, "", "Administrator", "Secret1", "", 0},                    // \\SELF alone is its IPC$
      {"NOSUCHHOST", "", "Administrator", "Secret1", "ADMIN$", ERROR_BAD_NETPATH},
  };
  for (const Case& c : cases) {
    // Each connection is cancelled at once, since one left open would make the next account fail
    // with a credential conflict. The error box is off because nobody would close it.
    const DWORD got = pushwiz::ConnectRemoteShare(c.computer.c_str(), c.altDomain.c_str(), c.user.c_str(),
                                                  c.password.c_str(), c.share.c_str(), TRUE, FALSE);
    EXPECT_EQ(got, c.expected) << c.computer << " " << c.altDomain << " " << c.user << " " << c.share;
  }
}

TEST_F(ConnectTest, CancelAtOnceLeavesNoConnection) {
  const std::string admin = "\\\\" + self_ + "\\ADMIN$";
  ASSERT_EQ(pushwiz::ConnectRemoteShare(self_.c_str(), "", "Administrator", "Secret1", "ADMIN$", TRUE, FALSE), 0u);
  // The cancel serves as a probe: it can only report ERROR_NOT_CONNECTED when no connection to the
  // share was left.
  EXPECT_EQ(WNetCancelConnection2A(admin.c_str(), 0, TRUE), DWORD(ERROR_NOT_CONNECTED));

  // Without the flag the connection stays for the caller to cancel.
  ASSERT_EQ(pushwiz::ConnectRemoteShare(self_.c_str(), "", "Administrator", "Secret1", "ADMIN$", FALSE, FALSE), 0u);
  // Success proves that the connection was still there, and also removes it.
  EXPECT_EQ(WNetCancelConnection2A(admin.c_str(), 0, TRUE), DWORD(NO_ERROR));
}

TEST_F(ConnectTest, AnotherAccountConflictsOnlyWhileConnected) {
  ASSERT_EQ(pushwiz::ConnectRemoteShare(self_.c_str(), "", "Administrator", "Secret1", "ADMIN$", FALSE, FALSE), 0u);
  // Windows accepts one set of credentials per computer, so the second account conflicts although
  // it asks for another share, C$ instead of ADMIN$.
  EXPECT_EQ(pushwiz::ConnectRemoteShare(self_.c_str(), "RIGDOM", "dadmin", "DomPw", "C$", TRUE, FALSE),
            DWORD(ERROR_SESSION_CREDENTIAL_CONFLICT));
  ASSERT_EQ(WNetCancelConnection2A(("\\\\" + self_ + "\\ADMIN$").c_str(), 0, TRUE), DWORD(NO_ERROR));
  // A connection cancelled at once leaves no session behind to conflict with.
  ASSERT_EQ(pushwiz::ConnectRemoteShare(self_.c_str(), "", "Administrator", "Secret1", "ADMIN$", TRUE, FALSE), 0u);
  // The same call that conflicted above now succeeds, because the connection before it left
  // nothing open.
  EXPECT_EQ(pushwiz::ConnectRemoteShare(self_.c_str(), "RIGDOM", "dadmin", "DomPw", "C$", TRUE, FALSE), 0u);
}

TEST_F(ConnectTest, MissingComputerOrPasswordIsRefused) {
  // The arguments are checked before any network call. A null and an empty computer are refused
  // alike, but of the passwords only a null one is.
  EXPECT_EQ(pushwiz::ConnectRemoteShare(nullptr, "", "Administrator", "Secret1", "ADMIN$", TRUE, FALSE),
            DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(pushwiz::ConnectRemoteShare("", "", "Administrator", "Secret1", "ADMIN$", TRUE, FALSE),
            DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(pushwiz::ConnectRemoteShare(self_.c_str(), "", "Administrator", nullptr, "ADMIN$", TRUE, FALSE),
            DWORD(ERROR_INVALID_PARAMETER));
  // No user: the caller's own account, which this network does not know.
  EXPECT_EQ(pushwiz::ConnectRemoteShare(self_.c_str(), "", nullptr, "Secret1", "ADMIN$", TRUE, FALSE),
            DWORD(ERROR_LOGON_FAILURE));
  // Null domain and share read as empty ones.
  EXPECT_EQ(pushwiz::ConnectRemoteShare(self_.c_str(), nullptr, "Administrator", "Secret1", nullptr, TRUE, FALSE),
            0u);
}

TEST_F(ConnectTest, ErrorBoxShowsTheSystemsText) {
  // The expected text comes from the system as well, so the test holds in any display language.
  char expected[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_LOGON_FAILURE, 0,
                 expected, sizeof expected, nullptr);
  ASSERT_NE(expected[0], '\0');

  // Neither success nor the expected error, so a result that was never stored cannot pass for one.
  DWORD result = 0xFFFFFFFF;
  DWORD callerThread = 0;
  // MessageBoxA returns only when the box is closed, so the call needs a thread of its own while
  // this one finds the box and clicks it.
  std::thread caller([&] {
    callerThread = GetCurrentThreadId();
    result = pushwiz::ConnectRemoteShare(self_.c_str(), "", "Administrator", "wrong", "ADMIN$", FALSE, TRUE);
  });
  HWND box = rig::gui::FindTopWindow(pushwiz::kRemoteErrorCaption, "#32770", 20000);
  std::string text;
  if (box != nullptr) {
    text = rig::gui::Text(rig::gui::Control(box, 0xFFFF));
    rig::gui::Click(rig::gui::Control(box, IDOK), true);
  } else if (callerThread != 0) {
    // Whatever the caller shows instead, close it so the test ends.
    EnumThreadWindows(callerThread, CloseWindowProc, 0);
  }
  // Joined before the first ASSERT that follows: leaving the test with a joinable std::thread
  // would end the whole process, and the thread writes to locals of this function.
  caller.join();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(result, DWORD(ERROR_LOGON_FAILURE));
  // Only the first 20 characters are compared, so the line break FormatMessageA puts at the end
  // does not matter.
  EXPECT_NE(text.find(std::string(expected).substr(0, 20)), std::string::npos) << text;
}

// ---- the agent's service ------------------------------------------------

using ServiceTest = RemoteTest;

TEST_F(ServiceTest, CreateRegistersTheAgentsService) {
  ASSERT_EQ(pushwiz::CreateRemoteService(self_.c_str(), "PushwizRemoteOwn", "Own display", "pushagent.exe", 3), 0u);
  // The name is taken now, and CreateRemoteService hands on the manager's error instead of
  // replacing the registration as StartRemoteService does.
  EXPECT_EQ(pushwiz::CreateRemoteService(self_.c_str(), "PushwizRemoteOwn", "Own display", "pushagent.exe", 3),
            DWORD(ERROR_SERVICE_EXISTS));

  UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  UniqueService service(OpenServiceA(manager.get(), "PushwizRemoteOwn", SERVICE_QUERY_CONFIG));
  ASSERT_TRUE(service);
  // The call puts the strings behind the structure that points to them, so the buffer must hold
  // far more than a QUERY_SERVICE_CONFIGA.
  std::vector<BYTE> buffer(8192);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigA(service.get(), config, DWORD(buffer.size()), &needed));
  // 0x10 | 0x100 = 0x110, the 272 of AgentServiceType; it depends on this computer reporting
  // Windows 3.51 or later.
  EXPECT_EQ(config->dwServiceType, DWORD(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS));
  EXPECT_EQ(config->dwStartType, DWORD(SERVICE_DEMAND_START));
  EXPECT_EQ(config->dwErrorControl, DWORD(SERVICE_ERROR_NORMAL));
  EXPECT_STREQ(config->lpBinaryPathName, "pushagent.exe");
  EXPECT_STREQ(config->lpLoadOrderGroup, "TidewellXT");
  EXPECT_STREQ(config->lpDisplayName, "Own display");
  EXPECT_STRCASEEQ(config->lpServiceStartName, "LocalSystem");
}

TEST_F(ServiceTest, StartRunsTheAgentFromTheWindowsFolderAndRemoveLeavesNothing) {
  CopyAgent();
  ASSERT_TRUE(pushwiz::StartRemoteService(self_.c_str(), ""));
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), DWORD(SERVICE_RUNNING));
  // Every poll is followed by its wait, even the one that saw the service run.
  ASSERT_FALSE(g_waits.empty());
  // With no earlier registration and a start that succeeds, StartRemoteService never gets to
  // StopServiceAndWait, so the shorter stop waits cannot appear here.
  for (DWORD w : g_waits) EXPECT_EQ(w, pushwiz::kServicePollMs);

  g_waits.clear();
  EXPECT_EQ(pushwiz::RemoveRemoteService(self_.c_str(), pushwiz::kAgentServiceName), 0u);
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), 0u);
  // RemoveRemoteService returns 0 even when the file stays, so the file needs a check of its own.
  EXPECT_FALSE(FileExists(copy_)) << "the agent's file stayed on the target";
  // 30000 + 10 * 500 = 35000 ms, counted in waits asked for and not in time passed.
  EXPECT_LE(TotalWaited(), pushwiz::kStopWaitBoundMs + pushwiz::kAgentDeleteTries * pushwiz::kAgentDeleteRetryMs);
}

TEST_F(ServiceTest, StaleStoppedServiceIsReplaced) {
  CopyAgent();
  // The display name "stale" marks this registration, so the check at the end can tell a new one
  // from this one started again.
  ASSERT_EQ(pushwiz::CreateRemoteService(self_.c_str(), pushwiz::kAgentServiceName, "stale", "pushagent.exe", 3), 0u);
  ASSERT_TRUE(pushwiz::StartRemoteService(self_.c_str(), ""));
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), DWORD(SERVICE_RUNNING));
  // Replacing the registration must not take the agent's file with it, as RemoveRemoteService
  // would, because the new service runs from that file.
  EXPECT_TRUE(FileExists(copy_));

  char display[256] = "";
  DWORD size = sizeof display;
  UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  ASSERT_TRUE(GetServiceDisplayNameA(manager.get(), pushwiz::kAgentServiceName, display, &size));
  EXPECT_STREQ(display, pushwiz::kAgentDisplayName);
}

TEST_F(ServiceTest, StaleRunningServiceIsReplaced) {
  CopyAgent();
  ASSERT_TRUE(pushwiz::StartRemoteService(self_.c_str(), ""));
  const DWORD first = AgentPid();
  // A 0 would mean that no process id was stored, and the comparison at the end would then prove
  // nothing.
  ASSERT_NE(first, 0u);

  // The first agent has to be stopped before its registration is deleted: a running service stays
  // marked for deletion, and creating the name again would fail.
  ASSERT_TRUE(pushwiz::StartRemoteService(self_.c_str(), ""));
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), DWORD(SERVICE_RUNNING));
  EXPECT_NE(AgentPid(), first) << "the earlier agent still serves";
}

TEST_F(ServiceTest, MissingAgentFileFailsAtOnceAndLeavesNoService) {
  DeleteFileA(copy_.c_str());
  EXPECT_FALSE(pushwiz::StartRemoteService(self_.c_str(), ""));
  // StartServiceA itself fails, so the poll loop is never entered, and DiscardRegistration finds a
  // service that is already stopped and does not wait either.
  EXPECT_TRUE(g_waits.empty()) << "the start failed, yet the service was polled";
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), 0u);
}

TEST_F(ServiceTest, PollEndsAtItsBound) {
  CopyAgent();
  SetAgentMode("stuckstart");
  EXPECT_FALSE(pushwiz::StartRemoteService(self_.c_str(), ""));
  // DiscardRegistration may add stop waits after the last poll, so only the first 15 entries are
  // compared; min keeps the range inside the vector when there are fewer.
  const std::vector<DWORD> polls(g_waits.begin(), g_waits.begin() + std::min<size_t>(g_waits.size(),
                                                                                     pushwiz::kServicePollBound));
  EXPECT_EQ(polls, std::vector<DWORD>(pushwiz::kServicePollBound, pushwiz::kServicePollMs));
  // The deletion may take effect only after StartRemoteService has returned, so the state is
  // polled and not read once.
  EXPECT_TRUE(WaitUntil([] { return ServiceState(pushwiz::kAgentServiceName) == 0; }))
      << "the registration that never ran stayed";
}

TEST_F(ServiceTest, AgentThatStopsAtOnceFailsWithoutWaitingForTheBound) {
  CopyAgent();
  SetAgentMode("exit");
  EXPECT_FALSE(pushwiz::StartRemoteService(self_.c_str(), ""));
  // The loop breaks on SERVICE_STOPPED before that poll's wait, and discarding a stopped service
  // adds none.
  EXPECT_LT(g_waits.size(), size_t(pushwiz::kServicePollBound));
  EXPECT_TRUE(WaitUntil([] { return ServiceState(pushwiz::kAgentServiceName) == 0; }));
}

TEST_F(ServiceTest, StopWaitsForStoppedWithinItsBound) {
  CopyAgent();
  ASSERT_TRUE(pushwiz::StartRemoteService(self_.c_str(), ""));
  UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  UniqueService service(OpenServiceA(manager.get(), pushwiz::kAgentServiceName, SERVICE_ALL_ACCESS));
  ASSERT_TRUE(service);

  // The stand-in, like the agent, reports stop-pending with a wait hint of 0.
  g_waits.clear();
  pushwiz::StopServiceAndWait(service.get());
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), DWORD(SERVICE_STOPPED));
  EXPECT_FALSE(g_waits.empty());

  // Stopped already: nothing is sent, nothing waited.
  g_waits.clear();
  pushwiz::StopServiceAndWait(service.get());
  EXPECT_TRUE(g_waits.empty());

  // One that takes longer than the bound is left stop-pending at the bound.
  // The bound's time passes on a clock of the test's own: its waits take no
  // time at all, and each query takes the round trip of the link. The tick
  // count may wrap during the wait.
  const struct {
    DWORD clockStart;
    DWORD roundTripMs;
  } links[] = {{1000, 0}, {1000, 250}, {0xFFFFFFFFu - 4000, 250}};
  for (const auto& link : links) {
    SCOPED_TRACE(testing::Message() << "clock from " << link.clockStart << ", round trip " << link.roundTripMs);
    SetAgentMode("run", 3000);
    ASSERT_TRUE(WaitUntil([] { return ServiceState(pushwiz::kAgentServiceName) == SERVICE_STOPPED; }));
    ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr));
    ASSERT_TRUE(WaitUntil([] { return ServiceState(pushwiz::kAgentServiceName) == SERVICE_RUNNING; }));
    g_waits.clear();
    g_clock = link.clockStart;
    g_roundTrip = link.roundTripMs;
    g_queries = 0;
    pushwiz::SetRemoteWaitFunction(ClockWait);
    pushwiz::RemoteClockFunction previousClock = pushwiz::SetRemoteClockFunction(TestClock);
    void* query = rig::ReplaceImport(GetModuleHandleA(nullptr), "advapi32.dll", "QueryServiceStatus",
                                     reinterpret_cast<void*>(&SlowQuery));
    ASSERT_NE(nullptr, query);
    g_realQuery = reinterpret_cast<QueryFunction>(query);
    pushwiz::StopServiceAndWait(service.get());
    rig::ReplaceImport(GetModuleHandleA(nullptr), "advapi32.dll", "QueryServiceStatus", query);
    pushwiz::SetRemoteClockFunction(previousClock);
    pushwiz::SetRemoteWaitFunction(FastWait);
    const DWORD elapsed = g_clock - link.clockStart;
    EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), DWORD(SERVICE_STOP_PENDING));
    EXPECT_GE(elapsed, pushwiz::kStopWaitBoundMs);
    EXPECT_LT(elapsed, pushwiz::kStopWaitBoundMs + pushwiz::kStopPollMaxMs + link.roundTripMs);
    EXPECT_LE(g_queries, pushwiz::kStopWaitBoundMs / (pushwiz::kStopPollMinMs + link.roundTripMs) + 2);
  }
}

TEST_F(ServiceTest, StartWithAFolderRunsTheFileThere) {
  // CopyAgent is not called here, so the service has to run from this folder and not from the
  // Windows folder.
  const std::string folder = std::string(RIG_TEST_DIR) + "\\remote_agent";
  ASSERT_TRUE(pushwiz::StartRemoteService(self_.c_str(), folder.c_str()));
  UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  UniqueService service(OpenServiceA(manager.get(), pushwiz::kAgentServiceName, SERVICE_QUERY_CONFIG));
  std::vector<BYTE> buffer(8192);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigA(service.get(), config, DWORD(buffer.size()), &needed));
  EXPECT_STRCASEEQ(config->lpBinaryPathName, kTestAgent.c_str());
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), DWORD(SERVICE_RUNNING));
}

// The product's own agent, when this tree has built it.
TEST_F(ServiceTest, RealAgentStartsAndIsRemoved) {
  const std::string agent = std::string(RIG_BIN_DIR) + "\\pushagent.exe";
  // GTEST_SKIP leaves the test at once and reports it as skipped, not failed; TearDown still runs.
  if (!FileExists(agent)) GTEST_SKIP() << "no pushagent.exe built in " << RIG_BIN_DIR;
  ASSERT_TRUE(CopyFileA(agent.c_str(), copy_.c_str(), FALSE)) << GetLastError();
  ASSERT_TRUE(pushwiz::StartRemoteService(self_.c_str(), ""));
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), DWORD(SERVICE_RUNNING));
  g_waits.clear();
  EXPECT_EQ(pushwiz::RemoveRemoteService(self_.c_str(), pushwiz::kAgentServiceName), 0u);
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), 0u);
  EXPECT_FALSE(FileExists(copy_)) << "the agent's file stayed on the target";
}

TEST_F(ServiceTest, RemoveReportsTheFirstFailure) {
  // Opening the service is the step that fails, so its error comes back before anything is stopped
  // or deleted.
  EXPECT_EQ(pushwiz::RemoveRemoteService(self_.c_str(), "PushwizRemoteNone"), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));

  // A registration that never ran is removed and the agent copy deleted.
  CopyAgent();
  ASSERT_EQ(pushwiz::CreateRemoteService(self_.c_str(), pushwiz::kAgentServiceName, pushwiz::kAgentDisplayName,
                                         "pushagent.exe", 3),
            0u);
  // The service was never started and counts as stopped, so removal goes straight to the deletion
  // without sending a stop.
  EXPECT_EQ(pushwiz::RemoveRemoteService(self_.c_str(), pushwiz::kAgentServiceName), 0u);
  EXPECT_EQ(ServiceState(pushwiz::kAgentServiceName), 0u);
  EXPECT_FALSE(FileExists(copy_));
}

}  // namespace
