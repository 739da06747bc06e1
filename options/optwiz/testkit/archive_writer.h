// Test-only writer of MultiFile archives: entries of every method, split over
// volumes of a given size (a volume only ever ends inside packed data).
#ifndef OPTWIZ_TESTKIT_ARCHIVE_WRITER_H
#define OPTWIZ_TESTKIT_ARCHIVE_WRITER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "multifile_format.h"

namespace NArchiveTest {

struct ArchiveFile {
  std::string name;
  std::vector<uint8_t> data;
  uint32_t method = NArchive::kMethodStored;
  uint16_t destinationId = 0;
  uint8_t attributes = 0x20;
  uint32_t modificationTime = 946684800;  // 2000-01-01
  std::string keywords;
  bool checksum = true;  // false writes checksum 0 (not checked)
  // When set, used as the packed data instead of compressing data.
  const std::vector<uint8_t>* packedOverride = nullptr;
};

struct Volume {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> PackData(const std::vector<uint8_t>& data, uint32_t method);

// volumeSize 0: everything in one volume. Otherwise each volume holds at most
// volumeSize bytes, except that a header is never split (the volume grows).
std::vector<Volume> WriteArchive(const std::vector<ArchiveFile>& files, const std::string& firstName,
                                 size_t volumeSize = 0);

void WriteVolumes(const std::vector<Volume>& volumes, const std::string& folder);

}  // namespace NArchiveTest

#endif
