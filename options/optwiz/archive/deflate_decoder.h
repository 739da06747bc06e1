// The deflate method, through zlib's inflate (zlib framing, 15 window bits,
// zlib's own memory allocation).
#ifndef OPTWIZ_ARCHIVE_DEFLATE_DECODER_H
#define OPTWIZ_ARCHIVE_DEFLATE_DECODER_H

#include <stdint.h>

#include "codec_io.h"

namespace NArchive {
namespace NDeflate {

constexpr uint32_t kBufferSize = 4096;

// Maps a zlib result other than Z_OK / Z_STREAM_END.
DecodeResult MapZlibResult(int zresult);

class CDecoder {
 public:
  // Inflates until originalSize bytes are out; the zlib trailer need not be
  // read then. A stream that ends before the original size is kZData, packed
  // data that runs out first is kZBuffer.
  DecodeResult Decode(IByteSource* source, IByteSink* sink, uint32_t packedSize,
                      uint32_t originalSize, const CancelFlag* cancel = nullptr);

 private:
  uint8_t m_in[kBufferSize];
  uint8_t m_out[kBufferSize];
};

}  // namespace NDeflate
}  // namespace NArchive

#endif
