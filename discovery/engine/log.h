#pragma once
// The activity log (event log or text file, filtered by LogLevel), error texts,
// the debug trace and the crash log.
#include <windows.h>

namespace beaconet {

constexpr DWORD kKindError = 0;
constexpr DWORD kKindWarning = 256;
constexpr DWORD kErrorTextSize = 256;

// Message ids of the string table.
enum LogMessage : DWORD {
  kMsgNoProcess = 202,
  kMsgNoThread = 203,
  kMsgNoEvent = 204,
  kMsgOpenKey = 7215,
  kMsgEnumKey = 7216,
  kMsgNoDomains = 7218,
  kMsgNoMemory = 7219,
  kMsgCreateKey = 7233,
  kMsgSetValue = 7234,
  kMsgDeleteKey = 7235,
  kMsgGetValue = 7236,
  kMsgException = 7240,
  kMsgLimitReached = 7241,
};

// The storage that peers on the network can make grow, each with its bound.
enum StorageLimit : int { kLimitTableEntries, kLimitSlotValues, kLimitSenderSlots, kLimitTableSlots, kStorageLimits };

// Write message id (its %s fields filled by the arguments, all texts) when
// LogLevel is at least 1 (errors) or 2 (warnings); id when written, else 0.
DWORD LogError(DWORD id, DWORD kind, ...);
DWORD LogWarning(DWORD id, DWORD kind, ...);

// Warning 7241: a peer reached a storage bound (limit, then where). At most
// once a minute per limit, so the flood that reaches it cannot fill the log.
void WarnLimitReached(StorageLimit which, const char* limit, const char* where);
// The next bound reached is logged at once (the table was cleared).
void ResetLimitWarnings();

// The text of the calling thread's last error; the code through code.
const char* GetErrorText(DWORD* code);
int LoadMessageText(DWORD id, char* buffer, int size);
void DebugTrace(const char* text, long number);

// While one lives on a thread, that thread's traces look at the trace's switch
// once: a receiver traces every datagram of a short, bounded batch, and each
// look is a round trip to the system. A change is seen from the next batch on.
class TraceBatch {
 public:
  TraceBatch();
  ~TraceBatch();
  TraceBatch(const TraceBatch&) = delete;
  TraceBatch& operator=(const TraceBatch&) = delete;
};
void DebugPrint(const char* format, ...);

// The crash filter belongs to the process that runs the discovery service:
// the controller installs it, never the library's entry point.
void InstallCrashFilter(const char* baseName, void (*routine)());
void RemoveCrashFilter();

// One debug-trace line: "[thread]text-(number) : " and the local time in the
// C run time's date form, ending in CR LF; its length, cut to fit size.
constexpr size_t kTraceLineSize = 1024;
int FormatTraceLine(char* out, size_t size, DWORD threadId, const char* text, long number);

// The text log's file name (for tests) and one formatted line of it.
int FormatLogLine(char* out, size_t size, DWORD id, DWORD kind, const char* message, const SYSTEMTIME& now);

}  // namespace beaconet
