#pragma once
// NetWare path and attribute texts, for any character type.
#include <cstddef>
#include <cstdint>

namespace utilbox {

// SERVER/VOLUME:REST becomes \\SERVER\VOLUME\REST in place. A path that is not of
// that form is left alone, and so is one whose UNC form does not fit in size
// characters: a cut path would name another folder.
template <typename C>
void NetWarePathToUnc(C* path, int size) {
  if (!path || size <= 0) return;
  const C* slash = nullptr;
  const C* colon = nullptr;
  for (const C* p = path; *p; ++p) {
    if (!slash && *p == C('/')) slash = p;
    if (!colon && *p == C(':')) colon = p;
  }
  if (!slash || !colon || colon < slash) return;
  const C* rest = colon + 1;
  size_t server = static_cast<size_t>(slash - path);
  size_t volume = static_cast<size_t>(colon - slash - 1);
  size_t rest_len = 0;
  while (rest[rest_len]) ++rest_len;
  bool separator = rest_len > 0 && rest[0] != C('\\');
  size_t total = 2 + server + 1 + volume + (separator ? 1 : 0) + rest_len;
  if (total + 1 > static_cast<size_t>(size)) return;
  // The UNC text is longer than the NetWare one: build it from the back so no
  // character is overwritten before it is moved.
  C* out = path + total;
  *out = C(0);
  for (size_t i = rest_len; i > 0; --i) *--out = rest[i - 1];
  if (separator) *--out = C('\\');
  for (size_t i = volume; i > 0; --i) *--out = slash[i];
  *--out = C('\\');
  for (size_t i = server; i > 0; --i) *--out = path[i - 1];
  *--out = C('\\');
  *--out = C('\\');
}

// 32 columns of '-' with the code of every set attribute bit in its columns, the
// trailing dashes dropped. Returns the address of the last column examined.
template <typename C>
C* NetWareAttrToString(C* buffer, uint32_t bits) {
  struct Column {
    int column;  // 1-based
    char text[3];
    uint32_t bit;
  };
  static const Column kColumns[] = {
      {3, "S", 0x80},         {4, "A", 0x20},         {5, "X", 0x8},          {6, "H", 0x2},
      {7, "Sy", 0x4},         {9, "T", 0x1000},       {10, "I", 0x2000},      {11, "P", 0x10000},
      {12, "Ra", 0x4000},     {14, "Wa", 0x8000},     {16, "Ci", 0x80000},    {18, "Di", 0x40000},
      {20, "Ri", 0x20000},    {22, "M", 0x400000},    {23, "Dm", 0x800000},   {25, "Ic", 0x2000000},
      {27, "Co", 0x4000000},  {29, "Dc", 0x8000000},  {31, "Cc", 0x20000000},
  };
  if (!buffer) return nullptr;
  for (int i = 0; i < 32; ++i) buffer[i] = C('-');
  buffer[32] = C(0);
  auto put = [buffer](int column, const char* text) {
    for (int i = 0; text[i]; ++i) buffer[column - 1 + i] = C(static_cast<unsigned char>(text[i]));
  };
  if (bits & 0x1)
    put(1, "Ro");
  else if (!(bits & 0x10))
    put(1, "Rw");
  for (const Column& c : kColumns)
    if (bits & c.bit) put(c.column, c.text);
  int i = 31;
  while (i > 0 && buffer[i] == C('-')) buffer[i--] = C(0);
  if (i == 0 && buffer[0] == C('-')) buffer[0] = C(0);
  return buffer + i;
}

}  // namespace utilbox
