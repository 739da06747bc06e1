#pragma once
// The discovery engine's enumeration records as they cross the loader: fixed
// byte layouts, so they are declared here without any Windows type.
#include <cstddef>
#include <cstdint>

namespace pushwiz {

#pragma pack(push, 1)
// One computer of the discovery table.
struct ServerRecord {
  char ComputerName[16];  // NUL-terminated; empty asks the engine for the entry at an index
  char DomainName[16];
  uint32_t TimeStamp;  // seconds since 1970
  uint32_t ProductCode;
  uint32_t IPAddress;  // network byte order
};

// One product of a computer of the discovery table.
struct ProductRecord {
  char ProductName[20];
  uint8_t Descriptor[49];  // the product's 49-byte descriptor
  uint8_t Unused[3];       // left as the caller filled them
};
#pragma pack(pop)

static_assert(sizeof(ServerRecord) == 44, "ServerRecord is 44 bytes");
static_assert(offsetof(ServerRecord, DomainName) == 16, "layout");
static_assert(offsetof(ServerRecord, TimeStamp) == 32, "layout");
static_assert(offsetof(ServerRecord, ProductCode) == 36, "layout");
static_assert(offsetof(ServerRecord, IPAddress) == 40, "layout");
static_assert(sizeof(ProductRecord) == 72, "ProductRecord is 72 bytes");
static_assert(offsetof(ProductRecord, Descriptor) == 20, "layout");

constexpr size_t kProductDescriptorSize = 49;

// The server products that can take a push.
inline bool IsPushTargetProductCode(uint32_t code) { return code == 24 || code == 25 || code == 32; }

}  // namespace pushwiz
