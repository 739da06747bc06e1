// The library's inner steps that its exports do not show: the access check
// behind the administrator test, with a group the user is not in, and the
// folder guard's decisions on a made-up system.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "folderguard.h"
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

// --- the folder guard in front of DeleteTree --------------------------------------
// Facts of a made-up system on a drive that does not exist here, so that the
// paths are only read, never found.
instkit::GuardFacts MadeUpFacts() {
  instkit::GuardFacts facts;
  facts.windows = "Q:\\Win";
  const char* folders[] = {"Q:\\Win", "Q:\\Win\\system32", "Q:\\Win\\SysWOW64", "Q:\\Win\\Sysnative"};
  for (const char* f : folders) facts.folders[facts.folderCount++] = f;
  const char* names[] = {"SELFPC", "selfpc.rig.example", "localhost", "127.0.0.1"};
  for (const char* n : names) facts.names[facts.nameCount++] = n;
  return facts;
}

TEST(FolderGuard, ReadsDeviceFormsAndThisComputersSharesAsTheFoldersTheyName) {
  instkit::GuardFacts facts = MadeUpFacts();
  struct Case {
    const char* given;
    const char* walked;  // NULL: refused
  } cases[] = {
      {"Q:\\data\\dir", "Q:\\data\\dir"},
      {"Q:\\data\\dir\\", "Q:\\data\\dir"},
      // Device forms of a drive path.
      {"\\\\?\\Q:\\data\\dir", "Q:\\data\\dir"},
      {"\\\\.\\Q:\\data\\dir", "Q:\\data\\dir"},
      {"//?/Q:\\data\\dir", "Q:\\data\\dir"},
      {"\\\\.\\Q:\\data\\..\\dir", "Q:\\dir"},
      {"\\\\?\\Q:\\Win", NULL},
      {"\\\\.\\Q:\\Win\\system32", NULL},
      {"\\\\?\\q:\\win\\", NULL},
      {"\\\\.\\Q:\\Win\\system32\\..", NULL},
      {"\\\\?\\Q:\\", NULL},
      {"\\\\.\\Q:\\data\\..\\..", NULL},
      // Every system folder, the 32-bit one of 64-bit Windows too.
      {"Q:\\Win\\SysWOW64", NULL},
      {"Q:\\Win\\Sysnative\\", NULL},
      {"\\\\?\\Q:\\Win\\SysWOW64", NULL},
      {"Q:\\Win\\Temp\\x", "Q:\\Win\\Temp\\x"},
      // Devices that are not a drive's or a share's path.
      {"\\\\?\\Q:", NULL},
      {"\\\\.\\Q:", NULL},
      {"\\\\.\\PhysicalDrive0", NULL},
      {"\\\\.\\pipe\\x", NULL},
      {"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\dir", NULL},
      {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\dir", NULL},
      {"\\\\?\\\\\\?\\Q:\\data", NULL},
      {"\\\\?\\UNC\\?\\Q:\\data", NULL},
      {"\\\\?\\UNC\\.\\Q:\\data", NULL},
      // Shares: the share root stays refused whatever the form.
      {"\\\\?\\UNC\\srv\\share", NULL},
      {"\\\\?\\UNC\\srv\\share\\", NULL},
      {"\\\\?\\UNC\\\\share\\dir", NULL},
      {"\\\\?\\UNC\\srv\\share\\dir", "\\\\srv\\share\\dir"},
      // This computer's administrative shares are its drives and Windows folder.
      {"\\\\SELFPC\\Q$\\Win", NULL},
      {"\\\\selfpc\\q$\\win\\system32", NULL},
      {"\\\\selfpc.rig.example\\Q$\\Win", NULL},
      {"\\\\localhost\\Q$\\Win\\SysWOW64", NULL},
      {"\\\\127.0.0.1\\Q$\\", NULL},
      {"\\\\SELFPC\\Q$\\data\\..", NULL},
      {"\\\\SELFPC\\ADMIN$\\system32", NULL},
      {"\\\\SELFPC\\admin$\\", NULL},
      {"\\\\?\\UNC\\SELFPC\\Q$\\Win", NULL},
      {"\\\\SELFPC\\Q$\\data\\dir", "Q:\\data\\dir"},
      {"\\\\SELFPC\\ADMIN$\\Temp\\x", "Q:\\Win\\Temp\\x"},
      // Another computer's shares, and this one's other shares, stay as given.
      {"\\\\OTHERPC\\Q$\\Win", "\\\\OTHERPC\\Q$\\Win"},
      {"\\\\SELFPC\\DATA\\dir", "\\\\SELFPC\\DATA\\dir"},
  };
  for (const Case& c : cases) {
    CString walked = "untouched";
    bool taken = instkit::GuardedFolder(c.given, facts, walked);
    if (c.walked == NULL) {
      EXPECT_FALSE(taken) << c.given << " -> " << (const char*)walked;
    } else {
      EXPECT_TRUE(taken) << c.given;
      EXPECT_STREQ((const char*)walked, c.walked) << c.given;
    }
  }
  CString none;
  EXPECT_FALSE(instkit::GuardedFolder(NULL, facts, none));
}

TEST(FolderGuard, ThisSystemsFactsHoldItsFoldersAndName) {
  instkit::GuardFacts facts;
  ASSERT_TRUE(instkit::ReadGuardFacts(facts));
  char windows[MAX_PATH], system[MAX_PATH], name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  ASSERT_NE(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(facts.windows.CompareNoCase(windows), 0) << (const char*)facts.windows;
  ASSERT_GE(facts.folderCount, 2);
  EXPECT_EQ(facts.folders[1].CompareNoCase(system), 0) << (const char*)facts.folders[1];
  bool named = false;
  for (int i = 0; i < facts.nameCount; ++i) named = named || facts.names[i].CompareNoCase(name) == 0;
  EXPECT_TRUE(named) << name;
  // Read only: nothing here is deleted.
  CString walked;
  for (const std::string& given : {std::string("\\\\") + name + "\\" + windows[0] + "$\\" + (windows + 3),
                                   std::string("\\\\") + name + "\\ADMIN$\\" + (system + strlen(windows) + 1),
                                   std::string("\\\\?\\") + system, std::string("\\\\.\\") + windows})
    EXPECT_FALSE(instkit::GuardedFolder(given.c_str(), facts, walked)) << given;
}

}  // namespace
