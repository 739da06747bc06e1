// The library's inner steps that its exports do not show: the access check
// behind the administrator test, with a group the user is not in.
#include <windows.h>

#include <gtest/gtest.h>

#include "security.h"

namespace {

PSID BuiltinSid(DWORD rid) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = NULL;
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0, 0, &sid);
  return sid;
}

TEST(AdministratorCheck, GrantsAdministratorsAndRefusesGuests) {
  PSID admins = BuiltinSid(DOMAIN_ALIAS_RID_ADMINS);
  PSID guests = BuiltinSid(DOMAIN_ALIAS_RID_GUESTS);
  ASSERT_NE(admins, (PSID)NULL);
  ASSERT_NE(guests, (PSID)NULL);
  EXPECT_TRUE(instkit::AccessCheckForGroup(admins));
  EXPECT_FALSE(instkit::AccessCheckForGroup(guests));
  // The thread is back to the process's own security afterwards.
  HANDLE token = NULL;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_TOKEN);
  FreeSid(admins);
  FreeSid(guests);
}

}  // namespace
