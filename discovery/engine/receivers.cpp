#include "receivers.h"

#include <process.h>

#include <cstdio>
#include <cstring>

#include "config.h"
#include "descriptors.h"
#include "echo.h"
#include "engine.h"
#include "log.h"
#include "network.h"
#include "products.h"
#include "registry.h"
#include "replies.h"
#include "security.h"
#include "server_info.h"

namespace beaconet {

namespace {

constexpr DWORD kMsgMailslotServer = 7227, kMsgMailslotInfo = 7231, kMsgMailslotRead = 7232, kMsgReceive = 7239;
constexpr DWORD kStopWait = 3000;
constexpr DWORD kReceivePollMs = 250;
// Datagrams received between two looks at the stop: a few milliseconds' work.
constexpr int kDatagramsPerLook = 32;
// The longest the count of the table's entries may take (once per dispatcher
// and per clearing).
constexpr DWORD kTableCountMs = 2000;
constexpr char kMailslotEvent[] = "MorrDS_Event_MailSlot";

class RegistrySink : public DispatchSink {
 public:
  bool DeleteEntry(const char* server) override {
    ForgetStoredConfig(server);  // the entry's configuration goes with it
    return DeleteServerFromTable(server) != 0;
  }
  bool StoreEntry(const StoredEntry& entry, bool* present) override {
    if (entry.replace) ForgetStoredConfig(entry.server);  // its products go, and their configuration
    return StoreServerEntry(entry, present) != 0;
  }
  bool ProductName(uint32_t code, char* name, size_t size) override {
    return LookupCatalogProduct(code, name, DWORD(size), nullptr) != FALSE;
  }
  void QueueReply(const ReplyTarget& target) override {
    if (Replies().Push(target)) SignalReplyPending();
  }
  int UpdateConfig(const uint8_t* packet, uint32_t length) override { return beaconet::UpdateConfig(packet, length, 1); }
  void Trace(const char* text, const char* detail) override {
    if (detail == nullptr) {
      DebugTrace(text, 0);
      return;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%s%s", text, detail);
    DebugTrace(line, 0);
  }
  void TableFull(const char*) override { WarnLimitReached(kLimitTableEntries, "4096 servers", g_state.discoveryTable); }
  std::string NameKey(const char* name) override { return ComputerNameKey(name); }
  void TableNames(std::vector<std::string>* names, size_t most) override {
    ListTableEntries(names, most, kTableCountMs);
  }
};

RegistrySink g_sink;

// The dispatcher and the reply queue, whose locks the receiving threads take.
// A thread ended by termination may have left one of them held, so the pair
// is then given up (kept, never entered again) and a new pair takes its place
// once no receiving thread runs.
struct DispatchState {
  Dispatcher dispatcher{g_sink};
  ReplyQueue replies;
};
DispatchState g_firstDispatch;
DispatchState* volatile g_dispatch = &g_firstDispatch;
volatile LONG g_dispatchAbandoned = 0;

HANDLE g_mailslot = INVALID_HANDLE_VALUE;
HANDLE g_mailslotThread = nullptr;
HANDLE g_mailslotEvent = nullptr;
HANDLE g_udpThread = nullptr;

// One message at a time; its size is known before it is read, so a message
// that cannot be a packet is read away whole and never dispatched. The stop is
// looked at before each message: under a flood the slot never runs empty.
// True when one of the events is set.
bool DrainMailslot(HANDLE slot, const HANDLE* events, DWORD eventCount) {
  static uint8_t buffer[kReceiveBuffer];
  for (;;) {
    if (WaitForMultipleObjects(eventCount, events, FALSE, 0) != WAIT_TIMEOUT) return true;
    DWORD next = 0, count = 0;
    if (!GetMailslotInfo(slot, nullptr, &next, &count, nullptr)) {
      char code[16];
      std::snprintf(code, sizeof code, "%luL", GetLastError());
      LogWarning(kMsgMailslotInfo, kKindError, code);
      return false;
    }
    if (next == MAILSLOT_NO_MESSAGE && count == 0) return false;
    if (next == MAILSLOT_NO_MESSAGE) next = 0;
    // A message larger than the buffer is read in full into a scratch
    // buffer and dropped; a zero-length one is read away as well.
    std::vector<uint8_t> large;
    uint8_t* into = buffer;
    DWORD room = sizeof buffer;
    if (next > sizeof buffer) {
      large.resize(next);
      into = large.data();
      room = next;
    }
    DWORD read = 0;
    if (!ReadFile(slot, into, next > 0 ? room : 1, &read, nullptr)) {
      if (next > 0) {
        DWORD code = 0;
        LogWarning(kMsgMailslotRead, kKindError, GetErrorText(&code));
      }
      return false;
    }
    if (next > 0 && next <= kPacketSize && read == next) UpdateServer(into, read, kViaMailslot, 0);
  }
}

unsigned __stdcall MSlotRecvThread(void*) {
  DWORD result = 0;
  HANDLE events[3] = {OpenEventA(EVENT_ALL_ACCESS, FALSE, "MorrowinStopDiscovery"),
                      OpenEventA(EVENT_ALL_ACCESS, FALSE, kMailslotEvent),
                      OpenEventA(EVENT_ALL_ACCESS, FALSE, "MorrowinDscSvcShutDown")};
  if (!events[0] || !events[1] || !events[2]) {
    result = GetLastError();
  } else if (g_mailslot == INVALID_HANDLE_VALUE) {
    result = ERROR_INVALID_DATA;
  } else {
    DWORD poll = 0;
    char base[kHelperPathSize];
    if (FetchRegistryPath(kMsgImplementationKey, base, sizeof base)) poll = TWDSGetMailSlotReadInterval(nullptr);
    if (poll == 0) poll = kDefaultMailslotPoll;
    while (!DrainMailslot(g_mailslot, events, 3)) {
      const DWORD r = WaitForMultipleObjects(3, events, FALSE, poll);
      if (r != WAIT_TIMEOUT) break;
    }
  }
  DebugTrace("MSlotRecvThread is done", long(result));
  for (HANDLE h : events)
    if (h) CloseHandle(h);
  return result;
}

unsigned __stdcall IPRecvThread(void*) {
  IPSocketSet* sockets = SocketSet();
  if (sockets == nullptr || !sockets->ListenReady()) return 0;
  HANDLE stop = OpenEventA(EVENT_ALL_ACCESS, FALSE, "MorrowinStopDiscovery");
  HANDLE shutdown = OpenEventA(EVENT_ALL_ACCESS, FALSE, "MorrowinDscSvcShutDown");
  DWORD result = 0;
  if (!stop || !shutdown) {
    result = GetLastError();
  } else {
    static uint8_t buffer[kReceiveBuffer];
    const SOCKET s = sockets->ListenSocket();
    // The socket is drained without blocking, a bounded batch per look at the
    // stop: each look and each wait is a round trip to the system, and under
    // a burst the socket is seldom empty. The wait for the next datagram is
    // bounded, so the stop is seen while the network is quiet too.
    u_long nonBlocking = 1;
    const bool drains = ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
    // Both stop events in one look.
    HANDLE stops[2] = {stop, shutdown};
    bool more = false;  // the last batch ended at its bound: no wait before the next
    bool failed = false;
    while (!failed && WaitForMultipleObjects(2, stops, FALSE, 0) == WAIT_TIMEOUT) {
      if (!more) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait = {0, long(kReceivePollMs) * 1000};
        const int ready = select(0, &readable, nullptr, nullptr, &wait);
        if (ready == 0) continue;
        if (ready == SOCKET_ERROR) {
          char code[16];
          FormatNumber(code, sizeof code, WSAGetLastError());
          LogError(kMsgReceive, kKindError, code);
          break;
        }
      }
      more = false;
      TraceBatch batch;
      for (int i = 0; i < kDatagramsPerLook; ++i) {
        sockaddr_in from = {};
        int fromLength = sizeof from;
        const int n = recvfrom(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n == SOCKET_ERROR) {
          const int error = WSAGetLastError();
          if (error == WSAEWOULDBLOCK) break;  // drained
          if (error == WSAEMSGSIZE || error == WSAECONNRESET) {
            // Larger than any packet, or an ICMP answer to one of our sends: dropped.
            if (!drains) break;
            continue;
          }
          char code[16];
          FormatNumber(code, sizeof code, error);
          LogError(kMsgReceive, kKindError, code);
          failed = true;
          break;
        }
        DebugTrace("Received datagram from", long(ntohl(from.sin_addr.s_addr)));
        if (n > 0) UpdateServer(buffer, uint32_t(n), kViaUdp, from.sin_addr.s_addr);
        if (!drains) break;  // a blocking socket: one datagram per readiness
        more = i + 1 == kDatagramsPerLook;
      }
    }
  }
  DebugTrace("IPRecvThread is done", long(result));
  if (stop) CloseHandle(stop);
  if (shutdown) CloseHandle(shutdown);
  return result;
}

}  // namespace

// ReplyQueue

bool ReplyQueue::Push(const ReplyTarget& target) {
  if (target.ComputerName[0] == '\0') return false;
  LockGuard guard(lock_);
  size_t sameAddress = 0;
  // Finds a duplicate and counts the other names from the same sender in one pass. A duplicate
  // returns true before the limits are tested, so it succeeds even when the queue is full. Names
  // are compared with case.
  for (const ReplyTarget& t : targets_) {
    if (t.TransportCode != target.TransportCode || t.SenderAddress != target.SenderAddress) continue;
    if (std::strcmp(t.ComputerName, target.ComputerName) == 0) return true;  // one answer reaches it
    ++sameAddress;
  }
  if (targets_.size() >= kMaxTargets) return false;
  // With eight different names from one UDP address waiting, sameAddress is 8 and a ninth is
  // refused, while another address can still get in.
  if (target.TransportCode == kViaUdp && sameAddress >= kMaxTargetsPerAddress) return false;
  targets_.push_back(target);
  return true;
}

// The test, the copy and the removal share one hold of the lock, so two callers cannot take the
// same target. On false, target is left alone.
bool ReplyQueue::Pop(ReplyTarget* target) {
  LockGuard guard(lock_);
  if (targets_.empty()) return false;
  *target = targets_.front();
  targets_.pop_front();
  return true;
}

bool ReplyQueue::IsEmpty() const {
  LockGuard guard(lock_);
  return targets_.empty();
}

// Returns a copy, or a default target when the queue is empty. Another thread may pop it
// meanwhile, so a later Pop can yield a different one.
ReplyTarget ReplyQueue::Front() const {
  LockGuard guard(lock_);
  return targets_.empty() ? ReplyTarget() : targets_.front();
}

size_t ReplyQueue::Count() const {
  LockGuard guard(lock_);
  return targets_.size();
}

void ReplyQueue::Clear() {
  LockGuard guard(lock_);
  targets_.clear();
}

ReplyQueue& Replies() { return g_dispatch->replies; }
Dispatcher& EngineDispatcher() { return g_dispatch->dispatcher; }

void AbandonDispatch() { InterlockedExchange(&g_dispatchAbandoned, 1); }

bool DispatchAbandoned() { return InterlockedCompareExchange(&g_dispatchAbandoned, 0, 0) != 0; }

bool RenewDispatch() {
  if (!DispatchAbandoned()) return false;
  if (g_mailslotThread != nullptr || g_udpThread != nullptr || EchoServiceRunning()) return false;
  // The pair given up is kept: a lock in it may be held for ever. The new
  // dispatcher is the computer's own, with the mask the engine keeps.
  DispatchState* fresh = new DispatchState();
  fresh->dispatcher.SetOwnName(g_state.computerName);
  fresh->dispatcher.SetLocalMask(ConfigSet().LocalMask);
  g_dispatch = fresh;
  InterlockedExchange(&g_dispatchAbandoned, 0);
  DebugTrace("Dispatcher renewed after a termination", 0);
  return true;
}

void ResetDispatch() {
  if (!RenewDispatch() && !DispatchAbandoned()) Replies().Clear();
}

// Packets that arrive while the dispatcher is given up are dropped: its locks
// may be held by a thread that no longer runs.
int UpdateServer(const uint8_t* bytes, uint32_t length, int transport, uint32_t fromAddress) {
  if (DispatchAbandoned()) return 1;
  try {
    return EngineDispatcher().UpdateServer(bytes, length, transport, fromAddress);
  } catch (...) {
    LogError(kMsgException, kKindError, "UpdateServer");
    return 1;
  }
}

int UpdateProduct(const uint8_t* packet, uint32_t length, int operation) {
  if (DispatchAbandoned()) return 1;
  try {
    return EngineDispatcher().UpdateProduct(packet, length, operation);
  } catch (...) {
    LogError(kMsgException, kKindError, "UpdateProduct");
    return 1;
  }
}

int DeleteServerEntry(const char* name) {
  // Without the dispatcher the entry still goes; the sender map goes with
  // the dispatcher when it is renewed.
  if (DispatchAbandoned()) {
    char sender[kNameSize] = {};
    if (name != nullptr) std::memcpy(sender, name, strnlen(name, kNameSize - 1));
    return IsValidComputerName(sender) && g_sink.DeleteEntry(sender) ? 1 : 0;
  }
  return EngineDispatcher().DeleteServerNamed(name);
}

namespace {

// The registry nests keys at most 512 deep; nothing below that is looked at.
constexpr int kMaxKeyDepth = 512;

// Deletes every sub-key of key, depth first, through open handles (no path is
// ever built or cut). A sub-key that cannot go is stepped over, so the walk
// always ends; true when none is left.
bool DeleteSubKeyTree(HKEY key, int depth) {
  if (depth >= kMaxKeyDepth) return false;
  bool all = true;
  // After a deletion the next sub-key moves down to the same index, so index grows only past one
  // that stays. With A, B and C where B cannot go: A goes at 0, B is stepped over, C goes at 1,
  // and the result is false.
  for (DWORD index = 0;;) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    bool gone = false;
    if (RegOpenKeyExA(key, name, 0, KEY_ALL_ACCESS, &child) == ERROR_SUCCESS) {
      const bool empty = DeleteSubKeyTree(child, depth + 1);
      // Closed before the deletion, because a deleted key remains until its last handle is closed.
      RegCloseKey(child);
      gone = empty && RegDeleteKeyA(key, name) == ERROR_SUCCESS;
    }
    if (!gone) {
      all = false;
      ++index;  // enumerated again from where it stays
    }
  }
  return all;
}

}  // namespace

// FALSE also when the path does not exist. If something below stays, the key itself is kept,
// though the sub-keys deleted so far are gone.
BOOL DeleteKeyTree(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return FALSE;
  const bool empty = DeleteSubKeyTree(key, 0);
  RegCloseKey(key);
  return empty && RegDeleteKeyA(root, path) == ERROR_SUCCESS ? TRUE : FALSE;
}

// The result of the deletion is not looked at: the stored configuration and the dispatcher are
// reset even when some keys stay, and 0 is returned.
int ClearDiscoveryTable() {
  DeleteKeyTree(HKEY_LOCAL_MACHINE, g_state.discoveryTable);
  ForgetStoredConfig();
  UpdateProduct(nullptr, 0, 2);
  return 0;
}

// The count is just a gate; the loop walks a snapshot, so the set's lock is not held while the
// dispatcher works.
void SetLocalProductInfo(const PacketSet& set, size_t count) {
  if (count == 0) return;
  for (const PacketBuffer& p : set.Packets()) {
    DebugTrace("Set Local Prod Info - Command", int8_t(p.Data()[kOffCommand]));
    UpdateProduct(p.Data(), p.Used(), 1);
  }
}

// Opens the event by name for each signal; when nobody has created it, the call does nothing.
void SignalReplyPending() {
  HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Morr_Sync_Brodcast");
  if (e == nullptr) return;
  SetEvent(e);
  CloseHandle(e);
}

// The two receivers are independent: a failure on the mailslot side is logged and UDP still
// starts. The return value reports the UDP thread alone, 0 or the errno of its failed start.
DWORD StartQuery() {
  g_mailslotEvent = OpenEventA(EVENT_ALL_ACCESS, FALSE, kMailslotEvent);
  if (g_mailslotEvent == nullptr) g_mailslotEvent = CreateEventA(EngineObjectSecurity(false), FALSE, FALSE, kMailslotEvent);
  if (g_mailslotEvent == nullptr) {
    DebugTrace("StartQuery-CreateEvent failed", long(GetLastError()));
  } else {
    // The zeros mean no limit on message size and no waiting in reads. The handle must be set
    // before the thread starts, since the thread checks it.
    g_mailslot = CreateMailslotA(kMailslotServer, 0, 0, nullptr);
    if (g_mailslot == INVALID_HANDLE_VALUE) {
      DWORD code = 0;
      LogError(kMsgMailslotServer, kKindError, GetErrorText(&code));
    } else {
      uintptr_t t = _beginthreadex(nullptr, 0, MSlotRecvThread, nullptr, 0, nullptr);
      if (t == 0) {
        char code[16];
        std::snprintf(code, sizeof code, "%uL", unsigned(errno));
        LogError(kMsgNoThread, kKindError, code);
      }
      g_mailslotThread = reinterpret_cast<HANDLE>(t);
    }
  }
  uintptr_t t = _beginthreadex(nullptr, 0, IPRecvThread, nullptr, 0, nullptr);
  if (t == 0) {
    // Saved at once, because the calls that follow may change errno.
    const unsigned error = unsigned(errno);
    char code[16];
    std::snprintf(code, sizeof code, "%uL", error);
    LogError(kMsgNoThread, kKindError, code);
    return error;
  }
  g_udpThread = reinterpret_cast<HANDLE>(t);
  return 0;
}

void StopReceivers() {
  DebugTrace("Check for IP&Mailslot Receive Threads shut down", 0);
  if (g_mailslotThread != nullptr) {
    if (g_mailslotEvent) SetEvent(g_mailslotEvent);
    if (WaitForSingleObject(g_mailslotThread, kStopWait) == WAIT_TIMEOUT) {
      // Only a thread stuck inside a call comes here: it looks at the stop
      // before every message.
      AbandonDispatch();
      TerminateThread(g_mailslotThread, 400);
      WaitForSingleObject(g_mailslotThread, kStopWait);
      DebugTrace("Mailslot Receive Thread is killed by termination", 0);
    }
    CloseHandle(g_mailslotThread);
    g_mailslotThread = nullptr;
  }
  if (g_mailslot != INVALID_HANDLE_VALUE) CloseHandle(g_mailslot);
  g_mailslot = INVALID_HANDLE_VALUE;
  if (g_mailslotEvent) CloseHandle(g_mailslotEvent);
  g_mailslotEvent = nullptr;
  DebugTrace("Shutting Down IP listener Thread", 0);
  if (g_udpThread != nullptr) {
    if (WaitForSingleObject(g_udpThread, kStopWait) == WAIT_TIMEOUT) {
      AbandonDispatch();
      TerminateThread(g_udpThread, 500);
      WaitForSingleObject(g_udpThread, kStopWait);
      DebugTrace("IP Receive Thread is killed by termination", 0);
    }
    CloseHandle(g_udpThread);
    g_udpThread = nullptr;
  }
}

}  // namespace beaconet
