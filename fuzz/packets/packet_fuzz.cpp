// A received datagram goes into a fixed 512-byte buffer, zero beyond what
// arrived, and is converted before dispatch: nothing may read or write
// outside that buffer, whatever the header claims.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  beaconet::PacketBuffer buffer;
  buffer.Assign(data, static_cast<uint32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
  uint8_t packet[beaconet::kPacketSize];
  std::memcpy(packet, buffer.Data(), sizeof packet);
  beaconet::ConvertPacketByteOrder(packet);
  buffer.Append(data, static_cast<uint32_t>(size > 64 ? 64 : size));
  return 0;
}
