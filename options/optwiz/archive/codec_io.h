// The small stream interfaces a decoder reads from and writes to, and the
// results it returns. Decoders never throw: a failure of the stream below is
// reported by the stream itself (Read returns -1, Write false) and comes back
// as ReadError / WriteError, so the caller can raise what the stream stored.
#ifndef OPTWIZ_ARCHIVE_CODEC_IO_H
#define OPTWIZ_ARCHIVE_CODEC_IO_H

#include <stddef.h>
#include <stdint.h>

namespace NArchive {

enum class DecodeResult {
  kOk,
  kCancelled,
  kCorruptTable,  // LZH: a code set that cannot be a complete prefix code
  kEndOfData,     // stored data ends before its packed size
  kZStream,       // zlib Z_STREAM_ERROR
  kZData,         // zlib Z_DATA_ERROR, or a stream that ends before the original size
  kZBuffer,       // zlib Z_BUF_ERROR: the packed data ran out
  kZMemory,       // zlib Z_MEM_ERROR
  kZErrno,        // zlib Z_ERRNO
  kZUnknown,      // any other zlib result
  kReadError,     // the source failed (its own error is kept by the source)
  kWriteError,    // the sink failed
};

class IByteSource {
 public:
  // Reads up to n bytes; returns the number read, 0 at the end of the data,
  // -1 when the source failed.
  virtual long Read(void* buffer, size_t n) = 0;

 protected:
  ~IByteSource() = default;
};

class IByteSink {
 public:
  virtual bool Write(const void* buffer, size_t n) = 0;

 protected:
  ~IByteSink() = default;
};

// Lets a decoder stop between symbols when the caller cancels.
struct CancelFlag {
  volatile bool cancelled = false;
};

}  // namespace NArchive

#endif
