// The selection page's probe of a computer's registry and its connection check,
// against the rig's network. Under Wine only this computer's registry can be
// reached; any other name gives 53, which the page does not count as an error.
#include <gtest/gtest.h>

#include <windows.h>
#include <winnetwk.h>

#include <string>

#include "probe.h"
#include "rig/network.h"

namespace {

std::string ThisComputer() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof(name);
  GetComputerNameA(name, &size);
  return name;
}

DWORD Connect(const std::string& remote, const char* user, const char* password) {
  NETRESOURCEA res = {};
  res.dwType = RESOURCETYPE_DISK;
  res.lpRemoteName = const_cast<char*>(remote.c_str());
  return WNetAddConnection2A(&res, password, user, 0);
}

}  // namespace

TEST(ProbeRemoteRegistry, ReachableComputerSucceedsOthersGiveTheirError) {
  rig::TestNetwork net;
  std::string self = ThisComputer();
  net.AddDomain("PROBEDOM");
  net.AddComputer(self, "PROBEDOM");
  net.AddComputer("PROBEFAR", "PROBEDOM");
  EXPECT_EQ(0u, pushwiz::ProbeRemoteRegistry(self.c_str()));
  EXPECT_EQ(53u, pushwiz::ProbeRemoteRegistry("PROBEFAR"));
  EXPECT_EQ(53u, pushwiz::ProbeRemoteRegistry("NOSUCHPC"));
}

TEST(ProbeRemoteRegistry, KeepsAnIpcConnectionTheProcessAlreadyHad) {
  rig::TestNetwork net;
  std::string self = ThisComputer();
  net.AddDomain("PROBEDOM");
  net.AddComputer(self, "PROBEDOM");
  net.AddAccount(self, "Administrator", "Secret1", true);
  std::string ipc = "\\\\" + self + "\\IPC$";
  ASSERT_EQ(0u, Connect(ipc, "Administrator", "Secret1"));
  ASSERT_TRUE(pushwiz::HasConnection(ipc.c_str()));
  // Names compare without regard to case.
  std::string lower = "\\\\" + self + "\\ipc$";
  EXPECT_TRUE(pushwiz::HasConnection(lower.c_str()));
  EXPECT_EQ(0u, pushwiz::ProbeRemoteRegistry(self.c_str()));
  EXPECT_TRUE(pushwiz::HasConnection(ipc.c_str()));
  EXPECT_EQ(0u, WNetCancelConnection2A(ipc.c_str(), 0, TRUE));
  EXPECT_FALSE(pushwiz::HasConnection(ipc.c_str()));
}
