// The option setup's wizard as the setup host runs it: the host stand-in is
// staged with optwiz.dll in a media folder, started, and its pages driven or
// left to run unattended; the wizard's end comes back as the host's report.
// The error dialog exports are called from this program.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include <afx.h>

#include "rig/files.h"
#include "dialog_answerer.h"
#include "shared_counts.h"
#include "rig/callconv.h"
#include "rig/gui.h"
#include "rig/paths.h"

namespace {

const char kBaseKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Base";
const char kProductsKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Products";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TidewellXT KLV Option";

// A missing file gives an empty string, so a report or log that was not written fails the searches
// made in it, and its size counts as 0.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
// Binary, so the lengths and line ends on disk are exactly those of text; an existing file is
// replaced.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}
using rig::Exists;
using rig::RemoveTree;
// Looks at one level and skips folders, which covers the "." and ".." entries too. A missing
// folder counts as 0, the same as an empty one.
int CountFilesIn(const std::string& folder) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do {
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
  } while (FindNextFileA(h, &d));
  FindClose(h);
  return n;
}
bool KeyExists(const char* path) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}
// The failed assertion returns from this helper alone; the test itself runs on. Strings need their
// NUL counted in size.
void SetValue(const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL), 0);
  RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

// Carries the question to the EnumWindows callback and the answer back, through the callback's one
// LPARAM.
struct PageSearch {
  DWORD pid;
  int control;
  HWND found;
};
BOOL CALLBACK MatchPage(HWND w, LPARAM p) {
  PageSearch* s = reinterpret_cast<PageSearch*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  // Pages are told apart by a control they hold, because several share the title "Setup". Hidden
  // windows and those of other processes do not count.
  if (owner == s->pid && IsWindowVisible(w) && GetDlgItem(w, s->control) != NULL) {
    s->found = w;
    // FALSE ends the enumeration at the first match, so found is not overwritten by a later
    // window.
    return FALSE;
  }
  return TRUE;
}
// The visible top-level window of the process that holds the control; nullptr at the time-out.
HWND FindWindowWithControl(DWORD pid, int control, DWORD ms = 30000) {
  PageSearch s = {pid, control, NULL};
  const DWORD until = GetTickCount() + ms;
  // The signed difference survives the wrap of the tick counter: started at 0xFFFFFF00 with 30000
  // ms, until wraps to 29744, yet until minus the start is still 30000. Comparing the two values
  // directly would end the wait at once.
  while (s.found == NULL && static_cast<int>(until - GetTickCount()) > 0) {
    EnumWindows(MatchPage, reinterpret_cast<LPARAM>(&s));
    if (s.found == NULL) Sleep(100);
  }
  return s.found;
}
// A command as the page's own controls give it, handled before this returns.
void Command(HWND page, int id) {
  DWORD_PTR result = 0;
  // Sent rather than posted, so the caller can check the page's state right afterwards; a hung
  // page holds the test for at most 10 seconds. A sent message also reaches a page that a modal
  // box has disabled, which a mouse click would not.
  SendMessageTimeoutA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0, SMTO_NORMAL, 10000, &result);
}

// The Status and Description values of a status MIF, in order.
std::vector<std::pair<std::string, std::string>> MifStatuses(const std::string& mif) {
  std::vector<std::string> values;
  for (size_t at = mif.find("Value = \""); at != std::string::npos; at = mif.find("Value = \"", at + 1)) {
    // 9 is the length of the searched text up to and including its opening quote. The value runs
    // to a quote followed by a line end, so a quote inside the value does not cut it; without such
    // an end the rest of the text is taken.
    size_t start = at + 9, end = mif.find("\"\r\n", start);
    values.push_back(mif.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  std::vector<std::pair<std::string, std::string>> out;
  // Values are paired by position: four values give two entries, status first. An odd value at the
  // end is dropped.
  for (size_t i = 0; i + 1 < values.size(); i += 2) out.emplace_back(values[i], values[i + 1]);
  return out;
}
// The MIF ends with its closing lines, once.
bool MifClosed(const std::string& mif) {
  const std::string end = "\tEnd Group\r\nEnd Component";
  // The length test comes first because the subtraction after it would wrap for a shorter text.
  // "End Component" has 13 characters and find returns its first place, so equality with size - 13
  // means that no earlier one exists.
  return mif.size() >= end.size() && mif.compare(mif.size() - end.size(), end.size(), end) == 0 &&
         mif.find("End Component") == mif.size() - 13;
}

// A base product at 6.6 with its server component, installed in home.
void InstallBaseProduct(const std::string& home) {
  SetValue(std::string(kBaseKey) + "\\Path", "HOME", REG_SZ, home.c_str(), static_cast<DWORD>(home.size() + 1));
  // The 49-byte product descriptor written by offset: the product code starts at byte 0 and the
  // version word at byte 8, low byte first, so the minor number precedes the major one.
  BYTE d[49] = {0};
  d[0] = 24;
  d[8] = 6;  // minor
  d[9] = 6;  // major
  SetValue(kProductsKey, "Tidewell", REG_BINARY, d, sizeof d);
  DWORD one = 1;
  // A nonzero SERVER marks the server component as installed; with 0 the wizard stops at its
  // conditions page.
  SetValue(std::string(kBaseKey) + "\\Components", "SERVER", REG_DWORD, &one, sizeof one);
}

// Like PageSearch, but looks for a piece of text in place of a control id.
struct MessageSearch {
  DWORD pid;
  const char* part;
  HWND found;
};
BOOL CALLBACK MatchMessage(HWND w, LPARAM p) {
  MessageSearch* s = reinterpret_cast<MessageSearch*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner != s->pid || !IsWindowVisible(w)) return TRUE;
  // Searches every static text of the window, so it finds message boxes and wizard pages alike and
  // needs no title.
  for (const std::string& t : rig::gui::StaticTexts(w))
    if (t.find(s->part) != std::string::npos) {
      s->found = w;
      return FALSE;
    }
  return TRUE;
}
// A visible window of the process whose static texts hold part; nullptr at the time-out.
HWND FindMessage(DWORD pid, const char* part, DWORD ms = 30000) {
  MessageSearch s = {pid, part, NULL};
  const DWORD until = GetTickCount() + ms;
  // The signed difference again keeps the time-out right across a wrap of the tick counter.
  while (s.found == NULL && static_cast<int>(until - GetTickCount()) > 0) {
    EnumWindows(MatchMessage, reinterpret_cast<LPARAM>(&s));
    if (s.found == NULL) Sleep(100);
  }
  return s.found;
}

// The status messages waiting in the mailslot, in arrival order.
std::vector<std::string> DrainMailslot(HANDLE slot) {
  std::vector<std::string> messages;
  for (int i = 0; i < 1000; ++i) {
    DWORD next = 0, count = 0;
    if (!GetMailslotInfo(slot, NULL, &next, &count, NULL) || count == 0 || next == MAILSLOT_NO_MESSAGE) break;
    std::string text(next, '\0');
    DWORD got = 0;
    if (!::ReadFile(slot, &text[0], next, &got, NULL)) break;
    messages.push_back(text.substr(0, got));
  }
  return messages;
}

std::string HostIni() {
  char windows[MAX_PATH] = "";
  GetWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + "\\HOST.INI";
}

const char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prefix is kept between runs: a HOST.INI left there would make
    // every setup a pushed one.
    DeleteFileA(HostIni().c_str());
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::string(temp) + "optwiz_wiz_" + info->name();
    RemoveTree(root_);
    CreateDirectoryA(root_.c_str(), NULL);
    media_ = root_ + "\\media";
    home_ = root_ + "\\home";
    CreateDirectoryA(media_.c_str(), NULL);
    CreateDirectoryA(home_.c_str(), NULL);
    const std::string bin = RIG_BIN_DIR;
    CopyFileA((bin + "\\opthost.exe").c_str(), (media_ + "\\opthost.exe").c_str(), FALSE);
    CopyFileA((bin + "\\optwiz.dll").c_str(), (media_ + "\\optwiz.dll").c_str(), FALSE);
    WriteFile(media_ + "\\TDWSETUP.INF", "[QMLicenseInfo]\r\nProdSubType=2\r\n");
    InstallBaseProduct(home_ + "\\");
    log_ = root_ + "\\setup.log";
    report_ = root_ + "\\report.txt";
  }
  void TearDown() override {
    // A host that a failed assertion left waiting would outlive the test.
    if (pid_ != 0) {
      HANDLE host = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid_);
      if (host != NULL) {
        if (WaitForSingleObject(host, 0) == WAIT_TIMEOUT) TerminateProcess(host, 98);
        CloseHandle(host);
      }
    }
    if (slot_ != INVALID_HANDLE_VALUE) CloseHandle(slot_);
    DeleteFileA(HostIni().c_str());
    DeleteSharedCountsUnder(root_);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    char programs[MAX_PATH] = "";
    if (SHGetSpecialFolderPathA(NULL, programs, CSIDL_COMMON_PROGRAMS, FALSE))
      RemoveTree(std::string(programs) + "\\TidewellXT for Windows NT");
    RemoveTree(root_);
  }

  // Starts the host; the process handle, or NULL.
  HANDLE Start(const std::string& args) {
    std::string line = "\"" + media_ + "\\opthost.exe\" " + args + " out=" + report_ + " logfile=" + log_;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, media_.c_str(), &si, &pi)) return NULL;
    CloseHandle(pi.hThread);
    pid_ = pi.dwProcessId;
    return pi.hProcess;
  }
  // The wizard's end as the host saw it: WM_WIZARD_DONE's wParam, or -100 at the time-out.
  int Finish(HANDLE process, DWORD ms = 60000) {
    DWORD code = 0;
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) {
      TerminateProcess(process, 99);
      CloseHandle(process);
      return -100;
    }
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    std::string report = ReadFile(report_);
    EXPECT_NE(report.find("lparam=0"), std::string::npos) << report;
    size_t at = report.find("done=");
    EXPECT_NE(at, std::string::npos) << "the host got no WM_WIZARD_DONE";
    if (at == std::string::npos) return -200;
    int done = atoi(report.c_str() + at + 5);
    EXPECT_EQ(static_cast<int>(code), done);
    return done;
  }
  int Run(const std::string& args) {
    HANDLE p = Start(args);
    EXPECT_NE(p, nullptr);
    return p ? Finish(p) : -300;
  }
  std::string Log() { return ReadFile(log_); }
  // Clicks the first page's OK: the welcome page of an installation or an
  // uninstallation.
  bool PassWelcome() {
    HWND welcome = FindWindowWithControl(pid_, 1028);
    if (welcome == nullptr) return false;
    rig::gui::Click(rig::gui::Control(welcome, IDOK), true);
    return true;
  }
  // The rest of an interactive uninstallation once page 1559 was answered:
  // the removal's message box (the home folder holds no discovery installer)
  // and the last page; then the wizard's end.
  int EndInteractiveUninstall(HANDLE p, bool removed) {
    if (removed) {
      HWND box = FindMessage(pid_, "Failed to unregister");
      EXPECT_NE(box, nullptr);
      if (box != nullptr) EXPECT_TRUE(rig::gui::PressButton(box, "OK"));
    }
    HWND last = FindMessage(pid_, removed ? "has been removed" : "has NOT been properly uninstalled");
    EXPECT_NE(last, nullptr);
    if (last != nullptr) rig::gui::Click(rig::gui::Control(last, IDOK), true);
    return Finish(p);
  }
  // The computer that pushed the setup is this one: HOST.INI names it, and
  // its status mailslot is open. The messages come from TakeMessages.
  bool PushFromHere() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return false;
    computer_ = name;
    if (slot_ == INVALID_HANDLE_VALUE) slot_ = CreateMailslotA("\\\\.\\mailslot\\status", 0, 0, NULL);
    if (slot_ == INVALID_HANDLE_VALUE) return false;
    DrainMailslot(slot_);
    WriteFile(HostIni(), "[HostServer]\r\nName=" + computer_ + "\r\n");
    return true;
  }
  std::vector<std::string> TakeMessages() {
    return slot_ == INVALID_HANDLE_VALUE ? std::vector<std::string>() : DrainMailslot(slot_);
  }
  void WriteProfile(const std::string& files) {
    WriteFile(media_ + "\\OPTION.INI",
              "[destinations]\r\n0=home|-1|\r\n1=bin|0|bin\\\r\n"
              "[groups]\r\nGroup1=Program files|Main|1|0|1\r\n"
              "[Group1]\r\n" + files +
              "[targets]\r\ntierdesk.exe=0|-1|0|Tier Desk||||\r\n");
  }

  std::string root_, media_, home_, log_, report_;
  DWORD pid_ = 0;
  std::string computer_;
  HANDLE slot_ = INVALID_HANDLE_VALUE;
};

TEST_F(WizardTest, UnattendedConfigurationOnlyRunsToTheEndWithoutCopying) {
  WriteProfile("tierdesk.exe=4|0|1|1|1|\r\n");
  // The 4 at the start of the profile line equals the length of this content; the other tests keep
  // the two in step as well.
  WriteFile(media_ + "\\tierdesk.exe", "prog");
  EXPECT_EQ(Run("install batch=1 config=1"), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("Stoping Services."), std::string::npos) << log;
  EXPECT_NE(log.find("Installation Completed."), std::string::npos) << log;
  EXPECT_EQ(log.find("Copying Files."), std::string::npos) << "no copy page in a configuration-only run";
  EXPECT_EQ(log.find("Initializing."), std::string::npos) << "the welcome page is not shown";
  // The file is present on the media and listed in the profile, so its absence shows that copying
  // was skipped and not that there was nothing to copy.
  EXPECT_FALSE(Exists(home_ + "\\bin\\tierdesk.exe"));
  EXPECT_FALSE(Exists(root_ + "\\status.mif")) << "no status MIF unless asked for";
}

TEST_F(WizardTest, ConfigurationOnlyFinishPageTellsToRestartTheTapeEngine) {
  WriteProfile("");
  HANDLE p = Start("install batch=0 config=1");
  ASSERT_NE(p, nullptr);
  HWND finish = nullptr;
  ASSERT_TRUE(rig::gui::WaitFor([&] {
    finish = rig::gui::FindTopWindow("Setup", "#32770", 100, false, pid_);
    // The title "Setup" is not enough, since other pages carry it too; the text in control 1026
    // tells which page is up. The search is repeated until both fit.
    return finish != nullptr && rig::gui::Text(rig::gui::Control(finish, 1026)).find("Configuration has changed") !=
                                    std::string::npos;
  }, 30000));
  rig::gui::Click(rig::gui::Control(finish, IDOK), true);
  EXPECT_EQ(Finish(p), 0);
  EXPECT_NE(Log().find("Installation Completed."), std::string::npos);
}

TEST_F(WizardTest, InteractiveInstallationShowsItsPagesAndReportsTheRegistrationFailure) {
  WriteProfile("tierdesk.exe=4|0|1|1|1|\r\n");
  WriteFile(media_ + "\\tierdesk.exe", "prog");
  HANDLE p = Start("install batch=0");
  ASSERT_NE(p, nullptr);
  HWND welcome = rig::gui::FindTopWindow("Welcome", "#32770", 20000, true, pid_);
  ASSERT_NE(welcome, nullptr);
  rig::gui::Click(rig::gui::Control(welcome, IDOK), true);
  // The registration's message box, then the failure page.
  HWND box = nullptr;
  // The message is the last static text of the box. The empty test guards back(), because a window
  // can be caught before it has such texts.
  ASSERT_TRUE(rig::gui::WaitFor([&] {
    box = rig::gui::FindTopWindow("", "#32770", 100, false, pid_);
    if (box == nullptr) return false;
    std::vector<std::string> t = rig::gui::StaticTexts(box);
    return !t.empty() && t.back().find("Failed to load a library file: BEACONINST.DLL") != std::string::npos;
  }, 30000));
  EXPECT_TRUE(rig::gui::PressButton(box, "OK"));
  HWND failure = nullptr;
  ASSERT_TRUE(rig::gui::WaitFor([&] {
    // Acknowledging the box does not end the setup: the wizard moves on to this page, and its OK
    // ends the run.
    failure = rig::gui::FindTopWindow("Setup", "#32770", 100, true, pid_);
    return failure != nullptr &&
           rig::gui::Text(rig::gui::Control(failure, 1026)).find("has NOT been properly installed") != std::string::npos;
  }, 30000));
  rig::gui::Click(rig::gui::Control(failure, IDOK), true);
  EXPECT_EQ(Finish(p), 1555);
  // Copying precedes the registration, and the failure does not take the copied files back.
  EXPECT_EQ(ReadFile(home_ + "\\bin\\tierdesk.exe"), "prog");
  // Not unattended, the new group was opened for the user: close that window
  // (its process would outlive the test).
  HWND group = rig::gui::FindTopWindow("TidewellXT for Windows NT", nullptr, 15000, false);
  EXPECT_NE(group, nullptr) << "the program group is opened";
  if (group != nullptr) {
    DWORD pid = 0;
    GetWindowThreadProcessId(group, &pid);
    // Posted, so a slow shell window cannot block the test here.
    PostMessageA(group, WM_CLOSE, 0, 0);
    HANDLE shell = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    // NULL can mean that the process is already gone, which leaves nothing to wait for. Otherwise
    // it gets 5 seconds to end by itself.
    if (shell != NULL) {
      if (WaitForSingleObject(shell, 5000) != WAIT_OBJECT_0) TerminateProcess(shell, 0);
      CloseHandle(shell);
    }
  }
}

TEST_F(WizardTest, UnattendedInstallationCopiesAndEndsAtTheFailedRegistration) {
  // No discovery installer on this media: the registration page fails, after
  // its shortcuts and uninstall entry were made.
  WriteProfile("tierdesk.exe=4|0|1|1|1|\r\nnotes.txt=5|0|1|1|1|\r\n");
  WriteFile(media_ + "\\tierdesk.exe", "prog");
  WriteFile(media_ + "\\notes.txt", "notes");
  const std::string trace = root_ + "\\trace.ini";
  const std::string mif = root_ + "\\status.mif";
  // 1555 is the end at the registration step; the other tests that get past copying without
  // BEACONINST.DLL expect the same code.
  EXPECT_EQ(Run("install batch=1 mif=1 miffile=" + mif + " trace=1 tracefile=" + trace), 1555);
  const std::string status = ReadFile(mif);
  const std::string cause =
      "Failed to register TidewellXT KLV Option Product Descriptor. Failed to load a library file: BEACONINST.DLL";
  // The cause is recorded twice, first by the step that failed and then, behind "Install KLV
  // Fails: ", as the outcome of the whole run.
  const std::vector<std::pair<std::string, std::string>> expected = {{"FAILED", cause},
                                                                     {"FAILED", "Install KLV Fails: " + cause}};
  EXPECT_EQ(MifStatuses(status), expected) << status;
  EXPECT_TRUE(MifClosed(status)) << status;
  EXPECT_EQ(ReadFile(home_ + "\\bin\\tierdesk.exe"), "prog");
  EXPECT_EQ(ReadFile(home_ + "\\bin\\notes.txt"), "notes");
  const std::string log = Log();
  for (const char* line : {"Initializing.", "Stoping Services.", "Copying Files.", "Creating Icons and Folders",
                           "Creating Registries.", "Failed to load a library file: BEACONINST.DLL"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("Installation Completed."), std::string::npos);
  EXPECT_TRUE(KeyExists(kUninstallKey));
  char value[64] = "";
  GetPrivateProfileStringA("Group1", "notes.txt", "", value, sizeof value, trace.c_str());
  // The trace is what an uninstallation reads back. Its fields are destination 1, put in place by
  // the setup, not waiting for a restart, and not counted as shared.
  EXPECT_STREQ(value, "1|1|0|0");
  GetPrivateProfileStringA("destinations", "1", "", value, sizeof value, trace.c_str());
  EXPECT_NE(std::string(value).find("bin"), std::string::npos) << value;
}

TEST_F(WizardTest, UnattendedUninstallationFailsWithoutTheAgentFinder) {
  WriteProfile("");
  // SetUp puts no tierfinder.dll on the media, so the search for installed agents cannot run and
  // the uninstallation ends with 1559.
  EXPECT_EQ(Run("uninstall batch=1"), 1559);
  EXPECT_NE(Log().find("Stoping Services."), std::string::npos);
}

TEST_F(WizardTest, CancelAsksFirstAndTheFailurePageEndsWithTheCancelledPage) {
  WriteProfile("");
  HANDLE p = Start("install batch=0");
  ASSERT_NE(p, nullptr);
  HWND welcome = rig::gui::FindTopWindow("Welcome", "#32770", 20000, true, pid_);
  ASSERT_NE(welcome, nullptr);
  EXPECT_NE(rig::gui::Text(rig::gui::Control(welcome, 1026)).find("Welcome to "), std::string::npos);
  // Waits for the confirmation box and presses the named button. A fatal failure inside leaves
  // just the lambda, so the test goes on to its next check.
  auto answerConfirmation = [&](const char* button) {
    HWND box = nullptr;
    rig::gui::WaitFor([&] {
      box = rig::gui::FindTopWindow("", "#32770", 100, false, pid_);
      // The welcome page has the same window class and is still open, so it is ruled out by handle
      // before the text is compared.
      return box != nullptr && box != welcome && rig::gui::StaticTexts(box).size() > 0 &&
             rig::gui::StaticTexts(box).back().find("Do you really want to exit Setup?") != std::string::npos;
    }, 10000);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(rig::gui::PressButton(box, button));
  };
  rig::gui::Click(rig::gui::Control(welcome, IDCANCEL), true);
  answerConfirmation("No");
  // Gives a wrongly closing page time to disappear; checked at once, it could still be there.
  rig::gui::Pump(500);
  EXPECT_TRUE(IsWindow(welcome)) << "No keeps the page";
  rig::gui::Click(rig::gui::Control(welcome, IDCANCEL), true);
  answerConfirmation("Yes");
  HWND failure = nullptr;
  ASSERT_TRUE(rig::gui::WaitFor([&] {
    failure = rig::gui::FindTopWindow("Setup", "#32770", 100, true, pid_);
    return failure != nullptr &&
           rig::gui::Text(rig::gui::Control(failure, 1026)).find("has NOT been properly installed") != std::string::npos;
  }, 10000));
  EXPECT_FALSE(IsWindow(welcome)) << "one page window at a time";
  rig::gui::Click(rig::gui::Control(failure, IDOK), true);
  // The code stays that of the page where Cancel was confirmed, although the failure page was the
  // last one shown.
  EXPECT_EQ(Finish(p), 102);
}

// present tells a stored count of 0 from a missing value; both return 0. A missing key counts as
// not present.
DWORD SharedCount(const std::string& path, bool* present) {
  HKEY key;
  DWORD value = 0, size = sizeof value;
  *present = false;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  *present = RegQueryValueExA(key, path.c_str(), NULL, NULL, reinterpret_cast<BYTE*>(&value), &size) == 0;
  RegCloseKey(key);
  return value;
}

TEST_F(WizardTest, UnattendedUninstallationRemovesWhatTheTraceRecorded) {
  CopyFileA(RIG_BIN_DIR "\\tierfinder.dll", (media_ + "\\tierfinder.dll").c_str(), FALSE);
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  const std::string bin = home_ + "\\bin", deep = bin + "\\deep", sys = std::string(system) + "\\optwiz_uninst.dll";
  // CreateDirectoryA makes one level at a time, so bin has to come before deep.
  CreateDirectoryA(bin.c_str(), NULL);
  CreateDirectoryA(deep.c_str(), NULL);
  for (const std::string& f : {bin + "\\keep.dll", bin + "\\gone.dll", bin + "\\CTL3D32.DLL", deep + "\\ctl3d32.dll",
                               bin + "\\twice.txt", deep + "\\twice.txt", bin + "\\never.dll", sys})
    WriteFile(f, "x");
  // The uninstallation lowers each count by one: keep.dll goes from 2 to 1 and stays, gone.dll
  // from 1 to 0 and is deleted, and the system file from 2 to 1.
  DWORD two = 2, one = 1;
  SetValue(kSharedDlls, (bin + "\\keep.dll").c_str(), REG_DWORD, &two, 4);
  SetValue(kSharedDlls, (bin + "\\gone.dll").c_str(), REG_DWORD, &one, 4);
  SetValue(kSharedDlls, sys.c_str(), REG_DWORD, &two, 4);
  SetValue(kUninstallKey, "DisplayName", REG_SZ, "x", 2);
  // Trace records read destination|put in place|waiting for restart|shared. Destination -3 is the
  // system folder. Keys must be unique within a section, so a second copy of one file gets a
  // suffix: twice.txt:1 is twice.txt in destination 2.
  WriteFile(media_ + "\\OPTION.INI",
            "[destinations]\r\n0=home|-1|" + home_ + "\\\r\n1=bin|0|" + bin + "\\\r\n2=deep|1|" + deep + "\\\r\n"
            "[groups]\r\nGroup1=Program|Main|1|0|1\r\nGroup2=Deep|Deep|1|0|1\r\nShared=Shared|Libs|0|1|0\r\n"
            "[Group1]\r\nkeep.dll=1|1|0|1\r\ngone.dll=1|1|0|1\r\noptwiz_uninst.dll=-3|1|0|0\r\n"
            "CTL3D32.DLL=1|1|0|0\r\ntwice.txt=1|1|0|0\r\ntwice.txt:1=2|1|0|0\r\n"
            "[Group2]\r\nctl3d32.dll=2|1|0|0\r\n"
            "[Shared]\r\nnever.dll=1|1|0|0\r\n");

  EXPECT_EQ(Run("uninstall batch=1"), 0);
  bool present = false;
  EXPECT_TRUE(Exists(bin + "\\keep.dll")) << "a shared file still counted stays";
  EXPECT_EQ(SharedCount(bin + "\\keep.dll", &present), 1u);
  EXPECT_FALSE(Exists(bin + "\\gone.dll")) << "its last count gone, the file goes";
  // The count itself is not of interest here; the value has to be gone and not merely zero.
  SharedCount(bin + "\\gone.dll", &present);
  EXPECT_FALSE(present);
  EXPECT_TRUE(Exists(sys)) << "a system-folder file is only uncounted";
  EXPECT_EQ(SharedCount(sys, &present), 1u);
  // Its record is like that of twice.txt, yet it stays: the upper-case name is exempt, while the
  // lower-case entry in Group2 is removed.
  EXPECT_TRUE(Exists(bin + "\\CTL3D32.DLL"));
  EXPECT_FALSE(Exists(bin + "\\twice.txt"));
  EXPECT_TRUE(Exists(bin + "\\never.dll")) << "the Shared group is not removed";
  EXPECT_FALSE(Exists(deep)) << "the emptied folder goes, with its lower-case ctl3d32.dll and second twice.txt";
  // keep.dll, CTL3D32.DLL and never.dll are still inside.
  EXPECT_TRUE(Exists(bin)) << "a folder that still holds files stays";
  EXPECT_FALSE(KeyExists(kUninstallKey));
  HKEY key;
  // These counts live outside the test folder and would otherwise distort a later run.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_ALL_ACCESS, &key) == 0) {
    RegDeleteValueA(key, (bin + "\\keep.dll").c_str());
    RegDeleteValueA(key, sys.c_str());
    RegCloseKey(key);
  }
  DeleteFileA(sys.c_str());
}

TEST_F(WizardTest, UnattendedFailedPrerequisiteEndsAtTheConditionsPage) {
  // 1537 is the end at the conditions page. 1555 means the check was passed, because that run
  // fails just later, at the registration. The minor number is a whole byte: 7 is refused while 65
  // passes.
  struct Case {
    const char* what;
    BYTE major, minor;
    bool server;
    int done;
    const char* message;
  } const cases[] = {
      {"6.7 is not the release", 6, 7, true, 1537, "TidewellXT v6.7 for Windows NT was not found."},
      {"6.65 passes", 6, 65, true, 1555, nullptr},
      {"no server component", 6, 6, false, 1537, "TidewellXT Server component has not been installed."},
  };
  WriteProfile("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BYTE d[49] = {0};
    d[0] = 24;
    d[8] = c.minor;
    d[9] = c.major;
    SetValue(kProductsKey, "Tidewell", REG_BINARY, d, sizeof d);
    DWORD server = c.server ? 1 : 0;
    SetValue(std::string(kBaseKey) + "\\Components", "SERVER", REG_DWORD, &server, sizeof server);
    // Run twice in one folder, a case could find the previous case's message in the log or its
    // result in the report.
    DeleteFileA(log_.c_str());
    DeleteFileA(report_.c_str());
    EXPECT_EQ(Run("install batch=1"), c.done);
    // A null message marks a version that passes, and the copy page in the log proves that the
    // wizard got beyond the conditions.
    if (c.message) EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
    else EXPECT_NE(Log().find("Copying Files."), std::string::npos) << Log();
  }
}

TEST_F(WizardTest, InstalledAgentsAreShownBeforeTheUninstallationGoesOn) {
  CopyFileA(RIG_BIN_DIR "\\tierfinder.dll", (media_ + "\\tierfinder.dll").c_str(), FALSE);
  WriteFile(media_ + "\\tierfinder.ini", "[Agents]\r\nInstalled=0,ffffffff\r\n");
  WriteProfile("");
  struct Case {
    bool keepChecked;
    int button;
    int done;
  } const cases[] = {{true, IDCANCEL, 1559}, {false, IDOK, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.done);
    DeleteFileA(report_.c_str());
    HANDLE p = Start("uninstall batch=0");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(PassWelcome());
    HWND agents = rig::gui::FindTopWindow("KLV Agents NOT Uninstalled", "#32770", 30000, true, pid_);
    ASSERT_NE(agents, nullptr);
    // One line per agent kind, whatever is installed.
    EXPECT_EQ(SendMessageA(rig::gui::Control(agents, 1042), LB_GETCOUNT, 0, 0), 5);
    HWND remove = rig::gui::Control(agents, 1022);
    EXPECT_EQ(rig::gui::CheckState(remove), BST_CHECKED);
    if (!c.keepChecked) rig::gui::Click(remove);
    rig::gui::Click(rig::gui::Control(agents, c.button), true);
    EXPECT_EQ(EndInteractiveUninstall(p, c.done == 0), c.done);
  }
}

TEST_F(WizardTest, ChosenAgentsAreRemovedInTableOrderUntilOneCannotBe) {
  CopyFileA(RIG_BIN_DIR "\\tierfinder.dll", (media_ + "\\tierfinder.dll").c_str(), FALSE);
  WriteFile(media_ + "\\tierfinder.ini", "[Agents]\r\nInstalled=2000301,1000101,2000201\r\n");
  WriteProfile("");
  const std::string addonIni = media_ + "\\tieraddon.ini";
  const std::string deskIni = media_ + "\\tierdesk.ini";
  ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\tierdesk.exe", (media_ + "\\tierdesk.exe").c_str(), FALSE));
  struct Case {
    bool addon;
    const char* refuse;
    int done;
    const char* calls;
    const char* answer;  // to "enabled migration volumes"
    const char* deskStarts;
  } const cases[] = {
      {false, "", 1559, "", "", ""},                                 // no remover: the uninstallation fails
      {true, "2000201", 1559, "1000101,2000201", "No", ""},          // stops at the one that cannot go
      {true, "2000201", 1559, "1000101,2000201", "Yes", "3"},        // and opens the desktop program, maximized
      {true, "", 0, "1000101,2000201,2000301", "", ""},              // all removed: the uninstallation goes on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    DeleteFileA(report_.c_str());
    DeleteFileA((media_ + "\\tieraddon.dll").c_str());
    if (c.addon) {
      ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\tieraddon.dll", (media_ + "\\tieraddon.dll").c_str(), FALSE));
      WriteFile(addonIni, std::string("[Agents]\r\nRefuse=") + c.refuse + "\r\n");
    }
    HANDLE p = Start("uninstall batch=0");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(PassWelcome());
    HWND agents = rig::gui::FindTopWindow("KLV Agents NOT Uninstalled", "#32770", 30000, true, pid_);
    ASSERT_NE(agents, nullptr);
    rig::gui::Click(rig::gui::Control(agents, IDOK), true);
    if (c.refuse[0] != 0) {
      HWND ask = FindMessage(pid_, "enabled migration volumes");
      ASSERT_NE(ask, nullptr) << "a kind that cannot be removed is told";
      EXPECT_TRUE(rig::gui::PressButton(ask, c.answer));
    }
    EXPECT_EQ(EndInteractiveUninstall(p, c.done == 0), c.done);
    char calls[256] = "";
    GetPrivateProfileStringA("Calls", "Kinds", "", calls, sizeof calls, addonIni.c_str());
    EXPECT_STREQ(calls, c.calls);
    DeleteFileA(addonIni.c_str());
    // The desktop program ends at once; its record may trail the wizard's end.
    char starts[64] = "";
    for (int i = 0; i < 50; ++i) {
      GetPrivateProfileStringA("Calls", "Starts", "", starts, sizeof starts, deskIni.c_str());
      if (starts[0] != 0 || c.deskStarts[0] == 0) break;
      Sleep(100);
    }
    EXPECT_STREQ(starts, c.deskStarts);
    DeleteFileA(deskIni.c_str());
  }
}

// A visible window of the process whose title or static texts hold one of the parts, looked for once.
bool AsksNow(DWORD pid, const std::vector<const char*>& parts) {
  for (const char* part : parts) {
    if (rig::gui::FindTopWindow(part, "#32770", 0, false, pid) != nullptr) return true;
    MessageSearch s = {pid, part, NULL};
    EnumWindows(MatchMessage, reinterpret_cast<LPARAM>(&s));
    if (s.found != NULL) return true;
  }
  return false;
}

TEST_F(WizardTest, UnattendedUninstallationTakesTheAgentsAnswersWithoutAWindow) {
  // What the uninstall entry runs, with nobody to answer: the agents go as
  // the dialog's own answer has it, an agent that cannot go ends the
  // uninstallation without the question, and the log says what was asked.
  CopyFileA(RIG_BIN_DIR "\\tierfinder.dll", (media_ + "\\tierfinder.dll").c_str(), FALSE);
  WriteFile(media_ + "\\tierfinder.ini", "[Agents]\r\nInstalled=2000301,1000101,2000201\r\n");
  ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\tieraddon.dll", (media_ + "\\tieraddon.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\tierdesk.exe", (media_ + "\\tierdesk.exe").c_str(), FALSE));
  WriteProfile("");
  const std::string addonIni = media_ + "\\tieraddon.ini", deskIni = media_ + "\\tierdesk.ini";
  struct Case {
    const char* refuse;
    int done;
    const char* calls;
  } const cases[] = {
      {"", 0, "1000101,2000201,2000301"},  // all removed: the uninstallation goes on
      {"2000201", 1559, "1000101,2000201"},  // stops at the one that cannot go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    DeleteFileA(report_.c_str());
    DeleteFileA(log_.c_str());
    WriteFile(addonIni, std::string("[Agents]\r\nRefuse=") + c.refuse + "\r\n");
    HANDLE p = Start("uninstall batch=1");
    ASSERT_NE(p, nullptr);
    bool asked = false;
    const DWORD until = GetTickCount() + 60000;
    while (!asked && WaitForSingleObject(p, 100) == WAIT_TIMEOUT && static_cast<int>(until - GetTickCount()) > 0)
      asked = AsksNow(pid_, {"KLV Agents NOT Uninstalled", "enabled migration volumes"});
    EXPECT_FALSE(asked) << "a window waits for someone";
    if (asked) TerminateProcess(p, 99);
    EXPECT_EQ(Finish(p), c.done);
    char calls[256] = "";
    GetPrivateProfileStringA("Calls", "Kinds", "", calls, sizeof calls, addonIni.c_str());
    EXPECT_STREQ(calls, c.calls);
    const std::string log = Log();
    EXPECT_NE(log.find("KLV Agents NOT Uninstalled: DM NT Volume Storage, DM Optical Storage, DM Tape Storage."),
              std::string::npos)
        << log;
    const bool refused = c.refuse[0] != 0;
    EXPECT_EQ(log.find("You can not  uninstall DM Agent because there are enabled migration volumes") !=
                  std::string::npos,
              refused)
        << log;
    EXPECT_EQ(log.find("Unattended, the answer is No.") != std::string::npos, refused) << log;
    char starts[64] = "";
    GetPrivateProfileStringA("Calls", "Starts", "", starts, sizeof starts, deskIni.c_str());
    EXPECT_STREQ(starts, "") << "no desktop program is opened for nobody";
    DeleteFileA(addonIni.c_str());
    DeleteFileA(deskIni.c_str());
  }
}

TEST_F(WizardTest, UnresolvedDestinationsShowTheErrorAndEndAtTheFailurePageWithNothingCopied) {
  // A destination whose parent the profile does not hold: the copy page's
  // destinations cannot be resolved. Someone answers the error, with OK or
  // with Cancel (Escape); nothing is copied, and nothing says it was.
  const std::string mif = root_ + "\\status.mif";
  WriteFile(media_ + "\\OPTION.INI",
            "[destinations]\r\n0=home|-1|\r\n1=bin|7|bin\\\r\n"
            "[groups]\r\nGroup1=Program files|Main|1|0|1\r\n"
            "[Group1]\r\ntierdesk.exe=4|0|1|1|1|\r\n");
  WriteFile(media_ + "\\tierdesk.exe", "prog");
  for (int answer : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(answer);
    DeleteFileA(report_.c_str());
    DeleteFileA(log_.c_str());
    DeleteFileA(mif.c_str());
    HANDLE p = Start("install batch=0 mif=1 miffile=" + mif);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(PassWelcome());
    HWND error = rig::gui::FindTopWindow("Setup Error", "#32770", 30000, true, pid_);
    ASSERT_NE(error, nullptr) << Log();
    EXPECT_TRUE(rig::gui::WaitFor([&] { return IsWindowVisible(error) != 0; }, 10000)) << "the error is shown";
    EXPECT_EQ(Log().find("Copying Files."), std::string::npos) << "no work step runs while the error waits";
    Command(error, answer);
    HWND failure = FindMessage(pid_, "has NOT been properly installed");
    ASSERT_NE(failure, nullptr) << Log();
    EXPECT_EQ(FindMessage(pid_, "successfully installed", 200), nullptr);
    rig::gui::Click(rig::gui::Control(failure, IDOK), true);
    EXPECT_EQ(Finish(p), 108);
    const std::string log = Log();
    for (const char* line : {"Copying Files.", "Creating Registries.", "Installation Completed."})
      EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_FALSE(KeyExists(kUninstallKey));
    EXPECT_EQ(CountFilesIn(home_), 0);
    const std::string status = ReadFile(mif);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FAILED", "Install KLV Fails: Setup cannot continue: Incomplete or missing profile."}};
    EXPECT_EQ(MifStatuses(status), expected) << status;
    EXPECT_TRUE(MifClosed(status)) << status;
  }
}

TEST_F(WizardTest, APushedSetupThatFailsSaysSoLastToThePushingComputer) {
  // Each road to the failure page ends with a failure status, so the pushing
  // computer's row never waits at a running phase.
  const std::string withoutDestinations = "[groups]\r\nGroup1=Program files|Main|1|0|1\r\n";
  const std::string unresolved =
      "[destinations]\r\n0=home|-1|\r\n1=bin|7|bin\\\r\n[groups]\r\nGroup1=Program files|Main|1|0|1\r\n";
  struct Case {
    const char* what;
    std::string profile;  // empty: WriteProfile's
    int done;
    const char* last;
  } const cases[] = {
      {"a profile without destinations", withoutDestinations, 114, "19\\3"},
      {"destinations that cannot be resolved", unresolved, 108, "6\\3"},
      {"registration, whose later steps still report", "", 1555, "16\\3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileA(report_.c_str());
    if (c.profile.empty())
      WriteProfile("");
    else
      WriteFile(media_ + "\\OPTION.INI", c.profile);
    ASSERT_TRUE(PushFromHere());
    EXPECT_EQ(Run("install batch=1"), c.done);
    EXPECT_FALSE(Exists(HostIni())) << "the setup took it";
    const std::vector<std::string> messages = TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), computer_ + "\\1\\1");
    EXPECT_EQ(messages.back(), computer_ + "\\" + c.last);
  }
  // Cancelled on the welcome page, before any page read the settings: the
  // failure page reads them, and the pushing computer hears of it.
  WriteProfile("");
  DeleteFileA(report_.c_str());
  ASSERT_TRUE(PushFromHere());
  HANDLE p = Start("install batch=0");
  ASSERT_NE(p, nullptr);
  HWND welcome = rig::gui::FindTopWindow("Welcome", "#32770", 20000, true, pid_);
  ASSERT_NE(welcome, nullptr);
  rig::gui::Click(rig::gui::Control(welcome, IDCANCEL), true);
  HWND confirm = FindMessage(pid_, "Do you really want to exit Setup?");
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(rig::gui::PressButton(confirm, "Yes"));
  HWND failure = FindMessage(pid_, "has NOT been properly installed");
  ASSERT_NE(failure, nullptr);
  rig::gui::Click(rig::gui::Control(failure, IDOK), true);
  EXPECT_EQ(Finish(p), 102);
  EXPECT_FALSE(Exists(HostIni()));
  const std::vector<std::string> messages = TakeMessages();
  const std::vector<std::string> expected = {computer_ + "\\19\\3"};
  EXPECT_EQ(messages, expected);
}

// A damaged copy of the library: the dialog resource of a page renamed to an
// id nothing asks for. The file is patched where its resource directory
// lists the dialogs (Wine's UpdateResource leaves a removed one in place).
bool HideDialog(const std::string& library, int dialogId) {
  std::string file = ReadFile(library);
  auto u16 = [&](size_t at) -> uint32_t {
    return at + 2 <= file.size() ? uint8_t(file[at]) | uint8_t(file[at + 1]) << 8 : 0;
  };
  auto u32 = [&](size_t at) -> uint32_t { return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0; };
  const size_t pe = u32(0x3C);
  if (u32(pe) != 0x4550) return false;
  const size_t optional = pe + 24, sections = optional + u16(pe + 20);
  const uint32_t resourceRva = u32(optional + 96 + 2 * 8);
  size_t root = 0;
  for (uint32_t i = 0; i < u16(pe + 6); ++i) {
    const size_t h = sections + i * 40;
    if (resourceRva >= u32(h + 12) && resourceRva < u32(h + 12) + u32(h + 16))
      root = resourceRva - u32(h + 12) + u32(h + 20);
  }
  if (root == 0) return false;
  // The directory's id entries, which the loader searches in order of id.
  auto idEntries = [&](size_t dir, size_t* first) {
    *first = dir + 16 + 8 * u16(dir + 12);
    return u16(dir + 14);
  };
  size_t first = 0, dialogs = 0;
  for (uint32_t i = 0, n = idEntries(root, &first); i < n; ++i)
    if (u32(first + 8 * i) == uint32_t(uintptr_t(RT_DIALOG))) dialogs = root + (u32(first + 8 * i + 4) & 0x7FFFFFFF);
  if (dialogs == 0) return false;
  const uint32_t n = idEntries(dialogs, &first);
  if (first + 8 * n > file.size()) return false;
  std::vector<std::string> entries;
  for (uint32_t i = 0; i < n; ++i) entries.push_back(file.substr(first + 8 * i, 8));
  bool found = false;
  for (std::string& e : entries)
    if (uint8_t(e[0]) + (uint8_t(e[1]) << 8) == dialogId && e[2] == 0 && e[3] == 0) {
      e[0] = '\xFF', e[1] = '\x7F';
      found = true;
    }
  if (!found) return false;
  auto id = [](const std::string& e) { return uint8_t(e[0]) | uint8_t(e[1]) << 8 | uint8_t(e[2]) << 16; };
  std::sort(entries.begin(), entries.end(), [&](const std::string& a, const std::string& b) { return id(a) < id(b); });
  for (uint32_t i = 0; i < n; ++i) file.replace(first + 8 * i, 8, entries[i]);
  WriteFile(library, file);
  HMODULE image = LoadLibraryExA(library.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
  const bool gone = image != NULL && FindResourceA(image, MAKEINTRESOURCEA(dialogId), RT_DIALOG) == NULL &&
                    FindResourceA(image, MAKEINTRESOURCEA(116), RT_DIALOG) != NULL;  // the failure page, still there
  if (image != NULL) FreeLibrary(image);
  return gone;
}

TEST_F(WizardTest, AFirstPageThatCannotBeMadeEndsTheWizardAtOnce) {
  // The host waits for the wizard's end: a wizard whose first page never
  // comes must still say it has ended, unattended without a window.
  WriteProfile("");
  const std::string mif = root_ + "\\status.mif";
  struct Case {
    const char* command;
    int page;
  } const cases[] = {{"install", 102}, {"uninstall", 1545}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string bin = RIG_BIN_DIR;
    ASSERT_TRUE(CopyFileA((bin + "\\optwiz.dll").c_str(), (media_ + "\\optwiz.dll").c_str(), FALSE));
    ASSERT_TRUE(HideDialog(media_ + "\\optwiz.dll", c.page));
    DeleteFileA(report_.c_str());
    DeleteFileA(log_.c_str());
    DeleteFileA(mif.c_str());
    const bool pushed = c.page == 102;
    if (pushed) {
      ASSERT_TRUE(PushFromHere());
    }
    HANDLE p = Start(std::string(c.command) + " batch=1 mif=1 miffile=" + mif);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Finish(p), c.page);
    EXPECT_NE(Log().find("Setup cannot continue"), std::string::npos) << Log();
    const std::string status = ReadFile(mif);
    ASSERT_EQ(MifStatuses(status).size(), 1u) << status;
    EXPECT_EQ(MifStatuses(status).front().first, "FAILED");
    EXPECT_EQ(MifStatuses(status).front().second.find(std::string(pushed ? "Install" : "Uninstall") +
                                                      " KLV Fails: Setup cannot continue: "),
              0u)
        << status;
    EXPECT_TRUE(MifClosed(status)) << status;
    if (pushed) {
      EXPECT_FALSE(Exists(HostIni())) << "the setup took it";
      const std::vector<std::string> messages = TakeMessages();
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back(), computer_ + "\\19\\3");
    }

    // A person sees the error, and the wizard ends once it is answered.
    DeleteFileA(report_.c_str());
    p = Start(std::string(c.command) + " batch=0");
    ASSERT_NE(p, nullptr);
    HWND error = rig::gui::FindTopWindow("Setup Error", "#32770", 30000, true, pid_);
    ASSERT_NE(error, nullptr);
    Command(error, IDOK);
    EXPECT_EQ(Finish(p), c.page);
  }
}

TEST(WarningExports, ErrorDialogShowsTheMessageTheExceptionAndTheRightButtons) {
  HMODULE optwiz = LoadLibraryA(RIG_BIN_DIR "\\optwiz.dll");
  ASSERT_NE(optwiz, nullptr);
  // Ordinals 6 and 7 are Warning and WarningContinue.
  const void* warning = reinterpret_cast<const void*>(GetProcAddress(optwiz, MAKEINTRESOURCEA(6)));
  const void* warningContinue = reinterpret_cast<const void*>(GetProcAddress(optwiz, MAKEINTRESOURCEA(7)));
  ASSERT_NE(warning, nullptr);
  ASSERT_NE(warningContinue, nullptr);

  // The result is compared for warningContinue alone: 1 to go on, 0 to cancel. Warning has no
  // Cancel button to choose.
  struct Case {
    const void* fn;
    int press;
    uint32_t result;
    bool cancelShown;
  } const cases[] = {{warning, IDOK, 0, false}, {warningContinue, IDOK, 1, true}, {warningContinue, IDCANCEL, 0, true}};
  for (const Case& c : cases) {
    // TRUE makes the object delete itself when Delete is called, so it must come from the heap.
    CMemoryException* memory = new CMemoryException(TRUE);
    std::vector<std::string> texts;
    bool cancelVisible = false;
    std::string cancelText, okText, moreText;
    // Both start with the opposite of what is expected, so a callback that did not run fails the
    // checks.
    bool collapsedEnabled = true, expandedEnabled = false;
    // Must be in place before the export is called: the dialog is modal, and the call returns
    // after the callback has pressed a button. Whatever is to be checked is copied out here,
    // because the dialog is gone by then.
    DialogAnswerer answerer([&](HWND dialog) {
      // False passes over a window that is not the one awaited.
      if (DialogAnswerer::TextOf(dialog) != "Setup Error") return false;
      cancelVisible = IsWindowVisible(GetDlgItem(dialog, IDCANCEL)) != 0;
      cancelText = DialogAnswerer::TextOf(GetDlgItem(dialog, IDCANCEL));
      okText = DialogAnswerer::TextOf(GetDlgItem(dialog, IDOK));
      // Collapsed, the details cannot be reached; More>> shows them and turns into More<<.
      HWND details = GetDlgItem(dialog, 152);
      collapsedEnabled = IsWindowEnabled(details) != 0;
      // Control 119 is the More button; its caption is read after the press, when it has changed.
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(119, BN_CLICKED), 0);
      expandedEnabled = IsWindowEnabled(details) != 0;
      moreText = DialogAnswerer::TextOf(GetDlgItem(dialog, 119));
      DialogAnswerer::Press(dialog, c.press);
      return true;
    });
    rig::MeasuredCall r =
        rig::CallMeasured(c.fn, {17u, rig::Arg(memory), rig::Arg("tierdesk.1")});
    EXPECT_EQ(r.popped, 0u) << "C convention";
    if (c.fn == warningContinue) {
      EXPECT_EQ(r.result, c.result);
    }
    const std::vector<std::vector<std::string>> all = answerer.Texts();
    // A second dialog for the same error would add another list of texts.
    ASSERT_EQ(all.size(), 1u);
    const std::vector<std::string>& t = all[0];
    EXPECT_NE(std::find(t.begin(), t.end(), "Cannot install files from 'tierdesk.1':"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "Not enough memory available."), t.end()) << "the memory kind's texts";
    bool info = false;
    // rfind with position 0 can match just at the start, so this asks whether the text begins with
    // the message id 17.
    for (const std::string& s : t) info = info || s.rfind("17.", 0) == 0;
    EXPECT_TRUE(info) << "message id and code";
    EXPECT_EQ(cancelVisible, c.cancelShown);
    EXPECT_FALSE(collapsedEnabled);
    EXPECT_TRUE(expandedEnabled);
    EXPECT_EQ(moreText, "&More<<");
    if (c.cancelShown) {
      EXPECT_EQ(okText, "Continue Operation");
      EXPECT_EQ(cancelText, "Cancel Operation");
    }
    // Still ours: the export never deletes what it was given.
    EXPECT_TRUE(memory->IsKindOf(RUNTIME_CLASS(CMemoryException)));
    // The exception remained the caller's through the call, so it is released here and once per
    // case.
    memory->Delete();
  }
  FreeLibrary(optwiz);
}

TEST_F(WizardTest, WorkStepKeepsItsPageWhileCommandsArriveAndCancelAsksFirst) {
  // The removal's work step waits in its message box (no discovery installer
  // in the home folder): OK sent to the page meanwhile must not leave it, and
  // Cancel asks at the next removal step.
  CopyFileA(RIG_BIN_DIR "\\tierfinder.dll", (media_ + "\\tierfinder.dll").c_str(), FALSE);
  const std::string bin = home_ + "\\bin";
  // "No" lets the removal finish with 0; "Yes" ends it with 1558 before a file has been touched.
  struct Case {
    const char* answer;
    int done;
    bool removed;
  } const cases[] = {{"No", 0, true}, {"Yes", 1558, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    DeleteFileA(report_.c_str());
    CreateDirectoryA(home_.c_str(), NULL);  // the removal before took the emptied folders
    CreateDirectoryA(bin.c_str(), NULL);
    // Written again for each case, since the first one deletes it.
    WriteFile(bin + "\\tool.dll", "x");
    WriteFile(media_ + "\\OPTION.INI", "[destinations]\r\n0=home|-1|" + home_ + "\\\r\n1=bin|0|" + bin +
                                           "\\\r\n[groups]\r\nGroup1=Program|Main|1|0|1\r\n[Group1]\r\ntool.dll=1|1|0|0\r\n");
    HANDLE p = Start("uninstall batch=0");
    ASSERT_NE(p, nullptr);
    HWND welcome = FindWindowWithControl(pid_, 1028);
    ASSERT_NE(welcome, nullptr);
    rig::gui::Click(rig::gui::Control(welcome, IDOK), true);
    // The box holds the work step still, which gives the test a fixed moment to send its commands.
    HWND box = FindMessage(pid_, "Failed to unregister");
    ASSERT_NE(box, nullptr);
    HWND remove = FindWindowWithControl(pid_, 1035);
    ASSERT_NE(remove, nullptr);
    // Sent straight to the page, because the open message box keeps a real click from getting
    // there.
    Command(remove, IDOK);
    EXPECT_TRUE(IsWindow(remove)) << "the page stays while its work step runs";
    // A short time-out, as this search is meant to find nothing.
    EXPECT_EQ(FindMessage(pid_, "has been removed", 500), nullptr);
    EXPECT_TRUE(Exists(bin + "\\tool.dll"));
    // Cancel is just noted for now. The question comes after the box is answered and the work step
    // gets to its next removal.
    Command(remove, IDCANCEL);
    EXPECT_TRUE(IsWindow(remove));
    EXPECT_TRUE(rig::gui::PressButton(box, "OK"));
    HWND confirm = FindMessage(pid_, "Do you really want to exit Setup?");
    ASSERT_NE(confirm, nullptr) << "Cancel keeps its confirmation";
    EXPECT_TRUE(rig::gui::PressButton(confirm, c.answer));
    HWND last = FindMessage(pid_, c.removed ? "has been removed" : "has NOT been properly uninstalled");
    ASSERT_NE(last, nullptr);
    // Checked while the last page is still open, so the outcome on disk is settled before the
    // wizard ends.
    EXPECT_EQ(Exists(bin + "\\tool.dll"), !c.removed);
    rig::gui::Click(rig::gui::Control(last, IDOK), true);
    EXPECT_EQ(Finish(p), c.done);
  }
}

TEST_F(WizardTest, CopyPageStaysThroughOkAndCancelAsksAtTheNextBlock) {
  // The copy waits in the insert-disk dialog for a file that is elsewhere;
  // OK and Cancel reach the copy page meanwhile.
  const std::string cd = root_ + "\\cd2";
  CreateDirectoryA(cd.c_str(), NULL);
  // Kept off the media on purpose, so the copy has to ask for the other disk. Its size matches the
  // 20000 in the profile.
  WriteFile(cd + "\\big.dat", std::string(20000, 'b'));
  WriteProfile("big.dat=20000|0|1|1|1|\r\n");
  struct Case {
    const char* answer;
    int done;
    bool copied;
  } const cases[] = {{"Yes", 108, false}, {"No", 1555, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    DeleteFileA(report_.c_str());
    // The second case must start without a copy, and the folder count below expects nothing else
    // in there.
    RemoveTree(home_ + "\\bin");
    HANDLE p = Start("install batch=0");
    ASSERT_NE(p, nullptr);
    HWND welcome = rig::gui::FindTopWindow("Welcome", "#32770", 20000, true, pid_);
    ASSERT_NE(welcome, nullptr);
    rig::gui::Click(rig::gui::Control(welcome, IDOK), true);
    HWND insert = rig::gui::FindTopWindow("Insert CD", "#32770", 30000, true, pid_);
    ASSERT_NE(insert, nullptr);
    HWND copy = FindWindowWithControl(pid_, 1009);
    ASSERT_NE(copy, nullptr);
    // The insert-disk dialog is modal over the page, so the command is sent to the page directly.
    Command(copy, IDOK);
    EXPECT_TRUE(IsWindow(copy)) << "the copy page stays while it copies";
    Command(copy, IDCANCEL);
    EXPECT_TRUE(IsWindow(insert)) << "Cancel only asks at the next block";
    // Control 1001 holds the path to look in; OK then lets the copy go on from the cd2 folder.
    SetWindowTextA(rig::gui::Control(insert, 1001), cd.c_str());
    rig::gui::Click(rig::gui::Control(insert, IDOK), true);
    HWND confirm = FindMessage(pid_, "Do you really want to exit Setup?");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(rig::gui::PressButton(confirm, c.answer));
    // Only the case that declines to exit gets as far as the registration and its message box.
    if (c.copied) {
      HWND box = FindMessage(pid_, "Failed to load a library file: BEACONINST.DLL");
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(rig::gui::PressButton(box, "OK"));
    }
    // Both cases end here, one through the cancelled copy and one through the failed registration;
    // the code from Finish tells them apart.
    HWND failure = FindMessage(pid_, "has NOT been properly installed");
    ASSERT_NE(failure, nullptr);
    rig::gui::Click(rig::gui::Control(failure, IDOK), true);
    EXPECT_EQ(Finish(p), c.done);
    // A missing file reads as empty, so a size of 0 covers both no file and an empty one; the
    // count in the next check excludes the latter.
    EXPECT_EQ(ReadFile(home_ + "\\bin\\big.dat").size(), c.copied ? 20000u : 0u);
    EXPECT_EQ(CountFilesIn(home_ + "\\bin"), c.copied ? 1 : 0) << "no temporary file stays";
    // Interactive, a group window may have been opened for the user.
    HWND group = rig::gui::FindTopWindow("TidewellXT for Windows NT", nullptr, c.copied ? 5000 : 100, false);
    if (group != nullptr) PostMessageA(group, WM_CLOSE, 0, 0);
  }
}

TEST_F(WizardTest, WorkStepExceptionShowsOneErrorAndEndsAtTheFailurePageWithItsCause) {
  // Group1 is announced, but the profile has neither a [Group1] section nor destinations, which
  // makes the copy step throw.
  WriteFile(media_ + "\\OPTION.INI", "[groups]\r\nGroup1=Program files|Main|1|0|1\r\n");
  const std::string mif = root_ + "\\status.mif";
  HANDLE p = Start("install batch=1 mif=1 miffile=" + mif);
  ASSERT_NE(p, nullptr);
  // Unattended, nobody would answer the error dialog: the error is logged.
  EXPECT_EQ(Finish(p), 114);
  EXPECT_EQ(rig::gui::FindTopWindow("Setup Error", "#32770", 100, true, pid_), nullptr);
  EXPECT_NE(Log().find("Setup cannot continue"), std::string::npos) << Log();
  const std::string status = ReadFile(mif);
  // Exactly one entry: unlike a failed registration, the exception leaves no record of its own
  // besides the outcome of the run.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"FAILED", "Install KLV Fails: Setup cannot continue: Incomplete or missing profile."}};
  EXPECT_EQ(MifStatuses(status), expected) << status;
  EXPECT_TRUE(MifClosed(status)) << status;
}

TEST_F(WizardTest, UninstallationRemovesOnlyFilesTheSetupPutInPlace) {
  CopyFileA(RIG_BIN_DIR "\\tierfinder.dll", (media_ + "\\tierfinder.dll").c_str(), FALSE);
  const std::string bin = home_ + "\\bin";
  CreateDirectoryA(bin.c_str(), NULL);
  for (const char* f : {"ours.dll", "kept.dll", "pending.dll", "sharedkept.dll"}) WriteFile(bin + "\\" + f, "x");
  DWORD one = 1;
  // Drops to 0 with this uninstallation, so the value must vanish while the file stays.
  SetValue(kSharedDlls, (bin + "\\sharedkept.dll").c_str(), REG_DWORD, &one, 4);
  // The second field decides: kept.dll has 0 there and stays, ours.dll has 1 and goes. pending.dll
  // has 0 as well, but the 1 in its third field marks a replacement by the setup. The 1 in the
  // fourth field of sharedkept.dll gives back a count and does not permit deletion.
  WriteFile(media_ + "\\OPTION.INI",
            "[destinations]\r\n0=home|-1|" + home_ + "\\\r\n1=bin|0|" + bin + "\\\r\n"
            "[groups]\r\nGroup1=Program|Main|1|0|1\r\n"
            "[Group1]\r\nours.dll=1|1|0|0\r\nkept.dll=1|0|0|0\r\npending.dll=1|0|1|0\r\nsharedkept.dll=1|0|0|1\r\n");
  const std::string mif = root_ + "\\status.mif";
  EXPECT_EQ(Run("uninstall batch=1 mif=1 miffile=" + mif), 0);
  EXPECT_FALSE(Exists(bin + "\\ours.dll"));
  EXPECT_TRUE(Exists(bin + "\\kept.dll")) << "the newer file the setup found and kept is the user's";
  EXPECT_FALSE(Exists(bin + "\\pending.dll")) << "a replacement waiting for the restart is the setup's";
  EXPECT_TRUE(Exists(bin + "\\sharedkept.dll")) << "a kept shared file stays";
  bool present = true;
  SharedCount(bin + "\\sharedkept.dll", &present);
  EXPECT_FALSE(present) << "its count, raised at installation, is given back";
  const std::string status = ReadFile(mif);
  const std::vector<std::pair<std::string, std::string>> expected = {{"SUCCESS", "Uninstall TidewellXT Success"}};
  EXPECT_EQ(MifStatuses(status), expected) << status;
  EXPECT_TRUE(MifClosed(status)) << status;
}

TEST_F(WizardTest, WithoutAHomeFolderNothingIsDeletedAtTheDriveRoot) {
  // No home folder registered; the prerequisite failure is ignored, and the
  // profile's one destination does not hang on the home folder, so the copy
  // page runs with an empty home folder.
  HKEY path;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kBaseKey) + "\\Path").c_str(), 0, KEY_ALL_ACCESS, &path) == 0) {
    // SetUp registered a home folder, so it has to be taken out again here; the next SetUp writes
    // it anew.
    RegDeleteValueA(path, "HOME");
    RegCloseKey(path);
  }
  // Parent -1 and a full path make this destination independent of the home folder.
  WriteFile(media_ + "\\OPTION.INI", "[destinations]\r\n1=bin|-1|" + root_ + "\\bin\\\r\n"
                                      "[groups]\r\nGroup1=Program files|Main|1|0|1\r\n[Group1]\r\n");
  // The root of the drive the host runs on (its current folder is the media folder).
  const std::string root = media_.substr(0, 3);
  // The test is about to write into the drive's root, so it goes no further if that is not the
  // expected place.
  ASSERT_EQ(root, "C:\\");
  // With an empty home folder, a name joined by a backslash, such as \auxrun.exe, means the root
  // of the current drive. These stand there to show whether a deletion meant for the home folder
  // strikes them.
  const std::vector<std::string> files = {root + "auxrun.exe", root + "tierview.dll", root + "reeltune.cfg"};
  for (const std::string& f : files) WriteFile(f, "not the option's");
  CreateDirectoryA((root + "morropt").c_str(), NULL);
  // The result is left unchecked, since how the run ends is not the point here.
  Run("install batch=1 ignore=1");
  // Without the copy page having run, the surviving files would prove nothing.
  EXPECT_NE(Log().find("Copying Files."), std::string::npos) << Log();
  for (const std::string& f : files) {
    EXPECT_TRUE(Exists(f)) << f;
    DeleteFileA(f.c_str());
  }
  EXPECT_TRUE(Exists(root + "morropt"));
  RemoveDirectoryA((root + "morropt").c_str());
}

TEST_F(WizardTest, PushedInstallationReportsItsFirstPhase) {
  ASSERT_TRUE(PushFromHere());
  WriteProfile("");
  Run("install batch=1");
  const std::vector<std::string> messages = TakeMessages();
  ASSERT_FALSE(messages.empty()) << "the setup knows it was pushed";
  EXPECT_EQ(messages[0], computer_ + "\\1\\1") << "the installation's first phase comes first";
  EXPECT_NE(std::find(messages.begin(), messages.end(), computer_ + "\\2\\1"), messages.end());
}

}  // namespace
