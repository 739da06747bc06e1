// The selection page of the real pushwiz.exe under Wine: names from every
// source checked, the logon and its errors, the list file, the network tree,
// and the targets kept when the page is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "select_driver.h"

using wizdrv::Stage;
using wizdrv::Wizard;

namespace {

// Compared as a whole, like the other message texts here, so a change of wording in the program
// has to be made in this file too.
const char kConfirmExit[] = "Do you really want to exit Farpush?";
// One text covers a wrong length, a forbidden character and a trailing dot. The backslash is not
// in its list because it gets a message of its own.
const char kBadName[] =
    "A computer name has 1 to 15 characters, none of them / : * ? \" < > |, and does not end in a dot.\nPlease "
    "enter the computer name again.";

// Sets up a program folder with the test plug-in, an INI that names it and default answers for it.
// The extra text lands behind the [Product] section, so a caller can open further sections such as
// [Servers] with it.
Stage SelectStage(const std::string& name, const std::string& ini = "") {
  Stage stage(name);
  stage.Program();
  stage.Plugin("testplug", "testplug.dll");
  stage.Ini("pushwiz.INI", "[Product]\r\nConfigDLL=testplug.dll\r\n" + ini);
  stage.Answers("Title=TidewellXT Test Product\r\nInstallationPath=C:\\Program Files\\TidewellXT\r\n");
  return stage;
}

// Ends the wizard through its exit question and expects exit code 1. A failed ASSERT leaves just
// this helper, not the test that called it.
void CancelWizard(Wizard& wizard, HWND sheet) {
  Wizard::Press(sheet, PSBTN_CANCEL);
  HWND box = wizard.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(kConfirmExit, Wizard::MessageText(box));
  Wizard::Answer(box, IDYES);
  EXPECT_EQ(1u, wizard.WaitExit());
}

// Presses Next at most three times until the selection page shows, and asks for the current page
// anew on each round because it changes with every press. Null stands for a failed start, a
// missing sheet or a page never reached, so callers must assert on the result before using it.
HWND ToSelection(Wizard& wizard, const Stage& stage) {
  if (!wizard.Start(stage)) return nullptr;
  HWND sheet = wizard.WaitSheet();
  if (sheet == nullptr) return nullptr;
  for (int i = 0; i < 3 && Wizard::PageKind(Wizard::Page(sheet)) != "selection"; ++i) {
    Wizard::Press(sheet, PSBTN_NEXT);
    wizard.Settle(200);
  }
  return Wizard::PageKind(Wizard::Page(sheet)) == "selection" ? sheet : nullptr;
}

// Waits for a message box, presses the given button and returns the text. When no box comes, the
// placeholder text makes the caller's comparison fail readably instead of working on a null
// window.
std::string AnswerBox(Wizard& wizard, int button = IDOK) {
  HWND box = wizsel::WaitMessageBox(wizard);
  if (box == nullptr) return "(no message)";
  std::string text = Wizard::MessageText(box);
  Wizard::Answer(box, button);
  wizard.Settle(100);
  return text;
}

// Keeps the order of the list box, so comparing the result checks the sorting as well as the
// names.
std::vector<std::string> Rows(HWND list) {
  std::vector<std::string> rows;
  for (int i = 0; i < Wizard::ListCount(list); ++i) rows.push_back(Wizard::ListText(list, i));
  return rows;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// GetTempPathA returns a path that ends in a backslash, so the folder name is appended directly.
// The tests look below it for one folder per added computer.
std::string TempTree() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + "Farpush";
}

}  // namespace

TEST(SelectionNames, EverySourceOfANameIsChecked) {
  std::string lowerHost = rig::ThisComputer();
  // The lower-cased host name is caught only by a comparison that ignores case. The inner cast is
  // needed because tolower is undefined for negative char values.
  for (char& ch : lowerHost) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"", "Please enter the computer name."},
      {"   ", "Please enter the computer name."},
      {"..\\WINDOWS", "A computer name cannot contain '\\'.\nPlease enter the computer name again."},
      // WM_SETTEXT passes the edit's limit of 15.
      {"ABCDEFGHIJKLMNOP", kBadName},
      {"..", kBadName},
      {"...", kBadName},
      {"SELFAR1.", kBadName},  // would share the folder of SELFAR1
      {"A:B", kBadName},
      {"A\tB", kBadName},
      {lowerHost, "Please do not enter your host computer as one of the farpush computers."},
  };
  Stage stage = SelectStage("select_names");
  Wizard wizard;
  HWND sheet = ToSelection(wizard, stage);
  ASSERT_NE(nullptr, sheet);
  HWND page = Wizard::Page(sheet);
  for (const auto& c : cases) {
    Wizard::AddName(page, c.name.c_str());
    EXPECT_EQ(c.expected, AnswerBox(wizard)) << "[" << c.name << "]";
    // A bad name has to be stopped before the account is asked for, so no logon dialog may follow
    // the message.
    EXPECT_EQ(nullptr, wizsel::LogonDialog(wizard)) << c.name;
  }
  EXPECT_EQ(0, Wizard::ListCount(GetDlgItem(page, 1001)));
  // The plug-in must not have been consulted about any of the rejected names.
  EXPECT_EQ(std::string::npos, stage.Log().find("AllowInstallation"));
  // Typing stops at 15 characters.
  SetWindowTextA(GetDlgItem(page, 3094), "");
  // Typed characters do go through the edit's limit, unlike text set by message: 18 letters are
  // sent and the first 15 stay.
  rig::gui::Type(GetDlgItem(page, 3094), "ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ("ABCDEFGHIJKLMNO", rig::gui::Text(GetDlgItem(page, 3094)));
  CancelWizard(wizard, sheet);
}

TEST(SelectionLogon, WrongAccountAndUnreachableComputerAskAgain) {
  Stage stage = SelectStage("select_logon");
  // Declared before the wizard and therefore destroyed after it, so the computers stay described
  // for as long as the program runs.
  wizsel::Network network;
  network.Computer("SELFAR1");
  Wizard wizard;
  HWND sheet = ToSelection(wizard, stage);
  ASSERT_NE(nullptr, sheet);
  HWND page = Wizard::Page(sheet);
  HWND list = GetDlgItem(page, 1001);

  // The dialog: the computer's name, "Administrator" to start with, OK only with a user.
  Wizard::AddName(page, "SELFAR1");
  HWND logon = wizsel::WaitLogon(wizard);
  ASSERT_NE(nullptr, logon);
  EXPECT_EQ("SELFAR1", rig::gui::Text(GetDlgItem(logon, 3094)));
  EXPECT_EQ("Administrator", rig::gui::Text(GetDlgItem(logon, 1036)));
  EXPECT_TRUE(rig::gui::IsEnabled(GetDlgItem(logon, 1010)));
  SetWindowTextA(GetDlgItem(logon, 1036), "");
  // The change is also reported by hand. SendMessageA returns after the dialog has handled it, so
  // the state of OK can be read on the next line.
  SendMessageA(logon, WM_COMMAND, MAKEWPARAM(1036, EN_CHANGE), (LPARAM)GetDlgItem(logon, 1036));
  EXPECT_FALSE(rig::gui::IsEnabled(GetDlgItem(logon, 1010)));
  // 48 characters are typed and the last, the "x", must be dropped.
  std::string user47(47, 'u');
  rig::gui::Type(GetDlgItem(logon, 1036), user47 + "x");
  EXPECT_EQ(user47, rig::gui::Text(GetDlgItem(logon, 1036)));
  EXPECT_TRUE(rig::gui::IsEnabled(GetDlgItem(logon, 1010)));

  // A wrong password: the logon failure, then the dialog again with the last user.
  wizsel::Logon(logon, "Administrator", "wrong");
  EXPECT_EQ("Cannot connect to remote machine SELFAR1.\nLogon failure: unknown username or bad password.",
            AnswerBox(wizard));
  // The dialog comes back by itself once the message is answered; Add is not pressed again.
  logon = wizsel::WaitLogon(wizard);
  ASSERT_NE(nullptr, logon);
  EXPECT_EQ("Administrator", rig::gui::Text(GetDlgItem(logon, 1036)));
  wizsel::Logon(logon, "Administrator", wizsel::kAdminPassword);
  EXPECT_TRUE(wizsel::WaitAfterAdd(wizard, list, 0));
  EXPECT_EQ(std::vector<std::string>{"SELFAR1"}, Rows(list));
  // An accepted computer gets its own folder in the temporary tree.
  EXPECT_TRUE(wizdrv::Exists(TempTree() + "\\SELFAR1"));
  std::string log = stage.Log();
  // The plug-in receives the computer together with the account and password of the attempt that
  // worked, not those of the failed one before it.
  EXPECT_NE(std::string::npos, log.find("AllowInstallation|SELFAR1|Administrator|Secret1|255|")) << log;

  // A computer the network does not know: its own reason, not a bad password.
  Wizard::AddName(page, "SELNOSUCH");
  logon = wizsel::WaitLogon(wizard);
  ASSERT_NE(nullptr, logon);
  wizsel::Logon(logon, "Administrator", "x");
  // Only the first line is compared exactly. The second carries the reason for the failure, and
  // here it just must not be the one for a bad password.
  std::string text = AnswerBox(wizard);
  EXPECT_EQ(0u, text.find("Cannot connect to remote machine SELNOSUCH.\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("Logon failure")) << text;
  // Cancel ends the attempt without a further question.
  logon = wizsel::WaitLogon(wizard);
  ASSERT_NE(nullptr, logon);
  wizsel::CancelLogon(logon);
  // A further question would need a moment to appear, so the check that there is none has to come
  // after this pause.
  wizard.Settle();
  EXPECT_EQ(nullptr, wizsel::MessageBoxWindow(wizard));
  EXPECT_EQ(std::vector<std::string>{"SELFAR1"}, Rows(list));
  CancelWizard(wizard, sheet);
}

// The blanks around the file name in the INI are deliberate: the setting has to be trimmed before
// the file is opened.
TEST(SelectionList, ListFileOffersCheckedNamesAndHidesTheTree) {
  Stage stage = SelectStage("select_listfile", "[Servers]\r\nFileName= servers.txt \r\n");
  // Three lines hold usable names, one of them padded with blanks. The rest are empty, dots, a
  // name with a trailing dot, one of 21 characters, one of 600 and one with a bar. Overlong lines
  // must vanish whole: a piece cut to 15 characters would show up as an extra row below.
  stage.Ini("servers.txt", "  SELFAR2 \r\nSELFAR3\r\n\r\nSELFAR4\r\n..\r\n...\r\nSELFAR2.\r\n"
                           "THISNAMEISMUCHTOOLONG\r\n" + std::string(600, 'X') + "\r\nA|B\r\n");
  wizsel::Network network;
  network.Computer("SELFAR2");
  Wizard wizard;
  HWND sheet = ToSelection(wizard, stage);
  ASSERT_NE(nullptr, sheet);
  HWND page = Wizard::Page(sheet);
  HWND offered = GetDlgItem(page, 1002);
  EXPECT_EQ((std::vector<std::string>{"SELFAR2", "SELFAR3", "SELFAR4"}), Rows(offered));
  EXPECT_TRUE(IsWindowVisible(offered));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 1004)));

  // A double-click on an offered row adds it.
  SendMessageA(offered, LB_SETCURSEL, 0, 0);
  // LB_SETCURSEL notifies nobody, so the double-click is reported by hand. It is posted because
  // the page answers with a modal logon dialog, and a sent message would not return until that
  // dialog closed.
  PostMessageA(page, WM_COMMAND, MAKEWPARAM(1002, LBN_DBLCLK), (LPARAM)offered);
  HWND logon = wizsel::WaitLogon(wizard);
  ASSERT_NE(nullptr, logon);
  EXPECT_EQ("SELFAR2", rig::gui::Text(GetDlgItem(logon, 3094)));
  wizsel::Logon(logon, "Administrator", wizsel::kAdminPassword);
  HWND list = GetDlgItem(page, 1001);
  EXPECT_TRUE(wizsel::WaitAfterAdd(wizard, list, 0));
  EXPECT_EQ(std::vector<std::string>{"SELFAR2"}, Rows(list));
  CancelWizard(wizard, sheet);
}

TEST(SelectionTree, ExpandsToDomainsAndServersAndAddsAServer) {
  Stage stage = SelectStage("select_tree");
  wizsel::Network network;
  // SELHIDDEN exists in the network but is kept out of browsing, so the tree must not list it
  // although it could be reached by name.
  network.Computer("SELFAR5").Computer("SELFAR6").Computer("SELHIDDEN", /*browse=*/false);
  Wizard wizard;
  HWND sheet = ToSelection(wizard, stage);
  ASSERT_NE(nullptr, sheet);
  HWND page = Wizard::Page(sheet);
  HWND tree = GetDlgItem(page, 1004);
  EXPECT_TRUE(IsWindowVisible(tree));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 1002)));
  HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  ASSERT_NE(nullptr, root);
  // Nothing below the root may be listed before it is expanded.
  EXPECT_EQ(std::vector<std::string>{"Microsoft Windows Network"}, rig::gui::Rows(tree));

  SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
  wizard.Settle(100);
  // The domain's item is needed as the parent for the next expansion, so the test stops here if
  // the first one produced no child.
  HTREEITEM domain = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)root));
  ASSERT_NE(nullptr, domain);
  std::vector<std::string> rows = rig::gui::Rows(tree);
  EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), wizsel::kDomain));
  // The domain can be expanded in turn; its servers cannot.
  SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(domain));
  wizard.Settle(100);
  rows = rig::gui::Rows(tree);
  EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "SELFAR5"));
  EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "SELFAR6"));
  EXPECT_EQ(rows.end(), std::find(rows.begin(), rows.end(), "SELHIDDEN"));
  // The first child is SELFAR5, the name expected in the edit further down.
  HTREEITEM server = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)domain));
  ASSERT_NE(nullptr, server);
  EXPECT_EQ(nullptr, reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)server)));

  // Selecting a server puts its name into the edit; Add takes it.
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(server));
  wizard.Settle(100);
  EXPECT_EQ("SELFAR5", rig::gui::Text(GetDlgItem(page, 3094)));
  // Posted, not sent, since Add opens the modal logon dialog and the test has to go on to answer
  // it.
  PostMessageA(page, WM_COMMAND, MAKEWPARAM(1063, BN_CLICKED), (LPARAM)GetDlgItem(page, 1063));
  HWND logon = wizsel::WaitLogon(wizard);
  ASSERT_NE(nullptr, logon);
  wizsel::Logon(logon, "Administrator", wizsel::kAdminPassword);
  EXPECT_TRUE(wizsel::WaitAfterAdd(wizard, GetDlgItem(page, 1001), 0));

  // Collapsing (as the user does: TVM_EXPAND notifies only the first time)
  // drops the servers and leaves the domain expandable.
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(domain));
  SendMessageA(tree, WM_KEYDOWN, VK_LEFT, 0);
  wizard.Settle(100);
  // Two servers were listed before, so a single child without a sibling shows that they are gone.
  // Some child has to remain, because a tree item without children cannot be expanded again.
  HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)domain));
  ASSERT_NE(nullptr, child);
  EXPECT_EQ(nullptr, reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)child)));
  CancelWizard(wizard, sheet);
}

TEST(SelectionTargets, BackAndNextKeepOrderAndRemovingTheLastEmptiesTheArray) {
  Stage stage = SelectStage("select_targets");
  Wizard wizard;
  HWND sheet = ToSelection(wizard, stage);
  ASSERT_NE(nullptr, sheet);
  // Added in reverse order on purpose: SELFAR8 goes in first, yet the list must show SELFAR7 above
  // it. AddTarget returns nothing, so a failed attempt would show up in the row check below.
  wizsel::AddTarget(wizard, sheet, "SELFAR8");
  wizsel::AddTarget(wizard, sheet, "SELFAR7");
  HWND page = Wizard::Page(sheet);
  EXPECT_EQ((std::vector<std::string>{"SELFAR7", "SELFAR8"}), Rows(GetDlgItem(page, 1001)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, 0x3024)));

  // Next, Back: the same rows from the target array.
  Wizard::Press(sheet, PSBTN_NEXT);
  ASSERT_EQ("settings", wizard.WaitPageKind(sheet, "settings"));
  Wizard::Press(sheet, PSBTN_BACK);
  ASSERT_EQ("selection", wizard.WaitPageKind(sheet, "selection"));
  // The page and its list are looked up again after each change of page instead of trusting the
  // earlier handles.
  page = Wizard::Page(sheet);
  HWND list = GetDlgItem(page, 1001);
  EXPECT_EQ((std::vector<std::string>{"SELFAR7", "SELFAR8"}), Rows(list));
  // Next again: the records kept their installation paths.
  Wizard::Press(sheet, PSBTN_NEXT);
  ASSERT_EQ("settings", wizard.WaitPageKind(sheet, "settings"));
  wizard.Settle(200);
  HWND settings = GetDlgItem(Wizard::Page(sheet), 100);
  ASSERT_EQ(2, Wizard::ListCount(settings));
  // The path is the InstallationPath answer given in SelectStage. Finding it after going back and
  // forth shows that rebuilding the rows did not reset the records behind them.
  EXPECT_EQ("SELFAR7\tC:\\Program Files\\TidewellXT", Wizard::ListText(settings, 0));
  EXPECT_EQ("SELFAR8\tC:\\Program Files\\TidewellXT", Wizard::ListText(settings, 1));
  Wizard::Press(sheet, PSBTN_BACK);
  ASSERT_EQ("selection", wizard.WaitPageKind(sheet, "selection"));
  page = Wizard::Page(sheet);
  list = GetDlgItem(page, 1001);

  // Removing both: Next and Remove disabled, folders gone, and the array is
  // empty at once (Back and Next again find no target).
  for (int i = 0; i < 2; ++i) {
    // Row 0 is right both times, since the second computer moves up once the first is removed.
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    PostMessageA(page, WM_COMMAND, MAKEWPARAM(1064, BN_CLICKED), (LPARAM)GetDlgItem(page, 1064));
    wizard.Settle(100);
  }
  EXPECT_EQ(0, Wizard::ListCount(list));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, 0x3024)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1064)));
  EXPECT_FALSE(wizdrv::Exists(TempTree() + "\\SELFAR7"));
  EXPECT_FALSE(wizdrv::Exists(TempTree() + "\\SELFAR8"));
  // Leaving the page and returning fills the list from the target array again, so a record left
  // behind there would reappear as a row.
  Wizard::Press(sheet, PSBTN_BACK);
  wizard.Settle(200);
  Wizard::Press(sheet, PSBTN_NEXT);
  ASSERT_EQ("selection", wizard.WaitPageKind(sheet, "selection"));
  EXPECT_EQ(0, Wizard::ListCount(GetDlgItem(Wizard::Page(sheet), 1001)));
  CancelWizard(wizard, sheet);
}

TEST(SelectionPlugin, RefusalAddsNothingAndAnotherTryStillAsks) {
  Stage stage = SelectStage("select_refuse");
  // The plug-in now refuses each computer, and its own text is what the user should see.
  stage.Answers("AllowInstallation=0\r\nAllowErrText=No licence for this one\r\n");
  Wizard wizard;
  HWND sheet = ToSelection(wizard, stage);
  ASSERT_NE(nullptr, sheet);
  // Returns as soon as the refusal appears and leaves the box open, which is why AnswerBox can
  // still read it on the next line.
  wizsel::AddTarget(wizard, sheet, "SELFAR9");
  EXPECT_EQ("No licence for this one", AnswerBox(wizard));
  EXPECT_EQ(0, Wizard::ListCount(GetDlgItem(Wizard::Page(sheet), 1001)));
  EXPECT_EQ(nullptr, wizsel::LogonDialog(wizard));
  // The refused computer must leave no folder behind in the temporary tree.
  EXPECT_FALSE(wizdrv::Exists(TempTree() + "\\SELFAR9"));
  CancelWizard(wizard, sheet);
}

TEST(SelectionList, WithDiscoveryTheEditCompletesFromTheOfferedList) {
  Stage stage = SelectStage("select_complete", "[Servers]\r\nFileName=servers.txt\r\n");
  // Completion is tested with discovery switched on in the plug-in's answers.
  stage.Answers("Title=T\r\nUsesDiscovery=1\r\n");
  stage.Ini("servers.txt", "SELFAR2\r\nSELFAR3\r\nOTHER1\r\n");
  Wizard wizard;
  HWND sheet = ToSelection(wizard, stage);
  ASSERT_NE(nullptr, sheet);
  HWND page = Wizard::Page(sheet);
  HWND edit = GetDlgItem(page, 3094);
  HWND offered = GetDlgItem(page, 1002);
  // OTHER1 is last in the file but first in the sorted list, so SELFAR2 is row 1 and SELFAR3 row 2
  // in the checks below.
  ASSERT_EQ((std::vector<std::string>{"OTHER1", "SELFAR2", "SELFAR3"}), Rows(offered));

  // One lower-case letter is enough: the first matching row supplies the rest of the name and its
  // spelling.
  rig::gui::Type(edit, "s");
  EXPECT_EQ("SELFAR2", rig::gui::Text(edit));
  EXPECT_EQ(1, rig::gui::SelectedRow(offered));
  // The low word is the start of the selection and the high word its end. From 1 to 7 covers the
  // completed "ELFAR2", so the next key typed replaces the suggestion and keeps the "s".
  DWORD sel = static_cast<DWORD>(SendMessageA(edit, EM_GETSEL, 0, 0));
  EXPECT_EQ(1u, LOWORD(sel));
  EXPECT_EQ(7u, HIWORD(sel));

  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("selfar3"));
  EXPECT_EQ("SELFAR3", rig::gui::Text(edit));
  EXPECT_EQ(2, rig::gui::SelectedRow(offered));
  // Without a match the text stays as entered and the earlier row selection is cleared.
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("zz"));
  EXPECT_EQ("zz", rig::gui::Text(edit));
  EXPECT_EQ(-1, rig::gui::SelectedRow(offered));
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("o"));
  EXPECT_EQ("OTHER1", rig::gui::Text(edit));
  // An empty text is a prefix of every name, yet it must select nothing; otherwise the edit could
  // not be cleared.
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  EXPECT_EQ(-1, rig::gui::SelectedRow(offered));
  CancelWizard(wizard, sheet);
}

TEST(SelectionLogon, CredentialsConflictAsksAndNoAsksForTheAccountAgain) {
  Stage stage = SelectStage("select_conflict");
  // The plug-in keeps a connection on the first logon's session.
  stage.Answers("Title=TidewellXT Test Product\r\nKeepShare=DATA\r\n");
  wizsel::Network network;
  network.Computer("SELFARC");
  network.net().AddShare("SELFARC", "DATA", wizsel::ShareFolder("SELFARC_DATA"));
  // This account is valid too, so the trouble below comes from the session that is still open and
  // not from a bad password. Windows refuses a second set of credentials for a server while a
  // connection under another account exists.
  network.net().AddAccount("SELFARC", "other", "OtherPw", /*admin=*/true);
  Wizard wizard;
  HWND sheet = ToSelection(wizard, stage);
  ASSERT_NE(nullptr, sheet);
  HWND page = Wizard::Page(sheet);
  HWND list = GetDlgItem(page, 1001);
  // Added by hand: the driver's own description would replace this one.
  Wizard::AddName(page, "SELFARC");
  HWND logon = wizsel::WaitLogon(wizard);
  ASSERT_NE(nullptr, logon);
  wizsel::Logon(logon, "Administrator", wizsel::kAdminPassword);
  ASSERT_TRUE(wizsel::WaitAfterAdd(wizard, list, 0));
  // Asserted, because without a connection that is really held there is no conflict and the rest
  // of the test would prove nothing.
  ASSERT_NE(std::string::npos, stage.Log().find("KeepShare|\\\\SELFARC\\DATA|0")) << stage.Log();

  // Another account while that session lives: the question, No asks again.
  wizard.Settle();
  Wizard::AddName(page, "SELFARC");
  logon = wizsel::WaitLogon(wizard);
  ASSERT_NE(nullptr, logon);
  wizsel::Logon(logon, "other", "OtherPw");
  // The product name in the question is the Title from the plug-in's answers.
  const std::string question =
      "To install the TidewellXT Test Product successfully, the existing credentials must have administrative "
      "equivalent rights. If not, please disconnect and try again. Press Yes to continue with existing credentials.";
  EXPECT_EQ(question, AnswerBox(wizard, IDNO));
  logon = wizsel::WaitLogon(wizard);
  ASSERT_NE(nullptr, logon);
  // The dialog starts with the account just tried, not with the default "Administrator".
  EXPECT_EQ("other", rig::gui::Text(GetDlgItem(logon, 1036)));
  // The same logon meets the same conflict, so the question comes a second time and can now be
  // answered with Yes.
  wizsel::Logon(logon, "other", "OtherPw");
  // Yes goes on with the existing session: the plug-in is asked, one row stays.
  EXPECT_EQ(question, AnswerBox(wizard, IDYES));
  wizard.Settle();
  EXPECT_EQ(nullptr, wizsel::LogonDialog(wizard));
  EXPECT_EQ(nullptr, wizsel::MessageBoxWindow(wizard));
  // The computer was already a target, so adding it again must not create a second row.
  EXPECT_EQ(std::vector<std::string>{"SELFARC"}, Rows(list));
  // Although the existing session is used, the plug-in is given the account that was typed last.
  EXPECT_NE(std::string::npos, stage.Log().find("AllowInstallation|SELFARC|other|OtherPw|")) << stage.Log();
  CancelWizard(wizard, sheet);
}

// A computer named like the short (8.3) name of another target's folder gets
// no folder of its own: its Add gives no defaults into the other's folder, its
// settings and its check at Finish do not use it, and its Remove leaves it.
TEST(SelectionTargets, AShortNameNeverReachesAnotherTargetsFolder) {
  Stage stage = SelectStage("select_short");
  stage.Answers("Title=TidewellXT Test Product\r\nInstallationPath=C:\\Program Files\\TidewellXT\r\nHasSettings=1\r\n");
  Wizard wizard;
  HWND sheet = ToSelection(wizard, stage);
  ASSERT_NE(nullptr, sheet);
  wizsel::AddTarget(wizard, sheet, "SELFARLONGNAME1");
  const std::string folder = TempTree() + "\\SELFARLONGNAME1";
  ASSERT_TRUE(wizdrv::Exists(folder));
  const std::string answers = folder + "\\answers.ini";
  wizdrv::WriteText(answers, "[Mine]\r\nOwner=SELFARLONGNAME1\r\n");
  ASSERT_TRUE(wizdrv::Exists(answers));
  char shortPath[MAX_PATH] = {};
  ASSERT_NE(0u, GetShortPathNameA(folder.c_str(), shortPath, MAX_PATH));
  const std::string alias = strrchr(shortPath, '\\') + 1;
  ASSERT_NE(std::string::npos, alias.find('~')) << shortPath;

  wizsel::AddTarget(wizard, sheet, alias.c_str());
  HWND page = Wizard::Page(sheet);
  HWND list = GetDlgItem(page, 1001);
  std::vector<std::string> rows = Rows(list);
  ASSERT_EQ(2u, rows.size());
  EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), alias));
  std::string log = stage.Log();
  EXPECT_NE(std::string::npos, log.find("GetSilentConfigDefaults|" + folder + "\\|SELFARLONGNAME1|")) << log;
  EXPECT_NE(std::string::npos, log.find("AllowInstallation|" + alias + "|")) << log;
  EXPECT_EQ(1, Count(log, "GetSilentConfigDefaults|")) << log;

  // Settings of the alias: no folder to prepare; Finish: its options are invalid.
  Wizard::Press(sheet, PSBTN_NEXT);
  ASSERT_EQ("settings", wizard.WaitPageKind(sheet, "settings"));
  wizard.Settle(200);
  HWND settingsPage = Wizard::Page(sheet);
  HWND settings = Wizard::RowsOf(GetDlgItem(settingsPage, 100));
  int aliasRow = -1;
  for (int i = 0; i < Wizard::ListCount(settings); ++i)
    if (Wizard::ListText(settings, i).find(alias + "\t") == 0) aliasRow = i;
  ASSERT_NE(-1, aliasRow);
  SendMessageA(settings, LB_SETCURSEL, aliasRow, 0);
  PostMessageA(settingsPage, WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), (LPARAM)GetDlgItem(settingsPage, 5));
  EXPECT_EQ("Failed to create the configuration file!", AnswerBox(wizard));
  Wizard::Press(sheet, PSBTN_FINISH);
  EXPECT_EQ("Setup options for target " + alias +
                " are invalid!\nPlease press Settings button to change the current configuration.",
            AnswerBox(wizard));
  log = stage.Log();
  EXPECT_EQ(std::string::npos, log.find("CreateSilentConfigIni|" + alias + "|")) << log;
  EXPECT_EQ(std::string::npos, log.find("IsConfigIniValid|" + TempTree() + "\\" + alias + "|")) << log;
  EXPECT_EQ("[Mine]\r\nOwner=SELFARLONGNAME1\r\n", wizdrv::ReadText(answers));

  // Removing the alias leaves the other target's folder; removing that one
  // takes it.
  Wizard::Press(sheet, PSBTN_BACK);
  ASSERT_EQ("selection", wizard.WaitPageKind(sheet, "selection"));
  page = Wizard::Page(sheet);
  list = GetDlgItem(page, 1001);
  for (const std::string& name : {alias, std::string("SELFARLONGNAME1")}) {
    int row = -1;
    rows = Rows(list);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i] == name) row = static_cast<int>(i);
    ASSERT_NE(-1, row) << name;
    SendMessageA(list, LB_SETCURSEL, row, 0);
    PostMessageA(page, WM_COMMAND, MAKEWPARAM(1064, BN_CLICKED), (LPARAM)GetDlgItem(page, 1064));
    wizard.Settle(100);
    EXPECT_EQ(name == alias, wizdrv::Exists(answers)) << "after removing " << name;
  }
  CancelWizard(wizard, sheet);
}
