#pragma once
// The discovery table's per-computer value ServerInfo (34 bytes, little-endian)
// and the checks on names that arrive from the network and become key names.
// Free of Windows calls.
#include <cstddef>
#include <cstdint>

namespace beaconet {

constexpr size_t kServerInfoSize = 34;
constexpr size_t kMaxComputerName = 15;
constexpr size_t kMaxProductName = 19;

#pragma pack(push, 1)
struct ServerInfo {
  uint32_t ProductCode;
  uint32_t IPAddress;  // network order
  char DomainName[16];
  uint32_t TimeStamp;  // seconds since 1970 UTC
  uint16_t ProductCount;
  uint32_t Reserved;   // written as zero, ignored on reading
};
// A computer name of at most 15 characters followed by its ServerInfo.
struct ServerEntry {
  char ComputerName[16];
  ServerInfo Info;
};
#pragma pack(pop)
static_assert(sizeof(ServerInfo) == kServerInfoSize, "ServerInfo is 34 bytes");
static_assert(offsetof(ServerInfo, TimeStamp) == 24, "layout");
static_assert(offsetof(ServerInfo, ProductCount) == 28, "layout");
static_assert(sizeof(ServerEntry) == 50, "entry layout");

// A name that becomes one registry key: not empty, at most maxLength
// characters, no path separator and no control character. Reads at most
// maxLength + 1 bytes, so an unterminated field is refused, never overrun.
inline bool IsValidKeyName(const char* name, size_t maxLength) {
  if (name == nullptr || name[0] == '\0') return false;
  for (size_t i = 0; i <= maxLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == 0) return true;
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return false;
  }
  return false;
}

// A computer's name as senders put it into packets: a key name that is also
// usable as the computer part of a mailslot or share name, so none of the
// characters that such names reserve ("*" alone names every computer of the
// domain).
inline bool IsValidComputerName(const char* name) {
  if (!IsValidKeyName(name, kMaxComputerName)) return false;
  for (const char* p = name; *p != '\0'; ++p)
    switch (*p) {
      case '*': case '?': case ':': case '"': case '<': case '>': case '|':
        return false;
      default:
        break;
    }
  return true;
}

}  // namespace beaconet
