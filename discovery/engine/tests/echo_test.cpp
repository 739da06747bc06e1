// The TCP echo service inside the test process (the engine linked statically)
// against hostile peers: lengths that would wrap, a peer that trickles its
// bytes, and a stop while a worker is stuck. The packets are written from the
// packet table by hand. Runs in a prefix of its own on a port of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <process.h>

#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "echo.h"
#include "engine.h"
#include "iat_hook.h"
#include "receivers.h"
#include "engine_environment.h"
#include "registry_fixture.h"
#include "replies.h"
#include "test_ports.h"

using namespace beaconet;
using namespace beaconet_test;

namespace {

constexpr uint16_t kEchoTestPort = TestPort(47923);
constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1, network order

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new EngineWithWinsock);

// Command at 0, SenderName at 1, RecordCount at 41, PacketCrc at 43, records
// from 50. Receivers only compare CRCs, so each packet gets a number of its own.
std::vector<uint8_t> Header(uint8_t command, const char* sender, uint16_t count) {
  static uint32_t crc = 0x7E570000;
  ++crc;
  std::vector<uint8_t> b(50, 0);
  b[0] = command;
  std::memcpy(&b[1], sender, std::strlen(sender));
  b[41] = uint8_t(count);
  b[42] = uint8_t(count >> 8);
  for (int i = 0; i < 4; ++i) b[43 + i] = uint8_t(crc >> (8 * i));
  return b;
}
void Le32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// An announcement of product 24 (ProductCode at 0, BehaviorMask at 4 of the
// 49-byte descriptor).
std::vector<uint8_t> Announcement(const char* sender) {
  std::vector<uint8_t> b = Header(uint8_t(-100), sender, 1);
  Le32(b, 24);
  Le32(b, 2);
  b.resize(50 + 49, 0);
  return b;
}
// A configuration packet of one item of product 24, slot 1: ProductCode,
// SlotNumber, DataLength, then the data bytes that are really there.
std::vector<uint8_t> ConfigPacket(const char* sender, uint32_t dataLength, uint32_t present) {
  std::vector<uint8_t> b = Header(uint8_t(-104), sender, 1);
  Le32(b, 24);
  Le32(b, 1);
  Le32(b, dataLength);
  b.insert(b.end(), present, 0x5A);
  return b;
}

// A session from 127.0.0.1, or from the loopback address given (network
// order). The listener starts listening on its own thread: a connection that
// comes before it is refused and tried again, as the engine's client does.
SOCKET Connect(uint32_t from = 0) {
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(kEchoTestPort);
  to.sin_addr.s_addr = kLoopback;
  for (int attempt = 0; attempt < 20; ++attempt) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = from;
    if (from != 0 && bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      closesocket(s);
      return INVALID_SOCKET;
    }
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return s;
    const int error = WSAGetLastError();
    closesocket(s);
    if (error != WSAECONNREFUSED) return INVALID_SOCKET;
    Sleep(100);
  }
  return INVALID_SOCKET;
}

void SendAll(SOCKET s, const std::vector<uint8_t>& b) {
  send(s, reinterpret_cast<const char*>(b.data()), int(b.size()), 0);
}

// What arrives within ms: the acknowledgement text, "" for a closed session,
// "(nothing)" when the time ran out.
std::string Answer(SOCKET s, DWORD ms) {
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  timeval wait = {long(ms / 1000), long(ms % 1000) * 1000};
  if (select(0, &r, nullptr, nullptr, &wait) != 1) return "(nothing)";
  char b[300] = {};
  const int n = recv(s, b, sizeof b - 1, 0);
  return n > 0 ? std::string(b) : std::string();
}

// True once the service has closed the session (acknowledgements before that are read away).
bool ClosedWithin(SOCKET s, DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    const std::string a = Answer(s, 100);
    if (a.empty()) return true;
  } while (GetTickCount() - start < ms);
  return false;
}

bool StoredSlot(const char* server) {
  HKEY k = nullptr;
  const std::string path = std::string(kTable) + "\\" + server + "\\Tidewell";
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != 0) return false;
  const bool ok = RegQueryValueExA(k, "Slot_1", nullptr, nullptr, nullptr, nullptr) == 0;
  RegCloseKey(k);
  return ok;
}

unsigned __stdcall StopThread(void*) {
  EchoServerStop();
  return 0;
}

// The stop on a thread of its own, so a stop that hangs fails the test
// instead of holding the whole program.
bool StopsWithin(DWORD ms) {
  HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, StopThread, nullptr, 0, nullptr));
  const bool ended = WaitForSingleObject(t, ms) == WAIT_OBJECT_0;
  CloseHandle(t);
  return ended;
}

// The echo service on its port, feeding a computer that keeps a table.
class EchoRunning : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    EngineDispatcher().SetOwnName(g_state.computerName);
    EngineDispatcher().SetLocalMask(kMaskServer);
    ConfigSet().LocalMask = kMaskServer;
    ASSERT_EQ(EchoServerInit(kLoopback, kEchoTestPort), 0);
  }
};

class Echo : public EchoRunning {
 protected:
  void TearDown() override {
    SetEchoSessionLimit(0);
    EXPECT_TRUE(StopsWithin(10000));
  }
};

// A worker stuck in the table (a registry write that does not return): the
// stop still ends within its bound.
using SetValueFn = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
SetValueFn g_setValue = nullptr;
volatile LONG g_stuck = 0;
LONG WINAPI StuckSetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (name != nullptr && std::strcmp(name, "ServerInfo") == 0) {
    InterlockedExchange(&g_stuck, 1);
    Sleep(20000);
  }
  return g_setValue(key, name, reserved, type, data, size);
}

class EchoStop : public EchoRunning {};

// First in this program: the stuck worker is ended by termination with the
// dispatcher's locks held, and the echo service started again, and every
// test after this one, are served all the same.
TEST_F(EchoStop, AStuckWorkerDoesNotHoldTheStop) {
  g_setValue = reinterpret_cast<SetValueFn>(
      ReplaceImport("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(StuckSetValue)));
  ASSERT_NE(g_setValue, nullptr);
  SOCKET s = Connect();
  ASSERT_NE(s, INVALID_SOCKET);
  SendAll(s, Announcement("ECHOSTUCK"));
  const DWORD wait = GetTickCount();
  while (!g_stuck && GetTickCount() - wait < 8000) Sleep(50);
  ASSERT_TRUE(g_stuck) << "the worker is in the table write";
  const DWORD start = GetTickCount();
  EXPECT_TRUE(StopsWithin(8000));
  EXPECT_LT(GetTickCount() - start, 8000u) << "within the echo service's bound, not the stuck call's 20 s";
  ReplaceImport("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(g_setValue));
  closesocket(s);

  EXPECT_FALSE(DispatchAbandoned()) << "renewed";
  ASSERT_EQ(EchoServerInit(kLoopback, kEchoTestPort), 0);
  SOCKET again = Connect();
  ASSERT_NE(again, INVALID_SOCKET);
  SendAll(again, Announcement("ECHOAGAIN"));
  EXPECT_EQ(Answer(again, 8000), g_state.computerName) << "dispatched after the termination";
  closesocket(again);
  HKEY stored = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kTable) + "\\ECHOAGAIN\\Tidewell").c_str(), 0, KEY_READ,
                          &stored),
            0L)
      << "and stored";
  if (stored) RegCloseKey(stored);
  EXPECT_TRUE(StopsWithin(10000));
}

// One segment of an announcement and a configuration packet: both dispatched,
// one acknowledgement. Then hostile item lengths, each on its own session:
// the session ends at once and the service serves the next peer.
TEST_F(Echo, ConfigurationItemsAndHostileLengths) {
  SOCKET s = Connect();
  ASSERT_NE(s, INVALID_SOCKET);
  std::vector<uint8_t> stream = Announcement("ECHOCFG");
  const std::vector<uint8_t> config = ConfigPacket("ECHOCFG", 0, 0);
  stream.insert(stream.end(), config.begin(), config.end());
  SendAll(s, stream);
  EXPECT_EQ(Answer(s, 8000), g_state.computerName) << "an empty item is a whole item";
  EXPECT_TRUE(StoredSlot("ECHOCFG"));
  closesocket(s);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"451 data bytes", ConfigPacket("ECHOBAD", 451, 451)},
      {"a length that wraps the sum to 0", ConfigPacket("ECHOBAD", 0xFFFFFFC2u, 0)},
      {"a length that wraps the sum below a header", ConfigPacket("ECHOBAD", 0xFFFFFFCEu, 0)},
  };
  {
    std::vector<uint8_t> b = Header(uint8_t(-104), "ECHOBAD", 2);
    Le32(b, 24);
    Le32(b, 1);
    Le32(b, 100);
    b.insert(b.end(), 100, 0x5A);
    Le32(b, 24);
    Le32(b, 2);
    Le32(b, 0xFFFFFF52u);
    cases.push_back({"a second length that wraps the sum to 0", b});
  }
  for (const Case& c : cases) {
    SOCKET h = Connect();
    ASSERT_NE(h, INVALID_SOCKET) << c.what;
    SendAll(h, c.bytes);
    EXPECT_EQ(Answer(h, 5000), "") << c.what << ": the session is closed, nothing acknowledged";
    closesocket(h);
  }
  EXPECT_FALSE(StoredSlot("ECHOBAD"));

  SOCKET after = Connect();
  ASSERT_NE(after, INVALID_SOCKET);
  SendAll(after, Announcement("ECHOAFTER"));
  EXPECT_EQ(Answer(after, 8000), g_state.computerName) << "the service goes on";
  closesocket(after);
}

// Five peers that send a byte now and then hold every worker; each session
// ends at its time limit, so a sixth peer is served after it. One peer holds
// at most two sessions.
TEST_F(Echo, TricklingPeersHoldTheWorkersOnlyForTheSessionLimit) {
  SetEchoSessionLimit(2000);
  std::vector<SOCKET> slow;
  for (int i = 0; i < kEchoWorkers; ++i) {
    slow.push_back(Connect(htonl(0x7F00000Au + uint32_t(i))));  // 127.0.0.10 and on
    ASSERT_NE(slow.back(), INVALID_SOCKET);
  }
  const uint8_t zero = 0;
  for (int round = 0; round < 5; ++round) {  // every worker has taken its session
    for (SOCKET s : slow) send(s, reinterpret_cast<const char*>(&zero), 1, 0);
    Sleep(200);
  }
  SOCKET late = Connect(htonl(0x7F000014u));  // 127.0.0.20
  ASSERT_NE(late, INVALID_SOCKET);
  SendAll(late, Announcement("ECHOLATE"));
  std::string answer = "(nothing)";
  const DWORD start = GetTickCount();
  while (answer == "(nothing)" && GetTickCount() - start < 15000) {
    for (SOCKET s : slow) send(s, reinterpret_cast<const char*>(&zero), 1, 0);
    answer = Answer(late, 200);
  }
  EXPECT_EQ(answer, g_state.computerName) << "served once a trickling session reached its limit";
  for (SOCKET s : slow) EXPECT_TRUE(ClosedWithin(s, 3000)) << "the trickling session was ended";
  for (SOCKET s : slow) closesocket(s);
  closesocket(late);

  // Sessions of one peer: the first two are kept, the third is closed at once.
  SetEchoSessionLimit(0);
  std::vector<SOCKET> one;
  for (size_t i = 0; i <= kMaxSessionsPerPeer; ++i) {
    one.push_back(Connect(htonl(0x7F00001Eu)));  // 127.0.0.30
    ASSERT_NE(one.back(), INVALID_SOCKET);
    Sleep(400);  // accepted in this order
  }
  for (size_t i = 0; i < one.size(); ++i)
    EXPECT_EQ(Answer(one[i], 1000), i < kMaxSessionsPerPeer ? "(nothing)" : "") << "session " << i;
  for (SOCKET s : one) closesocket(s);
}

}  // namespace
