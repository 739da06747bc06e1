/*
 * Finds the domains and IP subnets of the network and sends the engine's packets to newly found
 * ones. A worker thread waits on events and a timer; a pass lists the domains, merges them into
 * their table file, then resolves each domain's computers and derives subnets with the known
 * masks. Table files are shared with other processes under named mutexes, while lock_ guards the
 * copies in memory, the packets and the socket pointer. StartNTDscvr hands over the packets before
 * it starts the thread, and DeinitDscvrThread ends the thread before it frees the domains.
 */
#include "targets.h"

#include <sddl.h>
#include <winnetwk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "broadcast.h"
#include "engine.h"
#include "log.h"
#include "network.h"
#include "registry.h"
#include "security.h"

namespace beaconet {

namespace {

constexpr char kNetworkSettingsKey[] = "NetworkDiscoverySetting";
// These events have names so that another process can open them; a changed name cuts off whoever
// uses the old one. kDiscoveryStopEvent is only opened here, not created.
constexpr char kPassStopEvent[] = "DS_NTDSCV_STOP";
constexpr char kRefreshEvent[] = "DS_REFRESH_NWTARGETS";
constexpr char kReloadEvent[] = "DS_RELOAD_NWTARGETS";
constexpr char kDiscoveryStopEvent[] = "MorrowinStopDiscovery";
constexpr DWORD kMsgNetEnum = 7220, kMsgNoMicrosoftNetwork = 7221, kMsgOpenNetEnum = 7222;
constexpr DWORD kEnumBuffer = 16 * 1024;
constexpr int kOpenTries = 10;
constexpr DWORD kProviderRetry = 1000, kContainerRetry = 2000;
constexpr DWORD kThreadStopWait = 1000;
constexpr DWORD kKilledExitCode = 300;
constexpr size_t kMaxLocalNets = 5;
constexpr DWORD kRouteRoom = 511;
constexpr DWORD kMaskTextRoom = 64;

// Milliseconds that one count of the pass period lasts. The thread reads it before each wait, so a
// change acts from the next wait on.
volatile DWORD g_tick = 60000;

struct TableKind {
  const char* file;
  const char* mutex;
  uint32_t recordSize;
};
// Indexed by TargetTable, so the rows must keep the order of that type's values. The record size
// is also what a file's header is checked against.
const TableKind kTables[] = {{"DSDOMAIN.TBL", "DS_DOMAINSTBL_SYNC", sizeof(DomainTarget)},
                             {"DSIPNET.TBL", "DS_IPNETS_SYNC", sizeof(IpNetTarget)},
                             {"DSIPMASK.TBL", "DS_IPMASKS_SYNC", sizeof(IpMaskTarget)}};

// Tools of any user may read and replace the tables: authenticated users may
// wait for and release the file mutexes, nothing more.
SECURITY_ATTRIBUTES* TableMutexSecurity() {
  static SECURITY_ATTRIBUTES attributes = {};
  static LONG state = 0;  // 0 not built, 1 building, 2 built, 3 failed
  // Whoever moves state from 0 to 1 builds the descriptor alone. State becomes 2 only after
  // attributes is filled in, and a failed build is not tried again: later calls then return null.
  if (InterlockedCompareExchange(&state, 1, 0) == 0) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;AU)",
                                                             SDDL_REVISION_1, &descriptor, nullptr)) {
      attributes.nLength = sizeof attributes;
      attributes.lpSecurityDescriptor = descriptor;  // kept for the process's life
      InterlockedExchange(&state, 2);
    } else {
      InterlockedExchange(&state, 3);
    }
  }
  while (state == 1) Sleep(0);
  return state == 2 ? &attributes : nullptr;
}

// Winsock for the name resolution of one thread's work.
class WinsockScope {
 public:
  WinsockScope() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
  }
  ~WinsockScope() {
    if (started_) WSACleanup();
  }
  // A copy would call WSACleanup a second time for one WSAStartup and take Winsock away from other
  // users in the process.
  WinsockScope(const WinsockScope&) = delete;
  WinsockScope& operator=(const WinsockScope&) = delete;

 private:
  bool started_;
};

// Creates one of the discovery's events; a null name gives an event private to this process.
// GetLastError has to be read straight after a successful create, since that is the only sign that
// the name existed and that the initial state passed in was ignored.
HANDLE CreateTargetsEvent(const char* name, BOOL manual, BOOL initial) {
  HANDLE e = CreateEventA(EngineObjectSecurity(false), manual, initial, name);
  // A name that outlived an earlier engine keeps its state: set it as asked.
  if (e != nullptr && name != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    if (initial) SetEvent(e);
    else ResetEvent(e);
  }
  return e;
}

// One step of a network enumeration into buffer. An entry larger than the
// buffer grows it once to what the provider asks (within a bound) instead of
// failing the same way for ever.
DWORD EnumStep(HANDLE e, std::vector<uint8_t>& buffer, DWORD* count) {
  for (int grown = 0;; ++grown) {
    *count = DWORD(-1);
    // Count and size are both in and out parameters, so they are set anew for each try. A count of
    // -1 asks for as many entries as fit.
    DWORD size = DWORD(buffer.size());
    const DWORD rc = WNetEnumResourceA(e, count, buffer.data(), &size);
    // On ERROR_MORE_DATA size holds the room needed for one entry. If a 16 KB buffer is answered
    // with 20000, it grows to 20000 and the call is repeated once; a demand above 1 MB is returned
    // to the caller as the error. The caller's vector keeps its new size for later steps.
    if (rc != ERROR_MORE_DATA || grown > 0 || size <= buffer.size() || size > 1024 * 1024) return rc;
    buffer.resize(size);
  }
}

// A test without waiting. On an auto-reset event such as passStop_ a true answer also consumes the
// signal, so the caller has to remember it; passRunning_ is manual-reset and can be tested freely.
bool IsSet(HANDLE e) { return e != nullptr && WaitForSingleObject(e, 0) == WAIT_OBJECT_0; }

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

bool SameDomainName(const char* a, const char* b) {
  // The lengths are bounded by the field, so a name that fills all 64 bytes without a NUL is not
  // read past its end.
  const int la = int(strnlen(a, kDomainNameField)), lb = int(strnlen(b, kDomainNameField));
  // Multi-byte names compare by the system's rules, not byte by byte.
  return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, la, b, lb) == CSTR_EQUAL;
}

// Errors and warnings alike are entries of kind 0 (an error entry); a
// warning is written only at the higher log level.
void LogWithError(DWORD id, bool warning, DWORD error, const char* first = nullptr) {
  SetLastError(error);
  DWORD code = 0;
  const char* text = GetErrorText(&code);
  if (!warning) {
    if (first) LogError(id, kKindError, first, text);
    else LogError(id, kKindError, text);
  } else {
    if (first) LogWarning(id, kKindError, first, text);
    else LogWarning(id, kKindError, text);
  }
}

// Reads one DWORD from the discovery settings below the implementation key. A missing value,
// another type or another size all yield the fallback. With writeBack the fallback is also stored,
// so that an administrator finds the value ready to edit; when the base path cannot be fetched,
// nothing is written.
DWORD ReadNetworkSetting(const char* name, DWORD fallback, bool writeBack) {
  char base[kHelperPathSize];
  if (!FetchRegistryPath(kMsgImplementationKey, base, sizeof base)) return fallback;
  char path[kHelperPathSize + 32];
  std::snprintf(path, sizeof path, "%s\\%s", base, kNetworkSettingsKey);
  HKEY k = nullptr;
  DWORD v = 0, type = 0, size = sizeof v;
  bool found = false;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    found = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof v;
    RegCloseKey(k);
  }
  if (found) return v;
  if (writeBack)
    RegSetDword(HKEY_LOCAL_MACHINE, kMsgImplementationKey, nullptr, kNetworkSettingsKey, nullptr, name, fallback);
  return fallback;
}

// A table file read into a buffer of capacity records; the records read.
template <typename T>
size_t LoadTable(TargetTable which, std::vector<T>& records, size_t capacity) {
  // The vector always gets its full capacity of zeroed records, not just those read, so a merge
  // can append in place. A damaged file counts as empty here, and a caller that merges and saves
  // then replaces it with a sound one.
  records.assign(capacity, T{});
  const long n = ReadTargetTable(which, records.data(), capacity * sizeof(T));
  return n < 0 ? 0 : size_t(n);
}

template <typename T>
void SaveTable(TargetTable which, const std::vector<T>& records, size_t count) {
  // The whole vector is offered as the buffer, but only the first count records are written.
  WriteTargetTable(which, records.data(), records.size() * sizeof(T), long(count));
}

}  // namespace

// Zero restores the default of one minute.
void SetTargetsTick(DWORD milliseconds) { g_tick = milliseconds ? milliseconds : 60000; }

// Table files

std::string TargetTablePath(TargetTable which) {
  char home[MAX_PATH] = {};
  RegGetString(HKEY_LOCAL_MACHINE, kMsgImplementationKey, nullptr, nullptr, nullptr, "HomePath", "", home, sizeof home);
  std::string folder = "C:\\";
  // The home folder is used only when it is configured, the engine knows its computer name and the
  // folder exists; otherwise the tables live in the root of drive C. The path is worked out anew
  // on each access, so a changed setting moves reader and writer together.
  if (home[0] != '\0' && g_state.computerName[0] != '\0' && GetFileAttributesA(home) != INVALID_FILE_ATTRIBUTES) {
    folder = home;
    if (folder.back() != '\\') folder += '\\';
  }
  return folder + kTables[which].file;
}

// Returns the number of records read, 0 when the buffer is null, the file cannot be opened or the
// mutex is unavailable, and -1 when the file is damaged or announces no record. Bytes of the
// buffer beyond the records read are zero.
long ReadTargetTable(TargetTable which, void* buffer, size_t size) {
  if (buffer == nullptr) return 0;
  std::memset(buffer, 0, size);
  const TableKind& kind = kTables[which];
  try {
    // The guard is declared after the mutex, so it is destroyed first: the mutex is released
    // before its object goes away. Both last until the function is left, which keeps the file
    // steady from the header to the last record.
    NamedMutexLock mutex(FALSE, kind.mutex, TableMutexSecurity());
    LockGuard guard(mutex);
    HANDLE f = CreateFileA(TargetTablePath(which).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    TargetTableHeader header = {};
    DWORD got = 0;
    long result = -1;
    if (ReadFile(f, &header, sizeof header, &got, nullptr) && got == sizeof header) {
      // The result is limited by the caller's buffer. With 24-byte records, a header announcing 10
      // and a buffer of 100 bytes, bytes is 100, want is 96 and 4 records are read.
      const long bytes = TableRecordBytes(header, kind.recordSize, size);
      // Whole records only; a file shorter than its header says is damaged.
      const DWORD want = bytes < 0 ? 0 : DWORD(bytes - bytes % long(kind.recordSize));
      if (want > 0 && ReadFile(f, buffer, want, &got, nullptr) && got == want) result = long(want / kind.recordSize);
    }
    CloseHandle(f);
    // A short read may have left part of the records behind; the caller must not see them.
    if (result < 0) std::memset(buffer, 0, size);
    return result;
  } catch (unsigned long) {
    return 0;  // the mutex can be neither created nor opened
  }
}

// Replaces the whole file with a header and count records. Returns the record bytes written,
// without the 64 of the header, or -1 for arguments that do not fit together. Zero is ambiguous:
// it stands for a failure as well as for a table written empty.
long WriteTargetTable(TargetTable which, const void* records, size_t size, long count) {
  const TableKind& kind = kTables[which];
  // Compared in 64 bits, so a huge count cannot wrap around and pass. The later 32-bit product
  // relies on this test.
  if (count < 0 || uint64_t(count) * kind.recordSize > size) return -1;
  if (count > 0 && records == nullptr) return -1;
  try {
    NamedMutexLock mutex(FALSE, kind.mutex, TableMutexSecurity());
    LockGuard guard(mutex);
    // CREATE_ALWAYS empties the file at once. A reader that takes the same mutex sees either the
    // old table or the new one; one that does not may meet the file half written.
    HANDLE f = CreateFileA(TargetTablePath(which).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    const TargetTableHeader header = MakeTableHeader(uint32_t(count), kind.recordSize);
    DWORD put = 0;
    long result = 0;
    if (WriteFile(f, &header, sizeof header, &put, nullptr) && put == sizeof header) {
      const DWORD bytes = DWORD(count) * kind.recordSize;
      if (bytes == 0) result = 0;
      else if (WriteFile(f, records, bytes, &put, nullptr)) result = long(put);
    }
    CloseHandle(f);
    return result;
  } catch (unsigned long) {
    return 0;
  }
}

// CTargetsNT

CTargetsNT::CTargetsNT() {
  // The net table is allocated once for the object's life. If that fails it stays empty, and
  // KeepIPNets cuts its count to the vector's size, so discovery goes on without nets in memory.
  try {
    nets_.resize(kMaxIpNetTargets);
  } catch (const std::bad_alloc&) {
    nets_.clear();
  }
}

// The thread is stopped before CloseEvents, because it waits on those handles. Flag and event are
// both set: the event wakes a waiting thread, the flag is seen by one that is between waits.
CTargetsNT::~CTargetsNT() {
  stopRequested_ = 1;
  if (stop_) SetEvent(stop_);
  if (thread_ != nullptr) {
    if (WaitForSingleObject(thread_, kThreadStopWait) == WAIT_TIMEOUT) {
      TerminateThread(thread_, kKilledExitCode);
      DebugTrace("Targets Discovery is terminated:", long(kKilledExitCode));
    }
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  CloseEvents();
  DebugTrace("Targets Discovery Thread is done:", 0);
}

void CTargetsNT::CloseEvents() {
  // NTTargetsDscv closes discoveryStop_ itself; it is still open here only if the thread was ended
  // before it got that far.
  for (HANDLE* h : {&passRunning_, &passStop_, &refresh_, &reload_, &discoveryStop_}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
}

bool CTargetsNT::ThreadRunning() const {
  if (thread_ == nullptr) return false;
  DWORD code = 0;
  return GetExitCodeThread(thread_, &code) && code == STILL_ACTIVE;
}

DWORD CTargetsNT::Run() {
  DebugTrace("CTargetsNT Thread started ", 0);
  const DWORD r = NTTargetsDscv();
  DebugTrace("CTargetsNT Thread stopped ", long(r));
  return r;
}

// Absent values read as -1, which is not zero, so a missing DiscoveryOnRestart or
// DiscoveryWithInterval counts as switched on. CacheFreq 120 without the other values gives a
// period of 120 ticks, two hours at the default tick. A missing or zero CacheFreq, or
// DiscoveryWithInterval 0, gives -1, and passes then run on request only.
void CTargetsNT::ReadSettings() {
  enabled_ = ReadNetworkSetting("NWTargetsOn", 1, true);
  const DWORD frequency = ReadNetworkSetting("CacheFreq", DWORD(-1), false);
  onRestart_ = ReadNetworkSetting("DiscoveryOnRestart", DWORD(-1), false);
  withInterval_ = ReadNetworkSetting("DiscoveryWithInterval", DWORD(-1), false);
  period_ = long(frequency);
  if (withInterval_ == 0 || period_ <= 0) period_ = -1;  // no periodic pass
}

BOOL CTargetsNT::IsTargetsDiscoveryEnabled(DWORD localMask) {
  // Read before the other conditions are tested, so the value is written back on a computer
  // without the needed role too.
  const DWORD on = ReadNetworkSetting("NWTargetsOn", 1, true);
  return (localMask & (kMaskQueryLow | kMaskServer)) != 0 && on != 0 && Settings().GetTransport(0) != 0;
}

// Takes over the packets and the socket set and starts the thread. The packets are stored before
// the thread is looked at, so one that already runs (-3) sends the new packets and is asked for
// another pass. Only the pointer to sockets is kept: the set has to live until DeinitDscvrThread
// clears it.
int CTargetsNT::StartNTDscvr(const PacketSet& set, IPSocketSet* sockets, DWORD localMask, int cause) {
  try {
    {
      LockGuard guard(lock_);
      set_.LocalMask = set.LocalMask;
      set_.ServerProductCode = set.ServerProductCode;
      set_.BCastDelay = set.BCastDelay;
      set_.ClearPackets();
      set_.AppendPackets(set.Packets());
      sockets_ = sockets;
    }
    const int r = InitDscvrThread(localMask, cause);
    if (r == -3) RequestTargetsPass();
    return r;
  } catch (...) {
    LogError(kMsgException, kKindError, "StartNTDscvr");
    return -1;
  }
}

// Called with lock_ held. A table that already has its full size is left as it is, with its
// records and count; only a freed or failed one is allocated again.
bool CTargetsNT::AllocateDomains() {
  if (domains_.size() == kMaxDomainTargets) return true;
  try {
    domains_.assign(kMaxDomainTargets, DomainTarget{});
    return true;
  } catch (const std::bad_alloc&) {
    domains_.clear();
    domainCount_ = 0;
    return false;
  }
}

// Prepares events, settings and tables, then starts the thread. Returns 0 when started, -1 when an
// event or the thread could not be created, -2 without memory and -3 when a thread already runs.
// Each step runs only while result is 0. Events that exist are reused, since they stay open across
// a stop.
int CTargetsNT::InitDscvrThread(DWORD localMask, int cause) {
  if (ThreadRunning()) return -3;
  if (thread_ != nullptr) Wait();  // an earlier thread that ended by itself
  localMask_ = localMask;
  cause_ = cause;
  int result = 0;
  if (passRunning_ == nullptr) passRunning_ = CreateTargetsEvent(nullptr, TRUE, FALSE);
  if (passStop_ == nullptr) passStop_ = CreateTargetsEvent(kPassStopEvent, FALSE, FALSE);
  if (passRunning_ == nullptr || passStop_ == nullptr) result = -1;
  if (result == 0) {
    ReadSettings();
    std::snprintf(computerName_, sizeof computerName_, "%.15s", g_state.computerName);
    char domain[64] = {};
    DWORD size = sizeof domain;
    if (!GetNTDomainName(nullptr, domain, &size)) domain[0] = '\0';
    std::snprintf(domainName_, sizeof domainName_, "%.15s", domain);
    bool allocated = false;
    {
      LockGuard guard(lock_);
      allocated = AllocateDomains();
    }
    if (!allocated) {
      LogWithError(kMsgNoMemory, false, ERROR_NOT_ENOUGH_MEMORY);
      result = -2;
    }
  }
  if (result == 0) {
    // Created already set when a pass is wanted at the start, so the thread's first wait returns
    // at once and runs it. Being auto-reset, it starts one pass per signal.
    if (refresh_ == nullptr) refresh_ = CreateTargetsEvent(kRefreshEvent, FALSE, onRestart_ != 0);
    else if (onRestart_ != 0) SetEvent(refresh_);
    if (reload_ == nullptr) reload_ = CreateTargetsEvent(kReloadEvent, TRUE, FALSE);
    if (refresh_ == nullptr || reload_ == nullptr) result = -1;
  }
  if (result == 0) {
    const DWORD type = Settings().GetTransport(0);
    // Bit 1 of the transport stands for sending to domains by mailslot, bit 2 for sending to IP
    // nets; both may be set. The local targets are entered before the thread starts, so the first
    // pass finds the tables filled.
    if (type & 1) SetLocalDomainTarget();
    if (type & 2) SetLocalIPNetTarget();
    // The last stop leaves the flag set and may leave the event signalled. Both are cleared before
    // Start, or the new thread would end at its first test.
    stopRequested_ = 0;
    if (stop_) ResetEvent(stop_);
    if (done_) ResetEvent(done_);
    if (stop_ && done_) error_ = 0;  // an earlier start's failure is not this one's
    if (!Start()) {
      LockGuard guard(lock_);
      domains_.clear();
      domains_.shrink_to_fit();
      domainCount_ = 0;
      result = -1;
    }
  }
  DebugTrace("Initialization for NT Dscvr Thread finished", result);
  return result;
}

// Ends the current pass, not the thread, which goes back to waiting. Without a running pass
// nothing is signalled.
void CTargetsNT::StopNTDscvr() {
  try {
    if (ThreadRunning() && IsSet(passRunning_)) {
      DebugTrace("Targets discovery is running already", 0);
      SetEvent(passStop_);
    }
  } catch (...) {
    LogError(kMsgException, kKindError, "StopNTDscvr");
  }
}

// A request made while a pass runs is dropped, not queued. Several requests before the thread
// wakes set the same event and lead to a single pass.
void CTargetsNT::RequestTargetsPass() {
  if (ThreadRunning() && !IsSet(passRunning_) && refresh_ != nullptr) SetEvent(refresh_);
}

BOOL CTargetsNT::IsNTSearchUp() {
  try {
    return IsSet(passRunning_) ? TRUE : FALSE;
  } catch (...) {
    LogError(kMsgException, kKindError, "IsNTSearchUp");
    return FALSE;
  }
}

// Ends the thread and frees what only a running discovery needs. The events stay open, and the
// nets and masks stay in memory, for a later start.
void CTargetsNT::DeinitDscvrThread() {
  try {
    InterlockedExchange(&stopRequested_, 1);
    if (stop_) SetEvent(stop_);
    if (thread_ != nullptr) {
      // A pass tests for the stop before every network call, so a short wait
      // lets it end by itself; only one stuck inside a call is terminated.
      if (WaitForSingleObject(thread_, kThreadStopWait) == WAIT_TIMEOUT) {
        TerminateThread(thread_, kKilledExitCode);
        // TerminateThread returns before the thread is gone. The wait makes sure of its end before
        // the tables it works on are freed.
        WaitForSingleObject(thread_, INFINITE);
        DebugTrace("network targets discovery thread is killed by termination", long(kKilledExitCode));
      }
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    LockGuard guard(lock_);
    domains_.clear();
    domains_.shrink_to_fit();
    domainCount_ = 0;
    sockets_ = nullptr;
  } catch (...) {
    LogError(kMsgException, kKindError, "DeinitDscvrThread");
  }
}

// The in-memory tables

// Files are read and written outside the targets lock: a file mutex that
// another process holds must never keep the lock, and with it the
// broadcasts, waiting.
void CTargetsNT::KeepDomains(const std::vector<DomainTarget>& table, size_t count) {
  LockGuard guard(lock_);
  // The table may have been freed by a stop, so it is allocated again when needed. If that fails,
  // the domains in memory are empty until the next call that succeeds.
  if (!AllocateDomains()) return;
  if (count > domains_.size()) count = domains_.size();
  std::copy(table.begin(), table.begin() + long(count), domains_.begin());
  domainCount_ = count;
}

void CTargetsNT::KeepIPNets(const std::vector<IpNetTarget>& table, size_t count) {
  LockGuard guard(lock_);
  if (count > nets_.size()) count = nets_.size();
  std::copy(table.begin(), table.begin() + long(count), nets_.begin());
  netCount_ = count;
}

void CTargetsNT::KeepIPMasks(const std::vector<IpMaskTarget>& table, size_t count) {
  LockGuard guard(lock_);
  if (count > kMaxIpMaskTargets) count = kMaxIpMaskTargets;
  std::copy(table.begin(), table.begin() + long(count), masks_);
  maskCount_ = count;
}

// Replaces the copy in memory with the file's content. A missing or damaged file gives zero
// records and thus empties the copy; the two functions below act alike.
void CTargetsNT::ReloadDomains() {
  std::vector<DomainTarget> table;
  const size_t n = LoadTable(kDomainTable, table, kMaxDomainTargets);
  KeepDomains(table, n);
}

void CTargetsNT::ReloadIPNets() {
  std::vector<IpNetTarget> table;
  const size_t n = LoadTable(kIpNetTable, table, kMaxIpNetTargets);
  KeepIPNets(table, n);
}

void CTargetsNT::ReloadIPMasks() {
  std::vector<IpMaskTarget> table;
  const size_t n = LoadTable(kIpMaskTable, table, kMaxIpMaskTargets);
  KeepIPMasks(table, n);
}

// Returns a snapshot, so the caller can walk it through slow network calls without holding the
// lock. Changes made meanwhile show up in the next snapshot.
std::vector<DomainTarget> CTargetsNT::Domains() const {
  LockGuard guard(lock_);
  return std::vector<DomainTarget>(domains_.begin(), domains_.begin() + long(domainCount_));
}

std::vector<IpNetTarget> CTargetsNT::IpNets() const {
  LockGuard guard(lock_);
  return std::vector<IpNetTarget>(nets_.begin(), nets_.begin() + long(netCount_));
}

std::vector<IpMaskTarget> CTargetsNT::IpMasks() const {
  LockGuard guard(lock_);
  return std::vector<IpMaskTarget>(masks_, masks_ + maskCount_);
}

// The thread

// The pass's stop event resets when it is seen, so a stop once seen is kept
// for the rest of the pass: every later test must see it too.
bool CTargetsNT::IsStopRequired() {
  if (stopRequested_ || passStopSeen_) return true;
  // The two lasting stops are tested before passStop_, whose signal is used up by the test.
  if (IsSet(discoveryStop_) || IsSet(stop_)) return true;
  if (IsSet(passStop_)) passStopSeen_ = true;
  return passStopSeen_;
}

// Waits between tries of a busy network; true when a stop came meanwhile.
bool CTargetsNT::WaitOrStop(DWORD milliseconds) {
  if (IsStopRequired()) return true;
  HANDLE waits[3] = {discoveryStop_, stop_, passStop_};
  const DWORD r = WaitForMultipleObjects(3, waits, FALSE, milliseconds);
  // The wait has consumed the auto-reset signal, so it is noted here for IsStopRequired. A failed
  // wait also returns true: otherwise the caller would run through its tries without any pause.
  if (r == WAIT_OBJECT_0 + 2) passStopSeen_ = true;
  return r != WAIT_TIMEOUT;
}

// The thread's main loop. It sleeps until a stop, a request or the end of a tick, and runs the
// passes itself, so two passes cannot overlap.
DWORD CTargetsNT::NTTargetsDscv() {
  DebugTrace("NTTargetsDscv: frequency is ", period_);
  discoveryStop_ = OpenEventA(SYNCHRONIZE, FALSE, kDiscoveryStopEvent);
  // Without the engine-wide stop event the thread does not run at all, as nothing could then end
  // it from that side; the error becomes its result.
  if (discoveryStop_ == nullptr) return GetLastError();
  WinsockScope winsock;
  DWORD result = 0;
  if ((localMask_ & (kMaskQueryLow | kMaskServer)) != 0 && !stopRequested_) {
    // The order is the priority: when several events are set, the lowest index is reported, so a
    // stop wins over a waiting request. The cases below depend on these positions.
    HANDLE waits[4] = {discoveryStop_, stop_, passStop_, refresh_};
    long long countdown = period_;
    for (bool running = true; running;) {
      const DWORD timeout = period_ == -1 ? INFINITE : g_tick;
      const DWORD r = WaitForMultipleObjects(4, waits, FALSE, timeout);
      if (r == WAIT_FAILED) {
        result = GetLastError();
        DebugTrace("NTTargetsDscv:NW Dscv Center Failed - ", long(result));
        SetEvent(done_);
        break;
      }
      // Counts ticks down to the next periodic pass. With period 3, the first two timeouts lower
      // countdown to 2 and 1, and the third falls through to the switch. Another event restarts
      // the count, so the period runs from the last action, not from the last periodic pass.
      if (r == WAIT_TIMEOUT && countdown != 1) {
        --countdown;
        continue;
      }
      countdown = period_;
      DebugTrace("NTTargetsDscv: action - ", long(r));
      switch (r) {
        case WAIT_OBJECT_0 + 2:
          // A pass stop that arrives between passes is used up here without effect, so it cannot
          // cut short the next pass.
          ResetEvent(passRunning_);
          running = !stopRequested_;
          break;
        case WAIT_OBJECT_0 + 3:
          // reload_ is manual-reset: cleared while the tables change and set when the pass is
          // over, it tells whoever waits on it to read them again. It stays set until the next
          // pass begins.
          ResetEvent(reload_);
          SetEvent(passRunning_);
          Go();
          DebugTrace("Go finished", 0);
          ResetEvent(passRunning_);
          SetEvent(reload_);
          running = !stopRequested_;
          break;
        case WAIT_TIMEOUT:
          // Only sets refresh_; the pass itself runs in the next turn of the loop, through the
          // same branch as an outside request.
          RequestTargetsPass();
          running = !stopRequested_;
          break;
        case WAIT_OBJECT_0:
        case WAIT_OBJECT_0 + 1:
          // The exit code tells the stops apart: 0 for the engine-wide event, -1 for the object's
          // own.
          result = DWORD(-long(r - WAIT_OBJECT_0));
          running = false;
          break;
        default:
          running = false;
          break;
      }
    }
  }
  CloseHandle(discoveryStop_);
  discoveryStop_ = nullptr;
  return result;
}

void CTargetsNT::Go() {
  // A stop seen in the last pass must not end this one.
  passStopSeen_ = false;
  try {
    DebugTrace("Targets discovery is started", 0);
    std::vector<DomainTarget> found;
    try {
      found.assign(kMaxDomainTargets, DomainTarget{});
    } catch (const std::bad_alloc&) {
      LogWithError(kMsgNoMemory, false, ERROR_NOT_ENOUGH_MEMORY);
      return;
    }
    // Domains come first, because GetIPList walks the table in memory that MergeDomainTable has
    // just renewed. A stop during the listing still returns the domains found so far, and they are
    // merged.
    const size_t n = GetDomainList(found.data(), found.size());
    MergeDomainTable(found.data(), n);
    if (Settings().GetTransport(0) & 2) GetIPList();
  } catch (...) {
    LogError(kMsgException, kKindError, "Go");
  }
}

// Lists the domains in two steps: the top level of the network gives the Microsoft provider, and
// enumerating that entry gives the domains. Fills list with at most capacity records and returns
// their number; 0 also stands for a failure, which is logged, or an early stop.
size_t CTargetsNT::GetDomainList(DomainTarget* list, size_t capacity) {
  std::vector<uint8_t> buffer, containers;
  try {
    buffer.resize(kEnumBuffer);
    containers.resize(kEnumBuffer);
  } catch (const std::bad_alloc&) {
    LogWithError(kMsgNoMemory, false, ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The top-level providers.
  HANDLE e = nullptr;
  DWORD rc = ERROR_BUSY;
  for (int attempt = 0; attempt < kOpenTries && rc == ERROR_BUSY; ++attempt) {
    // The first try comes at once, so ten tries mean at most nine waits of a second. Only
    // ERROR_BUSY is tried again. Leaving here leaks nothing, since no enumeration is open yet.
    if (attempt > 0 && WaitOrStop(kProviderRetry)) return 0;
    rc = WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &e);
  }
  if (rc != NO_ERROR) {
    LogWithError(kMsgOpenNetEnum, false, rc);
    return 0;
  }
  NETRESOURCEA network = {};
  bool found = false;
  while (!found && !IsStopRequired()) {
    DWORD count = 0;
    rc = EnumStep(e, buffer, &count);
    if (rc != NO_ERROR) {
      if (rc != ERROR_NO_MORE_ITEMS) LogWithError(kMsgNetEnum, true, rc);
      break;
    }
    const NETRESOURCEA* r = reinterpret_cast<const NETRESOURCEA*>(buffer.data());
    for (DWORD i = 0; i < count && !found; ++i) {
      if (r[i].lpRemoteName == nullptr || std::strstr(r[i].lpRemoteName, "Microsoft") == nullptr) continue;
      // The name lies inside buffer, which the next EnumStep would overwrite, so it is copied.
      // GetIPList uses provider_ later to open each domain.
      std::snprintf(provider_, sizeof provider_, "%.79s", r[i].lpRemoteName);
      network = r[i];
      found = true;
    }
  }
  WNetCloseEnum(e);
  // A search that was stopped is not reported as a missing Microsoft network.
  if (!found && IsStopRequired()) return 0;
  if (!found) {
    LogWithError(kMsgNoMicrosoftNetwork, true, rc == NO_ERROR ? ERROR_NO_MORE_ITEMS : rc);
    return 0;
  }
  // The copy points into buffer no more: its names are the kept provider's.
  network.lpRemoteName = provider_;
  network.lpProvider = provider_;
  network.lpLocalName = nullptr;
  network.lpComment = nullptr;
  rc = ERROR_BUSY;
  for (int attempt = 0; attempt < kOpenTries && rc == ERROR_BUSY; ++attempt) {
    if (attempt > 0 && WaitOrStop(kContainerRetry)) return 0;
    rc = WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &network, &e);
  }
  if (rc != NO_ERROR) {
    LogWithError(kMsgOpenNetEnum, false, rc);
    return 0;
  }
  size_t n = 0;
  const uint32_t now = Now();
  while (n < capacity && !IsStopRequired()) {
    DWORD count = 0;
    rc = EnumStep(e, containers, &count);
    if (rc != NO_ERROR) {
      if (rc != ERROR_NO_MORE_ITEMS && rc != ERROR_MORE_DATA) LogWithError(kMsgNetEnum, true, rc);
      break;
    }
    const NETRESOURCEA* r = reinterpret_cast<const NETRESOURCEA*>(containers.data());
    for (DWORD i = 0; i < count && n < capacity; ++i) {
      if (r[i].lpRemoteName == nullptr) continue;
      DomainTarget d = {};
      // Cut to 63 characters, so the name fits its field with a NUL. Names are not checked for
      // duplicates here; MergeDomains does that.
      std::snprintf(d.Name, sizeof d.Name, "%.63s", r[i].lpRemoteName);
      d.Added = now;
      d.Enabled = 1;
      list[n++] = d;
    }
  }
  WNetCloseEnum(e);
  return n;
}

// Merges the listed domains into the table file and the copy in memory, then sends the packets to
// the appended ones only: a domain already in the table gets nothing from a pass. Returns the
// number of domains in the table.
size_t CTargetsNT::MergeDomainTable(const DomainTarget* list, size_t count) {
  std::vector<std::string> added;
  size_t total = 0;
  try {
    std::vector<DomainTarget> table;
    total = LoadTable(kDomainTable, table, kMaxDomainTargets);
    std::vector<size_t> appended;
    total = MergeDomains(table.data(), total, table.size(), list, count, SameDomainName, &appended);
    SaveTable(kDomainTable, table, total);
    KeepDomains(table, total);
    // Names are copied out, because table ends with the try block while the sending comes after
    // it.
    for (size_t i : appended) added.emplace_back(table[i].Name);
  } catch (...) {
    LogError(kMsgException, kKindError, "ChekMslotTable");
  }
  if (Settings().GetTransport(0) & 1)
    for (const std::string& d : added) {
      if (IsStopRequired()) break;
      SendToDomain(d.c_str());
    }
  return total;
}

void CTargetsNT::SendToDomain(const char* domain) {
  PacketSet copy;
  {
    LockGuard guard(lock_);
    // The packets are copied under the lock and sent without it, so a slow broadcast does not hold
    // up StartNTDscvr or the table functions. SendToNet does the same.
    copy = set_;
  }
  if (copy.PacketCount() > 0) MSlotBroadcast(copy, domain);
}

void CTargetsNT::SendToNet(const IpNetTarget& net) {
  PacketSet copy;
  IPSocketSet* sockets = nullptr;
  {
    LockGuard guard(lock_);
    copy = set_;
    sockets = sockets_;
  }
  if (sockets != nullptr && copy.PacketCount() > 0) SendIPBrd(copy, *sockets, net.Net | ~net.Mask);
}

// A mask already in the file keeps its record, with its Enabled and FromUser values, whatever list
// says about it. Exceptions go up to GetIPList, which ends the IP part of the pass.
void CTargetsNT::MergeMaskTable(const IpMaskTarget* list, size_t count) {
  std::vector<IpMaskTarget> table;
  size_t n = LoadTable(kIpMaskTable, table, kMaxIpMaskTargets);
  n = MergeIpMasks(table.data(), n, table.size(), list, count);
  SaveTable(kIpMaskTable, table, n);
  KeepIPMasks(table, n);
}

void CTargetsNT::GetIPList() {
  try {
    IpMaskTarget collected[kMaxIpMaskTargets] = {};
    // The masks are brought up to date before any computer is resolved, because GetIPNets derives
    // nets from the table in memory alone.
    const size_t masks = CollectIPMasks(collected, kMaxIpMaskTargets);
    MergeMaskTable(collected, masks);
    std::vector<IpNetTarget> found;
    std::vector<uint8_t> buffer;
    try {
      found.assign(kMaxIpNetTargets, IpNetTarget{});
      buffer.resize(kEnumBuffer);
    } catch (const std::bad_alloc&) {
      LogWithError(kMsgNoMemory, false, ERROR_NOT_ENOUGH_MEMORY);
      return;
    }
    // Kept across all domains, so a subnet met again in a later domain causes no further file
    // access or sending in this pass.
    size_t foundCount = 0;
    const std::vector<DomainTarget> domains = Domains();
    for (const DomainTarget& d : domains) {
      if (IsStopRequired() || !(Settings().GetTransport(0) & 2)) break;
      DebugTrace("Getting IP Addresses for domain", 0);
      DebugTrace(d.Name, 0);
      char name[kDomainNameField];
      std::snprintf(name, sizeof name, "%s", d.Name);
      NETRESOURCEA domain = {};
      domain.dwScope = RESOURCE_GLOBALNET;
      domain.dwType = RESOURCETYPE_ANY;
      domain.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
      domain.dwUsage = RESOURCEUSAGE_CONTAINER;
      domain.lpRemoteName = name;
      domain.lpProvider = provider_[0] ? provider_ : nullptr;
      HANDLE e = nullptr;
      // A domain that cannot be opened, for example because its servers are down, is skipped
      // without a new try, so it does not hold up the others.
      if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &domain, &e) != NO_ERROR) continue;
      while (!IsStopRequired()) {
        DWORD count = 0;
        if (EnumStep(e, buffer, &count) != NO_ERROR) break;
        const NETRESOURCEA* r = reinterpret_cast<const NETRESOURCEA*>(buffer.data());
        for (DWORD i = 0; i < count && !IsStopRequired(); ++i) {
          // Computers are listed with leading backslashes, which name resolution does not take;
          // they are stepped over below.
          const char* computer = r[i].lpRemoteName;
          if (computer == nullptr) continue;
          while (*computer == '\\' || *computer == '/') ++computer;
          const size_t before = foundCount;
          foundCount = GetIPNets(computer, found.data(), foundCount, found.size());
          // An unchanged count means this computer lies in subnets already found, so the files are
          // left alone. Many computers share few subnets, which keeps the file traffic low.
          if (foundCount == before) continue;
          std::vector<IpNetTarget> added;
          try {
            // Takes in masks that a tool has changed since the last new net; they apply from the
            // next computer on.
            ReloadIPMasks();
            std::vector<IpNetTarget> table;
            size_t n = LoadTable(kIpNetTable, table, kMaxIpNetTargets);
            std::vector<size_t> appended;
            // All nets found so far are offered, not just the new ones. Those in the file are
            // skipped, while one that an earlier failed save left out is tried again.
            n = MergeIpNets(table.data(), n, table.size(), found.data(), foundCount, &appended);
            SaveTable(kIpNetTable, table, n);
            KeepIPNets(table, n);
            // Copied by value, as table does not outlive the try block. Each new net is saved
            // first and sent to afterwards, so a stop in mid-pass loses no finding.
            for (size_t a : appended) added.push_back(table[a]);
          } catch (...) {
            LogError(kMsgException, kKindError, "CheckIPNetsTable");
          }
          if (Settings().GetTransport(0) & 2)
            for (const IpNetTarget& n : added) SendToNet(n);
        }
      }
      WNetCloseEnum(e);
    }
  } catch (...) {
    LogError(kMsgException, kKindError, "GetIPList");
  }
}

// Adds the subnets of one computer to list and returns the new count; an unchanged count means
// nothing new. Only the first address of the computer is used, combined with each enabled mask.
size_t CTargetsNT::GetIPNets(const char* computer, IpNetTarget* list, size_t count, size_t capacity) {
  try {
    if (computer == nullptr || computer[0] == '\0') return count;
    hostent* h = gethostbyname(computer);
    if (h == nullptr || h->h_addrtype != AF_INET || h->h_length != 4 || h->h_addr_list[0] == nullptr)
      return count;  // a computer whose name does not resolve is skipped
    uint32_t address = 0;
    // Copied out at once, since the hostent belongs to Winsock and the thread's next lookup
    // overwrites it. The bytes are in network order like the masks, so they can be combined
    // directly.
    std::memcpy(&address, h->h_addr_list[0], 4);
    const std::vector<IpMaskTarget> masks = IpMasks();
    const uint32_t now = Now();
    for (const IpMaskTarget& m : masks) {
      if (!m.Enabled || count >= capacity) continue;
      // Clears the host bits: a last byte of 77 under a mask byte of 240 gives 64. Two enabled
      // masks can thus yield two records for one computer.
      const uint32_t net = address & m.Mask;
      if (net == 0) continue;
      bool present = false;
      for (size_t i = 0; i < count && !present; ++i) present = list[i].Net == net && list[i].Mask == m.Mask;
      if (present) continue;
      IpNetTarget n = {};
      n.Net = net;
      n.Mask = m.Mask;
      n.Added = now;
      n.Enabled = 1;
      list[count++] = n;
    }
  } catch (...) {
    LogError(kMsgException, kKindError, "GetIPNets");
  }
  return count;
}

// Gathers the administrator's masks, then those of the adapters, without removing duplicates. The
// order matters: MergeIpMasks keeps the first record of a mask, so the administrator's entry, even
// a disabled one, wins over an adapter's equal mask within one list.
size_t CTargetsNT::CollectIPMasks(IpMaskTarget* list, size_t capacity) {
  size_t n = 0;
  const uint32_t now = Now();
  // The administrator's masks: one sub-key per mask in dotted form.
  const std::string userPath = std::string(g_state.broadcastConfig) + "\\IPSubnetMasks";
  HKEY user = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, userPath.c_str(), 0, KEY_READ, &user);
  if (rc != ERROR_SUCCESS) {
    LogWithError(kMsgOpenKey, true, DWORD(rc), userPath.c_str());
  } else {
    for (DWORD index = 0; n < capacity; ++index) {
      char name[kHelperPathSize] = {};
      DWORD nameLen = sizeof name;
      rc = RegEnumKeyExA(user, index, name, &nameLen, nullptr, nullptr, nullptr, nullptr);
      if (rc != ERROR_SUCCESS) {
        if (rc != ERROR_NO_MORE_ITEMS) LogWithError(kMsgEnumKey, true, DWORD(rc), userPath.c_str());
        break;
      }
      // A mask whose Enable value is missing, unreadable or of another size is still listed, but
      // disabled, so no nets are derived from it.
      DWORD enable = 0;
      HKEY mask = nullptr;
      if (RegOpenKeyExA(user, name, 0, KEY_READ, &mask) == ERROR_SUCCESS) {
        DWORD type = 0, size = sizeof enable;
        if (RegQueryValueExA(mask, "Enable", nullptr, &type, reinterpret_cast<BYTE*>(&enable), &size) !=
                ERROR_SUCCESS ||
            size != sizeof enable)
          enable = 0;
        RegCloseKey(mask);
      }
      uint32_t address = 0;
      // A key that is not a mask ends the administrator's list there.
      if (enable > 1 || !ParseDottedAddress(name, &address)) break;
      IpMaskTarget m = {};
      m.Mask = address;
      m.Added = now;
      m.Enabled = uint8_t(enable);
      m.FromUser = 1;
      list[n++] = m;
    }
    RegCloseKey(user);
  }
  // The computer's own masks, adapter by adapter.
  HKEY linkage = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Linkage", 0, KEY_READ,
                    &linkage) != ERROR_SUCCESS)
    return n;
  // Two bytes longer than the room offered to the registry, and zeroed, so the list ends in two
  // NULs even when the stored data has none. A value of more than 511 bytes fails to read, and
  // only the administrator's masks are returned.
  char route[kRouteRoom + 2] = {};
  DWORD size = kRouteRoom;
  const bool read = RegQueryValueExA(linkage, "Route", nullptr, nullptr, reinterpret_cast<BYTE*>(route), &size) ==
                    ERROR_SUCCESS;
  RegCloseKey(linkage);
  if (!read) return n;
  // Route holds several strings one after the other, ended by an empty one; each step moves past a
  // string and its NUL.
  for (const char* s = route; s < route + size && *s != '\0'; s += std::strlen(s) + 1) {
    std::string text(s);
    size_t start = 0;
    while (start <= text.size()) {
      // Cuts the string at its quotes. The text "A" "B" gives an empty piece, A, a blank, B and an
      // empty piece; the empty ones and those starting with a blank are skipped, leaving the
      // adapters A and B. At the end start becomes size + 1, which ends the loop.
      size_t quote = text.find('"', start);
      if (quote == std::string::npos) quote = text.size();
      const std::string piece = text.substr(start, quote - start);
      start = quote + 1;
      if (piece.empty() || piece[0] == ' ') continue;
      const std::string tcpip = "SYSTEM\\CurrentControlSet\\Services\\" + piece + "\\Parameters\\Tcpip";
      HKEY adapter = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, tcpip.c_str(), 0, KEY_READ, &adapter) != ERROR_SUCCESS) continue;
      DWORD dhcp = DWORD(-1), dsize = sizeof dhcp;
      if (RegQueryValueExA(adapter, "EnableDHCP", nullptr, nullptr, reinterpret_cast<BYTE*>(&dhcp), &dsize) !=
              ERROR_SUCCESS ||
          dsize != sizeof dhcp)
        dhcp = DWORD(-1);
      // A fixed configuration (0) and DHCP (1) keep their masks in different values. With
      // EnableDHCP missing or holding anything else, the adapter is passed over.
      const char* valueName = dhcp == 0 ? "SubnetMask" : dhcp == 1 ? "DhcpSubnetMask" : nullptr;
      char maskText[kMaskTextRoom + 2] = {};
      DWORD msize = kMaskTextRoom;
      if (valueName != nullptr &&
          RegQueryValueExA(adapter, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(maskText), &msize) ==
              ERROR_SUCCESS) {
        maskText[kMaskTextRoom - 1] = '\0';  // the first string, at most 63 characters
        uint32_t address = 0;
        // Text that is no dotted address is ignored. A mask of four zero bytes passes here and is
        // dropped later by MergeIpMasks.
        if (maskText[0] != '\0' && n < capacity && ParseDottedAddress(maskText, &address)) {
          IpMaskTarget m = {};
          m.Mask = address;
          m.Added = now;
          m.Enabled = 1;
          list[n++] = m;
          DebugTrace("The mask is found:", 0);
          DebugTrace(maskText, 0);
        }
      }
      RegCloseKey(adapter);
    }
  }
  return n;
}

// Enters the computer's own domain when the file holds none, so there is a target before the first
// pass. A table with records is taken as it is. Either way the copy in memory is renewed.
void CTargetsNT::SetLocalDomainTarget() {
  try {
    std::vector<DomainTarget> table;
    size_t n = LoadTable(kDomainTable, table, kMaxDomainTargets);
    if (n == 0 && domainName_[0] != '\0') {
      DomainTarget own = {};
      std::snprintf(own.Name, sizeof own.Name, "%s", domainName_);
      own.Added = Now();
      own.Enabled = 1;
      // Merging into an empty table runs the new record through the same name handling as found
      // domains.
      n = MergeDomains(table.data(), 0, table.size(), &own, 1, SameDomainName, nullptr);
      SaveTable(kDomainTable, table, n);
      DebugTrace("Local Domain is in the table ", 0);
    }
    KeepDomains(table, n);
  } catch (...) {
    LogError(kMsgException, kKindError, "SetLocalDomainTarget");
  }
}

// Fills the mask file and then the net file when they hold no records, in that order, since the
// nets are derived from the masks. Files with content are only loaded.
void CTargetsNT::SetLocalIPNetTarget() {
  try {
    // This runs on the thread that calls InitDscvrThread, before the worker starts Winsock for
    // itself.
    WinsockScope winsock;
    std::vector<IpMaskTarget> masks;
    size_t maskCount = LoadTable(kIpMaskTable, masks, kMaxIpMaskTargets);
    if (maskCount == 0) {
      IpMaskTarget collected[kMaxIpMaskTargets] = {};
      const size_t n = CollectIPMasks(collected, kMaxIpMaskTargets);
      maskCount = MergeIpMasks(masks.data(), 0, masks.size(), collected, n);
      SaveTable(kIpMaskTable, masks, maskCount);
      DebugTrace("Local Masks is in the table ", long(maskCount));
    }
    KeepIPMasks(masks, maskCount);
    std::vector<IpNetTarget> nets;
    size_t netCount = LoadTable(kIpNetTable, nets, kMaxIpNetTargets);
    if (netCount == 0 && maskCount > 0) {
      IpNetTarget own[kMaxLocalNets] = {};
      size_t count = 0;
      hostent* h = gethostbyname(computerName_);
      const uint32_t now = Now();
      // When the lookup fails or gives no IPv4 address, a starts as null and the loop does not
      // run; the net table is then saved empty.
      for (char** a = h && h->h_addrtype == AF_INET && h->h_length == 4 ? h->h_addr_list : nullptr; a && *a; ++a) {
        uint32_t address = 0;
        std::memcpy(&address, *a, 4);
        // Each address is combined with all enabled masks before the next address has its turn, up
        // to five records in all. With two enabled masks and three addresses the sixth combination
        // is left out.
        for (size_t m = 0; m < maskCount && count < kMaxLocalNets; ++m) {
          if (!masks[m].Enabled) continue;
          IpNetTarget n = {};
          n.Net = address & masks[m].Mask;
          n.Mask = masks[m].Mask;
          n.Added = now;
          n.Enabled = 1;
          own[count++] = n;
        }
      }
      // Drops zero nets and the doubles that two addresses in one subnet produce.
      netCount = MergeIpNets(nets.data(), 0, nets.size(), own, count, nullptr);
      SaveTable(kIpNetTable, nets, netCount);
      DebugTrace("Local IP nets is in the table ", long(netCount));
    }
    KeepIPNets(nets, netCount);
  } catch (...) {
    LogError(kMsgException, kKindError, "SetLocalIPNetTarget");
  }
}

// The one instance, built at the first call; its destructor runs when the module's statics are
// destroyed.
CTargetsNT& TargetsNT() {
  static CTargetsNT targets;
  return targets;
}

}  // namespace beaconet

// The table exports: the first argument is reserved.

using namespace beaconet;

namespace {
// What an export works on: the table, the number of records the caller's buffer must hold and the
// text its traces begin with.
struct ExportKind {
  TargetTable table;
  size_t capacity;
  const char* label;
};
const ExportKind kDomainsExport = {kDomainTable, kMaxDomainTargets, "GetDomain"};
const ExportKind kIpNetsExport = {kIpNetTable, kMaxIpNetTargets, "Get IPNets"};
const ExportKind kIpMasksExport = {kIpMaskTable, kMaxIpMaskTargets, "Get IPMasks"};
const ExportKind kSetDomainsExport = {kDomainTable, kMaxDomainTargets, "SetDomain"};
const ExportKind kSetIpNetsExport = {kIpNetTable, kMaxIpNetTargets, "Set IPNets"};
const ExportKind kSetIpMasksExport = {kIpMaskTable, kMaxIpMaskTargets, "Set IPMasks"};

// Net and mask records are both 24 bytes, so one branch serves the two.
uint32_t RecordSizeOf(TargetTable t) {
  return t == kDomainTable ? uint32_t(sizeof(DomainTarget)) : uint32_t(sizeof(IpNetTarget));
}

void TraceExport(const ExportKind& k, const char* what, long number) {
  char line[96];
  std::snprintf(line, sizeof line, "%s%s", k.label, what);
  DebugTrace(line, number);
}

// Reads a table for a caller outside the engine. Returns the number of records, -4 for a null
// buffer and -2 for one that is too small; a missing, empty or damaged file gives 0.
int GetTable(const ExportKind& k, void* buffer, DWORD size) {
  if (buffer == nullptr) {
    TraceExport(k, " API- provided buffer is NULL", 0);
    return -4;
  }
  // Room for the full table is demanded, however few records exist: 3072 x 80 = 245760 bytes for
  // domains, 4096 x 24 = 98304 for nets and 32 x 24 = 768 for masks.
  if (size < k.capacity * RecordSizeOf(k.table)) {
    TraceExport(k, "- provided buffer is too small", long(size));
    return -2;
  }
  const long n = ReadTargetTable(k.table, buffer, size);
  TraceExport(k, " API- records read: ", n);
  return n < 0 ? 0 : int(n);
}

// Replaces a table file with the caller's records. The buffer must have the full table's size even
// when count is small. The result is in bytes, not records: two masks return 48. A count of 0
// empties the table and returns 0, just as a failed write does.
int SetTable(const ExportKind& k, const void* buffer, DWORD size, int count) {
  if (buffer == nullptr) {
    TraceExport(k, " API- provided buffer is NULL", 0);
    return -4;
  }
  if (size < k.capacity * RecordSizeOf(k.table)) {
    TraceExport(k, "- provided buffer is too small", long(size));
    return -2;
  }
  // More records than the engine's table holds are refused like a count that
  // does not fit in the buffer.
  if (count < 0 || size_t(count) > k.capacity) {
    TraceExport(k, " API- record count refused: ", count);
    return 0;
  }
  // Only the file changes; the engine's copy in memory follows when it next loads that table.
  const long n = WriteTargetTable(k.table, buffer, size, count);
  TraceExport(k, " API- record bytes written: ", n);
  return n < 0 ? 0 : int(n);
}
}  // namespace

// The exports go straight to the files and do not touch the CTargetsNT object, so they work
// whether or not the discovery thread runs.
extern "C" int WINAPI TWGetDomains(const char*, void* buffer, DWORD size) { return GetTable(kDomainsExport, buffer, size); }
extern "C" int WINAPI TWGetIPNets(const char*, void* buffer, DWORD size) { return GetTable(kIpNetsExport, buffer, size); }
extern "C" int WINAPI TWGetIPMasks(const char*, void* buffer, DWORD size) { return GetTable(kIpMasksExport, buffer, size); }
extern "C" int WINAPI TWSetDomains(const char*, const void* buffer, DWORD size, int count) {
  return SetTable(kSetDomainsExport, buffer, size, count);
}
extern "C" int WINAPI TWSetIPNets(const char*, const void* buffer, DWORD size, int count) {
  return SetTable(kSetIpNetsExport, buffer, size, count);
}
extern "C" int WINAPI TWSetIPMasks(const char*, const void* buffer, DWORD size, int count) {
  return SetTable(kSetIpMasksExport, buffer, size, count);
}
