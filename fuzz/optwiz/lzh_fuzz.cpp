// Input: 2 bytes of original size (little-endian, up to 64 KB), then the
// packed -lh5- stream.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "lzh_decoder.h"

namespace {

struct Source : NArchive::IByteSource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  long Read(void* buffer, size_t n) override {
    if (n > size - pos) n = size - pos;
    if (n > 13) n = 13;  // short reads exercise the refill edges
    memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<long>(n);
  }
};

struct Sink : NArchive::IByteSink {
  size_t total = 0;
  uint8_t last = 0;
  bool Write(const void* buffer, size_t n) override {
    total += n;
    if (n) last = static_cast<const uint8_t*>(buffer)[n - 1];
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t original = data[0] | (data[1] << 8);
  Source src;
  src.data = data + 2;
  src.size = size - 2;
  Sink sink;
  static NArchive::NLzh::CDecoder decoder;  // reused, as across entries
  NArchive::DecodeResult r = decoder.Decode(&src, &sink, static_cast<uint32_t>(src.size), original);
  if (r == NArchive::DecodeResult::kOk && sink.total != original) __builtin_trap();
  return 0;
}
