#pragma once
// A clock of the test's own for instkit's bounded waits: instkit.dll's
// GetTickCount reads it, and its Sleep takes no time but advances it by the
// pause asked for. A test adds each slow call's round trip with Advance, so a
// bound can be checked without a timed test, and the tick count made to wrap.
#include <windows.h>

#include <gtest/gtest.h>

#include "rig/imports.h"

namespace instkit_test {

class FakeClock {
 public:
  explicit FakeClock(DWORD start) {
    now_ = start;
    module_ = GetModuleHandleA("instkit.dll");
    tick_ = rig::ReplaceImport(module_, "kernel32.dll", "GetTickCount", reinterpret_cast<void*>(&Tick));
    sleep_ = rig::ReplaceImport(module_, "kernel32.dll", "Sleep", reinterpret_cast<void*>(&Pause));
    EXPECT_NE(tick_, nullptr) << "instkit reads no clock";
    EXPECT_NE(sleep_, nullptr) << "instkit does not sleep";
  }
  ~FakeClock() {
    if (tick_ != nullptr) rig::ReplaceImport(module_, "kernel32.dll", "GetTickCount", tick_);
    if (sleep_ != nullptr) rig::ReplaceImport(module_, "kernel32.dll", "Sleep", sleep_);
  }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  static DWORD Now() { return now_; }
  static void Advance(DWORD ms) { now_ += ms; }

 private:
  static DWORD WINAPI Tick() { return now_; }
  static VOID WINAPI Pause(DWORD ms) { now_ += ms; }

  static inline DWORD now_ = 0;
  HMODULE module_ = nullptr;
  void* tick_ = nullptr;
  void* sleep_ = nullptr;
};

}  // namespace instkit_test
