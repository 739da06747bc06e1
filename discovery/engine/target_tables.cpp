/*
 * Builds and checks the header of a table file, merges new targets into a table in memory and
 * turns dotted text into an address. The merges share one scheme: a candidate is compared with the
 * records already in use, including those appended earlier in the same call, so duplicates among
 * the candidates collapse too. Present records are neither changed nor moved, so their indexes
 * stay valid. The caller owns the array, which must have room for capacity records.
 */
#include "target_tables.h"

#include <cstring>

namespace beaconet {

TargetTableHeader MakeTableHeader(uint32_t count, uint32_t recordSize) {
  TargetTableHeader h = {};
  h.One = 1;
  h.Version = 1;
  h.Count = count;
  h.RecordSize = recordSize;
  return h;
}

long TableRecordBytes(const TargetTableHeader& header, uint32_t recordSize, size_t room) {
  if (header.RecordSize != recordSize || header.Count == 0) return -1;
  // Multiplied in 64 bits, because a damaged header can hold a Count whose product wraps in 32.
  // With 24-byte records and room 768, Count 3 gives 72 and Count 40 gives 960, cut to 768.
  const uint64_t bytes = uint64_t(header.Count) * recordSize;
  return long(bytes < room ? bytes : room);
}

bool AsciiDomainNameEquals(const char* a, const char* b) {
  for (size_t i = 0; i < kDomainNameField; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only a to z are folded; bytes above 127 must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
  // Both fields are full, without a NUL, and equal in all 64 bytes.
  return true;
}

size_t MergeDomains(DomainTarget* table, size_t count, size_t capacity, const DomainTarget* candidates,
                    size_t candidateCount, DomainNameEquals equals, std::vector<size_t>* appended) {
  if (equals == nullptr) equals = AsciiDomainNameEquals;
  for (size_t c = 0; c < candidateCount && count < capacity; ++c) {
    // A candidate's name may fill its field without a NUL: compared and
    // copied through a terminated copy.
    char name[kDomainNameField];
    std::memcpy(name, candidates[c].Name, kDomainNameField - 1);
    name[kDomainNameField - 1] = '\0';
    if (name[0] == '\0') continue;
    bool present = false;
    for (size_t i = 0; i < count && !present; ++i) present = equals(table[i].Name, name);
    if (present) continue;
    table[count] = candidates[c];
    // The field is cleared first, so that bytes behind the candidate's NUL do not reach the table.
    std::memset(table[count].Name, 0, kDomainNameField);
    std::memcpy(table[count].Name, name, std::strlen(name));
    if (appended) appended->push_back(count);
    ++count;
  }
  return count;
}

size_t MergeIpNets(IpNetTarget* table, size_t count, size_t capacity, const IpNetTarget* candidates,
                   size_t candidateCount, std::vector<size_t>* appended) {
  for (size_t c = 0; c < candidateCount && count < capacity; ++c) {
    const IpNetTarget& n = candidates[c];
    if (n.Net == 0 || n.Mask == 0) continue;
    bool present = false;
    // The same net under another mask is a target of its own.
    for (size_t i = 0; i < count && !present; ++i) present = table[i].Net == n.Net && table[i].Mask == n.Mask;
    if (present) continue;
    table[count] = n;
    if (appended) appended->push_back(count);
    ++count;
  }
  return count;
}

size_t MergeIpMasks(IpMaskTarget* table, size_t count, size_t capacity, const IpMaskTarget* candidates,
                    size_t candidateCount) {
  for (size_t c = 0; c < candidateCount && count < capacity; ++c) {
    const IpMaskTarget& m = candidates[c];
    if (m.Mask == 0) continue;
    bool present = false;
    for (size_t i = 0; i < count && !present; ++i) present = table[i].Mask == m.Mask;
    if (present) continue;
    table[count++] = m;
  }
  return count;
}

bool ParseDottedAddress(const char* text, uint32_t* address) {
  if (text == nullptr || address == nullptr) return false;
  uint8_t bytes[4];
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (*p < '0' || *p > '9') return false;
    unsigned v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + unsigned(*p - '0');
      // Tested after each digit, so v stays small for long input: "256" fails at its third digit,
      // "0000" at its fourth. Leading zeros are decimal, so "010" is 10.
      if (++digits > 3 || v > 255) return false;
      ++p;
    }
    bytes[part] = uint8_t(v);
    if (part < 3) {
      if (*p != '.') return false;
      ++p;
    }
  }
  if (*p != '\0') return false;
  std::memcpy(address, bytes, 4);  // the bytes in text order are network order
  return true;
}

}  // namespace beaconet
