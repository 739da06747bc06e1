#pragma once
// The network targets' records and table files (DSDOMAIN.TBL, DSIPNET.TBL,
// DSIPMASK.TBL): a 64-byte header and the records, little-endian, and the
// merge of newly found targets into a table. Free of Windows calls.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace beaconet {

constexpr size_t kTargetHeaderSize = 64;
constexpr size_t kMaxDomainTargets = 3072;
constexpr size_t kMaxIpNetTargets = 4096;
constexpr size_t kMaxIpMaskTargets = 32;
constexpr size_t kDomainNameField = 64;  // at most 63 characters and NUL

#pragma pack(push, 1)
struct DomainTarget {
  char Name[kDomainNameField];
  uint32_t Added;  // seconds since 1970
  uint8_t Enabled;
  uint8_t Origin;  // 0: added by the engine
  uint8_t Zero[10];
};
struct IpNetTarget {
  uint32_t Net;   // network order
  uint32_t Mask;  // network order
  uint32_t Added;
  uint8_t Enabled;
  uint8_t Origin;
  uint8_t Zero[10];
};
struct IpMaskTarget {
  uint32_t Mask;  // network order
  uint32_t Added;
  uint8_t Enabled;   // subnets are derived only from enabled masks
  uint8_t FromUser;  // 1: entered by the administrator
  uint8_t Zero[14];
};
struct TargetTableHeader {
  uint32_t One;
  uint32_t Version;
  uint32_t Count;
  uint32_t RecordSize;
  uint8_t Zero[48];
};
#pragma pack(pop)
static_assert(sizeof(DomainTarget) == 80, "domain record is 80 bytes");
static_assert(sizeof(IpNetTarget) == 24, "net record is 24 bytes");
static_assert(sizeof(IpMaskTarget) == 24, "mask record is 24 bytes");
static_assert(sizeof(TargetTableHeader) == kTargetHeaderSize, "table header is 64 bytes");

TargetTableHeader MakeTableHeader(uint32_t count, uint32_t recordSize);

// The number of record bytes a header announces for a buffer of room bytes:
// min(count x recordSize, room); -1 when the header is not one of ours (its
// record size differs) or announces no record.
long TableRecordBytes(const TargetTableHeader& header, uint32_t recordSize, size_t room);

// Domain names compare over their first 64 characters without regard to case.
using DomainNameEquals = bool (*)(const char* a, const char* b);
bool AsciiDomainNameEquals(const char* a, const char* b);

// Merges candidates into a table of count records and the given capacity: an
// empty or already present candidate is skipped, the others are appended while
// there is room. Returns the new count; the indexes of the appended records go
// to appended when it is given.
size_t MergeDomains(DomainTarget* table, size_t count, size_t capacity, const DomainTarget* candidates,
                    size_t candidateCount, DomainNameEquals equals, std::vector<size_t>* appended);
size_t MergeIpNets(IpNetTarget* table, size_t count, size_t capacity, const IpNetTarget* candidates,
                   size_t candidateCount, std::vector<size_t>* appended);
size_t MergeIpMasks(IpMaskTarget* table, size_t count, size_t capacity, const IpMaskTarget* candidates,
                    size_t candidateCount);

// The dotted form "a.b.c.d" as an address in network order; false for any
// other text.
bool ParseDottedAddress(const char* text, uint32_t* address);

}  // namespace beaconet
