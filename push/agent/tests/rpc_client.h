#pragma once
// Raw calls through the client stubs for the tests: the product's wrappers
// always authenticate, these bindings may not.
#include <string>

#include "SetupLauncher.h"
#include "platform/rpc_handles.h"
#include "platform/seh_guard.h"

namespace agenttest {

// An ncacn_np binding to this computer's endpoint mapper entry, no authentication.
inline platform::UniqueRpcBinding PlainBinding(const std::string& computer) {
  platform::UniqueRpcBinding binding;
  platform::UniqueRpcString text;
  std::string address = "\\\\" + computer;
  if (RpcStringBindingComposeA(nullptr, reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncacn_np")),
                               reinterpret_cast<RPC_CSTR>(&address[0]), nullptr, nullptr,
                               text.put()) == RPC_S_OK)
    RpcBindingFromStringBindingA(text.get(), binding.put());
  return binding;
}

struct RawResult {
  bool returned = false;  // false: the call raised
  DWORD code = 0;         // the result, or the exception's code
};

inline RawResult RawFind(handle_t binding, long requiredKB, char* letter) {
  struct Call {
    handle_t binding;
    long kb;
    char* letter;
    error_status_t result;
  } call = {binding, requiredKB, letter, 0};
  RawResult r;
  DWORD code = 0;
  r.returned = platform::CallGuarded(
      [](void* c) {
        Call* p = static_cast<Call*>(c);
        p->result = Stub_RPCFindFirstHardDrive(p->binding, p->kb, p->letter);
      },
      &call, &code);
  r.code = r.returned ? call.result : code;
  return r;
}

inline RawResult RawLaunch(handle_t binding, const char* host, const char* dir, const char* command,
                           const TargetAccount& account) {
  struct Call {
    handle_t binding;
    const char *host, *dir, *command;
    const TargetAccount* account;
    error_status_t result;
  } call = {binding, host, dir, command, &account, 0};
  RawResult r;
  DWORD code = 0;
  r.returned = platform::CallGuarded(
      [](void* c) {
        Call* p = static_cast<Call*>(c);
        p->result = Stub_RPCLaunchSetup(p->binding, p->host, p->dir, p->command, *p->account);
      },
      &call, &code);
  r.code = r.returned ? call.result : code;
  return r;
}

}  // namespace agenttest

namespace agenttest {

// The same binding, authenticated as user ("DOMAIN\user" or "user") at level.
inline platform::UniqueRpcBinding AuthBinding(const std::string& computer, const std::string& account,
                                              std::string password,
                                              unsigned long level = RPC_C_AUTHN_LEVEL_PKT_INTEGRITY) {
  platform::UniqueRpcBinding binding = PlainBinding(computer);
  std::string domain = computer, user = account;
  const size_t slash = account.find('\\');
  if (slash != std::string::npos) {
    domain = account.substr(0, slash);
    user = account.substr(slash + 1);
  }
  SEC_WINNT_AUTH_IDENTITY_A id = {};
  id.User = reinterpret_cast<unsigned char*>(&user[0]);
  id.UserLength = static_cast<unsigned long>(user.size());
  id.Domain = reinterpret_cast<unsigned char*>(&domain[0]);
  id.DomainLength = static_cast<unsigned long>(domain.size());
  id.Password = reinterpret_cast<unsigned char*>(&password[0]);
  id.PasswordLength = static_cast<unsigned long>(password.size());
  id.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
  if (binding && RpcBindingSetAuthInfoA(binding.get(), nullptr, level, RPC_C_AUTHN_WINNT, &id,
                                        RPC_C_AUTHZ_NONE) != RPC_S_OK)
    binding.reset();
  return binding;
}

}  // namespace agenttest
