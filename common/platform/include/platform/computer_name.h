#pragma once
// The one rule for a computer name that arrives from outside (a caller, HOST.INI):
// 1 to 15 characters, none that a UNC path, a mailslot name or an INI line would
// read as structure. The agent writes HOST.INI by it and the setup reads it back
// by it, so both sides must agree. Free of platform calls.
#include <cstring>

namespace platform {

inline bool IsValidComputerName(const char* name) {
  if (name == nullptr) return false;
  const size_t length = std::strlen(name);
  if (length < 1 || length > 15) return false;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

}  // namespace platform
