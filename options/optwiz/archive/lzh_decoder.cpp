/*
 * Decodes an entry as a run of blocks, each opening with a symbol count and three code sets: code
 * lengths, literals with match lengths, and match positions. Decode asks DecodeChunk for one
 * window of output at a time and writes it to the sink. Blocks and matches may cross chunk ends,
 * so their remaining counts live in members.
 */
#include "lzh_decoder.h"

namespace NArchive {
namespace NLzh {

// A code-length or position set. Every count, run and length is checked the
// moment it is read, before anything is stored.
bool CDecoder::ReadLengthSet(unsigned numSymbols, unsigned countBits, int specialIndex,
                             uint8_t* lengths, unsigned* used, uint16_t* single) {
  unsigned n = m_in.Get(countBits);
  if (n == 0) {
    // A count of 0 means a set of one symbol, whose number follows. lengths is not filled then, so
    // the caller must test *used first.
    unsigned c = m_in.Get(countBits);
    if (c >= numSymbols) return false;
    *used = 0;
    *single = static_cast<uint16_t>(c);
    return true;
  }
  if (n > numSymbols) return false;
  unsigned i = 0;
  while (i < n) {
    unsigned c = m_in.Peek(16) >> 13;
    if (c == 7) {
      // Each 1 bit below the first three adds one; 16 is the longest code.
      uint32_t mask = 1u << 12;
      uint32_t bits = m_in.Peek(16);
      while (bits & mask) {
        ++c;
        if (c > kMaxCodeBits) return false;
        mask >>= 1;
      }
      // Length 9 is written 111, 11 and a closing 0: six bits, which is c - 3.
      m_in.Skip(c - 3);
    } else {
      m_in.Skip(3);
    }
    lengths[i++] = static_cast<uint8_t>(c);
    // After this many lengths, two bits give a run of 0 to 3 zero lengths. The run may pass n but
    // not numSymbols; an index of -1 never matches.
    if (static_cast<int>(i) == specialIndex) {
      unsigned z = m_in.Get(2);
      if (i + z > numSymbols) return false;
      while (z-- > 0) lengths[i++] = 0;
    }
  }
  for (; i < numSymbols; ++i) lengths[i] = 0;
  *used = n;
  return true;
}

bool CDecoder::ReadLiteralSet() {
  uint8_t lengths[kNumLiteralSymbols];
  unsigned n = m_in.Get(kLiteralCountBits);
  if (n == 0) {
    unsigned c = m_in.Get(kLiteralCountBits);
    if (c >= kNumLiteralSymbols) return false;
    m_literalCodes.BuildSingle(static_cast<uint16_t>(c));
    return true;
  }
  if (n > kNumLiteralSymbols) return false;
  unsigned i = 0;
  while (i < n) {
    unsigned c = m_lengthCodes.Decode(m_in);
    if (c <= 2) {
      // Symbol 0 is one zero length, 1 is a run of 3 to 18, and 2 a run of 20 to 531. Symbols 3 to
      // 18 stand for lengths 1 to 16.
      unsigned run = c == 0 ? 1 : c == 1 ? m_in.Get(4) + 3 : m_in.Get(9) + 20;
      if (i + run > n) return false;
      while (run-- > 0) lengths[i++] = 0;
    } else {
      lengths[i++] = static_cast<uint8_t>(c - 2);
    }
  }
  for (; i < kNumLiteralSymbols; ++i) lengths[i] = 0;
  return m_literalCodes.Build(lengths);
}

bool CDecoder::ReadBlockHeader() {
  m_blockRemaining = static_cast<uint16_t>(m_in.Get(16));
  uint8_t lengths[kNumLengthSymbols];
  unsigned used;
  uint16_t single;
  if (!ReadLengthSet(kNumLengthSymbols, kLengthCountBits, kLengthSpecialIndex, lengths, &used, &single))
    return false;
  if (used == 0)
    m_lengthCodes.BuildSingle(single);
  else if (!m_lengthCodes.Build(lengths))
    return false;
  // The literal lengths are themselves coded with m_lengthCodes, so that set must be built first.
  if (!ReadLiteralSet()) return false;
  uint8_t positions[kNumPositionSymbols];
  if (!ReadLengthSet(kNumPositionSymbols, kPositionCountBits, -1, positions, &used, &single)) return false;
  if (used == 0) {
    m_positionCodes.BuildSingle(single);
    return true;
  }
  return m_positionCodes.Build(positions);
}

DecodeResult CDecoder::DecodeChunk(uint32_t n, const CancelFlag* cancel) {
  uint8_t* out = m_window.Bytes();
  uint32_t r = 0;
  // Finishes a match that the previous chunk's end cut off.
  if (m_matchRemaining != 0) {
    uint32_t done = m_window.Copy(m_matchFrom, r, m_matchRemaining, n);
    m_matchRemaining -= done;
    r += done;
  }
  while (r < n) {
    if (cancel && cancel->cancelled) return DecodeResult::kCancelled;
    if (m_blockRemaining == 0 && !ReadBlockHeader()) return DecodeResult::kCorruptTable;
    // A header count of 0 wraps to 65535 here, so such a block holds 65536 symbols.
    --m_blockRemaining;
    unsigned c = m_literalCodes.Decode(m_in);
    if (c < 256) {
      out[r++] = static_cast<uint8_t>(c);
      continue;
    }
    uint32_t length = c - kMatchLengthBias;
    unsigned p = m_positionCodes.Decode(m_in);
    // p is the bit length of the position: 4 gives 8 plus three bits, 8 to 15, and 13 reaches
    // 8191.
    uint32_t position = p == 0 ? 0 : (1u << (p - 1)) + m_in.Get(p - 1);
    // The subtraction may wrap below zero; the mask turns that into a place in the previous chunk.
    // With r 10 and position 20 it gives 8181.
    m_matchFrom = (r - position - 1) & kWindowMask;
    uint32_t done = m_window.Copy(m_matchFrom, r, length, n);
    r += done;
    m_matchRemaining = length - done;
  }
  return DecodeResult::kOk;
}

DecodeResult CDecoder::Decode(IByteSource* source, IByteSink* sink, uint32_t packedSize,
                              uint32_t originalSize, const CancelFlag* cancel) {
  m_in.Init(source, packedSize);
  m_window.Clear();
  m_blockRemaining = 0;
  m_matchRemaining = 0;
  m_matchFrom = 0;
  m_in.Peek(16);  // the first 16 bits are taken even for an empty entry
  if (m_in.Failed()) return DecodeResult::kReadError;
  uint32_t remaining = originalSize;
  while (remaining != 0) {
    if (cancel && cancel->cancelled) return DecodeResult::kCancelled;
    uint32_t n = remaining < kWindowSize ? remaining : kWindowSize;
    DecodeResult r = DecodeChunk(n, cancel);
    // Checked before r, because a failed source supplies zero bits that can look like a corrupt
    // table.
    if (m_in.Failed()) return DecodeResult::kReadError;
    if (r != DecodeResult::kOk) return r;
    if (!sink->Write(m_window.Bytes(), n)) return DecodeResult::kWriteError;
    remaining -= n;
  }
  return DecodeResult::kOk;
}

}  // namespace NLzh
}  // namespace NArchive
