// The wizard's wrappers against a spy server of the same interface: what
// goes on the wire, and that every failure comes back as 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_client.h"
#include "rig/network.h"
#include "rpc_client.h"
#include "test_support.h"
#include "wire_golden.h"

extern "C" {
error_status_t __cdecl Spy_RPCLaunchSetup(handle_t, const char*, const char*, const char*, TargetAccount);
error_status_t __cdecl Spy_RPCFindFirstHardDrive(handle_t, LONG, char*);
extern RPC_IF_HANDLE Spy_SetupLauncher_v1_0_s_ifspec;
}

namespace {

// What crossed the wire, recorded between the runtime and the spy's stubs:
// the request's stub data as the runtime received it, and the answer's as the
// stub left it for the runtime to send.
struct Wire {
  std::string request, answer;
  unsigned long dataRepresentation = 0;
} g_wire;

constexpr unsigned kProcedures = 2;
RPC_DISPATCH_FUNCTION g_spyStubs[kProcedures];

template <unsigned Procedure>
void __RPC_STUB RecordingStub(PRPC_MESSAGE message) {
  g_wire.request.assign(static_cast<const char*>(message->Buffer), message->BufferLength);
  g_wire.dataRepresentation = message->DataRepresentation;
  g_wire.answer.clear();
  g_spyStubs[Procedure](message);  // may raise: nothing below runs then
  g_wire.answer.assign(static_cast<const char*>(message->Buffer), message->BufferLength);
}

RPC_DISPATCH_FUNCTION g_recordingStubs[kProcedures] = {&RecordingStub<0>, &RecordingStub<1>};
RPC_DISPATCH_TABLE g_recordingTable;
RPC_SERVER_INTERFACE g_recordingInterface;

// The spy's interface with every call going through the recorder first.
RPC_IF_HANDLE RecordingSpyInterface() {
  const auto* spy = static_cast<const RPC_SERVER_INTERFACE*>(Spy_SetupLauncher_v1_0_s_ifspec);
  if (spy->DispatchTable->DispatchTableCount != kProcedures) return nullptr;
  for (unsigned i = 0; i < kProcedures; ++i) g_spyStubs[i] = spy->DispatchTable->DispatchTable[i];
  g_recordingTable = *spy->DispatchTable;
  g_recordingTable.DispatchTable = g_recordingStubs;
  g_recordingInterface = *spy;
  g_recordingInterface.DispatchTable = &g_recordingTable;
  return &g_recordingInterface;
}

}  // namespace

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
    // The target of the wire cases: Wine takes its calls to this computer.
    g_net->AddComputer(agenttest::kWireComputer, "SPYDOM");
    g_net->AddAccount(agenttest::kWireComputer, agenttest::kWireUser, "Adm1n!", true);
    RPC_BINDING_VECTOR* bindings = nullptr;
    RPC_IF_HANDLE spy = RecordingSpyInterface();
    status_ = spy ? RPC_S_OK : RPC_S_UNKNOWN_IF;
    if (!status_)
      status_ = RpcServerUseProtseqA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_np")), 3, nullptr);
    if (!status_) status_ = RpcServerRegisterIf(spy, nullptr, nullptr);
    if (!status_) status_ = RpcServerInqBindings(&bindings);
    if (!status_) status_ = RpcEpRegisterA(spy, bindings, nullptr, nullptr);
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
    g_wire = Wire();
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
  ASSERT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\x", "", &account, &logon_), 0);
  EXPECT_EQ(std::memcmp(g_seen.account + 96, zeros, 48), 0);
  EXPECT_FALSE(g_seen.commandNull);
  EXPECT_EQ(g_seen.command, "");
  EXPECT_STREQ(account.password, "Adm1n!") << "the caller's record is not changed";
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x ", c);
    out += two;
  }
  return out;
}

// The rig's security package records the stub data of each request it signs.
constexpr const char* kSignedRequests = "C:\\launcher_client_requests.bin";

struct SignedRequest {
  uint32_t opnum = 0xFFFFFFFF;
  std::string bytes;  // the fragments of one request joined
};

// The requests signed since the last take, and a fresh record.
std::vector<SignedRequest> TakeSignedRequests() {
  std::vector<SignedRequest> requests;
  const std::string record = agenttest::ReadWholeFile(kSignedRequests);
  DeleteFileA(kSignedRequests);
  for (size_t at = 0; at + 12 <= record.size();) {
    uint32_t head[3];
    std::memcpy(head, record.data() + at, sizeof head);
    at += sizeof head;
    if (head[2] > record.size() - at) break;
    if (head[1] & 1) requests.emplace_back();  // first fragment
    if (requests.empty()) break;
    requests.back().opnum = head[0];
    requests.back().bytes.append(record, at, head[2]);
    at += head[2];
  }
  return requests;
}

class WireRecord : public Wrappers {
 protected:
  void SetUp() override {
    Wrappers::SetUp();
    DeleteFileA(kSignedRequests);
    SetEnvironmentVariableA("RIG_SSPI_RECORD", kSignedRequests);
  }
  void TearDown() override {
    SetEnvironmentVariableA("RIG_SSPI_RECORD", nullptr);
    DeleteFileA(kSignedRequests);
  }
  // The one request of the last call: its procedure and bytes.
  static std::string OneRequest(uint32_t opnum) {
    std::vector<SignedRequest> requests = TakeSignedRequests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.size() != 1) return std::string();
    EXPECT_EQ(requests[0].opnum, opnum);
    return requests[0].bytes;
  }
};

TEST_F(WireRecord, RequestsAndAnswersAreTheInterfacesNdr) {
  constexpr uint32_t kLaunch = 0, kFind = 1;
  TargetRecord logon = logon_;
  std::strcpy(logon.ComputerName, agenttest::kWireComputer);
  std::strcpy(logon.UserName, agenttest::kWireUser);
  TargetAccount account;
  PackTargetAccount(&account, &logon);
  ASSERT_EQ(RpcLaunchSetupOn(agenttest::kWireHost, agenttest::kWireSetupDir, agenttest::kWireSetupCommand,
                             &account, &logon),
            0);
  std::string request = OneRequest(kLaunch);
  EXPECT_EQ(request, agenttest::LaunchRequestBytes()) << Hex(request);
  EXPECT_EQ(g_wire.dataRepresentation & 0xFFFF, static_cast<unsigned long>(NDR_LOCAL_DATA_REPRESENTATION));
  // Wine's server leaves the authentication padding on the stub data's end.
  EXPECT_EQ(g_wire.request.substr(0, request.size()), request);
  EXPECT_EQ(g_wire.answer, agenttest::LaunchAnswerBytes(0)) << Hex(g_wire.answer);

  g_letter = 'D';
  char letter = 'k';
  ASSERT_EQ(RpcFindFirstHardDriveOn(agenttest::kWireComputer, 24204, &letter, &logon), 0);
  EXPECT_EQ(letter, 'D');
  request = OneRequest(kFind);
  EXPECT_EQ(request, agenttest::FindRequestBytes24204()) << Hex(request);
  EXPECT_EQ(g_wire.answer, agenttest::FindAnswerBytes('D', 0)) << Hex(g_wire.answer);

  g_answer = 1;
  g_letter = '\0';
  EXPECT_EQ(RpcFindFirstHardDriveOn(agenttest::kWireComputer, -1, &letter, &logon), 1);
  request = OneRequest(kFind);
  EXPECT_EQ(request, agenttest::FindRequestBytesAll()) << Hex(request);
  EXPECT_EQ(g_wire.answer, agenttest::FindAnswerBytes('\0', 1)) << Hex(g_wire.answer);
  EXPECT_EQ(letter, 'D');
}

// Runs body with its frames at least 16 KB below the caller's, so that what
// it leaves in the stack is out of reach of the calls that follow.
__attribute__((noinline)) void RunDeep(void (*body)(void*), void* context) {
  volatile char pad[16384];
  pad[0] = 0;
  body(context);
  pad[sizeof pad - 1] = 0;
}

// Whether the stack below the caller, as far as it is committed, holds text.
__attribute__((noinline)) bool DeadStackHolds(const std::string& text) {
  volatile char here = 0;
  const UINT_PTR high = reinterpret_cast<UINT_PTR>(&here) - 512;
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(const_cast<char*>(&here), &region, sizeof region) != sizeof region) return true;
  // The stack's regions from its reserved bottom up; only committed pages are read.
  for (UINT_PTR at = reinterpret_cast<UINT_PTR>(region.AllocationBase); at < high;) {
    if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) != sizeof region) return true;
    const UINT_PTR end = std::min<UINT_PTR>(at + region.RegionSize, high);
    if (region.State == MEM_COMMIT && (region.Protect & PAGE_READWRITE) && !(region.Protect & PAGE_GUARD)) {
      const char* low = reinterpret_cast<const char*>(at);
      const char* top = reinterpret_cast<const char*>(end);
      if (std::search(low, top, text.begin(), text.end()) != top) return true;
    }
    at = end;
  }
  return false;
}

TEST(WrapperArguments, NoCopyOfThePasswordOutlivesTheCall) {
  // A password no other case uses; the calls stop before the runtime sees it.
  static const char kPassword[] = "Wipe7q!Zx";
  struct Calls {
    TargetRecord logon;
    TargetAccount account;
  } calls = {};
  std::strcpy(calls.logon.UserName, "pushadmin");
  std::strcpy(calls.logon.Password, kPassword);
  PackTargetAccount(&calls.account, &calls.logon);  // no computer name: no binding is made
  RunDeep(
      [](void* context) {
        Calls* c = static_cast<Calls*>(context);
        char letter = 'k';
        RpcFindFirstHardDriveOn("", 1, &letter, &c->logon);
        RpcLaunchSetupOn("WIZHOST", "C:\\x", "y", &c->account, &c->logon);
      },
      &calls);
  // Any part of it: a moved-from string keeps all but its first character.
  const std::string password = kPassword;
  for (size_t at = 0; at + 4 <= password.size(); ++at)
    EXPECT_FALSE(DeadStackHolds(password.substr(at, 4))) << password.substr(at, 4);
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
  // A null string cannot be sent (none of the three is [unique]): no call.
  g_fault = 0;
  g_wire = Wire();
  const int before = g_seen.calls;
  EXPECT_EQ(RpcLaunchSetupOn(nullptr, "C:\\x", "y", &account, &logon_), 1);
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", nullptr, "y", &account, &logon_), 1);
  EXPECT_EQ(RpcLaunchSetupOn("WIZHOST", "C:\\x", nullptr, &account, &logon_), 1);
  EXPECT_EQ(g_seen.calls, before);
  EXPECT_TRUE(g_wire.request.empty());
}

}  // namespace
