// The registry layer's object: roots, access modes, caches, the remote
// connection and the key helpers. Built from the library's objects and run
// without utilbox on the path, so the roots are the defaults.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "instkit/morrregistry.h"

using instkit_test::ReadAll;
using instkit_test::TempFolder;

namespace {

// Any failure to open gives false, not only a missing key, so a refused read looks like an absent
// key. The path is relative to HKEY_LOCAL_MACHINE.
bool KeyExists(const char* path) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Creates missing keys along the path, so a test can seed a value deep below a root that SetUp has
// just deleted. The stored length counts the NUL: "D:\TIDEWELLXT" is 13 characters and goes in as
// 14 bytes. A failed ASSERT_EQ leaves only this helper, and the calling test runs on.
void SetText(const char* key, const char* name, const char* value) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL), ERROR_SUCCESS);
  RegSetValueExA(k, name, 0, REG_SZ, (const BYTE*)value, (DWORD)strlen(value) + 1);
  RegCloseKey(k);
}

// The tree is deleted before each test as well as after it, so leftovers of an aborted run cannot
// answer a read. Only the Quillmarch tree is covered: a test that seeds keys under
// SOFTWARE\Morrowin has to remove them itself.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch"); }
  void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch"); }
};

// The record is zeroed first, so every field not set here is empty or 0. Copying at most one byte
// less than the field keeps its last byte zero: a longer log path is cut but still terminated.
CSettings SettingsFor(long productType, const std::string& log = "") {
  tagSETUP_INFO info;
  memset(&info, 0, sizeof info);
  strncpy(info.szLogFile, log.c_str(), sizeof info.szLogFile - 1);
  info.lProductType = productType;
  return CSettings(&info, 0);
}

TEST_F(Registry, RootsAreTheDefaultsWithoutUtilboxAndTheLogSaysSo) {
  TempFolder dir("registry-roots");
  std::string log = dir / "setup.log";
  // The writer comes before the checks because building an object loads the static roots and
  // writes the log line looked for below.
  CMorrRegistry writer(SettingsFor(25, log), 0, NULL);
  EXPECT_STREQ((const char*)CMorrRegistry::m_sMorrowinKey, "SOFTWARE\\Quillmarch");
  EXPECT_STREQ((const char*)CMorrRegistry::m_sTidewellKey, "SOFTWARE\\Quillmarch\\TidewellXT");
  EXPECT_STREQ((const char*)CMorrRegistry::m_sTidewellBaseKey, "SOFTWARE\\Quillmarch\\TidewellXT\\Base");
  EXPECT_STREQ((const char*)CMorrRegistry::m_sProductsKey, "SOFTWARE\\Quillmarch\\TidewellXT\\Products");
  EXPECT_STREQ((const char*)CMorrRegistry::m_sAgentKey, "SOFTWARE\\Quillmarch\\TidewellXT\\ClientAgent\\Common");
  EXPECT_NE(ReadAll(log).find("\t\tLoad UTILBOX.DLL fail\r\n"), std::string::npos) << ReadAll(log);
  // The former agent key lies under another maker's root, so it does not follow from the roots
  // checked above.
  EXPECT_STREQ(CMorrRegistry::OldAgentKey(), "SOFTWARE\\Morrowin\\TidewellAgent\\CurrentVersion\\Common");
  EXPECT_STREQ((const char*)CMorrRegistry::m_sSiren, "Siren Notification Server");
}

// Four ways of building an object give four modes, and Write and Delete are expected to succeed
// only when the mode is exactly KEY_WRITE. A writer that has also called Read is refused both.
TEST_F(Registry, AccessModes) {
  struct {
    const char* name;
    DWORD mode;
    BOOL write;
    BOOL remove;
  } cases[4];
  CMorrRegistry none(0, NULL);
  CMorrRegistry reader;
  CMorrRegistry writer(SettingsFor(25), 0, NULL);
  CMorrRegistry writerThatRead(SettingsFor(25), 0, NULL);
  writerThatRead.Read();
  // Braced initialisers are evaluated left to right, so in each row the mode is taken first and
  // Write runs before Delete.
  cases[0] = {"mode 0", none.AccessMode(), none.Write(), none.Delete()};
  cases[1] = {"read", reader.AccessMode(), reader.Write(), reader.Delete()};
  cases[2] = {"write", writer.AccessMode(), writer.Write(), writer.Delete()};
  cases[3] = {"write and read", writerThatRead.AccessMode(), writerThatRead.Write(), writerThatRead.Delete()};
  // Both tables follow the order of cases. KEY_READ (0x20019) and KEY_WRITE (0x20006) share the
  // bit 0x20000, so a check for any common bit could not tell a reader from a writer.
  const DWORD modes[] = {0, KEY_READ, KEY_WRITE, KEY_WRITE | KEY_READ};
  const BOOL runs[] = {FALSE, FALSE, TRUE, FALSE};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cases[i].mode, modes[i]) << cases[i].name;
    EXPECT_EQ(cases[i].write != FALSE, runs[i] != FALSE) << cases[i].name;
    EXPECT_EQ(cases[i].remove != FALSE, runs[i] != FALSE) << cases[i].name;
  }
  // Another product than the base product's server: nothing to write.
  EXPECT_FALSE(KeyExists("SOFTWARE\\Quillmarch\\TidewellXT"));
  CMorrRegistry copy(writer);
  EXPECT_EQ(copy.AccessMode(), (DWORD)KEY_WRITE);
  EXPECT_EQ(copy.Settings().ProductType(), 25);
}

TEST_F(Registry, ReadModeCachesAndFailedReadsKeepThem) {
  // Each value is seeded under just one of the current and former keys, so the answer shows which
  // key was read: HOME and the Siren build number under Quillmarch, the other three under
  // Morrowin.
  SetText("SOFTWARE\\Quillmarch\\TidewellXT\\Base\\Path", "HOME", "D:\\TIDEWELLXT");
  SetText("SOFTWARE\\Morrowin\\Tidewell\\CurrentVersion\\Path", "LOG", "D:\\OLD\\LOG");
  SetText("SOFTWARE\\Morrowin\\SIREN\\CurrentVersion\\Path", "HOME", "D:\\OLDSIREN");
  SetText("SOFTWARE\\Quillmarch\\SIREN\\CurrentVersion", "CurrentBuildNumber", "412abc");
  SetText("SOFTWARE\\Morrowin\\TidewellAgent\\CurrentVersion\\Common", "Path", "D:\\OLDAGENT");
  CMorrRegistry registry;
  EXPECT_STREQ(registry.GetTidewellHomeDir(), "D:\\TIDEWELLXT");
  EXPECT_STREQ(registry.GetTidewellLogDir(), "D:\\OLD\\LOG");  // the former product's key
  EXPECT_STREQ(registry.GetSirenHomeDir(), "D:\\OLDSIREN");
  // The number ends at the first character that is not a digit: "412abc" gives 412.
  EXPECT_EQ(registry.GetSirenBuildNumber(), 412u);
  EXPECT_STREQ(registry.GetClientAgentHomeDir(), "D:\\OLDAGENT");
  // An unknown product yields 0xFF as sub type but 0 as version. The cast lets a result of -1 in a
  // signed type compare equal to 0xFF.
  EXPECT_EQ((unsigned char)registry.GetSubType("NoSuchProduct"), 0xFFu);
  EXPECT_EQ(registry.GetVersionNumber("NoSuchProduct"), 0);

  // With the key gone, the second GetTidewellHomeDir can get its answer only from what the object
  // kept.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch\\TidewellXT");
  EXPECT_STREQ(registry.GetTidewellHomeDir(), "D:\\TIDEWELLXT");  // the cache stays
  // The buffer starts as "x" so that an output cleared by the failing call can be told from one
  // never touched.
  char out[8] = "x";
  DWORD size = sizeof out;
  EXPECT_FALSE(CMorrRegistry::GetTidewellHomeDir(out, &size));
  EXPECT_STREQ(out, "");  // static readers clear their output first
  // A current Path key without HOME does not fall back to the former one.
  SetText("SOFTWARE\\Quillmarch\\SIREN\\CurrentVersion\\Path", "LOG", "D:\\SIREN\\LOG");
  // The size is set again because the call above got its address and may have changed it.
  size = sizeof out;
  EXPECT_FALSE(CMorrRegistry::GetSirenHomeDir(out, &size));
  // The fixture does not clean this tree; left behind, it would feed the fallback reads of later
  // tests.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin");
}

TEST_F(Registry, AnUnreachableComputerIsNeverReadAsThisOne) {
  // The local HOME is there to expose a silent fallback: an object that turned to this computer
  // would return D:\LOCALHOME instead of an empty text.
  SetText("SOFTWARE\\Quillmarch\\TidewellXT\\Base\\Path", "HOME", "D:\\LOCALHOME");
  CMorrRegistry remote(1, "\\\\NOSUCHSERVER");
  EXPECT_FALSE(remote.HasKey());
  EXPECT_STREQ(remote.GetTidewellHomeDir(), "");
  EXPECT_FALSE(remote.IsTidewellServerInstalled());
  // Copying an object that has no connection must not give the copy one.
  CMorrRegistry copy(remote);
  EXPECT_FALSE(copy.HasKey());
  // A NULL computer name means this computer, so here the key is present and the local value is
  // read.
  CMorrRegistry local(1, NULL);
  EXPECT_TRUE(local.HasKey());
  EXPECT_STREQ(local.GetTidewellHomeDir(), "D:\\LOCALHOME");

  // This computer by name goes through a registry connection of its own;
  // each copy holds its own, so destroying one leaves the other usable.
  char self[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof self;
  GetComputerNameA(self, &size);
  CMorrRegistry* byName = new CMorrRegistry(1, self);
  ASSERT_TRUE(byName->HasKey());
  EXPECT_STREQ(byName->GetTidewellHomeDir(), "D:\\LOCALHOME");
  CMorrRegistry second(*byName);
  delete byName;
  ASSERT_TRUE(second.HasKey());
  // HOME changes after the first object is gone, so D:\CHANGED proves a live read through the
  // copy's own connection; a kept value would still be D:\LOCALHOME.
  SetText("SOFTWARE\\Quillmarch\\TidewellXT\\Base\\Path", "HOME", "D:\\CHANGED");
  EXPECT_STREQ(second.GetTidewellHomeDir(), "D:\\CHANGED");
}

TEST_F(Registry, KeyHelpers) {
  CMorrRegistry registry(0, NULL);  // loads the roots
  EXPECT_TRUE(CMorrRegistry::AddTidewellKey("\\Deep\\One"));
  // The leading backslash is optional and both forms name the same key, so this call also shows
  // that adding an existing key succeeds.
  EXPECT_TRUE(CMorrRegistry::AddTidewellKey("Deep\\One"));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Quillmarch\\TidewellXT\\Deep\\One"));
  DWORD seven = 7;
  EXPECT_TRUE(CMorrRegistry::SetTidewellKeyValue("Deep\\One", "Seven", REG_DWORD, (const BYTE*)&seven, 4));
  // Setting a value does not create its key: Deep\Missing was never added, so the call fails.
  EXPECT_FALSE(CMorrRegistry::SetTidewellKeyValue("Deep\\Missing", "Seven", REG_DWORD, (const BYTE*)&seven, 4));
  DWORD type = 0, value = 0, size = sizeof value;
  EXPECT_TRUE(CMorrRegistry::QueryTidewellKeyValue("\\Deep\\One", "Seven", &type, (BYTE*)&value, &size));
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(type, (DWORD)REG_DWORD);
  EXPECT_TRUE(CMorrRegistry::AddMorrowinKey("QM-InstalledITProducts\\TidewellXT"));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Quillmarch\\QM-InstalledITProducts\\TidewellXT"));

  // Three levels below a path go; the path's own key stays.
  EXPECT_TRUE(CMorrRegistry::AddTidewellKey("Tree\\A\\B\\C"));
  // A now has two children, one of them with a child of its own, so the deletion must cover
  // siblings as well as depth. Plain RegDeleteKey refuses a key that still has subkeys.
  EXPECT_TRUE(CMorrRegistry::AddTidewellKey("Tree\\A\\B2"));
  EXPECT_TRUE(CMorrRegistry::DeleteSubKeys(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch\\TidewellXT\\Tree"));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Quillmarch\\TidewellXT\\Tree"));
  EXPECT_FALSE(KeyExists("SOFTWARE\\Quillmarch\\TidewellXT\\Tree\\A"));
  // A path that does not exist counts as success, since there is nothing below it to remove.
  EXPECT_TRUE(CMorrRegistry::DeleteSubKeys(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch\\NoSuchKey"));

  // An empty key never removes the root it is relative to.
  CMorrRegistry::DeleteTidewellKey("");
  CMorrRegistry::DeleteTidewellKey("\\");
  CMorrRegistry::DeleteMorrowinKey("");
  // This key lies deep under both roots, so it would be gone if any of the three calls above had
  // emptied one.
  EXPECT_TRUE(KeyExists("SOFTWARE\\Quillmarch\\TidewellXT\\Deep\\One"));
  CMorrRegistry::DeleteTidewellKey("Deep");
  EXPECT_FALSE(KeyExists("SOFTWARE\\Quillmarch\\TidewellXT\\Deep"));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Quillmarch\\TidewellXT"));
}

TEST_F(Registry, GermscanLooksForOtherAlertFiles) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string own = std::string(windows) + "\\tidewell.alt";
  std::string other = std::string(windows) + "\\GERMSCAN.ALT";
  // A GERMSCAN.ALT left from an earlier run would make the first expectation fail.
  DeleteFileA(other.c_str());
  ASSERT_TRUE(instkit_test::WriteAll(own, "x"));
  EXPECT_FALSE(CMorrRegistry::GermscanExists(NULL));
  // Names whose 8.3 alias ends in .ALT are not alert files.
  const std::string aliased[] = {std::string(windows) + "\\notes.altx", std::string(windows) + "\\tidewell.alt.bak",
                                 std::string(windows) + "\\long name.alternative"};
  // A Windows file search also matches short names: where the volume creates them, notes.altx can
  // have an alias such as NOTES~1.ALT and so match *.alt.
  for (const std::string& name : aliased) ASSERT_TRUE(instkit_test::WriteAll(name, "x"));
  EXPECT_FALSE(CMorrRegistry::GermscanExists(NULL));
  // These go before GERMSCAN.ALT is written, so the final TRUE can come from that file alone.
  for (const std::string& name : aliased) DeleteFileA(name.c_str());
  ASSERT_TRUE(instkit_test::WriteAll(other, "x"));
  EXPECT_TRUE(CMorrRegistry::GermscanExists(NULL));
  DeleteFileA(other.c_str());
  DeleteFileA(own.c_str());
}

}  // namespace
