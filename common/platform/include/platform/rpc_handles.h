/*
 * Supplies traits that let Holder free RPC bindings and runtime-allocated strings, with NULL as
 * the empty value.
 */
#pragma once
// RAII holders for the RPC runtime's binding handles and strings.
#include <rpc.h>

#include "platform/handles.h"

namespace platform {

struct RpcBindingTraits {
  static RPC_BINDING_HANDLE invalid() { return nullptr; }
  static bool valid(RPC_BINDING_HANDLE h) { return h != nullptr; }
  // The runtime wants the handle's address and sets it to NULL; that touches the local copy, and
  // Holder overwrites its own field afterwards.
  static void close(RPC_BINDING_HANDLE h) { RpcBindingFree(&h); }
};
struct RpcStringTraits {
  static RPC_CSTR invalid() { return nullptr; }
  static bool valid(RPC_CSTR s) { return s != nullptr; }
  static void close(RPC_CSTR s) { RpcStringFreeA(&s); }
};

using UniqueRpcBinding = Holder<RPC_BINDING_HANDLE, RpcBindingTraits>;
using UniqueRpcString = Holder<RPC_CSTR, RpcStringTraits>;

}  // namespace platform
