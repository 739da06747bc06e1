// One engine (the real library in the stand-in service) receiving one
// announcement from each of 1000 distinct senders, sent by the native fake
// peer as fast as it can, then more up to the table's bound and 5000 past it.
// Reports the time until the discovery table holds the first 1000, the
// packets handled per second below the bound and past it, the engine's peak
// memory and CPU time, how many valid announcements were lost, and what the
// platform calls that each announcement costs take under Wine.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "network_peer.h"

using namespace beaconet_net;

namespace {

constexpr uint16_t kLoadPort = 47624, kLoadEcho = 47623, kLoadControl = 47625;
constexpr int kSenders = 1000;
constexpr char kTable[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable";

void SetDword(const char* path, const char* name, DWORD v) {
  HKEY k = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  RegCloseKey(k);
}

int Senders() {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTable, 0, KEY_READ, &k) != 0) return 0;
  DWORD count = 0;
  RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(k);
  return int(count);
}

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

// The platform calls the engine makes per received announcement, made here
// the same number of times in this process: what each piece costs under Wine
// (every registry call and every socket call is a round trip to the server).
void ReportWhereTheTimeGoes(int n) {
  const char kTrial[] = "SOFTWARE\\Quillmarch\\TidewellXT\\LoadBenchTrial";
  HKEY table = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTrial, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &table, nullptr);
  RegCloseKey(table);
  const BYTE value[49] = {};
  // As the engine writes a new server's entry: through the table's key, kept
  // open, one call per key and value.
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTrial, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &table, nullptr);
  double t = NowMs();
  for (int i = 0; i < n; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "T%05d", i);
    HKEY k = nullptr, p = nullptr;
    RegCreateKeyExA(table, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExA(k, "ServerInfo", 0, REG_BINARY, value, 34);
    RegCreateKeyExA(k, "Tidewell", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &p, nullptr);
    RegSetValueExA(p, "ProductInfo", 0, REG_BINARY, value, 49);
    RegCloseKey(p);
    RegCloseKey(k);
  }
  const double writes = NowMs() - t;
  RegCloseKey(table);
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, kTrial);

  // The debug trace's switch read at every trace (open, two values, close),
  // and one look at a change notification, as the engine keeps it.
  t = NowMs();
  for (int i = 0; i < n; ++i) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET", 0,
                      KEY_READ, &k) == ERROR_SUCCESS) {
      DWORD mode = 0, size = sizeof mode;
      char path[MAX_PATH];
      RegQueryValueExA(k, "Mode", nullptr, nullptr, reinterpret_cast<BYTE*>(&mode), &size);
      size = sizeof path;
      RegQueryValueExA(k, "DebugLogPath", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
      RegCloseKey(k);
    }
  }
  const double traceBefore = NowMs() - t;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  t = NowMs();
  for (int i = 0; i < n; ++i) WaitForSingleObject(event, 0);
  const double traceNow = NowMs() - t;
  CloseHandle(event);

  // A datagram received after a select, with a receive time-out alone, and
  // from a socket drained without blocking (the engine's receiver).
  SOCKET rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(rx, reinterpret_cast<sockaddr*>(&at), sizeof at);
  int atLength = sizeof at;
  getsockname(rx, reinterpret_cast<sockaddr*>(&at), &atLength);
  // Room for all n, as the engine's socket has: the figures are for n datagrams.
  int room = 1 << 20;
  setsockopt(rx, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&room), sizeof room);
  DWORD timeout = 250;
  setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  char datagram[100] = {}, in[4096];
  double withSelect = 0, withTimeout = 0, drained = 0;
  int received[3] = {};
  for (int round = 0; round < 3; ++round) {
    if (round == 2) {
      u_long nonBlocking = 1;
      ioctlsocket(rx, FIONBIO, &nonBlocking);
    }
    for (int i = 0; i < n; ++i) sendto(tx, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    t = NowMs();
    for (int i = 0; i < n; ++i) {
      if (round == 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(rx, &readable);
        timeval wait = {0, 250000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) break;
      }
      if (recv(rx, in, sizeof in, 0) <= 0) break;
      ++received[round];
    }
    (round == 0 ? withSelect : round == 1 ? withTimeout : drained) = NowMs() - t;
  }
  closesocket(rx);
  closesocket(tx);

  std::printf("\nwhere the time of %d announcements goes (the same calls, in this process):\n", n);
  std::printf("  table writes (entry, ServerInfo, ProductInfo):       %6.0f ms\n", writes);
  std::printf("  debug trace switch, read at every trace:             %6.0f ms\n", traceBefore);
  std::printf("  debug trace switch, one look at a change notice:     %6.0f ms\n", traceNow);
  std::printf("  receive after a select:                              %6.0f ms\n", withSelect);
  std::printf("  receive with a receive time-out:                     %6.0f ms\n", withTimeout);
  std::printf("  receive without blocking (the socket drained):       %6.0f ms\n", drained);
  std::printf("  datagrams received in each of the three:             %d, %d, %d\n", received[0], received[1], received[2]);
}

double Seconds(const FILETIME& f) { return (ULONGLONG(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; }

}  // namespace

int main() {
  WSADATA d;
  WSAStartup(MAKEWORD(2, 2), &d);
  BuildCrcTable();
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch\\TidewellXT");
  beaconet::DescriptorBytes own{};
  StoreLe32(own.data(), 24);
  StoreLe32(own.data() + 4, kMaskServer | kMaskAnnounce);
  SealDescriptor(own.data());
  HKEY k = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch\\TidewellXT\\Products", 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &k, nullptr);
  RegSetValueExA(k, "Tidewell", 0, REG_BINARY, own.data(), DWORD(own.size()));
  RegCloseKey(k);
  SetDword(kSettings, "Port", kLoadPort);
  SetDword(kSettings, "EchoPort", kLoadEcho);
  SetDword(kSettings, "BCastType", 2);
  SetDword(kSettings, "BCastBootDelay", 1);

  Peer peer(kLoadPort, kLoadEcho, kLoadControl);
  if (!peer.Ready()) {
    std::printf("fake peer did not start\n");
    return 1;
  }
  Host host;
  if (!host.Started() || !Within(15000, [] { return Senders() >= 1; })) {
    std::printf("engine did not start\n");
    return 1;
  }
  FILETIME created, exited, kernel0, user0, kernel1, user1;
  GetProcessTimes(host.Process(), &created, &exited, &kernel0, &user0);

  HeaderFields h;
  h.command = int8_t(-CmdAnnounce);
  h.senderName = "L0000";
  h.serverProductCode = 24;
  h.senderAddress = 0x0100000A;
  h.senderDomain = "LOAD";
  std::vector<DescriptorBytes> products(1);
  StoreLe32(products[0].data(), 24);
  SealDescriptor(products[0].data());
  const PacketBuffer packet = PackAnnouncement(h, products)[0];

  // The bench polls the table every 5 ms: its own polling adds at most that.
  auto waitStored = [](int target, int* stored) {
    DWORD last = GetTickCount();
    // Done when all are in, or when nothing new arrived for 5 s (the rest is lost).
    while (GetTickCount() - last < 5000) {
      const int now = Senders() - 1;  // without the engine's own entry
      if (now != *stored) {
        *stored = now;
        last = GetTickCount();
      }
      if (*stored >= target) return GetTickCount();
      Sleep(5);
    }
    return last;
  };
  auto memoryKB = [&] {
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(host.Process(), &memory, sizeof memory);
    return static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024);
  };

  // 1000 senders in one burst.
  DWORD start = GetTickCount();
  const double sendSeconds = peer.Flood(kSenders, packet);
  int stored = 0;
  DWORD elapsed = waitStored(kSenders, &stored) - start;
  GetProcessTimes(host.Process(), &created, &exited, &kernel1, &user1);
  const unsigned long peak1000 = memoryKB();
  const double cpu = Seconds(kernel1) - Seconds(kernel0) + Seconds(user1) - Seconds(user0);
  std::printf("senders sent:            %d in %.3f s (fake peer)\n", kSenders, sendSeconds);
  std::printf("senders stored:          %d\n", stored);
  std::printf("lost:                    %d\n", kSenders - stored);
  std::printf("time until table full:   %lu ms\n", static_cast<unsigned long>(elapsed));
  std::printf("packets handled per s:   %.0f\n", elapsed ? stored * 1000.0 / elapsed : 0.0);
  std::printf("engine peak working set: %lu KB\n", peak1000);
  std::printf("engine CPU in the run:   %.3f s\n", cpu);

  // Up to the table's bound (4096 entries, the engine's own among them):
  // bursts of 1000 as the table takes them, so that the figure is the
  // engine's and not the socket buffer's.
  const int kBound = 4096 - 1;
  start = GetTickCount();
  int many = stored;
  int next = kSenders;
  while (many < kBound) {
    const int burst = kBound - many < kSenders ? kBound - many : kSenders;
    peer.Flood(burst, packet, next);
    next += burst;
    int now = many;
    waitStored(many + burst, &now);
    if (now == many) break;  // nothing more is taken
    many = now;
  }
  elapsed = GetTickCount() - start;
  const double below = elapsed ? (many - stored) * 1000.0 / elapsed : 0.0;
  std::printf("\nup to the table's bound (bursts of %d):\n", kSenders);
  std::printf("senders stored:          %d (and the engine's own entry)\n", many);
  std::printf("time for the %d more:  %lu ms (%.0f per s)\n", many - stored, static_cast<unsigned long>(elapsed), below);

  // Past the bound: each burst of new names is refused. Behind it a server
  // the table holds announces a new server product; when that is stored, the
  // engine is through the burst (one receiver, packets in order).
  const int kBursts = 5;
  const DWORD pastStart = GetTickCount();
  int through = 0;
  for (int b = 0; b < kBursts; ++b) {
    peer.Flood(kSenders, packet, next);
    next += kSenders;
    HeaderFields marker = h;
    marker.senderName = "L0000";
    marker.serverProductCode = DWORD(1000 + b);
    peer.Send(PackAnnouncement(marker, products)[0]);
    const bool seen = Within(30000, [&] {
      BYTE info[34] = {};
      DWORD size = sizeof info;
      HKEY entry = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kTable) + "\\L0000").c_str(), 0, KEY_READ, &entry) != 0)
        return false;
      RegQueryValueExA(entry, "ServerInfo", nullptr, nullptr, info, &size);
      RegCloseKey(entry);
      return LoadLe32(info) == DWORD(1000 + b);
    });
    if (!seen) break;
    through += kSenders;
  }
  const DWORD past = GetTickCount() - pastStart;
  const double pastRate = past ? through * 1000.0 / past : 0.0;
  std::printf("\npast the bound (%d bursts of %d new names, refused):\n", kBursts, kSenders);
  std::printf("senders stored:          %d\n", Senders() - 1);
  std::printf("time for the %d:       %lu ms\n", through, static_cast<unsigned long>(past));
  std::printf("packets per s below the bound: %.0f, past it: %.0f (%.2f of the rate below)\n", below, pastRate,
              below > 0 ? pastRate / below : 0.0);
  std::printf("engine peak working set: %lu KB\n", memoryKB());
  host.Stop();
  host.Exit(15000);

  ReportWhereTheTimeGoes(kSenders);
  return 0;
}
