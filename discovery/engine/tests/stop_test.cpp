// The stop of the engine in the stand-in service while a local writer floods
// its mailslot, again and again, with the debug trace on and off: every stop
// ends within the engine's bound, and no receiver has to be ended by
// termination; and the stand-in service's own bound when an engine never
// ends. Runs in a prefix of its own on ports of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <process.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "network_peer.h"
#include "packet.h"
#include "registry_fixture.h"
#include "rig/paths.h"

using namespace beaconet;
using namespace beaconet_test;

namespace {

constexpr uint16_t kStopPort = TestPort(47824), kStopEcho = TestPort(47823);
// The stop takes at most 10 s past the echo service's 3 s (the service's
// stop hint is 15 s); a stop that does not end within this never ends.
constexpr DWORD kStopBound = 13000;
constexpr int kStopsEach = 6;

// Writes announcements of ever new contents under 200 names into the
// engine's mailslot until the slot goes away with the engine or stop is set.
struct Flood {
  volatile LONG stop = 0;
  volatile LONG written = 0;
  volatile LONG error = 0;
};

unsigned __stdcall FloodMailslot(void* arg) {
  Flood& flood = *static_cast<Flood*>(arg);
  HANDLE slot = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 400 && slot == INVALID_HANDLE_VALUE && !flood.stop; ++i) {
    slot = CreateFileA("\\\\.\\mailslot\\MorrowinDS", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (slot == INVALID_HANDLE_VALUE) Sleep(50);
  }
  if (slot == INVALID_HANDLE_VALUE) return 1;
  uint8_t packet[kHeaderSize + kProductStructSize] = {};
  HANDLE written = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (uint32_t n = 0; !flood.stop; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "FLOOD%03u", n % 200);
    std::memset(packet, 0, sizeof packet);
    packet[kOffCommand] = uint8_t(-CmdAnnounce);
    std::memcpy(packet + kOffSenderName, name, std::strlen(name));
    StoreLe16(packet + kOffRecordCount, 1);
    StoreLe32(packet + kOffPacketCrc, 0x0F100000u + n);
    StoreLe32(packet + kOffServerProductCode, 24);
    uint8_t* d = packet + kHeaderSize;
    StoreLe32(d, 24);
    StoreLe32(d + 4, kMaskServer);
    StoreLe32(d + 8, n);  // a new version each time: never a repeat
    std::memcpy(d + 20, "00000001", 9);
    SealDescriptor(d);
    // Under Wine a slot that nobody reads any more holds its writer, and the
    // slot with it: each write is waited for a bounded time.
    OVERLAPPED ov = {};
    ov.hEvent = written;
    DWORD put = 0;
    BOOL ok = WriteFile(slot, packet, sizeof packet, nullptr, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(written, 2000) == WAIT_TIMEOUT) CancelIo(slot);
      ok = GetOverlappedResult(slot, &ov, &put, TRUE);
    }
    if (!ok) {
      // Gone with its engine, or nobody has read it for 2 s.
      InterlockedExchange(&flood.error, LONG(GetLastError()));
      break;
    }
    InterlockedIncrement(&flood.written);
    if (n % 20 == 19) Sleep(1);  // far more than the engine can store, without filling memory
  }
  CloseHandle(slot);
  CloseHandle(written);
  return 0;
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class StopUnderFlood : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    PutDescriptor(kProducts, "Tidewell", 24, kMaskServer | kMaskAnnounce);
    SetDword(beaconet_net::kSettings, "Port", kStopPort);
    SetDword(beaconet_net::kSettings, "EchoPort", kStopEcho);
    SetDword(beaconet_net::kSettings, "BCastType", 2);
    SetDword(beaconet_net::kSettings, "BCastBootDelay", 1);
    SetDword(beaconet_net::kSettings, "MSlotReadInterval", 100);
    home_ = beaconet_net::HomeFolder();
    SetString(kImpl, "HomePath", home_);
    trace_ = home_ + "\\flood-trace.log";
  }
  void TearDown() override { SetDword(kImpl, "Mode", 0); }
  std::string home_;
  std::string trace_;
};

TEST_F(StopUnderFlood, EveryStopEndsWithinTheBoundWithTheTraceOnAndOff) {
  for (const bool traced : {true, false}) {
    SetDword(kImpl, "Mode", traced ? 1 : 0);
    SetString(kImpl, "DebugLogPath", trace_);
    for (int run = 0; run < kStopsEach; ++run) {
      const std::string what = std::string(traced ? "trace on" : "trace off") + ", stop " + std::to_string(run + 1);
      DeleteFileA(trace_.c_str());
      beaconet_net::Host host;
      ASSERT_TRUE(host.Started()) << what;
      Flood flood;
      HANDLE writer = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, FloodMailslot, &flood, 0, nullptr));
      ASSERT_NE(writer, nullptr);
      // Stopped once the slot holds a backlog the receiver cannot work off.
      const DWORD begun = GetTickCount();
      while (flood.written < 4000 && GetTickCount() - begun < 30000 &&
             WaitForSingleObject(writer, 0) == WAIT_TIMEOUT)
        Sleep(20);
      ASSERT_GE(flood.written, 4000) << what << ": the flood runs; engine running " << host.EngineRunning() << ", error " << flood.error << "\n"
                                     << ReadText(trace_);
      const DWORD start = GetTickCount();
      host.Stop();
      const DWORD code = host.Exit(kStopBound);
      const DWORD spent = GetTickCount() - start;
      InterlockedExchange(&flood.stop, 1);
      WaitForSingleObject(writer, 10000);
      CloseHandle(writer);
      if (code == STILL_ACTIVE) TerminateProcess(host.Process(), 99);
      ASSERT_EQ(code, 0u) << what << ": the stop ended after " << spent << " ms with the slot flooded";
      EXPECT_LT(spent, kStopBound) << what;
      if (traced) {
        const std::string text = ReadText(trace_);
        EXPECT_NE(text.find("MSlotRecvThread is done"), std::string::npos) << what << ": the receiver ended itself";
        EXPECT_EQ(text.find("killed by termination"), std::string::npos) << what;
      }
    }
  }
  DeleteFileA(trace_.c_str());
}

// An engine that never ends after the shut-down event: the service stand-in
// gives up on it after its own bound and ends, with ERROR_TIMEOUT.
TEST_F(StopUnderFlood, TheServiceDoesNotWaitWithoutLimitForAnEngineThatNeverEnds) {
  const std::string folder = std::string(RIG_TEST_DIR) + "\\stuck-engine";
  ASSERT_TRUE(CopyFileA((std::string(RIG_BIN_DIR) + "\\beaconhost.exe").c_str(),
                        (folder + "\\beaconhost.exe").c_str(), FALSE));
  const std::string command = "\"" + folder + "\\beaconhost.exe\" -console";
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  HANDLE shutdown = nullptr;
  for (int i = 0; i < 100 && shutdown == nullptr; ++i) {
    shutdown = OpenEventA(EVENT_MODIFY_STATE, FALSE, "MorrowinDscSvcShutDown");
    if (shutdown == nullptr) Sleep(100);
  }
  ASSERT_NE(shutdown, nullptr);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 1000), DWORD(WAIT_TIMEOUT)) << "the engine runs";
  SetEvent(shutdown);
  const bool ended = WaitForSingleObject(pi.hProcess, 40000) == WAIT_OBJECT_0;
  EXPECT_TRUE(ended) << "the service ends within its bound";
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, DWORD(ERROR_TIMEOUT));
  if (!ended) TerminateProcess(pi.hProcess, 99);
  CloseHandle(shutdown);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  DeleteFileA((folder + "\\beaconhost.exe").c_str());
}

}  // namespace
