// The real pushwiz.exe with a product that uses discovery, under Wine: the
// stand-in TWDiscoverySvc in this prefix, the stand-in engine bound through
// beaconlink from the program's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plain_user.h"
#include "service_fixture.h"
#include "wizard_driver.h"

using wizdrv::Stage;
using wizdrv::Wizard;
using namespace wizdisc;

namespace {

const char kWaitStart[] = "Please wait until Discovery service started...";
const char kWaitShutdown[] = "Please wait until Discovery service shutdown...";
const int kWaitText = 1025;
const int kOfferedList = 1002;
const int kNetTree = 1004;

Stage DiscoveryStage(const std::string& name) {
  Stage stage(name);
  stage.Program();
  stage.Plugin("testplug", "testplug.dll");
  CopyFileA(RIG_BIN_DIR "\\beaconlink.dll", stage.Path("beaconlink.dll").c_str(), FALSE);
  stage.Ini("pushwiz.INI", "[Product]\r\nConfigDLL=testplug.dll\r\n");
  stage.Answers("Title=TidewellXT Test Product\r\nInstallationPath=C:\\Program Files\\TidewellXT\r\n"
                "UsesDiscovery=1\r\n");
  return stage;
}

// The wizard's wait dialog: a dialog with the text 1025 and no sheet buttons.
HWND WaitDialog(const Wizard& wizard) {
  for (HWND wnd : wizard.Windows())
    if (wizdrv::ClassOf(wnd) == "#32770" && GetDlgItem(wnd, kWaitText) != nullptr && GetDlgItem(wnd, 0x3024) == nullptr)
      return wnd;
  return nullptr;
}

void Cancel(Wizard& wizard, HWND sheet) {
  Wizard::Press(sheet, PSBTN_CANCEL);
  HWND box = wizard.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  Wizard::Answer(box, IDYES);
}

void WalkToSelection(HWND sheet) {
  for (int i = 0; i < 3 && Wizard::PageKind(Wizard::Page(sheet)) != "selection"; ++i) {
    std::string before = Wizard::PageKind(Wizard::Page(sheet));
    Wizard::Press(sheet, PSBTN_NEXT);
    DWORD start = GetTickCount();
    while (Wizard::PageKind(Wizard::Page(sheet)) == before && GetTickCount() - start < 5000) Sleep(50);
  }
}

}  // namespace

TEST(WizardDiscovery, StartsTheServiceOffersItsServersAndShutsItDownAtClose) {
  InstallService(2000, 3000);
  RegisterEngine(kFakeEngine);
  PresetFakeEngine(kTableMixed, TRUE);
  Stage stage = DiscoveryStage("disc_started");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));

  // The sheet stays hidden behind the start wait until the service runs.
  HWND wait = wizard.WaitFor([&] { return WaitDialog(wizard); });
  ASSERT_NE(nullptr, wait);
  EXPECT_EQ(kWaitStart, wizdrv::TextOf(GetDlgItem(wait, kWaitText)));
  EXPECT_EQ(nullptr, wizard.Sheet());
  HWND sheet = wizard.WaitSheet(30000);
  ASSERT_NE(nullptr, sheet);
  EXPECT_EQ((DWORD)SERVICE_RUNNING, ServiceState());
  EXPECT_FALSE(IsWindow(wait));

  // The offered list: the servers of product codes 24, 25 and 32.
  WalkToSelection(sheet);
  ASSERT_EQ("selection", Wizard::PageKind(Wizard::Page(sheet)));
  HWND offered = GetDlgItem(Wizard::Page(sheet), kOfferedList);
  ASSERT_NE(nullptr, offered);
  std::vector<std::string> names;
  for (int i = 0; i < Wizard::ListCount(offered); ++i) names.push_back(Wizard::ListText(offered, i));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"ALPHA", "CHARLIE", "DELTA", "ECHOFIFTEENCHAR"}), names);

  // Close: the sheet hides behind the shut-down wait, the wizard asks the
  // service it started to shut down, and ends only once the service stopped.
  Cancel(wizard, sheet);
  HWND down = wizard.WaitFor([&] { return WaitDialog(wizard); });
  ASSERT_NE(nullptr, down);
  EXPECT_EQ(kWaitShutdown, wizdrv::TextOf(GetDlgItem(down, kWaitText)));
  EXPECT_FALSE(IsWindowVisible(sheet));
  EXPECT_EQ(1u, wizard.WaitExit(30000));
  EXPECT_EQ((DWORD)SERVICE_STOPPED, ServiceState());
}

// With the service running nothing is started or stopped. The size of the
// table decides between the list and the tree: five computers of which none is
// a push target show the list empty and the tree hidden; an empty table shows
// the tree.
TEST(WizardDiscovery, RunningServiceIsNotTouched) {
  struct Case {
    const char* name;
    int table;
    bool treeShown;
  } cases[] = {
      {"disc_running", kTableNoTargets, false},
      {"disc_emptytable", kTableEmpty, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallService(0);
    StartServiceNow();
    RegisterEngine(kFakeEngine);
    PresetFakeEngine(c.table, TRUE);
    Stage stage = DiscoveryStage(c.name);
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(stage));
    HWND sheet = wizard.WaitSheet();
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(nullptr, WaitDialog(wizard));
    WalkToSelection(sheet);
    ASSERT_EQ("selection", Wizard::PageKind(Wizard::Page(sheet)));
    HWND offered = GetDlgItem(Wizard::Page(sheet), kOfferedList);
    ASSERT_NE(nullptr, offered);
    EXPECT_EQ(0, Wizard::ListCount(offered));
    EXPECT_EQ(!c.treeShown, IsWindowVisible(offered) != FALSE);
    EXPECT_EQ(c.treeShown, IsWindowVisible(GetDlgItem(Wizard::Page(sheet), kNetTree)) != FALSE);
    Cancel(wizard, sheet);
    EXPECT_EQ(1u, wizard.WaitExit());
    EXPECT_EQ((DWORD)SERVICE_RUNNING, ServiceState());
    StopService();
  }
}

// A user who is no administrator sees the stopped service but may not start
// it: the wizard goes on as without discovery, starts and stops nothing.
TEST(WizardDiscovery, UserWhoMayNotStartTheServiceGoesOnWithoutDiscovery) {
  struct Case {
    const char* name;
    Refusal refusal;
  } cases[] = {
      {"disc_user_open", Refusal::kAtOpen},
      {"disc_user_start", Refusal::kAtStart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallService(0);
    RegisterEngine(kFakeEngine);
    PresetFakeEngine(kTableMixed, TRUE, static_cast<DWORD>(c.refusal) + 1);
    Stage stage = DiscoveryStage(c.name);
    Wizard wizard;
    ASSERT_TRUE(wizard.Start(stage));
    HWND sheet = wizard.WaitSheet();
    ASSERT_NE(nullptr, sheet) << Wizard::MessageText(wizard.MessageBoxWindow());
    EXPECT_EQ(nullptr, wizard.MessageBoxWindow());
    EXPECT_EQ(nullptr, WaitDialog(wizard));
    // Nothing discovered is offered: the network tree shows.
    WalkToSelection(sheet);
    ASSERT_EQ("selection", Wizard::PageKind(Wizard::Page(sheet)));
    HWND offered = GetDlgItem(Wizard::Page(sheet), kOfferedList);
    EXPECT_EQ(0, Wizard::ListCount(offered));
    EXPECT_FALSE(IsWindowVisible(offered));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(Wizard::Page(sheet), kNetTree)));
    // Closing waits for no shut-down.
    Cancel(wizard, sheet);
    EXPECT_EQ(1u, wizard.WaitExit());
    EXPECT_EQ((DWORD)SERVICE_STOPPED, ServiceState());
  }
  PresetFakeEngine(kTableEmpty, FALSE);
}

TEST(WizardDiscovery, StoppedWithoutDescriptorIsNotStarted) {
  InstallService(0);
  RegisterEngine(kFakeEngine);
  PresetFakeEngine(kTableMixed, FALSE);
  Stage stage = DiscoveryStage("disc_nodescriptor");
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  EXPECT_EQ(nullptr, WaitDialog(wizard));
  Cancel(wizard, sheet);
  EXPECT_EQ(1u, wizard.WaitExit());
  EXPECT_EQ((DWORD)SERVICE_STOPPED, ServiceState());
}

TEST(WizardDiscovery, NotInstalledNeedsNoLoader) {
  RemoveService();
  Stage stage = DiscoveryStage("disc_notinstalled");
  DeleteFileA(stage.Path("beaconlink.dll").c_str());  // would be reported if it were looked for
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND sheet = wizard.WaitSheet();
  ASSERT_NE(nullptr, sheet);
  EXPECT_EQ(nullptr, wizard.MessageBoxWindow());
  Cancel(wizard, sheet);
  EXPECT_EQ(1u, wizard.WaitExit());
}

TEST(WizardDiscovery, MissingLoaderEndsTheWizardWithItsPath) {
  InstallService(0);
  Stage stage = DiscoveryStage("disc_noloader");
  DeleteFileA(stage.Path("beaconlink.dll").c_str());
  Wizard wizard;
  ASSERT_TRUE(wizard.Start(stage));
  HWND box = wizard.WaitMessageBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ("Unable to load DLL file: " + stage.ShortDir() + "\\beaconlink.dll!", Wizard::MessageText(box));
  Wizard::Answer(box, IDOK);
  EXPECT_NE((DWORD)STILL_ACTIVE, wizard.WaitExit());
}
