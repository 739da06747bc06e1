#include <winsock2.h>

#include "echo.h"

#include <process.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "dispatch.h"
#include "engine.h"
#include "log.h"
#include "receivers.h"
#include "threads.h"

namespace beaconet {

namespace {

// Milliseconds between two looks at a quiet socket, for the listener's select, a worker's receive
// and a retried acknowledgement alike.
constexpr DWORD kPollDelay = 300;
constexpr int kIdleLooks = 50;
constexpr int kAckTries = 3;
constexpr DWORD kWorkerWait = 3000;
// Every echo thread looks at the stop flag at least this often; the stop
// waits that long for them and no longer.
constexpr DWORD kStopBound = 3000;
// The longest a session may hold a worker: a peer that trickles its bytes
// keeps the idle limit from ever running out, but not this one. A reply set
// of our own client takes a few seconds.
constexpr DWORD kDefaultSessionLimit = 30000;
// ServeSession reads this on every pass, so a new limit also applies to sessions already running.
volatile DWORD g_sessionLimit = kDefaultSessionLimit;

// A slot is taken while inUse is set, from the accept through the wait in the ring to the end of
// the session. Claiming and freeing both happen under poolLock.
struct Session {
  bool inUse = false;
  SOCKET socket = INVALID_SOCKET;
  char peer[80] = {};
};

struct EchoState {
  CriticalSectionLock poolLock;
  Session pool[kSessionSlots];
  CriticalSectionLock ringLock;
  std::deque<size_t> ring;  // session slots waiting for a worker
  // Manual-reset: it stays signalled while slots wait in the ring, so one SetEvent can wake
  // several workers.
  HANDLE ringEvent = nullptr;
  volatile LONG stop = 0;
  SOCKET listen = INVALID_SOCKET;
  std::string ack;
  std::vector<HANDLE> threads;
};

EchoState* g_echo = nullptr;

// Takes poolLock itself. The listener calls it while holding ringLock, so the order is ringLock
// before poolLock; code that takes them the other way round could deadlock.
void FreeSession(size_t slot) {
  LockGuard guard(g_echo->poolLock);
  Session& s = g_echo->pool[slot];
  if (s.socket != INVALID_SOCKET) closesocket(s.socket);
  s = Session();
}

// The caller holds poolLock. Sessions still waiting in the ring count as well as those being
// served.
size_t PeerSessions(const char* peer) {
  size_t n = 0;
  for (const Session& s : g_echo->pool)
    if (s.inUse && std::strcmp(s.peer, peer) == 0) ++n;
  return n;
}

unsigned __stdcall EchoListener(void*) {
  EchoState& e = *g_echo;
  if (listen(e.listen, 5) != 0) {
    DebugTrace("socket listen error: ", WSAGetLastError());
    DebugTrace("TCP listenner done", 0);
    return 0;
  }
  while (!e.stop) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(e.listen, &readable);
    // 300 * 1000 microseconds is 0.3 s, after which select returns 0 and the loop looks at the
    // stop flag again.
    timeval wait = {0, long(kPollDelay) * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
    sockaddr_in from = {};
    int fromLength = sizeof from;
    SOCKET s = accept(e.listen, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (s == INVALID_SOCKET) continue;
    // Non-blocking, so that recv returns at once and ServeSession can check the stop flag and its
    // limits between looks.
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    char peer[80];
    std::snprintf(peer, sizeof peer, "%s", inet_ntoa(from.sin_addr));
    char line[128];
    std::snprintf(line, sizeof line, "Accepted call from: %s", peer);
    DebugTrace(line, 0);
    // kSessionSlots is one past the last slot and stands for "none found".
    size_t slot = kSessionSlots;
    {
      LockGuard guard(e.poolLock);
      // One peer cannot take every session.
      if (PeerSessions(peer) < kMaxSessionsPerPeer)
        for (size_t i = 0; i < kSessionSlots; ++i)
          if (!e.pool[i].inUse) {
            slot = i;
            e.pool[i].inUse = true;
            e.pool[i].socket = s;
            std::memcpy(e.pool[i].peer, peer, sizeof peer);
            break;
          }
    }
    if (slot == kSessionSlots) {
      DebugTrace("No Free Space", 0);
      closesocket(s);
      continue;
    }
    LockGuard guard(e.ringLock);
    if (e.ring.size() >= kSessionSlots - 1) {
      DebugTrace("Dropping InComing Request. Queue Full", 0);
      DebugTrace("Canceling Session", 0);
      FreeSession(slot);
      continue;
    }
    e.ring.push_back(slot);
    // Set while ringLock is held; otherwise a worker could see an empty ring, and its reset could
    // wipe out the signal for this slot.
    SetEvent(e.ringEvent);
  }
  DebugTrace("TCP listenner done", 0);
  return 0;
}

// False only when the socket would still block on all three tries. After any other send error it
// returns true, and the session goes on to its next recv.
bool SendAck(SOCKET s) {
  const std::string& ack = g_echo->ack;
  for (int attempt = 0; attempt < kAckTries; ++attempt) {
    // The terminating zero is sent too: a name of 7 characters goes out as 8 bytes.
    const int n = send(s, ack.c_str(), int(ack.size() + 1), 0);
    if (n != SOCKET_ERROR) return true;
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      DebugTrace("---Error Sending Reply:", WSAGetLastError());
      return true;
    }
    Sleep(kPollDelay);
  }
  DebugTrace("Thread has exceed the limit on reply data", 0);
  return false;
}

// One session from its first byte to its end; a packet split across two
// receives waits in the buffer for the rest.
void ServeSession(size_t slot) {
  EchoState& e = *g_echo;
  const SOCKET s = e.pool[slot].socket;
  std::vector<uint8_t> buffer(kEchoBuffer);
  uint32_t held = 0;
  int idle = 0;
  const DWORD begun = GetTickCount();
  while (!e.stop) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // is 512 ms.
    if (GetTickCount() - begun >= g_sessionLimit) {
      DebugTrace("Session has exceed its time limit", 0);
      break;
    }
    const int n = recv(s, reinterpret_cast<char*>(buffer.data()) + held, int(kEchoBuffer - held), 0);
    if (n == 0) break;
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK) {
        DebugTrace("---Receive Error: ", WSAGetLastError());
        break;
      }
      // The 50th empty look in a row ends the session, after 49 sleeps of 300 ms or about 14.7 s
      // of silence. Any received byte starts the count again.
      if (++idle >= kIdleLooks) {
        DebugTrace("Thread has exceed the limit on receive data", 0);
        break;
      }
      Sleep(kPollDelay);
      continue;
    }
    idle = 0;
    held += uint32_t(n);
    char line[128];
    std::snprintf(line, sizeof line, "Worker received data from: %s", e.pool[slot].peer);
    DebugTrace(line, 0);
    uint32_t used = 0;
    const BOOL whole = ProcessEchoData(buffer.data(), held, &used);
    // Moves the unfinished packet to the front, where the next recv appends to it. With 300 bytes
    // held and 200 used, the last 100 move down; the ranges may overlap, hence memmove.
    std::memmove(buffer.data(), buffer.data() + used, held - used);
    held -= used;
    if (!whole) {
      DebugTrace("Worker hangup session on DOWN", 0);
      break;
    }
    // One acknowledgement for each receive that completed at least one packet, however many it
    // completed. A mere fragment gets none.
    if (used > 0) {
      if (!SendAck(s)) break;
      std::snprintf(line, sizeof line, "Worker sent ACK to: %s", e.pool[slot].peer);
      DebugTrace(line, 0);
    }
  }
  FreeSession(slot);
}

unsigned __stdcall EchoWorker(void*) {
  EchoState& e = *g_echo;
  while (!e.stop) {
    if (WaitForSingleObject(e.ringEvent, kWorkerWait) != WAIT_OBJECT_0) continue;
    size_t slot = kSessionSlots;
    {
      LockGuard guard(e.ringLock);
      if (!e.ring.empty()) {
        slot = e.ring.front();
        e.ring.pop_front();
      }
      // Reset only once the ring is empty, so the other workers keep waking while slots remain.
      if (e.ring.empty()) ResetEvent(e.ringEvent);
    }
    // Another worker emptied the ring first, or the stop set the event.
    if (slot >= kSessionSlots) continue;
    if (e.pool[slot].socket == INVALID_SOCKET) {
      DebugTrace("Data Corruption", 0);
      FreeSession(slot);
      continue;
    }
    ServeSession(slot);
  }
  DebugTrace("TCP worker done", 0);
  return 0;
}

}  // namespace

void SetEchoSessionLimit(DWORD milliseconds) {
  g_sessionLimit = milliseconds ? milliseconds : kDefaultSessionLimit;
}

// If two whole packets of 100 and 50 bytes are followed by 30 bytes of a third, *used becomes 150
// and the result is TRUE. On FALSE, *used still covers the packets dispatched before the one that
// ended the walk. The null check on g_echo lets this run without the service.
BOOL ProcessEchoData(const uint8_t* bytes, uint32_t length, uint32_t* used) {
  uint32_t offset = 0;
  for (;;) {
    uint32_t packet = 0;
    const int r = EchoPacketLength(bytes + offset, length - offset, &packet);
    // Every step moves on by a whole packet, and a stop ends the walk.
    if (r < 0 || (r > 0 && packet < kHeaderSize) || (g_echo != nullptr && g_echo->stop)) {
      *used = offset;
      return FALSE;
    }
    if (r == 0) {
      *used = offset;
      return TRUE;
    }
    UpdateServer(bytes + offset, packet, kViaEcho, 0);
    offset += packet;
  }
}

// A second call while the service exists returns 0 and ignores its arguments. Failures after the
// state is created go through EchoServerStop, which copes with a half-built state.
int EchoServerInit(uint32_t localAddress, uint16_t echoPort) {
  if (g_echo != nullptr) return 0;
  g_echo = new EchoState();
  EchoState& e = *g_echo;
  e.ringEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (e.ringEvent == nullptr) {
    EchoServerStop();
    return -1;
  }
  e.ack.assign(g_state.computerName, strnlen(g_state.computerName, 259));
  e.listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (e.listen == INVALID_SOCKET) {
    DebugTrace("socket create error: ", WSAGetLastError());
    EchoServerStop();
    return -1;
  }
  // No other program may take over the port while the engine listens on it.
  const BOOL on = TRUE;
  setsockopt(e.listen, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(echoPort);
  // Stored as it comes, so the caller passes the address in network order; the port is in host
  // order and converted here.
  address.sin_addr.s_addr = localAddress;
  if (bind(e.listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    DebugTrace("socket bind error: ", WSAGetLastError());
    EchoServerStop();
    return -1;
  }
  uintptr_t t = _beginthreadex(nullptr, 0, EchoListener, nullptr, 0, nullptr);
  if (t == 0) {
    EchoServerStop();
    return -1;
  }
  e.threads.push_back(reinterpret_cast<HANDLE>(t));
  for (int i = 0; i < kEchoWorkers; ++i) {
    t = _beginthreadex(nullptr, 0, EchoWorker, nullptr, 0, nullptr);
    if (t == 0) {
      char line[64];
      std::snprintf(line, sizeof line, "Error starting Thread #. %d", i);
      DebugTrace(line, 0);
      break;
    }
    e.threads.push_back(reinterpret_cast<HANDLE>(t));
  }
  return 0;
}

bool EchoServiceRunning() { return g_echo != nullptr; }

void EchoServerStop() {
  if (g_echo == nullptr) return;
  EchoState& e = *g_echo;
  InterlockedExchange(&e.stop, 1);
  if (e.ringEvent) SetEvent(e.ringEvent);
  // One bound for all of them, inside the engine's own stop bound; a thread
  // that has not ended by then is stuck inside a call (each looks at the stop
  // between its steps) and is ended as the receivers are.
  const DWORD begun = GetTickCount();
  bool terminated = false;
  for (HANDLE t : e.threads) {
    const DWORD spent = GetTickCount() - begun;
    if (WaitForSingleObject(t, spent < kStopBound ? kStopBound - spent : 0) == WAIT_TIMEOUT) {
      terminated = true;
      AbandonDispatch();  // a worker may hold the dispatcher's locks
      TerminateThread(t, 600);
      WaitForSingleObject(t, kStopBound);
      DebugTrace("TCP echo thread is killed by termination", 0);
    }
    CloseHandle(t);
  }
  e.threads.clear();
  if (e.listen != INVALID_SOCKET && closesocket(e.listen) != 0) DebugTrace("Error Closing Socket:", WSAGetLastError());
  // Every echo thread has ended: the sessions are closed without the pool's
  // lock, which a terminated thread may have left held; after a termination
  // the state is kept, its locks never entered or deleted again.
  for (Session& s : e.pool)
    if (s.inUse && s.socket != INVALID_SOCKET) closesocket(s.socket);
  if (e.ringEvent) CloseHandle(e.ringEvent);
  if (!terminated) delete g_echo;
  g_echo = nullptr;
  RenewDispatch();
}

}  // namespace beaconet
