#pragma once
// RPC stubs report failures by raising (widl's stubs map none into a result);
// tests catch them with the product's own guard. Link platform_seh.
#include <windows.h>

#include <utility>

#include "platform/seh_guard.h"

namespace rig {

// Runs fn(); returns 0, or the code of the exception raised inside it (an RPC
// status such as 5, 1722, 1726, or any other exception code).
template <typename Fn>
DWORD RpcGuard(Fn&& fn) {
  DWORD code = 0;
  return platform::CallGuarded(std::forward<Fn>(fn), &code) ? 0 : code;
}

}  // namespace rig
