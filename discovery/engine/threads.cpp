#include "threads.h"

#include <process.h>

namespace beaconet {

DiscoveryThread::DiscoveryThread() {
  stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (stop_ == nullptr) error_ = GetLastError();
  done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (done_ == nullptr) error_ = GetLastError();
}

DiscoveryThread::~DiscoveryThread() {
  if (stop_) CloseHandle(stop_);
  if (done_) CloseHandle(done_);
  if (thread_) CloseHandle(thread_);
}

void DiscoveryThread::Wait() {
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

BOOL DiscoveryThread::Start() { return StartEx(0, 0, nullptr); }

BOOL DiscoveryThread::StartEx(DWORD creationFlags, unsigned stackSize, SECURITY_ATTRIBUTES* security) {
  if (stop_ == nullptr || done_ == nullptr) return FALSE;
  if (thread_ != nullptr) return FALSE;  // an object runs its thread at most once at a time
  unsigned id = 0;
  // The C run time's own thread start, so its per-thread data is set up and
  // freed with the thread.
  uintptr_t h = _beginthreadex(security, stackSize, &DiscoveryThread::ThreadProc, this, creationFlags, &id);
  if (h == 0) {
    error_ = GetLastError();
    if (error_ == 0) error_ = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    thread_ = reinterpret_cast<HANDLE>(h);
    threadId_ = id;
  }
  OnStart();
  return error_ == 0 ? TRUE : FALSE;
}

DWORD DiscoveryThread::Resume() {
  if (thread_) ResumeThread(thread_);
  return 0;
}

unsigned __stdcall DiscoveryThread::ThreadProc(void* self) {
  DiscoveryThread* t = static_cast<DiscoveryThread*>(self);
  const DWORD result = t->Run();
  SetEvent(t->done_);
  _endthreadex(result);
  return result;
}

void DiscoveryThread::Stop() {
  if (stop_) SetEvent(stop_);
  if (thread_ == nullptr) return;
  DWORD code = 0;
  if (GetExitCodeThread(thread_, &code) && code == STILL_ACTIVE) {
    SetThreadPriority(thread_, THREAD_PRIORITY_ABOVE_NORMAL);
    // A thread started suspended and never resumed would never end.
    while (ResumeThread(thread_) > 1) {
    }
    // The thread's own handle, not only the done event: a thread that ended
    // without setting the event (terminated, or its Run threw) is still seen.
    WaitForSingleObject(thread_, INFINITE);
  }
  CloseHandle(thread_);
  thread_ = nullptr;
}

BOOL DiscoveryThread::StopWithin(DWORD milliseconds) {
  if (stop_) SetEvent(stop_);
  if (thread_ == nullptr) return FALSE;
  BOOL terminated = FALSE;
  DWORD code = 0;
  if (GetExitCodeThread(thread_, &code) && code == STILL_ACTIVE) {
    SetThreadPriority(thread_, THREAD_PRIORITY_ABOVE_NORMAL);
    if (WaitForSingleObject(thread_, milliseconds) == WAIT_TIMEOUT) {
      TerminateThread(thread_, static_cast<DWORD>(-1));
      WaitForSingleObject(thread_, INFINITE);
      terminated = TRUE;
    }
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  return terminated;
}

HandleLock::~HandleLock() {
  if (handle_) CloseHandle(handle_);
}

NamedMutexLock::NamedMutexLock(BOOL initialOwner, const char* name, SECURITY_ATTRIBUTES* security) {
  handle_ = CreateMutexA(security, initialOwner, name);
  if (handle_ == nullptr) {
    handle_ = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
    if (handle_ == nullptr) throw static_cast<unsigned long>(GetLastError());
  }
}

BOOL NamedMutexLock::Lock(DWORD milliseconds) {
  // An abandoned mutex is owned by this thread now: report it as taken so the
  // caller's unlock releases it, instead of keeping it for ever.
  const DWORD r = WaitForSingleObject(handle_, milliseconds);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED ? TRUE : FALSE;
}

BOOL NamedMutexLock::Unlock() { return ReleaseMutex(handle_); }

}  // namespace beaconet
