/*
 * Copies a stored entry from source to sink in pieces of up to 16384 bytes, stopping at the first
 * failure.
 */
#include "store_decoder.h"

namespace NArchive {
namespace NStore {

DecodeResult CDecoder::Decode(IByteSource* source, IByteSink* sink, uint32_t packedSize) {
  uint32_t remaining = packedSize;
  while (remaining != 0) {
    uint32_t want = remaining < kBufferSize ? remaining : kBufferSize;
    long got = source->Read(m_buffer, want);
    if (got < 0) return DecodeResult::kReadError;
    if (got == 0) return DecodeResult::kEndOfData;
    if (!sink->Write(m_buffer, static_cast<size_t>(got))) return DecodeResult::kWriteError;
    // Counts what arrived, not what was asked for, so short reads simply take more rounds.
    remaining -= static_cast<uint32_t>(got);
  }
  return DecodeResult::kOk;
}

}  // namespace NStore
}  // namespace NArchive
