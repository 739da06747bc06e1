#include "replies.h"

#include <cstdio>
#include <cstring>

#include "broadcast.h"
#include "config.h"
#include "controller.h"
#include "log.h"
#include "network.h"
#include "products.h"
#include "server_info.h"

namespace beaconet {

namespace {
constexpr DWORD kMsgMailslotWrite = 7228, kMsgMailslotClient = 7230;
// Only a refused connection uses up these tries: five refusals cost four pauses of 250 ms, while a
// timeout ends the attempt after one wait.
constexpr int kConnectTries = 5;
constexpr DWORD kConnectRetryDelay = 250;
constexpr DWORD kConnectWait = 1000;  // per try: a silent peer never holds the reply round
// EchoSend looks twice, so a packet without an acknowledgement costs 600 ms.
constexpr DWORD kAckDelay = 300;
// The longest one reply round runs on the controller's thread; the targets
// left wait for the next round, which comes once the controller has looked at
// its other events (the shut-down event first).
constexpr DWORD kReplyRoundBound = 5000;

// The end of a reply round: its time is up, or the engine is stopping.
class ReplyRound {
 public:
  ReplyRound()
      : start_(GetTickCount()),
        shutdown_(OpenEventA(SYNCHRONIZE, FALSE, kShutdownEvent)),
        stop_(OpenEventA(SYNCHRONIZE, FALSE, kStopEvent)) {}
  ~ReplyRound() {
    if (shutdown_) CloseHandle(shutdown_);
    if (stop_) CloseHandle(stop_);
  }
  // The destructor closes both event handles, so a copy would close them twice.
  ReplyRound(const ReplyRound&) = delete;
  ReplyRound& operator=(const ReplyRound&) = delete;

  bool Stopping() const { return Set(shutdown_) || Set(stop_); }
  // The unsigned difference stays right when the tick count wraps: start 0xFFFFFF00 and now 0x100
  // give 512 ms.
  bool Over() const { return GetTickCount() - start_ >= kReplyRoundBound || Stopping(); }

 private:
  // Looks without waiting. An event that could not be opened counts as not set, which leaves the
  // time limit to end the round.
  static bool Set(HANDLE e) { return e != nullptr && WaitForSingleObject(e, 0) == WAIT_OBJECT_0; }
  DWORD start_;
  HANDLE shutdown_;
  HANDLE stop_;
};

// The command byte is signed and only its magnitude gives the kind: 0x98 reads as -104 and yields
// 104.
int KindOf(const PacketBuffer& p) {
  const int c = int8_t(p.Data()[kOffCommand]);
  return c < 0 ? -c : c;
}

// Writes every packet to one mailslot of the target; false after logging.
bool WriteTargetSlot(const std::list<PacketBuffer>& packets, const char* target, const char* slotName) {
  char name[MAX_PATH];
  std::snprintf(name, sizeof name, kMailslotFormat, target, slotName);
  HANDLE slot = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (slot == INVALID_HANDLE_VALUE) {
    char code[16];
    std::snprintf(code, sizeof code, "%luL", GetLastError());
    LogWarning(kMsgMailslotClient, kKindError, target, code);
    return false;
  }
  // Each write is one mailslot message. The first failure drops the packets behind it.
  for (const PacketBuffer& p : packets) {
    DebugTrace("Reply to MS : ", int8_t(p.Data()[kOffCommand]));
    DWORD n = 0;
    if (!WriteFile(slot, p.Data(), p.Used(), &n, nullptr)) {
      DWORD code = 0;
      LogWarning(kMsgMailslotWrite, kKindError, target, GetErrorText(&code));
      CloseHandle(slot);
      return false;
    }
  }
  CloseHandle(slot);
  return true;
}

// Sends each packet as one datagram from a system-chosen port to the port this engine itself uses.
// The address is already in network byte order and goes into the socket address unchanged; only
// the trace converts it.
bool UdpAnswer(const std::list<PacketBuffer>& packets, uint32_t address) {
  IPSocketSet* sockets = SocketSet();
  if (sockets == nullptr) return false;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    DebugTrace("socket()-failed", WSAGetLastError());
    return false;
  }
  sockaddr_in any = {};
  any.sin_family = AF_INET;
  if (bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    DebugTrace("bind()-failed", WSAGetLastError());
    closesocket(s);
    return false;
  }
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(sockets->Port());
  to.sin_addr.s_addr = address;
  for (const PacketBuffer& p : packets) {
    DebugTrace("Buf size in SendPeer:", long(p.Used()));
    DebugTrace("Reply to IP : ", long(ntohl(address)));
    if (sendto(s, reinterpret_cast<const char*>(p.Data()), int(p.Used()), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) == SOCKET_ERROR) {
      DebugTrace("sendto()-failed", WSAGetLastError());
      closesocket(s);
      return false;
    }
  }
  closesocket(s);
  return true;
}

void TcpAnswer(const std::list<PacketBuffer>& packets, uint32_t address, const ReplyRound& round) {
  IPSocketSet* sockets = SocketSet();
  if (sockets == nullptr) return;
  SOCKET s = INVALID_SOCKET;
  if (EchoConnect(address, sockets->EchoPort(), &s) == 0) {
    // A peer that never acknowledges costs each packet its waits: the round's
    // end cuts the session short.
    for (const PacketBuffer& p : packets) {
      // Checked before each packet, not during one: with a silent peer 8 packets take 4800 ms, a
      // ninth still starts, and then the loop ends. The closing header goes out even after such a
      // cut.
      if (round.Over()) break;
      EchoSend(s, p.Data(), int(p.Used()));
    }
    uint8_t end[kHeaderSize] = {};
    HeaderFields fields;
    fields.command = CmdByeBye;
    fields.senderName = OwnComputerName();
    FillHeader(end, fields);
    EchoSend(s, end, sizeof end);
  }
  if (s != INVALID_SOCKET) closesocket(s);
}
}  // namespace

PacketSet& ConfigSet() {
  static PacketSet set;
  return set;
}

int SendCommand(int command, const char* computerName, const char*, DWORD serverProductCode, int cause) {
  DebugTrace("Send Command %d", command);
  PacketSet& set = AnnouncementSet();
  if (command == CmdQuery) {
    if (cause == 4) {
      DeleteServerEntry(computerName);
      BuildProductList(CmdByeBye, computerName, "", serverProductCode, 4);
      RouteCommand(set, set.PacketCount(), 4);
      for (int i = 0; i < 2; ++i) {
        CBrdcast* b = Keeper().Slot(i);
        if (b == nullptr || b->Kind() != 2) continue;
        for (int poll = 0; poll < 10; ++poll) {
          const int status = b->GetBroadcastStatus();
          DebugTrace("GetBroadcastStatus %d", status);
          if (status != 0 && status != 1) break;
          Sleep(1000);
        }
      }
      BuildProductList(CmdQuery, computerName, "", serverProductCode, 4);
    }
    RouteCommand(set, 50, cause);
    return 0;
  }
  if (command == CmdByeBye) {
    RouteCommand(set, 50, cause);
    return 0;
  }
  const size_t own = set.PacketCount();
  if (own > 0) SetLocalProductInfo(set, own);
  PacketSet& config = ConfigSet();
  const size_t configured = config.PacketCount();
  if (configured > 0) {
    SetLocalConfigInfo(config, configured);
    set.AppendPackets(config.Packets());
  }
  const size_t count = set.PacketCount();
  if (count == 0) return 0;
  RouteCommand(set, count, cause);
  return int(count);
}

// The first packet decides for the whole set. Queries and bye-byes are broadcast whatever the
// cause; announcements and configuration packets only for cause 1 or 4. An announcement with cause
// 5 therefore goes to the queued targets, while a bye-bye with cause 5 is broadcast. Other kinds
// go to the queue too.
int RouteCommand(const PacketSet& set, size_t count, int cause) {
  if (count == 0) return 0;
  const std::list<PacketBuffer> packets = set.Packets();
  if (packets.empty()) return 0;
  const int kind = KindOf(packets.front());
  const bool announce = kind == CmdAnnounce || kind == CmdConfigInfo;
  if ((announce && cause != 1 && cause != 4) || (!announce && kind != CmdAnnounceQuery && kind != CmdByeBye &&
                                                 kind != CmdQuery)) {
    SendPeer(set, Settings().GetTransport(1), Replies());
  } else {
    Keeper().Broadcast(cause, set, count, &Targets(), SocketSet());
  }
  return 0;
}

void SendByeBye(const char* computerName, DWORD serverProductCode) {
  DebugTrace("Shutdown the server", 0);
  DeleteServerEntry(computerName);
  BuildProductList(CmdByeBye, computerName, "", serverProductCode, 5);
  PacketSet& set = AnnouncementSet();
  RouteCommand(set, set.PacketCount(), 5);
}

// Returns 1 when the queue was drained and 0 when the round ended with targets left.
int SendPeer(const PacketSet& set, DWORD replyTransports, ReplyQueue& queue) {
  const std::list<PacketBuffer> packets = set.Packets();
  const ReplyRound round;
  ReplyTarget target;
  for (;;) {
    // Tested before Pop, so a target is not taken and then lost. Those left stay queued, and the
    // signal asks for another round unless the engine is stopping.
    if (round.Over()) {
      if (queue.IsEmpty()) break;
      DebugTrace("Reply round ends, targets left:", long(queue.Count()));
      if (!round.Stopping()) SignalReplyPending();
      return 0;
    }
    if (!queue.Pop(&target)) break;
    DebugTrace("Queue size:\r\n", long(queue.Count()));
    DebugTrace("Target from the queue:", 0);
    DebugTrace(target.ComputerName, 0);
    DebugTrace("Message was received on", target.TransportCode);
    if (target.ComputerName[0] == '\0') continue;
    // With nothing to send, the queue is still emptied.
    if (packets.empty()) continue;
    // A target that cannot be answered is given up; the ones behind it are
    // still answered in this round.
    if ((replyTransports & 1) && target.TransportCode == kViaMailslot && IsValidComputerName(target.ComputerName)) {
      // The second slot is tried only when the first took every packet.
      if (WriteTargetSlot(packets, target.ComputerName, kSlotDiscovery))
        WriteTargetSlot(packets, target.ComputerName, kSlotTidewell);
    }
    if (target.SenderAddress == 0) continue;
    if ((replyTransports & 2) && target.TransportCode == kViaUdp) {
      // TCP follows only a UDP answer that was sent without error.
      if (!UdpAnswer(packets, target.SenderAddress)) continue;
      if (Settings().ReadEnableTcpClient()) TcpAnswer(packets, target.SenderAddress, round);
    }
  }
  return 1;
}

// On success returns 0 and a non-blocking socket the caller must close; otherwise an error code,
// with the output left at INVALID_SOCKET.
int EchoConnect(uint32_t address, uint16_t port, SOCKET* connected) {
  *connected = INVALID_SOCKET;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  int error = 0;
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    if (attempt > 0) Sleep(kConnectRetryDelay);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return WSAGetLastError();
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    // Not fatal: connect binds an unbound socket itself.
    if (bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) DebugTrace("TCP bind error: ", WSAGetLastError());
    // Non-blocking, with a bounded wait: a peer that never answers cannot
    // hold up the replies to the others.
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    error = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        // Winsock reports a failed non-blocking connect in the exception set, not the writable
        // one, so both are watched.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait = {0, long(kConnectWait) * 1000};
        const int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready == 0) {
          error = WSAETIMEDOUT;
        } else if (FD_ISSET(s, &failed)) {
          int soError = 0;
          int len = sizeof soError;
          getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
          error = soError ? soError : WSAECONNREFUSED;
        } else {
          error = 0;
        }
      }
    }
    if (error == 0) {
      *connected = s;
      return 0;
    }
    closesocket(s);
    // A refusal may pass, so it is tried again; any other error ends the loop at once.
    if (error != WSAECONNREFUSED) break;
  }
  DebugTrace("TCP socket connect error: ", error);
  return error;
}

// Returns 0 once any bytes come back; their content is not examined. WSAEWOULDBLOCK means either
// that the socket could not take data at the start or that everything was sent but not
// acknowledged.
int EchoSend(SOCKET s, const uint8_t* bytes, int length) {
  DebugTrace("Calling Echo Server", 0);
  if (s == INVALID_SOCKET) return ERROR_INVALID_DATA;
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(s, &writable);
  timeval none = {0, 0};
  if (select(0, nullptr, &writable, nullptr, &none) != 1) return WSAEWOULDBLOCK;
  int sent = 0;
  // send may take only part: after 500 of 800 bytes the next call starts at offset 500.
  while (sent < length) {
    const int n = send(s, reinterpret_cast<const char*>(bytes) + sent, length - sent, 0);
    if (n == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return error;
      Sleep(10);
      continue;
    }
    sent += n;
  }
  DebugTrace("Data sent to Echo Server", sent);
  for (int look = 0; look < 2; ++look) {
    Sleep(kAckDelay);
    char ack[512];
    const int n = recv(s, ack, sizeof ack, 0);
    if (n > 0) {
      DebugTrace("Data Received From Server:", n);
      return 0;
    }
    if (n == 0) {
      DebugTrace("Server disconnected", 0);
      return WSAEDISCON;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return error;
  }
  return WSAEWOULDBLOCK;
}

}  // namespace beaconet
