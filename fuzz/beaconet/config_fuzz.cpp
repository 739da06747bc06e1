// A received configuration packet split into items, and the network-target
// table checks, on hostile bytes: every item must lie inside what arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config_packet.h"
#include "target_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace beaconet;
  if (size > kPacketSize) size = kPacketSize;
  uint8_t packet[kPacketSize] = {};
  std::memcpy(packet, data, size);
  CProdConfigPacket items;
  items.BuildCFGList(packet, uint32_t(size));
  for (const CProdConfigPacket::Item& item : items.Items()) {
    if (item.Data < packet + kHeaderSize || item.Data + item.DataLength > packet + size) std::abort();
  }
  if (size >= sizeof(TargetTableHeader)) {
    TargetTableHeader h;
    std::memcpy(&h, data, sizeof h);
    const long bytes = TableRecordBytes(h, 80, 245760);
    if (bytes > 245760) std::abort();
  }
  return 0;
}
