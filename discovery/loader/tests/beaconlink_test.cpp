// beaconlink.dll as the push wizard sees it: loaded by path, bound to a
// stand-in engine found through the registry or beside it, every export called
// by name and by ordinal through measured calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_engine.h"
#include "rig/callconv.h"
#include "rig/paths.h"
#include "rig/pe_exports.h"

extern "C" const FakeCall* WINAPI FakeEngineLastCall();  // this program's own copy

namespace {

const char kEngineKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET";
const char kFormerEngineKey[] = "SOFTWARE\\Morrowin\\DiscoveryImplementationList\\BEACONET";

const std::string kScratch = RIG_TEST_DIR "\\beaconlink_scratch";
const std::string kLoaderBeside = kScratch + "\\beside";  // beaconlink.dll and BEACONET.DLL
const std::string kLoaderAlone = kScratch + "\\alone";    // beaconlink.dll only
const std::string kNewEngine = kScratch + "\\new\\engine_new.dll";
const std::string kFormerEngine = kScratch + "\\former\\engine_former.dll";
const std::string kPartialEngine = kScratch + "\\partial\\engine_partial.dll";
const std::string kBesideEngine = kLoaderBeside + "\\BEACONET.DLL";
const std::string kPlantedFolder = kScratch + "\\planted";
const std::string kPlantedEngine = kPlantedFolder + "\\BEACONET.DLL";

struct Forwarder {
  const char* name;
  WORD ordinal;
  const char* target;  // the engine export it forwards to
  DWORD argc;
};

// argc also fixes the stack check: a standard call must pop 4 * argc bytes, so 20 for the five
// arguments of DSTblEnumServerByProductId. Ordinals 111 and 112 are skipped on purpose; the export
// table test expects those slots to be empty.
const Forwarder kForwarders[] = {
    {"DSInitEnumServer", 102, "TWInitEnumServer", 2},
    {"DSTblEnumServer", 103, "TWTblEnumServer", 3},
    {"DSTblEnumServerByProductId", 104, "TWTblEnumServerByProductId", 5},
    {"DSDeInitEnumServer", 105, "TWDeInitEnumServer", 1},
    {"DSTblEnumProd", 106, "TWTblEnumProd", 3},
    {"DSDeInitEnumProduct", 107, "TWDeInitEnumProduct", 1},
    {"DSInitEnumProduct", 108, "TWInitEnumProduct", 3},
    {"DSGetProductDescriptor", 109, "TWGetProductDescriptor", 2},
    {"DSSetProductDescriptor", 110, "TWSetProductDescriptor", 1},
    {"DSCalcCRC", 113, "TWCalcCRC", 2},
    {"DSStartDiscovery", 114, "TWStartDiscovery", 2},
    {"DSSetProductConfigInfo", 115, "TWSetProductConfigInfo", 4},
    {"DSGetProductConfigInfo", 116, "TWGetProductConfigInfo", 4},
    {"DSDelProductDescriptor", 117, "TWDelProductDescriptor", 1},
};

DWORD FakeIndex(const char* target) {
  for (DWORD i = 0; i < sizeof kFakeExports / sizeof kFakeExports[0]; ++i)
    if (strcmp(kFakeExports[i].name, target) == 0) return i;
  return ~0u;
}

// Arguments that differ by position and by export, so a swap or a drop shows.
std::vector<uint32_t> ArgsFor(const Forwarder& f) {
  std::vector<uint32_t> args;
  for (DWORD k = 0; k < f.argc; ++k) args.push_back(0x10000000u * (k + 1) + 0x1000u * (k + 3) + f.ordinal);
  return args;
}

rig::MeasuredCall Call(FARPROC fn, const std::vector<uint32_t>& args) {
  rig::MeasuredCall r{};
  // The call goes through the rig so that the bytes the callee removed from the stack come back in
  // popped beside the result.
  r.result = rig_call_measure(reinterpret_cast<const void*>(fn), args.data(),
                              static_cast<uint32_t>(args.size()), &r.popped);
  return r;
}

bool Copy(const std::string& from, const std::string& to) {
  // FALSE lets the copy overwrite a file left by an earlier run.
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// Looks up by full path because several copies share the name BEACONET.DLL or the same contents.
// The look-up adds no reference, so checking does not keep an engine loaded.
bool IsLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

// Gives null when the engine is not loaded or does not export its record. The pointer leads into
// the engine's own memory: it follows later calls without being fetched again, and is dead once
// the engine is unloaded.
const FakeCall* LastCallOf(const std::string& engine) {
  HMODULE m = GetModuleHandleA(engine.c_str());
  if (!m) return nullptr;
  auto fn = reinterpret_cast<FakeEngineLastCallFn>(
      reinterpret_cast<void*>(GetProcAddress(m, "FakeEngineLastCall")));
  return fn ? fn() : nullptr;
}

// What an engine key holds.
enum class Entry { kAbsent, kNoValue, kEmpty, kMissingFile, kExpandSz, kBinary, kValid };

// Puts one engine key into the wanted state. The old key is deleted first, so no value of the
// previous case survives, and kAbsent needs nothing more. A failed ASSERT here leaves only this
// function, not the test that called it.
void WriteEntry(const char* key, Entry entry, const std::string& valid) {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, key);
  if (entry == Entry::kAbsent) return;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  std::string text;
  DWORD type = REG_SZ;
  switch (entry) {
    case Entry::kAbsent:
    // The key exists but holds no ImagePath, which is a different case for the loader than a
    // missing key.
    case Entry::kNoValue: break;
    case Entry::kEmpty: text = ""; break;
    case Entry::kMissingFile: text = kScratch + "\\nowhere\\beaconet.dll"; break;
    // This case and the binary one store the same usable path as kValid, so only the value's type
    // can make the loader pass it over.
    case Entry::kExpandSz: text = valid; type = REG_EXPAND_SZ; break;
    case Entry::kBinary: text = valid; type = REG_BINARY; break;
    case Entry::kValid: text = valid; break;
  }
  if (entry != Entry::kNoValue) {
    // String types are stored with their terminating NUL, binary data without: a path of 30
    // characters takes 31 bytes as REG_SZ and 30 as REG_BINARY.
    DWORD size = static_cast<DWORD>(text.size() + (type == REG_BINARY ? 0 : 1));
    EXPECT_EQ(RegSetValueExA(k, "ImagePath", 0, type, reinterpret_cast<const BYTE*>(text.c_str()), size),
              ERROR_SUCCESS);
  }
  RegCloseKey(k);
}

// One copy of beaconlink, loaded for one test and freed at its end.
class Loader {
 public:
  explicit Loader(const std::string& path) : module_(LoadLibraryA(path.c_str())), path_(path) {}
  ~Loader() {
    // Frees beaconlink's own module only. The engine is released through Unload, which tests call
    // while this object still lives.
    if (module_) FreeLibrary(module_);
  }
  // Two copies would free the same module reference twice.
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  HMODULE get() const { return module_; }
  FARPROC Export(const char* name) const { return GetProcAddress(module_, name); }
  // The ordinal travels in the low word of the name pointer, which is how GetProcAddress tells it
  // from a string.
  FARPROC Export(WORD ordinal) const { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }

  DWORD Bind() {
    // Called by ordinal 100 with the reserved argument as 0. One argument means 4 bytes popped.
    // The result is 0 on success, otherwise the load error.
    rig::MeasuredCall r = rig::CallMeasured(reinterpret_cast<const void*>(Export(100)), {0});
    EXPECT_EQ(r.popped, 4u) << "MorrBeaconlink is not a standard call";
    return r.result;
  }
  DWORD Unload() {
    rig::MeasuredCall r = rig::CallMeasured(reinterpret_cast<const void*>(Export(101)), {});
    EXPECT_EQ(r.popped, 0u) << "MorrDSUnLoad is not a standard call";
    return r.result;
  }
  DWORD CalcCrc(DWORD length, const void* data) {
    return Call(Export("DSCalcCRC"), {length, rig::Arg(data)}).result;
  }

 private:
  HMODULE module_;
  std::string path_;
};

class BeaconlinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string loader = RIG_BIN_DIR "\\beaconlink.dll";
    const std::string fake = RIG_TEST_DIR "\\loader_fake_engine.dll";
    const std::string partial = RIG_TEST_DIR "\\loader_fake_partial.dll";
    // The empty entry comes first because CreateDirectoryA makes one level only and the others
    // need the parent. Its result is ignored, since the folder may exist already; a real failure
    // shows in the copies below.
    for (const char* sub : {"", "\\beside", "\\alone", "\\new", "\\former", "\\partial", "\\planted"})
      CreateDirectoryA((kScratch + sub).c_str(), nullptr);
    ASSERT_TRUE(Copy(loader, kLoaderBeside + "\\beaconlink.dll"));
    ASSERT_TRUE(Copy(loader, kLoaderAlone + "\\beaconlink.dll"));
    ASSERT_TRUE(Copy(fake, kBesideEngine));
    ASSERT_TRUE(Copy(fake, kNewEngine));
    ASSERT_TRUE(Copy(fake, kFormerEngine));
    ASSERT_TRUE(Copy(fake, kPlantedEngine));
    ASSERT_TRUE(Copy(partial, kPartialEngine));
  }
  // Cleared before as well as after each test, so keys left by an interrupted run cannot steer a
  // bind.
  void SetUp() override { ClearKeys(); }
  void TearDown() override { ClearKeys(); }
  static void ClearKeys() {
    // Deleting a key that is not there just returns an error, which is the usual case here and is
    // ignored.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEngineKey);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kFormerEngineKey);
  }
};

TEST_F(BeaconlinkTest, ExportTableHasBaseHundredAndTwoEmptySlots) {
  Loader lib(RIG_BIN_DIR "\\beaconlink.dll");
  ASSERT_NE(lib.get(), nullptr) << GetLastError();
  rig::ExportTable t = rig::ReadExports(lib.get());
  ASSERT_TRUE(t.valid);
  EXPECT_EQ(t.base, 100u);
  // Ordinals 100 to 117 make 18 slots; the two bind calls and the 14 forwarders fill 16 of them.
  EXPECT_EQ(t.slots, 18u);
  EXPECT_EQ(t.ordinals.size(), 16u);
  ASSERT_EQ(t.rvas.size(), 18u);
  for (uint32_t i = 0; i < 18; ++i) {
    bool empty = i + 100 == 111 || i + 100 == 112;
    EXPECT_EQ(t.rvas[i] == 0, empty) << "ordinal " << i + 100;
  }
  EXPECT_EQ(t.ordinals["MorrBeaconlink"], 100u);
  EXPECT_EQ(t.ordinals["MorrDSUnLoad"], 101u);
  EXPECT_EQ(lib.Export("MorrBeaconlink"), lib.Export(100));
  EXPECT_EQ(lib.Export("MorrDSUnLoad"), lib.Export(101));
  for (const Forwarder& f : kForwarders) {
    EXPECT_EQ(t.ordinals[f.name], f.ordinal) << f.name;
    EXPECT_EQ(lib.Export(f.name), lib.Export(f.ordinal)) << f.name;
  }
  EXPECT_EQ(lib.Export(111), nullptr);
  EXPECT_EQ(lib.Export(112), nullptr);
}

struct BindCase {
  const char* what;
  Entry entry;
  Entry former;
  bool beside;  // BEACONET.DLL beside beaconlink
  const std::string* bound;  // the engine expected, or nullptr
};

// Each row is built so that a wrong choice shows: where a key is unusable, a later source is
// usually valid and must win, and the last two rows leave nothing to bind.
const BindCase kBindCases[] = {
    {"new key wins over the others", Entry::kValid, Entry::kValid, true, &kNewEngine},
    {"new key alone", Entry::kValid, Entry::kAbsent, false, &kNewEngine},
    {"new key without ImagePath", Entry::kNoValue, Entry::kValid, true, &kFormerEngine},
    {"new key with an empty ImagePath", Entry::kEmpty, Entry::kValid, true, &kFormerEngine},
    {"new key naming a missing file", Entry::kMissingFile, Entry::kValid, true, &kFormerEngine},
    {"new key with a REG_EXPAND_SZ", Entry::kExpandSz, Entry::kValid, false, &kFormerEngine},
    {"new key with a REG_BINARY", Entry::kBinary, Entry::kValid, false, &kFormerEngine},
    {"no keys: beside the loader", Entry::kAbsent, Entry::kAbsent, true, &kBesideEngine},
    {"both keys unusable: beside the loader", Entry::kMissingFile, Entry::kEmpty, true, &kBesideEngine},
    {"former key naming a missing file", Entry::kAbsent, Entry::kMissingFile, true, &kBesideEngine},
    {"nothing anywhere", Entry::kAbsent, Entry::kAbsent, false, nullptr},
    {"only unusable keys", Entry::kMissingFile, Entry::kBinary, false, nullptr},
};

TEST_F(BeaconlinkTest, BindingTriesTheNewKeyTheFormerKeyThenBesideItself) {
  const std::string* engines[] = {&kNewEngine, &kFormerEngine, &kBesideEngine, &kPlantedEngine};
  for (const BindCase& c : kBindCases) {
    SCOPED_TRACE(c.what);
    WriteEntry(kEngineKey, c.entry, kNewEngine);
    WriteEntry(kFormerEngineKey, c.former, kFormerEngine);
    Loader lib((c.beside ? kLoaderBeside : kLoaderAlone) + "\\beaconlink.dll");
    ASSERT_NE(lib.get(), nullptr) << GetLastError();

    DWORD result = lib.Bind();
    // Compares addresses, not text: bound points at one of these same strings. With a null bound,
    // no engine may be loaded at all. kPlantedEngine is never expected.
    for (const std::string* e : engines)
      EXPECT_EQ(IsLoaded(*e), e == c.bound) << *e;
    if (c.bound) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(lib.CalcCrc(3, "abc"), kFakeResultBase + FakeIndex("TWCalcCRC"));
      const FakeCall* last = LastCallOf(*c.bound);
      ASSERT_NE(last, nullptr);
      EXPECT_STREQ(last->name, "TWCalcCRC");
    } else {
      EXPECT_EQ(result, static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << "the last try's load error";
      EXPECT_EQ(lib.CalcCrc(3, "abc"), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << "no engine bound";
    }
    EXPECT_EQ(lib.Unload(), 0u);
    // An engine still loaded here would be taken for the next case's choice.
    for (const std::string* e : engines) EXPECT_FALSE(IsLoaded(*e)) << *e;
  }
}

TEST_F(BeaconlinkTest, EveryForwarderPassesItsArgumentsInOrder) {
  WriteEntry(kEngineKey, Entry::kValid, kNewEngine);
  Loader lib(kLoaderAlone + "\\beaconlink.dll");
  ASSERT_NE(lib.get(), nullptr);
  ASSERT_EQ(lib.Bind(), 0u);
  for (const Forwarder& f : kForwarders) {
    for (bool byOrdinal : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (byOrdinal ? " by ordinal" : " by name"));
      FARPROC fn = byOrdinal ? lib.Export(f.ordinal) : lib.Export(f.name);
      ASSERT_NE(fn, nullptr);
      std::vector<uint32_t> args = ArgsFor(f);
      const FakeCall* last = LastCallOf(kNewEngine);
      ASSERT_NE(last, nullptr);
      // Copied out because last points at the live record, whose counter moves with the call
      // below.
      DWORD callsBefore = last->calls;

      rig::MeasuredCall r = Call(fn, args);
      EXPECT_EQ(r.popped, 4 * f.argc) << "not a standard call of " << f.argc << " arguments";
      EXPECT_EQ(r.result, kFakeResultBase + FakeIndex(f.target)) << "the engine's result as it is";
      EXPECT_EQ(last->calls, callsBefore + 1);
      EXPECT_STREQ(last->name, f.target);
      ASSERT_EQ(last->argc, f.argc);
      for (DWORD k = 0; k < f.argc; ++k) EXPECT_EQ(last->args[k], args[k]) << "argument " << k;
    }
  }
  EXPECT_EQ(lib.Unload(), 0u);
}

TEST_F(BeaconlinkTest, UnboundForwardersGive127WithoutLookingInTheProgram) {
  // The trap: the program itself exports the engine's names, and a look-up in a
  // NULL module finds them here.
  ASSERT_NE(GetProcAddress(nullptr, "TWCalcCRC"), nullptr);
  const DWORD programCalls = FakeEngineLastCall()->calls;

  Loader lib(kLoaderAlone + "\\beaconlink.dll");
  ASSERT_NE(lib.get(), nullptr);
  auto allGive127 = [&](const char* when) {
    for (const Forwarder& f : kForwarders) {
      SCOPED_TRACE(std::string(f.name) + " " + when);
      rig::MeasuredCall r = Call(lib.Export(f.ordinal), ArgsFor(f));
      EXPECT_EQ(r.result, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
      EXPECT_EQ(r.popped, 4 * f.argc);
    }
  };
  allGive127("before binding");
  EXPECT_EQ(lib.Unload(), 0u) << "nothing bound: nothing to free";

  WriteEntry(kEngineKey, Entry::kValid, kNewEngine);
  ASSERT_EQ(lib.Bind(), 0u);
  ASSERT_EQ(lib.Unload(), 0u);
  allGive127("after unloading");
  EXPECT_EQ(FakeEngineLastCall()->calls, programCalls) << "a forwarder called into the program";
}

TEST_F(BeaconlinkTest, AnExportTheEngineLacksGivesTheLookupError) {
  WriteEntry(kEngineKey, Entry::kValid, kPartialEngine);
  Loader lib(kLoaderAlone + "\\beaconlink.dll");
  // The bind succeeds although exports are missing; the gap shows only when such an export is
  // called.
  ASSERT_EQ(lib.Bind(), 0u);
  ASSERT_TRUE(IsLoaded(kPartialEngine));
  EXPECT_EQ(lib.CalcCrc(3, "abc"), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(Call(lib.Export("DSStartDiscovery"), {1, 0}).result, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(Call(lib.Export("DSDelProductDescriptor"), {24}).result,
            kFakeResultBase + FakeIndex("TWDelProductDescriptor"));
  EXPECT_EQ(lib.Unload(), 0u);
}

TEST_F(BeaconlinkTest, UnloadReleasesOneLoadAndForgetsTheEngine) {
  WriteEntry(kEngineKey, Entry::kValid, kNewEngine);
  Loader lib(kLoaderAlone + "\\beaconlink.dll");

  // Unloading twice: the second call does nothing.
  ASSERT_EQ(lib.Bind(), 0u);
  EXPECT_EQ(lib.Unload(), 0u);
  EXPECT_FALSE(IsLoaded(kNewEngine));
  EXPECT_EQ(lib.Unload(), 0u);

  // Two binds, one unload: the engine stays loaded, the loader forgets it.
  ASSERT_EQ(lib.Bind(), 0u);
  // The second bind takes a second reference on the same engine, and the single unload gives back
  // just one.
  ASSERT_EQ(lib.Bind(), 0u);
  EXPECT_EQ(lib.Unload(), 0u);
  EXPECT_TRUE(IsLoaded(kNewEngine));
  EXPECT_EQ(lib.CalcCrc(1, "x"), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Drops the reference left from the second bind, so the engine does not stay loaded for later
  // tests.
  FreeLibrary(GetModuleHandleA(kNewEngine.c_str()));
  EXPECT_FALSE(IsLoaded(kNewEngine));
}

TEST_F(BeaconlinkTest, ABindAfterUnloadingFollowsTheRegistryAnew) {
  Loader lib(kLoaderAlone + "\\beaconlink.dll");
  WriteEntry(kEngineKey, Entry::kValid, kNewEngine);
  ASSERT_EQ(lib.Bind(), 0u);
  EXPECT_EQ(Call(lib.Export("DSDeInitEnumServer"), {0x1234}).result,
            kFakeResultBase + FakeIndex("TWDeInitEnumServer"));
  ASSERT_EQ(lib.Unload(), 0u);

  WriteEntry(kEngineKey, Entry::kAbsent, kNewEngine);
  WriteEntry(kFormerEngineKey, Entry::kValid, kFormerEngine);
  ASSERT_EQ(lib.Bind(), 0u);
  EXPECT_FALSE(IsLoaded(kNewEngine));
  EXPECT_EQ(Call(lib.Export("DSDeInitEnumServer"), {0x5678}).result,
            kFakeResultBase + FakeIndex("TWDeInitEnumServer"));
  const FakeCall* last = LastCallOf(kFormerEngine);
  ASSERT_NE(last, nullptr);
  // 0x5678 differs from the 0x1234 sent to the first engine, so the record shows the second call
  // reached the former one.
  EXPECT_EQ(last->args[0], 0x5678u);
  EXPECT_EQ(lib.Unload(), 0u);
}

TEST_F(BeaconlinkTest, ALibraryPlantedInTheCurrentFolderOrOnThePathIsNotLoaded) {
  char oldFolder[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, oldFolder), 0u);
  // Windows limits an environment variable to 32767 characters, so this holds the longest PATH
  // with its NUL.
  std::vector<char> oldPath(32768);
  DWORD pathLength = GetEnvironmentVariableA("PATH", oldPath.data(), static_cast<DWORD>(oldPath.size()));
  ASSERT_TRUE(SetCurrentDirectoryA(kPlantedFolder.c_str()));
  SetEnvironmentVariableA("PATH", (kPlantedFolder + ";" + std::string(oldPath.data(), pathLength)).c_str());

  Loader lib(kLoaderAlone + "\\beaconlink.dll");
  DWORD result = lib.Bind();
  // The bare name also catches a BEACONET.DLL loaded from some other folder. It is read before the
  // folder and PATH are put back and before the unload.
  bool planted = IsLoaded(kPlantedEngine) || GetModuleHandleA("BEACONET.DLL") != nullptr;

  SetCurrentDirectoryA(oldFolder);
  SetEnvironmentVariableA("PATH", oldPath.data());
  EXPECT_EQ(result, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(planted);
  lib.Unload();
}

TEST_F(BeaconlinkTest, BindsTheRealEngineFromTheRegistry) {
  const std::string engine = RIG_BIN_DIR "\\beaconet.dll";
  if (GetFileAttributesA(engine.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "beaconet.dll not built";
  WriteEntry(kEngineKey, Entry::kValid, engine);
  Loader lib(RIG_BIN_DIR "\\beaconlink.dll");
  ASSERT_EQ(lib.Bind(), 0u);
  EXPECT_TRUE(IsLoaded(engine));
  // 0xCBF43926 is the standard check value of CRC-32 for these nine digits, so here the real
  // engine computes. A length of 0 gives 0 whatever the pointer.
  EXPECT_EQ(lib.CalcCrc(9, "123456789"), 0xCBF43926u);
  EXPECT_EQ(lib.CalcCrc(0, "x"), 0u);
  EXPECT_EQ(lib.Unload(), 0u);
}

}  // namespace
