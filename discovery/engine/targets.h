#pragma once
// The network targets: the domains of the Microsoft Windows Network and the IP
// subnets in which servers live, found by a thread of their own, kept in
// memory and in the engine's three table files, and read and replaced by
// outside tools through the table exports.
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "packet_set.h"
#include "target_tables.h"
#include "threads.h"

namespace beaconet {

class IPSocketSet;

enum TargetTable : int { kDomainTable = 0, kIpNetTable = 1, kIpMaskTable = 2 };

// The table file in the engine's folder (HomePath, else C:\).
std::string TargetTablePath(TargetTable which);
// Records read into buffer (cleared first): their number, 0 when the file
// cannot be opened, -1 when the header or the records cannot be read or the
// table is empty.
long ReadTargetTable(TargetTable which, void* buffer, size_t size);
// Rewrites the file with count records from records: the record bytes
// written; 0 when it cannot be opened; -1 when the records do not fit in size.
long WriteTargetTable(TargetTable which, const void* records, size_t size, long count);

// The pass period's unit (one minute in service); tests shorten it.
void SetTargetsTick(DWORD milliseconds);

class CTargetsNT : public DiscoveryThread {
 public:
  CTargetsNT();
  ~CTargetsNT() override;
  int OnStart() override { return 1; }
  DWORD Run() override;

  BOOL IsTargetsDiscoveryEnabled(DWORD localMask);
  int StartNTDscvr(const PacketSet& set, IPSocketSet* sockets, DWORD localMask, int cause);
  int InitDscvrThread(DWORD localMask, int cause);
  void StopNTDscvr();
  void RequestTargetsPass();
  BOOL IsNTSearchUp();
  void DeinitDscvrThread();
  bool ThreadRunning() const;

  void ReloadDomains();
  void ReloadIPNets();
  void ReloadIPMasks();
  std::vector<DomainTarget> Domains() const;
  std::vector<IpNetTarget> IpNets() const;
  std::vector<IpMaskTarget> IpMasks() const;

  // The settings as the last start read them.
  long Period() const { return period_; }
  DWORD DiscoveryOnRestart() const { return onRestart_; }

 private:
  void ReadSettings();
  DWORD NTTargetsDscv();
  bool IsStopRequired();
  bool WaitOrStop(DWORD milliseconds);
  void Go();
  size_t GetDomainList(DomainTarget* list, size_t capacity);
  size_t MergeDomainTable(const DomainTarget* list, size_t count);
  void GetIPList();
  size_t CollectIPMasks(IpMaskTarget* list, size_t capacity);
  void MergeMaskTable(const IpMaskTarget* list, size_t count);
  size_t GetIPNets(const char* computer, IpNetTarget* list, size_t count, size_t capacity);
  void SetLocalDomainTarget();
  void SetLocalIPNetTarget();
  void KeepDomains(const std::vector<DomainTarget>& table, size_t count);
  void KeepIPNets(const std::vector<IpNetTarget>& table, size_t count);
  void KeepIPMasks(const std::vector<IpMaskTarget>& table, size_t count);
  bool AllocateDomains();
  void SendToDomain(const char* domain);
  void SendToNet(const IpNetTarget& net);
  void CloseEvents();

  // Settings.
  DWORD enabled_ = 1;
  long period_ = -1;
  DWORD onRestart_ = DWORD(-1);
  DWORD withInterval_ = DWORD(-1);

  DWORD localMask_ = 0;
  int cause_ = 0;
  char computerName_[16] = {};
  char domainName_[16] = {};
  char provider_[80] = {};
  volatile LONG stopRequested_ = 0;
  bool passStopSeen_ = false;  // the pass's own; only its thread touches it

  PacketSet set_;
  IPSocketSet* sockets_ = nullptr;

  HANDLE passRunning_ = nullptr;  // manual reset, unnamed
  HANDLE passStop_ = nullptr;     // DS_NTDSCV_STOP
  HANDLE refresh_ = nullptr;      // DS_REFRESH_NWTARGETS
  HANDLE reload_ = nullptr;       // DS_RELOAD_NWTARGETS
  HANDLE discoveryStop_ = nullptr;

  mutable CriticalSectionLock lock_;  // the three tables
  std::vector<DomainTarget> domains_;
  size_t domainCount_ = 0;
  std::vector<IpNetTarget> nets_;
  size_t netCount_ = 0;
  IpMaskTarget masks_[kMaxIpMaskTargets] = {};
  size_t maskCount_ = 0;
};

// The engine's one targets object.
CTargetsNT& TargetsNT();

}  // namespace beaconet

extern "C" {
int WINAPI TWGetDomains(const char* reserved, void* buffer, DWORD size);
int WINAPI TWGetIPNets(const char* reserved, void* buffer, DWORD size);
int WINAPI TWGetIPMasks(const char* reserved, void* buffer, DWORD size);
int WINAPI TWSetDomains(const char* reserved, const void* buffer, DWORD size, int count);
int WINAPI TWSetIPNets(const char* reserved, const void* buffer, DWORD size, int count);
int WINAPI TWSetIPMasks(const char* reserved, const void* buffer, DWORD size, int count);
}
