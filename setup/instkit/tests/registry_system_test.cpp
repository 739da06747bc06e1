// The registry layer's registrations with Windows, each proved with the
// program that reads it: the uninstall list starts the uninstaller stand-in,
// COM loads the shell extension stand-in, and the SNMP service stand-in (a
// service of this test's prefix) loads the agent library it finds listed.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <stdlib.h>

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

const std::string kMaker = "SOFTWARE\\Quillmarch";
const std::string kBase = "SOFTWARE\\Quillmarch\\TidewellXT\\Base";
const std::string kUninstallList = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const std::string kAgents = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
const std::string kSnmpRecord = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\StandIn";
const std::string kSharedDlls = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char kClsidText[] = "{3b8f27d4-c91a-4e5b-a7c2-5f09d36e1b48}";
// The same class id as the text above, in the binary form COM takes. The two must be changed
// together, or the registration is written for one class and looked up for another.
const CLSID kExtensionClass = {0x3b8f27d4, 0xc91a, 0x4e5b, {0xa7, 0xc2, 0x5f, 0x09, 0xd3, 0x6e, 0x1b, 0x48}};
// Set in the environment of the child process that plays the older system; its presence picks the
// child's half of that test.
const char kOldSystemChild[] = "INSTKIT_OLD_SYSTEM_CHILD";

std::string Bin(const char* name) { return std::string(RIG_BIN_DIR) + "\\" + name; }

CSettings ProductSettings(const std::string& folder, const char* productName = "TidewellXT for Windows NT") {
  CSettings settings = regtest::SettingsFor(24, "", productName);
  settings.TidewellPath(folder.c_str());
  return settings;
}

class RegistrySystem : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child leaves the registry as its parent staged it. It needs no object built here, since
    // its own writer loads the roots.
    if (getenv(kOldSystemChild) != NULL) return;
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kMaker.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin");
    CMorrRegistry roots(0, NULL);
  }
};

// ---------------------------------------------------------------------------
TEST_F(RegistrySystem, TheUninstallEntryStartsTheUninstaller) {
  // The path of this folder must contain no blank, or the command would be quoted like the one in
  // the second half.
  TempFolder folder("regsys-uninstall");
  ASSERT_TRUE(CopyFileA(Bin("sweepout.exe").c_str(), (folder / "SWEEPOUT.EXE").c_str(), FALSE));
  CMorrRegistry writer(ProductSettings(folder.path()), 0, NULL);
  EXPECT_TRUE(writer.CreateTidewellUninstallKey());
  const std::string entry = kUninstallList + "\\TidewellNT";
  EXPECT_EQ(Text(entry, "DisplayName"), "TidewellXT for Windows NT");
  std::string command = Text(entry, "UninstallString");
  EXPECT_EQ(command, folder / "SWEEPOUT.EXE -U");
  EXPECT_EQ(instkit_test::Run(command), 0);
  EXPECT_EQ(ReadAll(folder / "sweepout.txt"), "-U");

  writer.DeleteTidewellUninstallKey();
  EXPECT_FALSE(KeyExists(entry));

  // A folder with a blank is quoted in the command, and the command still
  // starts the uninstaller with its switch.
  TempFolder blank("regsys uninstall blank");
  ASSERT_TRUE(CopyFileA(Bin("sweepout.exe").c_str(), (blank / "SWEEPOUT.EXE").c_str(), FALSE));
  CMorrRegistry quoted(ProductSettings(blank.path()), 0, NULL);
  EXPECT_TRUE(quoted.CreateTidewellUninstallKey());
  command = Text(entry, "UninstallString");
  // Only the program path stands between the quotes. With the switch inside them, Windows would
  // look for a file whose name ends in -U.
  EXPECT_EQ(command, "\"" + (blank / "SWEEPOUT.EXE") + "\" -U");
  EXPECT_EQ(instkit_test::Run(command), 0);
  EXPECT_EQ(ReadAll(blank / "sweepout.txt"), "-U");
  quoted.DeleteTidewellUninstallKey();
  // Another program's entry, with a sub-key: only a key without sub-keys goes.
  EXPECT_TRUE(CMorrRegistry::CreateUninstallKey("TwTestOther", "Other", "other.exe"));
  // The sub-key is what makes the removal below leave this entry alone.
  regtest::MakeKey(HKEY_LOCAL_MACHINE, kUninstallList + "\\TwTestOther\\Parts");
  CMorrRegistry::DeleteUninstallKey("TwTestOther");
  EXPECT_TRUE(KeyExists(kUninstallList + "\\TwTestOther"));
  // The remover refused this entry, so the test deletes the whole tree itself.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, (kUninstallList + "\\TwTestOther").c_str());
  // An empty entry name would be the list itself.
  EXPECT_FALSE(CMorrRegistry::CreateUninstallKey("", "x", "y"));
  // Must do nothing: with an empty name the path would be the uninstall list that all programs
  // share.
  CMorrRegistry::DeleteUninstallKey("");
  EXPECT_TRUE(KeyExists(kUninstallList));
}

// ---------------------------------------------------------------------------
HRESULT ExtensionFactory() {
  // Asks COM for the class by its id alone, so the answer depends on what the registry says. The
  // factory is released and unused libraries are freed, so that a later call has to go by the
  // registry again and the copied file is not kept open.
  IClassFactory* factory = NULL;
  HRESULT hr = CoGetClassObject(kExtensionClass, CLSCTX_INPROC_SERVER, NULL, IID_IClassFactory, (void**)&factory);
  if (factory != NULL) factory->Release();
  CoFreeUnusedLibraries();
  return hr;
}

TEST_F(RegistrySystem, TheShellExtensionIsLoadableAndGoesAgain) {
  TempFolder folder("regsys-shell");
  ASSERT_TRUE(CopyFileA(Bin("contextor.dll").c_str(), (folder / "CONTEXTOR.DLL").c_str(), FALSE));
  // COM has to be initialized on this thread before the class can be requested; CoUninitialize at
  // the end is its counterpart.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(NULL)));
  // Another program's entry under the script extension's key stays.
  SetText(HKEY_CLASSES_ROOT, ".twx", "Content Type", "text/plain");

  // Without settings there is no folder to register, so both calls fail, and the check below shows
  // that nothing was written.
  CMorrRegistry none(0, NULL);
  EXPECT_FALSE(none.SetTidewellShellExtension());
  EXPECT_FALSE(none.DeleteTidewellShellExtension());
  EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kApproved, kClsidText));

  CMorrRegistry writer(ProductSettings(folder.path()), 0, NULL);
  EXPECT_TRUE(writer.SetTidewellShellExtension());
  // S_OK means that COM found the library in the temporary folder, loaded it and got a factory
  // from it.
  EXPECT_EQ(ExtensionFactory(), S_OK);
  const std::string clsid = std::string("CLSID\\") + kClsidText;
  // The rows are used twice: first to check what was written, then to check that it has gone. A
  // NULL value stands for the key's default value.
  const struct {
    HKEY hive;
    std::string key;
    const char* value;
    std::string data;
  } rows[] = {
      {HKEY_LOCAL_MACHINE, kApproved, kClsidText, "Quillmarch TidewellXT Shell Extension"},
      {HKEY_CLASSES_ROOT, clsid, NULL, "Quillmarch TidewellXT Shell Extension"},
      {HKEY_CLASSES_ROOT, clsid + "\\InProcServer32", NULL, folder / "CONTEXTOR.DLL"},
      {HKEY_CLASSES_ROOT, clsid + "\\InProcServer32", "ThreadingModel", "Apartment"},
      {HKEY_CLASSES_ROOT, std::string("Drive\\shellex\\PropertySheetHandlers\\") + kClsidText, NULL, ""},
      {HKEY_CLASSES_ROOT, std::string("Drive\\shellex\\ContextMenuHandlers\\") + kClsidText, NULL, ""},
      {HKEY_CLASSES_ROOT, std::string("Directory\\shellex\\ContextMenuHandlers\\") + kClsidText, NULL, ""},
      {HKEY_CLASSES_ROOT, std::string("*\\shellex\\ContextMenuHandlers\\") + kClsidText, NULL, ""},
      {HKEY_CLASSES_ROOT, ".twx", NULL, "TidewellScriptFile"},
      {HKEY_CLASSES_ROOT, "TidewellScriptFile", NULL, "TidewellScriptFile"},
      {HKEY_CLASSES_ROOT, "TidewellScriptFile\\DefaultIcon", NULL, ""},
      {HKEY_CLASSES_ROOT, "TidewellScriptFile\\shellex\\IconHandler", NULL, kClsidText},
      {HKEY_CLASSES_ROOT, std::string("TidewellScriptFile\\shellex\\PropertySheetHandlers\\") + kClsidText, NULL, ""},
      {HKEY_CLASSES_ROOT, std::string("TidewellScriptFile\\shellex\\ContextMenuHandlers\\") + kClsidText, NULL, ""},
  };
  for (const auto& r : rows) {
    regtest::Value v = Read(r.hive, r.key, r.value);
    EXPECT_EQ(v.type, (DWORD)REG_SZ) << r.key;
    // Compares the bytes with one NUL added, so a row with empty data expects a stored value of a
    // single NUL byte, which differs from a value that is not there.
    EXPECT_EQ(v.bytes, r.data + std::string(1, '\0')) << r.key;
  }

  EXPECT_TRUE(writer.DeleteTidewellShellExtension());
  EXPECT_EQ(ExtensionFactory(), REGDB_E_CLASSNOTREG);
  for (const auto& r : rows) {
    // How much goes depends on who shares the key. The extension's key also holds another
    // program's value and the approved list belongs to the system, so only the single value goes
    // from those; the other rows lose their whole key.
    if (r.key == ".twx")
      EXPECT_FALSE(ValueExists(r.hive, r.key, NULL));
    else if (r.hive == HKEY_LOCAL_MACHINE)
      EXPECT_FALSE(ValueExists(r.hive, r.key, r.value));
    else
      EXPECT_FALSE(KeyExists(r.hive, r.key)) << r.key;
  }
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "TidewellScriptFile"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsid));
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, ".twx", "Content Type").Text(), "text/plain");
  // The handler keys serve other extensions too, so only the entry below them may be removed.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "Drive\\shellex\\ContextMenuHandlers"));
  // The key still holds the value staged at the start, so the test has to remove it.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, ".twx");
  CoUninitialize();
}

// The same registrations on Windows NT 3.51: this test program, copied under a
// name of its own that Wine reports as NT 3.51, runs the part below.
TEST_F(RegistrySystem, OlderSystemsGetNoUninstallEntryNorShellExtension) {
  // One test body with two halves. The parent half below copies this program, runs it with the
  // variable set and waits; the child then enters here and returns before it could start another
  // child.
  if (getenv(kOldSystemChild) != NULL) {
    OSVERSIONINFOA version;
    // GetVersionExA needs the size filled in to know which structure it was given.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    // Confirms that the version setting took effect. On a newer version the absences checked below
    // would not be expected.
    ASSERT_EQ(version.dwMajorVersion, 3u);
    CMorrRegistry writer(ProductSettings("C:\\TW"), 0, NULL);
    // Both calls report success although they write nothing: an older system is not a failure to
    // the setup.
    EXPECT_TRUE(writer.CreateTidewellUninstallKey());
    EXPECT_TRUE(writer.SetTidewellShellExtension());
    EXPECT_FALSE(KeyExists(kUninstallList + "\\TidewellNT"));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kApproved, kClsidText));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kClsidText));
    // What an earlier setup left goes all the same.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "TidewellScriptFile\\shellex\\IconHandler"));
    // Removal does not look at the system's version in the way registration does, so the key
    // staged by the parent must go.
    EXPECT_TRUE(writer.DeleteTidewellShellExtension());
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "TidewellScriptFile"));
    return;
  }
  TempFolder folder("regsys-oldsystem");
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof self);
  // The file name must match the last part of the AppDefaults key below, since Wine picks its
  // per-program settings by that name.
  std::string child = folder / "twoldnt.exe";
  ASSERT_TRUE(CopyFileA(self, child.c_str(), FALSE));
  const std::string appDefaults = "Software\\Wine\\AppDefaults\\twoldnt.exe";
  SetText(HKEY_CURRENT_USER, appDefaults, "Version", "nt351");
  // Staged for the child, which first checks that it is there and then removes it.
  regtest::MakeKey(HKEY_CLASSES_ROOT, "TidewellScriptFile\\shellex\\IconHandler");
  SetEnvironmentVariableA(kOldSystemChild, "1");
  // The filter spells the name of this test, so the two have to change together. The quotes keep
  // the command whole if the folder's path has a blank.
  int code = instkit_test::Run("\"" + child + "\" --gtest_filter=RegistrySystem.OlderSystemsGetNoUninstallEntryNorShellExtension");
  SetEnvironmentVariableA(kOldSystemChild, NULL);
  // The version setting is removed before the checks, whatever the child's result.
  RegDeleteTreeA(HKEY_CURRENT_USER, appDefaults.c_str());
  // The framework's exit code is nonzero when a check fails, which brings the child's failures
  // into the parent's result.
  EXPECT_EQ(code, 0);
  // Also shows that the child really ran its half, because nothing in the parent removes this key.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "TidewellScriptFile"));
}

// ---------------------------------------------------------------------------
TEST_F(RegistrySystem, EventLogSource) {
  const std::string source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\TwTestSource";
  EXPECT_TRUE(CMorrRegistry::SetEventLogApplication("TwTestSource", "C:\\TW\\MSGS.DLL", 5));
  EXPECT_EQ(Text(source, "EventMessageFile"), "C:\\TW\\MSGS.DLL");
  EXPECT_EQ(Read(source, "TypesSupported").type, (DWORD)REG_DWORD);
  EXPECT_EQ(Read(source, "TypesSupported").Dword(), 5u);
  // An empty source name would leave just the list of sources as the path, so it is refused.
  EXPECT_FALSE(CMorrRegistry::SetEventLogApplication("", "x", 7));
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, source.c_str());
}

// ---------------------------------------------------------------------------
TEST_F(RegistrySystem, SharedFileCounts) {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSharedDlls.c_str());
  EXPECT_FALSE(CMorrRegistry::IncrementSharedDLLCount("C:\\TW\\A.DLL", 0));
  EXPECT_FALSE(KeyExists(kSharedDlls)) << "the system's key is never created";
  EXPECT_EQ(CMorrRegistry::DecrementSharedDLLCount("C:\\TW\\A.DLL"), 0u);

  regtest::MakeKey(HKEY_LOCAL_MACHINE, kSharedDlls);
  const std::string three = "C:\\TW\\THREE.DLL", two = "C:\\TW\\TWO.DLL", one = "C:\\TW\\ONE.DLL";
  regtest::SetDword(kSharedDlls, three.c_str(), 3);
  regtest::SetDword(kSharedDlls, two.c_str(), 2);
  regtest::SetDword(kSharedDlls, one.c_str(), 1);
  // Two bytes of REG_BINARY are not a usable count. The last increment row treats the value as if
  // it were absent.
  regtest::SetValue(HKEY_LOCAL_MACHINE, kSharedDlls, "C:\\TW\\ODD.DLL", REG_BINARY, "\x05\x00", 2);
  // The return value is the count that is left: 3 becomes 2 and stays listed, while 1 becomes 0
  // and its value is removed.
  EXPECT_EQ(CMorrRegistry::DecrementSharedDLLCount(three.c_str()), 2u);
  EXPECT_EQ(Read(kSharedDlls, three.c_str()).Dword(), 2u);
  EXPECT_EQ(CMorrRegistry::DecrementSharedDLLCount(one.c_str()), 0u);
  EXPECT_FALSE(ValueExists(kSharedDlls, one.c_str()));
  EXPECT_EQ(CMorrRegistry::DecrementSharedDLLCount("C:\\TW\\NEVER.DLL"), 0u);
  // Lowering the count of a file that was never listed must not create a value for it.
  EXPECT_FALSE(ValueExists(kSharedDlls, "C:\\TW\\NEVER.DLL"));

  // The rows run in order on the same values. With keep 1 an existing count stays at 2; with keep
  // 0 it rises to 3. A file without a count gets 1 either way.
  const struct {
    const std::string path;
    int keep;
    DWORD after;
  } increments[] = {
      {two, 1, 2}, {two, 0, 3}, {"C:\\TW\\NEW.DLL", 1, 1}, {"C:\\TW\\NEW2.DLL", 0, 1}, {"C:\\TW\\ODD.DLL", 0, 1},
  };
  for (const auto& c : increments) {
    EXPECT_TRUE(CMorrRegistry::IncrementSharedDLLCount(c.path.c_str(), c.keep)) << c.path;
    regtest::Value v = Read(kSharedDlls, c.path.c_str());
    EXPECT_EQ(v.type, (DWORD)REG_DWORD) << c.path;
    EXPECT_EQ(v.Dword(), c.after) << c.path << " keep " << c.keep;
  }
}

// ---------------------------------------------------------------------------
// The SNMP service of this prefix is the stand-in; it records each start.
class SnmpService : public RegistrySystem {
 protected:
  void SetUp() override {
    RegistrySystem::SetUp();
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, (SC_HANDLE)NULL);
    SC_HANDLE service = OpenServiceA(manager, "SNMP", SERVICE_ALL_ACCESS);
    if (service == NULL) {
      std::string binary = "\"" + Bin("snmpsvc.exe") + "\"";
      service = CreateServiceA(manager, "SNMP", "SNMP Service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                               SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.c_str(), NULL, NULL, NULL, NULL,
                               NULL);
    }
    ASSERT_NE(service, (SC_HANDLE)NULL) << GetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    StopAndWait();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAgents.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSnmpRecord.c_str());
    regtest::MakeKey(HKEY_LOCAL_MACHINE, kAgents);
  }
  void TearDown() override { StopAndWait(); }

  // Returns 0 when the service cannot be opened or queried. That matches no real state, since the
  // SERVICE_ constants begin at 1.
  static DWORD State() {
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceA(manager, "SNMP", SERVICE_QUERY_STATUS) : NULL;
    SERVICE_STATUS status = {};
    DWORD state = 0;
    if (service != NULL && QueryServiceStatus(service, &status)) state = status.dwCurrentState;
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return state;
  }
  // Waits (bounded) until the service reaches a settled state.
  static DWORD WaitSettled() {
    DWORD state = State();
    // At most 100 waits of 100 ms, about ten seconds. After that the pending state is returned, so
    // callers compare the result with the state they want.
    for (int i = 0; i < 100 && (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING); ++i) {
      Sleep(100);
      state = State();
    }
    return state;
  }
  static void StopAndWait() {
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceA(manager, "SNMP", SERVICE_ALL_ACCESS) : NULL;
    SERVICE_STATUS status;
    // Stopping a service that is not running fails, and the result is ignored, so this can be
    // called in any state.
    if (service != NULL) ControlService(service, SERVICE_CONTROL_STOP, &status);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    WaitSettled();
  }
  static bool Start() {
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceA(manager, "SNMP", SERVICE_ALL_ACCESS) : NULL;
    bool started = service != NULL && StartServiceA(service, 0, NULL);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    // StartServiceA returns while the service may still be starting, so success is reported only
    // once it is seen running.
    return started && WaitSettled() == SERVICE_RUNNING;
  }
  // Gives 0 when the service has not been started since SetUp deleted the record, because a
  // missing value reads as 0.
  static DWORD Starts() { return Read(kSnmpRecord, "Starts").Dword(); }
  static std::string LoadedAgents() { return Text(kSnmpRecord, "Agents"); }
};

TEST_F(SnmpService, TheProductsAgentReplacesTheFormerOneAndTheServiceLoadsIt) {
  TempFolder folder("regsys-snmp");
  ASSERT_TRUE(CopyFileA(Bin("tasnmp.dll").c_str(), (folder / "tasnmp.dll").c_str(), FALSE));
  const std::string former = "SOFTWARE\\Morrowin\\Tidewell\\CurrentVersion\\SNMP";
  const std::string product = kBase + "\\SNMP";
  SetText(kAgents, "1", "SOFTWARE\\Microsoft\\LANManagerMIB2Agent\\CurrentVersion");
  SetText(kAgents, "2", former);
  // The gap up to 7 makes the next number 8, which could not come from counting the listings or
  // from filling the freed 2.
  SetText(kAgents, "7", "SOFTWARE\\Microsoft\\HostMIB\\CurrentVersion");

  CMorrRegistry writer(ProductSettings(folder.path()), 0, NULL);
  EXPECT_TRUE(writer.CreateTidewellSNMPKey());
  EXPECT_FALSE(ValueExists(kAgents, "2"));
  EXPECT_EQ(Text(kAgents, "8"), product);
  // The path is stored without the .dll extension.
  EXPECT_EQ(Text(product, "Pathname"), folder / "tasnmp");
  // The former agent's listing went while the stopped service was not
  // running, and it was started again without it; the product's agent is
  // found at the service's next start.
  EXPECT_EQ(WaitSettled(), (DWORD)SERVICE_RUNNING);
  // SetUp left the service stopped with its record deleted, so this single start was made by the
  // call under test.
  EXPECT_EQ(Starts(), 1u);
  EXPECT_EQ(LoadedAgents().find(former), std::string::npos) << LoadedAgents();
  // The service reads its listing when it starts, so it has to be stopped and started for the new
  // agent to appear.
  StopAndWait();
  ASSERT_TRUE(Start());
  EXPECT_NE(LoadedAgents().find(product + "=loaded"), std::string::npos) << LoadedAgents();

  // Listed already: nothing changes.
  EXPECT_TRUE(writer.CreateTidewellSNMPKey());
  EXPECT_FALSE(ValueExists(kAgents, "9"));
  // One start came from the first call and one from this test; the repeated call added none.
  EXPECT_EQ(Starts(), 2u);
}

TEST_F(SnmpService, NewListingsNumberAfterTheLargestEvenPastALongListing) {
  // A listing longer than a 256-byte buffer must not end the walk early: the
  // new listing would take its number and replace it.
  const struct {
    const char* name;
    std::string data;
  } listings[] = {
      {"1", "SOFTWARE\\Microsoft\\LANManagerMIB2Agent\\CurrentVersion"},
      {"2", "SOFTWARE\\Vendor\\" + std::string(400, 'v')},
      {"4", "SOFTWARE\\Other\\Agent"},
      {"Extra", "SOFTWARE\\Named\\Agent"},
  };
  for (const auto& l : listings) SetText(kAgents, l.name, l.data);
  EXPECT_TRUE(CMorrRegistry::SetSNMPRegistry("SOFTWARE\\TwTest\\Agent"));
  EXPECT_EQ(Text(kAgents, "5"), "SOFTWARE\\TwTest\\Agent");
  for (const auto& l : listings) EXPECT_EQ(Text(kAgents, l.name), l.data) << "listing " << l.name << " kept";
  EXPECT_FALSE(ValueExists(kAgents, "3"));
  // The long listing is found as well: listed already, nothing is added.
  EXPECT_TRUE(CMorrRegistry::SetSNMPRegistry(listings[1].data.c_str()));
  EXPECT_FALSE(ValueExists(kAgents, "6"));

  // With an empty list the numbering has to begin at 1.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAgents.c_str());
  regtest::MakeKey(HKEY_LOCAL_MACHINE, kAgents);
  EXPECT_TRUE(CMorrRegistry::SetSNMPRegistry("SOFTWARE\\TwTest\\Agent"));
  EXPECT_EQ(Text(kAgents, "1"), "SOFTWARE\\TwTest\\Agent");

  // No SNMP service installed: nothing to register, and no key made for it.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAgents.c_str());
  EXPECT_TRUE(CMorrRegistry::SetSNMPRegistry("SOFTWARE\\TwTest\\Agent"));
  EXPECT_TRUE(CMorrRegistry::DeleteSNMPRegistry("SOFTWARE\\TwTest\\Agent"));
  // Both calls report success without the key, and neither may create it, since that would make
  // SNMP look installed.
  EXPECT_FALSE(KeyExists(kAgents));
}

TEST_F(SnmpService, RemovingTheAgentRestartsARunningServiceWithoutIt) {
  const std::string product = kBase + "\\SNMP";
  SetText(kAgents, "1", "SOFTWARE\\Microsoft\\LANManagerMIB2Agent\\CurrentVersion");
  SetText(kAgents, "2", product);
  // Listed twice, side by side. A walk that deletes while it enumerates by index would skip the
  // second, because it moves into the place of the first.
  SetText(kAgents, "3", product);
  ASSERT_TRUE(Start());
  ASSERT_EQ(Starts(), 1u);
  // Makes sure that the agent was loaded before its removal; otherwise its absence afterwards
  // would prove nothing.
  ASSERT_NE(LoadedAgents().find(product), std::string::npos);

  CMorrRegistry writer(ProductSettings("C:\\TW"), 0, NULL);
  EXPECT_TRUE(writer.DeleteTidewellSNMPKey());
  EXPECT_FALSE(ValueExists(kAgents, "2"));
  EXPECT_FALSE(ValueExists(kAgents, "3"));
  EXPECT_TRUE(ValueExists(kAgents, "1"));
  EXPECT_EQ(WaitSettled(), (DWORD)SERVICE_RUNNING);
  // The first start was the test's own, so a count of 2 means exactly one restart, even though two
  // listings were removed.
  EXPECT_EQ(Starts(), 2u) << "stopped and started again";
  EXPECT_EQ(LoadedAgents().find(product), std::string::npos) << LoadedAgents();

  // Not listed: the service is left alone.
  EXPECT_TRUE(writer.DeleteTidewellSNMPKey());
  EXPECT_EQ(Starts(), 2u);
}

}  // namespace
