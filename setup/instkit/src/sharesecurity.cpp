/*
 * Edits the access list of a security descriptor and publishes a network share with it. The
 * lasting copy of the rights is a private object descriptor; the base class works on a copy split
 * into separate blocks. Each change reads the lasting copy into those blocks, builds a new access
 * list beside the old one, puts it in place and writes it back, which releases the blocks.
 * CreateShare replaces the share of that name and attaches the rights, and ApplyToShare sends
 * later changes to it. A failed edit returns FALSE and leaves its code in m_dwLastError.
 */
#include "instkit/sharesecurity.h"

#include <string.h>

#include "instkit/examstff.h"

namespace {

const DWORD kWorldAllRights = 0x101FFFFF;
const GENERIC_MAPPING kFileMapping = {0x001200A9, 0x001301BF, 0x00020000, 0x001F01FF};
const DWORD kAccessAll = 127;

void FreeBlock(void* block) {
  if (block != NULL) LocalFree(block);
}

// Counts the bytes in use, not those allocated. With no list the answer is the bare header, which
// a new list needs anyway.
DWORD AclSize(PACL acl) {
  if (acl == NULL) return sizeof(ACL);
  ACL_SIZE_INFORMATION sizes;
  if (!GetAclInformation(acl, &sizes, sizeof sizes, AclSizeInformation)) return sizeof(ACL);
  return sizes.AclBytesInUse;
}

DWORD AceCount(PACL acl) { return acl != NULL ? acl->AceCount : 0; }

}  // namespace

BOOL EnablePrivilege(const char* lpszPrivilege, BOOL bEnable) {
  HANDLE token = NULL;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return FALSE;
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = bEnable ? SE_PRIVILEGE_ENABLED : 0;
  BOOL result = FALSE;
  if (LookupPrivilegeValueA(NULL, lpszPrivilege, &privileges.Privileges[0].Luid)) {
    // The call succeeds even when the token lacks the privilege; only a clean
    // last error says it was set.
    result = AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL) && ::GetLastError() == ERROR_SUCCESS;
  }
  // CloseHandle may change the last error, so the reason for a failure is kept across it for the
  // caller.
  DWORD error = ::GetLastError();
  CloseHandle(token);
  SetLastError(error);
  return result;
}

BOOL EnableSecurityPrivilege(BOOL bEnable) { return EnablePrivilege("SeSecurityPrivilege", bEnable); }

// --- CSecurityObject ---------------------------------------------------------
CSecurityObject::CSecurityObject(BOOL bNoAccess)
    : m_pSecurityDescriptor(NULL), m_pDacl(NULL), m_pSacl(NULL), m_pOwner(NULL), m_pGroup(NULL), m_dwLastError(0) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = NULL;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    Fail();
    return;
  }
  // The entry structure already counts the first DWORD of the SID as SidStart, hence the
  // subtraction. For Everyone, whose SID takes 12 bytes, this gives 8 + 12 - 4 + 12 = 28.
  DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(everyone);
  m_pSecurityDescriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
  m_pDacl = static_cast<PACL>(LocalAlloc(LPTR, aclSize));
  // An allow entry with mask 0 grants nothing, so bNoAccess yields a list that admits nobody.
  // Leaving the list out would do the opposite, since a null DACL lets everyone in.
  BOOL ok = m_pSecurityDescriptor != NULL && m_pDacl != NULL &&
            InitializeSecurityDescriptor(m_pSecurityDescriptor, SECURITY_DESCRIPTOR_REVISION) &&
            InitializeAcl(m_pDacl, aclSize, ACL_REVISION) &&
            AddAccessAllowedAce(m_pDacl, ACL_REVISION, bNoAccess ? 0 : kWorldAllRights, everyone) &&
            SetSecurityDescriptorDacl(m_pSecurityDescriptor, TRUE, m_pDacl, FALSE);
  m_dwLastError = ok ? 0 : ::GetLastError();
  FreeSid(everyone);
}

CSecurityObject::~CSecurityObject() { FreeBlocks(); }

// The descriptor is absolute and merely points at the other four blocks, so each needs its own
// release. Clearing the pointers lets this run again, as in the destructor after a write, without
// a second free.
void CSecurityObject::FreeBlocks() {
  FreeBlock(m_pSecurityDescriptor);
  FreeBlock(m_pDacl);
  FreeBlock(m_pSacl);
  FreeBlock(m_pOwner);
  FreeBlock(m_pGroup);
  m_pSecurityDescriptor = NULL;
  m_pDacl = m_pSacl = NULL;
  m_pOwner = m_pGroup = NULL;
}

// Has to run before any cleanup that could change the last error. A failure that left no error
// still gets a nonzero code, since 0 in m_dwLastError stands for success.
BOOL CSecurityObject::Fail() {
  m_dwLastError = ::GetLastError();
  if (m_dwLastError == 0) m_dwLastError = ERROR_INVALID_SECURITY_DESCR;
  return FALSE;
}

// The held descriptor, rebuilt around a new DACL; owner, group and SACL stay.
BOOL CSecurityObject::ReplaceDacl(PACL pNewDacl) {
  // Takes over pNewDacl in either outcome: kept on success, freed on failure, so the callers must
  // not free it. On success the previous list is released, and pointers to it, such as old in
  // AddSidAce, are dead from then on.
  PSECURITY_DESCRIPTOR descriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
  // The setters store pointers without copying, so the new descriptor shares the owner, group and
  // SACL blocks with the one it replaces. Those must not be freed below.
  if (descriptor == NULL || !InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(descriptor, TRUE, pNewDacl, FALSE) ||
      (m_pOwner != NULL && !SetSecurityDescriptorOwner(descriptor, m_pOwner, FALSE)) ||
      (m_pGroup != NULL && !SetSecurityDescriptorGroup(descriptor, m_pGroup, FALSE)) ||
      (m_pSacl != NULL && !SetSecurityDescriptorSacl(descriptor, TRUE, m_pSacl, FALSE))) {
    Fail();
    FreeBlock(descriptor);
    FreeBlock(pNewDacl);
    return FALSE;
  }
  FreeBlock(m_pSecurityDescriptor);
  FreeBlock(m_pDacl);
  m_pSecurityDescriptor = descriptor;
  m_pDacl = pNewDacl;
  return TRUE;
}

// Starts from a fresh copy, because WriteSecurity leaves no blocks held. Existing entries keep
// their order: with A and B present, an allow entry makes A, B, new and a deny entry makes new, A,
// B. An earlier entry for the same SID is neither merged nor replaced.
BOOL CSecurityObject::AddSidAce(PSID pSid, DWORD dwAccessMask, BOOL bAllow) {
  if (pSid == NULL || !IsValidSid(pSid)) {
    SetLastError(ERROR_INVALID_SID);
    return Fail();
  }
  if (!ReadSecurity()) return Fail();
  PACL old = m_pDacl;
  // The 8 bytes are the entry's header and access mask; the SID follows them. Adding Everyone to a
  // list of 28 bytes takes 28 + 8 + 12 = 48.
  DWORD size = AclSize(old) + 8 + GetLengthSid(pSid);
  PACL acl = static_cast<PACL>(LocalAlloc(LPTR, size));
  if (acl == NULL || !InitializeAcl(acl, size, ACL_REVISION)) {
    Fail();
    FreeBlock(acl);
    return FALSE;
  }
  // A deny entry goes first, so that it wins over every allow entry.
  BOOL ok = bAllow || AddAccessDeniedAce(acl, ACL_REVISION, dwAccessMask, pSid);
  for (DWORD i = 0; ok && i < AceCount(old); ++i) {
    void* ace = NULL;
    // MAXDWORD as the position appends the entry at the end of the list, which preserves the
    // order.
    ok = GetAce(old, i, &ace) && AddAce(acl, ACL_REVISION, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize);
  }
  if (ok && bAllow) ok = AddAccessAllowedAce(acl, ACL_REVISION, dwAccessMask, pSid);
  if (ok) ok = IsValidAcl(acl);
  if (!ok) {
    Fail();
    FreeBlock(acl);
    return FALSE;
  }
  if (!ReplaceDacl(acl)) return FALSE;
  if (!WriteSecurity()) return Fail();
  return TRUE;
}

BOOL CSecurityObject::AddWorldAce(DWORD dwAccessMask, BOOL bAllow) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID sid = NULL;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid)) return Fail();
  BOOL result = AddSidAce(sid, dwAccessMask, bAllow);
  FreeSid(sid);
  return result;
}

// Builds the SID of a builtin group from its relative number: 544, the administrators, becomes
// S-1-5-32-544. No name is looked up, so the system's language does not matter.
BOOL CSecurityObject::AddAliasAce(DWORD dwAliasRid, DWORD dwAccessMask, BOOL bAllow) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = NULL;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, dwAliasRid, 0, 0, 0, 0, 0, 0, &sid))
    return Fail();
  BOOL result = AddSidAce(sid, dwAccessMask, bAllow);
  FreeSid(sid);
  return result;
}

// System comes before account here but after it in RemoveAccountAce; both are plain strings, so
// the compiler does not notice a swap.
BOOL CSecurityObject::AddAccountAce(const char* lpszSystem, const char* lpszAccount, DWORD dwAccessMask, BOOL bAllow) {
  PSID sid = NULL;
  char* domain = NULL;
  if (!LookupAccount(lpszSystem, lpszAccount, &sid, &domain)) return FALSE;
  BOOL result = AddSidAce(sid, dwAccessMask, bAllow);
  FreeBlock(sid);
  FreeBlock(domain);
  return result;
}

BOOL CSecurityObject::RemoveAccountAce(const char* lpszAccount, const char* lpszSystem) {
  PSID sid = NULL;
  char* domain = NULL;
  if (!LookupAccount(lpszSystem, lpszAccount, &sid, &domain)) return FALSE;
  FreeBlock(domain);
  BOOL result = RemoveSidAce(sid);
  FreeBlock(sid);
  return result;
}

// Drops the first entry for the SID, whether it allows or denies; further entries for it need
// further calls.
BOOL CSecurityObject::RemoveSidAce(PSID sid) {
  if (sid == NULL || !IsValidSid(sid)) {
    SetLastError(ERROR_INVALID_SID);
    return Fail();
  }
  // The object's current list: an earlier write may have released the held one.
  if (!ReadSecurity()) return Fail();
  PACL old = m_pDacl;
  DWORD found = MAXDWORD;
  DWORD foundSize = 0;
  for (DWORD i = 0; i < AceCount(old); ++i) {
    ACE_HEADER* header = NULL;
    if (!GetAce(old, i, reinterpret_cast<void**>(&header))) continue;
    // Types 0 to 3 (allow, deny, audit, alarm) share one layout, with the SID right behind the
    // mask. Other types may keep it elsewhere, so reading SidStart from them could compare the
    // wrong bytes.
    if (header->AceType > ACCESS_DENIED_ACE_TYPE && header->AceType != SYSTEM_AUDIT_ACE_TYPE &&
        header->AceType != SYSTEM_ALARM_ACE_TYPE)
      continue;
    if (EqualSid(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart, sid)) {
      found = i;
      foundSize = header->AceSize;
      break;
    }
  }
  if (found == MAXDWORD) {
    // This code tells the caller that the SID had no entry; nothing has been written.
    m_dwLastError = ERROR_PRIVILEGE_NOT_HELD;
    return FALSE;
  }
  DWORD size = AclSize(old) - foundSize;
  PACL acl = static_cast<PACL>(LocalAlloc(LPTR, size));
  BOOL ok = acl != NULL && InitializeAcl(acl, size, ACL_REVISION);
  for (DWORD i = 0; ok && i < AceCount(old); ++i) {
    if (i == found) continue;
    void* ace = NULL;
    ok = GetAce(old, i, &ace) && AddAce(acl, ACL_REVISION, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize);
  }
  if (!ok) {
    Fail();
    FreeBlock(acl);
    return FALSE;
  }
  if (!ReplaceDacl(acl)) return FALSE;
  if (!WriteSecurity()) return Fail();
  return TRUE;
}

// On success the caller owns the SID and the domain text and frees both with LocalFree.
BOOL CSecurityObject::LookupAccount(const char* lpszSystem, const char* lpszAccount, PSID* ppSid, char** ppszDomain) {
  if (ppSid == NULL || ppszDomain == NULL || lpszAccount == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return Fail();
  }
  *ppSid = NULL;
  *ppszDomain = NULL;
  DWORD sidSize = 64;
  DWORD domainSize = 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    PSID sid = LocalAlloc(LPTR, sidSize);
    char* domain = static_cast<char*>(LocalAlloc(LPTR, domainSize + 1));
    if (sid == NULL || domain == NULL) {
      FreeBlock(sid);
      FreeBlock(domain);
      return Fail();
    }
    SID_NAME_USE use;
    // The call overwrites its size arguments with what it needs, so the real buffer sizes are kept
    // apart for the comparison below.
    DWORD wantSid = sidSize, wantDomain = domainSize;
    if (LookupAccountNameA(lpszSystem, lpszAccount, sid, &wantSid, domain, &wantDomain, &use)) {
      if (!IsValidSid(sid)) {
        FreeBlock(sid);
        FreeBlock(domain);
        SetLastError(ERROR_INVALID_SID);
        return Fail();
      }
      *ppSid = sid;
      *ppszDomain = domain;
      return TRUE;
    }
    DWORD error = ::GetLastError();
    FreeBlock(sid);
    FreeBlock(domain);
    SetLastError(error);
    if (error != ERROR_INSUFFICIENT_BUFFER) return Fail();
    // The sizes the system asked for.
    sidSize = wantSid > sidSize ? wantSid : sidSize;
    // Neither size shrinks: if 28 bytes of SID and 100 characters of domain are wanted, the second
    // attempt uses 64 and 100.
    domainSize = wantDomain > domainSize ? wantDomain : domainSize;
  }
  return Fail();
}

// Turns one contiguous descriptor into separately owned blocks. The held ones go first, so
// pSelfRelative must not point into them.
BOOL CSecurityObject::SetFromSelfRelative(PSECURITY_DESCRIPTOR pSelfRelative) {
  FreeBlocks();
  DWORD sdSize = 0, daclSize = 0, saclSize = 0, ownerSize = 0, groupSize = 0;
  // This first call is meant to fail: with no buffers it only reports the size of each part. An
  // absent part reports 0 and keeps a null pointer.
  MakeAbsoluteSD(pSelfRelative, NULL, &sdSize, NULL, &daclSize, NULL, &saclSize, NULL, &ownerSize, NULL, &groupSize);
  if (sdSize < SECURITY_DESCRIPTOR_MIN_LENGTH) sdSize = SECURITY_DESCRIPTOR_MIN_LENGTH;
  m_pSecurityDescriptor = LocalAlloc(LPTR, sdSize);
  if (daclSize > 0) m_pDacl = static_cast<PACL>(LocalAlloc(LPTR, daclSize));
  if (saclSize > 0) m_pSacl = static_cast<PACL>(LocalAlloc(LPTR, saclSize));
  if (ownerSize > 0) m_pOwner = LocalAlloc(LPTR, ownerSize);
  if (groupSize > 0) m_pGroup = LocalAlloc(LPTR, groupSize);
  if (m_pSecurityDescriptor == NULL || (daclSize > 0 && m_pDacl == NULL) || (saclSize > 0 && m_pSacl == NULL) ||
      (ownerSize > 0 && m_pOwner == NULL) || (groupSize > 0 && m_pGroup == NULL) ||
      !MakeAbsoluteSD(pSelfRelative, m_pSecurityDescriptor, &sdSize, m_pDacl, &daclSize, m_pSacl, &saclSize, m_pOwner,
                      &ownerSize, m_pGroup, &groupSize)) {
    Fail();
    FreeBlocks();
    return FALSE;
  }
  m_dwLastError = 0;
  return TRUE;
}

// --- CPrivateSecurityObject --------------------------------------------------
CPrivateSecurityObject::CPrivateSecurityObject(BOOL bNoAccess)
    : CSecurityObject(bNoAccess), m_hToken(NULL), m_pPrivateDescriptor(NULL), m_mapping(kFileMapping), m_pThis(this) {
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &m_hToken)) {
    m_hToken = NULL;
    Fail();
    return;
  }
  // Only needed when the descriptor carries a SACL; a token without the
  // privilege still gets its DACL.
  EnableSecurityPrivilege(TRUE);
  // The system builds its own descriptor from the base class's one, so the two are released
  // separately. A failure is recorded before the privilege is switched off, as that can change the
  // last error.
  if (!CreatePrivateObjectSecurity(NULL, m_pSecurityDescriptor, &m_pPrivateDescriptor, FALSE, m_hToken, &m_mapping)) {
    m_pPrivateDescriptor = NULL;
    Fail();
  }
  EnableSecurityPrivilege(FALSE);
}

CPrivateSecurityObject::~CPrivateSecurityObject() {
  if (m_hToken != NULL) CloseHandle(m_hToken);
  if (m_pPrivateDescriptor != NULL) DestroyPrivateObjectSecurity(&m_pPrivateDescriptor);
}

DWORD CPrivateSecurityObject::MapRights(DWORD dwMask) const {
  // MapGenericMask takes a writable pointer, which a const method cannot give to its member. As an
  // example, GENERIC_READ, 0x80000000, comes back as 0x001200A9.
  GENERIC_MAPPING mapping = m_mapping;
  MapGenericMask(&dwMask, &mapping);
  return dwMask;
}

// The held blocks are gone afterwards, whether the write worked or not, so the next edit has to
// read first. The call may also move the private descriptor, which makes pointers to it kept
// elsewhere stale.
BOOL CPrivateSecurityObject::WritePrivateSecurity() {
  BOOL ok = m_pPrivateDescriptor != NULL &&
            SetPrivateObjectSecurity(DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION, m_pSecurityDescriptor,
                                     &m_pPrivateDescriptor, &m_mapping, m_hToken);
  if (!ok) Fail();
  FreeBlocks();
  return ok;
}

BOOL CPrivateSecurityObject::ReadPrivateSecurity() {
  if (m_pPrivateDescriptor == NULL) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return Fail();
  }
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;
  DWORD size = 0;
  GetPrivateObjectSecurity(m_pPrivateDescriptor, what, NULL, 0, &size);
  if (size == 0) return Fail();
  PSECURITY_DESCRIPTOR copy = LocalAlloc(LPTR, size);
  if (copy == NULL) return Fail();
  BOOL ok = GetPrivateObjectSecurity(m_pPrivateDescriptor, what, copy, size, &size) && SetFromSelfRelative(copy);
  if (!ok) Fail();
  // SetFromSelfRelative copied the parts into blocks of their own, so the flat copy is no longer
  // needed.
  LocalFree(copy);
  return ok;
}

// --- CShareSecurity ------------------------------------------------------------
CShareSecurity::CShareSecurity() {
  BuildWellKnownSidTable();
  ZeroMemory(&m_info, sizeof m_info);
  m_szName[0] = m_szRemark[0] = m_szPath[0] = L'\0';
  // The record points at this object's own buffers, so CreateShare only has to fill those.
  m_info.shi502_netname = m_szName;
  m_info.shi502_type = STYPE_DISKTREE;
  m_info.shi502_remark = m_szRemark;
  m_info.shi502_permissions = kAccessAll;
  m_info.shi502_max_uses = (DWORD)-1;
  m_info.shi502_current_uses = 0;
  m_info.shi502_path = m_szPath;
  m_info.shi502_passwd = NULL;
  m_info.shi502_security_descriptor = m_pPrivateDescriptor;
}

CShareSecurity::~CShareSecurity() { FreeWellKnownSidTable(); }

BOOL CShareSecurity::WriteSecurity() { return WritePrivateSecurity(); }
BOOL CShareSecurity::ReadSecurity() { return ReadPrivateSecurity(); }

BOOL CShareSecurity::CreateShare(const wchar_t* lpszName, const wchar_t* lpszPath, const wchar_t* lpszRemark,
                                 const wchar_t* lpszServer, BOOL bUseServer) {
  wchar_t* server = bUseServer ? const_cast<wchar_t*>(lpszServer) : NULL;
  if (lpszName == NULL || lpszPath == NULL || wcslen(lpszName) > NNLEN || wcslen(lpszPath) >= MAX_PATH ||
      (lpszRemark != NULL && wcslen(lpszRemark) > MAXCOMMENTSZ)) {
    m_dwLastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  wcscpy(m_szName, lpszName);
  wcscpy(m_szPath, lpszPath);
  wcscpy(m_szRemark, lpszRemark != NULL ? lpszRemark : L"");
  // A share of the same name would make the add fail. Having none is normal, so the result is
  // ignored. If a later step fails, the earlier share does not come back.
  NetShareDel(server, m_szName, 0);
  if (!ReadSecurity()) return FALSE;
  // Edits since construction may have moved the private descriptor, so the pointer is taken again.
  m_info.shi502_security_descriptor = m_pPrivateDescriptor;
  // Level 2 reads the leading fields of the record, which match SHARE_INFO_2, and stops before the
  // descriptor. That is why the rights follow in a call of their own.
  NET_API_STATUS status = NetShareAdd(server, 2, reinterpret_cast<LPBYTE>(&m_info), NULL);
  if (status != NERR_Success) {
    m_dwLastError = status;
    return FALSE;
  }
  SHARE_INFO_1501 security;
  ZeroMemory(&security, sizeof security);
  security.shi1501_security_descriptor = m_pPrivateDescriptor;
  status = NetShareSetInfo(server, m_szName, 1501, reinterpret_cast<LPBYTE>(&security), NULL);
  if (status != NERR_Success) {
    // Added at level 2, the share has the server's default rights (on NT
    // Everyone with full control): without its own rights it does not stay.
    m_dwLastError = status;
    NetShareDel(server, m_szName, 0);
    return FALSE;
  }
  LPBYTE check = NULL;
  status = NetShareGetInfo(server, m_szName, 502, &check);
  if (check != NULL) NetApiBufferFree(check);
  if (status != NERR_Success) {
    m_dwLastError = status;
    return FALSE;
  }
  return TRUE;
}

// Uses the name that CreateShare stored, so it has to come after it. Edits made since then reach
// the share through this call.
BOOL CShareSecurity::ApplyToShare(const wchar_t* lpszServer, BOOL bUseServer) {
  wchar_t* server = bUseServer ? const_cast<wchar_t*>(lpszServer) : NULL;
  SHARE_INFO_1501 security;
  ZeroMemory(&security, sizeof security);
  security.shi1501_security_descriptor = m_pPrivateDescriptor;
  NET_API_STATUS status = NetShareSetInfo(server, m_szName, 1501, reinterpret_cast<LPBYTE>(&security), NULL);
  if (status != NERR_Success) {
    m_dwLastError = status;
    return FALSE;
  }
  return TRUE;
}
