#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine.h"
#include "registry.h"

namespace beaconet {

namespace {

constexpr char kLogActivityKey[] = "MorrDiscoverySetting";
constexpr char kLogActivitySubKey[] = "LogActivity";
constexpr char kLogMutexName[] = "MorrDSLogTXTMutex";
constexpr DWORD kMsgEventSource = 52;
constexpr WORD kEventCategory = 50;
constexpr DWORD kMissing = 0xFFFFFFFFu;

char g_errorText[kErrorTextSize];

DWORD ReadLogSetting(const char* name, DWORD fallback, bool (*valid)(DWORD)) {
  DWORD v = RegGetDword(HKEY_LOCAL_MACHINE, kMsgImplementationKey, nullptr, kLogActivityKey, kLogActivitySubKey,
                        name, kMissing);
  if (v == kMissing || !valid(v)) {
    RegSetDword(HKEY_LOCAL_MACHINE, kMsgImplementationKey, nullptr, kLogActivityKey, kLogActivitySubKey, name,
                fallback);
    v = fallback;
  }
  return v;
}

bool AnyLevel(DWORD) { return true; }
bool ZeroOrOne(DWORD v) { return v == 0 || v == 1; }

void CurrentUserSid(BYTE* sid, DWORD sidSize, PSID* out) {
  *out = nullptr;
  char user[257];
  DWORD userLen = sizeof user;
  if (!GetUserNameA(user, &userLen)) return;
  char domain[256];
  DWORD domainLen = sizeof domain;
  SID_NAME_USE use;
  DWORD size = sidSize;
  if (LookupAccountNameA(nullptr, user, sid, &size, domain, &domainLen, &use) && IsValidSid(sid)) *out = sid;
}

void ReportToEventLog(DWORD id, DWORD kind, const char* message) {
  char source[64];
  DWORD n = g_state.module ? FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, g_state.module,
                                            kMsgEventSource, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), source,
                                            sizeof source, nullptr)
                           : 0;
  if (n == 0 || n >= sizeof source) std::snprintf(source, sizeof source, "MorrDiscovery");
  HANDLE h = RegisterEventSourceA(nullptr, source);
  if (h == nullptr) return;
  BYTE sidBuffer[SECURITY_MAX_SID_SIZE];
  PSID sid = nullptr;
  CurrentUserSid(sidBuffer, sizeof sidBuffer, &sid);
  const char* strings[1] = {message};
  ReportEventA(h, kind == kKindWarning ? EVENTLOG_WARNING_TYPE : EVENTLOG_ERROR_TYPE, kEventCategory, id, sid, 1, 0,
               strings, nullptr);
  DeregisterEventSource(h);
}

void AppendToTextLog(const char* fileName, const char* line) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kLogMutexName);
  for (int attempt = 0; attempt < 6; ++attempt) {
    // A holder that does not let go within 10 s does not stop the write.
    const DWORD wait = mutex ? WaitForSingleObject(mutex, 10000) : WAIT_FAILED;
    const bool owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    // Opened, never truncated: the log only grows.
    HANDLE file = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      file = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      SetFilePointer(file, 0, nullptr, FILE_END);
      DWORD written = 0;
      WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
      if (owned) ReleaseMutex(mutex);
      CloseHandle(file);
      break;
    }
    if (owned) ReleaseMutex(mutex);
    Sleep(200);
  }
  if (mutex) CloseHandle(mutex);
}

DWORD WriteMessage(DWORD threshold, DWORD id, DWORD kind, va_list args) {
  const DWORD level = ReadLogSetting("LogLevel", 1, AnyLevel);
  if (level < threshold) return 0;
  char text[256];
  if (LoadMessageText(id, text, 255) <= 0) return 0;
  char message[1024];
  std::vsnprintf(message, sizeof message, text, args);
  const DWORD useEventLog = ReadLogSetting("UseEventNTLog", 1, ZeroOrOne);
  if (useEventLog == 1) {
    ReportToEventLog(id, kind, message);
    return id;
  }
  char fileName[MAX_PATH];
  RegGetString(HKEY_LOCAL_MACHINE, kMsgImplementationKey, nullptr, kLogActivityKey, kLogActivitySubKey, "LogFileName",
               "", fileName, sizeof fileName);
  if (fileName[0] == '\0') return id;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char line[1200];
  FormatLogLine(line, sizeof line, id, kind, message, now);
  AppendToTextLog(fileName, line);
  return id;
}

}  // namespace

int FormatTraceLine(char* out, size_t size, DWORD threadId, const char* text, long number) {
  // The C run time's 24-character date form of the local time, made here:
  // its own conversion takes the run time's locks.
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME now;
  GetLocalTime(&now);
  const int n = std::snprintf(out, size, "[%d]%s-(%ld) : %s %s %2d %02d:%02d:%02d %d\r\n", static_cast<int>(threadId),
                              text ? text : "", number, kDays[now.wDayOfWeek % 7], kMonths[(now.wMonth + 11) % 12],
                              now.wDay, now.wHour, now.wMinute, now.wSecond, now.wYear);
  if (n < 0 || size < 3) return -1;
  if (size_t(n) < size) return n;
  // A text too long for the line is cut; the line still ends.
  out[size - 3] = '\r';
  out[size - 2] = '\n';
  out[size - 1] = '\0';
  return int(size - 1);
}

int FormatLogLine(char* out, size_t size, DWORD id, DWORD kind, const char* message, const SYSTEMTIME& now) {
  return std::snprintf(out, size, "%04d%02d%02d %02d%02d%02d      * %c%lu %s\r\n", now.wYear, now.wMonth, now.wDay,
                       now.wHour, now.wMinute, now.wSecond, kind == kKindWarning ? 'W' : 'E',
                       static_cast<unsigned long>(id), message);
}

DWORD LogError(DWORD id, DWORD kind, ...) {
  va_list args;
  va_start(args, kind);
  DWORD r = WriteMessage(1, id, kind, args);
  va_end(args);
  return r;
}

DWORD LogWarning(DWORD id, DWORD kind, ...) {
  va_list args;
  va_start(args, kind);
  DWORD r = WriteMessage(2, id, kind, args);
  va_end(args);
  return r;
}

namespace {
volatile LONG g_limitWarned[kStorageLimits] = {};  // tick of the last warning; 0 for none
}  // namespace

void ResetLimitWarnings() {
  for (volatile LONG& last : g_limitWarned) InterlockedExchange(&last, 0);
}

void WarnLimitReached(StorageLimit which, const char* limit, const char* where) {
  volatile LONG* last = g_limitWarned;
  if (which < 0 || which >= kStorageLimits) return;
  const LONG now = LONG(GetTickCount() | 1);  // 0 stands for never
  const LONG before = last[which];
  if (before != 0 && DWORD(now - before) < 60000) return;
  if (InterlockedCompareExchange(&last[which], now, before) != before) return;  // another thread writes it
  LogWarning(kMsgLimitReached, kKindError, limit, where ? where : "");
}

const char* GetErrorText(DWORD* code) {
  const DWORD error = GetLastError();
  g_errorText[0] = '\0';
  int n = 0;
  if (g_state.utilbox != nullptr) {
    using GetErrorTextFn = int(WINAPI*)(DWORD, char*, WORD);
    auto fn = reinterpret_cast<GetErrorTextFn>(reinterpret_cast<void*>(GetProcAddress(g_state.utilbox, "UbxGetErrorTextA")));
    if (fn != nullptr) n = fn(error, g_errorText, static_cast<WORD>(kErrorTextSize));
    g_errorText[kErrorTextSize - 1] = '\0';
  }
  if (n <= 0 || g_errorText[0] == '\0')
    std::snprintf(g_errorText, sizeof g_errorText, "%lu", static_cast<unsigned long>(error));
  if (code != nullptr) *code = error;
  return g_errorText;
}

int LoadMessageText(DWORD id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  HMODULE module = GetModuleHandleA("beaconet.dll");
  if (module == nullptr) module = g_state.module;
  buffer[0] = '\0';
  return LoadStringA(module, id, buffer, size);
}

namespace {

// The trace's switch and file as the implementation key holds them. They are
// read again only after a change under the key was signalled: a trace comes
// with every received packet, and three registry round trips each made the
// trace cost as much as storing the packet. No lock: the receivers may be
// terminated at any point (a thread killed inside a lock would stop every
// later trace), so one thread refreshes at a time and readers check a
// sequence number; a reader that cannot trust the copy reads the key itself.
struct TraceSettings {
  volatile LONG refreshing = 0;
  volatile LONG sequence = 0;  // odd while the copy is written; starts "unknown"
  volatile LONG known = 0;
  HKEY key = nullptr;
  HANDLE changed = nullptr;
  DWORD mode = 0;
  char path[MAX_PATH + 1] = {};
  ~TraceSettings() {  // the library may be loaded and unloaded many times
    if (key != nullptr) RegCloseKey(key);
    if (changed != nullptr) CloseHandle(changed);
  }
};
TraceSettings g_trace;

void ReadTraceSettings(HKEY key, DWORD* mode, char* path) {
  DWORD size = sizeof *mode;
  if (RegQueryValueExA(key, "Mode", nullptr, nullptr, reinterpret_cast<BYTE*>(mode), &size) != ERROR_SUCCESS)
    *mode = 0;
  size = MAX_PATH;
  DWORD type = 0;
  if (RegQueryValueExA(key, "DebugLogPath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    path[0] = '\0';
  path[MAX_PATH] = '\0';
}

bool OpenTraceKey(HKEY* key, REGSAM access) {
  char base[kHelperPathSize];
  *key = nullptr;
  return FetchRegistryPath(kMsgImplementationKey, base, sizeof base) &&
         RegOpenKeyExA(HKEY_LOCAL_MACHINE, base, 0, access, key) == ERROR_SUCCESS;
}

// The kept copy, when it is current and was not being written meanwhile.
// The calling thread's batch of traces (TraceBatch) and whether the switch
// was looked at within it.
thread_local int t_traceBatch = 0;
thread_local bool t_traceLooked = false;

bool KeptTraceSettings(DWORD* mode, char* path) {
  const LONG before = InterlockedCompareExchange(&g_trace.sequence, 0, 0);
  const bool looked = t_traceBatch > 0 && t_traceLooked;
  if ((before & 1) != 0 || !g_trace.known || g_trace.changed == nullptr ||
      (!looked && WaitForSingleObject(g_trace.changed, 0) != WAIT_TIMEOUT))
    return false;
  *mode = g_trace.mode;
  std::memcpy(path, g_trace.path, sizeof g_trace.path);
  if (InterlockedCompareExchange(&g_trace.sequence, 0, 0) != before) return false;
  if (t_traceBatch > 0) t_traceLooked = true;
  return true;
}

// Reads the key and, when no other thread is at it, keeps what was read with
// a notification armed for the next change.
bool FreshTraceSettings(DWORD* mode, char* path) {
  if (InterlockedCompareExchange(&g_trace.refreshing, 1, 0) != 0) {
    HKEY key = nullptr;
    if (!OpenTraceKey(&key, KEY_READ)) return false;
    ReadTraceSettings(key, mode, path);
    RegCloseKey(key);
    return true;
  }
  InterlockedIncrement(&g_trace.sequence);  // odd: the copy is being written
  g_trace.known = 0;
  bool ok = true;
  if (g_trace.key == nullptr && !OpenTraceKey(&g_trace.key, KEY_READ | KEY_NOTIFY)) g_trace.key = nullptr;
  if (g_trace.key == nullptr) {
    ok = false;
  } else {
    if (g_trace.changed == nullptr) g_trace.changed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Armed before the read, so a change during it is not missed.
    if (g_trace.changed != nullptr) ResetEvent(g_trace.changed);
    const bool armed = g_trace.changed != nullptr &&
                       RegNotifyChangeKeyValue(g_trace.key, FALSE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME,
                                               g_trace.changed, TRUE) == ERROR_SUCCESS;
    ReadTraceSettings(g_trace.key, mode, path);
    if (armed) {
      g_trace.mode = *mode;
      std::memcpy(g_trace.path, path, sizeof g_trace.path);
      g_trace.known = 1;
    } else {
      // Without a notification nothing can be kept; a deleted key is opened again.
      RegCloseKey(g_trace.key);
      g_trace.key = nullptr;
    }
  }
  InterlockedIncrement(&g_trace.sequence);
  InterlockedExchange(&g_trace.refreshing, 0);
  return ok;
}

// False when the key cannot be opened (no trace then).
bool CurrentTraceSettings(DWORD* mode, char* path) {
  return KeptTraceSettings(mode, path) || FreshTraceSettings(mode, path);
}

// Serialises the trace's appends within the process: two appends at once can
// land at one offset, the later line over the earlier. A kernel mutex, not a
// critical section: a thread ended by termination while it holds it leaves it
// abandoned, and the next trace takes it.
constexpr DWORD kTraceTurnMs = 2000;
struct TraceTurnHolder {
  HANDLE volatile mutex = nullptr;
  ~TraceTurnHolder() {
    if (mutex != nullptr) CloseHandle(mutex);
  }
};
TraceTurnHolder g_traceTurn;

HANDLE TraceTurn() {
  HANDLE turn = g_traceTurn.mutex;
  if (turn != nullptr) return turn;
  HANDLE fresh = CreateMutexA(nullptr, FALSE, nullptr);
  if (fresh == nullptr) return nullptr;
  turn = InterlockedCompareExchangePointer(const_cast<PVOID*>(&g_traceTurn.mutex), fresh, nullptr);
  if (turn != nullptr) {
    CloseHandle(fresh);
    return turn;
  }
  return fresh;
}

}  // namespace

TraceBatch::TraceBatch() {
  if (t_traceBatch++ == 0) t_traceLooked = false;
}

TraceBatch::~TraceBatch() { --t_traceBatch; }

void DebugTrace(const char* text, long number) {
  DWORD mode = 0;
  char path[MAX_PATH + 1] = {};
  if (!CurrentTraceSettings(&mode, path)) return;
  if ((mode & 1) == 0) return;
  if (path[0] == '\0') {
    char drive = 'A';
    for (char d = 'A'; d <= 'Z'; ++d) {
      char root[4] = {d, ':', '\\', '\0'};
      if (GetDriveTypeA(root) == DRIVE_FIXED) {
        drive = d;
        break;
      }
    }
    std::snprintf(path, sizeof path, "%c:\\%s", drive, "dsdebug.log");
  }
  // One WriteFile of the whole line on a handle opened for appending, in the
  // trace's turn: a thread ended by termination in the middle of a trace (the
  // receivers may be) leaves nothing held for good, where the C run time's
  // file calls would leave its stream locks held for every later trace and
  // for the exit.
  char line[kTraceLineSize];
  const int n = FormatTraceLine(line, sizeof line, GetCurrentThreadId(), text, number);
  if (n <= 0) return;
  HANDLE turn = TraceTurn();
  const DWORD waited = turn != nullptr ? WaitForSingleObject(turn, kTraceTurnMs) : WAIT_FAILED;
  const bool held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(f, line, DWORD(n), &written, nullptr);
    CloseHandle(f);
  }
  if (held) ReleaseMutex(turn);
}

void DebugPrint(const char* format, ...) {
  if ((g_state.debugFlags & 1) == 0 || format == nullptr) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::fputs(buffer, stdout);
  std::fflush(stdout);
}

}  // namespace beaconet
