#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/push_engine.h"
#include "folders.h"
#include "rig/imports.h"

namespace pushwiz {
namespace {

// Steps that record what the engine asked for and answer from a script; a
// step without a scripted answer succeeds.
class ScriptedSteps : public PushSteps {
 public:
  std::vector<std::string> log;
  std::map<std::string, std::deque<DWORD>> script;
  std::vector<std::string> posted;
  char letter = 'X';
  bool configHasFile = false;
  bool configOwn = true;  // false: the target has no folder of its own

  DWORD Next(const std::string& step) {
    auto it = script.find(step);
    if (it == script.end() || it->second.empty()) return 0;
    const DWORD r = it->second.front();
    it->second.pop_front();
    return r;
  }
  DWORD ConnectAdminShare(const TargetRecord& t) override {
    log.push_back(std::string("connect ") + t.ComputerName);
    return Next("connect");
  }
  void CancelAdminShare(const char* c) override { log.push_back(std::string("cancel ") + c); }
  bool IsLocal(const char*) override { return false; }
  std::string SourceFolderFor(const char*) override { return "C:\\MEDIA\\"; }
  DWORD CopyOneFile(const char* from, const char* to) override {
    log.push_back(std::string("copy ") + from + " " + to);
    return Next("copy");
  }
  void ClearReadOnly(const char* f) override { log.push_back(std::string("clear ") + f); }
  BOOL StartService(const char* c) override {
    log.push_back(std::string("start ") + c);
    return Next("start") == 0;
  }
  DWORD RemoveService(const char* c) override {
    log.push_back(std::string("remove ") + c);
    return Next("remove");
  }
  int FindDrive(const TargetRecord&, long kb, char* out) override {
    log.push_back("drive " + std::to_string(kb));
    if (Next("drive") != 0) return 1;
    *out = letter;
    return 0;
  }
  DWORD CreateWorkFolder(const char* p) override {
    log.push_back(std::string("mkdir ") + p);
    return Next("mkdir");
  }
  DWORD CopyTree(const char* from, const char* to) override {
    log.push_back(std::string("tree ") + from + " " + to);
    return Next("tree");
  }
  std::string ConfigDir(const char* c) override {
    return configOwn ? std::string("C:\\TEMP\\Farpush\\") + c : std::string();
  }
  bool HasAnyFile(const char* f) override {
    log.push_back(std::string("hasfile ") + f);
    return configHasFile;
  }
  void DeleteTree(const char* f) override { log.push_back(std::string("deltree ") + f); }
  int Launch(const char* host, const char* dir, const char* cmd, const TargetRecord& t) override {
    log.push_back(std::string("launch ") + host + " " + dir + " " + cmd + " as " + t.UserName);
    return static_cast<int>(Next("launch"));
  }
  BOOL PostStatus(const char* c, int phase, int status) override {
    posted.push_back(std::string(c) + "\\" + std::to_string(phase) + "\\" + std::to_string(status));
    log.push_back("post " + posted.back());
    return TRUE;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : log) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
};

TargetRecord Target(const char* name) {
  // Zeroed first, so the fields not filled below are empty. The names passed in must fit their
  // fields, as strcpy does not check.
  TargetRecord t = {};
  std::strcpy(t.ComputerName, name);
  std::strcpy(t.UserName, "RIG\\admin");
  std::strcpy(t.Password, "pw");
  return t;
}

PushSettings Settings(bool hasSettings = false) {
  PushSettings s;
  s.hostComputer = "HOST";
  // Differs from the default of 24204, so "drive 1234" in the log proves that the setting reaches
  // FindDrive.
  s.sizeKB = 1234;
  s.silentCmdLine = "setup.exe -s";
  s.hasSettings = hasSettings;
  return s;
}

TEST(PushEngine, WholeRoadInOrder) {
  ScriptedSteps steps;
  EXPECT_EQ(5, InstallOnTarget(Target("PC1"), Settings(), steps));
  // The whole log is compared, so an extra, missing or misplaced call fails the test. The copies
  // go to share paths, while the launch line names X: paths.
  const std::vector<std::string> expected = {
      "connect PC1",
      "copy C:\\MEDIA\\pushagent.exe \\\\PC1\\ADMIN$\\pushagent.exe",
      "clear \\\\PC1\\ADMIN$\\pushagent.exe",
      "start PC1",
      "drive 1234",
      "mkdir \\\\PC1\\X$\\TWOPTEMP",
      "mkdir \\\\PC1\\X$\\TWOPTEMP\\Sources",
      "tree C:\\MEDIA\\ \\\\PC1\\X$\\TWOPTEMP\\Sources",
      "launch HOST X:\\TWOPTEMP\\Sources X:\\TWOPTEMP\\Sources\\setup.exe -s as RIG\\admin",
      "remove PC1",
      "cancel PC1",
  };
  EXPECT_EQ(expected, steps.log);
  EXPECT_TRUE(steps.posted.empty());
}

TEST(PushEngine, FailureAtEachStep) {
  // removes counts the removal before a second copy as well as the one at the end: {32, 0} gives
  // 2, {32, 32} gives 1 because the service never started, and a service that fails to start gives
  // 0.
  const struct {
    const char* name;
    std::map<std::string, std::deque<DWORD>> script;
    char letter;
    int phase;
    int removes;
    bool launched;
  } cases[] = {
      {"no connection, copy fails", {{"connect", {53}}, {"copy", {53}}}, 'X', 6, 0, false},
      {"agent copy disk full", {{"copy", {112}}}, 'X', 7, 0, false},
      {"agent copy access denied", {{"copy", {5}}}, 'X', 6, 0, false},
      {"running agent, retry works", {{"copy", {32, 0}}}, 'X', 5, 2, true},
      {"running agent, retry fails", {{"copy", {32, 32}}}, 'X', 6, 1, false},
      {"running agent, retry disk full", {{"copy", {32, 112}}}, 'X', 7, 1, false},
      {"service does not start", {{"start", {1}}}, 'X', 9, 0, false},
      {"no drive with room", {{"drive", {1}}}, 'X', 7, 1, false},
      {"agent names no drive", {}, '?', 7, 1, false},
      {"work folder refused", {{"mkdir", {5}}}, 'X', 6, 1, false},
      {"sources folder refused", {{"mkdir", {0, 5}}}, 'X', 6, 1, false},
      {"sources disk full", {{"tree", {112}}}, 'X', 7, 1, false},
      {"sources copy error", {{"tree", {3}}}, 'X', 6, 1, false},
      {"launch refused", {{"launch", {1}}}, 'X', kPhaseLaunchFailed, 1, true},
  };
  for (const auto& c : cases) {
    ScriptedSteps steps;
    steps.script = c.script;
    steps.letter = c.letter;
    EXPECT_EQ(c.phase, InstallOnTarget(Target("PC1"), Settings(), steps)) << c.name;
    EXPECT_EQ(c.removes, steps.Count("remove ")) << c.name;
    // A refused launch counts as launched too, since the call is logged whatever its answer.
    EXPECT_EQ(c.launched ? 1 : 0, steps.Count("launch ")) << c.name;
    if (c.phase == 5) {
      EXPECT_TRUE(steps.posted.empty()) << c.name;
    } else {
      // Has to be an ASSERT, because the next line reads posted[0].
      ASSERT_EQ(1u, steps.posted.size()) << c.name;
      EXPECT_EQ("PC1\\" + std::to_string(c.phase) + "\\3", steps.posted[0]) << c.name;
    }
    // The connection is cancelled on every road, as the last step.
    EXPECT_EQ("cancel PC1", steps.log.back()) << c.name;
  }
}

TEST(PushEngine, RunningAgentIsRemovedBeforeTheSecondCopy) {
  ScriptedSteps steps;
  steps.script["copy"] = {32, 0};
  InstallOnTarget(Target("PC1"), Settings(), steps);
  // Entry 0 is the connection, 1 the first copy, 2 the removal and 3 the second copy; the size is
  // asserted before they are indexed.
  ASSERT_GE(steps.log.size(), 4u);
  EXPECT_EQ(0u, steps.log[1].find("copy "));
  EXPECT_EQ("remove PC1", steps.log[2]);
  EXPECT_EQ(0u, steps.log[3].find("copy "));
}

TEST(PushEngine, AnswerFile) {
  {
    ScriptedSteps steps;  // settings, but nothing prepared: nothing copied or deleted
    EXPECT_EQ(5, InstallOnTarget(Target("PC1"), Settings(true), steps));
    EXPECT_EQ(1, steps.Count("tree "));
    EXPECT_EQ(0, steps.Count("deltree "));
    EXPECT_EQ(1, steps.Count("hasfile C:\\TEMP\\Farpush\\PC1"));
  }
  {
    ScriptedSteps steps;
    steps.configHasFile = true;
    EXPECT_EQ(5, InstallOnTarget(Target("PC1"), Settings(true), steps));
    EXPECT_EQ(1, steps.Count("tree C:\\TEMP\\Farpush\\PC1\\ \\\\PC1\\X$\\TWOPTEMP\\Sources"));
    EXPECT_EQ(1, steps.Count("deltree C:\\TEMP\\Farpush\\PC1\\"));
    EXPECT_EQ(1, steps.Count("launch "));
  }
  {
    ScriptedSteps steps;  // a failed copy still deletes the prepared folder
    steps.configHasFile = true;
    steps.script["tree"] = {0, 112};
    EXPECT_EQ(7, InstallOnTarget(Target("PC1"), Settings(true), steps));
    EXPECT_EQ(1, steps.Count("deltree "));
    EXPECT_EQ(0, steps.Count("launch "));
    EXPECT_EQ(1, steps.Count("remove "));
  }
  {
    ScriptedSteps steps;  // no folder of its own: nothing looked at, copied or deleted
    steps.configHasFile = true;
    steps.configOwn = false;
    EXPECT_EQ(5, InstallOnTarget(Target("PC1"), Settings(true), steps));
    EXPECT_EQ(0, steps.Count("hasfile "));
    EXPECT_EQ(1, steps.Count("tree "));
    EXPECT_EQ(0, steps.Count("deltree "));
    EXPECT_EQ(1, steps.Count("launch "));
  }
  {
    ScriptedSteps steps;  // no settings: the folder is never looked at
    steps.configHasFile = true;
    InstallOnTarget(Target("PC1"), Settings(false), steps);
    EXPECT_EQ(0, steps.Count("hasfile "));
  }
}

TEST(PushEngine, FailureOnOneTargetKeepsTheNext) {
  ScriptedSteps steps;
  // GONE uses up the only scripted answer, so the copy for PC2 finds an empty queue and succeeds.
  steps.script["copy"] = {53};
  const TargetRecord targets[] = {Target("GONE"), Target("PC2")};
  RunPush(targets, 2, Settings(), steps);
  EXPECT_EQ(std::vector<std::string>{"GONE\\6\\3"}, steps.posted);
  EXPECT_EQ(1, steps.Count("launch HOST"));
  EXPECT_EQ(1, steps.Count("cancel GONE"));
  EXPECT_EQ(1, steps.Count("cancel PC2"));
  // The null array must be noticed before the count of 3 is used.
  RunPush(nullptr, 3, Settings(), steps);  // nothing to push
}

TEST(PushEngine, SettingsFromTheProfileAndThePlugIn) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string ini = std::string(temp) + "pushwiz_engine_settings.INI";
  WritePrivateProfileStringA("Product", "SizeKB", "77", ini.c_str());
  WritePrivateProfileStringA("Product", "SilentCmdLine", "setup.exe -s", ini.c_str());
  ConfigProductInfo product = {};
  product.HasSettings = 1;
  PushSettings s = MakePushSettings(ini.c_str(), product, "WIZHOST");
  EXPECT_EQ("WIZHOST", s.hostComputer);
  EXPECT_EQ(77, s.sizeKB);
  EXPECT_EQ("setup.exe -s", s.silentCmdLine);
  EXPECT_TRUE(s.hasSettings);
  // With the file gone, the second call has to fall back to the default size and an empty command
  // line.
  DeleteFileA(ini.c_str());
  product.HasSettings = 0;
  s = MakePushSettings(ini.c_str(), product, "WIZHOST");
  EXPECT_EQ(24204, s.sizeKB);
  EXPECT_EQ("", s.silentCmdLine);
  EXPECT_FALSE(s.hasSettings);
}

// The real copies, on folders of this computer.
class CopyTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root = std::string(temp) + "pushwiz_engine_test\\";
    // Clears what an interrupted earlier run may have left, as the folder name is the same each
    // time.
    Wipe(root);
    CreateDirectoryA(root.c_str(), nullptr);
    // Both paths end in a backslash, so the tests can append file names directly.
    src = root + "src\\";
    dst = root + "dst\\";
    CreateDirectoryA(src.c_str(), nullptr);
    CreateDirectoryA(dst.c_str(), nullptr);
  }
  void TearDown() override { Wipe(root); }
  // Empties a folder depth first and then removes it. The path must end in a backslash, because
  // "*" and the names found are appended to it. For a missing folder the search and the removal
  // simply fail.
  static void Wipe(const std::string& folder) {
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        // Without this, "." would recurse without end and ".." would climb out of the test folder.
        if (!std::strcmp(f.cFileName, ".") || !std::strcmp(f.cFileName, "..")) continue;
        const std::string p = folder + f.cFileName;
        // A read-only file cannot be deleted until the attribute is cleared.
        SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Wipe(p + "\\");
        } else {
          DeleteFileA(p.c_str());
        }
      } while (FindNextFileA(h, &f));
      // Closed before the removal below, since an open search handle can keep the folder from
      // going away.
      FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
  }
  static void Write(const std::string& path, const char* text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // ASSERT leaves only this function, not the calling test, and works here because the return
    // type is void.
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD n = 0;
    WriteFile(h, text, static_cast<DWORD>(std::strlen(text)), &n, nullptr);
    CloseHandle(h);
  }
  static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::string root, src, dst;
};

TEST_F(CopyTreeTest, CopiesFilesAndFoldersAndClearsReadOnly) {
  Write(src + "setup.exe", "exe");
  Write(src + "ro.txt", "ro");
  SetFileAttributesA((src + "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryA((src + "sub").c_str(), nullptr);
  CreateDirectoryA((src + "sub\\deeper").c_str(), nullptr);
  Write(src + "sub\\deeper\\a.dat", "a");
  // An empty folder has no file that would cause its creation, so it shows that folders are copied
  // for their own sake.
  CreateDirectoryA((src + "empty").c_str(), nullptr);
  EXPECT_EQ(0u, CopyTree(src.c_str(), (root + "dst").c_str()));  // with or without the backslash
  EXPECT_TRUE(Exists(dst + "setup.exe"));
  EXPECT_TRUE(Exists(dst + "sub\\deeper\\a.dat"));
  EXPECT_TRUE(Exists(dst + "empty"));
  // If the copy were missing, the call would return all bits set and this check would fail as
  // well.
  EXPECT_EQ(0u, GetFileAttributesA((dst + "ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  // Again over the copies: folders exist, files are overwritten.
  EXPECT_EQ(0u, CopyTree(src.c_str(), dst.c_str()));
}

TEST_F(CopyTreeTest, Arguments) {
  EXPECT_EQ(110u, CopyTree(nullptr, dst.c_str()));
  EXPECT_EQ(110u, CopyTree(src.c_str(), ""));
  EXPECT_EQ(110u, CopyTree("", dst.c_str()));
  EXPECT_EQ(0u, CopyTree(src.c_str(), dst.c_str()));  // empty source
  // A source that is not there is an error, never "nothing to copy".
  EXPECT_NE(0u, CopyTree((root + "missing").c_str(), dst.c_str()));
}

// A file that cannot be read must not stop the copy, and the sub-folder that succeeds after it
// must not turn the result back into 0.
TEST_F(CopyTreeTest, KeepsTheFirstErrorOverALaterGoodFolder) {
  Write(src + "a_locked.dll", "x");
  CreateDirectoryA((src + "z_sub").c_str(), nullptr);
  Write(src + "z_sub\\fine.txt", "fine");
  // Share mode 0 refuses every other open of the file, even from this process, until the handle is
  // closed.
  HANDLE held = CreateFileA((src + "a_locked.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), CopyTree(src.c_str(), dst.c_str()));
  CloseHandle(held);
  EXPECT_TRUE(Exists(dst + "z_sub\\fine.txt"));  // the rest is still copied
  EXPECT_FALSE(Exists(dst + "a_locked.dll"));
}

TEST_F(CopyTreeTest, ProtectedWorkFolder) {
  const std::string work = root + "TWOPTEMP";
  EXPECT_EQ(0u, CreateProtectedFolder(work.c_str()));
  // The sub-folder is made inside a protected one, as the engine does with the work and sources
  // folders.
  EXPECT_EQ(0u, CreateProtectedFolder((work + "\\Sources").c_str()));
  // Made by us, it is taken again by the next push.
  EXPECT_EQ(0u, CreateProtectedFolder(work.c_str()));
  // A folder that everybody may change is refused.
  const std::string open = root + "OPEN";
  ASSERT_TRUE(CreateDirectoryA(open.c_str(), nullptr));
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);  // NULL DACL: everyone everything
  SetFileSecurityA(open.c_str(), DACL_SECURITY_INFORMATION, &sd);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), CreateProtectedFolder(open.c_str()));
  // A folder made with default security is readable by everyone: refused.
  ASSERT_TRUE(CreateDirectoryA((root + "PLAIN").c_str(), nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), CreateProtectedFolder((root + "PLAIN").c_str()));
  // A file in the folder's place is refused too.
  Write(root + "AFILE", "x");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), CreateProtectedFolder((root + "AFILE").c_str()));
  // Two levels of the parent are missing, and the call must report that instead of success.
  EXPECT_NE(0u, CreateProtectedFolder((root + "no\\such\\parent").c_str()));
}

// Wine answers every file's owner as the caller, so the owner rule is tested on
// descriptors as Windows keeps them, and through the folder check with the
// file security call bound to hand such a descriptor out.
struct Descriptor {
  explicit Descriptor(const std::string& sddl) {
    // EXPECT is used because ASSERT cannot return from a constructor. After a failure sd stays
    // null, which LocalFree accepts.
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        << sddl;
  }
  // The object owns the descriptor, so use it in place: a copy would free the same memory twice.
  ~Descriptor() { LocalFree(sd); }
  PSECURITY_DESCRIPTOR sd = nullptr;
};

// Plays the account that runs the push; the plain user in the rows below differs from it only in
// the last number, 1001.
const char kOwnSid[] = "S-1-5-21-1111-2222-3333-1013";
// Grants full access to Administrators (BA) and SYSTEM (SY), inherited by files and sub-folders,
// with P blocking entries from the parent. It holds no owner, so a test can put one in front.
const char kProtectedDacl[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

TEST(WorkFolderSecurity, OwnerAndDaclDecide) {
  PSID own = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidA(kOwnSid, &own));
  // BU stands for Users, WD for Everyone and CO for Creator Owner. Even read access (FR) for
  // Everyone is refused, while the row that denies Everyone passes, since a deny entry grants
  // nothing.
  struct Case {
    std::string sddl;
    bool taken;
  } cases[] = {
      {std::string("O:BA") + kProtectedDacl, true},
      {std::string("O:SY") + kProtectedDacl, true},
      {std::string("O:") + kOwnSid + kProtectedDacl, true},  // the pushing account
      // A plain user who made the folder keeps WRITE_DAC as its owner.
      {std::string("O:S-1-5-21-1111-2222-3333-1001") + kProtectedDacl, false},
      {std::string("O:BU") + kProtectedDacl, false},
      {std::string("O:WD") + kProtectedDacl, false},
      {kProtectedDacl, false},  // no owner at all
      {"O:BA", false},          // no DACL
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FR;;;WD)", false},
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;CO)", false},
      {"O:BAD:P(D;OICI;FA;;;WD)(A;OICI;FA;;;BA)", true},
      {std::string("O:BAD:P(A;OICI;FA;;;") + kOwnSid + ")", true},
  };
  for (const auto& c : cases) {
    Descriptor d(c.sddl);
    EXPECT_EQ(c.taken, IsProtectedDescriptor(d.sd, own)) << c.sddl;
  }
  // A NULL DACL lets everyone do everything (built by hand: Wine's SDDL reader
  // makes an empty DACL of NO_ACCESS_CONTROL).
  Descriptor admins("O:BA");
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  // owner points into the descriptor held by admins, and open below only refers to it, so admins
  // must outlive both.
  ASSERT_TRUE(GetSecurityDescriptorOwner(admins.sd, &owner, &defaulted));
  SECURITY_DESCRIPTOR open;
  InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&open, owner, FALSE);
  SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
  EXPECT_FALSE(IsProtectedDescriptor(&open, own));
  // Without the process's own account only Administrators and SYSTEM count.
  Descriptor mine(std::string("O:") + kOwnSid + kProtectedDacl);
  // The same descriptor passes in the table above, where the account is given.
  EXPECT_FALSE(IsProtectedDescriptor(mine.sd, nullptr));
  EXPECT_FALSE(IsProtectedDescriptor(nullptr, own));
  // The conversion allocated this SID, and LocalFree is its matching release.
  LocalFree(own);
}

// The descriptor the bound GetFileSecurityA hands out, self-relative.
PSECURITY_DESCRIPTOR g_fileSecurity = nullptr;

// Follows the two-call pattern of the real function: a buffer that is too small gets the needed
// size and ERROR_INSUFFICIENT_BUFFER, and a large enough one gets the data. The plain memory copy
// works only for a self-relative descriptor, which is one block without pointers.
BOOL WINAPI FakeGetFileSecurity(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR out, DWORD size, LPDWORD needed) {
  const DWORD length = GetSecurityDescriptorLength(g_fileSecurity);
  *needed = length;
  if (size < length || out == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, g_fileSecurity, length);
  return TRUE;
}

TEST_F(CopyTreeTest, ExistingWorkFolderOwnedByAPlainUserIsRefused) {
  const std::string work = root + "TWOPTEMP";
  // Made before the import is replaced, so the loop below meets a folder that already exists.
  ASSERT_EQ(0u, CreateProtectedFolder(work.c_str()));
  HMODULE self = GetModuleHandleA(nullptr);
  // Gives back the former address, which the last line needs to restore the import.
  void* real =
      rig::ReplaceImport(self, "advapi32.dll", "GetFileSecurityA", reinterpret_cast<void*>(FakeGetFileSecurity));
  ASSERT_NE(nullptr, real);
  struct Case {
    const char* owner;
    DWORD result;
  } cases[] = {
      {"O:S-1-5-21-1111-2222-3333-1001", static_cast<DWORD>(ERROR_ACCESS_DENIED)},
      {"O:BU", static_cast<DWORD>(ERROR_ACCESS_DENIED)},
      {"O:BA", 0},
      {"O:SY", 0},
  };
  for (const auto& c : cases) {
    Descriptor d(std::string(c.owner) + kProtectedDacl);
    // Borrowed from d, so it is valid only until the end of this round.
    g_fileSecurity = d.sd;
    EXPECT_EQ(c.result, CreateProtectedFolder(work.c_str())) << c.owner;
  }
  // Without this, later tests would be handed a descriptor that has already been freed.
  rig::ReplaceImport(self, "advapi32.dll", "GetFileSecurityA", real);
}

TEST(ProcessorArchitecture, ThisComputer) {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_TRUE(IsLocalComputer(name));
  // The lower-case name must still count as this computer, so the comparison has to ignore case.
  CharLowerA(name);
  EXPECT_TRUE(IsLocalComputer(name));
  EXPECT_FALSE(IsLocalComputer("NOSUCHPC"));
  EXPECT_FALSE(IsLocalComputer(nullptr));

  HKEY key = nullptr;
  // Opening the key for writing needs administrative rights; without them the test stops here,
  // before anything is changed.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                         "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                                         KEY_QUERY_VALUE | KEY_SET_VALUE, &key));
  char saved[260] = "";
  DWORD savedSize = sizeof saved;
  // Remembers whether the value could be read, since only then does saved hold something to write
  // back.
  const bool had = RegQueryValueExA(key, "PROCESSOR_ARCHITECTURE", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(saved), &savedSize) == ERROR_SUCCESS;
  const struct {
    const char* value;
    unsigned expected;
  } cases[] = {{"x86", 0}, {"ALPHA", 2}, {"alpha", 2}, {"AMD64", 0xFFFF}};
  for (const auto& c : cases) {
    // The size includes the terminating zero, as REG_SZ data should.
    RegSetValueExA(key, "PROCESSOR_ARCHITECTURE", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value),
                   static_cast<DWORD>(std::strlen(c.value) + 1));
    EXPECT_EQ(c.expected, GetProcessorArchitecture(name)) << c.value;
  }
  if (had) RegSetValueExA(key, "PROCESSOR_ARCHITECTURE", 0, REG_SZ, reinterpret_cast<BYTE*>(saved), savedSize);
  RegCloseKey(key);
  // A computer whose registry cannot be reached is unknown.
  EXPECT_EQ(0xFFFFu, GetProcessorArchitecture("NOSUCHPC"));
  // ... and gets the program folder itself as its source.
  char program[MAX_PATH];
  GetProgramFolder(program);
  // The right side is a std::string, so the texts are compared and not the addresses.
  EXPECT_EQ(program, GetSourceFolderFor("NOSUCHPC", ""));
  // Local and target are the same computer here, so the processors are equal or both unknown, and
  // either case gives the program folder.
  EXPECT_EQ(program, GetSourceFolderFor(name, ""));
}

}  // namespace
}  // namespace pushwiz
