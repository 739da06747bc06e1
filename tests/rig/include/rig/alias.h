#pragma once
// Another name for this computer. In the test network every described
// computer runs in this one prefix, but Wine connects a remote registry only
// to this computer's own name (any other gives 53), names every process by the
// prefix's computer name, and opens only \\.\mailslot\X. A program that plays
// a described computer binds these calls in one module's imports, so that the
// module sees the computer it stands for; the module itself is unchanged.
//
//   rig::RegistryAlias(module, "DEMOPC")   RegConnectRegistryA of DEMOPC (or
//                                          \\DEMOPC) connects to this prefix
//   rig::ComputerAlias(module, "DEMOPC")   the above, and GetComputerNameA
//                                          answers DEMOPC; a mailslot named by
//                                          this prefix's real name is the
//                                          local one, as on Windows
//
// rigalias.dll does RegistryAlias for instkit.dll of the process it is loaded
// into (tests load it into a program they started), with the name of the
// variable RIG_REGISTRY_ALIAS.
#include <windows.h>

#include <cstring>
#include <string>

#include "rig/imports.h"

namespace rig {

namespace alias_detail {
inline char g_alias[MAX_COMPUTERNAME_LENGTH + 1] = "";
inline char g_self[MAX_COMPUTERNAME_LENGTH + 1] = "";

inline bool IsAlias(const char* machine) {
  if (machine == nullptr) return false;
  while (*machine == '\\') ++machine;
  return g_alias[0] != '\0' && lstrcmpiA(machine, g_alias) == 0;
}

inline LONG WINAPI ConnectRegistry(LPCSTR machine, HKEY hive, PHKEY result) {
  return RegConnectRegistryA(IsAlias(machine) ? nullptr : machine, hive, result);
}

inline BOOL WINAPI ComputerName(LPSTR buffer, LPDWORD size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD length = static_cast<DWORD>(std::strlen(g_alias));
  if (buffer == nullptr || *size <= length) {
    *size = length + 1;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, g_alias, length + 1);
  *size = length;
  return TRUE;
}

// \\<this prefix's name>\mailslot\X and \\<alias>\mailslot\X are \\.\mailslot\X.
inline HANDLE WINAPI OpenFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                              DWORD flags, HANDLE templ) {
  std::string local;
  if (name != nullptr && name[0] == '\\' && name[1] == '\\') {
    const char* host = name + 2;
    const char* slash = std::strchr(host, '\\');
    if (slash != nullptr && _strnicmp(slash, "\\mailslot\\", 10) == 0) {
      const std::string computer(host, slash - host);
      if (lstrcmpiA(computer.c_str(), g_self) == 0 || lstrcmpiA(computer.c_str(), g_alias) == 0) {
        local = std::string("\\\\.") + slash;
        name = local.c_str();
      }
    }
  }
  return CreateFileA(name, access, share, sa, disposition, flags, templ);
}

inline bool Remember(const char* alias) {
  if (alias == nullptr || std::strlen(alias) > MAX_COMPUTERNAME_LENGTH) return false;
  lstrcpynA(g_alias, alias, sizeof g_alias);
  DWORD size = sizeof g_self;
  if (g_self[0] == '\0' && !GetComputerNameA(g_self, &size)) g_self[0] = '\0';
  return true;
}
}  // namespace alias_detail

// Answers how many import slots were bound (0: the module imports none of
// them; -1: no module, or a name longer than a computer name).
inline int RegistryAlias(HMODULE module, const char* alias) {
  if (module == nullptr || !alias_detail::Remember(alias)) return -1;
  return BindImports(module, "advapi32.dll", [](const char* name) -> void* {
    return std::strcmp(name, "RegConnectRegistryA") == 0 ? reinterpret_cast<void*>(&alias_detail::ConnectRegistry)
                                                         : nullptr;
  });
}

inline int ComputerAlias(HMODULE module, const char* alias) {
  const int registry = RegistryAlias(module, alias);
  if (registry < 0) return -1;
  const int kernel = BindImports(module, "kernel32.dll", [](const char* name) -> void* {
    if (std::strcmp(name, "GetComputerNameA") == 0) return reinterpret_cast<void*>(&alias_detail::ComputerName);
    if (std::strcmp(name, "CreateFileA") == 0) return reinterpret_cast<void*>(&alias_detail::OpenFile);
    return nullptr;
  });
  return kernel < 0 ? -1 : registry + kernel;
}

}  // namespace rig
