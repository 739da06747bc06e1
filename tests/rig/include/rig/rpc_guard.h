#pragma once
// Catches the exceptions that RPC stubs raise (widl's stubs map no failure
// into a result), for test code built with g++, which has no __try: an SEH
// frame of its own on fs:[0], unwound with RtlUnwind and left by
// __builtin_longjmp. Test-only: the product has its own guard.
#include <windows.h>

#include <utility>

namespace rig {
namespace detail {

struct GuardFrame {
  GuardFrame* prev;
  void* handler;
  void* jump[5];  // __builtin_setjmp's buffer
  volatile DWORD code;
};

inline void* CurrentSehFrame() {
  void* p;
  asm volatile("movl %%fs:0, %0" : "=r"(p));
  return p;
}

inline void SetSehFrame(void* p) { asm volatile("movl %0, %%fs:0" : : "r"(p) : "memory"); }

extern "C" inline EXCEPTION_DISPOSITION __cdecl rig_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                                  void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  auto* f = static_cast<GuardFrame*>(frame);
  f->code = record->ExceptionCode;
  RtlUnwind(frame, nullptr, record, nullptr);
  __builtin_longjmp(f->jump, 1);
}

}  // namespace detail

// Runs fn(); returns 0, or the code of the exception raised inside it (an RPC
// status such as 5, 1722, 1726, or any other exception code).
template <typename Fn>
__attribute__((noinline)) DWORD RpcGuard(Fn&& fn) {
  detail::GuardFrame frame;
  frame.code = 0;
  frame.prev = static_cast<detail::GuardFrame*>(detail::CurrentSehFrame());
  frame.handler = reinterpret_cast<void*>(&detail::rig_guard_handler);
  if (__builtin_setjmp(frame.jump)) {
    detail::SetSehFrame(frame.prev);
    return frame.code;
  }
  detail::SetSehFrame(&frame);
  std::forward<Fn>(fn)();
  detail::SetSehFrame(frame.prev);
  return 0;
}

}  // namespace rig
