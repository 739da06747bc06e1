// One entry's decoding by its method number: the codec factory of the
// archive, free of any file class so it also runs natively.
#ifndef OPTWIZ_ARCHIVE_ENTRY_DECODER_H
#define OPTWIZ_ARCHIVE_ENTRY_DECODER_H

#include <stdint.h>

#include <memory>

#include "codec_io.h"

namespace NArchive {

bool IsKnownMethod(uint32_t method);

// Made for one entry: the chosen decoder and its buffers live as long as this.
class CEntryDecoder {
 public:
  explicit CEntryDecoder(uint32_t method);
  ~CEntryDecoder();
  CEntryDecoder(const CEntryDecoder&) = delete;
  CEntryDecoder& operator=(const CEntryDecoder&) = delete;

  bool IsValid() const { return m_method != 0; }
  void Cancel() { m_cancel.cancelled = true; }
  bool IsCancelled() const { return m_cancel.cancelled; }
  DecodeResult Decode(IByteSource* source, IByteSink* sink, uint32_t packedSize, uint32_t originalSize);

 private:
  struct Impl;
  uint32_t m_method = 0;
  CancelFlag m_cancel;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace NArchive

#endif
