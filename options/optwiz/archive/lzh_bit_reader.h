// Bit input of the LZH method: bits are taken from each byte most significant
// first; once the packed size has been read the input supplies zero bytes.
// The state lives in the object, one per entry being decoded.
#ifndef OPTWIZ_ARCHIVE_LZH_BIT_READER_H
#define OPTWIZ_ARCHIVE_LZH_BIT_READER_H

#include <stdint.h>

#include "codec_io.h"

namespace NArchive {
namespace NLzh {

class CBitReader {
  // The widest register of the machine: fewer refills, and no pairs of
  // registers on a 32-bit build.
  typedef uintptr_t Bits;
  static constexpr int kBits = static_cast<int>(sizeof(Bits) * 8);

 public:
  void Init(IByteSource* source, uint32_t packedSize) {
    m_source = source;
    m_remaining = packedSize;
    m_pos = m_limit = 0;
    m_bits = 0;
    m_count = 0;
    m_failed = false;
  }

  // The next n (0..16) bits without taking them.
  uint32_t Peek(unsigned n) {
    if (m_count < 16) Refill();
    return n == 0 ? 0 : static_cast<uint32_t>(m_bits >> (kBits - n));
  }
  uint32_t Peek16() {
    if (m_count < 16) Refill();
    return static_cast<uint32_t>(m_bits >> (kBits - 16));
  }
  // Only after a Peek of at least n bits.
  void Skip(unsigned n) {
    m_bits <<= n;
    m_count -= static_cast<int>(n);
  }
  uint32_t Get(unsigned n) {
    uint32_t v = Peek(n);
    Skip(n);
    return v;
  }

  bool Failed() const { return m_failed; }

 private:
  void Refill() {
    while (m_count <= kBits - 8) {
      if (m_pos == m_limit && !FillBuffer()) {
        // Past the packed data: zero bits, as many as are asked for.
        m_count = kBits;
        return;
      }
      m_bits |= static_cast<Bits>(m_buffer[m_pos++]) << (kBits - 8 - m_count);
      m_count += 8;
    }
  }

  bool FillBuffer() {
    if (m_remaining == 0 || m_failed) return false;
    uint32_t want = m_remaining < sizeof(m_buffer) ? m_remaining : static_cast<uint32_t>(sizeof(m_buffer));
    long got = m_source->Read(m_buffer, want);
    if (got < 0) {
      m_failed = true;
      return false;
    }
    if (got == 0) {
      // The data ended early; it decodes on with zero bits and the entry's
      // checksum reports the damage.
      m_remaining = 0;
      return false;
    }
    m_remaining -= static_cast<uint32_t>(got);
    m_pos = 0;
    m_limit = static_cast<uint32_t>(got);
    return true;
  }

  IByteSource* m_source = nullptr;
  uint32_t m_remaining = 0;
  uint32_t m_pos = 0;
  uint32_t m_limit = 0;
  Bits m_bits = 0;  // most significant bit first
  int m_count = 0;      // valid bits in m_bits
  bool m_failed = false;
  uint8_t m_buffer[4096];
};

}  // namespace NLzh
}  // namespace NArchive

#endif
