#pragma once
// The engine's network endpoints (Winsock, the local address, the UDP listen
// and send sockets), its settings under MorrDiscoverySetting and the senders
// of a packet set: to a domain's mailslot, to an IP net, to one address.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <vector>

#include "packet_set.h"

namespace beaconet {

constexpr char kSettingsKey[] = "MorrDiscoverySetting";
constexpr DWORD kMulticastTtl = 10;

// A DWORD of MorrDiscoverySetting; false when it is missing or not a DWORD.
bool ReadSetting(const char* name, DWORD* value);
DWORD ReadSettingOr(const char* name, DWORD fallback);
void WriteSetting(const char* name, DWORD value);

class IPSocketSet {
 public:
  IPSocketSet();
  virtual ~IPSocketSet();
  IPSocketSet(const IPSocketSet&) = delete;
  IPSocketSet& operator=(const IPSocketSet&) = delete;

  static uint16_t ReadPort(const char* name, uint16_t fallback);
  bool StartWinsock();
  void ReadLocalAddresses();
  void ChooseLocalAddress();
  BOOL InitSockets(DWORD bcastType, DWORD replyType);
  bool CreateListenSocket();
  bool CreateSendSocket();

  bool WinsockStarted() const { return (flags_ & 1) != 0; }
  bool SendReady() const { return (flags_ & 2) != 0; }
  bool ListenReady() const { return (flags_ & 4) != 0; }
  SOCKET ListenSocket() const { return listen_; }
  SOCKET SendSocket() const { return send_; }
  uint16_t Port() const { return port_; }
  uint16_t EchoPort() const { return echoPort_; }
  uint32_t LocalAddress() const { return local_; }  // network order
  const std::vector<uint32_t>& Addresses() const { return addresses_; }

 private:
  std::vector<uint32_t> addresses_;
  uint16_t port_ = kDefaultPort;
  uint16_t echoPort_ = kDefaultEchoPort;
  uint32_t local_ = 0;
  BYTE flags_ = 0;
  DWORD bcastType_ = 0, replyType_ = 0;
  SOCKET listen_ = INVALID_SOCKET;
  SOCKET send_ = INVALID_SOCKET;
};

class DiscoverySettings {
 public:
  DWORD ReadTransport(int which, DWORD defaultBits);
  DWORD GetTransport(int which) const;
  int ReadBroadcastInterval();
  DWORD ReadEnableQueryAtStart();
  DWORD ReadEnableQueryAtChange();
  DWORD ReadEnableTcpClient();
  void NoteQuerySent(int command);

  DWORD BCastType = 2;
  DWORD ReplyType = 2;
  DWORD LastQueryTime = 0;
  DWORD EnableQueryAtStart = 1;
  DWORD EnableQueryAtChange = 1;
  DWORD EnableTCPClient = 1;
};

// The engine's one settings object and socket set; the socket set exists only
// between the controller's start and its end.
DiscoverySettings& Settings();
IPSocketSet* SocketSet();
void SetSocketSet(IPSocketSet* set);

int MSlotBroadcast(const PacketSet& set, const char* domain);
int IPGroupBrd(const PacketSet& set, uint32_t netAddress, uint32_t netMask, SOCKET socket, uint16_t port);
int SendIPBrd(const PacketSet& set, const IPSocketSet& sockets, uint32_t address);

// Winsock errors as the log texts give them.
void FormatNumber(char* out, size_t size, long value);

}  // namespace beaconet
