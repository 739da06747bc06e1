// In-process tests of the agent's pieces: the drive choice through a probe,
// the launcher's command line, HOST.INI and the launch, the status rule.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent.h"
#include "drive_choice.h"
#include "launch_setup.h"
#include "platform/handles.h"
#include "rig/paths.h"
#include "test_support.h"

namespace {

using pushagent::DriveProbe;

// ---- Drive choice ---------------------------------------------------------

struct FakeDrive {
  // A default FakeDrive stands for a letter with no drive, so assigning FakeDrive() to a slot is
  // enough to remove whatever an earlier test put there.
  UINT type = DRIVE_NO_ROOT_DIR;
  bool readable = true;
  // The product of these three is the free space in bytes. Each one is a DWORD as in the Win32
  // call, so large drives need care in how the product is split.
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0;
};
// Indexed by letter minus 'A' and shared by the tests, because the probe is made of plain function
// pointers that cannot carry state. A test therefore clears all 26 slots before it fills its own.
FakeDrive g_drives[26];
std::vector<std::string> g_rootsAsked;

// The range check comes before the index, so a root such as "\\server" or a lower-case letter
// reads as no drive instead of reaching outside the array.
UINT FakeDriveType(const char* root) {
  return (root[0] >= 'A' && root[0] <= 'Z') ? g_drives[root[0] - 'A'].type : DRIVE_NO_ROOT_DIR;
}

BOOL FakeFreeSpace(const char* root, DWORD* spc, DWORD* bps, DWORD* free, DWORD* total) {
  // Recorded before either refusal, so a root that is turned down is still counted as asked.
  g_rootsAsked.push_back(root);
  if (root[0] < 'A' || root[0] > 'Z') return FALSE;
  const FakeDrive& d = g_drives[root[0] - 'A'];
  // On failure the outputs stay unwritten, as the caller must go by the return value and not by
  // the numbers.
  if (!d.readable) return FALSE;
  *spc = d.sectorsPerCluster;
  *bps = d.bytesPerSector;
  *free = d.freeClusters;
  *total = d.freeClusters;
  return TRUE;
}

// Handed to the agent's functions in place of SystemDriveProbe(), which lets the tests describe
// drives that this computer does not have.
const DriveProbe kFake = {&FakeDriveType, &FakeFreeSpace};

// A drive of the given type with exactly `bytes` free (bytes a multiple of 512).
FakeDrive Drive(UINT type, unsigned long long bytes, bool readable = true) {
  FakeDrive d;
  d.type = type;
  d.readable = readable;
  d.bytesPerSector = 512;
  d.sectorsPerCluster = 1;
  // Splits the size into factors that fit a DWORD. For 5 TB there are 10737418240 sectors; two
  // halvings give 2684354560 clusters of 4 sectors. 1 TB is 2147483648 sectors and needs no
  // halving. The result is exact as long as each halved count is even, which holds for the sizes
  // used here.
  unsigned long long clusters = bytes / 512;
  while (clusters > 0xFFFFFFFFull) {  // keep each factor in 32 bits
    d.sectorsPerCluster *= 2;
    clusters /= 2;
  }
  d.freeClusters = static_cast<DWORD>(clusters);
  return d;
}

// kKB has a 64-bit type and kGB starts with a ull factor, so the multiplications are done in 64
// bits. With plain ints, 4 * kGB would not fit.
constexpr unsigned long long kKB = 1024, kGB = 1024ull * 1024 * 1024, kTB = 1024 * kGB;

// One row describes the computer, the request and the answer: result 0 with the letter found, or
// result 1 with letter 0.
struct DriveCase {
  const char* name;
  std::vector<std::pair<char, FakeDrive>> drives;
  // Signed and 32 bits wide on Windows, so the rows with -1 pass all bits set, which the search
  // reads as 4294967295 KB.
  long requiredKB;
  DWORD result;
  char letter;
};

TEST(DriveChoice, FirstFixedDriveWithStrictlyMoreThanRequired) {
  // The 4 GB rows guard the width of the arithmetic: 4194304 KB times 1024 is 2^32, which is 0 in
  // 32 bits, and then a drive with 512 free bytes would qualify. For -1 the requirement is
  // 4294967295 * 1024 = 4398046510080 bytes, 1024 short of 4 TB, so 1 TB fails and 5 TB passes.
  const DriveCase cases[] = {
      {"exactly the required bytes is not enough", {{'C', Drive(DRIVE_FIXED, 1000 * kKB)}}, 1000, 1, 0},
      {"one sector more is enough", {{'C', Drive(DRIVE_FIXED, 1000 * kKB + 512)}}, 1000, 0, 'C'},
      {"5 GB qualifies for 4 GB (products past 32 bits)", {{'C', Drive(DRIVE_FIXED, 5 * kGB)}}, 4194304, 0, 'C'},
      {"4 GB required is not 0 in 32 bits", {{'C', Drive(DRIVE_FIXED, 512)}}, 4194304, 1, 0},
      {"exactly 4 GB free for 4 GB required", {{'C', Drive(DRIVE_FIXED, 4 * kGB)}}, 4194304, 1, 0},
      {"CD, network, removable and RAM drives never qualify",
       {{'D', Drive(DRIVE_CDROM, kTB)}, {'E', Drive(DRIVE_REMOTE, kTB)},
        {'F', Drive(DRIVE_REMOVABLE, kTB)}, {'G', Drive(DRIVE_RAMDISK, kTB)},
        {'H', Drive(DRIVE_UNKNOWN, kTB)}},
       1, 1, 0},
      {"the next fixed drive after a too small one",
       {{'C', Drive(DRIVE_FIXED, 10 * kKB)}, {'D', Drive(DRIVE_CDROM, kTB)}, {'E', Drive(DRIVE_FIXED, kGB)}},
       100, 0, 'E'},
      {"letters are tried from A", {{'A', Drive(DRIVE_FIXED, kGB)}, {'C', Drive(DRIVE_FIXED, kGB)}}, 1, 0, 'A'},
      {"Z is tried last", {{'Z', Drive(DRIVE_FIXED, kGB)}}, 1, 0, 'Z'},
      {"0 KB takes the first fixed drive with a free byte",
       {{'C', Drive(DRIVE_FIXED, 0)}, {'D', Drive(DRIVE_FIXED, 512)}}, 0, 0, 'D'},
      {"0 KB and no free byte anywhere", {{'C', Drive(DRIVE_FIXED, 0)}}, 0, 1, 0},
      {"a drive whose free space cannot be read is passed over",
       {{'C', Drive(DRIVE_FIXED, kTB, false)}, {'D', Drive(DRIVE_FIXED, kGB)}}, 1, 0, 'D'},
      {"no drive that can be read", {{'C', Drive(DRIVE_FIXED, kTB, false)}}, 1, 1, 0},
      {"-1 KB is 4294967295 KB: 1 TB is not enough", {{'C', Drive(DRIVE_FIXED, kTB)}}, -1, 1, 0},
      {"-1 KB is 4294967295 KB: 5 TB is", {{'C', Drive(DRIVE_FIXED, 5 * kTB)}}, -1, 0, 'C'},
      {"no drives at all", {}, 1, 1, 0},
  };
  for (const DriveCase& c : cases) {
    // The slots are emptied first, since a drive left by the previous row could be found in place
    // of the one this row describes.
    for (FakeDrive& d : g_drives) d = FakeDrive();
    for (const auto& d : c.drives) g_drives[d.first - 'A'] = d.second;
    // The '?' is neither a drive letter nor 0, so the check below also proves that a search
    // without a result writes 0 to the letter.
    char letter = '?';
    EXPECT_EQ(pushagent::FindFirstHardDrive(c.requiredKB, &letter, kFake), c.result) << c.name;
    EXPECT_EQ(letter, c.letter) << c.name;
  }
}

// Feeds full paths to the free space query and checks through g_rootsAsked that it asks for the
// drive's root and not for the folder, which need not exist yet.
TEST(DriveChoice, FreeBytesAskTheRootOfThePathsDrive) {
  for (FakeDrive& d : g_drives) d = FakeDrive();
  g_drives['D' - 'A'] = Drive(DRIVE_FIXED, 3 * kTB);
  // The searches of the test before this one also went through FakeFreeSpace and left their roots
  // here, so the count of 1 below needs a fresh list.
  g_rootsAsked.clear();
  // Drive() stores 3 TB as 3221225472 clusters of 2 sectors of 512 bytes, so the right answer
  // needs a 64-bit product of all three factors.
  EXPECT_EQ(pushagent::FreeBytesOnDrive("D:\\TWOPTEMP\\Sources", kFake), 3 * kTB);
  ASSERT_EQ(g_rootsAsked.size(), 1u);
  EXPECT_EQ(g_rootsAsked[0], "D:\\");
  // From here on the answer is 0 bytes: an unreadable drive, a network path, an empty path and a
  // null one. A caller cannot tell these from a full drive.
  g_drives['D' - 'A'].readable = false;
  EXPECT_EQ(pushagent::FreeBytesOnDrive("D:\\", kFake), 0u);
  EXPECT_EQ(pushagent::FreeBytesOnDrive("\\\\server\\share", kFake), 0u);
  EXPECT_EQ(pushagent::FreeBytesOnDrive("", kFake), 0u);
  EXPECT_EQ(pushagent::FreeBytesOnDrive(nullptr, kFake), 0u);
}

// Runs the search on the real system calls. It needs a fixed drive with more than 1 KB free on the
// computer that runs the tests, and does not assume which letter that is.
TEST(DriveChoice, TheSystemProbeFindsThisComputersFixedDrive) {
  char letter = 0;
  ASSERT_EQ(pushagent::FindFirstHardDrive(1, &letter, pushagent::SystemDriveProbe()), 0u);
  // GetDriveTypeA takes a root path with its trailing backslash, here three characters and the
  // closing NUL.
  const char root[4] = {letter, ':', '\\', 0};
  EXPECT_EQ(GetDriveTypeA(root), static_cast<UINT>(DRIVE_FIXED));
}

// ---- Names and the launcher's command line ------------------------------

TEST(LaunchInput, ComputerNames) {
  // The longest valid name has 15 characters; the row with 16 fails. Line breaks are refused
  // because the name is written into HOST.INI: "A\nName=X" would add a second Name line there.
  // Spaces and brackets pass, as they stay within the value.
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"WIZHOST", true},          {"a", true},
      {"ABCDEFGHIJKLMNO", true},  {"ABCDEFGHIJKLMNOP", false},
      {"", false},                {nullptr, false},
      {"WIZ HOST", true},         {"WIZ-HOST_1.x", true},
      {"\\\\WIZHOST", false},     {"A/B", false},
      {"A:B", false},             {"A*B", false},
      {"A?B", false},             {"A\"B", false},
      {"A<B", false},             {"A>B", false},
      {"A|B", false},             {"A\rB", false},
      {"A\nName=X", false},       {"A\x7f", false},
      {"[HostServer]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pushagent::IsValidComputerName(c.name), c.valid) << (c.name ? c.name : "(null)");
}

TEST(LaunchInput, CommandLineIsQuotedAndApplicationNamed) {
  // A folder with or without a trailing backslash gives one separator before the program name.
  // Dots inside a name, as in "a..b", are allowed. A null command and an empty one both give an
  // empty pair of quotes, so the launcher's argument count stays the same.
  const struct {
    const char* dir;
    const char* command;
    const char* application;
    const char* line;
  } cases[] = {
      {"C:\\TWOPTEMP\\Sources", "C:\\TWOPTEMP\\Sources\\setup.exe -s",
       "C:\\TWOPTEMP\\Sources\\wipelaunch.exe",
       "\"C:\\TWOPTEMP\\Sources\\wipelaunch.exe\" -1 \"C:\\TWOPTEMP\\Sources\\setup.exe -s\" "},
      {"C:\\TWOPTEMP\\Sources", nullptr, "C:\\TWOPTEMP\\Sources\\wipelaunch.exe",
       "\"C:\\TWOPTEMP\\Sources\\wipelaunch.exe\" -1 \"\" "},
      {"C:\\TWOPTEMP\\Sources", "", "C:\\TWOPTEMP\\Sources\\wipelaunch.exe",
       "\"C:\\TWOPTEMP\\Sources\\wipelaunch.exe\" -1 \"\" "},
      {"D:\\Program Files\\My Src\\", "D:\\Program Files\\My Src\\setup.exe",
       "D:\\Program Files\\My Src\\wipelaunch.exe",
       "\"D:\\Program Files\\My Src\\wipelaunch.exe\" -1 \"D:\\Program Files\\My Src\\setup.exe\" "},
      {"E:\\", "E:\\setup.exe", "E:\\wipelaunch.exe", "\"E:\\wipelaunch.exe\" -1 \"E:\\setup.exe\" "},
      {"c:\\a..b\\.c", "x", "c:\\a..b\\.c\\wipelaunch.exe", "\"c:\\a..b\\.c\\wipelaunch.exe\" -1 \"x\" "},
      // Backslashes before the closing quote are doubled, no others.
      {"E:\\", "E:\\setup.exe -pC:\\dest\\", "E:\\wipelaunch.exe",
       "\"E:\\wipelaunch.exe\" -1 \"E:\\setup.exe -pC:\\dest\\\\\" "},
      {"E:\\", "a\\\\", "E:\\wipelaunch.exe", "\"E:\\wipelaunch.exe\" -1 \"a\\\\\\\\\" "},
      {"E:\\", "\\", "E:\\wipelaunch.exe", "\"E:\\wipelaunch.exe\" -1 \"\\\\\" "},
  };
  for (const auto& c : cases) {
    std::string application, line;
    ASSERT_EQ(pushagent::BuildLauncherCommand(c.dir, c.command, &application, &line), 0u) << c.dir;
    EXPECT_EQ(application, c.application);
    EXPECT_EQ(line, c.line);
  }
}

// The launcher's arguments as the standard rules read its command line
// (shell32's parser): the quoted path, -1, and the setup command as sent.
TEST(LaunchInput, TheLauncherReadsTheSetupCommandAsSent) {
  // The commands that end in backslashes matter most: undoubled, the last one would escape the
  // closing quote and the launcher would read a different argument.
  const char* const commands[] = {
      "E:\\setup.exe -s",          "E:\\setup.exe -pC:\\dest\\", "E:\\setup.exe -p\\\\srv\\share\\\\",
      "\\",                         "a\\\\b\\",                  "",
      "-f1C:\\x y.iss -pD:\\a b\\"};
  for (const char* command : commands) {
    std::string application, line;
    ASSERT_EQ(pushagent::BuildLauncherCommand("E:\\Src", command, &application, &line), 0u) << command;
    // Widening character by character is enough here because the folder and the commands are plain
    // ASCII.
    const std::wstring wide(line.begin(), line.end());
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(args, nullptr);
    std::vector<std::string> read;
    // lstrlenW gives the end of each argument, and the range constructor narrows it back to char
    // for the comparison.
    for (int i = 0; i < count; ++i) read.emplace_back(args[i], args[i] + lstrlenW(args[i]));
    // CommandLineToArgvW returns the array and its strings in one block, so a single LocalFree
    // releases them, after the copies are made.
    LocalFree(args);
    // Comparing the whole vector also catches a command that was split in two or lost. An empty
    // command must still arrive as an empty third argument.
    EXPECT_EQ(read, (std::vector<std::string>{"E:\\Src\\wipelaunch.exe", "-1", command})) << line;
  }
}

// Each row breaks one argument, and the error tells which: ERROR_BAD_PATHNAME for the folder,
// ERROR_INVALID_PARAMETER for the command. Folders must be absolute on a drive letter, without a
// ".." component (with either slash) and without characters that end the quotes or the line.
TEST(LaunchInput, RefusesFoldersAndCommandsThatCouldChangeTheCommand) {
  const struct {
    const char* dir;
    const char* command;
    DWORD error;
  } cases[] = {
      {"TWOPTEMP\\Sources", "s", ERROR_BAD_PATHNAME},
      {"\\TWOPTEMP\\Sources", "s", ERROR_BAD_PATHNAME},
      {"\\\\evil\\share\\Sources", "s", ERROR_BAD_PATHNAME},
      {"C:Sources", "s", ERROR_BAD_PATHNAME},
      {"C:", "s", ERROR_BAD_PATHNAME},
      {"", "s", ERROR_BAD_PATHNAME},
      {nullptr, "s", ERROR_BAD_PATHNAME},
      {"1:\\Sources", "s", ERROR_BAD_PATHNAME},
      {"C:\\TWOPTEMP\\..\\Windows", "s", ERROR_BAD_PATHNAME},
      {"C:\\TWOPTEMP\\..", "s", ERROR_BAD_PATHNAME},
      {"C:\\..\\x", "s", ERROR_BAD_PATHNAME},
      {"C:\\TWOPTEMP/../x", "s", ERROR_BAD_PATHNAME},
      {"C:\\Sources\" -evil \"", "s", ERROR_BAD_PATHNAME},
      {"C:\\Sources\r\n", "s", ERROR_BAD_PATHNAME},
      {"C:\\Sou\trces", "s", ERROR_BAD_PATHNAME},
      {"C:\\Sources:stream", "s", ERROR_BAD_PATHNAME},
      {"C:\\Sources\\*", "s", ERROR_BAD_PATHNAME},
      {"C:\\Sources|x", "s", ERROR_BAD_PATHNAME},
      {"C:\\Sources", "setup.exe\" \"-evil", ERROR_INVALID_PARAMETER},
      {"C:\\Sources", "setup.exe\r\n", ERROR_INVALID_PARAMETER},
      {"C:\\Sources", "\x1b", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // The marker shows that a refusal leaves the output line alone, so a caller cannot pick up a
    // half-built command.
    std::string application = "untouched", line = "untouched";
    EXPECT_EQ(pushagent::BuildLauncherCommand(c.dir, c.command, &application, &line), c.error)
        << (c.dir ? c.dir : "(null)") << " / " << c.command;
    EXPECT_EQ(line, "untouched");
  }
}

TEST(LaunchInput, ALineThatDoesNotFitIsRefusedNotCut) {
  // "\"" + dir + "\\wipelaunch.exe\" -1 \"" + command + "\" " is 2 + 15 + 6 + 2 + |dir| + |command|.
  const std::string dir = "C:\\" + std::string(40, 'd');  // 43
  // With a folder of 43 characters the fixed part is 1 + 43 + 15 + 1 + 5 + 2 = 67, which leaves
  // 188 characters for a command that fills the line to exactly 255.
  const size_t fixed = 1 + dir.size() + 15 + 1 + 5 + 2;
  const std::string fits(255 - fixed, 'c');
  std::string application, line;
  ASSERT_EQ(pushagent::BuildLauncherCommand(dir.c_str(), fits.c_str(), &application, &line), 0u);
  EXPECT_EQ(line.size(), 255u);
  const std::string tooLong = fits + "c";
  line = "untouched";
  // One character more makes 256, and the whole line is refused. A cut line would lose its closing
  // quote or part of the setup command.
  EXPECT_EQ(pushagent::BuildLauncherCommand(dir.c_str(), tooLong.c_str(), &application, &line),
            static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(line, "untouched");
  // The doubled backslash counts.
  const std::string endsInBackslash = std::string(255 - fixed - 1, 'c') + "\\";
  // This command has 188 characters like the one that fitted, but its last backslash is written
  // twice, so the line would be 256 long. The limit must be checked on the quoted text and not on
  // the input.
  EXPECT_EQ(pushagent::BuildLauncherCommand(dir.c_str(), endsInBackslash.c_str(), &application, &line),
            static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(line, "untouched");
  const std::string longDir = "C:\\" + std::string(300, 'd');
  // The folder alone is past the limit, so the refusal does not depend on there being a command.
  EXPECT_EQ(pushagent::BuildLauncherCommand(longDir.c_str(), nullptr, &application, &line),
            static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

// ---- HOST.INI and the launch --------------------------------------------

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the CR LF pairs that the tests compare byte for byte. A file that is not
  // there reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Waits for the stand-in launcher's log (it runs on its own).
std::string WaitForLauncherLog(const std::string& log) {
  // Waits up to 200 * 50 ms = 10 seconds. If the log does not appear, the empty text fails the
  // caller's comparison and the test does not hang.
  for (int i = 0; i < 200 && !Exists(log); ++i) Sleep(50);
  return ReadFile(log);
}

// Runs the real launch against a copy of the launcher in a fixed folder. HOST.INI lies in the
// Windows folder and is shared by the whole computer, so two runs at the same time would disturb
// each other.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    // CreateDirectoryA makes one level at a time, so the parent comes first. Its result is ignored
    // because the folders stay from one test to the next.
    CreateDirectoryA(kRoot, nullptr);
    CreateDirectoryA(kSources, nullptr);
    ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\wipelaunch.exe", (std::string(kSources) + "\\wipelaunch.exe").c_str(), FALSE));
    // A log left from an earlier launch would end WaitForLauncherLog at once with the wrong text,
    // and would break the test that expects no log.
    DeleteFileA(Log().c_str());
    pushagent::DeleteHostIni();
  }
  void TearDown() override {
    pushagent::DeleteHostIni();
    DeleteFileA(Log().c_str());
  }
  static std::string Log() { return std::string(kSources) + "\\wipelaunch.log"; }
  static constexpr const char* kRoot = "C:\\agentcore";
  static constexpr const char* kSources = "C:\\agentcore\\Sources";
};

TEST_F(Launch, HostIniIsTheWindowsFoldersAndHoldsOnlyTheHostName) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  EXPECT_EQ(pushagent::HostIniPath(), std::string(windows) + "\\HOST.INI");
  ASSERT_TRUE(pushagent::WriteHostIni("WIZHOST"));
  // The exact bytes matter: one section, one value, CR LF line ends and nothing after them.
  EXPECT_EQ(ReadFile(pushagent::HostIniPath()), "[HostServer]\r\nName=WIZHOST\r\n");
  pushagent::DeleteHostIni();
  EXPECT_FALSE(Exists(pushagent::HostIniPath()));
}

TEST_F(Launch, StartsTheLauncherWithHostIniInPlace) {
  const std::string command = std::string(kSources) + "\\setup.exe -s";
  ASSERT_EQ(pushagent::LaunchSetup("WIZHOST", kSources, command.c_str()), 0u);
  // The log holds the command line the launcher received, with its trailing space, and then the
  // host name from HOST.INI.
  EXPECT_EQ(WaitForLauncherLog(Log()),
            "\"C:\\agentcore\\Sources\\wipelaunch.exe\" -1 \"C:\\agentcore\\Sources\\setup.exe -s\" \r\n"
            "HOST.INI=WIZHOST\r\n");
  // After a successful start the file stays in place, since the launched program runs on its own
  // after LaunchSetup has returned.
  EXPECT_EQ(ReadFile(pushagent::HostIniPath()), "[HostServer]\r\nName=WIZHOST\r\n");
}

TEST_F(Launch, ACommandEndingInABackslashKeepsItsClosingQuote) {
  const std::string command = std::string(kSources) + "\\setup.exe -s -pC:\\dest\\";
  ASSERT_EQ(pushagent::LaunchSetup("WIZHOST", kSources, command.c_str()), 0u);
  // The command ends in one backslash and the log shows two before the quote: the doubling done by
  // BuildLauncherCommand reaches the started process unchanged.
  EXPECT_EQ(WaitForLauncherLog(Log()),
            "\"C:\\agentcore\\Sources\\wipelaunch.exe\" -1 \"C:\\agentcore\\Sources\\setup.exe -s "
            "-pC:\\dest\\\\\" \r\nHOST.INI=WIZHOST\r\n");
}

TEST_F(Launch, NoSetupCommandGivesAnEmptyPairOfQuotes) {
  ASSERT_EQ(pushagent::LaunchSetup("WIZHOST", kSources, nullptr), 0u);
  EXPECT_EQ(WaitForLauncherLog(Log()),
            "\"C:\\agentcore\\Sources\\wipelaunch.exe\" -1 \"\" \r\nHOST.INI=WIZHOST\r\n");
}

TEST_F(Launch, AMissingLauncherIsReportedAndRemovesHostIni) {
  CreateDirectoryA("C:\\agentcore\\Empty", nullptr);
  // An earlier file is put there first, so its absence at the end shows that a failed start
  // deletes HOST.INI, and not just that none was written.
  ASSERT_TRUE(pushagent::WriteHostIni("EARLIER"));
  // The folder exists and passes the path rules, so the error comes from starting the program.
  EXPECT_EQ(pushagent::LaunchSetup("WIZHOST", "C:\\agentcore\\Empty", "x"),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(Exists(pushagent::HostIniPath()));
}

TEST_F(Launch, BadInputWritesNoHostIniAndStartsNothing) {
  // The last host name is 16 characters long, one too many. The first folder with ".." leads back
  // to the real Sources folder, so it is refused for its form and not because the launcher is
  // missing.
  const struct {
    const char* host;
    const char* dir;
    DWORD error;
  } cases[] = {
      {"", kSources, ERROR_INVALID_COMPUTERNAME},
      {nullptr, kSources, ERROR_INVALID_COMPUTERNAME},
      {"WIZHOST\r\n[Other]", kSources, ERROR_INVALID_COMPUTERNAME},
      {"ABCDEFGHIJKLMNOP", kSources, ERROR_INVALID_COMPUTERNAME},
      {"WIZHOST", "C:\\agentcore\\Sources\\..\\Sources", ERROR_BAD_PATHNAME},
      {"WIZHOST", "agentcore\\Sources", ERROR_BAD_PATHNAME},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pushagent::LaunchSetup(c.host, c.dir, "x"), c.error) << c.dir;
    EXPECT_FALSE(Exists(pushagent::HostIniPath()));
  }
  // A launcher started by mistake would write its log a moment later, so the check that there is
  // none waits first.
  Sleep(300);
  EXPECT_FALSE(Exists(Log()));
}

// ---- Status reports and events ------------------------------------------

std::vector<SERVICE_STATUS> g_reports;
// What RecordStatus returns. With FALSE it plays a service control manager that refuses the
// report, with g_sinkError as the reason.
BOOL g_sinkResult = TRUE;
DWORD g_sinkError = 0;

BOOL RecordStatus(SERVICE_STATUS_HANDLE, const SERVICE_STATUS& status) {
  g_reports.push_back(status);
  // Set as the last step before returning, because push_back may allocate and so change the
  // thread's last error that the agent reads next.
  if (!g_sinkResult) SetLastError(g_sinkError);
  return g_sinkResult;
}

std::vector<std::pair<std::string, std::string>> g_events;
void RecordEvent(const char* first, const char* second) { g_events.emplace_back(first, second); }

// Puts RecordStatus and RecordEvent in place of the service control manager and the event log, so
// the tests see each report and event in order and need no installed service.
class StatusReports : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    g_events.clear();
    g_sinkResult = TRUE;
    // RecordStatus ignores the handle, so a made-up value serves. g_sinkError needs no reset, as
    // it is read only while g_sinkResult is FALSE.
    pushagent::SetStatusSink(&RecordStatus, reinterpret_cast<SERVICE_STATUS_HANDLE>(1));
    pushagent::SetEventObserver(&RecordEvent);
  }
  void TearDown() override {
    // The agent keeps these pointers between tests, so they are taken out again before a test
    // outside this fixture runs.
    pushagent::SetStatusSink(nullptr, nullptr);
    pushagent::SetEventObserver(nullptr);
  }
};

TEST_F(StatusReports, CheckpointsCountPendingStatesOnly) {
  // Console mode sends no status reports, so with it on the list of reports would stay empty.
  ASSERT_FALSE(pushagent::DebugMode());
  // Pending reports count 1, 2, 3. RUNNING reports 0 but does not restart the count, so
  // STOP_PENDING continues with 4. Stop is not accepted while the start is pending, hence controls
  // 0 in the first three rows.
  const struct {
    DWORD state, hint, checkPoint, controls;
  } steps[] = {
      {SERVICE_START_PENDING, 3000, 1, 0},
      {SERVICE_START_PENDING, 3000, 2, 0},
      {SERVICE_START_PENDING, 3000, 3, 0},
      {SERVICE_RUNNING, 0, 0, SERVICE_ACCEPT_STOP},
      {SERVICE_STOP_PENDING, 3000, 4, SERVICE_ACCEPT_STOP},
      {SERVICE_STOPPED, 0, 0, SERVICE_ACCEPT_STOP},
  };
  for (const auto& s : steps) EXPECT_TRUE(pushagent::ReportServiceStatus(s.state, 0, s.hint));
  // An assertion and not an expectation, because the loop below indexes six entries.
  ASSERT_EQ(g_reports.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(g_reports[i].dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(g_reports[i].dwCurrentState, steps[i].state) << i;
    EXPECT_EQ(g_reports[i].dwWaitHint, steps[i].hint) << i;
    EXPECT_EQ(g_reports[i].dwCheckPoint, steps[i].checkPoint) << i;
    EXPECT_EQ(g_reports[i].dwControlsAccepted, steps[i].controls) << i;
    EXPECT_EQ(g_reports[i].dwServiceSpecificExitCode, 0u);
  }
  EXPECT_TRUE(g_events.empty());
}

TEST_F(StatusReports, StopReportsStopPendingWithARealWaitHint) {
  pushagent::ReportServiceStatus(SERVICE_RUNNING, 0, 0);
  pushagent::ServiceCtrlHandler(SERVICE_CONTROL_STOP);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[1].dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  // A pending state promises progress within the wait hint, so a hint of 0 would give the waiting
  // side nothing to go by.
  EXPECT_GT(g_reports[1].dwWaitHint, 0u);
  EXPECT_EQ(g_reports[1].dwCheckPoint, 1u);
}

// Neither control changes anything. Each one is answered with a fresh report of the last state, so
// the three reports are all RUNNING.
TEST_F(StatusReports, OtherControlsReportTheCurrentStateAgain) {
  pushagent::ReportServiceStatus(SERVICE_RUNNING, 0, 0);
  pushagent::ServiceCtrlHandler(SERVICE_CONTROL_INTERROGATE);
  pushagent::ServiceCtrlHandler(SERVICE_CONTROL_PAUSE);
  ASSERT_EQ(g_reports.size(), 3u);
  EXPECT_EQ(g_reports[1].dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(g_reports[2].dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(StatusReports, AFailedReportIsLoggedWithItsErrorAndSaved) {
  g_sinkResult = FALSE;
  g_sinkError = ERROR_INVALID_HANDLE;
  EXPECT_FALSE(pushagent::ReportServiceStatus(SERVICE_START_PENDING, 0, 3000));
  ASSERT_EQ(g_events.size(), 1u);
  // The 6 is ERROR_INVALID_HANDLE in decimal, the error RecordStatus left behind. The failing
  // call's name goes in the second string.
  EXPECT_EQ(g_events[0].first, "TidewellXTpushwizService error: 6");
  EXPECT_EQ(g_events[0].second, "SetServiceStatus");
  EXPECT_EQ(pushagent::SavedError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(StatusReports, AFailedStartReportEndsTheServerSetUp) {
  g_sinkResult = FALSE;
  g_sinkError = ERROR_INVALID_HANDLE;
  EXPECT_EQ(pushagent::RunRpcServer(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The single report is the one that failed: the set-up stops there, before further start
  // reports.
  EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(StatusReports, WithoutASwitchTheUsageComesAndTheMissingDispatcherIsLogged) {
  // argv takes char*, so the arguments are writable arrays and not string literals, and the list
  // ends with a null pointer as main's does.
  char program[] = "pushagent", other[] = "-status";
  char* argv[] = {program, other, nullptr};
  testing::internal::CaptureStdout();
  // An unknown switch is treated like none at all. The return value is 0 even though the
  // dispatcher fails, so the failure shows in the event and in SavedError().
  EXPECT_EQ(pushagent::AgentMain(2, argv), 0);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(output,
            "RpcSvc -install          to install the service\n"
            "RpcSvc -remove           to remove the service\n"
            "RpcSvc -debug <params>   to run as a console app for debugging\n"
            "\nStartServiceCtrlDispatcher being called.\n"
            "This may take several seconds.  Please wait.\n");
  // Not started by the service control manager: the dispatcher cannot connect.
  ASSERT_EQ(g_events.size(), 1u);
  // The number is taken from SavedError() because the test fixes no particular code, only that it
  // is not 0 and that the event carries the same one.
  EXPECT_EQ(g_events[0].first, "TidewellXTpushwizService error: " + std::to_string(pushagent::SavedError()));
  EXPECT_NE(pushagent::SavedError(), 0u);
  EXPECT_EQ(g_events[0].second, "StartServiceCtrlDispatcher failed.");
  EXPECT_TRUE(g_reports.empty());
}

TEST(FormatLastError, SystemTextWithTheCodeOrNothing) {
  char text[256];
  // The function reads the thread's last error, so the code is set directly before the call with
  // nothing in between that could change it.
  SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  pushagent::FormatLastError(text, sizeof text);
  const std::string s = text;
  ASSERT_GT(s.size(), std::strlen(" (0x424)"));
  // ERROR_SERVICE_DOES_NOT_EXIST is 1060, or 0x424, and the suffix with its leading space is 8
  // characters long.
  EXPECT_EQ(s.substr(s.size() - 8), " (0x424)");
  // System messages end in a line break, which must be gone before the code is appended on the
  // same line.
  EXPECT_EQ(s.find_first_of("\r\n"), std::string::npos);

  char small[16] = "untouched";
  SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  // The system text and its code do not fit in 16 bytes. The buffer then holds an empty string,
  // not a cut message and not its old content.
  pushagent::FormatLastError(small, sizeof small);
  EXPECT_STREQ(small, "");

  char none[64] = "untouched";
  SetLastError(0x2FFFFFFF);  // no system text
  pushagent::FormatLastError(none, sizeof none);
  EXPECT_STREQ(none, "");
}

}  // namespace

// ---- A server that cannot be set up -----------------------------------------
// This prefix has no package for the Windows NT authentication service, so
// the server's registration of it fails.

namespace {

// Tries the same kind of registration that the server's set-up depends on. Where it succeeds, the
// two tests below cannot provoke their failure and are skipped.
bool WindowsNtAuthenticationMissing() {
  return RpcServerRegisterAuthInfoA(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr) != RPC_S_OK;
}

TEST_F(StatusReports, AFailedRegistrationEndsTheSetUpWithItsError) {
  if (!WindowsNtAuthenticationMissing()) GTEST_SKIP() << "this prefix authenticates";
  const DWORD error = pushagent::RunRpcServer();
  EXPECT_NE(error, 0u);
  ASSERT_FALSE(g_reports.empty());
  // RunRpcServer returns the error without reporting RUNNING or STOPPED itself. The assertion
  // before it keeps these loops from passing on an empty list.
  for (const SERVICE_STATUS& s : g_reports) EXPECT_EQ(s.dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  for (size_t i = 0; i < g_reports.size(); ++i) EXPECT_EQ(g_reports[i].dwCheckPoint, i + 1);
}

TEST(AgentServiceSetUp, AFailedRegistrationIsTheStoppedServicesExitCode) {
  if (!WindowsNtAuthenticationMissing()) GTEST_SKIP() << "this prefix authenticates";
  // The path is quoted because it may contain spaces, with the switch added after the closing
  // quote.
  const std::string agent = "\"" RIG_BIN_DIR "\\pushagent.exe\"";
  ASSERT_EQ(agenttest::RunChild(agent + " -install").exitCode, 0u);
  platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  platform::UniqueService service(OpenServiceA(manager.get(), "TidewellXTpushwizService", SERVICE_ALL_ACCESS));
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr));
  SERVICE_STATUS status = {};
  // StartServiceA does not wait for the service to finish, so the state is polled for up to 200 *
  // 100 ms = 20 seconds.
  for (int i = 0; i < 200; ++i) {
    if (QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_STOPPED) break;
    Sleep(100);
  }
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_NE(status.dwWin32ExitCode, 0u);
  // ERROR_SERVICE_SPECIFIC_ERROR would mean that the real code sits in dwServiceSpecificExitCode.
  // The registration's own error must be the Win32 exit code itself.
  EXPECT_NE(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  // This marks the service for deletion. It disappears once the open handles to it are closed,
  // which happens when the two wrappers go out of scope.
  DeleteService(service.get());
}

}  // namespace
