#include "platform/seh_guard.h"

#if !defined(__i386__)
#error "The exception guard is written for the i686 frame-based exception chain"
#endif

namespace platform {
namespace {

// One frame on the chain that fs:[0] heads. The registration record must come
// first: the system hands the handler a pointer to it as the establisher frame.
struct GuardFrame {
  EXCEPTION_REGISTRATION_RECORD record;
  void* resume[5];  // __builtin_setjmp buffer: frame pointer, resume label, stack pointer
  DWORD code;
};

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* exception, void* establisher,
                                           CONTEXT*, void*) {
  // The second pass of an unwind that some outer frame started is not ours.
  if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  GuardFrame* frame = static_cast<GuardFrame*>(establisher);
  frame->code = exception->ExceptionCode;
  // Let every frame registered after ours (the runtime's own cleanup handlers)
  // run its unwind pass; on return fs:[0] points at our frame again.
  RtlUnwind(&frame->record, nullptr, exception, nullptr);
  __builtin_longjmp(frame->resume, 1);
}

inline EXCEPTION_REGISTRATION_RECORD* ChainHead() {
  EXCEPTION_REGISTRATION_RECORD* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

inline void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

}  // namespace

// Not inlined: the resume buffer holds this function's frame, which must stay
// the one frame that both returns of __builtin_setjmp come back to.
__attribute__((noinline)) bool CallGuarded(GuardedBody body, void* context, DWORD* exceptionCode) {
  GuardFrame frame;
  frame.code = 0;
  frame.record.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&GuardHandler);
  frame.record.Next = ChainHead();
  SetChainHead(&frame.record);

  // Read again after the jump back, so it must live in memory.
  volatile bool returned = false;
  if (__builtin_setjmp(frame.resume) == 0) {
    body(context);
    returned = true;
  }
  // Both ways we arrive with our frame at the head of the chain.
  SetChainHead(frame.record.Next);
  if (!returned && exceptionCode) *exceptionCode = frame.code;
  if (returned && exceptionCode) *exceptionCode = 0;
  return returned;
}

}  // namespace platform
