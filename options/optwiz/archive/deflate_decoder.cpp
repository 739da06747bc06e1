/*
 * Inflates one entry through two fixed buffers: the source fills the input buffer, zlib fills the
 * output buffer, and the sink takes it when it is full or the data is complete. The loop is
 * steered by the declared original size rather than by the end of the zlib stream. Zlib results
 * are translated to DecodeResult, while source and sink failures keep their own codes.
 */
#include "deflate_decoder.h"

#include <zlib.h>

namespace NArchive {
namespace NDeflate {

DecodeResult MapZlibResult(int zresult) {
  switch (zresult) {
    case Z_OK:
    case Z_STREAM_END:
      return DecodeResult::kOk;
    case Z_ERRNO:
      return DecodeResult::kZErrno;
    case Z_STREAM_ERROR:
      return DecodeResult::kZStream;
    case Z_DATA_ERROR:
      return DecodeResult::kZData;
    case Z_MEM_ERROR:
      return DecodeResult::kZMemory;
    case Z_BUF_ERROR:
      return DecodeResult::kZBuffer;
    default:
      return DecodeResult::kZUnknown;
  }
}

namespace {

// Ends the stream on every path.
class CInflateStream {
 public:
  CInflateStream() : m_z() {}
  ~CInflateStream() {
    if (m_open) inflateEnd(&m_z);
  }
  int Init() {
    int r = inflateInit2(&m_z, 15);  // zalloc/zfree left 0: zlib's own allocation
    // After a failed init there is nothing to end, so the destructor must skip inflateEnd.
    m_open = r == Z_OK;
    return r;
  }
  int End() {
    // Cleared first so that the destructor does not end the stream a second time.
    m_open = false;
    return inflateEnd(&m_z);
  }
  z_stream* operator->() { return &m_z; }
  z_stream* get() { return &m_z; }

 private:
  z_stream m_z;
  bool m_open = false;
};

}  // namespace

DecodeResult CDecoder::Decode(IByteSource* source, IByteSink* sink, uint32_t packedSize,
                              uint32_t originalSize, const CancelFlag* cancel) {
  (void)cancel;  // the deflate loop runs to the end once started
  CInflateStream z;
  int r = z.Init();
  if (r != Z_OK) return MapZlibResult(r);
  uint32_t inTotal = 0;
  uint32_t outTotal = 0;
  uint32_t outUsed = 0;
  z->avail_in = 0;
  while (outTotal < originalSize) {
    if (z->avail_in == 0) {
      // A packed size of 5000 is read as 4096 and then 904 bytes. After that want is 0, and
      // inflate, given no input, reports Z_BUF_ERROR once it can make no progress.
      uint32_t want = packedSize - inTotal < kBufferSize ? packedSize - inTotal : kBufferSize;
      long got = want == 0 ? 0 : source->Read(m_in, want);
      if (got < 0) return DecodeResult::kReadError;
      inTotal += static_cast<uint32_t>(got);
      z->next_in = m_in;
      z->avail_in = static_cast<uInt>(got);
    }
    if (outUsed == kBufferSize) {
      if (!sink->Write(m_out, outUsed)) return DecodeResult::kWriteError;
      outUsed = 0;
    }
    // Never past the original size: what follows is the trailer or garbage.
    uint32_t room = kBufferSize - outUsed;
    // With 5000 original bytes the first 4096 are flushed and room becomes 904. It is at least 1
    // here, because the loop runs only while output is missing.
    if (room > originalSize - outTotal) room = originalSize - outTotal;
    z->next_out = m_out + outUsed;
    z->avail_out = room;
    r = inflate(z.get(), Z_NO_FLUSH);
    uint32_t produced = room - z->avail_out;
    outUsed += produced;
    outTotal += produced;
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) return MapZlibResult(r);
  }
  if (outTotal < originalSize) return DecodeResult::kZData;
  // Writes the last buffer, full or partial; an original size of 0 writes nothing.
  if (outUsed != 0 && !sink->Write(m_out, outUsed)) return DecodeResult::kWriteError;
  r = z.End();
  return r == Z_OK ? DecodeResult::kOk : MapZlibResult(r);
}

}  // namespace NDeflate
}  // namespace NArchive
