// The registry layer's writers as a setup uses them through instkit's import
// table, with utilbox on the path: the whole set of an installation's entries
// (Write, then Delete at uninstall), the Base key and environment writers, the
// service account handed to utilbox, product descriptors and the Siren keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "fixture.h"
#include "instkit/morrregistry.h"
#include "regfixture.h"
#include "rig/paths.h"

using instkit_test::ReadAll;
using instkit_test::TempFolder;
using regtest::KeyExists;
using regtest::Read;
using regtest::SetText;
using regtest::Text;
using regtest::ValueExists;

namespace {

// The paths are spelled out here instead of being taken from CMorrRegistry's static members, so a
// wrongly loaded root shows up as a missing entry. Registry key names ignore case, so the mix of
// SOFTWARE and Software does not matter.
const std::string kMaker = "SOFTWARE\\Quillmarch";
const std::string kProduct = "SOFTWARE\\Quillmarch\\TidewellXT";
const std::string kBase = "SOFTWARE\\Quillmarch\\TidewellXT\\Base";
const std::string kEnvironment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TidewellNT";
const std::string kInstalled = "SOFTWARE\\Quillmarch\\QM-InstalledITProducts\\TidewellXT";
const std::string kSiren = "SOFTWARE\\Quillmarch\\SIREN\\CurrentVersion";
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const char kClsid[] = "{3b8f27d4-c91a-4e5b-a7c2-5f09d36e1b48}";

// The record is filled by utilbox through a plain pointer, so the order and sizes of its fields
// must match what UbxGetUserAccountA writes. A 64-byte field holds 63 characters and a NUL, the
// limit that the long password case in the service account test goes past.
struct AccountRecord {
  char domain[64];
  char user[64];
  char password[64];
};

// The service account that utilbox holds for this computer, as "domain|user|password".
std::string StoredAccount() {
  // The library is found through the normal search path, so the result depends on PATH at the time
  // of the call. The two placeholder texts differ, so a failed comparison tells a missing library
  // from a missing account. The library is released on each call that loaded it, which matters to
  // the test that takes utilbox off the path.
  HMODULE utilbox = LoadLibraryA("utilbox.dll");
  if (utilbox == NULL) return "<no utilbox>";
  typedef BOOL(WINAPI * GetFn)(const char*, AccountRecord*);
  GetFn get = (GetFn)(void*)GetProcAddress(utilbox, "UbxGetUserAccountA");
  AccountRecord r;
  memset(&r, 0, sizeof r);
  std::string text = "<none>";
  if (get != NULL && get(NULL, &r)) text = std::string(r.domain) + "|" + r.user + "|" + r.password;
  FreeLibrary(utilbox);
  return text;
}

// Only the values are removed, never the key: it holds the environment variables of the whole
// machine. A test that writes another variable there has to delete it itself.
void ClearEnvironment() {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironment.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
  RegDeleteValueA(k, "LNNAME");
  RegDeleteValueA(k, "RNNAME");
  RegDeleteValueA(k, "CATPATH");
  RegCloseKey(k);
}

// Clean runs before and after each test and reaches beyond the product's own tree: the former
// maker's keys, the uninstall entry, the current user's branch, the shell extension value and the
// environment. The account held by utilbox is not reset, so no test may presume that it starts
// empty.
class RegistryWrite : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    // The product, Base, installed-products and Siren keys all lie below this one and go with it.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kMaker.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUninstall.c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, kMaker.c_str());
    CMorrRegistry::DeleteTidewellShellExtension(NULL);
    ClearEnvironment();
  }
};

// A base-product setup as the setup host would describe it, with what the
// user chose on top.
CSettings ServerSetup(const std::string& log, const char* folder, bool server, const char* account, int subType) {
  // Initialize comes before the setters so that the user's choices are laid over what the
  // catalogue supplied. The parameters steer which entries a setup writes: server adds the
  // database, SNMP and shell extension entries, an empty account leaves out the user name, and of
  // the sub types used here only 2 gives an installed-products entry.
  CSettings settings = regtest::SettingsFor(24, log, "TidewellXT for Windows NT");
  settings.Initialize();  // the product's name and component code come from the catalogue
  settings.TidewellPath(folder);
  settings.InstallManager(TRUE);
  settings.InstallServer(server);
  settings.InstallAdmin(FALSE);
  settings.InstallRAIMA(FALSE);
  settings.SystemAccountServer("");
  // The domain is kept apart from the account name, and serves when the name carries no domain of
  // its own.
  settings.SystemAccountDomain("SETUPDOM");
  settings.SystemAccountName(account);
  settings.SystemAccountPassword("Pa55word");
  settings.RegisteredUser("Ann Operator");
  settings.RegisteredCompany("Harbour Works");
  settings.ProductSubType(subType);
  return settings;
}

TEST_F(RegistryWrite, AServerInstallationWritesItsWholeSetAndUninstallRemovesIt) {
  TempFolder dir("regwrite-server");
  std::string log = dir / "setup.log";
  CMorrRegistry writer(ServerSetup(log, "C:\\TW", true, "svcbackup", 2), 0, NULL);
  // These two stop the test at once, because the paths and the product code in the table below
  // rest on them.
  ASSERT_STREQ((const char*)CMorrRegistry::m_sTidewellBaseKey, kBase.c_str());
  ASSERT_STREQ(writer.Settings().ComponentCode(), "TDWSRV");
  EXPECT_TRUE(writer.Write()) << ReadAll(log);

  // For each row either text or number counts, chosen by type; the other is filler. The table is
  // used twice, after Write and again after Delete, so a row added here is checked for creation
  // and for removal.
  const struct {
    std::string key;
    const char* value;
    DWORD type;
    std::string text;  // REG_SZ
    DWORD number;      // REG_DWORD
  } expected[] = {
      {kBase + "\\Path", "HOME", REG_SZ, "C:\\TW", 0},
      {kBase + "\\Path", "LOG", REG_SZ, "C:\\TW\\LOG", 0},
      {kBase + "\\Path", "TEMP", REG_SZ, "C:\\TW\\TEMP", 0},
      {kBase + "\\Path", "DATABASE", REG_SZ, "C:\\TW\\DATABASE", 0},
      {kBase + "\\User", "Name", REG_SZ, "Ann Operator", 0},
      {kBase + "\\User", "Org", REG_SZ, "Harbour Works", 0},
      {kBase + "\\Components", "MANAGER", REG_DWORD, "", 1},
      {kBase + "\\Components", "SERVER", REG_DWORD, "", 1},
      {kBase + "\\Components", "ADMIN", REG_DWORD, "", 0},
      {kBase + "\\Database", "DatabaseType", REG_DWORD, "", 1},
      {kBase + "\\SNMP", "Pathname", REG_SZ, "C:\\TW\\tasnmp", 0},
      {kEnvironment, "LNNAME", REG_SZ, "TIDEWELL", 0},
      {kEnvironment, "RNNAME", REG_SZ, regtest::ComputerName(), 0},
      {kEnvironment, "CATPATH", REG_SZ, "C:\\TW\\DATABASE", 0},
      {kInstalled, "DisplayName", REG_SZ, "TidewellXT", 0},
      {kInstalled, "ProductCode", REG_SZ, "TDWSRV", 0},
      {kUninstall, "DisplayName", REG_SZ, "TidewellXT for Windows NT", 0},
      {kUninstall, "UninstallString", REG_SZ, "C:\\TW\\SWEEPOUT.EXE -U", 0},
      {kApproved, kClsid, REG_SZ, "Quillmarch TidewellXT Shell Extension", 0},
  };
  for (const auto& e : expected) {
    regtest::Value v = Read(e.key, e.value);
    EXPECT_EQ(v.type, e.type) << e.key << " " << e.value;
    if (e.type == REG_SZ) {
      EXPECT_EQ(v.Text(), e.text) << e.key << " " << e.value;
      // The byte count is checked apart from the text, since a value stored without its NUL could
      // still read the same: "C:\TW" has 5 characters and must take 6 bytes.
      EXPECT_EQ(v.bytes.size(), e.text.size() + 1) << "texts are stored with their NUL: " << e.value;
    } else {
      EXPECT_EQ(v.Dword(), e.number) << e.key << " " << e.value;
    }
  }
  EXPECT_EQ(StoredAccount(), "SETUPDOM|svcbackup|Pa55word");
  // The reader is built only now because an object in read mode keeps what it has read.
  CMorrRegistry reader;
  EXPECT_TRUE(reader.IsTidewellServerInstalled());
  EXPECT_TRUE(reader.IsTidewellManagerInstalled());
  EXPECT_FALSE(reader.IsTidewellAdminInstalled());
  EXPECT_STREQ(reader.GetTidewellDBDir(), "C:\\TW\\DATABASE");

  // Uninstall: the product's entries go, the computer's name stays in the
  // environment, and the emptied maker keys go as well.
  SetText(HKEY_CURRENT_USER, kProduct + "\\Jobs\\Recent", "Last", "x");
  // Write did not create these entries. They are seeded to show that an uninstall also clears what
  // the product left later; otherwise they would keep the product key from going.
  SetText(kProduct + "\\OldProducts", "Tidewell", "x");
  SetText(kProduct + "\\SwiftRemedy\\Disks", "0", "x");
  // The flag is set on a copy of the settings, so writer keeps its own. Without the flag, Delete
  // would leave the entries in place.
  CSettings uninstall(writer.Settings());
  uninstall.UninstallTidewell(TRUE);
  // A fresh object has write access alone, the only mode in which Delete runs.
  CMorrRegistry remover(uninstall, 0, NULL);
  EXPECT_TRUE(remover.Delete());
  for (const auto& e : expected) {
    if (std::string(e.value) == "RNNAME")
      EXPECT_TRUE(ValueExists(e.key, e.value));
    else
      EXPECT_FALSE(ValueExists(e.key, e.value)) << e.key << " " << e.value;
  }
  EXPECT_FALSE(KeyExists(kUninstall));
  EXPECT_FALSE(KeyExists(kProduct));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kMaker));
  // The list of installed products stays for the family's other products, and
  // with it the maker key.
  EXPECT_TRUE(KeyExists(kMaker + "\\QM-InstalledITProducts"));
  // The order matters: the maker key is removed only when it is empty, so the product list has to
  // go first.
  CMorrRegistry::DeleteMorrowinKey("QM-InstalledITProducts");
  CMorrRegistry::DeleteMorrowinBranch(0);
  EXPECT_FALSE(KeyExists(kMaker));
  // The log is read at the very end, so the absence of both failure texts covers the installation
  // as well as the removal.
  EXPECT_EQ(ReadAll(log).find("TidewellXT user account"), std::string::npos) << ReadAll(log);
  EXPECT_EQ(ReadAll(log).find("Failed to load UTILBOX"), std::string::npos) << ReadAll(log);
}

TEST_F(RegistryWrite, AManagerInstallationWritesNoServerEntries) {
  TempFolder dir("regwrite-manager");
  std::string log = dir / "setup.log";
  // Built for this computer by name and writing at once: the entries go to the
  // local registry, never through the object's registry connection.
  std::string self = regtest::ComputerName();
  // With 1 as the second argument the entries are written during construction, so there is no call
  // to Write here. The folder is given with a trailing backslash, and the HOME value below is
  // expected without it. The name is passed as the address of its first character because the
  // parameter takes a writable string.
  CMorrRegistry writer(ServerSetup(log, "D:\\TWMGR\\", false, "", 1), 1, &self[0]);
  ASSERT_TRUE(writer.HasKey());
  EXPECT_EQ(Text(kBase + "\\Path", "HOME"), "D:\\TWMGR");
  // A component that was not chosen is still recorded, with the value 0.
  EXPECT_EQ(Read(kBase + "\\Components", "SERVER").Dword(), 0u);
  EXPECT_TRUE(ValueExists(kBase + "\\User", "Org"));
  // No service account: no user name; server only: database, SNMP agent, shell
  // extension; sub type 1: no installed-products entry.
  EXPECT_FALSE(ValueExists(kBase + "\\User", "Name"));
  EXPECT_FALSE(ValueExists(kBase + "\\Path", "DATABASE"));
  EXPECT_FALSE(KeyExists(kBase + "\\Database"));
  EXPECT_FALSE(KeyExists(kBase + "\\SNMP"));
  EXPECT_FALSE(ValueExists(kEnvironment, "CATPATH"));
  EXPECT_FALSE(ValueExists(kApproved, kClsid));
  EXPECT_FALSE(KeyExists(kInstalled));
  // The environment entries are split: LNNAME belongs to every installation, while CATPATH comes
  // only with a server.
  EXPECT_TRUE(ValueExists(kEnvironment, "LNNAME"));
  EXPECT_TRUE(KeyExists(kUninstall));

  // Without UninstallTidewell, Delete keeps every entry; the maker keys stay
  // because they are not empty.
  CMorrRegistry keeper(writer.Settings(), 0, NULL);
  // Delete reports TRUE although it removes none of these entries: having nothing to do is not a
  // failure.
  EXPECT_TRUE(keeper.Delete());
  EXPECT_EQ(Text(kBase + "\\Path", "HOME"), "D:\\TWMGR");
  EXPECT_TRUE(ValueExists(kEnvironment, "LNNAME"));
}

TEST_F(RegistryWrite, AFailedStepFailsWriteAndTheOthersStillRun) {
  CMorrRegistry writer(ServerSetup("", "C:\\TW", true, "", 2), 0, NULL);
  // A Base key that cannot be created: every step below it fails.
  CString base = CMorrRegistry::m_sTidewellBaseKey;
  // A registry key name may have at most 255 characters, so this one of 300 cannot be created and
  // every write below Base fails. The swap comes after the writer is built, because building an
  // object loads the roots.
  CMorrRegistry::m_sTidewellBaseKey = (kProduct + "\\" + std::string(300, 'b')).c_str();
  BOOL written = writer.Write();
  // The root is static and shared by every object, so it is restored before anything else reads
  // it. The result of Write was stored first for that reason.
  CMorrRegistry::m_sTidewellBaseKey = base;
  EXPECT_FALSE(written);
  EXPECT_FALSE(KeyExists(kBase));
  // This entry and the installed-products, shell extension and uninstall entries lie outside Base,
  // so they show that Write went on after the failed steps.
  EXPECT_EQ(Text(kEnvironment, "LNNAME"), "TIDEWELL");
  EXPECT_FALSE(ValueExists(kEnvironment, "CATPATH")) << "written only after DatabaseType";
  EXPECT_EQ(Text(kInstalled, "ProductCode"), "TDWSRV");
  EXPECT_TRUE(ValueExists(kApproved, kClsid));
  EXPECT_TRUE(KeyExists(kUninstall));
}

TEST_F(RegistryWrite, OnlyAnObjectThatMayWriteRunsTheInstanceWriters) {
  CSettings settings = ServerSetup("", "C:\\TW", true, "svc", 2);
  CMorrRegistry none(0, NULL);
  CMorrRegistry reader;
  CMorrRegistry writer(settings, 0, NULL);
  // Read adds to the mode instead of replacing it. Write demands KEY_WRITE alone, while the
  // setters are content with write access among others.
  writer.Read();  // KEY_WRITE | KEY_READ: Write refuses, the setters still run
  EXPECT_FALSE(writer.Write());
  // Each lambda calls the method without arguments on an object, which picks the instance form
  // where a static one taking a value also exists, as with SetTidewellServer and
  // SetTidewellDatabase. Having no captures, they all convert to the one function pointer type of
  // the table.
  struct Case {
    const char* name;
    BOOL (*run)(CMorrRegistry&);
  } setters[] = {
      {"SetTidewellHomeDir", [](CMorrRegistry& r) { return r.SetTidewellHomeDir(); }},
      {"SetTidewellDBDir", [](CMorrRegistry& r) { return r.SetTidewellDBDir(); }},
      {"SetTidewellCompany", [](CMorrRegistry& r) { return r.SetTidewellCompany(); }},
      {"SetTidewellServer", [](CMorrRegistry& r) { return r.SetTidewellServer(); }},
      {"SetTidewellUser", [](CMorrRegistry& r) { return r.SetTidewellUser(); }},
      {"SetTidewellEnvironmentVariables", [](CMorrRegistry& r) { return r.SetTidewellEnvironmentVariables(); }},
      {"SetTidewellDatabase", [](CMorrRegistry& r) { return r.SetTidewellDatabase(); }},
      {"SetSirenInstallDate", [](CMorrRegistry& r) { return r.SetSirenInstallDate(); }},
      {"SetSirenControlDir", [](CMorrRegistry& r) { return r.SetSirenControlDir(); }},
      {"SetSirenEventLog", [](CMorrRegistry& r) { return r.SetSirenEventLog(); }},
      {"SetClientAgentHomeDir", [](CMorrRegistry& r) { return r.SetClientAgentHomeDir(); }},
      {"SetTidewellShellExtension", [](CMorrRegistry& r) { return r.SetTidewellShellExtension(); }},
  };
  // All refused calls run before the first permitted one; otherwise the check for an absent maker
  // key would prove nothing.
  for (const Case& c : setters) {
    EXPECT_FALSE(c.run(none)) << c.name;
    EXPECT_FALSE(c.run(reader)) << c.name;
  }
  // This also shows that building the three objects, and the refused Write, left no key behind.
  EXPECT_FALSE(KeyExists(kMaker)) << "a refused writer wrote";
  EXPECT_FALSE(ValueExists(kEnvironment, "LNNAME"));
  for (const Case& c : setters) EXPECT_TRUE(c.run(writer)) << c.name;
  EXPECT_EQ(Text(kBase + "\\Path", "HOME"), "C:\\TW");
  EXPECT_EQ(Text(kEnvironment, "CATPATH"), "C:\\TW\\DATABASE");
}

TEST_F(RegistryWrite, ComponentAndDatabaseValues) {
  // Building an object loads the static roots that the calls below rely on; mode 0 keeps it from
  // writing anything itself.
  CMorrRegistry roots(0, NULL);
  // A non-zero argument is stored as 1, so 5 becomes 1 and the reader below accepts it.
  EXPECT_TRUE(CMorrRegistry::SetTidewellServer(5));
  EXPECT_EQ(Read(kBase + "\\Components", "SERVER").Dword(), 1u);
  EXPECT_TRUE(CMorrRegistry::IsTidewellServerInstalled(NULL));
  // The value is planted directly because the setter would turn it into 1. Reading it back as not
  // installed shows that the reader does not take just any non-zero value.
  regtest::SetDword(kBase + "\\Components", "SERVER", 2);
  EXPECT_FALSE(CMorrRegistry::IsTidewellServerInstalled(NULL));
  EXPECT_TRUE(CMorrRegistry::SetTidewellAdmin(0));
  EXPECT_FALSE(CMorrRegistry::IsTidewellAdminInstalled(NULL));

  // The stored value is the reverse of the argument: 0 is written as 1 and 1 as 0. This agrees
  // with the server installation above, where InstallRAIMA(FALSE) leads to DatabaseType 1.
  EXPECT_TRUE(CMorrRegistry::SetTidewellDatabase(0));
  EXPECT_EQ(Read(kBase + "\\Database", "DatabaseType").Dword(), 1u);
  EXPECT_TRUE(CMorrRegistry::SetTidewellDatabase(1));
  EXPECT_EQ(Read(kBase + "\\Database", "DatabaseType").Dword(), 0u);

  const struct {
    BOOL (*set)(DWORD);
    const char* value;
  } tuning[] = {{CMorrRegistry::SetBackupDaemonBufferSize, "BackupDaemonBufferSize"},
                {CMorrRegistry::SetDatabasePruning, "EnableDatabasePruning"},
                {CMorrRegistry::SetDelayPruning, "EnableDelayPruning"},
                {CMorrRegistry::SetPruningDays, "PruningDays"},
                {CMorrRegistry::SetPruningTime, "PruningTime"}};
  // The number rises from 100 to 104 over the five rows, so a value left by a neighbouring setter
  // cannot pass for the right one. It advances once per row, in the last comparison, after the
  // setter has used it.
  DWORD n = 100;
  for (const auto& t : tuning) {
    EXPECT_TRUE(t.set(n)) << t.value;
    regtest::Value v = Read(kBase + "\\Database", t.value);
    EXPECT_EQ(v.type, (DWORD)REG_DWORD) << t.value;
    EXPECT_EQ(v.Dword(), n++) << t.value;
  }
  // This is the class's own static method, which writes to the machine's Environment key. The
  // Win32 function of the same name, called elsewhere in these tests, changes only the current
  // process.
  EXPECT_TRUE(CMorrRegistry::SetEnvironmentVariableA("TWTESTVAR", "one"));
  EXPECT_EQ(Text(kEnvironment, "TWTESTVAR"), "one");
  EXPECT_TRUE(CMorrRegistry::DeleteEnvironmentVariable("TWTESTVAR"));
  // The second call fails because the value is already gone, so FALSE also covers a variable that
  // was never set.
  EXPECT_FALSE(CMorrRegistry::DeleteEnvironmentVariable("TWTESTVAR"));
}

TEST_F(RegistryWrite, TheServiceAccountGoesToUtilboxInEveryForm) {
  // With its NUL this password needs 65 bytes, one more than a password field in the account
  // record holds.
  const std::string longPassword(64, 'p');
  // The rows run in order and build on each other: the last one is refused, so it expects the
  // account stored by the row before it. Moving a row means working out the stored texts again.
  const struct {
    const char* account;
    std::string password;
    std::string stored;  // domain|user|password, or the previous record
    bool failureLogged;
  } cases[] = {
      {"CORP\\svcbackup", "Pa55word", "CORP|svcbackup|Pa55word", false},
      // A leading backslash is no domain: the settings' domain stays.
      {"\\svclocal", "Pa55word", "SETUPDOM|\\svclocal|Pa55word", false},
      {"svcplain", "Pa55word", "SETUPDOM|svcplain|Pa55word", false},
      // Never cut: a shortened password would register the wrong account.
      {"svclong", longPassword, "SETUPDOM|svcplain|Pa55word", true},
  };
  TempFolder dir("regwrite-account");
  for (const auto& c : cases) {
    // The distance from the start of the array is the row's index, which gives each case a log of
    // its own. A failure line can then come only from the row being checked.
    std::string log = dir / (std::string("setup-") + std::to_string(&c - cases) + ".log");
    CSettings settings = ServerSetup(log, "C:\\TW", false, c.account, 0);
    settings.SystemAccountPassword(c.password.c_str());
    CMorrRegistry writer(settings, 0, NULL);
    // TRUE is expected even for the password that utilbox does not take: the result does not
    // report a failed registration, only the log does.
    EXPECT_TRUE(writer.SetTidewellUser()) << c.account;
    EXPECT_EQ(StoredAccount(), c.stored) << c.account;
    EXPECT_EQ(ReadAll(log).find("\tFailed to add TidewellXT user account") != std::string::npos, c.failureLogged)
        << c.account << ": " << ReadAll(log);
    EXPECT_EQ(Text(kBase + "\\User", "Name"), "Ann Operator") << "written whatever utilbox answered";
  }

  // Without utilbox on the search path: no registration, the line in the log,
  // and the user entry all the same.
  std::string log = dir / "setup-noutilbox.log";
  CMorrRegistry writer(ServerSetup(log, "C:\\TW", false, "svcother", 0), 0, NULL);
  // The loop above has already written this value, so it is removed to make the last check show a
  // fresh write.
  RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, (kBase + "\\User").c_str(), "Name");
  char path[4096];
  DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
  // The call returns 0 on failure and the needed size when the buffer is too small. In either case
  // path would not hold a value fit to be restored later.
  ASSERT_TRUE(length > 0 && length < sizeof path);
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  // Shortening the path works only while utilbox is not loaded in this process, since Windows
  // finds a loaded module by name without searching for it.
  SetEnvironmentVariableA("PATH", (std::string(windows) + "\\system32").c_str());
  BOOL set = writer.SetTidewellUser();
  // The path is restored before any check, and above all before StoredAccount, which needs it to
  // load utilbox again.
  SetEnvironmentVariableA("PATH", path);
  EXPECT_TRUE(set);
  EXPECT_NE(ReadAll(log).find("\tFailed to load UTILBOX.DLL to create system user account.\r\n"), std::string::npos)
      << ReadAll(log);
  // The record is still that of svcplain, so svcother never reached utilbox.
  EXPECT_EQ(StoredAccount(), "SETUPDOM|svcplain|Pa55word");
  EXPECT_EQ(Text(kBase + "\\User", "Name"), "Ann Operator");
}

TEST_F(RegistryWrite, ProductDescriptors) {
  CMorrRegistry roots(0, NULL);
  tagProductStruct one;
  // The descriptor is compared byte for byte further down, so the fields not set here need a
  // defined value too.
  memset(&one, 0, sizeof one);
  one.ProductCode = 27;
  one.VersionNumber = 0x0700;
  one.SubType = 3;
  one.DescriptorCrc = 0xDEADBEEF;  // stored as given, never checked
  tagProductStruct two = one;
  two.ProductCode = 25;
  EXPECT_TRUE(CMorrRegistry::RegisterProduct("TidewellKLV", &one));
  EXPECT_TRUE(CMorrRegistry::RegisterProduct("TidewellExchange", &two));
  regtest::Value stored = Read(kProduct + "\\Products", "TidewellKLV");
  EXPECT_EQ(stored.type, (DWORD)REG_BINARY);
  // The test stops here on a wrong size, because the memcmp below reads 49 bytes from the stored
  // value.
  ASSERT_EQ(stored.bytes.size(), 49u);
  EXPECT_EQ(memcmp(stored.bytes.data(), &one, 49), 0);
  EXPECT_TRUE(CMorrRegistry::IsProductInstalled("TidewellKLV", NULL));
  CMorrRegistry reader;
  EXPECT_EQ(reader.GetProductCode("TidewellKLV"), 27u);
  EXPECT_EQ(reader.GetSubType("TidewellKLV"), 3);

  // With the second product still registered, the Products key has to stay; it goes only with the
  // last entry.
  CMorrRegistry::UnregisterProduct("TidewellKLV");
  EXPECT_FALSE(CMorrRegistry::IsProductInstalled("TidewellKLV", NULL));
  EXPECT_TRUE(KeyExists(kProduct + "\\Products"));
  CMorrRegistry::UnregisterProduct("TidewellExchange");
  EXPECT_FALSE(KeyExists(kProduct + "\\Products"));
  CMorrRegistry::UnregisterProduct("NeverThere");  // no key: nothing to do

  // The former key: read as a fallback, never counted as installed.
  regtest::SetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin\\Products", "Skyloom125Backup", REG_BINARY, &one, 49);
  // The current Products key is gone by this point, so the 27 read below can come only from the
  // value seeded under the former key.
  tagProductStruct got;
  memset(&got, 0, sizeof got);
  EXPECT_TRUE(CMorrRegistry::GetTidewellProductInfo(&got));
  EXPECT_EQ(got.ProductCode, 27u);
  EXPECT_TRUE(CMorrRegistry::GetProductInfo("Skyloom125Backup", &got));
  EXPECT_FALSE(CMorrRegistry::IsProductInstalled("Skyloom125Backup", NULL));
}

TEST_F(RegistryWrite, InstalledProductsEntryBySubType) {
  // A neighbour in the shared list, there to show later that removing this product's branch leaves
  // other products alone.
  CMorrRegistry::AddMorrowinKey("QM-InstalledITProducts\\OtherProduct");
  // Both sub types write nothing and still report TRUE: an entry that is not due is not a failure.
  for (int subType : {0, 1}) {
    CMorrRegistry writer(ServerSetup("", "C:\\TW", false, "", subType), 0, NULL);
    EXPECT_TRUE(writer.SetQMITProduct());
    EXPECT_FALSE(KeyExists(kInstalled)) << subType;
  }
  CMorrRegistry writer(ServerSetup("", "C:\\TW", false, "", 2), 0, NULL);
  EXPECT_TRUE(writer.SetQMITProduct());
  EXPECT_EQ(Text(kInstalled, "DisplayName"), "TidewellXT");
  EXPECT_EQ(Text(kInstalled, "ProductCode"), "TDWSRV");
  writer.DeleteQMITProductBranch();
  EXPECT_FALSE(KeyExists(kInstalled));
  EXPECT_TRUE(KeyExists(kMaker + "\\QM-InstalledITProducts\\OtherProduct"));
}

TEST_F(RegistryWrite, SirenKeys) {
  TempFolder siren("regwrite-siren");
  std::string exe = siren / "SIREN.EXE";
  ASSERT_TRUE(instkit_test::WriteAll(exe, "MZ"));
  // Last written on 5 March 2026, 10:20 local time.
  SYSTEMTIME when = {2026, 3, 4, 5, 10, 20, 0, 0};
  // SetFileTime takes UTC, so the local time is converted first; the build text then comes out as
  // 03/05/26, month first, whatever the time zone. In the initialiser above, the 4 is the day of
  // the week, which the conversion ignores, and the 5 is the day of the month.
  FILETIME local, utc;
  SystemTimeToFileTime(&when, &local);
  LocalFileTimeToFileTime(&local, &utc);
  HANDLE h = CreateFileA(exe.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetFileTime(h, NULL, NULL, &utc);
  // The file was opened without sharing, so it must be closed before the build date can be read
  // from it.
  CloseHandle(h);
  ASSERT_TRUE(CopyFileA((std::string(RIG_BIN_DIR) + "\\sirenprobe.dll").c_str(), (siren / "SIRENPROBE.DLL").c_str(),
                        FALSE));
  // The copied library and this variable together supply the build number that is expected further
  // down.
  SetEnvironmentVariableA("SIRENPROBE_BUILD", "1234");

  CSettings settings = ServerSetup("", "C:\\TW", false, "", 0);
  settings.SirenPath(siren.path().c_str());
  CMorrRegistry writer(settings, 0, NULL);
  // The times taken before and after bracket the stored date, which is in seconds since 1970, so
  // the check needs no tolerance.
  time_t before = time(NULL);
  EXPECT_TRUE(writer.SetSirenCurrentBuild());
  EXPECT_TRUE(writer.SetSirenCurrentBuildNumber());
  EXPECT_TRUE(writer.SetSirenInstallDate());
  time_t after = time(NULL);
  EXPECT_TRUE(writer.SetSirenRegisteredOwner());
  EXPECT_TRUE(writer.SetSirenRegisteredOrganization());
  EXPECT_TRUE(writer.SetSirenHomeDir());
  EXPECT_TRUE(writer.SetSirenLogDir());
  EXPECT_TRUE(writer.SetSirenControlDir());
  EXPECT_TRUE(writer.SetSirenEventLogDir());
  EXPECT_TRUE(writer.SetSirenCompany());
  EXPECT_TRUE(writer.SetSirenLocation());
  EXPECT_TRUE(writer.SetSirenEventLog());

  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  EXPECT_EQ(Text(kSiren, "CurrentBuild"), "03/05/26");
  EXPECT_EQ(Text(kSiren, "CurrentBuildNumber"), "1234");
  DWORD installed = Read(kSiren, "InstallDate").Dword();
  EXPECT_GE((time_t)installed, before);
  EXPECT_LE((time_t)installed, after);
  EXPECT_EQ(Text(kSiren, "RegisteredOwner"), "Ann Operator");
  EXPECT_EQ(Text(kSiren, "RegisteredOrganization"), "Harbour Works");
  EXPECT_EQ(Text(kSiren + "\\Path", "HOME"), siren.path());
  EXPECT_EQ(Text(kSiren + "\\Path", "LOG"), siren / "LOG");
  // Unlike the other path values, CONTROL names the Windows folder and not one below the Siren
  // folder.
  EXPECT_EQ(Text(kSiren + "\\Path", "CONTROL"), windows);
  EXPECT_EQ(Text(kSiren + "\\Path", "EVENTLOG"), siren / "EVENTLOG");
  EXPECT_EQ(Text(kSiren + "\\User", "Company"), "Harbour Works");
  EXPECT_EQ(Text(kSiren + "\\User", "Location"), "Harbour Works");
  const std::string source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Siren Notification Server";
  EXPECT_EQ(Text(source, "EventMessageFile"), siren / "SIREN.EXE");
  // The sum of the error (1), warning (2) and information (4) event types.
  EXPECT_EQ(Read(source, "TypesSupported").Dword(), 7u);
  CMorrRegistry reader;
  EXPECT_EQ(reader.GetSirenBuildNumber(), 1234u);
  EXPECT_STREQ(reader.GetSirenHomeDir(), siren.path().c_str());

  // Without the service's files: no build date, an empty build text.
  DeleteFileA(exe.c_str());
  DeleteFileA((siren / "SIRENPROBE.DLL").c_str());
  // A missing program file makes this setter fail and leaves the earlier date untouched, whereas
  // the build number below is overwritten with an empty text and reported as a success.
  EXPECT_FALSE(writer.SetSirenCurrentBuild());
  EXPECT_EQ(Text(kSiren, "CurrentBuild"), "03/05/26");
  EXPECT_TRUE(writer.SetSirenCurrentBuildNumber());
  // The length of 1 matters: the value holds just a NUL, and a string built without it would have
  // no bytes at all.
  EXPECT_EQ(Read(kSiren, "CurrentBuildNumber").bytes, std::string("", 1));
  // NULL removes the variable from the process, so later tests do not inherit it.
  SetEnvironmentVariableA("SIRENPROBE_BUILD", NULL);

  // The event source lies outside the trees that Clean removes, so the test deletes it itself.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, source.c_str());
  // The extra key shows that only the SIREN branch is deleted, and it keeps the maker key from
  // being empty.
  SetText(kMaker + "\\Other", "Keep", "x");
  writer.DeleteSirenBranch();
  EXPECT_FALSE(KeyExists(kMaker + "\\SIREN"));
  EXPECT_TRUE(KeyExists(kMaker + "\\Other"));
}

}  // namespace
