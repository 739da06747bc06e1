#include "product.h"

#include "family/crc32.h"

namespace beaconet {

// The family's routine keeps its table ready before main; asking for it here
// keeps the promise of a table built at load whatever routine stands behind.
void BuildCrcTable() { (void)family::Crc32Table(); }

uint32_t CalcCrc32(uint32_t length, const void* data) {
  if (data == nullptr || length == 0) return 0;
  return family::Crc32(data, length);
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
