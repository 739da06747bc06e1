/*
 * Sends a set of discovery packets to the known NT domains by mailslot and to the known IP
 * networks by broadcast, each on its own thread. BrdKeeper::Broadcast first decides whether a
 * broadcast already under way will do; if not, Launch refreshes the target lists, hands copies to
 * up to two CBrdcast objects and starts them. Each thread walks its copy in Run and looks for a
 * stop request before every target. The lists in NetworkTargets are shared and guarded by its
 * lock. A CBrdcast must be stopped before it is deleted, because its thread uses the object's
 * members and events.
 */
#include "broadcast.h"

#include <lm.h>

#include <cstdio>
#include <cstring>

#include "engine.h"
#include "log.h"
#include "network.h"
#include "registry.h"
#include "targets.h"

namespace beaconet {

namespace {
NetworkTargets g_targets;
BrdKeeper g_keeper;

constexpr size_t kTableHeader = 64;
constexpr size_t kMaxDomains = 3072;
constexpr size_t kMaxIpNets = 4096;

// Records the header counts that lie wholly in the file, at most max.
size_t TableRecords(const uint8_t* bytes, size_t size, size_t recordSize, size_t max) {
  // The size test comes first because both header fields are read from the bytes it vouches for. A
  // different record size means another layout, and the table then counts as empty.
  if (size < kTableHeader || LoadLe32(bytes + 12) != recordSize) return 0;
  size_t count = LoadLe32(bytes + 8);
  if (count > max) count = max;
  // Dividing the room avoids multiplying a count taken from the file, and drops a partial last
  // record. With 16-byte records a 200-byte file has room for 136 / 16 = 8, so a header count of
  // 10 gives 8.
  const size_t room = (size - kTableHeader) / recordSize;
  return count < room ? count : room;
}
}  // namespace

std::vector<DomainRecord> ParseDomainTable(const uint8_t* bytes, size_t size) {
  std::vector<DomainRecord> out;
  const size_t count = TableRecords(bytes, size, kDomainRecordSize, kMaxDomains);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* r = bytes + kTableHeader + i * kDomainRecordSize;
    DomainRecord d;
    // The name field may fill all its bytes, so the terminator is set by hand.
    std::memcpy(d.name, r, 63);
    d.name[63] = 0;
    d.enabled = r[68] != 0;
    out.push_back(d);
  }
  return out;
}

std::vector<IpNetRecord> ParseIpNetTable(const uint8_t* bytes, size_t size) {
  std::vector<IpNetRecord> out;
  const size_t count = TableRecords(bytes, size, kIpNetRecordSize, kMaxIpNets);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* r = bytes + kTableHeader + i * kIpNetRecordSize;
    IpNetRecord n;
    // Copying bytes avoids unaligned reads and keeps net and mask in the byte order of the file.
    std::memcpy(&n.net, r, 4);
    std::memcpy(&n.mask, r + 4, 4);
    n.enabled = r[12] != 0;
    out.push_back(n);
  }
  return out;
}

// The lists come from the network targets' tables, reloaded from their files
// (which tools may have replaced) under the targets' own lock.
void NetworkTargets::RefreshDomains() {
  TargetsNT().ReloadDomains();
  // The new list is built in a local and only moved in under lock_, so readers never see it half
  // filled and wait no longer than the move.
  std::vector<DomainRecord> table;
  for (const DomainTarget& t : TargetsNT().Domains()) {
    DomainRecord d;
    std::memcpy(d.name, t.Name, kDomainNameField - 1);
    d.name[kDomainNameField - 1] = 0;
    d.enabled = t.Enabled != 0;
    table.push_back(d);
  }
  LockGuard guard(lock_);
  domains_ = std::move(table);
}

void NetworkTargets::RefreshIpNets() {
  TargetsNT().ReloadIPNets();
  std::vector<IpNetRecord> table;
  for (const IpNetTarget& t : TargetsNT().IpNets()) {
    IpNetRecord n;
    n.net = t.Net;
    n.mask = t.Mask;
    n.enabled = t.Enabled != 0;
    table.push_back(n);
  }
  LockGuard guard(lock_);
  nets_ = std::move(table);
}

// Returns a copy made under the lock, so the caller can walk it while a refresh replaces the
// original.
std::vector<DomainRecord> NetworkTargets::Domains() const {
  LockGuard guard(lock_);
  return domains_;
}

std::vector<IpNetRecord> NetworkTargets::IpNets() const {
  LockGuard guard(lock_);
  return nets_;
}

NetworkTargets& Targets() { return g_targets; }
BrdKeeper& Keeper() { return g_keeper; }

// CBrdcast

CBrdcast::CBrdcast(int cause, const PacketSet& set, size_t count, int kind)
    : count_(count), kind_(kind), cause_(cause < 0 || cause > 5 ? 0 : cause) {
  // The thread works from the object's own set_, not from the caller's reference. A cause outside
  // 0 to 5 has already been stored as 0.
  set_.LocalMask = set.LocalMask;
  set_.ServerProductCode = set.ServerProductCode;
  set_.BCastDelay = set.BCastDelay;
  set_.AppendPackets(set.Packets());
  // Both events are manual-reset because GetBroadcastStatus polls them again and again; an
  // auto-reset event would be cleared by the first look.
  started_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  finished_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!started_ || !finished_) error_ = GetLastError();
}

CBrdcast::~CBrdcast() {
  DebugTrace("Common Destruct is called", 0);
  // The thread is ended before the events it sets are closed.
  if (thread_ != nullptr) {
    DWORD code = 0;
    if (GetExitCodeThread(thread_, &code) && code == STILL_ACTIVE) DebugTrace("Kill Broadcast thread", 0);
    InterlockedExchange(&StopFlag, 1);
    Stop();
  }
  if (started_) CloseHandle(started_);
  if (finished_) CloseHandle(finished_);
}

// A name longer than 15 characters, the NetBIOS limit, is ignored and the earlier value stays.
void CBrdcast::SetDomain(const char* domain) {
  if (domain != nullptr && std::strlen(domain) <= 15) std::snprintf(domain_, sizeof domain_, "%s", domain);
}

// 0 is not started, 1 running, 2 finished. -1 means finished without started, which a poll can
// meet briefly when Run sets the two events in that order for an empty packet set.
int CBrdcast::GetBroadcastStatus() const {
  const bool started = started_ && WaitForSingleObject(started_, 0) == WAIT_OBJECT_0;
  const bool finished = finished_ && WaitForSingleObject(finished_, 0) == WAIT_OBJECT_0;
  if (!started && !finished) return 0;
  if (started && !finished) return 1;
  if (started && finished) return 2;
  return -1;
}

// Every way out sets both events, so a thread that gave up early reads as finished and not as
// running for good. The exit code is 1 when nothing was attempted.
DWORD CBrdcast::Run() {
  DebugTrace("CBrdcast Thread started ", kind_);
  if (set_.PacketCount() == 0) {
    if (finished_) SetEvent(finished_);
    if (started_) SetEvent(started_);
    return 1;
  }
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, "MorrowinStopDiscovery");
  if (stop == nullptr) {
    if (started_) SetEvent(started_);
    if (finished_) SetEvent(finished_);
    return 1;
  }
  // The order matters: IPBroadCast reads index 0 as the service stopping and index 1 as this
  // object being stopped.
  HANDLE waits[2] = {stop, stop_};
  SetEvent(started_);
  if (kind_ == 1) LastMailSlotBroadcast(waits);
  else IPBroadCast(waits);
  CloseHandle(stop);
  SetEvent(finished_);
  DebugTrace("CBrdcast Thread stopped ", kind_);
  return 0;
}

void CBrdcast::LastMailSlotBroadcast(HANDLE* waits) {
  // Exceptions are caught inside the loop function so that Run still reaches the SetEvent that
  // marks the thread finished.
  try {
    if (domains_.empty()) {
      LogWarning(kMsgNoDomains, kKindError);
    } else {
      // Moves our own domain to the front, ignoring case. This decides the outcome for cause 5,
      // where the loop ends after the first entry. The search starts at 1 because entry 0 is
      // already in place.
      for (size_t i = 1; i < domains_.size(); ++i)
        if (domain_[0] != '\0' && lstrcmpiA(domains_[i].name, domain_) == 0) {
          std::swap(domains_[0], domains_[i]);
          break;
        }
      for (const DomainRecord& d : domains_) {
        if (StopFlag) break;
        // A zero timeout makes this a poll. A signalled event and a failed wait both end the loop.
        if (WaitForMultipleObjects(2, waits, FALSE, 0) != WAIT_TIMEOUT) {
          DebugTrace("Mailslot thread ends ", 0);
          break;
        }
        if (d.enabled) MSlotBroadcast(set_, d.name);
        if (cause_ == 5) break;
      }
    }
  } catch (...) {
    DebugTrace("BrdKeeper throw excpt in LastMailSlotBroadcast", 0);
  }
  DebugTrace("LastMailSlotBroadcast ends ", 0);
}

void CBrdcast::IPBroadCast(HANDLE* waits) {
  DebugTrace("IPBroadCast-nGIpNets is ", long(nets_.size()));
  try {
    for (const IpNetRecord& n : nets_) {
      if (StopFlag || socket_ == INVALID_SOCKET) break;
      const DWORD r = WaitForMultipleObjects(2, waits, FALSE, 0);
      if (r == WAIT_OBJECT_0) {
        DebugTrace("IPBroadCast thread ends - DSCV service is going down", 0);
        break;
      }
      if (r == WAIT_OBJECT_0 + 1) {
        DebugTrace("IPBroadCast thread ends - DSCV implementation is going down", 0);
        break;
      }
      if (r != WAIT_TIMEOUT) {
        DebugTrace("IPBroadCast failed on wait op ", long(GetLastError()));
        break;
      }
      if (n.enabled) IPGroupBrd(set_, n.net, n.mask, socket_, port_);
    }
  } catch (...) {
    DebugTrace("BrdKeeper throw excpt in LastIPBroadcast", 0);
  }
}

// BrdKeeper

int BrdKeeper::Broadcast(int cause, const PacketSet& set, size_t count, NetworkTargets* targets,
                         IPSocketSet* sockets) {
  if (!NeedsNewBroadcast(cause)) return 0;
  Launch(cause, set, count, targets, sockets);
  return 1;
}

// Decides slot by slot whether the running broadcast covers the new cause. One that does not is
// stopped and deleted, and a finished one is deleted too.
BOOL BrdKeeper::NeedsNewBroadcast(int newCause) {
  BOOL result = TRUE;
  for (CBrdcast*& slot : slots_) {
    if (slot == nullptr || slot->Thread() == nullptr) continue;
    const int running = slot->Cause();
    DebugTrace("Current Cause", running);
    DebugTrace("New Cause", newCause);
    bool replace = true;
    // Running cause 1 with new cause 2 is kept; running cause 2 with new cause 3 is replaced. A
    // running cause 0 is always replaced.
    if ((running == 1 || running == 2) && newCause <= 2) replace = false;
    if (running == 5 && newCause == 5) replace = false;
    // Status 0 counts as running, because a thread just resumed may not have set its started event
    // yet.
    const bool stillRuns = slot->GetBroadcastStatus() == 1 || slot->GetBroadcastStatus() == 0;
    if (replace) {
      InterlockedExchange(&slot->StopFlag, 1);
      slot->Stop();
    }
    if (!replace && stillRuns) {
      DebugTrace("No new broadcsast is needed", 0);
      result = FALSE;
    } else {
      DebugTrace("Delete Brd", 0);
      delete slot;
      slot = nullptr;
      result = TRUE;
    }
  }
  return result;
}

void BrdKeeper::Launch(int cause, const PacketSet& set, size_t count, NetworkTargets* targets,
                       IPSocketSet* sockets) {
  if (targets == nullptr || sockets == nullptr) {
    DebugTrace("Wrong Pointers to global objects", 0);
    return;
  }
  // The slots are filled again from index 0, so old objects must go first or their pointers would
  // be overwritten.
  CleanUp();
  // Bit 2 selects IP and bit 1 mailslots, so 3 starts both and 0 starts none.
  const DWORD type = Settings().GetTransport(0);
  int next = 0;
  if (type & 2) {
    targets->RefreshIpNets();
    CBrdcast* b = new CBrdcast(cause, set, count, 2);
    DebugTrace("init new brd object", 0);
    b->SetSocket(sockets->SendSocket(), sockets->Port());
    b->SetIpNets(targets->IpNets());
    // The thread starts suspended so that its object is in slots_ before it runs. If creation
    // fails the object is deleted here, as no slot owns it.
    if (b->ConstructionError() != 0 || !b->StartEx(CREATE_SUSPENDED, 0, nullptr)) {
      delete b;
    } else {
      slots_[next++] = b;
      b->Resume();
    }
  }
  if (type & 1) {
    targets->RefreshDomains();
    CBrdcast* b = new CBrdcast(cause, set, count, 1);
    char domain[64] = {};
    DWORD size = sizeof domain;
    // The zeroed buffer matters where the call returns TRUE without writing, as it does off the NT
    // platform. An empty domain just means that no entry is moved to the front.
    if (!GetNTDomainName(nullptr, domain, &size)) domain[0] = '\0';
    std::snprintf(domain_, sizeof domain_, "%.15s", domain);
    b->SetDomain(domain_);
    b->SetDomainTable(targets->Domains());
    if (b->ConstructionError() != 0 || !b->StartEx(CREATE_SUSPENDED, 0, nullptr)) {
      delete b;
    } else {
      slots_[next++] = b;
      b->Resume();
    }
  }
}

void BrdKeeper::CleanUp() {
  DebugTrace("Broadcast Keeper does cleanup:", 0);
  for (CBrdcast*& slot : slots_) {
    if (slot == nullptr) continue;
    InterlockedExchange(&slot->StopFlag, 1);
    slot->Stop();
    try {
      delete slot;
    } catch (...) {
      DebugTrace("BrdKeeper throw excpt on del in CleanUp", 0);
    }
    slot = nullptr;
  }
  DebugTrace("Broadcast Keeper finished cleanup:", 0);
}

// Counts objects held, not threads running: a finished broadcast stays in its slot until it is
// deleted.
int BrdKeeper::ActiveCount() const { return (slots_[0] ? 1 : 0) + (slots_[1] ? 1 : 0); }

// Only a timeout gives false. An empty slot has nothing to wait for and gives true, and so does a
// failed wait.
bool BrdKeeper::WaitSlot(int i, DWORD milliseconds) {
  CBrdcast* b = slots_[i];
  if (b == nullptr || b->Thread() == nullptr) return true;
  return WaitForSingleObject(b->Thread(), milliseconds) != WAIT_TIMEOUT;
}

BOOL GetNTDomainName(const char* server, char* buffer, DWORD* size) {
  if (buffer == nullptr || size == nullptr) return FALSE;
  if (g_state.platformId != VER_PLATFORM_WIN32_NT) return TRUE;
  using WkstaGetInfo = DWORD(WINAPI*)(LPWSTR, DWORD, LPBYTE*);
  using BufferFree = DWORD(WINAPI*)(LPVOID);
  using AnsiToUnicodeFn = LPWSTR(WINAPI*)(LPCSTR, LPWSTR, DWORD);
  using UnicodeToAnsiFn = LPSTR(WINAPI*)(LPCWSTR, LPSTR, DWORD);
  if (g_state.netapi == nullptr || g_state.utilbox == nullptr) {
    buffer[0] = '\0';
    return FALSE;
  }
  auto getInfo = reinterpret_cast<WkstaGetInfo>(reinterpret_cast<void*>(GetProcAddress(g_state.netapi, "NetWkstaGetInfo")));
  auto freeBuffer = reinterpret_cast<BufferFree>(reinterpret_cast<void*>(GetProcAddress(g_state.netapi, "NetApiBufferFree")));
  auto toWide = reinterpret_cast<AnsiToUnicodeFn>(reinterpret_cast<void*>(GetProcAddress(g_state.utilbox, "AnsiToUnicode")));
  auto toAnsi = reinterpret_cast<UnicodeToAnsiFn>(reinterpret_cast<void*>(GetProcAddress(g_state.utilbox, "UnicodeToAnsi")));
  if (!getInfo || !freeBuffer || !toWide || !toAnsi) {
    buffer[0] = '\0';
    return FALSE;
  }
  WCHAR wideServer[64] = {};
  // The size is a count of characters.
  if (server != nullptr) toWide(server, wideServer, int(sizeof wideServer / sizeof wideServer[0]));
  LPBYTE info = nullptr;
  if (getInfo(server ? wideServer : nullptr, 100, &info) != 0 || info == nullptr) return FALSE;
  const WKSTA_INFO_100* w = reinterpret_cast<const WKSTA_INFO_100*>(info);
  char group[64] = {};
  if (w->wki100_langroup) toAnsi(w->wki100_langroup, group, sizeof group);
  group[63] = 0;
  // The group name lies inside the info block, so it has to be converted before the block is
  // released.
  freeBuffer(info);
  const DWORD needed = DWORD(std::strlen(group));
  // The size handed back leaves out the terminator. A five-letter group with a size of 5 fails and
  // reports 5, though 6 are needed.
  if (needed + 1 > *size) {
    *size = needed;
    return FALSE;
  }
  std::memcpy(buffer, group, needed + 1);
  return TRUE;
}

}  // namespace beaconet
