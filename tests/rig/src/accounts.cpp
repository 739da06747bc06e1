/*
 * Keeps users, alias members, LSA accounts and open handles in memory, and supplies replacements
 * for netapi32 and advapi32 functions that work on that data. The AccountDatabase constructor
 * creates the shared State, and Bind hands Replacement to BindImports for both DLLs so that a
 * module's calls can be directed to the Rig functions. Those functions and the AccountDatabase
 * setters and queries reach the same State through S(), so a test can prepare it, run the module
 * and inspect the result. Policy handles and names unknown here still go to the real system, while
 * account handles are objects owned by the State.
 */
#include "rig/accounts.h"
#include "rig/imports.h"

#include <lm.h>
#include <ntsecapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace rig {
namespace {

const NTSTATUS kAccessDenied = (NTSTATUS)0xC0000022;
const NTSTATUS kInvalidParameter = (NTSTATUS)0xC000000D;
const NTSTATUS kNameNotFound = (NTSTATUS)0xC0000034;
const NTSTATUS kNameCollision = (NTSTATUS)0xC0000035;
const NTSTATUS kNoSuchPrivilege = (NTSTATUS)0xC0000060;
const NTSTATUS kServerUnavailable = (NTSTATUS)0xC0020017;

// Account handle rights.
const ACCESS_MASK kAccountView = 0x0001;
const ACCESS_MASK kAccountAdjustPrivileges = 0x0002;
const ACCESS_MASK kAccountAdjustSystemAccess = 0x0008;
// The logon rights an LSA knows: interactive, network, batch, proxy, service,
// and the deny and remote forms of later releases.
const ULONG kKnownSystemAccess = 0x00000FDF;

const DWORD kFirstUserRid = 1000;
// The alias RIDs this computer has (Administrators .. Backup Operators).
const DWORD kFirstAlias = DOMAIN_ALIAS_RID_ADMINS;
// The range is inclusive, RIDs 544 through 551, so the constructor looks up eight aliases.
const DWORD kLastAlias = DOMAIN_ALIAS_RID_BACKUP_OPS;

struct LsaAccount {
  ULONG access = 0;
  std::vector<std::string> privileges;
};

struct User {
  std::string name;
  std::vector<BYTE> sid;
};

// What an account LSA_HANDLE points to. It holds the SID as a key into State::lsa, and granted is
// simply the mask requested at opening; each operation tests its own bit later.
struct AccountHandle {
  std::vector<BYTE> sid;
  ACCESS_MASK granted;
};

struct State {
  std::vector<User> users;
  // Keyed by alias RID. An alias has no entry until its first member is added.
  std::map<DWORD, std::set<std::vector<BYTE>>> members;
  std::map<std::vector<BYTE>, LsaAccount> lsa;
  std::map<std::wstring, DWORD> aliasNames;  // upper-cased local names
  // Owns the open handles. Membership here is also what proves that a handle value may be
  // dereferenced.
  std::set<AccountHandle*> accounts;
  std::set<LSA_HANDLE> policies;
  // Zero lets users be created; any other value is returned as the result of RigNetUserAdd.
  DWORD refuseUsers = 0;
  std::set<std::string> refusedPrivileges;
  DWORD nextRid = kFirstUserRid;
};

State* g_state = nullptr;
State g_empty;

// Falls back to g_empty when no AccountDatabase exists, so replaced functions called before or
// after its lifetime still have a State to work on.
State& S() { return g_state ? *g_state : g_empty; }

std::string Upper(std::string text) {
  CharUpperBuffA(&text[0], (DWORD)text.size());
  return text;
}

std::wstring UpperW(const wchar_t* text) {
  std::wstring out = text ? text : L"";
  if (!out.empty()) CharUpperBuffW(&out[0], (DWORD)out.size());
  return out;
}

// Converts to the ANSI code page. Null becomes an empty string, which means the local computer for
// a server and no name for a user.
std::string Narrow(const wchar_t* text) {
  if (!text) return std::string();
  char buffer[512] = "";
  WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return buffer;
}

std::string ThisComputer() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return Upper(name);
}

// NULL, empty, "NAME" or "\\NAME" of this computer.
bool IsThisComputer(const wchar_t* server) {
  std::string name = Narrow(server);
  if (name.rfind("\\\\", 0) == 0) name = name.substr(2);
  return name.empty() || Upper(name) == ThisComputer();
}

// Copies the SID so it can be compared by value and used as a map key. A null or invalid SID gives
// an empty vector, which callers must check before taking its first byte.
std::vector<BYTE> SidBytes(PSID sid) {
  std::vector<BYTE> out;
  if (sid && IsValidSid(sid)) out.assign((BYTE*)sid, (BYTE*)sid + GetLengthSid(sid));
  return out;
}

// The result points into the users vector, so it is good only until a user is added or removed.
User* FindUser(const std::string& name) {
  for (User& u : S().users)
    if (Upper(u.name) == Upper(name)) return &u;
  return nullptr;
}

User* FindUser(const std::vector<BYTE>& sid) {
  for (User& u : S().users)
    if (u.sid == sid) return &u;
  return nullptr;
}

// Users created here are tried first, then the real system, so existing system accounts can also
// join an alias. The SID must not be empty.
bool IsAccountSid(const std::vector<BYTE>& sid) {
  if (FindUser(sid)) return true;
  wchar_t name[256], domain[256];
  DWORD n = 256, d = 256;
  SID_NAME_USE use;
  return LookupAccountSidW(nullptr, (PSID)&sid[0], name, &n, domain, &d, &use) != FALSE;
}

// --- netapi32 -----------------------------------------------------------------
NET_API_STATUS WINAPI RigNetUserAdd(LPCWSTR server, DWORD level, LPBYTE buf, LPDWORD parmErr) {
  if (parmErr) *parmErr = 0;
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  if (level != 1 && level != 2) return ERROR_INVALID_LEVEL;
  const wchar_t* wide = reinterpret_cast<USER_INFO_1*>(buf)->usri1_name;  // level 2 begins the same
  std::string name = Narrow(wide);
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  // An existing name, compared without case, wins over a configured refusal, so a duplicate
  // reports NERR_UserExists even when refuseUsers is set.
  if (FindUser(name)) return NERR_UserExists;
  if (S().refuseUsers) return S().refuseUsers;
  User u;
  u.name = name;
  // S-1-5-21-1111-2222-3333-<rid>, as a computer's own accounts look.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  // The first user gets the SID ending in 1000, the next 1001. The counter never goes back, so
  // deleting a user does not free its RID.
  AllocateAndInitializeSid(&nt, 5, SECURITY_NT_NON_UNIQUE, 1111, 2222, 3333, S().nextRid++, 0, 0, 0, &sid);
  u.sid = SidBytes(sid);
  FreeSid(sid);
  S().users.push_back(u);
  return NERR_Success;
}

NET_API_STATUS WINAPI RigNetUserGetInfo(LPCWSTR server, LPCWSTR user, DWORD level, LPBYTE* buf) {
  if (buf) *buf = nullptr;
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  if (level > 2) return ERROR_INVALID_LEVEL;
  if (!FindUser(Narrow(user))) return NERR_UserNotFound;
  // One allocation holds the structure and the name behind it, so a single NetApiBufferFree
  // releases both. For "bob" that is 4 characters, or 8 extra bytes.
  size_t chars = wcslen(user) + 1;
  void* block = nullptr;
  if (NetApiBufferAllocate((DWORD)(sizeof(USER_INFO_2) + chars * sizeof(wchar_t)), &block) != NERR_Success)
    return ERROR_NOT_ENOUGH_MEMORY;
  // Levels 0 and 1 are prefixes of USER_INFO_2, so one layout serves all three. Fields other than
  // the name stay zero, and the name has the caller's spelling, not the stored one.
  ZeroMemory(block, sizeof(USER_INFO_2));
  wchar_t* name = reinterpret_cast<wchar_t*>(static_cast<BYTE*>(block) + sizeof(USER_INFO_2));
  memcpy(name, user, chars * sizeof(wchar_t));
  static_cast<USER_INFO_2*>(block)->usri2_name = name;
  *buf = static_cast<LPBYTE>(block);
  return NERR_Success;
}

NET_API_STATUS WINAPI RigNetUserDel(LPCWSTR server, LPCWSTR user) {
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  User* u = FindUser(Narrow(user));
  if (!u) return NERR_UserNotFound;
  // Memberships go first because u points into the vector and its SID is lost once the element is
  // erased. An LSA account for that SID stays.
  for (auto& alias : S().members) alias.second.erase(u->sid);
  S().users.erase(S().users.begin() + (u - &S().users[0]));
  return NERR_Success;
}

NET_API_STATUS WINAPI RigNetLocalGroupAddMember(LPCWSTR server, LPCWSTR group, PSID member) {
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  auto alias = S().aliasNames.find(UpperW(group));
  if (alias == S().aliasNames.end()) return NERR_GroupNotFound;
  std::vector<BYTE> sid = SidBytes(member);
  if (sid.empty() || !IsAccountSid(sid)) return ERROR_NO_SUCH_MEMBER;
  // The insert reports false when the SID is already present, which becomes ERROR_MEMBER_IN_ALIAS.
  if (!S().members[alias->second].insert(sid).second) return ERROR_MEMBER_IN_ALIAS;
  return NERR_Success;
}

// --- advapi32: names ----------------------------------------------------------
typedef BOOL(WINAPI* LookupNameProc)(LPCSTR, LPCSTR, PSID, LPDWORD, LPSTR, LPDWORD, PSID_NAME_USE);
LookupNameProc g_lookupName = LookupAccountNameA;

BOOL WINAPI RigLookupAccountNameA(LPCSTR system, LPCSTR account, PSID sid, LPDWORD sidSize, LPSTR domain,
                                  LPDWORD domainSize, PSID_NAME_USE use) {
  std::string text = account ? account : "";
  std::string name = text, authority;
  size_t slash = text.find('\\');
  if (slash != std::string::npos) {
    authority = text.substr(0, slash);
    name = text.substr(slash + 1);
  }
  // On a computer named PC1, both "bob" and "pc1\bob" find the user created here. Any other
  // authority, or an unknown name, is forwarded with its arguments unchanged.
  User* u = (authority.empty() || Upper(authority) == ThisComputer()) ? FindUser(name) : nullptr;
  if (!u) return g_lookupName(system, account, sid, sidSize, domain, domainSize, use);
  std::string computer = ThisComputer();
  DWORD needSid = (DWORD)u->sid.size();
  DWORD needDomain = (DWORD)computer.size() + 1;
  // Follows the usual two-call pattern: a first call with short buffers learns both sizes. For PC1
  // the domain size asked for is 4, with the terminator, but success reports 3, without it.
  if (!sidSize || !domainSize || *sidSize < needSid || *domainSize < needDomain || !sid || !domain) {
    if (sidSize) *sidSize = needSid;
    if (domainSize) *domainSize = needDomain;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(sid, &u->sid[0], needSid);
  *sidSize = needSid;
  lstrcpyA(domain, computer.c_str());
  *domainSize = needDomain - 1;
  if (use) *use = SidTypeUser;
  return TRUE;
}

// --- advapi32: LSA ------------------------------------------------------------
typedef NTSTATUS(NTAPI* OpenPolicyProc)(PLSA_UNICODE_STRING, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK, PLSA_HANDLE);
typedef NTSTATUS(NTAPI* CloseProc)(LSA_HANDLE);
OpenPolicyProc g_openPolicy = LsaOpenPolicy;
CloseProc g_close = LsaClose;

NTSTATUS NTAPI RigLsaOpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes, ACCESS_MASK access,
                                PLSA_HANDLE policy) {
  if (system && system->Buffer && system->Length) {
    // Length counts bytes and the buffer need not be terminated, so the string is built from an
    // explicit character count.
    std::wstring name(system->Buffer, system->Length / sizeof(wchar_t));
    if (!IsThisComputer(name.c_str())) return kServerUnavailable;
  }
  // The name has been shown to mean this computer, so null is passed for the local system.
  // Recording the real handle is what lets OpenAccount accept it.
  NTSTATUS status = g_openPolicy(nullptr, attributes, access, policy);
  if (status == 0) S().policies.insert(*policy);
  return status;
}

// Searches by pointer value before anything is dereferenced, so policy handles and closed account
// handles yield null.
AccountHandle* Account(LSA_HANDLE handle) {
  auto h = static_cast<AccountHandle*>(handle);
  return S().accounts.count(h) ? h : nullptr;
}

// Shared by open and create, which differ in the existence test: create fails with a collision if
// the account exists, open fails if it does not. The new handle belongs to State::accounts until
// RigLsaClose or the database destructor deletes it.
NTSTATUS OpenAccount(LSA_HANDLE policy, PSID sid, ACCESS_MASK access, PLSA_HANDLE account, bool create) {
  if (!S().policies.count(policy) || !account) return kInvalidParameter;
  std::vector<BYTE> bytes = SidBytes(sid);
  if (bytes.empty()) return kInvalidParameter;
  bool exists = S().lsa.count(bytes) != 0;
  if (create && exists) return kNameCollision;
  if (!create && !exists) return kNameNotFound;
  if (create) S().lsa[bytes] = LsaAccount();
  auto h = new AccountHandle{bytes, access};
  S().accounts.insert(h);
  *account = h;
  return 0;
}

extern "C" NTSTATUS NTAPI RigLsaOpenAccount(LSA_HANDLE policy, PSID sid, ACCESS_MASK access, PLSA_HANDLE account) {
  return OpenAccount(policy, sid, access, account, false);
}

extern "C" NTSTATUS NTAPI RigLsaCreateAccount(LSA_HANDLE policy, PSID sid, ACCESS_MASK access, PLSA_HANDLE account) {
  return OpenAccount(policy, sid, access, account, true);
}

extern "C" NTSTATUS NTAPI RigLsaSetSystemAccessAccount(LSA_HANDLE handle, ULONG access) {
  AccountHandle* h = Account(handle);
  if (!h) return kInvalidParameter;
  if (!(h->granted & kAccountAdjustSystemAccess)) return kAccessDenied;
  // Bit 0x20 is missing from the 0xFDF mask, so 0x10 is accepted but 0x30 is rejected whole. An
  // accepted value replaces the old rights instead of being merged with them.
  if (access & ~kKnownSystemAccess) return kInvalidParameter;
  S().lsa[h->sid].access = access;
  return 0;
}

extern "C" NTSTATUS NTAPI RigLsaGetSystemAccessAccount(LSA_HANDLE handle, PULONG access) {
  AccountHandle* h = Account(handle);
  if (!h || !access) return kInvalidParameter;
  if (!(h->granted & kAccountView)) return kAccessDenied;
  *access = S().lsa[h->sid].access;
  return 0;
}

extern "C" NTSTATUS NTAPI RigLsaAddPrivilegesToAccount(LSA_HANDLE handle, PPRIVILEGE_SET set) {
  AccountHandle* h = Account(handle);
  if (!h || !set) return kInvalidParameter;
  if (!(h->granted & kAccountAdjustPrivileges)) return kAccessDenied;
  // Names are gathered before the account is touched, so the call is all or nothing: if the second
  // of two privileges is refused, the first is not added either.
  std::vector<std::string> names;
  for (DWORD i = 0; i < set->PrivilegeCount; ++i) {
    char name[64] = "";
    DWORD size = sizeof name;
    if (!LookupPrivilegeNameA(nullptr, &set->Privilege[i].Luid, name, &size)) return kNoSuchPrivilege;
    // The match is case-sensitive against the name the system returns, so RefusePrivilege needs
    // that exact spelling, such as SeBackupPrivilege.
    if (S().refusedPrivileges.count(name)) return kNoSuchPrivilege;
    names.push_back(name);
  }
  std::vector<std::string>& held = S().lsa[h->sid].privileges;
  // Privileges already held are skipped, so repeats leave no duplicates and the order of first
  // addition is kept.
  for (const std::string& n : names)
    if (std::find(held.begin(), held.end(), n) == held.end()) held.push_back(n);
  return 0;
}

NTSTATUS NTAPI RigLsaClose(LSA_HANDLE handle) {
  // Account handles exist only here and must not reach the real LsaClose; everything else is
  // forwarded to it.
  if (AccountHandle* h = Account(handle)) {
    S().accounts.erase(h);
    delete h;
    return 0;
  }
  S().policies.erase(handle);
  return g_close(handle);
}

// Matches the exact, case-sensitive export name and returns null for functions that have no
// replacement.
void* Replacement(const char* name) {
  static const struct {
    const char* name;
    void* function;
  } table[] = {
      {"NetUserAdd", (void*)RigNetUserAdd},
      {"NetUserGetInfo", (void*)RigNetUserGetInfo},
      {"NetUserDel", (void*)RigNetUserDel},
      {"NetLocalGroupAddMember", (void*)RigNetLocalGroupAddMember},
      {"LookupAccountNameA", (void*)RigLookupAccountNameA},
      {"LsaOpenPolicy", (void*)RigLsaOpenPolicy},
      {"LsaOpenAccount", (void*)RigLsaOpenAccount},
      {"LsaCreateAccount", (void*)RigLsaCreateAccount},
      {"LsaSetSystemAccessAccount", (void*)RigLsaSetSystemAccessAccount},
      {"LsaGetSystemAccessAccount", (void*)RigLsaGetSystemAccessAccount},
      {"LsaAddPrivilegesToAccount", (void*)RigLsaAddPrivilegesToAccount},
      {"LsaClose", (void*)RigLsaClose},
  };
  for (const auto& entry : table)
    if (std::strcmp(entry.name, name) == 0) return entry.function;
  return nullptr;
}

std::unique_ptr<State> g_owned;

}  // namespace

// RID 544 gives S-1-5-32-544. The result is empty if the SID cannot be allocated.
std::vector<BYTE> AliasSid(DWORD rid) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0, 0, &sid)) return {};
  std::vector<BYTE> out = SidBytes(sid);
  FreeSid(sid);
  return out;
}

// Replaces the global State, so only one database should be alive at a time.
AccountDatabase::AccountDatabase() {
  g_owned.reset(new State);
  g_state = g_owned.get();
  // The aliases under this system's own names (they differ by language).
  for (DWORD rid = kFirstAlias; rid <= kLastAlias; ++rid) {
    std::vector<BYTE> sid = AliasSid(rid);
    wchar_t name[256], domain[256];
    DWORD n = 256, d = 256;
    SID_NAME_USE use;
    // An alias the system cannot name gets no entry, and adding a member to it then reports
    // NERR_GroupNotFound.
    if (LookupAccountSidW(nullptr, (PSID)&sid[0], name, &n, domain, &d, &use)) S().aliasNames[UpperW(name)] = rid;
  }
}

AccountDatabase::~AccountDatabase() {
  // Handles are deleted while S() still reaches the owned State. Resetting g_empty afterwards
  // drops anything recorded while no database existed.
  for (AccountHandle* h : S().accounts) delete h;
  g_state = nullptr;
  g_owned.reset();
  g_empty = State();
}

int AccountDatabase::Bind(HMODULE module) {
  int net = BindImports(module, "netapi32.dll", Replacement);
  int adv = BindImports(module, "advapi32.dll", Replacement);
  // Both DLLs are attempted before either result is tested, so -1 can mean that one of them was
  // still processed.
  if (net < 0 || adv < 0) return -1;
  return net + adv;
}

// Overwrites any account already stored for the SID, and does not apply the mask check of
// RigLsaSetSystemAccessAccount.
void AccountDatabase::AddLsaAccount(const std::vector<BYTE>& sid, ULONG systemAccess,
                                    const std::vector<std::string>& privileges) {
  S().lsa[sid] = LsaAccount{systemAccess, privileges};
}

void AccountDatabase::RefuseNewUsers(DWORD status) { S().refuseUsers = status; }
void AccountDatabase::RefusePrivilege(const std::string& name) { S().refusedPrivileges.insert(name); }

bool AccountDatabase::HasUser(const std::string& name) const { return FindUser(name) != nullptr; }

std::vector<BYTE> AccountDatabase::UserSid(const std::string& name) const {
  User* u = FindUser(name);
  return u ? u->sid : std::vector<BYTE>();
}

bool AccountDatabase::IsMember(DWORD aliasRid, const std::vector<BYTE>& sid) const {
  // Uses find because indexing would create an empty entry for the alias during a mere query.
  auto alias = S().members.find(aliasRid);
  return alias != S().members.end() && alias->second.count(sid) != 0;
}

bool AccountDatabase::HasLsaAccount(const std::vector<BYTE>& sid) const { return S().lsa.count(sid) != 0; }

// Zero means either no account or an account without rights; HasLsaAccount tells the two apart.
ULONG AccountDatabase::SystemAccess(const std::vector<BYTE>& sid) const {
  auto a = S().lsa.find(sid);
  return a == S().lsa.end() ? 0 : a->second.access;
}

std::vector<std::string> AccountDatabase::Privileges(const std::vector<BYTE>& sid) const {
  auto a = S().lsa.find(sid);
  return a == S().lsa.end() ? std::vector<std::string>() : a->second.privileges;
}

// Counts account and policy handles together, so it returns to zero once a module has closed
// everything it opened.
int AccountDatabase::OpenHandles() const { return (int)(S().accounts.size() + S().policies.size()); }

}  // namespace rig
