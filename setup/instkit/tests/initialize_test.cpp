// CSettings::Initialize as a setup runs it: the setup host stand-in is copied
// into a staged setup media folder (answer file, media description, Siren
// probe), the registry and HOST.INI of this test's prefix are staged, and the
// host reports what the settings made of it all.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "fixture.h"
#include "rig/paths.h"

using instkit_test::Exists;
using instkit_test::ReadAll;
using instkit_test::TempFolder;
using instkit_test::WriteAll;

namespace {

const char kBase[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Base";

std::string WindowsFolder() {
  char w[MAX_PATH];
  GetWindowsDirectoryA(w, sizeof w);
  return w;
}

// The ASSERT macros return from the function they stand in, so this helper has to return void. The
// size passed counts the NUL, as REG_SZ data should.
void SetText(const char* key, const char* name, const std::string& value) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL), ERROR_SUCCESS);
  RegSetValueExA(k, name, 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
  RegCloseKey(k);
}

// Builds a 49-byte product record that is zero except for byte 0, the version as a little-endian
// WORD at offset 8 and the subtype at offset 12. Version 0x0605 is thus stored as the bytes 05 06.
void SetDescriptor(const char* name, WORD version, BYTE subType) {
  BYTE record[49] = {0};
  record[0] = 24;
  memcpy(record + 8, &version, 2);
  record[12] = subType;
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch\\TidewellXT\\Products", 0, NULL, 0,
                            KEY_ALL_ACCESS, NULL, &k, NULL),
            ERROR_SUCCESS);
  RegSetValueExA(k, name, 0, REG_BINARY, record, sizeof record);
  RegCloseKey(k);
}

// The host's report by name. Reading a name with [] that the report lacks gives empty text instead
// of an error.
typedef std::map<std::string, std::string> Report;

class Initialize : public ::testing::Test {
 protected:
  // The folder is named after the running test. Clean also runs here, not just in TearDown, so
  // that keys or a HOST.INI left by an interrupted run cannot steer the first host started.
  void SetUp() override {
    media_.reset(new TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ASSERT_TRUE(CopyFileA((std::string(RIG_BIN_DIR) + "\\setuphost.exe").c_str(), (Media("setuphost.exe")).c_str(),
                          FALSE));
    Clean();
  }
  void TearDown() override {
    Clean();
    media_.reset();
  }
  // Resets the state that lies outside the media folder and would carry over from one test to the
  // next. The probe's variable belongs to this test process and is inherited by the hosts it
  // starts, so it has to go as well.
  void Clean() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch");
    DeleteFileA(HostIni().c_str());
    SetEnvironmentVariableA("SIRENPROBE_BUILD", NULL);
  }
  std::string Media(const std::string& name) const { return *media_ / name; }
  std::string HostIni() const { return WindowsFolder() + "\\HOST.INI"; }
  void WithSirenProbe() {
    ASSERT_TRUE(CopyFileA((std::string(RIG_BIN_DIR) + "\\sirenprobe.dll").c_str(), Media("SIRENPROBE.DLL").c_str(),
                          FALSE));
  }
  // Runs the host with the record's values and reads its report.
  Report Run(const std::string& args) {
    std::string report = Media("report.txt");
    // Report and log both lie in the media folder and vanish with it. The paths are quoted because
    // the temporary folder's name may contain spaces. Further runs in the same test use the same
    // two files.
    std::string cmd = "\"" + Media("setuphost.exe") + "\" out=\"" + report + "\" logfile=\"" + Log() + "\" " + args;
    // EXPECT rather than ASSERT, since a function that returns a value cannot use the ASSERT
    // macros. After a failure the parsing below still runs, on whatever report there is.
    EXPECT_EQ(instkit_test::Run(cmd), 0) << cmd;
    Report values;
    std::istringstream in(ReadAll(report));
    std::string line;
    while (std::getline(in, line)) {
      // Splitting at the first '=' keeps any later one in the value. getline removes just the
      // '\n', so a '\r' before it would become part of the value.
      size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_FALSE(values.empty()) << "no report";
    return values;
  }
  std::string Log() const { return Media("setup.log"); }
  // The message must fill the whole field between the tab and the line end. "Failed to get input
  // from " therefore matches only a line where no file name follows, not one that names a file.
  bool Logged(const std::string& message) const {
    return ReadAll(Log()).find("\t" + message + "\r\n") != std::string::npos;
  }
  std::unique_ptr<TempFolder> media_;
};

TEST_F(Initialize, KlvOptionWithoutAnswerFile) {
  Report r = Run("product=27 name=\"KLV Option - Setup\"");
  EXPECT_EQ(r["ProductShortName"], "KLV Option");
  EXPECT_EQ(r["Product"], "TidewellKLV");
  EXPECT_EQ(r["ComponentCode"], "TDWKLV");
  EXPECT_EQ(r["ProductSubType"], "-1");  // no media description
  EXPECT_EQ(r["RemoteSetup"], "0");
  EXPECT_EQ(r["ComponentMask"], "0");
  // The command line names no answer file, so both messages end right after "from ".
  EXPECT_TRUE(Logged("Failed to get input from "));
  EXPECT_TRUE(Logged("Failed to get Client Agent Path from "));
  // The default on the first fixed drive, set like every path: one trailing backslash.
  EXPECT_EQ(r["ClientAgentPath"], "C:\\AGENT\\");
}

TEST_F(Initialize, KlvOptionWithAnswerFileAndMediaSubTypes) {
  ASSERT_TRUE(WriteAll(Media("answers.icf"), "[UserInfo]\r\nFullName=Ada\r\n"));
  // Subtypes 0 and 4 come through as they are; 7, -3 and a description without the value all give
  // -1, the same as no description at all.
  struct {
    const char* inf;
    const char* subType;
  } const cases[] = {
      {"[QMLicenseInfo]\r\nProdSubType=4\r\n", "4"},  {"[QMLicenseInfo]\r\nProdSubType=0\r\n", "0"},
      {"[QMLicenseInfo]\r\nProdSubType=7\r\n", "-1"}, {"[QMLicenseInfo]\r\nProdSubType=-3\r\n", "-1"},
      {"[Components]\r\nDataMigration=1\r\n", "-1"},
  };
  for (const auto& c : cases) {
    // WriteAll replaces the whole file, so no case sees the subtype of the one before it.
    ASSERT_TRUE(WriteAll(Media("TDWSETUP.INF"), c.inf));
    Report r = Run("product=27 batchfile=\"" + Media("answers.icf") + "\"");
    EXPECT_EQ(r["ProductSubType"], c.subType) << c.inf;
    // With an answer file the default folder is NTAGENT; the test without one gets AGENT.
    EXPECT_EQ(r["ClientAgentPath"], "C:\\NTAGENT\\");
  }
  // The agreement text named without a folder is found in the setup's folder,
  // which the media description made the current folder.
  ASSERT_TRUE(WriteAll(Media("TDWSETUP.INF"), "[QMLicenseInfo]\r\nLicenseTextFile=LICENSE.TXT\r\n"));
  Report r = Run("product=27 source=X");
  EXPECT_EQ(r["LicenseTextFile"], Media("LICENSE.TXT"));
  // Compared without regard to case, and with a backslash added on both sides, because the host's
  // spelling of its current folder may differ from the one built here.
  EXPECT_EQ(lstrcmpiA((r["CurrentFolder"] + "\\").c_str(), (media_->path() + "\\").c_str()), 0) << r["CurrentFolder"];
  EXPECT_FALSE(Logged("Failed to get input from " + Media("answers.icf")));
}

// The catalogue's name runs to its NUL, up to 23 characters; only a name of
// 20 characters that the type word ends is cut there.
TEST_F(Initialize, CatalogueNamesOfEveryLengthAreTakenWhole) {
  // The lengths are 11, 20, 22, 23 and 20. The two names of 20 are the edge: one ends in the type
  // word "Server", the other has one more letter after it, and both must come out complete.
  const struct {
    const char* product;
    const char* name;
  } cases[] = {
      {"27", "TidewellKLV"},
      {"40", "TidewellReportServer"},
      {"41", "TidewellArchiveConsole"},
      {"42", "TidewellVaultServerNTXY"},
      {"44", "TidewellMediaServerX"},
  };
  for (const auto& c : cases) {
    Report r = Run(std::string("product=") + c.product);
    EXPECT_EQ(r["Product"], c.name) << c.product;
  }
}

TEST_F(Initialize, ServerBatchSetupTakesTheAnswerFile) {
  // TIDEWELL.ICF has no TidewellPath, while SirenPath comes without its closing backslash. The
  // expectations below thus cover a default as well as a given path that the setter completes.
  ASSERT_TRUE(WriteAll(Media("TIDEWELL.ICF"),
                       "[UserInfo]\r\nFullName=Ada Admin\r\nCompanyName=Harbour Ltd\r\n"
                       "[SystemAccount]\r\nDefaultDomainName=HARBOUR\r\nDefaultUserName=svc\r\nDefaultPassword=pw12\r\n"
                       "[Install]\r\nTDWManager=1\r\nTDWServer=0\r\nTDWServerAdmin=1\r\nSiren=0\r\nOverwriteDB=0\r\n"
                       "OverwriteJobQueue=1\r\n[DatabaseOption]\r\nSQL=1\r\n[InstallPath]\r\nSirenPath=E:\\SRN\r\n"));
  // The default answer file beside the setup program: the record names none.
  Report r = Run("product=24 batch=1");
  EXPECT_EQ(r["TidewellPath"], "C:\\TIDEWELLXT\\");  // the answer file's default, through the setter
  EXPECT_EQ(r["SirenPath"], "E:\\SRN\\");
  EXPECT_EQ(r["RegisteredUser"], "Ada Admin");
  EXPECT_EQ(r["RegisteredCompany"], "Harbour Ltd");
  EXPECT_EQ(r["SystemAccountDomain"], "HARBOUR");
  EXPECT_EQ(r["SystemAccountName"], "svc");
  // The host reports just the length of the password, 4 for "pw12", so the text itself does not
  // get into the report.
  EXPECT_EQ(r["SystemAccountPasswordLength"], "4");
  EXPECT_EQ(r["CustomSetup"], "1");
  // Server off clears only the server bit: manager and administrator stay.
  EXPECT_EQ(r["ComponentMask"], "5");
  EXPECT_EQ(r["InstallSQL"], "1");
  EXPECT_EQ(r["InstallRAIMA"], "0");
  EXPECT_EQ(r["OverwriteDB"], "0");
  // OverwriteJobQueue=1 in the answer file arrives as DeleteQueue, while OverwriteDB keeps its
  // name and its 0.
  EXPECT_EQ(r["DeleteQueue"], "1");
  EXPECT_EQ(r["Product"], "Tidewell");
  EXPECT_FALSE(Logged("Failed to get input from "));
  EXPECT_FALSE(Logged("Failed to get Tidewell Path from "));
}

TEST_F(Initialize, ServerBatchSetupWithEmptyValuesUsesTheFirstFixedDrive) {
  // The keys are present but empty, which differs from leaving them out: the test above has no
  // TidewellPath, gets the same folder and logs nothing. Here the fallback is logged, so the log
  // lines below are what tells the two ways apart.
  ASSERT_TRUE(WriteAll(Media("answers.icf"), "[InstallPath]\r\nTidewellPath=\r\nSirenPath=\r\n"));
  Report r = Run("product=24 batch=1 batchfile=\"" + Media("answers.icf") + "\"");
  EXPECT_EQ(r["TidewellPath"], "C:\\TIDEWELLXT\\");
  EXPECT_EQ(r["SirenPath"], "C:\\SIREN\\");
  std::string icf = Media("answers.icf");
  EXPECT_TRUE(Logged("Failed to get Tidewell Path from " + icf));
  EXPECT_TRUE(Logged("Failed to get Siren Path from " + icf));
  EXPECT_TRUE(Logged("Failed to get user name from " + icf));
  EXPECT_TRUE(Logged("Failed to get organization from " + icf));
  EXPECT_TRUE(Logged("Failed to get System Account Domain from " + icf));
  EXPECT_TRUE(Logged("Failed to get System Account User from " + icf));
  EXPECT_EQ(r["RegisteredUser"], "");
  // 15 is 1+2+4+8: manager, server, administrator and Siren. The test above switches off server
  // (2) and Siren (8) and is left with 5.
  EXPECT_EQ(r["ComponentMask"], "15");  // the answer file's flags default to on
}

TEST_F(Initialize, PushedSetupAskingForHsmDoesNotGetIt) {
  // HOST.INI in the Windows folder is what makes a setup a pushed one; its Name is the computer
  // that pushed it.
  ASSERT_TRUE(WriteAll(HostIni(), "[HostServer]\r\nName=PUSHER\r\n"));
  ASSERT_TRUE(WriteAll(Media("TDWSETUP.INF"),
                       "[Components]\r\nDataMigration=1\r\nKVXFrameWork=1\r\nKVXFrameWorkSetupFileName=kvx\\setup.exe\r\n"
                       "[ProductInfo]\r\nProductName=Reports\r\nSetupFileName=rep\\setup.exe\r\n"));
  ASSERT_TRUE(WriteAll(Media("answers.icf"), "[Install]\r\nDataMigration=1\r\n"));
  Report r = Run("product=24 batch=1 batchfile=\"" + Media("answers.icf") + "\"");
  EXPECT_EQ(r["RemoteSetup"], "1");
  EXPECT_EQ(r["RemoteHostServer"], "PUSHER");
  EXPECT_FALSE(Exists(HostIni()));
  EXPECT_EQ(r["HSMAvailable"], "1");
  EXPECT_EQ(r["KVXFWAvailable"], "1");
  // The media offers HSM and the answer file asks for it with DataMigration=1, yet it stays off in
  // this pushed setup. HSMAvailable above is still 1, so availability and selection are separate
  // results.
  EXPECT_EQ(r["InstallHSM"], "0");
  EXPECT_EQ(r["InstallKVX"], "0");  // never in a batch setup
  EXPECT_EQ(r["KVXFWSetupFileName"], "kvx\\setup.exe");
  EXPECT_EQ(r["LaunchSetupProductName"], "Reports");
  EXPECT_EQ(r["LaunchSetupFileName"], "rep\\setup.exe");

  // Interactive, not pushed: the media's HSM is selected with the manager.
  Report local = Run("product=24");
  // The first run removed HOST.INI, so this second one counts as local without any cleaning up in
  // between. Moving the two runs around would change what they test.
  EXPECT_EQ(local["RemoteSetup"], "0");
  EXPECT_EQ(local["InstallHSM"], "1");
  EXPECT_EQ(local["InstallKVX"], "1");
  // 63 is the 15 of the four base components plus 16 and 32, in a run where HSM and KVX are both
  // selected.
  EXPECT_EQ(local["ComponentMask"], "63");
  // These values depend on the machine and its user, so the test asks only that they are filled
  // in.
  EXPECT_NE(local["SystemAccountName"], "");
  EXPECT_NE(local["SystemAccountServer"], "");
}

TEST_F(Initialize, HostIniNamesAreCheckedAndTheFileGoes) {
  // A section without a name, or with an empty one, still makes the setup remote, with no host to
  // report to. A name with path characters or one of 20 letters is refused, and the setup then
  // counts as local.
  struct {
    const char* ini;
    const char* remote;
    const char* host;
  } const cases[] = {
      {"[HostServer]\r\n", "1", ""},
      {"[HostServer]\r\nName=\r\n", "1", ""},
      {"[HostServer]\r\nName=WIZARD-PC\r\n", "1", "WIZARD-PC"},
      {"[HostServer]\r\nName=..\\..\\pipe\r\n", "0", ""},
      {"[HostServer]\r\nName=ABCDEFGHIJKLMNOPQRST\r\n", "0", ""},  // would be cut into another name
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteAll(HostIni(), c.ini));
    Report r = Run("product=27");
    EXPECT_EQ(r["RemoteSetup"], c.remote) << c.ini;
    EXPECT_EQ(r["RemoteHostServer"], c.host) << c.ini;
    // The file has to go in the refused cases too, or the next setup on the machine would read it
    // again.
    EXPECT_FALSE(Exists(HostIni())) << c.ini;
  }
}

TEST_F(Initialize, UninstallLeavesHostIniAloneAndSelectsTheRemoval) {
  ASSERT_TRUE(WriteAll(HostIni(), "[HostServer]\r\nName=PUSHER\r\n"));
  // No media description is staged, so the subtype 3 can come only from this registry record.
  SetDescriptor("Tidewell", 0x0606, 3);
  Report r = Run("product=24 uninstall=1");
  EXPECT_EQ(r["RemoteSetup"], "0");
  EXPECT_TRUE(Exists(HostIni()));
  EXPECT_EQ(r["ProductSubType"], "3");  // from the registry on uninstall
  EXPECT_EQ(r["ComponentMask"], "15");  // the product and Siren
  EXPECT_EQ(r["InstallSQL"], "0");

  ASSERT_TRUE(WriteAll(Media("answers.icf"), "[Uninstall]\r\nSiren=0\r\n"));
  Report batch = Run("product=24 uninstall=1 batch=1 batchfile=\"" + Media("answers.icf") + "\"");
  // Siren=0 takes its bit 8 out of 15 and leaves 7.
  EXPECT_EQ(batch["ComponentMask"], "7");
  // An answer file that cannot be read leaves the full selection of 15 in place and is logged
  // under the name given on the command line.
  Report missing = Run("product=24 uninstall=1 batch=1 batchfile=Z:\\no\\such.icf");
  EXPECT_TRUE(Logged("Failed to get input from Z:\\no\\such.icf"));
  EXPECT_EQ(missing["ComponentMask"], "15");
  // HOST.INI has now outlasted three uninstall runs, both interactive and batch.
  EXPECT_TRUE(Exists(HostIni()));
}

TEST_F(Initialize, InstalledProductFromTheRegistry) {
  // The installed product gets a folder of its own, apart from the media folder, so files found in
  // one cannot pass for files of the other.
  TempFolder home("initialize-home");
  std::string db = home / "DATABASE";
  ASSERT_TRUE(CreateDirectoryA(db.c_str(), NULL));
  // The database counts as present because of this file, as its deletion at the end of the test
  // shows. The QSD folder below stands for a job queue.
  ASSERT_TRUE(WriteAll(db + "\\TW1.DBD", "db"));
  ASSERT_TRUE(CreateDirectoryA((home / "00000001.QSD").c_str(), NULL));
  // HOME is stored without a closing backslash, and both path values in the report have one added.
  SetText((std::string(kBase) + "\\Path").c_str(), "HOME", home.path());
  SetText((std::string(kBase) + "\\Path").c_str(), "DATABASE", db);
  SetText("SOFTWARE\\Quillmarch\\SIREN\\CurrentVersion\\Path", "HOME", "D:\\SIREN");
  SetText("SOFTWARE\\Quillmarch\\SIREN\\CurrentVersion", "CurrentBuildNumber", "300");
  SetText("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner", "Registry Owner");
  // Version 0x0605 makes the run an upgrade. The same record with 0x0606 further down does not,
  // though the product is still there.
  SetDescriptor("Tidewell", 0x0605, 2);

  Report r = Run("product=24");
  EXPECT_EQ(r["TidewellPath"], home.path() + "\\");
  EXPECT_EQ(r["CurrentTidewellPath"], home.path() + "\\");
  EXPECT_EQ(r["TidewellExists"], "1");
  EXPECT_EQ(r["SirenPath"], "D:\\SIREN\\");
  EXPECT_EQ(r["SirenExists"], "1");
  EXPECT_EQ(r["RegisteredUser"], "Registry Owner");
  EXPECT_EQ(r["IsUpgrade"], "1");
  EXPECT_EQ(r["DBExists"], "1");
  EXPECT_EQ(r["QueueExists"], "1");
  EXPECT_EQ(r["NewSirenExists"], "1");  // no probe on the media: build 0

  WithSirenProbe();
  // Siren build 300 is installed. A media build of 500 is newer, so NewSirenExists is 0; with 120
  // the installed one is newer and it is 1. The host gets the variable through the environment it
  // inherits, so it must be set before Run.
  SetEnvironmentVariableA("SIRENPROBE_BUILD", "500");
  EXPECT_EQ(Run("product=24")["NewSirenExists"], "0");
  SetEnvironmentVariableA("SIRENPROBE_BUILD", "120");
  EXPECT_EQ(Run("product=24")["NewSirenExists"], "1");

  SetDescriptor("Tidewell", 0x0606, 2);
  EXPECT_EQ(Run("product=24")["IsUpgrade"], "0");
  DeleteFileA((db + "\\TW1.DBD").c_str());
  EXPECT_EQ(Run("product=24")["DBExists"], "0");
}

TEST_F(Initialize, ClientAgentFromTheRegistry) {
  // The path found here is reported both as the current one and as the one to install to, and no
  // default is logged.
  SetText("SOFTWARE\\Quillmarch\\TidewellXT\\ClientAgent\\Common", "Path", "E:\\NTAGENT");
  Report r = Run("product=36");
  EXPECT_EQ(r["ClientAgentPath"], "E:\\NTAGENT\\");
  EXPECT_EQ(r["CurrentClientAgentPath"], "E:\\NTAGENT\\");
  EXPECT_EQ(r["ClientAgentExists"], "1");
  EXPECT_EQ(r["Product"], "TidewellAgent");
  EXPECT_FALSE(Logged("Failed to get Client Agent Path from "));
}

}  // namespace
