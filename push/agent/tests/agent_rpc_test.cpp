// The agent's RPC server in this process through the console mode, called
// through the wizard's wrappers over the rig's authenticated named pipes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent.h"
#include "launch_setup.h"
#include "launcher/launcher_client.h"
#include "rig/network.h"
#include "rig/paths.h"
#include "rpc_client.h"
#include "test_support.h"
#include "wire_golden.h"

namespace {

using agenttest::FileExists;
using agenttest::ReadWholeFile;

// Filled through the status sink. Here the list is expected to stay empty, as the agent runs in
// console mode.
std::vector<SERVICE_STATUS> g_reports;
BOOL RecordStatus(SERVICE_STATUS_HANDLE, const SERVICE_STATUS& s) {
  g_reports.push_back(s);
  return TRUE;
}
// Changed on whichever thread the agent logs from and read after the agent's thread has ended, so
// a plain int is enough.
int g_events = 0;
void CountEvent(const char*, const char*) { ++g_events; }

// Null means that no agent is running: SetUpTestSuite starts one in that case, and the stop test
// sets it back to null.
HANDLE g_agent = nullptr;
// Starts at -1 so that the 0 checked at the end can only come from AgentMain returning.
int g_agentExit = -1;
rig::TestNetwork* g_net = nullptr;
std::string g_self;

constexpr const char* kSources = "C:\\agentrpc\\Sources";
const std::string kLog = std::string(kSources) + "\\wipelaunch.log";

// AgentMain returns when the console mode ends, so the argument arrays on this thread's stack
// outlive their use.
DWORD WINAPI RunDebugAgent(void*) {
  char program[] = "pushagent", debug[] = "-debug";
  char* argv[] = {program, debug, nullptr};
  g_agentExit = pushagent::AgentMain(2, argv);
  return 0;
}

TargetRecord Logon(const char* user, const char* password) {
  TargetRecord r = {};
  std::strcpy(r.ComputerName, g_self.c_str());
  std::strcpy(r.UserName, user);
  std::strcpy(r.Password, password);
  return r;
}

// The process's open handle count, compared before and after a series of calls to show whether
// they leave handles behind.
DWORD HandleCount() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

// Waits for the launcher that the agent started on its own.
std::string WaitForLauncherLog() {
  // Gives the launcher up to 10 seconds. An empty result after that fails the caller's comparison.
  for (int i = 0; i < 200 && !FileExists(kLog); ++i) Sleep(50);
  return ReadWholeFile(kLog);
}

// One server for the whole program: the console mode runs it until Ctrl+C,
// which the last suite sends.
class ConsoleAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GoogleTest calls this for each suite that uses the fixture, so also for ConsoleAgentStop.
    // The check keeps one agent for both, and still starts one if the stop suite is run alone.
    if (g_agent) return;
    g_self = rig::ThisComputer();
    g_net = new rig::TestNetwork;
    g_net->AddDomain("AGENTDOM").AddComputer(g_self, "AGENTDOM");
    // The flag after the password makes the account an administrator: pushadmin is a local one,
    // dadmin one from the domain, and operator can log on but has no such rights.
    g_net->AddAccount(g_self, "pushadmin", "Adm1n!", true);
    g_net->AddAccount(g_self, "dadmin", "DomPw", true, "AGENTDOM");
    g_net->AddAccount(g_self, "operator", "OpPw", false);

    CreateDirectoryA("C:\\agentrpc", nullptr);
    CreateDirectoryA(kSources, nullptr);
    CopyFileA(RIG_BIN_DIR "\\wipelaunch.exe", (std::string(kSources) + "\\wipelaunch.exe").c_str(), FALSE);
    // Both are installed before the thread starts, so the agent cannot report or log anything that
    // the last test would miss.
    pushagent::SetStatusSink(&RecordStatus, reinterpret_cast<SERVICE_STATUS_HANDLE>(1));
    pushagent::SetEventObserver(&CountEvent);
    pushagent::DeleteHostIni();
    // Begun before the agent can print and ended in the stop test. Output of the tests in between
    // lands in the same capture, which is why that test searches the text and does not compare it
    // whole.
    testing::internal::CaptureStdout();
    g_agent = CreateThread(nullptr, 0, &RunDebugAgent, nullptr, 0, nullptr);
    // The server of this process listens, or its set-up ended.
    for (int i = 0; i < 400 && RpcMgmtIsServerListening(nullptr) != RPC_S_OK; ++i) {
      // The wait is both the 50 ms pause between polls and the check for an agent that ended
      // early. In all the loop lasts about 20 seconds at most.
      if (WaitForSingleObject(g_agent, 50) == WAIT_OBJECT_0) break;
    }
  }
  void SetUp() override {
    ASSERT_NE(g_agent, nullptr);
    ASSERT_EQ(RpcMgmtIsServerListening(nullptr), RPC_S_OK) << "the agent's server did not start";
    // Tests share one agent and one folder, so the traces of the previous launch are removed
    // before each test. Many of them end by checking that neither file exists.
    pushagent::DeleteHostIni();
    DeleteFileA(kLog.c_str());
  }
};

TEST_F(ConsoleAgent, UnauthenticatedCallsAreRefusedWith5AndDoNothing) {
  platform::UniqueRpcBinding binding = agenttest::PlainBinding(g_self);
  char letter = '?';
  agenttest::RawResult find = agenttest::RawFind(binding.get(), 1, &letter);
  // RawResult keeps two outcomes apart: a call that came back with the agent's answer in code, and
  // one that raised, with the exception's code there instead.
  ASSERT_TRUE(find.returned);
  EXPECT_EQ(find.code, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(letter, 0) << "the letter is defined even when refused";

  TargetAccount account = {};
  std::strcpy(account.computerName, g_self.c_str());
  agenttest::RawResult launch = agenttest::RawLaunch(binding.get(), "WIZHOST", kSources, "x", account);
  ASSERT_TRUE(launch.returned);
  EXPECT_EQ(launch.code, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The launcher runs on its own, so a moment is allowed for a log that should not appear.
  Sleep(300);
  EXPECT_FALSE(FileExists(pushagent::HostIniPath()));
  EXPECT_FALSE(FileExists(kLog));
}

// The right administrator below packet integrity: the call reaches the agent,
// whose level check answers 5 and does nothing else.
TEST_F(ConsoleAgent, BelowPacketIntegrityIsRefused) {
  // These are levels 2, 3 and 4; packet integrity is 5. The account and password are right, so the
  // level is the one thing left to refuse.
  for (unsigned long level : {RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_AUTHN_LEVEL_CALL, RPC_C_AUTHN_LEVEL_PKT}) {
    platform::UniqueRpcBinding binding = agenttest::AuthBinding(g_self, "pushadmin", "Adm1n!", level);
    ASSERT_TRUE(binding) << level;
    char letter = '?';
    agenttest::RawResult find = agenttest::RawFind(binding.get(), 1, &letter);
    ASSERT_TRUE(find.returned) << level << ": raised " << find.code;
    EXPECT_EQ(find.code, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << level;
    TargetAccount account = {};
    agenttest::RawResult launch = agenttest::RawLaunch(binding.get(), "WIZHOST", kSources, "x", account);
    ASSERT_TRUE(launch.returned) << level << ": raised " << launch.code;
    EXPECT_EQ(launch.code, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << level;
  }
  Sleep(300);
  EXPECT_FALSE(FileExists(pushagent::HostIniPath()));
  EXPECT_FALSE(FileExists(kLog));
}

TEST_F(ConsoleAgent, AnAdministratorFindsAFixedDrive) {
  // A local name and a domain name take different routes through the logon. The backslash in the
  // name picks the matching password.
  for (const char* user : {"pushadmin", "AGENTDOM\\dadmin"}) {
    const TargetRecord logon = Logon(user, std::strchr(user, '\\') ? "DomPw" : "Adm1n!");
    char letter = '?';
    ASSERT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), 1, &letter, &logon), 0) << user;
    const char root[4] = {letter, ':', '\\', 0};
    EXPECT_EQ(GetDriveTypeA(root), static_cast<UINT>(DRIVE_FIXED)) << letter;
  }
  // More than any drive holds: the agent answers 1, the letter stays.
  const TargetRecord logon = Logon("pushadmin", "Adm1n!");
  char letter = '?';
  // -1 is read as 4294967295 KB, just under 4 TB. The check holds while no fixed drive of this
  // computer has more than that free. The agent answers with a NUL letter, but the wrapper copies
  // the letter out on success only, so '?' stays.
  EXPECT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), -1, &letter, &logon), 1);
  EXPECT_EQ(letter, '?');
}

TEST_F(ConsoleAgent, AnAdministratorLaunchesTheSetupWithHostIniInPlace) {
  const TargetRecord logon = Logon("pushadmin", "Adm1n!");
  TargetAccount account;
  // Fills the whole account from the logon record, so the structure needs no initial value.
  PackTargetAccount(&account, &logon);
  const std::string command = std::string(kSources) + "\\setup.exe -s -f1C:\\x.iss";
  ASSERT_EQ(RpcLaunchSetupOn("WIZHOST", kSources, command.c_str(), &account, &logon), 0);
  EXPECT_EQ(WaitForLauncherLog(),
            "\"C:\\agentrpc\\Sources\\wipelaunch.exe\" -1 \"C:\\agentrpc\\Sources\\setup.exe -s "
            "-f1C:\\x.iss\" \r\nHOST.INI=WIZHOST\r\n");
  EXPECT_EQ(ReadWholeFile(pushagent::HostIniPath()), "[HostServer]\r\nName=WIZHOST\r\n");
}

TEST_F(ConsoleAgent, AFailedLaunchGivesOneAndLeavesNoHostIni) {
  const TargetRecord logon = Logon("pushadmin", "Adm1n!");
  TargetAccount account;
  PackTargetAccount(&account, &logon);
  CreateDirectoryA("C:\\agentrpc\\Empty", nullptr);
  // The wrapper turns the agent's different errors into 1. Here the folder is valid but holds no
  // launcher; the next two calls fail on the host name and on the ".." in the path.
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\agentrpc\\Empty", "x", &account, &logon), 1);
  // Checked right after this call, because it is the one that gets as far as the start and must
  // clean up after itself.
  EXPECT_FALSE(FileExists(pushagent::HostIniPath()));
  EXPECT_EQ(RpcLaunchSetupOn("WIZ\"HOST", kSources, "x", &account, &logon), 1);
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\agentrpc\\..\\Windows", "x", &account, &logon), 1);
  Sleep(300);
  EXPECT_FALSE(FileExists(pushagent::HostIniPath()));
  EXPECT_FALSE(FileExists(kLog));
}

// A peer that knows only the interface definition: its requests, written by
// hand, are what the agent reads, and the agent's answers are what it expects.
TEST_F(ConsoleAgent, APeerWrittenFromTheDefinitionIsAnsweredOnTheWire) {
  platform::UniqueRpcBinding binding = agenttest::AuthBinding(g_self, "pushadmin", "Adm1n!");
  ASSERT_TRUE(binding);
  // The operation numbers are the positions of the two calls in the interface. A peer sends the
  // number and not a name, so changing their order would break it.
  constexpr unsigned kLaunch = 0, kFind = 1;

  agenttest::RawAnswer none = agenttest::SendRawRequest(binding.get(), kFind, agenttest::FindRequestBytesAll());
  ASSERT_EQ(none.status, RPC_S_OK);
  // The low 16 bits of the label hold the character, integer and floating-point formats, so the
  // raw bytes compared below are in this computer's own layout.
  EXPECT_EQ(none.dataRepresentation & 0xFFFF, static_cast<unsigned long>(NDR_LOCAL_DATA_REPRESENTATION));
  EXPECT_EQ(none.bytes, agenttest::FindAnswerBytes('\0', 1)) << "no drive holds 4 TB";

  // Finds the expected letter without the agent's code. Free space is not looked at, so the first
  // fixed drive must have enough for this request or the two answers differ.
  char first = 0;
  for (char letter = 'A'; letter <= 'Z' && !first; ++letter) {
    const char root[4] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) == DRIVE_FIXED) first = letter;
  }
  ASSERT_NE(first, 0);
  agenttest::RawAnswer found = agenttest::SendRawRequest(binding.get(), kFind, agenttest::FindRequestBytes24204());
  ASSERT_EQ(found.status, RPC_S_OK);
  EXPECT_EQ(found.bytes, agenttest::FindAnswerBytes(first, 0));

  agenttest::RawAnswer launched = agenttest::SendRawRequest(binding.get(), kLaunch, agenttest::LaunchRequestBytes());
  ASSERT_EQ(launched.status, RPC_S_OK);
  EXPECT_EQ(launched.bytes, agenttest::LaunchAnswerBytes(0));
  // The command line and host name in the log come from the hand-written bytes, which proves that
  // each string was read from its right place.
  EXPECT_EQ(WaitForLauncherLog(), std::string("\"") + kSources + "\\wipelaunch.exe\" -1 \"" +
                                      agenttest::kWireSetupCommand + "\" \r\nHOST.INI=WIZ01\r\n");

  // A request that begins with 4 more bytes (a transmitted handle) is not
  // SetupLauncher's: refused, nothing started.
  DeleteFileA(kLog.c_str());
  // The launch above succeeded and left both files. They are removed now, after its log was read,
  // so that the checks below speak for the shifted request alone.
  pushagent::DeleteHostIni();
  agenttest::RawAnswer shifted = agenttest::SendRawRequest(
      binding.get(), kLaunch, agenttest::Bytes("\x10\x20\x30\x40") + agenttest::LaunchRequestBytes());
  // Any status but RPC_S_OK will do, since what counts is that the call is refused and not which
  // fault is reported.
  EXPECT_NE(shifted.status, RPC_S_OK);
  Sleep(300);
  EXPECT_FALSE(FileExists(kLog));
  EXPECT_FALSE(FileExists(pushagent::HostIniPath()));
}

// Requests that are not well-formed NDR for SetupLauncher: the stubs refuse
// each with a fault, nothing is started, and the agent goes on answering. A
// request the stubs took would be answered 5 (the binding is not
// authenticated, which also keeps Wine's authentication padding, which its
// server leaves on the stub data, from lengthening a short request).
TEST_F(ConsoleAgent, MalformedLaunchRequestsAreRefusedByTheStubs) {
  using agenttest::Bytes;
  platform::UniqueRpcBinding binding = agenttest::PlainBinding(g_self);
  ASSERT_TRUE(binding);
  const std::string golden = agenttest::LaunchRequestBytes();
  const std::string afterHost = golden.substr(20);  // setupDir, setupCommand, account
  const struct {
    const char* what;
    std::string request;
  } cases[] = {
      {"empty", ""},
      {"host without its NUL", Bytes("\x05\0\0\0\0\0\0\0\x05\0\0\0WIZ01\0\0\0") + afterHost},
      {"host with no characters", Bytes("\0\0\0\0\0\0\0\0\0\0\0\0") + afterHost},
      {"actual count above the maximum",
       Bytes("\x06\0\0\0\0\0\0\0\x07\0\0\0WIZ01\0\0\0") + afterHost},
      {"actual count past the end", Bytes("\x06\0\0\0\0\0\0\0\xff\xff\xff\x7f") + afterHost},
      {"maximum count past the end", Bytes("\xff\xff\xff\xff\0\0\0\0\x06\0\0\0WIZ01\0\0\0") + afterHost},
      {"account cut short", golden.substr(0, golden.size() - 1)},
      {"no account", golden.substr(0, 97)},
      {"a referent id before the command", golden.substr(0, 52) + Bytes("\0\0\x02\0") + golden.substr(52)},
  };
  for (const auto& c : cases) {
    agenttest::RawAnswer answer = agenttest::SendRawRequest(binding.get(), 0, c.request);
    EXPECT_EQ(answer.status, RPC_X_BAD_STUB_DATA) << c.what << ": answered " << answer.bytes.size() << " bytes";
  }
  // A drive request without its long.
  EXPECT_EQ(agenttest::SendRawRequest(binding.get(), 1, Bytes("\x01\0")).status, RPC_X_BAD_STUB_DATA);
  Sleep(300);
  EXPECT_FALSE(FileExists(kLog));
  EXPECT_FALSE(FileExists(pushagent::HostIniPath()));
  agenttest::RawAnswer after = agenttest::SendRawRequest(binding.get(), 1, agenttest::FindRequestBytesAll());
  ASSERT_EQ(after.status, RPC_S_OK);
  EXPECT_EQ(after.bytes, agenttest::FindAnswerBytes('\0', ERROR_ACCESS_DENIED));
}

TEST_F(ConsoleAgent, AWrongPasswordOrUnknownUserGivesOne) {
  // The rows differ from a valid logon in one point each: the case of a password letter, an empty
  // password, an unknown user and an unknown domain.
  const struct {
    const char* user;
    const char* password;
  } cases[] = {{"pushadmin", "adm1n!"}, {"pushadmin", ""}, {"nobody", "Adm1n!"}, {"OTHERDOM\\dadmin", "DomPw"}};
  for (const auto& c : cases) {
    const TargetRecord logon = Logon(c.user, c.password);
    char letter = '?';
    EXPECT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), 1, &letter, &logon), 1) << c.user;
    EXPECT_EQ(letter, '?');
    TargetAccount account;
    PackTargetAccount(&account, &logon);
    EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", kSources, "x", &account, &logon), 1) << c.user;
  }
  Sleep(300);
  EXPECT_FALSE(FileExists(pushagent::HostIniPath()));
  EXPECT_FALSE(FileExists(kLog));
}

TEST_F(ConsoleAgent, ANonAdministratorIsRefusedWith5) {
  // The logon itself is valid, so the binding is made and the call reaches the agent. The raw call
  // shows its answer of 5; the wrappers used below turn the same refusal into 1.
  platform::UniqueRpcBinding binding = agenttest::AuthBinding(g_self, "operator", "OpPw");
  ASSERT_TRUE(binding);
  char letter = '?';
  agenttest::RawResult find = agenttest::RawFind(binding.get(), 1, &letter);
  ASSERT_TRUE(find.returned) << find.code;
  EXPECT_EQ(find.code, static_cast<DWORD>(ERROR_ACCESS_DENIED));

  const TargetRecord logon = Logon("operator", "OpPw");
  TargetAccount account;
  PackTargetAccount(&account, &logon);
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", kSources, "x", &account, &logon), 1);
  letter = '?';
  EXPECT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), 1, &letter, &logon), 1);
  EXPECT_EQ(letter, '?');
  Sleep(300);
  EXPECT_FALSE(FileExists(pushagent::HostIniPath()));
  EXPECT_FALSE(FileExists(kLog));
}

// Last: Ctrl+C ends the console mode, and with it the server.
class ConsoleAgentStop : public ConsoleAgent {};

// Kept in a suite of its own because GoogleTest runs suites in the order they are defined unless
// told to shuffle, and after this test there is no server left to call.
TEST_F(ConsoleAgentStop, CtrlCStopsTheServerAndNothingAnswersAfterwards) {
  // FALSE leaves the event to the next handler. Asking for it first also shows that it does not
  // stop the server that the Ctrl+C after it is meant to end.
  EXPECT_FALSE(pushagent::ConsoleCtrlHandler(CTRL_CLOSE_EVENT));
  EXPECT_TRUE(pushagent::ConsoleCtrlHandler(CTRL_C_EVENT));
  // The wait comes before the results are read: once the thread has ended, g_agentExit, g_reports
  // and g_events no longer change.
  ASSERT_EQ(WaitForSingleObject(g_agent, 20000), WAIT_OBJECT_0);
  CloseHandle(g_agent);
  // Cleared so that the closed handle is not waited on again and a later set-up can start a new
  // agent.
  g_agent = nullptr;
  EXPECT_EQ(g_agentExit, 0);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Debugging TidewellXT Farpush.\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Stopping TidewellXT Farpush.\n"), std::string::npos) << output;
  // The console mode reports no service status and logs no event.
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(g_events, 0);

  // A raw call raises; the wrappers give 1 with no exception, the caller's
  // letter untouched and no handle left behind.
  platform::UniqueRpcBinding after = agenttest::PlainBinding(g_self);
  char letter = '?';
  agenttest::RawResult gone = agenttest::RawFind(after.get(), 1, &letter);
  EXPECT_FALSE(gone.returned);
  EXPECT_NE(gone.code, 0u);

  const TargetRecord logon = Logon("pushadmin", "Adm1n!");
  TargetAccount account;
  PackTargetAccount(&account, &logon);
  char kept = 'k';
  // One call of each kind is made before the handles are counted, so that what the RPC runtime
  // opens once on first use does not look like a leak.
  EXPECT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), 1, &kept, &logon), 1);
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", kSources, "x", &account, &logon), 1);
  const DWORD handles = HandleCount();
  // These are 40 failing calls, so a single handle lost in each would raise the count by 40.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), 1, &kept, &logon), 1);
    EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", kSources, "x", &account, &logon), 1);
  }
  EXPECT_EQ(kept, 'k');
  // At most and not equal, because the runtime may close handles of its own in the meantime.
  EXPECT_LE(HandleCount(), handles);
  // The network outlives the last calls above, which still log on with its accounts.
  delete g_net;
  g_net = nullptr;
}

}  // namespace
