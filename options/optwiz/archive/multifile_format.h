// Record layouts of the MultiFile archive: the 8-byte volume header and the
// 346-byte entry header, read and written field by field (little-endian), plus
// the naming of the next volume and the file name an entry may extract to.
#ifndef OPTWIZ_ARCHIVE_MULTIFILE_FORMAT_H
#define OPTWIZ_ARCHIVE_MULTIFILE_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace NArchive {

constexpr size_t kVolumeHeaderSize = 8;
constexpr size_t kEntryHeaderSize = 346;
constexpr size_t kEntryNameSize = 260;
constexpr size_t kEntryKeywordsSize = 40;

constexpr uint32_t kMethodStored = 2;
constexpr uint32_t kMethodLzh = 3;
constexpr uint32_t kMethodDeflate = 4;
constexpr uint16_t kDestinationNone = 0xFFFF;

struct MultiFileVolumeHeader {
  uint8_t reserved[4] = {0, 0, 0, 0};
};

// Parsed form of an entry header. Text fields always end in a NUL inside
// their field, whatever the archive held.
struct MultiFileEntryHeader {
  uint16_t version = 1;
  uint16_t headerSize = kEntryHeaderSize;
  uint32_t modificationTime = 0;
  uint32_t reserved12 = 0;
  char name[kEntryNameSize] = {};
  uint32_t originalSize = 0;
  uint32_t packedSize = 0;
  uint32_t checksum = 0;
  uint32_t reserved288 = 0;
  uint32_t method = 0;
  uint32_t methodParameter = 0;
  uint16_t destinationId = 0;
  uint8_t attributes = 0;
  uint8_t reserved303 = 0;
  uint16_t continues = 0;
  char keywords[kEntryKeywordsSize] = {};
};

// Only the tag is checked; the version and header size are carried.
bool ParseVolumeHeader(const uint8_t (&raw)[kVolumeHeaderSize], MultiFileVolumeHeader* out);
void SerializeVolumeHeader(const MultiFileVolumeHeader& header, uint8_t (&raw)[kVolumeHeaderSize]);
bool ParseEntryHeader(const uint8_t (&raw)[kEntryHeaderSize], MultiFileEntryHeader* out);
void SerializeEntryHeader(const MultiFileEntryHeader& header, uint8_t (&raw)[kEntryHeaderSize]);

// Copies text into a fixed field, cut to leave room for the NUL.
void SetHeaderText(char* field, size_t fieldSize, const char* text);

// The next volume's file name: lower-cased, its last character raised by one
// (no carry: "...9" becomes "...:"). An empty name stays empty.
std::string NextVolumeName(const std::string& fileName);

// The file name an entry extracts to: the last component of the stored path
// (after any '\\', '/' or ':'). Empty, "." and "..", and a device name
// ("CON", "nul.txt", "COM1", "LPT9.dat"), give false: such an entry has no
// name it may be written under.
bool EntryFileName(const char* storedName, std::string* fileName);

}  // namespace NArchive

#endif
