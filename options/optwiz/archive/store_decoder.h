// The stored method: the packed bytes are the file's bytes.
#ifndef OPTWIZ_ARCHIVE_STORE_DECODER_H
#define OPTWIZ_ARCHIVE_STORE_DECODER_H

#include <stdint.h>

#include "codec_io.h"

namespace NArchive {
namespace NStore {

constexpr uint32_t kBufferSize = 16384;

class CDecoder {
 public:
  // Copies packedSize bytes; data that ends early is kEndOfData. The original
  // size is not consulted, as writers always make the two equal.
  DecodeResult Decode(IByteSource* source, IByteSink* sink, uint32_t packedSize);

 private:
  uint8_t m_buffer[kBufferSize];
};

}  // namespace NStore
}  // namespace NArchive

#endif
