/*
 * Lets a test act on the discovery service from outside, through sockets, named kernel objects and
 * the registry. Host starts the service program and asks it to stop through a named event. Peer
 * starts a script and drives it with text datagrams, one request and one reply at a time, with
 * packets written as hex in both directions. What the service stores can be awaited by polling
 * with a time bound. Winsock must be started before a Peer is built or EngineAddress is called,
 * since nothing here starts it.
 */
#pragma once
// The test network of one computer: the stand-in discovery service as a child
// process and the native fake peer on 127.0.0.2, shared by the network tests
// and the load benchmark.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "packet.h"
#include "test_ports.h"

#ifndef RIG_BIN_DIR
#include "rig/paths.h"
#endif

namespace beaconet_net {

using namespace beaconet;

constexpr uint16_t kPort = beaconet_test::TestPort(47524);
constexpr uint16_t kEchoPort = beaconet_test::TestPort(47523);
constexpr uint16_t kControl = beaconet_test::TestPort(47525);
// Stored little-endian, the bytes in memory are 7F 00 00 02, so the value goes into an address
// field without conversion.
constexpr uint32_t kPeer = 0x0200007F;  // 127.0.0.2 in network order
constexpr char kSettings[] =
    "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\MorrDiscoverySetting";

// The size goes in as the room in the buffer. If the call fails, the zeroed buffer gives an empty
// string.
inline std::string OwnName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

// The first address listed for this computer's own host name, already in network order, or 0 when
// the name does not resolve.
inline uint32_t EngineAddress() {
  char host[256] = {};
  gethostname(host, sizeof host);
  hostent* h = gethostbyname(host);
  uint32_t a = 0;
  if (h && h->h_addr_list[0]) std::memcpy(&a, h->h_addr_list[0], 4);
  return a;
}

inline std::string HomeFolder() {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  // The temporary path ends in a backslash, so the name is simply appended. A folder left from an
  // earlier run is reused with its contents, as a failed create is ignored.
  std::string dir = std::string(base) + "beaconnet-home";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// A key that exists but cannot be opened for reading also counts as missing.
inline bool KeyExists(const std::string& path) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != 0) return false;
  RegCloseKey(k);
  return true;
}

// Polls a condition that no event announces (a registry entry written by
// another process) up to a bound.
template <typename F>
inline bool Within(DWORD ms, F condition) {
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  while (GetTickCount() - start < ms) {
    if (condition()) return true;
    Sleep(50);
  }
  // One last look, for a condition that came true during the final sleep. With a bound of 0 this
  // is the only check.
  return condition();
}

// The fake peer, a native program on 127.0.0.2 (fake_peer.py), driven over
// its control port.
class Peer {
 public:
  explicit Peer(uint16_t port = kPort, uint16_t echoPort = kEchoPort, uint16_t control = kControl)
      : control_(control) {
    std::string cmd = std::string("Z:\\bin\\sh -c \"exec python3 '") + BEACONET_FAKE_PEER + "' " +
                      std::to_string(port) + " " + std::to_string(echoPort) + " " + std::to_string(control) +
                      " 150 </dev/null >/dev/null 2>&1\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    // The handles are closed at once and the script runs on. From here it is reached only through
    // its control port, and a failed start shows as Ready() being false.
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // A receive with no waiting time is answered NONE once the script is up, so it serves as the
    // readiness probe. A hundred tries of up to 100 ms bound the wait to about 10 s.
    for (int i = 0; i < 100 && !ready_; ++i) ready_ = Ask("RECV 250 0", 100) == "NONE";
  }
  ~Peer() {
    // Sent without waiting for an answer, so the destructor does not block on a script that is
    // gone.
    Ask("QUIT", 0);
    closesocket(s_);
  }
  bool Ready() const { return ready_; }
  void Send(const void* bytes, int length) {
    static const char* hex = "0123456789abcdef";
    std::string m = "SEND ";
    for (int i = 0; i < length; ++i) {
      // High half first, so the byte 0x9C becomes 9c.
      m += hex[static_cast<const uint8_t*>(bytes)[i] >> 4];
      m += hex[static_cast<const uint8_t*>(bytes)[i] & 15];
    }
    // Waits for the script's reply, for at most 3 s, and drops it.
    Ask(m, 3000);
  }
  void Send(const PacketBuffer& p) { Send(p.Data(), int(p.Used())); }
  bool Receive(int command, DWORD ms, std::vector<uint8_t>* out = nullptr) {
    // The script gets ms and this side waits 3 s longer, so the script's own NONE can arrive
    // before the wait here ends.
    return Bytes(Ask("RECV " + std::to_string(command) + " " + std::to_string(ms), ms + 3000), out);
  }
  // Sends count announcements from distinct senders; the seconds it took.
  double Flood(int count, const PacketBuffer& p, int first = 0) {
    static const char* hex = "0123456789abcdef";
    std::string m = "FLOOD " + std::to_string(count) + " ";
    for (uint32_t i = 0; i < p.Used(); ++i) {
      m += hex[p.Data()[i] >> 4];
      m += hex[p.Data()[i] & 15];
    }
    if (first != 0) m += " " + std::to_string(first);
    const std::string r = Ask(m, 120000);
    // A negative time means that no reply came within two minutes.
    return r.empty() ? -1.0 : std::atof(r.c_str());
  }
  bool TcpSession(DWORD ms, std::vector<uint8_t>* out) {
    return Bytes(Ask("TCP " + std::to_string(ms), ms + 3000), out);
  }

 private:
  static bool Bytes(const std::string& hex, std::vector<uint8_t>* out) {
    // No reply and an explicit NONE both give false and leave out untouched.
    if (hex.empty() || hex == "NONE") return false;
    if (out) {
      out->clear();
      for (size_t i = 0; i + 1 < hex.size(); i += 2) out->push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return true;
  }
  // One datagram out and at most one back. An empty string stands for a timeout or a failed
  // receive, and ms of 0 means send only.
  std::string Ask(const std::string& m, DWORD ms) {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(control_);
    to.sin_addr.s_addr = kPeer;
    sendto(s_, m.data(), int(m.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (ms == 0) return std::string();
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s_, &r);
    timeval wait = {long(ms / 1000), long(ms % 1000) * 1000};
    if (select(0, &r, nullptr, nullptr, &wait) != 1) return std::string();
    // Room for 2048 packet bytes in hex. Winsock fails the receive of a longer datagram, which
    // then looks like no reply.
    std::vector<char> b(4096);
    const int n = recv(s_, b.data(), int(b.size()), 0);
    return n > 0 ? std::string(b.data(), size_t(n)) : std::string();
  }
  SOCKET s_ = INVALID_SOCKET;
  bool ready_ = false;
  uint16_t control_;
};

class Host {
 public:
  explicit Host(const char* args = "-console") {
    std::string command = std::string("\"") + RIG_BIN_DIR + "\\beaconhost.exe\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != FALSE;
  }
  ~Host() {
    if (!started_) return;
    // A host that is still running is asked to stop first and is terminated with code 99 only
    // after 20 s. The handles are closed last because the waits need them.
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      Stop();
      if (WaitForSingleObject(pi_.hProcess, 20000) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    }
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
  bool Started() const { return started_; }
  HANDLE Process() const { return pi_.hProcess; }
  // Only signals and returns; Exit does the waiting. Nothing happens when no process has the event
  // open.
  void Stop() {
    HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, "MorrowinDscSvcShutDown");
    if (e) {
      SetEvent(e);
      CloseHandle(e);
    }
  }
  // The exit code, or STILL_ACTIVE after ms.
  DWORD Exit(DWORD ms) {
    WaitForSingleObject(pi_.hProcess, ms);
    // Also the answer when the query fails, as it does for a host that never started.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }
  // Tests only that the named mutex exists, without taking it. The handle is closed at once, so
  // this check does not keep the name alive. A mutex held by another process than this host counts
  // too.
  bool EngineRunning() {
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "Morr_MailSlot");
    if (m) CloseHandle(m);
    return m != nullptr;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_ = {};
};


}  // namespace beaconet_net
