// The wizard's discovery binding under Wine: beaconlink bound to a stand-in
// engine from the registry, a stand-in TWDiscoverySvc installed in this
// prefix, and the wait dialog driven by its own timer.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/discovery_binding.h"
#include "discovery/wait_dialog.h"
#include "fake_engine.h"
#include "plain_user.h"
#include "service_fixture.h"
#include "rig/paths.h"

using namespace pushwiz;
using namespace wizdisc;

namespace {

const char kBinFolder[] = RIG_BIN_DIR "\\";
const UINT kWaitStartString = 57468;
const UINT kWaitShutdownString = 57462;

HMODULE FakeEngine() { return GetModuleHandleA("wizdisc_fake_engine.dll"); }

void SelectTable(int table, BOOL descriptorKnown) {
  HMODULE engine = FakeEngine();
  ASSERT_NE(engine, (HMODULE)NULL);
  auto select = reinterpret_cast<FakeSelectFn>(
      reinterpret_cast<void*>(GetProcAddress(engine, "FakeSelectTable")));
  ASSERT_NE(select, nullptr);
  select(table, descriptorKnown);
}

LONG FakeOpenHandleCount() {
  auto open = reinterpret_cast<FakeOpenHandlesFn>(
      reinterpret_cast<void*>(GetProcAddress(FakeEngine(), "FakeOpenHandles")));
  return open != nullptr ? open() : -1;
}

// Bound to the stand-in engine with the given fixture.
void Bind(DiscoveryState* state, int table, BOOL descriptorKnown) {
  RegisterEngine(kFakeEngine);
  memset(state, 0, sizeof *state);
  char tried[MAX_PATH];
  ASSERT_EQ(LoadDiscoveryBinding(kBinFolder, state, tried), kDiscoveryBound) << tried;
  ASSERT_NE(state->loader, (HMODULE)NULL);
  SelectTable(table, descriptorKnown);
}

// ---- the wait dialog's parent ---------------------------------------------

UINT g_waitDone = 0;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWaitDoneMessage) {
    ++g_waitDone;
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakeParent() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ParentProc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "WizDiscTestParent";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "WizDiscTestParent", "parent", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL,
                         NULL, wc.hInstance, NULL);
}

// Runs the message loop until the wait dialog has reported; the elapsed ms.
DWORD PumpUntilWaitDone(DWORD limitMs) {
  DWORD start = GetTickCount();
  while (g_waitDone == 0 && GetTickCount() - start < limitMs) {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
  }
  return GetTickCount() - start;
}

int g_testCalls = 0;
int NeverDone() {
  ++g_testCalls;
  return 0;
}

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_waitDone = 0;
    g_testCalls = 0;
  }
};

// ---- start-up ----------------------------------------------------------------

TEST_F(DiscoveryTest, NotInstalledLoadsNothing) {
  RemoveService();
  RegisterEngine(kFakeEngine);
  DiscoveryState state;
  memset(&state, 0, sizeof state);
  char tried[MAX_PATH];
  EXPECT_EQ(LoadDiscoveryBinding(kBinFolder, &state, tried), kDiscoveryNotInstalled);
  EXPECT_FALSE(state.installed);
  EXPECT_EQ(state.loader, (HMODULE)NULL);
  EXPECT_EQ(GetModuleHandleA("beaconlink.dll"), (HMODULE)NULL);
  EXPECT_FALSE(DiscoveryNeedsStart(&state));
  EXPECT_FALSE(DiscoveryStartedByWizard(state));
  // The waits end at once: a service that is not there is neither running nor stopping.
  EXPECT_EQ(DiscoveryRunningOrGone(), 1);
  EXPECT_EQ(DiscoveryStoppedOrGone(), 1);
  EXPECT_EQ(StartDiscoveryService(NULL), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(DiscoveryTest, LoaderMissingNamesThePathTried) {
  InstallService(0);
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  std::string empty = std::string(folder) + "wizdisc_noloader\\";
  CreateDirectoryA(empty.c_str(), NULL);
  DiscoveryState state;
  memset(&state, 0, sizeof state);
  char tried[MAX_PATH];
  EXPECT_EQ(LoadDiscoveryBinding(empty.c_str(), &state, tried), kDiscoveryLoaderMissing);
  EXPECT_TRUE(state.installed);
  EXPECT_EQ(std::string(tried), empty + "beaconlink.dll");
}

TEST_F(DiscoveryTest, BindFailsWithoutAnyEngine) {
  InstallService(0);
  UnregisterEngine();
  // beaconlink alone in a folder: no registered engine and none beside it.
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string folder = std::string(temp) + "wizdisc_alone\\";
  CreateDirectoryA(folder.c_str(), NULL);
  std::string copy = folder + "beaconlink.dll";
  ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\beaconlink.dll", copy.c_str(), FALSE) ||
              GetFileAttributesA(copy.c_str()) != INVALID_FILE_ATTRIBUTES);
  DiscoveryState state;
  memset(&state, 0, sizeof state);
  char tried[MAX_PATH];
  EXPECT_EQ(LoadDiscoveryBinding(folder.c_str(), &state, tried), kDiscoveryBindFailed);
  EXPECT_NE(state.loader, (HMODULE)NULL);
}

TEST_F(DiscoveryTest, RunningServiceIsLeftAlone) {
  InstallService(0);
  StartServiceNow();
  DiscoveryState state;
  Bind(&state, kTableEmpty, TRUE);
  EXPECT_FALSE(DiscoveryNeedsStart(&state));
  EXPECT_TRUE(state.wasRunning);
  EXPECT_TRUE(state.descriptorKnown);
  EXPECT_FALSE(DiscoveryStartedByWizard(state));
  // At close the wizard does not ask a service it did not start to stop.
  EXPECT_FALSE(SignalDiscoveryShutdown(state));
  Sleep(300);
  EXPECT_EQ(ServiceState(), (DWORD)SERVICE_RUNNING);
  StopService();
}

TEST_F(DiscoveryTest, StoppedWithoutServerDescriptorIsNotStarted) {
  InstallService(0);
  DiscoveryState state;
  Bind(&state, kTableEmpty, FALSE);
  EXPECT_FALSE(DiscoveryNeedsStart(&state));
  EXPECT_FALSE(state.wasRunning);
  EXPECT_FALSE(state.descriptorKnown);
  EXPECT_FALSE(DiscoveryStartedByWizard(state));
  Sleep(300);
  EXPECT_EQ(ServiceState(), (DWORD)SERVICE_STOPPED);
}

TEST_F(DiscoveryTest, StoppedWithServerDescriptorStartsThenShutsDown) {
  InstallService(1500);  // start-pending for a while, so the wait has to poll
  DiscoveryState state;
  Bind(&state, kTableEmpty, TRUE);
  ASSERT_TRUE(DiscoveryNeedsStart(&state));
  EXPECT_FALSE(state.wasRunning);
  EXPECT_TRUE(state.descriptorKnown);
  ASSERT_TRUE(DiscoveryStartedByWizard(state));

  HWND parent = MakeParent();
  ASSERT_NE(parent, (HWND)NULL);
  CWaitDialog* wait = new CWaitDialog(kWaitStartString, CWnd::FromHandle(parent), DiscoveryRunningOrGone);
  ASSERT_TRUE(wait->IsCreated());
  HWND dialog = wait->GetSafeHwnd();
  char text[128] = "";
  GetDlgItemTextA(dialog, kWaitDialogText, text, sizeof text);
  EXPECT_STREQ(text, "Please wait until Discovery service started...");
  EXPECT_TRUE(IsWindowVisible(dialog));

  char computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &length));
  EXPECT_EQ(StartDiscoveryService(computer), (DWORD)ERROR_SUCCESS);
  DWORD elapsed = PumpUntilWaitDone(30000);
  EXPECT_EQ(g_waitDone, 1u);
  EXPECT_GE(elapsed, 900u);  // at least one tick
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(ServiceState(), (DWORD)SERVICE_RUNNING);

  // The close: the wizard started the service, so it asks it to shut down and
  // waits until it has stopped.
  g_waitDone = 0;
  wait = new CWaitDialog(kWaitShutdownString, CWnd::FromHandle(parent), DiscoveryStoppedOrGone);
  ASSERT_TRUE(wait->IsCreated());
  dialog = wait->GetSafeHwnd();
  GetDlgItemTextA(dialog, kWaitDialogText, text, sizeof text);
  EXPECT_STREQ(text, "Please wait until Discovery service shutdown...");
  EXPECT_TRUE(SignalDiscoveryShutdown(state));
  PumpUntilWaitDone(30000);
  EXPECT_EQ(g_waitDone, 1u);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(ServiceState(), (DWORD)SERVICE_STOPPED);
  UnloadDiscoveryBinding(state);
  DestroyWindow(parent);
}

TEST_F(DiscoveryTest, PausedServiceIsContinuedNotStarted) {
  InstallService(0);
  StartServiceNow();
  Control(SERVICE_CONTROL_PAUSE);
  ASSERT_TRUE(WaitForState(SERVICE_PAUSED));
  DiscoveryState state;
  Bind(&state, kTableEmpty, TRUE);
  EXPECT_TRUE(DiscoveryNeedsStart(&state));  // paused is not running
  // A start of a paused service would fail with 1056; the continue succeeds.
  EXPECT_EQ(StartDiscoveryService(NULL), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(WaitForState(SERVICE_RUNNING));
  // Running or start-pending: nothing to do.
  EXPECT_EQ(StartDiscoveryService(NULL), (DWORD)ERROR_SUCCESS);
  StopService();
}

TEST_F(DiscoveryTest, ShutdownEventMissingSignalsNothing) {
  InstallService(0);
  DiscoveryState state;
  memset(&state, 0, sizeof state);
  state.installed = TRUE;
  state.descriptorKnown = TRUE;
  EXPECT_FALSE(SignalDiscoveryShutdown(state));  // the service is stopped: no event
}

// ---- a user who is no administrator -------------------------------------------
// AsPlainUser (plain_user.h) stands in for the service manager's refusal at
// this program's imports.

TEST_F(DiscoveryTest, PlainUserStillSeesTheService) {
  InstallService(0);
  StartServiceNow();
  {
    AsPlainUser user;
    ASSERT_TRUE(user.Active());
    // The stand-in refuses what a plain user may not have...
    EXPECT_EQ(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS), (SC_HANDLE)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    // ...and the query still finds the service and its state.
    DWORD state = 0;
    EXPECT_TRUE(QueryDiscoveryService(&state));
    EXPECT_EQ(state, (DWORD)SERVICE_RUNNING);
    EXPECT_EQ(DiscoveryRunningOrGone(), 1);
    EXPECT_EQ(DiscoveryStoppedOrGone(), 0);
  }
  Control(SERVICE_CONTROL_PAUSE);
  ASSERT_TRUE(WaitForState(SERVICE_PAUSED));
  {
    // Continuing needs more than a query: the refusal comes back as the error.
    AsPlainUser user;
    EXPECT_EQ(StartDiscoveryService(NULL), (DWORD)ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(StartDiscoveryService(NULL), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(WaitForState(SERVICE_RUNNING));
  StopService();
}

TEST_F(DiscoveryTest, StartRefusedForRightsGivesDiscoveryUp) {
  InstallService(0);
  DiscoveryState state;
  Bind(&state, kTableMixed, TRUE);
  EXPECT_TRUE(DiscoveryNeedsStart(&state));
  for (Refusal refusal : {Refusal::kAtOpen, Refusal::kAtStart}) {
    AsPlainUser user(GetModuleHandleA(NULL), refusal);
    ASSERT_TRUE(user.Active());
    DWORD error = StartDiscoveryService(NULL);
    EXPECT_EQ(error, (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsStartRefusedForRights(error));
  }
  EXPECT_EQ(ServiceState(), (DWORD)SERVICE_STOPPED);
  // Other failures still end the wizard with their message.
  EXPECT_FALSE(IsStartRefusedForRights(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_FALSE(IsStartRefusedForRights(ERROR_SERVICE_DISABLED));

  // Given up: the engine is released, and nothing is waited for at close.
  GiveUpDiscovery(&state);
  EXPECT_FALSE(state.installed);
  EXPECT_FALSE(state.descriptorKnown);
  EXPECT_FALSE(DiscoveryStartedByWizard(state));
  HKEY hEnum = NULL;
  int count = 0;
  EXPECT_EQ(DiscoveryLoader(state.loader).DSInitEnumServer(&hEnum, &count), (DWORD)ERROR_PROC_NOT_FOUND);
}

TEST_F(DiscoveryTest, ShutdownAsksOnlyForTheRightToSetTheEvent) {
  InstallService(0);
  // The service's event, as its own security leaves it to this account:
  // setting and waiting, nothing more.
  PSECURITY_DESCRIPTOR sd = NULL;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;0x100002;;;WD)", SDDL_REVISION_1,
                                                                   &sd, NULL));
  SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
  HANDLE event = CreateEventA(&sa, TRUE, FALSE, kDiscoveryShutdownEvent);
  LocalFree(sd);
  ASSERT_NE(event, (HANDLE)NULL);
  ASSERT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, kDiscoveryShutdownEvent), (HANDLE)NULL);  // DACL enforced
  DiscoveryState state;
  memset(&state, 0, sizeof state);
  state.installed = TRUE;
  state.descriptorKnown = TRUE;
  EXPECT_TRUE(SignalDiscoveryShutdown(state));
  EXPECT_EQ(WaitForSingleObject(event, 0), (DWORD)WAIT_OBJECT_0);
  CloseHandle(event);
}

// ---- the wait dialog ---------------------------------------------------------

TEST_F(DiscoveryTest, WaitDialogEndsAtItsBound) {
  HWND parent = MakeParent();
  CWaitDialog* wait = new CWaitDialog(0, CWnd::FromHandle(parent), NeverDone, 2);
  ASSERT_TRUE(wait->IsCreated());
  HWND dialog = wait->GetSafeHwnd();
  char text[128] = "";
  GetDlgItemTextA(dialog, kWaitDialogText, text, sizeof text);
  EXPECT_STREQ(text, "Please wait until Discovery process shutdown...");  // no string: resource wording
  // Enter and Escape do nothing.
  SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(IsWindow(dialog));
  DWORD elapsed = PumpUntilWaitDone(10000);
  EXPECT_EQ(g_waitDone, 1u);
  EXPECT_EQ(g_testCalls, 2);
  EXPECT_GE(elapsed, 1800u);
  EXPECT_FALSE(IsWindow(dialog));
  DestroyWindow(parent);
}

TEST_F(DiscoveryTest, WaitDialogWithoutTestEndsAtFirstTick) {
  HWND parent = MakeParent();
  CWaitDialog* wait = new CWaitDialog(kWaitStartString, CWnd::FromHandle(parent), nullptr);
  ASSERT_TRUE(wait->IsCreated());
  HWND dialog = wait->GetSafeHwnd();
  PumpUntilWaitDone(10000);
  EXPECT_EQ(g_waitDone, 1u);
  EXPECT_FALSE(IsWindow(dialog));
  DestroyWindow(parent);
}

// ---- discovered servers ------------------------------------------------------

struct TableCase {
  int table;
  bool opens;
  int count;
  std::vector<std::string> names;
};

TEST_F(DiscoveryTest, DiscoveredTargetsAreTheServerProducts) {
  InstallService(0);
  DiscoveryState state;
  Bind(&state, kTableEmpty, FALSE);
  const TableCase cases[] = {
      {kTableEmpty, true, 0, {}},
      {kTableMixed, true, 5, {"ALPHA", "CHARLIE", "DELTA", "ECHOFIFTEENCHAR"}},
      {kTableNoTargets, true, 5, {}},
      {kTableUnreadable, false, 0, {}},
      // A computer without its entry ends the enumeration there.
      {kTableBrokenEntry, true, 4, {"FIRST", "SECOND"}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.table);
    SelectTable(c.table, FALSE);
    std::vector<std::string> names{"STALE"};
    int count = -1;
    EXPECT_EQ(EnumerateDiscoveredTargets(DiscoveryLoader(state.loader), &names, &count), c.opens);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(FakeOpenHandleCount(), 0);  // every enumeration closed
  }
  // An engine with a computer at every index and a count below 0.
  SelectTable(kTableEndless, FALSE);
  std::vector<std::string> names;
  int count = -1;
  EXPECT_TRUE(EnumerateDiscoveredTargets(DiscoveryLoader(state.loader), &names, &count));
  EXPECT_EQ(names.size(), (size_t)kMaxDiscoveredServers);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FakeOpenHandleCount(), 0);
}

TEST_F(DiscoveryTest, FillFromDiscoveryReplacesTheOfferedList) {
  InstallService(0);
  DiscoveryState state;
  Bind(&state, kTableNoTargets, FALSE);
  HWND parent = MakeParent();
  HWND box = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | LBS_SORT, 0, 0, 50, 50, parent, NULL,
                             GetModuleHandleA(NULL), NULL);
  ASSERT_NE(box, (HWND)NULL);
  CListBox* list = static_cast<CListBox*>(CWnd::FromHandle(box));
  list->AddString("OLDENTRY");

  // Five computers, none of them a push target: an empty list and a count of 5.
  EXPECT_EQ(FillFromDiscovery(list, state.loader, TRUE), 5);
  EXPECT_EQ(list->GetCount(), 0);

  SelectTable(kTableMixed, FALSE);
  EXPECT_EQ(FillFromDiscovery(list, state.loader, TRUE), 5);
  ASSERT_EQ(list->GetCount(), 4);
  CString first;
  list->GetText(0, first);
  EXPECT_STREQ((LPCSTR)first, "ALPHA");

  // Discovery not used, or a table that cannot be read: the list stays.
  EXPECT_EQ(FillFromDiscovery(list, state.loader, FALSE), 0);
  SelectTable(kTableUnreadable, FALSE);
  EXPECT_EQ(FillFromDiscovery(list, state.loader, TRUE), 0);
  EXPECT_EQ(list->GetCount(), 4);
  DestroyWindow(parent);
}

// ---- the forwarders ----------------------------------------------------------

TEST_F(DiscoveryTest, MissingExportsGiveOneWithoutACall) {
  // No loader, and a module that has none of the exports.
  const HMODULE modules[] = {NULL, GetModuleHandleA("kernel32.dll")};
  for (HMODULE module : modules) {
    DiscoveryLoader loader(module);
    HKEY key = NULL;
    int count = -1;
    ServerRecord rec;
    BYTE descriptor[49];
    EXPECT_EQ(loader.MorrBeaconlink(0), 1u);
    EXPECT_EQ(loader.MorrDSUnLoad(), 1u);
    EXPECT_EQ(loader.DSGetProductDescriptor(24, descriptor), 1u);
    EXPECT_EQ(loader.DSInitEnumServer(&key, &count), 1u);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(loader.DSTblEnumServer(NULL, 0, &rec), 1u);
    EXPECT_EQ(loader.DSDeInitEnumServer(NULL), 1u);
    std::vector<std::string> names;
    EXPECT_FALSE(EnumerateDiscoveredTargets(loader, &names, &count));
    EXPECT_EQ(count, 0);
  }
}

}  // namespace
