// The NetWare path rewrite on any text and buffer size: it must stay within the
// buffer, keep it terminated, and either leave the text alone or give a UNC path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "portable/netware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int room = 1 + data[0] % 96;
  std::vector<char> text(data + 1, data + size);
  text.resize(std::find(text.begin(), text.end(), '\0') - text.begin());
  if (static_cast<int>(text.size()) + 1 > room) text.resize(room - 1);
  std::vector<char> buffer(room + 16, '#');
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\0';
  utilbox::NetWarePathToUnc(buffer.data(), room);
  for (size_t i = room; i < buffer.size(); ++i)
    if (buffer[i] != '#') __builtin_trap();
  size_t n = std::strlen(buffer.data());
  if (n >= static_cast<size_t>(room)) __builtin_trap();
  bool same = n == text.size() && std::memcmp(buffer.data(), text.data(), n) == 0;
  if (!same && (n < 2 || buffer[0] != '\\' || buffer[1] != '\\')) __builtin_trap();
  char attr[33];
  uint32_t bits = 0;
  std::memcpy(&bits, data, size < 4 ? size : 4);
  char* last = utilbox::NetWareAttrToString(attr, bits);
  if (last < attr || last > attr + 31 || std::strlen(attr) > 32) __builtin_trap();
  return 0;
}
