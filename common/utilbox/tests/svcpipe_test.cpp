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

#include "rig/imports.h"
#include "ubx_test.h"

namespace {

// A stand-in for the service: answers each request with a fixed DWORD, or
// drops the connection unanswered (a failed attempt).
class PipePeer {
 public:
  PipePeer(const std::string& name, bool answer, DWORD reply = 0)
      : PipePeer(name, answer, std::string(reinterpret_cast<const char*>(&reply), sizeof reply)) {}
  // Answers with these bytes, whatever their length.
  PipePeer(const std::string& name, bool answer, const std::string& reply)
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
        WriteFile(h, reply_.data(), static_cast<DWORD>(reply_.size()), &written, nullptr);
        FlushFileBuffers(h);
      }
      DisconnectNamedPipe(h);
      CloseHandle(h);
    }
  }

  std::string path_;
  bool answer_;
  std::string reply_;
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

// An answer longer than 4 bytes is still one answer: its first 4 bytes, and
// the request is not sent again (a command line would run again).
TEST(SvcPipe, TheFirstFourBytesOfALongerAnswerAreTheAnswer) {
  {
    PipePeer peer("TWMsgEng", true, std::string("\x0d\xf0\xfe\xca" "EXTRA", 9));
    EXPECT_EQ(UBX(UbxSvcExecCmdLineA)("cmd /c echo"), 0xCAFEF00Du);
    EXPECT_EQ(UBX(UbxSvcMsgBoxW)(L"x", L"y", 0, 0, 0, 0), 0xCAFEF00Du);
    EXPECT_EQ(peer.Requests().size(), 2u);
  }
  std::string name = OwnPipe("longanswer");
  PipePeer peer(name, true, std::string("\x2a\0\0\0\x01\x02\x03\x04", 8));
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)("x", "y", 0, 0, 0, 0, name.c_str(), 2000, 5, 10), 42u);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExW)(L"x", L"y", 0, 0, 0, 0, ubxtest::Wide(name).c_str(), 2000, 5, 10), 42u);
  EXPECT_EQ(peer.Requests().size(), 2u);
}

// Wine ignores the quality of service that a pipe client asks for (the server
// impersonates at SecurityImpersonation whatever it was), so the test looks at
// what utilbox asks for: the flags of each CreateFile it makes.
std::vector<std::string> g_opened;
std::vector<DWORD> g_openFlags;

HANDLE WINAPI RecordCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE model) {
  g_opened.push_back(name);
  g_openFlags.push_back(flags);
  return CreateFileA(name, access, share, security, disposition, flags, model);
}

HANDLE WINAPI RecordCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE model) {
  g_opened.emplace_back(name, name + lstrlenW(name));
  g_openFlags.push_back(flags);
  return CreateFileW(name, access, share, security, disposition, flags, model);
}

TEST(SvcPipe, TheServiceMayIdentifyButNeverImpersonateTheCaller) {
  std::string name = OwnPipe("identify");
  PipePeer peer(name, true, 3);
  g_opened.clear();
  g_openFlags.clear();
  void* a = rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "CreateFileA",
                               reinterpret_cast<void*>(&RecordCreateFileA));
  void* w = rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "CreateFileW",
                               reinterpret_cast<void*>(&RecordCreateFileW));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExA)("x", "y", 0, 0, 0, 0, name.c_str(), 2000, 1, 10), 3u);
  EXPECT_EQ(UBX(UbxSvcMsgBoxExW)(L"x", L"y", 0, 0, 0, 0, ubxtest::Wide(name).c_str(), 2000, 1, 10), 3u);
  {
    PipePeer engine("TWMsgEng", true, 4);
    EXPECT_EQ(UBX(UbxSvcExecCmdLineA)("cmd"), 4u);
    EXPECT_EQ(UBX(UbxSvcMsgBoxW)(L"x", L"y", 0, 0, 0, 0), 4u);
  }
  rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "CreateFileA", a);
  rig::ReplaceImport(ubxtest::Utilbox(), "kernel32.dll", "CreateFileW", w);
  const std::string own = "\\\\.\\PIPE\\" + name;
  EXPECT_EQ(g_opened, (std::vector<std::string>{own, own, "\\\\.\\PIPE\\TWMsgEng", "\\\\.\\PIPE\\TWMsgEng"}));
  ASSERT_EQ(g_openFlags.size(), 4u);
  for (DWORD flags : g_openFlags) {
    EXPECT_TRUE(flags & SECURITY_SQOS_PRESENT) << std::hex << flags;
    EXPECT_EQ(flags & (SECURITY_CONTEXT_TRACKING | SECURITY_EFFECTIVE_ONLY | (3 << 16)), SECURITY_IDENTIFICATION)
        << std::hex << flags;
  }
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
