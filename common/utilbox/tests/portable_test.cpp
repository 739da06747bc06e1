// The NetWare and DOS-time pieces on their own, in either tree.
#include <gtest/gtest.h>

#include <string>

#include "portable/dostime.h"
#include "portable/netware.h"

namespace {

using utilbox::NetWareAttrToString;
using utilbox::NetWarePathToUnc;

// A packed date holds the years since 1980 above bit 9, the month above bit 5 and the day below:
// 19*512 + 12*32 + 31 = 10143. A packed time stores seconds halved: 15*2048 + 29*32 + 29 = 31677,
// so 59 seconds come back as 58.
TEST(DosTime, PacksAndUnpacksTheFields) {
  EXPECT_EQ(utilbox::PackDosDate(1999, 12, 31), 10143);
  EXPECT_EQ(utilbox::PackDosDate(1980, 1, 1), 0x21);
  EXPECT_EQ(utilbox::PackDosTime(15, 29, 59), 31677);
  uint16_t h, m, s;
  utilbox::UnpackDosTime(31677, &h, &m, &s);
  EXPECT_EQ(h, 15);
  EXPECT_EQ(m, 29);
  EXPECT_EQ(s, 58);
  // 2107 is 1980 + 127, the last year that seven bits can hold. Day 28 exists in every month.
  for (unsigned year : {1980u, 1999u, 2000u, 2107u})
    for (unsigned month = 1; month <= 12; ++month) {
      uint16_t y, mo, d;
      utilbox::UnpackDosDate(utilbox::PackDosDate(year, month, 28), &y, &mo, &d);
      EXPECT_EQ(y, year);
      EXPECT_EQ(mo, month);
      EXPECT_EQ(d, 28);
    }
  utilbox::UnpackDosDate(10143, nullptr, nullptr, nullptr);  // NULL outputs are skipped
}

struct PathCase {
  const char* in;
  int size;
  const char* out;
};

// One table drives the narrow and the wide overload. "SYS1/DATA:" has 10 characters, gains two
// leading backslashes and loses its colon, so the result needs 11 and a NUL.
TEST(NetWarePath, BecomesUncOrStaysAsItWas) {
  const PathCase cases[] = {
      {"SYS1/DATA:APPS\\TOOLS", 64, "\\\\SYS1\\DATA\\APPS\\TOOLS"},
      {"SYS1/DATA:", 64, "\\\\SYS1\\DATA"},
      {"SYS1/DATA:\\APPS", 64, "\\\\SYS1\\DATA\\APPS"},
      {"SYS1/DATA:APPS", 64, "\\\\SYS1\\DATA\\APPS"},
      {"NOSLASH:APPS", 64, "NOSLASH:APPS"},
      {"C:/DATA", 64, "C:/DATA"},            // the colon stands before the slash
      {"SYS1/DATA", 64, "SYS1/DATA"},        // no colon at all
      {"SYS1/DATA:", 12, "\\\\SYS1\\DATA"},  // exactly fits: 11 characters and the NUL
      {"SYS1/DATA:", 11, "SYS1/DATA:"},      // one short: left alone, never cut
  };
  for (const PathCase& c : cases) {
    char a[80] = {};
    // copy() writes no NUL; the zeroed array supplies it.
    std::string(c.in).copy(a, sizeof a - 1);
    NetWarePathToUnc(a, c.size);
    EXPECT_STREQ(a, c.out) << c.in << " size " << c.size;
    char16_t w[80] = {};
    for (size_t i = 0; c.in[i]; ++i) w[i] = static_cast<char16_t>(c.in[i]);
    NetWarePathToUnc(w, c.size);
    std::u16string expected(c.out, c.out + std::string(c.out).size());
    EXPECT_EQ(std::u16string(w), expected) << c.in;
  }
}

// Bit 0x10 takes away the Rw that a plain 0 gives: 0x10 alone leaves an empty text, and 0x14 puts
// six dashes before Sy. Dashes stay only where a set column follows them.
TEST(NetWareAttributes, KeepColumnsAndDropTrailingDashes) {
  const struct {
    uint32_t bits;
    const char* text;
    int last;  // index of the column the result points at
  } cases[] = {
      {0x21, "Ro-A", 3},
      {0x10, "", 0},
      {0x0, "Rw", 1},
      {0x11, "Ro", 1},
      {0x20000000, "Rw" "----------------------------" "Cc", 31},
      {0x10 | 0x4, "------Sy", 7},
      {0xFFFFFFFF, "RoSAXHSyTIPRaWaCiDiRiMDmIcCoDcCc", 31},
  };
  for (const auto& c : cases) {
    // Room for 32 columns and the NUL.
    char a[33];
    char* r = NetWareAttrToString(a, c.bits);
    EXPECT_STREQ(a, c.text) << std::hex << c.bits;
    // The result points at the last column kept, or at the start of the buffer when the text is
    // empty.
    EXPECT_EQ(r - a, c.last) << std::hex << c.bits;
    char16_t w[33];
    NetWareAttrToString(w, c.bits);
    std::string back;
    for (char16_t* p = w; *p; ++p) back += static_cast<char>(*p);
    EXPECT_EQ(back, c.text);
  }
}

}  // namespace
