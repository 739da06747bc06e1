// The answer file, the computer helpers, the current user, the setup exception
// and the settings' own logic, through instkit's exported classes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "instkit/computer.h"
#include "instkit/currentuser.h"
#include "instkit/morrregistry.h"
#include "instkit/settings.h"
#include "instkit/setupicf.h"
#include "instkit/setupinf.h"
#include "rig/accesscheck.h"
#include "rig/hostlinks.h"
#include "rig/network.h"
#include "rig/paths.h"

using instkit_test::ReadAll;
using instkit_test::TempFolder;
using instkit_test::WriteAll;

namespace {

// The size goes in as the buffer's capacity. The length that comes back is not needed, because the
// returned string ends at the NUL.
std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

// --- answer file -------------------------------------------------------------
TEST(AnswerFile, MissingFileGivesInitialValuesAndTheDefaultName) {
  // The path leads nowhere, so the object must fall back to its default file. That one is missing
  // too, and the getters then show their initial values.
  CSetupIcf icf("Z:\\no\\such\\answers.icf");
  EXPECT_FALSE(icf.Exists());
  // The default file beside the running program, for reads and writes alike.
  EXPECT_STREQ(icf.GetFileName(), (std::string(RIG_TEST_DIR) + "\\TIDEWELL.ICF").c_str());
  // Without a file this getter gives an empty text, and OverwriteDB gives 0. With a file that
  // merely lacks the keys, the same getters give C:\TIDEWELLXT and 1, so the two sets of defaults
  // must be kept apart.
  EXPECT_STREQ(icf.TidewellPath(), "");
  EXPECT_STREQ(icf.ClientAgentPath(), "");
  EXPECT_EQ(icf.InstallManager(), 1);
  EXPECT_EQ(icf.OverwriteDB(), 0);
  EXPECT_EQ(icf.SQLDB(), 0);
  EXPECT_EQ(icf.UninstallSiren(), 1);
  // "keep" and, below, 77 are markers: a read that finds nothing reports 0 or FALSE and must leave
  // the caller's variable as it was.
  char buffer[16] = "keep";
  EXPECT_EQ(icf.GetString("UserInfo", "FullName", buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "keep");
  int value = 77;
  EXPECT_FALSE(icf.GetInt("Install", "TDWManager", &value));
  EXPECT_EQ(value, 77);
  EXPECT_STREQ(CSetupIcf::DefaultICFFileName(), "TIDEWELL.ICF");
  EXPECT_STREQ((const char*)CSetupIcf::m_sDefaultTidewellPath, "C:\\TIDEWELLXT");
}

TEST(AnswerFile, PresentFileGivesTheTableDefaultsForMissingKeys) {
  TempFolder dir("icf-defaults");
  std::string path = dir / "answers.icf";
  // A single key is written, so each other getter finds an existing file with its own key missing.
  ASSERT_TRUE(WriteAll(path, "[UserInfo]\r\nFullName=Ada\r\n"));
  CSetupIcf icf(path.c_str());
  ASSERT_TRUE(icf.Exists());
  EXPECT_STREQ(icf.FullName(), "Ada");
  EXPECT_STREQ(icf.CompanyName(), "");
  EXPECT_STREQ(icf.TidewellPath(), "C:\\TIDEWELLXT");
  EXPECT_STREQ(icf.SirenPath(), "C:\\SIREN");
  EXPECT_STREQ(icf.ClientAgentPath(), "C:\\NTAGENT");
  EXPECT_STREQ(icf.SystemAccountPassword(), "");
  // Getter and setter can share one name, as InstallKVX does. The member pointer type, which takes
  // no argument and returns int, picks the getter out of the overloads.
  struct {
    const char* name;
    int (CSetupIcf::*get)();
    int expected;
  } const flags[] = {
      {"InstallManager", &CSetupIcf::InstallManager, 1},       {"InstallServer", &CSetupIcf::InstallServer, 1},
      {"InstallAdmin", &CSetupIcf::InstallAdmin, 1},           {"InstallSiren", &CSetupIcf::InstallSiren, 1},
      {"InstallHSM", &CSetupIcf::InstallHSM, 1},               {"InstallKVX", &CSetupIcf::InstallKVX, 0},
      {"OverwriteDB", &CSetupIcf::OverwriteDB, 1},             {"OverwriteJobQueue", &CSetupIcf::OverwriteJobQueue, 1},
      {"SQLDB", &CSetupIcf::SQLDB, 0},                         {"UninstallTidewell", &CSetupIcf::UninstallTidewell, 1},
      {"UninstallSiren", &CSetupIcf::UninstallSiren, 1},
  };
  // The parentheses are required, since a call binds tighter than the member pointer operator. The
  // name is printed because all rows fail on the same source line.
  for (const auto& f : flags) EXPECT_EQ((icf.*f.get)(), f.expected) << f.name;
}

TEST(AnswerFile, FlagValuesAreDecimal) {
  TempFolder dir("icf-flags");
  std::string path = dir / "answers.icf";
  // TDWServer stands in two sections with different values, 2 and 0, so a getter that looked in
  // the wrong section would be noticed.
  ASSERT_TRUE(WriteAll(path,
                       "[Install]\r\nTDWManager=yes\r\nTDWServer=2\r\nTDWServerAdmin=0x10\r\nSiren=0\r\n"
                       "DataMigration=\r\nOverwriteDB=-1\r\n[Uninstall]\r\nTDWServer=0\r\n[DatabaseOption]\r\nSQL=1\r\n"));
  CSetupIcf icf(path.c_str());
  EXPECT_EQ(icf.InstallManager(), 0);   // a word reads as 0
  EXPECT_EQ(icf.InstallServer(), 2);    // counts as on
  EXPECT_EQ(icf.InstallAdmin(), 0);     // no hexadecimal
  EXPECT_EQ(icf.InstallSiren(), 0);
  EXPECT_EQ(icf.InstallHSM(), 1);       // empty: the default
  // The sign survives: a getter returns the number as read, not a flag reduced to 0 or 1.
  EXPECT_EQ(icf.OverwriteDB(), -1);
  EXPECT_EQ(icf.UninstallTidewell(), 0);  // same key as InstallServer, other section
  EXPECT_EQ(icf.SQLDB(), 1);
}

TEST(AnswerFile, SettersWriteTheTableKeysAndTextsAreCut) {
  TempFolder dir("icf-write");
  std::string path = dir / "answers.icf";
  // An empty file is enough for Exists() to be true, and it leaves every key for the setters to
  // create.
  ASSERT_TRUE(WriteAll(path, ""));
  CSetupIcf icf(path.c_str());
  ASSERT_TRUE(icf.Exists());
  // The text is longer than the setter keeps: of the 300 characters 255 are read back below.
  EXPECT_TRUE(icf.FullName(std::string(300, 'F').c_str()));
  EXPECT_TRUE(icf.AgentPath("D:\\AGENT"));
  EXPECT_TRUE(icf.SystemAccountUser("svc"));
  // Flag setters write 0 or 1, so 5 is stored as TDWServer=1. Reading does no such reduction, as
  // the value 2 in the previous test shows.
  EXPECT_TRUE(icf.InstallServer(5));
  EXPECT_TRUE(icf.UninstallTidewell(0));
  EXPECT_TRUE(icf.SQLDB(1));
  EXPECT_TRUE(icf.WriteInt("Custom", "Count", -12));
  EXPECT_TRUE(icf.WriteString("Custom", "Text", "hello"));
  // The contents are kept to show that the InstallKVX setter has no effect: it returns 0, the file
  // stays the same byte for byte, and the getter goes on giving its default.
  std::string before = ReadAll(path);
  EXPECT_EQ(icf.InstallKVX(1), 0);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(icf.InstallKVX(), 0);

  EXPECT_EQ(strlen(icf.FullName()), 255u);
  // This pair has two names: AgentPath writes what ClientAgentPath reads.
  EXPECT_STREQ(icf.ClientAgentPath(), "D:\\AGENT");
  EXPECT_STREQ(icf.SystemAccountUser(), "svc");
  EXPECT_EQ(icf.InstallServer(), 1);
  EXPECT_EQ(icf.UninstallTidewell(), 0);
  EXPECT_EQ(icf.SQLDB(), 1);
  int count = 0;
  EXPECT_TRUE(icf.GetInt("Custom", "Count", &count));
  EXPECT_EQ(count, -12);
  // Room for three characters and the NUL: "hello" is cut to "hel", and the returned count of 3
  // leaves out the NUL.
  char text[4];
  EXPECT_EQ(icf.GetString("Custom", "Text", text, sizeof text), 3u);
  EXPECT_STREQ(text, "hel");
  // The raw text is searched as well, because a setter and a getter that shared a wrong section or
  // key would still agree with each other.
  std::string file = ReadAll(path);
  EXPECT_NE(file.find("[Install]"), std::string::npos);
  EXPECT_NE(file.find("TDWServer=1"), std::string::npos);
  EXPECT_NE(file.find("[Uninstall]"), std::string::npos);
  EXPECT_NE(file.find("DefaultUserName=svc"), std::string::npos);

  CSetupIcf copy(icf);
  EXPECT_STREQ(copy.GetFileName(), icf.GetFileName());
  EXPECT_TRUE(copy.Exists());
}

TEST(AnswerFile, RelativeNameIsKeptAsTheAbsolutePathItFound) {
  TempFolder dir("icf-relative");
  ASSERT_TRUE(WriteAll(dir / "answers.icf", "[UserInfo]\r\nFullName=Here\r\n"));
  char previous[MAX_PATH];
  GetCurrentDirectoryA(sizeof previous, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  // The object must be built while the temporary folder is current, since that is when the
  // relative name is resolved. The old folder is restored before the next assertion, so a failure
  // there cannot leave the process in the temporary one.
  CSetupIcf icf("answers.icf");
  SetCurrentDirectoryA(previous);
  ASSERT_TRUE(icf.Exists());
  EXPECT_STREQ(icf.GetFileName(), (dir / "answers.icf").c_str());
  // From another folder the object still reads and writes the file it found
  // (a bare name would have gone to the Windows folder).
  EXPECT_STREQ(icf.FullName(), "Here");
  EXPECT_TRUE(icf.CompanyName("Works"));
  EXPECT_NE(ReadAll(dir / "answers.icf").find("CompanyName=Works"), std::string::npos);
}

// --- setup media description (the file is missing beside this program) --------
TEST(MediaDescription, MissingFileAndTheCurrentFolder) {
  // Starting from a folder other than RIG_TEST_DIR gives the comparison below its meaning: using
  // CSetupInf has to move the process's current folder there. The folder is not put back, so later
  // code in this process must not count on C:\.
  SetCurrentDirectoryA("C:\\");
  CSetupInf inf;
  EXPECT_FALSE(inf.Exists());
  // With no description to read, the subtype is -1 rather than 0, while both components count as
  // not available.
  EXPECT_EQ(inf.GetProductSubType(), -1);
  EXPECT_EQ(inf.IsHSMAvailable(), 0);
  EXPECT_EQ(inf.IsKVXFWAvailable(), 0);
  EXPECT_STREQ(inf.GetLicenseTextFileName(), "");
  EXPECT_STREQ(inf.GetSetupFileName(), "");
  char current[MAX_PATH];
  GetCurrentDirectoryA(sizeof current, current);
  // The comparison ignores case, because Windows paths do and the two spellings may come from
  // different sources.
  EXPECT_EQ(lstrcmpiA(current, RIG_TEST_DIR), 0) << current;
  EXPECT_STREQ((const char*)CSetupInf::m_sTDWSETUP_INF, "TDWSETUP.INF");
}

// --- computer ------------------------------------------------------------------
TEST(Computer, LocalFactsAndNames) {
  std::string self = ComputerName();
  std::string lower = self;
  // The cast keeps characters above 127 from reaching tolower as negative values, which is
  // undefined behaviour.
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  // The name is passed in lower case on purpose: the object must still recognise the local
  // machine, and Name() must give the system's own spelling instead of the one passed in.
  CComputer computer(lower.c_str());
  EXPECT_TRUE(computer.IsLocal());
  EXPECT_STREQ(computer.Name(), self.c_str());
  EXPECT_STRNE(computer.Domain(), "");
  CComputer copy;
  copy = computer;
  EXPECT_STREQ(copy.Name(), self.c_str());
  // NULL stands for the local machine in these static helpers.
  EXPECT_TRUE(CComputer::IsLocalMachine(NULL));
  EXPECT_FALSE(CComputer::IsLocalMachine("SOMEOTHERPC"));
  EXPECT_TRUE(CComputer::IsNT4xOrLater(NULL));
  EXPECT_FALSE(CComputer::IsWindows95(NULL));
  char drive = CComputer::FindFirstHardDrive();
  EXPECT_TRUE(drive >= 'A' && drive <= 'Z');
  // The argument is a folder below the root, not the bare root that the Win32 function of the same
  // name is documented to take.
  EXPECT_EQ(CComputer::GetDriveTypeA("C:\\windows"), (UINT)DRIVE_FIXED);
}

TEST(Computer, FreeSpaceIsTheRealCountCapped) {
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
  // A DWORD ends just below 4 GB, so larger amounts are capped rather than wrapped: 5 GB free must
  // give 0xFFFFFFFF, not the 1 GB its low 32 bits would show. The figure compared is the space
  // available to the caller, not the total free space.
  DWORD expected = available.QuadPart > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)available.QuadPart;
  DWORD got = CComputer::DriveFreeSpaceBytes("C:\\windows\\system32");
  // The free space moves a little while the tests run.
  EXPECT_NEAR((double)got, (double)expected, 64.0 * 1024 * 1024);
  // A drive that cannot be asked reports 0 bytes, the same as a full one. The test relies on there
  // being no Q: drive.
  EXPECT_EQ(CComputer::DriveFreeSpaceBytes("Q:\\nothing"), 0u);
}

TEST(Computer, FolderHelpers) {
  TempFolder dir("computer-folders");
  std::string deep = dir / "A\\B\\C";
  // A and A\B do not exist yet, so one call has to create the whole chain. Creating it again, with
  // a trailing backslash, also counts as success.
  EXPECT_TRUE(CComputer::CreateDirectoryA(deep.c_str()));
  EXPECT_TRUE(CComputer::DirectoryExists(deep.c_str()));
  EXPECT_TRUE(CComputer::CreateDirectoryA((deep + "\\").c_str()));
  EXPECT_FALSE(CComputer::PathEmpty((dir / "A").c_str(), NULL));  // only subfolders
  EXPECT_TRUE(CComputer::PathEmpty(deep.c_str(), NULL));
  // A missing folder counts as empty, so a TRUE from PathEmpty does not mean that the folder
  // exists.
  EXPECT_TRUE(CComputer::PathEmpty((dir / "missing").c_str(), "*.*"));
  // The two names differ in case and in their beginning: TW*.DBD matches only the second, while
  // *.dbd must match and delete both.
  ASSERT_TRUE(WriteAll(dir / "A\\one.dbd", "x"));
  ASSERT_TRUE(WriteAll(dir / "A\\TW1.DBD", "x"));
  EXPECT_FALSE(CComputer::PathEmpty((dir / "A\\").c_str(), "TW*.DBD"));
  EXPECT_TRUE(CComputer::DeleteFiles((dir / "A").c_str(), "*.dbd"));
  EXPECT_TRUE(CComputer::PathEmpty((dir / "A").c_str(), "*.dbd"));
  EXPECT_TRUE(CComputer::DirectoryExists((dir / "A\\B").c_str()));  // folders stay
  EXPECT_TRUE(CComputer::PathExists(deep.c_str()));
  // Only the innermost folder is removed, and it is empty at this point; its parents stay.
  EXPECT_TRUE(CComputer::RemoveDirectoryA(deep.c_str()));
  EXPECT_FALSE(CComputer::PathExists(deep.c_str()));
}

TEST(Computer, DeleteTreeRemovesOnlyAbsoluteFoldersBelowARoot) {
  TempFolder dir("computer-tree");
  std::string tree = dir / "tree";
  ASSERT_TRUE(CComputer::CreateDirectoryA((tree + "\\x\\y").c_str()));
  ASSERT_TRUE(WriteAll(tree + "\\x\\y\\f.txt", "1"));
  ASSERT_TRUE(WriteAll(tree + "\\g.txt", "2"));
  // Windows refuses to delete a read-only file, so DeleteTree has to clear the attribute before
  // the tree can go.
  SetFileAttributesA((tree + "\\g.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(CComputer::DeleteTree((tree + "\\").c_str()));
  EXPECT_FALSE(instkit_test::Exists(tree));
  // A folder that is already missing is a success, so FALSE is left for refused paths and for
  // deletions that did not finish.
  EXPECT_TRUE(CComputer::DeleteTree(tree.c_str()));  // already gone

  // Roots of drives and shares in several spellings, and names that depend on a current folder:
  // "C:folder" is relative to the current folder of drive C, although it has a drive letter.
  const char* refused[] = {"", "C:\\", "C:", "C:\\\\", "\\", "relative\\folder", "C:folder", "\\\\server\\share",
                           "\\\\server\\share\\", "\\\\server"};
  for (const char* path : refused) EXPECT_FALSE(CComputer::DeleteTree(path)) << path;
  EXPECT_FALSE(CComputer::DeleteTree(NULL));

  // The guard looks at the path as the system resolves it: ".." that climbs
  // to a root, the Windows folder or the system folder is refused, and
  // nothing there is touched.
  char windows[MAX_PATH], system[MAX_PATH];
  ASSERT_NE(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
  std::string deep = dir / "a";
  ASSERT_TRUE(CComputer::CreateDirectoryA((deep + "\\b").c_str()));
  std::string toRoot = deep + "\\b";
  // One ".." is added for each backslash, which is just enough to reach the root: C:\t\a\b has
  // three and becomes C:\t\a\b\..\..\.. . The count is taken before the loop lengthens the string.
  for (size_t levels = std::count(toRoot.begin(), toRoot.end(), '\\'); levels > 0; --levels) toRoot += "\\..";
  char unused = 0;
  // Searches from Z down to D for a letter without a drive. Bit 0 of the mask is A, so Z is tested
  // with bit 25.
  for (char letter = 'Z'; letter > 'C' && unused == 0; --letter)
    if (!(GetLogicalDrives() & (1u << (letter - 'A')))) unused = letter;
  ASSERT_NE(unused, 0);
  const std::string climbing[] = {
      windows,
      system,
      std::string(windows) + "\\",
      std::string(system) + "\\..",
      std::string(system) + "\\.\\..\\",
      std::string(windows) + "\\no-such-folder\\..",
      std::string(windows) + "/system32/../",
      toRoot,
      std::string(1, unused) + ":\\no-such-folder\\..",  // a root even where the drive is missing
  };
  // These calls name the machine's real Windows and system folders. If a change to DeleteTree
  // broke its guard, this loop would delete them instead of merely failing, so run such a change
  // on a machine that can be lost.
  for (const std::string& path : climbing) EXPECT_FALSE(CComputer::DeleteTree(path.c_str())) << path;
  EXPECT_TRUE(instkit_test::Exists(deep + "\\b"));
  EXPECT_TRUE(instkit_test::Exists(std::string(system) + "\\kernel32.dll"));
  // Climbing that stays below a root is a folder like any other.
  EXPECT_TRUE(CComputer::DeleteTree((deep + "\\b\\..").c_str()));
  // "a\b\.." is "a" itself, so the folder goes together with its subfolder b.
  EXPECT_FALSE(instkit_test::Exists(deep));

  // A file that cannot go keeps its folder, and the result says so.
  std::string stuck = dir / "stuck";
  ASSERT_TRUE(CComputer::CreateDirectoryA(stuck.c_str()));
  // Share mode 0 lets nobody else open or delete the file while the handle is open, so the handle
  // must stay open until DeleteTree has returned.
  HANDLE held = CreateFileA((stuck + "\\held.txt").c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CComputer::DeleteTree(stuck.c_str()));
  EXPECT_TRUE(instkit_test::Exists(stuck));
  CloseHandle(held);
}

using rig::HostLinks;

TEST(Computer, DeleteTreeNeverWalksThroughALink) {
  TempFolder dir("computer-links");
  HostLinks links;
  // What the links point to: a folder with files and a subfolder of its own.
  std::string target = dir / "target";
  ASSERT_TRUE(CComputer::CreateDirectoryA((target + "\\sub").c_str()));
  ASSERT_TRUE(WriteAll(target + "\\keep.txt", "1"));
  ASSERT_TRUE(WriteAll(target + "\\sub\\keep.txt", "2"));
  auto targetKept = [&]() {
    return ReadAll(target + "\\keep.txt") == "1" && ReadAll(target + "\\sub\\keep.txt") == "2";
  };

  // The folder named is itself a link: only the link may go.
  ASSERT_TRUE(CComputer::CreateDirectoryA((dir / "home").c_str()));
  std::string planted = dir / "home\\morropt";
  ASSERT_TRUE(links.Make(planted, target));
  ASSERT_NE(GetFileAttributesA(planted.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  // Windows removes the link and answers TRUE; Wine's RemoveDirectory reaches
  // the folder behind it, which is not empty, so the link stays: either way
  // the answer says whether the name is gone.
  for (const std::string& path : {planted, planted + "\\", "\\\\?\\" + planted}) {
    BOOL gone = CComputer::DeleteTree(path.c_str());
    EXPECT_EQ(gone != FALSE, !instkit_test::Exists(planted)) << path;
    EXPECT_TRUE(targetKept()) << path;
  }

  // A link on the folder's path: refused, nothing touched.
  std::string linkedHome = dir / "linkedhome";
  ASSERT_TRUE(links.Make(linkedHome, dir / "home"));
  ASSERT_TRUE(CComputer::CreateDirectoryA((dir / "home\\real\\deep").c_str()));
  ASSERT_TRUE(WriteAll(dir / "home\\real\\deep\\keep.txt", "3"));
  const std::string throughLink[] = {linkedHome + "\\real", linkedHome + "\\real\\deep", linkedHome + "\\morropt",
                                     linkedHome + "\\real\\..\\real", "\\\\?\\" + linkedHome + "\\real"};
  for (const std::string& path : throughLink) EXPECT_FALSE(CComputer::DeleteTree(path.c_str())) << path;
  EXPECT_EQ(ReadAll(dir / "home\\real\\deep\\keep.txt"), "3");
  EXPECT_TRUE(targetKept());

  // A link below the folder goes as a link; the rest of the tree goes.
  std::string tree = dir / "tree";
  ASSERT_TRUE(CComputer::CreateDirectoryA((tree + "\\x").c_str()));
  ASSERT_TRUE(WriteAll(tree + "\\x\\own.txt", "4"));
  ASSERT_TRUE(links.Make(tree + "\\x\\link", target));
  CComputer::DeleteTree(tree.c_str());
  EXPECT_FALSE(instkit_test::Exists(tree + "\\x\\own.txt"));
  EXPECT_TRUE(targetKept());
}

TEST(Computer, WorkgroupComputerListsItsOwnAccountDomain) {
  // The combo box has no parent and is not made visible; it only has to hold the list that
  // DisplayTrustedDomains fills.
  HWND combo = CreateWindowA("COMBOBOX", "", CBS_DROPDOWNLIST, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
  ASSERT_NE(combo, (HWND)NULL);
  CComputer computer;
  // The result is not the number of entries: it is 0 although the list then holds one.
  EXPECT_EQ(computer.DisplayTrustedDomains(NULL, combo), 0);
  ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 1);
  char name[256] = "";
  // CB_GETLBTEXT copies without a limit, so the buffer is made far larger than a computer name.
  SendMessageA(combo, CB_GETLBTEXT, 0, (LPARAM)name);
  // Outside a domain the accounts belong to the computer itself, so its name is the one entry
  // expected. On a machine joined to a domain this test does not apply.
  EXPECT_EQ(lstrcmpiA(name, ComputerName().c_str()), 0) << name;
  DestroyWindow(combo);
}

// --- current user and the setup exception ---------------------------------------
TEST(CurrentUser, NameDomainAndAdministrator) {
  CCurrentUser user;
  EXPECT_STRNE(user.GetUser(), "");
  EXPECT_STRNE(user.GetDomain(), "");
  CCurrentUser copy(user);
  EXPECT_STREQ(copy.GetUser(), user.GetUser());
  // Two bytes hold one character and the NUL, so the static GetUser must fail for a longer user
  // name instead of cutting it.
  char small[2];
  DWORD size = sizeof small;
  EXPECT_FALSE(CCurrentUser::GetUser(small, &size));
  EXPECT_TRUE(CCurrentUser::IsAdministrator());  // the test prefix's user is an administrator
}

// Wine maps generic rights inside ACEs, Windows does not: the check runs here
// through an AccessCheck that reads the DACL as Windows does.
TEST(CurrentUser, AdministratorUnderWindowsAccessCheck) {
  // GetModuleHandleA finds only a module that is already loaded; this program has instkit.dll
  // loaded through its imports.
  HMODULE instkit = GetModuleHandleA("instkit.dll");
  ASSERT_NE(instkit, nullptr);
  void* previous = rig::ReplaceImport(instkit, "advapi32.dll", "AccessCheck",
                                      reinterpret_cast<void*>(&rig::WindowsAccessCheck));
  ASSERT_NE(previous, nullptr) << "the test is checked by an access check";
  // The answer is stored first and checked only after the import is restored, so that the tests
  // that follow call the system's AccessCheck again.
  BOOL administrator = CCurrentUser::IsAdministrator();
  rig::ReplaceImport(instkit, "advapi32.dll", "AccessCheck", previous);
  EXPECT_TRUE(administrator) << "every administrator would be refused";
}

TEST(SetupException, MessagesAndClassInformation) {
  // Code 2 adds the error number in hexadecimal, while code 1 gives the text alone. A room of 12
  // leaves 11 characters and the NUL, which is exactly "AccessCheck".
  struct {
    int code;
    DWORD error;
    const char* text;
    UINT room;
    const char* expected;
  } const cases[] = {
      {2, 5, "AccessCheck() failed", 64, "AccessCheck() failed - [0x5]"},
      {2, 0xC0000022, "OpenThreadToken() failed", 64, "OpenThreadToken() failed - [0xc0000022]"},
      {1, 5, "AccessCheck() failed", 64, "AccessCheck() failed"},
      {2, 5, "AccessCheck() failed", 12, "AccessCheck"},
      {0, 0, "", 8, ""},
  };
  for (const auto& c : cases) {
    CSetupException e(c.code, c.error, c.text);
    char buffer[64];
    // The filler has no NUL, so a message that was not terminated would show up as trailing z's.
    memset(buffer, 'z', sizeof buffer);
    EXPECT_TRUE(e.GetErrorMessage(buffer, c.room));
    EXPECT_STREQ(buffer, c.expected);
  }
  CSetupException e;
  // Asking through a base pointer checks that the class record is found by a virtual call and not
  // by the static type.
  CException* base = &e;
  EXPECT_STREQ(base->GetRuntimeClass()->m_lpszClassName, "CSetupException");
  // The class layer is linked into each module, so the base's class record is
  // instkit's own copy: compare it by name across the module boundary.
  EXPECT_EQ(base->GetRuntimeClass(), RUNTIME_CLASS(CSetupException));
  ASSERT_NE(RUNTIME_CLASS(CSetupException)->m_pBaseClass, (CRuntimeClass*)NULL);
  EXPECT_STREQ(RUNTIME_CLASS(CSetupException)->m_pBaseClass->m_lpszClassName, "CException");
}

// --- settings --------------------------------------------------------------------

// One setter applied to a starting component mask; `offered` rows start from
// settings whose media offer the data-migration component and the management
// framework (only Initialize reads that from the media description).
struct SetterCase {
  // The setters that take an int; the overloads of the same name without a parameter are the
  // getters.
  void (CSettings::*set)(int);
  int on;
  // Bits of the mask, as the rows show: 0x01 manager, 0x02 server, 0x04 administrator, 0x08 Siren,
  // 0x10 HSM, 0x20 KVX.
  DWORD before;
  DWORD after;
  bool offered;
};

// Rules held by the rows: switching the server on brings the administrator (0x00 to 0x06), but
// switching it off leaves it (0x06 to 0x04). HSM and KVX bring the manager when offered and change
// nothing when not. UninstallTidewell sets or clears the three bits of 0x07 and leaves Siren
// alone.
const SetterCase kSetterCases[] = {
    {&CSettings::InstallManager, 1, 0x00, 0x01, false},    {&CSettings::InstallManager, 0, 0x0F, 0x0E, false},
    {&CSettings::InstallManager, 0, 0x3F, 0x3E, true},     {&CSettings::InstallServer, 1, 0x00, 0x06, false},
    {&CSettings::InstallServer, 0, 0x06, 0x04, false},     {&CSettings::InstallAdmin, 1, 0x00, 0x04, false},
    {&CSettings::InstallAdmin, 0, 0x07, 0x03, false},      {&CSettings::InstallSiren, 1, 0x00, 0x08, false},
    {&CSettings::InstallSiren, 0, 0x0F, 0x07, false},      {&CSettings::InstallHSM, 1, 0x02, 0x02, false},
    {&CSettings::InstallHSM, 1, 0x01, 0x01, false},        {&CSettings::InstallHSM, 1, 0x00, 0x11, true},
    {&CSettings::InstallHSM, 0, 0x11, 0x01, true},         {&CSettings::InstallHSM, 0, 0x3F, 0x2F, true},
    {&CSettings::InstallKVX, 1, 0x01, 0x01, false},        {&CSettings::InstallKVX, 1, 0x00, 0x21, true},
    {&CSettings::InstallKVX, 0, 0x21, 0x01, true},         {&CSettings::InstallKVX, 0, 0x3F, 0x1F, true},
    {&CSettings::UninstallTidewell, 1, 0x08, 0x0F, false}, {&CSettings::UninstallTidewell, 0, 0x0F, 0x08, false},
    {&CSettings::UninstallSiren, 1, 0x07, 0x0F, false},    {&CSettings::UninstallSiren, 0, 0x0F, 0x07, false},
};

// Runs the table's rows of one kind from `start`, each reaching its starting
// mask through the public setters.
void RunSetterCases(const CSettings& start, bool offered) {
  // Counts the rows that ran, so a table without rows of this kind fails instead of passing
  // unnoticed.
  int ran = 0;
  for (const SetterCase& c : kSetterCases) {
    if (c.offered != offered) continue;
    CSettings t(start);
    t.InstallKVX(0);
    t.InstallHSM(0);
    t.InstallManager(0);
    t.InstallServer(0);
    t.InstallAdmin(0);
    t.InstallSiren(0);
    ASSERT_EQ(t.ComponentMask(), 0u);
    // Order matters here: KVX and HSM switch the manager on, and the server switches the
    // administrator on, so those two are set last to their exact values. For 0x02 the server gives
    // 0x06, and InstallAdmin(0) then takes it down to 0x02.
    if (c.before & 0x20) t.InstallKVX(1);
    if (c.before & 0x10) t.InstallHSM(1);
    if (c.before & 0x08) t.InstallSiren(1);
    if (c.before & 0x02) t.InstallServer(1);
    t.InstallAdmin((c.before & 0x04) != 0);
    t.InstallManager((c.before & 0x01) != 0);
    // Stops here if the start was not reached; otherwise the setter under test would be blamed for
    // a wrong starting mask.
    ASSERT_EQ(t.ComponentMask(), c.before);
    (t.*c.set)(c.on);
    EXPECT_EQ(t.ComponentMask(), c.after) << std::hex << c.before << " -> " << c.after;
    ++ran;
  }
  EXPECT_GT(ran, 0);
}

const char kOfferedChild[] = "INSTKIT_CLASSES_OFFERED_CHILD";

// The offered rows run in a copy of this program beside a media description
// that offers both components: Initialize reads it from the program's folder.
TEST(Settings, ComponentSettersWithEverythingOffered) {
  // Set only for the copy started further down. This branch must end with its return, or the copy
  // would go on to start a copy of its own.
  if (getenv(kOfferedChild) != NULL) {
    char folder[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, folder), 0u);
    tagSETUP_INFO info;
    memset(&info, 0, sizeof info);
    lstrcpyA(info.szProductName, "TidewellXT for Windows NT - Setup");
    lstrcpyA(info.szLogFile, (std::string(folder) + "\\setup.log").c_str());
    info.lProductType = 24;
    CSettings offered(&info, 0);
    offered.Initialize();
    // Makes sure Initialize did read both components, since the offered rows mean nothing without
    // them.
    ASSERT_TRUE(offered.InstallHSM());
    ASSERT_TRUE(offered.InstallKVX());
    RunSetterCases(offered, true);
    return;
  }
  TempFolder folder("settings-offered");
  char self[MAX_PATH];
  // The running program is copied so that "the program's folder" becomes a temporary one, where a
  // media description can be placed without affecting the other tests.
  GetModuleFileNameA(NULL, self, sizeof self);
  std::string child = folder / "offered.exe";
  ASSERT_TRUE(CopyFileA(self, child.c_str(), FALSE));
  ASSERT_TRUE(WriteAll(folder / "TDWSETUP.INF", "[Components]\r\nDataMigration=1\r\nKVXFrameWork=1\r\n"));
  // The child inherits the variable from this process. It is removed after the run, so nothing
  // later in the parent takes itself for the child.
  SetEnvironmentVariableA(kOfferedChild, "1");
  // The filter repeats this test's suite and name and has to follow any renaming: a child that
  // matches no test may still exit with 0 and look like a success.
  int code = instkit_test::Run("\"" + child + "\" --gtest_filter=Settings.ComponentSettersWithEverythingOffered",
                               60000, folder.path().c_str());
  SetEnvironmentVariableA(kOfferedChild, NULL);
  EXPECT_EQ(code, 0);
}

TEST(Settings, ComponentSettersTable) {
  CSettings s;
  EXPECT_TRUE(s.InstallRAIMA());
  EXPECT_FALSE(s.InstallSQL());
  EXPECT_EQ(s.DiskSpaceNeeded(), 0u);
  RunSetterCases(s, false);
  s.InstallManager(1);
  s.InstallServer(1);
  s.InstallSiren(1);
  // The mask is 0x0F at this point, because the server brought the administrator along.
  EXPECT_EQ(s.DiskSpaceNeeded(), 37800u);
  EXPECT_TRUE(s.InstallTidewell());
  EXPECT_TRUE(s.UninstallTidewell());
  s.InstallServer(0);
  EXPECT_TRUE(s.InstallAdmin());  // the administrator stays
  // The sum is 25500, which is 12300 less than with the server: only the server's share is gone.
  EXPECT_EQ(s.DiskSpaceNeeded(), 9800u + 13000 + 700 + 2000);
  s.InstallSQL(1);
  EXPECT_TRUE(s.InstallSQL());
  EXPECT_TRUE(s.UninstallSQL());
  s.InstallRAIMA(0);
  EXPECT_FALSE(s.InstallRAIMA());
  // Only SQL is left, as bit 0x01; RAIMA is the bit of value 2.
  EXPECT_EQ(s.DatabaseMask(), 0x01u);
  s.CustomSetup(0);  // express: everything the media offer
  // Not 0x3F: these settings never read a media description, so HSM and KVX are not on offer. The
  // server dropped above is back.
  EXPECT_EQ(s.ComponentMask(), 0x0Fu);
  EXPECT_TRUE(s.ExpressSetup());
}

TEST(Settings, RecordTextsAreBoundedByTheirFields) {
  tagSETUP_INFO info;
  memset(&info, 'L', sizeof info);  // no NUL anywhere in the texts
  strcpy(info.szProductName, "TidewellXT - Server - Evaluation");
  // The numeric fields are set one by one because the fill would otherwise leave them all
  // non-zero.
  info.lProductType = 24;
  info.bBatchOperation = TRUE;
  info.bMIF = FALSE;
  info.bIgnoreErrors = 7;
  info.bTrace = 0;
  info.bConfigurationOnly = 0;
  CSettings s(&info, 0);
  // The short name ends before the first dash and the space in front of it; "KLV Option" below has
  // no dash and stays whole.
  EXPECT_STREQ(s.ProductShortName(), "TidewellXT");
  EXPECT_STREQ(s.ProductName(), "TidewellXT - Server - Evaluation");
  // Each text must stop at the end of its own field instead of running on into the next one, so
  // each has a limit of its own.
  EXPECT_EQ(strlen(s.LogFile()), 263u);
  EXPECT_EQ(strlen(s.Profile()), 261u);
  EXPECT_EQ(strlen(s.ProgramGroupName()), 256u);
  EXPECT_EQ(s.ProductType(), 24);
  EXPECT_TRUE(s.BatchOperation());
  // The value is passed on as given, not reduced to TRUE.
  EXPECT_EQ(s.IgnoreErrors(), 7);
  // Uninstall follows the constructor's second argument, not the record: it is 0 here and 1 for
  // the second object.
  EXPECT_FALSE(s.Uninstall());
  strcpy(info.szProductName, "KLV Option");
  CSettings k(&info, 1);
  EXPECT_STREQ(k.ProductShortName(), "KLV Option");
  EXPECT_TRUE(k.Uninstall());
}

TEST(Settings, PathSettersCopiesAndComparisons) {
  CSettings s;
  // A path setter leaves exactly one backslash at the end, whether the text came with none or with
  // two.
  s.TidewellPath("D:\\TIDEWELLXT");
  EXPECT_STREQ(s.TidewellPath(), "D:\\TIDEWELLXT\\");
  s.SirenPath("D:\\SIREN\\\\");
  EXPECT_STREQ(s.SirenPath(), "D:\\SIREN\\");
  // Nothing is left once the backslashes are trimmed, and the path stays empty: a lone backslash
  // would mean the root of the current drive.
  s.ClientAgentPath("\\\\");
  EXPECT_STREQ(s.ClientAgentPath(), "");
  s.ClientAgentPath("");
  EXPECT_STREQ(s.ClientAgentPath(), "");
  EXPECT_TRUE(s.NewTidewellInstall());  // nothing installed
  s.SystemAccountPassword("secret");
  CSettings copy(s);
  CSettings assigned;
  assigned = s;
  // The original is changed after the copies were made, so copies that shared its text would show
  // "other". Abort below checks the same for the flag.
  s.SystemAccountPassword("other");
  EXPECT_STREQ(copy.SystemAccountPassword(), "secret");
  EXPECT_STREQ(assigned.SystemAccountPassword(), "secret");
  EXPECT_STREQ(assigned.TidewellPath(), "D:\\TIDEWELLXT\\");
  s.Abort();
  EXPECT_TRUE(s.Aborted());
  EXPECT_FALSE(copy.Aborted());
}

TEST(BackSlashes, TrimAndAppend) {
  struct {
    const char* in;
    const char* trimmed;
    const char* appended;
  } const cases[] = {
      {"", "", ""},
      {"\\", "", ""},
      {"\\\\\\", "", ""},
      {"C:\\A", "C:\\A", "C:\\A\\"},
      {"C:\\A\\", "C:\\A", "C:\\A\\"},
      {"C:\\A\\\\", "C:\\A", "C:\\A\\"},
  };
  for (const auto& c : cases) {
    // Both functions change their argument in place and return the new length, so each needs a
    // string of its own. Appending first reduces several backslashes to one, and an empty result
    // gets none.
    CString t(c.in), a(c.in);
    EXPECT_EQ(TrimTailBackSlash(t), (int)strlen(c.trimmed));
    EXPECT_STREQ((const char*)t, c.trimmed);
    EXPECT_EQ(AppendBackSlash(a), (int)strlen(c.appended));
    EXPECT_STREQ((const char*)a, c.appended);
  }
}

// --- registry layer through the import table ------------------------------------
TEST(RegistryLayer, ModesAndRootsThroughTheExports) {
  CMorrRegistry none(0, NULL);
  EXPECT_EQ(none.AccessMode(), 0u);
  EXPECT_FALSE(none.Write());
  EXPECT_FALSE(none.Delete());
  CMorrRegistry reader;
  EXPECT_EQ(reader.AccessMode(), (DWORD)KEY_READ);
  // KEY_READ and KEY_WRITE have the READ_CONTROL bit in common, so a mere test for any shared bit
  // would take this reader for a writer.
  EXPECT_FALSE(reader.Write());
  CSettings settings;
  settings.ProductType(25);
  CMorrRegistry writer(settings, 0, NULL);
  EXPECT_EQ(writer.AccessMode(), (DWORD)KEY_WRITE);
  EXPECT_TRUE(writer.Write());
  EXPECT_TRUE(writer.Delete());
  CMorrRegistry assigned(0, NULL);
  assigned = writer;
  EXPECT_EQ(assigned.AccessMode(), (DWORD)KEY_WRITE);
  writer.Read();
  // Read() adds its rights to those already held instead of replacing them. After that Write()
  // answers FALSE, although the KEY_WRITE bits are still in the mode.
  EXPECT_EQ(writer.AccessMode(), (DWORD)(KEY_WRITE | KEY_READ));
  EXPECT_FALSE(writer.Write());
  // The cast makes the comparison independent of whether char is signed: an unknown product gives
  // the byte 0xFF, which is -1 as a signed char.
  EXPECT_EQ((unsigned char)reader.GetSubType("NoSuchProduct"), 0xFFu);
  // The exported roots, whoever supplied them.
  EXPECT_STREQ((const char*)CMorrRegistry::m_sTidewellBaseKey, "SOFTWARE\\Quillmarch\\TidewellXT\\Base");
  EXPECT_STREQ((const char*)CMorrRegistry::m_sMicrosoftKey, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  EXPECT_EQ(CSettings::INSTALL_RAIMA, 2ul);
}

}  // namespace
