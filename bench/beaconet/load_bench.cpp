// One engine (the real library in the stand-in service) receiving one
// announcement from each of 1000 distinct senders, sent by the native fake
// peer as fast as it can. Reports the time until the discovery table holds
// all of them, the packets handled per second, the engine's peak memory and
// CPU time, and how many valid announcements were lost.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>

#include <cstdio>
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

  const DWORD start = GetTickCount();
  const double sendSeconds = peer.Flood(kSenders, packet);
  int stored = 0;
  DWORD last = GetTickCount();
  // Done when all are in, or when nothing new arrived for 5 s (the rest is lost).
  while (GetTickCount() - last < 5000) {
    const int now = Senders() - 1;  // without the engine's own entry
    if (now != stored) {
      stored = now;
      last = GetTickCount();
    }
    if (stored >= kSenders) break;
    Sleep(20);
  }
  const DWORD elapsed = (stored >= kSenders ? GetTickCount() : last) - start;
  GetProcessTimes(host.Process(), &created, &exited, &kernel1, &user1);
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(host.Process(), &memory, sizeof memory);
  host.Stop();
  host.Exit(15000);

  const double cpu = Seconds(kernel1) - Seconds(kernel0) + Seconds(user1) - Seconds(user0);
  std::printf("senders sent:            %d in %.3f s (fake peer)\n", kSenders, sendSeconds);
  std::printf("senders stored:          %d\n", stored);
  std::printf("lost:                    %d\n", kSenders - stored);
  std::printf("time until table full:   %lu ms\n", static_cast<unsigned long>(elapsed));
  std::printf("packets handled per s:   %.0f\n", elapsed ? stored * 1000.0 / elapsed : 0.0);
  std::printf("engine peak working set: %lu KB\n", static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024));
  std::printf("engine CPU in the run:   %.3f s\n", cpu);
  return 0;
}
