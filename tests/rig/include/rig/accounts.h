#pragma once
// This computer's account database for a module under test: users, the
// built-in aliases' members and the LSA accounts with their logon rights and
// privileges. Wine 8 keeps no users (NetUserAdd answers 0 and stores nothing,
// NetLocalGroupAddMember is a stub) and its LsaOpenAccount, LsaCreateAccount,
// LsaSetSystemAccessAccount and LsaAddPrivilegesToAccount end the process. The
// rig's calls take their place in one module's import table and answer as
// Windows NT does:
//
//   rig::AccountDatabase db;                       // empty but for the aliases
//   db.AddLsaAccount(rig::AliasSid(DOMAIN_ALIAS_RID_BACKUP_OPS), 0x7, {"SeBackupPrivilege"});
//   db.Bind(GetModuleHandleA("instkit.dll"));
//
// | call | as on Windows |
// |---|---|
// | NetUserAdd (level 1, 2) | 2224 for a name that exists, 87 for an empty one, the refusal set by RefuseNewUsers |
// | NetUserGetInfo, NetUserDel | 2221 for a name that does not exist; a deleted user leaves every alias |
// | NetLocalGroupAddMember | 2220 for an alias that does not exist, 1387 for a SID that is no account, 1378 for a member |
// | LookupAccountNameA | the database's users as "NAME", "COMPUTER\NAME"; everything else from Wine |
// | LsaOpenPolicy | Wine's handle for this computer; another system name gives 0xC0020017 (RPC server unavailable) |
// | LsaOpenAccount | 0xC0000034 for a SID without an LSA account |
// | LsaCreateAccount | 0xC0000035 for a SID that has one |
// | LsaSetSystemAccessAccount | replaces the logon rights; 0xC000000D for flags outside the known ones |
// | LsaAddPrivilegesToAccount | adds; 0xC0000060 for a LUID that is no privilege, or one set by RefusePrivilege |
// | Get/Enumerate, LsaClose, LsaFreeMemory | read back and release |
//
// An account handle answers only for the rights it was opened with (0xC0000022).
// What it cannot show: another computer's or a domain controller's database,
// a logon that uses the rights, and the password policy of a real system.
#include <windows.h>

#include <string>
#include <vector>

namespace rig {

// S-1-5-32-<rid>.
std::vector<BYTE> AliasSid(DWORD rid);

class AccountDatabase {
 public:
  // One database at a time; the destructor leaves the bound slots pointing at
  // an empty one (the module may outlive the test).
  AccountDatabase();
  ~AccountDatabase();
  AccountDatabase(const AccountDatabase&) = delete;
  AccountDatabase& operator=(const AccountDatabase&) = delete;

  // Import slots of netapi32 and advapi32 bound in `module` (-1: no image).
  int Bind(HMODULE module);

  void AddLsaAccount(const std::vector<BYTE>& sid, ULONG systemAccess, const std::vector<std::string>& privileges);
  // NetUserAdd answers `status` (2245, say) for every new name.
  void RefuseNewUsers(DWORD status);
  // LsaAddPrivilegesToAccount refuses this privilege (0xC0000060).
  void RefusePrivilege(const std::string& name);

  bool HasUser(const std::string& name) const;
  std::vector<BYTE> UserSid(const std::string& name) const;
  bool IsMember(DWORD aliasRid, const std::vector<BYTE>& sid) const;
  bool HasLsaAccount(const std::vector<BYTE>& sid) const;
  ULONG SystemAccess(const std::vector<BYTE>& sid) const;
  std::vector<std::string> Privileges(const std::vector<BYTE>& sid) const;
  // LSA handles open now (accounts and policies the rig handed out).
  int OpenHandles() const;
};

}  // namespace rig
