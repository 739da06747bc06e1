// Authenticated RPC through the rig's security package, over named pipes at
// packet-integrity level with the Windows NT authentication service, exactly
// as a product client and server call the runtime.
#include <windows.h>
#include <rpc.h>
#define SECURITY_WIN32
#include <security.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RigProbe.h"
#include "rig/network.h"
#include "rig/rpc_guard.h"

// The RPC stubs allocate and free through this pair, so both must keep using the same heap.
extern "C" void* __RPC_USER MIDL_user_allocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
extern "C" void __RPC_USER MIDL_user_free(void* p) { HeapFree(GetProcessHeap(), 0, p); }

namespace {

// The server's caller check, as a product server makes it: authenticated with
// the NT service at integrity or better, then impersonated for the group test.
error_status_t CheckCaller(long* level_out, long* service_out, long* admin_out) {
  unsigned long level = 0, service = 0;
  // A null binding means the call being served on this thread, so this works only inside a server
  // routine.
  RPC_STATUS st = RpcBindingInqAuthClient(nullptr, nullptr, nullptr, &level, &service, nullptr);
  // A failed inquiry is reported as the negated status, which cannot be confused with a level. A
  // call without authentication gives -RPC_S_BINDING_HAS_NO_AUTH, that is -1746.
  if (level_out) *level_out = st == RPC_S_OK ? long(level) : -long(st);
  if (service_out) *service_out = long(service);
  // Levels are ordered numbers, so privacy passes too and connect does not. Returning here leaves
  // admin_out untouched, which lets the caller see that no group test was made.
  if (st != RPC_S_OK || service != RPC_C_AUTHN_WINNT || level < RPC_C_AUTHN_LEVEL_PKT_INTEGRITY)
    return ERROR_ACCESS_DENIED;
  if (RpcImpersonateClient(nullptr) != RPC_S_OK) return ERROR_ACCESS_DENIED;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  BOOL member = FALSE;
  // Two sub-authorities under the NT authority make S-1-5-32-544, the built-in Administrators
  // group. If the SID can't be built, member stays FALSE and the caller counts as an ordinary
  // user.
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                               &admins)) {
    // A null token means the one this thread is impersonating, so the test must stand between
    // RpcImpersonateClient and RpcRevertToSelf. A failed check is counted as no membership.
    if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
    FreeSid(admins);
  }
  // Without this the server thread would carry on under the client's identity.
  RpcRevertToSelf();
  if (admin_out) *admin_out = member ? 1 : 0;
  // Success means only that the authentication was good enough. Membership is reported separately
  // and does not change the result.
  return 0;
}

}  // namespace

// The outputs are preset so that each outcome can be told apart: admin is -1 when no group test
// was reached, 0 for an ordinary user and 1 for an administrator.
extern "C" error_status_t s_ProbeCaller(handle_t, long* level, long* service, long* admin) {
  *level = 0;
  *service = 0;
  *admin = -1;
  // Always answers, so the test sees what the server saw.
  CheckCaller(level, service, admin);
  return 0;
}

// A refused caller gets the error as the return value with a sum of 0, not as an RPC exception, so
// clients must check both.
extern "C" error_status_t s_ProbeEcho(handle_t, long size, const byte* data, unsigned long* sum) {
  *sum = 0;
  long admin = 0;
  if (error_status_t e = CheckCaller(nullptr, nullptr, &admin)) return e;
  unsigned long s = 0;
  // The sum depends on the order of the bytes and wraps at 32 bits. The bytes 1, 2, 3 give 1, then
  // 1*31+2 = 33, then 33*31+3 = 1026. LargeRequestIsSignedFragmentByFragment computes the same on
  // the client side, so the two formulas must stay alike.
  for (long i = 0; i < size; ++i) s = s * 31 + data[i];
  *sum = s;
  return 0;
}

namespace {

// Shared by the server and by Binding, which must name the same pipe to meet.
constexpr const char* kEndpoint = "\\pipe\\rig_rpc_test";

// Runs the RPC server inside the test process. Each start-up step is taken only if the one before
// it succeeded, so status keeps the first failure.
class Server {
 public:
  Server() {
    status = RpcServerUseProtseqEpA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_np")), 3,
                                    reinterpret_cast<RPC_CSTR>(const_cast<char*>(kEndpoint)), nullptr);
    if (status == RPC_S_OK) status = RpcServerRegisterIf(s_RigProbe_v1_0_s_ifspec, nullptr, nullptr);
    // Registers the NT authentication service, which the server needs before it can accept calls
    // authenticated with it.
    if (status == RPC_S_OK) status = RpcServerRegisterAuthInfoA(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr);
    // TRUE makes the call return at once while the runtime serves on its own threads, leaving the
    // test thread free to act as the client.
    if (status == RPC_S_OK) status = RpcServerListen(1, 20, TRUE);
  }
  // Because listening was started without waiting, the destructor has to wait here for it to end.
  // The interface is withdrawn last, once running calls have finished.
  ~Server() {
    RpcMgmtStopServerListening(nullptr);
    RpcMgmtWaitServerListen();
    RpcServerUnregisterIf(s_RigProbe_v1_0_s_ifspec, nullptr, TRUE);
  }
  RPC_STATUS status;
};

// Created and deleted with the RigRpcTest suite, so it is valid only while those tests run.
Server* g_server;

class Binding {
 public:
  // user "AUTH\name" or "name"; null user: no authentication at all.
  Binding(const std::string& computer, const char* user, const char* password,
          unsigned long level = RPC_C_AUTHN_LEVEL_PKT_INTEGRITY) {
    RPC_CSTR text = nullptr;
    std::string address = "\\\\" + computer;
    status = RpcStringBindingComposeA(nullptr, reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_np")),
                                      reinterpret_cast<RPC_CSTR>(&address[0]),
                                      reinterpret_cast<RPC_CSTR>(const_cast<char*>(kEndpoint)), nullptr, &text);
    // This only builds a handle and contacts no server. An unreachable server shows up at the
    // first call, not in status.
    if (status == RPC_S_OK) status = RpcBindingFromStringBindingA(text, &handle);
    // The composed string belongs to the runtime's allocator and is released whether or not it
    // could be parsed.
    if (text) RpcStringFreeA(&text);
    if (status != RPC_S_OK || !user) return;
    // A plain name is looked up on the target computer: "operator" keeps the computer's name as
    // its domain, while "RIGDOM\dadmin" splits into "RIGDOM" and "dadmin".
    std::string full(user), domain = computer, name = full;
    size_t slash = full.find('\\');
    if (slash != std::string::npos) {
      domain = full.substr(0, slash);
      name = full.substr(slash + 1);
    }
    pw = password ? password : "";
    SEC_WINNT_AUTH_IDENTITY_A id{};
    id.User = reinterpret_cast<unsigned char*>(&name[0]);
    id.UserLength = ULONG(name.size());
    id.Domain = reinterpret_cast<unsigned char*>(&domain[0]);
    id.DomainLength = ULONG(domain.size());
    id.Password = reinterpret_cast<unsigned char*>(&pw[0]);
    id.PasswordLength = ULONG(pw.size());
    // Says that the strings are narrow. The lengths above count characters without the terminator.
    id.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    // Credentials are not checked against an account here. A wrong password still gives RPC_S_OK,
    // and the call made with the handle fails.
    status = RpcBindingSetAuthInfoA(handle, nullptr, level, RPC_C_AUTHN_WINNT, &id, RPC_C_AUTHZ_NONE);
  }
  ~Binding() {
    // The handle is still null if composing or parsing failed.
    if (handle) RpcBindingFree(&handle);
  }
  RPC_STATUS status = RPC_S_OK;
  RPC_BINDING_HANDLE handle = nullptr;
  std::string pw;
};

// What one probe showed: exception is what the client's runtime raised, and the other fields come
// from the server. If the call never reached the server they keep these defaults, so admin stays
// -1.
struct Caller {
  DWORD exception = 0;
  error_status_t result = 0;
  long level = 0, service = 0, admin = -1;
};

Caller ProbeAs(const std::string& computer, const char* user, const char* password) {
  Caller c;
  Binding b(computer, user, password);
  EXPECT_EQ(RPC_S_OK, b.status);
  if (b.status != RPC_S_OK) return c;
  // Client stubs report runtime failures by raising structured exceptions. RpcGuard turns one into
  // its code, or 0 if the call returned normally.
  c.exception = rig::RpcGuard([&] { c.result = ProbeCaller(b.handle, &c.level, &c.service, &c.admin); });
  return c;
}

// The network and the server are shared by the whole suite, so a test must not change accounts
// that later tests depend on.
class RigRpcTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net = new rig::TestNetwork;
    self = rig::ThisComputer();
    net->AddDomain("RIGDOM").AddComputer(self, "RIGDOM").AddComputer("FARHOST", "RIGDOM");
    // Administrator exists on both computers with different passwords, so a logon shows whose
    // accounts were consulted.
    net->AddAccount("FARHOST", "Administrator", "FarPw", true);
    net->AddAccount("FARHOST", "user", "UserPw", false);
    net->AddAccount(self, "Administrator", "Secret1", true);
    net->AddAccount(self, "operator", "OpPw", false);
    // The last argument places the account in the domain, so it logs on as RIGDOM\dadmin.
    net->AddAccount(self, "dadmin", "DomPw", true, "RIGDOM");
    g_server = new Server;
  }
  // The server stops first, so no call is still being served when the network description goes
  // away.
  static void TearDownTestSuite() {
    delete g_server;
    delete net;
  }
  static rig::TestNetwork* net;
  static std::string self;
};

rig::TestNetwork* RigRpcTest::net;
std::string RigRpcTest::self;

// The Server constructor does not report a failed start itself, so this test brings it to light.
TEST_F(RigRpcTest, ServerStarts) { ASSERT_EQ(RPC_S_OK, g_server->status); }

TEST_F(RigRpcTest, AdministratorAtIntegrity) {
  Caller c = ProbeAs(self, "Administrator", "Secret1");
  ASSERT_EQ(0u, c.exception);
  EXPECT_EQ(0u, c.result);
  EXPECT_EQ(long(RPC_C_AUTHN_LEVEL_PKT_INTEGRITY), c.level);
  EXPECT_EQ(long(RPC_C_AUTHN_WINNT), c.service);
  EXPECT_EQ(1, c.admin);
  Caller d = ProbeAs(self, "RIGDOM\\dadmin", "DomPw");
  ASSERT_EQ(0u, d.exception);
  EXPECT_EQ(1, d.admin);
}

// Calls to another described computer reach this prefix; its accounts are
// the ones checked.
TEST_F(RigRpcTest, AccountsOfTheComputerNamed) {
  Caller a = ProbeAs("FARHOST", "Administrator", "FarPw");
  ASSERT_EQ(0u, a.exception);
  EXPECT_EQ(1, a.admin);
  Caller u = ProbeAs("FARHOST", "user", "UserPw");
  ASSERT_EQ(0u, u.exception);
  EXPECT_EQ(0, u.admin);
  // This is the local Administrator's password. It must fail here, or the local accounts would
  // have been consulted instead of FARHOST's.
  EXPECT_NE(0u, ProbeAs("FARHOST", "Administrator", "Secret1").exception);
}

TEST_F(RigRpcTest, NonAdministratorIsToldApart) {
  Caller c = ProbeAs(self, "operator", "OpPw");
  ASSERT_EQ(0u, c.exception);
  EXPECT_EQ(0, c.admin);
  // And the server's own token is whole again after the call.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                       0, &admins));
  BOOL member = FALSE;
  // This thread is not impersonating, so the null token stands for the process's own. The test
  // process must therefore run as an administrator.
  EXPECT_TRUE(CheckTokenMembership(nullptr, admins, &member));
  EXPECT_TRUE(member);
  FreeSid(admins);
}

TEST_F(RigRpcTest, WrongAccountsFailTheCall) {
  // Covers a password differing only in case, an empty password, an unknown user and an unknown
  // domain. Each must fail before the server routine runs, which the untouched admin value of -1
  // confirms.
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {
      {"Administrator", "secret1"}, {"Administrator", ""}, {"nobody", "Secret1"}, {"OTHERDOM\\Administrator", "Secret1"}};
  for (const Case& k : cases) {
    Caller c = ProbeAs(self, k.user, k.password);
    EXPECT_NE(0u, c.exception) << k.user << " / " << k.password;
    EXPECT_EQ(-1, c.admin) << k.user;
  }
}

TEST_F(RigRpcTest, UnauthenticatedCallIsRefused) {
  Binding b(self, nullptr, nullptr);
  ASSERT_EQ(RPC_S_OK, b.status);
  Caller c;
  c.exception = rig::RpcGuard([&] { c.result = ProbeCaller(b.handle, &c.level, &c.service, &c.admin); });
  // The call itself goes through. Turning such callers away is the job of CheckCaller, whose
  // finding appears in level.
  ASSERT_EQ(0u, c.exception);
  EXPECT_EQ(-long(RPC_S_BINDING_HAS_NO_AUTH), c.level);
  unsigned long sum = 0;
  error_status_t r = 0;
  byte data[4] = {1, 2, 3, 4};
  // The same binding on the routine that enforces the check: no exception, but an error as the
  // return value.
  DWORD ex = rig::RpcGuard([&] { r = ProbeEcho(b.handle, 4, data, &sum); });
  ASSERT_EQ(0u, ex);
  EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), r);
}

TEST_F(RigRpcTest, LowerLevelIsRefusedByTheServer) {
  Binding b(self, "Administrator", "Secret1", RPC_C_AUTHN_LEVEL_CONNECT);
  ASSERT_EQ(RPC_S_OK, b.status);
  unsigned long sum = 0;
  error_status_t r = 0;
  byte data[1] = {7};
  DWORD ex = rig::RpcGuard([&] { r = ProbeEcho(b.handle, 1, data, &sum); });
  // Refused either at the bind or by the server's check.
  EXPECT_TRUE(ex != 0 || r == ERROR_ACCESS_DENIED) << ex << " " << r;
}

TEST_F(RigRpcTest, LargeRequestIsSignedFragmentByFragment) {
  Binding b(self, "Administrator", "Secret1");
  ASSERT_EQ(RPC_S_OK, b.status);
  // A fragment's length is a 16-bit field, so 200000 bytes cannot fit in three fragments of at
  // most 65535 and need at least four.
  std::vector<byte> data(200000);
  unsigned long expect = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    // Gives 3, 10, 17 and so on, repeating after 256 bytes. The sum over the first three runs 3,
    // 103, 3210, so lost or reordered data would be expected to change it.
    data[i] = byte(i * 7 + 3);
    expect = expect * 31 + data[i];
  }
  // The rounds share one binding, so signing has to stay in step across calls as well as across
  // fragments.
  for (int round = 0; round < 3; ++round) {
    unsigned long sum = 0;
    // Starts at 1, so a 0 afterwards must have come from the server.
    error_status_t r = 1;
    DWORD ex = rig::RpcGuard([&] { r = ProbeEcho(b.handle, long(data.size()), data.data(), &sum); });
    ASSERT_EQ(0u, ex) << round;
    EXPECT_EQ(0u, r);
    EXPECT_EQ(expect, sum);
  }
}

// The package through SSPI directly: the handshake, and signatures that a
// changed byte or a replayed message fails.
struct SspiPair {
  // Zeroed so that the destructor can tell from dwLower whether a context was ever created.
  CredHandle client_cred{}, server_cred{};
  CtxtHandle client_ctx{}, server_ctx{};
  SECURITY_STATUS client_status = 0, server_status = 0;
  SspiPair(const char* user, const char* domain, const char* password) {
    SEC_WINNT_AUTH_IDENTITY_A id{};
    id.User = (unsigned char*)user;
    id.UserLength = ULONG(strlen(user));
    id.Domain = (unsigned char*)domain;
    id.DomainLength = ULONG(strlen(domain));
    id.Password = (unsigned char*)password;
    id.PasswordLength = ULONG(strlen(password));
    id.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    // A writable array, because the package name parameter is not const.
    char package[] = "RigNTLM";
    TimeStamp ts;
    client_status = AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &id, nullptr, nullptr,
                                              &client_cred, &ts);
    server_status = AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_INBOUND, nullptr, nullptr, nullptr,
                                              nullptr, &server_cred, &ts);
    if (client_status || server_status) return;
    // Each SecBuffer starts with its capacity and is given the token's real length by the call
    // that fills it, so an output descriptor can be passed on directly as the other side's input.
    char t1[1024], t2[1024], t3[1024];
    SecBuffer b1{sizeof t1, SECBUFFER_TOKEN, t1}, b2{sizeof t2, SECBUFFER_TOKEN, t2}, b3{sizeof t3, SECBUFFER_TOKEN, t3};
    SecBufferDesc d1{SECBUFFER_VERSION, 1, &b1}, d2{SECBUFFER_VERSION, 1, &b2}, d3{SECBUFFER_VERSION, 1, &b3};
    ULONG attrs;
    client_status = InitializeSecurityContextA(&client_cred, nullptr, nullptr, 0x00010a03, 0, 0, nullptr, 0,
                                               &client_ctx, &d1, &attrs, &ts);
    // Any other status ends the exchange here and stays in client_status for the test to inspect.
    if (client_status != SEC_I_CONTINUE_NEEDED) return;
    server_status = AcceptSecurityContext(&server_cred, nullptr, &d1, 0x00020a01, 0, &server_ctx, &d2, &attrs, &ts);
    if (server_status != SEC_I_CONTINUE_NEEDED) return;
    client_status = InitializeSecurityContextA(&client_cred, &client_ctx, nullptr, 0x00010a03, 0, 0, &d2, 0,
                                               &client_ctx, &d3, &attrs, &ts);
  }
  ~SspiPair() {
    if (client_ctx.dwLower) DeleteSecurityContext(&client_ctx);
    if (server_ctx.dwLower) DeleteSecurityContext(&server_ctx);
    FreeCredentialsHandle(&client_cred);
    FreeCredentialsHandle(&server_cred);
  }
};

// Signs with the client context and verifies with the server context of the same pair. Both ends
// count messages, so signing and verifying must stay paired for later calls to succeed.
SECURITY_STATUS SignAndVerify(SspiPair& p, char* data, size_t size, bool tamper, char* sig_out = nullptr) {
  char sig[16];
  SecBuffer b[2] = {{ULONG(size), SECBUFFER_DATA, data}, {sizeof sig, SECBUFFER_TOKEN, sig}};
  SecBufferDesc d{SECBUFFER_VERSION, 2, b};
  SECURITY_STATUS st = MakeSignature(&p.client_ctx, 0, &d, 0);
  if (st) return st;
  // Copied before any tampering, so that the caller can present the same signature again.
  if (sig_out) memcpy(sig_out, sig, sizeof sig);
  // Flips the lowest bit of the middle byte after signing. For 64 bytes that is index 32, and the
  // change remains in the caller's array.
  if (tamper) data[size / 2] ^= 1;
  ULONG qop;
  return VerifySignature(&p.server_ctx, &d, 0, &qop);
}

TEST_F(RigRpcTest, PackageSignsAndChecks) {
  SspiPair p("Administrator", self.c_str(), "Secret1");
  ASSERT_EQ(SEC_E_OK, p.client_status);
  char data[64] = "the request's stub data";
  EXPECT_EQ(SEC_E_OK, SignAndVerify(p, data, sizeof data, false));
  EXPECT_EQ(SEC_E_MESSAGE_ALTERED, SignAndVerify(p, data, sizeof data, true));

  SecPkgContext_Sizes sizes{};
  ASSERT_EQ(SEC_E_OK, QueryContextAttributesA(&p.client_ctx, SECPKG_ATTR_SIZES, &sizes));
  // Matches the 16-byte signature buffers used by SignAndVerify and by the replay test.
  EXPECT_EQ(16u, sizes.cbMaxSignature);

  SspiPair wrong("Administrator", self.c_str(), "Secret2");
  EXPECT_EQ(SEC_E_LOGON_DENIED, wrong.server_status);
}

TEST_F(RigRpcTest, PackageRefusesReplay) {
  SspiPair p("operator", self.c_str(), "OpPw");
  ASSERT_EQ(SEC_E_OK, p.client_status);
  char data[16] = "first";
  char sig[16];
  ASSERT_EQ(SEC_E_OK, SignAndVerify(p, data, sizeof data, false, sig));
  // The same message and signature again: the sequence number has moved on.
  SecBuffer b[2] = {{sizeof data, SECBUFFER_DATA, data}, {sizeof sig, SECBUFFER_TOKEN, sig}};
  SecBufferDesc d{SECBUFFER_VERSION, 2, b};
  ULONG qop;
  // The data was not tampered with, so only the message count differs. The package reports a
  // replay with the same status as a changed byte.
  EXPECT_EQ(SEC_E_MESSAGE_ALTERED, VerifySignature(&p.server_ctx, &d, 0, &qop));
}

TEST(RigRpcGuard, ReturnsTheExceptionCode) {
  EXPECT_EQ(0u, rig::RpcGuard([] {}));
  EXPECT_EQ(DWORD(RPC_S_SERVER_UNAVAILABLE), rig::RpcGuard([] { RpcRaiseException(RPC_S_SERVER_UNAVAILABLE); }));
  // An ordinary structured exception is caught as well, not only those raised by the RPC runtime.
  EXPECT_EQ(5u, rig::RpcGuard([] { RaiseException(5, 0, 0, nullptr); }));
  // Nested guards: the inner one catches, the outer sees nothing.
  DWORD inner = 0;
  EXPECT_EQ(0u, rig::RpcGuard([&] { inner = rig::RpcGuard([] { RpcRaiseException(1726); }); }));
  EXPECT_EQ(1726u, inner);
}

}  // namespace
