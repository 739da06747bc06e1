// A reader of MultiFile archives held in memory, volume by volume, with the
// same record checks and codecs as the setup's file-based reader. It serves
// the fuzzers and benchmarks, and tools that check an archive before shipping.
#ifndef OPTWIZ_ARCHIVE_MEMORY_ARCHIVE_H
#define OPTWIZ_ARCHIVE_MEMORY_ARCHIVE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "codec_io.h"
#include "multifile_format.h"

namespace NArchive {

enum class ArchiveStatus {
  kOk,
  kEnd,                 // no further entry
  kUnknownMethod,       // code 1
  kNotArchive,          // code 2
  kMissingEntryHeader,  // code 3 (also a header cut short)
  kCorruptTable,        // code 4
  kCrcMismatch,         // code 5
  kBadName,             // an entry name that is no file name
  kEndOfData,           // data ended early
  kZlib,                // a deflate failure (see decodeResult)
  kCancelled,
  kWriteError,
};

class CMemoryArchive {
 public:
  // volumes[0] is the first volume; a continued entry moves to the next one.
  explicit CMemoryArchive(const std::vector<std::vector<uint8_t>>* volumes) : m_volumes(volumes) {}

  ArchiveStatus Open();
  // Reads the next entry header; skips the data of an entry not extracted.
  ArchiveStatus Next(MultiFileEntryHeader* header);
  // Extracts the entry just read into sink (checksum checked).
  ArchiveStatus Extract(const MultiFileEntryHeader& header, IByteSink* sink);

  DecodeResult LastDecodeResult() const { return m_lastDecode; }

 private:
  class Source;
  long ReadData(void* buffer, size_t n);
  bool NextVolume();

  const std::vector<std::vector<uint8_t>>* m_volumes;
  size_t m_volume = 0;
  size_t m_pos = 0;
  uint64_t m_entryEnd = 0;  // stream offset after the current entry
  uint64_t m_streamPos = 0;
  bool m_continues = false;
  bool m_pendingData = false;
  DecodeResult m_lastDecode = DecodeResult::kOk;
};

}  // namespace NArchive

#endif
