/*
 * Walks an archive held in memory as a list of volumes and extracts its entries. Open checks the
 * first volume, Next reads an entry header, and Extract decodes the data that follows it, so it
 * must be called after Next with that same header. m_volume and m_pos give the place in the
 * volumes, while m_streamPos counts packed data bytes only and m_entryEnd is the current entry's
 * end on that count.
 */
#include "memory_archive.h"

#include <string.h>

#include "archive_crc.h"
#include "entry_decoder.h"

namespace NArchive {

// Lets a decoder pull through ReadData, which applies the entry's limit and changes volumes unseen
// by the decoder.
class CMemoryArchive::Source : public IByteSource {
 public:
  explicit Source(CMemoryArchive* archive) : m_archive(archive) {}
  long Read(void* buffer, size_t n) override { return m_archive->ReadData(buffer, n); }

 private:
  CMemoryArchive* m_archive;
};

namespace {

class CrcSink : public IByteSink {
 public:
  explicit CrcSink(IByteSink* next) : m_next(next) {}
  bool Write(const void* buffer, size_t n) override {
    // The checksum runs over the decoded bytes, not the packed ones.
    m_crc.Update(buffer, n);
    return m_next->Write(buffer, n);
  }
  uint32_t Value() const { return m_crc.Value(); }

 private:
  IByteSink* m_next;
  CArchiveCrc m_crc;
};

}  // namespace

ArchiveStatus CMemoryArchive::Open() {
  if (m_volumes->empty() || (*m_volumes)[0].size() < kVolumeHeaderSize) return ArchiveStatus::kNotArchive;
  uint8_t raw[kVolumeHeaderSize];
  memcpy(raw, (*m_volumes)[0].data(), sizeof(raw));
  MultiFileVolumeHeader vh;
  if (!ParseVolumeHeader(raw, &vh)) return ArchiveStatus::kNotArchive;
  m_volume = 0;
  m_pos = kVolumeHeaderSize;
  m_streamPos = m_entryEnd = 0;
  m_pendingData = false;
  return ArchiveStatus::kOk;
}

bool CMemoryArchive::NextVolume() {
  if (!m_continues || m_volume + 1 >= m_volumes->size()) return false;
  const std::vector<uint8_t>& next = (*m_volumes)[m_volume + 1];
  if (next.size() < kVolumeHeaderSize) return false;
  uint8_t raw[kVolumeHeaderSize];
  memcpy(raw, next.data(), sizeof(raw));
  MultiFileVolumeHeader vh;
  if (!ParseVolumeHeader(raw, &vh)) return false;
  // The place moves only after the next header has parsed, so a refused volume leaves it
  // unchanged.
  ++m_volume;
  m_pos = kVolumeHeaderSize;
  return true;
}

long CMemoryArchive::ReadData(void* buffer, size_t n) {
  // Never past the entry's packed data.
  if (n > m_entryEnd - m_streamPos) n = static_cast<size_t>(m_entryEnd - m_streamPos);
  size_t done = 0;
  while (done < n) {
    const std::vector<uint8_t>& v = (*m_volumes)[m_volume];
    // With 100 bytes left in this volume and 300 wanted, it copies 100, moves past the next
    // volume's header and copies 200. If no volume follows, the count comes back short, never -1.
    size_t step = v.size() - m_pos < n - done ? v.size() - m_pos : n - done;
    memcpy(static_cast<uint8_t*>(buffer) + done, v.data() + m_pos, step);
    m_pos += step;
    done += step;
    if (done < n && !NextVolume()) break;
  }
  m_streamPos += done;
  return static_cast<long>(done);
}

ArchiveStatus CMemoryArchive::Next(MultiFileEntryHeader* header) {
  if (m_pendingData) {
    // Skip the previous entry's data by reading through it, across volumes.
    uint8_t skip[4096];
    // A decoder may stop before the end of its packed data, or Extract may not have been called;
    // only the unread rest is skipped.
    while (m_streamPos < m_entryEnd)
      if (ReadData(skip, sizeof(skip)) <= 0) return ArchiveStatus::kEndOfData;
    m_pendingData = false;
  }
  const std::vector<uint8_t>& v = (*m_volumes)[m_volume];
  size_t left = v.size() - m_pos;
  // Ending exactly here is the regular end; a partial header is an error, as headers do not span
  // volumes.
  if (left == 0) return ArchiveStatus::kEnd;
  if (left < kEntryHeaderSize) return ArchiveStatus::kMissingEntryHeader;
  uint8_t raw[kEntryHeaderSize];
  memcpy(raw, v.data() + m_pos, sizeof(raw));
  m_pos += sizeof(raw);
  if (!ParseEntryHeader(raw, header)) return ArchiveStatus::kMissingEntryHeader;
  // Set before any data is read, since NextVolume relies on it.
  m_continues = header->continues != 0;
  m_entryEnd = m_streamPos + header->packedSize;
  m_pendingData = true;
  return ArchiveStatus::kOk;
}

ArchiveStatus CMemoryArchive::Extract(const MultiFileEntryHeader& header, IByteSink* sink) {
  std::string name;
  // Only the refusal of a bad name matters here; it comes before the sink receives anything.
  if (!EntryFileName(header.name, &name)) return ArchiveStatus::kBadName;
  CEntryDecoder decoder(header.method);
  if (!decoder.IsValid()) return ArchiveStatus::kUnknownMethod;
  Source source(this);
  CrcSink crc(sink);
  // Keeps the exact result, which the switch narrows: the zlib codes all become kZlib.
  m_lastDecode = decoder.Decode(&source, &crc, header.packedSize, header.originalSize);
  switch (m_lastDecode) {
    case DecodeResult::kOk:
      break;
    case DecodeResult::kCancelled:
      return ArchiveStatus::kCancelled;
    case DecodeResult::kCorruptTable:
      return ArchiveStatus::kCorruptTable;
    case DecodeResult::kEndOfData:
    case DecodeResult::kReadError:
      return ArchiveStatus::kEndOfData;
    case DecodeResult::kWriteError:
      return ArchiveStatus::kWriteError;
    default:
      return ArchiveStatus::kZlib;
  }
  // A stored checksum of 0 turns the comparison off. The sink already has all the output when a
  // mismatch is reported.
  if (header.checksum != 0 && header.checksum != crc.Value()) return ArchiveStatus::kCrcMismatch;
  return ArchiveStatus::kOk;
}

}  // namespace NArchive
