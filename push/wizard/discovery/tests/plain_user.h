#pragma once
// A user who is no administrator, for one module. Wine grants every right of
// the service manager to everyone, so Windows' refusal stands in at the
// module's imports of advapi32.
#include <windows.h>

#include "rig/imports.h"

namespace wizdisc {

const DWORD kUserManagerRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS |
                                 STANDARD_RIGHTS_READ;
const DWORD kUserServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                                 SERVICE_ENUMERATE_DEPENDENTS | SERVICE_USER_DEFINED_CONTROL |
                                 STANDARD_RIGHTS_READ;

namespace plain_user {

typedef SC_HANDLE(WINAPI* OpenSCManagerFn)(LPCSTR, LPCSTR, DWORD);
typedef SC_HANDLE(WINAPI* OpenServiceFn)(SC_HANDLE, LPCSTR, DWORD);
typedef BOOL(WINAPI* StartServiceFn)(SC_HANDLE, DWORD, LPCSTR*);

inline OpenSCManagerFn g_openSCManager = NULL;
inline OpenServiceFn g_openService = NULL;
inline StartServiceFn g_startService = NULL;

inline SC_HANDLE WINAPI UserOpenSCManager(LPCSTR machine, LPCSTR database, DWORD access) {
  if (access & ~kUserManagerRights) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
  }
  return g_openSCManager(machine, database, access);
}

inline SC_HANDLE WINAPI UserOpenService(SC_HANDLE manager, LPCSTR name, DWORD access) {
  if (access & ~kUserServiceRights) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
  }
  return g_openService(manager, name, access);
}

inline BOOL WINAPI UserStartService(SC_HANDLE, DWORD, LPCSTR*) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

}  // namespace plain_user

// How the refusal comes: at the open, as the default security gives it (any
// right beyond what a plain user has is denied with 5), or only at the start
// itself (StartServiceA answers 5 whatever handle it gets).
enum class Refusal { kAtOpen, kAtStart };

// Binds `module`'s imports for as long as the object lives.
class AsPlainUser {
 public:
  explicit AsPlainUser(HMODULE module = GetModuleHandleA(NULL), Refusal refusal = Refusal::kAtOpen)
      : module_(module) {
    using namespace plain_user;
    if (refusal == Refusal::kAtOpen) {
      g_openSCManager = reinterpret_cast<OpenSCManagerFn>(Bind("OpenSCManagerA", UserOpenSCManager));
      g_openService = reinterpret_cast<OpenServiceFn>(Bind("OpenServiceA", UserOpenService));
    } else {
      g_startService = reinterpret_cast<StartServiceFn>(Bind("StartServiceA", UserStartService));
    }
  }
  ~AsPlainUser() {
    using namespace plain_user;
    if (g_openSCManager) Bind("OpenSCManagerA", g_openSCManager);
    if (g_openService) Bind("OpenServiceA", g_openService);
    if (g_startService) Bind("StartServiceA", g_startService);
    g_openSCManager = NULL;
    g_openService = NULL;
    g_startService = NULL;
  }
  bool Active() const {
    return (plain_user::g_openSCManager != NULL && plain_user::g_openService != NULL) ||
           plain_user::g_startService != NULL;
  }

 private:
  template <typename Fn>
  void* Bind(const char* name, Fn function) {
    return rig::ReplaceImport(module_, "advapi32.dll", name, reinterpret_cast<void*>(function));
  }
  HMODULE module_;
};

}  // namespace wizdisc
