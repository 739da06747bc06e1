#pragma once
// Raw calls through the client stubs for the tests: the product's wrappers
// always authenticate, these bindings may not.
#include <cstring>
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

namespace agenttest {

// A peer written from the interface definition alone, below the stubs: the
// request's stub data goes out as given and the answer's comes back as sent.
struct RawAnswer {
  RPC_STATUS status = RPC_S_OK;  // the runtime's result (a fault's code)
  std::string bytes;             // the answer's stub data
  unsigned long dataRepresentation = 0;
};

inline RawAnswer SendRawRequest(handle_t binding, unsigned int procedure, const std::string& request) {
  // SetupLauncher 1.0 over NDR 2.0.
  static RPC_CLIENT_INTERFACE setupLauncher = {
      sizeof(RPC_CLIENT_INTERFACE),
      {{0x5d3c91e2, 0x47a8, 0x4f06, {0xb2, 0xd9, 0x71, 0xc4, 0xe8, 0xa0, 0x6f, 0x35}}, {1, 0}},
      {{0x8a885d04, 0x1ceb, 0x11c9, {0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60}}, {2, 0}},
      nullptr, 0, nullptr, 0, nullptr, 0};
  RawAnswer answer;
  RPC_MESSAGE message = {};
  message.Handle = binding;
  message.DataRepresentation = NDR_LOCAL_DATA_REPRESENTATION;
  message.ProcNum = procedure;
  message.RpcInterfaceInformation = &setupLauncher;
  message.BufferLength = static_cast<unsigned int>(request.size());
  answer.status = I_RpcGetBuffer(&message);
  if (answer.status != RPC_S_OK) return answer;
  std::memcpy(message.Buffer, request.data(), request.size());
  answer.status = I_RpcSendReceive(&message);
  if (answer.status == RPC_S_OK) {
    answer.bytes.assign(static_cast<const char*>(message.Buffer), message.BufferLength);
    answer.dataRepresentation = message.DataRepresentation;
  }
  I_RpcFreeBuffer(&message);
  return answer;
}

}  // namespace agenttest
