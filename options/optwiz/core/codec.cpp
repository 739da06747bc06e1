/*
 * Runs compression and decompression between two CFile objects and translates between the portable
 * decoders' result codes and MFC exceptions. Compress and Decompress set the file pointers for one
 * call, and the subclass's DoCompress or DoDecompress moves the data through ReadBlock and
 * WriteBlock. Decoders reach those two through the source and sink adapters, which hold back a
 * file's exception in m_pPending until Finish raises it.
 */
#include "codec.h"

#include <errno.h>

#include <memory>

#include <zlib.h>

#include "deflate_decoder.h"
#include "lzh_decoder.h"
#include "store_decoder.h"
#include "xexception.h"

using NArchive::DecodeResult;

CCodec::CCodec()
    : m_pSource(NULL), m_pDestination(NULL), m_bCompressing(FALSE), m_bDecompressing(FALSE), m_source(this),
      m_sink(this), m_pPending(NULL) {}

CCodec::~CCodec() {
  // Still set only if an exception was kept and Finish never ran to hand it on.
  if (m_pPending) m_pPending->Delete();
}

void CCodec::Cancel() { m_cancel.cancelled = true; }

int CCodec::ReadByte() {
  BYTE b;
  // Goes through the virtual ReadBlock, so a subclass that overrides that one also changes
  // single-byte reads.
  return ReadBlock(&b, 1) == 1 ? b : -1;
}

UINT CCodec::ReadBlock(void* buffer, UINT n) { return m_pSource->Read(buffer, n); }

void CCodec::WriteByte(BYTE b) { WriteBlock(&b, 1); }

void CCodec::WriteBlock(const void* buffer, UINT n) { m_pDestination->Write(buffer, n); }

void CCodec::Compress(CFile* source, CFile* destination) {
  m_pSource = source;
  m_pDestination = destination;
  m_bCompressing = TRUE;
  try {
    DoCompress();
  } catch (...) {
    // The pointers are valid only during the call and are cleared on both ways out; the files
    // themselves stay open and belong to the caller.
    m_pSource = m_pDestination = NULL;
    m_bCompressing = FALSE;
    throw;
  }
  m_pSource = m_pDestination = NULL;
  m_bCompressing = FALSE;
}

BOOL CCodec::Decompress(CFile* source, CFile* destination, DWORD packedSize, DWORD originalSize) {
  m_pSource = source;
  m_pDestination = destination;
  m_bDecompressing = TRUE;
  BOOL result;
  try {
    result = DoDecompress(packedSize, originalSize);
  } catch (...) {
    m_pSource = m_pDestination = NULL;
    m_bDecompressing = FALSE;
    throw;
  }
  m_pSource = m_pDestination = NULL;
  m_bDecompressing = FALSE;
  return result;
}

// Takes ownership of e. The first failure wins, as a later one is usually its consequence, and is
// deleted here.
void CCodec::Keep(CException* e) {
  if (m_pPending == NULL)
    m_pPending = e;
  else
    e->Delete();
}

// Exceptions of the files below never pass through a decoder: they are kept
// here and raised again once the decoder has returned.
long CCodec::CSourceAdapter::Read(void* buffer, size_t n) {
  try {
    return static_cast<long>(m_codec->ReadBlock(buffer, static_cast<UINT>(n)));
  } catch (CException* e) {
    m_codec->Keep(e);
    // The negative count tells the decoder that the read failed, as opposed to 0, which means the
    // end of the data.
    return -1;
  }
}

bool CCodec::CSinkAdapter::Write(const void* buffer, size_t n) {
  try {
    m_codec->WriteBlock(buffer, static_cast<UINT>(n));
    return true;
  } catch (CException* e) {
    m_codec->Keep(e);
    return false;
  }
}

BOOL CCodec::Finish(DecodeResult result) {
  // A kept exception outranks the result code: when a write throws, the decoder only reports
  // kWriteError, while the exception holds the real cause. The member is cleared first because the
  // catcher now owns the object, and the destructor would delete it again.
  if (m_pPending) {
    CException* e = m_pPending;
    m_pPending = NULL;
    throw e;
  }
  int zresult;
  switch (result) {
    case DecodeResult::kOk:
      return TRUE;
    case DecodeResult::kCancelled:
      // Cancelling is the one outcome reported as FALSE; the failures leave as exceptions.
      return FALSE;
    case DecodeResult::kCorruptTable:
      throw new CMultiFileException(4);
    case DecodeResult::kEndOfData:
      AfxThrowFileException(CFileException::endOfFile);
      return FALSE;
    case DecodeResult::kZErrno:
      zresult = Z_ERRNO;
      break;
    case DecodeResult::kZStream:
      zresult = Z_STREAM_ERROR;
      break;
    case DecodeResult::kZData:
      zresult = Z_DATA_ERROR;
      break;
    case DecodeResult::kZMemory:
      zresult = Z_MEM_ERROR;
      break;
    case DecodeResult::kZBuffer:
      zresult = Z_BUF_ERROR;
      break;
    default:
      zresult = Z_VERSION_ERROR;  // any other: code 1
      break;
  }
  ThrowZlibResult(zresult);
  return FALSE;
}

void ThrowZlibResult(int zresult) {
  switch (zresult) {
    case Z_OK:
    case Z_STREAM_END:
      return;
    // Reads errno at this point, so no call that may change it should come between the zlib
    // failure and here.
    case Z_ERRNO:
      CFileException::ThrowErrno(errno);
      break;
    case Z_STREAM_ERROR:
      throw new CZLibException(2);
    case Z_DATA_ERROR:
      throw new CZLibException(3);
    case Z_MEM_ERROR:
      AfxThrowMemoryException();
      break;
    case Z_BUF_ERROR:
      throw new CZLibException(4);
    default:
      break;
  }
  throw new CZLibException(1);
}

// --- stored ---------------------------------------------------------------

void CStoreCodec::DoCompress() {
  std::unique_ptr<BYTE[]> buffer(new BYTE[NArchive::NStore::kBufferSize]);
  for (;;) {
    UINT n = ReadBlock(buffer.get(), NArchive::NStore::kBufferSize);
    if (n == 0) break;
    WriteBlock(buffer.get(), n);
  }
}

BOOL CStoreCodec::DoDecompress(DWORD packedSize, DWORD /*originalSize*/) {
  // The decoder carries its 16 KB buffer inside itself, hence the heap and not the stack.
  std::unique_ptr<NArchive::NStore::CDecoder> decoder(new NArchive::NStore::CDecoder);
  return Finish(decoder->Decode(Source(), Sink(), packedSize));
}

// --- LZH --------------------------------------------------------------------

void CLzhCodec::DoCompress() { AfxThrowNotSupportedException(); }

BOOL CLzhCodec::DoDecompress(DWORD packedSize, DWORD originalSize) {
  std::unique_ptr<NArchive::NLzh::CDecoder> decoder(new NArchive::NLzh::CDecoder);
  return Finish(decoder->Decode(Source(), Sink(), packedSize, originalSize, CancelFlag()));
}

// --- deflate ----------------------------------------------------------------

void CZLibCodec::DoCompress() {
  z_stream z = {};
  // Stands outside the try block: if initialisation fails there is no stream for deflateEnd to
  // release.
  ThrowZlibResult(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY));
  std::unique_ptr<BYTE[]> in(new BYTE[4096]), out(new BYTE[4096]);
  try {
    int flush = Z_NO_FLUSH;
    int r;
    do {
      // New input is read only when the old is used up. A read of 0 bytes switches to Z_FINISH for
      // good, so a 5000-byte file is read as 4096, 904 and 0, and further rounds only drain the
      // output.
      if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
        UINT n = ReadBlock(in.get(), 4096);
        z.next_in = in.get();
        z.avail_in = n;
        if (n == 0) flush = Z_FINISH;
      }
      z.next_out = out.get();
      z.avail_out = 4096;
      r = deflate(&z, flush);
      // Z_BUF_ERROR only means that no progress was possible this round; the next one brings fresh
      // output space, and input if needed.
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) ThrowZlibResult(r);
      WriteBlock(out.get(), 4096 - z.avail_out);
    } while (r != Z_STREAM_END);
  } catch (...) {
    deflateEnd(&z);
    throw;
  }
  // Also outside the try block, so that a failure here does not end the stream a second time.
  ThrowZlibResult(deflateEnd(&z));
}

BOOL CZLibCodec::DoDecompress(DWORD packedSize, DWORD originalSize) {
  std::unique_ptr<NArchive::NDeflate::CDecoder> decoder(new NArchive::NDeflate::CDecoder);
  return Finish(decoder->Decode(Source(), Sink(), packedSize, originalSize, CancelFlag()));
}
