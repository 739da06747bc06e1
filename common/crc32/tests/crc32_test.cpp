// The family's CRC-32 against values worked out from its definition, not from
// zlib: check values of the catalogue of CRCs and a table built bit by bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "family/crc32.h"

namespace {

TEST(Crc32, KnownVectors) {
  const struct {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(c.crc, family::Crc32(c.text, std::strlen(c.text))) << c.text;
  // 32 zero bytes and 32 bytes of 0xFF (the iSCSI test patterns' CRC-32 values).
  const std::vector<unsigned char> zeros(32, 0), ones(32, 0xFF);
  EXPECT_EQ(0x190A55ADu, family::Crc32(zeros.data(), zeros.size()));
  EXPECT_EQ(0xFF6CAB0Bu, family::Crc32(ones.data(), ones.size()));
}

TEST(Crc32, RunsOnInPiecesAndIgnoresNull) {
  const std::string text = "123456789";
  uint32_t crc = 0;
  for (char ch : text) crc = family::Crc32(&ch, 1, crc);
  EXPECT_EQ(0xCBF43926u, crc);
  EXPECT_EQ(0u, family::Crc32(nullptr, 5));
  EXPECT_EQ(0x1234u, family::Crc32(nullptr, 5, 0x1234u));
}

TEST(Crc32, TableIsTheReflectedPolynomialsBitByBit) {
  const uint32_t* table = family::Crc32Table();
  ASSERT_NE(nullptr, table);
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    EXPECT_EQ(c, table[n]) << n;
  }
  EXPECT_EQ(0x77073096u, table[1]);
  EXPECT_EQ(0x2D02EF8Du, table[255]);
}

}  // namespace
