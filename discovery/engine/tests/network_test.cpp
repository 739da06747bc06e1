// The engine on the network, through the real beaconet.dll in the stand-in
// discovery service: single instance, start-up announcement, received
// packets into the discovery table, replies by UDP, TCP and mailslot, the
// echo service, a products change and the stop with its bye-bye. A fake peer
// on 127.0.0.2 receives the broadcasts (the IP-net table names it) and sends
// crafted packets. Runs in a prefix of its own on ports of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dispatch.h"
#include "packet.h"
#include "registry_fixture.h"
#include "rig/paths.h"
#include "network_peer.h"

using namespace beaconet;
using namespace beaconet_test;

namespace {

using namespace beaconet_net;

void WriteIpNetTable(const std::string& folder, uint32_t net, uint32_t mask) {
  std::vector<uint8_t> file(64 + 24, 0);
  StoreLe32(&file[0], 1);
  StoreLe32(&file[4], 1);
  StoreLe32(&file[8], 1);
  StoreLe32(&file[12], 24);
  std::memcpy(&file[64], &net, 4);
  std::memcpy(&file[68], &mask, 4);
  file[76] = 1;
  HANDLE f = CreateFileA((folder + "\\DSIPNET.TBL").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(f, file.data(), DWORD(file.size()), &n, nullptr);
  CloseHandle(f);
}

std::vector<PacketBuffer> Packets(int command, const char* sender, std::vector<uint32_t> codes, uint32_t address) {
  HeaderFields h;
  h.command = int8_t(command);
  h.senderName = sender;
  h.serverProductCode = 24;
  h.senderAddress = address;
  h.senderDomain = "WORKGROUP";
  std::vector<DescriptorBytes> d;
  for (uint32_t c : codes) d.push_back(Descriptor(c, 2));
  return PackAnnouncement(h, d);
}

class Network : public RegistryFixture {
 protected:
  static void SetUpTestSuite() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  void SetUp() override {
    RegistryFixture::SetUp();
    PutDescriptor(kProducts, "Tidewell", 24, kMaskServer | kMaskAnnounce);
    SetDword(kSettings, "Port", kPort);
    SetDword(kSettings, "EchoPort", kEchoPort);
    SetDword(kSettings, "BCastType", 2);
    SetDword(kSettings, "ReplyType", 3);
    SetDword(kSettings, "BCastBootDelay", 1);
    SetDword(kSettings, "BCastDelay", 1);
    SetDword(kSettings, "MSlotReadInterval", 100);
    home_ = HomeFolder();
    SetString(kImpl, "HomePath", home_);
    WriteIpNetTable(home_, kPeer, 0xFFFFFFFF);
    if (getenv("BEACONNET_TRACE")) {
      SetDword(kImpl, "Mode", 1);
      SetString(kImpl, "DebugLogPath", home_ + "\\dsdebug.log");
    }
  }
  std::string TableKey(const char* server) { return std::string(kTable) + "\\" + server; }
  std::string home_;
};

TEST_F(Network, WithoutTheShutDownEventTheErrorComesBackAndNoEngineRuns) {
  Host host("-console-noevent");
  ASSERT_TRUE(host.Started());
  EXPECT_EQ(host.Exit(10000), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(host.EngineRunning()) << "the instance mutex is not left behind";
}

TEST_F(Network, AnnouncesStoresAnswersAndSaysByeBye) {
  Peer peer;
  ASSERT_TRUE(peer.Ready());
  Host host;
  ASSERT_TRUE(host.Started());
  std::vector<uint8_t> packet;
  ASSERT_TRUE(peer.Receive(CmdAnnounce, 15000, &packet)) << "the start-up announcement";
  EXPECT_LT(int8_t(packet[0]), 0) << "the first packet of its set";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&packet[kOffSenderName])), OwnName());
  EXPECT_TRUE(Within(5000, [&] { return KeyExists(TableKey(OwnName().c_str()) + "\\Tidewell"); }))
      << "the computer's own products in its own table";

  {
    Host second;
    EXPECT_EQ(second.Exit(10000), 0u) << "a second engine ends at once";
  }
  EXPECT_TRUE(host.EngineRunning());

  // One announcement by mailslot and by UDP, then malformed inputs of every kind.
  const auto set = Packets(CmdAnnounce, "SRV9", {24, 27}, 0x0900000A);
  HANDLE slot = CreateFileA("\\\\.\\mailslot\\MorrowinDS", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(slot, set[0].Data(), set[0].Used(), &n, nullptr);
  peer.Send(set[0]);
  std::vector<uint8_t> junk(4000, 0x41);
  WriteFile(slot, junk.data(), DWORD(junk.size()), &n, nullptr);
  WriteFile(slot, junk.data(), 10, &n, nullptr);
  peer.Send(junk.data(), 600);
  peer.Send(junk.data(), 3);
  ASSERT_TRUE(Within(8000, [&] { return KeyExists(TableKey("SRV9") + "\\TidewellKLV"); }));
  EXPECT_TRUE(KeyExists(TableKey("SRV9") + "\\Tidewell"));
  EXPECT_FALSE(KeyExists(std::string(kTable) + "\\AAAAAAAAAAAAAAA"));

  // A query by UDP: answered where it came from, by UDP and over TCP.
  peer.Send(Packets(CmdQuery, "ASKER", {}, 0x6363630A)[0]);
  ASSERT_TRUE(peer.Receive(CmdAnnounce, 8000, &packet)) << "the UDP answer";
  EXPECT_EQ(LoadLe16(&packet[kOffRecordCount]), 1);
  std::vector<uint8_t> got;
  ASSERT_TRUE(peer.TcpSession(8000, &got)) << "the TCP answer";
  ASSERT_GE(got.size(), kHeaderSize + 49 + kHeaderSize);
  EXPECT_EQ(-int8_t(got[0]), int(CmdAnnounce));
  EXPECT_EQ(got[kHeaderSize + 49], uint8_t(CmdByeBye)) << "the end of the session";

  // A query by mailslot from this computer's own name for mailslots: the
  // answer arrives on both mailslots of the asker.
  HANDLE answers = CreateMailslotA("\\\\.\\mailslot\\Tidewell", 0, 8000, nullptr);
  ASSERT_NE(answers, INVALID_HANDLE_VALUE);
  const auto query = Packets(CmdQuery, ".", {}, 0x0100007F);
  WriteFile(slot, query[0].Data(), query[0].Used(), &n, nullptr);
  uint8_t reply[600];
  DWORD got2 = 0;
  ASSERT_TRUE(ReadFile(answers, reply, sizeof reply, &got2, nullptr)) << GetLastError();
  EXPECT_EQ(-int8_t(reply[0]), int(CmdAnnounce));
  CloseHandle(answers);

  // The echo service: two announcements in one segment, then one split in two.
  SOCKET echo = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in engine = {};
  engine.sin_family = AF_INET;
  engine.sin_port = htons(kEchoPort);
  engine.sin_addr.s_addr = EngineAddress();
  ASSERT_EQ(connect(echo, reinterpret_cast<sockaddr*>(&engine), sizeof engine), 0) << WSAGetLastError();
  std::vector<uint8_t> stream;
  for (const char* name : {"ECHO1", "ECHO2"}) {
    const auto p = Packets(CmdAnnounce, name, {24}, 0x0A00000A)[0];
    stream.insert(stream.end(), p.Data(), p.Data() + p.Used());
  }
  send(echo, reinterpret_cast<const char*>(stream.data()), int(stream.size()), 0);
  char ack[64] = {};
  fd_set r;
  FD_ZERO(&r);
  FD_SET(echo, &r);
  timeval aw = {8, 0};
  ASSERT_EQ(select(0, &r, nullptr, nullptr, &aw), 1);
  ASSERT_GT(recv(echo, ack, sizeof ack, 0), 0);
  EXPECT_EQ(std::string(ack), OwnName()) << "acknowledged with the computer's name";
  const auto split = Packets(CmdAnnounce, "ECHO3", {24}, 0x0A00000A)[0];
  send(echo, reinterpret_cast<const char*>(split.Data()), 30, 0);
  Sleep(400);  // the two halves must arrive in two receives
  send(echo, reinterpret_cast<const char*>(split.Data()) + 30, int(split.Used()) - 30, 0);
  EXPECT_TRUE(Within(8000, [&] {
    return KeyExists(TableKey("ECHO1")) && KeyExists(TableKey("ECHO2")) && KeyExists(TableKey("ECHO3"));
  }));
  closesocket(echo);

  // Bye-bye removes the sender.
  peer.Send(Packets(CmdByeBye, "SRV9", {}, 0)[0]);
  EXPECT_TRUE(Within(8000, [&] { return !KeyExists(TableKey("SRV9")); }));

  // A products change: rebuilt and broadcast.
  PutDescriptor(kProducts, "TidewellKLV", 27, kMaskServer);
  ASSERT_TRUE(Within(10000, [&] {
    return peer.Receive(CmdAnnounce, 200, &packet) && LoadLe16(&packet[kOffRecordCount]) == 2;
  })) << "the new set reaches the peer";

  CloseHandle(slot);
  const DWORD start = GetTickCount();
  host.Stop();
  EXPECT_TRUE(peer.Receive(CmdByeBye, 10000)) << "the bye-bye at the stop";
  EXPECT_EQ(host.Exit(12000), 0u);
  EXPECT_LT(GetTickCount() - start, 12000u) << "the stop keeps its bound";
  EXPECT_FALSE(host.EngineRunning());
}

}  // namespace

namespace {

// Which answers a query gets, by ReplyType and EnableTCPClient: by UDP to
// where it came from, over TCP to the asker's echo port, and on both
// mailslots of an asker that came by mailslot.
struct ReplyCase {
  DWORD replyType;
  DWORD tcpClient;
};

class Replies : public Network, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, AnswersByTransport) {
  const ReplyCase c = GetParam();
  SetDword(kSettings, "ReplyType", c.replyType);
  SetDword(kSettings, "EnableTCPClient", c.tcpClient);
  Peer peer;
  ASSERT_TRUE(peer.Ready());
  Host host;
  ASSERT_TRUE(peer.Receive(CmdAnnounce, 15000)) << "the engine is up";
  HANDLE answers = CreateMailslotA("\\\\.\\mailslot\\Tidewell", 0, 0, nullptr);
  ASSERT_NE(answers, INVALID_HANDLE_VALUE);

  peer.Send(Packets(CmdQuery, "ASKER", {}, 0x6363630A)[0]);
  const bool udp = (c.replyType & 2) != 0;
  EXPECT_EQ(peer.Receive(CmdAnnounce, udp ? 8000 : 1500), udp) << "UDP answer";
  std::vector<uint8_t> session;
  EXPECT_EQ(peer.TcpSession(udp && c.tcpClient ? 8000 : 1500, &session), udp && c.tcpClient) << "TCP answer";

  HANDLE slot = CreateFileA("\\\\.\\mailslot\\MorrowinDS", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  const auto query = Packets(CmdQuery, ".", {}, 0x0100007F);
  DWORD n = 0;
  WriteFile(slot, query[0].Data(), query[0].Used(), &n, nullptr);
  CloseHandle(slot);
  const bool mailslot = (c.replyType & 1) != 0;
  EXPECT_EQ(Within(mailslot ? 8000 : 1500, [&] {
              DWORD next = 0, count = 0;
              return GetMailslotInfo(answers, nullptr, &next, &count, nullptr) && count > 0;
            }),
            mailslot)
      << "mailslot answer";
  CloseHandle(answers);
}

INSTANTIATE_TEST_SUITE_P(ReplyTypeAndTcpClient, Replies,
                         ::testing::Values(ReplyCase{1, 1}, ReplyCase{2, 0}, ReplyCase{2, 1}, ReplyCase{3, 0},
                                           ReplyCase{3, 1}));

// The stop: the bye-bye reaches the peer, the engine ends with 0, all within ms.
void ExpectStopWithin(Host& host, Peer& peer, DWORD ms, const char* what) {
  const DWORD start = GetTickCount();
  host.Stop();
  EXPECT_TRUE(peer.Receive(CmdByeBye, ms)) << "the bye-bye goes out";
  EXPECT_EQ(host.Exit(12000), 0u);
  EXPECT_LT(GetTickCount() - start, ms) << what;
}

// A querying computer broadcasts to many nets with a pause after each query
// packet; a stop in the middle replaces that broadcast by the bye-bye and ends
// within its bound.
TEST_F(Network, AStopDuringABroadcastEndsWithinItsBound) {
  DeleteTree(kProducts);
  PutDescriptor(kProducts, "Tidewell", 24, kMaskQueryLow | kMaskQueryHigh);
  SetDword(kSettings, "BCastDelay", 100);
  std::vector<uint8_t> file(64 + 24 * 200, 0);
  StoreLe32(&file[8], 200);
  StoreLe32(&file[12], 24);
  for (int i = 0; i < 200; ++i) {
    const uint32_t net = i == 0 ? kPeer : htonl(0x7F010000u + uint32_t(i));  // 127.1.0.i: nobody listens
    std::memcpy(&file[64 + 24 * i], &net, 4);
    std::memset(&file[64 + 24 * i + 4], 0xFF, 4);
    file[64 + 24 * i + 12] = 1;
  }
  HANDLE f = CreateFileA((home_ + "\\DSIPNET.TBL").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(f, file.data(), DWORD(file.size()), &n, nullptr);
  CloseHandle(f);

  Peer peer;
  ASSERT_TRUE(peer.Ready());
  Host host;
  ASSERT_TRUE(peer.Receive(CmdQuery, 15000)) << "the query broadcast has begun";
  ExpectStopWithin(host, peer, 10000, "20 s of broadcast are cut short");
}

// One host asks under forty names; every answer costs a TCP session with it.
// A stop while those answers go out still ends within its bound.
TEST_F(Network, AStopWithALongReplyQueueEndsWithinItsBound) {
  SetDword(kSettings, "EnableTCPClient", 1);
  Peer peer;
  ASSERT_TRUE(peer.Ready());
  Host host;
  ASSERT_TRUE(peer.Receive(CmdAnnounce, 15000)) << "the engine is up";
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "ASKER%02d", i);
    peer.Send(Packets(CmdQuery, name, {}, 0x6363630A)[0]);
  }
  ASSERT_TRUE(peer.Receive(CmdAnnounce, 8000)) << "the reply round has begun";
  ExpectStopWithin(host, peer, 12000, "forty answers of about 1 s each do not hold the stop");
}

// The computer's own entry is the computer's: a peer that writes its name in
// another case neither deletes nor replaces it, and a product changed in place
// (upgraded, the count unchanged) reaches it.
TEST_F(Network, TheOwnEntryIsTheComputersAndFollowsItsProducts) {
  Peer peer;
  ASSERT_TRUE(peer.Ready());
  Host host;
  ASSERT_TRUE(host.Started());
  const std::string own = TableKey(OwnName().c_str());
  ASSERT_TRUE(Within(15000, [&] { return KeyExists(own + "\\Tidewell"); }));
  std::string lower = OwnName();
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  ASSERT_NE(lower, OwnName()) << "a name with letters";
  peer.Send(Packets(CmdByeBye, lower.c_str(), {}, 0)[0]);
  peer.Send(Packets(CmdAnnounce, lower.c_str(), {27}, 0x0900000A)[0]);
  peer.Send(Packets(CmdAnnounce, "MARKER", {24}, 0x0900000A)[0]);
  ASSERT_TRUE(Within(8000, [&] { return KeyExists(TableKey("MARKER")); })) << "the packets before it were handled";
  EXPECT_TRUE(KeyExists(own + "\\Tidewell")) << "not deleted";
  EXPECT_FALSE(KeyExists(own + "\\TidewellKLV")) << "not replaced";

  DescriptorBytes upgraded = Descriptor(24, kMaskServer | kMaskAnnounce);
  StoreLe16(upgraded.data() + 8, 0x0200);
  SealDescriptor(upgraded.data());
  SetValue(kProducts, "Tidewell", REG_BINARY, upgraded.data(), DWORD(upgraded.size()));
  EXPECT_TRUE(Within(10000, [&] {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (own + "\\Tidewell").c_str(), 0, KEY_READ, &k) != 0) return false;
    BYTE d[52] = {};
    DWORD size = sizeof d;
    const bool read = RegQueryValueExA(k, "ProductInfo", nullptr, nullptr, d, &size) == 0 && size == upgraded.size();
    RegCloseKey(k);
    return read && std::memcmp(d, upgraded.data(), upgraded.size()) == 0;
  })) << "the own entry follows the upgrade";
  host.Stop();
  EXPECT_EQ(host.Exit(12000), 0u);
}

}  // namespace

namespace {

SERVICE_STATUS_PROCESS Status(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS s = {};
  DWORD needed = 0;
  QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&s), sizeof s, &needed);
  return s;
}

bool ReachesState(SC_HANDLE service, DWORD state, DWORD ms) {
  return Within(ms, [&] { return Status(service).dwCurrentState == state; });
}

// Installed as the installer installs it; started, paused, continued and
// stopped through the service control manager.
TEST_F(Network, RunsAsTheDiscoveryService) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  if (SC_HANDLE old = OpenServiceA(manager, "TWDiscoverySvc", SERVICE_ALL_ACCESS)) {
    SERVICE_STATUS s;
    ControlService(old, SERVICE_CONTROL_STOP, &s);
    ReachesState(old, SERVICE_STOPPED, 15000);
    DeleteService(old);
    CloseServiceHandle(old);
    Sleep(500);  // a deleted service lingers for a moment
  }
  const std::string path = std::string("\"") + RIG_BIN_DIR + "\\beaconhost.exe\"";
  SC_HANDLE service = CreateServiceA(manager, "TWDiscoverySvc", "TidewellXT Discovery Service", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_DEMAND_START,
                                     SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, "Browser\0", nullptr,
                                     nullptr);
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
  EXPECT_TRUE(ReachesState(service, SERVICE_RUNNING, 15000));
  EXPECT_TRUE(Within(15000, [] {
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "Morr_MailSlot");
    if (m) CloseHandle(m);
    return m != nullptr;
  })) << "the engine runs in the service";
  SERVICE_STATUS s;
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &s));
  EXPECT_TRUE(ReachesState(service, SERVICE_PAUSED, 5000));
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_CONTINUE, &s));
  EXPECT_TRUE(ReachesState(service, SERVICE_RUNNING, 5000));
  const DWORD start = GetTickCount();
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &s));
  EXPECT_TRUE(ReachesState(service, SERVICE_STOPPED, 15000));
  EXPECT_LT(GetTickCount() - start, 12000u);
  EXPECT_EQ(Status(service).dwWin32ExitCode, DWORD(NO_ERROR));
  HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "Morr_MailSlot");
  EXPECT_EQ(m, nullptr);
  if (m) CloseHandle(m);
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

}  // namespace
