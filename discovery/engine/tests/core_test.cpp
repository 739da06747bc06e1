// The engine's inner parts under Wine, linked statically: the local product
// list, the announcement set, threads and locks, the registry helpers and the
// activity, debug and crash logs. Runs in a prefix of its own.
#include <windows.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "enumeration.h"
#include "log.h"
#include "network.h"
#include "replies.h"
#include "broadcast.h"
#include "receivers.h"
#include "packet_set.h"
#include "products.h"
#include "registry.h"
#include "iat_hook.h"
#include "registry_fixture.h"
#include "rig/paths.h"
#include "threads.h"

using namespace beaconet;
using namespace beaconet_test;

namespace {

// GoogleTest runs this before the first test. The engine is linked into the executable, so no DLL
// loader hands it a module; the executable's own handle takes that place, and the message table is
// read from that same module. Tests that use g_state fields such as computerName or products
// without setting them depend on this call.
class Library : public ::testing::Environment {
 public:
  void SetUp() override { AttachLibrary(GetModuleHandleA(nullptr)); }
};
// The registration happens during static initialisation, before the tests are run. GoogleTest owns
// the environment from here on and deletes it, so nothing in this program may delete it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Library);

// GetTempPathA returns a path that ends in a backslash, so the name is appended directly. A folder
// left from an earlier run makes CreateDirectoryA fail, which is ignored; its old files are still
// there, and callers delete those they care about.
std::string TempDir(const char* name) {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  std::string dir = std::string(base) + name;
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// Binary mode keeps the "\r" of each line, which the line format tests check. A file that cannot
// be opened gives an empty string, so a missing log shows up as a failed text comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------- catalogue

TEST(Catalog, NamesTypeWordsAndTheCut) {
  // Twenty bytes hold 19 characters and the terminator, exactly the length of
  // "TidewellReportServe".
  char name[20];
  // The start value is not zero, so the zero expected for code 36 below must have been written by
  // a lookup.
  WORD type = 0xFFFF;
  ASSERT_TRUE(LookupCatalogProduct(24, name, sizeof name, &type));
  EXPECT_STREQ(name, "Tidewell");
  EXPECT_NE(type, 0);
  ASSERT_TRUE(LookupCatalogProduct(36, name, sizeof name, &type));
  EXPECT_EQ(type, 0);
  ASSERT_TRUE(LookupCatalogProduct(40, name, sizeof name, &type));
  EXPECT_STREQ(name, "TidewellReportServe") << "cut to the buffer less one, terminated";
  // Four bytes leave room for three characters and the terminator: "Tidewell" becomes "Tid", and
  // the lookup still counts as a success.
  char tiny[4];
  ASSERT_TRUE(LookupCatalogProduct(24, tiny, sizeof tiny, &type));
  EXPECT_STREQ(tiny, "Tid");
  EXPECT_FALSE(LookupCatalogProduct(9999, name, sizeof name, &type));
  EXPECT_TRUE(IsProductTidewell(24));
  EXPECT_TRUE(IsProductTidewell(32));
  EXPECT_FALSE(IsProductTidewell(36));
  // A code that the catalogue lacks is simply not a Tidewell product; the question needs no lookup
  // beforehand.
  EXPECT_FALSE(IsProductTidewell(9999));
}

// ---------------------------------------------------------- local products

class LocalProducts : public RegistryFixture {
 protected:
  // Closes the engine's products keys after each test, so that open keys and their watches do not
  // carry over into the next one.
  void TearDown() override { CloseProductsKeys(); }
  // The machine name is fixed because these tests look only at the outputs. When events are given
  // there must be two: the first is signalled for the Products key, the second for the former
  // maker's key.
  int Read(DWORD* server, DWORD* mask, HANDLE* events = nullptr) {
    return ReadLocalProducts("THISBOX", server, mask, events);
  }
};

// Code 24 passes IsProductTidewell and 36 does not. The test puts the confirmed product first, so
// a reader that let the last usable product win would answer 36. Losing the choice does not drop a
// product: both descriptors stay in the set.
TEST_F(LocalProducts, ConfirmedServerBeatsLaterCandidate) {
  // Wine lists values by name: "A..." is read before "B...".
  PutDescriptor(kProducts, "ATidewell", 24, 2);
  PutDescriptor(kProducts, "BAgent", 36, 2);
  DWORD server = 0, mask = 0;
  ASSERT_EQ(Read(&server, &mask), 1);
  EXPECT_EQ(server, 24u);
  // The masks are joined by OR, not added: 2 | 2 stays 2.
  EXPECT_EQ(mask, 2u);
  EXPECT_EQ(AnnouncementSet().ServerProductCode, 24u);
  EXPECT_EQ(AnnouncementSet().Descriptors().size(), 2u);
}

// With no confirmed product, the known code 36 is taken as the server. Code 9999 is not in the
// catalogue and cannot be chosen, but its mask still counts: 2 | 1 = 3.
TEST_F(LocalProducts, CandidateWhenNoneIsConfirmed) {
  PutDescriptor(kProducts, "Agent", 36, 2);
  PutDescriptor(kProducts, "Unknown", 9999, 1);
  DWORD server = 0, mask = 0;
  ASSERT_EQ(Read(&server, &mask), 1);
  EXPECT_EQ(server, 36u);
  EXPECT_EQ(mask, 3u);
}

TEST_F(LocalProducts, MasksCombineIntoCommands) {
  PutDescriptor(kProducts, "A", 36, 1);
  PutDescriptor(kProducts, "B", 40, 4);
  DWORD server = 0, mask = 0;
  ASSERT_EQ(Read(&server, &mask), 1);
  EXPECT_EQ(mask, 5u);
  // The command is derived from the combined mask, so one more product can change it: 1 | 4 = 5
  // gives 103, and adding 8 makes 13, which gives 101.
  uint8_t command = 0;
  CommandFromBehaviorMask(mask, &command);
  EXPECT_EQ(command, 103);
  PutDescriptor(kProducts, "C", 27, 8);
  ASSERT_EQ(Read(&server, &mask), 1);
  CommandFromBehaviorMask(mask, &command);
  EXPECT_EQ(command, 101);
  // With code 27 in the list no server is reported, although 36 alone is accepted as a candidate
  // in CandidateWhenNoneIsConfirmed.
  EXPECT_EQ(server, 0u);
}

TEST_F(LocalProducts, OnlyTheFormerMakersKey) {
  PutDescriptor(kFormerProducts, "Tidewell", 24, 2);
  // Both events reset themselves: a wait that succeeds uses up the signal, so a later wait needs a
  // new change in the registry.
  HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  DWORD server = 0, mask = 0;
  ASSERT_EQ(Read(&server, &mask, events), 1);
  EXPECT_EQ(server, 24u);
  EXPECT_EQ(AnnouncementSet().Descriptors().size(), 1u);
  // The list holds a descriptor and a server code at this point, yet the build answers -1:
  // products found only under the former key are read but not announced.
  EXPECT_EQ(BuildProductList(CmdAnnounce, "THISBOX", "WORKGROUP", server, 0), -1)
      << "announcements need the Products key";
  // The change must come after the read, because the read is what sets the watch on the key.
  PutDescriptor(kFormerProducts, "Second", 25, 2);
  EXPECT_EQ(WaitForSingleObject(events[1], 5000), WAIT_OBJECT_0) << "the former key's watch fires";
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST_F(LocalProducts, NeitherKeyKeepsThePreviousList) {
  PutDescriptor(kProducts, "Tidewell", 24, 2);
  DWORD server = 0, mask = 0;
  ASSERT_EQ(Read(&server, &mask), 1);
  DeleteTree(kProducts);
  // The value 77 matches no product used here, so finding it again proves that a failed read
  // leaves the caller's variable alone.
  server = mask = 77;
  EXPECT_EQ(Read(&server, &mask), 0);
  EXPECT_EQ(server, 77u);
  EXPECT_EQ(AnnouncementSet().Descriptors().size(), 1u) << "the previous list is left untouched";
}

// A registry change notification fires once per request. Each read therefore has to ask again, or
// the engine would notice the first change and miss the ones after it.
TEST_F(LocalProducts, WatchesFireAndAreRearmedByEachRead) {
  PutDescriptor(kProducts, "Tidewell", 24, 2);
  HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  DWORD server = 0, mask = 0;
  ASSERT_EQ(Read(&server, &mask, events), 1);
  PutDescriptor(kProducts, "KLV", 27, 0);
  // This wait also resets the event, so the last wait of the test can be satisfied only by the
  // change made after the second read.
  ASSERT_EQ(WaitForSingleObject(events[0], 5000), WAIT_OBJECT_0);
  ASSERT_EQ(Read(&server, &mask, events), 1);
  EXPECT_EQ(AnnouncementSet().Descriptors().size(), 2u);
  PutDescriptor(kProducts, "Exchange", 25, 2);
  EXPECT_EQ(WaitForSingleObject(events[0], 5000), WAIT_OBJECT_0) << "re-armed by the second read";
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST_F(LocalProducts, ValuesThatAreNotDescriptorsAreSkipped) {
  // Names chosen so Wine lists them in this order: a good descriptor, then
  // values that do not fit or are not descriptors, then another good one.
  PutDescriptor(kProducts, "A1", 24, 2);
  // The name has 28 characters, too many for the name buffer. Its mask of 8 would turn the
  // expected 2 into 10 if the value were counted.
  PutDescriptor(kProducts, "B2-a-name-longer-than-twenty", 25, 8);
  // A descriptor has 49 bytes. The same data serves as a value that is too long (60) and one that
  // is too short (10).
  std::vector<uint8_t> longData(60, 0x11);
  SetValue(kProducts, "C3", REG_BINARY, longData.data(), 60);
  SetValue(kProducts, "D4", REG_BINARY, longData.data(), 10);
  // Forty-eight characters and a terminator make 49 bytes, the size of a descriptor, so here only
  // the type can tell the value apart.
  SetString(kProducts, "E5", std::string(48, 'x'));
  PutDescriptor(kProducts, "F6", 27, 0);
  DWORD server = 0, mask = 0;
  ASSERT_EQ(Read(&server, &mask), 1);
  std::vector<DescriptorBytes> list = AnnouncementSet().Descriptors();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(LoadLe32(list[0].data()), 24u);
  // The last good value follows several skipped ones, so this shows that the read starts afresh
  // for each value instead of keeping what a failed query left in a buffer.
  EXPECT_EQ(LoadLe32(list[1].data()), 27u) << "no stale bytes of an earlier value";
  EXPECT_EQ(mask, 2u) << "a skipped value adds nothing to the mask";
}

// A descriptor with product code 0 keeps its place in the list, but none of its bytes do: even the
// mask of 2 it was stored with is gone from the entry.
TEST_F(LocalProducts, ZeroCodeIsKeptAsZeroBytes) {
  beaconet::DescriptorBytes d = Descriptor(0, 2);
  SetValue(kProducts, "Empty", REG_BINARY, d.data(), 49);
  DWORD server = 0, mask = 0;
  ASSERT_EQ(Read(&server, &mask), 1);
  std::vector<DescriptorBytes> list = AnnouncementSet().Descriptors();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], DescriptorBytes{});
}

// -------------------------------------------------------- announcement set

TEST_F(LocalProducts, BuildProductListFromTheLocalList) {
  // Ten products are one more than a packet takes, which forces the split into two packets checked
  // below.
  char name[8];
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "P%02d", i);
    PutDescriptor(kProducts, name, 24, 2);
  }
  DWORD server = 0, mask = 0;
  ASSERT_EQ(Read(&server, &mask), 1);
  // The number is stored low byte first, so its bytes in memory, and in the packet, are 0A 00 00
  // 01.
  SetAnnouncementAddress(0x0100000A);
  EXPECT_EQ(BuildProductList(CmdAnnounce, "THISBOX", "WORKGROUP", server, 0), 10);
  std::list<PacketBuffer> packets = AnnouncementSet().Packets();
  ASSERT_EQ(packets.size(), 2u);
  // A header of 50 bytes and nine descriptors of 49 make 50 + 441 = 491; the tenth descriptor goes
  // alone into the second packet, 50 + 49 = 99.
  EXPECT_EQ(packets.front().Used(), 491u);
  // The sign of the first byte tells the packets apart: -100 where another packet follows, 100 on
  // the last one. The cast is needed because the buffer holds unsigned bytes, in which -100 reads
  // as 156.
  EXPECT_EQ(int8_t(packets.front().Data()[0]), -100);
  EXPECT_EQ(packets.back().Used(), 99u);
  EXPECT_EQ(int8_t(packets.back().Data()[0]), 100);
  EXPECT_EQ(std::memcmp(packets.front().Data() + kOffSenderAddress, "\x0A\x00\x00\x01", 4), 0);
  // A bye-bye carries no products, hence the count 0 and a single packet of just the 50-byte
  // header. It replaces the two announcement packets instead of joining them.
  EXPECT_EQ(BuildProductList(CmdByeBye, "THISBOX", "WORKGROUP", server, 0), 0);
  packets = AnnouncementSet().Packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets.front().Used(), 50u);
}

// PacketsDiffer looks at the packets alone, and Assign copies only when it says they differ. A
// change in the mask or the descriptors by itself therefore never reaches the target. Two empty
// sets count as different, so assigning from an empty set to an empty one still copies.
TEST(PacketSetTest, AssignCopiesOnlyWhenThePacketsDiffer) {
  PacketSet a, b;
  EXPECT_TRUE(a.PacketsDiffer(b)) << "two empty sets differ";
  // The escape ends before the "h", which is no hex digit, so this is the byte 0x64 followed by
  // "hello", six bytes in all. A text beginning with a letter from a to f would be swallowed by
  // the escape.
  a.AddPacket("\x64hello", 6);
  a.AddDescriptor(Descriptor(24, 2).data());
  a.LocalMask = 2;
  b.AddPacket("\x64hello", 6);
  // The masks differ on purpose (2 and 8) while the packets are equal, so that the skipped copy
  // can be seen.
  b.LocalMask = 8;
  EXPECT_FALSE(a.PacketsDiffer(b));
  b.Assign(a);
  EXPECT_EQ(b.LocalMask, 8u) << "identical packets leave the target untouched";
  EXPECT_TRUE(b.Descriptors().empty());
  // One more packet makes the sets differ, and now everything is copied: mask, both packets and
  // the descriptor.
  a.AddPacket("x", 1);
  b.Assign(a);
  EXPECT_EQ(b.LocalMask, 2u);
  EXPECT_EQ(b.PacketCount(), 2u);
  EXPECT_EQ(b.Descriptors().size(), 1u);
  PacketSet c(a);
  EXPECT_FALSE(c.PacketsDiffer(a));
  // Assigning a set to itself must not empty it before copying.
  b.Assign(b);
  EXPECT_EQ(b.PacketCount(), 2u);
}

// --------------------------------------------------------- threads, locks

class TestThread : public DiscoveryThread {
 public:
  // With obeyStop the thread ends when its stop event is set; without it only termination can end
  // it. The two modes drive the graceful and the forced way of stopping.
  explicit TestThread(bool obeyStop) : obeyStop_(obeyStop) {}
  int OnStart() override {
    ++starts;
    return 1;
  }
  // The value returned here becomes the exit code of the thread, which is how the stop tests tell
  // a normal end (7) from a forced one (-1).
  DWORD Run() override {
    running = true;
    if (obeyStop_) {
      WaitForSingleObject(StopEvent(), INFINITE);
      return 7;
    }
    for (;;) Sleep(10);  // ignores its stop event
  }
  // Written by the thread and polled by the test, hence atomic. It tells the test that Run has
  // been entered.
  std::atomic<bool> running{false};
  int starts = 0;

 private:
  bool obeyStop_;
};

// Stopping a thread closes the handle its object holds, so a test that wants the exit code
// afterwards needs a handle of its own. The caller closes the copy.
HANDLE DuplicateThreadHandle(HANDLE h) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

TEST(Threads, StopWithinTerminatesAThreadThatIgnoresItsStop) {
  TestThread t(false);
  ASSERT_TRUE(t.Start());
  EXPECT_EQ(t.starts, 1);
  while (!t.running) Sleep(1);
  // The copy has to be made before the stop; afterwards Thread() is null.
  HANDLE copy = DuplicateThreadHandle(t.Thread());
  // The difference of two tick counts is taken as unsigned numbers and stays right even if the
  // counter wraps between them.
  const DWORD begin = GetTickCount();
  EXPECT_TRUE(t.StopWithin(300));
  // The limit is 300 ms, but GetTickCount advances in steps of some 10 to 16 ms, so the check
  // leaves 50 ms of room.
  EXPECT_GE(GetTickCount() - begin, 250u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(copy, &code));
  // The exit code -1 shows that the thread was terminated and did not return from Run.
  EXPECT_EQ(code, DWORD(-1));
  EXPECT_EQ(t.Thread(), nullptr);
  CloseHandle(copy);
}

TEST(Threads, StopWaitsForTheThreadAndItsResult) {
  TestThread t(true);
  ASSERT_TRUE(t.Start());
  HANDLE copy = DuplicateThreadHandle(t.Thread());
  // Stop sets the event that Run waits on and comes back only after the thread has ended, so the
  // exit code can be read at once, without another wait.
  t.Stop();
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(copy, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(WaitForSingleObject(t.DoneEvent(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(t.Thread(), nullptr);
  t.Stop();  // nothing left: no wait
  // With no thread left there is nothing to stop, and StopWithin answers FALSE, where a real stop
  // answers TRUE.
  EXPECT_FALSE(t.StopWithin(10));
  CloseHandle(copy);
}

TEST(Threads, StopOnAThreadStartedSuspendedNeverResumed) {
  TestThread t(true);
  // A suspended thread never gets to look at its stop event, so a Stop that only set the event and
  // waited would wait for ever.
  ASSERT_TRUE(t.StartEx(CREATE_SUSPENDED, 0, nullptr));
  t.Stop();  // must not hang
  EXPECT_EQ(t.Thread(), nullptr);
}

TEST(Threads, StopOnAnEndedThreadClosesTheHandle) {
  TestThread t(true);
  // The stop event exists before the thread does, and Start must not reset it: Run then finds it
  // set and returns at once.
  SetEvent(t.StopEvent());
  ASSERT_TRUE(t.Start());
  ASSERT_EQ(WaitForSingleObject(t.DoneEvent(), 5000), WAIT_OBJECT_0);
  // The done event may be signalled a moment before the thread itself is gone. The pause lets it
  // finish, so that Stop meets a thread that has already ended.
  Sleep(50);
  t.Stop();
  EXPECT_EQ(t.Thread(), nullptr);
}

DWORD WINAPI AbandonMutex(void* name) {
  NamedMutexLock lock(FALSE, static_cast<const char*>(name), nullptr);
  lock.Lock(INFINITE);
  return 0;  // ends while holding it
}

// Carries the name in and the result out of TryLock. It lives on the stack of the test, which must
// wait for the thread before it reads the result or leaves.
struct TryArgs {
  const char* name;
  BOOL result;
};
// A mutex can be taken again by the thread that owns it, so whether it is free can be tested only
// from another thread. The limit of 0 makes the attempt answer at once.
DWORD WINAPI TryLock(void* p) {
  auto* a = static_cast<TryArgs*>(p);
  NamedMutexLock lock(FALSE, a->name, nullptr);
  a->result = lock.Lock(0);
  if (a->result) lock.Unlock();
  return 0;
}

TEST(Locks, AbandonedMutexIsTakenAndReleased) {
  const char* name = "beaconet-test-abandoned";
  HANDLE t = CreateThread(nullptr, 0, AbandonMutex, const_cast<char*>(name), 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  NamedMutexLock lock(FALSE, name, nullptr);
  EXPECT_TRUE(lock.Lock(1000)) << "an abandoned mutex is owned now";
  EXPECT_TRUE(lock.Unlock());
  TryArgs args{name, FALSE};
  t = CreateThread(nullptr, 0, TryLock, &args, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_TRUE(args.result) << "released again for the others";
}

TEST(Locks, NamedMutexThrowsTheErrorAndCriticalSectionIgnoresTheLimit) {
  // Events and mutexes share one namespace. While this event holds the name, Windows refuses to
  // create a mutex under it and reports ERROR_INVALID_HANDLE.
  HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, "beaconet-test-squat");
  try {
    // The constructor throws the plain error number. Its type must be exactly unsigned long,
    // because a catch clause does not convert between integer types.
    NamedMutexLock lock(FALSE, "beaconet-test-squat", nullptr);
    ADD_FAILURE() << "no exception";
  } catch (unsigned long error) {
    EXPECT_EQ(error, static_cast<unsigned long>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(squatter);
  CriticalSectionLock cs;
  // A critical section has no timed wait, so the limit is only there to match the other lock; 0
  // does not stop the section from being entered.
  EXPECT_TRUE(cs.Lock(0));
  EXPECT_TRUE(cs.Unlock());
}

// ---------------------------------------------------------- registry layout

TEST(RegistryPaths, MessageTableAndFallbacks) {
  char text[260];
  // The numbers run from 100 without a gap, so the entry for number n is paths[n - 100]; the
  // checks after the loop rely on that, for example paths[4] for 104.
  const std::pair<DWORD, const char*> paths[] = {
      {100, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET"},
      {101, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList"},
      {102, "SOFTWARE\\Quillmarch"},
      {103, "SYSTEM\\CurrentControlSet\\Services\\EventLog"},
      {104, "SOFTWARE\\Quillmarch\\TidewellXT\\Products"},
      {105, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable"},
      {106, "SOFTWARE\\Quillmarch\\TidewellXT\\Base"},
      {107, "SOFTWARE\\Quillmarch\\TidewellXT"},
  };
  for (const auto& p : paths) {
    // Straight from the message table, so the resource itself is checked.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, GetModuleHandleA(nullptr),
                             p.first, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    ASSERT_GT(n, 0u) << p.first;
    EXPECT_STREQ(text, p.second);
    // The same number through the engine's own function must give the same text as the resource
    // read directly above.
    ASSERT_TRUE(FetchRegistryPath(p.first, text, sizeof text));
    EXPECT_STREQ(text, p.second);
  }
  // Every language of the table holds the same paths.
  for (WORD lang : {0x407, 0x40C, 0xC0A, 0x410, 0x411, 0x416}) {
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, GetModuleHandleA(nullptr),
                             104, lang, text, sizeof text, nullptr);
    ASSERT_GT(n, 0u) << std::hex << lang;
    EXPECT_STREQ(text, paths[4].second);
  }
  EXPECT_STREQ(g_state.products, paths[4].second);
  EXPECT_STREQ(g_state.broadcastConfig,
               "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\BroadcastConfig");
  // Without the message table the built-in texts stand in.
  HMODULE saved = g_state.module;
  g_state.module = nullptr;
  ASSERT_TRUE(FetchRegistryPath(105, text, sizeof text));
  EXPECT_STREQ(text, paths[5].second);
  g_state.module = saved;
  // Ten bytes cannot hold the path. A path cut short could name another, existing key, so the
  // function refuses it and empties the buffer, which still held the path of 105.
  EXPECT_FALSE(FetchRegistryPath(107, text, 10)) << "a path that does not fit is refused";
  EXPECT_STREQ(text, "");
}

TEST(ServerInfoTest, StoredBytes) {
  DeleteTree(kTable);
  ServerEntry e = {};
  std::strcpy(e.ComputerName, "SERVERTWO");
  e.Info.ProductCode = 24;
  // In memory the bytes are 0A 00 00 02, and they are stored in that order.
  e.Info.IPAddress = 0x0200000A;
  std::strcpy(e.Info.DomainName, "WORKGROUP");
  e.Info.ProductCount = 3;
  // A value that is easy to spot: the stored field must be zero, whatever the caller left in it.
  e.Info.Reserved = 0xDEADBEEF;
  // The engine stamps the entry with the current time itself, so the test can only fix a range:
  // not before this moment and at most five seconds later.
  const DWORD before = DWORD(time(nullptr));
  ASSERT_EQ(StoreServerInfo(&e), 1);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kTable) + "\\SERVERTWO").c_str(), 0, KEY_READ, &k), 0);
  // The buffer is larger than the value should be, so an entry that grew would show up in the size
  // and not as a failed query.
  BYTE data[64] = {};
  DWORD size = sizeof data, type = 0;
  ASSERT_EQ(RegQueryValueExA(k, "ServerInfo", nullptr, &type, data, &size), 0);
  char cls[16] = {};
  DWORD clsLen = sizeof cls;
  RegQueryInfoKeyA(k, cls, &clsLen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(k);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  // The fields are packed without gaps: product code 4, address 4, domain name 16, time 4, product
  // count 2 and reserved 4 bytes, together 34. The offsets below follow from this.
  ASSERT_EQ(size, 34u);
  EXPECT_EQ(LoadLe32(data), 24u);
  EXPECT_EQ(std::memcmp(data + 4, "\x0A\x00\x00\x02", 4), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 8), "WORKGROUP");
  EXPECT_GE(LoadLe32(data + 24), before);
  EXPECT_LE(LoadLe32(data + 24), before + 5);
  EXPECT_EQ(LoadLe16(data + 28), 3u);
  EXPECT_EQ(LoadLe32(data + 30), 0u);
  EXPECT_STREQ(cls, "MWRData");
}

TEST(TableHelpers, NamesFromTheNetworkAreChecked) {
  DeleteTree(kTable);
  // Computer names become registry key names, so a backslash would reach into other keys. The
  // second entry has 16 characters, one more than fits with a terminator.
  const char* bad[] = {"", "ABCDEFGHIJKLMNOP", "A\\B", "..\\..\\X", "A/B", "TAB\tNAME"};
  for (const char* name : bad) {
    ServerEntry e = {};
    // At most 15 characters are copied into the zeroed entry, which leaves the last byte as the
    // terminator. Only the 16-character name is then copied in full, to give an entry without one.
    std::memcpy(e.ComputerName, name, std::min<size_t>(std::strlen(name), 15));
    if (std::strlen(name) > 15) std::memcpy(e.ComputerName, name, 16);  // unterminated
    EXPECT_EQ(StoreServerInfo(&e), 0) << name;
    EXPECT_EQ(StoreProductInfo(Descriptor(24, 2).data(), 49, "Tidewell", name), 0) << name;
    EXPECT_EQ(DeleteServerFromTable(name), 0) << name;
  }
  EXPECT_EQ(StoreProductInfo(Descriptor(24, 2).data(), 49, "A\\B", "SERVERTWO"), 0);
  // The limit for products differs from that for computers: 19 characters, as long as the longest
  // catalogue name used in these tests.
  EXPECT_EQ(StoreProductInfo(Descriptor(24, 2).data(), 49, "TidewellReportServe", "SERVERTWO"), 1)
      << "product names may have 19 characters";
}

TEST(TableHelpers, DeleteServerFromTable) {
  DeleteTree(kTable);
  ServerEntry e = {};
  std::strcpy(e.ComputerName, "SERVERTHREE");
  ASSERT_EQ(StoreServerInfo(&e), 1);
  ASSERT_EQ(StoreProductInfo(Descriptor(24, 2).data(), 49, "Tidewell", "SERVERTHREE"), 1);
  // RegDeleteKeyA does not delete a key that has sub-keys. This one makes the product key
  // undeletable and, with it, the server key above it.
  SetDword((std::string(kTable) + "\\SERVERTHREE\\Tidewell\\Deeper").c_str(), "x", 1);
  EXPECT_EQ(DeleteServerFromTable("SERVERTHREE"), 0) << "a product key with sub-keys stays";
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kTable) + "\\SERVERTHREE").c_str(), 0, KEY_READ, &k), 0);
  // The handle is null if the open failed, since the check above only records a failure and goes
  // on.
  if (k) RegCloseKey(k);
  DeleteTree((std::string(kTable) + "\\SERVERTHREE\\Tidewell\\Deeper").c_str());
  EXPECT_EQ(DeleteServerFromTable("SERVERTHREE"), 1);
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kTable) + "\\SERVERTHREE").c_str(), 0, KEY_READ, &k), 0);
  // A second delete finds no key and answers 0, the same as a refused name.
  EXPECT_EQ(DeleteServerFromTable("SERVERTHREE"), 0);
}

// The receivers' writer: the entry's ServerInfo and each ProductInfo, keys of
// class MWRData; a first packet replaces what the entry held; the table
// deleted under the kept key is opened again.
TEST(TableHelpers, TheReceiversWriter) {
  DeleteTree(kTable);
  const DescriptorBytes tidewell = Descriptor(24, 2), klv = Descriptor(27, 2);
  StoredEntry e;
  e.server = "SERVERFOUR";
  e.replace = true;
  e.productCode = 24;
  e.address = 0x0400000A;
  e.domain = "WORKGROUP";
  e.productCount = 2;
  e.products.push_back({"Tidewell", tidewell.data()});
  e.products.push_back({"TidewellKLV", klv.data()});
  auto keyClass = [](const std::string& path) {
    HKEY k = nullptr;
    char cls[16] = {};
    DWORD clsLen = sizeof cls;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != 0) return std::string("-");
    RegQueryInfoKeyA(k, cls, &clsLen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    return std::string(cls);
  };
  const std::string entry = std::string(kTable) + "\\SERVERFOUR";
  for (int round = 0; round < 2; ++round) {
    // The second round finds the table deleted behind the writer's back.
    DeleteTree(kTable);
    bool present = false;
    const DWORD before = DWORD(time(nullptr));
    ASSERT_EQ(StoreServerEntry(e, &present), 1) << round;
    EXPECT_TRUE(present);
    BYTE info[64] = {};
    ASSERT_EQ(RegGetBinary(HKEY_LOCAL_MACHINE, kTable, nullptr, "SERVERFOUR", nullptr, "ServerInfo", nullptr, 0, info,
                           sizeof info),
              0);
    const BYTE expected[30] = {24, 0, 0, 0, 0x0A, 0, 0, 4, 'W', 'O', 'R', 'K', 'G', 'R', 'O', 'U', 'P'};
    EXPECT_EQ(std::memcmp(info, expected, 24), 0);
    EXPECT_GE(LoadLe32(info + 24), before);
    EXPECT_EQ(LoadLe16(info + 28), 2u);
    EXPECT_EQ(LoadLe32(info + 30), 0u);
    BYTE d[kProductStructSize] = {};
    ASSERT_EQ(RegGetBinary(HKEY_LOCAL_MACHINE, kTable, nullptr, "SERVERFOUR", "TidewellKLV", "ProductInfo", nullptr, 0, d,
                           sizeof d),
              0);
    EXPECT_EQ(std::memcmp(d, klv.data(), kProductStructSize), 0);
    EXPECT_EQ(keyClass(kTable), "MWRData");
    EXPECT_EQ(keyClass(entry), "MWRData");
    EXPECT_EQ(keyClass(entry + "\\Tidewell"), "MWRData");
  }
  // A later packet of the set adds; a first packet replaces.
  StoredEntry later = e;
  later.replace = false;
  later.products.resize(1);
  later.products[0].name[0] = 0;
  std::snprintf(later.products[0].name, sizeof later.products[0].name, "TidewellExchange");
  bool present = false;
  ASSERT_EQ(StoreServerEntry(later, &present), 1);
  EXPECT_EQ(keyClass(entry + "\\TidewellKLV"), "MWRData") << "kept";
  EXPECT_EQ(keyClass(entry + "\\TidewellExchange"), "MWRData");
  StoredEntry first = later;
  first.replace = true;
  std::snprintf(first.products[0].name, sizeof first.products[0].name, "Tidewell");
  ASSERT_EQ(StoreServerEntry(first, &present), 1);
  EXPECT_EQ(keyClass(entry + "\\TidewellKLV"), "-") << "replaced";
  EXPECT_EQ(keyClass(entry + "\\TidewellExchange"), "-");
  EXPECT_EQ(keyClass(entry + "\\Tidewell"), "MWRData");
  StoredEntry bad = first;
  bad.server = "A\\B";
  EXPECT_EQ(StoreServerEntry(bad, &present), 0);
  EXPECT_FALSE(present);
  DeleteTree(kTable);
}

// Names as the registry files them: case is ignored, also beyond ASCII.
TEST(TableHelpers, ComputerNameKeys) {
  EXPECT_EQ(ComputerNameKey("vm"), ComputerNameKey("VM"));
  EXPECT_EQ(ComputerNameKey("Server-1"), ComputerNameKey("SERVER-1"));
  EXPECT_NE(ComputerNameKey("VM"), ComputerNameKey("VM2"));
  EXPECT_NE(ComputerNameKey("VM"), ComputerNameKey(""));
  if (GetACP() == 1252) EXPECT_EQ(ComputerNameKey("\xE4" "BC"), ComputerNameKey("\xC4" "bc")) << "a with diaeresis";
}

// The remote branch: this computer's name in lower case is remote to the
// engine's case-sensitive test but reaches the local registry under Wine.
std::string LowerComputerName() {
  std::string name = g_state.computerName;
  // tolower is undefined for negative values, which a plain char above 127 would be, hence the
  // detour through unsigned char.
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  return name;
}

TEST(Helpers, LocalMachineNames) {
  EXPECT_EQ(IsLocalMachineName(nullptr), 1);
  EXPECT_EQ(IsLocalMachineName(""), 1);
  EXPECT_EQ(IsLocalMachineName("<local>"), 1);
  EXPECT_EQ(IsLocalMachineName(g_state.computerName), 1);
  EXPECT_EQ(IsLocalMachineName(LowerComputerName().c_str()), 0) << "case-sensitive";
  EXPECT_EQ(IsLocalMachineName("SOMEOTHERBOX"), 0);
}

TEST(Helpers, DwordAndStringLocalRemoteAndUnreachable) {
  DeleteTree("SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\MorrDiscoverySetting");
  const std::string remote = LowerComputerName();
  // The same steps run once for the local registry and once through the remote branch. The cast
  // gives both list entries the same type. The second pointer belongs to the string above, which
  // must outlive the loop.
  for (const char* machine : {static_cast<const char*>(nullptr), remote.c_str()}) {
    // Each round starts without the key, otherwise the second would find the 4242 of the first
    // where it expects the default.
    DeleteTree((std::string(kImpl) + "\\MorrDiscoverySetting").c_str());
    EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, 100, machine, "MorrDiscoverySetting", nullptr, "Port", 41524), 41524u);
    EXPECT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, 100, machine, "MorrDiscoverySetting", nullptr, "Port", 4242), 0);
    // The default is now 1, so 4242 can come only from the registry.
    EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, 100, machine, "MorrDiscoverySetting", nullptr, "Port", 1), 4242u);
    char buffer[32];
    // The length returned includes the terminator: "dflt" gives 5.
    EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, 100, machine, "MorrDiscoverySetting", nullptr, "Missing", "dflt",
                           buffer, sizeof buffer),
              5u);
    EXPECT_STREQ(buffer, "dflt");
  }
  // An unreachable computer makes a write answer 1, while a read hides the failure and gives the
  // caller's default.
  EXPECT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, 100, "NOSUCHBOX", "MorrDiscoverySetting", nullptr, "Port", 1), 1);
  EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, 100, "NOSUCHBOX", "MorrDiscoverySetting", nullptr, "Port", 99), 99u);
  char buffer[8];
  // The default is bounded by the buffer too: seven characters and the terminator, so 8 is
  // returned and not the full length of the default.
  EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, 100, "NOSUCHBOX", "MorrDiscoverySetting", nullptr, "Port",
                         "a-default-longer-than-the-buffer", buffer, sizeof buffer),
            8u);
  EXPECT_STREQ(buffer, "a-defau") << "the default is cut and terminated";
  HKEY k = nullptr;
  std::string setting = std::string(kImpl) + "\\MorrDiscoverySetting";
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, setting.c_str(), 0, KEY_READ, &k), 0);
  // Keys that the engine creates carry a class name; this one was created by the RegSetDword calls
  // in the loop.
  char cls[16] = {};
  DWORD clsLen = sizeof cls;
  RegQueryInfoKeyA(k, cls, &clsLen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(k);
  EXPECT_STREQ(cls, "MWRData");
}

TEST(Helpers, StringsAreBoundedAndTerminated) {
  const std::string setting = std::string(kImpl) + "\\MorrDiscoverySetting";
  SetString(setting.c_str(), "Text", "hello");
  // Registry strings need not be stored with a terminator, so a reader cannot rely on finding one.
  SetValue(setting.c_str(), "Long", REG_SZ, "0123456789ABCDEF", 16);  // stored without its NUL
  char buffer[8];
  // Filled with a visible letter, so that a terminator that was not written is noticed.
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, 100, nullptr, "MorrDiscoverySetting", nullptr, "Text", "", buffer,
                         sizeof buffer),
            6u);
  EXPECT_STREQ(buffer, "hello");
  std::memset(buffer, 'Z', sizeof buffer);
  DWORD n = RegGetString(HKEY_LOCAL_MACHINE, 100, nullptr, "MorrDiscoverySetting", nullptr, "Long", "dflt", buffer,
                         sizeof buffer);
  // Sixteen bytes do not fit into eight. The test accepts either a cut text or the default, as
  // long as the length stays within the buffer and the last counted byte is the terminator.
  EXPECT_LE(n, 8u);
  EXPECT_EQ(buffer[std::min<DWORD>(n, 8) - 1], '\0') << "terminated inside the buffer";
}

TEST(Helpers, BinaryWithDefaultAndPathLimits) {
  DeleteTree(kTable);
  const BYTE data[4] = {1, 2, 3, 4};
  EXPECT_EQ(RegSetBinary(HKEY_LOCAL_MACHINE, kRoot, nullptr, "DiscoveryTable", "BOXA", "Blob", data, 4), 0);
  BYTE out[4] = {};
  const BYTE dflt[4] = {9, 9, 9, 9};
  // There are three answers: 0 when the stored value was read, 1 when the default was used
  // instead, and the Windows error code when there is no default to fall back on.
  EXPECT_EQ(RegGetBinary(HKEY_LOCAL_MACHINE, kRoot, nullptr, "DiscoveryTable", "BOXA", "Blob", dflt, 4, out, 4), 0);
  EXPECT_EQ(std::memcmp(out, data, 4), 0);
  EXPECT_EQ(RegGetBinary(HKEY_LOCAL_MACHINE, kRoot, nullptr, "DiscoveryTable", "NOBOX", "Blob", dflt, 4, out, 4), 1);
  EXPECT_EQ(std::memcmp(out, dflt, 4), 0);
  EXPECT_EQ(RegGetBinary(HKEY_LOCAL_MACHINE, kRoot, nullptr, "DiscoveryTable", "BOXA", "None", nullptr, 0, out, 4),
            ERROR_FILE_NOT_FOUND);
  // A default shorter than the destination: its bytes, then zeros, never
  // what lies behind it.
  struct {
    // The two members lie directly behind each other. A copy of the full destination size from
    // value would run on into beyond and bring 0xCC bytes into the result.
    BYTE value[2];
    BYTE beyond[6];
  } shortDefault = {{7, 7}, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}};
  BYTE wide[8];
  // The filler differs from zero and from both parts of the default, so each of the eight bytes
  // shows where it came from.
  std::memset(wide, 0xEE, sizeof wide);
  EXPECT_EQ(RegGetBinary(HKEY_LOCAL_MACHINE, kRoot, nullptr, "DiscoveryTable", "NOBOX", "Blob", shortDefault.value, 2,
                         wide, sizeof wide),
            1);
  const BYTE expected[8] = {7, 7, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(wide, expected, 8), 0);
  const std::string tooLong(300, 'k');
  EXPECT_EQ(RegSetBinary(HKEY_LOCAL_MACHINE, kRoot, nullptr, tooLong.c_str(), nullptr, "Blob", data, 4), 1)
      << "a path that does not fit is refused, not cut";
  EXPECT_EQ(RegDeleteKeyPath(HKEY_LOCAL_MACHINE, kRoot, nullptr, "DiscoveryTable", "BOXA", nullptr), 0);
}

using QueryInfoFn = LONG(WINAPI*)(HKEY, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                                   LPDWORD, LPDWORD, PFILETIME);
// Keeps the real function while the import is replaced, so that it can be put back.
QueryInfoFn g_queryInfo = nullptr;
LONG WINAPI RefusingQueryInfo(HKEY, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                              LPDWORD, PFILETIME) {
  return ERROR_ACCESS_DENIED;
}

TEST(RegistryKeyTest, OpenEnumQuerySet) {
  DeleteTree(kTable);
  SetDword((std::string(kTable) + "\\BOXB").c_str(), "Count", 5);
  SetString((std::string(kTable) + "\\BOXB").c_str(), "Name", "box b");
  // This root is refused by the class itself: -1 is not a Windows error code. The object can still
  // be used, and its calls fail with 0.
  RegistryKey perf(HKEY_PERFORMANCE_DATA, nullptr, KEY_READ);
  EXPECT_EQ(perf.LastError(), -1);
  EXPECT_EQ(perf.SetValue("x", REG_DWORD, reinterpret_cast<const BYTE*>("abcd"), 4), 0);
  RegistryKey root(HKEY_LOCAL_MACHINE, nullptr, KEY_READ);
  EXPECT_EQ(root.LastError(), 0);
  RegistryKey table(root, kTable, KEY_ALL_ACCESS);
  ASSERT_EQ(table.LastError(), 0);
  EXPECT_EQ(table.SubKeyCount(), 1u);
  // EnumKey advances the index on success: 0 becomes 1 after BOXB. The next call finds nothing,
  // answers 0 and leaves ERROR_NO_MORE_ITEMS as the last error, so a loop can tell the end from a
  // failure.
  DWORD index = 0;
  char name[256], cls[256];
  ASSERT_EQ(table.EnumKey(&index, name, cls, nullptr), 1);
  EXPECT_STREQ(name, "BOXB");
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(table.EnumKey(&index, name, cls, nullptr), 0);
  EXPECT_EQ(table.LastError(), ERROR_NO_MORE_ITEMS);
  RegistryKey box(table, "BOXB", KEY_ALL_ACCESS);
  DWORD v = 0;
  ASSERT_EQ(box.QueryDword("Count", &v), 1);
  EXPECT_EQ(v, 5u);
  std::string text;
  ASSERT_EQ(box.QueryString("Name", &text), 1);
  EXPECT_EQ(text, "box b");
  // Data of length zero is refused, even with a valid pointer.
  EXPECT_EQ(box.SetValue("Empty", REG_BINARY, reinterpret_cast<const BYTE*>("x"), 0), 0);
  EXPECT_EQ(box.SetDword("Count", 6), 1);
  EXPECT_EQ(box.DeleteValue("Name"), 1);
  EXPECT_EQ(box.Close(), 1);
  // After Close the object stays but its key is gone; queries answer 0.
  EXPECT_EQ(box.QueryDword("Count", &v), 0) << "closed";
  RegistryKey missing(HKEY_LOCAL_MACHINE, "SOFTWARE\\NoSuchKeyHere", KEY_READ);
  EXPECT_EQ(missing.LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.Handle(), nullptr);
  // The key opens but its information cannot be read (Windows refuses it to
  // a handle without query access; Wine does not, so the call is made to
  // fail): the last error says so.
  g_queryInfo = reinterpret_cast<QueryInfoFn>(
      ReplaceImport("advapi32.dll", "RegQueryInfoKeyA", reinterpret_cast<void*>(RefusingQueryInfo)));
  ASSERT_NE(g_queryInfo, nullptr);
  // The constructor queries the key's information, so the replaced import has to be in place
  // exactly while this object is built.
  RegistryKey unreadable(HKEY_LOCAL_MACHINE, (std::string(kTable) + "\\BOXB").c_str(), KEY_SET_VALUE);
  // Put back before anything is checked, so the other tests get the real function whatever the
  // checks say.
  ReplaceImport("advapi32.dll", "RegQueryInfoKeyA", reinterpret_cast<void*>(g_queryInfo));
  // The open itself succeeded, so the handle is kept; LastError alone tells that the information
  // is missing.
  EXPECT_NE(unreadable.Handle(), nullptr);
  EXPECT_EQ(unreadable.LastError(), ERROR_ACCESS_DENIED);
}

// A key that cannot be deleted is stepped over: the walk ends, every other
// key goes, and the answer says that something stayed.
using DeleteKeyFn = LONG(WINAPI*)(HKEY, LPCSTR);
// The real function, which RefusingDeleteKey calls for every key it does not refuse. It has to be
// set before the first deletion goes through the replacement.
DeleteKeyFn g_deleteKey = nullptr;
LONG WINAPI RefusingDeleteKey(HKEY key, LPCSTR name) {
  const size_t n = name ? std::strlen(name) : 0;
  // Only the end of the name is compared, so the key is refused whether it is named alone or with
  // a path in front of it.
  if (n >= 5 && std::strcmp(name + n - 5, "STUCK") == 0) return ERROR_ACCESS_DENIED;
  return g_deleteKey(key, name);
}
// Runs the deletion on a thread of its own, so that the test can give up on a walk that does not
// end.
unsigned __stdcall DeleteTreeThread(void* result) {
  *static_cast<BOOL*>(result) = DeleteKeyTree(HKEY_LOCAL_MACHINE, kTable);
  return 0;
}

TEST(TableHelpers, DeleteKeyTreeStepsOverAKeyThatCannotGo) {
  DeleteTree(kTable);
  // The undeletable keys lie on two levels: one inside \A, beside a branch that can go, and one
  // directly under the table, beside \D.
  for (const char* key : {"\\A\\STUCK", "\\A\\B\\C", "\\D", "\\STUCK"})
    SetDword((std::string(kTable) + key).c_str(), "x", 1);
  g_deleteKey = reinterpret_cast<DeleteKeyFn>(
      ReplaceImport("advapi32.dll", "RegDeleteKeyA", reinterpret_cast<void*>(RefusingDeleteKey)));
  ASSERT_NE(g_deleteKey, nullptr);
  // Neither TRUE nor FALSE, so a result that was never written does not pass for an answer.
  BOOL result = 99;
  HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, DeleteTreeThread, &result, 0, nullptr));
  // A walk that keeps asking for the first sub-key would meet the stuck one again and again. After
  // ten seconds the thread is terminated and the test fails instead of hanging.
  const bool ended = WaitForSingleObject(t, 10000) == WAIT_OBJECT_0;
  if (!ended) TerminateThread(t, 1);
  CloseHandle(t);
  // The import goes back before the first ASSERT, which would leave the test at once.
  ReplaceImport("advapi32.dll", "RegDeleteKeyA", reinterpret_cast<void*>(g_deleteKey));
  ASSERT_TRUE(ended) << "the walk ends";
  EXPECT_EQ(result, FALSE);
  auto exists = [](const char* key) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kTable) + key).c_str(), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  };
  EXPECT_TRUE(exists("\\A\\STUCK"));
  EXPECT_TRUE(exists("\\STUCK"));
  // \A must stay because STUCK is in it, yet its other branch is gone, including \A\B\C one level
  // deeper.
  EXPECT_FALSE(exists("\\A\\B"));
  EXPECT_FALSE(exists("\\D"));
  DeleteTree(kTable);
  EXPECT_EQ(DeleteKeyTree(HKEY_LOCAL_MACHINE, kTable), FALSE) << "nothing to open";
  SetDword((std::string(kTable) + "\\E\\F").c_str(), "x", 1);
  EXPECT_EQ(DeleteKeyTree(HKEY_LOCAL_MACHINE, kTable), TRUE);
  // The empty suffix names the table key itself: a full deletion takes the root of the tree as
  // well.
  EXPECT_FALSE(exists(""));
}

// ------------------------------------------------------------ activity log

class ActivityLog : public RegistryFixture {
 protected:
  std::string file_;
  void SetUp() override {
    RegistryFixture::SetUp();
    // The folder survives from one test to the next, so the file is deleted here and each test
    // starts without a log.
    file_ = TempDir("beaconet-log") + "\\activity.log";
    DeleteFileA(file_.c_str());
  }
  // Text logging needs all three settings: a level above 0, the event log switched off and a file
  // name.
  void UseTextLog(DWORD level) {
    SetDword(kLogActivity, "LogLevel", level);
    SetDword(kLogActivity, "UseEventNTLog", 0);
    SetString(kLogActivity, "LogFileName", file_);
  }
};

TEST_F(ActivityLog, LevelTable) {
  // The log functions return the message number when the level lets the entry through and 0 when
  // it does not. Level 1 admits errors, 2 adds warnings, and 7 behaves like 2.
  struct Case {
    DWORD level;
    bool error, warning;
  };
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {7, true, true}};
  for (const Case& c : cases) {
    UseTextLog(c.level);
    EXPECT_EQ(LogError(kMsgOpenKey, kKindError, "K", "2L"), c.error ? DWORD(kMsgOpenKey) : 0u) << c.level;
    EXPECT_EQ(LogWarning(kMsgEnumKey, kKindError, "K", "2L"), c.warning ? DWORD(kMsgEnumKey) : 0u) << c.level;
  }
}

TEST_F(ActivityLog, MissingSettingsAreWrittenBack) {
  // Nothing is configured yet. The engine falls back to level 1 and the event log, so the error is
  // accepted and the warning below is not, and it stores both defaults.
  EXPECT_EQ(LogError(kMsgOpenKey, kKindError, "K", "2L"), DWORD(kMsgOpenKey));
  EXPECT_EQ(LogWarning(kMsgEnumKey, kKindError, "K", "2L"), 0u);
  DWORD v = 0;
  ASSERT_TRUE(GetDword(kLogActivity, "LogLevel", &v));
  EXPECT_EQ(v, 1u);
  ASSERT_TRUE(GetDword(kLogActivity, "UseEventNTLog", &v));
  EXPECT_EQ(v, 1u);
  // A value other than 0 or 1 is taken as 1 and corrected in the registry. The file name is set so
  // that its absence proves where the entry went.
  SetDword(kLogActivity, "UseEventNTLog", 5);
  SetString(kLogActivity, "LogFileName", file_);
  EXPECT_EQ(LogError(kMsgOpenKey, kKindError, "K", "2L"), DWORD(kMsgOpenKey));
  ASSERT_TRUE(GetDword(kLogActivity, "UseEventNTLog", &v));
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(GetFileAttributesA(file_.c_str()), INVALID_FILE_ATTRIBUTES) << "the event log was used";
}

TEST_F(ActivityLog, TextLineFormatAndPrefixByKind) {
  UseTextLog(2);
  LogWarning(kMsgGetValue, kKindWarning, "SERVERX", "2L");
  LogError(kMsgOpenKey, kKindError, "SOFTWARE\\X", "5L");
  LogWarning(kMsgEnumKey, kKindError, "SOFTWARE\\Y", "234L");
  std::string text = ReadFile(file_);
  std::vector<std::string> lines;
  std::stringstream s(text);
  // getline splits at "\n" and leaves the "\r" in place, so it is part of each expected line.
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << text;
  for (const std::string& l : lines) {
    ASSERT_GE(l.size(), 24u);
    // Positions 0 to 7 and 9 to 14 are the digits of date and time, with a space at 8. Eight
    // characters of filler follow, so the kind letter stands at 23.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) EXPECT_TRUE(isdigit(l[i])) << l;
    EXPECT_EQ(l.substr(8, 1), " ");
    EXPECT_EQ(l.substr(15, 8), "      * ");
    EXPECT_EQ(l.back(), '\r');
  }
  // The letter follows the kind and not the function called: the third line was written by
  // LogWarning, but with the error kind, and starts with E.
  EXPECT_EQ(lines[0].substr(23), "W7236 Failed to get registry value for the key SERVERX. (EC=2L)\r");
  EXPECT_EQ(lines[1].substr(23), "E7215 Failed to open registry key SOFTWARE\\X. (EC=5L)\r");
  EXPECT_EQ(lines[2].substr(23), "E7216 Failed to enumerate registry key SOFTWARE\\Y. (EC=234L)\r");
}

// Registry and network warnings of the engine are entries of kind 0: the
// prefix "E" in the text log, whichever function wrote them.
TEST_F(ActivityLog, TheEnginesWarningsAreOfKindZero) {
  UseTextLog(2);
  DeleteTree(kTable);
  struct Case {
    const char* what;
    const char* prefix;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"the enumeration of servers", "E7215 Failed to open registry key SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable",
       [] {
         HKEY e = nullptr;
         int count = 0;
         TWInitEnumServer(&e, &count);
       }},
      {"the enumeration of products", "E7215 Failed to open registry key SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable\\NOBOX",
       [] {
         HKEY e = nullptr;
         int count = 0;
         TWInitEnumProduct("NOBOX", &e, &count);
       }},
      {"a mailslot broadcast", "E7230 Failed to create mailslot-client. (Domain Name=NOSUCHDOMAIN",
       [] {
         PacketSet set;
         uint8_t packet[kHeaderSize] = {};
         set.AddPacket(packet, sizeof packet);
         MSlotBroadcast(set, "NOSUCHDOMAIN");
       }},
      {"a mailslot answer", "E7230 Failed to create mailslot-client. (Domain Name=NOWHERE",
       [] {
         PacketSet set;
         uint8_t packet[kHeaderSize] = {100};
         set.AddPacket(packet, sizeof packet);
         ReplyQueue q;
         ReplyTarget t;
         std::snprintf(t.ComputerName, sizeof t.ComputerName, "NOWHERE");
         t.TransportCode = kViaMailslot;
         q.Push(t);
         SendPeer(set, 1, q);
       }},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty log, so a line from an earlier case cannot satisfy the
    // search.
    DeleteFileA(file_.c_str());
    c.run();
    const std::string text = ReadFile(file_);
    // Only the beginning of the line is compared, because the error code at its end depends on the
    // system.
    EXPECT_NE(text.find(std::string("      * ") + c.prefix), std::string::npos) << c.what << ": " << text;
  }
}

// A server's announcement of product 24, its descriptor at the version given.
std::vector<PacketBuffer> AnnouncementOf(const char* name, uint16_t version) {
  HeaderFields h;
  h.command = int8_t(CmdAnnounce);
  h.senderName = name;
  h.serverProductCode = 24;
  h.senderAddress = 0x0100000A;
  h.senderDomain = "WORKGROUP";
  DescriptorBytes d = Descriptor(24, kMaskServer);
  StoreLe16(d.data() + 8, version);
  SealDescriptor(d.data());
  return PackAnnouncement(h, {d});
}
int AnnounceByUdp(const char* name, uint16_t version) {
  const PacketBuffer p = AnnouncementOf(name, version)[0];
  return UpdateServer(p.Data(), p.Used(), kViaUdp, 0x0100000A);
}

// The discovery table stops growing at its bound, one place being kept for
// the computer itself; the servers it holds are still rebuilt. Through the
// engine's dispatch, from a cleared table, so nothing that ran before counts.
TEST_F(ActivityLog, TheTableHoldsAtMost4096Servers) {
  UseTextLog(2);
  ClearDiscoveryTable();
  EngineDispatcher().SetOwnName(g_state.computerName);
  EngineDispatcher().SetLocalMask(kMaskServer | kMaskQueryLow);
  const auto packets = AnnouncementOf;
  const auto announce = AnnounceByUdp;
  auto entries = [] {
    HKEY k = nullptr;
    DWORD n = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTable, 0, KEY_READ, &k) != 0) return n;
    RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    return n;
  };
  auto version = [](const char* name) {
    BYTE d[kProductStructSize] = {};
    RegGetBinary(HKEY_LOCAL_MACHINE, kTable, nullptr, name, "Tidewell", "ProductInfo", nullptr, 0, d, sizeof d);
    return LoadLe16(d + 8);
  };
  for (DWORD i = 0; i + 1 < kMaxTableEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "C%04lu", static_cast<unsigned long>(i));
    ASSERT_EQ(announce(name, 1), 1) << name;
  }
  EXPECT_EQ(announce("NEWSERVER", 1), 0) << "beyond the bound";
  EXPECT_EQ(announce("NEWSERVER2", 1), 0);
  EXPECT_EQ(entries(), kMaxTableEntries - 1) << "the place kept for the computer";
  EXPECT_EQ(announce("C0042", 2), 1) << "a server the table holds, with a new set";
  EXPECT_EQ(version("C0042"), 2u);
  for (const PacketBuffer& p : packets(g_state.computerName, 3)) EXPECT_EQ(UpdateProduct(p.Data(), p.Used(), 1), 1);
  EXPECT_EQ(version(g_state.computerName), 3u) << "the computer itself";
  EXPECT_EQ(entries(), kMaxTableEntries);
  EXPECT_EQ(announce("C0042", 4), 1) << "rebuilt in a full table";
  EXPECT_EQ(version("C0042"), 4u);
  EXPECT_EQ(announce("NEWSERVER3", 1), 0);
  EXPECT_EQ(entries(), kMaxTableEntries);
  const std::string text = ReadFile(file_);
  const std::string line = std::string("E7241 Limit of 4096 servers reached for ") + kTable + "; the rest is not stored.";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find("7241", text.find("7241") + 4), std::string::npos) << "once, not for every packet";
  ClearDiscoveryTable();
  EXPECT_EQ(announce("NEWSERVER", 1), 1) << "a cleared table takes new servers";
  ClearDiscoveryTable();
}

// Entries that a clearing could not delete are counted from the table itself
// before the next store: the table stays within its bound, and an entry it
// holds is rebuilt.
TEST_F(ActivityLog, TheBoundCountsEntriesAClearingLeft) {
  UseTextLog(2);
  ClearDiscoveryTable();
  EngineDispatcher().SetOwnName(g_state.computerName);
  EngineDispatcher().SetLocalMask(kMaskServer | kMaskQueryLow);
  HKEY table = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTable, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &table, nullptr), 0);
  for (DWORD i = 0; i + 1 < kMaxTableEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "L%04lu", static_cast<unsigned long>(i));
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(table, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0) << name;
    RegCloseKey(k);
  }
  RegCloseKey(table);
  UpdateProduct(nullptr, 0, 2);  // as a clearing that left them tells the dispatcher

  EXPECT_EQ(AnnounceByUdp("NEWSERVER", 1), 0) << "beyond the bound";
  EXPECT_EQ(AnnounceByUdp("l0042", 1), 1) << "an entry the table holds";
  BYTE d[kProductStructSize] = {};
  EXPECT_EQ(RegGetBinary(HKEY_LOCAL_MACHINE, kTable, nullptr, "L0042", "Tidewell", "ProductInfo", nullptr, 0, d, sizeof d), 0);
  EXPECT_EQ(EngineDispatcher().TableEntries(), kMaxTableEntries - 1);
  ClearDiscoveryTable();
  EXPECT_EQ(AnnounceByUdp("NEWSERVER", 1), 1) << "a cleared table takes new servers";
  ClearDiscoveryTable();
}

TEST_F(ActivityLog, NoFileNameWritesNothingAndTheFileIsAppended) {
  SetDword(kLogActivity, "LogLevel", 2);
  SetDword(kLogActivity, "UseEventNTLog", 0);
  // The message number tells that the level admitted the entry, not that it was written anywhere:
  // there is no file name yet.
  EXPECT_EQ(LogError(kMsgOpenKey, kKindError, "K", "2L"), DWORD(kMsgOpenKey));
  EXPECT_EQ(GetFileAttributesA(file_.c_str()), INVALID_FILE_ATTRIBUTES);
  {
    // The block closes the stream, so the text is on disk before the engine opens the same file.
    std::ofstream f(file_, std::ios::binary);
    f << "earlier line\r\n";
  }
  UseTextLog(2);
  LogError(kMsgOpenKey, kKindError, "K", "2L");
  std::string text = ReadFile(file_);
  // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
  EXPECT_EQ(text.rfind("earlier line\r\n", 0), 0u) << "never truncated";
  EXPECT_NE(text.find("E7215 "), std::string::npos);
}

TEST_F(ActivityLog, LongArgumentsAreCutNotOverrun) {
  UseTextLog(2);
  const std::string huge(5000, 'q');
  EXPECT_EQ(LogError(kMsgOpenKey, kKindError, huge.c_str(), "2L"), DWORD(kMsgOpenKey));
  std::string text = ReadFile(file_);
  // The two limits together show that the 5000 characters were cut and not dropped: the line stays
  // near 1000 characters.
  EXPECT_LT(text.size(), 1200u);
  EXPECT_GT(text.size(), 1000u);
}

// Starts the helper program with the given arguments. An empty folder lets it inherit the current
// directory. The caller owns both handles in the result and closes them.
PROCESS_INFORMATION StartChild(const std::string& args, const std::string& folder) {
  std::string command = std::string("\"") + RIG_TEST_DIR + "\\beaconet_crashchild.exe\" " + args;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessA takes the command line through a pointer to non-const characters, so it gets a
  // writable, terminated copy.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &si, &pi))
      << GetLastError();
  return pi;
}

TEST_F(ActivityLog, TwoProcessesAppendWithoutLoss) {
  UseTextLog(2);
  PROCESS_INFORMATION a = StartChild("append 150 AAA", "");
  PROCESS_INFORMATION b = StartChild("append 150 BBB", "");
  HANDLE both[2] = {a.hProcess, b.hProcess};
  ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, 60000), WAIT_OBJECT_0);
  for (PROCESS_INFORMATION* p : {&a, &b}) {
    CloseHandle(p->hProcess);
    CloseHandle(p->hThread);
  }
  std::string text = ReadFile(file_);
  std::set<std::string> seen;
  std::stringstream s(text);
  int lines = 0;
  for (std::string line; std::getline(s, line); ++lines) {
    ASSERT_GE(line.size(), 23u);
    EXPECT_EQ(line.substr(23, 6), "W7236 ") << line;
    size_t at = line.find("key ");
    ASSERT_NE(at, std::string::npos) << line;
    // The eight characters behind "key " identify one entry of one process. With 2 x 150 entries,
    // 300 lines and 300 different marks mean that nothing was lost, doubled or mixed into another
    // line.
    seen.insert(line.substr(at + 4, 8));
  }
  EXPECT_EQ(lines, 300);
  EXPECT_EQ(seen.size(), 300u);
}

// The event log as the engine reports to it, watched at the import table.
struct ReportedEvent {
  std::string source;
  WORD type = 0, category = 0;
  DWORD id = 0;
  bool withSid = false;
  std::vector<std::string> strings;
};
std::vector<ReportedEvent> g_events;
// The source is given when the log is opened and not with each event, so it is kept here until
// FakeReportEvent copies it into the entry.
std::string g_source;

// The handle only has to be non-null for the engine to go on. It is never used, because the two
// other event log functions are replaced as well.
HANDLE WINAPI FakeRegisterEventSource(LPCSTR, LPCSTR source) {
  g_source = source ? source : "";
  return reinterpret_cast<HANDLE>(0x1234);
}
BOOL WINAPI FakeReportEvent(HANDLE, WORD type, WORD category, DWORD id, PSID sid, WORD count, DWORD, LPCSTR* strings,
                            LPVOID) {
  ReportedEvent e;
  e.source = g_source;
  e.type = type;
  e.category = category;
  e.id = id;
  e.withSid = sid != nullptr;
  // The strings belong to the caller and are sure to exist only during the call, so they are
  // copied.
  for (WORD i = 0; i < count; ++i) e.strings.push_back(strings[i]);
  g_events.push_back(e);
  return TRUE;
}
BOOL WINAPI FakeDeregisterEventSource(HANDLE) { return TRUE; }

TEST_F(ActivityLog, EventLogEntries) {
  void* reg = ReplaceImport("advapi32.dll", "RegisterEventSourceA", reinterpret_cast<void*>(FakeRegisterEventSource));
  void* rep = ReplaceImport("advapi32.dll", "ReportEventA", reinterpret_cast<void*>(FakeReportEvent));
  void* dereg = ReplaceImport("advapi32.dll", "DeregisterEventSource", reinterpret_cast<void*>(FakeDeregisterEventSource));
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(rep, nullptr);
  ASSERT_NE(dereg, nullptr);
  g_events.clear();
  SetDword(kLogActivity, "LogLevel", 2);
  SetDword(kLogActivity, "UseEventNTLog", 1);
  SetString(kLogActivity, "LogFileName", file_);
  EXPECT_EQ(LogError(kMsgOpenKey, kKindError, "SOFTWARE\\X", "5L"), DWORD(kMsgOpenKey));
  // LogError with the warning kind: the entry must still become a warning, as the check of its
  // type below shows.
  EXPECT_EQ(LogError(kMsgGetValue, kKindWarning, "BOX", "2L"), DWORD(kMsgGetValue));
  // All three imports are put back before the results are checked.
  ReplaceImport("advapi32.dll", "RegisterEventSourceA", reg);
  ReplaceImport("advapi32.dll", "ReportEventA", rep);
  ReplaceImport("advapi32.dll", "DeregisterEventSource", dereg);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].source, "MorrDiscovery");
  EXPECT_EQ(g_events[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(g_events[0].category, 50);
  EXPECT_EQ(g_events[0].id, 7215u);
  ASSERT_EQ(g_events[0].strings.size(), 1u);
  EXPECT_EQ(g_events[0].strings[0], "Failed to open registry key SOFTWARE\\X. (EC=5L)");
  EXPECT_EQ(g_events[1].type, EVENTLOG_WARNING_TYPE) << "the kind decides the entry's type";
  EXPECT_EQ(g_events[1].id, 7236u);
  EXPECT_EQ(GetFileAttributesA(file_.c_str()), INVALID_FILE_ATTRIBUTES) << "no text log beside the event log";
}

// ------------------------------------------------------ error text, traces

TEST(ErrorText, PlainNumberWithoutUtilboxAndTheCodeIsKept) {
  // Without the helper library there is no text to look up, and the error number itself is the
  // text. The handle is put back at the end for the other tests.
  HMODULE saved = g_state.utilbox;
  g_state.utilbox = nullptr;
  // GetErrorText takes the last error of the thread, so no call that could change it may stand in
  // between.
  SetLastError(5);
  DWORD code = 0;
  EXPECT_STREQ(GetErrorText(&code), "5");
  EXPECT_EQ(code, 5u);
  SetLastError(1722);
  // The caller may leave out the code and ask for the text alone.
  EXPECT_STREQ(GetErrorText(nullptr), "1722");
  g_state.utilbox = saved;
}

TEST(ErrorText, ThroughUtilboxWhenLoaded) {
  HMODULE saved = g_state.utilbox;
  g_state.utilbox = LoadLibraryA(RIG_TEST_DIR "\\fake_utilbox.dll");
  ASSERT_NE(g_state.utilbox, nullptr);
  SetLastError(5);
  DWORD code = 0;
  EXPECT_STREQ(GetErrorText(&code), "ACCESS DENIED");
  EXPECT_EQ(code, 5u);
  // The library gives no text for this code, so the fallback is the same number as without the
  // library.
  SetLastError(87);
  EXPECT_STREQ(GetErrorText(&code), "87") << "no text: the number";
  FreeLibrary(g_state.utilbox);
  g_state.utilbox = saved;
}

// The domain of a named computer: the name is widened into a buffer of 64
// characters, and utilbox is told 64, not its size in bytes.
TEST(DomainName, TheServerNameIsWidenedByCharacters) {
  HMODULE saved = g_state.utilbox;
  g_state.utilbox = LoadLibraryA(RIG_TEST_DIR "\\fake_utilbox.dll");
  ASSERT_NE(g_state.utilbox, nullptr);
  ASSERT_NE(g_state.netapi, nullptr);
  using LastSize = int(WINAPI*)();
  auto lastSize = reinterpret_cast<LastSize>(reinterpret_cast<void*>(GetProcAddress(g_state.utilbox, "FakeLastWideSize")));
  ASSERT_NE(lastSize, nullptr);
  char domain[64] = {};
  DWORD size = 16;
  // The domain found is of no interest here; the call is made only for the size it passes on.
  GetNTDomainName("SOMESERVER", domain, &size);
  EXPECT_EQ(lastSize(), 64);
  FreeLibrary(g_state.utilbox);
  g_state.utilbox = saved;
}

TEST(DebugTraceTest, ModeAndPath) {
  const std::string file = TempDir("beaconet-log") + "\\trace.log";
  DeleteFileA(file.c_str());
  SetDword(kImpl, "Mode", 0);
  SetString(kImpl, "DebugLogPath", file);
  DebugTrace("not written", 1);
  EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
  SetDword(kImpl, "Mode", 1);
  DebugTrace("first", 42);
  DebugTrace("second", -3);
  std::string text = ReadFile(file);
  char expected[64];
  std::snprintf(expected, sizeof expected, "[%lu]first-(42) : ", GetCurrentThreadId());
  EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
  // The C run time's date form: "Www Mmm dd hh:mm:ss yyyy" and the line end.
  const size_t end = text.find("\r\n");
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_EQ(end, std::strlen(expected) + 24) << text;
  EXPECT_EQ(text[std::strlen(expected) + 3], ' ');
  EXPECT_EQ(text[std::strlen(expected) + 13], ':');
  EXPECT_NE(text.find("]second-(-3) : "), std::string::npos);
  SetDword(kImpl, "Mode", 0);
}

// A batch of traces looks at the switch once; a change made between batches
// is seen by the next one, and traces outside a batch see it at once.
TEST(DebugTraceTest, ABatchSeesTheSwitchAsItWasAtItsStart) {
  const std::string file = TempDir("beaconet-log") + "\\batch.log";
  DeleteFileA(file.c_str());
  SetString(kImpl, "DebugLogPath", file);
  SetDword(kImpl, "Mode", 1);
  {
    TraceBatch batch;
    DebugTrace("batch one", 1);
    DebugTrace("batch one", 2);
  }
  SetDword(kImpl, "Mode", 0);
  {
    TraceBatch batch;
    DebugTrace("batch two", 1);
  }
  DebugTrace("outside", 1);
  SetDword(kImpl, "Mode", 1);
  DebugTrace("outside again", 1);
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("]batch one-(1) : "), std::string::npos) << text;
  EXPECT_NE(text.find("]batch one-(2) : "), std::string::npos) << text;
  EXPECT_EQ(text.find("batch two"), std::string::npos) << text;
  EXPECT_EQ(text.find("]outside-"), std::string::npos) << text;
  EXPECT_NE(text.find("]outside again-(1) : "), std::string::npos) << text;
  SetDword(kImpl, "Mode", 0);
}

// A thread stuck inside the C run time's file calls holds its stream lock,
// as one ended by termination inside them would: a read of an empty pipe
// holds its stream, and _flushall, waiting for that stream, holds the lock
// of the stream table. The trace is not held up by it, and lines written from
// several threads at once stay whole.
unsigned __stdcall ReadOneChar(void* stream) {
  std::fgetc(static_cast<FILE*>(stream));
  return 0;
}
unsigned __stdcall FlushAllFiles(void*) {
  _flushall();
  return 0;
}
unsigned __stdcall TraceLines(void* count) {
  for (int i = 0; i < *static_cast<int*>(count); ++i) DebugTrace("concurrent line", i);
  return 0;
}

TEST(DebugTraceTest, TakesNoLockThatAnotherThreadCanHold) {
  const std::string file = TempDir("beaconet-log") + "\\held.log";
  DeleteFileA(file.c_str());
  SetString(kImpl, "DebugLogPath", file);
  SetDword(kImpl, "Mode", 1);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  FILE* pipe = _fdopen(_open_osfhandle(intptr_t(readEnd), _O_RDONLY), "r");
  ASSERT_NE(pipe, nullptr);
  HANDLE reader = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReadOneChar, pipe, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(reader, 300), DWORD(WAIT_TIMEOUT)) << "the read waits, holding its stream";
  HANDLE flusher = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, FlushAllFiles, nullptr, 0, nullptr));
  EXPECT_EQ(WaitForSingleObject(flusher, 300), DWORD(WAIT_TIMEOUT)) << "the flush waits, holding the stream table";
  int one = 1;
  HANDLE tracer = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TraceLines, &one, 0, nullptr));
  ASSERT_NE(tracer, nullptr);
  EXPECT_EQ(WaitForSingleObject(tracer, 5000), WAIT_OBJECT_0) << "the trace does not wait for the stream table";
  DWORD n = 0;
  WriteFile(writeEnd, "x", 1, &n, nullptr);
  EXPECT_EQ(WaitForSingleObject(reader, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(flusher, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(tracer, 10000), WAIT_OBJECT_0);
  for (HANDLE h : {reader, flusher, tracer}) CloseHandle(h);
  std::fclose(pipe);
  CloseHandle(writeEnd);
  EXPECT_NE(ReadFile(file).find("]concurrent line-(0) : "), std::string::npos);

  DeleteFileA(file.c_str());
  const std::string many = TempDir("beaconet-log") + "\\whole.log";
  DeleteFileA(many.c_str());
  SetString(kImpl, "DebugLogPath", many);
  int lines = 200;
  std::vector<HANDLE> writers;
  for (int i = 0; i < 4; ++i)
    writers.push_back(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TraceLines, &lines, 0, nullptr)));
  for (HANDLE w : writers) {
    EXPECT_EQ(WaitForSingleObject(w, 30000), WAIT_OBJECT_0);
    CloseHandle(w);
  }
  SetDword(kImpl, "Mode", 0);
  std::istringstream text(ReadFile(many));
  int whole = 0;
  for (std::string line; std::getline(text, line);) {
    const size_t at = line.find("]concurrent line-(");
    EXPECT_TRUE(line[0] == '[' && at != std::string::npos && line.size() > 24 && line.back() == '\r') << line;
    ++whole;
  }
  EXPECT_EQ(whole, 4 * lines) << "every line, each whole";
  DeleteFileA(many.c_str());
}

TEST(DebugTraceTest, WithoutAPathOnTheFirstFixedDisk) {
  DeleteFileA("C:\\dsdebug.log");
  SetDword(kImpl, "Mode", 1);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImpl, 0, KEY_ALL_ACCESS, &k), 0);
  // Removes a path that the test before may have left. Without the value the trace falls back to a
  // fixed name on the disk.
  RegDeleteValueA(k, "DebugLogPath");
  RegCloseKey(k);
  ASSERT_EQ(GetDriveTypeA("C:\\"), UINT(DRIVE_FIXED));
  DebugTrace("to the default file", 5);
  SetDword(kImpl, "Mode", 0);
  EXPECT_NE(ReadFile("C:\\dsdebug.log").find("]to the default file-(5) : "), std::string::npos);
  DeleteFileA("C:\\dsdebug.log");
}

// --------------------------------------------------------------- crash log

DWORD RunCrashingChild(const std::string& folder) {
  PROCESS_INFORMATION pi = StartChild("crash beaconet.log", folder);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

TEST(CrashLog, AllNumbersTakenGivesNinetyEightReplaced) {
  SetString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", "Debugger", "no-debugger-here.exe");
  SetString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", "Auto", "1");
  const std::string folder = TempDir("beaconet-crash98");
  // Takes all 99 numbers from 00 to 98, so the writer finds no free one and has to fall back on
  // the last.
  for (int i = 0; i <= 98; ++i) {
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%s\\beaconet.log%02d.log", folder.c_str(), i);
    std::ofstream f(name);
    f << "old";
  }
  EXPECT_EQ(RunCrashingChild(folder), DWORD(EXCEPTION_ACCESS_VIOLATION));
  // Only the last number is given up; the record before it is untouched.
  EXPECT_EQ(ReadFile(folder + "\\beaconet.log97.log"), "old");
  std::string text = ReadFile(folder + "\\beaconet.log98.log");
  EXPECT_EQ(text.rfind("Siren Version", 0), 0u) << "replaced, not appended to";
}

TEST(CrashLog, ChildThatCrashesOnPurposeWritesItsRecord) {
  // This prefix's own debugger setting: no debugger is started for a crash,
  // so the child ends at once with the exception as its exit code.
  SetString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", "Debugger", "no-debugger-here.exe");
  SetString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", "Auto", "1");
  const std::string folder = TempDir("beaconet-crash");
  // Removes what an earlier run left, since an old file under 01 would push the new record to a
  // higher number.
  for (int i = 0; i < 99; ++i) {
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%s\\beaconet.log%02d.log", folder.c_str(), i);
    DeleteFileA(name);
  }
  // 00 exists already: the record goes to 01.
  {
    std::ofstream f(folder + "\\beaconet.log00.log");
    f << "old";
  }
  PROCESS_INFORMATION pi = StartChild("crash beaconet.log", folder);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(code, DWORD(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(ReadFile(folder + "\\beaconet.log00.log"), "old");
  std::string text = ReadFile(folder + "\\beaconet.log01.log");
  EXPECT_EQ(text.rfind("Siren Version 1.0,Exception Handler Ver 1.0\r\n", 0), 0u) << text.substr(0, 200);
  // The cause names the kind of access too, so the record tells a failed write from a failed read.
  EXPECT_NE(text.find("Exception Cause       : EXCEPTION_ACCESS_VIOLATION (attempting to write)\r\n"), std::string::npos);
  EXPECT_NE(text.find("Exception Flags       : "), std::string::npos);
  EXPECT_NE(text.find("M E M O R Y   M A P"), std::string::npos);
  EXPECT_NE(text.find("beaconet_crashchild.exe"), std::string::npos);
  EXPECT_NE(text.find("Eax - "), std::string::npos);
  EXPECT_NE(text.find("SP:-\r\n"), std::string::npos);
}

// Never meant to run: the test needs only an address that differs from the engine's filter.
LONG WINAPI LaterFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

TEST(CrashLog, FilterIsNotInstalledByTheLibraryAndIsPutBack) {
  // Windows has no call that just reads the current filter; setting one returns the one before.
  // The test therefore sets null and puts the old filter back at once, here and each time below.
  LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(before);
  InstallCrashFilter("beaconet.log", nullptr);
  LPTOP_LEVEL_EXCEPTION_FILTER ours = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(ours);
  EXPECT_NE(ours, before);
  RemoveCrashFilter();
  LPTOP_LEVEL_EXCEPTION_FILTER now = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(now);
  EXPECT_EQ(now, before);
  // A filter installed after ours stays in place.
  InstallCrashFilter("beaconet.log", nullptr);
  // Stands for a program that installs its own filter after the engine's. Removing ours must then
  // leave it alone, because putting back the saved filter would throw the newer one away.
  SetUnhandledExceptionFilter(LaterFilter);
  RemoveCrashFilter();
  // This call does two things: it returns the filter now in place for the check and restores the
  // one from before the test.
  now = SetUnhandledExceptionFilter(before);
  EXPECT_EQ(now, &LaterFilter);
}

}  // namespace
