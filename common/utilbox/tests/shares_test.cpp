// Share enumeration over the test network's described computers, and counted
// connections through the rig's network provider.
#include <windows.h>
#include <aclapi.h>
#include <lm.h>
#include <winnetwk.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rig/imports.h"
#include "rig/network.h"
#include "ubx_test.h"

namespace {

using Listed = std::vector<std::pair<DWORD, std::string>>;

// Lists a server's shares through the narrow functions, from open to close, as pairs of type and
// name in the order received. Pass remarks only together with with_remarks, since the plain call
// never fills the remark buffer.
Listed ListA(const char* server, bool with_remarks, std::vector<std::string>* remarks = nullptr) {
  Listed out;
  // A value that is no expected result, so the later check for 0 shows that a successful open
  // writes it.
  DWORD error = 77;
  void* h = UBX(UbxNetShareOpenA)(server, &error);
  EXPECT_NE(h, nullptr) << error;
  if (!h) return out;
  EXPECT_EQ(error, 0u);
  // Bounds the loop, so an enumeration that never ends fails the check below instead of hanging.
  for (int guard = 0; guard < 100; ++guard) {
    DWORD type = 0;
    char name[64], remark[64];
    DWORD rc = with_remarks ? UBX(UbxNetShareEnum2A)(h, &type, name, sizeof name, remark, sizeof remark)
                            : UBX(UbxNetShareEnumA)(h, &type, name, sizeof name);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, 0u);
    out.push_back({type, name});
    if (remarks) remarks->push_back(remark);
  }
  // The end stays the end.
  DWORD type = 0;
  char name[64];
  EXPECT_EQ(UBX(UbxNetShareEnumA)(h, &type, name, sizeof name), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(UBX(UbxNetShareCloseA)(h), 0u);
  return out;
}

// The wide counterpart. Name and remark sizes are counted in characters here. Narrowing keeps the
// low part of each character, which is enough for the ASCII share names of the rig.
Listed ListW(const wchar_t* server) {
  Listed out;
  DWORD error = 77;
  void* h = UBX(UbxNetShareOpenW)(server, &error);
  EXPECT_NE(h, nullptr) << error;
  if (!h) return out;
  for (;;) {
    DWORD type = 0;
    wchar_t name[64], remark[64];
    if (UBX(UbxNetShareEnum2W)(h, &type, name, 64, remark, 64) != 0) break;
    std::wstring w(name);
    out.push_back({type, std::string(w.begin(), w.end())});
  }
  EXPECT_EQ(UBX(UbxNetShareCloseW)(h), 0u);
  return out;
}

// Describes a small network: this computer with its administrative shares, a folder and a printer,
// and FARHOST with two shares. ADMIN$ and LASER are there to be filtered out.
class Shares : public ::testing::Test {
 protected:
  void SetUp() override {
    self_ = rig::ThisComputer();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "ubxshares";
    // The result is ignored, since the folder may exist from an earlier test.
    CreateDirectoryA(folder_.c_str(), nullptr);
    net_.AddDomain("RIGDOM").AddComputer(self_, "RIGDOM").AddComputer("FARHOST", "RIGDOM");
    net_.AddAdminShares(self_).AddShare(self_, "PUBLIC", folder_).SetShareInfo(self_, "PUBLIC", 0, "For all");
    net_.SetShareInfo(self_, "LASER", STYPE_PRINTQ, "Printer");
    net_.AddShare("FARHOST", "ADMIN$", folder_, true).AddShare("FARHOST", "TOOLS", folder_);
    // The account that the connection tests log on with.
    net_.AddAccount(self_, "Administrator", "Secret1", true);
  }
  std::string self_;
  std::string folder_;
  rig::TestNetwork net_;
};

TEST_F(Shares, DiskSharesButAdminDollarAreListed) {
  // STYPE_DISKTREE is 0, so C$ as a disk share carries the special flag alone.
  const Listed expected = {{STYPE_SPECIAL, "C$"}, {STYPE_DISKTREE, "PUBLIC"}};
  std::vector<std::string> remarks;
  EXPECT_EQ(ListA(nullptr, true, &remarks), expected);
  EXPECT_EQ(remarks, (std::vector<std::string>{"", "For all"}));
  EXPECT_EQ(ListA("", false), expected);
  // The server name is accepted with and without leading backslashes, and in either case of
  // letters.
  EXPECT_EQ(ListA(("\\\\" + self_).c_str(), false), expected);
  EXPECT_EQ(ListW(nullptr), expected);
  EXPECT_EQ(ListA("FARHOST", false), (Listed{{STYPE_DISKTREE, "TOOLS"}}));
  EXPECT_EQ(ListW(L"\\\\farhost"), (Listed{{STYPE_DISKTREE, "TOOLS"}}));
}

// With one share to a batch, a filtered share fills a whole batch, and the list must go on past
// it.
TEST_F(Shares, LaterBatchesAreRequestedWithTheResumeHandle) {
  net_.SetShareBatch(1);
  EXPECT_EQ(ListA(nullptr, false), (Listed{{STYPE_SPECIAL, "C$"}, {STYPE_DISKTREE, "PUBLIC"}}));
  net_.SetShareBatch(2);
  EXPECT_EQ(ListW(nullptr), (Listed{{STYPE_SPECIAL, "C$"}, {STYPE_DISKTREE, "PUBLIC"}}));
}

TEST_F(Shares, ErrorsAndShortBuffers) {
  DWORD error = 0;
  EXPECT_EQ(UBX(UbxNetShareOpenA)("NOSUCHHOST", &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_NETPATH));
  // Reset, so the code left by the narrow call cannot pass for the wide one's.
  error = 0;
  EXPECT_EQ(UBX(UbxNetShareOpenW)(L"NOSUCHHOST", &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_NETPATH));
  DWORD type = 0;
  char name[8];
  EXPECT_EQ(UBX(UbxNetShareEnumA)(nullptr, &type, name, sizeof name), 0xFFFFFFFFu);
  EXPECT_EQ(UBX(UbxNetShareEnum2W)(nullptr, &type, nullptr, 0, nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(UBX(UbxNetShareCloseA)(nullptr), 0xFFFFFFFFu);

  void* h = UBX(UbxNetShareOpenA)(nullptr, &error);
  ASSERT_NE(h, nullptr);
  char tiny[4];
  // Share names are cut to the buffer: size 2 leaves one character and the NUL, and the call still
  // succeeds.
  ASSERT_EQ(UBX(UbxNetShareEnumA)(h, &type, tiny, 2), 0u);
  EXPECT_STREQ(tiny, "C");
  wchar_t wide[4];
  // Continues on the same handle with the wide twin and gets the next share, PUBLIC. Size 4 counts
  // characters, three and the NUL; counted as bytes it would leave only P.
  ASSERT_EQ(UBX(UbxNetShareEnumW)(h, &type, wide, 4), 0u);
  EXPECT_STREQ(wide, L"PUB");
  EXPECT_EQ(UBX(UbxNetShareCloseA)(h), 0u);
}

// --- counted connections -----------------------------------------------------------

class Connections : public Shares {
 protected:
  void SetUp() override {
    Shares::SetUp();
    net_.AddShare(self_, "DATA", folder_);
    remote_ = "\\\\" + self_ + "\\DATA";
    resource_.dwType = RESOURCETYPE_DISK;
    // Points into remote_, so the string must not be changed after this.
    resource_.lpRemoteName = &remote_[0];
  }
  // Forced and unchecked: after most tests nothing is connected, and after a failed one no
  // connection may reach the next test.
  void TearDown() override { WNetCancelConnection2A(remote_.c_str(), 0, TRUE); }
  DWORD Add(HANDLE* counter, const char* password = "Secret1") {
    return UBX(UbxWNetAddConnection2A)(&resource_, password, "Administrator", 0, counter);
  }
  // Without force, as a normal caller would cancel.
  DWORD Cancel(HANDLE counter) { return UBX(UbxWNetCancelConnection2A)(counter, remote_.c_str(), 0, FALSE); }
  // Whether this process holds the connection: a cancel of a name not
  // connected gives 2250, so ask the enumeration instead.
  bool Connected() {
    HANDLE e = nullptr;
    if (WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_ANY, 0, nullptr, &e) != NO_ERROR) return false;
    bool found = false;
    for (;;) {
      BYTE buffer[16384];
      // A count of 0xFFFFFFFF asks for as many entries as fit into the buffer; the loop fetches
      // the rest.
      DWORD count = 0xFFFFFFFF, size = sizeof buffer;
      if (WNetEnumResourceA(e, &count, buffer, &size) != NO_ERROR) break;
      auto* r = reinterpret_cast<NETRESOURCEA*>(buffer);
      for (DWORD i = 0; i < count; ++i)
        if (r[i].lpRemoteName && lstrcmpiA(r[i].lpRemoteName, remote_.c_str()) == 0) found = true;
    }
    WNetCloseEnum(e);
    return found;
  }
  std::string remote_;
  NETRESOURCEA resource_{};
};

TEST_F(Connections, OnlyTheLastUsersCancelDropsTheConnection) {
  HANDLE first = nullptr, second = nullptr;
  ASSERT_EQ(Add(&first), 0u);
  ASSERT_EQ(Add(&second), 0u);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second) << "each user holds its own handle";
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Cancel(first), 0u);
  EXPECT_TRUE(Connected()) << "another user remains";
  EXPECT_EQ(Cancel(second), 0u);
  EXPECT_FALSE(Connected());
}

TEST_F(Connections, AFailedAddCountsNobody) {
  // Not null beforehand, so the check shows that a failed add clears the handle.
  HANDLE counter = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(Add(&counter, "wrong"), static_cast<DWORD>(ERROR_LOGON_FAILURE));
  EXPECT_EQ(counter, nullptr);
  HANDLE only = nullptr;
  ASSERT_EQ(Add(&only), 0u);
  // One add needs just one cancel. Had the failed add been counted, the connection would still be
  // up.
  EXPECT_EQ(Cancel(only), 0u);
  EXPECT_FALSE(Connected()) << "the failed add left no user behind";
}

// The counter holds 20 users: a 21st is refused rather than left uncounted,
// so the 20th cancel drops no connection that is still in use.
TEST_F(Connections, AUserTheCountCannotHoldIsRefused) {
  std::vector<HANDLE> users(20, nullptr);
  for (HANDLE& user : users) ASSERT_EQ(Add(&user), 0u);
  HANDLE extra = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(Add(&extra), static_cast<DWORD>(ERROR_REQ_NOT_ACCEP));
  EXPECT_EQ(extra, nullptr);
  // If the 21st add did succeed, its handle is cancelled first, so the loop shows whether the 20th
  // cancel drops a connection with one user left.
  if (extra != nullptr) users.insert(users.begin(), extra);
  // Cancels all but the last user: with 20 handles that is 19 cancels, each of which must leave
  // the connection up.
  for (size_t i = 0; i + 1 < users.size(); ++i) {
    EXPECT_EQ(Cancel(users[i]), 0u);
    EXPECT_TRUE(Connected()) << "users left: " << users.size() - i - 1;
  }
  EXPECT_EQ(Cancel(users.back()), 0u);
  EXPECT_FALSE(Connected());
}

// Windows compares names without regard to case: every spelling of the
// connection is one user of it.
TEST_F(Connections, EverySpellingOfTheNameCountsTogether) {
  std::string lower = remote_, mixed = remote_;
  for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  for (size_t i = 0; i < mixed.size(); ++i)
    if (i % 2 == 0) mixed[i] = static_cast<char>(tolower(static_cast<unsigned char>(mixed[i])));
  std::vector<std::string> spellings = {mixed, lower, remote_};
  std::vector<HANDLE> users;
  for (std::string& spelling : spellings) {
    NETRESOURCEA resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpRemoteName = &spelling[0];
    HANDLE user = nullptr;
    ASSERT_EQ(UBX(UbxWNetAddConnection2A)(&resource, "Secret1", "Administrator", 0, &user), 0u) << spelling;
    users.push_back(user);
  }
  // The wide twin counts the same users.
  std::wstring wide = ubxtest::Wide(lower);
  NETRESOURCEW wresource{};
  wresource.dwType = RESOURCETYPE_DISK;
  wresource.lpRemoteName = &wide[0];
  HANDLE wuser = nullptr;
  ASSERT_EQ(UBX(UbxWNetAddConnection2W)(&wresource, L"Secret1", L"Administrator", 0, &wuser), 0u);
  EXPECT_EQ(UBX(UbxWNetCancelConnection2W)(wuser, wide.c_str(), 0, FALSE), 0u);
  EXPECT_TRUE(Connected()) << "the wide twin's cancel dropped a connection in use";
  for (size_t i = 0; i < users.size(); ++i) {
    EXPECT_EQ(UBX(UbxWNetCancelConnection2A)(users[i], spellings[i].c_str(), 0, FALSE), 0u) << spellings[i];
    EXPECT_EQ(i + 1 < users.size(), Connected()) << "after the cancel of " << spellings[i];
  }
}

// An add on its way that fails in the end was never a user: the last real
// user's cancel meanwhile drops the connection, which is not left up for
// nobody.
HANDLE g_last_user = nullptr;
std::string g_last_user_name;
DWORD g_last_user_cancel = 77;
DWORD APIENTRY AddThatFailsWhileTheLastUserCancels(NETRESOURCEA*, const char*, const char*, DWORD) {
  g_last_user_cancel = UBX(UbxWNetCancelConnection2A)(g_last_user, g_last_user_name.c_str(), 0, FALSE);
  return ERROR_BAD_NET_NAME;
}

TEST_F(Connections, AFailingAddOnItsWayKeepsNoConnectionForNobody) {
  ASSERT_EQ(Add(&g_last_user), 0u);
  g_last_user_name = remote_;
  g_last_user_cancel = 77;
  void* previous = rig::ReplaceImport(ubxtest::Utilbox(), "mpr.dll", "WNetAddConnection2A",
                                      reinterpret_cast<void*>(&AddThatFailsWhileTheLastUserCancels));
  ASSERT_NE(previous, nullptr);
  HANDLE late = reinterpret_cast<HANDLE>(1);
  DWORD rc = Add(&late);
  rig::ReplaceImport(ubxtest::Utilbox(), "mpr.dll", "WNetAddConnection2A", previous);
  EXPECT_EQ(rc, static_cast<DWORD>(ERROR_BAD_NET_NAME));
  EXPECT_EQ(late, nullptr);
  EXPECT_EQ(g_last_user_cancel, 0u);
  EXPECT_FALSE(Connected()) << "the last user is gone, the connection stayed";
  // The counter is back at nobody: the next user's cancel drops it again.
  HANDLE next = nullptr;
  ASSERT_EQ(Add(&next), 0u);
  EXPECT_EQ(Cancel(next), 0u);
  EXPECT_FALSE(Connected());
}

TEST_F(Connections, ACancelWithTheCountAtZeroLeavesTheConnection) {
  HANDLE counter = nullptr, copy = nullptr;
  ASSERT_EQ(Add(&counter), 0u);
  // The second handle keeps the counter object alive at zero after the first one is cancelled.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), counter, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(Cancel(counter), 0u);
  EXPECT_FALSE(Connected());
  // Connected again without counting; the stale handle's cancel leaves it.
  ASSERT_EQ(UBX(UbxWNetAddConnection2A)(&resource_, "Secret1", "Administrator", 0, nullptr), 0u);
  EXPECT_EQ(Cancel(copy), 0u);
  EXPECT_TRUE(Connected());
  // Without a handle the cancel is the system's.
  EXPECT_EQ(Cancel(nullptr), 0u);
  EXPECT_FALSE(Connected());
  // Nothing is connected any more, and the system's own error comes through unchanged.
  EXPECT_EQ(Cancel(nullptr), static_cast<DWORD>(ERROR_NOT_CONNECTED));
}

TEST_F(Connections, TheCounterIsNamedAfterTheConnectionAndGuarded) {
  HANDLE counter = nullptr;
  ASSERT_EQ(Add(&counter), 0u);
  // Each backslash of the remote name becomes an underscore, since object names may not contain
  // backslashes freely: \\HOST\DATA gives __HOST_DATA.
  std::string name = "__" + self_ + "_DATA";
  HANDLE named = OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(named, nullptr) << name;
  CloseHandle(named);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // dacl points into the block returned in sd, so sd is freed only after the loop over the
  // entries.
  ASSERT_EQ(GetSecurityInfo(counter, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "no NULL DACL: any user could take the counter over";
  // Everyone may count in and out, nothing more.
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  bool seen = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    // The SID is stored inside the entry from SidStart on, so that field's address serves as the
    // SID.
    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&ace->SidStart, everyone)) {
      seen = true;
      // Compared for equality, so any further right granted to Everyone fails the test.
      EXPECT_EQ(ace->Mask, static_cast<DWORD>(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE));
    }
  }
  EXPECT_TRUE(seen);
  FreeSid(everyone);
  LocalFree(sd);

  // The wide twins share the counter of the same connection.
  std::wstring wremote = ubxtest::Wide(remote_);
  NETRESOURCEW wresource{};
  wresource.dwType = RESOURCETYPE_DISK;
  wresource.lpRemoteName = &wremote[0];
  HANDLE wide = nullptr;
  ASSERT_EQ(UBX(UbxWNetAddConnection2W)(&wresource, L"Secret1", L"Administrator", 0, &wide), 0u);
  EXPECT_EQ(UBX(UbxWNetCancelConnection2W)(wide, wremote.c_str(), 0, FALSE), 0u);
  // A counter of its own would have made the wide user the only one, and its cancel would have
  // dropped the connection.
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Cancel(counter), 0u);
  EXPECT_FALSE(Connected());
}

}  // namespace
