// Remote logon, share security, the service account and the security dumps,
// through instkit's exported classes; other computers come from the rig.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "instkit/computer.h"
#include "instkit/examstff.h"
#include "instkit/sharesecurity.h"
#include "instkit/systemaccount.h"
#include "instkit/twremote.h"
#include "rig/network.h"
#include "rig/paths.h"

namespace {

// --- dumps, read as a debugger reads them --------------------------------------
std::string CaptureDebugOutput(const std::string& program) {
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  // CreateProcessA takes its command line through a non-const pointer, so the text is copied into
  // a buffer of its own, with the terminating zero added by hand.
  std::vector<char> line(program.begin(), program.end());
  line.push_back('\0');
  // The debug flag makes this thread the child's debugger. Windows hands debug events only to the
  // thread that created the process, so the loop below has to run here and not on a helper thread.
  if (!CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL, &si, &pi))
    return "<no child>";
  std::string out;
  DEBUG_EVENT event;
  // The 60 seconds apply to each event, not to the whole run. A timeout ends the loop with the
  // text gathered so far, which the tests notice by the absent "--end--" heading.
  while (WaitForDebugEvent(&event, 60000)) {
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case OUTPUT_DEBUG_STRING_EVENT: {
        // One byte more than reported, all zero: the text stays terminated even if the read below
        // delivers less than asked or nothing, and appending stops at the first zero.
        std::vector<char> text(event.u.DebugString.nDebugStringLength + 1, '\0');
        SIZE_T got = 0;
        ReadProcessMemory(pi.hProcess, event.u.DebugString.lpDebugStringData, &text[0],
                          event.u.DebugString.nDebugStringLength, &got);
        out += &text[0];
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        // Every debugged process raises a breakpoint while it starts; that one has to be continued
        // as handled or the child would die of it. Other exceptions go back to the child, so that
        // its own handlers run as they would without a debugger.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
        break;
      case CREATE_PROCESS_DEBUG_EVENT:
        // The file handle in this event and in the DLL event belongs to the debugger, and
        // ContinueDebugEvent does not close it.
        if (event.u.CreateProcessInfo.hFile != NULL) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != NULL) CloseHandle(event.u.LoadDll.hFile);
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    // Checked after the continue, because the exit event must be released too before the child can
    // finish.
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return out;
}

// Cuts one dump out of the child's output, from its heading up to the next line that starts with
// "--", or to the end for the last one. For "sd" the search finds "\n--sd--" and looks for the end
// 3 characters further on, past its own "\n--", which would otherwise match at once. A missing
// heading gives a marker text that shows up in the failure message.
std::string Section(const std::string& all, const std::string& name) {
  size_t start = all.find("\n--" + name + "--");
  if (start == std::string::npos) return "<missing " + name + ">";
  size_t end = all.find("\n--", start + 3);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Dumps, DescriptorAclMaskAndTokenReadAsText) {
  std::string all = CaptureDebugOutput(std::string(RIG_TEST_DIR) + "\\instkit_dumper.exe");
  ASSERT_TRUE(Has(all, "\n--end--")) << all;

  std::string sd = Section(all, "sd");
  EXPECT_TRUE(Has(sd, "\nSD is valid.  SD is ")) << sd;
  EXPECT_TRUE(Has(sd, "SD revision is 1 == ")) << sd;
  EXPECT_TRUE(Has(sd, "\n  ACL has 2 ACE(s), ")) << sd;
  EXPECT_TRUE(Has(sd, "\n  ACL revision is 2 == ACL_REVISION2")) << sd;
  EXPECT_TRUE(Has(sd, "\n  ACE 0 flags 0x03")) << sd;
  EXPECT_TRUE(Has(sd, "OBJECT_INHERIT_ACE")) << sd;
  EXPECT_TRUE(Has(sd, "CONTAINER_INHERIT_ACE")) << sd;
  EXPECT_FALSE(Has(sd, "VALID_INHERIT_FLAGS")) << sd;
  EXPECT_TRUE(Has(sd, "\n  ACE 0 mask               == 0x80100000")) << sd;
  EXPECT_TRUE(Has(sd, "\n  ACE 1 mask               == 0x001f01ff")) << sd;
  // Nested dumps indent by two more blanks.
  EXPECT_TRUE(Has(sd, "\n      GENERIC_READ")) << sd;
  EXPECT_TRUE(Has(sd, "S-1-1-0")) << sd;
  EXPECT_TRUE(Has(sd, "S-1-5-32-544")) << sd;
  EXPECT_TRUE(Has(sd, "SID is the World SID")) << sd;
  EXPECT_TRUE(Has(sd, "\n=> 1")) << sd;

  std::string open = Section(all, "nulldacl");
  EXPECT_TRUE(Has(open, "NULL DACL")) << open;
  EXPECT_TRUE(Has(open, "\n=> 1")) << open;

  std::string bad = Section(all, "badacl");
  EXPECT_TRUE(Has(bad, "\nexamstff: Error ")) << bad;
  EXPECT_TRUE(Has(bad, " from IsValidAcl on line ")) << bad;
  EXPECT_TRUE(Has(bad, "\n=> 0")) << bad;

  // All four inheritance flags of an entry are named together as well.
  std::string inherit = Section(all, "inherit");
  EXPECT_TRUE(Has(inherit, "\nACE 0 flags 0x0f")) << inherit;
  EXPECT_TRUE(Has(inherit, "\n  VALID_INHERIT_FLAGS")) << inherit;
  EXPECT_FALSE(Has(inherit, "Extra AceFlag bits")) << inherit;

  // INHERITED_ACE is named; only a bit no system defines is a problem.
  std::string inherited = Section(all, "inherited");
  ASSERT_TRUE(Has(inherited, "\nACL has 3 ACE(s), 68 bytes used")) << inherited;
  size_t second = inherited.find("\nACE 1 size");
  size_t third = inherited.find("\nACE 2 size");
  ASSERT_TRUE(second != std::string::npos && third != std::string::npos) << inherited;
  std::string ace0 = inherited.substr(0, second), ace1 = inherited.substr(second, third - second),
              ace2 = inherited.substr(third);
  EXPECT_TRUE(Has(ace0, "\nACE 0 flags 0x13")) << ace0;
  for (const char* name : {"\n  OBJECT_INHERIT_ACE", "\n  CONTAINER_INHERIT_ACE", "\n  INHERITED_ACE"})
    EXPECT_TRUE(Has(ace0, name)) << name << ace0;
  EXPECT_FALSE(Has(ace0, "Extra AceFlag bits")) << ace0;
  EXPECT_TRUE(Has(ace1, "\nACE 1 flags 0x30")) << ace1;
  EXPECT_TRUE(Has(ace1, "\n  INHERITED_ACE")) << ace1;
  EXPECT_TRUE(Has(ace1, "\nExtra AceFlag bits     == 0x20 <-This is a problem, should be all 0s")) << ace1;
  EXPECT_TRUE(Has(ace1, "\nACE 1 is an ACCESS_DENIED_ACE_TYPE")) << ace1;
  EXPECT_TRUE(Has(ace2, "\nACE 2 flags 0xd0")) << ace2;
  for (const char* name : {"\n  INHERITED_ACE", "\n  SUCCESSFUL_ACCESS_ACE_FLAG", "\n  FAILED_ACCESS_ACE_FLAG"})
    EXPECT_TRUE(Has(ace2, name)) << name << ace2;
  EXPECT_FALSE(Has(ace2, "Extra AceFlag bits")) << ace2;
  EXPECT_TRUE(Has(ace2, "\nACE 2 is a  SYSTEM_AUDIT_ACE_TYPE")) << ace2;
  EXPECT_TRUE(Has(inherited, "SID is the World SID")) << inherited;
  EXPECT_TRUE(Has(inherited, "\n=> 1")) << inherited;
  // The four inheritance flags alone are not "inherited".
  EXPECT_FALSE(Has(inherit, "INHERITED_ACE")) << inherit;

  std::string mask = Section(all, "mask");
  for (const char* bit : {"DELETE", "READ_CONTROL", "WRITE_DAC", "WRITE_OWNER", "SYNCHRONIZE",
                          "STANDARD_RIGHTS_REQUIRED", "STANDARD_RIGHTS_ALL", "GENERIC_ALL"})
    EXPECT_TRUE(Has(mask, std::string("\n    ") + bit)) << bit << mask;
  EXPECT_TRUE(Has(mask, "Extra standard bits    == 0x00200000 <-This is a problem, should be all 0s")) << mask;
  EXPECT_TRUE(Has(mask, "Extra generic bits     == 0x02000000 <-This is a problem")) << mask;
  EXPECT_TRUE(Has(mask, "Access system security == 0x01000000")) << mask;

  std::string token = Section(all, "token");
  for (const char* heading : {"\nToken's User SID", "\nToken groups (", "\nToken privileges (", "\nToken's default Owner SID",
                              "\nToken's Primary Group SID", "\nToken's default DACL"})
    EXPECT_TRUE(Has(token, heading)) << heading << token;
  // Wine 8 has no token source (error 1): the dump ends there with its error
  // line, as any failing call ends it.
  if (Has(token, "\nToken's Source")) {
    EXPECT_TRUE(Has(token, "\nToken's Statistics")) << token;
    EXPECT_TRUE(Has(token, "\n=> 1")) << token;
  } else {
    EXPECT_TRUE(Has(token, "\nexamstff: Error 1 from GetTokenInformation on line ")) << token;
    EXPECT_TRUE(Has(token, "\n=> 0")) << token;
  }
}

// The number after `heading`, or -1.
int CountAfter(const std::string& text, const std::string& heading) {
  // The first occurrence counts, and atoi stops at the first character that is no digit, so a
  // heading followed by "12)" gives 12. A heading without a number gives 0, which differs from the
  // -1 of a missing heading.
  size_t at = text.find(heading);
  return at == std::string::npos ? -1 : atoi(text.c_str() + at + heading.size());
}

// The attributes of the group whose SID text is `sid`: the last attributes
// line before it.
unsigned GroupAttributes(const std::string& token, const std::string& sid) {
  // The three blanks before and the newline after make the whole SID match; without the newline, a
  // SID would also be found as the beginning of a longer one.
  size_t at = token.find("   " + sid + "\n");
  if (at == std::string::npos) return 0xFFFFFFFF;
  size_t line = token.rfind(" attributes == 0x", at);
  // 17 is the length of " attributes == 0x", so the conversion starts at the first hex digit and
  // ends at the first character that is not one.
  return line == std::string::npos ? 0xFFFFFFFF : (unsigned)strtoul(token.c_str() + line + 17, NULL, 16);
}

// One run of the dumper gives three tokens to compare: the process's own, a restricted one and one
// for identification. The last two must agree in groups and privileges and differ in type.
TEST(Dumps, ATokenOfKnownGroupsAndPrivilegesReadsThroughToItsStatistics) {
  std::string all = CaptureDebugOutput(std::string(RIG_TEST_DIR) + "\\instkit_dumper.exe");
  ASSERT_TRUE(Has(all, "\n--end--")) << all;
  std::string full = Section(all, "token");
  std::string restricted = Section(all, "restricted");
  std::string identification = Section(all, "identification");

  for (const std::string* token : {&restricted, &identification}) {
    const std::string& t = *token;
    EXPECT_TRUE(Has(t, "\n=> 1")) << t;
    // Administrators for deny only, the rest of the groups as they were.
    EXPECT_EQ(GroupAttributes(t, "S-1-5-32-544") & SE_GROUP_USE_FOR_DENY_ONLY, (unsigned)SE_GROUP_USE_FOR_DENY_ONLY) << t;
    EXPECT_EQ(GroupAttributes(t, "S-1-1-0"), (unsigned)(SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED))
        << t;
    // Means something only because the process token does have this privilege, which is checked
    // after the loop.
    EXPECT_FALSE(Has(t, "SeShutdownPrivilege")) << t;
    EXPECT_TRUE(Has(t, "\n  SeChangeNotifyPrivilege attributes == 0x00000003 SE_PRIVILEGE_ENABLED_BY_DEFAULT "
                       "SE_PRIVILEGE_ENABLED")) << t;
    // A token's source name is a fixed field of eight characters without a terminator, hence the
    // two blanks that pad User32.
    EXPECT_TRUE(Has(t, "\nToken's Source\n  Source name == User32  , identifier == 0x0000000000005a17")) << t;
    // The statistics count what the lists above them showed.
    int groups = CountAfter(t, "\nToken groups (");
    int privileges = CountAfter(t, "\nToken privileges (");
    // Guards the comparison that follows: if both headings were missing, both counts would be -1
    // and would pass as equal.
    EXPECT_GT(groups, 0) << t;
    EXPECT_EQ(CountAfter(t, "GroupCount == "), groups) << t;
    EXPECT_EQ(CountAfter(t, "PrivilegeCount == "), privileges) << t;
  }
  EXPECT_EQ(CountAfter(restricted, "\nToken privileges ("), CountAfter(full, "\nToken privileges (") - 1)
      << "one privilege fewer than the process token" << full;
  EXPECT_TRUE(Has(full, "SeShutdownPrivilege attributes")) << full;
  // The pattern runs across line ends to prove that nothing stands between type and statistics: a
  // primary token has no impersonation level, while the token below must show one there.
  EXPECT_TRUE(Has(restricted, "\nToken's Type\n  TokenPrimary\nToken's Statistics")) << restricted;
  EXPECT_TRUE(Has(identification,
                  "\nToken's Type\n  TokenImpersonation\nToken's Impersonation Level\n  SecurityIdentification\n"))
      << identification;
}

TEST(Dumps, SidTextForms) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  // An authority is six bytes, highest first, so this is 9. SIDStringName puts a word in place of
  // such a number and still appends the sub-authority, here 7.
  SID_IDENTIFIER_AUTHORITY odd = {{0, 0, 0, 0, 0, 9}};
  PSID admins = NULL, strange = NULL;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &admins));
  ASSERT_TRUE(AllocateAndInitializeSid(&odd, 1, 7, 0, 0, 0, 0, 0, 0, 0, &strange));
  // SIDStringName is given no buffer size, so the caller has to provide room for the longest text.
  char text[256];
  EXPECT_TRUE(SIDStringName(admins, text));
  EXPECT_STREQ(text, "S-1-5-32-544");
  EXPECT_TRUE(SIDStringName(strange, text));
  EXPECT_STREQ(text, "S-1-UnknownAuthority!-7");
  FreeSid(admins);
  FreeSid(strange);
}

// --- descriptors ----------------------------------------------------------------
// Keeps its object's descriptor in memory, as a share keeps its own.
class MemorySecurity : public CSecurityObject {
 public:
  // Writes at once, so that a read before the first change finds a descriptor. By the time this
  // body runs, the base part and stored_ are complete and the call reaches the override below.
  explicit MemorySecurity(BOOL noAccess = FALSE) : CSecurityObject(noAccess) { WriteSecurity(); }
  BOOL WriteSecurity() override {
    DWORD size = 0;
    // Asks for the size only: with no buffer the call fails and leaves the needed byte count in
    // size.
    MakeSelfRelativeSD(m_pSecurityDescriptor, NULL, &size);
    stored_.assign(size, 0);
    // The zero check comes first because an empty vector has no element whose address could be
    // taken.
    if (size == 0 || !MakeSelfRelativeSD(m_pSecurityDescriptor, &stored_[0], &size)) return FALSE;
    ++writes_;
    return TRUE;
  }
  // Replaces the object's descriptor with the stored bytes, so Entries sees what was really
  // written and not what was merely changed in memory.
  BOOL ReadSecurity() override { return SetFromSelfRelative(&stored_[0]); }
  int writes_ = 0;

 private:
  // The self-relative form holds offsets instead of pointers, so the whole descriptor can be kept
  // and copied as one block of bytes.
  std::vector<BYTE> stored_;
};

struct Entry {
  BYTE type;
  DWORD mask;
  std::string sid;
};

// Reads the descriptor back and lists its entries in order. A failed read and a NULL DACL both
// give an empty list.
std::vector<Entry> Entries(CSecurityObject& object) {
  std::vector<Entry> entries;
  if (!object.ReadSecurity()) return entries;
  PACL acl = object.GetDacl();
  for (DWORD i = 0; acl != NULL && i < acl->AceCount; ++i) {
    // Allowed and denied entries have the same layout, so one type serves for both; the SID begins
    // in place at SidStart, and its address is the SID pointer.
    ACCESS_ALLOWED_ACE* ace = NULL;
    GetAce(acl, i, reinterpret_cast<void**>(&ace));
    char text[256];
    SIDStringName(&ace->SidStart, text);
    entries.push_back({ace->Header.AceType, ace->Mask, text});
  }
  return entries;
}

TEST(ShareSecurity, EntriesAreAddedDenyFirstAllowLastAndRemovedByAccount) {
  // An object made with noAccess still has an entry, for World with no rights at all.
  MemorySecurity closed(TRUE);
  std::vector<Entry> start = Entries(closed);
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].mask, 0u);
  EXPECT_EQ(start[0].sid, "S-1-1-0");

  MemorySecurity object;
  std::vector<Entry> initial = Entries(object);
  ASSERT_EQ(initial.size(), 1u);
  EXPECT_EQ(initial[0].type, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(initial[0].mask, 0x101FFFFFu);

  // The last argument chooses allow (TRUE) or deny (FALSE). The denied backup operators go to the
  // front although they are added second, and the allowed entries follow in the order they came:
  // first World, Administrators, second World.
  ASSERT_TRUE(object.AddAliasAce(DOMAIN_ALIAS_RID_ADMINS, 0x1F01FF, TRUE));
  ASSERT_TRUE(object.AddAliasAce(DOMAIN_ALIAS_RID_BACKUP_OPS, 0x1301BF, FALSE));
  ASSERT_TRUE(object.AddWorldAce(0x1200A9, TRUE));
  std::vector<Entry> entries = Entries(object);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].type, ACCESS_DENIED_ACE_TYPE);
  EXPECT_EQ(entries[0].sid, "S-1-5-32-551");
  EXPECT_EQ(entries[1].sid, "S-1-1-0");
  EXPECT_EQ(entries[1].mask, 0x101FFFFFu);
  EXPECT_EQ(entries[2].sid, "S-1-5-32-544");
  EXPECT_EQ(entries[3].sid, "S-1-1-0");
  EXPECT_EQ(entries[3].mask, 0x1200A9u);

  // The first World entry goes; the later one stays.
  ASSERT_TRUE(object.RemoveAccountAce("Everyone", NULL));
  entries = Entries(object);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].sid, "S-1-5-32-544");
  EXPECT_EQ(entries[2].mask, 0x1200A9u);
  // Each call takes out one entry. This one removes the second World entry; the next finds none
  // left and must fail with the error below.
  ASSERT_TRUE(object.RemoveAccountAce("Everyone", NULL));
  EXPECT_FALSE(object.RemoveAccountAce("Everyone", NULL));
  EXPECT_EQ(object.LastError(), (DWORD)ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_FALSE(object.AddAccountAce(NULL, "instkit-no-such-account", 1, TRUE));
  EXPECT_NE(object.LastError(), 0u);
  // The denied and the allowed alias entry remain: neither the removal without a match nor the
  // addition for an unknown account changed the list.
  EXPECT_EQ(Entries(object).size(), 2u);
}

TEST(ShareSecurity, GenericRightsMapToFileRights) {
  CShareSecurity share;
  struct {
    DWORD in, out;
  } cases[] = {{GENERIC_READ, 0x1200A9}, {GENERIC_WRITE, 0x1301BF}, {GENERIC_EXECUTE, 0x20000},
               {GENERIC_ALL, 0x1F01FF},  {0x1F01FF, 0x1F01FF},     {GENERIC_READ | DELETE, 0x1200A9 | DELETE}};
  // Generic bits are replaced by their file rights, and specific bits pass through: GENERIC_READ |
  // DELETE becomes 0x1200A9 | 0x10000, which is 0x1300A9. A mask with no generic bits comes back
  // as it went in.
  for (const auto& c : cases) EXPECT_EQ(share.MapRights(c.in), c.out) << std::hex << c.in;
  // Two share objects at once share the one table of well-known SIDs.
  { CShareSecurity second; }
}

TEST(ShareSecurity, SharesThatCannotBeMadeFailCleanly) {
  CShareSecurity share;
  std::wstring longName(81, L'n');
  EXPECT_FALSE(share.CreateShare(longName.c_str(), L"C:\\", L"", NULL, FALSE));
  EXPECT_EQ(share.LastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // Wine 8 keeps no shares (50): the home share reports the failure.
  instkit_test::TempFolder home("homeshare");
  EXPECT_FALSE(CComputer::CreateTidewellHomeShare((home.path() + "\\").c_str(), NULL, NULL));
  CComputer::DeleteTidewellHomeShare();
}

// --- remote logon --------------------------------------------------------------
class Remote : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so each starts with this same small
  // network. The domain is added before the computers that join it.
  void SetUp() override {
    net_.AddDomain("RIGDOM");
    net_.AddComputer(rig::ThisComputer(), "RIGDOM");
    net_.AddComputer("FARHOST", "RIGDOM");
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    net_.AddShare("FARHOST", "ADMIN$", windows, true);
    net_.AddAccount("FARHOST", "Administrator", "Secret1", true);
    // This account belongs to RIGDOM, not to FARHOST itself; the logon cases rely on that
    // difference.
    net_.AddAccount("FARHOST", "dadmin", "DomPw", true, "RIGDOM");
  }
  // Whether this process still holds a connection of that name.
  static bool Connected(const char* name) { return WNetCancelConnection2A(name, 0, TRUE) != ERROR_NOT_CONNECTED; }
  rig::TestNetwork net_;
};

TEST_F(Remote, ThisComputerAndOthers) {
  CTWRemote self;
  EXPECT_FALSE(self.IsRemoteMachine());
  EXPECT_STREQ(self.MachineName(), rig::ThisComputer().c_str());
  EXPECT_STREQ(self.UserName(), "Administrator");
  EXPECT_FALSE(self.IsConnect());
  EXPECT_EQ(self.GetMachineRegKey(), (HKEY)NULL);
  EXPECT_TRUE(CTWRemote::IsLocalMachine(NULL));
  // Computer names compare without regard to case, so the lower-case spelling must still count as
  // this computer.
  std::string lower = rig::ThisComputer();
  for (char& c : lower) c = (char)tolower(c);
  EXPECT_TRUE(CTWRemote::IsLocalMachine(lower.c_str()));
  EXPECT_FALSE(CTWRemote::IsLocalMachine("FARHOST"));

  CTWRemote farhost("FARHOST", "Administrator", "Secret1");
  EXPECT_TRUE(farhost.IsRemoteMachine());
  // Not connected: no key, and the reason.
  SetLastError(0);
  // The error was cleared just before, so the code checked next can only come from this call.
  EXPECT_EQ(farhost.GetMachineRegKey(), (HKEY)NULL);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_CONNECTED);
  EXPECT_FALSE(farhost.EnumerateShares(NULL));
}

TEST_F(Remote, AccountsAreNamedForTheTargetUnlessTheyCarryADomain) {
  struct Case {
    const char* user;
    const char* password;
    DWORD result;
  } cases[] = {
      {"Administrator", "Secret1", 0},  // as FARHOST\Administrator
      {"RIGDOM\\dadmin", "DomPw", 0},   // used as it stands
      {"dadmin", "DomPw", ERROR_LOGON_FAILURE},  // FARHOST\dadmin is no account
      {"Administrator", "wrong", ERROR_LOGON_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    CTWRemote remote("FARHOST", c.user, c.password);
    EXPECT_EQ(remote.Connect(), c.result);
    // IsConnect returns a BOOL, which may be any nonzero value; the comparison turns it into a
    // plain bool first.
    EXPECT_EQ(remote.IsConnect() != FALSE, c.result == 0);
    // Also runs after a refused logon, where there is nothing to disconnect and the call must do
    // no harm.
    remote.Disconnect();
    EXPECT_FALSE(remote.IsConnect());
    // Connected finds out by cancelling the connection with force, so one that it finds is gone
    // afterwards. Ask only when the connection is no longer needed.
    EXPECT_FALSE(Connected("\\\\FARHOST"));
  }
  CTWRemote nowhere("NOSUCHHOST", "Administrator", "Secret1");
  // An unknown computer has to be distinguishable from a rejected account.
  EXPECT_EQ(nowhere.Connect(), (DWORD)ERROR_BAD_NETPATH);
}

TEST_F(Remote, TestOnlyLeavesNothingAndShareConnectionsAreCancelled) {
  CTWRemote remote("FARHOST", "Administrator", "Secret1");
  // With TRUE the logon is only tried: success is reported, yet no connection remains, neither in
  // the object nor in Windows. The name asked for below includes the share because the connection
  // was made to it.
  EXPECT_EQ(remote.Connect("ADMIN$", TRUE), 0u);
  EXPECT_FALSE(remote.IsConnect());
  EXPECT_FALSE(Connected("\\\\FARHOST\\ADMIN$"));

  ASSERT_EQ(remote.Connect("ADMIN$"), 0u);
  EXPECT_TRUE(remote.IsConnect());
  // A repeated call succeeds without a second connection to undo: the single Disconnect at the end
  // must be enough.
  EXPECT_EQ(remote.Connect("ADMIN$"), 0u);  // already connected
  // Wine reaches no other computer's registry: the key is NULL with the error.
  SetLastError(0);
  EXPECT_EQ(remote.GetMachineRegKey(), (HKEY)NULL);
  EXPECT_NE(GetLastError(), 0u);

  // A copy takes the account, not the connection.
  CTWRemote copy;
  copy = remote;
  EXPECT_STREQ(copy.MachineName(), "FARHOST");
  EXPECT_FALSE(copy.IsConnect());
  // Must not reach the connection that remote still holds under the same machine name.
  copy.Disconnect();
  EXPECT_TRUE(remote.IsConnect());

  remote.Disconnect();
  EXPECT_FALSE(Connected("\\\\FARHOST\\ADMIN$"));
}

TEST_F(Remote, TextsLongerThanTheirFieldsAreRefused) {
  // In each case just one text is too long: here 24 characters of user name with its domain, then
  // a password of 20, then a machine name of 17. The constructor reports nothing; the refusal
  // appears at Connect.
  CTWRemote user("FARHOST", "RIGDOM\\averylongusername", "Secret1");
  EXPECT_EQ(user.Connect(), (DWORD)ERROR_INVALID_PARAMETER);
  CTWRemote password("FARHOST", "Administrator", "a-password-of-20-chr");
  EXPECT_EQ(password.Connect(), (DWORD)ERROR_INVALID_PARAMETER);
  CTWRemote machine("AMACHINENAMEOF17C", "Administrator", "Secret1");
  // This computer is not in the rig's network either, so an attempt to reach it would give a
  // different error; the length is checked before that.
  EXPECT_EQ(machine.Connect(), (DWORD)ERROR_INVALID_PARAMETER);
}

// --- service account -------------------------------------------------------------
TEST(SystemAccount, ServerAndDomainCompareUpperCased) {
  // Both spellings become SRV1. Server and domain are then equal, which makes the account local
  // and leaves it without a controller.
  CSystemAccount local("srv1", "Srv1", "twuser", "pw");
  EXPECT_STREQ(local.Server(), "SRV1");
  EXPECT_STREQ(local.Domain(), "SRV1");
  EXPECT_TRUE(local.IsLocal());
  EXPECT_EQ(local.Controller(), (const wchar_t*)NULL);
  CSystemAccount copy(local);
  // Assigned over a local account, so the domain and the local state must both be replaced.
  copy = CSystemAccount("srv1", "OTHERDOM", "twuser", "pw");
  EXPECT_FALSE(copy.IsLocal());
  EXPECT_STREQ(copy.Domain(), "OTHERDOM");
}

// Whether any block of the process's heaps, used or freed, holds the text.
bool HeapsHold(const char* text) {
  HANDLE heaps[128];
  DWORD count = GetProcessHeaps(128, heaps);
  // GetProcessHeaps returns the number of heaps that exist, which can exceed the number of handles
  // it stored.
  if (count > 128) count = 128;
  size_t length = strlen(text);
  bool found = false;
  for (DWORD i = 0; i < count && !found; ++i) {
    // The lock keeps other threads from changing the heap during the walk, and it must be released
    // on the way out of each round.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (!found && HeapWalk(heaps[i], &entry)) {
      // Uncommitted ranges cannot be read, and region entries describe the heap's own layout
      // rather than a block. Freed blocks are not skipped, because a password left behind would
      // lie there.
      if (entry.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) continue;
      const char* data = static_cast<const char*>(entry.lpData);
      // Written as a sum, because cbData - length would wrap round for a block shorter than the
      // text. A block of 8 bytes with a text of 14 is passed over at once.
      for (DWORD at = 0; at + length <= entry.cbData && !found; ++at)
        found = memcmp(data + at, text, length) == 0;
    }
    HeapUnlock(heaps[i]);
  }
  return found;
}

// The service account's password does not outlive its objects in memory.
TEST(SystemAccount, ThePasswordIsWipedWithTheObject) {
  // Made on the stack, so that only the objects put it on a heap.
  char password[] = "i21-pw-Q7v3Kx9";
  char other[] = "i21-pw-Z4m8Rt2";
  {
    CSystemAccount account("SRV1", "SRV1", "twuser", password);
    CSystemAccount copy(account);
    // Proves that the search can find the text; without it, the checks for absence would pass even
    // if the search were blind.
    ASSERT_TRUE(HeapsHold(password)) << "the search sees the object's copy";
    CSystemAccount replaced("SRV1", "SRV1", "twuser", other);
    // Assignment has to wipe the old password before its memory is reused or released. It is
    // checked while the objects still live, so the destructors cannot hide an omission.
    replaced = account;
    EXPECT_FALSE(HeapsHold(other)) << "the replaced password stays in memory";
  }
  EXPECT_FALSE(HeapsHold(password)) << "the password stays in memory";
}

TEST(SystemAccount, PasswordTestRegistrationAndLookups) {
  // Only a rejected password says no; an unreachable controller does not.
  EXPECT_TRUE(CSystemAccount::ValidPassword(NULL, "SRV1", "NOSUCHDOMAIN", "twuser", "pw"));
  EXPECT_FALSE(CSystemAccount::Exists(NULL, "instkit-no-such-user"));
  EXPECT_FALSE(CSystemAccount::Delete(NULL, "instkit-no-such-user"));
  // utilbox is not beside this test program.
  ASSERT_FALSE(GetFileAttributesA((std::string(RIG_TEST_DIR) + "\\UTILBOX.DLL").c_str()) != INVALID_FILE_ATTRIBUTES);
  // Register needs utilbox, and the assertion above makes sure that its absence is the reason for
  // this failure.
  EXPECT_FALSE(CSystemAccount("SRV1", "SRV1", "twuser", "pw").Register());
}

TEST(SystemAccount, RegisterStoresTheRecordThroughUtilboxBesideTheProgram) {
  // The program gets a folder of its own with both libraries, so that utilbox is found beside it,
  // which is not the case in the test folder.
  instkit_test::TempFolder host("account-host");
  for (const char* file : {"instkit_accountreg.exe"})
    ASSERT_TRUE(CopyFileA((std::string(RIG_TEST_DIR) + "\\" + file).c_str(), (host / file).c_str(), FALSE));
  for (const char* file : {"instkit.dll", "utilbox.dll"})
    ASSERT_TRUE(CopyFileA((std::string(RIG_BIN_DIR) + "\\" + file).c_str(), (host / file).c_str(), FALSE));
  std::string self = rig::ThisComputer();
  // Only the path is quoted; the arguments are separated by blanks and so must not contain any.
  std::string program = "\"" + (host / "instkit_accountreg.exe") + "\" " + self + " TWDOM twservice Pw-9";
  ASSERT_EQ(instkit_test::Run(program), 0);

  // This is the copy in the binaries folder, not the one the program loaded; the record must
  // therefore be stored outside both processes to be seen here.
  HMODULE utilbox = LoadLibraryA((std::string(RIG_BIN_DIR) + "\\utilbox.dll").c_str());
  ASSERT_NE(utilbox, (HMODULE)NULL);
  typedef BOOL(WINAPI * GetAccount)(const char*, char*);
  GetAccount get = (GetAccount)(void*)GetProcAddress(utilbox, "UbxGetUserAccountA");
  ASSERT_NE(get, (GetAccount)NULL);
  // Three fields of 64 characters: domain at 0, user at 64, password at 128. Zeroing first makes
  // sure that what is compared comes from the call.
  char record[192];
  ZeroMemory(record, sizeof record);
  EXPECT_TRUE(get(self.c_str(), record));
  EXPECT_STREQ(record, "TWDOM");
  EXPECT_STREQ(record + 64, "twservice");
  EXPECT_STREQ(record + 128, "Pw-9");

  // A password longer than the record holds is refused, not cut.
  std::string longer = "\"" + (host / "instkit_accountreg.exe") + "\" " + self + " TWDOM twservice " +
                       std::string(64, 'p');
  // 64 letters leave no room for the terminating zero in a field of 64. The program reports the
  // refusal with 1, and the earlier record must still be there unchanged.
  EXPECT_EQ(instkit_test::Run(longer), 1);
  ZeroMemory(record, sizeof record);
  EXPECT_TRUE(get(self.c_str(), record));
  EXPECT_STREQ(record + 128, "Pw-9");
  FreeLibrary(utilbox);
}

TEST(SystemAccount, AnAccountThatCannotBeLookedUpGetsNoGroups) {
  EXPECT_FALSE(CSystemAccount::AssignGroups(NULL, "SRV1", "SRV1", "instkit-no-such-user", "pw"));
}

}  // namespace
