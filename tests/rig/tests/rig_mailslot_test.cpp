// The mailslot relay inside one computer: the test installs it into its own
// imports, describes far computers on loopback addresses and reads what
// arrives in its own mailslots.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rig/mailslots.h"

namespace {

constexpr char kDescription[] = "C:\\rig_mailslot_test.txt";

std::string ThisComputer() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

class MailslotRelay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FILE* f = std::fopen(kDescription, "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "# far computers on this host's loopback\n"
                 "port 41617\n"
                 "FARONE 127.0.0.2 RIGMSDOM\n"
                 "FARTWO 127.0.0.3 RIGMSDOM  # second member\n"
                 "%s 127.0.0.1 RIGMSDOM\n"
                 "FARTHREE 127.0.0.4 OTHERDOM\n",
                 ThisComputer().c_str());
    std::fclose(f);
    std::string error;
    ASSERT_TRUE(rig::StartMailslotRelay(GetModuleHandleA(nullptr), kDescription, &error)) << error;
  }
  static void TearDownTestSuite() {
    rig::StopMailslotRelay();
    DeleteFileA(kDescription);
  }

  void SetUp() override {
    slot_ = CreateMailslotA("\\\\.\\mailslot\\rigms_test\\in", 0, 0, nullptr);
    ASSERT_NE(slot_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override { CloseHandle(slot_); }

  // The messages that arrive: waits up to 5 s for want of them, then a
  // moment longer for any surplus.
  std::vector<std::string> Arrived(size_t want) {
    std::vector<std::string> got;
    DWORD start = GetTickCount(), settled = 0;
    for (;;) {
      DWORD next = 0, count = 0;
      if (!GetMailslotInfo(slot_, nullptr, &next, &count, nullptr)) break;
      if (next != MAILSLOT_NO_MESSAGE) {
        std::string m(next, '\0');
        DWORD read = 0;
        if (!ReadFile(slot_, &m[0], next, &read, nullptr)) break;
        m.resize(read);
        got.push_back(m);
        continue;
      }
      if (got.size() >= want && settled == 0) settled = GetTickCount();
      if (settled != 0 && GetTickCount() - settled > 300) break;
      if (settled == 0 && GetTickCount() - start > 5000) break;
      Sleep(20);
    }
    return got;
  }

  // Opens name, writes message, closes; the error of the first failing call.
  static DWORD Send(const std::string& name, const std::string& message, DWORD disposition = OPEN_EXISTING) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD n = 0;
    const BOOL ok = WriteFile(h, message.data(), DWORD(message.size()), &n, nullptr);
    const DWORD code = ok ? (n == message.size() ? 0 : ERROR_WRITE_FAULT) : GetLastError();
    if (!CloseHandle(h)) return GetLastError();
    return code;
  }

  HANDLE slot_ = INVALID_HANDLE_VALUE;
};

// Each destination form and how many copies reach this computer's mailslot:
// every described member of a domain is on this host.
TEST_F(MailslotRelay, DeliversToTheComputersANameStandsFor) {
  struct Case {
    std::string host;
    size_t copies;
  };
  const Case cases[] = {
      {"FARONE", 1}, {"fartwo", 1}, {ThisComputer(), 1}, {"RIGMSDOM", 3}, {"*", 3}, {"OTHERDOM", 1}, {"localhost", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string message = "to " + c.host + std::string("\0\x01\xff tail", 8);
    ASSERT_EQ(Send("\\\\" + c.host + "\\MailSlot\\rigms_test\\in", message), 0u);
    const std::vector<std::string> got = Arrived(c.copies);
    ASSERT_EQ(got.size(), c.copies);
    for (const std::string& m : got) EXPECT_EQ(m, message);
  }
}

TEST_F(MailslotRelay, AnUnknownNameFailsAsOnANetwork) {
  EXPECT_EQ(Send("\\\\NOSUCHRIGHOST\\mailslot\\rigms_test\\in", "x"), DWORD(ERROR_BAD_NETPATH));
  EXPECT_TRUE(Arrived(0).empty());
}

// A computer without that mailslot loses the message; nothing is reported
// and later messages still arrive.
TEST_F(MailslotRelay, AMessageToAMissingMailslotIsLostQuietly) {
  EXPECT_EQ(Send("\\\\FARONE\\mailslot\\rigms_test\\nobody", "lost"), 0u);
  EXPECT_EQ(Send("\\\\FARONE\\mailslot\\rigms_test\\in", "kept"), 0u);
  const std::vector<std::string> got = Arrived(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "kept");
}

// Several messages through one handle arrive apart and in order; names that
// would leave the mailslot namespace are refused on arrival.
TEST_F(MailslotRelay, KeepsMessagesApartAndNamesInside) {
  HANDLE h = CreateFileA("\\\\FARONE\\mailslot\\rigms_test\\in", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  for (const char* m : {"one", "two", "three"}) ASSERT_TRUE(WriteFile(h, m, DWORD(std::strlen(m)), &n, nullptr));
  ASSERT_TRUE(CloseHandle(h));
  std::vector<std::string> got = Arrived(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "one");
  EXPECT_EQ(got[1], "two");
  EXPECT_EQ(got[2], "three");
  EXPECT_EQ(Send("\\\\FARONE\\mailslot\\..\\rigms_test\\in", "out"), 0u);
  EXPECT_TRUE(Arrived(0).empty());
}

// Everything that is not another computer's mailslot reaches the platform.
TEST_F(MailslotRelay, OtherNamesAndHandlesPassThrough) {
  EXPECT_EQ(Send("\\\\.\\mailslot\\rigms_test\\in", "local"), 0u);
  const std::vector<std::string> got = Arrived(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "local");
  EXPECT_EQ(Send("\\\\.\\mailslot\\rigms_test\\absent", "x"), DWORD(ERROR_FILE_NOT_FOUND));

  const char file[] = "C:\\rig_mailslot_test.dat";
  ASSERT_EQ(Send(file, "file data", CREATE_ALWAYS), 0u);
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ASSERT_TRUE(GetFileAttributesExA(file, GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 9u);
  EXPECT_TRUE(DeleteFileA(file));
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
}

}  // namespace
