// The rig's test network through the platform's own calls: WNet connections
// with account checks and the system's error codes, UNC file access through
// the share mappings, and browsing of the network tree.
#include <windows.h>
#include <winnetwk.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig/network.h"

namespace {

std::string MakeFolder(const std::string& leaf) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string path = std::string(temp) + "rig_net_" + leaf;
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

bool WriteText(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == text.size();
}

std::string ReadText(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  char buf[256];
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  return std::string(buf, got);
}

DWORD Connect(const std::string& remote, const char* user, const char* password) {
  NETRESOURCEA r{};
  r.dwScope = RESOURCE_GLOBALNET;
  r.dwType = RESOURCETYPE_DISK;
  r.dwUsage = RESOURCEUSAGE_CONNECTABLE;
  r.lpRemoteName = const_cast<char*>(remote.c_str());
  r.lpComment = const_cast<char*>("Rig test");
  return WNetAddConnection2A(&r, password, user, 0);
}

DWORD Cancel(const std::string& remote) { return WNetCancelConnection2A(remote.c_str(), 0, TRUE); }

class RigNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    self = rig::ThisComputer();
    ASSERT_FALSE(self.empty());
    admin_folder = MakeFolder("admin");
    data_folder = MakeFolder("data");
    net.AddDomain("RIGDOM").AddDomain("OTHERDOM");
    net.AddComputer(self, "RIGDOM").AddComputer("FARHOST", "RIGDOM").AddComputer("HIDDEN", "RIGDOM", false);
    net.AddComputer("REMOTE2", "OTHERDOM");
    net.AddShare(self, "ADMIN$", admin_folder, true).AddShare(self, "DATA", data_folder);
    net.AddShare("FARHOST", "PUBLIC", data_folder).AddShare("FARHOST", "C$", data_folder, true);
    net.AddAccount(self, "Administrator", "Secret1", true);
    net.AddAccount(self, "guest", "guestpw", false);
    net.AddAccount(self, "dadmin", "DomPw", true, "RIGDOM");
  }
  void TearDown() override {
    for (const char* r : {"ADMIN$", "DATA", "IPC$"}) Cancel(Unc(r));
    WNetCancelConnection2A("Q:", 0, TRUE);
  }
  std::string Unc(const std::string& share) const { return "\\\\" + self + "\\" + share; }

  rig::TestNetwork net;
  std::string self, admin_folder, data_folder;
};

TEST_F(RigNetTest, AdminShareConnectCopyCancel) {
  ASSERT_EQ(0u, Connect(Unc("ADMIN$"), (self + "\\Administrator").c_str(), "Secret1"));
  std::string local = data_folder + "\\agent.bin";
  ASSERT_TRUE(WriteText(local, "agent image"));
  ASSERT_TRUE(CopyFileA(local.c_str(), (Unc("ADMIN$") + "\\agent.bin").c_str(), FALSE)) << GetLastError();
  EXPECT_EQ("agent image", ReadText(admin_folder + "\\agent.bin"));
  // Names of computer and share match without regard to case.
  std::string lower = "\\\\" + self + "\\admin$\\agent.bin";
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ("agent image", ReadText(lower));
  EXPECT_EQ(0u, Cancel(Unc("ADMIN$")));
  EXPECT_EQ(DWORD(ERROR_NOT_CONNECTED), Cancel(Unc("ADMIN$")));
}

TEST_F(RigNetTest, ConnectionErrors) {
  struct Case {
    const char* what;
    std::string remote;
    std::string user;
    const char* password;
    DWORD expect;
  };
  const Case cases[] = {
      {"wrong password", Unc("ADMIN$"), "Administrator", "secret1", ERROR_LOGON_FAILURE},
      {"unknown user", Unc("ADMIN$"), "nobody", "Secret1", ERROR_LOGON_FAILURE},
      {"unknown computer", "\\\\NOSUCHHOST\\ADMIN$", "Administrator", "Secret1", ERROR_BAD_NETPATH},
      {"unknown share", Unc("NOSHARE"), "Administrator", "Secret1", ERROR_BAD_NET_NAME},
      {"not an administrator", Unc("ADMIN$"), "guest", "guestpw", ERROR_ACCESS_DENIED},
      {"account of another authority", Unc("ADMIN$"), "RIGDOM\\Administrator", "Secret1", ERROR_LOGON_FAILURE},
      {"no user and no session", Unc("ADMIN$"), "", nullptr, ERROR_LOGON_FAILURE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expect, Connect(c.remote, c.user.empty() ? nullptr : c.user.c_str(), c.password)) << c.what;
  }
  EXPECT_EQ(DWORD(ERROR_NOT_CONNECTED), Cancel(Unc("ADMIN$")));
}

DWORD ConnectDrive(const char* local, const std::string& remote, const char* user, const char* password) {
  NETRESOURCEA r{};
  r.dwType = RESOURCETYPE_DISK;
  r.lpRemoteName = const_cast<char*>(remote.c_str());
  r.lpLocalName = const_cast<char*>(local);
  return WNetAddConnection2A(&r, password, user, 0);
}

TEST_F(RigNetTest, DriveLetters) {
  ASSERT_TRUE(WriteText(data_folder + "\\on_drive.txt", "via drive"));
  ASSERT_EQ(0u, ConnectDrive("Q:", Unc("DATA"), "guest", "guestpw"));
  EXPECT_EQ("via drive", ReadText("Q:\\on_drive.txt"));
  // (WNetGetConnectionA asks no provider about a drive Wine types as fixed.)
  EXPECT_EQ(DWORD(ERROR_ALREADY_ASSIGNED), ConnectDrive("Q:", Unc("DATA"), "guest", "guestpw"));
  EXPECT_EQ(DWORD(ERROR_ALREADY_ASSIGNED), ConnectDrive("C:", Unc("DATA"), "guest", "guestpw"));
  EXPECT_EQ(DWORD(ERROR_BAD_DEVICE), ConnectDrive("QQ", Unc("DATA"), "guest", "guestpw"));
  EXPECT_EQ(DWORD(ERROR_LOGON_FAILURE), ConnectDrive("R:", Unc("DATA"), "guest", "wrong"));
  EXPECT_EQ(0u, WNetCancelConnection2A("Q:", 0, TRUE));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("Q:\\on_drive.txt"));
  EXPECT_EQ(DWORD(ERROR_NOT_CONNECTED), WNetCancelConnection2A("Q:", 0, TRUE));
}

TEST_F(RigNetTest, AccountsAndSessions) {
  // A user without authority is the computer's own; a domain account works
  // where the computer accepts it.
  EXPECT_EQ(0u, Connect(Unc("DATA"), "guest", "guestpw"));
  EXPECT_EQ(0u, Connect(Unc("IPC$"), "guest", "guestpw"));
  // One set of credentials per computer and process.
  EXPECT_EQ(DWORD(ERROR_SESSION_CREDENTIAL_CONFLICT), Connect(Unc("ADMIN$"), "Administrator", "Secret1"));
  // No user named: the session's own account is used.
  EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), Connect(Unc("ADMIN$"), nullptr, nullptr));
  EXPECT_EQ(0u, Cancel(Unc("DATA")));
  EXPECT_EQ(0u, Cancel("\\\\" + self));  // the computer alone is its IPC$
  EXPECT_EQ(0u, Connect(Unc("ADMIN$"), "RIGDOM\\dadmin", "DomPw"));
  EXPECT_EQ(0u, Connect(Unc("DATA"), nullptr, nullptr));
  EXPECT_EQ(0u, Cancel(Unc("DATA")));
  EXPECT_EQ(0u, Cancel(Unc("ADMIN$")));
}

TEST_F(RigNetTest, DescriptionChangesApplyAtOnce) {
  EXPECT_EQ(DWORD(ERROR_LOGON_FAILURE), Connect(Unc("DATA"), "late", "pw"));
  net.AddAccount(self, "late", "pw", false);
  EXPECT_EQ(0u, Connect(Unc("DATA"), "late", "pw"));
  EXPECT_EQ(0u, Cancel(Unc("DATA")));
}

struct Resource {
  std::string remote;
  DWORD display;
  DWORD usage;
};

std::vector<Resource> Enumerate(NETRESOURCEA* parent, DWORD* error) {
  std::vector<Resource> list;
  HANDLE e = nullptr;
  *error = WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, parent ? RESOURCEUSAGE_CONTAINER : 0, parent, &e);
  if (*error) return list;
  alignas(8) char buffer[16384];
  for (;;) {
    DWORD count = 1, size = sizeof buffer;
    DWORD r = WNetEnumResourceA(e, &count, buffer, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != NO_ERROR) {
      *error = r;
      break;
    }
    auto* items = reinterpret_cast<NETRESOURCEA*>(buffer);
    for (DWORD i = 0; i < count; ++i)
      list.push_back(Resource{items[i].lpRemoteName ? items[i].lpRemoteName : "", items[i].dwDisplayType,
                              items[i].dwUsage});
  }
  WNetCloseEnum(e);
  return list;
}

TEST_F(RigNetTest, BrowseTree) {
  DWORD error = 0;
  std::vector<Resource> top = Enumerate(nullptr, &error);
  ASSERT_EQ(0u, error);
  ASSERT_EQ(1u, top.size());
  EXPECT_EQ("Microsoft Windows Network", top[0].remote);
  EXPECT_EQ(DWORD(RESOURCEDISPLAYTYPE_NETWORK), top[0].display);

  NETRESOURCEA network{};
  network.dwScope = RESOURCE_GLOBALNET;
  network.dwDisplayType = RESOURCEDISPLAYTYPE_NETWORK;
  network.dwUsage = RESOURCEUSAGE_CONTAINER;
  network.lpRemoteName = const_cast<char*>("Microsoft Windows Network");
  network.lpProvider = const_cast<char*>("Microsoft Windows Network");
  std::vector<Resource> domains = Enumerate(&network, &error);
  ASSERT_EQ(0u, error);
  ASSERT_EQ(2u, domains.size());
  EXPECT_EQ("OTHERDOM", domains[0].remote);
  EXPECT_EQ("RIGDOM", domains[1].remote);
  EXPECT_EQ(DWORD(RESOURCEDISPLAYTYPE_DOMAIN), domains[1].display);

  NETRESOURCEA domain = network;
  domain.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
  domain.lpRemoteName = const_cast<char*>("RIGDOM");
  std::vector<Resource> servers = Enumerate(&domain, &error);
  ASSERT_EQ(0u, error);
  ASSERT_EQ(2u, servers.size());  // HIDDEN is not browsed
  std::vector<std::string> names{servers[0].remote, servers[1].remote};
  std::string me = "\\\\" + self;
  EXPECT_NE(std::find(names.begin(), names.end(), "\\\\FARHOST"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), me), names.end());
  EXPECT_EQ(DWORD(RESOURCEDISPLAYTYPE_SERVER), servers[0].display);

  NETRESOURCEA server = network;
  server.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
  server.lpRemoteName = const_cast<char*>("\\\\FARHOST");
  std::vector<Resource> shares = Enumerate(&server, &error);
  ASSERT_EQ(0u, error);
  ASSERT_EQ(1u, shares.size());  // C$ is hidden
  EXPECT_EQ("\\\\FARHOST\\PUBLIC", shares[0].remote);
  EXPECT_EQ(DWORD(RESOURCEDISPLAYTYPE_SHARE), shares[0].display);
}

TEST_F(RigNetTest, ConnectedResourcesArePerProcessTable) {
  ASSERT_EQ(0u, Connect(Unc("DATA"), "guest", "guestpw"));
  HANDLE e = nullptr;
  ASSERT_EQ(0u, WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_ANY, 0, nullptr, &e));
  alignas(8) char buffer[4096];
  std::vector<std::string> remotes;
  for (;;) {
    DWORD count = DWORD(-1), size = sizeof buffer;
    if (WNetEnumResourceA(e, &count, buffer, &size) != NO_ERROR) break;
    auto* items = reinterpret_cast<NETRESOURCEA*>(buffer);
    for (DWORD i = 0; i < count; ++i) remotes.push_back(items[i].lpRemoteName ? items[i].lpRemoteName : "");
  }
  WNetCloseEnum(e);
  std::string upper = self;
  for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ((std::vector<std::string>{"\\\\" + upper + "\\DATA"}), remotes);
  EXPECT_EQ(0u, Cancel(Unc("DATA")));
}

TEST_F(RigNetTest, EnumerationBufferTooSmall) {
  NETRESOURCEA network{};
  network.dwScope = RESOURCE_GLOBALNET;
  network.dwDisplayType = RESOURCEDISPLAYTYPE_NETWORK;
  network.dwUsage = RESOURCEUSAGE_CONTAINER;
  network.lpRemoteName = const_cast<char*>("Microsoft Windows Network");
  network.lpProvider = const_cast<char*>("Microsoft Windows Network");
  HANDLE e = nullptr;
  ASSERT_EQ(0u, WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEUSAGE_CONTAINER, &network, &e));
  char small[8];
  DWORD count = 1, size = sizeof small;
  EXPECT_EQ(DWORD(ERROR_MORE_DATA), WNetEnumResourceA(e, &count, small, &size));
  EXPECT_GT(size, DWORD(sizeof small));
  WNetCloseEnum(e);
}

}  // namespace
