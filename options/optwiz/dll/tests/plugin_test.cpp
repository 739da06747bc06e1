// optwiz.dll as the push wizard loads it: the export table, the calling
// convention of every export, and the three configuration plug-in functions,
// called by name and by ordinal from this separate program. The program runs
// from a folder of its own, which stands for the setup media beside pushwiz.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "rig/callconv.h"
#include "rig/files.h"
#include "rig/paths.h"
#include "rig/pe_exports.h"

namespace {

const char kOptwiz[] = RIG_BIN_DIR "\\optwiz.dll";
const char kBaseKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Base";
const char kProductsKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Products";

#pragma pack(push, 1)
// The DLL fills this record through a bare pointer, so the packed layout is the contract: 100 + 3
// * 4 + 264 = 376 bytes, checked below.
struct ConfigProductInfo {
  char ProductTitle[100];
  int32_t UsesDiscovery;
  int32_t HasSettings;
  int32_t OptionInstalled;
  char InstallationPath[264];
};
// Stored in the registry as raw bytes, so packing matters: info ends at offset 29 and crc follows
// directly, where natural alignment would move it to 32 and make the record longer than 49 bytes.
struct ProductDescriptor {
  uint32_t code;
  uint32_t mask;
  // Major number in the high byte, minor in the low one: 0x0606 is 6.6 and 0x0646 is 6.70, since
  // 0x46 is 70.
  uint16_t version;
  uint16_t build;
  uint8_t subType;
  uint8_t reserved1[3];
  uint32_t userLevel;
  char info[9];
  uint32_t crc;
  uint8_t reserved2[16];
};
#pragma pack(pop)
static_assert(sizeof(ConfigProductInfo) == 376, "record");
static_assert(sizeof(ProductDescriptor) == 49, "record");

// The result keeps its trailing backslash, so callers append a bare file name.
std::string ProgramFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(NULL, path, MAX_PATH);
  std::string s = path;
  return s.substr(0, s.rfind('\\') + 1);
}

// Binary mode keeps the \r\n pairs as written, and truncation means that a later case replaces the
// whole file of the one before.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// A missing file reads as an empty string; where the difference matters, the tests ask Exists as
// well.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using rig::Exists;

std::string ThisComputer() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

// Creates the key when it is absent. The assertion leaves only this helper, not the calling test.
// For REG_SZ, size must count the closing NUL.
void SetValue(const char* path, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL), ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

// A missing key or value is no error, so a test can clear what another may have left without
// asking first.
void DeleteValue(const char* path, const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

// Everything but code and version stays zero, crc included.
void SetDescriptor(const char* name, uint32_t code, uint16_t version) {
  ProductDescriptor d;
  memset(&d, 0, sizeof d);
  d.code = code;
  d.version = version;
  SetValue(kProductsKey, name, REG_BINARY, &d, sizeof d);
}

// An empty home still writes a value holding just its NUL, so the "no home folder" case is a value
// that is present but empty.
void SetHome(const std::string& home) {
  std::string path = std::string(kBaseKey) + "\\Path";
  SetValue(path.c_str(), "HOME", REG_SZ, home.c_str(), static_cast<DWORD>(home.size() + 1));
}

// Holds the DLL loaded for as long as the object lives. As a fixture member there is one per test,
// so addresses taken from it must not be kept beyond the test.
class Library {
 public:
  Library() : module_(LoadLibraryA(kOptwiz)) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  const void* ByName(const char* name) const { return reinterpret_cast<const void*>(GetProcAddress(module_, name)); }
  const void* ByOrdinal(WORD n) const {
    // MAKEINTRESOURCEA puts the number where the name pointer goes, which makes GetProcAddress
    // search by ordinal.
    return reinterpret_cast<const void*>(GetProcAddress(module_, MAKEINTRESOURCEA(n)));
  }

 private:
  HMODULE module_;
};

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test calls through a NULL module.
    ASSERT_NE(lib_.get(), nullptr) << kOptwiz << " error " << GetLastError();
    folder_ = ProgramFolder();
  }
  void TearDown() override {
    // Both files lie beside the program, where the next test's calls would find them. Deleting one
    // that was not written just fails.
    DeleteFileA((folder_ + "TDWSETUP.INF").c_str());
    DeleteFileA((folder_ + "TIDEWELL.ICF").c_str());
  }

  // Calls through the export found by name and checks the convention on the way.
  uint32_t Call(const char* name, std::initializer_list<uint32_t> args) {
    const void* fn = lib_.ByName(name);
    EXPECT_NE(fn, nullptr) << name;
    // An ASSERT cannot be used in a function that returns a value; this odd result stands in and
    // makes the caller's own comparison fail too.
    if (fn == nullptr) return 0xDEADBEEF;
    rig::MeasuredCall r = rig::CallMeasured(fn, args);
    // Under the C convention the callee removes nothing from the stack. A stdcall export would pop
    // its own arguments, and popped would be their size in bytes.
    EXPECT_EQ(r.popped, 0u) << name << " must leave its arguments to the caller";
    return r.result;
  }

  int GetProductInfo(ConfigProductInfo* info) { return static_cast<int>(Call("GetProductInfo", {rig::Arg(info)})); }

  int AllowInstallation(const std::string& computer, char* errText, int errTextSize, ConfigProductInfo* info) {
    return static_cast<int>(Call("AllowInstallation", {rig::Arg(computer.c_str()), rig::Arg("admin"),
                                                       rig::Arg("secret"), rig::Arg(errText),
                                                       static_cast<uint32_t>(errTextSize), rig::Arg(info)}));
  }

  // configDir goes in as a folder or a full file name and can come back longer, so the caller's
  // buffer needs room for the appended name.
  int CreateSilentConfigIni(char* configDir) {
    return static_cast<int>(Call("CreateSilentConfigIni", {rig::Arg("HOST"), rig::Arg("admin"), rig::Arg("pw"), 0u,
                                                           rig::Arg(configDir), 0u}));
  }

  void WriteSetupInf(const std::string& subType) {
    WriteFile(folder_ + "TDWSETUP.INF", "[QMLicenseInfo]\r\nProdSubType=" + subType + "\r\n");
  }

  Library lib_;
  std::string folder_;
};

TEST_F(PluginTest, ExportTableHoldsSevenOrdinalsWithTheirNames) {
  rig::ExportTable t = rig::ReadExports(lib_.get());
  ASSERT_TRUE(t.valid);
  // Base 1 with seven slots and seven names leaves no gap. The ordinals follow the alphabetical
  // order of the names, which is why i + 1 is the expected number.
  EXPECT_EQ(t.base, 1u);
  EXPECT_EQ(t.slots, 7u);
  const char* const names[] = {"AllowInstallation", "CreateSilentConfigIni", "GetProductInfo", "Install",
                               "Uninstall", "Warning", "WarningContinue"};
  ASSERT_EQ(t.ordinals.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(t.ordinals[names[i]], static_cast<uint32_t>(i + 1)) << names[i];
    EXPECT_EQ(lib_.ByName(names[i]), lib_.ByOrdinal(static_cast<WORD>(i + 1))) << names[i];
  }
  // The plug-in interface's two optional functions stay absent: pushwiz's defaults apply.
  EXPECT_EQ(lib_.ByName("IsConfigIniValid"), nullptr);
  EXPECT_EQ(lib_.ByName("GetSilentConfigDefaults"), nullptr);
}

TEST_F(PluginTest, SetupEntriesTakeNoRecordQuietlyAndLeaveTheirArgument) {
  // A NULL record is refused without a window; the calls still use the C convention.
  for (WORD ordinal : {4, 5}) {
    rig::MeasuredCall r = rig::CallMeasured(lib_.ByOrdinal(ordinal), {0u});
    EXPECT_EQ(r.popped, 0u) << ordinal;
  }
}

TEST_F(PluginTest, ProductTitleFollowsTheMediaSubType) {
  struct Case {
    const char* subType;
    int result;
    const char* title;
  } const cases[] = {
      {"0", 1, "TidewellXT KLV Option - Workgroup Edition"},
      {"1", 1, "TidewellXT KLV Option - Deepvault Edition"},
      {"2", 1, "TidewellXT KLV Option"},
      {"3", 1, "TidewellXT KLV Option - Enterprise Edition"},
      {"4", 1, "TidewellXT KLV Option"},
      {"7", 0, "untouched"},
      {"-1", 0, "untouched"},
      {"", 0, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subType);
    WriteSetupInf(c.subType);
    ConfigProductInfo info;
    memset(&info, 0, sizeof info);
    strcpy(info.ProductTitle, "untouched");
    // 7 is neither value that success writes (1 and 0), so a refused call that still touched the
    // record would show.
    info.UsesDiscovery = 7;
    info.HasSettings = 7;
    EXPECT_EQ(GetProductInfo(&info), c.result);
    EXPECT_STREQ(info.ProductTitle, c.title);
    EXPECT_EQ(info.UsesDiscovery, c.result ? 1 : 7);
    EXPECT_EQ(info.HasSettings, c.result ? 0 : 7);
    EXPECT_EQ(info.OptionInstalled, 0);
    EXPECT_STREQ(info.InstallationPath, "");
  }
  // Without the INF the subtype cannot be read, and the call reports 0 just as for an unknown
  // subtype.
  DeleteFileA((folder_ + "TDWSETUP.INF").c_str());
  ConfigProductInfo info;
  memset(&info, 0, sizeof info);
  EXPECT_EQ(GetProductInfo(&info), 0) << "no setup media description";
  EXPECT_EQ(GetProductInfo(nullptr), 0);
}

TEST_F(PluginTest, AllowInstallationChecksTheTargetsBaseProduct) {
  const std::string self = ThisComputer();
  const std::string notFound =
      "TidewellXT v6.7 for Windows NT was not found on remote machine " + self +
      ".  Please install TidewellXT v6.7 first and then run TidewellXT KLV Option Setup again.";
  const std::string kvx =
      "Setup detected that Skyloom KVX 125 Backup has been installed.  TidewellXT KLV Option is not available for "
      "Skyloom KVX 125 Backup.";
  // A null text marks an allowed installation; otherwise it is the exact message expected in
  // errText.
  struct Case {
    const char* what;
    const char* home;
    uint32_t code;
    uint16_t version;
    int result;
    const std::string* text;
  } const cases[] = {
      {"6.6 server", "C:\\TW", 24, 0x0606, 1, nullptr},
      {"7.0 product 25", "C:\\TW", 25, 0x0700, 1, nullptr},
      {"6.70 product 32", "C:\\TW", 32, 0x0646, 1, nullptr},
      {"6.5 is too old", "C:\\TW", 24, 0x0605, 0, &notFound},
      {"5.9 is too old", "C:\\TW", 24, 0x0509, 0, &notFound},
      {"no home folder", "", 24, 0x0606, 0, &notFound},
      {"the other maker's product", "C:\\TW", 68, 0x0606, 0, &kvx},
      {"an unknown product", "C:\\TW", 99, 0x0606, 0, &notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetHome(c.home);
    SetDescriptor("Tidewell", c.code, c.version);
    // A leftover option registration would turn OptionInstalled to 1 and break the check below.
    DeleteValue(kProductsKey, "VUZUvovov");
    char errText[256];
    // Filled with a non-NUL byte, so the end of the text has to come from the DLL. The call is
    // told 255, one less than the buffer holds.
    memset(errText, 'x', sizeof errText);
    ConfigProductInfo info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(AllowInstallation(self, errText, 255, &info), c.result);
    if (c.text) {
      EXPECT_EQ(std::string(errText), *c.text);
      // A refusal leaves the path empty, even where a home folder is registered.
      EXPECT_STREQ(info.InstallationPath, "");
    } else {
      EXPECT_STREQ(info.InstallationPath, c.home);
      EXPECT_EQ(info.OptionInstalled, 0);
    }
  }
}

TEST_F(PluginTest, AllowInstallationReportsTheRegisteredOptionAndCutsLongTexts) {
  const std::string self = ThisComputer();
  SetHome("D:\\Program Files\\TidewellXT");
  SetDescriptor("Tidewell", 24, 0x0606);
  // The option counts as installed once its own descriptor stands beside the base product's; the
  // base check still passes on 6.6.
  SetDescriptor("VUZUvovov", 27, 0x0101);
  ConfigProductInfo info;
  memset(&info, 0, sizeof info);
  char errText[8] = "";
  EXPECT_EQ(AllowInstallation(self, errText, sizeof errText, &info), 1);
  EXPECT_EQ(info.OptionInstalled, 1);
  EXPECT_STREQ(info.InstallationPath, "D:\\Program Files\\TidewellXT");
  EXPECT_EQ(AllowInstallation(self, errText, sizeof errText, nullptr), 1) << "the record is optional";

  SetDescriptor("Tidewell", 24, 0x0605);
  // One byte more than the size passed, as a guard. "TidewellXT v6.7" is 15 characters, so with
  // its NUL it fills the 16 exactly and small[16] must keep its 'x'.
  char small[17];
  memset(small, 'x', sizeof small);
  EXPECT_EQ(AllowInstallation(self, small, 16, &info), 0);
  EXPECT_EQ(std::string(small), "TidewellXT v6.7") << "at most the given size, with its NUL";
  EXPECT_EQ(small[16], 'x');
  DeleteValue(kProductsKey, "VUZUvovov");
}

TEST_F(PluginTest, SilentConfigIniCopiesTheDefaultAnswerFileOnce) {
  char work[MAX_PATH];
  GetTempPathA(MAX_PATH, work);
  std::string dir = std::string(work) + "optwiz_plugin_cfg\\";
  CreateDirectoryA(dir.c_str(), NULL);
  // An existing target is kept by the call, so one left from an earlier run would spoil the first
  // expectations.
  DeleteFileA((dir + "TIDEWELL.ICF").c_str());

  char configDir[260] = "";
  strcpy(configDir, dir.c_str());
  // Here 0 is success and 1 failure, the reverse of the other two functions. The buffer receives
  // the full file name even when the copy fails.
  EXPECT_EQ(CreateSilentConfigIni(configDir), 1) << "no default answer file in the program's folder";
  EXPECT_EQ(std::string(configDir), dir + "TIDEWELL.ICF");
  EXPECT_FALSE(Exists(dir + "TIDEWELL.ICF"));

  WriteFile(folder_ + "TIDEWELL.ICF", "[Setup]\r\nfirst=1\r\n");
  // The call before replaced the folder with the file name, so the folder is put back before every
  // further call.
  strcpy(configDir, dir.c_str());
  EXPECT_EQ(CreateSilentConfigIni(configDir), 0);
  EXPECT_EQ(ReadFile(dir + "TIDEWELL.ICF"), "[Setup]\r\nfirst=1\r\n");

  // Prepared once, it stays: a changed default is not copied again.
  WriteFile(folder_ + "TIDEWELL.ICF", "[Setup]\r\nsecond=1\r\n");
  strcpy(configDir, dir.c_str());
  EXPECT_EQ(CreateSilentConfigIni(configDir), 0);
  EXPECT_EQ(ReadFile(dir + "TIDEWELL.ICF"), "[Setup]\r\nfirst=1\r\n");

  // A full file name is used as it is.
  std::string named = dir + "OTHER.ICF";
  DeleteFileA(named.c_str());
  strcpy(configDir, named.c_str());
  EXPECT_EQ(CreateSilentConfigIni(configDir), 0);
  EXPECT_EQ(ReadFile(named), "[Setup]\r\nsecond=1\r\n");

  // A folder whose name would not fit with the file name: refused, nothing written.
  std::string longDir = "C:\\" + std::string(250, 'a') + "\\";
  memset(configDir, 0, sizeof configDir);
  strcpy(configDir, longDir.c_str());
  EXPECT_EQ(CreateSilentConfigIni(configDir), 1);
  EXPECT_EQ(std::string(configDir), longDir);

  // RemoveDirectoryA takes just an empty folder, so the files go first.
  DeleteFileA((dir + "TIDEWELL.ICF").c_str());
  DeleteFileA(named.c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
