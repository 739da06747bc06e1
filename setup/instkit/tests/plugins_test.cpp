// Installation plug-ins, the job queue through the core library, and option
// versions: instkit binds each library for the call, by export name.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "instkit/installdll.h"
#include "instkit/jobqueue.h"
#include "instkit/morrregistry.h"
#include "instkit/optversion.h"
#include "mainspring.h"
#include "rig/paths.h"

using instkit_test::Exists;
using instkit_test::TempFolder;

namespace {

const std::string kPlugin = std::string(RIG_TEST_DIR) + "\\instkit_fakeplugin.dll";
const std::string kPluginNoPath = std::string(RIG_TEST_DIR) + "\\instkit_fakeplugin_nopath.dll";
const std::string kVersionLib = std::string(RIG_TEST_DIR) + "\\instkit_fakeversion.dll";
const char kHomeKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Base\\Path";

// GetModuleHandleA takes no reference on the module, so asking does not itself keep the library
// loaded and the check can follow any step.
bool Loaded(const char* name) { return GetModuleHandleA(name) != NULL; }

// An object with no library bound answers each call with 0xFFFFFFFF and leaves the caller's memory
// alone. The variable starts at 5 and its address goes through three calls, so the last line fails
// if one of them writes to it.
void ExpectNothingBound(CInstallationDll& dll) {
  int value = 5;
  char text[16] = "";
  EXPECT_EQ(dll.Install(&value), 0xFFFFFFFFu);
  EXPECT_EQ(dll.UnInstall(), 0xFFFFFFFFu);
  EXPECT_EQ(dll.IsInstalled(&value), 0xFFFFFFFFu);
  EXPECT_EQ(dll.IsInstalledVersionNewer(&value), 0xFFFFFFFFu);
  EXPECT_EQ(dll.GetDebugErrorString(1, text, sizeof text), 0xFFFFFFFFu);
  EXPECT_EQ(dll.GetInstallPath(text, sizeof text), 0xFFFFFFFFu);
  EXPECT_EQ(value, 5);
}

// --- installation plug-ins ---------------------------------------------------
TEST(InstallationDll, LoadedPluginAnswersEveryCallUnchanged) {
  CInstallationDll dll;
  ExpectNothingBound(dll);
  ASSERT_EQ(dll.Load(kPlugin.c_str()), 0u);
  // Through the base class, as the setups drive a plug-in.
  CInstallationObject& object = dll;
  // The expected 42 is one more than the 41 passed by address, so it shows that the pointer
  // arrived. The other answers, 101 to 105, all differ, so a method bound to the wrong export
  // would be noticed.
  DWORD parameter = 41;
  EXPECT_EQ(object.Install(&parameter), 42u);
  EXPECT_EQ(object.UnInstall(), 101u);
  int installed = 0;
  EXPECT_EQ(object.IsInstalled(&installed), 102u);
  EXPECT_EQ(installed, 1);
  // Starts at 7 so that the expected 0 can only come from the call writing it.
  int newer = 7;
  EXPECT_EQ(object.IsInstalledVersionNewer(&newer), 103u);
  EXPECT_EQ(newer, 0);
  char text[32] = "";
  EXPECT_EQ(object.GetDebugErrorString(1603, text, sizeof text), 104u);
  EXPECT_STREQ(text, "plug-in error 1603");
  // The expected text has seven characters, so with its NUL it fills the eight bytes exactly.
  char path[8] = "";
  EXPECT_EQ(object.GetInstallPath(path, sizeof path), 105u);
  EXPECT_STREQ(path, "C:\\PLUG");  // the size went through
  EXPECT_EQ(dll.Unload(), 0u);
  ExpectNothingBound(dll);
  EXPECT_FALSE(Loaded("instkit_fakeplugin.dll"));
}

TEST(InstallationDll, FailedLoadsGiveTheErrorAndFreeTheLibrary) {
  CInstallationDll dll;
  // Here the library is found but an export is not, so the load fails half way. Load itself has to
  // release the module, because the caller has nothing bound to unload.
  EXPECT_EQ(dll.Load(kPluginNoPath.c_str()), (DWORD)ERROR_PROC_NOT_FOUND);
  EXPECT_FALSE(Loaded("instkit_fakeplugin_nopath.dll"));
  ExpectNothingBound(dll);
  // The same object is used again, so this error must belong to the new attempt and not be left
  // over from the one before.
  EXPECT_EQ(dll.Load("Z:\\no\\such\\plugin.dll"), (DWORD)ERROR_MOD_NOT_FOUND);
  ExpectNothingBound(dll);
}

TEST(InstallationDll, CopiesHoldTheLibraryUntilTheLastGoes) {
  // Both objects are declared outside the block so that they outlive the two inside it.
  CInstallationDll copy;
  CInstallationDll assigned;
  {
    CInstallationDll first;
    ASSERT_EQ(first.Load(kPlugin.c_str()), 0u);
    CInstallationDll second(first);
    copy = second;
    assigned = first;
    // This gives up only the hold of this one object. The end of the block then destroys the copy
    // made from it, which leaves the two outer objects holding the library.
    first.Unload();
  }
  EXPECT_TRUE(Loaded("instkit_fakeplugin.dll"));
  EXPECT_EQ(copy.UnInstall(), 101u);
  // Now a single holder is left, which the next steps depend on.
  copy.Unload();
  EXPECT_EQ(assigned.UnInstall(), 101u);
  // With one holder left, an assignment that released its own library before taking the other
  // side's would unload it here, and the next call would have nothing to reach.
  assigned = assigned;
  EXPECT_EQ(assigned.UnInstall(), 101u);
  // Assigning an empty object lets go of the library.
  assigned = CInstallationDll();
  EXPECT_FALSE(Loaded("instkit_fakeplugin.dll"));
  ExpectNothingBound(assigned);
}

// --- job queue -----------------------------------------------------------------
class JobQueue : public ::testing::Test {
 protected:
  // The key is removed first so that a HOME value from an earlier run cannot answer for a test
  // that registers none. The library is copied into the folder for each test, but calls that look
  // for HOME find it only after RegisterHome.
  void SetUp() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kHomeKey);
    // The registry layer learns its root keys when its first object is built,
    // as a setup builds its settings and registry objects first.
    CMorrRegistry registry;
    ASSERT_TRUE(CopyFileA((std::string(RIG_BIN_DIR) + "\\MAINSPRING.DLL").c_str(), (home_ / "MAINSPRING.DLL").c_str(),
                          FALSE));
  }
  void TearDown() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kHomeKey); }
  // Writes the HOME value from which the queue calls find their library. The ASSERT returns from
  // this helper only, so the calling test would still go on. The size counts the terminating NUL,
  // as REG_SZ data should.
  void RegisterHome(const std::string& folder) {
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHomeKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL), 0);
    RegSetValueExA(key, "HOME", 0, REG_SZ, (const BYTE*)folder.c_str(), (DWORD)folder.size() + 1);
    RegCloseKey(key);
  }
  // The test framework builds a new fixture object for each test, so each one gets its own folder.
  TempFolder home_{"jobqueue-home"};
};

TEST_F(JobQueue, WithoutAHomeFolderEveryCallFails) {
  char queue[32] = "AQ_MORR";
  DWORD id = 0;
  EXPECT_EQ(CJobQueue::GetPath(), CString());
  EXPECT_FALSE(CJobQueue::QueueExists());
  EXPECT_FALSE(CJobQueue::DeleteQueue());
  EXPECT_FALSE(CJobQueue::AddQueueJob(queue, queue, 1, queue, 0, &id));
  EXPECT_FALSE(CJobQueue::DeleteQueueJob(queue, 1, 0));
  EXPECT_FALSE(CJobQueue::GetDefaultQueue(NULL, queue, &id));
  // The status call has no BOOL to fail with; 2 is its answer when there is no library to ask.
  EXPECT_EQ(CJobQueue::GetQueueJobStatus(0, 0), 2u);
  CJobQueue object;
  EXPECT_FALSE(object.Exists());
}

TEST_F(JobQueue, CreateFillInspectAndDeleteTheQueue) {
  RegisterHome(home_.path() + "\\");  // a trailing backslash is not doubled
  // CreateQueue takes its folder as an argument, unlike the calls that go by HOME. It is handed a
  // writable buffer, hence the string and &folder[0].
  std::string folder = home_.path() + "\\";
  std::string queueFolder = home_ / "00000001.QSD";
  EXPECT_STREQ(CJobQueue::GetPath(), queueFolder.c_str());
  EXPECT_FALSE(CJobQueue::QueueExists());

  EXPECT_TRUE(CJobQueue::CreateQueue(&folder[0]));
  EXPECT_TRUE(CJobQueue::QueueExists());
  EXPECT_TRUE(CJobQueue().Exists());
  // The library answers -1 once the queue is there: still success.
  EXPECT_TRUE(CJobQueue::CreateQueue(&folder[0]));
  // HOME still names a good folder and the queue exists, yet the call fails: the folder passed in
  // decides where the library is looked for.
  char noLibrary[] = "Z:\\no\\such\\";
  EXPECT_FALSE(CJobQueue::CreateQueue(noLibrary));
  EXPECT_FALSE(CJobQueue::CreateQueue(NULL));

  char queue[32] = "";
  // Starts at 9 so that the expected 1 must have been written by the call.
  DWORD flags = 9;
  char server[] = "SERVER1";
  ASSERT_TRUE(CJobQueue::GetDefaultQueue(server, queue, &flags));
  EXPECT_STREQ(queue, "AQ_MORR");
  EXPECT_EQ(flags, 1u);

  char job1[] = "Nightly";
  char job2[] = "Weekly";
  char owner[] = "setup";
  DWORD id1 = 0, id2 = 0;
  ASSERT_TRUE(CJobQueue::AddQueueJob(queue, job1, 3, owner, 0, &id1));
  ASSERT_TRUE(CJobQueue::AddQueueJob(queue, job2, 4, owner, 0, &id2));
  EXPECT_NE(id1, id2);

  tagQJOBITEM items[4];
  ZeroMemory(items, sizeof items);
  tagQUEUEINFO info;
  ZeroMemory(&info, sizeof info);
  DWORD returned = 0;
  ASSERT_TRUE(CJobQueue::GetQueueJobs(queue, 0, items, 4, &returned, &info));
  // An ASSERT, because the checks below read the first two items.
  ASSERT_EQ(returned, 2u);
  EXPECT_EQ(info.dwJobs, 2u);
  EXPECT_STREQ(items[0].szJob, "Nightly");
  EXPECT_EQ(items[0].wType, 3);
  EXPECT_STREQ(items[1].szJob, "Weekly");
  // One slot for two jobs: the library's error is a failure.
  EXPECT_FALSE(CJobQueue::GetQueueJobs(queue, 0, items, 1, &returned, &info));

  // 2 is also the answer without a library, so it proves little alone; the 1 on the next line
  // shows that the library was reached.
  EXPECT_EQ(CJobQueue::GetQueueJobStatus(2, 0), 2u);
  EXPECT_EQ(CJobQueue::GetQueueJobStatus(7, 0), 1u);

  EXPECT_TRUE(CJobQueue::DeleteQueueJob(queue, id1, 0));
  // The second delete of the same id must fail, and the listing that follows must still hold the
  // other job.
  EXPECT_FALSE(CJobQueue::DeleteQueueJob(queue, id1, 0));
  ASSERT_TRUE(CJobQueue::GetQueueJobs(queue, 0, items, 4, &returned, &info));
  EXPECT_EQ(returned, 1u);

  EXPECT_TRUE(CJobQueue::DeleteQueue());
  EXPECT_FALSE(Exists(queueFolder));
  EXPECT_FALSE(CJobQueue::QueueExists());
  // No call in this long sequence may leave the library loaded, the failed ones included.
  EXPECT_FALSE(Loaded("MAINSPRING.DLL"));
}

// HOME is present here but leads to a folder without the library, so the failure comes one step
// later than with no HOME at all.
TEST_F(JobQueue, HomeFolderWithoutTheLibrary) {
  TempFolder empty("jobqueue-empty");
  RegisterHome(empty.path());
  char queue[32] = "";
  DWORD flags = 0;
  EXPECT_FALSE(CJobQueue::GetDefaultQueue(NULL, queue, &flags));
  EXPECT_EQ(CJobQueue::GetQueueJobStatus(1, 0), 2u);
}

// --- option versions ---------------------------------------------------------
TEST(OptionVersion, TextsBecomeNumbers) {
  struct Case {
    const char* version;
    const char* build;
    // Major part in the high byte and minor part in the low byte: "6.61" gives 6 and 61, which is
    // 0x063D. Each part keeps its low eight bits, so 300 (0x12C) becomes 0x2C. A third part is
    // ignored, and a text with no major part gives 0 as a whole.
    WORD versionNumber;
    // The leading decimal digits, cut to 16 bits: 70000 - 65536 = 4464. Leading zeros do not make
    // it octal, so "0042" is 42, and a text that starts with a letter gives 0.
    WORD buildNumber;
  } cases[] = {
      {"6.61", "1234", 0x063D, 1234}, {"6", "70000", 0x0600, 4464}, {".5", "x12", 0, 0},
      {"300.2", "0042", 0x2C02, 42},  {"7.", "65535", 0x0700, 65535}, {"1.2.3", "12 b", 0x0102, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The fake library's answers are steered through the environment of this process, so both
    // variables are set before the calls.
    SetEnvironmentVariableA("INSTKIT_FAKE_VERSION", c.version);
    SetEnvironmentVariableA("INSTKIT_FAKE_BUILD", c.build);
    EXPECT_STREQ(InstkitGetVersionString(kVersionLib.c_str()), c.version);
    EXPECT_STREQ(InstkitGetBuildString(kVersionLib.c_str()), c.build);
    EXPECT_EQ(InstkitGetVersionNumber(kVersionLib.c_str()), c.versionNumber);
    EXPECT_EQ(InstkitGetBuildNumber(kVersionLib.c_str()), c.buildNumber);
    // Build in the high word, version in the low word: 1234 (0x04D2) with 6.61 gives 0x04D2063D.
    // The cast comes before the shift because a WORD would be promoted to int, and 65535 shifted
    // by 16 does not fit one.
    EXPECT_EQ(InstkitGetVersionBuildNumber(kVersionLib.c_str()), ((DWORD)c.buildNumber << 16) | c.versionNumber);
  }
  EXPECT_FALSE(Loaded("instkit_fakeversion.dll"));
}

// A stamp as long as the libraries allow (255 characters and the NUL) is
// read whole; the library writes it all, so a smaller buffer would overrun.
TEST(OptionVersion, TheLongestStampIsReadWhole) {
  // 3 + 252 characters here and 2 + 253 in the build text make 255 each. The padding also must not
  // disturb the numbers, which stay 4.2 and 77.
  const std::string version = "4.2" + std::string(252, ' ');
  const std::string build = "77" + std::string(253, 'b');
  SetEnvironmentVariableA("INSTKIT_FAKE_VERSION", version.c_str());
  SetEnvironmentVariableA("INSTKIT_FAKE_BUILD", build.c_str());
  EXPECT_STREQ(InstkitGetVersionString(kVersionLib.c_str()), version.c_str());
  EXPECT_STREQ(InstkitGetBuildString(kVersionLib.c_str()), build.c_str());
  EXPECT_EQ(InstkitGetVersionBuildNumber(kVersionLib.c_str()), (77u << 16) | 0x0402u);
  // The variables belong to the whole process, so they are cleared for the tests that run after
  // this one.
  SetEnvironmentVariableA("INSTKIT_FAKE_VERSION", NULL);
  SetEnvironmentVariableA("INSTKIT_FAKE_BUILD", NULL);
}

TEST(OptionVersion, MissingLibraryOrExportOrTextGivesNothing) {
  SetEnvironmentVariableA("INSTKIT_FAKE_VERSION", NULL);
  SetEnvironmentVariableA("INSTKIT_FAKE_BUILD", NULL);
  // Three ways to get nothing: a version library with no text set, a library without the version
  // exports, and a path that does not exist.
  const std::string libraries[] = {kVersionLib, kPlugin, "Z:\\no\\such\\optver.dll"};
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    EXPECT_STREQ(InstkitGetVersionString(library.c_str()), "");
    EXPECT_STREQ(InstkitGetBuildString(library.c_str()), "");
    EXPECT_EQ(InstkitGetVersionBuildNumber(library.c_str()), 0u);
  }
}

TEST(OptionVersion, TheOptionsOwnVersionLibrary) {
  std::string relstamp = std::string(RIG_BIN_DIR) + "\\relstamp.dll";
  EXPECT_STREQ(InstkitGetVersionString(relstamp.c_str()), "9.0");
  EXPECT_EQ(InstkitGetVersionNumber(relstamp.c_str()), 0x0900);
  CString build = InstkitGetBuildString(relstamp.c_str());
  EXPECT_FALSE(build.IsEmpty());
  // The build is compared with its own text rather than a fixed number, cut to a WORD in the same
  // way as the 70000 case above.
  EXPECT_EQ(InstkitGetBuildNumber(relstamp.c_str()), (WORD)atoi(build));
}

}  // namespace
