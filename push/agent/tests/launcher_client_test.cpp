// The wizard's wrappers against a spy server of the same interface: what
// goes on the wire, and that every failure comes back as 1.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_client.h"
#include "rig/network.h"
#include "rpc_client.h"

extern "C" {
error_status_t __cdecl Spy_RPCLaunchSetup(handle_t, const char*, const char*, const char*, TargetAccount);
error_status_t __cdecl Spy_RPCFindFirstHardDrive(handle_t, LONG, char*);
extern RPC_IF_HANDLE Spy_SetupLauncher_v1_0_s_ifspec;
}

namespace {

struct Seen {
  int calls = 0;
  std::string host, dir, command;
  bool commandNull = false;
  unsigned char account[sizeof(TargetAccount)] = {};
  long requiredKB = 0;
} g_seen;

error_status_t g_answer = 0;
DWORD g_fault = 0;  // raised by the spy when not 0
char g_letter = 'Q';

}  // namespace

extern "C" error_status_t __cdecl Spy_RPCLaunchSetup(handle_t, const char* host, const char* dir,
                                                     const char* command, TargetAccount account) {
  ++g_seen.calls;
  g_seen.host = host ? host : "(null)";
  g_seen.dir = dir ? dir : "(null)";
  g_seen.commandNull = command == nullptr;
  g_seen.command = command ? command : "";
  std::memcpy(g_seen.account, &account, sizeof account);
  if (g_fault) RpcRaiseException(g_fault);
  return g_answer;
}

extern "C" error_status_t __cdecl Spy_RPCFindFirstHardDrive(handle_t, LONG requiredKB, char* letter) {
  ++g_seen.calls;
  g_seen.requiredKB = requiredKB;
  if (g_fault) RpcRaiseException(g_fault);
  *letter = g_letter;
  return g_answer;
}

namespace {

rig::TestNetwork* g_net = nullptr;
std::string g_self;

class Wrappers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_self = rig::ThisComputer();
    g_net = new rig::TestNetwork;
    g_net->AddDomain("SPYDOM").AddComputer(g_self, "SPYDOM");
    g_net->AddAccount(g_self, "pushadmin", "Adm1n!", true);
    RPC_BINDING_VECTOR* bindings = nullptr;
    status_ = RpcServerUseProtseqA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_np")), 3, nullptr);
    if (!status_) status_ = RpcServerRegisterIf(Spy_SetupLauncher_v1_0_s_ifspec, nullptr, nullptr);
    if (!status_) status_ = RpcServerInqBindings(&bindings);
    if (!status_) status_ = RpcEpRegisterA(Spy_SetupLauncher_v1_0_s_ifspec, bindings, nullptr, nullptr);
    if (bindings) RpcBindingVectorFree(&bindings);
    if (!status_) status_ = RpcServerRegisterAuthInfoA(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr);
    if (!status_) status_ = RpcServerListen(1, 10, TRUE);
  }
  static void TearDownTestSuite() {
    RpcMgmtStopServerListening(nullptr);
    RpcMgmtWaitServerListen();
    delete g_net;
  }
  void SetUp() override {
    ASSERT_EQ(status_, RPC_S_OK);
    g_seen = Seen();
    g_answer = 0;
    g_fault = 0;
    g_letter = 'Q';
    logon_ = {};
    std::strcpy(logon_.ComputerName, g_self.c_str());
    std::strcpy(logon_.UserName, "pushadmin");
    std::strcpy(logon_.Password, "Adm1n!");
    logon_.Status = 1;
  }
  static RPC_STATUS status_;
  TargetRecord logon_;
};
RPC_STATUS Wrappers::status_ = RPC_S_OK;

TEST(PackTargetAccount, ZeroesTheRecordAndCopiesOnlyTheNames) {
  TargetRecord target = {};
  std::strcpy(target.ComputerName, "TARGET01");
  std::strcpy(target.UserName, "DOM\\pushadmin");
  std::strcpy(target.Password, "Adm1n!");
  TargetAccount account;
  std::memset(&account, 0xCC, sizeof account);
  PackTargetAccount(&account, &target);
  TargetAccount expected = {};
  std::strcpy(expected.computerName, "TARGET01");
  std::strcpy(expected.userName, "DOM\\pushadmin");
  EXPECT_EQ(std::memcmp(&account, &expected, sizeof account), 0);

  // Unterminated 48-character fields stay terminated.
  std::memset(target.ComputerName, 'C', sizeof target.ComputerName);
  std::memset(target.UserName, 'U', sizeof target.UserName);
  PackTargetAccount(&account, &target);
  EXPECT_EQ(std::string(account.computerName), std::string(47, 'C'));
  EXPECT_EQ(std::string(account.userName), std::string(47, 'U'));

  // Null pointers: nothing happens.
  std::memset(&account, 0xCC, sizeof account);
  PackTargetAccount(&account, nullptr);
  PackTargetAccount(nullptr, &target);
  EXPECT_EQ(static_cast<unsigned char>(account.computerName[0]), 0xCC);
}

TEST(WrapperArguments, NullPointersGiveOneWithoutACall) {
  TargetRecord logon = {};
  std::strcpy(logon.ComputerName, "NOWHERE");
  TargetAccount account = {};
  char letter = 'k';
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\x", "y", nullptr, &logon), 1);
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\x", "y", &account, nullptr), 1);
  EXPECT_EQ(RpcFindFirstHardDriveOn(nullptr, 1, &letter, &logon), 1);
  EXPECT_EQ(RpcFindFirstHardDriveOn("NOWHERE", 1, nullptr, &logon), 1);
  EXPECT_EQ(RpcFindFirstHardDriveOn("NOWHERE", 1, &letter, nullptr), 1);
  EXPECT_EQ(RpcFindFirstHardDriveOn("", 1, &letter, &logon), 1);
  EXPECT_EQ(letter, 'k');
}

TEST_F(Wrappers, TheAccountOnTheWireCarries48ZeroBytesOfPassword) {
  TargetAccount account;
  PackTargetAccount(&account, &logon_);
  ASSERT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\TWOPTEMP\\Sources", "C:\\TWOPTEMP\\Sources\\setup.exe -s", &account,
                             &logon_),
            0);
  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.host, "WIZHOST");
  EXPECT_EQ(g_seen.dir, "C:\\TWOPTEMP\\Sources");
  EXPECT_EQ(g_seen.command, "C:\\TWOPTEMP\\Sources\\setup.exe -s");
  unsigned char expected[144] = {};
  std::memcpy(expected, g_self.c_str(), g_self.size());
  std::memcpy(expected + 48, "pushadmin", 9);
  EXPECT_EQ(std::memcmp(g_seen.account, expected, 144), 0);
  const unsigned char zeros[48] = {};
  EXPECT_EQ(std::memcmp(g_seen.account + 96, zeros, 48), 0);

  // Even a record that holds a password in its third field sends none.
  std::strcpy(account.password, "Adm1n!");
  ASSERT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\x", nullptr, &account, &logon_), 0);
  EXPECT_EQ(std::memcmp(g_seen.account + 96, zeros, 48), 0);
  EXPECT_TRUE(g_seen.commandNull);
  EXPECT_STREQ(account.password, "Adm1n!") << "the caller's record is not changed";
}

TEST_F(Wrappers, TheLetterIsCopiedOutOnlyOnSuccess) {
  char letter = 'k';
  g_letter = 'D';
  ASSERT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), 24204, &letter, &logon_), 0);
  EXPECT_EQ(letter, 'D');
  EXPECT_EQ(g_seen.requiredKB, 24204);

  letter = 'k';
  g_answer = 1;
  EXPECT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), -5, &letter, &logon_), 1);
  EXPECT_EQ(letter, 'k');
  EXPECT_EQ(g_seen.requiredKB, -5);
}

TEST_F(Wrappers, EveryFailureOfTheAgentIsOne) {
  TargetAccount account;
  PackTargetAccount(&account, &logon_);
  for (error_status_t answer : {1u, 5u, 2u, 0xFFFFFFFFu}) {
    g_answer = answer;
    EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\x", "y", &account, &logon_), 1) << answer;
    char letter = 'k';
    EXPECT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), 1, &letter, &logon_), 1) << answer;
    EXPECT_EQ(letter, 'k');
  }
  // Faults raised by the server arrive as exceptions, which stay inside.
  g_answer = 0;
  for (DWORD fault : {static_cast<DWORD>(ERROR_OUTOFMEMORY), static_cast<DWORD>(RPC_S_CALL_FAILED),
                      static_cast<DWORD>(ERROR_ACCESS_DENIED)}) {
    g_fault = fault;
    EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\x", "y", &account, &logon_), 1) << fault;
    char letter = 'k';
    EXPECT_EQ(RpcFindFirstHardDriveOn(g_self.c_str(), 1, &letter, &logon_), 1) << fault;
    EXPECT_EQ(letter, 'k');
  }
  // A string the stubs cannot send (a null reference) is caught the same way.
  g_fault = 0;
  const int before = g_seen.calls;
  EXPECT_EQ(RpcLaunchSetupOn(nullptr, "C:\\x", "y", &account, &logon_), 1);
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", nullptr, "y", &account, &logon_), 1);
  EXPECT_EQ(g_seen.calls, before);
}

}  // namespace
