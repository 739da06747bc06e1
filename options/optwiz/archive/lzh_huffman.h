// Canonical Huffman code sets of the LZH method: built from one length per
// symbol, refused unless they form a complete prefix code, looked up through a
// direct table of kTableBits bits and, for longer codes, a canonical walk.
#ifndef OPTWIZ_ARCHIVE_LZH_HUFFMAN_H
#define OPTWIZ_ARCHIVE_LZH_HUFFMAN_H

#include <stdint.h>

#include "lzh_bit_reader.h"

namespace NArchive {
namespace NLzh {

constexpr unsigned kMaxCodeBits = 16;

template <unsigned kNumSymbols, unsigned kTableBits>
class CHuffmanDecoder {
 public:
  // Every length must be 0..16 and the used codes must fill the code space
  // exactly (sum of 2^(16-len) == 65536, summed in 32 bits so an
  // over-subscribed set cannot wrap to a valid-looking 0).
  bool Build(const uint8_t* lengths) {
    uint32_t counts[kMaxCodeBits + 1] = {};
    for (unsigned s = 0; s < kNumSymbols; ++s) {
      if (lengths[s] > kMaxCodeBits) return false;
      counts[lengths[s]]++;
    }
    uint32_t sum = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) sum += counts[len] << (kMaxCodeBits - len);
    if (sum != (1u << kMaxCodeBits)) return false;

    m_single = false;
    uint32_t code = 0;
    uint32_t index = 0;
    uint32_t offsets[kMaxCodeBits + 1];
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      m_first[len] = code;
      m_base[len] = index;
      m_count[len] = counts[len];
      offsets[len] = index;
      index += counts[len];
      code = (code + counts[len]) << 1;
    }
    for (unsigned s = 0; s < kNumSymbols; ++s)
      if (lengths[s] != 0) m_sorted[offsets[lengths[s]]++] = static_cast<uint16_t>(s);

    // Direct table: short codes fill their whole range; entries that begin a
    // longer code say so.
    for (uint32_t i = 0; i < (1u << kTableBits); ++i) m_table[i] = kLong;
    for (unsigned len = 1; len <= kTableBits; ++len) {
      for (uint32_t k = 0; k < m_count[len]; ++k) {
        uint16_t sym = m_sorted[m_base[len] + k];
        uint32_t c = m_first[len] + k;
        uint32_t start = c << (kTableBits - len);
        uint32_t span = 1u << (kTableBits - len);
        for (uint32_t j = 0; j < span; ++j) m_table[start + j] = static_cast<uint16_t>(sym | (len << 12));
      }
    }
    return true;
  }

  // A set of one symbol that is decoded without taking bits.
  void BuildSingle(uint16_t symbol) {
    m_single = true;
    m_singleSymbol = symbol;
  }

  unsigned Decode(CBitReader& in) const {
    if (m_single) return m_singleSymbol;
    uint32_t bits = in.Peek16();
    uint16_t e = m_table[bits >> (16 - kTableBits)];
    if (e != kLong) {
      in.Skip(e >> 12);
      return e & 0x0FFF;
    }
    // A complete code guarantees a match at some length.
    for (unsigned len = kTableBits + 1; len <= kMaxCodeBits; ++len) {
      uint32_t c = bits >> (kMaxCodeBits - len);
      uint32_t d = c - m_first[len];
      if (d < m_count[len]) {
        in.Skip(len);
        return m_sorted[m_base[len] + d];
      }
    }
    return 0;  // not reached for a set that Build accepted
  }

 private:
  static_assert(kNumSymbols <= 0x0FFF && kTableBits < 16, "symbol and length share an entry");
  static constexpr uint16_t kLong = 0xFFFF;

  bool m_single = false;
  uint16_t m_singleSymbol = 0;
  uint32_t m_first[kMaxCodeBits + 1] = {};
  uint32_t m_base[kMaxCodeBits + 1] = {};
  uint32_t m_count[kMaxCodeBits + 1] = {};
  uint16_t m_sorted[kNumSymbols] = {};
  uint16_t m_table[1u << kTableBits] = {};
};

}  // namespace NLzh
}  // namespace NArchive

#endif
