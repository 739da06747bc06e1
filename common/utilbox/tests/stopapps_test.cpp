// The stop-applications protocol: registrations under RunningApps, their
// waiters and callbacks, stop requests, and forced stops of real processes.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "rig/imports.h"
#include "ubx_test.h"

namespace {

using platform::UniqueHandle;
using platform::UniqueKey;

// Drives the exported stop-application calls from outside and checks what they leave behind:
// registry values, return codes, callback counters and the fate of real processes. Registering
// records an entry and starts a waiter thread, a stop request wakes the waiters through a named
// event, and a forced stop acts on processes according to each entry's method. The registry key
// and the event are shared by the whole machine, so the cases must not run side by side. Some
// cases swap one of utilbox's imports for a function defined here and must put it back before an
// assertion can leave the case.
const char kRunningApps[] = "SOFTWARE\\Quillmarch\\TidewellXT\\RunningApps";
// The tests open or create the event under this name, to set it themselves or to see whether a
// waiter still holds it.
const char kEvent[] = "EventMorrCloseApp";

// Raw image of a registry value, 8 bytes in this order. ReadEntry reads straight into it, so field
// order and size must match what utilbox stores.
struct Entry {
  DWORD method;
  // Registrations not yet undone; a forced stop overwrites it with the number of instances still
  // running.
  DWORD count;
};

// The stored entry of a program, or false when it has none.
bool ReadEntry(const char* program, Entry* e) {
  UniqueKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunningApps, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
  // The size goes in as the room available and comes back as the stored length. A longer value
  // makes the query fail, a shorter one fails the size check, though it may already have
  // overwritten part of the entry.
  DWORD type = 0, size = sizeof *e;
  return RegQueryValueExA(key.get(), program, nullptr, &type, reinterpret_cast<BYTE*>(e), &size) ==
             ERROR_SUCCESS &&
         type == REG_BINARY && size == sizeof *e;
}

bool KeyExists() {
  UniqueKey key;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunningApps, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The result is ignored because a missing key is the usual case.
void RemoveKey() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRunningApps); }

// Polls every 10 ms, so the default allows about 1000 rounds. The last load decides, so a call
// during the final sleep still counts. True means at least the wanted number; a test for an exact
// number must check again.
bool WaitFor(const std::atomic<int>& value, int want, DWORD ms = 10000) {
  for (DWORD waited = 0; value.load() < want && waited < ms; waited += 10) Sleep(10);
  return value.load() >= want;
}

std::atomic<int> g_stdcall_calls{0};
std::atomic<int> g_cdecl_calls{0};
// SetUp does not reset this, so it means something only after a call counter has risen.
std::atomic<DWORD> g_last_datum{0};
void WINAPI StdcallCallback(DWORD datum) {
  // Stored before the counter goes up, so a test that has seen the count through WaitFor also
  // reads the datum belonging to it.
  g_last_datum = datum;
  ++g_stdcall_calls;
}
// On 32-bit x86 a __cdecl function leaves its argument for the caller to pop, while a WINAPI one
// pops it itself, so the caller has to cope with both stack positions.
void __cdecl CdeclCallback(DWORD datum) {
  g_last_datum = datum;
  ++g_cdecl_calls;
}

// The key is deleted at both ends, so a case left early by an assertion passes no entries on.
// Waiter threads are not ended here and may outlast their case.
class StopApps : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveKey();
    g_stdcall_calls = 0;
    g_cdecl_calls = 0;
  }
  void TearDown() override { RemoveKey(); }
};

TEST_F(StopApps, RegistrationsCountPerNameAndEveryWaiterIsCalledOnce) {
  auto reg = UBX(MorrRegisterForStopA);
  ASSERT_EQ(reg(0, "ubxcount.exe", StdcallCallback, 11), 0u);
  // Either convention works for the callback.
  ASSERT_EQ(reg(2, "UBXCOUNT.EXE", reinterpret_cast<StopCallback>(reinterpret_cast<void*>(CdeclCallback)), 22),
            0u);
  Entry e{};
  ASSERT_TRUE(ReadEntry("ubxcount.exe", &e));
  EXPECT_EQ(e.method, 2u) << "a later registration's method replaces the earlier one";
  EXPECT_EQ(e.count, 2u);
  EXPECT_EQ(UBX(MorrRegisterForStopW)(1, L"ubxwide.exe", nullptr, 0), 0u);
  ASSERT_TRUE(ReadEntry("ubxwide.exe", &e));
  EXPECT_EQ(e.method, 1u);
  EXPECT_EQ(e.count, 1u);

  // Starts at a value no check expects, so a call that never writes it cannot pass.
  DWORD remaining = 99;
  ASSERT_EQ(UBX(MorrStopAppsA)(0x10000 + 50, &remaining), 0u);  // low 16 bits: 50 ms
  // Three registrations stand at this point, two for ubxcount.exe and one for ubxwide.exe, yet the
  // answer is 2: it counts names, not registrations.
  EXPECT_EQ(remaining, 2u) << "names stay listed until their programs unregister";
  EXPECT_TRUE(WaitFor(g_stdcall_calls, 1));
  EXPECT_TRUE(WaitFor(g_cdecl_calls, 1));
  // WaitFor returns at the first call, so this pause gives an unwanted second call time to show
  // up.
  Sleep(200);
  EXPECT_EQ(g_stdcall_calls.load(), 1);
  EXPECT_EQ(g_cdecl_calls.load(), 1);

  auto unreg = UBX(MorrUnRegisterForStopA);
  // The count goes from 2 to 1, and the next call removes the value. The key survives that because
  // ubxwide.exe is still listed.
  EXPECT_EQ(unreg("ubxcount.exe"), 0u);
  ASSERT_TRUE(ReadEntry("ubxcount.exe", &e));
  EXPECT_EQ(e.count, 1u);
  EXPECT_EQ(unreg("ubxcount.exe"), 0u);
  EXPECT_FALSE(ReadEntry("ubxcount.exe", &e));
  EXPECT_TRUE(KeyExists());
  EXPECT_EQ(UBX(MorrUnRegisterForStopW)(L"UbxWide.exe"), 0u);
  EXPECT_FALSE(KeyExists()) << "the last value takes the key with it";
}

// A missing key is an error for each of these calls, while a key without values is a success with
// nothing to do.
TEST_F(StopApps, WithoutKeyOrValues) {
  DWORD remaining = 99;
  EXPECT_EQ(UBX(MorrStopAppsA)(0, &remaining), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(UBX(MorrStopAppsW)(0, nullptr), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(UBX(MorrForceStopAppsA)(0), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(UBX(MorrUnRegisterForStopA)("ubxnone.exe"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // An empty key: nothing to stop, and the event is left alone.
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunningApps, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                            nullptr),
            ERROR_SUCCESS);
  // Manual reset: once set it stays signaled until reset, so the zero-time wait further down can
  // tell whether the stop request touched it.
  UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, kEvent));
  ASSERT_TRUE(event);
  EXPECT_EQ(UBX(MorrStopAppsA)(0, &remaining), 0u);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Unregistering a name that is not listed changes nothing.
  EXPECT_EQ(UBX(MorrUnRegisterForStopA)("ubxnone.exe"), 0u);
  EXPECT_TRUE(KeyExists());
  // Unlike the plain stop request and the unregistration above, a forced stop that finds nothing
  // listed removes the key.
  EXPECT_EQ(UBX(MorrForceStopAppsW)(0), 0u);
  EXPECT_FALSE(KeyExists());
}

TEST_F(StopApps, ARegistrationWhileTheEventIsSetIsCalledAtOnce) {
  UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, kEvent));
  ASSERT_TRUE(event);
  // No stop request is made in this case; the event alone, still signaled when the waiter starts
  // to wait, brings on the callback.
  SetEvent(event.get());
  ASSERT_EQ(UBX(MorrRegisterForStopA)(0, "ubxlate.exe", StdcallCallback, 0x5150), 0u);
  EXPECT_TRUE(WaitFor(g_stdcall_calls, 1));
  EXPECT_EQ(g_last_datum.load(), 0x5150u);
  // A named event lives as long as any handle to it, so this one is closed to keep a set event
  // from reaching later cases.
  event.reset();
  EXPECT_EQ(UBX(MorrUnRegisterForStopA)("ubxlate.exe"), 0u);
}

// Threads utilbox starts, held suspended until the test lets them go.
std::vector<HANDLE> g_held_threads;
HANDLE WINAPI HeldCreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID param,
                               DWORD flags, LPDWORD id) {
  // The caller's own flags are kept and only the suspension is added, so the thread exists but has
  // run none of its code.
  HANDLE thread = CreateThread(sa, stack, start, param, flags | CREATE_SUSPENDED, id);
  HANDLE copy = nullptr;
  // The returned handle belongs to the caller, which may close it at any time. The copy lets the
  // test resume and await the thread regardless.
  if (thread)
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  if (copy) g_held_threads.push_back(copy);
  return thread;
}

// Wakes every waiter left by earlier cases, until nobody holds the event.
bool NoWaiterLeft() {
  if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, kEvent)) {
    SetEvent(event);
    // This handle would itself keep the event alive, and the loop below would then never see it
    // disappear. The loop closes its own handle in each round for the same reason.
    CloseHandle(event);
  }
  // 500 rounds of 10 ms, about 5 seconds, for the waiters to wake and let go.
  for (int i = 0; i < 500; ++i) {
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, kEvent);
    if (!event) return true;
    CloseHandle(event);
    Sleep(10);
  }
  return false;
}

// A stop request made after the registration returned, before its waiter
// thread got to run, still reaches the waiter.
TEST_F(StopApps, AStopRequestBeforeTheWaiterRunsIsNotLost) {
  // An event left over and still set would wake the new waiter by itself and hide a lost request.
  ASSERT_TRUE(NoWaiterLeft());
  void* previous = rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "CreateThread",
                                      reinterpret_cast<void*>(&HeldCreateThread));
  ASSERT_NE(previous, nullptr);
  g_held_threads.clear();
  DWORD rc = UBX(MorrRegisterForStopA)(0, "ubxearly.exe", StdcallCallback, 0x77);
  // Put back before the assertions, since a failed ASSERT returns at once and would leave utilbox
  // creating suspended threads.
  rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "CreateThread", previous);
  ASSERT_EQ(rc, 0u);
  ASSERT_EQ(g_held_threads.size(), 1u);
  DWORD remaining = 0;
  // With a wait of 0 the call returns while the waiter is still suspended, which is the order of
  // events under test.
  ASSERT_EQ(UBX(MorrStopAppsA)(0, &remaining), 0u);
  EXPECT_EQ(remaining, 1u);
  ResumeThread(g_held_threads[0]);
  EXPECT_TRUE(WaitFor(g_stdcall_calls, 1, 5000)) << "the stop request was lost";
  EXPECT_EQ(g_last_datum.load(), 0x77u);
  // If the callback never ran, the waiter is still blocked; setting the event again lets the
  // thread end before the wait below.
  if (g_stdcall_calls.load() == 0) NoWaiterLeft();
  WaitForSingleObject(g_held_threads[0], 5000);
  CloseHandle(g_held_threads[0]);
  EXPECT_EQ(UBX(MorrUnRegisterForStopA)("ubxearly.exe"), 0u);
}

TEST_F(StopApps, NamesAreListedOnlyWhenTheyFit) {
  auto reg = UBX(MorrRegisterForStopA);
  // This name has 16 characters and is refused, the 15-character one below is accepted: the limit
  // is 15 plus a terminator.
  EXPECT_EQ(reg(0, "sixteen-chars.ex", nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(reg(0, "", nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(reg(0, nullptr, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(UBX(MorrRegisterForStopW)(0, L"sixteen-chars.ex", nullptr, 0),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Refused names must not even create the key.
  EXPECT_FALSE(KeyExists());
  EXPECT_EQ(reg(0, "fifteen-char.ex", nullptr, 0), 0u);
  Entry e{};
  EXPECT_TRUE(ReadEntry("fifteen-char.ex", &e));
  EXPECT_EQ(UBX(MorrUnRegisterForStopA)("fifteen-char.ex"), 0u);
}

// A copy of the peer program under a name of its own, started with arguments.
class Peer {
 public:
  // The temp path ends in a backslash, so the file name is simply appended. Checks are EXPECT
  // because ASSERT returns from the function and cannot be used in a constructor.
  Peer(const std::string& file, const std::string& args) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + file;
    EXPECT_TRUE(CopyFileA(RIG_TEST_DIR "\\ubx_stop_peer.exe", path_.c_str(), FALSE)) << GetLastError();
    // Quoted so that blanks in the temp path do not split the program name from its arguments.
    std::string cmd = "\"" + path_ + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessA(path_.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    process_.reset(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  // The order matters: a running image cannot be deleted, so the process is ended and awaited
  // first. Exit code 9 differs from the codes the cases expect.
  ~Peer() {
    if (Running()) TerminateProcess(process_.get(), 9);
    WaitForSingleObject(process_.get(), 5000);
    process_.reset();
    DeleteFileA(path_.c_str());
  }
  bool Running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
  // Waits up to 10 seconds. A process still running then yields STILL_ACTIVE (259), which matches
  // no expected code.
  DWORD ExitCode() const {
    WaitForSingleObject(process_.get(), 10000);
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }
  // Borrowed: the Peer keeps ownership, so callers must not close it.
  HANDLE process() const { return process_.get(); }

 private:
  std::string path_;
  UniqueHandle process_;
};

// Processes of that file name, as the system lists them.
int Running(const char* file) {
  int n = 0;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 e{};
  // Process32First fails unless the structure size is filled in.
  e.dwSize = sizeof e;
  for (BOOL ok = Process32First(snapshot.get(), &e); ok; ok = Process32Next(snapshot.get(), &e))
    if (lstrcmpiA(e.szExeFile, file) == 0) ++n;
  return n;
}

// Gives the peer about 10 seconds to show its window, then returns null.
HWND WaitForWindow(const char* title) {
  for (int i = 0; i < 1000; ++i) {
    if (HWND w = FindWindowA("UbxStopPeer", title)) return w;
    Sleep(10);
  }
  return nullptr;
}

TEST_F(StopApps, ARegisteredProgramInAnotherProcessIsAskedToStop) {
  Peer peer("ubxpeer_r.exe", "register " RIG_BIN_DIR "\\utilbox.dll ubxpeer_r.exe");
  Entry e{};
  // Also ends when the peer exits, so a peer that fails early does not cost the full 10 seconds.
  for (int i = 0; i < 1000 && !ReadEntry("ubxpeer_r.exe", &e) && peer.Running(); ++i) Sleep(10);
  ASSERT_TRUE(ReadEntry("ubxpeer_r.exe", &e));
  EXPECT_EQ(e.count, 1u);
  DWORD remaining = 0;
  ASSERT_EQ(UBX(MorrStopAppsA)(2000, &remaining), 0u);
  EXPECT_EQ(peer.ExitCode(), 7u) << "the peer's callback ran and it unregistered";
  EXPECT_EQ(remaining, 0u) << "it unregistered within the time given, taking the key with it";
  EXPECT_FALSE(KeyExists());
}

TEST_F(StopApps, ForcedStopClosesTerminatesAndCountsWhatStays) {
  Peer windowed("ubxpeer_w.exe", "window UbxPeerWindow");
  Peer stubborn("ubxpeer_s.exe", "sleep");
  Peer killed("ubxpeer_t.exe", "sleep");
  // The window has to exist before the forced stop, or closing would find nothing and the peer
  // would stay.
  ASSERT_NE(WaitForWindow("UbxPeerWindow"), nullptr);
  ASSERT_TRUE(stubborn.Running());
  auto reg = UBX(MorrRegisterForStopA);
  ASSERT_EQ(reg(kStopByClose, "UBXPEER_W.EXE", nullptr, 0), 0u);
  ASSERT_EQ(reg(kStopByClose, "ubxpeer_s.exe", nullptr, 0), 0u);  // no window: nothing to close
  // Raises the count to 2 with only one instance running, so the 1 read back later shows that the
  // count was rewritten rather than kept.
  ASSERT_EQ(reg(kStopByClose, "ubxpeer_s.exe", nullptr, 0), 0u);
  ASSERT_EQ(reg(kStopByTerminate, "ubxpeer_t.exe", nullptr, 0), 0u);
  ASSERT_EQ(reg(kStopByClose, "ubxgone.exe", nullptr, 0), 0u);  // not running at all

  // Of four names, one is closed, one terminated and one was never running; only ubxpeer_s.exe
  // stays, hence 1.
  EXPECT_EQ(UBX(MorrForceStopAppsA)(0), 1u);
  EXPECT_EQ(windowed.ExitCode(), 0u);
  EXPECT_EQ(killed.ExitCode(), 1u);
  EXPECT_TRUE(stubborn.Running());
  Entry e{};
  EXPECT_FALSE(ReadEntry("UBXPEER_W.EXE", &e));
  EXPECT_FALSE(ReadEntry("ubxpeer_t.exe", &e));
  EXPECT_FALSE(ReadEntry("ubxgone.exe", &e));
  ASSERT_TRUE(ReadEntry("ubxpeer_s.exe", &e));
  EXPECT_EQ(e.method, kStopByClose);
  EXPECT_EQ(e.count, 1u) << "after a forced stop the count is the instances still running";

  TerminateProcess(stubborn.process(), 3);
  // TerminateProcess returns before the process is gone, and the next forced stop must no longer
  // find it.
  WaitForSingleObject(stubborn.process(), 5000);
  EXPECT_EQ(UBX(MorrForceStopAppsW)(0), 0u);
  EXPECT_FALSE(KeyExists());
}

// A value the protocol never writes (the key's default value, with an empty
// name) stops nothing: its name would match every process whose file name is
// too long to be listed.
TEST_F(StopApps, ForcedStopPassesByAValueWithoutAName) {
  // At 26 characters this name is over the 15 that can be listed.
  Peer bystander("ubxpeer_bystander_long.exe", "sleep");
  ASSERT_TRUE(bystander.Running());
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunningApps, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                            nullptr),
            ERROR_SUCCESS);
  // Carries the terminate method, so a match by the empty name would visibly kill the bystander.
  Entry stray{kStopByTerminate, 1};
  ASSERT_EQ(RegSetValueExA(key.get(), "", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&stray), sizeof stray),
            ERROR_SUCCESS);
  key.reset();
  EXPECT_EQ(UBX(MorrForceStopAppsA)(0), 1u) << "the stray value stays listed";
  EXPECT_TRUE(bystander.Running()) << "an unrelated program was terminated";
  Entry e{};
  EXPECT_TRUE(ReadEntry("", &e));
  EXPECT_EQ(UBX(MorrForceStopAppsW)(0), 1u);
  EXPECT_TRUE(bystander.Running());
}

// Passes over values that are all passed by change nothing: the forced stop
// does not run them again and again until its time is up. The library's clock
// runs fast here, so a stop that did would still end soon.
std::atomic<DWORD> g_enumerations{0};
DWORD g_ticks = 0;
DWORD WINAPI FastTicks() { return g_ticks += 100; }
using EnumValueA = LONG(WINAPI*)(HKEY, DWORD, char*, DWORD*, DWORD*, DWORD*, BYTE*, DWORD*);
using EnumValueW = LONG(WINAPI*)(HKEY, DWORD, wchar_t*, DWORD*, DWORD*, DWORD*, BYTE*, DWORD*);
EnumValueA g_enum_a = nullptr;
EnumValueW g_enum_w = nullptr;
LONG WINAPI CountedEnumValueA(HKEY k, DWORD i, char* n, DWORD* nn, DWORD* r, DWORD* t, BYTE* d, DWORD* ds) {
  ++g_enumerations;
  return g_enum_a(k, i, n, nn, r, t, d, ds);
}
LONG WINAPI CountedEnumValueW(HKEY k, DWORD i, wchar_t* n, DWORD* nn, DWORD* r, DWORD* t, BYTE* d, DWORD* ds) {
  ++g_enumerations;
  return g_enum_w(k, i, n, nn, r, t, d, ds);
}

TEST_F(StopApps, ForcedStopOverOnlyPassedByValuesEndsAfterOnePass) {
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunningApps, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                            nullptr),
            ERROR_SUCCESS);
  Entry stray{kStopByTerminate, 1};
  ASSERT_EQ(RegSetValueExA(key.get(), "", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&stray), sizeof stray),
            ERROR_SUCCESS);
  // A name too long for the protocol is passed by as well.
  ASSERT_EQ(RegSetValueExA(key.get(), "ubxmuchtoolongname.exe", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&stray),
                           sizeof stray),
            ERROR_SUCCESS);
  key.reset();
  void* ticks = rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "GetTickCount",
                                   reinterpret_cast<void*>(&FastTicks));
  ASSERT_NE(ticks, nullptr);
  g_enum_a = reinterpret_cast<EnumValueA>(rig::ReplaceImport(ubxtest::Utilbox(), "advapi32.dll", "RegEnumValueA",
                                                             reinterpret_cast<void*>(&CountedEnumValueA)));
  g_enum_w = reinterpret_cast<EnumValueW>(rig::ReplaceImport(ubxtest::Utilbox(), "advapi32.dll", "RegEnumValueW",
                                                             reinterpret_cast<void*>(&CountedEnumValueW)));
  ASSERT_NE(g_enum_a, nullptr);
  ASSERT_NE(g_enum_w, nullptr);
  // The largest limit: 65535 ms.
  g_enumerations = 0;
  DWORD narrow = UBX(MorrForceStopAppsA)(0xFFFF);
  DWORD narrowEnumerations = g_enumerations;
  g_enumerations = 0;
  DWORD wide = UBX(MorrForceStopAppsW)(0x1FFFF);
  DWORD wideEnumerations = g_enumerations;
  rig::ReplaceImport(ubxtest::Utilbox(), "advapi32.dll", "RegEnumValueA", reinterpret_cast<void*>(g_enum_a));
  rig::ReplaceImport(ubxtest::Utilbox(), "advapi32.dll", "RegEnumValueW", reinterpret_cast<void*>(g_enum_w));
  rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "GetTickCount", ticks);
  EXPECT_EQ(narrow, 1u) << "the values stay listed";
  EXPECT_EQ(wide, 1u);
  // One pass reads each of the two values and then the end of the list.
  EXPECT_LE(narrowEnumerations, 3u);
  EXPECT_LE(wideEnumerations, 3u);
  Entry e{};
  EXPECT_TRUE(ReadEntry("", &e));
  EXPECT_TRUE(ReadEntry("ubxmuchtoolongname.exe", &e));
}

HANDLE WINAPI FailingSnapshot(DWORD, DWORD) {
  // The forced stop is expected to return this very code, so it must be set as the real function
  // would; INVALID_HANDLE_VALUE, not null, is that function's failure result.
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

// Without a process list nothing can be seen to have stopped: the values stay
// and the forced stop answers the system's error.
TEST_F(StopApps, ForcedStopWithoutAProcessListKeepsEveryValue) {
  ASSERT_EQ(UBX(MorrRegisterForStopA)(kStopByClose, "ubxgone.exe", nullptr, 0), 0u);
  ASSERT_EQ(UBX(MorrRegisterForStopA)(kStopByTerminate, "ubxgone2.exe", nullptr, 0), 0u);
  void* previous = rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "CreateToolhelp32Snapshot",
                                      reinterpret_cast<void*>(&FailingSnapshot));
  ASSERT_NE(previous, nullptr);
  // Both results are kept and the import restored before anything is checked, so no failed check
  // can leave the failing function in place.
  DWORD narrow = UBX(MorrForceStopAppsA)(0);
  DWORD wide = UBX(MorrForceStopAppsW)(0);
  rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "CreateToolhelp32Snapshot", previous);
  EXPECT_EQ(narrow, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(wide, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Entry e{};
  ASSERT_TRUE(ReadEntry("ubxgone.exe", &e));
  EXPECT_EQ(e.count, 1u);
  ASSERT_TRUE(ReadEntry("ubxgone2.exe", &e));
  EXPECT_EQ(e.count, 1u);
  EXPECT_EQ(UBX(MorrForceStopAppsA)(0), 0u) << "with the list back, both are seen to be gone";
  EXPECT_FALSE(KeyExists());
}

// A copy of the peer program under a name of its own, run as the test's
// service; stopped, deleted and its file removed when the test ends.
class PeerService {
 public:
  PeerService(const char* file, bool quoted) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + file;
    copied_ = CopyFileA(RIG_TEST_DIR "\\ubx_stop_peer.exe", path_.c_str(), FALSE) != FALSE;
    scm_.reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!copied_ || !scm_) return;
    // Quoted, as an image path with blanks must be.
    const std::string image = quoted ? "\"" + path_ + "\"" : path_;
    svc_.reset(CreateServiceA(scm_.get(), "UbxStopSvc", "UbxStopSvc", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, image.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr));
    if (!svc_ || !StartServiceA(svc_.get(), 0, nullptr)) return;
    WaitFor(SERVICE_RUNNING);
  }
  ~PeerService() {
    if (svc_) {
      SERVICE_STATUS status{};
      if (State() != SERVICE_STOPPED) ControlService(svc_.get(), SERVICE_CONTROL_STOP, &status);
      WaitFor(SERVICE_STOPPED);
      DeleteService(svc_.get());
      svc_.reset();
    }
    for (int i = 0; i < 100 && !DeleteFileA(path_.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND; ++i) Sleep(50);
  }
  SC_HANDLE get() const { return svc_.get(); }
  DWORD State() const {
    SERVICE_STATUS status{};
    return svc_ && QueryServiceStatus(svc_.get(), &status) ? status.dwCurrentState : 0;
  }

 private:
  void WaitFor(DWORD state) const {
    for (int i = 0; i < 500 && State() != state; ++i) Sleep(20);
  }
  std::string path_;
  bool copied_ = false;
  platform::UniqueService scm_, svc_;
};

// A service whose image is the program: the forced stop stops the service.
TEST_F(StopApps, ForcedStopStopsTheServiceThatRunsTheProgram) {
  PeerService svc("ubxpeer_v.exe", true);
  ASSERT_EQ(svc.State(), static_cast<DWORD>(SERVICE_RUNNING)) << GetLastError();
  ASSERT_EQ(Running("ubxpeer_v.exe"), 1) << "the service's process is seen";

  ASSERT_EQ(UBX(MorrRegisterForStopW)(kStopByService, L"UBXPEER_V.EXE", nullptr, 0), 0u);
  EXPECT_EQ(UBX(MorrForceStopAppsW)(0), 0u);
  EXPECT_FALSE(KeyExists());
  EXPECT_EQ(svc.State(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Running("ubxpeer_v.exe"), 0);
}

// A service that never ends its stop, its check point advancing all the
// while, holds the forced stop for a bounded time only.
std::atomic<DWORD> g_queries{0};
BOOL WINAPI EndlessStopPending(SC_HANDLE, SERVICE_STATUS* status) {
  // Far past any bound: a wait without one still comes back.
  if (++g_queries > 20000) return FALSE;
  *status = SERVICE_STATUS{};
  status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status->dwCurrentState = g_queries == 1 ? SERVICE_RUNNING : SERVICE_STOP_PENDING;
  status->dwCheckPoint = g_queries;
  return TRUE;
}
BOOL WINAPI StopThatStaysPending(SC_HANDLE, DWORD, SERVICE_STATUS* status) {
  *status = SERVICE_STATUS{};
  status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status->dwCurrentState = SERVICE_STOP_PENDING;
  return TRUE;
}

TEST_F(StopApps, ForcedStopWaitsForAServiceThatNeverStopsABoundedTime) {
  PeerService svc("ubxpeer_p.exe", false);
  ASSERT_EQ(svc.State(), static_cast<DWORD>(SERVICE_RUNNING)) << GetLastError();
  ASSERT_EQ(UBX(MorrRegisterForStopA)(kStopByService, "ubxpeer_p.exe", nullptr, 0), 0u);

  HMODULE lib = ubxtest::Utilbox();
  void* ticks = rig::ReplaceImport(lib, "kernel32.dll", "GetTickCount", reinterpret_cast<void*>(&FastTicks));
  void* query = rig::ReplaceImport(lib, "advapi32.dll", "QueryServiceStatus",
                                   reinterpret_cast<void*>(&EndlessStopPending));
  void* control = rig::ReplaceImport(lib, "advapi32.dll", "ControlService",
                                     reinterpret_cast<void*>(&StopThatStaysPending));
  ASSERT_NE(ticks, nullptr);
  ASSERT_NE(query, nullptr);
  ASSERT_NE(control, nullptr);
  g_queries = 0;
  DWORD rc = UBX(MorrForceStopAppsA)(0);
  rig::ReplaceImport(lib, "advapi32.dll", "ControlService", control);
  rig::ReplaceImport(lib, "advapi32.dll", "QueryServiceStatus", query);
  rig::ReplaceImport(lib, "kernel32.dll", "GetTickCount", ticks);
  EXPECT_EQ(rc, 1u) << "the service's program still runs";
  // The library's clock passes 100 ms at every reading: 30 s of waiting is
  // some 300 queries.
  EXPECT_GT(g_queries.load(), 2u);
  EXPECT_LE(g_queries.load(), 310u);
}

}  // namespace
