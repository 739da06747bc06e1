#include "launcher/launcher_client.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rpc_handles.h"
#include "platform/seh_guard.h"

static_assert(sizeof(TargetAccount) == 144, "TargetAccount is 144 bytes on the wire and in memory");

namespace {

// Copies a fixed-width text field, always terminated.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The identity the runtime keeps using while the binding lives. The password
// is copied once, into storage of its own that is wiped when the call is over;
// no string object holds it, so no copy is left behind in freed memory.
class CallIdentity {
 public:
  CallIdentity(const char* computerName, const TargetRecord& logon) {
    const std::string user = FieldText(logon.UserName);
    const size_t slash = user.find('\\');
    if (slash == std::string::npos) {
      domain_ = computerName;
      user_ = user;
    } else {
      domain_ = user.substr(0, slash);
      user_ = user.substr(slash + 1);
    }
    const size_t passwordLength = strnlen(logon.Password, sizeof logon.Password);
    std::memcpy(password_, logon.Password, passwordLength);
    password_[passwordLength] = '\0';
    std::memset(&identity_, 0, sizeof identity_);
    identity_.User = reinterpret_cast<unsigned char*>(&user_[0]);
    identity_.UserLength = static_cast<unsigned long>(user_.size());
    identity_.Domain = reinterpret_cast<unsigned char*>(&domain_[0]);
    identity_.DomainLength = static_cast<unsigned long>(domain_.size());
    identity_.Password = reinterpret_cast<unsigned char*>(password_);
    identity_.PasswordLength = static_cast<unsigned long>(passwordLength);
    identity_.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
  }
  ~CallIdentity() { SecureZeroMemory(password_, sizeof password_); }
  CallIdentity(const CallIdentity&) = delete;
  CallIdentity& operator=(const CallIdentity&) = delete;

  SEC_WINNT_AUTH_IDENTITY_A* get() { return &identity_; }

 private:
  std::string user_, domain_;
  char password_[sizeof(TargetRecord::Password) + 1];
  SEC_WINNT_AUTH_IDENTITY_A identity_;
};

// A binding to the agent on computerName over named pipes, authenticated with
// the Windows NT service at packet integrity; the endpoint comes from the
// target's endpoint mapper. The identity must outlive the binding.
bool BindToAgent(const char* computerName, CallIdentity& identity,
                 platform::UniqueRpcBinding* binding) {
  if (computerName == nullptr || *computerName == '\0') return false;
  std::string address = "\\\\";
  address += computerName;
  platform::UniqueRpcString text;
  if (RpcStringBindingComposeA(nullptr, reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_np")),
                               reinterpret_cast<RPC_CSTR>(&address[0]), nullptr, nullptr,
                               text.put()) != RPC_S_OK)
    return false;
  if (RpcBindingFromStringBindingA(text.get(), binding->put()) != RPC_S_OK) return false;
  return RpcBindingSetAuthInfoA(binding->get(), nullptr, RPC_C_AUTHN_LEVEL_PKT_INTEGRITY,
                                RPC_C_AUTHN_WINNT, identity.get(), RPC_C_AUTHZ_NONE) == RPC_S_OK;
}

// The guarded bodies hold nothing with a destructor: a raise leaves them
// without unwinding C++ frames.
struct FindCall {
  handle_t binding;
  long requiredKB;
  char letter;
  error_status_t result;
};

void CallFind(void* context) {
  FindCall* call = static_cast<FindCall*>(context);
  call->result = Stub_RPCFindFirstHardDrive(call->binding, call->requiredKB, &call->letter);
}

struct LaunchCall {
  handle_t binding;
  const char* hostComputer;
  const char* setupDir;
  const char* setupCommand;
  const TargetAccount* account;
  error_status_t result;
};

void CallLaunch(void* context) {
  LaunchCall* call = static_cast<LaunchCall*>(context);
  call->result = Stub_RPCLaunchSetup(call->binding, call->hostComputer, call->setupDir,
                                     call->setupCommand, *call->account);
}

}  // namespace

int RpcFindFirstHardDriveOn(const char* computerName, long requiredKB, char* driveLetter,
                            const TargetRecord* logon) {
  if (computerName == nullptr || driveLetter == nullptr || logon == nullptr) return 1;
  CallIdentity identity(computerName, *logon);
  platform::UniqueRpcBinding binding;
  if (!BindToAgent(computerName, identity, &binding)) return 1;
  FindCall call = {binding.get(), requiredKB, 0, 1};
  DWORD exception = 0;
  if (!platform::CallGuarded(&CallFind, &call, &exception) || call.result != 0) return 1;
  *driveLetter = call.letter;
  return 0;
}

int RpcLaunchSetupOn(const char* hostComputer, const char* setupDir, const char* setupCommand,
                     const TargetAccount* account, const TargetRecord* logon) {
  // The three strings are references on the wire: none of them can be sent
  // as null, and the agent is not called for a launch that cannot be made.
  if (hostComputer == nullptr || setupDir == nullptr || setupCommand == nullptr ||
      account == nullptr || logon == nullptr)
    return 1;
  const std::string computer = FieldText(account->computerName);
  CallIdentity identity(computer.c_str(), *logon);
  platform::UniqueRpcBinding binding;
  if (!BindToAgent(computer.c_str(), identity, &binding)) return 1;
  // The password travels only inside the authentication, whatever the record holds.
  TargetAccount sent = *account;
  SecureZeroMemory(sent.password, sizeof sent.password);
  LaunchCall call = {binding.get(), hostComputer, setupDir, setupCommand, &sent, 1};
  DWORD exception = 0;
  if (!platform::CallGuarded(&CallLaunch, &call, &exception) || call.result != 0) return 1;
  return 0;
}

void PackTargetAccount(TargetAccount* account, const TargetRecord* target) {
  if (account == nullptr || target == nullptr) return;
  std::memset(account, 0, sizeof *account);
  const std::string computer = FieldText(target->ComputerName);
  const std::string user = FieldText(target->UserName);
  // Each field keeps its terminating NUL.
  std::memcpy(account->computerName, computer.data(),
              std::min(computer.size(), sizeof account->computerName - 1));
  std::memcpy(account->userName, user.data(), std::min(user.size(), sizeof account->userName - 1));
}
