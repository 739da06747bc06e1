#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_crc.h"
#include "archive_writer.h"
#include "memory_archive.h"
#include "multifile_format.h"
#include "test_streams.h"

using namespace NArchive;
using namespace NArchiveTest;

TEST(ArchiveCrc, FormulaValues) {
  // The checksum starts at 0 and is not inverted at the end, so one byte gives its plain table
  // entry: "a" gives entry 0x61. Common CRC-32 code gives other values.
  EXPECT_EQ(CArchiveCrc::Compute("123456789", 9), 0xED2320DAu);
  EXPECT_EQ(CArchiveCrc::Compute("a", 1), 0x3AB551CEu);
  EXPECT_EQ(CArchiveCrc::Compute("", 0), 0u);
  // Piecewise updates give the same value as one pass.
  CArchiveCrc crc;
  crc.Update("1234", 4);
  crc.Update("56789", 5);
  EXPECT_EQ(crc.Value(), 0xED2320DAu);
}

// The reference works a byte at a time with the usual CRC-32 table but shifts the state by 6, not
// 8, and keeps 24 bits of it. The lengths lie around 8 bytes, with longer odd ones, to cover both
// whole steps and leftovers.
TEST(ArchiveCrc, FoldedStepsMatchTheByteFormula) {
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[n] = c;
  }
  std::vector<uint8_t> data = BinaryData(10007, 3);
  for (size_t len : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(63), size_t(10007)}) {
    uint32_t c = 0;
    for (size_t i = 0; i < len; ++i) c = table[(c ^ data[i]) & 0xFF] ^ ((c >> 6) & 0xFFFFFF);
    EXPECT_EQ(CArchiveCrc::Compute(data.data(), len), c) << len;
    // Split at an odd place: the same value.
    CArchiveCrc crc;
    // For length 1 the first part is empty, so an update with no bytes must leave the value alone.
    crc.Update(data.data(), len / 3);
    crc.Update(data.data() + len / 3, len - len / 3);
    EXPECT_EQ(crc.Value(), c) << len;
  }
}

TEST(EntryHeader, RoundTripAndOffsets) {
  MultiFileEntryHeader h;
  h.modificationTime = 0x11223344;
  SetHeaderText(h.name, sizeof(h.name), "SUB\\TOOL.EXE");
  h.originalSize = 1000;
  h.packedSize = 600;
  h.checksum = 0xCAFEBABE;
  h.method = kMethodLzh;
  h.methodParameter = 9;
  h.destinationId = 3;
  h.attributes = 0x21;
  h.continues = 1;
  SetHeaderText(h.keywords, sizeof(h.keywords), "shared");
  uint8_t raw[kEntryHeaderSize];
  SerializeEntryHeader(h, raw);
  // Fixed offsets are checked besides the round trip, since a layout error made alike in writing
  // and parsing would cancel out. Numbers are stored low byte first: 1000 is 0xE8, 0x03 at 276.
  EXPECT_EQ(0, memcmp(raw, "mfen", 4));
  EXPECT_EQ(raw[4], 1);
  EXPECT_EQ(raw[6] | (raw[7] << 8), 346);
  EXPECT_EQ(raw[8], 0x44);
  EXPECT_STREQ(reinterpret_cast<char*>(raw + 16), "SUB\\TOOL.EXE");
  EXPECT_EQ(raw[276] | (raw[277] << 8), 1000);
  EXPECT_EQ(raw[280] | (raw[281] << 8), 600);
  EXPECT_EQ(raw[284], 0xBE);
  EXPECT_EQ(raw[292], 3);
  EXPECT_EQ(raw[296], 9);
  EXPECT_EQ(raw[300], 3);
  EXPECT_EQ(raw[302], 0x21);
  EXPECT_EQ(raw[304], 1);
  EXPECT_STREQ(reinterpret_cast<char*>(raw + 306), "shared");
  MultiFileEntryHeader back;
  ASSERT_TRUE(ParseEntryHeader(raw, &back));
  EXPECT_EQ(back.modificationTime, h.modificationTime);
  EXPECT_STREQ(back.name, h.name);
  EXPECT_EQ(back.packedSize, 600u);
  EXPECT_EQ(back.checksum, 0xCAFEBABEu);
  EXPECT_EQ(back.destinationId, 3);
  EXPECT_EQ(back.continues, 1);
  EXPECT_STREQ(back.keywords, "shared");
}

TEST(EntryHeader, OnlyTheTagIsCheckedAndTextsAreBounded) {
  uint8_t raw[kEntryHeaderSize];
  memset(raw, 'A', sizeof(raw));  // no NUL anywhere
  MultiFileEntryHeader h;
  EXPECT_FALSE(ParseEntryHeader(raw, &h));
  memcpy(raw, "mfen", 4);
  ASSERT_TRUE(ParseEntryHeader(raw, &h));  // version and size not checked
  // With no NUL in the input, the parser has to end each text itself, at the cost of its last
  // byte.
  EXPECT_EQ(strlen(h.name), kEntryNameSize - 1);
  EXPECT_EQ(strlen(h.keywords), kEntryKeywordsSize - 1);

  uint8_t vol[kVolumeHeaderSize] = {'m', 'f', 'l', 'h', 1, 2, 3, 4};
  MultiFileVolumeHeader vh;
  EXPECT_TRUE(ParseVolumeHeader(vol, &vh));
  vol[3] = 'H';
  EXPECT_FALSE(ParseVolumeHeader(vol, &vh));
}

// The name is put in lower case and its last character goes up by one without a carry, so 9 is
// followed by a colon, not by 10.
TEST(VolumeNames, NextName) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"DATA.1", "data.2"}, {"data.9", "data.:"}, {"Setup.Z19", "setup.z1:"}, {"", ""}, {"A", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(NextVolumeName(c.in), c.out) << c.in;
}

TEST(EntryNames, LastComponentOnly) {
  const struct {
    const char* stored;
    bool ok;
    const char* name;
  } cases[] = {
      {"TOOL.EXE", true, "TOOL.EXE"},
      {"C:\\WINDOWS\\SYSTEM\\X.DLL", true, "X.DLL"},
      {"..\\..\\evil.dll", true, "evil.dll"},
      {"dir/sub/f.txt", true, "f.txt"},
      {"C:boot.ini", true, "boot.ini"},
      {"", false, ""},
      {".", false, ""},
      {"..", false, ""},
      {"dir\\..", false, ""},
      {"dir\\", false, ""},
      {"...", false, ""},
      {". .", false, ""},
      // Device names, in any letter case, with any extension, and with the
      // blanks and dots Windows drops after them.
      {"CON", false, ""},
      {"nul.txt", false, ""},
      {"dir\\Aux.dll", false, ""},
      {"prn.tar.gz", false, ""},
      {"COM1", false, ""},
      {"com9.log", false, ""},
      {"LPT1", false, ""},
      {"lpt9.", false, ""},
      {"CON .txt", false, ""},
      {"nul   ", false, ""},
      {"NUL...", false, ""},
      {"AUX.", false, ""},
      // Only those: longer, shorter or other names are files.
      {"CONSOLE.EXE", true, "CONSOLE.EXE"},
      {"COM10", true, "COM10"},
      {"COM0", true, "COM0"},
      {"LPT", true, "LPT"},
      {"NULL.DLL", true, "NULL.DLL"},
      {"xcon", true, "xcon"},
      {" CON", true, " CON"},
      {"con_1.txt", true, "con_1.txt"},
      {"readme.con", true, "readme.con"},
  };
  for (const auto& c : cases) {
    std::string name;
    EXPECT_EQ(EntryFileName(c.stored, &name), c.ok) << c.stored;
    if (c.ok) {
      EXPECT_EQ(name, c.name) << c.stored;
    }
  }
}

namespace {

std::vector<std::vector<uint8_t>> Bytes(const std::vector<Volume>& volumes) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& v : volumes) out.push_back(v.bytes);
  return out;
}

struct Extracted {
  std::string name;
  std::vector<uint8_t> data;
};

// Never returns kOk: the loop ends with kEnd or the first error, and entries extracted before an
// error stay in out, which is only appended to. For an entry without a destination, Next is called
// again with no Extract between, so Next must get past the unread data.
ArchiveStatus ExtractAll(const std::vector<std::vector<uint8_t>>& volumes, std::vector<Extracted>* out) {
  CMemoryArchive archive(&volumes);
  ArchiveStatus s = archive.Open();
  if (s != ArchiveStatus::kOk) return s;
  for (;;) {
    MultiFileEntryHeader h;
    s = archive.Next(&h);
    if (s != ArchiveStatus::kOk) return s;
    if (h.destinationId == kDestinationNone) continue;
    CMemorySink sink;
    s = archive.Extract(h, &sink);
    if (s != ArchiveStatus::kOk) return s;
    out->push_back({h.name, sink.bytes});
  }
}

std::vector<ArchiveFile> EveryMethod() {
  std::vector<ArchiveFile> files;
  uint32_t methods[] = {kMethodStored, kMethodLzh, kMethodDeflate};
  int i = 0;
  for (uint32_t m : methods) {
    ArchiveFile f;
    f.name = "FILE" + std::to_string(i) + ".TXT";
    // This makes file 0 stored text, file 1 LZH binary and file 2 deflated text; file 3, added
    // below, is an empty LZH entry.
    f.data = i % 2 ? BinaryData(30000 + i, i) : TextData(50000 + i, i);
    f.method = m;
    files.push_back(f);
    ++i;
  }
  ArchiveFile empty;
  empty.name = "EMPTY.DAT";
  empty.method = kMethodLzh;
  files.push_back(empty);
  return files;
}

}  // namespace

TEST(MemoryArchive, EveryMethodOneVolumeAndSplit) {
  std::vector<ArchiveFile> files = EveryMethod();
  for (size_t volumeSize : {size_t(0), size_t(5000), size_t(1000), size_t(400)}) {
    std::vector<Volume> volumes = WriteArchive(files, "DATA.1", volumeSize);
    // The stored file alone has 50000 bytes, so even volumes of 5000 must split it.
    if (volumeSize) {
      EXPECT_GT(volumes.size(), 2u);
    }
    std::vector<Extracted> got;
    EXPECT_EQ(ExtractAll(Bytes(volumes), &got), ArchiveStatus::kEnd) << volumeSize;
    ASSERT_EQ(got.size(), files.size()) << volumeSize;
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(got[i].data, files[i].data) << i << " " << volumeSize;
  }
}

TEST(MemoryArchive, SkippedEntriesAcrossVolumes) {
  std::vector<ArchiveFile> files = EveryMethod();
  // The stored file fills many volumes of 3000 bytes, so skipping it means crossing volume ends
  // without decoding. Files 1 and 3 are left to come out.
  files[0].destinationId = kDestinationNone;
  files[2].destinationId = kDestinationNone;
  std::vector<Volume> volumes = WriteArchive(files, "DATA.1", 3000);
  std::vector<Extracted> got;
  EXPECT_EQ(ExtractAll(Bytes(volumes), &got), ArchiveStatus::kEnd);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, files[1].data);
  EXPECT_EQ(got[1].data, files[3].data);
}

TEST(MemoryArchive, StructuralCases) {
  std::vector<ArchiveFile> one(1);
  one[0].name = "A.TXT";
  one[0].data = TextData(100);
  // The entry is stored, so the volume is an 8-byte header, the entry header and 100 plain bytes
  // at the end. The cuts and changes below rely on these places.
  std::vector<uint8_t> good = WriteArchive(one, "A.1")[0].bytes;

  std::vector<Extracted> got;
  // A volume that holds only its header: no entry.
  EXPECT_EQ(ExtractAll({std::vector<uint8_t>(good.begin(), good.begin() + 8)}, &got), ArchiveStatus::kEnd);
  // A header cut short is damage, not the end.
  EXPECT_EQ(ExtractAll({std::vector<uint8_t>(good.begin(), good.begin() + 8 + 20)}, &got),
            ArchiveStatus::kMissingEntryHeader);
  // Not an archive, and a volume too short for its header.
  std::vector<uint8_t> bad = good;
  bad[0] = 'X';
  EXPECT_EQ(ExtractAll({bad}, &got), ArchiveStatus::kNotArchive);
  EXPECT_EQ(ExtractAll({std::vector<uint8_t>(good.begin(), good.begin() + 5)}, &got), ArchiveStatus::kNotArchive);
  // A wrong entry tag.
  bad = good;
  bad[8 + 3] = 'X';
  EXPECT_EQ(ExtractAll({bad}, &got), ArchiveStatus::kMissingEntryHeader);
  // Stored data cut short.
  EXPECT_EQ(ExtractAll({std::vector<uint8_t>(good.begin(), good.end() - 10)}, &got), ArchiveStatus::kEndOfData);
  // Method 5.
  std::vector<ArchiveFile> m5 = one;
  m5[0].method = 5;
  EXPECT_EQ(ExtractAll(Bytes(WriteArchive(m5, "A.1")), &got), ArchiveStatus::kUnknownMethod);
  // A changed byte is found by the checksum, unless the checksum is 0.
  bad = good;
  // Changing a stored byte leaves the length right, so only the checksum can show it.
  bad.back() ^= 1;
  EXPECT_EQ(ExtractAll({bad}, &got), ArchiveStatus::kCrcMismatch);
  std::vector<ArchiveFile> nocheck = one;
  nocheck[0].checksum = false;
  bad = WriteArchive(nocheck, "A.1")[0].bytes;
  bad.back() ^= 1;
  got.clear();
  EXPECT_EQ(ExtractAll({bad}, &got), ArchiveStatus::kEnd);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].data, one[0].data);
  // A name that is no file name.
  std::vector<ArchiveFile> dots = one;
  dots[0].name = "..";
  EXPECT_EQ(ExtractAll(Bytes(WriteArchive(dots, "A.1")), &got), ArchiveStatus::kBadName);
}

TEST(MemoryArchive, ContinuedEntryWithoutNextVolume) {
  std::vector<ArchiveFile> files = EveryMethod();
  std::vector<Volume> volumes = WriteArchive(files, "DATA.1", 4000);
  // The first file is larger than the 4000-byte volume, so its data must go on in a volume that is
  // not given. The test leaves open which error results, as long as it does not pass for a normal
  // end.
  std::vector<std::vector<uint8_t>> first = {volumes[0].bytes};
  std::vector<Extracted> got;
  EXPECT_NE(ExtractAll(first, &got), ArchiveStatus::kEnd);
}
