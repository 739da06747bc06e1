// The controller and the reply round inside the test process (the engine
// linked statically): the periodic step on a shortened tick, the reply queue's
// bound and a reply round that goes on past a target it cannot reach. Runs in
// a prefix of its own on ports of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <process.h>

#include "controller.h"
#include "engine.h"
#include "network.h"
#include "network_peer.h"
#include "receivers.h"
#include "engine_environment.h"
#include "registry_fixture.h"
#include "replies.h"
#include "broadcast.h"
#include "config_packet.h"
#include "descriptors.h"
#include "iat_hook.h"

using namespace beaconet;
using namespace beaconet_test;

namespace {

// The first two go into the engine's Port and EchoPort settings in SetUp and to the peer as well;
// the third is given to the peer alone.
constexpr uint16_t kCtlPort = TestPort(47724), kCtlEcho = TestPort(47723), kCtlControl = TestPort(47725);

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new EngineWithWinsock);

// InitDiscovery returns when the engine has ended, so this thread lives as long as the engine
// does. Its result becomes the thread's exit code, which EngineResult reads.
unsigned __stdcall EngineThread(void*) {
  DWORD mode = 0;
  return InitDiscovery(&mode);
}

// The engine thread's result once it has ended (within 15 s), else 99; the
// handle is closed.
DWORD EngineResult(HANDLE engine) {
  DWORD code = 99;
  // After a timeout the thread is not ended, just no longer waited for; 99 then makes the caller's
  // comparison with 0 fail.
  if (WaitForSingleObject(engine, 15000) == WAIT_OBJECT_0) GetExitCodeThread(engine, &code);
  CloseHandle(engine);
  return code;
}

class Controller : public RegistryFixture {
 protected:
  // Everything the engine reads at its start has to be in place before a test starts the thread:
  // ports, transport, delays, and a target file in the home folder that names the test peer.
  void SetUp() override {
    RegistryFixture::SetUp();
    SetDword(beaconet_net::kSettings, "Port", kCtlPort);
    SetDword(beaconet_net::kSettings, "EchoPort", kCtlEcho);
    SetDword(beaconet_net::kSettings, "BCastType", 2);
    SetDword(beaconet_net::kSettings, "BCastBootDelay", 1);
    SetDword(beaconet_net::kSettings, "BCastDelay", 1);
    const std::string home = beaconet_net::HomeFolder();
    SetString(kImpl, "HomePath", home);
    // A 64-byte header and one record of 24 bytes. The header holds the record count at offset 8
    // and the record size at 12; ParseIpNetTable rejects a file whose record size is wrong.
    std::vector<uint8_t> file(64 + 24, 0);
    StoreLe32(&file[8], 1);
    StoreLe32(&file[12], 24);
    const uint32_t peer = beaconet_net::kPeer;
    // Copied as it lies in memory, without the little-endian conversion the header fields get.
    std::memcpy(&file[64], &peer, 4);
    std::memset(&file[68], 0xFF, 4);
    file[76] = 1;
    // CREATE_ALWAYS replaces the table of the test before, so exactly one record is in force.
    HANDLE f = CreateFileA((home + "\\DSIPNET.TBL").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(f, file.data(), DWORD(file.size()), &n, nullptr);
    CloseHandle(f);
  }
};

TEST_F(Controller, ThePeriodicStepComesAfterTheGivenNumberOfTicks) {
  // The product has query bits and no server bit, so the engine starts with a query where the
  // other tests see an announcement.
  PutDescriptor(kProducts, "Tidewell", 24, kMaskQueryLow | kMaskQueryHigh);
  SetDword(beaconet_net::kSettings, "BCastFreq", 2);
  // Two ticks of 250 ms make a period of about half a second; with the tick of 60000 ms restored
  // at the end it would be two minutes.
  SetControllerTick(250);
  // The peer listens before the engine starts, or the first query could be sent with nobody to
  // receive it.
  beaconet_net::Peer peer(kCtlPort, kCtlEcho, kCtlControl);
  ASSERT_TRUE(peer.Ready());
  // Manual reset: once set, the event stays set for every wait on it until it is reset.
  HANDLE shutdown = CreateEventA(nullptr, TRUE, FALSE, kShutdownEvent);
  ASSERT_NE(shutdown, nullptr);
  HANDLE engine = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EngineThread, nullptr, 0, nullptr));
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(peer.Receive(CmdQuery, 15000)) << "the query at start";
  const DWORD start = GetTickCount();
  ASSERT_TRUE(peer.Receive(CmdQuery, 5000)) << "the periodic query";
  const DWORD gap = GetTickCount() - start;
  // The lower bound is under the nominal 500 ms because the clock starts when the first query is
  // received, not when it was sent, and a late arrival shortens the measured gap.
  EXPECT_GE(gap, 350u) << "two ticks of 250 ms";
  EXPECT_LT(gap, 3000u);
  SetEvent(shutdown);
  EXPECT_TRUE(peer.Receive(CmdByeBye, 10000));
  EXPECT_EQ(EngineResult(engine), 0u);
  CloseHandle(shutdown);
  // A named mutex disappears with its last handle, so opening it fails once the engine has closed
  // its own. This is checked after the thread has ended, while the process still runs.
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kEngineMutex);
  EXPECT_EQ(mutex, nullptr) << "the instance mutex goes with the engine";
  if (mutex) CloseHandle(mutex);
  // The tick holds for the whole process, so later tests would otherwise run with the short one.
  SetControllerTick(60000);
}

// Configuration data go out behind the announcement at start and again after
// a change through the export; a peer's data are kept under its products.
TEST_F(Controller, ConfigurationDataTravelBothWays) {
  PutDescriptor(kProducts, "Tidewell", 24, kMaskServer);
  const std::string config = std::string(kRoot) + "\\ProductsConfigInfo\\24";
  std::vector<uint8_t> first(20, 0x11);
  SetValue(config.c_str(), "Slot_1", REG_BINARY, first.data(), DWORD(first.size()));
  beaconet_net::Peer peer(kCtlPort, kCtlEcho, kCtlControl);
  ASSERT_TRUE(peer.Ready());
  HANDLE shutdown = CreateEventA(nullptr, TRUE, FALSE, kShutdownEvent);
  HANDLE engine = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EngineThread, nullptr, 0, nullptr));
  ASSERT_NE(engine, nullptr);
  // Gives the data of the packet's single item, or nothing if it holds none or several, so that an
  // unexpected packet fails the comparison. The bytes are copied out before the parser object
  // goes.
  auto itemOf = [](const std::vector<uint8_t>& bytes) {
    CProdConfigPacket items;
    items.BuildCFGList(bytes.data(), uint32_t(bytes.size()));
    return items.Items().size() == 1 ? std::vector<uint8_t>(items.Items()[0].Data, items.Items()[0].Data +
                                                                                        items.Items()[0].DataLength)
                                     : std::vector<uint8_t>();
  };
  std::vector<uint8_t> got;
  ASSERT_TRUE(peer.Receive(CmdConfigInfo, 15000, &got)) << "the configuration at start";
  EXPECT_EQ(int8_t(got[0]), -CmdConfigInfo);
  EXPECT_EQ(itemOf(got), first);

  std::vector<uint8_t> second(30, 0x22);
  DWORD length = DWORD(second.size());
  // The call itself has to make the running engine send again; the test changes nothing else
  // before it waits for the packet.
  ASSERT_EQ(TWSetProductConfigInfo(nullptr, 24, second.data(), &length), 0u);
  ASSERT_TRUE(peer.Receive(CmdConfigInfo, 15000, &got)) << "sent again after the change";
  EXPECT_EQ(itemOf(got), second);
  // What a caller on another computer writes: the engine watches the key.
  const std::string watch = std::string(kImpl) + "\\Admin\\Watch";
  // The low bit keeps the written value from being 0, whatever the tick count is.
  SetDword(watch.c_str(), "ProductsCfgInfo", GetTickCount() | 1);
  EXPECT_TRUE(peer.Receive(CmdConfigInfo, 15000, &got)) << "sent again after the watched value changed";
  const std::string own = std::string(kTable) + "\\" + beaconet_net::OwnName() + "\\Tidewell";
  // The engine writes its table on its own threads, so the value is polled for. A size of 30
  // identifies the second data; the first had 20 bytes.
  EXPECT_TRUE(beaconet_net::Within(5000, [&] {
    BYTE b[64];
    DWORD size = sizeof b;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, own.c_str(), 0, KEY_READ, &k) != 0) return false;
    const bool ok = RegQueryValueExA(k, "Slot_1", nullptr, nullptr, b, &size) == 0 && size == 30;
    RegCloseKey(k);
    return ok;
  })) << "the computer's own data in its own table";

  HeaderFields h;
  h.command = CmdAnnounce;
  h.senderName = "FAKEPEER";
  h.serverProductCode = 24;
  // Sent before the configuration, because items are stored under products the sender has already
  // announced.
  for (const PacketBuffer& p : PackAnnouncement(h, {Descriptor(24, kMaskServer)})) peer.Send(p);
  ConfigSlot slot;
  slot.productCode = 24;
  slot.slotNumber = 5;
  slot.data.assign(12, 0x33);
  // The same header with just the command changed, so both sets come from the same sender name.
  h.command = CmdConfigInfo;
  for (const PacketBuffer& p : PackConfigList(h, {slot})) peer.Send(p);
  const std::string stored = std::string(kTable) + "\\FAKEPEER\\Tidewell";
  EXPECT_TRUE(beaconet_net::Within(10000, [&] {
    BYTE b[64];
    DWORD size = sizeof b;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, stored.c_str(), 0, KEY_READ, &k) != 0) return false;
    const bool ok = RegQueryValueExA(k, "Slot_5", nullptr, nullptr, b, &size) == 0 && size == 12 && b[0] == 0x33;
    RegCloseKey(k);
    return ok;
  }));

  SetEvent(shutdown);
  // The engine must have ended before its configuration key is deleted below, or it could react to
  // the deletion.
  ASSERT_EQ(WaitForSingleObject(engine, 20000), WAIT_OBJECT_0);
  CloseHandle(engine);
  CloseHandle(shutdown);
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "\\ProductsConfigInfo").c_str());
}

// The Products key goes away while the engine runs: the engine leaves the
// network with a bye-bye, not with the announcement that no longer holds.
TEST_F(Controller, ProductsKeyThatGoesAwayEndsWithAByeBye) {
  PutDescriptor(kProducts, "Tidewell", 24, kMaskServer);
  beaconet_net::Peer peer(kCtlPort, kCtlEcho, kCtlControl);
  ASSERT_TRUE(peer.Ready());
  HANDLE shutdown = CreateEventA(nullptr, TRUE, FALSE, kShutdownEvent);
  HANDLE engine = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EngineThread, nullptr, 0, nullptr));
  ASSERT_NE(engine, nullptr);
  // Waiting for the announcement makes sure the engine has read its products before the key is
  // taken away.
  ASSERT_TRUE(peer.Receive(CmdAnnounce, 15000)) << "the announcement at start";
  DeleteTree(kProducts);
  SetDscvByUser();  // whether or not the key's watch fired, the products are read again
  EXPECT_TRUE(peer.Receive(CmdByeBye, 10000)) << "the bye-bye";
  EXPECT_EQ(EngineResult(engine), 0u);
  CloseHandle(shutdown);
}

TEST_F(Controller, ProductsThatCannotBeReadEndTheEngineCleanly) {
  // No product is written beforehand, so the start finds no Products key. The result is still 0:
  // the engine treats this as a regular end.
  HANDLE shutdown = CreateEventA(nullptr, TRUE, FALSE, kShutdownEvent);
  HANDLE engine = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EngineThread, nullptr, 0, nullptr));
  EXPECT_EQ(EngineResult(engine), 0u) << "no Products key: the start ends";
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kEngineMutex);
  EXPECT_EQ(mutex, nullptr) << "and releases the instance mutex";
  if (mutex) CloseHandle(mutex);
  // The test creates no event of this name itself, so a handle here would mean that the engine
  // left one open.
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, kStopEvent);
  EXPECT_EQ(stop, nullptr) << "and closes its events";
  if (stop) CloseHandle(stop);
  CloseHandle(shutdown);
}

// An echo worker stuck in a table write (a registry call that does not
// return) while holding the dispatcher's locks: the echo stop ends it by
// termination, and the rest of the stop takes none of those locks, so the
// bye-bye still goes out and the stop ends within its bound.
using SetValueFn = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
SetValueFn g_setValue = nullptr;
volatile LONG g_stallWrites = 0;
volatile LONG g_stalled = 0;
LONG WINAPI StallingSetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (g_stallWrites && name != nullptr && std::strcmp(name, "ServerInfo") == 0) {
    InterlockedExchange(&g_stalled, 1);
    Sleep(20000);
  }
  return g_setValue(key, name, reserved, type, data, size);
}

TEST_F(Controller, AStuckEchoWorkerDoesNotHoldTheByeByeOrTheStop) {
  PutDescriptor(kProducts, "Tidewell", 24, kMaskServer | kMaskAnnounce);
  g_setValue = reinterpret_cast<SetValueFn>(
      ReplaceImport("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(StallingSetValue)));
  ASSERT_NE(g_setValue, nullptr);
  beaconet_net::Peer peer(kCtlPort, kCtlEcho, kCtlControl);
  ASSERT_TRUE(peer.Ready());
  HANDLE shutdown = CreateEventA(nullptr, TRUE, FALSE, kShutdownEvent);
  HANDLE engine = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EngineThread, nullptr, 0, nullptr));
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(peer.Receive(CmdAnnounce, 15000)) << "the announcement at start";
  InterlockedExchange(&g_stallWrites, 1);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(kCtlEcho);
  to.sin_addr.s_addr = beaconet_net::EngineAddress();
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  HeaderFields h;
  h.command = CmdAnnounce;
  h.senderName = "ECHOSTUCK";
  h.serverProductCode = 24;
  for (const PacketBuffer& p : PackAnnouncement(h, {Descriptor(24, kMaskServer)}))
    send(s, reinterpret_cast<const char*>(p.Data()), int(p.Used()), 0);
  EXPECT_TRUE(beaconet_net::Within(8000, [] { return g_stalled != 0; })) << "the worker is in the table write";
  const DWORD start = GetTickCount();
  SetEvent(shutdown);
  EXPECT_TRUE(peer.Receive(CmdByeBye, 9000)) << "the bye-bye goes out";
  EXPECT_EQ(EngineResult(engine), 0u);
  EXPECT_LT(GetTickCount() - start, 10000u) << "the stop ends within its bound";
  InterlockedExchange(&g_stallWrites, 0);
  closesocket(s);
  CloseHandle(shutdown);
  ReplaceImport("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(g_setValue));
}

// A queue held full by targets that cost about a second each (their echo
// port refuses, and each refusal is tried again): every round ends by time
// and asks for the next. Between the rounds the controller still serves a
// product change, a user's request, a configuration change and the periodic
// step; a computer that announces and queries sends each as a broadcast.
void FillReplyQueue() {
  ReplyTarget t;
  t.TransportCode = kViaUdp;
  for (uint32_t i = 0; i < ReplyQueue::kMaxTargets; ++i) {
    std::snprintf(t.ComputerName, sizeof t.ComputerName, "SLOW%04u", i);
    t.SenderAddress = htonl(0x7F00000Au + i / ReplyQueue::kMaxTargetsPerAddress);  // 127.0.0.10 and on
    Replies().Push(t);
  }
  SignalReplyPending();
}

// The next announcement-query whose records number count, within ms.
bool ReceiveQueryWith(beaconet_net::Peer& peer, uint16_t count, DWORD ms) {
  const DWORD start = GetTickCount();
  for (DWORD spent = 0; spent < ms; spent = GetTickCount() - start) {
    std::vector<uint8_t> got;
    if (!peer.Receive(CmdAnnounceQuery, ms - spent, &got)) return false;
    if (got.size() >= kHeaderSize && LoadLe16(&got[kOffRecordCount]) == count) return true;
  }
  return false;
}

void DrainQueries(beaconet_net::Peer& peer) {
  while (peer.Receive(CmdAnnounceQuery, 1500)) {
  }
}

TEST_F(Controller, AFullReplyQueueLeavesTheOtherEventsServed) {
  SetDword(beaconet_net::kSettings, "EnableTCPClient", 1);
  for (const bool periodic : {false, true}) {
    const char* what = periodic ? "periodic" : "events";
    DeleteTree(kProducts);
    PutDescriptor(kProducts, "Tidewell", 24, 0xF);
    SetDword(beaconet_net::kSettings, "BCastFreq", periodic ? 2 : 0xFFFFFFFFu);
    SetControllerTick(periodic ? 500 : 60000);
    beaconet_net::Peer peer(kCtlPort, kCtlEcho, kCtlControl);
    ASSERT_TRUE(peer.Ready());
    HANDLE shutdown = CreateEventA(nullptr, TRUE, FALSE, kShutdownEvent);
    HANDLE engine = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EngineThread, nullptr, 0, nullptr));
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(peer.Receive(CmdAnnounceQuery, 15000)) << what << ": the announcement at start";
    FillReplyQueue();
    EXPECT_TRUE(beaconet_net::Within(10000, [] { return Replies().Count() < ReplyQueue::kMaxTargets; }))
        << what << ": the rounds have begun";
    DrainQueries(peer);
    if (periodic) {
      EXPECT_TRUE(peer.Receive(CmdAnnounceQuery, 15000)) << "a periodic step between the rounds";
      EXPECT_TRUE(peer.Receive(CmdAnnounceQuery, 15000)) << "and another";
    } else {
      PutDescriptor(kProducts, "TidewellKLV", 27, kMaskServer);
      EXPECT_TRUE(ReceiveQueryWith(peer, 2, 15000)) << "the products change is announced";
      DrainQueries(peer);
      SetDscvByUser();
      EXPECT_TRUE(peer.Receive(CmdAnnounceQuery, 15000)) << "the user's request is served";
      std::vector<uint8_t> data(16, 0x44);
      DWORD length = DWORD(data.size());
      ASSERT_EQ(TWSetProductConfigInfo(nullptr, 24, data.data(), &length), 0u);
      EXPECT_TRUE(peer.Receive(CmdConfigInfo, 15000)) << "the configuration change is sent";
    }
    EXPECT_GT(Replies().Count(), ReplyQueue::kMaxTargets / 2) << what << ": the queue stayed full meanwhile";
    SetEvent(shutdown);
    EXPECT_EQ(EngineResult(engine), 0u) << what << ": the stop ends the rounds";
    CloseHandle(shutdown);
  }
  SetControllerTick(60000);
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "\\ProductsConfigInfo").c_str());
}

TEST(ReplyRound, TheQueueIsBoundedAndKeepsOneEntryPerAsker) {
  ReplyQueue q;
  ReplyTarget t;
  t.TransportCode = kViaUdp;
  // Names and addresses both differ from round to round. With one shared address the limit per UDP
  // address would stop the queue at eight, long before the total limit this test is about.
  for (int i = 0; i < 1100; ++i) {
    std::snprintf(t.ComputerName, sizeof t.ComputerName, "A%d", i);
    t.SenderAddress = uint32_t(i);
    q.Push(t);
  }
  EXPECT_EQ(q.Count(), ReplyQueue::kMaxTargets);
  ReplyQueue once;
  once.Push(t);
  once.Push(t);
  EXPECT_EQ(once.Count(), 1u);
  ReplyTarget nameless;
  // An empty computer name is refused and Push says so with false.
  EXPECT_FALSE(once.Push(nameless));
}

// One 50-byte announcement packet of "ME": what a reply round sends.
void AddHeaderOnlyAnnouncement(PacketSet& set) {
  // Zeroed first, so that bytes FillHeader does not set go out as 0.
  uint8_t packet[kHeaderSize] = {};
  HeaderFields h;
  h.command = CmdAnnounce;
  h.senderName = "ME";
  FillHeader(packet, h);
  set.AddPacket(packet, sizeof packet);
}

// One address that came by UDP may send any number of names: it keeps at
// most eight targets waiting. Mailslot targets carry only a claimed address.
TEST(ReplyRound, OneUdpAddressKeepsAtMostEightTargetsWaiting) {
  ReplyQueue q;
  ReplyTarget t;
  for (int transport : {int(kViaUdp), int(kViaMailslot)}) {
    t.TransportCode = transport;
    t.SenderAddress = 0x0200000A;
    for (int i = 0; i < 20; ++i) {
      std::snprintf(t.ComputerName, sizeof t.ComputerName, "N%d", i);
      q.Push(t);
    }
  }
  // Of the 20 UDP targets 8 stay, and all 20 mailslot targets do, which makes 28. Both rounds use
  // the names N0 to N19 and the same address, so an entry is told apart by its transport as well.
  EXPECT_EQ(q.Count(), ReplyQueue::kMaxTargetsPerAddress + 20);
  t.TransportCode = kViaUdp;
  t.SenderAddress = 0x0300000A;
  // The name is still N19, and what makes this target acceptable is the new address, which has
  // none of its eight places taken.
  EXPECT_TRUE(q.Push(t));
  EXPECT_EQ(q.Count(), ReplyQueue::kMaxTargetsPerAddress + 21) << "another address is queued";
}

// Peers whose echo port takes the connection and never acknowledges cost
// each answer its waits. The round ends at its time bound with the rest
// queued and the next round asked for, or at once when the engine stops.
unsigned __stdcall SetShutdownLater(void* e) {
  // Long enough for the round to be under way when the stop comes, and well inside the 4 s the
  // test allows.
  Sleep(1000);
  SetEvent(static_cast<HANDLE>(e));
  return 0;
}

TEST(ReplyRound, ARoundEndsAtItsBoundOrAtTheStop) {
  constexpr uint16_t kRoundPort = TestPort(47726), kRoundEcho = TestPort(47727);
  SetDword(beaconet_net::kSettings, "Port", kRoundPort);
  SetDword(beaconet_net::kSettings, "EchoPort", kRoundEcho);
  SetDword(beaconet_net::kSettings, "EnableTCPClient", 1);
  // This socket listens but accept is never called. The system completes the connections from the
  // backlog, so connecting works while no acknowledgement follows.
  SOCKET silent = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in any = {};
  // The address field stays zero, which binds to every local address, so the one socket stands for
  // all twelve peers.
  any.sin_family = AF_INET;
  any.sin_port = htons(kRoundEcho);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  // The backlog has to hold the connections of both cases, at most 24 with one per target, as none
  // is ever accepted.
  ASSERT_EQ(listen(silent, 64), 0);
  IPSocketSet sockets;
  // The engine is given a pointer to a local object, so it has to be taken back before the
  // function ends.
  SetSocketSet(&sockets);
  HANDLE sync = CreateEventA(nullptr, FALSE, FALSE, kSyncEvent);
  HANDLE shutdown = CreateEventA(nullptr, TRUE, FALSE, kShutdownEvent);
  PacketSet set;
  AddHeaderOnlyAnnouncement(set);
  struct Case {
    const char* what;
    bool stop;
    DWORD within;
  };
  const Case cases[] = {{"the time bound", false, 9000}, {"the stop", true, 4000}};
  for (const Case& c : cases) {
    // The shutdown event is manual reset and the sync event may be left over from the case before;
    // either one would falsify the next round.
    ResetEvent(shutdown);
    ResetEvent(sync);
    ReplyQueue q;
    for (int i = 0; i < 12; ++i) {
      ReplyTarget t;
      std::snprintf(t.ComputerName, sizeof t.ComputerName, "SILENT%d", i);
      t.TransportCode = kViaUdp;
      // A different address for each target, because twelve from one UDP address would be cut to
      // eight and the push would fail.
      t.SenderAddress = htonl(0x7F00000Au + uint32_t(i));  // 127.0.0.10 and on
      ASSERT_TRUE(q.Push(t));
    }
    HANDLE later = c.stop ? reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SetShutdownLater, shutdown, 0, nullptr))
                          : nullptr;
    const DWORD start = GetTickCount();
    // 0 because no peer acknowledges: the result counts the targets answered.
    EXPECT_EQ(SendPeer(set, 2, q), 0) << c.what;
    const DWORD spent = GetTickCount() - start;
    EXPECT_LT(spent, c.within) << c.what << ": 12 silent peers take about 15 s";
    EXPECT_GT(q.Count(), 0u) << c.what << ": the rest waits";
    // A wait of 0 just looks at the event. After the time bound another round is due; after a stop
    // none may be requested, as the engine is ending.
    EXPECT_EQ(WaitForSingleObject(sync, 0) == WAIT_OBJECT_0, !c.stop) << c.what << ": the next round is asked for";
    if (later) {
      // The helper still uses the shutdown event, so it has to be finished before that event is
      // reset or closed.
      WaitForSingleObject(later, 5000);
      CloseHandle(later);
    }
  }
  SetSocketSet(nullptr);
  CloseHandle(sync);
  CloseHandle(shutdown);
  closesocket(silent);
}

TEST(ReplyRound, ATargetThatCannotBeReachedDoesNotStopTheOthers) {
  HANDLE discovery = CreateMailslotA("\\\\.\\mailslot\\MorrowinDS", 0, 0, nullptr);
  HANDLE tidewell = CreateMailslotA("\\\\.\\mailslot\\Tidewell", 0, 0, nullptr);
  ASSERT_NE(discovery, INVALID_HANDLE_VALUE);
  ASSERT_NE(tidewell, INVALID_HANDLE_VALUE);
  PacketSet set;
  AddHeaderOnlyAnnouncement(set);
  ReplyQueue q;
  ReplyTarget unreachable;
  std::snprintf(unreachable.ComputerName, sizeof unreachable.ComputerName, "NOWHERE");
  unreachable.TransportCode = kViaMailslot;
  ReplyTarget local = unreachable;
  std::snprintf(local.ComputerName, sizeof local.ComputerName, ".");
  // The order is the point: the unreachable target comes first, so the local one is reached if the
  // round goes on after a failure.
  q.Push(unreachable);
  q.Push(local);
  EXPECT_EQ(SendPeer(set, 1, q), 1);
  // The failed target is dropped and not put back for another round.
  EXPECT_TRUE(q.IsEmpty());
  DWORD next = 0, count = 0;
  ASSERT_TRUE(GetMailslotInfo(tidewell, nullptr, &next, &count, nullptr));
  EXPECT_EQ(count, 1u) << "the target behind the unreachable one is answered";
  CloseHandle(discovery);
  CloseHandle(tidewell);
}

}  // namespace

namespace {

class SettingsTest : public RegistryFixture {};

TEST_F(SettingsTest, DefaultsAndWriteBack) {
  const char* key = beaconet_net::kSettings;
  DWORD v = 0;
  EXPECT_EQ(IPSocketSet::ReadPort("Port", kDefaultPort), kDefaultPort);
  EXPECT_FALSE(GetDword(key, "Port", &v)) << "a missing port is not written";
  // Above 65535, the highest port there is. The default is used in its place and also written to
  // the registry, unlike for a missing value.
  SetDword(key, "Port", 70000);
  EXPECT_EQ(IPSocketSet::ReadPort("Port", kDefaultPort), kDefaultPort);
  ASSERT_TRUE(GetDword(key, "Port", &v));
  EXPECT_EQ(v, kDefaultPort) << "an impossible port is written back";
  SetDword(key, "Port", 41000);
  EXPECT_EQ(IPSocketSet::ReadPort("Port", kDefaultPort), 41000);

  DiscoverySettings s;
  SetDword(key, "BCastType", 2);
  // The first argument picks the setting, 0 for BCastType and 1 for ReplyType. In the result 1
  // stands for the mailslot and 2 for UDP, so 3 is both.
  EXPECT_EQ(s.ReadTransport(0, 1), 3u) << "UDP without Winsock adds the mailslot";
  // Still 2, so the mailslot added above was not written back over the configured value.
  EXPECT_EQ(s.ReadTransport(0, 2), 2u);
  DeleteTree(key);
  // With the key gone the default is returned and, in contrast to a missing port, written.
  EXPECT_EQ(s.ReadTransport(0, 2), 2u);
  ASSERT_TRUE(GetDword(key, "BCastType", &v));
  EXPECT_EQ(v, 2u);
  SetDword(key, "ReplyType", 7);
  EXPECT_EQ(s.ReadTransport(1, 2), 3u);
  ASSERT_TRUE(GetDword(key, "ReplyType", &v));
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(s.GetTransport(1), 3u);
  // There are just the two settings, and any other index such as 7 gives 0.
  EXPECT_EQ(s.GetTransport(7), 0u);
  SetDword(key, "BCastFreq", 0);
  // An interval of 0 is turned into -1 and stored that way, which reads back as 0xFFFFFFFF because
  // the registry value is unsigned.
  EXPECT_EQ(s.ReadBroadcastInterval(), -1);
  ASSERT_TRUE(GetDword(key, "BCastFreq", &v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  SetDword(key, "BCastFreq", 3);
  EXPECT_EQ(s.ReadBroadcastInterval(), 3);
}

TEST(Senders, AMailslotBroadcastWritesEveryPacketAsItsOwnMessage) {
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\MorrowinDS", 0, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  PacketSet set;
  uint8_t packet[kHeaderSize + 49] = {};
  HeaderFields h;
  h.command = CmdAnnounce;
  h.senderName = "ME";
  FillHeader(packet, h);
  set.AddPacket(packet, sizeof packet);
  set.AddPacket(packet, kHeaderSize);
  // The result is the sum of the bytes written: 99 for the first packet and 50 for the second.
  EXPECT_EQ(MSlotBroadcast(set, "."), int(sizeof packet + kHeaderSize));
  uint8_t got[600];
  DWORD n = 0;
  // A read from a mailslot returns one whole message and fails if the buffer is too small for it,
  // so two reads with the two lengths prove that the packets were not joined.
  ASSERT_TRUE(ReadFile(slot, got, sizeof got, &n, nullptr));
  EXPECT_EQ(n, DWORD(sizeof packet));
  ASSERT_TRUE(ReadFile(slot, got, sizeof got, &n, nullptr));
  EXPECT_EQ(n, DWORD(kHeaderSize));
  EXPECT_EQ(MSlotBroadcast(set, "NOSUCHDOMAIN"), 0) << "an unreachable domain gives 0";
  CloseHandle(slot);
}

TEST(TargetTables, RecordsBeyondTheFileOrTheHeaderAreNotUsed) {
  std::vector<uint8_t> file(64 + 24 * 2, 0);
  StoreLe32(&file[8], 5);  // claims five, holds two
  StoreLe32(&file[12], 24);
  file[64 + 12] = 1;
  file[64 + 24] = 10;
  // The file has 112 bytes: after the 64 of the header 48 remain, which is two records of 24. The
  // claimed five must not lead to reads behind the buffer.
  EXPECT_EQ(ParseIpNetTable(file.data(), file.size()).size(), 2u);
  // 80 is the record size of the domain table, so each parser accepts just its own kind of file.
  StoreLe32(&file[12], 80);
  EXPECT_TRUE(ParseIpNetTable(file.data(), file.size()).empty()) << "wrong record size";
  // Ten bytes end before the header does, even before the count at offset 8 is complete.
  EXPECT_TRUE(ParseIpNetTable(file.data(), 10).empty());
  std::vector<uint8_t> domains(64 + 80, 0);
  StoreLe32(&domains[8], 1);
  StoreLe32(&domains[12], 80);
  std::memset(&domains[64], 'D', 68);  // no terminator in the name field
  domains[64 + 68] = 1;
  const auto d = ParseDomainTable(domains.data(), domains.size());
  ASSERT_EQ(d.size(), 1u);
  // The name is cut to 63 characters and terminated, though the field has 68 bytes without a zero.
  // Without the cut strlen would run on into the enabled flag and beyond.
  EXPECT_EQ(std::strlen(d[0].name), 63u);
  EXPECT_TRUE(d[0].enabled);
}

}  // namespace
