// The service account as Windows keeps it: instkit.dll's user, alias and LSA
// calls go to the rig's account database, which answers as an NT computer does.
#include <windows.h>
#include <lm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instkit/systemaccount.h"
#include "rig/accounts.h"

namespace {

const ULONG kInteractive = 0x1, kNetwork = 0x2, kBatch = 0x4, kService = 0x10;
const ULONG kRemoteInteractive = 0x400, kDenyService = 0x200;
const ULONG kProductRights = kInteractive | kNetwork | kBatch | kService;

// The protected steps, reached as a derived class would.
struct Steps : CSystemAccount {
  using CSystemAccount::AddTidewellUserPrivileges;
};

std::string Self() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

bool Holds(const std::vector<std::string>& privileges, const char* name) {
  return std::find(privileges.begin(), privileges.end(), name) != privileges.end();
}

class Account : public ::testing::Test {
 protected:
  void SetUp() override {
    // Backup Operators as Windows installs it: logon rights and three privileges.
    db_.AddLsaAccount(backup_, kInteractive | kNetwork | kBatch,
                      {"SeBackupPrivilege", "SeRestorePrivilege", "SeShutdownPrivilege"});
    // Every slot the service account uses: four user calls, the name lookup,
    // and the LSA policy, account and close calls.
    ASSERT_GE(db_.Bind(GetModuleHandleA("instkit.dll")), 10);
  }

  rig::AccountDatabase db_;
  std::vector<BYTE> backup_ = rig::AliasSid(DOMAIN_ALIAS_RID_BACKUP_OPS);
  std::string self_ = Self();
};

TEST_F(Account, CreateAddsTheUserToBothAliasesAndGivesBackupOperatorsTheRights) {
  CSystemAccount account(self_.c_str(), self_.c_str(), "twsvc", "Pw-1234");
  ASSERT_TRUE(account.Create());
  ASSERT_TRUE(db_.HasUser("twsvc"));
  std::vector<BYTE> sid = db_.UserSid("twsvc");
  EXPECT_TRUE(db_.IsMember(DOMAIN_ALIAS_RID_ADMINS, sid));
  EXPECT_TRUE(db_.IsMember(DOMAIN_ALIAS_RID_BACKUP_OPS, sid));
  EXPECT_EQ(db_.SystemAccess(backup_), kProductRights);
  std::vector<std::string> held = db_.Privileges(backup_);
  for (const char* p : {"SeTcbPrivilege", "SeBackupPrivilege", "SeRestorePrivilege", "SeShutdownPrivilege"})
    EXPECT_TRUE(Holds(held, p)) << p;
  EXPECT_FALSE(db_.HasLsaAccount(sid)) << "the rights go to the group, not the user";
  EXPECT_EQ(db_.OpenHandles(), 0);
  EXPECT_TRUE(account.Exists());

  // Again: the user and both memberships exist, which is accepted.
  EXPECT_TRUE(account.Create());
  EXPECT_TRUE(account.AssignGroups());

  // Removal: the user leaves its aliases; the group keeps its rights.
  EXPECT_TRUE(account.Delete());
  EXPECT_FALSE(account.Exists());
  EXPECT_FALSE(db_.IsMember(DOMAIN_ALIAS_RID_ADMINS, sid));
  EXPECT_FALSE(account.Delete());
  EXPECT_EQ(db_.SystemAccess(backup_), kProductRights);
}

TEST_F(Account, ARefusedUserOrAMissingAccountStopsBeforeTheGroups) {
  db_.RefuseNewUsers(NERR_PasswordTooShort);
  EXPECT_FALSE(CSystemAccount::Create(NULL, self_.c_str(), self_.c_str(), "twshort", "p"));
  EXPECT_FALSE(db_.HasUser("twshort"));
  // Groups for a name that is no account.
  EXPECT_FALSE(CSystemAccount::AssignGroups(NULL, self_.c_str(), self_.c_str(), "twnobody", "p"));
  EXPECT_EQ(db_.SystemAccess(backup_), kInteractive | kNetwork | kBatch);
}

TEST_F(Account, TheRightsStepKeepsTheGroupsOtherRightsAndLiftsDeniesOfItsOwn) {
  db_.AddLsaAccount(backup_, kInteractive | kRemoteInteractive | kDenyService, {"SeBackupPrivilege"});
  ASSERT_TRUE(Steps::AddTidewellUserPrivileges(NULL));
  EXPECT_EQ(db_.SystemAccess(backup_), kProductRights | kRemoteInteractive);
  EXPECT_EQ(db_.OpenHandles(), 0);
}

TEST(AccountWithoutLsa, AGroupWithoutAnLsaAccountGetsOne) {
  rig::AccountDatabase db;  // no SID has an LSA account
  ASSERT_GE(db.Bind(GetModuleHandleA("instkit.dll")), 10);
  std::vector<BYTE> backup = rig::AliasSid(DOMAIN_ALIAS_RID_BACKUP_OPS);
  ASSERT_TRUE(Steps::AddTidewellUserPrivileges(NULL));
  ASSERT_TRUE(db.HasLsaAccount(backup));
  EXPECT_EQ(db.SystemAccess(backup), kProductRights);
  std::vector<std::string> held = db.Privileges(backup);
  EXPECT_TRUE(Holds(held, "SeTcbPrivilege"));
  EXPECT_TRUE(Holds(held, "SeBackupPrivilege"));
  EXPECT_EQ(db.OpenHandles(), 0);
}

TEST_F(Account, BothPrivilegesAreTriedAndEitherRefusalFailsTheStep) {
  db_.RefusePrivilege("SeTcbPrivilege");
  db_.AddLsaAccount(backup_, 0, {});
  EXPECT_FALSE(Steps::AddTidewellUserPrivileges(NULL));
  std::vector<std::string> held = db_.Privileges(backup_);
  EXPECT_FALSE(Holds(held, "SeTcbPrivilege"));
  EXPECT_TRUE(Holds(held, "SeBackupPrivilege"));
  EXPECT_EQ(db_.OpenHandles(), 0);
}

TEST_F(Account, AnotherComputersPolicyThatCannotBeReachedFails) {
  EXPECT_FALSE(Steps::AddTidewellUserPrivileges(L"\\\\NOSUCHDC"));
  EXPECT_EQ(db_.SystemAccess(backup_), kInteractive | kNetwork | kBatch);
}

}  // namespace
