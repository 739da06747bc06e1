// One push from this prefix to this computer's own name, through the rig's
// ADMIN$ mapping, with the real agent service and the stand-in launcher.
#include <gtest/gtest.h>

#include <windows.h>
#include <winsvc.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/push_engine.h"
#include "remote/remote.h"
#include "rig/network.h"
#include "rig/paths.h"
#include "status/mailslot.h"

namespace pushwiz {
namespace {

// The names in this folder matter: the suite setup fills it with the agent, the launcher, and the
// launcher once more as setup.exe. Both media paths end in a backslash because file names are
// appended to them directly.
const char kMedia[] = "C:\\pushe2e_media\\";
// The same with a stand-in setup in the launcher's place that reports to
// the mailslot.
const char kStatusMedia[] = "C:\\pushe2e_status_media\\";

// The real steps, with the setup media of the test in place of the program
// folder (which is the tree's test folder here).
class MediaSteps : public WindowsPushSteps {
 public:
  // The base gets an empty profile path because the override below answers before any profile
  // would be read. Only the pointer is kept, so the media string must outlive the steps.
  explicit MediaSteps(const char* media = kMedia) : WindowsPushSteps(""), media_(media) {}
  std::string SourceFolderFor(const char*) override { return media_; }
  // Asks the real agent and notes the letter it wrote, but only on result 0. A drive still at 0
  // after a push therefore means that no drive was named; otherwise the tests build the path of
  // the launcher's log from it.
  int FindDrive(const TargetRecord& target, long kb, char* letter) override {
    const int r = WindowsPushSteps::FindDrive(target, kb, letter);
    if (r == 0) drive = *letter;
    return r;
  }
  char drive = 0;

 private:
  const char* media_;
};

// The context must be a vector of strings; every call appends one message, so the tests can
// compare the number and order of messages as well as their text.
void Collect(void* context, const char* data, std::size_t size) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(data, size);
}

// Caps each wait of the remote code at 200 ms: a request for 5000 sleeps 200, one for 50 still
// sleeps 50.
void ShortWait(DWORD ms) { Sleep(ms > 200 ? 200 : ms); }

// Returns an empty string for a missing file as well as an empty one, and at most the first 4096
// bytes. Sharing is for reading only, so the open fails while a writer holds the log, and the
// polling loops simply try again.
std::string ReadText(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  char buffer[4096];
  DWORD n = 0;
  ReadFile(h, buffer, sizeof buffer, &n, nullptr);
  CloseHandle(h);
  return std::string(buffer, n);
}

// 0 is no state of the service manager (a stopped service reports 1), so the tests that expect 0
// want the service deleted, not just stopped. A manager that cannot be opened also gives 0.
DWORD AgentState() {
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (scm == nullptr) return 0;
  SC_HANDLE s = OpenServiceA(scm, kAgentServiceName, SERVICE_QUERY_STATUS);
  DWORD state = 0;
  if (s != nullptr) {
    SERVICE_STATUS st = {};
    if (QueryServiceStatus(s, &st)) state = st.dwCurrentState;
    CloseServiceHandle(s);
  }
  CloseServiceHandle(scm);
  return state;
}

class PushToSelf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    self_ = rig::ThisComputer();
    net_ = new rig::TestNetwork;
    net_->AddDomain("E2EDOM").AddComputer(self_, "E2EDOM").AddAdminShares(self_);
    net_->AddAccount(self_, "Administrator", "Secret1", true);
    CreateDirectoryA(kMedia, nullptr);
    for (const char* file : {"pushagent.exe", "wipelaunch.exe"})
      CopyFileA((std::string(RIG_BIN_DIR) + "\\" + file).c_str(), (std::string(kMedia) + file).c_str(), FALSE);
    CopyFileA((std::string(RIG_BIN_DIR) + "\\wipelaunch.exe").c_str(), (std::string(kMedia) + "setup.exe").c_str(),
              FALSE);
    CreateDirectoryA(kStatusMedia, nullptr);
    CopyFileA((std::string(RIG_BIN_DIR) + "\\pushagent.exe").c_str(), (std::string(kStatusMedia) + "pushagent.exe").c_str(),
              FALSE);
    // The status setup takes the launcher's file name, so the engine starts it without knowing the
    // difference.
    CopyFileA((std::string(RIG_BIN_DIR) + "\\statussetup.exe").c_str(),
              (std::string(kStatusMedia) + "wipelaunch.exe").c_str(), FALSE);
    // The wait function is global to the process; the earlier one is kept for the teardown to put
    // back.
    previous_ = SetRemoteWaitFunction(ShortWait);
    ASSERT_EQ(0u, CreateStatusMailslot());
  }
  static void TearDownTestSuite() {
    SetRemoteWaitFunction(previous_);
    CloseStatusMailslot();
    delete net_;
  }
  void SetUp() override {
    std::vector<std::string> old;
    // The mailslot is shared by the whole suite, and the tests compare the complete list of
    // messages, so leftovers of the test before would fail the next one.
    DrainStatusMailslot(StatusMailslot(), 1000, Collect, &old);
    // A log of an earlier run must not pass for this one's.
    for (char d = 'C'; d < 'Z'; ++d) DeleteFileA((std::string(1, d) + ":\\TWOPTEMP\\Sources\\wipelaunch.log").c_str());
  }
  TargetRecord Target(const std::string& name) {
    // Zeroed first, so that fields not set here, such as the installation path, are empty strings.
    // The copies are unchecked: the name must fit its field.
    TargetRecord t = {};
    std::strcpy(t.ComputerName, name.c_str());
    std::strcpy(t.UserName, "Administrator");
    std::strcpy(t.Password, "Secret1");
    return t;
  }
  PushSettings Settings(const char* cmd) {
    PushSettings s;
    s.hostComputer = self_;
    s.silentCmdLine = cmd;
    return s;
  }
  // Static because googletest creates a new fixture object for each test, while the network and
  // the mailslot are set up once for the suite.
  static std::string self_;
  static rig::TestNetwork* net_;
  static RemoteWaitFunction previous_;
};
std::string PushToSelf::self_;
rig::TestNetwork* PushToSelf::net_ = nullptr;
RemoteWaitFunction PushToSelf::previous_ = nullptr;

TEST_F(PushToSelf, ReachesTheLauncherWhileAMissingComputerFails) {
  // The missing computer comes first, so the second row also shows that a failed target does not
  // end the run.
  const TargetRecord targets[] = {Target("E2EGONEPC"), Target(self_)};
  MediaSteps steps;
  const DWORD started = GetTickCount();
  RunPush(targets, 2, Settings("setup.exe /s"), steps);
  const DWORD took = GetTickCount() - started;
  std::printf("push of two targets took %lu ms\n", took);

  ASSERT_NE(0, steps.drive) << "the agent named no drive";
  const std::string sources = std::string(1, steps.drive) + ":\\TWOPTEMP\\Sources";
  const std::string log = sources + "\\wipelaunch.log";
  std::string text;
  // RunPush may return before the launcher has written its log, so this polls up to 100 times at
  // 100 ms, about ten seconds.
  for (int i = 0; i < 100 && (text = ReadText(log)).empty(); ++i) Sleep(100);
  EXPECT_EQ("\"" + sources + "\\wipelaunch.exe\" -1 \"" + sources + "\\setup.exe /s\" \r\nHOST.INI=" + self_ + "\r\n",
            text);
  // The launch does not need the agent in this folder; finding it shows that the media was copied
  // as a whole.
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((sources + "\\pushagent.exe").c_str()));

  std::vector<std::string> messages;
  DrainStatusMailslot(StatusMailslot(), 100, Collect, &messages);
  // A message reads computer\phase\status. Exactly one is expected, so this also checks that the
  // good target reported no failure.
  EXPECT_EQ(std::vector<std::string>{"E2EGONEPC\\6\\3"}, messages);

  // The agent is gone again, service and file.
  EXPECT_EQ(0u, AgentState());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(("\\\\" + self_ + "\\ADMIN$\\pushagent.exe").c_str()));
}

TEST_F(PushToSelf, ARefusedLaunchFailsTheRow) {
  const TargetRecord targets[] = {Target(self_)};
  MediaSteps steps;
  // The agent refuses a command with quotes in it.
  RunPush(targets, 1, Settings("setup.exe \"/s\""), steps);
  std::vector<std::string> messages;
  DrainStatusMailslot(StatusMailslot(), 100, Collect, &messages);
  EXPECT_EQ(std::vector<std::string>{self_ + "\\9\\3"}, messages);
  EXPECT_EQ(0u, AgentState());
}


TEST_F(PushToSelf, AnAgentStillRunningIsStoppedAndReplaced) {
  // An earlier push's agent runs from the file the new copy must replace.
  const std::string copy = "\\\\" + self_ + "\\ADMIN$\\pushagent.exe";
  ASSERT_TRUE(CopyFileA((std::string(kMedia) + "pushagent.exe").c_str(), copy.c_str(), FALSE)) << GetLastError();
  ASSERT_TRUE(StartRemoteService(self_.c_str(), ""));
  ASSERT_EQ(static_cast<DWORD>(SERVICE_RUNNING), AgentState());
  // Proves that the running agent really holds the file. If this copy succeeded, the push below
  // would have nothing to stop and the test would pass without testing it.
  EXPECT_FALSE(CopyFileA((std::string(kMedia) + "pushagent.exe").c_str(), copy.c_str(), FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  const TargetRecord targets[] = {Target(self_)};
  MediaSteps steps;
  RunPush(targets, 1, Settings("setup.exe /again"), steps);
  std::vector<std::string> messages;
  DrainStatusMailslot(StatusMailslot(), 100, Collect, &messages);
  EXPECT_EQ(std::vector<std::string>{}, messages);
  ASSERT_NE(0, steps.drive);
  const std::string log = std::string(1, steps.drive) + ":\\TWOPTEMP\\Sources\\wipelaunch.log";
  std::string text;
  // Waits for this push's own switch rather than for any text; after the last try the check below
  // prints what was read.
  for (int i = 0; i < 100 && (text = ReadText(log)).find("/again") == std::string::npos; ++i) Sleep(100);
  EXPECT_NE(std::string::npos, text.find("setup.exe /again")) << text;
  EXPECT_EQ(0u, AgentState());
}


// Another computer of the network whose drive is full: its C$ is a small
// file system of its own (tmpfs; root only, else skipped). RPC and the service
// manager reach this prefix whatever computer they name.
TEST_F(PushToSelf, AFullDiskOnTheTargetGivesPhase7AndRemovesTheAgent) {
  const std::string full = "C:\\pushe2e_full";
  CreateDirectoryA(full.c_str(), nullptr);
  const std::string unixFull = rig::UnixPath(full);
  ASSERT_FALSE(unixFull.empty());
  rig::RunHost("/bin/umount", {unixFull});  // left by a run that crashed
  // The size must be too small for the media, yet the agent must still name a drive, or the push
  // ends before the copy.
  if (!rig::RunHost("/bin/mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", unixFull}))
    GTEST_SKIP() << "no tmpfs mount here";
  net_->AddComputer("E2EFULLPC", "E2EDOM");
  // ADMIN$ leads to this prefix's real Windows folder, because the service manager that starts the
  // agent is also this prefix's. The last check looks for the leftover agent there.
  net_->AddShare("E2EFULLPC", "ADMIN$", "C:\\windows", true);
  // C$ and Z$ share the one small file system, so the copy runs out of space whichever of the two
  // letters the agent names.
  net_->AddShare("E2EFULLPC", "C$", full, true);
  net_->AddShare("E2EFULLPC", "Z$", full, true);
  net_->AddAccount("E2EFULLPC", "Administrator", "Secret1", true);

  const TargetRecord targets[] = {Target("E2EFULLPC")};
  MediaSteps steps;
  RunPush(targets, 1, Settings("setup.exe /s"), steps);
  std::vector<std::string> messages;
  DrainStatusMailslot(StatusMailslot(), 100, Collect, &messages);
  // Unmounted before the checks, so that no result of theirs can leave the mount behind.
  rig::RunHost("/bin/umount", {unixFull});
  EXPECT_NE(0, steps.drive) << "the agent named no drive: not the case under test";
  EXPECT_EQ(std::vector<std::string>{"E2EFULLPC\\7\\3"}, messages);
  EXPECT_EQ(0u, AgentState());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\windows\\pushagent.exe"));
}

// Keeps the rows of the status list in memory, as tab-separated text with the computer name first.
class VectorRows : public StatusRowList {
 public:
  // Compares the whole text before the first tab, with case: a row starting "PC10" and a tab is
  // not found as "PC1". Returns -1 if there is none.
  int FindRow(const char* computer) override {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].substr(0, rows[i].find('\t')) == computer) return static_cast<int>(i);
    return -1;
  }
  void DeleteRow(int index) override { rows.erase(rows.begin() + index); }
  void InsertRow(int index, const std::string& text) override { rows.insert(rows.begin() + index, text); }
  std::vector<std::string> rows;
};

// The status dialog's part after the push: ticks until the row is final.
TEST_F(PushToSelf, TheSetupsOwnMessagesEndTheRow) {
  const struct {
    const char* command;
    int status;
    const char* text;
  } cases[] = {{"setup.exe /s", kStatusCompleted, "Installation Completed"},
               {"setup.exe /fail", kStatusFailed, "Error Copying Files"}};
  for (const auto& c : cases) {
    TargetRecord targets[] = {Target(self_)};
    std::strcpy(targets[0].InstallationPath, "C:\\TDW");
    // The loop below runs only while a row is in progress. The array is not const because the
    // model writes the final status back into it.
    targets[0].Status = kStatusInProgress;
    MediaSteps steps(kStatusMedia);
    RunPush(targets, 1, Settings(c.command), steps);
    StatusModel model(targets, 1);
    VectorRows rows;
    model.FillRows(rows);
    for (int tick = 0; tick < 100 && model.AnyInProgress(); ++tick) {
      HandleStatusTick(StatusMailslot(), model, rows, nullptr, nullptr);
      Sleep(100);
    }
    EXPECT_EQ(c.status, targets[0].Status) << c.command;
    // One row, not two: an update must replace the row. The assert also guards the index below.
    ASSERT_EQ(1u, rows.rows.size());
    EXPECT_EQ(self_ + "\tAdministrator\tC:\\TDW\t" + c.text, rows.rows[0]) << c.command;
  }
}

}  // namespace
}  // namespace pushwiz
