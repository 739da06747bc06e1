#include "product.h"

namespace beaconet {

namespace {
constexpr uint32_t kPolynomial = 0xEDB88320u;
uint32_t g_crcTable[256];
}  // namespace

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
    g_crcTable[n] = c;
  }
}

uint32_t CalcCrc32(uint32_t length, const void* data) {
  if (data == nullptr || length == 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  while (length--) crc = g_crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

int CommandFromBehaviorMask(uint32_t mask, uint8_t* command) {
  if (command == nullptr) return 0;
  const bool announce = (mask & kMaskAnnounce) != 0;
  const bool server = (mask & kMaskServer) != 0;
  const bool query = (mask & (kMaskQueryLow | kMaskQueryHigh)) == (kMaskQueryLow | kMaskQueryHigh);
  // Later steps overwrite earlier ones; with no step the command stays as it was.
  if (announce) *command = 100;
  if (server) *command = 100;
  if (query) *command = (announce || server) ? 101 : 103;
  if ((mask & 0xF) == 0xF) *command = 101;
  return 1;
}

void SealDescriptor(uint8_t* descriptor) {
  StoreLe32(descriptor + kDescriptorCrcOffset, CalcCrc32(kDescriptorCrcOffset, descriptor));
}

}  // namespace beaconet
