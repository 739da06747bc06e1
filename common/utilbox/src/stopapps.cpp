// The stop-applications protocol: programs register under RunningApps and wait
// on a shared event; a setup sets the event, and stops by force what remains.
#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <new>
#include <vector>

#include "internal.h"
#include "platform/handles.h"
#include "utilbox/utilbox.h"

using namespace utilbox;
using platform::UniqueHandle;
using platform::UniqueKey;

// Calls fn(arg) whatever convention fn was built with: the frame pointer
// restores the stack whether or not the callee removed its argument.
extern "C" void ubx_call_one_arg(void* fn, DWORD arg);
asm(".text\n"
    ".globl _ubx_call_one_arg\n"
    "_ubx_call_one_arg:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl 12(%ebp)\n"
    "  call *8(%ebp)\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");

namespace {

constexpr size_t kNameChars = 15;  // a program's file name as listed
constexpr DWORD kSettleMs = 3000;   // time a stopped program gets to go
constexpr DWORD kMaxWaitHintMs = 10000;
constexpr DWORD kServiceStopBoundMs = 30000;  // a stop wait in all, however the check point moves
constexpr DWORD kIdForZero = 0xFFFFFFFE;

struct RunningAppEntry {
  DWORD method;
  DWORD count;
};
static_assert(sizeof(RunningAppEntry) == 8, "stored as 8 bytes");

template <typename C>
struct Stop;

template <>
struct Stop<char> {
  static LONG EnumValue(HKEY k, DWORD i, char* name, DWORD* n, DWORD* type, BYTE* data, DWORD* size) {
    return RegEnumValueA(k, i, name, n, nullptr, type, data, size);
  }
  static LONG EnumKey(HKEY k, DWORD i, char* name, DWORD n) { return RegEnumKeyA(k, i, name, n); }
  static HANDLE OpenEv(DWORD access, const char* name) { return OpenEventA(access, FALSE, name); }
  static HANDLE CreateEv(const char* name) { return CreateEventA(nullptr, TRUE, FALSE, name); }
  static SC_HANDLE OpenSvc(SC_HANDLE m, const char* name) { return OpenServiceA(m, name, SERVICE_ALL_ACCESS); }
  static int WindowText(HWND w, char* b, int n) { return GetWindowTextA(w, b, n); }
  using Entry = PROCESSENTRY32;
  static BOOL First(HANDLE s, Entry* e) { return Process32First(s, e); }
  static BOOL Next(HANDLE s, Entry* e) { return Process32Next(s, e); }
};

template <>
struct Stop<wchar_t> {
  static LONG EnumValue(HKEY k, DWORD i, wchar_t* name, DWORD* n, DWORD* type, BYTE* data, DWORD* size) {
    return RegEnumValueW(k, i, name, n, nullptr, type, data, size);
  }
  static LONG EnumKey(HKEY k, DWORD i, wchar_t* name, DWORD n) { return RegEnumKeyW(k, i, name, n); }
  static HANDLE OpenEv(DWORD access, const wchar_t* name) { return OpenEventW(access, FALSE, name); }
  static HANDLE CreateEv(const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, name); }
  static SC_HANDLE OpenSvc(SC_HANDLE m, const wchar_t* name) { return OpenServiceW(m, name, SERVICE_ALL_ACCESS); }
  static int WindowText(HWND w, wchar_t* b, int n) { return GetWindowTextW(w, b, n); }
  using Entry = PROCESSENTRY32W;
  static BOOL First(HANDLE s, Entry* e) { return Process32FirstW(s, e); }
  static BOOL Next(HANDLE s, Entry* e) { return Process32NextW(s, e); }
};

template <typename C>
const C* EventName() {
  return UBX_LIT(C, "EventMorrCloseApp");
}

// Product root key + "\RunningApps".
template <typename C>
bool RunningAppsPath(C (&path)[300]) {
  C root[256];
  if (LoadWhole<C>(IDS_PRODUCT_ROOT_KEY, root, 256) <= 0) return false;
  path[0] = C(0);
  return Append(path, 300, root) && Append(path, 300, UBX_LIT(C, "\\RunningApps"));
}

template <typename C>
LONG OpenRunningApps(REGSAM sam, UniqueKey* key) {
  C path[300];
  if (!RunningAppsPath(path)) return ERROR_RESOURCE_NAME_NOT_FOUND;
  return Sys<C>::Open(HKEY_LOCAL_MACHINE, path, sam, key->put());
}

template <typename C>
LONG DeleteRunningApps() {
  C path[300];
  if (!RunningAppsPath(path)) return ERROR_RESOURCE_NAME_NOT_FOUND;
  return Sys<C>::DeleteKey(HKEY_LOCAL_MACHINE, path);
}

// count_running_apps: the number of values under RunningApps.
template <typename C>
LONG CountRunningApps(DWORD* count) {
  UniqueKey key;
  LONG rc = OpenRunningApps<C>(KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD values = 0;
  rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                        nullptr, nullptr, nullptr);
  if (rc == ERROR_SUCCESS) *count = values;
  return rc;
}

template <typename C>
bool ReadEntry(HKEY key, const C* name, RunningAppEntry* e) {
  DWORD type = 0, size = sizeof *e;
  RunningAppEntry v{};
  if (Sys<C>::Query(key, name, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS || size != sizeof v)
    return false;
  *e = v;
  return true;
}

template <typename C>
LONG WriteEntry(HKEY key, const C* name, const RunningAppEntry& e) {
  return Sys<C>::Set(key, name, REG_BINARY, reinterpret_cast<const BYTE*>(&e), sizeof e);
}

template <typename C>
bool ValidProgramName(const C* name) {
  size_t n = Len(name);
  return n > 0 && n <= kNameChars;
}

// --- waiters ---------------------------------------------------------------------

struct Waiter {
  void* callback;
  DWORD datum;
  HANDLE event;  // opened by the registration, so no stop request set before the thread runs is lost
};

template <typename C>
HANDLE OpenStopEvent(DWORD access) {
  HANDLE event = Stop<C>::OpenEv(access, EventName<C>());
  return event ? event : Stop<C>::CreateEv(EventName<C>());
}

// Each waiter holds a reference to the library, so unloading it while a
// registration is open cannot pull the code from under the thread.
DWORD WINAPI WaiterThread(void* param) {
  Waiter w = *static_cast<Waiter*>(param);
  delete static_cast<Waiter*>(param);
  WaitForSingleObject(w.event, INFINITE);
  CloseHandle(w.event);
  if (w.callback) ubx_call_one_arg(w.callback, w.datum);
  FreeLibraryAndExitThread(g_module, 0);
  return 0;
}

// Takes the event handle: closed by the thread, or here when none starts.
DWORD StartWaiter(void* callback, DWORD datum, HANDLE event) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WaiterThread),
                          &self)) {
    DWORD rc = GetLastError();
    CloseHandle(event);
    return rc;
  }
  Waiter* w = new (std::nothrow) Waiter{callback, datum, event};
  if (!w) {
    CloseHandle(event);
    FreeLibrary(self);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  HANDLE thread = CreateThread(nullptr, 0, WaiterThread, w, 0, nullptr);
  if (!thread) {
    DWORD rc = GetLastError();
    delete w;
    CloseHandle(event);
    FreeLibrary(self);
    return rc;
  }
  CloseHandle(thread);
  return ERROR_SUCCESS;
}

template <typename C>
DWORD Register(DWORD method, const C* program, void* callback, DWORD datum) {
  if (!ValidProgramName(program)) return ERROR_INVALID_PARAMETER;
  C path[300];
  if (!RunningAppsPath(path)) return ERROR_RESOURCE_NAME_NOT_FOUND;
  // The event is held before the name is listed: a stop request that sees the
  // name always reaches this registration's waiter.
  UniqueHandle event(OpenStopEvent<C>(SYNCHRONIZE));
  if (!event) return GetLastError();
  UniqueKey key;
  LONG rc = Sys<C>::Create(HKEY_LOCAL_MACHINE, path, nullptr, KEY_ALL_ACCESS, nullptr, key.put());
  if (rc != ERROR_SUCCESS) return rc;
  RunningAppEntry e{};
  if (!ReadEntry(key.get(), program, &e)) e.count = 0;
  e.method = method;
  ++e.count;
  rc = WriteEntry(key.get(), program, e);
  if (rc != ERROR_SUCCESS) return rc;
  key.reset();
  return StartWaiter(callback, datum, event.release());
}

template <typename C>
DWORD Unregister(const C* program) {
  if (!program || !*program) return ERROR_INVALID_PARAMETER;
  UniqueKey key;
  LONG rc = OpenRunningApps<C>(KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) return rc;
  RunningAppEntry e{};
  if (!ReadEntry(key.get(), program, &e)) return ERROR_SUCCESS;
  // A count of 0 (left by a forced stop that found nothing running) goes too.
  if (e.count <= 1) {
    Sys<C>::DeleteValue(key.get(), program);
  } else {
    --e.count;
    rc = WriteEntry(key.get(), program, e);
    if (rc != ERROR_SUCCESS) return rc;
  }
  key.reset();
  DWORD left = 0;
  if (CountRunningApps<C>(&left) == ERROR_SUCCESS && left == 0) DeleteRunningApps<C>();
  return ERROR_SUCCESS;
}

template <typename C>
DWORD StopApps(DWORD milliseconds, DWORD* remaining) {
  DWORD count = 0;
  LONG rc = CountRunningApps<C>(&count);
  if (rc != ERROR_SUCCESS) return rc;
  if (remaining) *remaining = count;
  if (count == 0) return ERROR_SUCCESS;
  HANDLE event = OpenStopEvent<C>(EVENT_MODIFY_STATE);
  if (!event) return GetLastError();
  SetEvent(event);
  Sleep(milliseconds & 0xFFFF);
  CloseHandle(event);
  // The last program to unregister takes RunningApps with it: no key, no names.
  LONG again = CountRunningApps<C>(&count);
  if (again == ERROR_FILE_NOT_FOUND) count = 0;
  if ((again == ERROR_SUCCESS || again == ERROR_FILE_NOT_FOUND) && remaining) *remaining = count;
  return ERROR_SUCCESS;
}

// --- forced stop -----------------------------------------------------------------

template <typename C>
struct TaskRecord {
  DWORD process_id;
  DWORD parent_id;
  DWORD flags;
  HWND window;
  C file_name[16];
  C title[64];
};

template <typename C>
const C* FilePart(const C* path) {
  const C* part = path;
  for (const C* p = path; *p; ++p)
    if (*p == C('\\')) part = p + 1;
  return part;
}

template <typename C>
struct WindowSearch {
  std::vector<TaskRecord<C>>* tasks;
};

template <typename C>
BOOL CALLBACK NoteWindow(HWND window, LPARAM param) {
  auto* tasks = reinterpret_cast<std::vector<TaskRecord<C>>*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0) pid = kIdForZero;
  for (TaskRecord<C>& t : *tasks) {
    if (t.process_id != pid) continue;
    LONG style = GetWindowLongW(window, GWL_STYLE);
    C title[64];
    if ((style & WS_BORDER) && (style & WS_DLGFRAME) && !(style & WS_CHILD) &&
        Stop<C>::WindowText(window, title, 64) > 0) {
      memcpy(t.title, title, sizeof title);
      t.window = window;
    }
    break;
  }
  return TRUE;
}

// The running processes with their file names and captioned main windows. The
// list is not cut at a fixed size: a program missing from it would count as
// stopped. False (the system's error kept) when the list cannot be taken.
template <typename C>
bool TakeProcessList(std::vector<TaskRecord<C>>* tasks) {
  tasks->clear();
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  typename Stop<C>::Entry e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Stop<C>::First(snapshot.get(), &e); ok; ok = Stop<C>::Next(snapshot.get(), &e)) {
    TaskRecord<C> t{};
    t.process_id = e.th32ProcessID ? e.th32ProcessID : kIdForZero;
    // A longer name stays empty; no listed program matches it.
    const C* name = FilePart<C>(e.szExeFile);
    if (Len(name) <= kNameChars) memcpy(t.file_name, name, (Len(name) + 1) * sizeof(C));
    tasks->push_back(t);
  }
  DWORD rc = GetLastError();
  if (rc != ERROR_NO_MORE_FILES && rc != ERROR_SUCCESS) return false;
  EnumWindows(NoteWindow<C>, reinterpret_cast<LPARAM>(tasks));
  return true;
}

// The first service whose image file name is the program's name.
template <typename C>
bool FindServiceOf(const C* program, C (&service)[256]) {
  UniqueKey services;
  if (Sys<C>::Open(HKEY_LOCAL_MACHINE, UBX_LIT(C, "SYSTEM\\CurrentControlSet\\Services"), KEY_READ,
                   services.put()) != ERROR_SUCCESS)
    return false;
  for (DWORD i = 0; Stop<C>::EnumKey(services.get(), i, service, 256) == ERROR_SUCCESS; ++i) {
    UniqueKey key;
    if (Sys<C>::Open(services.get(), service, KEY_READ, key.put()) != ERROR_SUCCESS) continue;
    C image[260 / sizeof(C) + 1] = {};
    DWORD type = 0, size = 260;
    if (Sys<C>::Query(key.get(), UBX_LIT(C, "ImagePath"), &type, reinterpret_cast<BYTE*>(image), &size) !=
        ERROR_SUCCESS)
      continue;
    // A quoted image path (one with blanks, or with arguments after it) names
    // the file between its quotes.
    C* path = image;
    if (path[0] == C('"')) {
      ++path;
      for (C* p = path; *p; ++p)
        if (*p == C('"')) {
          *p = C(0);
          break;
        }
    }
    if (Sys<C>::CompareNoCase(FilePart<C>(path), program) == 0) return true;
  }
  return false;
}

template <typename C>
DWORD StopService(const C* service) {
  platform::UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return GetLastError();
  platform::UniqueService handle(Stop<C>::OpenSvc(manager.get(), service));
  if (!handle) return GetLastError();
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(handle.get(), &status)) return ERROR_SUCCESS;
  if (status.dwCurrentState == SERVICE_STOPPED) return ERROR_SUCCESS;
  if (!ControlService(handle.get(), SERVICE_CONTROL_STOP, &status)) return ERROR_SUCCESS;
  // A service that keeps advancing its check point is waited for a bounded
  // time in all, measured as time passed (differences of the tick count are
  // right across its wrap).
  const DWORD start = GetTickCount();
  while (status.dwCurrentState == SERVICE_STOP_PENDING) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kServiceStopBoundMs) break;
    DWORD check_point = status.dwCheckPoint;
    // A service's own hint never holds the caller for more than a bounded time per step.
    DWORD pause = status.dwWaitHint < kMaxWaitHintMs ? status.dwWaitHint : kMaxWaitHintMs;
    Sleep(pause < kServiceStopBoundMs - elapsed ? pause : kServiceStopBoundMs - elapsed);
    if (!QueryServiceStatus(handle.get(), &status)) break;
    if (status.dwCheckPoint <= check_point) break;
  }
  return ERROR_SUCCESS;
}

// The instances of the program left running (0: it is gone), or false with the
// system's error when the process list cannot be read: nothing then counts as
// stopped.
template <typename C>
bool StopOneProgram(const C* program, DWORD method, DWORD* left, DWORD* error) {
  std::vector<TaskRecord<C>> tasks;
  if (!TakeProcessList<C>(&tasks)) {
    *error = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    return false;
  }
  DWORD failures = 0;
  for (const TaskRecord<C>& t : tasks) {
    if (Sys<C>::CompareNoCase(t.file_name, program) != 0) continue;
    switch (method) {
      case kStopByClose:
        if (t.window) PostMessageW(t.window, WM_CLOSE, 0, 0);
        break;
      case kStopByService: {
        C service[256];
        if (FindServiceOf(program, service)) StopService(service);
        break;
      }
      case kStopByTerminate: {
        UniqueHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, t.process_id));
        if (!process || !TerminateProcess(process.get(), 1)) ++failures;
        break;
      }
      default:
        break;
    }
  }
  Sleep(kSettleMs);
  if (!TakeProcessList<C>(&tasks)) {
    *error = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    return false;
  }
  DWORD running = 0;
  for (const TaskRecord<C>& t : tasks)
    if (Sys<C>::CompareNoCase(t.file_name, program) == 0) ++running;
  *left = failures + running;
  return true;
}

template <typename C>
DWORD ForceStopApps(DWORD milliseconds) {
  UniqueKey key;
  LONG rc = OpenRunningApps<C>(KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD start = GetTickCount();
  DWORD limit = milliseconds & 0xFFFF;
  DWORD remaining = 0;
  for (;;) {
    bool acted = false;
    for (DWORD index = 0;;) {
      C name[kNameChars + 1];
      DWORD name_chars = kNameChars + 1, type = 0, size = sizeof(RunningAppEntry);
      RunningAppEntry e{};
      rc = Stop<C>::EnumValue(key.get(), index, name, &name_chars, &type, reinterpret_cast<BYTE*>(&e), &size);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      // A value this protocol did not write is passed by: an empty name (the
      // key's default value) would match every process whose name is too long
      // to be listed.
      if (rc != ERROR_SUCCESS || !ValidProgramName<C>(name)) {
        ++index;
        continue;
      }
      DWORD left = 0, error = 0;
      if (!StopOneProgram<C>(name, e.method, &left, &error)) return error;  // every value stays
      acted = true;
      if (left != 0) {
        e.count = left;
        WriteEntry(key.get(), name, e);
        ++index;
      } else if (Sys<C>::DeleteValue(key.get(), name) != ERROR_SUCCESS) {
        ++index;
      }
    }
    LONG counted = CountRunningApps<C>(&remaining);
    if (counted == ERROR_FILE_NOT_FOUND) {
      remaining = 0;  // the last program unregistered meanwhile
      break;
    }
    if (counted != ERROR_SUCCESS) {
      remaining = 1;  // unknown: keep the key
      break;
    }
    // A pass that stopped nothing (every value was passed by) would be run
    // again unchanged, without a pause, until the time is up.
    if (remaining == 0 || !acted || GetTickCount() - start >= limit) break;
  }
  key.reset();
  if (remaining != 0) return 1;
  DeleteRunningApps<C>();
  return 0;
}

}  // namespace

DWORD WINAPI MorrRegisterForStopA(DWORD method, const char* program, StopCallback callback, DWORD datum) {
  return Register(method, program, reinterpret_cast<void*>(callback), datum);
}
DWORD WINAPI MorrRegisterForStopW(DWORD method, const wchar_t* program, StopCallback callback, DWORD datum) {
  return Register(method, program, reinterpret_cast<void*>(callback), datum);
}
DWORD WINAPI MorrUnRegisterForStopA(const char* program) { return Unregister(program); }
DWORD WINAPI MorrUnRegisterForStopW(const wchar_t* program) { return Unregister(program); }
DWORD WINAPI MorrStopAppsA(DWORD milliseconds, DWORD* remaining) { return StopApps<char>(milliseconds, remaining); }
DWORD WINAPI MorrStopAppsW(DWORD milliseconds, DWORD* remaining) {
  return StopApps<wchar_t>(milliseconds, remaining);
}
DWORD WINAPI MorrForceStopAppsA(DWORD milliseconds) { return ForceStopApps<char>(milliseconds); }
DWORD WINAPI MorrForceStopAppsW(DWORD milliseconds) { return ForceStopApps<wchar_t>(milliseconds); }
