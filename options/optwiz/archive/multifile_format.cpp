/*
 * Converts the volume and entry records between raw bytes and structs, and derives file names from
 * text. Parsing checks the four-byte tag, then reads each field at a fixed offset through
 * little-endian helpers; serializing writes the same offsets, so the two sides must change
 * together. No state is kept between calls. A parsed name is still the stored path, and
 * EntryFileName reduces and checks it before it can name a file.
 */
#include "multifile_format.h"

#include <string.h>

namespace NArchive {

namespace {

const uint8_t kVolumeTag[4] = {'m', 'f', 'l', 'h'};
const uint8_t kEntryTag[4] = {'m', 'f', 'e', 'n'};

// Bytes 5A 01 give 0x015A, or 346, whatever the host's byte order, and p needs no alignment.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would run
  // into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A text field of the archive may lack its NUL; it is cut at the field's end.
void GetText(char* out, const uint8_t* field, size_t size) {
  // n stops at size - 1, so a 40-byte field without a NUL yields 39 characters and one zero.
  size_t n = 0;
  while (n + 1 < size && field[n] != 0) ++n;
  memcpy(out, field, n);
  // Bytes stored after the NUL are lost here, so parsing and serializing again may not reproduce a
  // record exactly.
  memset(out + n, 0, size - n);
}

void PutText(uint8_t* field, const char* text, size_t size) {
  size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  memset(field + n, 0, size - n);
}

}  // namespace

bool ParseVolumeHeader(const uint8_t (&raw)[kVolumeHeaderSize], MultiFileVolumeHeader* out) {
  if (memcmp(raw, kVolumeTag, 4) != 0) return false;
  memcpy(out->reserved, raw + 4, 4);
  return true;
}

void SerializeVolumeHeader(const MultiFileVolumeHeader& header, uint8_t (&raw)[kVolumeHeaderSize]) {
  memcpy(raw, kVolumeTag, 4);
  memcpy(raw + 4, header.reserved, 4);
}

// A wrong tag leaves *out untouched.
bool ParseEntryHeader(const uint8_t (&raw)[kEntryHeaderSize], MultiFileEntryHeader* out) {
  if (memcmp(raw, kEntryTag, 4) != 0) return false;
  MultiFileEntryHeader h;
  h.version = Get16(raw + 4);
  h.headerSize = Get16(raw + 6);
  h.modificationTime = Get32(raw + 8);
  h.reserved12 = Get32(raw + 12);
  GetText(h.name, raw + 16, kEntryNameSize);
  h.originalSize = Get32(raw + 276);
  h.packedSize = Get32(raw + 280);
  h.checksum = Get32(raw + 284);
  h.reserved288 = Get32(raw + 288);
  h.method = Get32(raw + 292);
  h.methodParameter = Get32(raw + 296);
  h.destinationId = Get16(raw + 300);
  h.attributes = raw[302];
  h.reserved303 = raw[303];
  h.continues = Get16(raw + 304);
  // The last field: 306 + 40 = 346, the whole record.
  GetText(h.keywords, raw + 306, kEntryKeywordsSize);
  *out = h;
  return true;
}

void SerializeEntryHeader(const MultiFileEntryHeader& h, uint8_t (&raw)[kEntryHeaderSize]) {
  memcpy(raw, kEntryTag, 4);
  Put16(raw + 4, h.version);
  // Written as the struct holds it; the record stays 346 bytes whatever this says.
  Put16(raw + 6, h.headerSize);
  Put32(raw + 8, h.modificationTime);
  Put32(raw + 12, h.reserved12);
  PutText(raw + 16, h.name, kEntryNameSize);
  Put32(raw + 276, h.originalSize);
  Put32(raw + 280, h.packedSize);
  Put32(raw + 284, h.checksum);
  Put32(raw + 288, h.reserved288);
  Put32(raw + 292, h.method);
  Put32(raw + 296, h.methodParameter);
  Put16(raw + 300, h.destinationId);
  raw[302] = h.attributes;
  raw[303] = h.reserved303;
  Put16(raw + 304, h.continues);
  PutText(raw + 306, h.keywords, kEntryKeywordsSize);
}

void SetHeaderText(char* field, size_t fieldSize, const char* text) {
  size_t n = strnlen(text, fieldSize - 1);
  memcpy(field, text, n);
  memset(field + n, 0, fieldSize - n);
}

std::string NextVolumeName(const std::string& fileName) {
  std::string next = fileName;
  for (char& c : next)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Raised after lower-casing, so "DISK.A" gives "disk.b", and a final 'Z' gives '{' rather than
  // '['.
  if (!next.empty()) next.back() = static_cast<char>(next.back() + 1);
  return next;
}

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device for a name whose part before the first dot, with
// trailing blanks dropped, is a device name, whatever extension follows
// ("nul.txt", "CON .log", "com1.").
bool IsDeviceName(const std::string& name) {
  // For "CON .log" the dot is at 4, and dropping the blank leaves "CON".
  size_t end = name.find('.');
  if (end == std::string::npos) end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  std::string base;
  for (size_t i = 0; i < end; ++i) base += Upper(name[i]);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  // The length test lets "COM10" through as an ordinary name, and the digit test does the same for
  // "COM0".
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0))
    return base[3] >= '1' && base[3] <= '9';
  return false;
}

}  // namespace

bool EntryFileName(const char* storedName, std::string* fileName) {
  size_t n = strnlen(storedName, kEntryNameSize - 1);
  size_t start = 0;
  // The last separator wins: "a\b/c.txt" gives "c.txt", while a trailing one leaves an empty name,
  // refused below.
  for (size_t i = 0; i < n; ++i)
    if (storedName[i] == '\\' || storedName[i] == '/' || storedName[i] == ':') start = i + 1;
  std::string name(storedName + start, n - start);
  // "", "." and ".." name the folder or its parent; Windows also drops trailing
  // dots and spaces, so a name of nothing else is refused too.
  if (name.find_first_not_of(". ") == std::string::npos) return false;
  if (IsDeviceName(name)) return false;
  *fileName = name;
  return true;
}

}  // namespace NArchive
