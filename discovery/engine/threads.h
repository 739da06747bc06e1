#pragma once
// The engine's thread class and its lock family.
#include <windows.h>

namespace beaconet {

class DiscoveryThread {
 public:
  DiscoveryThread();
  virtual ~DiscoveryThread();
  DiscoveryThread(const DiscoveryThread&) = delete;
  DiscoveryThread& operator=(const DiscoveryThread&) = delete;

  virtual void Wait();
  virtual int OnStart() = 0;
  virtual DWORD Run() = 0;

  BOOL Start();
  BOOL StartEx(DWORD creationFlags, unsigned stackSize, SECURITY_ATTRIBUTES* security);
  DWORD Resume();
  void Stop();
  BOOL StopWithin(DWORD milliseconds);

  DWORD Error() const { return error_; }
  HANDLE StopEvent() const { return stop_; }
  HANDLE DoneEvent() const { return done_; }
  HANDLE Thread() const { return thread_; }
  DWORD ThreadId() const { return threadId_; }

 protected:
  static unsigned __stdcall ThreadProc(void* self);

  DWORD error_ = 0;
  HANDLE stop_ = nullptr;
  HANDLE done_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
};

class HandleLock {
 public:
  HandleLock() = default;
  virtual ~HandleLock();
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;
  virtual BOOL Lock(DWORD milliseconds) = 0;
  virtual BOOL Unlock() = 0;

 protected:
  HANDLE handle_ = nullptr;
};

class CriticalSectionLock : public HandleLock {
 public:
  CriticalSectionLock() { InitializeCriticalSection(&section_); }
  ~CriticalSectionLock() override { DeleteCriticalSection(&section_); }
  BOOL Lock(DWORD) override {
    EnterCriticalSection(&section_);
    return TRUE;
  }
  BOOL Unlock() override {
    LeaveCriticalSection(&section_);
    return TRUE;
  }

 private:
  CRITICAL_SECTION section_;
};

// A mutex shared by name across processes. Construction throws the Win32 error
// (unsigned long) when the mutex can be neither created nor opened.
class NamedMutexLock : public HandleLock {
 public:
  NamedMutexLock(BOOL initialOwner, const char* name, SECURITY_ATTRIBUTES* security);
  BOOL Lock(DWORD milliseconds) override;
  BOOL Unlock() override;
};

// Lock without limit for one scope; the unlock runs on every way out.
class LockGuard {
 public:
  explicit LockGuard(HandleLock& lock) : lock_(lock), held_(lock.Lock(INFINITE) != FALSE) {}
  ~LockGuard() {
    if (held_) lock_.Unlock();
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  bool Held() const { return held_; }

 private:
  HandleLock& lock_;
  bool held_;
};

}  // namespace beaconet
