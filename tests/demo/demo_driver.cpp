// `make demo`: one push with the real pushwiz.exe, driven like a user would.
// Describes a test network in which DEMOPC stands for this computer (the
// wizard refuses its own computer's name as a target), lays out a setup media
// folder, walks the wizard to Finish and waits until the status dialog shows
// the setup's end. Prints the status rows, the time of each phase, and saves a
// screenshot of each step.
//
//   demo_driver.exe <media folder> <screenshot folder> [scenario]
//
// Scenarios:
//   option     the KLV option's real setup media (optwiz as the plug-in, the
//              setup host running optwiz unattended on the target); the base
//              product is installed first. Ends in "Installation Completed"
//              and the option installed. The default.
//   refused    the same media; the base product is too old, so the plug-in
//              refuses the computer with its text and nothing is pushed.
//   damaged    the same media with a damaged archive: the setup ends in its
//              failure phase.
//   uninstall  as option, then the option's uninstall entry's command runs
//              (unattended) and removes what the setup installed, nothing else.
//   discovery  as option, with the discovery engine's table holding servers of
//              product codes 24, 25, 32 (and one of 27): the selection page
//              offers exactly the first three.
//   standin    a test plug-in and a stand-in setup that reports its phases.
//
// Exit code 0 when the scenario ended as it should.
#include <windows.h>
#include <prsht.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "rig/gui.h"
#include "rig/network.h"
#include "rig/paths.h"
#include "option_media.h"
#include "test_ports.h"
#include "wizard_driver.h"

using wizdrv::Wizard;

namespace {

// The demo network and account.
const char kTarget[] = "DEMOPC";
const char kDomain[] = "DEMODOM";
const char kUser[] = "Administrator";
const char kPassword[] = "Demo-Pw1";

const char kCompleted[] = "Installation Completed";

std::string g_scenario = "option";
bool OptionMedia() { return g_scenario != "standin"; }
// The discovery engine of each scenario on ports of its own (its echo service
// one below), shifted per build tree: the tests' prefixes, and other trees',
// share the host's network. The shifts are multiples of 400, so a base that no
// port of the engine's own tests matches modulo 400 stays clear of them in
// every pair of trees.
WORD EnginePort() {
  static const struct {
    const char* scenario;
    unsigned port;
  } kPorts[] = {{"option", 46544}, {"refused", 46534}, {"discovery", 46554}, {"uninstall", 46564}, {"damaged", 46574}};
  for (const auto& p : kPorts)
    if (g_scenario == p.scenario) return beaconet_test::TestPort(p.port);
  return beaconet_test::TestPort(46584);  // standin: no engine, a port all the same
}

// What the discovery engine heard in the discovery scenario; the wizard offers
// the servers of codes 24, 25 and 32.
const std::vector<demo::HeardServer> kHeard = {{"TWSRV24", 24, "TidewellXT"},
                                               {"TWSRV25", 25, "TidewellXT SAN"},
                                               {"TWSRV32", 32, "TidewellXT Enterprise"},
                                               {"KLVONLY", 27, "TidewellXT KLV Option"}};
const std::vector<std::string> kOffered = {"TWSRV24", "TWSRV25", "TWSRV32"};
// Left in the table before the engine starts: the engine empties its table
// once it has started (after it has looked up its domain, which it retries for
// up to a minute), and this entry's going shows that it has.
const demo::HeardServer kStale = {"STALESRV", 27, "TidewellXT KLV Option"};

std::string g_shots;
DWORD g_finish = 0;  // when Finish was pressed
int g_shot = 0;

void Say(const std::string& text) {
  std::printf("demo: %s\n", text.c_str());
  std::fflush(stdout);
}

const Wizard* g_wizard = nullptr;
std::string g_refusal;  // the text the wizard showed when it refused the target

void Shot(const char* name) {
  // A window shown a moment ago may not have painted yet under Xvfb.
  if (g_wizard != nullptr)
    for (HWND wnd : g_wizard->Windows()) RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  // The pushing computer's screen holds the wizard's windows only: the
  // target's programs (this computer stands for it) are left out, and the
  // wizard's windows are brought above them, as the target's never were
  // (posted: the wizard may be busy pushing).
  std::vector<HWND> windows;
  if (g_wizard != nullptr) windows = g_wizard->Windows();
  for (auto w = windows.rbegin(); w != windows.rend(); ++w)
    SetWindowPos(*w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_ASYNCWINDOWPOS);
  // Wine's virtual desktop draws every caption as inactive when no X window
  // has the input focus (none has under Xvfb); Windows draws the window in
  // front, the wizard's, as active.
  if (!windows.empty()) SendMessageTimeoutA(windows[0], WM_NCACTIVATE, TRUE, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
  Sleep(700);
  char file[MAX_PATH];
  std::snprintf(file, sizeof file, "%s\\%02d-%s.png", g_shots.c_str(), ++g_shot, name);
  // The titles of the wizard's windows on the screen, the one in front first.
  std::string titles;
  for (HWND wnd : windows) {
    char title[256] = "";
    GetWindowTextA(wnd, title, sizeof title);
    if (title[0] != '\0') titles += std::string(titles.empty() ? "" : ", ") + "\"" + title + "\"";
  }
  if (!titles.empty()) titles = " (" + titles + ")";
  const bool shot = windows.empty() ? rig::gui::Screenshot(file) : rig::gui::Screenshot(file, windows);
  if (shot)
    Say(std::string("screenshot ") + file + titles);
  else
    Say(std::string("no screenshot (") + file + ")" + titles);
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
  if (g_scenario == "discovery") {
    // The offered list fills from the discovery engine's table.
    HWND offered = GetDlgItem(page, 1002);
    std::vector<std::string> names;
    DWORD start = GetTickCount();
    do {
      names.clear();
      for (int i = 0; i < Wizard::ListCount(offered); ++i) names.push_back(Wizard::ListText(offered, i));
      bool all = true;
      for (const std::string& want : kOffered) all = all && std::find(names.begin(), names.end(), want) != names.end();
      if (all) break;
      Sleep(200);
    } while (GetTickCount() - start < 10000);
    std::string shown;
    for (const std::string& n : names) shown += " " + n;
    Say("the wizard offers from discovery:" + shown);
    for (const std::string& want : kOffered)
      if (std::find(names.begin(), names.end(), want) == names.end()) return Fail(wizard, want + " is not offered");
    if (std::find(names.begin(), names.end(), "KLVONLY") != names.end())
      return Fail(wizard, "a computer without a server product is offered");
  }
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
    HWND box = WizardBox(wizard);
    if (box != nullptr && g_scenario == "refused") {
      wizard.Settle(500);
      Shot("refused");
      g_refusal = Wizard::MessageText(box);
      Say("the wizard says: " + g_refusal);
      Wizard::Answer(box, IDOK);
      for (int i = 0; i < 50 && IsWindow(box); ++i) Sleep(100);
      return !IsWindow(box) || Fail(wizard, "the refusal stays on the screen");
    }
    if (box != nullptr) return Fail(wizard, std::string(kTarget) + " was not added");
    Sleep(100);
  }
  if (g_scenario == "refused") return Fail(wizard, std::string(kTarget) + " was added, not refused");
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

// The phases the row went through, with the time each was first seen.
struct Phase {
  std::string text;
  DWORD at;
};
std::vector<Phase> g_phases;

// Waits for the status dialog's row to end; prints every row.
bool Status(Wizard& wizard, std::vector<std::string>* rows, HWND* dialog) {
  HWND status = wizard.WaitStatusDialog(60000);
  if (status == nullptr) return Fail(wizard, "no status dialog");
  *dialog = status;
  Say("push done " + std::to_string(GetTickCount() - g_finish) + " ms after Finish; waiting for the setup's messages");
  const std::vector<std::string> running = {"Installation in Progress", "Initializing",        "Copying Files",
                                            "Installing Service",       "Removing Existing Services",
                                            "Creating Registries",      "Creating Icons and Folders"};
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
    // A row read while the dialog rewrites it can come back cut short: a final
    // text counts once a second read gives it again.
    if (final && now != last) final = false;
    if (now != last) {
      Say("status row: " + now + " (" + std::to_string(GetTickCount() - g_finish) + " ms after Finish)");
      g_phases.push_back({now.substr(now.rfind('|') + 1), GetTickCount()});
      if (g_phases.size() > 1) Shot("status-phase");  // the dialog with the phase the setup reached
    }
    last = now;
    if (!final) Sleep(100);
  }
  if (!final) Shot("status");  // what the row still said at the end of the wait
  return final;
}

// -----------------------------------------------------------------------

// Loads `dll` into the wizard's process (a thread of its own that runs
// LoadLibraryA): the rig's stand-in services bound into its modules.
bool LoadInto(HANDLE process, const std::string& dll) {
  void* remote = VirtualAllocEx(process, nullptr, dll.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote == nullptr) return false;
  bool loaded = false;
  if (WriteProcessMemory(process, remote, dll.c_str(), dll.size() + 1, nullptr)) {
    auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA"));
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, load, remote, 0, nullptr);
    if (thread != nullptr) {
      DWORD module = 0;
      loaded = WaitForSingleObject(thread, 15000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &module) && module != 0;
      CloseHandle(thread);
    }
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return loaded;
}

// The target's state before the push, and the media.
bool Prepare(const std::string& media) {
  wizdrv::RemoveTree("C:\\TWOPTEMP");
  DeleteFileA("C:\\windows\\HOST.INI");
  if (!OptionMedia()) return LayOutMedia(media);
  std::string error;
  if (!demo::CleanTarget(&error)) {
    Say(error);
    return false;
  }
  demo::MediaOptions options;
  options.target = kTarget;
  options.damaged = g_scenario == "damaged";
  if (!demo::LayOutOptionMedia(media, options, &error)) {
    Say(error);
    return false;
  }
  if (g_scenario == "discovery" && !demo::WriteDiscoveryTable({kStale}, kDomain, &error)) {
    Say(error);
    return false;
  }
  // The base product as its own setup left it; too old in the refusing scenario.
  const WORD version = g_scenario == "refused" ? 0x0605 : 0x0606;
  if (!demo::InstallBaseProduct(media, version, true, EnginePort(), &error)) {
    Say(error);
    return false;
  }
  Say(std::string("base product ") + (version == 0x0606 ? "6.6" : "6.5") + " installed in " + demo::kHome +
      ", discovery engine installed by beaconinst");
  return true;
}

// Prints where the time went between Finish and the row's end.
void PrintPhases() {
  if (g_phases.empty()) return;
  std::printf("\n%-34s %s\n", "Phase (status row)", "from (ms after Finish)   lasted (ms)");
  for (std::size_t i = 0; i < g_phases.size(); ++i) {
    const DWORD from = g_phases[i].at - g_finish;
    if (i + 1 < g_phases.size())
      std::printf("%-34s %8lu %20lu\n", g_phases[i].text.c_str(), static_cast<unsigned long>(from),
                  static_cast<unsigned long>(g_phases[i + 1].at - g_phases[i].at));
    else
      std::printf("%-34s %8lu %20s\n", g_phases[i].text.c_str(), static_cast<unsigned long>(from), "(final)");
  }
}

// The target's own account of its phases: the setup log, one line a step with
// its time (the status rows change only at the status dialog's 3-second tick).
void PrintSetupLog() {
  const std::string log = wizdrv::ReadText(demo::kSetupLog);
  if (log.empty()) return;
  std::printf("The setup's log on the target (%s):\n", demo::kSetupLog);
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the step lines (they carry a time); an error's explanation follows in its own lines.
    if (line.find('\t') != std::string::npos) std::printf("  %s\n", line.c_str());
    at = end + 1;
  }
  std::printf("\n");
}

// What the scenario must leave on the target.
bool CheckTarget(const std::vector<std::string>& rows) {
  if (!OptionMedia()) return true;
  PrintSetupLog();
  if (g_scenario == "refused") {
    const bool said = g_refusal.find("was not found on remote machine " + std::string(kTarget)) != std::string::npos;
    if (!said) Say("FAILED: the refusal is not text 52: " + g_refusal);
    const bool pushed = rig::Exists("C:\\TWOPTEMP\\Sources");
    if (pushed) Say("FAILED: the refused computer was pushed to");
    return said && !pushed;
  }
  if (g_scenario == "damaged") {
    // The setup itself found the damage, logged it and ended without a dialog.
    const std::string log = wizdrv::ReadText(demo::kSetupLog);
    const std::string said = std::string("Cannot install files from '") + demo::kArchive + "':";
    bool ok = log.find(said) != std::string::npos && log.find("Installation Completed.") == std::string::npos;
    if (!ok) Say("FAILED: the setup log does not tell the damage:\n" + log);
    const std::vector<std::string> faults = demo::CheckInstalledOption();
    if (std::find(faults.begin(), faults.end(), "no uninstall entry") == faults.end()) {
      Say("FAILED: the damaged setup registered the option");
      ok = false;
    }
    if (ok) Say("the setup log says: " + log.substr(log.find(said), log.find('\n', log.find(said)) - log.find(said)));
    return ok;
  }
  std::vector<std::string> faults = demo::CheckInstalledOption();
  for (const std::string& f : faults) Say("FAILED on the target: " + f);
  if (faults.empty()) {
    Say("on the target: the option's files in " + std::string(demo::kHome) +
        " as the archive holds them, descriptor 27, its uninstall entry, the status MIF says SUCCESS, the discovery "
        "engine and its service registered");
  }
  if (faults.empty() && g_scenario == "uninstall") {
    std::string command;
    const int done = demo::RunUninstallEntry(60000, &command);
    Say("the uninstall entry's command " + command + " ended with " + std::to_string(done));
    faults = demo::CheckRemovedOption();
    for (const std::string& f : faults) Say("FAILED after the uninstallation: " + f);
    if (done != 0) {
      Say("FAILED: the uninstallation did not complete; its log:\n" + wizdrv::ReadText(demo::kUninstallLog));
      faults.push_back("uninstallation");
    }
    if (faults.empty()) Say("after the uninstallation: the option's files and entries are gone, the base product's stay");
  }
  (void)rows;
  return faults.empty();
}

// The row's final text that the scenario must reach.
std::string ExpectedEnd() {
  if (g_scenario == "damaged") return "Error Copying Files";
  return kCompleted;
}

int Run(const std::string& media) {
  const std::string self = rig::ThisComputer();
  rig::TestNetwork net;
  net.AddDomain(kDomain).AddComputer(self, kDomain).AddComputer(kTarget, kDomain);
  net.AddShare(kTarget, "ADMIN$", "C:\\windows", true);
  net.AddShare(kTarget, "C$", "C:\\", true);
  net.AddAccount(kTarget, kUser, kPassword, true);
  if (!Prepare(media)) return 2;
  Say("scenario " + g_scenario + ": setup media in " + media + "; target " + kTarget + " (this computer, " + self +
      "), account " + kUser);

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
  // The discovery service starts behind a wait dialog before the sheet shows.
  HWND sheet = wizard.WaitSheet(40000);
  if (sheet == nullptr) {
    Fail(wizard, "the wizard did not show its sheet");
    return 1;
  }
  // What the running engine heard from other servers, once it has emptied its
  // table at its start (the service reports running before that).
  if (g_scenario == "discovery") {
    const DWORD waited = GetTickCount();
    while (demo::DiscoveryTableHolds(kStale.computer) && GetTickCount() - waited < 90000) Sleep(200);
    if (demo::DiscoveryTableHolds(kStale.computer)) {
      Fail(wizard, "the discovery engine did not empty its table at its start");
      return 1;
    }
    Say("the discovery engine emptied its table " + std::to_string(GetTickCount() - started) + " ms after the wizard's start");
    std::string error;
    if (!demo::WriteDiscoveryTable(kHeard, kDomain, &error)) {
      Fail(wizard, error);
      return 2;
    }
    Say("the discovery table holds TWSRV24 (24), TWSRV25 (25), TWSRV32 (32) and KLVONLY (27)");
  }
  // The wizard's plug-in reads the target's registry through instkit: the
  // rig connects DEMOPC's remote registry to this prefix.
  if (OptionMedia() && !LoadInto(wizard.process(), std::string(RIG_TEST_DIR) + "\\rigalias.dll")) {
    Fail(wizard, "cannot bind the remote registry of " + std::string(kTarget) + " in the wizard");
    return 2;
  }

  std::vector<std::string> rows;
  HWND status = nullptr;
  bool ok = Welcome(wizard, sheet) && Selection(wizard, sheet);
  if (ok && g_scenario == "refused") {
    // Nothing to push: the administrator cancels the wizard.
    wizard.Settle();
    Wizard::Press(sheet, PSBTN_CANCEL);
    HWND box = wizard.WaitMessageBox(5000);
    if (box != nullptr) {
      Say("cancelling asks: " + Wizard::MessageText(box) + " (answered Yes)");
      Wizard::Answer(box, IDYES);
    }
  } else {
    ok = ok && Settings(wizard, sheet) && Status(wizard, &rows, &status);
  }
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
    PrintPhases();
    std::printf("\n");
    const std::string end = ExpectedEnd();
    ok = ok && rows.size() == 1 && rows[0].size() >= end.size() &&
         rows[0].compare(rows[0].size() - end.size(), std::string::npos, end) == 0;
    const std::string question = wizard.CloseStatus(status);
    if (!question.empty()) Say("closing asked: " + question + " (answered Yes)");
  }
  DWORD code = wizard.WaitExit(15000);
  if (code == STILL_ACTIVE) {
    Say("the wizard did not end; stopping it");
    wizard.Kill();
    ok = false;
  }
  ok = CheckTarget(rows) && ok;
  Say(std::string(ok ? "ended as it should" : "did not end as it should") + " in " + std::to_string((GetTickCount() - started) / 1000) +
      " s from the wizard's start");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: demo_driver <media folder> <screenshot folder> [option|refused|damaged|discovery|uninstall|standin]\n");
    return 2;
  }
  if (argc == 4) g_scenario = argv[3];
  if (g_scenario != "option" && g_scenario != "refused" && g_scenario != "damaged" && g_scenario != "standin" &&
      g_scenario != "discovery" && g_scenario != "uninstall") {
    std::fprintf(stderr, "demo_driver: no scenario %s\n", argv[3]);
    return 2;
  }
  // The wizard inherits it: rigalias.dll reads it there.
  SetEnvironmentVariableA("RIG_REGISTRY_ALIAS", kTarget);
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
