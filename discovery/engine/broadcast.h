#pragma once
// The broadcast keeper and its threads: one thread writes a packet set to the
// MorrowinDS mailslot of every known domain, one sends it as a UDP directed
// broadcast to every known IP net. The domain and IP-net lists come from the
// network targets' table files.
#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "packet_set.h"
#include "threads.h"

namespace beaconet {

constexpr size_t kDomainRecordSize = 80;
constexpr size_t kIpNetRecordSize = 24;

struct DomainRecord {
  char name[68] = {};  // name at byte 0, at most 63 characters
  bool enabled = false;
};
struct IpNetRecord {
  uint32_t net = 0;   // network order
  uint32_t mask = 0;  // network order
  bool enabled = false;
};

// The network targets as far as the broadcasts need them: the domain and
// IP-net tables, read from DSDOMAIN.TBL and DSIPNET.TBL in the engine's folder.
class NetworkTargets {
 public:
  void RefreshDomains();
  void RefreshIpNets();
  std::vector<DomainRecord> Domains() const;
  std::vector<IpNetRecord> IpNets() const;

 private:
  mutable CriticalSectionLock lock_;
  std::vector<DomainRecord> domains_;
  std::vector<IpNetRecord> nets_;
};

NetworkTargets& Targets();

// Parses a table file's bytes (64-byte header: count at 8, record size at 12).
std::vector<DomainRecord> ParseDomainTable(const uint8_t* bytes, size_t size);
std::vector<IpNetRecord> ParseIpNetTable(const uint8_t* bytes, size_t size);

class IPSocketSet;

class CBrdcast : public DiscoveryThread {
 public:
  CBrdcast(int cause, const PacketSet& set, size_t count, int kind);
  ~CBrdcast() override;
  int OnStart() override { return 1; }
  DWORD Run() override;

  void SetDomain(const char* domain);
  void SetDomainTable(std::vector<DomainRecord> table) { domains_ = std::move(table); }
  void SetIpNets(std::vector<IpNetRecord> nets) { nets_ = std::move(nets); }
  void SetSocket(SOCKET s, uint16_t port) {
    socket_ = s;
    port_ = port;
  }
  int GetBroadcastStatus() const;
  int Cause() const { return cause_; }
  int Kind() const { return kind_; }
  DWORD ConstructionError() const { return error_; }
  volatile LONG StopFlag = 0;

 private:
  void LastMailSlotBroadcast(HANDLE* waits);
  void IPBroadCast(HANDLE* waits);

  PacketSet set_;
  size_t count_ = 0;
  int kind_ = 0;
  int cause_ = 0;
  uint16_t port_ = kDefaultPort;
  SOCKET socket_ = INVALID_SOCKET;
  std::vector<DomainRecord> domains_;
  std::vector<IpNetRecord> nets_;
  char domain_[16] = {};
  HANDLE started_ = nullptr;
  HANDLE finished_ = nullptr;
};

class BrdKeeper {
 public:
  virtual ~BrdKeeper() { CleanUp(); }
  int Broadcast(int cause, const PacketSet& set, size_t count, NetworkTargets* targets, IPSocketSet* sockets);
  BOOL NeedsNewBroadcast(int newCause);
  void Launch(int cause, const PacketSet& set, size_t count, NetworkTargets* targets, IPSocketSet* sockets);
  void CleanUp();
  int ActiveCount() const;
  CBrdcast* Slot(int i) const { return slots_[i]; }
  // Waits up to milliseconds for the thread in slot i; true when it ended.
  bool WaitSlot(int i, DWORD milliseconds);

 private:
  CBrdcast* slots_[2] = {nullptr, nullptr};
  char domain_[16] = {};
};

BrdKeeper& Keeper();

// The computer's domain or workgroup (the LAN group of the workstation).
BOOL GetNTDomainName(const char* server, char* buffer, DWORD* size);

}  // namespace beaconet
