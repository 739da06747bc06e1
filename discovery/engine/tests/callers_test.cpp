// The engine's enumeration, descriptor, configuration and path exports as a
// caller sees them: beaconet.dll loaded by path, every function bound through
// a standard-call pointer, once by name and once by ordinal.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "enumeration.h"
#include "product.h"
#include "registry_fixture.h"
#include "rig/paths.h"
#include "server_info.h"

namespace {

using beaconet::ProductRecord;
using beaconet::ServerRecord;
using namespace beaconet_test;

// The string is joined at compile time, so RIG_BIN_DIR has to be a string literal. Giving
// LoadLibraryA a path rather than a bare name keeps its search order from picking another copy of
// the DLL.
const char kBeaconet[] = RIG_BIN_DIR "\\beaconet.dll";
// Each product's block lies in a subkey named by its decimal code, for example
// ProductsConfigInfo\27. SetUp deletes the whole tree so that no block survives from an earlier
// test.
constexpr char kConfig[] = "SOFTWARE\\Quillmarch\\TidewellXT\\ProductsConfigInfo";
constexpr char kWatch[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\Admin\\Watch";
constexpr char kSettings[] =
    "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\MorrDiscoverySetting";

// Nothing checks these signatures against the DLL, because Bind casts a raw address to the field's
// type. A change to an export's parameters must be repeated here by hand. WINAPI matters on 32-bit
// builds, where the called function removes the arguments from the stack and a mismatch would
// corrupt it.
struct Api {
  DWORD(WINAPI* InitEnumServer)(HKEY*, int*);
  DWORD(WINAPI* TblEnumServer)(HKEY, int, ServerRecord*);
  DWORD(WINAPI* DeInitEnumServer)(HKEY);
  DWORD(WINAPI* InitEnumProduct)(const char*, HKEY*, int*);
  DWORD(WINAPI* TblEnumProd)(HKEY, int, ProductRecord*);
  DWORD(WINAPI* DeInitEnumProduct)(HKEY);
  DWORD(WINAPI* ByProductId)(HKEY, int*, DWORD, ServerRecord*, ProductRecord*);
  DWORD(WINAPI* GetDescriptor)(DWORD, BYTE*);
  DWORD(WINAPI* SetDescriptor)(const BYTE*);
  DWORD(WINAPI* DelDescriptor)(DWORD);
  DWORD(WINAPI* SetConfig)(const char*, DWORD, const BYTE*, DWORD*);
  DWORD(WINAPI* GetConfig)(const char*, DWORD, BYTE*, DWORD*);
  DWORD(WINAPI* SetInterval)(const char*, DWORD);
  DWORD(WINAPI* GetInterval)(const char*);
  DWORD(WINAPI* StartDiscovery)(int, int);
  DWORD(WINAPI* RegBase)(char*, WORD);
  DWORD(WINAPI* RegRoot)(char*, WORD);
  DWORD(WINAPI* DiscoveryTbl)(char*, WORD);
  DWORD(WINAPI* Products)(char*, WORD);
};

// T is deduced from the field passed in, so the cast follows the declaration in Api. A failed
// ASSERT here returns from Bind alone: SetUp goes on to bind the remaining exports, the field
// stays null, and GoogleTest then skips the test body because SetUp recorded a fatal failure.
template <typename T>
void Bind(HMODULE m, bool byOrdinal, const char* name, WORD ordinal, T* fn) {
  // MAKEINTRESOURCEA puts the ordinal in the low word of a pointer whose other bits are zero,
  // which is how GetProcAddress tells an ordinal from a name. The name is still needed in ordinal
  // mode for the failure message.
  FARPROC p = GetProcAddress(m, byOrdinal ? MAKEINTRESOURCEA(ordinal) : name);
  ASSERT_NE(p, nullptr) << name;
  *fn = reinterpret_cast<T>(reinterpret_cast<void*>(p));
}

enum class Binding { kByName, kByOrdinal };

// The domain is copied by byte count, without a terminator. The zeroed structure ends a shorter
// name, while a count of 16 fills the field to its last byte. The count must not exceed the field.
void WriteServerInfo(const char* computer, uint32_t code, const char* domain, size_t domainBytes, uint32_t time,
                     uint32_t ip) {
  beaconet::ServerInfo info = {};
  info.ProductCode = code;
  info.IPAddress = ip;
  std::memcpy(info.DomainName, domain, domainBytes);
  info.TimeStamp = time;
  // A number that matches none of the computers in these tests. ALPHA's product enumeration still
  // reports 2, so the count comes from the product keys and not from this field.
  info.ProductCount = 7;
  SetValue((std::string(kTable) + "\\" + computer).c_str(), "ServerInfo", REG_BINARY, &info, sizeof info);
}

// Writing a product also brings the computer's own key into being. A computer given products but
// no WriteServerInfo call is therefore counted by the enumeration yet has no ServerInfo to read.
void WriteProduct(const char* computer, const char* product, uint32_t code) {
  beaconet::DescriptorBytes d = Descriptor(code, 2);
  SetValue((std::string(kTable) + "\\" + computer + "\\" + product).c_str(), "ProductInfo", REG_BINARY, d.data(),
           DWORD(d.size()));
}

// Makes an empty key, with its parents where they are missing, and leaves an existing one as it
// is. A failed ASSERT ends this helper and not the test that called it.
void CreateKey(const std::string& path) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegCloseKey(k);
}

// The zero timeout polls without blocking. The events in these tests are auto-reset, so a true
// result also consumes the signal, and the next true result proves a new one.
bool Signalled(HANDLE e) { return WaitForSingleObject(e, 0) == WAIT_OBJECT_0; }

class CallerTest : public RegistryFixture, public ::testing::WithParamInterface<Binding> {
 protected:
  // The exports are bound afresh for each test. If the load fails, the ASSERT leaves SetUp at once
  // and the test body is not run.
  void SetUp() override {
    RegistryFixture::SetUp();
    // The descriptor test calculates a CRC in its own process with CalcCrc32, so the table is
    // built here and not left to the DLL.
    beaconet::BuildCrcTable();
    DeleteTree(kConfig);
    DeleteTree(kWatch);
    module_ = LoadLibraryA(kBeaconet);
    ASSERT_NE(module_, nullptr) << GetLastError();
    const bool o = GetParam() == Binding::kByOrdinal;
    // The ordinals are part of what callers rely on, so they are written out here and must agree
    // with the DLL's export table. They don't follow the order of the calls: TWInitEnumProduct is
    // 114, after the 112 and 113 of the functions used with its handle.
    Bind(module_, o, "TWInitEnumServer", 107, &api_.InitEnumServer);
    Bind(module_, o, "TWTblEnumServer", 108, &api_.TblEnumServer);
    Bind(module_, o, "TWDeInitEnumServer", 109, &api_.DeInitEnumServer);
    Bind(module_, o, "TWInitEnumProduct", 114, &api_.InitEnumProduct);
    Bind(module_, o, "TWTblEnumProd", 112, &api_.TblEnumProd);
    Bind(module_, o, "TWDeInitEnumProduct", 113, &api_.DeInitEnumProduct);
    Bind(module_, o, "TWTblEnumServerByProductId", 105, &api_.ByProductId);
    Bind(module_, o, "TWGetProductDescriptor", 122, &api_.GetDescriptor);
    Bind(module_, o, "TWSetProductDescriptor", 123, &api_.SetDescriptor);
    Bind(module_, o, "TWDelProductDescriptor", 132, &api_.DelDescriptor);
    Bind(module_, o, "TWSetProductConfigInfo", 130, &api_.SetConfig);
    Bind(module_, o, "TWGetProductConfigInfo", 131, &api_.GetConfig);
    Bind(module_, o, "TWDSSetMailSlotReadInterval", 103, &api_.SetInterval);
    Bind(module_, o, "TWDSGetMailSlotReadInterval", 104, &api_.GetInterval);
    Bind(module_, o, "TWStartDiscovery", 110, &api_.StartDiscovery);
    Bind(module_, o, "TWGetRegBaseString", 133, &api_.RegBase);
    Bind(module_, o, "TWGetRegRootString", 134, &api_.RegRoot);
    Bind(module_, o, "TWGetDiscoveryTblString", 135, &api_.DiscoveryTbl);
    Bind(module_, o, "TWGetProductsString", 136, &api_.Products);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp has failed, hence the null check. The pointers in
    // api_ must not be called once the library is released.
    if (module_) FreeLibrary(module_);
  }

  // Four computers in name order: ALPHA (server 24, products 24 and 27),
  // BRAVO (25, a domain of 16 bytes without NUL), DELTA (27) and ZULU, whose
  // ServerInfo is missing.
  void BuildTable() {
    WriteServerInfo("ALPHA", 24, "WORKGROUP", 9, 1000, 0x0100000A);
    WriteProduct("ALPHA", "Tidewell", 24);
    WriteProduct("ALPHA", "TidewellKLV", 27);
    WriteServerInfo("BRAVO", 25, "ABCDEFGHIJKLMNOP", 16, 2000, 0x0200000A);
    WriteProduct("BRAVO", "TidewellExchange", 25);
    WriteServerInfo("DELTA", 27, "WORKGROUP", 9, 3000, 0x0300000A);
    WriteProduct("DELTA", "TidewellKLV", 27);
    WriteProduct("ZULU", "TidewellKLV", 27);
  }

  HMODULE module_ = nullptr;
  Api api_ = {};
};

// Servers

TEST_P(CallerTest, ServerEnumerationFillsRecordsAndEndsAtTheComputerWithoutServerInfo) {
  BuildTable();
  HKEY h = nullptr;
  // Starts at -1 so that a count the call failed to write can't pass for a real one.
  int count = -1;
  ASSERT_EQ(api_.InitEnumServer(&h, &count), 0u);
  EXPECT_EQ(count, 4);
  struct Expect {
    const char* name;
    const char* domain;
    uint32_t time, code, ip;
  };
  // BRAVO's 16 stored bytes come back as 15 characters: the final P gives way to the terminator,
  // so a record's domain can be read as a string even when the stored one has no NUL.
  const Expect expected[] = {{"ALPHA", "WORKGROUP", 1000, 24, 0x0100000A},
                             {"BRAVO", "ABCDEFGHIJKLMNO", 2000, 25, 0x0200000A},
                             {"DELTA", "WORKGROUP", 3000, 27, 0x0300000A}};
  for (int i = 0; i < 3; ++i) {
    // The record has to be cleared for each index. A computer name left from the previous round
    // would select that computer again, whatever the index.
    ServerRecord rec = {};
    ASSERT_EQ(api_.TblEnumServer(h, i, &rec), 0u) << i;
    EXPECT_STREQ(rec.ComputerName, expected[i].name);
    EXPECT_STREQ(rec.DomainName, expected[i].domain);
    EXPECT_EQ(rec.DomainName[15], '\0');
    EXPECT_EQ(rec.TimeStamp, expected[i].time);
    EXPECT_EQ(rec.ProductCode, expected[i].code);
    EXPECT_EQ(rec.IPAddress, expected[i].ip);
  }
  ServerRecord rec = {};
  // Index 3 is within the count of 4, so the missing value gives ERROR_FILE_NOT_FOUND. Index 4 is
  // past the end and gives ERROR_NO_MORE_ITEMS, which lets a caller tell a damaged entry from the
  // end of the table.
  EXPECT_EQ(api_.TblEnumServer(h, 3, &rec), ERROR_FILE_NOT_FOUND) << "ZULU has no ServerInfo";
  // The fill makes the clearing of the other fields visible. The name is then emptied by hand,
  // since a non-empty one would be taken as a given computer and the index ignored.
  std::memset(&rec, 0x5A, sizeof rec);
  rec.ComputerName[0] = '\0';
  EXPECT_EQ(api_.TblEnumServer(h, 4, &rec), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(rec.TimeStamp, 0u);
  EXPECT_EQ(rec.ProductCode, 0u);
  EXPECT_EQ(rec.IPAddress, 0u);
  EXPECT_EQ(rec.DomainName[0], '\0');
  EXPECT_EQ(api_.TblEnumServer(h, 0, nullptr), ERROR_INVALID_DATA);
  EXPECT_EQ(api_.DeInitEnumServer(h), 0u);
}

TEST_P(CallerTest, GivenComputerNamesAreReadDirectlyAndBounded) {
  BuildTable();
  HKEY h = nullptr;
  int count = 0;
  ASSERT_EQ(api_.InitEnumServer(&h, &count), 0u);
  // A name left in the record returns that computer for every index.
  for (int index : {0, 2, 99}) {
    ServerRecord rec = {};
    std::strcpy(rec.ComputerName, "BRAVO");
    EXPECT_EQ(api_.TblEnumServer(h, index, &rec), 0u);
    EXPECT_EQ(rec.ProductCode, 25u);
  }
  ServerRecord direct = {};
  std::strcpy(direct.ComputerName, "DELTA");
  EXPECT_EQ(api_.TblEnumServer(nullptr, 0, &direct), 0u) << "a given name needs no handle";
  EXPECT_EQ(direct.ProductCode, 27u);
  ServerRecord stale = {};
  std::strcpy(stale.ComputerName, "GONE");
  EXPECT_EQ(api_.TblEnumServer(h, 0, &stale), ERROR_FILE_NOT_FOUND);
  ServerRecord unterminated;
  std::memset(&unterminated, 0, sizeof unterminated);
  // With the whole field filled there is no terminator inside it. The result is the same
  // ERROR_MORE_DATA that a stored name too long for the record gives.
  std::memset(unterminated.ComputerName, 'A', sizeof unterminated.ComputerName);
  unterminated.DomainName[0] = '\0';
  EXPECT_EQ(api_.TblEnumServer(h, 0, &unterminated), ERROR_MORE_DATA);
  ServerRecord climbing = {};
  // ALPHA exists, but a name containing a backslash is a path and not one key. It gets its own
  // error, unlike GONE, which is a valid name that is merely missing.
  std::strcpy(climbing.ComputerName, "..\\ALPHA");
  EXPECT_EQ(api_.TblEnumServer(h, 0, &climbing), ERROR_INVALID_NAME);
  EXPECT_EQ(api_.DeInitEnumServer(h), 0u);
}

TEST_P(CallerTest, NamesTooLongForTheRecordsEndTheEnumerationWithMoreData) {
  // Key names are enumerated in sorted order, so this computer takes index 0 and BBBB index 1. The
  // name needs 17 bytes with its terminator, one more than the record holds.
  WriteServerInfo("AAAASIXTEENCHARS", 24, "W", 1, 1, 1);  // 16 characters
  WriteServerInfo("BBBB", 24, "W", 1, 1, 1);
  WriteProduct("BBBB", "Tidewell", 24);
  WriteProduct("BBBB", "TidewellTwentyChars1", 27);  // 20 characters
  HKEY h = nullptr;
  int count = 0;
  ASSERT_EQ(api_.InitEnumServer(&h, &count), 0u);
  ServerRecord rec = {};
  EXPECT_EQ(api_.TblEnumServer(h, 0, &rec), ERROR_MORE_DATA);
  rec = {};
  // The refused name at index 0 does not spoil the handle: a caller may go on to the next index
  // and read BBBB.
  EXPECT_EQ(api_.TblEnumServer(h, 1, &rec), 0u);
  EXPECT_STREQ(rec.ComputerName, "BBBB");
  api_.DeInitEnumServer(h);

  HKEY p = nullptr;
  ASSERT_EQ(api_.InitEnumProduct("BBBB", &p, &count), 0u);
  ProductRecord prod = {};
  EXPECT_EQ(api_.TblEnumProd(p, 0, &prod), 0u);
  prod = {};
  EXPECT_EQ(api_.TblEnumProd(p, 1, &prod), ERROR_MORE_DATA);
  api_.DeInitEnumProduct(p);
  // A marker that is not a real handle and is never used as one. Finding it unchanged shows that a
  // failed start writes nothing to the caller's handle.
  HKEY untouched = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(api_.InitEnumProduct("AAAASIXTEENCHARS", &untouched, &count), ERROR_MORE_DATA);
  EXPECT_EQ(api_.InitEnumProduct("A\\B", &untouched, &count), ERROR_INVALID_NAME);
  EXPECT_EQ(untouched, reinterpret_cast<HKEY>(0x1234));
}

// A missing table already fails at the start with ERROR_FILE_NOT_FOUND. An empty one opens with
// count 0 and reports ERROR_NO_MORE_ITEMS at the first read, for the plain enumeration and the
// search alike. Closing a null handle counts as success.
TEST_P(CallerTest, MissingAndEmptyTables) {
  HKEY h = reinterpret_cast<HKEY>(0x1234);
  int count = -1;
  EXPECT_EQ(api_.InitEnumServer(&h, &count), ERROR_FILE_NOT_FOUND);
  CreateKey(kTable);
  ASSERT_EQ(api_.InitEnumServer(&h, &count), 0u);
  EXPECT_EQ(count, 0);
  ServerRecord rec = {};
  EXPECT_EQ(api_.TblEnumServer(h, 0, &rec), ERROR_NO_MORE_ITEMS);
  int index = 0;
  ProductRecord prod = {};
  EXPECT_EQ(api_.ByProductId(h, &index, 24, &rec, &prod), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(api_.DeInitEnumServer(h), 0u);
  EXPECT_EQ(api_.DeInitEnumServer(nullptr), 0u);
  EXPECT_EQ(api_.InitEnumServer(nullptr, &count), ERROR_INVALID_DATA);
}

// Products

TEST_P(CallerTest, ProductEnumerationKeepsItsComputerPerHandle) {
  BuildTable();
  HKEY alpha = nullptr, delta = nullptr;
  int count = 0;
  HKEY untouched = reinterpret_cast<HKEY>(0x1234);
  // An empty or null computer name gives a plain 1 here, not ERROR_INVALID_DATA, and the handle is
  // left alone.
  EXPECT_EQ(api_.InitEnumProduct("", &untouched, &count), 1u);
  EXPECT_EQ(api_.InitEnumProduct(nullptr, &untouched, &count), 1u);
  EXPECT_EQ(untouched, reinterpret_cast<HKEY>(0x1234));
  ASSERT_EQ(api_.InitEnumProduct("ALPHA", &alpha, &count), 0u);
  EXPECT_EQ(count, 2);
  // A second enumeration, and a search by product, in the middle of the first.
  int deltaCount = 0;
  ASSERT_EQ(api_.InitEnumProduct("DELTA", &delta, &deltaCount), 0u);
  HKEY servers = nullptr;
  ASSERT_EQ(api_.InitEnumServer(&servers, &deltaCount), 0u);
  // Index 2 is DELTA, which holds product 27, so the search matches at once. It runs while ALPHA's
  // enumeration is open, and the reads below prove that it left that handle's computer unchanged.
  int index = 2;
  ServerRecord s = {};
  ProductRecord found = {};
  ASSERT_EQ(api_.ByProductId(servers, &index, 27, &s, &found), 0u);
  api_.DeInitEnumServer(servers);

  const char* names[] = {"Tidewell", "TidewellKLV"};
  const uint32_t codes[] = {24, 27};
  for (int i = 0; i < 2; ++i) {
    ProductRecord rec;
    // The fill shows which bytes the call writes. The name must be emptied again afterwards, or
    // the record would ask for a product by name.
    std::memset(&rec, 0xAB, sizeof rec);
    rec.ProductName[0] = '\0';
    ASSERT_EQ(api_.TblEnumProd(alpha, i, &rec), 0u) << i;
    EXPECT_STREQ(rec.ProductName, names[i]);
    beaconet::DescriptorBytes d = Descriptor(codes[i], 2);
    EXPECT_EQ(std::memcmp(rec.Descriptor, d.data(), d.size()), 0) << i;
    for (uint8_t b : rec.Unused) EXPECT_EQ(b, 0xAB) << "the record's last bytes are the caller's";
  }
  ProductRecord rec = {};
  EXPECT_EQ(api_.TblEnumProd(alpha, 2, &rec), ERROR_NO_MORE_ITEMS);
  rec = {};
  EXPECT_EQ(api_.TblEnumProd(delta, 0, &rec), 0u);
  EXPECT_STREQ(rec.ProductName, "TidewellKLV");
  rec = {};
  std::strcpy(rec.ProductName, "Tidewell");
  EXPECT_EQ(api_.TblEnumProd(alpha, 5, &rec), 0u) << "a given name is read directly";
  EXPECT_EQ(beaconet::LoadLe32(rec.Descriptor), 24u);
  EXPECT_EQ(api_.TblEnumProd(delta, 5, &rec), ERROR_FILE_NOT_FOUND) << "DELTA has no Tidewell";
  // The computer is bound to the handle at the start of the enumeration, so a product can't be
  // read without one. That differs from a server read, where a given name is enough.
  EXPECT_EQ(api_.TblEnumProd(nullptr, 0, &rec), 1u);
  EXPECT_EQ(api_.TblEnumProd(alpha, 0, nullptr), ERROR_INVALID_DATA);
  EXPECT_EQ(api_.DeInitEnumProduct(alpha), 0u);
  EXPECT_EQ(api_.DeInitEnumProduct(delta), 0u);
  EXPECT_EQ(api_.DeInitEnumProduct(nullptr), 0u);
}

// The index is both input and output: it gives the first computer to look at and returns the one
// that matched. Starting at 0 for product 27 stops at ALPHA, whose second product matches although
// its server code is 24. Starting at 1 passes BRAVO and stops at DELTA, index 2.
TEST_P(CallerTest, SearchByProductContinuesFromTheNextIndex) {
  BuildTable();
  HKEY h = nullptr;
  int count = 0;
  ASSERT_EQ(api_.InitEnumServer(&h, &count), 0u);
  int index = 0;
  ServerRecord s = {};
  ProductRecord p = {};
  ASSERT_EQ(api_.ByProductId(h, &index, 27, &s, &p), 0u);
  EXPECT_EQ(index, 0);
  EXPECT_STREQ(s.ComputerName, "ALPHA");
  EXPECT_STREQ(p.ProductName, "TidewellKLV");
  EXPECT_EQ(beaconet::LoadLe32(p.Descriptor), 27u);
  // The caller has to step past the match; the same index would find the same computer again.
  ++index;
  // The server record still holds ALPHA from the last match, yet DELTA is found. Unlike the plain
  // server read, the search does not treat a name in the record as a request.
  ASSERT_EQ(api_.ByProductId(h, &index, 27, &s, &p), 0u);
  EXPECT_EQ(index, 2);
  EXPECT_STREQ(s.ComputerName, "DELTA");
  ++index;
  EXPECT_EQ(api_.ByProductId(h, &index, 27, &s, &p), ERROR_FILE_NOT_FOUND) << "ZULU has no ServerInfo";
  EXPECT_EQ(index, 3);

  index = 0;
  ASSERT_EQ(api_.ByProductId(h, &index, 25, &s, &p), 0u);
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(s.ComputerName, "BRAVO");
  EXPECT_STREQ(p.ProductName, "TidewellExchange");

  // Past the last computer: server cleared, index and product as they were.
  index = 10;
  // Two different fills separate the outcomes: the server record must turn to zeros, while the
  // product record must keep every byte.
  std::memset(&s, 0x77, sizeof s);
  std::memset(&p, 0x66, sizeof p);
  EXPECT_EQ(api_.ByProductId(h, &index, 24, &s, &p), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(index, 10);
  const ServerRecord zero = {};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
  for (size_t i = 0; i < sizeof p; ++i) EXPECT_EQ(reinterpret_cast<uint8_t*>(&p)[i], 0x66);

  EXPECT_EQ(api_.ByProductId(h, nullptr, 24, &s, &p), ERROR_INVALID_DATA);
  EXPECT_EQ(api_.ByProductId(h, &index, 24, nullptr, &p), ERROR_INVALID_DATA);
  EXPECT_EQ(api_.ByProductId(h, &index, 24, &s, nullptr), ERROR_INVALID_DATA);
  api_.DeInitEnumServer(h);
}

// Descriptors

TEST_P(CallerTest, DescriptorsInBothProductsKeys) {
  // The export takes no size, so the caller's buffer must have room for a whole descriptor.
  BYTE out[49] = {};
  EXPECT_EQ(api_.GetDescriptor(24, out), ERROR_FILE_NOT_FOUND) << "neither key exists";
  PutDescriptor(kProducts, "Tidewell", 24, 2);
  PutDescriptor(kFormerProducts, "TidewellKLV", 27, 8);
  ASSERT_EQ(api_.GetDescriptor(24, out), 0u);
  EXPECT_EQ(beaconet::LoadLe32(out + 4), 2u);
  ASSERT_EQ(api_.GetDescriptor(27, out), 0u);
  EXPECT_EQ(beaconet::LoadLe32(out + 4), 8u);
  // Both keys now exist but neither holds code 40, which gives ERROR_NO_MORE_ITEMS, not the
  // ERROR_FILE_NOT_FOUND returned while neither key existed.
  EXPECT_EQ(api_.GetDescriptor(40, out), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(api_.GetDescriptor(24, nullptr), ERROR_INVALID_DATA);

  // Replaced where it is, sealed; a new one goes to Products.
  beaconet::DescriptorBytes d = Descriptor(27, 10);
  // Spoils the checksum on purpose. The call must accept the descriptor and store a freshly
  // calculated value, which the comparison further down confirms.
  d[beaconet::kDescriptorCrcOffset] ^= 0xFF;
  ASSERT_EQ(api_.SetDescriptor(d.data()), 0u);
  BYTE stored[49] = {};
  DWORD size = sizeof stored;
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFormerProducts, 0, KEY_READ, &k), 0);
  ASSERT_EQ(RegQueryValueExA(k, "TidewellKLV", nullptr, nullptr, stored, &size), 0);
  RegCloseKey(k);
  EXPECT_EQ(beaconet::LoadLe32(stored + 4), 10u);
  // The checksum covers the first 29 bytes and is stored little-endian right behind them, at
  // offset 29.
  EXPECT_EQ(beaconet::LoadLe32(stored + 29), beaconet::CalcCrc32(29, stored));
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProducts, 0, KEY_READ, &k), 0);
  DWORD values = 0;
  RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(k);
  EXPECT_EQ(values, 1u) << "Products untouched";

  d = Descriptor(25, 2);
  ASSERT_EQ(api_.SetDescriptor(d.data()), 0u);
  // RegQueryValueExA overwrote size with the length it returned, so the full buffer size is
  // restored before the next query. The value name looked up below was not passed in; it follows
  // from product code 25.
  size = sizeof stored;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProducts, 0, KEY_READ, &k), 0);
  EXPECT_EQ(RegQueryValueExA(k, "TidewellExchange", nullptr, nullptr, stored, &size), 0);
  RegCloseKey(k);

  d = Descriptor(9999, 2);
  EXPECT_EQ(api_.SetDescriptor(d.data()), ERROR_INVALID_HANDLE) << "unknown to the catalogue";
  EXPECT_EQ(api_.SetDescriptor(nullptr), ERROR_INVALID_HANDLE);

  EXPECT_EQ(api_.DelDescriptor(24), 0u);
  EXPECT_EQ(api_.DelDescriptor(24), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(api_.DelDescriptor(27), ERROR_NO_MORE_ITEMS) << "the former key is not searched";
  EXPECT_EQ(api_.GetDescriptor(27, out), 0u);
  DeleteTree(kProducts);
  EXPECT_EQ(api_.DelDescriptor(25), ERROR_FILE_NOT_FOUND);
}

// Configuration blocks

std::vector<BYTE> Pattern(size_t n) {
  std::vector<BYTE> v(n);
  // The sequence repeats after 256 bytes, and 450 is no multiple of that, so the slots differ. The
  // first slot starts with 3 and the second with 450 * 7 + 3 = 3153, which is 81 as a byte. Slots
  // swapped or read twice would fail the comparison.
  for (size_t i = 0; i < n; ++i) v[i] = BYTE(i * 7 + 3);
  return v;
}

TEST_P(CallerTest, ConfigurationBlocksIn450ByteSlots) {
  // The test plays the engine's part by creating the event. It must exist before the first store,
  // which otherwise reports ERROR_FILE_NOT_FOUND.
  HANDLE changed = CreateEventA(nullptr, FALSE, FALSE, "MorrProdCfgUpdate");
  ASSERT_NE(changed, nullptr);
  struct Case {
    DWORD length;
    std::vector<DWORD> slots;
  };
  // The lengths sit on both sides of each slot boundary: 450 fills one slot without opening an
  // empty second, and 451 puts a single byte in the next.
  const Case cases[] = {{1, {1}}, {450, {450}}, {451, {450, 1}}, {900, {450, 450}}, {901, {450, 450, 1}}};
  const std::string key = std::string(kConfig) + "\\27";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<BYTE> data = Pattern(c.length);
    // A copy is passed because a successful store sets the length to 0; the checks that follow
    // still need the original number.
    DWORD length = c.length;
    ASSERT_EQ(api_.SetConfig(nullptr, 27, data.data(), &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(Signalled(changed));
    DWORD size = 0;
    ASSERT_TRUE(GetDword(key.c_str(), "Size", &size));
    EXPECT_EQ(size, c.length);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k), 0);
    DWORD values = 0;
    RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(values, c.slots.size() + 1) << "Size and the slots, nothing left of a longer block";
    for (size_t n = 0; n < c.slots.size(); ++n) {
      DWORD got = 0;
      const std::string slot = "Slot_" + std::to_string(n + 1);
      EXPECT_EQ(RegQueryValueExA(k, slot.c_str(), nullptr, nullptr, nullptr, &got), 0) << slot;
      EXPECT_EQ(got, c.slots[n]) << slot;
    }
    RegCloseKey(k);

    // Five spare bytes hold a marker, so a read that writes past the block's length is noticed.
    std::vector<BYTE> back(c.length + 5, 0xEE);
    // Asking with no room is the way to learn the size: the call fails with ERROR_MORE_DATA and
    // leaves the needed length in room. One byte too few fails too. Null, an empty string and
    // "<local>" all name this computer.
    DWORD room = 0;
    EXPECT_EQ(api_.GetConfig(nullptr, 27, back.data(), &room), ERROR_MORE_DATA);
    EXPECT_EQ(room, c.length);
    room = c.length - 1;
    EXPECT_EQ(api_.GetConfig("", 27, back.data(), &room), ERROR_MORE_DATA);
    room = DWORD(back.size());
    ASSERT_EQ(api_.GetConfig("<local>", 27, back.data(), &room), 0u);
    EXPECT_EQ(room, c.length);
    EXPECT_EQ(std::memcmp(back.data(), data.data(), c.length), 0);
    EXPECT_EQ(back[c.length], 0xEE);
  }
  // Length 0 removes the block and still tells the engine.
  DWORD length = 0;
  EXPECT_EQ(api_.SetConfig(nullptr, 27, nullptr, &length), 0u);
  EXPECT_TRUE(Signalled(changed));
  DWORD room = 100;
  BYTE buffer[100];
  EXPECT_EQ(api_.GetConfig(nullptr, 27, buffer, &room), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(api_.SetConfig(nullptr, 27, nullptr, nullptr), ERROR_INVALID_DATA);
  length = 5;
  EXPECT_EQ(api_.SetConfig(nullptr, 27, nullptr, &length), ERROR_INVALID_DATA);
  EXPECT_EQ(api_.GetConfig(nullptr, 27, buffer, nullptr), ERROR_INVALID_DATA);
  // Closing the last handle destroys the named event, which sets up the case below.
  CloseHandle(changed);

  // Without an engine the block is stored and the missing event reported.
  std::vector<BYTE> data = Pattern(10);
  length = 10;
  // The error concerns the notification alone, so a caller must not read it as a failed store: the
  // block can be read back.
  EXPECT_EQ(api_.SetConfig(nullptr, 27, data.data(), &length), ERROR_FILE_NOT_FOUND);
  room = sizeof buffer;
  EXPECT_EQ(api_.GetConfig(nullptr, 27, buffer, &room), 0u);
  EXPECT_EQ(room, 10u);
}

TEST_P(CallerTest, ConfigurationForAnotherComputerSignalsItsWatchKey) {
  // The computer's own name in other letters is not this computer to the
  // engine, so it goes through a registry connection, which reaches here.
  char own[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD ownSize = sizeof own;
  ASSERT_TRUE(GetComputerNameA(own, &ownSize));
  std::string other = own;
  // Swapping the case of ASCII letters gives a string that differs byte for byte while Windows
  // still resolves it to this machine. Digits and hyphens stay, so a name without letters can't be
  // tested this way.
  for (char& ch : other) {
    if (ch >= 'A' && ch <= 'Z')
      ch = char(ch - 'A' + 'a');
    else if (ch >= 'a' && ch <= 'z')
      ch = char(ch - 'a' + 'A');
  }
  if (other == own) GTEST_SKIP() << "the computer name has no letters";
  HKEY probe = nullptr;
  // Whether a registry connection can be opened depends on the machine's services and rights, so
  // the test is skipped where it can't, not failed.
  if (RegConnectRegistryA(("\\\\" + other).c_str(), HKEY_LOCAL_MACHINE, &probe) != 0)
    GTEST_SKIP() << "no registry connection here";
  RegCloseKey(probe);
  std::vector<BYTE> data = Pattern(3);
  DWORD length = 3;
  EXPECT_EQ(api_.SetConfig(other.c_str(), 25, data.data(), &length), ERROR_FILE_NOT_FOUND) << "no Watch key there";
  // The store does not create the Watch key itself, so it has to be present before the flag can be
  // written.
  CreateKey(kWatch);
  length = 3;
  EXPECT_EQ(api_.SetConfig(other.c_str(), 25, data.data(), &length), 0u);
  DWORD flag = 99;
  ASSERT_TRUE(GetDword(kWatch, "ProductsCfgInfo", &flag));
  EXPECT_EQ(flag, 1u);
  // Removing a block writes 0 to the flag where storing one wrote 1, so the value says which of
  // the two happened.
  length = 0;
  EXPECT_EQ(api_.SetConfig(other.c_str(), 25, nullptr, &length), 0u);
  ASSERT_TRUE(GetDword(kWatch, "ProductsCfgInfo", &flag));
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(api_.SetConfig("no-such-host-dsx", 25, data.data(), &length), ERROR_BAD_NETPATH);
}

// Paths, interval and the discovery start

TEST_P(CallerTest, PathStringsNeedRoomForOneMoreCharacter) {
  struct Case {
    DWORD(WINAPI* fn)(char*, WORD);
    const char* text;
  };
  const Case cases[] = {{api_.RegBase, "SOFTWARE\\Quillmarch\\TidewellXT\\Base"},
                        {api_.RegRoot, "SOFTWARE\\Quillmarch\\TidewellXT"},
                        {api_.DiscoveryTbl, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable"},
                        {api_.Products, "SOFTWARE\\Quillmarch\\TidewellXT\\Products"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The size must exceed the length by two. For the 30 characters of
    // SOFTWARE\Quillmarch\TidewellXT, a size of 31 returns 0 although text and terminator would
    // fit, and 32 returns 30.
    const WORD l = WORD(std::strlen(c.text));
    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(c.fn(buffer, WORD(l + 1)), 0u);
    EXPECT_EQ(buffer[l + 1], 'x');
    EXPECT_EQ(c.fn(buffer, WORD(l + 2)), l);
    EXPECT_STREQ(buffer, c.text);
    // The return value carries a length on success and an error code for bad arguments.
    // ERROR_INVALID_DATA is 13, which is shorter than any of these four texts, so the two can't be
    // confused here.
    EXPECT_EQ(c.fn(buffer, 0), ERROR_INVALID_DATA);
    EXPECT_EQ(c.fn(nullptr, 100), ERROR_INVALID_DATA);
  }
}

TEST_P(CallerTest, MailslotIntervalSetting) {
  EXPECT_EQ(api_.GetInterval(nullptr), 0u);
  EXPECT_EQ(api_.SetInterval(nullptr, 1234), 0u);
  DWORD stored = 0;
  ASSERT_TRUE(GetDword(kSettings, "MSlotReadInterval", &stored));
  EXPECT_EQ(stored, 1234u);
  EXPECT_EQ(api_.GetInterval(""), 1234u);
  EXPECT_EQ(api_.SetInterval("no-such-host-dsx", 10), 1u);
  // An unreachable computer reads as 0, just like a setting that was never stored, so a caller
  // can't tell the two apart from the result. Setting does report the failure, with 1.
  EXPECT_EQ(api_.GetInterval("no-such-host-dsx"), 0u);
}

TEST_P(CallerTest, StartDiscoverySetsTheControllersEvent) {
  EXPECT_EQ(api_.StartDiscovery(1, 0), ERROR_FILE_NOT_FOUND) << "no controller runs";
  HANDLE byUser = CreateEventA(nullptr, FALSE, FALSE, "DSCV_INIT_BYUSER");
  ASSERT_NE(byUser, nullptr);
  // A first argument of 0 succeeds without setting the event; 1 sets it, whatever the second
  // argument, here 0 or 77.
  EXPECT_EQ(api_.StartDiscovery(0, 0), 0u);
  EXPECT_FALSE(Signalled(byUser));
  EXPECT_EQ(api_.StartDiscovery(1, 77), 0u);
  EXPECT_TRUE(Signalled(byUser));
  CloseHandle(byUser);
}

// Each test runs once per binding. The lambda gives the runs readable suffixes in place of 0 and
// 1; GoogleTest requires them to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Bindings, CallerTest, ::testing::Values(Binding::kByName, Binding::kByOrdinal),
                         [](const ::testing::TestParamInfo<Binding>& i) {
                           return i.param == Binding::kByName ? std::string("ByName") : std::string("ByOrdinal");
                         });

}  // namespace
