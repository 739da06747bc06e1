// The network-target table exports as outside tools see them: beaconet.dll
// loaded by path, each export bound by name or by ordinal and called through a
// measured call, on table files in a folder of the test's own.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "registry_fixture.h"
#include "rig/callconv.h"
#include "rig/paths.h"
#include "target_tables.h"

namespace {

using namespace beaconet;
using namespace beaconet_test;

const char kBeaconet[] = RIG_BIN_DIR "\\beaconet.dll";
// Full table sizes in bytes: 3072 domains of 80, 4096 nets of 24 and 32 masks of 24.
constexpr DWORD kDomainsRoom = 245760, kNetsRoom = 98304, kMasksRoom = 768;

enum class Binding { kByName, kByOrdinal };

// argBytes is what the callee must pop under the 32-bit standard call: three arguments make 12,
// four make 16.
struct Export {
  const char* name;
  WORD ordinal;
  uint32_t argBytes;
};
const Export kGetDomains = {"TWGetDomains", 124, 12}, kGetIPNets = {"TWGetIPNets", 125, 12},
             kGetIPMasks = {"TWGetIPMasks", 126, 12}, kSetDomains = {"TWSetDomains", 127, 16},
             kSetIPNets = {"TWSetIPNets", 128, 16}, kSetIPMasks = {"TWSetIPMasks", 129, 16};

// A missing file and an empty one both come back as an empty string, so tests that need to tell
// them apart ask for the file attributes.
std::string FileBytes(const std::string& path) {
  std::string bytes;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(f);
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr);
  CloseHandle(f);
}

// The vector always has all 3072 entries, because the exports refuse a buffer smaller than the
// full table. Entries from n on stay zero.
std::vector<DomainTarget> Domains(int n) {
  std::vector<DomainTarget> v(kDomainsRoom / sizeof(DomainTarget));
  for (int i = 0; i < n; ++i) {
    std::snprintf(v[i].Name, sizeof v[i].Name, "DOMAIN%d", i);
    v[i].Added = 1000u + unsigned(i);
    v[i].Enabled = 1;
  }
  return v;
}

// Every test runs twice, once with the exports bound by name and once by ordinal.
class Tables : public ::testing::TestWithParam<Binding> {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA(kBeaconet);
    ASSERT_NE(module_, nullptr) << GetLastError();
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    // The folder has a fixed name and outlives the test, so CreateDirectoryA may fail harmlessly
    // and old table files are deleted below. HomePath must be set before the first export call,
    // since the tests expect the files there.
    home_ = std::string(base) + "beaconet-tables-home";
    CreateDirectoryA(home_.c_str(), nullptr);
    SetString(kImpl, "HomePath", home_);
    for (const char* f : {"DSDOMAIN.TBL", "DSIPNET.TBL", "DSIPMASK.TBL"}) DeleteFileA(File(f).c_str());
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed load, hence the null check.
    if (module_) FreeLibrary(module_);
  }
  std::string File(const char* name) const { return home_ + "\\" + name; }
  // The export's result, after checking that it removed its own arguments.
  int Call(const Export& e, std::initializer_list<uint32_t> args) {
    FARPROC fn = GetProcAddress(module_, GetParam() == Binding::kByOrdinal ? MAKEINTRESOURCEA(e.ordinal) : e.name);
    EXPECT_NE(fn, nullptr) << e.name;
    // A function returning int cannot use ASSERT, so -999 stands for "not called"; no test expects
    // that value.
    if (fn == nullptr) return -999;
    const rig::MeasuredCall c = rig::CallMeasured(reinterpret_cast<const void*>(fn), args);
    EXPECT_EQ(c.popped, e.argBytes) << e.name << " is not a standard call";
    return int(c.result);
  }
  HMODULE module_ = nullptr;
  std::string home_;
};

// A null buffer gives -4 and one a single byte short gives -2. The reserved first argument may be
// null or not. The set calls are refused before a file is created, which the last loop confirms.
TEST_P(Tables, BuffersAreCheckedBeforeAnyFile) {
  std::vector<uint8_t> big(kDomainsRoom);
  struct Case {
    Export e;
    DWORD room;
  };
  const Case cases[] = {{kGetDomains, kDomainsRoom}, {kGetIPNets, kNetsRoom}, {kGetIPMasks, kMasksRoom}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e.name);
    EXPECT_EQ(Call(c.e, {0u, 0u, c.room}), -4);
    EXPECT_EQ(Call(c.e, {0u, rig::Arg(big.data()), c.room - 1}), -2);
    EXPECT_EQ(Call(c.e, {rig::Arg("reserved"), rig::Arg(big.data()), c.room}), 0) << "no file: no records";
  }
  const Case sets[] = {{kSetDomains, kDomainsRoom}, {kSetIPNets, kNetsRoom}, {kSetIPMasks, kMasksRoom}};
  for (const Case& c : sets) {
    SCOPED_TRACE(c.e.name);
    EXPECT_EQ(Call(c.e, {0u, 0u, c.room, 1u}), -4);
    EXPECT_EQ(Call(c.e, {0u, rig::Arg(big.data()), c.room - 1, 1u}), -2);
  }
  for (const char* f : {"DSDOMAIN.TBL", "DSIPNET.TBL", "DSIPMASK.TBL"})
    EXPECT_EQ(GetFileAttributesA(File(f).c_str()), INVALID_FILE_ATTRIBUTES) << f;
}

// A set call returns the bytes of its records without the header: 10 * 80 = 800, while the file
// holds 864. A get call returns the number of records.
TEST_P(Tables, WrittenRecordsReadBackWithTheirHeader) {
  std::vector<DomainTarget> d = Domains(10);
  ASSERT_EQ(Call(kSetDomains, {0u, rig::Arg(d.data()), kDomainsRoom, 10u}), 800);
  const std::string bytes = FileBytes(File("DSDOMAIN.TBL"));
  ASSERT_EQ(bytes.size(), 64u + 800u);
  const TargetTableHeader expected = MakeTableHeader(10, 80);
  EXPECT_EQ(std::memcmp(bytes.data(), &expected, 64), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 64, d.data(), 800), 0);

  std::vector<DomainTarget> back(kDomainsRoom / sizeof(DomainTarget));
  // The 0x5A fill makes the clearing visible: entry 10, the first behind the data, and the very
  // last entry must both come back as zero.
  std::memset(back.data(), 0x5A, kDomainsRoom);
  ASSERT_EQ(Call(kGetDomains, {0u, rig::Arg(back.data()), kDomainsRoom}), 10);
  EXPECT_EQ(std::memcmp(back.data(), d.data(), 800), 0);
  EXPECT_EQ(back[10].Name[0], 0) << "the rest of the buffer is cleared";
  EXPECT_EQ(back.back().Enabled, 0);

  // Nets and masks the same way; a larger buffer takes no more than the file.
  IpNetTarget nets[kNetsRoom / 24 + 10] = {};
  nets[0].Net = 0x0000010A;
  nets[0].Mask = 0x0000FFFF;
  nets[0].Enabled = 1;
  ASSERT_EQ(Call(kSetIPNets, {0u, rig::Arg(nets), sizeof nets, 1u}), 24);
  IpNetTarget netsBack[kNetsRoom / 24 + 10];
  ASSERT_EQ(Call(kGetIPNets, {0u, rig::Arg(netsBack), sizeof netsBack}), 1);
  EXPECT_EQ(netsBack[0].Net, 0x0000010Au);
  IpMaskTarget masks[32] = {};
  masks[0].Mask = 0x00FFFFFF;
  masks[1].Mask = 0x0000FFFF;
  ASSERT_EQ(Call(kSetIPMasks, {0u, rig::Arg(masks), kMasksRoom, 2u}), 48);
  IpMaskTarget masksBack[32];
  ASSERT_EQ(Call(kGetIPMasks, {0u, rig::Arg(masksBack), kMasksRoom}), 2);
  EXPECT_EQ(masksBack[1].Mask, 0x0000FFFFu);

  // An empty table is written as a header alone and reads as no records.
  ASSERT_EQ(Call(kSetDomains, {0u, rig::Arg(d.data()), kDomainsRoom, 0u}), 0);
  // Writing no records still replaces the file, cutting the earlier 864 bytes down to the header.
  EXPECT_EQ(FileBytes(File("DSDOMAIN.TBL")).size(), 64u);
  EXPECT_EQ(Call(kGetDomains, {0u, rig::Arg(back.data()), kDomainsRoom}), 0);
}

TEST_P(Tables, CountsThatDoNotFitAndDamagedFilesGiveNothing) {
  std::vector<DomainTarget> d = Domains(3);
  ASSERT_EQ(Call(kSetDomains, {0u, rig::Arg(d.data()), kDomainsRoom, 3u}), 240);
  const std::string good = FileBytes(File("DSDOMAIN.TBL"));
  // More records than the buffer holds, more than the table holds, negative.
  for (uint32_t count : {3073u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    // 3073 is one over the table. 0x7FFFFFFF times 80 wraps in 32 bits to -80, so a size check
    // made after the multiplication could let it through.
    EXPECT_EQ(Call(kSetDomains, {0u, rig::Arg(d.data()), kDomainsRoom, count}), 0);
    EXPECT_EQ(FileBytes(File("DSDOMAIN.TBL")), good) << "the file is left as it was";
  }
  std::vector<DomainTarget> back(kDomainsRoom / sizeof(DomainTarget));
  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string otherSize = good;
  // Byte 12 of the header starts the record size; 24 instead of 80 makes it look like a table of
  // nets or masks.
  otherSize[12] = 24;
  const Damage damaged[] = {{"another table's record size", otherSize},
                            {"fewer records than the header counts", good.substr(0, 64 + 160 + 10)},
                            {"a short header", good.substr(0, 40)},
                            {"nothing", ""}};
  // The second file ends after two records and ten bytes although its header counts three. Not
  // even the two whole records may be returned, and the buffer has to be cleared in every case.
  for (const Damage& x : damaged) {
    SCOPED_TRACE(x.what);
    WriteBytes(File("DSDOMAIN.TBL"), x.bytes);
    std::memset(back.data(), 0x5A, 80);
    EXPECT_EQ(Call(kGetDomains, {0u, rig::Arg(back.data()), kDomainsRoom}), 0);
    EXPECT_EQ(back[0].Name[0], 0) << "nothing half-read is left";
  }
}

TEST_P(Tables, AWriterWaitsForTheFilesMutex) {
  // TRUE makes this thread the owner at once. A Win32 mutex lets its owner in again, so the write
  // has to come from a second thread to be blocked at all.
  HANDLE held = CreateMutexA(nullptr, TRUE, "DS_IPMASKS_SYNC");
  ASSERT_NE(held, nullptr);
  IpMaskTarget masks[32] = {};
  masks[0].Mask = 0x00FFFFFF;
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int result = -999;
  std::thread writer([&] {
    result = Call(kSetIPMasks, {0u, rig::Arg(masks), kMasksRoom, 1u});
    SetEvent(done);
  });
  // The event allows a wait with a time limit, which join does not offer. Half a second without a
  // result shows that the writer is blocked.
  EXPECT_EQ(WaitForSingleObject(done, 500), WAIT_TIMEOUT) << "written while another held the mutex";
  ReleaseMutex(held);
  EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
  // Joining before result is read makes sure the other thread has finished with it.
  writer.join();
  EXPECT_EQ(result, 24);
  CloseHandle(done);
  CloseHandle(held);
}

TEST_P(Tables, WithoutAnExistingHomeTheFilesLieInTheRootOfC) {
  SetString(kImpl, "HomePath", home_ + "\\missing");
  IpMaskTarget masks[32] = {};
  masks[0].Mask = 0x00FFFFFF;
  // A leftover from an earlier run would otherwise satisfy the size check below.
  DeleteFileA("C:\\DSIPMASK.TBL");
  ASSERT_EQ(Call(kSetIPMasks, {0u, rig::Arg(masks), kMasksRoom, 1u}), 24);
  EXPECT_EQ(FileBytes("C:\\DSIPMASK.TBL").size(), 64u + 24u);
  // The parent of the missing folder does exist, but it must not be used in its place.
  EXPECT_EQ(GetFileAttributesA(File("DSIPMASK.TBL").c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileA("C:\\DSIPMASK.TBL");
}

INSTANTIATE_TEST_SUITE_P(Bindings, Tables, ::testing::Values(Binding::kByName, Binding::kByOrdinal),
                         [](const ::testing::TestParamInfo<Binding>& i) {
                           // These become the suffixes of the test names, where googletest accepts
                           // only letters, digits and underscores.
                           return i.param == Binding::kByName ? std::string("ByName") : std::string("ByOrdinal");
                         });

}  // namespace
