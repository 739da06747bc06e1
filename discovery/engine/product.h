#pragma once
// The 49-byte product descriptor that every installed product of the family
// registers, the CRC-32 that seals descriptors and packets, and the rule that
// turns the computer's behaviour mask into the discovery command it sends.
// Free of Windows calls: it also builds natively for fuzzing and benchmarks.
#include <array>
#include <cstddef>
#include <cstdint>

namespace beaconet {

constexpr size_t kProductStructSize = 49;
constexpr size_t kDescriptorCrcOffset = 29;  // the CRC covers bytes 0..28

#pragma pack(push, 1)
struct tagProductStruct {
  uint32_t ProductCode;    // 0 marks an empty descriptor
  uint32_t BehaviorMask;
  uint16_t VersionNumber;  // (major << 8) | minor
  uint16_t BuildNumber;
  uint8_t SubType;
  uint8_t Reserved1[3];
  uint32_t UserLevel;
  char InfoText[9];
  uint32_t DescriptorCrc;
  uint8_t Reserved2[16];
};
#pragma pack(pop)
static_assert(sizeof(tagProductStruct) == kProductStructSize, "descriptor is 49 bytes packed");
static_assert(offsetof(tagProductStruct, UserLevel) == 16, "layout");
static_assert(offsetof(tagProductStruct, InfoText) == 20, "layout");
static_assert(offsetof(tagProductStruct, DescriptorCrc) == kDescriptorCrcOffset, "layout");

// A descriptor as raw bytes, the form in which the engine keeps and copies it.
using DescriptorBytes = std::array<uint8_t, kProductStructSize>;

// Behaviour mask bits.
constexpr uint32_t kMaskQueryLow = 1;
constexpr uint32_t kMaskServer = 2;
constexpr uint32_t kMaskQueryHigh = 4;
constexpr uint32_t kMaskAnnounce = 8;

// Little-endian field access, so that the layout never depends on the host.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Builds the 256-entry table; the library runs it once at load, before any
// other entry point can run.
void BuildCrcTable();

// Standard reflected CRC-32 (polynomial 0xEDB88320), as zlib's crc32.
uint32_t CalcCrc32(uint32_t length, const void* data);

// Writes the command for the mask through command and returns 1; returns 0 and
// writes nothing when command is NULL. A mask that names no command leaves the
// byte as it was.
int CommandFromBehaviorMask(uint32_t mask, uint8_t* command);

// Seals a descriptor: DescriptorCrc = CRC-32 of its bytes 0..28.
void SealDescriptor(uint8_t* descriptor);

}  // namespace beaconet
