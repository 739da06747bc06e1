// The real pushwiz.exe under Wine, driven from outside: start-up and its failures,
// the plug-in's answers, the pages and their order, Settings and Finish.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "select_driver.h"
#include "wizard_driver.h"

using wizdrv::Stage;
using wizdrv::Wizard;

namespace {

// Runs the built wizard as a separate process and judges it by its windows, its exit code, the
// plug-in's log and the answer-file tree under the temporary folder. A case stages a program
// folder first, then starts a Wizard on it, waits for the sheet or a message box, and steers it
// with posted messages. The helpers in the unnamed namespace carry the shared routes: staging,
// walking to the selection or settings page, cancelling, and closing the status dialog. Cases must
// run one at a time, since a wizard still running turns the next start into a second instance and
// the temporary tree is shared. The Wizard destructor kills a process that a failed assertion
// leaves behind.
const char kSecondInstance[] =
    "Cannot start a second instance of the Farpush application!\nPlease close the previous one and try again!";
const char kBadSubType[] = "Farpush cannot continue due to the bad product subtype!";
const char kConfirmExit[] = "Do you really want to exit Farpush?";

// GetTempPathA ends its result with a backslash, so the name is appended directly. The wizard
// inherits this process's environment, which makes both sides arrive at the same folder.
std::string TempTree() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + "Farpush";
}

// A folder with the program, the full test plug-in named in pushwiz.INI, and answers.
Stage GoodStage(const std::string& name, const std::string& answers = "") {
  // The Stage constructor empties the case's folder, so a log or answer file from an earlier run
  // or loop pass cannot satisfy a check. The program, plug-in and INI must all be in place before
  // Wizard::Start.
  Stage stage(name);
  stage.Program();
  stage.Plugin("testplug", "testplug.dll");
  stage.Ini("pushwiz.INI", "[Product]\r\nConfigDLL=testplug.dll\r\n");
  // Stage::Answers replaces the whole file and puts the [Answers] header in front, so extra
  // answers are plain key lines, each ending in \r\n. They follow the title and path given here.
  stage.Answers("Title=TidewellXT Test Product\r\nInstallationPath=C:\\Program Files\\TidewellXT\r\n" + answers);
  return stage;
}

// Ends a wizard whose sheet is up through Cancel and the question.
void CancelWizard(Wizard& wizard, HWND sheet) {
  // The press is posted, not sent: Cancel brings up a modal question, and a sent message would
  // hold the test until somebody answered it. The assertion on the box returns from this helper
  // only, so the calling test goes on after a failure here.
  Wizard::Press(sheet, PSBTN_CANCEL);
  HWND box = wizard.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(kConfirmExit, Wizard::MessageText(box));
  Wizard::Answer(box, IDYES);
  // WaitExit gives STILL_ACTIVE (259) for a wizard that has not ended, and Kill ends one with 99,
  // so 1 can only come from the wizard's own exit. A finished run ends with 1 as well, so the code
  // does not tell Cancel from Finish.
  EXPECT_EQ(1u, wizard.WaitExit());
}

// Walks from the welcome page to the selection page; returns the kinds seen.
std::string WalkToSelection(Wizard& /*wizard*/, HWND sheet) {
  // Builds the list of kinds as it goes: "welcome", then Next gives ",agreement", then Next gives
  // ",selection", and the loop stops. Without an agreement page the result is "welcome,selection".
  std::string seen = Wizard::PageKind(Wizard::Page(sheet));
  for (int i = 0; i < 3 && Wizard::PageKind(Wizard::Page(sheet)) != "selection"; ++i) {
    // Next is posted, so the old page is still current for a while. The kind noted here lets the
    // wait below see the change. If the page never changes, its kind is appended again after 5
    // seconds, and the limit of three presses keeps a stuck wizard from looping on.
    std::string before = Wizard::PageKind(Wizard::Page(sheet));
    Wizard::Press(sheet, PSBTN_NEXT);
    DWORD start = GetTickCount();
    while (Wizard::PageKind(Wizard::Page(sheet)) == before && GetTickCount() - start < 5000) Sleep(50);
    seen += "," + Wizard::PageKind(Wizard::Page(sheet));
  }
  return seen;
}

// After Finish the status dialog comes up; closing it ends the wizard. Returns
// the question asked on the way, "" when none was.
std::string CloseStatusAndExit(Wizard& wizard) {
  // Whether a question comes depends on timing: a target still in progress brings one, a target
  // already marked failed does not. CloseStatus answers Yes if it appears within 1.5 seconds, and
  // the caller decides what the returned text has to be.
  HWND status = wizard.WaitStatusDialog();
  EXPECT_NE(nullptr, status);
  if (status == nullptr) return "(no status dialog)";
  std::string question = wizard.CloseStatus(status);
  EXPECT_EQ(1u, wizard.WaitExit());
  return question;
}

// Adds a computer through the logon dialog, described in the rig's network
// only while it is added.
void AddTarget(Wizard& wizard, HWND sheet, const char* name) { wizsel::AddTarget(wizard, sheet, name); }

// From the welcome page to the settings page with one target added.
bool ToSettingsWith(Wizard& wizard, HWND sheet, const char* target) {
  // The wizard must be on its welcome page and able to accept the target. False means that the
  // settings page did not come up within 5 seconds.
  WalkToSelection(wizard, sheet);
  AddTarget(wizard, sheet, target);
  Wizard::Press(sheet, PSBTN_NEXT);
  if (wizard.WaitPageKind(sheet, "settings") != "settings") return false;
  // The page counts as showing as soon as the sheet names it current. The pause lets the wizard
  // finish its work on the page before the caller reads or presses controls.
  wizard.Settle();
  return true;
}

}  // namespace

// Both processes run from the same stage. Windows are matched by process id, so the first wizard's
// sheet is not mistaken for a window of the second.
TEST(Startup, SecondInstanceShowsItsMessageAndEndsLeavingTheFirstOnesAnswers) {
  Stage stage = GoodStage("second");
  Wizard first;
  ASSERT_TRUE(first.Start(stage));
  HWND sheet = first.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  // An answer file the running wizard has prepared in the shared temporary tree.
  const std::string prepared = TempTree() + "\\SERVER1";
  // CreateDirectoryA makes one level only, so the parent comes first. If the running wizard has
  // already made it, the call fails and the existing folder is used.
  CreateDirectoryA(TempTree().c_str(), nullptr);
  CreateDirectoryA(prepared.c_str(), nullptr);
  wizdrv::WriteText(prepared + "\\answer.ini", "[x]\r\n");

  Wizard second;
  ASSERT_TRUE(second.Start(stage));
  HWND box = second.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(kSecondInstance, Wizard::MessageText(box));
  EXPECT_EQ("Farpush", wizdrv::TextOf(box));
  EXPECT_EQ(nullptr, GetWindow(box, GW_OWNER));
  // Passing false searches hidden windows too, so a sheet that was created but not yet shown would
  // also fail the check.
  EXPECT_EQ(nullptr, second.Sheet(false));
  Wizard::Answer(box, IDOK);
  EXPECT_EQ(1u, second.WaitExit());
  // The second instance has fully ended here, so its exit path has run. The file must survive
  // that, because the tree still belongs to the first wizard.
  EXPECT_TRUE(wizdrv::Exists(prepared + "\\answer.ini"));

  CancelWizard(first, sheet);
  EXPECT_FALSE(wizdrv::Exists(TempTree()));  // the running one removes it at its exit
}

TEST(Startup, RenamedCopyReadsItsOwnIni) {
  Stage stage("renamed");
  stage.Program("farwiz.exe");
  stage.Plugin("testplug", "ownplug.dll");
  stage.Ini("farwiz.INI", "[Product]\r\nConfigDLL=ownplug.dll\r\n");
  stage.Ini("pushwiz.INI", "[Product]\r\nConfigDLL=missing.dll\r\n");
  stage.Answers("Title=Renamed\r\n");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet) << "box: " << Wizard::MessageText(wizard.MessageBoxWindow());
  EXPECT_NE(std::string::npos, stage.Log().find("GetProductInfo"));
  CancelWizard(wizard, sheet);
}

// With no INI at all the wizard falls back to baseplug.dll. The test plug-in is copied under that
// name, so the sheet coming up shows which file was loaded.
TEST(Startup, NoIniLoadsBaseplugFromTheProgramFolder) {
  Stage stage("noini");
  stage.Program();
  stage.Plugin("testplug", "baseplug.dll");
  stage.Answers("Title=Base\r\n");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  CancelWizard(wizard, sheet);

  // CancelWizard has waited for the first process to end, so the DLL is no longer mapped and can
  // be deleted. The same folder then serves the failing start.
  DeleteFileA(stage.Path("baseplug.dll").c_str());
  Wizard missing;
  ASSERT_TRUE(missing.Start(stage));
  HWND box = missing.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  std::string text = Wizard::MessageText(box);
  // Only the start and the end of the message are compared, which leaves out how the wizard spells
  // the folder in between.
  EXPECT_EQ(0u, text.find("Unable to load DLL file: ")) << text;
  EXPECT_NE(std::string::npos, text.find("\\baseplug.dll!")) << text;
  Wizard::Answer(box, IDOK);
  EXPECT_EQ(1u, missing.WaitExit());
}

TEST(Startup, ConfigDllWithAPathIsRefused) {
  Stage other("elsewhere");
  // The plug-in really exists where the relative name points. A load error for
  // "..\elsewhere\plug.dll" therefore means that the path was refused, not that the file was
  // missing.
  other.Plugin("testplug", "plug.dll");
  for (const char* name : {"..\\elsewhere\\plug.dll", "Z:\\tmp\\plug.dll"}) {
    Stage stage("dllpath");
    stage.Program();
    stage.Ini("pushwiz.INI", std::string("[Product]\r\nConfigDLL=") + name + "\r\n");
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(stage));
    HWND box = wizard.WaitMessageBox();
    ASSERT_NE(nullptr, box) << name;
    // The message joins the program folder and the configured name as they are, even for a full
    // path: the second case reads "<short folder>\Z:\tmp\plug.dll!". ShortDir is needed because
    // the wizard reports its own folder in short form.
    EXPECT_EQ("Unable to load DLL file: " + stage.ShortDir() + "\\" + name + "!", Wizard::MessageText(box));
    Wizard::Answer(box, IDOK);
    EXPECT_EQ(1u, wizard.WaitExit());
  }
}

// Two ways to have no usable product information: a plug-in variant given no answers, and the full
// plug-in answering 0 to GetProductInfo. Both must end in the same message and the same clean-up.
TEST(Startup, BadProductInfoEndsBeforeAnyWindowAndStillDeletesTheTempTree) {
  struct Case {
    const char* variant;
    const char* answers;
  } cases[] = {
      {"testplug_noinfo", ""},
      {"testplug", "GetProductInfo=0\r\n"},
  };
  for (const auto& c : cases) {
    // Plants a leftover tree before the start. Without it, the closing check that the tree is gone
    // would pass even if the wizard deleted nothing, which is why the file's presence is asserted
    // first.
    std::string left = TempTree() + "\\OLDONE";
    CreateDirectoryA(TempTree().c_str(), nullptr);
    CreateDirectoryA(left.c_str(), nullptr);
    wizdrv::WriteText(left + "\\answer.ini", "[x]\r\n");
    ASSERT_TRUE(wizdrv::Exists(left + "\\answer.ini"));

    Stage stage("badinfo");
    stage.Program();
    stage.Plugin(c.variant, "testplug.dll");
    stage.Ini("pushwiz.INI", "[Product]\r\nConfigDLL=testplug.dll\r\n");
    stage.Answers(c.answers);
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(stage));
    HWND box = wizard.WaitMessageBox();
    ASSERT_NE(nullptr, box) << c.variant;
    EXPECT_EQ(kBadSubType, Wizard::MessageText(box));
    EXPECT_EQ(nullptr, wizard.Sheet(false));
    Wizard::Answer(box, IDOK);
    EXPECT_EQ(1u, wizard.WaitExit());
    EXPECT_FALSE(wizdrv::Exists(TempTree())) << c.variant;
  }
}

// GetTempPath looks at TMP before TEMP, so both have to point at a folder that does not exist. The
// tree under the Windows folder is removed beforehand, so finding SERVER1 there later proves that
// this run made it.
TEST(Startup, WithoutATempFolderAnswerFilesGoUnderTheWindowsFolder) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  std::string tree = std::string(windows) + "\\Farpush";
  wizdrv::RemoveTree(tree);
  char oldTmp[MAX_PATH] = {}, oldTemp[MAX_PATH] = {};
  GetEnvironmentVariableA("TMP", oldTmp, MAX_PATH);
  GetEnvironmentVariableA("TEMP", oldTemp, MAX_PATH);
  Stage stage = GoodStage("notemp");
  std::string gone = stage.Path("no-such-temp");
  SetEnvironmentVariableA("TMP", gone.c_str());
  SetEnvironmentVariableA("TEMP", gone.c_str());
  Wizard wizard;
  bool started = wizard.Start(stage);
  // The child received its copy of the environment when it was created, so the old values can go
  // back at once. This happens before the assertion on the start, which would otherwise return and
  // leave later tests with a broken temporary folder. A variable that was unset or empty is
  // removed by passing nullptr.
  SetEnvironmentVariableA("TMP", oldTmp[0] ? oldTmp : nullptr);
  SetEnvironmentVariableA("TEMP", oldTemp[0] ? oldTemp : nullptr);
  ASSERT_TRUE(started);
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  WalkToSelection(wizard, sheet);
  AddTarget(wizard, sheet, "SERVER1");
  // The per-computer folder appears when the target is added, before Next or Finish is pressed.
  EXPECT_TRUE(wizdrv::Exists(tree + "\\SERVER1"));
  CancelWizard(wizard, sheet);
  EXPECT_FALSE(wizdrv::Exists(tree));  // removed at exit
}

// The agreement page needs both a sub type of 3 or 4 and the licence file; the other rows drop one
// of the two. The count includes the settings page, which the walk does not reach: sub type 3 with
// a licence gives 4 pages, but the walk names only welcome, agreement and selection.
TEST(Pages, CountAndOrderFollowSubTypeAndAgreementFile) {
  struct Case {
    const char* inf;  // nullptr: no tdwsetup.inf
    bool licence;
    int pages;
    const char* walk;
  } cases[] = {
      {"3", true, 4, "welcome,agreement,selection"},
      {"4", true, 4, "welcome,agreement,selection"},
      {"3", false, 3, "welcome,selection"},
      {"0", true, 3, "welcome,selection"},
      {"2", true, 3, "welcome,selection"},
      {"5", true, 3, "welcome,selection"},
      {nullptr, true, 3, "welcome,selection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("sub type ") + (c.inf ? c.inf : "none") + (c.licence ? " with" : " without") +
                 " licence");
    // Staging anew on each pass empties the folder, so an INF or licence file from the previous
    // row cannot leak into one that must run without it.
    Stage stage = GoodStage("pages");
    if (c.inf != nullptr)
      stage.Ini("tdwsetup.inf", std::string("[QMLicenseInfo]\r\nProdSubType=") + c.inf + "\r\n");
    if (c.licence) stage.Fixture("License.TXT");
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(stage));
    HWND sheet = wizard.WaitSheet();
    ASSERT_NE(nullptr, sheet);
    // The count comes from the sheet's tab control, which holds one item per page, so pages that
    // have not been visited are counted too.
    EXPECT_EQ(c.pages, Wizard::PageCount(sheet));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, 0x3023)));  // no Back on the welcome page
    EXPECT_EQ(c.walk, WalkToSelection(wizard, sheet));
    CancelWizard(wizard, sheet);
  }
}

TEST(Pages, AgreementPageShowsTheTextAndIAgree) {
  Stage stage = GoodStage("agreement");
  stage.Fixture("tdwsetup.inf");
  stage.Fixture("License.TXT");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  wizdrv::Snapshot("page-welcome");
  Wizard::Press(sheet, PSBTN_NEXT);
  ASSERT_EQ("agreement", wizard.WaitPageKind(sheet, "agreement"));
  // Focus and button text are set while the page is being activated. Reading them right after the
  // page kind changes could still catch the previous page's state.
  wizard.Settle();
  wizdrv::Snapshot("page-agreement");
  HWND page = Wizard::Page(sheet);
  EXPECT_NE(std::string::npos, wizdrv::TextOf(GetDlgItem(page, 1055)).find("TIDEWELLXT SOFTWARE LICENSE AGREEMENT"));
  HWND next = GetDlgItem(sheet, 0x3024);
  HWND back = GetDlgItem(sheet, 0x3023);
  EXPECT_EQ("I &Agree", wizdrv::TextOf(next));
  EXPECT_TRUE(IsWindowVisible(back));
  EXPECT_TRUE(IsWindowEnabled(back));
  // GetFocus reports only on the calling thread's own input queue, so the focus is read through
  // the thread that owns the sheet. cbSize must be set, or the call fails and hwndFocus stays
  // null.
  GUITHREADINFO gui = {};
  gui.cbSize = sizeof(gui);
  GetGUIThreadInfo(GetWindowThreadProcessId(sheet, nullptr), &gui);
  EXPECT_EQ(back, gui.hwndFocus);

  // Enter presses the sheet's default button: Next, not Back.
  LRESULT def = SendMessageA(sheet, DM_GETDEFID, 0, 0);
  EXPECT_EQ(DC_HASDEFID, HIWORD(def));
  EXPECT_EQ(0x3024, LOWORD(def));

  Wizard::Press(sheet, PSBTN_NEXT);
  ASSERT_EQ("selection", wizard.WaitPageKind(sheet, "selection"));
  wizard.Settle();
  // The buttons belong to the sheet and outlive the pages, so the handle taken on the agreement
  // page is still good. The check makes sure that "I &Agree" does not stay on the button for later
  // pages.
  EXPECT_EQ("&Next >", wizdrv::TextOf(next));
  AddTarget(wizard, sheet, "SERVER1");
  wizdrv::Snapshot("page-selection");
  Wizard::Press(sheet, PSBTN_BACK);
  EXPECT_EQ("agreement", wizard.WaitPageKind(sheet, "agreement"));
  CancelWizard(wizard, sheet);
}

// HasSettings=1 matters for the end of the walk: the log check needs the plug-in to be asked about
// validity, and without settings it is not asked.
TEST(Pages, WalkFromWelcomeToFinish) {
  Stage stage = GoodStage("walk", "HasSettings=1\r\n");
  stage.Fixture("tdwsetup.inf");
  stage.Fixture("License.TXT");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  EXPECT_EQ("welcome,agreement,selection", WalkToSelection(wizard, sheet));
  AddTarget(wizard, sheet, "SERVER1");
  AddTarget(wizard, sheet, "SERVER2");
  Wizard::Press(sheet, PSBTN_NEXT);
  ASSERT_EQ("settings", wizard.WaitPageKind(sheet, "settings"));
  wizard.Settle();
  EXPECT_TRUE(wizdrv::Exists(TempTree() + "\\SERVER1"));
  Wizard::Press(sheet, PSBTN_FINISH);
  // Neither computer exists: the agent copy fails for both, the first tick of
  // the status dialog shows it, and closing then asks nothing.
  HWND status = wizard.WaitStatusDialog();
  ASSERT_NE(nullptr, status);
  std::vector<std::string> rows;
  // WaitFor serves as a general poll: the probe returns the dialog once the condition holds and
  // null to go on. It refills rows on each try, so the checks below work on the last reading, and
  // a timeout shows up there.
  wizard.WaitFor(
      [&]() -> HWND {
        rows = Wizard::StatusRows(status);
        return rows.size() == 2 && rows[0].find("|Error Copying Files") != std::string::npos &&
                       rows[1].find("|Error Copying Files") != std::string::npos
                   ? status
                   : nullptr;
      },
      10000);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(0u, rows[0].find("SERVER1|")) << rows[0];
  EXPECT_EQ(0u, rows[1].find("SERVER2|")) << rows[1];
  // The text must be the end of the row, not merely occur in it. "|Error Copying Files" is 20
  // characters long, so its last occurrence has to start at the row's length minus 20.
  EXPECT_EQ(rows[0].size() - std::strlen("|Error Copying Files"), rows[0].rfind("|Error Copying Files")) << rows[0];
  wizdrv::Snapshot("status-failed");
  // A double-click on a row tells its status.
  Wizard::DoubleClickFirstRow(status);
  HWND detail = wizard.BoxOver(status, 5000);
  ASSERT_NE(nullptr, detail);
  EXPECT_EQ("Status for the remote computer SERVER1:\n\nError Copying Files", Wizard::MessageText(detail));
  Wizard::Answer(detail, IDOK);
  // The probe is turned round and succeeds when no box is left. Zero milliseconds makes BoxOver
  // take a single look. The wait is needed because CloseStatus would otherwise take the old detail
  // box for a question.
  EXPECT_TRUE(wizard.WaitFor([&]() -> HWND { return wizard.BoxOver(status, 0) == nullptr ? status : nullptr; }, 5000));
  EXPECT_EQ("", wizard.CloseStatus(status));
  EXPECT_EQ(1u, wizard.WaitExit());
  std::string log = stage.Log();
  EXPECT_NE(std::string::npos, log.find("IsConfigIniValid|")) << log;
  // First and last occurrence differ only if the call was logged at least twice, which fits the
  // two targets.
  EXPECT_NE(log.find("IsConfigIniValid|"), log.rfind("IsConfigIniValid|")) << "asked for both targets";
  EXPECT_FALSE(wizdrv::Exists(TempTree()));
}

// The title from the plug-in's answers goes into the welcome sentence, while the caption of the
// sheet stays "Farpush".
TEST(Pages, WelcomeTextCarriesTheProductTitle) {
  Stage stage = GoodStage("welcome");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  HWND page = Wizard::Page(sheet);
  EXPECT_EQ(
      "This program will guide you through the process of installing the TidewellXT Test Product on one or more "
      "remote computers.\n\nClick Cancel to quit Farpush program. To continue the remote installation click Next.",
      wizdrv::TextOf(GetDlgItem(page, 1011)));
  EXPECT_EQ("Farpush", wizdrv::TextOf(sheet));
  CancelWizard(wizard, sheet);
}

// The second case puts %s and %n into the plug-in's text and expects them back unchanged: the text
// must reach the box as plain text and not be used as a format string. With no text given, the
// wizard's own message names the computer.
TEST(Selection, PluginRefusalShowsItsTextOrTheDefaultMessage) {
  struct Case {
    const char* answers;
    const char* expected;
  } cases[] = {
      {"AllowInstallation=0\r\n", "Product cannot be installed to SERVER1 computer!"},
      {"AllowInstallation=0\r\nAllowErrText=No licence left for %s%n\r\n", "No licence left for %s%n"},
  };
  for (const auto& c : cases) {
    Stage stage = GoodStage("refused", c.answers);
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(stage));
    HWND sheet = wizard.WaitSheet();
    ASSERT_NE(nullptr, sheet);
    WalkToSelection(wizard, sheet);
    AddTarget(wizard, sheet, "SERVER1");
    HWND box = wizard.WaitMessageBox();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(c.expected, Wizard::MessageText(box));
    Wizard::Answer(box, IDOK);
    wizard.Settle();
    // A refused computer must leave no trace on the page: no row in the list, and Next (0x3024)
    // still disabled because there is nothing to install to.
    EXPECT_EQ(0, Wizard::ListCount(GetDlgItem(Wizard::Page(sheet), 1001)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, 0x3024)));
    CancelWizard(wizard, sheet);
  }
}

TEST(Selection, TypedNamesAreCheckedBeforeThePluginIsAsked) {
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // The size passed in counts the terminating null, so the whole buffer is offered.
  DWORD hostLen = sizeof(host);
  GetComputerNameA(host, &hostLen);
  // The name is typed in lower case, so the wizard has to compare it with the host's name without
  // regard to case. The cast to unsigned char keeps tolower defined for characters above 127.
  std::string lowerHost = host;
  for (char& ch : lowerHost) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  struct Case {
    std::string name;
    const char* expected;
  } cases[] = {
      {"", "Please enter the computer name."},
      {"DOM\\SERVER1", "A computer name cannot contain '\\'.\nPlease enter the computer name again."},
      {lowerHost, "Please do not enter your host computer as one of the farpush computers."},
  };
  Stage stage = GoodStage("typed");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  WalkToSelection(wizard, sheet);
  HWND page = Wizard::Page(sheet);
  for (const auto& c : cases) {
    // AddName only types and presses Add. AddTarget would go on to the logon dialog, which these
    // names must not reach.
    Wizard::AddName(page, c.name.c_str());
    HWND box = wizard.WaitMessageBox();
    ASSERT_NE(nullptr, box) << c.name;
    EXPECT_EQ(c.expected, Wizard::MessageText(box));
    Wizard::Answer(box, IDOK);
    wizard.Settle(100);
  }
  EXPECT_EQ(0, Wizard::ListCount(GetDlgItem(page, 1001)));
  // The log grows for as long as the stage lives, so this has to be checked before the valid names
  // below add their own AllowInstallation lines.
  EXPECT_EQ(std::string::npos, stage.Log().find("AllowInstallation"));

  // The same computer twice leaves one row, and the plug-in is asked both times.
  AddTarget(wizard, sheet, "SERVER1");
  AddTarget(wizard, sheet, "server1");
  EXPECT_EQ(1, Wizard::ListCount(GetDlgItem(page, 1001)));
  std::string log = stage.Log();
  EXPECT_NE(std::string::npos, log.find("AllowInstallation|SERVER1")) << log;
  EXPECT_NE(std::string::npos, log.find("AllowInstallation|server1")) << log;

  // Removing the last target leaves Back alone.
  SendMessageA(GetDlgItem(page, 1001), LB_SETCURSEL, 0, 0);
  // The button's command is posted straight to the page, with the same notification and control
  // handle that a click would bring. The row has to be selected first, as that selection is what
  // gets removed.
  PostMessageA(page, WM_COMMAND, MAKEWPARAM(1064, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1064)));
  wizard.Settle();
  EXPECT_EQ(0, Wizard::ListCount(GetDlgItem(page, 1001)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, 0x3024)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1064)));
  CancelWizard(wizard, sheet);
}

// SERVER2 is added before SERVER1, yet the settings list is expected to start with SERVER1: the
// rows come out sorted, not in the order of adding. The defaults are requested from the plug-in
// only when it has settings.
TEST(Settings, ButtonFollowsHasSettingsAndTheListShowsTargets) {
  for (int hasSettings : {0, 1}) {
    Stage stage = GoodStage("settings", "HasSettings=" + std::to_string(hasSettings) + "\r\n");
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(stage));
    HWND sheet = wizard.WaitSheet();
    ASSERT_NE(nullptr, sheet);
    WalkToSelection(wizard, sheet);
    AddTarget(wizard, sheet, "SERVER2");
    AddTarget(wizard, sheet, "SERVER1");
    ASSERT_EQ(2, Wizard::ListCount(GetDlgItem(Wizard::Page(sheet), 1001)));
    Wizard::Press(sheet, PSBTN_NEXT);
    ASSERT_EQ("settings", wizard.WaitPageKind(sheet, "settings"));
    wizard.Settle();
    HWND page = Wizard::Page(sheet);
    // Both sides are reduced to bool first, because IsWindowEnabled promises only a nonzero value,
    // not exactly 1.
    EXPECT_EQ(hasSettings != 0, IsWindowEnabled(GetDlgItem(page, 5)) != FALSE);
    std::string text = wizdrv::TextOf(GetDlgItem(page, 1013));
    std::string expected = "This is the list of the computers you selected for remote installation. ";
    if (hasSettings) expected += "Press Settings button to change the default configuration. ";
    EXPECT_EQ(expected, text);
    wizdrv::Snapshot(hasSettings ? "page-settings" : "page-settings-none");
    HWND list = GetDlgItem(page, 100);
    ASSERT_EQ(2, Wizard::ListCount(list));
    EXPECT_EQ("SERVER1\tC:\\Program Files\\TidewellXT", Wizard::ListText(list, 0));
    EXPECT_EQ("SERVER2\tC:\\Program Files\\TidewellXT", Wizard::ListText(list, 1));
    std::string log = stage.Log();
    EXPECT_EQ(hasSettings != 0, log.find("GetSilentConfigDefaults|") != std::string::npos) << log;
    CancelWizard(wizard, sheet);
  }
}

// CreateSilentConfigIni reports success with 0, so the answer 1 is the failing one. After a
// failure the row keeps its old path; after a success it takes the path the plug-in handed back,
// here D:\Elsewhere.
TEST(Settings, CreateSilentConfigIniResults) {
  struct Case {
    const char* variant;
    const char* answers;
    bool failed;
    const char* row;
  } cases[] = {
      {"testplug", "CreateSilentConfigIni=1\r\n", true, "SERVER1\tC:\\Program Files\\TidewellXT"},
      {"testplug_minimal", "", true, "SERVER1\tC:\\Program Files\\TidewellXT"},
      {"testplug", "CreateSilentConfigIni=0\r\nCreatedInstallationPath=D:\\Elsewhere\r\n", false,
       "SERVER1\tD:\\Elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + c.answers);
    Stage stage("createini");
    stage.Program();
    stage.Plugin(c.variant, "testplug.dll");
    stage.Ini("pushwiz.INI", "[Product]\r\nConfigDLL=testplug.dll\r\n");
    stage.Answers(std::string("Title=T\r\nHasSettings=1\r\nInstallationPath=C:\\Program Files\\TidewellXT\r\n") +
                  c.answers);
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(stage));
    HWND sheet = wizard.WaitSheet();
    ASSERT_NE(nullptr, sheet);
    ASSERT_TRUE(ToSettingsWith(wizard, sheet, "SERVER1"));
    HWND page = Wizard::Page(sheet);
    PostMessageA(page, WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 5)));
    if (c.failed) {
      HWND box = wizard.WaitMessageBox();
      ASSERT_NE(nullptr, box);
      EXPECT_EQ("Failed to create the configuration file!", Wizard::MessageText(box));
      Wizard::Answer(box, IDOK);
    }
    wizard.Settle();
    // In the successful case nothing has waited for a box so far, so this is the check that no
    // failure message came up. In the failing cases it shows that there was only one.
    EXPECT_EQ(nullptr, wizard.MessageBoxWindow());
    EXPECT_EQ(c.row, Wizard::ListText(GetDlgItem(page, 100), 0));
    if (std::string(c.variant) == "testplug") {
      std::string log = stage.Log();
      EXPECT_NE(std::string::npos, log.find("CreateSilentConfigIni|SERVER1|Administrator|Secret1|1|")) << log;
      // The folder is handed to this call with a trailing backslash. IsConfigIniValid gets the
      // same folder without one, as the Finish test checks, so the two calls must not be made to
      // share one string.
      EXPECT_NE(std::string::npos, log.find("\\Farpush\\SERVER1\\|0|C:\\Program Files\\TidewellXT")) << log;
    }
    CancelWizard(wizard, sheet);
  }
}

// Goes through Finish twice in one run: first refused, with the sheet staying on the settings
// page, then accepted. The %d in the plug-in's text must appear as it stands.
TEST(Finish, InvalidConfigurationStaysOnThePageThenAValidOneEnds) {
  Stage stage = GoodStage("finish", "HasSettings=1\r\nIsConfigIniValid=0\r\nValidErrText=Port %d is taken\r\n");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  ASSERT_TRUE(ToSettingsWith(wizard, sheet, "SERVER1"));
  Wizard::Press(sheet, PSBTN_FINISH);
  HWND box = wizard.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  wizdrv::Snapshot("finish-invalid");
  EXPECT_EQ(
      "Setup options for target SERVER1 are invalid!\nPlease press Settings button to change the current "
      "configuration.\nPort %d is taken",
      Wizard::MessageText(box));
  Wizard::Answer(box, IDOK);
  wizard.Settle();
  EXPECT_EQ("settings", Wizard::PageKind(Wizard::Page(sheet)));
  EXPECT_TRUE(IsWindowVisible(sheet));

  // The plug-in reads its answers at every call: now the configuration is valid.
  stage.Answers("Title=T\r\nHasSettings=1\r\nIsConfigIniValid=1\r\n");
  Wizard::Press(sheet, PSBTN_FINISH);
  // Closed at once: while the target is still in progress the dialog asks. A
  // loaded machine may let the first 3-second tick mark the unreachable target
  // failed first; then it closes without asking.
  std::string question = CloseStatusAndExit(wizard);
  if (!question.empty()) {
    EXPECT_EQ(
        "If you close this window before installation is complete, you will not be able to know the complete "
        "status. Do you want to close?",
        question);
  }
  std::string log = stage.Log();
  size_t at = log.find("IsConfigIniValid|");
  ASSERT_NE(std::string::npos, at);
  // Cuts out the first logged call, from its name up to the end of its line, so that the path is
  // not matched in some other entry.
  std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(std::string::npos, line.find("\\Farpush\\SERVER1|255")) << line;  // no trailing backslash
  EXPECT_FALSE(wizdrv::Exists(TempTree()));
}

// The status rows change only by messages. With the mailslot "status" held
// by this test, the wizard monitors nothing (message 57426 at start-up), its
// engine's failure arrives here, and the target stays in progress: closing
// asks every time, and No keeps the dialog.
TEST(Finish, ClosingWhileATargetIsInProgressAsksAndNoKeepsTheDialog) {
  // Releases the mailslot however the test ends, including an early return from a failed
  // assertion. Left open, it would keep later wizards from creating their own.
  struct Held {
    HANDLE handle;
    ~Held() {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);  // for the tests that follow
    }
  } slot{CreateMailslotA("\\\\.\\mailslot\\status", 0, 0, nullptr)};
  HANDLE held = slot.handle;
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  Stage stage = GoodStage("closeask");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  HWND box = wizard.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Unable to monitor the status of the remote instalation!", Wizard::MessageText(box));
  Wizard::Answer(box, IDOK);
  wizard.Settle();
  ASSERT_TRUE(ToSettingsWith(wizard, sheet, "SERVER1"));
  Wizard::Press(sheet, PSBTN_FINISH);
  HWND status = wizard.WaitStatusDialog();
  ASSERT_NE(nullptr, status);
  // The agent copy failed (SERVER1 is not there); the engine said so.
  char message[64] = {};
  DWORD got = 0;
  // The slot was created with a read timeout of 0, so this returns at once and fails if nothing is
  // waiting. It relies on the failure message having been written before the status dialog shows.
  // The bytes carry no terminator to rely on, so the string is built from the received length.
  EXPECT_TRUE(ReadFile(held, message, sizeof message - 1, &got, nullptr));
  EXPECT_EQ("SERVER1\\6\\3", std::string(message, got));
  const char kQuestion[] =
      "If you close this window before installation is complete, you will not be able to know the complete "
      "status. Do you want to close?";
  struct Close {
    UINT message;  // the Close button's command, or WM_CLOSE
    WPARAM wParam;
    int answer;
  } closes[] = {{WM_COMMAND, IDOK, IDNO}, {WM_CLOSE, 0, IDNO}, {WM_COMMAND, IDOK, IDYES}};
  for (const auto& close : closes) {
    PostMessageA(status, close.message, close.wParam, 0);
    // BoxOver is used instead of WaitMessageBox because the status dialog has a static 0xFFFF of
    // its own and would itself pass for a message box.
    box = wizard.BoxOver(status, 5000);
    ASSERT_NE(nullptr, box) << close.message;
    EXPECT_EQ(kQuestion, Wizard::MessageText(box));
    Wizard::Answer(box, close.answer);
    if (close.answer == IDNO) {
      // The answered box has to be gone before the next round, or BoxOver would find it again and
      // take it for the new question.
      EXPECT_TRUE(wizard.WaitFor([&]() -> HWND { return wizard.BoxOver(status, 0) == nullptr ? status : nullptr; },
                                 5000));
      wizard.Settle(3500);  // a tick of the dialog's timer passes: it still stays
      ASSERT_TRUE(IsWindow(status) && IsWindowVisible(status));
      std::vector<std::string> rows = Wizard::StatusRows(status);
      ASSERT_EQ(1u, rows.size());
      EXPECT_EQ("SERVER1|Administrator|C:\\Program Files\\TidewellXT|Installation in Progress", rows[0]);
    }
  }
  EXPECT_EQ(1u, wizard.WaitExit());
}

// The first case sets an invalid answer on purpose: if the plug-in were asked, Finish would be
// refused and no status dialog would come. The question returned on closing is ignored, because
// whether it comes depends on timing.
TEST(Finish, ValidityIsAskedOnlyWithSettingsAndDefaultsToValid) {
  struct Case {
    const char* variant;
    const char* answers;
    bool asked;
  } cases[] = {
      {"testplug", "HasSettings=0\r\nIsConfigIniValid=0\r\n", false},
      {"testplug_minimal", "HasSettings=1\r\n", false},  // not exported: every answer file is valid
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    Stage stage("finishplain");
    stage.Program();
    stage.Plugin(c.variant, "testplug.dll");
    stage.Ini("pushwiz.INI", "[Product]\r\nConfigDLL=testplug.dll\r\n");
    stage.Answers(std::string("Title=T\r\n") + c.answers);
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(stage));
    HWND sheet = wizard.WaitSheet();
    ASSERT_NE(nullptr, sheet);
    ASSERT_TRUE(ToSettingsWith(wizard, sheet, "SERVER1"));
    Wizard::Press(sheet, PSBTN_FINISH);
    CloseStatusAndExit(wizard);
    EXPECT_EQ(c.asked, stage.Log().find("IsConfigIniValid") != std::string::npos);
  }
}

TEST(Settings, DoubleClickWithoutSettingsStillAsksThePlugin) {
  Stage stage = GoodStage("dblclick", "HasSettings=0\r\nCreatedInstallationPath=D:\\Other\r\n");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  ASSERT_TRUE(ToSettingsWith(wizard, sheet, "SERVER1"));
  HWND page = Wizard::Page(sheet);
  HWND list = GetDlgItem(page, 100);
  // Counts the calls logged since the stage was made, so the expected numbers add up: 1 after the
  // mouse double-click, 2 after the notice. Searching on from at + 1 finds each later occurrence
  // once.
  auto calls = [&stage] {
    std::string log = stage.Log();
    int n = 0;
    for (size_t at = log.find("CreateSilentConfigIni|SERVER1|"); at != std::string::npos;
         at = log.find("CreateSilentConfigIni|SERVER1|", at + 1))
      ++n;
    return n;
  };
  // A double click on the row, as the mouse gives it: one call, not one per notice.
  Wizard::DoubleClickFirstRow(page);
  wizard.Settle();
  EXPECT_EQ(1, calls()) << stage.Log();
  // The column list's own notice of a double-click alone does the same.
  PostMessageA(page, WM_USER + 705, 0, 0);
  wizard.Settle();
  EXPECT_EQ(2, calls()) << stage.Log();
  // Without settings the row keeps the path that AllowInstallation gave.
  EXPECT_EQ("SERVER1\tC:\\Program Files\\TidewellXT", Wizard::ListText(list, 0));
  CancelWizard(wizard, sheet);
}

TEST(SystemMenu, AboutItemIsAddedOnceAndShowsTheAboutDialog) {
  Stage stage = GoodStage("sysmenu");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  // A captioned pop-up with the system menu and a minimise box, nothing to size
  // or maximise, no context help.
  LONG style = GetWindowLongA(sheet, GWL_STYLE);
  EXPECT_EQ(static_cast<LONG>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  EXPECT_EQ(0, GetWindowLongA(sheet, GWL_EXSTYLE) & (WS_EX_CONTEXTHELP | WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
  EXPECT_TRUE(IsWindowVisible(sheet));
  // The menu of another process cannot be read here: open the real system menu
  // and measure its pop-up, which grows with every item.
  auto openMenuHeight = [&]() -> int {
    PostMessageA(sheet, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    HWND popup = wizard.WaitFor([] { return FindWindowA("#32768", nullptr); }, 5000);
    if (popup == nullptr || !IsWindowVisible(popup)) return -1;
    wizard.Settle(200);
    RECT rect = {};
    GetWindowRect(popup, &rect);
    PostMessageA(sheet, WM_CANCELMODE, 0, 0);
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    DWORD start = GetTickCount();
    while (IsWindowVisible(popup) && GetTickCount() - start < 3000) Sleep(50);
    return rect.bottom - rect.top;
  };
  int first = openMenuHeight();
  ASSERT_GT(first, 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(first, openMenuHeight()) << "the menu grew at opening " << i + 2;

  // Move stays in the menu: Alt+Space and M start the wizard's move loop
  // (Escape ends it where it began). Without Move, M chooses nothing.
  RECT before = {};
  GetWindowRect(sheet, &before);
  const DWORD thread = GetWindowThreadProcessId(sheet, nullptr);
  auto moving = [thread]() -> HWND {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info) || (info.flags & GUI_INMOVESIZE) == 0) return nullptr;
    return info.hwndMoveSize;
  };
  PostMessageA(sheet, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  HWND menu = wizard.WaitFor([] { return FindWindowA("#32768", nullptr); }, 5000);
  ASSERT_NE(nullptr, menu);
  wizard.Settle(200);
  PostMessageA(menu, WM_CHAR, 'm', 0);
  HWND moved = wizard.WaitFor(moving, 5000);
  EXPECT_EQ(sheet, moved) << "M in the system menu did not start moving the wizard";
  if (moved == nullptr) {
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(sheet, WM_CANCELMODE, 0, 0);
  } else {
    PostMessageA(sheet, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(sheet, wizard.WaitFor([&]() -> HWND { return moving() == nullptr ? sheet : nullptr; }, 5000));
  }
  wizard.Settle(200);
  RECT after = {};
  GetWindowRect(sheet, &after);
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.top, after.top);
  EXPECT_FALSE(IsIconic(sheet));
  if (IsIconic(sheet)) ShowWindow(sheet, SW_RESTORE);

  auto aboutDialog = [&](DWORD ms) {
    return wizard.WaitFor(
        [&] {
          for (HWND wnd : wizard.Windows())
            if (wizdrv::TextOf(wnd) == "About Farpush") return wnd;
          return static_cast<HWND>(nullptr);
        },
        ms);
  };
  auto closeAbout = [&](HWND dialog) {
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    wizard.WaitFor([&]() -> HWND { return IsWindow(dialog) ? nullptr : sheet; }, 5000);
    wizard.Settle();
  };
  // The menu's last item is About: Up from the first item wraps round to it,
  // and Enter chooses it. Without the item this lands on another command.
  PostMessageA(sheet, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  HWND popup = wizard.WaitFor([] { return FindWindowA("#32768", nullptr); }, 5000);
  ASSERT_NE(nullptr, popup);
  wizard.Settle(200);
  PostMessageA(popup, WM_KEYDOWN, VK_UP, 0);
  PostMessageA(popup, WM_KEYDOWN, VK_RETURN, 0);
  HWND dialog = aboutDialog(5000);
  ASSERT_NE(nullptr, dialog) << "the last item of the system menu is not About";
  wizdrv::Snapshot("about");
  closeAbout(dialog);

  // The command alone shows it as well.
  PostMessageA(sheet, WM_SYSCOMMAND, 0x10, 0);
  dialog = aboutDialog(10000);
  ASSERT_NE(nullptr, dialog);
  closeAbout(dialog);

  // Closing through the system menu asks first; No keeps the wizard.
  PostMessageA(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
  HWND box = wizard.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(kConfirmExit, Wizard::MessageText(box));
  Wizard::Answer(box, IDNO);
  wizard.Settle();
  EXPECT_TRUE(IsWindow(sheet));
  PostMessageA(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
  box = wizard.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  Wizard::Answer(box, IDYES);
  EXPECT_EQ(1u, wizard.WaitExit());
}
