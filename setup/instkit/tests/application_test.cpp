// Detecting and closing the product's GUI programs: the single-instance mutex
// test and the window searches, against windows of this test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakeclock.h"
#include "instkit/application.h"

namespace {

// Filled by RecordingProc on the test's own thread and emptied before each test; it shows which
// requests came and in what order.
std::vector<UINT> g_received;

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_USER is 0x400, so the second message is 0x637, the number the close test expects for the
  // manager.
  if (message == WM_CLOSE || message == WM_USER + 0x237) {
    g_received.push_back(message);
    // Only WM_CLOSE ends the window; after 0x637 it lives on, so IsWindow also tells the two
    // requests apart.
    if (message == WM_CLOSE) DestroyWindow(hWnd);
    return 0;
  }
  return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Takes the close request but stays, as a window that asks a question first.
LRESULT CALLBACK StubbornProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // DefWindowProcA would destroy the window on WM_CLOSE, so the message must stop here.
  if (message == WM_CLOSE) return 0;
  return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Called once per class for the whole suite, since a module can register a class name only once.
// Two of the names are those CApplication looks for.
void Register(const char* name, WNDPROC proc) {
  WNDCLASSA wc;
  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

HWND Create(const char* className, const char* title) {
  HWND h = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
  return h;
}

// Delivers what was posted to this thread's windows and returns once the queue is empty, where
// GetMessageA would wait.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool MutexExists(const char* name) {
  HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
  if (h == NULL) return false;
  // Left open, this handle would keep the mutex alive and spoil later checks.
  CloseHandle(h);
  return true;
}

// The mutex needs an owner on another thread, because a thread that owns a mutex can take it again
// and would not see it as held. events[0] reports that it is held, events[1] asks for its release;
// the 10-second limit ends the thread even if the test stops early.
DWORD WINAPI HoldMutex(LPVOID param) {
  HANDLE* events = static_cast<HANDLE*>(param);
  HANDLE mutex = CreateMutexA(NULL, TRUE, "instkit-detect-held");
  SetEvent(events[0]);
  WaitForSingleObject(events[1], 10000);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

class Detect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Register("TidewellManager", RecordingProc);
    Register("TidewellAdmin", RecordingProc);
    Register("InstkitDetectPlain", RecordingProc);
    Register("InstkitDetectStubborn", StubbornProc);
  }
  void SetUp() override { g_received.clear(); }
};

// --- the table ---------------------------------------------------------------
TEST_F(Detect, BuiltInProgramsAndOtherValues) {
  struct Row {
    int value;
    const char* windowClass;
    const CString* classMember;
    const CString* mutexMember;
    const char* mutex;
  } rows[] = {
      {0, "TidewellManager", &CApplication::TidewellManagerClass, &CApplication::TidewellManagerMutex,
       "TidewellManagerAppInstMutex"},
      {1, "TidewellAdmin", &CApplication::TidewellrAdminClass, &CApplication::TidewellAdminMutex,
       "TidewellAdminAppInstMutex"},
      {2, "TDWCentralDBConfig", &CApplication::TidewellCentralDBConfigClass,
       &CApplication::TidewellCentralDBConfigMutex, "TDWCentralDBConfigAppInstMutex"},
      {3, "TWDM32WClass", &CApplication::TidewellMonitorClass, &CApplication::TidewellMonitorMutex, "TWDM32Mutex"},
      {4, "Device Configuration", &CApplication::TidewellDeviceConfigClass, &CApplication::TidewellDeviceConfigMutex,
       "TidewellDeviceConfigurationMutex"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // The cast from a plain number ties each program to its numeric value, so reordering the enum
    // fails here.
    CApplication app(static_cast<CApplication::Application>(row.value));
    EXPECT_STREQ(app.GetClassNameA(), row.windowClass);
    EXPECT_STREQ(*row.classMember, row.windowClass);
    EXPECT_STREQ(*row.mutexMember, row.mutex);
    // None of them runs here, and the test leaves no mutex behind.
    EXPECT_FALSE(app.IsRunning());
    // IsRunning must close any handle it opens: one left over would keep the name alive and be
    // found here.
    EXPECT_FALSE(MutexExists(row.mutex));
  }
  // 7 is in no row and must give an empty class name.
  CApplication other(static_cast<CApplication::Application>(7));
  EXPECT_STREQ(other.GetClassNameA(), "");
  CApplication copy(other);
  copy = CApplication("X", "Y");
  EXPECT_STREQ(copy.GetClassNameA(), "X");
}

// --- the mutex test ----------------------------------------------------------
TEST_F(Detect, MutexHeldByAnotherThreadMeansRunning) {
  // Both are manual-reset and start unset; once set they stay set, so it does not matter which
  // side gets there first.
  HANDLE events[2] = {CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL)};
  HANDLE thread = CreateThread(NULL, 0, HoldMutex, events, 0, NULL);
  ASSERT_EQ(WaitForSingleObject(events[0], 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(CApplication::IsRunning("instkit-detect-held"));
  EXPECT_TRUE(CApplication("c", "instkit-detect-held").IsRunning());
  SetEvent(events[1]);
  // The thread closes its handle before it ends; without this wait the next checks could still
  // find the mutex held.
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  EXPECT_FALSE(CApplication::IsRunning("instkit-detect-held"));
  EXPECT_FALSE(MutexExists("instkit-detect-held"));
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

DWORD WINAPI TryTake(LPVOID param) {
  HANDLE mutex = static_cast<HANDLE>(param);
  // A zero timeout asks without waiting, and the result becomes the thread's exit code.
  DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait == WAIT_OBJECT_0) ReleaseMutex(mutex);
  return wait;
}

TEST_F(Detect, MutexOpenButNotHeldIsNotRunningAndStaysFree) {
  // Another holder of the name that does not own it: the test must give the
  // mutex back, or every other thread would find it taken from now on.
  HANDLE other = CreateMutexA(NULL, FALSE, "instkit-detect-open");
  ASSERT_NE(other, (HANDLE)NULL);
  EXPECT_FALSE(CApplication::IsRunning("instkit-detect-open"));
  // Tried on a second thread, since this one could retake a mutex it still owned and would not
  // notice a missing release.
  HANDLE thread = CreateThread(NULL, 0, TryTake, other, 0, NULL);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  // WAIT_OBJECT_0 is 0, so starting at 99 keeps a failed GetExitCodeThread from passing as
  // success.
  DWORD wait = 99;
  GetExitCodeThread(thread, &wait);
  EXPECT_EQ(wait, (DWORD)WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(other);
}

// The open handle keeps the mutex object alive after the thread ends, so the next wait gets
// WAIT_ABANDONED together with ownership.
DWORD WINAPI AbandonMutex(LPVOID) {
  CreateMutexA(NULL, TRUE, "instkit-detect-abandoned");  // held, never released, never closed
  return 0;
}

TEST_F(Detect, AbandonedMutexCountsAsRunningOnce) {
  HANDLE thread = CreateThread(NULL, 0, AbandonMutex, NULL, 0, NULL);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_TRUE(CApplication::IsRunning("instkit-detect-abandoned"));
  // The test took the abandoned mutex and gave it back.
  EXPECT_FALSE(CApplication::IsRunning("instkit-detect-abandoned"));
}

TEST_F(Detect, NameTakenByAnotherObjectIsNotRunning) {
  // Events and mutexes share one set of names, so a mutex of this name can be neither created nor
  // opened while the event lives.
  HANDLE squatter = CreateEventA(NULL, TRUE, FALSE, "instkit-detect-event");
  ASSERT_NE(squatter, (HANDLE)NULL);
  EXPECT_FALSE(CApplication::IsRunning("instkit-detect-event"));
  CloseHandle(squatter);
}

// --- windows -----------------------------------------------------------------
TEST_F(Detect, CloseWindowHidesAndPostsTheProgramsOwnRequest) {
  HWND manager = Create("TidewellManager", "Manager main");
  HWND admin = Create("TidewellAdmin", "Admin main");
  ASSERT_TRUE(manager != NULL && admin != NULL);

  EXPECT_TRUE(CApplication(CApplication::Manager).CloseWindow());
  EXPECT_FALSE(IsWindowVisible(manager));
  // Posted, not sent: nothing has arrived before the queue is pumped.
  EXPECT_TRUE(g_received.empty());
  Pump();
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0], (UINT)0x637);
  EXPECT_TRUE(IsWindow(manager));

  g_received.clear();
  EXPECT_TRUE(CApplication::CloseWindow("TidewellAdmin"));
  Pump();
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0], (UINT)WM_CLOSE);
  EXPECT_FALSE(IsWindow(admin));

  // The manager window outlived its request, so the test removes it; then no window of that class
  // is left to find.
  DestroyWindow(manager);
  EXPECT_FALSE(CApplication::CloseWindow("TidewellManager"));
  EXPECT_FALSE(CApplication(CApplication::Monitor).CloseWindow());
}

TEST_F(Detect, FindWindowSkipsTheCallersMainWindow) {
  // The host marks its main window as the class layer's hosts do.
  HWND host = Create("InstkitDetectPlain", "Setup host of instkit-detect");
  // The title contains the searched text, so only the property set next can keep this window out
  // of the result.
  ASSERT_NE(host, (HWND)NULL);
  SetPropA(host, "Classlib.MainWnd", (HANDLE)1);
  EXPECT_EQ(CApplication::FindWindowA("instkit-detect"), (HWND)NULL);

  HWND other = Create("InstkitDetectPlain", "Another instkit-detect window");
  EXPECT_EQ(CApplication::FindWindowA("instkit-detect"), other);
  // Case counts.
  EXPECT_EQ(CApplication::FindWindowA("INSTKIT-DETECT"), (HWND)NULL);
  // The empty text names no window, and closes none.
  EXPECT_EQ(CApplication::FindWindowA(""), (HWND)NULL);
  CApplication::CloseWindows("");
  EXPECT_TRUE(IsWindowVisible(other));
  DestroyWindow(other);
  DestroyWindow(host);
}

TEST_F(Detect, CloseWindowsClosesEveryMatchAndGivesUpOnAStubbornOne) {
  HWND a = Create("InstkitDetectPlain", "instkit-close one");
  HWND b = Create("InstkitDetectPlain", "instkit-close two");
  HWND keep = Create("InstkitDetectPlain", "unrelated");
  HWND stubborn = Create("InstkitDetectStubborn", "instkit-close stubborn");
  ASSERT_TRUE(a && b && keep && stubborn);

  DWORD start = GetTickCount();
  CApplication::CloseWindows("instkit-close");
  DWORD spent = GetTickCount() - start;
  // No Pump comes in between, so the windows must be gone by the time CloseWindows returns.
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_TRUE(IsWindow(keep));
  EXPECT_TRUE(IsWindowVisible(keep));
  // The stubborn one is left; the call came back.
  EXPECT_TRUE(IsWindow(stubborn));
  EXPECT_LT(spent, 60000u);
  DestroyWindow(keep);
  DestroyWindow(stubborn);
}

// Answers every close, after a second, with a new window of the same title, as
// a program that asks a question whose title holds the text; up to a limit, so
// that the test ends whatever the call does. Hidden: showing windows is slow.
int g_respawns = 0;
const int kRespawnLimit = 300;
const DWORD kAnswerMs = 1000;
HWND CreateRespawning(const char* title) {
  return CreateWindowExA(0, "InstkitDetectRespawning", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                         GetModuleHandleA(NULL), NULL);
}
LRESULT CALLBACK RespawningProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    char title[64] = "";
    GetWindowTextA(hWnd, title, sizeof title);
    DestroyWindow(hWnd);
    instkit_test::FakeClock::Advance(kAnswerMs);
    if (g_respawns < kRespawnLimit && CreateRespawning(title) != NULL) ++g_respawns;
    return 0;
  }
  return DefWindowProcA(hWnd, message, wParam, lParam);
}

// The pause between rounds passes on the fake clock at once.
DWORD WINAPI PassingWait(DWORD, const HANDLE*, BOOL, DWORD timeout, DWORD) {
  instkit_test::FakeClock::Advance(timeout);
  return WAIT_TIMEOUT;
}

TEST_F(Detect, CloseWindowsEndsWhenEveryCloseBringsANewWindow) {
  const DWORD kBound = 60000;  // about a minute in all
  const DWORD kPause = 100;
  Register("InstkitDetectRespawning", RespawningProc);
  HMODULE instkit = GetModuleHandleA("instkit.dll");
  ASSERT_NE(instkit, (HMODULE)NULL);
  // The caller's own main window, so that the respawning one is not taken for it.
  HWND host = Create("InstkitDetectPlain", "Setup host");
  ASSERT_NE(host, (HWND)NULL);
  SetPropA(host, "Classlib.MainWnd", (HANDLE)1);
  const DWORD starts[] = {1000, 0xFFFFFFFFu - 3000};
  for (DWORD clockStart : starts) {
    SCOPED_TRACE(testing::Message() << "clock from " << clockStart);
    g_respawns = 0;
    ASSERT_NE(CreateRespawning("instkit-respawn"), (HWND)NULL);
    DWORD elapsed = 0;
    {
      void* wait = rig::ReplaceImport(instkit, "user32.dll", "MsgWaitForMultipleObjects",
                                      reinterpret_cast<void*>(&PassingWait));
      ASSERT_NE(wait, (void*)NULL) << "the rounds do not pause";
      instkit_test::FakeClock clock(clockStart);
      CApplication::CloseWindows("instkit-respawn");
      elapsed = instkit_test::FakeClock::Now() - clockStart;
      rig::ReplaceImport(instkit, "user32.dll", "MsgWaitForMultipleObjects", wait);
    }
    EXPECT_LT(g_respawns, kRespawnLimit);
    EXPECT_GT(g_respawns, 0);
    EXPECT_GE(elapsed, kBound);
    EXPECT_LE(elapsed, kBound + kAnswerMs + kPause);
    for (HWND left; (left = FindWindowA("InstkitDetectRespawning", NULL)) != NULL;) DestroyWindow(left);
  }
  DestroyWindow(host);
}

}  // namespace
