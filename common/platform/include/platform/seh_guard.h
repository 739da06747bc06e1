#pragma once
// A structured-exception guard for code that reports failures by raising
// (the RPC runtime's client stubs do: no endpoint 1753, server unavailable
// 1722, access denied 5, ...). g++ has no __try, so the guard installs its own
// frame on the thread's exception chain (i686 only).
//
// The body must not own objects with destructors across a raise: frames of C++
// code between the guard and the raise are left without running destructors.
// Frames registered by system code (the stubs' cleanup handlers) are unwound.
#include <type_traits>

#include <windows.h>

namespace platform {

using GuardedBody = void (*)(void* context);

// Runs body(context). Returns true when it returned normally; false when an
// exception was raised inside it, with the exception's code in *exceptionCode
// (when not null). Nothing escapes.
bool CallGuarded(GuardedBody body, void* context, DWORD* exceptionCode);

// The same for any callable: CallGuarded([&] { ... }, &code).
template <typename F>
bool CallGuarded(F&& body, DWORD* exceptionCode) {
  using Fn = typename std::remove_reference<F>::type;
  return CallGuarded([](void* c) { (*static_cast<Fn*>(c))(); },
                     static_cast<void*>(&body), exceptionCode);
}

}  // namespace platform
