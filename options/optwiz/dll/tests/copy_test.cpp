// The copy engine and the program groups, driven directly from the library's
// own objects: replace decisions, archive and plain source files, trace
// records and shared counts, the media prompts, and shortcuts.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <sys/utime.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "rig/files.h"
#include "rig/imports.h"
#include "archive_writer.h"
#include "copy.h"
#include "instkit/log.h"
#include "dirdialog.h"
#include "dialog_answerer.h"
#include "shared_counts.h"
#include "groups.h"
#include "pages.h"
#include "pieces.h"
#include "wizard.h"
#include "wizard_common.h"
#include "rig/paths.h"

namespace {

// A file that cannot be opened reads as empty text, so an expectation that a log holds no such
// line is met as well when the log was never written.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
// Binary mode keeps the byte count equal to the text's length, with no line-end translation. That
// matters where a size is compared afterwards, as with the 290-byte texts.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}
using rig::Exists;
// Both the access and the modification time are set, in seconds since 1970. The result is not
// checked, so the file must exist and be writable when this is called.
void SetTime(const std::string& path, time_t t) {
  struct _utimbuf times = {t, t};
  _utime(path.c_str(), &times);
}
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// Counts the files directly in the folder and does not descend. A missing folder counts as 0, so a
// test expecting no files also passes when the destination was never made.
int CountFiles(const std::string& folder) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
  int n = 0;
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    // The entries "." and ".." carry the directory attribute, so this test drops them together
    // with real subfolders.
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
  } while (FindNextFileA(h, &d));
  FindClose(h);
  return n;
}
using rig::RemoveTree;
std::string Windows() {
  char b[MAX_PATH];
  GetWindowsDirectoryA(b, MAX_PATH);
  return b;
}
std::string System() {
  char b[MAX_PATH];
  GetSystemDirectoryA(b, MAX_PATH);
  return b;
}
// The count alone cannot tell a value of 0 from no value, so present reports whether the query
// succeeded. When the key cannot be opened, the result is 0 with present false.
DWORD SharedCount(const std::string& path, bool* present) {
  HKEY key;
  DWORD value = 0, size = sizeof value;
  *present = false;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return 0;
  *present = RegQueryValueExA(key, path.c_str(), NULL, NULL, reinterpret_cast<BYTE*>(&value), &size) == 0;
  RegCloseKey(key);
  return value;
}

const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // signed char yields for bytes of 0x80 and above.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}
// The renames waiting for the next restart, as pairs of source and target.
std::vector<std::pair<std::string, std::string>> ScheduledRenames() {
  std::vector<std::pair<std::string, std::string>> pairs;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != 0) return pairs;
  DWORD size = 0;
  std::vector<char> data;
  // The first query passes no buffer and only learns the size; the second one fetches the data. A
  // missing value leaves the list of pairs empty.
  if (RegQueryValueExA(key, "PendingFileRenameOperations", NULL, NULL, NULL, &size) == 0 && size > 0) {
    // The two extra zero bytes guarantee a terminator for the last string, even if the stored
    // value ends without one.
    data.resize(size + 2, 0);
    RegQueryValueExA(key, "PendingFileRenameOperations", NULL, NULL, reinterpret_cast<BYTE*>(&data[0]), &size);
  }
  RegCloseKey(key);
  std::vector<std::string> strings;
  // The walk goes by size and does not stop at the first empty string, because Windows stores an
  // empty target for a file to be deleted at restart. For "a", "", "b", "c" and the closing NUL it
  // collects five strings: a, empty, b, c, empty.
  for (size_t at = 0; at < size && at < data.size();) {
    std::string one(&data[at]);
    strings.push_back(one);
    at += one.size() + 1;
  }
  // Strings are taken two at a time and an odd one at the end is dropped. In the five-string
  // example this gives (a, empty) and (b, c), and the empty string made by the closing NUL falls
  // away.
  for (size_t i = 0; i + 1 < strings.size(); i += 2) pairs.emplace_back(strings[i], strings[i + 1]);
  return pairs;
}
bool Names(const std::pair<std::string, std::string>& rename, const std::string& folder) {
  const std::string f = Lower(folder);
  return Lower(rename.first).find(f) != std::string::npos || Lower(rename.second).find(f) != std::string::npos;
}
bool RenameScheduledUnder(const std::string& folder) {
  for (const auto& r : ScheduledRenames())
    if (Names(r, folder)) return true;
  return false;
}
// The kept prefix keeps scheduled renames too: those of this test's folder go.
void DeleteScheduledRenamesUnder(const std::string& folder) {
  std::string kept;
  bool changed = false;
  for (const auto& r : ScheduledRenames()) {
    if (Names(r, folder)) {
      changed = true;
      continue;
    }
    // Each name gets its own NUL back, so a pair with an empty target is written again as an empty
    // string and the pairing of the entries behind it does not shift.
    kept += r.first + '\0' + r.second + '\0';
  }
  // Without a match the value is not written at all, so the renames of other programs stay as they
  // are.
  if (!changed) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key) != 0) return;
  // When no pair is left, the value itself is deleted; a list with no entries is not written.
  if (kept.empty()) {
    RegDeleteValueA(key, "PendingFileRenameOperations");
  } else {
    // One more NUL after the last string closes the list, as REG_MULTI_SZ requires.
    kept += '\0';
    RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                   static_cast<DWORD>(kept.size()));
  }
  RegCloseKey(key);
}

// The defaults for the tests: an unattended setup, so no dialog waits for an answer. Tests that
// press buttons copy this structure and turn bBatchOperation off before they build their own
// CSettings. The memset has to come first, because it would wipe the fields set after it; what is
// not set here stays zero or empty.
tagSETUP_INFO BatchSetup() {
  tagSETUP_INFO info;
  memset(&info, 0, sizeof info);
  strcpy(info.szProductName, "TidewellXT KLV Option");
  info.lProductType = 27;
  info.bBatchOperation = TRUE;
  return info;
}

// Gives each test a media folder, a destination with id 1 under home\bin, and a selected group
// named "Program". A test adds source records with AddSource, puts the matching files on the
// media, runs a CCopyEngine over them, and then checks the target folder, the registry and the
// trace file.
class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OptwizAttach());
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "optwiz_copy";
    // A run that was broken off may have left its folder behind, so it goes before the new one is
    // made. The shared counts and scheduled renames live in the registry and outlast the folder,
    // which is why they are cleared separately, here and in TearDown.
    RemoveTree(root_);
    // Windows always has the SharedDLLs key, and the registry layer never
    // creates it; a fresh test prefix may not have it yet.
    HKEY shared;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, NULL, 0,
                              KEY_ALL_ACCESS, NULL, &shared, NULL),
              ERROR_SUCCESS);
    RegCloseKey(shared);
    DeleteSharedCountsUnder(root_);
    DeleteScheduledRenamesUnder(root_);
    CreateDirectoryA(root_.c_str(), NULL);
    source_ = root_ + "\\media";
    target_ = root_ + "\\home\\bin";  // made by the copy
    CreateDirectoryA(source_.c_str(), NULL);
    // The source folder is kept with its closing backslash. The tests that change the medium
    // compare against that form too.
    g_optwiz.sourceFolder = (source_ + "\\").c_str();
    CDestination* d = new CDestination;
    // The id equals the key under which the destination is stored. It is also AddSource's default
    // destination and the destinationId most archive entries in these tests use.
    d->m_id = 1;
    d->m_path = target_.c_str();
    g_optwiz.profile->m_destinations.SetAt(1, d);
    group_ = new CFileGroup;
    group_->m_name = "Program";
    group_->m_selected = 1;
    g_optwiz.profile->m_groups.SetAt("Program", group_);
    trace_ = root_ + "\\trace.ini";
  }
  void TearDown() override {
    OptwizDetach();
    RemoveTree(root_);
    DeleteSharedCountsUnder(root_);
    DeleteScheduledRenamesUnder(root_);
  }

  // Adds a record to the profile; the file itself must be written separately. Kind 0 is used for
  // plain files and kind 1 for archives. A plain file goes to the destination given here, and -1
  // means it is only counted. An archive's entries carry their own: the system-folder test leaves
  // this at 1 and its entry still goes to -3.
  CSourceFile* AddSource(const std::string& name, short kind, LONG size, short destination = 1) {
    CSourceFile* f = new CSourceFile;
    f->m_name = name.c_str();
    f->m_kind = kind;
    f->m_size = size;
    f->m_destinationId = destination;
    f->m_pGroup = group_;
    g_optwiz.profile->m_sourceFiles.AddTail(f);
    return f;
  }
  // An empty folder name means the media folder. A nonzero volume size splits the archive into
  // several files: 12000 bytes of data with a volume of 5000 gives at least two, named data.1,
  // data.2 and so on.
  void WriteArchive(const std::vector<NArchiveTest::ArchiveFile>& files, const std::string& name, size_t volume = 0,
                    const std::string& folder = "") {
    NArchiveTest::WriteVolumes(NArchiveTest::WriteArchive(files, name, volume), folder.empty() ? source_ : folder);
  }
  std::string Record(const std::string& key) {
    char b[256] = "";
    GetPrivateProfileStringA("Program", key.c_str(), "<none>", b, sizeof b, trace_.c_str());
    return b;
  }

  // Must stay above settings_: members are initialised in the order of declaration, and settings_
  // is built from the address of this one.
  tagSETUP_INFO info_ = BatchSetup();
  CSettings settings_{&info_, 0};
  std::string root_, source_, target_, trace_;
  CFileGroup* group_ = nullptr;
};

// Checks the arithmetic behind the progress display without any window, with values at the limits
// of each range, where rounding and overflow would show.
TEST(CopyPieces, BillboardGaugeAndPlacementArithmetic) {
  // The expected index follows done * 5 / total, cut to a whole number and limited to 4. For 79 of
  // 100 that is 395 / 100 = 3, for 80 it is 4, and 250 of 100 would be 12 and is held at 4. A
  // total of 0 gives board 0 instead of a division by zero. The last row would overflow if the
  // product were formed in 32 bits.
  const struct {
    DWORD done, total;
    int index;
  } boards[] = {{0, 100, 0}, {19, 100, 0}, {20, 100, 1}, {40, 100, 2}, {79, 100, 3}, {80, 100, 4},
                {100, 100, 4}, {250, 100, 4}, {5, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 4}};
  for (const auto& b : boards) EXPECT_EQ(BillboardIndexFor(b.done, b.total), b.index) << b.done << "/" << b.total;

  CGauge gauge;
  // The percentage is the way covered within the range: for 1..201 at 101 it is 100 * 100 / 200 =
  // 50. A range without width, 1..1, has no percentage and reports -1. The last row needs more
  // than 32 bits for its product.
  const struct {
    LONG lower, upper, position;
    int percent;
  } gauges[] = {{1, 1, 1, -1}, {1, 200, 200, 100}, {1, 201, 101, 50}, {0, 99, 0, 0}, {1, 0x7FFFFFFF, 0x7FFFFFFF, 100}};
  for (const auto& g : gauges) {
    gauge.SetRange(g.lower, g.upper);
    gauge.SetPosition(g.position, FALSE);
    EXPECT_EQ(gauge.Percent(), g.percent) << g.lower << ".." << g.upper << " at " << g.position;
  }
  gauge.SetRange(10, 20);
  gauge.SetPosition(50, FALSE);
  EXPECT_EQ(gauge.m_position, 20) << "limited to the range";

  // Centred horizontally, centre at a quarter; kept inside the reference.
  EXPECT_EQ(PlaceRelativeAxis(1, 2, 1000, 200), 400);
  // The centre goes to the given fraction of the reference: 800 * 3 / 4 = 600, less half of the
  // size 100, gives 550. The next row would start at 750 and is pulled back to 700 so that the end
  // fits. The row with 0/3 would start at -50, and the last one is larger than its reference at
  // -100; both start at 0.
  EXPECT_EQ(PlaceRelativeAxis(3, 4, 800, 100), 550);
  EXPECT_EQ(PlaceRelativeAxis(1, 1, 800, 100), 700);
  EXPECT_EQ(PlaceRelativeAxis(0, 3, 800, 100), 0);
  EXPECT_EQ(PlaceRelativeAxis(1, 2, 100, 300), 0);
}

TEST(CopyPieces, TextInsertsAndProgramManagerCommandLines) {
  EXPECT_EQ(std::string(InsertTexts("Cannot install  %1.\n%2 here", "Long", "Short")), "Cannot install  Long.\nShort here");
  // Only the numbered marks are replaced. Printf marks and a lone percent sign pass through, so a
  // text from outside may contain them.
  EXPECT_EQ(std::string(InsertTexts("%s stays, %d too, 100%", "x")), "%s stays, %d too, 100%");
  EXPECT_EQ(std::string(ProgmanCommandLine("C:\\TW\\tier.exe", "-a")), "C:\\TW\\tier.exe -a");
  // A space or a tab in the program's path brings the quotes. The space before the arguments is
  // written even when there are none, so the expected text ends in a blank.
  EXPECT_EQ(std::string(ProgmanCommandLine("C:\\Program Files\\tier.exe", "")), "\"C:\\Program Files\\tier.exe\" ");
  EXPECT_EQ(std::string(ProgmanCommandLine("C:\\a\tb\\t.exe", "x")), "\"C:\\a\tb\\t.exe\" x");
}

TEST_F(CopyTest, ReplaceDecisionPrefersVersionThenTime) {
  const std::string tests = RIG_TEST_DIR;
  const std::string newer = root_ + "\\newer.dll", older = root_ + "\\older.dll";
  CopyFileA((tests + "\\optwiz_version_a.dll").c_str(), newer.c_str(), FALSE);  // 2.1.0.0
  CopyFileA((tests + "\\optwiz_version_b.dll").c_str(), older.c_str(), FALSE);  // 2.0.9.9
  const std::string plainOld = root_ + "\\old.txt", plainNew = root_ + "\\new.txt";
  WriteFile(plainOld, "old");
  WriteFile(plainNew, "new");
  struct Case {
    const char* what;
    std::string existing, incoming;
    time_t existingTime, incomingTime;
    BOOL replace;
  } const cases[] = {
      {"higher version comes in", older, newer, 2000, 1000, TRUE},
      {"lower version stays out", newer, older, 1000, 2000, FALSE},
      {"same version, newer time", newer, newer, 1000, 1000, TRUE},
      {"versioned existing beats unversioned", newer, plainNew, 1000, 2000, FALSE},
      {"versioned incoming beats unversioned", plainOld, newer, 2000, 1000, TRUE},
      {"unversioned, equal times", plainOld, plainNew, 1500, 1500, TRUE},
      {"unversioned, newer incoming", plainOld, plainNew, 1500, 1600, TRUE},
      {"unversioned, older incoming", plainOld, plainNew, 1600, 1500, FALSE},
  };
  // The rows share four files, so each pass sets the times again and does not depend on the row
  // before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetTime(c.existing, c.existingTime);
    // When both names are the same file, a second call would overwrite the time just set. That row
    // therefore compares a file with itself, with equal version and equal time, and expects it to
    // be replaced.
    if (c.incoming != c.existing) SetTime(c.incoming, c.incomingTime);
    EXPECT_EQ(ShouldReplace(c.existing.c_str(), c.incoming.c_str()), c.replace);
  }
}

// Runs one archive through the engine twice. The first run covers destinations, keywords, trace
// records and counts; the second repeats it over the installed files with the product marked as
// already counted.
TEST_F(CopyTest, ArchiveEntriesGoToTheirDestinationsWithTraceRecordsAndCounts) {
  std::vector<NArchiveTest::ArchiveFile> files(4);
  for (auto& f : files) f.destinationId = 1;
  files[0].name = "ONE.TXT";
  files[0].data = Bytes("first file");
  files[0].method = NArchive::kMethodLzh;
  files[1].name = "skip.bin";
  files[1].data = Bytes(std::string(5000, 's'));
  // 0xFFFF is -1 in 16 bits, the destination of an entry that is not installed. Its 5000 bytes are
  // still part of the total, so the gauge can reach its end.
  files[1].destinationId = 0xFFFF;
  files[2].name = "tierview.dll";
  files[2].data = Bytes(std::string(9000, 't'));
  files[2].method = NArchive::kMethodDeflate;
  // The keywords form a list, and "shared" is found as one word of it. The entry after this one
  // has "Shared" with a capital and must not be counted.
  files[2].keywords = "common shared";
  files[3].name = "Shared.dat";
  files[3].data = Bytes("keyword in other case");
  files[3].keywords = "Shared";
  WriteArchive(files, "program.1");
  // The record's size of 1 has no part in the count below: the engine reports 14031 bytes, the sum
  // of the four entries.
  CSourceFile* src = AddSource("program.1", 1, 1);

  CProgramItem* item = new CProgramItem;
  // The key is in lower case while the entry is named ONE.TXT, so the engine has to find the item
  // whatever the case. It then writes the installed path into the item, and CreateProgramItems
  // relies on that path: an item without one gets no shortcut.
  item->m_key = "one.txt";
  item->m_itemName = "One";
  g_optwiz.profile->m_programItems.SetAt("one.txt", item);

  CCopyEngine engine(settings_, *g_optwiz.profile, NULL);
  engine.CopySourceFile(*src, trace_.c_str(), FALSE);
  EXPECT_FALSE(settings_.Aborted());
  EXPECT_EQ(engine.m_copiedTotal, 10u + 5000 + 9000 + 21) << "every entry counts, installed or not";
  EXPECT_EQ(ReadFile(target_ + "\\ONE.TXT"), "first file");
  EXPECT_FALSE(Exists(target_ + "\\skip.bin"));
  EXPECT_EQ(ReadFile(target_ + "\\tierview.dll"), std::string(9000, 't'));
  EXPECT_EQ(CountFiles(target_), 3) << "no temporary file is left";
  EXPECT_EQ(Record("ONE.TXT"), "1|1|0|0");
  EXPECT_EQ(Record("tierview.dll"), "1|1|0|1");
  EXPECT_EQ(Record("Shared.dat"), "1|1|0|0") << "the keyword is matched exactly";
  EXPECT_EQ(Record("skip.bin"), "<none>");
  EXPECT_EQ(std::string(item->m_path.GetText()), target_ + "\\ONE.TXT");
  bool present = false;
  EXPECT_EQ(SharedCount(target_ + "\\tierview.dll", &present), 1u);
  EXPECT_TRUE(present);
  SharedCount(target_ + "\\Shared.dat", &present);
  EXPECT_FALSE(present);

  // Again, with the product already counted: the same files are newer-or-equal
  // and replace themselves; the count is not raised a second time.
  CCopyEngine again(settings_, *g_optwiz.profile, NULL);
  // TRUE says the product is already counted. The files pass the replace decision as equals, so
  // the third field of the record turns to 1, while the shared count stays at 1.
  again.CopySourceFile(*src, trace_.c_str(), TRUE);
  EXPECT_EQ(Record("ONE.TXT"), "1|1|1|0");
  EXPECT_EQ(SharedCount(target_ + "\\tierview.dll", &present), 1u);
}

TEST_F(CopyTest, PlainFilesAndFilesAlreadyThere) {
  const std::string tests = RIG_TEST_DIR;
  // Only counted: never opened, even when nothing could open it.
  WriteFile(source_ + "\\counted.bin", std::string(700, 'c'));
  // Share mode 0 makes any other attempt to open the file fail while this handle is held. The
  // engine must therefore get its 700 bytes from the record alone. The handle is closed after that
  // call, so that TearDown can delete the file.
  HANDLE held = CreateFileA((source_ + "\\counted.bin").c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CSourceFile* counted = AddSource("counted.bin", 0, 700, -1);
  // A higher version already in place stays; its record says so.
  CreateDirectoryA((root_ + "\\home").c_str(), NULL);
  // CreateDirectoryA makes one level at a time, so the parent folder has to be made first. The
  // destination must exist here because a file is placed in it before the engine runs.
  CreateDirectoryA(target_.c_str(), NULL);
  CopyFileA((tests + "\\optwiz_version_a.dll").c_str(), (target_ + "\\tierstamp.dll").c_str(), FALSE);
  CopyFileA((tests + "\\optwiz_version_b.dll").c_str(), (source_ + "\\tierstamp.dll").c_str(), FALSE);
  CSourceFile* stamp = AddSource("tierstamp.dll", 0, 1);
  WriteFile(source_ + "\\readme.txt", "plain text");
  CSourceFile* readme = AddSource("readme.txt", 0, 10);

  CCopyEngine engine(settings_, *g_optwiz.profile, NULL);
  engine.CopySourceFile(*counted, trace_.c_str(), FALSE);
  EXPECT_EQ(engine.m_copiedTotal, 700u);
  CloseHandle(held);
  engine.CopySourceFile(*stamp, trace_.c_str(), FALSE);
  engine.CopySourceFile(*readme, trace_.c_str(), FALSE);
  EXPECT_FALSE(settings_.Aborted());
  EXPECT_EQ(ReadFile(target_ + "\\tierstamp.dll"), ReadFile(tests + "\\optwiz_version_a.dll"));
  EXPECT_EQ(Record("tierstamp.dll"), "1|0|0|0");
  EXPECT_EQ(ReadFile(target_ + "\\readme.txt"), "plain text");
  EXPECT_EQ(Record("readme.txt"), "1|1|0|0");
  EXPECT_EQ(CountFiles(target_), 2) << "the refused copy's temporary file is deleted";
}

// Each file holds 290 bytes while the records say 10, 5000 and 290. The record's size must neither
// cut the copy short nor make the engine wait for more, and the total is 870, the bytes really
// copied.
TEST_F(CopyTest, PlainFilesAreCopiedWholeWhateverSizeTheirRecordNames) {
  const std::string text(290, 'p');
  WriteFile(source_ + "\\short.txt", text);
  WriteFile(source_ + "\\long.txt", text);
  WriteFile(source_ + "\\exact.txt", text);
  CSourceFile* under = AddSource("short.txt", 0, 10);
  CSourceFile* over = AddSource("long.txt", 0, 5000);
  CSourceFile* exact = AddSource("exact.txt", 0, 290);
  int errors = 0;
  DialogAnswerer answerer([&](HWND dialog) {
    if (DialogAnswerer::TextOf(dialog) != "Setup Error") return false;
    ++errors;
    // Cancel is pressed so that an unexpected error box cannot hold up the run; the count of
    // errors then makes the test fail.
    DialogAnswerer::Press(dialog, IDCANCEL);
    return true;
  });
  CCopyEngine engine(settings_, *g_optwiz.profile, NULL);
  for (CSourceFile* f : {under, over, exact}) engine.CopySourceFile(*f, trace_.c_str(), FALSE);
  EXPECT_EQ(errors, 0) << "a record larger than its file is no error";
  EXPECT_FALSE(settings_.Aborted());
  for (const char* name : {"short.txt", "long.txt", "exact.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(target_ + "\\" + name), text);
    EXPECT_EQ(Record(name), "1|1|0|0");
  }
  EXPECT_EQ(engine.m_copiedTotal, 3u * 290) << "the gauge advances by what was copied";
}

TEST_F(CopyTest, NoTemporaryFileStaysBehind) {
  // A damaged entry (its data does not match its checksum) and a read-only
  // entry that loses to a newer file already there: neither leaves its
  // temporary file in the destination folder.
  CreateDirectoryA((root_ + "\\home").c_str(), NULL);
  CreateDirectoryA(target_.c_str(), NULL);
  WriteFile(target_ + "\\kept.txt", "newer, kept");
  // Neither copy of kept.txt has a version, so the time decides: 2000000000 here against
  // 1000000000 in the archive keeps the file in place.
  SetTime(target_ + "\\kept.txt", 2000000000);
  std::vector<NArchiveTest::ArchiveFile> files(3);
  for (auto& f : files) f.destinationId = 1;
  // The entry stores the address of this vector, so it has to live until the archives are written.
  const std::vector<uint8_t> wrong = Bytes("not the data the checksum was made for");
  files[0].name = "damaged.txt";
  files[0].data = Bytes("the data the checksum was made from");
  // The attribute matters to the cleanup: Windows refuses to delete a read-only file, so the
  // engine has to clear the attribute before it can remove its temporary file.
  files[0].attributes = 0x21;  // read-only
  files[0].packedOverride = &wrong;
  files[1].name = "kept.txt";
  files[1].data = Bytes("older copy");
  files[1].attributes = 0x21;
  files[1].modificationTime = 1000000000;
  files[2].name = "fine.txt";
  files[2].data = Bytes("fine");
  WriteArchive(files, "mixed.1");
  CSourceFile* damaged = AddSource("mixed.1", 1, 1);
  // An error ends the work on its source file even when the user continues, so the entries behind
  // the damaged one are not reached there. A second archive with just those two entries lets them
  // be tested.
  std::vector<NArchiveTest::ArchiveFile> second(files.begin() + 1, files.end());
  WriteArchive(second, "rest.1");
  CSourceFile* rest = AddSource("rest.1", 1, 1);
  int errors = 0;
  DialogAnswerer answerer([&](HWND dialog) {
    if (DialogAnswerer::TextOf(dialog) != "Setup Error") return false;
    ++errors;
    DialogAnswerer::Press(dialog, IDOK);  // Continue Operation
    return true;
  });
  // Someone answers the error: unattended, the copy would stop at it.
  tagSETUP_INFO interactive = info_;
  interactive.bBatchOperation = FALSE;
  CSettings settings(&interactive, 0);
  CCopyEngine engine(settings, *g_optwiz.profile, NULL);
  engine.CopySourceFile(*damaged, trace_.c_str(), FALSE);
  engine.CopySourceFile(*rest, trace_.c_str(), FALSE);
  EXPECT_EQ(errors, 1) << "the damaged entry is reported";
  EXPECT_EQ(ReadFile(target_ + "\\kept.txt"), "newer, kept");
  EXPECT_EQ(Record("kept.txt"), "1|0|0|0");
  EXPECT_EQ(ReadFile(target_ + "\\fine.txt"), "fine");
  EXPECT_EQ(CountFiles(target_), 2) << "kept.txt and fine.txt only";
}

// The names differ in letter case, extension, a blank before the extension and trailing dots,
// since Windows ignores all of these when it looks for a device. A refused entry is skipped
// without an error: the copy is not aborted and the entry behind them is still installed.
TEST_F(CopyTest, DeviceNamesAreNoFileNames) {
  // Windows opens a device for these names, whatever folder and extension:
  // such an entry is refused as "." is, before anything is written. (The
  // serial ones are left to the name table: Wine's ports can block a test.)
  const char* const devices[] = {"CON", "nul.txt", "prn .log", "lpt9.dat", "NUL..."};
  std::vector<NArchiveTest::ArchiveFile> files;
  for (const char* name : devices) {
    NArchiveTest::ArchiveFile f;
    f.name = name;
    f.data = Bytes(std::string("into ") + name);
    f.destinationId = 1;
    files.push_back(f);
  }
  NArchiveTest::ArchiveFile fine;
  // The name begins with the letters of a device but is a different word, so it shows that the
  // whole name before the extension is compared and not just its start.
  fine.name = "console.txt";
  fine.data = Bytes("a file");
  fine.destinationId = 1;
  files.push_back(fine);
  WriteArchive(files, "devices.1");
  CSourceFile* src = AddSource("devices.1", 1, 1);
  CCopyEngine engine(settings_, *g_optwiz.profile, NULL);
  engine.CopySourceFile(*src, trace_.c_str(), FALSE);
  EXPECT_FALSE(settings_.Aborted());
  EXPECT_EQ(ReadFile(target_ + "\\console.txt"), "a file");
  EXPECT_EQ(CountFiles(target_), 1) << "no temporary file stays for a device name";
  for (const char* name : devices) EXPECT_EQ(Record(name), "<none>") << name;
  // A file that cannot be put in place at once may be left for the next restart instead, so the
  // folder's listing alone would not prove that nothing was kept.
  EXPECT_FALSE(RenameScheduledUnder(target_)) << "nothing waits for the restart";
}

// Runs the same failure three times: unattended, continued and cancelled. In each pass the failed
// file is named in the log and in the status file; the dialog and the abort depend on who answers.
TEST_F(CopyTest, AFileThatCannotBePutInPlaceIsACopyError) {
  // Windows refuses a '?' in a file name: the entry extracts under its
  // temporary name and then cannot be renamed to its own.
  const std::string log = root_ + "\\setup.log", mif = root_ + "\\status.mif";
  std::vector<NArchiveTest::ArchiveFile> files(2);
  files[0].name = "what?.txt";
  files[0].data = Bytes("never in place");
  files[0].destinationId = 1;
  files[1].name = "later.txt";
  files[1].data = Bytes("after it");
  files[1].destinationId = 1;
  WriteArchive(files, "unnamed.1");
  CSourceFile* src = AddSource("unnamed.1", 1, 1);
  // pressed 0: unattended, where nobody answers and the copy stops.
  for (int pressed : {0, IDOK, IDCANCEL}) {
    SCOPED_TRACE(pressed);
    // Log, trace file and target folder are removed before each pass, so that a line or file from
    // the pass before cannot satisfy the checks below.
    DeleteFileA(log.c_str());
    DeleteFileA(trace_.c_str());
    RemoveTree(target_);
    tagSETUP_INFO info = info_;
    info.bBatchOperation = pressed == 0;
    info.bMIF = TRUE;
    strcpy(info.szLogFile, log.c_str());
    strcpy(info.szMIFFile, mif.c_str());
    CSettings settings(&info, 0);
    ASSERT_TRUE(CMIF::Create(mif.c_str(), 1));
    DialogAnswerer answerer([&](HWND dialog) {
      if (DialogAnswerer::TextOf(dialog) != "Setup Error") return false;
      DialogAnswerer::Press(dialog, pressed);
      return true;
    });
    CCopyEngine engine(settings, *g_optwiz.profile, NULL);
    engine.CopySourceFile(*src, trace_.c_str(), FALSE);
    // Comparing with 0 turns the BOOL into a bool before it is matched. Unattended and Cancel both
    // abort; with Continue the copy goes on.
    EXPECT_EQ(settings.Aborted() != 0, pressed != IDOK) << "the copy-error road: only Continue Operation goes on";
    const std::vector<std::vector<std::string>> all = answerer.Texts();
    if (pressed == 0) {
      EXPECT_TRUE(all.empty()) << "no dialog while unattended";
    } else {
      ASSERT_EQ(all.size(), 1u) << "one error dialog";
      EXPECT_NE(std::find(all[0].begin(), all[0].end(), "Cannot install files from 'unnamed.1':"), all[0].end());
      EXPECT_NE(std::find(all[0].begin(), all[0].end(), "Continue Operation"), all[0].end());
    }
    // The log names the full path of the file that failed, while the dialog above names the source
    // file it came from. This line is expected in the log in all three passes, answered or not.
    const std::string line = "Cannot install the file '" + target_ + "\\what?.txt':";
    EXPECT_NE(ReadFile(log).find(line), std::string::npos) << ReadFile(log);
    const std::string status = ReadFile(mif);
    EXPECT_NE(status.find("Value = \"FAILED\""), std::string::npos) << status;
    EXPECT_NE(status.find(line), std::string::npos) << status;
    EXPECT_EQ(Record("what?.txt"), "<none>");
    EXPECT_EQ(CountFiles(target_), 0) << "no temporary file stays; Continue skips the rest of the source file";
  }
}

// The limit is 3 * 1024 * 1024 = 3145728 bytes: exactly that much is enough and one byte less is
// not. Below it an unattended setup stops, while a user may choose to go on.
TEST_F(CopyTest, FreeSpaceCheckStopsBelowThreeMegabytes) {
  const std::string log = root_ + "\\setup.log", mif = root_ + "\\status.mif";
  strcpy(info_.szLogFile, log.c_str());
  strcpy(info_.szMIFFile, mif.c_str());
  info_.bMIF = TRUE;
  // A press of 0 means that no dialog is expected. The row with 0xFFFFFFFF guards the unsigned
  // comparison, because as a signed number it would be -1 and count as too little.
  struct Case {
    DWORD freeSpace;
    BOOL batch;
    int press;  // in the disk-space dialog
    BOOL goesOn;
  } const cases[] = {
      {3145727, TRUE, 0, FALSE}, {3145728, TRUE, 0, TRUE}, {0, TRUE, 0, FALSE},
      {3145727, FALSE, IDOK, TRUE}, {3145727, FALSE, IDCANCEL, FALSE}, {0xFFFFFFFF, FALSE, 0, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freeSpace << (c.batch ? " unattended" : " interactive"));
    DeleteFileA(log.c_str());
    info_.bBatchOperation = c.batch;
    // A new object is built for each row, after the file names and the batch flag have been set in
    // info_.
    CSettings settings(&info_, 0);
    ASSERT_TRUE(CMIF::Create(mif.c_str(), 1));
    int dialogs = 0;
    DialogAnswerer answerer([&](HWND dialog) {
      if (DialogAnswerer::TextOf(dialog) != "Setup Warning") return false;
      ++dialogs;
      DialogAnswerer::Press(dialog, c.press);
      return true;
    });
    CCopyEngine engine(settings, *g_optwiz.profile, NULL);
    EXPECT_EQ(engine.CheckFreeSpace(c.freeSpace), c.goesOn);
    EXPECT_EQ(dialogs, c.press != 0 ? 1 : 0);
    // Only a stop without a user is written to the log and the status file. When somebody answered
    // the dialog, both stay free of the failure, whichever button was pressed.
    const bool reported = c.batch && !c.goesOn;
    EXPECT_EQ(ReadFile(log).find("not enough free disk space") != std::string::npos, reported) << ReadFile(log);
    const std::string status = ReadFile(mif);
    EXPECT_EQ(status.find("Value = \"FAILED\"") != std::string::npos, reported) << status;
    EXPECT_EQ(status.find("SUCCESS"), std::string::npos) << status;
  }
}

// The gauge works with signed 32-bit positions, so a total of 0x80000000 bytes passed directly
// would become negative. The engine is told the total first, and GaugeUnits then converts byte
// counts to a scale that fits.
TEST(CopyGauge, TotalsAboveTwoGigabytesKeepAPositiveRange) {
  tagSETUP_INFO info = BatchSetup();
  CSettings settings(&info, 0);
  CInstallProfile profile;
  const ULONGLONG totals[] = {1000, 0x7FFFFFFFull, 0x80000000ull, 3000000000ull, 0xFFFFFFFFull, 6000000000ull};
  for (ULONGLONG total : totals) {
    SCOPED_TRACE(total);
    CCopyEngine engine(settings, profile, NULL);
    engine.SetGaugeTotal(total);
    CGauge gauge;
    gauge.SetRange(1, engine.GaugeUnits(total));
    EXPECT_GT(gauge.m_upper, 1);
    gauge.SetPosition(engine.GaugeUnits(total / 2), FALSE);
    // One percent of tolerance is needed because the range starts at 1 and whole numbers are cut:
    // with a total of 1000, position 500 gives 499 * 100 / 999 = 49.
    EXPECT_NEAR(gauge.Percent(), 50, 1) << gauge.m_upper;
    gauge.SetPosition(engine.GaugeUnits(total), FALSE);
    EXPECT_EQ(gauge.Percent(), 100);
  }
}

TEST(OptionVersion, LongStampsAreReadWhole) {
  // A stamp library may hold texts up to 255 bytes; the version value reads them.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "optwiz_stamp\\";
  CreateDirectoryA(folder.c_str(), NULL);
  // The library is copied under the name migstamp.dll because the function gets only a folder and
  // looks for that name in it. The folder is passed with its closing backslash.
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\relstamp_longstamp.dll", (folder + "migstamp.dll").c_str(), FALSE));
  // Three numbers are packed into one value: 2001 in the upper 16 bits, 9 in the next 8 and 1 in
  // the lowest 8, which makes 131139841.
  EXPECT_EQ(OptionVersionValue(folder.c_str()), (2001u << 16) | (9u << 8) | 1u);
  DeleteFileA((folder + "migstamp.dll").c_str());
  RemoveDirectoryA(folder.c_str());
}

// For the system destination an older copy may lie in the Windows folder. The engine compares with
// that copy, installs into the system folder, deletes the old one and records a replacement,
// although nothing was there under the new path.
TEST_F(CopyTest, SystemDestinationComparesTheWindowsFolderCopy) {
  const std::string name = "optwiz_copy_sys.dat";
  const std::string inWindows = Windows() + "\\" + name, inSystem = System() + "\\" + name;
  DeleteFileA(inSystem.c_str());
  WriteFile(inWindows, "old copy in the Windows folder");
  SetTime(inWindows, 1000);
  std::vector<NArchiveTest::ArchiveFile> files(1);
  files[0].name = name;
  files[0].data = Bytes("new copy");
  // The id is negative but the archive stores 16 unsigned bits, so -3 is written as 65533. The
  // trace record shows it as -3 again.
  files[0].destinationId = static_cast<uint16_t>(-3);
  files[0].modificationTime = 2000;
  WriteArchive(files, "system.1");
  CSourceFile* src = AddSource("system.1", 1, 8);

  CCopyEngine engine(settings_, *g_optwiz.profile, NULL);
  engine.CopySourceFile(*src, trace_.c_str(), FALSE);
  EXPECT_FALSE(Exists(inWindows)) << "the replaced copy goes";
  EXPECT_EQ(ReadFile(inSystem), "new copy");
  EXPECT_EQ(Record(name), "-3|1|1|0");
  bool present = false;
  EXPECT_EQ(SharedCount(inSystem, &present), 1u) << "a system-folder file is counted even when not shared";
  // This file and its count lie outside the test's own folder, so TearDown does not reach them and
  // they are removed here.
  DeleteFileA(inSystem.c_str());
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0,
                    KEY_ALL_ACCESS, &key) == 0) {
    RegDeleteValueA(key, inSystem.c_str());
    RegCloseKey(key);
  }
}

// The first volume is on the media and the others are in another folder. The engine has to ask for
// data.2 in the middle of an entry, go on with the same data stream from the folder typed in, and
// still install the entry that follows.
TEST_F(CopyTest, MissingVolumeIsAskedForAndTheNewFolderStays) {
  std::vector<NArchiveTest::ArchiveFile> files(2);
  for (auto& f : files) f.destinationId = 1;
  files[0].name = "big.bin";
  files[0].data = Bytes(std::string(12000, 'b'));
  files[1].name = "after.txt";
  files[1].data = Bytes("after the volume change");
  const std::string elsewhere = root_ + "\\cd2";
  CreateDirectoryA(elsewhere.c_str(), NULL);
  auto volumes = NArchiveTest::WriteArchive(files, "data.1", 5000);
  // This has to stop the test if it fails: the range from begin() + 1 below needs at least one
  // volume, and without a second one no prompt would come.
  ASSERT_GE(volumes.size(), 2u);
  NArchiveTest::WriteVolumes({volumes[0]}, source_);
  std::vector<NArchiveTest::Volume> rest(volumes.begin() + 1, volumes.end());
  NArchiveTest::WriteVolumes(rest, elsewhere);
  CSourceFile* src = AddSource("data.1", 1, 12023);

  DialogAnswerer answerer([&](HWND dialog) {
    if (DialogAnswerer::TextOf(dialog) != "Insert CD") return false;
    SetDlgItemTextA(dialog, 1001, elsewhere.c_str());
    DialogAnswerer::Press(dialog, IDOK);
    return true;
  });
  tagSETUP_INFO interactive = info_;
  interactive.bBatchOperation = FALSE;
  CSettings settings(&interactive, 0);
  CCopyEngine engine(settings, *g_optwiz.profile, NULL);
  // NULL for the trace file means that no records are kept; the files are installed all the same.
  engine.CopySourceFile(*src, NULL, FALSE);
  EXPECT_FALSE(settings.Aborted());
  EXPECT_EQ(ReadFile(target_ + "\\big.bin"), std::string(12000, 'b'));
  EXPECT_EQ(ReadFile(target_ + "\\after.txt"), "after the volume change");
  // The folder was typed without a closing backslash and is stored with one. It becomes the source
  // folder for what is copied later, too.
  EXPECT_EQ(std::string(g_optwiz.sourceFolder.GetText()), elsewhere + "\\");
  const std::vector<std::vector<std::string>> all = answerer.Texts();
  ASSERT_GE(all.size(), 1u);
  bool named = false;
  for (const std::string& t : all[0]) named = named || t.find("'data.2'") != std::string::npos;
  EXPECT_TRUE(named) << "the prompt names the volume it looks for";
}

// Unattended (a pushed setup), nobody would answer the prompt: the copy fails
// at once and the log says which file was missing.
TEST_F(CopyTest, MissingVolumeUnattendedFailsTheCopyWithoutAPrompt) {
  std::vector<NArchiveTest::ArchiveFile> files(1);
  files[0].name = "big.bin";
  files[0].data = Bytes(std::string(12000, 'b'));
  files[0].destinationId = 1;
  auto volumes = NArchiveTest::WriteArchive(files, "data.1", 5000);
  ASSERT_GE(volumes.size(), 2u);
  NArchiveTest::WriteVolumes({volumes[0]}, source_);
  CSourceFile* src = AddSource("data.1", 1, 12023);
  const std::string log = root_ + "\\setup.log";
  strcpy(info_.szLogFile, log.c_str());
  CSettings settings(&info_, 0);
  // This answerer presses nothing and is there to note any dialog that appears.
  DialogAnswerer answerer([&](HWND) { return false; });
  CCopyEngine engine(settings, *g_optwiz.profile, NULL);
  engine.CopySourceFile(*src, NULL, FALSE);
  EXPECT_TRUE(settings.Aborted());
  EXPECT_TRUE(answerer.Texts().empty()) << "no dialog while unattended";
  // The message names the second volume with its full path, not the data.1 of the source record,
  // so the log tells which file has to be supplied.
  EXPECT_NE(ReadFile(log).find("Cannot install files from '" + source_ + "\\data.2':"), std::string::npos)
      << ReadFile(log);
  EXPECT_EQ(std::string(g_optwiz.sourceFolder.GetText()), source_ + "\\") << "the source folder stays";
}

// Three dialog states are played through in order: Insert CD, the folder chooser opened from it,
// and Insert CD again with the chosen folder in its edit.
TEST_F(CopyTest, InsertDiskBrowsePutsTheChosenFolderIntoTheEdit) {
  const std::string media = root_ + "\\cd3";
  CreateDirectoryA(media.c_str(), NULL);
  WriteFile(media + "\\wanted.bin", "found");
  std::string shownPath, editAfter;
  int step = 0;
  DialogAnswerer answerer([&](HWND dialog) {
    const std::string title = DialogAnswerer::TextOf(dialog);
    // The same prompt is met twice. The step number tells the two apart; without it the answerer
    // would press Browse again after the chooser closed.
    if (title == "Insert CD" && step == 0) {
      SetDlgItemTextA(dialog, 1001, (root_ + "\\").c_str());
      DialogAnswerer::Press(dialog, 3);
      step = 1;
      return true;
    }
    if (title == "Choose Directory" && step == 1) {
      SetDlgItemTextA(dialog, 1003, "cd3");
      // The shown path is read after a short wait, so that the chooser has time to follow the text
      // just entered.
      Sleep(200);
      char text[MAX_PATH] = "";
      GetDlgItemTextA(dialog, 1002, text, sizeof text);
      shownPath = text;
      // The click is posted and not sent, so the answerer returns at once and is not held up while
      // the dialog handles the button.
      PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
      step = 2;
      return true;
    }
    if (title == "Insert CD" && step == 2) {
      char text[MAX_PATH] = "";
      GetDlgItemTextA(dialog, 1001, text, sizeof text);
      editAfter = text;
      DialogAnswerer::Press(dialog, IDOK);
      step = 3;
      return true;
    }
    return false;
  });
  CInsertDiskDialog dialog("C:\\NOSUCH\\", "wanted.bin");
  EXPECT_EQ(dialog.DoModal(), IDOK) << "the folder chosen holds the file";
  EXPECT_EQ(step, 3);
  // The old-style dialog shows its folder in lower case.
  const std::string chosen = root_ + "\\cd3\\";
  EXPECT_EQ(lstrcmpiA(shownPath.c_str(), chosen.c_str()), 0) << shownPath << ": the chooser shows what it returns";
  EXPECT_EQ(lstrcmpiA(editAfter.c_str(), chosen.c_str()), 0) << editAfter;
  EXPECT_EQ(lstrcmpiA(dialog.m_folder, chosen.c_str()), 0) << "OK keeps the folder typed or chosen";
}

// A file that is no archive fails when it is opened, before any entry is known. The user is asked
// whether to go on; an unattended setup stops and writes the same message to its log.
TEST_F(CopyTest, DamagedArchiveAsksWhetherToGoOnUnlessUnattended) {
  WriteFile(source_ + "\\broken.1", "not an archive at all");
  CSourceFile* src = AddSource("broken.1", 1, 21);
  const std::string log = root_ + "\\setup.log";
  // pressed 0: unattended, where nobody answers and the copy stops.
  for (int pressed : {IDOK, IDCANCEL, 0}) {
    SCOPED_TRACE(pressed);
    DeleteFileA(log.c_str());
    tagSETUP_INFO info = info_;
    info.bBatchOperation = pressed == 0;
    strcpy(info.szLogFile, log.c_str());
    CSettings settings(&info, 0);
    DialogAnswerer answerer([&](HWND dialog) {
      if (DialogAnswerer::TextOf(dialog) != "Setup Error") return false;
      DialogAnswerer::Press(dialog, pressed);
      return true;
    });
    CCopyEngine engine(settings, *g_optwiz.profile, NULL);
    engine.CopySourceFile(*src, NULL, FALSE);
    EXPECT_EQ(settings.Aborted() != 0, pressed != IDOK) << "Cancel Operation stops the copy";
    const std::vector<std::vector<std::string>> all = answerer.Texts();
    if (pressed == 0) {
      EXPECT_TRUE(all.empty()) << "no dialog while unattended";
      EXPECT_NE(ReadFile(log).find("Cannot install files from 'broken.1':"), std::string::npos) << ReadFile(log);
      continue;
    }
    // This differs from an entry that cannot be put in place: there the log gets its line even
    // when a dialog is shown.
    EXPECT_EQ(ReadFile(log).find("Cannot install files"), std::string::npos) << "shown, not logged";
    ASSERT_EQ(all.size(), 1u) << "one error dialog";
    const std::vector<std::string>& texts = all[0];
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cannot install files from 'broken.1':"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Continue Operation"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cancel Operation"), texts.end());
  }
}

// Links are created for the items with a path, and the removal is then done in two calls. The
// first takes Tier Desk and leaves Siren Panel; the second takes Siren Panel, and only then does
// the folder go, because it is empty.
TEST_F(CopyTest, ShortcutsForHandledItemsOnlyAndRemovalKeepsTheOthers) {
  // The checks below look for .LNK files in the Programs folder, which exist with the newer shell
  // only and not with Program Manager groups.
  ASSERT_TRUE(IsNewShell());
  CProgramItemMap& items = g_optwiz.profile->m_programItems;
  const struct {
    const char* key;
    const char* name;
    const char* path;
  } defs[] = {{"tierdesk.exe", "Tier Desk", "C:\\TW\\tierdesk.exe"},
              {"sirenpanel.exe", "Siren Panel", "C:\\TW\\sirenpanel.exe"},
              {"never.exe", "Never Copied", ""}};
  for (const auto& d : defs) {
    CProgramItem* p = new CProgramItem;
    p->m_key = d.key;
    p->m_itemName = d.name;
    p->m_path = d.path;
    items.SetAt(d.key, p);
  }
  const char kGroup[] = "Optwiz Copy Test Group";
  CreateProgramItems(items, kGroup, FALSE, "C:\\TW");
  CShellFolder shell;
  ASSERT_TRUE(shell.Init());
  const std::string group = std::string(shell.m_programs) + "\\" + kGroup;
  EXPECT_TRUE(Exists(group + "\\Tier Desk.LNK"));
  EXPECT_TRUE(Exists(group + "\\Siren Panel.LNK"));
  EXPECT_FALSE(Exists(group + "\\Never Copied.LNK")) << "an item whose program was not handled";

  RemoveProgramItems(items, kGroup, TRUE, FALSE, FALSE);
  EXPECT_FALSE(Exists(group + "\\Tier Desk.LNK"));
  EXPECT_TRUE(Exists(group + "\\Siren Panel.LNK"));
  EXPECT_TRUE(Exists(group)) << "a group that still holds a link stays";
  RemoveProgramItems(items, kGroup, FALSE, TRUE, FALSE);
  EXPECT_FALSE(Exists(group)) << "an empty group goes";
}

// A host started from a network folder: its program folder (the setup media's
// source and the libraries beside it) is the share's folder. Wine 8 cannot
// start a program from \\SERVER\SHARE as Windows names it, so the module path
// Windows gives is handed to this program's GetModuleFileNameA.
typedef DWORD(WINAPI* ModuleNameProc)(HMODULE, LPSTR, DWORD);
// Holds the real function while the replacement is installed, so that HostOnAShare can pass on the
// calls it does not answer itself.
ModuleNameProc g_moduleName = nullptr;

DWORD WINAPI HostOnAShare(HMODULE module, LPSTR out, DWORD size) {
  const char kPath[] = "\\\\MEDIASRV\\KLV\\DISK1\\opthost.exe";
  // Only NULL, which means the host program, gets the share's path. A query for a particular
  // library is answered by the real function.
  if (module != NULL) return g_moduleName(module, out, size);
  // The size of the array includes the terminator, so a buffer that could not hold it is refused
  // with 0. On success the length is returned without the terminator, as Windows does.
  if (size < sizeof kPath) return 0;
  memcpy(out, kPath, sizeof kPath);
  return sizeof kPath - 1;
}

TEST(ProgramFolder, AHostOnAShareKeepsTheSharesFolder) {
  HMODULE self = GetModuleHandleA(NULL);
  void* previous = rig::ReplaceImport(self, "kernel32.dll", "GetModuleFileNameA", (void*)HostOnAShare);
  ASSERT_NE(previous, nullptr);
  g_moduleName = reinterpret_cast<ModuleNameProc>(previous);
  CString folder = ProgramFolder();
  // The real function is put back before the result is checked, so the later tests in this process
  // see the true module path again.
  rig::ReplaceImport(self, "kernel32.dll", "GetModuleFileNameA", previous);
  EXPECT_STREQ(folder, "\\\\MEDIASRV\\KLV\\DISK1\\");
}

TEST(ProgramItemNames, OnlyPlainNamesBecomeLinksAndProgramManagerTexts) {
  // The two rules are independent. A link name becomes a file name, so separators, colons,
  // wildcards, quotes, control characters, trailing dots and an empty text are refused. A Program
  // Manager text is placed in a command, so parentheses, brackets, commas, quotes and control
  // characters are refused instead. "one,two" can therefore be a link but no command text, and
  // "sub/item" the reverse.
  const struct {
    const char* name;
    BOOL link, progman;
  } cases[] = {
      {"Tier Desk", TRUE, TRUE},          {"Tier Desk (admin)", TRUE, FALSE}, {"..\\..\\Startup\\Evil", FALSE, TRUE},
      {"sub/item", FALSE, TRUE},          {"C:item", FALSE, TRUE},            {"..", FALSE, TRUE},
      {".", FALSE, TRUE},                 {"trailing.", FALSE, TRUE},         {"", FALSE, TRUE},
      {"a\"b", FALSE, FALSE},            {"x)][DeleteGroup(y", TRUE, FALSE}, {"one,two", TRUE, FALSE},
      {"tab\there", FALSE, FALSE},       {"wild*", FALSE, TRUE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLinkName(c.name), c.link) << c.name;
    EXPECT_EQ(IsProgmanText(c.name), c.progman) << c.name;
  }
}

TEST_F(CopyTest, ItemNamesFromTheProfileStayInsideTheGroupFolder) {
  ASSERT_TRUE(IsNewShell());
  CShellFolder shell;
  ASSERT_TRUE(shell.Init());
  const char kGroup[] = "Optwiz Names Group";
  const std::string programs = shell.m_programs, group = programs + "\\" + kGroup;
  // At 220 characters the name is acceptable by itself, but together with the Programs folder and
  // the group it exceeds MAX_PATH.
  const std::string longName(220, 'n');
  CProgramItemMap& items = g_optwiz.profile->m_programItems;
  const char* names[] = {"Fine", "..\\Escaped", "..\\..\\Higher", "sub\\Inner", "..", ""};
  int n = 0;
  auto add = [&](const std::string& name) {
    CProgramItem* p = new CProgramItem;
    // The counter gives each item its own key, so none replaces another in the map. All get a path
    // as well, which leaves the name as the one reason for a missing link.
    p->m_key.Format("item%d.exe", n++);
    p->m_itemName = name.c_str();
    p->m_path = "C:\\TW\\tool.exe";
    items.SetAt(p->m_key, p);
  };
  for (const char* name : names) add(name);
  add(longName);
  CreateProgramItems(items, kGroup, FALSE, "C:\\TW");
  EXPECT_TRUE(Exists(group + "\\Fine.LNK"));
  EXPECT_EQ(CountFiles(group), 1) << "no other name made a link in the group, cut or not";
  EXPECT_FALSE(Exists(programs + "\\Escaped.LNK"));
  EXPECT_FALSE(Exists(programs + "\\..\\Higher.LNK"));
  EXPECT_FALSE(Exists(programs + "\\..LNK"));

  // Removal follows the same rule: a name leading out of the group deletes nothing.
  WriteFile(programs + "\\Victim.LNK", "someone else's");
  // This call removes the link "Fine" and the emptied group. The item added next leads to a file
  // one level up; Windows resolves ".." in the text of a path, so that file could be reached even
  // with the group already gone.
  RemoveProgramItems(items, kGroup, TRUE, TRUE, FALSE);
  CProgramItem* victim = new CProgramItem;
  victim->m_key = "victim.exe";
  victim->m_itemName = "..\\Victim";
  victim->m_path = "C:\\TW\\victim.exe";
  items.SetAt("victim.exe", victim);
  RemoveProgramItems(items, kGroup, TRUE, TRUE, FALSE);
  EXPECT_TRUE(Exists(programs + "\\Victim.LNK"));
  // The file lies in the real Programs folder, outside the test's own, so it has to be deleted by
  // hand.
  DeleteFileA((programs + "\\Victim.LNK").c_str());
  EXPECT_FALSE(Exists(group)) << "the group's own link went, and with it the empty group";
}

}  // namespace

namespace {

TEST(RemovalAnimation, TheAnimateControlOpensAndPlaysTheLibrarysAnimation) {
  // The animation class is not registered by default; without this step CreateWindowExA would
  // fail.
  INITCOMMONCONTROLSEX init = {sizeof init, ICC_ANIMATE_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&init));
  HWND animation = CreateWindowExA(0, ANIMATE_CLASSA, "", WS_POPUP | ACS_CENTER | ACS_TRANSPARENT, 0, 0, 200, 40, NULL,
                                   NULL, GetModuleHandleA(NULL), NULL);
  ASSERT_NE(animation, nullptr);
  EXPECT_TRUE(SendMessageA(animation, ACM_OPENA, reinterpret_cast<WPARAM>(GetModuleHandleA(NULL)),
                           reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(130))));
  // Plays from frame 0 to the last one, which -1 stands for, and repeats until stopped, the
  // meaning of -1 as the count.
  EXPECT_TRUE(SendMessageA(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, -1)));
  EXPECT_TRUE(SendMessageA(animation, ACM_STOP, 0, 0));
  EXPECT_FALSE(SendMessageA(animation, ACM_OPENA, reinterpret_cast<WPARAM>(GetModuleHandleA(NULL)),
                            reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(131))))
      << "a missing resource is refused, so the check above means something";
  DestroyWindow(animation);
}

// A dialog template in memory: a caption and push buttons with the given ids.
std::vector<WORD> ButtonsTemplate(const char* caption, const std::vector<std::pair<int, const char*>>& buttons) {
  std::vector<WORD> t;
  // The low word goes first, which is how a DWORD lies in memory on Windows, since the template is
  // read as one block.
  auto dword = [&](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  auto text = [&](const char* s) {
    for (; *s; ++s) t.push_back(static_cast<WORD>(*s));
    t.push_back(0);
  };
  // The style has no DS_SETFONT, so Windows expects no font fields after the caption and the items
  // can follow directly.
  dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE);
  dword(0);
  // This count has to equal the number of items written below, because Windows reads that many
  // from the block.
  t.push_back(static_cast<WORD>(buttons.size()));
  for (int v : {0, 0, 160, 60}) t.push_back(static_cast<WORD>(v));
  t.push_back(0);  // no menu
  t.push_back(0);  // standard class
  text(caption);
  int x = 10;
  for (const auto& b : buttons) {
    // With the caption "Yes or No" the header takes 21 words, so one zero is added and the first
    // item starts at word 22. Without it Windows would read the item from the wrong place.
    if (t.size() % 2) t.push_back(0);  // items start on a DWORD
    dword(WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON);
    dword(0);
    for (int v : {x, 30, 50, 14, b.first}) t.push_back(static_cast<WORD>(v));
    // 0xFFFF announces that the next word is the number of a built-in window class and not the
    // start of a class name.
    t.push_back(0xFFFF);
    t.push_back(b.first == 1001 ? 0x0081 : 0x0080);  // the folder edit, else a button
    text(b.second);
    t.push_back(0);  // no creation data
    x += 60;
  }
  return t;
}

TEST(LibraryPieces, YesAndNoEndTheDialogWithTheirOwnResults) {
  // The template is kept outside the loop because the dialog is built from this memory when
  // DoModal runs, and it must still exist then.
  const std::vector<WORD> tmpl = ButtonsTemplate("Yes or No", {{IDYES, "&Yes"}, {IDNO, "&No"}});
  for (int button : {IDYES, IDNO}) {
    SCOPED_TRACE(button);
    DialogAnswerer answerer([&](HWND dialog) {
      if (DialogAnswerer::TextOf(dialog) != "Yes or No") return false;
      PostMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
      return true;
    });
    CYesNoDialog dialog;
    ASSERT_TRUE(dialog.InitModalIndirect(reinterpret_cast<LPCDLGTEMPLATE>(tmpl.data())));
    // A dialog closes by itself for OK and Cancel only. Yes and No need handlers that end it with
    // their own ids, and that is what this checks.
    EXPECT_EQ(dialog.DoModal(), button);
  }
}

TEST(LibraryPieces, CheckListBoxTogglesByItsBoxOrTheSpaceBarOnly) {
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 300, 200, NULL, NULL, NULL, NULL);
  ASSERT_NE(parent, nullptr);
  HWND list = CreateWindowExA(0, "ListBox", "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY,
                              0, 0, 280, 180, parent, reinterpret_cast<HMENU>(1042), NULL, NULL);
  ASSERT_NE(list, nullptr);
  CFlagCheckListBox box;
  ASSERT_TRUE(box.SubclassWindow(list));
  ASSERT_EQ(box.AddItem("DM Agent", FALSE), 0);
  ASSERT_EQ(box.AddItem("DM Tape Storage", TRUE), 1);
  CRect item;
  ASSERT_NE(box.GetItemRect(1, &item), LB_ERR);
  const CRect check = CFlagCheckListBox::CheckBoxRect(item);
  const CPoint inBox = check.CenterPoint();
  // Five pixels from the right edge at half height lies on the item but outside the box, whose
  // rectangle is at the other side.
  const CPoint onText(item.right - 5, item.top + item.Height() / 2);
  // The mouse messages are sent straight to the list in its own coordinates, so the result does
  // not depend on the real pointer or on the window being visible.
  auto click = [&](CPoint p) {
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  };
  click(onText);
  EXPECT_TRUE(box.IsItemChecked(1)) << "a click on the text only selects";
  EXPECT_EQ(box.GetCurSel(), 1);
  click(inBox);
  EXPECT_FALSE(box.IsItemChecked(1)) << "a click on the box toggles";
  EXPECT_FALSE(box.IsItemChecked(0));
  // Item 0 starts unchecked and item 1 has just been cleared, so the space bar must change item 0
  // and leave item 1 alone.
  box.SetCurSel(0);
  SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(box.IsItemChecked(0)) << "the space bar toggles the current item";
  SendMessageA(list, WM_KEYDOWN, 'A', 0);
  EXPECT_TRUE(box.IsItemChecked(0)) << "other keys leave it";
  EXPECT_FALSE(box.IsItemChecked(1));
  // The object lives on the stack, so it lets go of the window before the parent, and the list
  // with it, is destroyed.
  box.UnsubclassWindow();
  DestroyWindow(parent);
}

TEST(LibraryPieces, TellTextControlShowsItsTextAfterAKey) {
  HWND window = CreateWindowExA(0, "Button", "Told on a key", WS_POPUP | WS_VISIBLE, 0, 0, 120, 30, NULL, NULL, NULL, NULL);
  ASSERT_NE(window, nullptr);
  CTellTextCtrl control;
  ASSERT_TRUE(control.SubclassWindow(window));
  DialogAnswerer answerer([&](HWND dialog) {
    DialogAnswerer::Press(dialog, IDOK);
    return true;
  });
  // The control opens its message box inside this call, which returns once the answerer has
  // pressed OK. The collected texts are therefore complete on the next line.
  SendMessageA(window, WM_KEYDOWN, 'X', 0);
  const std::vector<std::vector<std::string>> all = answerer.Texts();
  ASSERT_EQ(all.size(), 1u) << "one message box";
  EXPECT_NE(std::find(all[0].begin(), all[0].end(), "Told on a key"), all[0].end());
  control.UnsubclassWindow();
  DestroyWindow(window);
}

TEST(LibraryPieces, DirectoryPageBrowsesForTheProductFolderAndNotesBack) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string start = std::string(temp) + "optwiz_dirpage";
  CreateDirectoryA(start.c_str(), NULL);
  tagSETUP_INFO info = BatchSetup();
  info.bBatchOperation = FALSE;  // an unattended page would go on by itself
  CSettings settings(&info, 0);
  const std::vector<WORD> tmpl = ButtonsTemplate("Product Folder", {{1001, ""}, {3, "&Browse..."}, {1027, "< &Back"}});
  // The page must not be deleted here, and its fields have to be read before the window is
  // destroyed at the end.
  CDirectoryPage* page = new CDirectoryPage(settings, 0, 0, 0);  // deletes itself with its window
  ASSERT_TRUE(page->CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(tmpl.data())));
  HWND window = page->m_hWnd;
  SetDlgItemTextA(window, 1001, (start + "\\").c_str());
  DialogAnswerer answerer([&](HWND dialog) {
    if (DialogAnswerer::TextOf(dialog) != "Choose Directory") return false;
    SetDlgItemTextA(dialog, 1003, "Product");
    Sleep(200);
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    return true;
  });
  // The command is sent and not posted, so the chooser has been answered and closed when the edit
  // is read.
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), 0);
  char text[MAX_PATH] = "";
  GetDlgItemTextA(window, 1001, text, sizeof text);
  const std::string chosen = start + "\\Product\\";
  EXPECT_EQ(lstrcmpiA(text, chosen.c_str()), 0) << text;
  // The choice has to reach both the edit and the page's own field, with a closing backslash,
  // although the folder "Product" does not exist.
  EXPECT_EQ(lstrcmpiA(page->m_productFolder, chosen.c_str()), 0);
  EXPECT_FALSE(Exists(chosen)) << "the chooser never makes the folder";
  EXPECT_FALSE(page->m_wentBack);
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(1027, BN_CLICKED), 0);
  EXPECT_TRUE(page->m_wentBack);
  DestroyWindow(window);
  RemoveDirectoryA(start.c_str());
}

TEST(DirDialog, StartsInTheNearestFolderThatExistsAndReturnsTheChosenPath) {
  CString folder, sub;
  // The parts that do not exist are cut off the end until a folder is found, and they become the
  // text for the subfolder. The drive's root keeps its backslash; the remainder has none at its
  // end.
  CDirDialog::StartingPoint("C:\\NOSUCH\\SUB\\", folder, sub);
  EXPECT_STREQ(folder, "C:\\");
  EXPECT_STREQ(sub, "NOSUCH\\SUB");
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  CDirDialog::StartingPoint((std::string(windows) + "\\").c_str(), folder, sub);
  // An existing folder is taken whole, without its closing backslash, and leaves nothing for the
  // subfolder.
  EXPECT_STREQ(folder, windows);
  EXPECT_STREQ(sub, "");
}

}  // namespace
