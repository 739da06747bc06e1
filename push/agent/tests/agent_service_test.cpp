// pushagent.exe itself: its switches, and the service in this prefix's
// service control manager, called through the wizard's wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launch_setup.h"
#include "launcher/launcher_client.h"
#include "platform/handles.h"
#include "rig/network.h"
#include "rig/paths.h"
#include "rpc_client.h"
#include "test_support.h"

namespace {

using agenttest::FileExists;
using agenttest::ReadWholeFile;
using agenttest::RunChild;

// The install test spells this name out again in its registry path, so the two must change
// together.
constexpr const char* kService = "TidewellXTpushwizService";
const std::string kAgent = RIG_BIN_DIR "\\pushagent.exe";
constexpr const char* kSources = "C:\\agentsvc\\Sources";
// SetUp deletes this file before each service test, so finding it means a setup was launched
// during that test.
const std::string kLog = std::string(kSources) + "\\wipelaunch.log";

const char kUsage[] =
    "RpcSvc -install          to install the service\n"
    "RpcSvc -remove           to remove the service\n"
    "RpcSvc -debug <params>   to run as a console app for debugging\n"
    "\nStartServiceCtrlDispatcher being called.\n"
    "This may take several seconds.  Please wait.\n";

// The quotes keep a path with spaces in one piece. The arguments go in unquoted, so an empty
// string leaves just the program and a trailing space.
std::string Agent(const char* arguments) { return "\"" + kAgent + "\" " + arguments; }

// Wine's console output may carry CR LF.
std::string Lines(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

// The message ends in a line break that has to go, because the agent's output carries the error
// code on the same line, right after the text. An error without a message gives an empty string.
std::string SystemText(DWORD error) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to its own buffer through this argument,
  // hence the cast and the LocalFree below. IGNORE_INSERTS is needed because no insert arguments
  // are passed.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, LANG_NEUTRAL, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = text ? text : "";
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Gives an empty handle when the service does not exist, which the tests use as their check for
// absence. The service handle stays usable after the manager handle is closed.
platform::UniqueService OpenAgentService(DWORD access = SERVICE_ALL_ACCESS) {
  platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  return platform::UniqueService(OpenServiceA(manager.get(), kService, access));
}

// Waits until the service leaves pending states (or a bound passes).
SERVICE_STATUS WaitWhilePending(SC_HANDLE service, DWORD pending, DWORD boundMs = 20000) {
  // Zeroed so that a failing first query returns state 0, which is no valid service state and
  // fails the callers' comparisons.
  SERVICE_STATUS status = {};
  // The default bound allows 20000 / 100 = 200 polls. When it passes, the last status is returned,
  // still pending, and the caller has to notice.
  for (DWORD waited = 0; waited < boundMs; waited += 100) {
    if (!QueryServiceStatus(service, &status) || status.dwCurrentState != pending) break;
    Sleep(100);
  }
  return status;
}

// Removes any agent service left in this prefix by an earlier run.
void RemoveLeftOver() {
  platform::UniqueService service = OpenAgentService();
  if (!service) return;
  SERVICE_STATUS status;
  // Stopping fails for a service that is not running, and then there is nothing to wait for.
  if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
    WaitWhilePending(service.get(), SERVICE_STOP_PENDING);
  // This only marks the service for deletion. It disappears once its process has stopped and the
  // last handle is closed, including the one released when this function returns.
  DeleteService(service.get());
}

TEST(AgentSwitches, NoOrUnknownSwitchPrintsTheUsageAndReachesNoDispatcher) {
  // Starting without the service gives the last check its meaning: neither "install" nor
  // "--install" may have registered it.
  RemoveLeftOver();
  // Each run waits for a dispatcher that never comes: run them side by side.
  const char* const cases[] = {"", "-bogus", "/help", "install", "--install"};
  // Sized before the threads start, so each one writes its own element and the vector never
  // reallocates under them.
  std::vector<agenttest::ChildResult> results(5);
  std::vector<std::thread> runs;
  for (size_t i = 0; i < 5; ++i)
    runs.emplace_back([&results, &cases, i] { results[i] = RunChild(Agent(cases[i])); });
  for (std::thread& t : runs) t.join();
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(results[i].exitCode, 0u) << cases[i];
    EXPECT_EQ(Lines(results[i].output), kUsage) << cases[i];
  }
  EXPECT_FALSE(OpenAgentService());
}

TEST(AgentSwitches, InstallRegistersTheQuotedProgramAndRemoveDeletesIt) {
  RemoveLeftOver();
  agenttest::ChildResult r = RunChild(Agent("/INSTALL"));
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(Lines(r.output), "TidewellXT Farpush installed.\n");

  {
    // The inner scope closes this handle before the removal below. An open handle would keep the
    // deleted service alive, and the final /Remove expects it to be gone.
    platform::UniqueService service = OpenAgentService(SERVICE_QUERY_CONFIG);
    ASSERT_TRUE(service);
    // The strings that config points to are stored in this same buffer behind the structure, so it
    // must outlive the checks.
    std::vector<char> buffer(8192);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigA(service.get(), config, buffer.size(), &needed));
    EXPECT_EQ(std::string(config->lpBinaryPathName), "\"" + kAgent + "\"");
    EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS));
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_STREQ(config->lpDisplayName, "TidewellXT Farpush");
    EXPECT_STREQ(config->lpServiceStartName, "LocalSystem");
  }
  {
    // The dependency, as the service control manager keeps it. (Wine 8 copies
    // bytes from behind the list into the value, so only its first entry is
    // compared.)
    platform::UniqueKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\TidewellXTpushwizService",
                            0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    DWORD size = 0, type = 0;
    // A null data pointer asks only for the size, which the second query then uses.
    ASSERT_EQ(RegQueryValueExA(key.get(), "DependOnService", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // The two spare zero bytes keep the list terminated even if the stored value is not.
    std::vector<char> depends(size + 2);
    ASSERT_EQ(RegQueryValueExA(key.get(), "DependOnService", nullptr, &type, reinterpret_cast<BYTE*>(depends.data()),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_STREQ(depends.data(), "RPCSS");
  }

  // A second install fails with the system's text, and says so in the exit code.
  r = RunChild(Agent("-Install"));
  EXPECT_EQ(r.exitCode, 1u);
  // 0x431 is 1073, ERROR_SERVICE_EXISTS; the 0x424 expected further down is 1060,
  // ERROR_SERVICE_DOES_NOT_EXIST.
  EXPECT_EQ(Lines(r.output), "CreateService failed - " + SystemText(ERROR_SERVICE_EXISTS) + " (0x431)\n");

  r = RunChild(Agent("-remove"));
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(Lines(r.output), "TidewellXT Farpush removed.\n");

  r = RunChild(Agent("/Remove"));
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(Lines(r.output), "OpenService failed - " + SystemText(ERROR_SERVICE_DOES_NOT_EXIST) + " (0x424)\n");
}

// The service started the way the wizard starts it, and called over the
// rig's authenticated named pipes.
class AgentService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    self_ = rig::ThisComputer();
    net_ = new rig::TestNetwork;
    net_->AddDomain("SVCDOM").AddComputer(self_, "SVCDOM");
    // The last argument sets the administrator apart from the ordinary user; the refusal test
    // needs one of each.
    net_->AddAccount(self_, "pushadmin", "Adm1n!", true);
    net_->AddAccount(self_, "operator", "OpPw", false);
    CreateDirectoryA("C:\\agentsvc", nullptr);
    CreateDirectoryA(kSources, nullptr);
    // FALSE lets the copy replace a program left by an earlier run.
    CopyFileA(RIG_BIN_DIR "\\wipelaunch.exe", (std::string(kSources) + "\\wipelaunch.exe").c_str(), FALSE);
  }
  static void TearDownTestSuite() {
    RemoveLeftOver();
    delete net_;
  }
  void SetUp() override {
    // The old service goes first, so it cannot write the files deleted next. A failed install ends
    // SetUp fatally, and the test body is then skipped.
    RemoveLeftOver();
    pushagent::DeleteHostIni();
    DeleteFileA(kLog.c_str());
    ASSERT_EQ(RunChild(Agent("-install")).exitCode, 0u);
  }
  // Starts the service with no arguments and waits for it to run.
  static void Start(SC_HANDLE service) {
    ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
    SERVICE_STATUS status = WaitWhilePending(service, SERVICE_START_PENDING);
    ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(status.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP));
    EXPECT_EQ(status.dwCheckPoint, 0u);
  }
  TargetRecord Logon(const char* user, const char* password) {
    TargetRecord r = {};
    std::strcpy(r.ComputerName, self_.c_str());
    std::strcpy(r.UserName, user);
    std::strcpy(r.Password, password);
    return r;
  }
  static std::string self_;
  static rig::TestNetwork* net_;
};
std::string AgentService::self_;
rig::TestNetwork* AgentService::net_ = nullptr;

TEST_F(AgentService, TheWizardsCallsReachTheServiceAndLaunchTheSetup) {
  platform::UniqueService service = OpenAgentService();
  ASSERT_TRUE(service);
  Start(service.get());

  const TargetRecord logon = Logon("pushadmin", "Adm1n!");
  // A letter left at '?' would give a root that is not a fixed drive, so the check below also
  // proves that the call filled it in.
  char letter = '?';
  ASSERT_EQ(RpcFindFirstHardDriveOn(self_.c_str(), 24204, &letter, &logon), 0);
  const char root[4] = {letter, ':', '\\', 0};
  EXPECT_EQ(GetDriveTypeA(root), static_cast<UINT>(DRIVE_FIXED));

  TargetAccount account;
  // Only the computer and user names are packed. The password stays in logon, which is passed
  // separately to authenticate the call.
  PackTargetAccount(&account, &logon);
  const std::string command = std::string(kSources) + "\\setup.exe /s";
  ASSERT_EQ(RpcLaunchSetupOn("WIZHOST", kSources, command.c_str(), &account, &logon), 0);
  // The log may appear after the call has returned, so poll for up to 200 * 50 ms = 10 seconds.
  for (int i = 0; i < 200 && !FileExists(kLog); ++i) Sleep(50);
  EXPECT_EQ(ReadWholeFile(kLog),
            "\"C:\\agentsvc\\Sources\\wipelaunch.exe\" -1 \"C:\\agentsvc\\Sources\\setup.exe /s\" \r\n"
            "HOST.INI=WIZHOST\r\n");
  EXPECT_EQ(ReadWholeFile(pushagent::HostIniPath()), "[HostServer]\r\nName=WIZHOST\r\n");

  // Stop ends the server: stopped with exit code 0, and nothing answers.
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  status = WaitWhilePending(service.get(), SERVICE_STOP_PENDING);
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  // Reset so that the last check shows a failed call leaves the caller's letter alone.
  letter = '?';
  EXPECT_EQ(RpcFindFirstHardDriveOn(self_.c_str(), 1, &letter, &logon), 1);
  EXPECT_EQ(letter, '?');
}

TEST_F(AgentService, RefusesUnauthenticatedAndNonAdministratorCallers) {
  platform::UniqueService service = OpenAgentService();
  ASSERT_TRUE(service);
  Start(service.get());

  platform::UniqueRpcBinding plain = agenttest::PlainBinding(self_);
  TargetAccount account = {};
  std::strcpy(account.computerName, self_.c_str());
  // The raw call exposes the agent's own code, here access denied, where the wizard's wrapper
  // turns every failure into 1.
  agenttest::RawResult launch = agenttest::RawLaunch(plain.get(), "WIZHOST", kSources, "x", account);
  ASSERT_TRUE(launch.returned) << launch.code;
  EXPECT_EQ(launch.code, static_cast<DWORD>(ERROR_ACCESS_DENIED));

  const TargetRecord wrong = Logon("pushadmin", "wrong");
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", kSources, "x", &account, &wrong), 1);
  const TargetRecord operatorLogon = Logon("operator", "OpPw");
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", kSources, "x", &account, &operatorLogon), 1);
  platform::UniqueRpcBinding asOperator = agenttest::AuthBinding(self_, "operator", "OpPw");
  char letter = '?';
  agenttest::RawResult find = agenttest::RawFind(asOperator.get(), 1, &letter);
  ASSERT_TRUE(find.returned) << find.code;
  EXPECT_EQ(find.code, static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Gives a setup launched in spite of the refusals time to leave its traces before their absence
  // is checked.
  Sleep(300);
  EXPECT_FALSE(FileExists(pushagent::HostIniPath()));
  EXPECT_FALSE(FileExists(kLog));
}

TEST_F(AgentService, RemoveStopsARunningServiceFirst) {
  platform::UniqueService service = OpenAgentService();
  ASSERT_TRUE(service);
  Start(service.get());
  service.reset();  // a deleted service lives on while handles are open
  agenttest::ChildResult r = RunChild(Agent("-remove"));
  EXPECT_EQ(r.exitCode, 0u);
  const std::string out = Lines(r.output);
  const std::string head = "Stopping TidewellXT Farpush.";
  const std::string tail = "\nTidewellXT Farpush stopped.\nTidewellXT Farpush removed.\n";
  // Guards the substr calls and the unsigned subtraction below, which would wrap around on a
  // shorter output.
  ASSERT_GE(out.size(), head.size() + tail.size()) << out;
  EXPECT_EQ(out.substr(0, head.size()), head) << out;
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  // What lies between head and tail may only be dots, and their number is left open because it can
  // vary with how long the stop takes. No dots at all also passes.
  EXPECT_EQ(out.substr(head.size(), out.size() - head.size() - tail.size()).find_first_not_of('.'),
            std::string::npos)
      << out;
  EXPECT_FALSE(OpenAgentService());
}

}  // namespace
