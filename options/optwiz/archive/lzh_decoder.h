// Decoder of the LZH method (-lh5-: 8 KB window, static Huffman blocks).
#ifndef OPTWIZ_ARCHIVE_LZH_DECODER_H
#define OPTWIZ_ARCHIVE_LZH_DECODER_H

#include <stdint.h>

#include "codec_io.h"
#include "lzh_bit_reader.h"
#include "lzh_huffman.h"
#include "lzh_window.h"

namespace NArchive {
namespace NLzh {

constexpr unsigned kNumLiteralSymbols = 510;  // 0..255 bytes, 256..509 lengths 3..256
constexpr unsigned kNumPositionSymbols = 14;
constexpr unsigned kNumLengthSymbols = 19;  // the code-length set
constexpr unsigned kLiteralCountBits = 9;
constexpr unsigned kPositionCountBits = 4;
constexpr unsigned kLengthCountBits = 5;
constexpr unsigned kLengthSpecialIndex = 3;
constexpr unsigned kMatchLengthBias = 253;  // length = symbol - 253

class CDecoder {
 public:
  // Decodes originalSize bytes from packedSize bytes of source into sink, in
  // chunks of the window's size. Returns at the first error.
  DecodeResult Decode(IByteSource* source, IByteSink* sink, uint32_t packedSize,
                      uint32_t originalSize, const CancelFlag* cancel = nullptr);

 private:
  bool ReadBlockHeader();
  bool ReadLengthSet(unsigned numSymbols, unsigned countBits, int specialIndex, uint8_t* lengths,
                     unsigned* used, uint16_t* single);
  bool ReadLiteralSet();
  DecodeResult DecodeChunk(uint32_t n, const CancelFlag* cancel);

  CBitReader m_in;
  CWindow m_window;
  uint16_t m_blockRemaining = 0;
  uint32_t m_matchRemaining = 0;
  uint32_t m_matchFrom = 0;
  CHuffmanDecoder<kNumLengthSymbols, 8> m_lengthCodes;
  CHuffmanDecoder<kNumLiteralSymbols, 12> m_literalCodes;
  CHuffmanDecoder<kNumPositionSymbols, 8> m_positionCodes;
};

}  // namespace NLzh
}  // namespace NArchive

#endif
