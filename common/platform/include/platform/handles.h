/*
 * Each holder owns one handle and asks its traits struct what an empty handle looks like, whether
 * a value is open and which call closes it. Ownership is moved, not copied: release() gives the
 * handle up unclosed, while reset(), put(), move assignment and the destructor close what is held
 * first.
 */
#pragma once
// RAII holders for the platform's handles, so no path forgets a close.
#include <windows.h>
#include <winsvc.h>

namespace platform {

template <typename H, typename Traits>
class Holder {
 public:
  Holder() = default;
  explicit Holder(H h) : h_(h) {}
  ~Holder() { reset(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  Holder(Holder&& o) noexcept : h_(o.release()) {}
  Holder& operator=(Holder&& o) noexcept {
    // The source is emptied before this holder takes the handle, so two holders never close the
    // same one.
    if (this != &o) reset(o.release());
    return *this;
  }

  H get() const { return h_; }
  explicit operator bool() const { return Traits::valid(h_); }
  H release() {
    H h = h_;
    h_ = Traits::invalid();
    return h;
  }
  void reset(H h = Traits::invalid()) {
    // Pass a handle other than the one held: the held one is closed before h is stored.
    if (Traits::valid(h_)) Traits::close(h_);
    h_ = h;
  }
  // For out-parameters of the create and open calls.
  H* put() {
    // The callee overwrites h_ directly, so an open handle left there would leak.
    reset();
    return &h_;
  }

 private:
  H h_ = Traits::invalid();
};

struct KernelHandleTraits {  // CreateEvent, CreateMutex, OpenProcess ...: NULL is invalid
  static HANDLE invalid() { return nullptr; }
  // Both failure values count as empty, so a handle from either family of calls can be tested. The
  // pseudo-handle of GetCurrentProcess equals INVALID_HANDLE_VALUE and is thus not closed.
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFile, CreateMailslot: INVALID_HANDLE_VALUE is invalid
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { CloseHandle(h); }
};
struct FindHandleTraits {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  // Search handles from FindFirstFile must go to FindClose, not CloseHandle.
  static void close(HANDLE h) { FindClose(h); }
};
struct RegKeyTraits {
  static HKEY invalid() { return nullptr; }
  static bool valid(HKEY h) { return h != nullptr; }
  static void close(HKEY h) { RegCloseKey(h); }
};
struct ServiceHandleTraits {
  static SC_HANDLE invalid() { return nullptr; }
  static bool valid(SC_HANDLE h) { return h != nullptr; }
  static void close(SC_HANDLE h) { CloseServiceHandle(h); }
};
struct ModuleTraits {
  static HMODULE invalid() { return nullptr; }
  static bool valid(HMODULE h) { return h != nullptr; }
  static void close(HMODULE h) { FreeLibrary(h); }
};

using UniqueHandle = Holder<HANDLE, KernelHandleTraits>;
using UniqueFile = Holder<HANDLE, FileHandleTraits>;
using UniqueFind = Holder<HANDLE, FindHandleTraits>;
using UniqueKey = Holder<HKEY, RegKeyTraits>;
using UniqueService = Holder<SC_HANDLE, ServiceHandleTraits>;
using UniqueModule = Holder<HMODULE, ModuleTraits>;

}  // namespace platform
