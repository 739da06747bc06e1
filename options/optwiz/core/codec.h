// The archive's codec classes on the class layer's files: each wraps one
// portable decoder and turns its result into the setup's exceptions.
#ifndef OPTWIZ_CORE_CODEC_H
#define OPTWIZ_CORE_CODEC_H

#include <afx.h>

#include "codec_io.h"

class CCodec {
 public:
  CCodec();
  virtual ~CCodec();

  virtual void Cancel();
  virtual int ReadByte();  // -1 at the end of the data
  virtual UINT ReadBlock(void* buffer, UINT n);
  virtual void WriteByte(BYTE b);
  virtual void WriteBlock(const void* buffer, UINT n);
  virtual void DoCompress() = 0;
  virtual void Compress(CFile* source, CFile* destination);
  virtual BOOL DoDecompress(DWORD packedSize, DWORD originalSize) = 0;
  virtual BOOL Decompress(CFile* source, CFile* destination, DWORD packedSize, DWORD originalSize);

  BOOL IsCancelled() const { return m_cancel.cancelled; }

 protected:
  // Decodes through the portable decoder's streams and raises its failure:
  // the file's own exception when the file failed, else the method's.
  BOOL Finish(NArchive::DecodeResult result);
  NArchive::IByteSource* Source() { return &m_source; }
  NArchive::IByteSink* Sink() { return &m_sink; }
  const NArchive::CancelFlag* CancelFlag() const { return &m_cancel; }

  CFile* m_pSource;
  CFile* m_pDestination;
  BOOL m_bCompressing;
  BOOL m_bDecompressing;

 private:
  class CSourceAdapter : public NArchive::IByteSource {
   public:
    explicit CSourceAdapter(CCodec* codec) : m_codec(codec) {}
    long Read(void* buffer, size_t n) override;

   private:
    CCodec* m_codec;
  };
  class CSinkAdapter : public NArchive::IByteSink {
   public:
    explicit CSinkAdapter(CCodec* codec) : m_codec(codec) {}
    bool Write(const void* buffer, size_t n) override;

   private:
    CCodec* m_codec;
  };
  void Keep(CException* e);

  NArchive::CancelFlag m_cancel;
  CSourceAdapter m_source;
  CSinkAdapter m_sink;
  CException* m_pPending;
};

class CStoreCodec : public CCodec {
 public:
  virtual void DoCompress();
  virtual BOOL DoDecompress(DWORD packedSize, DWORD originalSize);
};

class CLzhCodec : public CCodec {
 public:
  virtual void DoCompress();  // not built: nothing in the setup packs archives
  virtual BOOL DoDecompress(DWORD packedSize, DWORD originalSize);
};

class CZLibCodec : public CCodec {
 public:
  virtual void DoCompress();
  virtual BOOL DoDecompress(DWORD packedSize, DWORD originalSize);
};

// The exception a zlib result stands for (0 and 1 pass).
void ThrowZlibResult(int zresult);

#endif
