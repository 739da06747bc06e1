/*
 * Creates, checks and deletes a Windows user account, here or on a domain controller, and gives it
 * group memberships and rights. The constructor decides whether the account is local and otherwise
 * looks up the controller; a null controller makes the calls work on this computer. Create adds
 * the user and goes on to AssignGroups, which puts it into two builtin groups and then grants
 * logon rights and privileges to one of them through the LSA. An existing user or membership
 * counts as success, so that work can be repeated. Register hands the account's details to a
 * library beside the program.
 */
#include "instkit/systemaccount.h"

#include "text.h"

#include <lm.h>
#include <ntsecapi.h>
#include <string.h>

#include <vector>

extern "C" {
// Declared by hand, so the signatures and the calling convention have to match the system
// library's exports; the compiler has nothing to check them against.
NTSTATUS NTAPI LsaOpenAccount(LSA_HANDLE, PSID, ACCESS_MASK, PLSA_HANDLE);
NTSTATUS NTAPI LsaCreateAccount(LSA_HANDLE, PSID, ACCESS_MASK, PLSA_HANDLE);
NTSTATUS NTAPI LsaGetSystemAccessAccount(LSA_HANDLE, PULONG);
NTSTATUS NTAPI LsaSetSystemAccessAccount(LSA_HANDLE, ULONG);
NTSTATUS NTAPI LsaAddPrivilegesToAccount(LSA_HANDLE, PPRIVILEGE_SET);
}

namespace {

// Wide buffers of the account calls, in characters.
const int kCreateChars = 512;
const int kExistsChars = 256;
// What utilbox's account record holds a field.
const size_t kRecordField = 64;

// Handed to the library by address, so the order and sizes are a binary contract: three fields of
// 64 bytes, 192 in all.
struct AccountRecord {
  char domain[kRecordField];
  char user[kRecordField];
  char password[kRecordField];
};

// The LSA account calls, which the toolchain's headers leave out.
const ACCESS_MASK kAccountAllAccess = 0x000F000F;
const ULONG kPolicyModeInteractive = 0x00000001;
const ULONG kPolicyModeNetwork = 0x00000002;
const ULONG kPolicyModeBatch = 0x00000004;
const ULONG kPolicyModeService = 0x00000010;
// The deny forms of the four rights above.
const ULONG kPolicyModeDenyInteractive = 0x00000040;
const ULONG kPolicyModeDenyNetwork = 0x00000080;
const ULONG kPolicyModeDenyBatch = 0x00000100;
const ULONG kPolicyModeDenyService = 0x00000200;
const NTSTATUS kStatusObjectNameNotFound = (NTSTATUS)0xC0000034;

typedef BOOL(WINAPI* SetUserAccountProc)(const char*, const AccountRecord*);

const ULONG kLsaErrorFloor = 0xC0000000;

// Text into a wide buffer of `chars`; false when it does not fit, rather than
// handing the system a cut name or password.
bool Widen(const char* text, std::vector<wchar_t>* out, int chars) {
  // The size counts the terminator, so 256 takes up to 255 characters. Null and empty text both
  // succeed; the buffer is sized even then, so that callers may take the address of its first
  // element.
  out->assign(chars, L'\0');
  if (text == NULL) return true;
  if (text[0] == '\0') return true;
  return MultiByteToWideChar(CP_ACP, 0, text, -1, &(*out)[0], chars) != 0;
}

// The ANSI form of the controller's name for the calls that take one.
CString Narrow(const wchar_t* text) {
  // Null gives an empty string, which the callers turn back into NULL, meaning this computer.
  if (text == NULL) return CString();
  char buffer[MAX_PATH] = "";
  WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  return CString(buffer);
}

void Wipe(std::vector<wchar_t>* buffer) {
  // A plain memset could be dropped by the compiler when the buffer is not read again;
  // SecureZeroMemory is not.
  if (!buffer->empty()) SecureZeroMemory(&(*buffer)[0], buffer->size() * sizeof(wchar_t));
}

// The SID of "domain\name", looked up on the controller (or here).
bool LookupSid(const wchar_t* controller, const char* domain, const char* name, std::vector<BYTE>* sid) {
  CString system = Narrow(controller);
  CString account = CString(domain) + "\\" + name;
  DWORD sidSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use;
  // The first call has no buffers and only reports the sizes. A SID size still at 0 means that the
  // name was not resolved.
  LookupAccountNameA(system.IsEmpty() ? NULL : (const char*)system, account, NULL, &sidSize, NULL, &domainSize, &use);
  if (sidSize == 0) return false;
  sid->assign(sidSize, 0);
  std::vector<char> referenced(domainSize + 1, '\0');
  return LookupAccountNameA(system.IsEmpty() ? NULL : (const char*)system, account, &(*sid)[0], &sidSize,
                            &referenced[0], &domainSize, &use) &&
         IsValidSid(&(*sid)[0]);
}

// The string keeps the pointer, so the text must outlive it. Lengths are in bytes, not characters:
// DC1 gives a Length of 6 and, with the terminator, a MaximumLength of 8.
void InitLsaString(LSA_UNICODE_STRING* out, const wchar_t* text) {
  size_t length = text != NULL ? wcslen(text) : 0;
  out->Buffer = const_cast<wchar_t*>(text);
  out->Length = (USHORT)(length * sizeof(wchar_t));
  out->MaximumLength = (USHORT)((length + 1) * sizeof(wchar_t));
}

// NTSTATUS is signed and its error codes are negative, hence the cast. Unsigned, 0xC0000034 lies
// above the floor and fails, while success, informational and warning codes pass.
bool LsaOk(NTSTATUS status) { return (ULONG)status < kLsaErrorFloor; }

}  // namespace

CSystemAccount::CSystemAccount(const char* lpszServer, const char* lpszDomain, const char* lpszName,
                               const char* lpszPassword)
    : m_sServer(lpszServer != NULL ? lpszServer : ""),
      m_sDomain(lpszDomain != NULL ? lpszDomain : ""),
      m_sName(lpszName != NULL ? lpszName : ""),
      m_sPassword(lpszPassword != NULL ? lpszPassword : ""),
      m_pszController(NULL),
      m_bLocal(FALSE) {
  // Upper case makes the comparison below ignore case. Equal names, pc1 and PC1 for example, mean
  // a local account; so do two empty ones.
  m_sServer.MakeUpper();
  m_sDomain.MakeUpper();
  m_bLocal = m_sServer == m_sDomain;
  if (!m_bLocal) {
    std::vector<wchar_t> domain;
    if (Widen(m_sDomain, &domain, kExistsChars)) {
      LPBYTE controller = NULL;
      // Without a controller the operations work on this computer.
      if (NetGetDCName(NULL, &domain[0], &controller) == NERR_Success)
        m_pszController = reinterpret_cast<wchar_t*>(controller);
    }
  }
}

CSystemAccount::CSystemAccount(const CSystemAccount& other)
    : m_sServer(other.m_sServer),
      m_sDomain(other.m_sDomain),
      m_sName(other.m_sName),
      m_sPassword(other.m_sPassword),
      m_pszController(NULL),
      m_bLocal(other.m_bLocal) {
  // Each object frees its own controller name, so the copy needs its own buffer, not the other's
  // pointer.
  CopyController(other.m_pszController);
}

CSystemAccount& CSystemAccount::operator=(const CSystemAccount& other) {
  // Wiping the password below would destroy the source if both were the same object.
  if (this == &other) return *this;
  m_sServer = other.m_sServer;
  m_sDomain = other.m_sDomain;
  m_sName = other.m_sName;
  // The copy it replaces is wiped first, as on destruction.
  instkit::WipeString(m_sPassword);
  m_sPassword = other.m_sPassword;
  m_bLocal = other.m_bLocal;
  FreeController();
  CopyController(other.m_pszController);
  return *this;
}

// The password goes from memory with the object, not just back to the heap.
CSystemAccount::~CSystemAccount() {
  instkit::WipeString(m_sPassword);
  FreeController();
}

// Allocated through the Net API so that FreeController can release it just like the buffer from
// NetGetDCName. The pointer has to be null on entry, since its old value is overwritten without
// being freed.
void CSystemAccount::CopyController(const wchar_t* lpszController) {
  if (lpszController == NULL) return;
  DWORD bytes = (DWORD)((wcslen(lpszController) + 1) * sizeof(wchar_t));
  void* copy = NULL;
  if (NetApiBufferAllocate(bytes, &copy) != NERR_Success || copy == NULL) return;
  memcpy(copy, lpszController, bytes);
  m_pszController = static_cast<wchar_t*>(copy);
}

void CSystemAccount::FreeController() {
  if (m_pszController != NULL) NetApiBufferFree(m_pszController);
  m_pszController = NULL;
}

// An account that already exists keeps its password and goes on to the groups. A name or password
// that does not fit is refused before anything is created.
BOOL CSystemAccount::Create(const wchar_t* lpszController, const char* lpszServer, const char* lpszDomain,
                            const char* lpszName, const char* lpszPassword) {
  std::vector<wchar_t> name, password;
  if (!Widen(lpszName, &name, kCreateChars) || !Widen(lpszPassword, &password, kCreateChars)) return FALSE;
  USER_INFO_2 info;
  ZeroMemory(&info, sizeof info);
  wchar_t empty[1] = {L'\0'};
  info.usri2_name = &name[0];
  info.usri2_full_name = &name[0];
  info.usri2_password = &password[0];
  // NetUserAdd accepts no other level here; administrator rights come later, through the group.
  info.usri2_priv = USER_PRIV_USER;
  info.usri2_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_DONT_EXPIRE_PASSWD;
  info.usri2_acct_expires = TIMEQ_FOREVER;
  info.usri2_max_storage = USER_MAXSTORAGE_UNLIMITED;
  info.usri2_home_dir = empty;
  info.usri2_comment = empty;
  info.usri2_script_path = empty;
  info.usri2_usr_comment = empty;
  info.usri2_parms = empty;
  info.usri2_workstations = empty;
  info.usri2_logon_server = empty;
  DWORD status = NetUserAdd(const_cast<wchar_t*>(lpszController), 2, reinterpret_cast<LPBYTE>(&info), NULL);
  // Wiped before the status is looked at, so that it happens whether or not the user was added.
  Wipe(&password);
  if (status != NERR_Success && status != NERR_UserExists) return FALSE;
  return AssignGroups(lpszController, lpszServer, lpszDomain, lpszName, lpszPassword);
}

// The steps stop at the first failure and do not take back earlier memberships. The server and the
// password are not used.
BOOL CSystemAccount::AssignGroups(const wchar_t* lpszController, const char*, const char* lpszDomain,
                                  const char* lpszName, const char*) {
  std::vector<BYTE> sid;
  if (!LookupSid(lpszController, lpszDomain, lpszName, &sid)) return FALSE;
  if (!AddMemberToGroup(DOMAIN_ALIAS_RID_ADMINS, lpszController, &sid[0])) return FALSE;
  if (!AddMemberToGroup(DOMAIN_ALIAS_RID_BACKUP_OPS, lpszController, &sid[0])) return FALSE;
  // The rights go to the Backup Operators group, not to the account itself, which gains them
  // through the membership added just above. Other members of the group gain them too.
  return AddTidewellUserPrivileges(lpszController);
}

// The group is given by its relative number because its name differs between language versions of
// Windows, while the Net call wants the name.
BOOL CSystemAccount::AddMemberToGroup(DWORD dwAliasRid, const wchar_t* lpszController, PSID pSid) {
  char group[128] = "";
  if (!GetGroupName(dwAliasRid, lpszController, group, sizeof group, NULL, 0)) return FALSE;
  std::vector<wchar_t> wideGroup;
  if (!Widen(group, &wideGroup, kExistsChars)) return FALSE;
  DWORD status = NetLocalGroupAddMember(lpszController, &wideGroup[0], pSid);
  return status == NERR_Success || status == ERROR_MEMBER_IN_ALIAS;
}

// Finds the name the target system uses for a builtin group; 551 stands for S-1-5-32-551, the
// backup operators. Either output may be null or of size 0 and is then skipped; a name longer than
// its buffer is cut.
BOOL CSystemAccount::GetGroupName(DWORD dwAliasRid, const wchar_t* lpszController, char* lpszName, DWORD dwNameSize,
                                  char* lpszDomain, DWORD dwDomainSize) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = NULL;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, dwAliasRid, 0, 0, 0, 0, 0, 0, &sid)) return FALSE;
  char name[256] = "";
  char domain[256] = "";
  DWORD nameSize = sizeof name;
  DWORD domainSize = sizeof domain;
  SID_NAME_USE use;
  CString system = Narrow(lpszController);
  BOOL ok = LookupAccountSidA(system.IsEmpty() ? NULL : (const char*)system, sid, name, &nameSize, domain,
                              &domainSize, &use);
  FreeSid(sid);
  if (!ok) return FALSE;
  if (lpszName != NULL && dwNameSize > 0) lstrcpynA(lpszName, name, (int)dwNameSize);
  if (lpszDomain != NULL && dwDomainSize > 0) lstrcpynA(lpszDomain, domain, (int)dwDomainSize);
  return TRUE;
}

BOOL CSystemAccount::AddTidewellUserPrivileges(const wchar_t* lpszController) {
  LSA_OBJECT_ATTRIBUTES attributes;
  ZeroMemory(&attributes, sizeof attributes);
  LSA_UNICODE_STRING system;
  InitLsaString(&system, lpszController);
  LSA_HANDLE policy = NULL;
  if (!LsaOk(LsaOpenPolicy(lpszController != NULL ? &system : NULL, &attributes, POLICY_ALL_ACCESS, &policy)))
    return FALSE;
  BOOL result = FALSE;
  char name[128] = "";
  char domain[128] = "";
  std::vector<BYTE> sid;
  // The domain is asked for as well, since LookupSid needs the pair and the builtin domain's name
  // can be localised too.
  if (GetGroupName(DOMAIN_ALIAS_RID_BACKUP_OPS, lpszController, name, sizeof name, domain, sizeof domain) &&
      LookupSid(lpszController, domain, name, &sid)) {
    LSA_HANDLE account = NULL;
    NTSTATUS opened = LsaOpenAccount(policy, &sid[0], kAccountAllAccess, &account);
    // A group that holds no right at all has no LSA account yet.
    if (opened == kStatusObjectNameNotFound) opened = LsaCreateAccount(policy, &sid[0], kAccountAllAccess, &account);
    if (LsaOk(opened)) {
      const ULONG kLogonRights = kPolicyModeInteractive | kPolicyModeNetwork | kPolicyModeBatch | kPolicyModeService;
      // A deny bit wins over the matching right, so one left in place would undo the grant.
      const ULONG kDenied = kPolicyModeDenyInteractive | kPolicyModeDenyNetwork | kPolicyModeDenyBatch |
                            kPolicyModeDenyService;
      // The set replaces the group's rights: keep the ones it has beside ours.
      ULONG current = 0;
      if (!LsaOk(LsaGetSystemAccessAccount(account, &current))) current = 0;
      // With 0x42, network logon allowed and interactive logon denied, clearing the deny bits
      // 0x3C0 leaves 0x02, and adding the four rights gives 0x17.
      if (LsaOk(LsaSetSystemAccessAccount(account, (current & ~kDenied) | kLogonRights))) {
        CString systemName = Narrow(lpszController);
        const char* systemText = systemName.IsEmpty() ? NULL : (const char*)systemName;
        // Both are tried; either failing fails the whole.
        BOOL tcb = AddPrivilege(account, systemText, "SeTcbPrivilege");
        BOOL backup = AddPrivilege(account, systemText, "SeBackupPrivilege");
        result = tcb && backup;
      }
      // The account handle closes before the policy handle it was opened from, whether or not the
      // grants worked.
      LsaClose(account);
    }
  }
  LsaClose(policy);
  return result;
}

// The LUID behind a privilege name is looked up on the target system, since it is valid only
// there. PRIVILEGE_SET has room for one entry, so each privilege takes its own call, which adds to
// those already held.
BOOL CSystemAccount::AddPrivilege(void* hAccount, const char* lpszSystem, const char* lpszPrivilege) {
  PRIVILEGE_SET privileges;
  ZeroMemory(&privileges, sizeof privileges);
  if (!LookupPrivilegeValueA(lpszSystem, lpszPrivilege, &privileges.Privilege[0].Luid)) return FALSE;
  privileges.PrivilegeCount = 1;
  privileges.Control = PRIVILEGE_SET_ALL_NECESSARY;
  privileges.Privilege[0].Attributes = SE_PRIVILEGE_ENABLED;
  return LsaOk(LsaAddPrivilegesToAccount(static_cast<LSA_HANDLE>(hAccount), &privileges));
}

// FALSE also covers a name that is too long and a controller that cannot be reached, so it does
// not prove that the account is missing.
BOOL CSystemAccount::Exists(const wchar_t* lpszController, const char* lpszName) {
  std::vector<wchar_t> name;
  if (!Widen(lpszName, &name, kExistsChars)) return FALSE;
  LPBYTE info = NULL;
  DWORD status = NetUserGetInfo(lpszController, &name[0], 2, &info);
  if (info != NULL) NetApiBufferFree(info);
  return status == NERR_Success;
}

BOOL CSystemAccount::ValidPassword(const wchar_t*, const char*, const char* lpszDomain, const char* lpszName,
                                   const char* lpszPassword) {
  std::vector<wchar_t> domain, name, password;
  if (!Widen(lpszDomain, &domain, kCreateChars) || !Widen(lpszName, &name, kCreateChars) ||
      !Widen(lpszPassword, &password, kCreateChars))
    return FALSE;
  // The password is set to itself: only a rejected password says no.
  DWORD status = NetUserChangePassword(&domain[0], &name[0], &password[0], &password[0]);
  Wipe(&password);
  // A refusal under the password policy comes with another status and still counts as the right
  // password.
  return status != ERROR_INVALID_PASSWORD;
}

// A missing account gives FALSE, like any other failure to delete.
BOOL CSystemAccount::Delete(const wchar_t* lpszController, const char* lpszName) {
  std::vector<wchar_t> name;
  if (!Widen(lpszName, &name, kExistsChars)) return FALSE;
  return NetUserDel(lpszController, &name[0]) == NERR_Success;
}

BOOL CSystemAccount::Register(const char* lpszServer, const char* lpszDomain, const char* lpszName,
                              const char* lpszPassword) {
  // A field that does not fit the record is refused: a cut password would be
  // stored as the account's and fail every later logon.
  const char* fields[] = {lpszDomain, lpszName, lpszPassword};
  // One byte of a field is for the terminator: 63 characters pass, 64 are refused. After this
  // check the copies below cut nothing.
  for (const char* field : fields)
    if (field != NULL && strlen(field) >= kRecordField) return FALSE;
  char module[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, module, sizeof module);
  // A length equal to the buffer size means that the path was cut, and the folder taken from it
  // could be wrong.
  if (length == 0 || length >= sizeof module) return FALSE;
  char drive[_MAX_DRIVE], folder[_MAX_DIR];
  _splitpath(module, drive, folder, NULL, NULL);
  CString path;
  path.Format("%s%sUTILBOX.DLL", drive, folder);
  HMODULE utilbox = LoadLibraryA(path);
  if (utilbox == NULL) return FALSE;
  BOOL result = FALSE;
  SetUserAccountProc set = reinterpret_cast<SetUserAccountProc>(GetProcAddress(utilbox, "UbxSetUserAccountA"));
  if (set != NULL) {
    AccountRecord record;
    ZeroMemory(&record, sizeof record);
    if (lpszDomain != NULL) lstrcpynA(record.domain, lpszDomain, kRecordField);
    if (lpszName != NULL) lstrcpynA(record.user, lpszName, kRecordField);
    if (lpszPassword != NULL) lstrcpynA(record.password, lpszPassword, kRecordField);
    // Only the low 16 bits of the answer count: 0x00010000 is taken as failure, 1 as success.
    result = (WORD)set(lpszServer, &record) != 0;
    // The record holds the password as plain text, so it is cleared before its stack space is
    // reused.
    SecureZeroMemory(&record, sizeof record);
  }
  FreeLibrary(utilbox);
  return result;
}
