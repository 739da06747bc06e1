// The message-engine pipe client against a test peer that serves the pipe:
// the request as the service receives it, the answer, and the attempts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ubx_test.h"

namespace {

// A stand-in for the service: answers each request with a fixed DWORD, or
// drops the connection unanswered (a failed attempt).
class PipePeer {
 public:
  PipePeer(const std::string& name, bool answer, DWORD reply = 0)
      : path_("\\\\.\\PIPE\\" + name), answer_(answer), reply_(reply) {
    next_ = Create();
    EXPECT_NE(next_, INVALID_HANDLE_VALUE) << GetLastError();
    thread_ = std::thread([this] { Serve(); });
  }
  ~PipePeer() {
    stop_ = true;
    // Wake the server's wait for a client.
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    thread_.join();
    if (next_ != INVALID_HANDLE_VALUE) CloseHandle(next_);
  }
  std::vector<std::vector<BYTE>> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  HANDLE Create() {
    return CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  }
  void Serve() {
    while (!stop_) {
      HANDLE h = next_;
      if (!ConnectNamedPipe(h, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) break;
      // The next instance exists before this one closes, so a retry always finds one.
      next_ = Create();
      if (stop_) {
        CloseHandle(h);
        break;
      }
      std::vector<BYTE> request(4096);
      DWORD read = 0;
      if (ReadFile(h, request.data(), static_cast<DWORD>(request.size()), &read, nullptr)) {
        request.resize(read);
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      if (answer_) {
        DWORD written = 0;
        WriteFile(h, &reply_, sizeof reply_, &written, nullptr);
        FlushFileBuffers(h);
      }
      DisconnectNamedPipe(h);
      CloseHandle(h);
    }
  }

  std::string path_;
  bool answer_;
  DWORD reply_;
  HANDLE next_ = INVALID_HANDLE_VALUE;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<BYTE>> requests_;
};

DWORD At(const std::vector<BYTE>& r, size_t offset) {
  DWORD v;
  memcpy(&v, r.data() + offset, 4);
  return v;
}

std::string OwnPipe(const char* what) { return "ubxpipe_" + std::to_string(GetCurrentProcessId()) + "_" + what; }

// The text area as the service sees it: everything from offset 32.
std::string Area(const std::vector<BYTE>& r) { return std::string(r.begin() + 32, r.end()); }

TEST(SvcPipe, MessageBoxRequestLayoutAndAnswer) {
  std::string name = OwnPipe("layout");
  PipePeer peer(name, true, 0xCAFEF00D);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)("Disk full", "Backup", 1, 2, 3, 0xFFFFFFFF, name.c_str(), 2000, 1, 10),
            0xCAFEF00Du);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExW)(L"Disk full", nullptr, 5, 6, 7, 8, ubxtest::Wide(name).c_str(), 2000, 1, 10),
            0xCAFEF00Du);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)(nullptr, "", 0, 0, 0, 0, name.c_str(), 2000, 1, 10), 0xCAFEF00Du);
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    ASSERT_EQ(r.size(), 2048u);
    EXPECT_EQ(At(r, 0), 0u);  // show a message box
    EXPECT_EQ(At(r, 4), 0u);
    EXPECT_NE(At(r, 8), 0u);  // the sender's text addresses, never NULL
    EXPECT_NE(At(r, 12), 0u);
  }
  EXPECT_EQ(At(requests[0], 16), 1u);
  EXPECT_EQ(At(requests[0], 28), 0xFFFFFFFFu);
  EXPECT_EQ(Area(requests[0]), std::string("Disk full\0Backup\0", 17) + std::string(2016 - 17, '\0'));
  // The wide twin sends the same ANSI request; a NULL caption is a second zero.
  EXPECT_EQ(At(requests[1], 16), 5u);
  EXPECT_EQ(At(requests[1], 28), 8u);
  EXPECT_EQ(Area(requests[1]), std::string("Disk full", 9) + std::string(2016 - 9, '\0'));
  EXPECT_EQ(Area(requests[2]), std::string(2016, '\0'));
}

TEST(SvcPipe, LongTextsAreCutSoBothTerminatorsFit) {
  std::string name = OwnPipe("long");
  PipePeer peer(name, true, 1);
  std::string text(3000, 't'), caption(100, 'c');
  std::wstring wtext(3000, L't'), wcaption(100, L'c');
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)(text.c_str(), caption.c_str(), 0, 0, 0, 0, name.c_str(), 2000, 1, 10), 1u);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExW)(wtext.c_str(), wcaption.c_str(), 0, 0, 0, 0, ubxtest::Wide(name).c_str(), 2000, 1,
                                 10),
            1u);
  std::string short_text(2000, 's');
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)(short_text.c_str(), caption.c_str(), 0, 0, 0, 0, name.c_str(), 2000, 1, 10), 1u);
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    std::string area = Area(requests[i]);
    ASSERT_EQ(area.size(), 2016u);
    EXPECT_EQ(area.substr(0, 2014), std::string(2014, 't')) << i;
    EXPECT_EQ(area.substr(2014), std::string(2, '\0')) << i;
  }
  // The caption gets what the message leaves: 14 characters and its terminator.
  std::string area = Area(requests[2]);
  EXPECT_EQ(area.substr(0, 2001), short_text + '\0');
  EXPECT_EQ(area.substr(2001), std::string(14, 'c') + '\0');
}

TEST(SvcPipe, CommandLineRequestGoesToTheEnginePipe) {
  PipePeer peer("TWMsgEng", true, 42);
  EXPECT_EQ(UBX(UbxSvcExecCmdLineA)("notepad.exe C:\\a.txt"), 42u);
  EXPECT_EQ(UBX(UbxSvcExecCmdLineW)(L""), 42u);
  EXPECT_EQ(UBX(UbxSvcMsgBoxA)("Text", "Caption", 9, 8, 7, 6), 42u);
  EXPECT_EQ(UBX(UbxSvcMsgBoxW)(L"Text", L"Caption", 9, 8, 7, 6), 42u);
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(At(requests[0], 0), 1u);
  for (size_t off : {16, 20, 24, 28}) EXPECT_EQ(At(requests[0], off), 0u);
  EXPECT_EQ(Area(requests[0]), std::string("notepad.exe C:\\a.txt\0", 21) + std::string(2016 - 21, '\0'));
  EXPECT_EQ(At(requests[1], 0), 1u);
  EXPECT_EQ(Area(requests[1]), std::string(2016, '\0'));
  // The wide twin sends the same request but for the sender's own text addresses.
  for (auto* r : {&requests[2], &requests[3]}) std::fill(r->begin() + 8, r->begin() + 16, BYTE(0));
  EXPECT_EQ(requests[2], requests[3]);
  EXPECT_EQ(At(requests[2], 0), 0u);
  EXPECT_EQ(At(requests[2], 16), 9u);
  EXPECT_EQ(Area(requests[2]).substr(0, 13), std::string("Text\0Caption\0", 13));
}

TEST(SvcPipe, FailedAttemptsAreRetriedThenGiveZero) {
  {
    PipePeer peer("TWMsgEng", /*answer=*/false);
    EXPECT_EQ(UBX(UbxSvcMsgBoxA)("x", "y", 0, 0, 0, 0), 0u);
    EXPECT_EQ(peer.Requests().size(), 4u);
    EXPECT_EQ(UBX(UbxSvcExecCmdLineA)("cmd"), 0u);
    EXPECT_EQ(peer.Requests().size(), 4u + 6u);
  }
  std::string name = OwnPipe("retries");
  const struct {
    DWORD retries;
    size_t attempts;
  } cases[] = {{0, 4}, {1, 2}, {5, 6}, {1000, 256}};
  for (const auto& c : cases) {
    PipePeer peer(name, false);
    EXPECT_EQ(UBX(UbxSvcMsgBoxExA)("x", "y", 0, 0, 0, 0, name.c_str(), 2000, c.retries, 0), 0u);
    EXPECT_EQ(peer.Requests().size(), c.attempts) << c.retries;
  }
  // Without any server every attempt fails at once.
  EXPECT_EQ(UBX(UbxSvcMsgBoxA)("x", "y", 0, 0, 0, 0), 0u);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExW)(L"x", L"y", 0, 0, 0, 0, L"ubxpipe_nobody", 100, 2, 0), 0u);
}

TEST(SvcPipe, NoPipeNameNoRequest) {
  PipePeer peer("TWMsgEng", true, 7);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)("x", "y", 0, 0, 0, 0, nullptr, 100, 1, 0), 0u);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)("x", "y", 0, 0, 0, 0, "", 100, 1, 0), 0u);
  // A name that climbs out of the pipe namespace names no pipe.
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)("x", "y", 0, 0, 0, 0, "..\\PIPE\\TWMsgEng", 100, 1, 0), 0u);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExW)(L"x", L"y", 0, 0, 0, 0, L"a/b", 100, 1, 0), 0u);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)("x", "y", 0, 0, 0, 0, std::string(300, 'p').c_str(), 100, 1, 0), 0u);
  EXPECT_TRUE(peer.Requests().empty());
}

}  // namespace
