// Where the time of a push goes: the real steps of the push engine, each
// timed, for one target and for five targets in one run (five names the test
// network gives this computer). Every wait of the remote operations is timed
// on its own, so the figures show the system's own waits (the 4000-ms start
// poll) apart from the work. The copy of the same sources by a plain loop of
// CopyFile is measured too: per target, a push should cost its waits plus
// that copy plus at most 2 s.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/push_engine.h"
#include "remote/remote.h"
#include "rig/network.h"
#include "rig/paths.h"

namespace {

using pushwiz::PushSteps;
using pushwiz::WindowsPushSteps;

const char kMedia[] = "C:\\pushbench_media\\";
const char kPassword[] = "Bench-Pw1";
constexpr int kTargets = 5;
constexpr int kPayloadFiles = 40;
constexpr DWORD kPayloadBytes = 256 * 1024;

enum Phase {
  kConnect,
  kSourceFolder,
  kAgentCopy,
  kServiceStart,
  kDriveQuery,
  kSourcesCopy,
  kLaunch,
  kServiceRemoval,
  kDisconnect,
  kPhases
};
const char* const kPhaseNames[kPhases] = {"connect ADMIN$",       "source folder (processors)", "agent copy",
                                          "service create, start, poll", "drive query (RPC)", "sources copy",
                                          "launch (RPC)",         "service stop and removal",   "disconnect"};

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

struct Figures {
  double wall[kPhases] = {};
  double waited[kPhases] = {};
  int waits[kPhases] = {};
};

Figures* g_figures = nullptr;
Phase g_phase = kConnect;

// The remote operations' waits: real Sleeps, timed per phase.
void TimedWait(DWORD ms) {
  const double t = Now();
  Sleep(ms);
  if (g_figures != nullptr) {
    g_figures->waited[g_phase] += Now() - t;
    g_figures->waits[g_phase]++;
  }
}

class Timer {
 public:
  explicit Timer(Phase p) : previous_(g_phase), start_(Now()) { g_phase = p; }
  ~Timer() {
    if (g_figures != nullptr) g_figures->wall[g_phase] += Now() - start_;
    g_phase = previous_;
  }

 private:
  Phase previous_;
  double start_;
};

// The real steps with the bench's media in place of the program folder.
class TimedSteps : public WindowsPushSteps {
 public:
  TimedSteps() : WindowsPushSteps("") {}
  DWORD ConnectAdminShare(const TargetRecord& t) override {
    Timer timer(kConnect);
    return WindowsPushSteps::ConnectAdminShare(t);
  }
  void CancelAdminShare(const char* c) override {
    Timer timer(kDisconnect);
    WindowsPushSteps::CancelAdminShare(c);
  }
  std::string SourceFolderFor(const char* c) override {
    Timer timer(kSourceFolder);
    WindowsPushSteps::SourceFolderFor(c);  // the processor look-ups it makes
    return kMedia;
  }
  DWORD CopyOneFile(const char* from, const char* to) override {
    Timer timer(kAgentCopy);
    return WindowsPushSteps::CopyOneFile(from, to);
  }
  BOOL StartService(const char* c) override {
    Timer timer(kServiceStart);
    return WindowsPushSteps::StartService(c);
  }
  DWORD RemoveService(const char* c) override {
    Timer timer(kServiceRemoval);
    return WindowsPushSteps::RemoveService(c);
  }
  int FindDrive(const TargetRecord& t, long kb, char* letter) override {
    Timer timer(kDriveQuery);
    return WindowsPushSteps::FindDrive(t, kb, letter);
  }
  DWORD CreateWorkFolder(const char* p) override {
    Timer timer(kSourcesCopy);
    return WindowsPushSteps::CreateWorkFolder(p);
  }
  DWORD CopyTree(const char* from, const char* to) override {
    Timer timer(kSourcesCopy);
    return WindowsPushSteps::CopyTree(from, to);
  }
  int Launch(const char* h, const char* d, const char* cmd, const TargetRecord& t) override {
    Timer timer(kLaunch);
    return launched_ = WindowsPushSteps::Launch(h, d, cmd, t);
  }
  BOOL PostStatus(const char* c, int phase, int status) override {
    std::printf("  %s failed with phase %d\n", c, phase);
    failed_++;
    return TRUE;
  }
  int failed_ = 0;
  int launched_ = 0;
};

void WriteFileOfSize(const std::string& path, DWORD bytes, unsigned seed) {
  std::vector<char> data(bytes);
  for (DWORD i = 0; i < bytes; ++i) data[i] = char((i * 2654435761u + seed) >> 13);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, data.data(), bytes, &written, nullptr);
  CloseHandle(h);
}

bool LayOutMedia() {
  CreateDirectoryA(kMedia, nullptr);
  for (const char* file : {"pushagent.exe", "wipelaunch.exe"})
    if (!CopyFileA((std::string(RIG_BIN_DIR) + "\\" + file).c_str(), (std::string(kMedia) + file).c_str(), FALSE))
      return false;
  CopyFileA((std::string(RIG_BIN_DIR) + "\\wipelaunch.exe").c_str(), (std::string(kMedia) + "setup.exe").c_str(),
            FALSE);
  for (int i = 0; i < kPayloadFiles; ++i)
    WriteFileOfSize(std::string(kMedia) + "payload" + std::to_string(i) + ".cab", kPayloadBytes, unsigned(i));
  return true;
}

// The sources copied by a bare loop, into a fresh folder of the same drive.
double PlainCopyMs() {
  const std::string to = "C:\\pushbench_plain\\";
  pushwiz::CopyTree(kMedia, to.c_str());  // warms the cache as the push's first copy does
  const double t = Now();
  CreateDirectoryA(to.c_str(), nullptr);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((std::string(kMedia) + "*.*").c_str(), &found);
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      CopyFileA((std::string(kMedia) + found.cFileName).c_str(), (to + found.cFileName).c_str(), FALSE);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return Now() - t;
}

// How long the agent stays start-pending after StartService returns: what
// decides whether the first start poll already sees it running.
double AgentStartPendingMs(const std::string& computer) {
  const std::string copy = "\\\\" + computer + "\\ADMIN$\\pushagent.exe";
  CopyFileA((std::string(kMedia) + "pushagent.exe").c_str(), copy.c_str(), FALSE);
  if (pushwiz::CreateRemoteService(computer.c_str(), pushwiz::kAgentServiceName, pushwiz::kAgentDisplayName,
                                   "pushagent.exe", SERVICE_DEMAND_START) != 0)
    return -1;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceA(manager, pushwiz::kAgentServiceName, SERVICE_ALL_ACCESS);
  double pending = -1;
  if (service != nullptr && StartServiceA(service, 0, nullptr)) {
    const double started = Now();
    SERVICE_STATUS status = {};
    while (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_START_PENDING &&
           Now() - started < 10000)
      Sleep(5);
    if (status.dwCurrentState == SERVICE_RUNNING) pending = Now() - started;
  }
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  pushwiz::RemoveRemoteService(computer.c_str(), pushwiz::kAgentServiceName);
  return pending;
}

TargetRecord Target(const std::string& name) {
  TargetRecord t = {};
  std::strcpy(t.ComputerName, name.c_str());
  std::strcpy(t.UserName, "Administrator");
  std::strcpy(t.Password, kPassword);
  return t;
}

bool Run(const std::vector<std::string>& names, double plainCopy, const std::string& self) {
  std::vector<TargetRecord> targets;
  for (const std::string& n : names) targets.push_back(Target(n));
  pushwiz::PushSettings settings;
  settings.hostComputer = self;
  settings.silentCmdLine = "setup.exe /s";
  Figures figures;
  g_figures = &figures;
  TimedSteps steps;
  const double start = Now();
  pushwiz::RunPush(targets.data(), int(targets.size()), settings, steps);
  const double total = Now() - start;
  g_figures = nullptr;

  const int n = int(names.size());
  std::printf("\n%d target%s, one run:\n", n, n == 1 ? "" : "s");
  std::printf("  %-30s %10s %12s %12s %7s\n", "phase", "ms", "ms/target", "of it waits", "waits");
  double waited = 0;
  for (int p = 0; p < kPhases; ++p) {
    std::printf("  %-30s %10.0f %12.0f %12.0f %7d\n", kPhaseNames[p], figures.wall[p], figures.wall[p] / n,
                figures.waited[p], figures.waits[p]);
    waited += figures.waited[p];
  }
  const double perTarget = total / n;
  // The system's own waits: the 4000-ms start polls (one after each query,
  // the one that saw the agent running included).
  const double ownWaits = double(figures.waits[kServiceStart]) * pushwiz::kServicePollMs / n;
  const double budget = ownWaits + plainCopy + 2000.0;
  std::printf("  %-30s %10.0f %12.0f %12.0f\n", "whole push", total, perTarget, waited);
  std::printf("  per target: %.0f ms; start polls %.0f + plain copy %.0f + 2000 = %.0f ms: %s\n", perTarget,
              ownWaits, plainCopy, budget, perTarget <= budget ? "met" : "NOT met");
  std::printf("  per target beyond the start polls: %.0f ms\n", perTarget - ownWaits);
  return steps.failed_ == 0;
}

}  // namespace

int main() {
  const std::string self = rig::ThisComputer();
  rig::TestNetwork net;
  net.AddDomain("BENCHDOM").AddComputer(self, "BENCHDOM");
  std::vector<std::string> names;
  for (int i = 1; i <= kTargets; ++i) {
    const std::string name = "PUSHBENCH" + std::to_string(i);
    net.AddComputer(name, "BENCHDOM");
    net.AddShare(name, "ADMIN$", "C:\\windows", true);
    net.AddShare(name, "C$", "C:\\", true);
    net.AddAccount(name, "Administrator", kPassword, true);
    names.push_back(name);
  }
  if (!LayOutMedia()) {
    std::printf("cannot lay out the media: error %lu\n", GetLastError());
    return 1;
  }
  const pushwiz::RemoteWaitFunction previous = pushwiz::SetRemoteWaitFunction(TimedWait);
  const double plainCopy = PlainCopyMs();
  std::printf("sources: %d files, %.1f MB; plain CopyFile loop: %.0f ms\n", kPayloadFiles + 3,
              kPayloadFiles * kPayloadBytes / 1048576.0, plainCopy);
  // Longer than nothing: the first query after the start sees it pending, so
  // the poll waits twice.
  std::printf("agent start-pending after StartService: %.0f ms\n", AgentStartPendingMs(names[0]));
  bool ok = Run({names[0]}, plainCopy, self);
  ok = Run(names, plainCopy, self) && ok;
  pushwiz::SetRemoteWaitFunction(previous);
  return ok ? 0 : 1;
}
