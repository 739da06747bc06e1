// The MultiFile archive reader on the class layer's stdio file: a checksummed
// file with a read limit and block boundaries, the volume, and the entry.
#ifndef OPTWIZ_CORE_MULTIFILE_H
#define OPTWIZ_CORE_MULTIFILE_H

#include <afx.h>

#include "archive_crc.h"
#include "multifile_format.h"

class CCodec;
class CMultiFileEntry;

class CChecksumFile : public CStdioFile {
  DECLARE_DYNAMIC(CChecksumFile)
 public:
  explicit CChecksumFile(UINT blockSize = 0);
  virtual ~CChecksumFile();

  virtual BOOL IsOpen() const;
  virtual CString GetPath() const;
  virtual void ReadExact(void* buffer, UINT n);
  virtual BOOL SwitchFile(LPCTSTR path);
  virtual UINT RawRead(void* buffer, UINT n);
  virtual void RawWrite(const void* buffer, UINT n);
  virtual void OnBlockBoundary() {}
  virtual BOOL OnEndOfData() { return TRUE; }

  virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Write(const void* lpBuf, UINT nCount);

  UINT m_blockSize;
  DWORD m_readCount;
  DWORD m_writeCount;
  DWORD m_readLimit;
  DWORD m_savedReadCount;
  DWORD m_savedWriteCount;
  NArchive::CArchiveCrc m_checksum;
};

class CMultiFile : public CChecksumFile {
  DECLARE_DYNAMIC(CMultiFile)
 public:
  CMultiFile();
  virtual ~CMultiFile();

  DWORD OpenVolume(LPCTSTR path);
  void ReadVolumeHeader();
  BOOL NextEntry(CMultiFileEntry& entry, BOOL seek);
  void Extract(CMultiFileEntry& entry);
  static void NextVolumeName(CString& name);

  virtual CMultiFileEntry* NewEntry();
  virtual CCodec* CreateCodec(DWORD method, DWORD parameter);
  virtual void Abort();  // cancels the codec in use, nothing else
  virtual BOOL SwitchFile(LPCTSTR path);

  // The stream offset (entry coordinates) at the current file position.
  DWORD StreamPosition() const;

  CCodec* m_pCodec;
  CMultiFileEntry* m_pEntry;
  DWORD m_firstEntryPosition;
  BOOL m_bExtracting;

 private:
  void SkipTo(DWORD streamOffset);
  // Stream offset of the current volume's file position 0.
  DWORD m_volumeBase;
};

class CMultiFileEntry : public CChecksumFile {
  DECLARE_DYNAMIC(CMultiFileEntry)
 public:
  CMultiFileEntry();
  virtual ~CMultiFileEntry();

  void SetName(LPCTSTR text);
  void SetTargetPath(LPCTSTR text);
  // The entry's own file name (last component of the stored name); FALSE for
  // a name that is no file name ("", ".", "..").
  BOOL GetFileName(CString& name) const;
  // folder + the entry's file name; FALSE when the name is refused.
  BOOL MakeTargetPath(LPCTSTR folder);
  BOOL TakeFileStatus();
  BOOL ApplyFileStatus();

  DWORD m_streamOffset;  // 0: none yet
  char m_targetPath[MAX_PATH];
  NArchive::MultiFileEntryHeader m_header;
};

#endif
