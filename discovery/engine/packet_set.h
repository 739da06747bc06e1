#pragma once
// The engine's packet container: the local descriptor list and the packets of
// the current set, guarded by one lock.
#include <windows.h>

#include <list>
#include <vector>

#include "packet.h"
#include "threads.h"

namespace beaconet {

class PacketSet {
 public:
  PacketSet();
  PacketSet(const PacketSet& other);
  PacketSet& operator=(const PacketSet& other);
  virtual ~PacketSet();

  void Init();
  void ClearAll();
  void ClearDescriptors();
  void AddDescriptor(const uint8_t* descriptor);
  void ClearPackets();
  void AddPacket(const void* bytes, uint32_t length);
  void AppendPackets(const std::list<PacketBuffer>& packets);
  // Empties the packets and appends these under one hold of the lock.
  void ReplacePackets(const std::vector<PacketBuffer>& packets);
  BOOL PacketsDiffer(const PacketSet& other) const;
  void Assign(const PacketSet& other);

  // Snapshots taken under the lock.
  std::vector<DescriptorBytes> Descriptors() const;
  std::list<PacketBuffer> Packets() const;
  size_t PacketCount() const;

  DWORD LocalMask = 0;
  DWORD ServerProductCode = 0;
  DWORD BCastDelay = 200;

 private:
  mutable CriticalSectionLock lock_;
  std::vector<DescriptorBytes> descriptors_;
  std::list<PacketBuffer> packets_;
};

// The engine's announcement set and the address its headers carry.
PacketSet& AnnouncementSet();
void SetAnnouncementAddress(uint32_t address);
uint32_t AnnouncementAddress();

// Fills the announcement set from the local descriptors; the number of
// descriptors packed, 0 for bye-bye and query, -1 when the Products key is
// not open.
int BuildProductList(int command, const char* senderName, const char* domain, DWORD serverProductCode, int cause);

}  // namespace beaconet
