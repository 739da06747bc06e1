/*
 * Builds archives in temporary folders, reads them back through CTestGroupFile, and compares the
 * extracted bytes, file status and thrown codes with what went in. ExtractAll is the path most
 * tests share: it opens the first volume, steps from entry to entry with NextEntry, makes a target
 * path, extracts, and reads the new file back. While data is being read, the OnEndOfData hook
 * carries a continued entry over into the next volume. MFC exceptions travel as pointers, so a
 * handler here takes what it needs from the object and then calls Delete on it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "codec.h"
#include "core_test_util.h"
#include "lzh_encoder.h"
#include "multifile.h"
#include "test_streams.h"
#include "xexception.h"

using namespace NArchive;
using namespace NArchiveTest;

namespace {

// A file group as the copy engine makes it: at the end of a volume's data it
// moves to the next volume when the entry continues and that volume exists.
class CTestGroupFile : public CMultiFile {
 public:
  // The folder comes without a trailing backslash, since one is added whenever a volume path is
  // built.
  explicit CTestGroupFile(const std::string& folder) : m_folder(folder) {}
  // TRUE lets the end of data stand; FALSE says that another volume is now open and reading can go
  // on. With "OPTION.A" open and the entry marked as continued, the name becomes "option.b", and
  // that file is opened if it exists.
  virtual BOOL OnEndOfData() {
    if (m_pEntry == NULL || m_pEntry->m_header.continues == 0) return TRUE;
    // GetFileName gives the name without its folder, so m_folder has to be put in front again
    // before the file can be found.
    CString name = GetFileName();
    NextVolumeName(name);
    std::string next = m_folder + "\\" + static_cast<LPCTSTR>(name);
    if (GetFileAttributesA(next.c_str()) == INVALID_FILE_ATTRIBUTES) return TRUE;
    if (!SwitchFile(next.c_str())) return TRUE;
    // The new volume starts with its own header. It must be consumed here, or its bytes would be
    // taken for the entry's data.
    ReadVolumeHeader();
    ++switches;
    return FALSE;
  }
  virtual void OnBlockBoundary() {
    // Calling an empty std::function throws std::bad_function_call, so tests that set no hook
    // depend on this check.
    if (onBlock) onBlock(this);
  }
  std::function<void(CTestGroupFile*)> onBlock;
  int switches = 0;

 private:
  std::string m_folder;
};

struct Result {
  std::string name;
  std::vector<uint8_t> data;
};

// Reads every entry; extracts those whose destination is not 0xFFFF.
std::vector<Result> ExtractAll(const std::string& folder, const std::string& first, bool seek, int* switches = nullptr) {
  CTestGroupFile volume(folder);
  volume.OpenVolume((folder + "\\" + first).c_str());
  std::vector<Result> out;
  CMultiFileEntry entry;
  while (volume.NextEntry(entry, seek)) {
    // The skipped entry's data is left unread here, so the next NextEntry call has to get past it,
    // across volume ends if need be.
    if (entry.m_header.destinationId == kDestinationNone) continue;
    std::string target = folder + "\\out";
    // From the second extracted entry on this fails because the folder is already there, which is
    // why the result is ignored.
    CreateDirectoryA(target.c_str(), NULL);
    // An ASSERT macro returns without a value and would not compile in a function that returns a
    // vector, so this check is an EXPECT.
    EXPECT_TRUE(entry.MakeTargetPath(target.c_str()));
    volume.Extract(entry);
    out.push_back({entry.m_header.name, ReadAll(entry.m_targetPath)});
  }
  // Set on a normal return alone: when an exception leaves the loop, the caller's count keeps its
  // old value.
  if (switches) *switches = volume.switches;
  return out;
}

// Runs f and returns the code of the T it throws. If nothing is thrown the result is 0xEEEEEEEE;
// another MFC exception records a test failure and gives 0xFFFFFFFF. Both lie far from the small
// codes the tests expect, so neither can pass for one of them.
template <class T>
DWORD ThrownCode(const std::function<void()>& f) {
  try {
    // The handler for T has to stand before the one for CException, because the first matching
    // handler wins and the base class would catch T as well.
    f();
  } catch (T* e) {
    // The code is copied first because the object may be gone after Delete.
    DWORD code = e->m_code;
    e->Delete();
    return code;
  } catch (CException* e) {
    ADD_FAILURE() << "other exception " << e->GetRuntimeClass()->m_lpszClassName;
    e->Delete();
    return 0xFFFFFFFF;
  }
  return 0xEEEEEEEE;
}

// Six entries that use each of the three methods twice, with text at even and binary data at odd
// indexes. The sizes differ per entry (30000, 20777, 31110 and so on), so a mix-up between entries
// shows up in the comparison.
std::vector<ArchiveFile> EveryMethod() {
  std::vector<ArchiveFile> files;
  const uint32_t methods[] = {kMethodStored, kMethodLzh, kMethodDeflate, kMethodLzh, kMethodDeflate, kMethodStored};
  for (int i = 0; i < 6; ++i) {
    ArchiveFile f;
    f.name = "SRC\\FILE" + std::to_string(i) + ".BIN";
    f.data = i % 2 ? BinaryData(20000 + 777 * i, i) : TextData(30000 + 555 * i, i);
    f.method = methods[i];
    f.modificationTime = 1000000000 + i;
    // 0x21 is read-only plus archive and 0x20 is archive alone; FileStatusApplied looks for the
    // read-only bit on FILE1.BIN.
    f.attributes = i == 1 ? 0x21 : 0x20;
    files.push_back(f);
  }
  files[4].data.clear();  // an empty deflate entry
  return files;
}

}  // namespace

TEST(MultiFile, EveryMethodAndVolumeSplits) {
  std::vector<ArchiveFile> files = EveryMethod();
  for (size_t volumeSize : {size_t(0), size_t(9000), size_t(16384), size_t(8192)}) {
    CTempFolder tmp("mf");
    std::vector<Volume> volumes = WriteArchive(files, "OPTION.A", volumeSize);
    WriteVolumes(volumes, tmp.Path());
    for (bool seek : {false, true}) {
      int switches = 0;
      std::vector<Result> got = ExtractAll(tmp.Path(), "OPTION.A", seek, &switches);
      // Going through the whole archive must enter each volume after the first exactly once,
      // whether entries are passed by seeking or by reading.
      EXPECT_EQ(switches, static_cast<int>(volumes.size()) - 1) << volumeSize;
      // An ASSERT, because the loop below indexes got by the positions in files.
      ASSERT_EQ(got.size(), files.size()) << volumeSize;
      for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(got[i].data, files[i].data) << i << " " << volumeSize;
    }
  }
}

TEST(MultiFile, VolumesSmallerThanAHeader) {
  // Volumes of 700 bytes: headers grow their volume, data spans several.
  std::vector<ArchiveFile> files(3);
  const uint32_t methods[] = {kMethodStored, kMethodLzh, kMethodDeflate};
  for (int i = 0; i < 3; ++i) {
    files[i].name = "S" + std::to_string(i);
    files[i].data = BinaryData(1500, 40 + i);
    files[i].method = methods[i];
  }
  CTempFolder tmp("small");
  std::vector<Volume> volumes = WriteArchive(files, "SMALL.A", 700);
  // Stored, the three entries would take 3 * (346 + 1500) = 5538 bytes, about eight volumes of
  // 700. The limit of 20 leaves room for that but stops a writer that keeps opening volumes
  // without filling them.
  ASSERT_LT(volumes.size(), 20u);
  WriteVolumes(volumes, tmp.Path());
  for (bool seek : {false, true}) {
    std::vector<Result> got = ExtractAll(tmp.Path(), "SMALL.A", seek);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].data, files[i].data) << i;
  }
}

TEST(MultiFile, ContinuedEntryWithoutItsNextVolume) {
  // The volume after "DATA.9" would be "data.:", which no file system holds:
  // the entry ends early, with an error and without a hang.
  std::vector<ArchiveFile> files(1);
  files[0].name = "BIG";
  files[0].data = BinaryData(30000, 5);
  CTempFolder tmp("lastvol");
  std::vector<Volume> volumes = WriteArchive(files, "DATA.9", 10000);
  ASSERT_GT(volumes.size(), 1u);
  // The last character is counted up by its character code, and ':' follows '9'.
  EXPECT_STREQ(volumes[1].name.c_str(), "data.:");
  // Only the first volume reaches the disk. OnEndOfData then sees an entry marked as continued,
  // finds no next file and returns TRUE, and the read that still wants data ends in the endOfFile
  // exception.
  WriteVolumes({volumes[0]}, tmp.Path());
  bool thrown = false;
  try {
    ExtractAll(tmp.Path(), "DATA.9", true);
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::endOfFile);
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
}

TEST(MultiFile, SeekSkipsEntriesAcrossVolumes) {
  std::vector<ArchiveFile> files = EveryMethod();
  files[0].destinationId = kDestinationNone;
  files[1].destinationId = kDestinationNone;
  files[3].destinationId = kDestinationNone;
  CTempFolder tmp("seek");
  // Entry 0 holds 30000 bytes of text and entry 1 holds 20777 of binary data, so with volumes of
  // 9000 bytes the skipping has to cross volume ends.
  WriteVolumes(WriteArchive(files, "OPTION.A", 9000), tmp.Path());
  std::vector<Result> got = ExtractAll(tmp.Path(), "OPTION.A", true);
  // Entries 0, 1 and 3 are marked as having no destination, which leaves 2, 4 and 5 in their
  // archive order.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].data, files[2].data);
  EXPECT_EQ(got[1].data, files[4].data);
  EXPECT_EQ(got[2].data, files[5].data);
}

TEST(MultiFile, FileStatusApplied) {
  std::vector<ArchiveFile> files = EveryMethod();
  CTempFolder tmp("status");
  WriteVolumes(WriteArchive(files, "OPTION.A"), tmp.Path());
  ExtractAll(tmp.Path(), "OPTION.A", true);
  std::string one = tmp / "out\\FILE1.BIN";
  struct _stat st;
  ASSERT_EQ(_stat(one.c_str(), &st), 0);
  // EveryMethod gives entry i the time 1000000000 + i, so FILE1 must carry 1000000001.
  EXPECT_EQ(st.st_mtime, 1000000001);
  EXPECT_TRUE(GetFileAttributesA(one.c_str()) & FILE_ATTRIBUTE_READONLY);
  // Windows refuses to delete a read-only file, so the attribute is taken off before the test
  // ends.
  SetFileAttributesA(one.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Damages one small, sound archive in a different way per case. The layout the offsets rely on is
// a volume header of 8 bytes, an entry header of 346 bytes, and then the stored data.
TEST(MultiFile, StructuralErrors) {
  CTempFolder tmp("err");
  std::vector<ArchiveFile> one(1);
  one[0].name = "A.TXT";
  one[0].data = TextData(3000);
  std::vector<uint8_t> good = WriteArchive(one, "A.1")[0].bytes;
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteVolumes({{name, bytes}}, tmp.Path());
  };

  // Header only: no entry.
  write("H.1", std::vector<uint8_t>(good.begin(), good.begin() + 8));
  EXPECT_TRUE(ExtractAll(tmp.Path(), "H.1", false).empty());
  // A header cut short is damage (code 3), not the end.
  write("C.1", std::vector<uint8_t>(good.begin(), good.begin() + 8 + 100));
  EXPECT_EQ(ThrownCode<CMultiFileException>([&] { ExtractAll(tmp.Path(), "C.1", false); }), 3u);
  // Wrong tags.
  std::vector<uint8_t> bad = good;
  // Byte 1 lies in the tag of the volume header and gives code 2; byte 9 further down is the
  // second byte of the entry header's tag and gives code 3.
  bad[1] = 'X';
  write("V.1", bad);
  EXPECT_EQ(ThrownCode<CMultiFileException>([&] { ExtractAll(tmp.Path(), "V.1", false); }), 2u);
  bad = good;
  bad[9] = 'X';
  write("E.1", bad);
  EXPECT_EQ(ThrownCode<CMultiFileException>([&] { ExtractAll(tmp.Path(), "E.1", false); }), 3u);
  // A packed size that would wrap the stream offset back to this header.
  bad = good;
  const uint32_t wrap = 0u - 346u;  // header position + 346 + this = the header again
  // Writes the size low byte first: 0u - 346u is 0xFFFFFEA6, stored as A6 FE FF FF. The entry
  // header starts at 8, and 8 + 346 + 0xFFFFFEA6 wraps to 8 in 32 bits.
  for (int i = 0; i < 4; ++i) bad[8 + 280 + i] = static_cast<uint8_t>(wrap >> (8 * i));
  write("W.1", bad);
  EXPECT_EQ(ThrownCode<CMultiFileException>([&] {
              CTestGroupFile volume(tmp.Path());
              volume.OpenVolume((tmp / "W.1").c_str());
              CMultiFileEntry entry;
              // The limit of three rounds keeps a reader that does land on the same header from
              // looping without end; the test then fails on 0xEEEEEEEE instead of hanging.
              for (int i = 0; i < 3 && volume.NextEntry(entry, TRUE); ++i) {
              }
            }),
            3u);
  // A volume shorter than its header, and one that is missing: file exceptions.
  write("S.1", std::vector<uint8_t>(good.begin(), good.begin() + 4));
  bool thrown = false;
  try {
    ExtractAll(tmp.Path(), "S.1", false);
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::endOfFile);
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
  thrown = false;
  try {
    ExtractAll(tmp.Path(), "MISSING.1", false);
  } catch (CFileException* e) {
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
  // Stored data that ends early: end of file.
  write("T.1", std::vector<uint8_t>(good.begin(), good.end() - 5));
  thrown = false;
  try {
    ExtractAll(tmp.Path(), "T.1", false);
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::endOfFile);
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
}

TEST(MultiFile, MethodAndChecksumErrors) {
  CTempFolder tmp("meth");
  std::vector<ArchiveFile> f(1);
  f[0].name = "M.TXT";
  f[0].data = TextData(20000, 3);

  // Method 5: code 1, after the extraction file was made (left empty).
  f[0].method = 5;
  WriteVolumes(WriteArchive(f, "M5.1"), tmp.Path());
  EXPECT_EQ(ThrownCode<CMultiFileException>([&] { ExtractAll(tmp.Path(), "M5.1", false); }), 1u);
  std::string made = tmp / "out\\M.TXT";
  EXPECT_NE(GetFileAttributesA(made.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(ReadAll(made).empty());

  for (uint32_t method : {kMethodStored, kMethodLzh, kMethodDeflate}) {
    f[0].method = method;
    std::vector<uint8_t> bytes = WriteArchive(f, "K.1")[0].bytes;
    // The index passes both headers and then goes a third of the file's size further. That stays
    // inside the file as long as it is longer than 531 bytes.
    bytes[8 + 346 + bytes.size() / 3] ^= 0x10;  // in the packed data
    WriteVolumes({{"K.1", bytes}}, tmp.Path());
    // Stays 0 if nothing is thrown, a value that none of the expectations below accepts.
    DWORD code = 0;
    try {
      ExtractAll(tmp.Path(), "K.1", false);
    } catch (CMultiFileException* e) {
      code = e->m_code;
      e->Delete();
    } catch (CZLibException* e) {
      // Adding 100 keeps the two exception classes apart in one number: 103 is code 3 of
      // CZLibException, while 3 would be code 3 of CMultiFileException.
      code = 100 + e->m_code;
      e->Delete();
    }
    // A stored byte is copied as it is, so only the checksum can notice the change (5). A changed
    // LZH or deflate stream may either fail while decoding (4 or 103) or decode to wrong data that
    // the checksum then rejects.
    const bool expected = method == kMethodStored ? code == 5
                          : method == kMethodLzh  ? (code == 5 || code == 4)
                                                  : (code == 5 || code == 103);
    EXPECT_TRUE(expected) << method << " " << code;
  }

  // Checksum 0: never checked.
  f[0].method = kMethodStored;
  f[0].checksum = false;
  std::vector<uint8_t> bytes = WriteArchive(f, "Z.1")[0].bytes;
  // Changes the stored data without touching its length, so the check below compares sizes and not
  // contents.
  bytes.back() ^= 1;
  WriteVolumes({{"Z.1", bytes}}, tmp.Path());
  std::vector<Result> got = ExtractAll(tmp.Path(), "Z.1", false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data.size(), f[0].data.size());
}

TEST(MultiFile, CodecFailuresBecomeTheirExceptions) {
  CTempFolder tmp("codec");
  std::vector<ArchiveFile> f(1);
  f[0].name = "D.BIN";
  f[0].data = TextData(40000, 4);
  f[0].method = kMethodDeflate;
  std::vector<uint8_t> packed = PackData(f[0].data, kMethodDeflate);

  std::vector<uint8_t> badHeader = packed;
  badHeader[0] ^= 0xFF;
  // The entry holds a pointer to the vector, so badHeader, like cut and broken below, must stay
  // alive until WriteArchive has run.
  f[0].packedOverride = &badHeader;
  WriteVolumes(WriteArchive(f, "D1.1"), tmp.Path());
  EXPECT_EQ(ThrownCode<CZLibException>([&] { ExtractAll(tmp.Path(), "D1.1", false); }), 3u);

  // Half a stream has a good start but no end: the codec runs out of input, which is code 4 and
  // not the code 3 of a bad header.
  std::vector<uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
  f[0].packedOverride = &cut;
  WriteVolumes(WriteArchive(f, "D2.1"), tmp.Path());
  EXPECT_EQ(ThrownCode<CZLibException>([&] { ExtractAll(tmp.Path(), "D2.1", false); }), 4u);

  // An LZH entry whose table is broken: code 4.
  CLzhBitWriter w;
  w.Put(16, 5);
  // The five-bit field can hold up to 31, more than the 19 lengths the table has room for, so the
  // decoder must check the count before it fills the table.
  w.Put(5, 25);  // 25 code lengths of 19
  for (int i = 0; i < 20; ++i) w.Put(8, 0);
  std::vector<uint8_t> broken = w.Finish();
  f[0].method = kMethodLzh;
  f[0].packedOverride = &broken;
  WriteVolumes(WriteArchive(f, "L.1"), tmp.Path());
  EXPECT_EQ(ThrownCode<CMultiFileException>([&] { ExtractAll(tmp.Path(), "L.1", false); }), 4u);
}

TEST(MultiFile, AbortCancelsTheCodec) {
  CTempFolder tmp("abort");
  std::vector<ArchiveFile> f(1);
  f[0].name = "BIG.TXT";
  f[0].data = TextData(200000, 6);
  f[0].method = kMethodLzh;
  WriteVolumes(WriteArchive(f, "A.1"), tmp.Path());
  CTestGroupFile volume(tmp.Path());
  volume.OpenVolume((tmp / "A.1").c_str());
  volume.onBlock = [](CTestGroupFile* v) {
    // The check on m_bExtracting makes a call of the hook outside an extraction do nothing.
    if (v->m_bExtracting) v->Abort();
  };
  CMultiFileEntry entry;
  ASSERT_TRUE(volume.NextEntry(entry, FALSE));
  ASSERT_TRUE(entry.MakeTargetPath(tmp.Path().c_str()));
  bool cancelled = false;
  try {
    volume.Extract(entry);
  } catch (CUserException* e) {
    cancelled = true;
    e->Delete();
  }
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(volume.IsOpen());  // Abort cancels, it does not close
  // The cancelled extraction leaves a target file behind that is shorter than the 200000 bytes of
  // the entry.
  EXPECT_LT(ReadAll(entry.m_targetPath).size(), f[0].data.size());
}

TEST(MultiFile, EntryNamesAndVolumeNames) {
  CMultiFileEntry entry;
  // Whatever folder or drive a stored name carries is dropped, so the target stays inside the
  // given folder. Names that leave no file name, such as ".." and the empty one, make
  // MakeTargetPath return FALSE.
  const struct {
    const char* stored;
    bool ok;
    const char* target;
  } cases[] = {
      {"..\\..\\WINDOWS\\evil.dll", true, "C:\\dest\\evil.dll"},
      {"C:boot.ini", true, "C:\\dest\\boot.ini"},
      {"..", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    entry.SetName(c.stored);
    EXPECT_EQ(entry.MakeTargetPath("C:\\dest") != FALSE, c.ok) << c.stored;
    if (c.ok) {
      EXPECT_STREQ(entry.m_targetPath, c.target);
    }
  }
  std::string longFolder(250, 'f');
  entry.SetName("twelve.chars");
  // The full path would have 3 + 250 + 1 + 12 = 266 characters, more than the 260 of MAX_PATH.
  EXPECT_FALSE(entry.MakeTargetPath(("C:\\" + longFolder).c_str()));  // never a cut path
  const struct {
    const char* in;
    const char* out;
  } names[] = {{"OPTION.1", "option.2"}, {"OPTION.A", "option.b"}, {"DATA.9", "data.:"}, {"", ""}};
  // NextVolumeName puts the name in lower case and raises its last character by one; an empty name
  // has no last character and stays empty.
  for (const auto& n : names) {
    CString s = n.in;
    CMultiFile::NextVolumeName(s);
    EXPECT_STREQ(s, n.out);
  }
}

TEST(MultiFile, TakeFileStatus) {
  CTempFolder tmp("take");
  std::string path = tmp / "plain.dat";
  WriteAll(path, "12345");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  CMultiFileEntry entry;
  // TakeFileStatus finds the file through the entry's name, so the full path goes in here.
  entry.SetName(path.c_str());
  ASSERT_TRUE(entry.TakeFileStatus());
  EXPECT_EQ(entry.m_header.originalSize, 5u);
  EXPECT_EQ(entry.m_header.attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_NE(entry.m_header.modificationTime, 0u);
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Codecs, CompressingHalvesRoundTrip) {
  CTempFolder tmp("pack");
  std::vector<uint8_t> data = TextData(50000, 12);
  std::string plain = tmp / "plain.bin", packed = tmp / "packed.bin", back = tmp / "back.bin";
  WriteAll(plain, std::string(data.begin(), data.end()));
  for (int kind = 0; kind < 2; ++kind) {
    // The cast gives both branches of the conditional a common type, which two pointers to
    // different derived classes do not have by themselves.
    std::unique_ptr<CCodec> codec(kind == 0 ? static_cast<CCodec*>(new CStoreCodec) : new CZLibCodec);
    {
      // The inner block closes both files before the packed file is read back and measured.
      CFile in(plain.c_str(), CFile::modeRead | CFile::typeBinary);
      // modeCreate empties an existing file, so the second codec does not find the first one's
      // output behind its own.
      CFile out(packed.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
      codec->Compress(&in, &out);
    }
    DWORD packedSize = static_cast<DWORD>(ReadAll(packed).size());
    {
      CFile in(packed.c_str(), CFile::modeRead | CFile::typeBinary);
      CFile out(back.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
      EXPECT_TRUE(codec->Decompress(&in, &out, packedSize, static_cast<DWORD>(data.size())));
    }
    EXPECT_EQ(ReadAll(back), data) << kind;
  }
  // The LZH codec unpacks but does not pack: Compress answers with CNotSupportedException.
  CLzhCodec lzh;
  bool notSupported = false;
  try {
    CFile in(plain.c_str(), CFile::modeRead | CFile::typeBinary);
    CFile out(packed.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    lzh.Compress(&in, &out);
  } catch (CNotSupportedException* e) {
    notSupported = true;
    e->Delete();
  }
  EXPECT_TRUE(notSupported);
}
