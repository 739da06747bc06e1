/*
 * Reads a MultiFile archive that can run over several volume files and unpacks its entries to
 * disk. CChecksumFile counts and checksums the bytes that pass through Read and Write and cuts
 * them at block boundaries, where a virtual hook runs. CMultiFile maps the position in the current
 * volume to one stream offset that runs on through the volumes. The order of calls is OpenVolume,
 * then NextEntry, which leaves the position at the packed data, then Extract, which unpacks from
 * there and moves on to the next header.
 */
#include "multifile.h"

#include <sys/stat.h>
#include <sys/utime.h>

#include <memory>

#include "codec.h"
#include "support.h"
#include "xexception.h"

IMPLEMENT_DYNAMIC(CChecksumFile, CStdioFile)
IMPLEMENT_DYNAMIC(CMultiFile, CChecksumFile)
IMPLEMENT_DYNAMIC(CMultiFileEntry, CChecksumFile)

namespace {
const DWORD kNoReadLimit = 0x7FFFFFFF;
const UINT kVolumeBlockSize = 4096;
// The four bits make 0x27, so a stored attribute byte of 0x31 (read-only, directory, archive) is
// cut to 0x21.
const BYTE kFileAttributeMask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE;
}  // namespace

// --- CChecksumFile ------------------------------------------------------------

CChecksumFile::CChecksumFile(UINT blockSize)
    : m_blockSize(blockSize), m_readCount(0), m_writeCount(0), m_readLimit(kNoReadLimit), m_savedReadCount(0),
      m_savedWriteCount(0) {}

CChecksumFile::~CChecksumFile() {}

BOOL CChecksumFile::IsOpen() const { return m_pStream != NULL; }

CString CChecksumFile::GetPath() const { return GetFilePath(); }

void CChecksumFile::ReadExact(void* buffer, UINT n) {
  if (Read(buffer, n) != n) AfxThrowFileException(CFileException::endOfFile, -1, GetFilePath());
}

// The running counters go on across the change. CStdioFile::Open is called directly, as Open of
// this class would set the saved counts back to 0. The old file is closed first, so FALSE leaves
// no file open.
BOOL CChecksumFile::SwitchFile(LPCTSTR path) {
  m_savedReadCount = m_readCount;
  m_savedWriteCount = m_writeCount;
  if (IsOpen()) CStdioFile::Close();
  CFileException error;
  return CStdioFile::Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary, &error);
}

// Bypasses the limit, counters, checksum and hooks; volume and entry headers are read this way so
// that they do not count as data.
UINT CChecksumFile::RawRead(void* buffer, UINT n) { return CStdioFile::Read(buffer, n); }

void CChecksumFile::RawWrite(const void* buffer, UINT n) { CStdioFile::Write(buffer, n); }

BOOL CChecksumFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  m_savedReadCount = 0;
  m_savedWriteCount = 0;
  return CStdioFile::Open(lpszFileName, nOpenFlags, pError);
}

// Moves data in steps that stop at the read limit or the next block boundary, whichever is nearer.
// With blocks of 4096 and m_readCount at 4000, a request for 200 reads 96, runs OnBlockBoundary,
// then reads 104. At the limit or on a short read OnEndOfData decides: TRUE ends the call with
// fewer bytes, FALSE tries again. The checksum takes in just the bytes delivered.
UINT CChecksumFile::Read(void* lpBuf, UINT nCount) {
  BYTE* p = static_cast<BYTE*>(lpBuf);
  UINT total = 0;
  int idle = 0;  // steps that moved nothing: a hook that never ends must not hang us
  while (total < nCount && idle < 2) {
    UINT step = nCount - total;
    if (m_readLimit - m_readCount < step) step = m_readLimit - m_readCount;
    if (m_blockSize != 0) {
      UINT toBoundary = m_blockSize - m_readCount % m_blockSize;
      if (toBoundary < step) step = toBoundary;
    }
    if (step == 0) {
      if (OnEndOfData()) break;
      ++idle;
      continue;
    }
    UINT got = IsOpen() ? RawRead(p + total, step) : 0;
    m_readCount += got;
    total += got;
    if (got == step) {
      idle = 0;
      if (m_blockSize != 0 && m_readCount % m_blockSize == 0) OnBlockBoundary();
      continue;
    }
    idle = got == 0 ? idle + 1 : 0;
    if (OnEndOfData()) break;
  }
  m_checksum.Update(p, total);
  return total;
}

void CChecksumFile::Write(const void* lpBuf, UINT nCount) {
  m_checksum.Update(lpBuf, nCount);
  const BYTE* p = static_cast<const BYTE*>(lpBuf);
  UINT done = 0;
  while (done < nCount) {
    UINT step = nCount - done;
    if (m_blockSize != 0) {
      UINT toBoundary = m_blockSize - m_writeCount % m_blockSize;
      if (toBoundary < step) step = toBoundary;
    }
    RawWrite(p + done, step);
    m_writeCount += step;
    done += step;
    if (m_blockSize != 0 && m_writeCount % m_blockSize == 0) OnBlockBoundary();
  }
}

// --- CMultiFile ---------------------------------------------------------------

CMultiFile::CMultiFile()
    : CChecksumFile(kVolumeBlockSize), m_pCodec(NULL), m_pEntry(NULL), m_firstEntryPosition(0),
      m_bExtracting(FALSE), m_volumeBase(0) {}

CMultiFile::~CMultiFile() {}

DWORD CMultiFile::OpenVolume(LPCTSTR path) {
  CFileException* error = new CFileException;
  if (!Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary, error)) {
    error->SetFileName(path);
    throw error;
  }
  error->Delete();
  m_volumeBase = 0;
  ReadVolumeHeader();
  m_firstEntryPosition = GetPosition();
  return m_firstEntryPosition;
}

void CMultiFile::ReadVolumeHeader() {
  uint8_t raw[NArchive::kVolumeHeaderSize];
  if (RawRead(raw, sizeof(raw)) != sizeof(raw))
    AfxThrowFileException(CFileException::endOfFile, -1, GetFilePath());
  NArchive::MultiFileVolumeHeader header;
  if (!NArchive::ParseVolumeHeader(raw, &header)) throw new CMultiFileException(2);
}

BOOL CMultiFile::SwitchFile(LPCTSTR path) {
  // The data goes on right after the next volume's header.
  DWORD reached = StreamPosition();
  if (!CChecksumFile::SwitchFile(path)) return FALSE;
  // Makes the stream run on without a gap: with H for the header size and 100000 reached, the base
  // is 100000 - H, so StreamPosition gives 100000 again once the header is passed. The header
  // itself is not read here.
  m_volumeBase = reached - NArchive::kVolumeHeaderSize;
  return TRUE;
}

DWORD CMultiFile::StreamPosition() const { return m_volumeBase + GetPosition(); }

void CMultiFile::SkipTo(DWORD streamOffset) {
  DWORD at = StreamPosition();
  if (streamOffset == at) return;
  // The first stream offset this volume holds. Earlier volumes are not reopened, so a target below
  // it is refused.
  DWORD volumeStart = m_volumeBase == 0 ? 0 : m_volumeBase + NArchive::kVolumeHeaderSize;
  if (streamOffset < volumeStart) throw new CMultiFileException(3);  // behind this volume
  DWORD fileTarget = streamOffset - m_volumeBase;
  if (streamOffset < at || fileTarget <= GetLength()) {
    Seek(static_cast<LONG>(fileTarget), CFile::begin);
    return;
  }
  // Beyond this volume: read through, so the volume change happens as in reading.
  BYTE buffer[4096];
  while (at < streamOffset) {
    DWORD want = streamOffset - at < sizeof(buffer) ? streamOffset - at : sizeof(buffer);
    UINT got = Read(buffer, want);
    if (got == 0) AfxThrowFileException(CFileException::endOfFile, -1, GetFilePath());
    // Read may change volumes through OnEndOfData and so move m_volumeBase, so the position is
    // asked for anew instead of adding up got.
    at = StreamPosition();
  }
}

// Steps through the archive with one entry object: m_streamOffset ends up at the next header, so
// passing the same entry again with seek set moves on by one. A header at 1000 with 500 packed
// bytes leaves 1500 plus the header size. Without seek the header is taken from the current
// position. FALSE means the data ended exactly where a header would start.
BOOL CMultiFile::NextEntry(CMultiFileEntry& entry, BOOL seek) {
  if (entry.m_streamOffset == 0) entry.m_streamOffset = m_firstEntryPosition;
  if (seek) SkipTo(entry.m_streamOffset);
  DWORD headerAt = StreamPosition();
  uint8_t raw[NArchive::kEntryHeaderSize];
  UINT got = RawRead(raw, sizeof(raw));
  if (got == 0) return FALSE;
  // A header cut short is damage: an archive always ends after an entry's data.
  if (got != sizeof(raw)) throw new CMultiFileException(3);
  if (!NArchive::ParseEntryHeader(raw, &entry.m_header)) throw new CMultiFileException(3);
  // An offset that wraps would lead a seeking caller back to this same header.
  if (entry.m_header.packedSize > 0xFFFFFFFFu - headerAt - NArchive::kEntryHeaderSize)
    throw new CMultiFileException(3);
  entry.m_streamOffset = headerAt + NArchive::kEntryHeaderSize + entry.m_header.packedSize;
  m_pEntry = &entry;
  return TRUE;
}

void CMultiFile::NextVolumeName(CString& name) {
  std::string next = NArchive::NextVolumeName(static_cast<LPCTSTR>(name));
  name = next.c_str();
}

CMultiFileEntry* CMultiFile::NewEntry() {
  CMultiFileEntry* entry = new CMultiFileEntry;
  entry->m_streamOffset = m_firstEntryPosition;
  return entry;
}

// The caller owns the codec. NULL stands for an unknown method, which Extract reports as
// CMultiFileException 1.
CCodec* CMultiFile::CreateCodec(DWORD method, DWORD /*parameter*/) {
  switch (method) {
    case NArchive::kMethodStored:
      return new CStoreCodec;
    case NArchive::kMethodLzh:
      return new CLzhCodec;
    case NArchive::kMethodDeflate:
      return new CZLibCodec;
    default:
      return NULL;
  }
}

void CMultiFile::Abort() {
  if (m_pCodec) m_pCodec->Cancel();
}

void CMultiFile::Extract(CMultiFileEntry& entry) {
  CFileException* error = new CFileException;
  if (!entry.Open(entry.m_targetPath,
                  CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary, error)) {
    error->SetFileName(entry.m_targetPath);
    throw error;
  }
  error->Delete();
  // The checksum and counters must cover this entry alone, since the checksum is compared with the
  // header's at the end.
  entry.m_checksum.Reset();
  entry.m_readCount = entry.m_writeCount = 0;
  std::unique_ptr<CCodec> codec(CreateCodec(entry.m_header.method, entry.m_header.methodParameter));
  if (!codec) {
    entry.Close();
    throw new CMultiFileException(1);
  }
  m_pCodec = codec.get();
  m_pEntry = &entry;
  m_bExtracting = TRUE;
  try {
    codec->Decompress(this, &entry, entry.m_header.packedSize, entry.m_header.originalSize);
  } catch (...) {
    m_bExtracting = FALSE;
    // Cleared before the unwinding destroys the codec, or a later Abort would call into a deleted
    // object.
    m_pCodec = NULL;
    entry.Abort();
    throw;
  }
  m_bExtracting = FALSE;
  m_pCodec = NULL;
  BOOL cancelled = codec->IsCancelled();
  codec.reset();
  entry.Close();
  // Runs after Close: the file was open for exclusive use, and flushing its buffers would renew
  // the modification time.
  entry.ApplyFileStatus();
  if (cancelled) AfxThrowUserException();
  // The next header follows the packed data, which a codec need not have read
  // to its end (the deflate trailer).
  SkipTo(entry.m_streamOffset);
  // Compared only now, with the archive already at the next header, so a caller that catches
  // exception 5 can go on with the following entry. A stored checksum of 0 skips the comparison.
  if (entry.m_header.checksum != 0 && entry.m_header.checksum != entry.m_checksum.Value())
    throw new CMultiFileException(5);
}

// --- CMultiFileEntry ----------------------------------------------------------

CMultiFileEntry::CMultiFileEntry() : m_streamOffset(0) { m_targetPath[0] = 0; }

CMultiFileEntry::~CMultiFileEntry() {}

void CMultiFileEntry::SetName(LPCTSTR text) { NArchive::SetHeaderText(m_header.name, sizeof(m_header.name), text); }

void CMultiFileEntry::SetTargetPath(LPCTSTR text) { lstrcpynA(m_targetPath, text ? text : "", sizeof(m_targetPath)); }

BOOL CMultiFileEntry::GetFileName(CString& name) const {
  std::string n;
  if (!NArchive::EntryFileName(m_header.name, &n)) return FALSE;
  name = n.c_str();
  return TRUE;
}

BOOL CMultiFileEntry::MakeTargetPath(LPCTSTR folder) {
  CString name;
  if (!GetFileName(name)) return FALSE;
  CString path = folder ? folder : "";
  AddTrailingBackslash(path);
  path += name;
  if (path.GetLength() >= static_cast<int>(sizeof(m_targetPath))) return FALSE;  // never a cut path
  SetTargetPath(path);
  return TRUE;
}

BOOL CMultiFileEntry::TakeFileStatus() {
  struct _stat st;
  if (_stat(m_header.name, &st) != 0) return FALSE;
  m_header.modificationTime = static_cast<uint32_t>(st.st_mtime);
  m_header.originalSize = static_cast<uint32_t>(st.st_size);
  DWORD a = GetFileAttributesA(m_header.name);
  m_header.attributes = a == INVALID_FILE_ATTRIBUTES ? 0 : static_cast<BYTE>(a & kFileAttributeMask);
  return TRUE;
}

BOOL CMultiFileEntry::ApplyFileStatus() {
  struct _utimbuf times;
  times.actime = times.modtime = static_cast<time_t>(m_header.modificationTime);
  BOOL ok = _utime(m_targetPath, &times) == 0;
  // Only the file bits of the byte: directory or volume bits from an archive
  // would make the call fail or mean nothing.
  DWORD a = m_header.attributes & kFileAttributeMask;
  // The attributes come after the time, as _utime fails on a read-only file. The call stands left
  // of && so that it runs even when the time could not be set.
  ok = SetFileAttributesA(m_targetPath, a ? a : FILE_ATTRIBUTE_NORMAL) && ok;
  return ok;
}
