/*
 * Drives CallGuarded with software exceptions, an access violation, nested guards, a frame
 * registered by the body and several threads. Several tests note the head of the thread's
 * exception chain, run a body that raises, then check the reported code and that the head is the
 * same again. A guard that stayed linked would leave the chain pointing into a stack frame that is
 * gone.
 */
#include "platform/seh_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

EXCEPTION_REGISTRATION_RECORD* ChainHead() {
  EXCEPTION_REGISTRATION_RECORD* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

// Has the GuardedBody signature, so the exception code travels through the context pointer.
void Raise(void* code) { RaiseException(*static_cast<DWORD*>(code), 0, 0, nullptr); }

// The failures the RPC client runtime raises, and a few of the system's own.
TEST(SehGuard, CatchesEachRaisedCodeAndRestoresTheChain) {
  // RaiseException clears bit 28 of the code it is given. 0xE0000001 has that bit clear, so it
  // comes back unchanged and can be compared directly.
  const DWORD codes[] = {RPC_S_SERVER_UNAVAILABLE, RPC_S_CALL_FAILED, ERROR_ACCESS_DENIED,
                         ERROR_NOACCESS,           EPT_S_NOT_REGISTERED, RPC_X_NULL_REF_POINTER,
                         RPC_S_SEC_PKG_ERROR,      RPC_S_CALL_FAILED_DNE, 0xE0000001};
  for (DWORD code : codes) {
    EXCEPTION_REGISTRATION_RECORD* before = ChainHead();
    // Starts at a value that is not in the list, so a code the guard failed to store is noticed.
    DWORD seen = 0xFFFFFFFF;
    DWORD raise = code;
    EXPECT_FALSE(platform::CallGuarded(&Raise, &raise, &seen)) << code;
    EXPECT_EQ(seen, code);
    EXPECT_EQ(ChainHead(), before) << code;
  }
}

TEST(SehGuard, NormalReturnRunsTheBodyOnceAndReportsNoCode) {
  int calls = 0;
  // Not zero, so the check below proves that the guard writes 0 on a normal return.
  DWORD seen = 77;
  EXCEPTION_REGISTRATION_RECORD* before = ChainHead();
  EXPECT_TRUE(platform::CallGuarded([&] { ++calls; }, &seen));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(ChainHead(), before);
}

TEST(SehGuard, CatchesAHardwareFault) {
  DWORD seen = 0;
  EXPECT_FALSE(platform::CallGuarded(
      [] {
        // Without volatile the compiler could drop or replace the store, and no fault would occur.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
      },
      &seen));
  EXPECT_EQ(seen, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

TEST(SehGuard, InnerGuardCatchesAndOuterSeesANormalReturn) {
  // Each starting value is the opposite of the expected result, so each variable must really be
  // written.
  DWORD outer = 1, inner = 0;
  bool innerReturned = true;
  EXPECT_TRUE(platform::CallGuarded(
      [&] {
        DWORD code = RPC_S_SERVER_UNAVAILABLE;
        innerReturned = platform::CallGuarded(&Raise, &code, &inner);
      },
      &outer));
  EXPECT_FALSE(innerReturned);
  EXPECT_EQ(inner, static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(outer, 0u);
}

// A frame registered inside the body, as the runtime's stubs do for their
// cleanup: it must see the search pass and then its unwind pass.
std::vector<DWORD> g_innerPasses;

EXCEPTION_DISPOSITION __cdecl RecordingHandler(EXCEPTION_RECORD* rec, void*, CONTEXT*, void*) {
  // Keeps just the two unwind bits: 0 marks the search pass, anything else the unwind pass.
  g_innerPasses.push_back(rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND));
  return ExceptionContinueSearch;
}

__attribute__((noinline)) void RaiseUnderOwnFrame(void*) {
  // The record lives on this function's stack, deeper than the guard's frame. The guard jumps
  // straight out of the raise, so it is RtlUnwind that takes this record off the chain.
  EXCEPTION_REGISTRATION_RECORD own;
  own.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&RecordingHandler);
  own.Next = ChainHead();
  asm volatile("movl %0, %%fs:0" : : "r"(&own) : "memory");
  RaiseException(RPC_S_CALL_FAILED, 0, 0, nullptr);
  asm volatile("movl %0, %%fs:0" : : "r"(own.Next) : "memory");  // not reached
}

TEST(SehGuard, UnwindsFramesRegisteredInsideTheBody) {
  g_innerPasses.clear();
  EXCEPTION_REGISTRATION_RECORD* before = ChainHead();
  DWORD seen = 0;
  EXPECT_FALSE(platform::CallGuarded(&RaiseUnderOwnFrame, nullptr, &seen));
  EXPECT_EQ(seen, static_cast<DWORD>(RPC_S_CALL_FAILED));
  // The search reaches this inner record first and then the guard, whose handler starts the unwind
  // that calls the record a second time.
  ASSERT_EQ(g_innerPasses.size(), 2u);
  EXPECT_EQ(g_innerPasses[0], 0u);
  EXPECT_NE(g_innerPasses[1] & EXCEPTION_UNWINDING, 0u);
  EXPECT_EQ(ChainHead(), before);
}

// Many raises in a row leave the stack where it was (no frame is leaked).
TEST(SehGuard, RepeatedRaisesKeepTheStackAndChain) {
  EXCEPTION_REGISTRATION_RECORD* before = ChainHead();
  void* spBefore = __builtin_frame_address(0);
  // The count makes small losses add up: 100 bytes left behind per raise would use 1,000,000 bytes
  // of stack.
  for (int i = 0; i < 10000; ++i) {
    DWORD code = ERROR_ACCESS_DENIED, seen = 0;
    ASSERT_FALSE(platform::CallGuarded(&Raise, &code, &seen));
    ASSERT_EQ(seen, code);
  }
  EXPECT_EQ(__builtin_frame_address(0), spBefore);
  EXPECT_EQ(ChainHead(), before);
}

// Guards on several threads at once: each thread has its own chain.
DWORD WINAPI RaiseManyTimes(void* failures) {
  for (int i = 0; i < 2000; ++i) {
    DWORD code = RPC_S_SERVER_UNAVAILABLE, seen = 0;
    // Both a normal return and a wrong code count as failures; the counter is shared by the
    // threads, hence the interlocked increment.
    if (platform::CallGuarded(&Raise, &code, &seen) || seen != code)
      InterlockedIncrement(static_cast<LONG*>(failures));
  }
  return 0;
}

TEST(SehGuard, WorksOnSeveralThreadsAtOnce) {
  LONG failures = 0;
  HANDLE threads[4];
  for (HANDLE& t : threads) {
    t = CreateThread(nullptr, 0, &RaiseManyTimes, &failures, 0, nullptr);
    ASSERT_NE(t, nullptr);
  }
  // The threads write to failures on this stack, so all must end before it is read.
  WaitForMultipleObjects(4, threads, TRUE, INFINITE);
  for (HANDLE t : threads) CloseHandle(t);
  EXPECT_EQ(failures, 0);
}

}  // namespace
