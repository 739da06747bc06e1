/*
 * Chooses a codec by method number in the constructor and forwards Decode to it. An unknown method
 * creates no codec and leaves m_method at 0, so IsValid is false and Decode returns kZUnknown.
 */
#include "entry_decoder.h"

#include "deflate_decoder.h"
#include "lzh_decoder.h"
#include "multifile_format.h"
#include "store_decoder.h"

namespace NArchive {

bool IsKnownMethod(uint32_t method) {
  return method == kMethodStored || method == kMethodLzh || method == kMethodDeflate;
}

struct CEntryDecoder::Impl {
  std::unique_ptr<NStore::CDecoder> store;
  std::unique_ptr<NLzh::CDecoder> lzh;
  std::unique_ptr<NDeflate::CDecoder> deflate;
};

CEntryDecoder::CEntryDecoder(uint32_t method) : m_impl(new Impl) {
  switch (method) {
    case kMethodStored:
      m_impl->store.reset(new NStore::CDecoder);
      break;
    case kMethodLzh:
      m_impl->lzh.reset(new NLzh::CDecoder);
      break;
    case kMethodDeflate:
      m_impl->deflate.reset(new NDeflate::CDecoder);
      break;
    default:
      return;
  }
  m_method = method;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
CEntryDecoder::~CEntryDecoder() = default;

DecodeResult CEntryDecoder::Decode(IByteSource* source, IByteSink* sink, uint32_t packedSize,
                                   uint32_t originalSize) {
  // At most one pointer is set. The stored codec gets neither the original size nor the cancel
  // flag, so Cancel does not reach it.
  if (m_impl->store) return m_impl->store->Decode(source, sink, packedSize);
  if (m_impl->lzh) return m_impl->lzh->Decode(source, sink, packedSize, originalSize, &m_cancel);
  if (m_impl->deflate) return m_impl->deflate->Decode(source, sink, packedSize, originalSize, &m_cancel);
  return DecodeResult::kZUnknown;
}

}  // namespace NArchive
