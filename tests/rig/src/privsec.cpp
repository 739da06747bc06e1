/*
 * Supplies replacements for four advapi32 calls that create, change, read and free private object
 * security descriptors, and binds them into a given module's imports. Each call that reads a
 * descriptor splits it into Parts, replaces or selects some of them, and has SelfRelative put them
 * together again. Stored descriptors are single blocks in the process heap, made by HeapCopy, so
 * the four functions belong together: a block from one is freed by another. The parent descriptor
 * is ignored, so nothing is inherited.
 */
#include "rig/privsec.h"
#include "rig/imports.h"

#include <cstring>
#include <vector>

namespace rig {
namespace {

// The parts of a descriptor, each kept in its own copy.
struct Parts {
  // The flags keep two cases apart that both leave the vector empty: no list at all, and a list
  // that is present but null. A null DACL grants everyone full access, so the difference must
  // survive a round trip.
  bool dacl_present = false, sacl_present = false;
  std::vector<BYTE> dacl, sacl, owner, group;

  PACL Dacl() { return dacl.empty() ? nullptr : reinterpret_cast<PACL>(&dacl[0]); }
  PACL Sacl() { return sacl.empty() ? nullptr : reinterpret_cast<PACL>(&sacl[0]); }
  PSID Owner() { return owner.empty() ? nullptr : &owner[0]; }
  PSID Group() { return group.empty() ? nullptr : &group[0]; }
};

// Copies all AclSize bytes and changes only the copy, so the caller's list stays as it was. With a
// null mapping the masks are left alone too.
std::vector<BYTE> CopyAcl(PACL acl, const GENERIC_MAPPING* mapping) {
  std::vector<BYTE> out;
  if (!acl) return out;
  out.assign(reinterpret_cast<BYTE*>(acl), reinterpret_cast<BYTE*>(acl) + acl->AclSize);
  PACL copy = reinterpret_cast<PACL>(&out[0]);
  for (DWORD i = 0; mapping && i < copy->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(copy, i, reinterpret_cast<void**>(&ace))) break;
    // Allowed, denied, audit and alarm entries all begin with header and mask.
    if (ace->AceType <= SYSTEM_ALARM_ACE_TYPE) {
      // MapGenericMask wants a pointer it could write through, hence the local copy. It turns a
      // generic bit such as GENERIC_READ into the specific rights that the mapping names for it.
      GENERIC_MAPPING m = *mapping;
      MapGenericMask(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask, &m);
    }
  }
  return out;
}

// A null or invalid SID gives an empty vector, which Parts treats as a missing one.
std::vector<BYTE> CopySid(PSID sid) {
  std::vector<BYTE> out;
  if (sid && IsValidSid(sid)) out.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
  return out;
}

void TakeDacl(PSECURITY_DESCRIPTOR sd, const GENERIC_MAPPING* mapping, Parts* p) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted);
  p->dacl_present = present != FALSE;
  // The list pointer means something only when the descriptor has a DACL. If it has none, an older
  // copy in the parts is cleared.
  p->dacl = present ? CopyAcl(acl, mapping) : std::vector<BYTE>();
}

void TakeSacl(PSECURITY_DESCRIPTOR sd, const GENERIC_MAPPING* mapping, Parts* p) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  GetSecurityDescriptorSacl(sd, &present, &acl, &defaulted);
  p->sacl_present = present != FALSE;
  p->sacl = present ? CopyAcl(acl, mapping) : std::vector<BYTE>();
}

// The result points into the descriptor, so it must be copied before that block is changed or
// freed.
PSID Owner(PSECURITY_DESCRIPTOR sd) {
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  return GetSecurityDescriptorOwner(sd, &sid, &defaulted) ? sid : nullptr;
}

PSID Group(PSECURITY_DESCRIPTOR sd) {
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  return GetSecurityDescriptorGroup(sd, &sid, &defaulted) ? sid : nullptr;
}

Parts Take(PSECURITY_DESCRIPTOR sd) {
  Parts p;
  // No mapping here: Take reads stored objects, whose generic rights were already mapped when
  // their lists were put in.
  TakeDacl(sd, nullptr, &p);
  TakeSacl(sd, nullptr, &p);
  p.owner = CopySid(Owner(sd));
  p.group = CopySid(Group(sd));
  return p;
}

// Only TokenUser and TokenPrimaryGroup may be asked for, since anything but TokenUser is read as a
// primary group. The SID lies inside the local buffer and so has to be copied before the return.
std::vector<BYTE> TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  BYTE buffer[512];
  DWORD size = 0;
  if (!token || !GetTokenInformation(token, what, buffer, sizeof buffer, &size)) return std::vector<BYTE>();
  PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                               : reinterpret_cast<TOKEN_PRIMARY_GROUP*>(buffer)->PrimaryGroup;
  return CopySid(sid);
}

// The self-relative form of the parts that info names, in a process-heap
// block (what DestroyPrivateObjectSecurity frees).
std::vector<BYTE> SelfRelative(Parts& p, SECURITY_INFORMATION info) {
  // This absolute descriptor only points into the vectors of p, which must stay unchanged until
  // MakeSelfRelativeSD has copied them. Parts that are missing or not named by info are left
  // unset. HeapCopy moves the returned bytes to the heap.
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  if ((info & DACL_SECURITY_INFORMATION) && p.dacl_present) SetSecurityDescriptorDacl(&sd, TRUE, p.Dacl(), FALSE);
  if ((info & SACL_SECURITY_INFORMATION) && p.sacl_present) SetSecurityDescriptorSacl(&sd, TRUE, p.Sacl(), FALSE);
  if ((info & OWNER_SECURITY_INFORMATION) && p.Owner()) SetSecurityDescriptorOwner(&sd, p.Owner(), FALSE);
  if ((info & GROUP_SECURITY_INFORMATION) && p.Group()) SetSecurityDescriptorGroup(&sd, p.Group(), FALSE);
  DWORD size = 0;
  // The first call has no buffer and is meant to fail: it only reports the size needed. The second
  // one fills the buffer, and a failure there gives an empty result.
  MakeSelfRelativeSD(&sd, nullptr, &size);
  std::vector<BYTE> out(size);
  if (size == 0 || !MakeSelfRelativeSD(&sd, &out[0], &size)) out.clear();
  return out;
}

// Stored objects are built with all four parts, so a change to one keeps the others.
const SECURITY_INFORMATION kAll =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;

// Must use the process heap, because the set and destroy calls free the block there. Empty input
// gives null, which callers report as an error.
PSECURITY_DESCRIPTOR HeapCopy(const std::vector<BYTE>& bytes) {
  if (bytes.empty()) return nullptr;
  void* block = HeapAlloc(GetProcessHeap(), 0, bytes.size());
  if (block) memcpy(block, &bytes[0], bytes.size());
  return block;
}

BOOL WINAPI RigCreatePrivateObjectSecurity(PSECURITY_DESCRIPTOR /*parent*/, PSECURITY_DESCRIPTOR creator,
                                           PSECURITY_DESCRIPTOR* result, BOOL /*container*/, HANDLE token,
                                           PGENERIC_MAPPING mapping) {
  // A null creator is allowed: the object then has no lists, and its owner and group come from the
  // token.
  if (!result || (creator && !IsValidSecurityDescriptor(creator))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *result = nullptr;
  Parts p;
  if (creator) {
    TakeDacl(creator, mapping, &p);
    TakeSacl(creator, mapping, &p);
    p.owner = CopySid(Owner(creator));
    p.group = CopySid(Group(creator));
  }
  // The token only fills gaps; an owner or group named by the creator wins. If the token gives
  // none either, the part stays missing.
  if (p.owner.empty()) p.owner = TokenSid(token, TokenUser);
  if (p.group.empty()) p.group = TokenSid(token, TokenPrimaryGroup);
  *result = HeapCopy(SelfRelative(p, kAll));
  if (!*result) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Replaces just the parts that info names. A named DACL or SACL that the modification lacks is
// removed from the object, whereas a named owner or group that it lacks keeps its old value.
BOOL WINAPI RigSetPrivateObjectSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR modification,
                                        PSECURITY_DESCRIPTOR* object, PGENERIC_MAPPING mapping, HANDLE /*token*/) {
  if (!object || !*object || !modification || !IsValidSecurityDescriptor(modification)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Parts p = Take(*object);
  if (info & DACL_SECURITY_INFORMATION) TakeDacl(modification, mapping, &p);
  if (info & SACL_SECURITY_INFORMATION) TakeSacl(modification, mapping, &p);
  if ((info & OWNER_SECURITY_INFORMATION) && Owner(modification)) p.owner = CopySid(Owner(modification));
  if ((info & GROUP_SECURITY_INFORMATION) && Group(modification)) p.group = CopySid(Group(modification));
  PSECURITY_DESCRIPTOR changed = HeapCopy(SelfRelative(p, kAll));
  if (!changed) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // The old block is freed only once the new one exists, so a failure above leaves the object as
  // it was. The object's address changes, and pointers into the old block are no longer valid.
  HeapFree(GetProcessHeap(), 0, *object);
  *object = changed;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Works as the usual pair of calls. One with length 0 fails with ERROR_INSUFFICIENT_BUFFER but
// sets needed; a second one with that much room gets the descriptor, cut down to the parts that
// info names.
BOOL WINAPI RigGetPrivateObjectSecurity(PSECURITY_DESCRIPTOR object, SECURITY_INFORMATION info,
                                        PSECURITY_DESCRIPTOR result, DWORD length, PDWORD needed) {
  if (!object || !needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Parts p = Take(object);
  std::vector<BYTE> bytes = SelfRelative(p, info);
  *needed = static_cast<DWORD>(bytes.size());
  if (bytes.empty()) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  if (!result || length < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(result, &bytes[0], bytes.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI RigDestroyPrivateObjectSecurity(PSECURITY_DESCRIPTOR* object) {
  if (!object) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null object is accepted, and the pointer is cleared after the block is freed, so destroying
  // it twice through the same variable does no harm.
  if (*object) HeapFree(GetProcessHeap(), 0, *object);
  *object = nullptr;
  return TRUE;
}

// Looks up a replacement by its exact, case-sensitive import name. Null means that there is none
// for that name.
void* Replacement(const char* name) {
  struct {
    const char* name;
    void* function;
  } const calls[] = {
      {"CreatePrivateObjectSecurity", reinterpret_cast<void*>(&RigCreatePrivateObjectSecurity)},
      {"SetPrivateObjectSecurity", reinterpret_cast<void*>(&RigSetPrivateObjectSecurity)},
      {"GetPrivateObjectSecurity", reinterpret_cast<void*>(&RigGetPrivateObjectSecurity)},
      {"DestroyPrivateObjectSecurity", reinterpret_cast<void*>(&RigDestroyPrivateObjectSecurity)},
  };
  for (const auto& c : calls)
    if (strcmp(c.name, name) == 0) return c.function;
  return nullptr;
}

}  // namespace

int UsePrivateObjectSecurity(HMODULE module) { return BindImports(module, "advapi32.dll", Replacement); }

}  // namespace rig
