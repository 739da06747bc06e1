// beaconet.dll as other programs see it: loaded by path, exports looked up by
// name and by ordinal and called through a measured call.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "rig/callconv.h"
#include "rig/paths.h"
#include "rig/pe_exports.h"

namespace {

const char kBeaconet[] = RIG_BIN_DIR "\\beaconet.dll";

// Marks a row whose result is not compared. The call is still made and its popped byte count is
// still checked.
constexpr uint32_t kAny = 0xFFFFFFFFu;
const char kUnreachable[] = "\\\\no-such-host-dsx";

// Every export with its ordinal, the bytes of its arguments and one harmless
// call (missing pointers, a zero start flag, an unreachable machine) with its
// result; InitDiscovery would run the controller and is only looked up.
struct ExportCase {
  const char* name;
  WORD ordinal;
  // Compared with the bytes the function removed from the stack itself. Each argument is a 32-bit
  // word, so a row with five arguments must list 20.
  uint32_t argBytes;
  std::vector<uint32_t> args;
  uint32_t expected;
  // False leaves the export out of the calls, while its name, ordinal and address are still
  // checked.
  bool call = true;
};
// One table, built on first use and read in both directions: each row must be found in the
// library, and each name in the library must have a row. A new export therefore fails the test
// until it is listed here.
const std::vector<ExportCase>& Exports() {
  static const std::vector<ExportCase> cases = {
      {"TWDSSetMailSlotReadInterval", 103, 8, {rig::Arg(kUnreachable), 500u}, 1},
      {"TWDSGetMailSlotReadInterval", 104, 4, {rig::Arg(kUnreachable)}, 0},
      {"TWTblEnumServerByProductId", 105, 20, {0u, 0u, 24u, 0u, 0u}, ERROR_INVALID_DATA},
      {"TWCalcCRC", 106, 8, {0u, 0u}, 0},
      {"TWInitEnumServer", 107, 8, {0u, 0u}, ERROR_INVALID_DATA},
      {"TWTblEnumServer", 108, 12, {0u, 0u, 0u}, ERROR_INVALID_DATA},
      {"TWDeInitEnumServer", 109, 4, {0u}, 0},
      {"TWStartDiscovery", 110, 8, {0u, 0u}, 0},
      {"TWTblEnumProd", 112, 12, {0u, 0u, 0u}, 1},
      {"TWDeInitEnumProduct", 113, 4, {0u}, 0},
      {"TWInitEnumProduct", 114, 12, {0u, 0u, 0u}, 1},
      {"IsProductTidewell", 119, 4, {0u}, 0},
      {"InitDiscovery", 121, 4, {}, 0, false},
      {"TWGetProductDescriptor", 122, 8, {24u, 0u}, ERROR_INVALID_DATA},
      {"TWSetProductDescriptor", 123, 4, {0u}, ERROR_INVALID_HANDLE},
      {"TWGetDomains", 124, 12, {0u, 0u, 0u}, uint32_t(-4)},
      {"TWGetIPNets", 125, 12, {0u, 0u, 0u}, uint32_t(-4)},
      {"TWGetIPMasks", 126, 12, {0u, 0u, 0u}, uint32_t(-4)},
      {"TWSetDomains", 127, 16, {0u, 0u, 0u, 0u}, uint32_t(-4)},
      {"TWSetIPNets", 128, 16, {0u, 0u, 0u, 0u}, uint32_t(-4)},
      {"TWSetIPMasks", 129, 16, {0u, 0u, 0u, 0u}, uint32_t(-4)},
      {"TWSetProductConfigInfo", 130, 16, {0u, 24u, 0u, 0u}, ERROR_INVALID_DATA},
      {"TWGetProductConfigInfo", 131, 16, {0u, 24u, 0u, 0u}, ERROR_INVALID_DATA},
      {"TWDelProductDescriptor", 132, 4, {0xFFFFFFF0u}, kAny},
      {"TWGetRegBaseString", 133, 8, {0u, 0u}, ERROR_INVALID_DATA},
      {"TWGetRegRootString", 134, 8, {0u, 0u}, ERROR_INVALID_DATA},
      {"TWGetDiscoveryTblString", 135, 8, {0u, 0u}, ERROR_INVALID_DATA},
      {"TWGetProductsString", 136, 8, {0u, 0u}, ERROR_INVALID_DATA},
  };
  return cases;
}

// Takes the arguments as a list built at run time, as the table rows hold them. The result is
// returned, and the popped byte count comes back through the last pointer.
rig::MeasuredCall CallWith(FARPROC fn, const std::vector<uint32_t>& args) {
  rig::MeasuredCall r{};
  r.result = rig_call_measure(reinterpret_cast<const void*>(fn), args.data(), static_cast<uint32_t>(args.size()),
                              &r.popped);
  return r;
}

// Only its address matters, as the mark to look for later. It passes a real crash on unhandled.
LONG WINAPI HostFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

// With no buffer the call returns the size needed, and 0 when the variable is not set. Its
// presence decides, not its value, so setting it to 0 also selects the run without the catalogue.
bool NoCatalogue() { return GetEnvironmentVariableA("BEACONET_NO_CATALOGUE", nullptr, 0) != 0; }

class BeaconetExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library must leave a host's crash filter alone, loaded and unloaded.
    SetUnhandledExceptionFilter(HostFilter);
    module_ = LoadLibraryA(kBeaconet);
    // Setting a filter returns the one before it, which is how the current one is read. This comes
    // before the assertion on the module, so the filter is checked even when loading failed.
    LPTOP_LEVEL_EXCEPTION_FILTER now = SetUnhandledExceptionFilter(HostFilter);
    EXPECT_EQ(now, &HostFilter) << "the library installed a crash filter";
    ASSERT_NE(module_, nullptr) << kBeaconet << " error " << GetLastError();
  }
  void TearDown() override {
    // The test framework runs TearDown even after a fatal failure in SetUp, so the handle can be
    // null here.
    if (module_) FreeLibrary(module_);
    // Reads the filter left after the unload and puts the default back in the same call, so the
    // next test starts clean.
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &HostFilter);
  }
  HMODULE module_ = nullptr;
};

// The table is checked against the library first, then the library against the table, and last the
// ordinals that must have no function.
TEST_F(BeaconetExports, NamesOrdinalsAndStandardCalls) {
  rig::ExportTable t = rig::ReadExports(module_);
  ASSERT_TRUE(t.valid);
  for (const ExportCase& e : Exports()) {
    SCOPED_TRACE(e.name);
    // Must stop the test on a missing name, because the lookup by index below would add an empty
    // entry that the later loop would take for an export.
    ASSERT_EQ(t.ordinals.count(e.name), 1u);
    EXPECT_EQ(t.ordinals[e.name], e.ordinal);
    FARPROC byName = GetProcAddress(module_, e.name);
    // The ordinal travels in the low word of the name pointer, which tells GetProcAddress to look
    // up by number.
    FARPROC byOrdinal = GetProcAddress(module_, MAKEINTRESOURCEA(e.ordinal));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    if (!e.call) continue;
    for (FARPROC fn : {byName, byOrdinal}) {
      rig::MeasuredCall c = CallWith(fn, e.args);
      // A standard call removes its own arguments. TWTblEnumServer with three must pop 12, while a
      // function that leaves the cleanup to its caller would pop 0.
      EXPECT_EQ(c.popped, e.argBytes) << "not a standard call";
      if (e.expected != kAny) {
        EXPECT_EQ(c.result, e.expected);
      }
    }
  }
  // The reverse check finds exports that have no row. A standard call exported without a
  // definition file would show up with a decorated name such as _TWCalcCRC@8, which callers
  // looking for the plain name would miss.
  for (const auto& named : t.ordinals) {
    bool known = false;
    for (const ExportCase& e : Exports()) known |= named.first == e.name;
    EXPECT_TRUE(known) << "unexpected export " << named.first;
    EXPECT_EQ(named.first.find('@'), std::string::npos) << "decorated name " << named.first;
  }
  // The slots between the listed ordinals stay empty.
  for (WORD ordinal = 100; ordinal < 140; ++ordinal) {
    // For the present table this covers 100 to 102, 111, 115 to 118, 120 and 137 to 139.
    bool listed = false;
    for (const ExportCase& e : Exports()) listed |= e.ordinal == ordinal;
    if (!listed) {
      EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    }
  }
}

TEST_F(BeaconetExports, TWCalcCRCByName) {
  FARPROC fn = GetProcAddress(module_, "TWCalcCRC");
  ASSERT_NE(fn, nullptr);
  // The usual check string for CRC-32, whose known result is 0xCBF43926. The length passed is 9,
  // which leaves out the terminator.
  const char check[] = "123456789";
  rig::MeasuredCall c = rig::CallMeasured(reinterpret_cast<const void*>(fn), {9u, rig::Arg(check)});
  EXPECT_EQ(c.popped, 8u) << "not a standard call";
  EXPECT_EQ(c.result, 0xCBF43926u);
  // A length of zero and a missing pointer both give 0.
  EXPECT_EQ(rig::CallMeasured(reinterpret_cast<const void*>(fn), {0u, rig::Arg(check)}).result, 0u);
  EXPECT_EQ(rig::CallMeasured(reinterpret_cast<const void*>(fn), {9u, 0u}).result, 0u);
}

TEST_F(BeaconetExports, IsProductTidewellThroughTheCatalogue) {
  if (NoCatalogue()) GTEST_SKIP() << "run without the catalogue";
  FARPROC fn = GetProcAddress(module_, "IsProductTidewell");
  ASSERT_NE(fn, nullptr);
  struct Case {
    uint32_t code;
    uint32_t expected;
  };
  // Servers of the family; a client product (type word 0); unknown codes.
  const Case cases[] = {{24, 1}, {25, 1}, {27, 1}, {32, 1}, {36, 0}, {40, 0}, {0, 0}, {9999, 0}};
  for (const Case& c : cases) {
    rig::MeasuredCall call = rig::CallMeasured(reinterpret_cast<const void*>(fn), {c.code});
    EXPECT_EQ(call.popped, 4u) << "not a standard call";
    // Only zero against nonzero is compared, so the function may return any nonzero value for
    // true.
    EXPECT_EQ(call.result != 0, c.expected != 0) << c.code;
  }
}

// The catalogue stand-in's named exports, as the setups call them.
TEST(CatalogueStandIn, NamedExportsAndConventions) {
  if (NoCatalogue()) GTEST_SKIP() << "run without the catalogue";
  // Loaded by its bare name, so it must be on the search path of this run.
  HMODULE catalogue = LoadLibraryA("wareindex.dll");
  ASSERT_NE(catalogue, nullptr);
  FARPROC map = GetProcAddress(catalogue, "MPGetProductMapInfo");
  // The name and ordinal 106 must lead to the same function, so callers may use either.
  EXPECT_EQ(map, GetProcAddress(catalogue, MAKEINTRESOURCEA(106)));
  BYTE record[28] = {};
  rig::MeasuredCall c = rig::CallMeasured(reinterpret_cast<const void*>(map), {27u, rig::Arg(record)});
  EXPECT_EQ(c.popped, 8u);
  EXPECT_NE(c.result, 0u);
  // The product name starts 4 bytes into the record.
  EXPECT_STREQ(reinterpret_cast<char*>(record + 4), "TidewellKLV");
  char name[260] = {};
  c = rig::CallMeasured(reinterpret_cast<const void*>(GetProcAddress(catalogue, "MPGetProductName2A")),
                        {24u, rig::Arg(name), 4u, 0x0900u});
  EXPECT_EQ(c.popped, 16u);
  EXPECT_STREQ(name, "Tidewell") << "the name the registry layer registers the base product under";
  char component[10] = {};
  c = rig::CallMeasured(reinterpret_cast<const void*>(GetProcAddress(catalogue, "MPGetProductComponentCode2A")),
                        {24u, 4u, rig::Arg(component)});
  EXPECT_EQ(c.popped, 12u);
  EXPECT_STREQ(component, "TDWSRV");
  // An unknown code must return 0. The record still holds the answer for product 27, so its
  // contents are not looked at here.
  c = rig::CallMeasured(reinterpret_cast<const void*>(map), {9999u, rig::Arg(record)});
  EXPECT_EQ(c.result, 0u);
  FreeLibrary(catalogue);
}

// Run a second time without the catalogue on the search path: the library
// still loads and every lookup fails.
TEST_F(BeaconetExports, WithoutTheCatalogueEveryLookupFails) {
  // The opposite condition to the other catalogue tests, so one run of the program cannot cover
  // both and it has to be run twice.
  if (!NoCatalogue()) GTEST_SKIP() << "run with the catalogue";
  // Asks without loading anything. If the catalogue were already in the process, the failures
  // expected below would prove nothing.
  ASSERT_EQ(GetModuleHandleA("wareindex.dll"), nullptr);
  auto fn = reinterpret_cast<BOOL(WINAPI*)(DWORD)>(reinterpret_cast<void*>(GetProcAddress(module_, "IsProductTidewell")));
  ASSERT_NE(fn, nullptr);
  // The same codes that count as Tidewell products when the catalogue is there.
  for (DWORD code : {24u, 25u, 27u, 32u}) EXPECT_FALSE(fn(code)) << code;
}

}  // namespace
