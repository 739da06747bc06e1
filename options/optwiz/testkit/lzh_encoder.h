// Test-only encoder of the LZH method, for fixtures and differential tests.
// It also writes blocks from given tokens so tests can reach every form of
// the block header (single-symbol sets, every zero run, long codes).
#ifndef OPTWIZ_TESTKIT_LZH_ENCODER_H
#define OPTWIZ_TESTKIT_LZH_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace NArchiveTest {

struct LzhToken {
  uint16_t symbol;    // 0..255 a byte, 256..509 a match of length symbol - 253
  uint16_t position;  // a match's distance less one (0..8191)
};

class CLzhBitWriter {
 public:
  void Put(unsigned nbits, uint32_t value);
  std::vector<uint8_t> Finish();  // pads the last byte with zero bits

 private:
  std::vector<uint8_t> m_out;
  uint32_t m_acc = 0;
  unsigned m_count = 0;
};

struct LzhEncodeOptions {
  size_t blockSymbols = 16384;  // symbols per block, at most 65535
  bool matches = true;
  unsigned maxChain = 64;
};

// Huffman code lengths of at most maxBits for the given frequencies.
std::vector<uint8_t> HuffmanLengths(const std::vector<uint32_t>& freq, unsigned maxBits);

// Writes one block; lengths are computed from the tokens' frequencies.
void WriteLzhBlock(CLzhBitWriter& out, const std::vector<LzhToken>& tokens);

std::vector<LzhToken> LzhTokenize(const uint8_t* data, size_t n, const LzhEncodeOptions& options);
std::vector<uint8_t> LzhEncode(const uint8_t* data, size_t n, const LzhEncodeOptions& options = {});
inline std::vector<uint8_t> LzhEncode(const std::vector<uint8_t>& data, const LzhEncodeOptions& options = {}) {
  return LzhEncode(data.data(), data.size(), options);
}

}  // namespace NArchiveTest

#endif
