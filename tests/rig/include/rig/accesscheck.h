#pragma once
// AccessCheck with Windows' reading of the DACL, for one module under test.
// Wine 8 maps generic rights found inside ACEs through the caller's mapping;
// Windows does not: only the desired access is mapped (by the caller), and an
// ACE granting GENERIC_ALL grants no specific right at all. A descriptor built
// for Wine's reading would refuse everybody on Windows.
//
//   ASSERT_EQ(rig::UseWindowsAccessCheck(GetModuleHandleA("instkit.dll")), 1);
//
// Rules kept: generic bits in the desired access fail with
// ERROR_GENERIC_NOT_MAPPED; a descriptor without owner or group fails with
// ERROR_INVALID_SECURITY_DESCR; no DACL grants everything asked; otherwise
// the ACEs (allowed and denied, not inherit-only) are read in order for SIDs
// the token holds enabled (CheckTokenMembership), the masks as they stand.
// Privileges are not consulted (the set comes back empty).
#include <windows.h>

#include "rig/imports.h"

namespace rig {

inline BOOL WINAPI WindowsAccessCheck(PSECURITY_DESCRIPTOR sd, HANDLE token, DWORD desired, PGENERIC_MAPPING,
                                      PPRIVILEGE_SET privileges, LPDWORD privilegesLength, LPDWORD granted,
                                      LPBOOL status) {
  if (sd == nullptr || granted == nullptr || status == nullptr || privilegesLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (desired & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL)) {
    SetLastError(ERROR_GENERIC_NOT_MAPPED);
    return FALSE;
  }
  PSID owner = nullptr, group = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr ||
      !GetSecurityDescriptorGroup(sd, &group, &defaulted) || group == nullptr) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  if (*privilegesLength < sizeof(PRIVILEGE_SET)) {
    *privilegesLength = sizeof(PRIVILEGE_SET);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (privileges != nullptr) {
    privileges->PrivilegeCount = 0;
    privileges->Control = 0;
  }
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return FALSE;
  DWORD allowed = 0, denied = 0;
  if (!present || dacl == nullptr) {
    allowed = desired;
  } else {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACE_HEADER* header = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return FALSE;
      if (header->AceFlags & INHERIT_ONLY_ACE) continue;
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      BOOL member = FALSE;
      if (!CheckTokenMembership(token, &ace->SidStart, &member)) return FALSE;
      if (!member) continue;
      DWORD open = desired & ~(allowed | denied);
      if (header->AceType == ACCESS_DENIED_ACE_TYPE)
        denied |= ace->Mask & open;
      else
        allowed |= ace->Mask & open;
    }
  }
  if ((allowed & desired) == desired && desired != 0) {
    *granted = desired;
    *status = TRUE;
  } else {
    *granted = 0;
    *status = FALSE;
    SetLastError(ERROR_ACCESS_DENIED);
  }
  return TRUE;
}

// Binds the module's AccessCheck import to the function above; answers the
// slots bound (1), 0 when the module does not import it, -1 for no image.
inline int UseWindowsAccessCheck(HMODULE module) {
  return BindImports(module, "advapi32.dll", [](const char* name) -> void* {
    return lstrcmpA(name, "AccessCheck") == 0 ? reinterpret_cast<void*>(&WindowsAccessCheck) : nullptr;
  });
}

}  // namespace rig
