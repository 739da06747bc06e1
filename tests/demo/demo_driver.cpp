// `make demo`: one push with the real pushwiz.exe, driven like a user would.
// Describes a test network in which DEMOPC stands for this computer (the
// wizard refuses its own computer's name as a target), lays out a setup media
// folder, walks the wizard to Finish and waits until the status dialog shows
// the setup completed. Prints the status rows and saves a screenshot of each
// step.
//
//   demo_driver.exe <media folder> <screenshot folder>
//
// Exit code 0 when the target's row reached "Installation Completed".
#include <windows.h>
#include <prsht.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rig/gui.h"
#include "rig/network.h"
#include "rig/paths.h"
#include "wizard_driver.h"

using wizdrv::Wizard;

namespace {

// The demo network and account.
const char kTarget[] = "DEMOPC";
const char kDomain[] = "DEMODOM";
const char kUser[] = "Administrator";
const char kPassword[] = "Demo-Pw1";

const char kCompleted[] = "Installation Completed";

std::string g_shots;
DWORD g_finish = 0;  // when Finish was pressed
int g_shot = 0;

void Say(const std::string& text) {
  std::printf("demo: %s\n", text.c_str());
  std::fflush(stdout);
}

const Wizard* g_wizard = nullptr;

void Shot(const char* name) {
  // A window shown a moment ago may not have painted yet under Xvfb.
  if (g_wizard != nullptr)
    for (HWND wnd : g_wizard->Windows()) RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  Sleep(700);
  char file[MAX_PATH];
  std::snprintf(file, sizeof file, "%s\\%02d-%s.png", g_shots.c_str(), ++g_shot, name);
  if (rig::gui::Screenshot(file))
    Say(std::string("screenshot ") + file);
  else
    Say(std::string("no screenshot (") + file + ")");
}

bool Copy(const std::string& from, const std::string& to) {
  if (CopyFileA(from.c_str(), to.c_str(), FALSE)) return true;
  Say("cannot copy " + from + " to " + to + ": error " + std::to_string(GetLastError()));
  return false;
}

// The setup media: the wizard and its settings, the agent, the test plug-in,
// and a stand-in setup in the launcher's place that reports its phases.
bool LayOutMedia(const std::string& media) {
  wizdrv::RemoveTree(media);
  CreateDirectoryA(media.c_str(), nullptr);
  const std::string bin = RIG_BIN_DIR, tests = RIG_TEST_DIR;
  if (!Copy(bin + "\\pushwiz.exe", media + "\\pushwiz.exe") ||
      !Copy(bin + "\\pushagent.exe", media + "\\pushagent.exe") ||
      !Copy(tests + "\\testplug.dll", media + "\\testplug.dll") ||
      !Copy(bin + "\\statussetup.exe", media + "\\wipelaunch.exe"))
    return false;
  wizdrv::WriteText(media + "\\pushwiz.INI", std::string("[Product]\r\nConfigDLL=testplug.dll\r\nSizeKB=4096\r\n"
                                                          "SilentCmdLine=setup.exe /as:") +
                                                 kTarget + "\r\n");
  wizdrv::WriteText(media + "\\testplug.ini",
                    "[Answers]\r\nTitle=TidewellXT Demo Product\r\n"
                    "InstallationPath=C:\\Program Files\\TidewellXT\r\nHasSettings=0\r\n");
  return true;
}

// A message box the wizard shows, other than the status dialog itself.
HWND WizardBox(const Wizard& wizard) {
  for (HWND wnd : wizard.Windows())
    if (wizdrv::ClassOf(wnd) == "#32770" && GetDlgItem(wnd, 0xFFFF) != nullptr && GetDlgItem(wnd, 100) == nullptr &&
        GetDlgItem(wnd, 0x3024) == nullptr && GetDlgItem(wnd, 1072) == nullptr)
      return wnd;
  return nullptr;
}

bool Fail(const Wizard& wizard, const std::string& what) {
  Say("FAILED: " + what);
  HWND box = WizardBox(wizard);
  if (box != nullptr) Say("the wizard says: " + Wizard::MessageText(box));
  Shot("failure");
  return false;
}

bool NextTo(Wizard& wizard, HWND sheet, const char* kind) {
  Wizard::Press(sheet, PSBTN_NEXT);
  if (wizard.WaitPageKind(sheet, kind, 10000) != kind) return Fail(wizard, std::string("no ") + kind + " page");
  wizard.Settle();
  return true;
}

// ---- The steps a user takes. Adapt them here when a page changes. ----

bool Welcome(Wizard& wizard, HWND sheet) {
  if (wizard.WaitPageKind(sheet, "welcome", 10000) != "welcome") return Fail(wizard, "no welcome page");
  wizard.Settle();
  Shot("welcome");
  return NextTo(wizard, sheet, "selection");
}

bool Selection(Wizard& wizard, HWND sheet) {
  HWND page = Wizard::Page(sheet);
  Shot("selection");
  Wizard::AddName(page, kTarget);
  // The account for the computer: the logon dialog, when the page asks for one.
  HWND logon = rig::gui::FindTopWindow("Farpush - Logon Information", nullptr, 5000, true, wizard.pid());
  if (logon != nullptr) {
    rig::gui::SetText(rig::gui::Control(logon, 1036), kUser);
    rig::gui::SetText(rig::gui::Control(logon, 1034), kPassword);
    wizard.Settle(1000);
    Shot("logon");
    if (!rig::gui::PressButton(logon, "OK")) return Fail(wizard, "no OK in the logon dialog");
  } else {
    Say("no logon dialog: the page takes its default account");
  }
  HWND list = GetDlgItem(page, 1001);
  DWORD start = GetTickCount();
  while (Wizard::ListCount(list) == 0 && GetTickCount() - start < 15000) {
    if (WizardBox(wizard) != nullptr) return Fail(wizard, std::string(kTarget) + " was not added");
    Sleep(100);
  }
  if (Wizard::ListCount(list) == 0) return Fail(wizard, std::string(kTarget) + " was not added");
  wizard.Settle();
  Shot("selection-added");
  return NextTo(wizard, sheet, "settings");
}

bool Settings(Wizard& wizard, HWND sheet) {
  Shot("settings");
  g_finish = GetTickCount();
  Wizard::Press(sheet, PSBTN_FINISH);
  // The preparation dialog stays up for the whole push.
  HWND prepare = wizard.WaitFor(
      [&]() -> HWND {
        for (HWND wnd : wizard.Windows())
          if (GetDlgItem(wnd, 1301) != nullptr) return wnd;
        return nullptr;
      },
      10000);
  if (prepare != nullptr) Shot("prepare");
  return true;
}

// Waits for the status dialog's row to end; prints every row.
bool Status(Wizard& wizard, std::vector<std::string>* rows, HWND* dialog) {
  HWND status = wizard.WaitStatusDialog(60000);
  if (status == nullptr) return Fail(wizard, "no status dialog");
  *dialog = status;
  Say("push done " + std::to_string(GetTickCount() - g_finish) + " ms after Finish; waiting for the setup's messages");
  const std::vector<std::string> running = {"Installation in Progress", "Initializing", "Copying Files",
                                            "Installing Service"};
  std::string last;
  DWORD start = GetTickCount();
  bool final = false;
  while (!final && GetTickCount() - start < 40000) {
    *rows = Wizard::StatusRows(status);
    final = !rows->empty();
    for (const std::string& row : *rows) {
      std::string text = row.substr(row.rfind('|') + 1);
      for (const std::string& r : running)
        if (text == r) final = false;
    }
    std::string now = rows->empty() ? "" : (*rows)[0];
    if (now != last) Say("status row: " + now + " (" + std::to_string(GetTickCount() - g_finish) + " ms after Finish)");
    last = now;
    if (!final) Sleep(250);
  }
  Shot("status");
  return final;
}

// -----------------------------------------------------------------------

int Run(const std::string& media) {
  const std::string self = rig::ThisComputer();
  rig::TestNetwork net;
  net.AddDomain(kDomain).AddComputer(self, kDomain).AddComputer(kTarget, kDomain);
  net.AddShare(kTarget, "ADMIN$", "C:\\windows", true);
  net.AddShare(kTarget, "C$", "C:\\", true);
  net.AddAccount(kTarget, kUser, kPassword, true);
  wizdrv::RemoveTree("C:\\TWOPTEMP");
  DeleteFileA("C:\\windows\\HOST.INI");

  if (!LayOutMedia(media)) return 2;
  Say("setup media in " + media + "; target " + kTarget + " (this computer, " + self + "), account " + kUser);

  wizdrv::Stage stage("demo");  // Start runs the program of stage.dir
  RemoveDirectoryA(stage.dir.c_str());
  stage.dir = media;
  Wizard wizard;
  g_wizard = &wizard;
  const DWORD started = GetTickCount();
  if (!wizard.Start(stage)) {
    Say("cannot start pushwiz.exe: error " + std::to_string(GetLastError()));
    return 2;
  }
  HWND sheet = wizard.WaitSheet(20000);
  if (sheet == nullptr) {
    Fail(wizard, "the wizard did not show its sheet");
    return 1;
  }

  std::vector<std::string> rows;
  HWND status = nullptr;
  bool ok = Welcome(wizard, sheet) && Selection(wizard, sheet) && Settings(wizard, sheet) &&
            Status(wizard, &rows, &status);
  if (status != nullptr) {
    std::printf("\n%-16s %-16s %-30s %s\n", "Computer Name", "User Name", "Installation Path", "Status");
    for (const std::string& row : rows) {
      std::vector<std::string> c;
      std::size_t at = 0;
      for (int i = 0; i < 4; ++i) {
        std::size_t bar = row.find('|', at);
        c.push_back(row.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        at = bar == std::string::npos ? row.size() : bar + 1;
      }
      std::printf("%-16s %-16s %-30s %s\n", c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str());
    }
    std::printf("\n");
    ok = ok && rows.size() == 1 && rows[0].size() >= sizeof(kCompleted) - 1 &&
         rows[0].compare(rows[0].size() - (sizeof(kCompleted) - 1), std::string::npos, kCompleted) == 0;
    const std::string question = wizard.CloseStatus(status);
    if (!question.empty()) Say("closing asked: " + question + " (answered Yes)");
  }
  DWORD code = wizard.WaitExit(15000);
  if (code == STILL_ACTIVE) {
    Say("the wizard did not end; stopping it");
    wizard.Kill();
    ok = false;
  }
  Say(std::string(ok ? "completed" : "did not complete") + " in " + std::to_string((GetTickCount() - started) / 1000) +
      " s from the wizard's start");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo_driver <media folder> <screenshot folder>\n");
    return 2;
  }
  g_shots = argv[2];
  CreateDirectoryA(g_shots.c_str(), nullptr);
  // The test network's provider and security package, before anything loads mpr.
  DWORD error = rig::RegisterRigServices(RIG_TEST_DIR);
  if (error != 0) {
    Say("cannot register the test network: error " + std::to_string(error));
    return 2;
  }
  return Run(argv[1]);
}
