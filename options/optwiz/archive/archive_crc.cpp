#include "archive_crc.h"

#include "family/crc32.h"

namespace NArchive {

namespace {

// One step is c' = T[(c ^ b) & 0xFF] ^ ((c >> 6) & 0xFFFFFF), T the family's
// CRC-32 table. T is linear in
// its index, so the step is L(c) ^ T[b] with L linear, and eight steps fold
// into table look-ups that do not wait on each other:
//   c16 = L^16(c) ^ L^15(T[b0]) ^ ... ^ L^0(T[b15]).
struct CrcTables {
  uint32_t step[16][256];    // step[k][b] = L^k(T[b])
  uint32_t advance[4][256];  // advance[j][x] = L^16(x << 8j)

  static uint32_t L(const uint32_t* t, uint32_t c) { return t[c & 0xFF] ^ ((c >> 6) & 0xFFFFFFu); }

  CrcTables() {
    uint32_t* t = step[0];
    const uint32_t* crc32 = family::Crc32Table();
    for (uint32_t n = 0; n < 256; ++n) t[n] = crc32[n];
    for (int k = 1; k < 16; ++k)
      for (uint32_t n = 0; n < 256; ++n) step[k][n] = L(t, step[k - 1][n]);
    for (int j = 0; j < 4; ++j)
      for (uint32_t x = 0; x < 256; ++x) {
        uint32_t c = x << (8 * j);
        for (int k = 0; k < 16; ++k) c = L(t, c);
        advance[j][x] = c;
      }
  }
};

// Built once, on first use; read-only afterwards.
const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

}  // namespace

void CArchiveCrc::Update(const void* data, size_t n) {
  const CrcTables& t = Tables();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = m_value;
  for (; n >= 16; n -= 16, p += 16) {
    c = t.advance[0][c & 0xFF] ^ t.advance[1][(c >> 8) & 0xFF] ^ t.advance[2][(c >> 16) & 0xFF] ^
        t.advance[3][c >> 24] ^ t.step[15][p[0]] ^ t.step[14][p[1]] ^ t.step[13][p[2]] ^ t.step[12][p[3]] ^
        t.step[11][p[4]] ^ t.step[10][p[5]] ^ t.step[9][p[6]] ^ t.step[8][p[7]] ^ t.step[7][p[8]] ^
        t.step[6][p[9]] ^ t.step[5][p[10]] ^ t.step[4][p[11]] ^ t.step[3][p[12]] ^ t.step[2][p[13]] ^
        t.step[1][p[14]] ^ t.step[0][p[15]];
  }
  for (; n > 0; --n, ++p) c = t.step[0][(c ^ *p) & 0xFF] ^ ((c >> 6) & 0xFFFFFFu);
  m_value = c;
}

uint32_t CArchiveCrc::Compute(const void* data, size_t n) {
  CArchiveCrc crc;
  crc.Update(data, n);
  return crc.Value();
}

}  // namespace NArchive
