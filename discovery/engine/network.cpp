/*
 * Reads the engine's settings from the registry, starts Winsock, opens the UDP sockets and sends
 * packet sets by mailslot or UDP. Constructing an IPSocketSet reads the ports, starts Winsock and
 * picks the local address; InitSockets must follow before its sockets can be used, and the
 * destructor closes them. The settings object and the socket set pointer are shared through
 * accessors without a lock. The senders work on a copy of the set's packets, and IPGroupBrd
 * consults the shared settings first.
 */
#include "network.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "log.h"
#include "registry.h"

namespace beaconet {

namespace {
DiscoverySettings g_settings;
IPSocketSet* g_sockets = nullptr;

constexpr int kListenBuffer = 1 << 20;
constexpr DWORD kMsgWinsock = 7223, kMsgSocket = 7224, kMsgBind = 7225, kMsgOption = 7226, kMsgMailslotWrite = 7228,
                kMsgSend = 7229, kMsgMailslotClient = 7230;

// A failed option never stops the caller, since the socket can still reach single addresses. With
// logAsError false, a broadcast failure goes only to the debug trace and a TTL failure stays
// silent.
void SetBroadcastOptions(SOCKET s, bool logAsError) {
  const BOOL on = TRUE;
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    char code[16];
    FormatNumber(code, sizeof code, WSAGetLastError());
    if (logAsError) LogError(kMsgOption, kKindError, code);
    else DebugTrace("setsockopt(SO_BROADCAST) failed", WSAGetLastError());
  }
  const DWORD ttl = kMulticastTtl;
  if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl), sizeof ttl) != 0) {
    char code[16];
    FormatNumber(code, sizeof code, WSAGetLastError());
    if (logAsError) LogWarning(kMsgOption, kKindError, code);
  }
}

// A UDP socket bound to any address and port 0; INVALID_SOCKET after logging.
SOCKET OpenSendSocket() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    char code[16];
    FormatNumber(code, sizeof code, WSAGetLastError());
    LogError(kMsgSocket, kKindError, code);
    return s;
  }
  SetBroadcastOptions(s, true);
  sockaddr_in any = {};
  any.sin_family = AF_INET;
  if (bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    // The error becomes text before closesocket, which can replace the thread's last Winsock
    // error.
    char code[16];
    FormatNumber(code, sizeof code, WSAGetLastError());
    LogError(kMsgBind, kKindError, code);
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// False when the base path is not found or the joined path does not fit: snprintf returns the
// length it needed, so a result equal to size already means a lost character.
bool SettingsPath(char* out, size_t size) {
  char base[kHelperPathSize];
  if (!FetchRegistryPath(kMsgImplementationKey, base, sizeof base)) return false;
  return std::snprintf(out, size, "%s\\%s", base, kSettingsKey) < int(size);
}

// A group's first packet carries its command negated, so a test on the raw byte would miss it:
// -101 and 101 both give 101, CmdAnnounceQuery.
int CommandKindOf(const PacketBuffer& p) {
  const int c = int8_t(p.Data()[kOffCommand]);
  return c < 0 ? -c : c;
}
}  // namespace

void FormatNumber(char* out, size_t size, long value) { std::snprintf(out, size, "%ld", value); }

bool ReadSetting(const char* name, DWORD* value) {
  char path[kHelperPathSize + 32];
  if (!SettingsPath(path, sizeof path)) return false;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  // size goes in as the room available, so a value longer than four bytes fails the query instead
  // of overrunning v. After any failure *value still holds what the caller put there.
  DWORD type = 0, v = 0, size = sizeof v;
  const LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof v) return false;
  *value = v;
  return true;
}

DWORD ReadSettingOr(const char* name, DWORD fallback) {
  DWORD v = 0;
  return ReadSetting(name, &v) ? v : fallback;
}

void WriteSetting(const char* name, DWORD value) {
  RegSetDword(HKEY_LOCAL_MACHINE, kMsgImplementationKey, nullptr, kSettingsKey, nullptr, name, value);
}

DiscoverySettings& Settings() { return g_settings; }
IPSocketSet* SocketSet() { return g_sockets; }
void SetSocketSet(IPSocketSet* set) { g_sockets = set; }

// IPSocketSet

IPSocketSet::IPSocketSet() {
  // Ports need only the registry, so they are read even without TCP/IP. ChooseLocalAddress picks
  // from the list that ReadLocalAddresses fills, so that order must stay; without Winsock the
  // address remains 0.
  port_ = ReadPort("Port", kDefaultPort);
  echoPort_ = ReadPort("EchoPort", kDefaultEchoPort);
  if (StartWinsock()) {
    ReadLocalAddresses();
    ChooseLocalAddress();
  }
}

IPSocketSet::~IPSocketSet() {
  // Sockets are closed while Winsock still runs; WSACleanup comes last and only after a successful
  // WSAStartup, because each start needs its own cleanup.
  if (send_ != INVALID_SOCKET) closesocket(send_);
  if (listen_ != INVALID_SOCKET) closesocket(listen_);
  if (WinsockStarted()) {
    DebugTrace("CleanUp WinSock32.dll", 0);
    WSACleanup();
  }
}

// A missing value gives the fallback and writes nothing. One too large for 16 bits, such as 70000,
// is also overwritten in the registry, so the next read finds a valid port.
uint16_t IPSocketSet::ReadPort(const char* name, uint16_t fallback) {
  DWORD v = 0;
  if (!ReadSetting(name, &v)) return fallback;
  if (v < 65536) return uint16_t(v);
  WriteSetting(name, fallback);
  return fallback;
}

bool IPSocketSet::StartWinsock() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  // The protocol's registry key is probed first, under the name that fits the Windows family, so a
  // machine without TCP/IP returns false with no log entry.
  const char* key = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? "SYSTEM\\CurrentControlSet\\Services\\Tcpip"
                                                                  : "Enum\\Network\\MSTCP";
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  WSADATA data;
  const int rc = WSAStartup(MAKEWORD(1, 1), &data);
  if (rc != 0) {
    char code[16];
    FormatNumber(code, sizeof code, rc);
    LogError(kMsgWinsock, kKindError, code);
    return false;
  }
  flags_ |= 1;
  return true;
}

void IPSocketSet::ReadLocalAddresses() {
  addresses_.clear();
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return;
  hostent* h = gethostbyname(host);
  if (h == nullptr || h->h_addrtype != AF_INET || h->h_length != 4) return;
  for (char** a = h->h_addr_list; *a != nullptr; ++a) {
    uint32_t address = 0;
    // The hostent belongs to Winsock and later calls may overwrite it, so the four bytes are
    // copied out, still in network order.
    std::memcpy(&address, *a, 4);
    addresses_.push_back(address);
  }
}

// ActiveIP wins if this machine has that address, otherwise the first address is taken: with A and
// B, ActiveIP B gives B and ActiveIP C gives A. If no address was found, ActiveIP is used as it
// stands, and without it the result is 0.
void IPSocketSet::ChooseLocalAddress() {
  uint32_t active = 0;
  char base[kHelperPathSize];
  bool set = false;
  if (FetchRegistryPath(kMsgImplementationKey, base, sizeof base))
    set = RegGetBinary(HKEY_LOCAL_MACHINE, base, nullptr, kSettingsKey, nullptr, "ActiveIP", nullptr, 0, &active,
                       sizeof active) == ERROR_SUCCESS;
  if (set && !addresses_.empty()) {
    local_ = addresses_[0];
    for (uint32_t a : addresses_)
      if (a == active) local_ = a;
  } else if (set) {
    local_ = active;
  } else {
    local_ = addresses_.empty() ? 0 : addresses_[0];
  }
}

// The listening socket is always opened, the sending one only when either type has bit value 2,
// UDP: types 1 and 1 open one socket, 1 and 3 open both.
BOOL IPSocketSet::InitSockets(DWORD bcastType, DWORD replyType) {
  bcastType_ = bcastType;
  replyType_ = replyType;
  if (!CreateListenSocket()) return FALSE;
  if ((bcastType & 2) || (replyType & 2)) return CreateSendSocket() ? TRUE : FALSE;
  return TRUE;
}

bool IPSocketSet::CreateListenSocket() {
  if (!WinsockStarted()) {
    DebugTrace("IPRecvThread socket() failed: TCP/IP is not installed", 0);
    return false;
  }
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    char code[16];
    FormatNumber(code, sizeof code, WSAGetLastError());
    LogError(kMsgSocket, kKindError, code);
    return false;
  }
  const BOOL on = TRUE;
  // Must come before bind to have an effect on it.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  // Broadcasts arrive only at a socket bound to any address.
  address.sin_addr.s_addr = INADDR_ANY;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    char code[16];
    FormatNumber(code, sizeof code, WSAGetLastError());
    LogError(kMsgBind, kKindError, code);
    closesocket(s);
    return false;
  }
  SetBroadcastOptions(s, false);
  // Every server answers a query at once: the burst waits here while the
  // table is written, instead of being dropped by a small socket buffer.
  const int buffer = kListenBuffer;
  if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer) != 0)
    DebugTrace("setsockopt(SO_RCVBUF) failed", WSAGetLastError());
  // Set only after bind succeeded, so ListenReady never reports a socket that could not be bound.
  listen_ = s;
  flags_ |= 4;
  return true;
}

bool IPSocketSet::CreateSendSocket() {
  if (!WinsockStarted()) return false;
  send_ = OpenSendSocket();
  if (send_ == INVALID_SOCKET) return false;
  flags_ |= 2;
  return true;
}

// DiscoverySettings

DWORD DiscoverySettings::ReadTransport(int which, DWORD defaultBits) {
  // which 0 means broadcasts, other values replies. A missing or out-of-range value is written
  // back as the default: defaultBits for broadcasts, but 3, both transports, for replies.
  const char* name = which == 0 ? "BCastType" : "ReplyType";
  const DWORD fallback = which == 0 ? defaultBits : 3;
  DWORD v = 0;
  if (!ReadSetting(name, &v) || v > 3) {
    WriteSetting(name, fallback);
    v = fallback;
  }
  // For example, defaultBits 1 with a stored 2 gives 3. The added bit stays in memory; the
  // registry keeps 2.
  if ((v & 2) && !(defaultBits & 2)) v |= 1;  // no Winsock: the mailslot carries it
  if (which == 0) BCastType = v;
  else ReplyType = v;
  return v;
}

DWORD DiscoverySettings::GetTransport(int which) const {
  return which == 0 ? BCastType : which == 1 ? ReplyType : 0;
}

int DiscoverySettings::ReadBroadcastInterval() {
  DWORD v = 0;
  // Zero counts as missing; both are stored as 0xFFFFFFFF and returned as -1.
  if (!ReadSetting("BCastFreq", &v) || v == 0) {
    v = DWORD(-1);
    WriteSetting("BCastFreq", v);
  }
  DebugTrace("Broadcast interval ", long(v));
  return int(v);
}

// The member itself is the fallback, so a missing setting keeps the value held so far, at first 1,
// and nothing is written.
DWORD DiscoverySettings::ReadEnableQueryAtStart() { return EnableQueryAtStart = ReadSettingOr("EnableQueryAtStart", EnableQueryAtStart); }
DWORD DiscoverySettings::ReadEnableQueryAtChange() { return EnableQueryAtChange = ReadSettingOr("EnableQueryAtChange", EnableQueryAtChange); }
DWORD DiscoverySettings::ReadEnableTcpClient() { return EnableTCPClient = ReadSettingOr("EnableTCPClient", EnableTCPClient); }

void DiscoverySettings::NoteQuerySent(int command) {
  if (command == CmdAnnounceQuery || command == CmdQuery) LastQueryTime = DWORD(std::time(nullptr));
}

// Senders

int MSlotBroadcast(const PacketSet& set, const char* domain) {
  char name[MAX_PATH];
  std::snprintf(name, sizeof name, kMailslotFormat, domain ? domain : "", kSlotDiscovery);
  const std::list<PacketBuffer> packets = set.Packets();
  HANDLE slot = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (slot == INVALID_HANDLE_VALUE) {
    DWORD code = 0;
    const char* text = GetErrorText(&code);
    LogWarning(kMsgMailslotClient, kKindError, domain ? domain : "", text);
    return 0;
  }
  int written = 0;
  for (const PacketBuffer& p : packets) {
    DWORD n = 0;
    if (!WriteFile(slot, p.Data(), p.Used(), &n, nullptr)) {
      // The error text is fetched before CloseHandle, which could replace the last error. One
      // failed write makes the result 0, even if earlier packets were written.
      DWORD code = 0;
      const char* text = GetErrorText(&code);
      LogWarning(kMsgMailslotWrite, kKindError, domain ? domain : "", text);
      CloseHandle(slot);
      return 0;
    }
    written += int(n);
  }
  CloseHandle(slot);
  return written;
}

int IPGroupBrd(const PacketSet& set, uint32_t netAddress, uint32_t netMask, SOCKET socket, uint16_t port) {
  // -1 means nothing was tried: UDP broadcasts are off or there is no socket. 0 means the set was
  // empty or no send succeeded.
  if (!(Settings().GetTransport(0) & 2) || socket == INVALID_SOCKET) return -1;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // Setting the host bits gives the net's broadcast address: with a 24-bit mask the last byte
  // becomes 255. Both arguments must already be in network order.
  to.sin_addr.s_addr = netAddress | ~netMask;
  DebugTrace("Broadcast to IP Net:", long(ntohl(to.sin_addr.s_addr)));
  const std::list<PacketBuffer> packets = set.Packets();
  int sent = 0;
  for (const PacketBuffer& p : packets) {
    const int n = sendto(socket, reinterpret_cast<const char*>(p.Data()), int(p.Used()), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n == SOCKET_ERROR) {
      char code[16];
      FormatNumber(code, sizeof code, WSAGetLastError());
      LogError(kMsgSend, kKindError, code);
    } else {
      sent += n;
    }
    const int kind = CommandKindOf(p);
    // A query packet draws answers from many servers at once; waiting BCastDelay milliseconds
    // after each one, the last included, spreads those bursts. Other commands go out without a
    // pause.
    if (kind == CmdAnnounceQuery || kind == CmdQuery) Sleep(set.BCastDelay);
  }
  return sent;
}

int SendIPBrd(const PacketSet& set, const IPSocketSet& sockets, uint32_t address) {
  // A socket of its own makes this independent of the set's sending socket, which may not exist;
  // sockets supplies only the port.
  SOCKET s = OpenSendSocket();
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(sockets.Port());
  to.sin_addr.s_addr = address;
  int sent = 0;
  for (const PacketBuffer& p : set.Packets()) {
    const int n = sendto(s, reinterpret_cast<const char*>(p.Data()), int(p.Used()), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      closesocket(s);
      return error;
    }
    sent += n;
  }
  closesocket(s);
  return sent;
}

}  // namespace beaconet
