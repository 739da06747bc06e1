// The selection page's probe of a computer's registry and its connection check,
// against the rig's network. Under Wine only this computer's registry can be
// reached; any other name gives 53, which the page does not count as an error.
#include <gtest/gtest.h>

#include <windows.h>
#include <winnetwk.h>

#include <cstring>
#include <string>

#include "probe.h"
#include "rig/imports.h"
#include "rig/network.h"

namespace {

std::string ThisComputer() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof(name);
  GetComputerNameA(name, &size);
  return name;
}

// A network provider that misbehaves, bound into this program's imports of
// mpr: its enumeration answers as `mode` says, and counts the calls.
enum class Provider { kMoreDataSameSize, kMoreDataEverLarger, kEntriesWithoutEnd, kLargerOnce };
Provider g_mode;
DWORD g_calls;
NETRESOURCEA g_entry;
char g_entryName[] = "\\\\ELSEWHERE\\IPC$";
char g_wantedName[] = "\\\\PROBEFAR\\IPC$";
const HANDLE kFakeEnum = reinterpret_cast<HANDLE>(0x5EED);

DWORD WINAPI FakeOpenEnum(DWORD, DWORD, DWORD, LPNETRESOURCEA, LPHANDLE handle) {
  *handle = kFakeEnum;
  return NO_ERROR;
}

DWORD WINAPI FakeEnumResource(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD size) {
  if (handle != kFakeEnum) return ERROR_INVALID_HANDLE;
  // Far past any bound the caller could have: without one, stop it here.
  if (++g_calls > 10 * pushwiz::kMaxNetEntries) return ERROR_NO_MORE_ITEMS;
  switch (g_mode) {
    case Provider::kMoreDataSameSize:
      return ERROR_MORE_DATA;  // *size left as it came
    case Provider::kMoreDataEverLarger:
      *size += 1024;
      return ERROR_MORE_DATA;
    case Provider::kEntriesWithoutEnd:
      g_entry.lpRemoteName = g_entryName;
      std::memcpy(buffer, &g_entry, sizeof g_entry);
      *count = 1;
      return NO_ERROR;
    case Provider::kLargerOnce:  // the connection asked for, in a 20,000-byte entry
      if (*size < 20000) {
        *size = 20000;
        return ERROR_MORE_DATA;
      }
      g_entry.lpRemoteName = g_wantedName;
      std::memcpy(buffer, &g_entry, sizeof g_entry);
      *count = 1;
      return NO_ERROR;
  }
  return ERROR_NO_MORE_ITEMS;
}

DWORD WINAPI FakeCloseEnum(HANDLE) { return NO_ERROR; }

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

TEST(HasConnection, AProviderThatKeepsAnsweringIsCutOff) {
  HMODULE self = GetModuleHandleA(nullptr);
  void* open = rig::ReplaceImport(self, "mpr.dll", "WNetOpenEnumA", reinterpret_cast<void*>(FakeOpenEnum));
  void* read = rig::ReplaceImport(self, "mpr.dll", "WNetEnumResourceA", reinterpret_cast<void*>(FakeEnumResource));
  void* close = rig::ReplaceImport(self, "mpr.dll", "WNetCloseEnum", reinterpret_cast<void*>(FakeCloseEnum));
  ASSERT_NE(nullptr, open);
  ASSERT_NE(nullptr, read);
  ASSERT_NE(nullptr, close);
  struct Case {
    Provider mode;
    DWORD maxCalls;
    bool found;
  } cases[] = {
      {Provider::kMoreDataSameSize, 1, false},
      // From 16 KB up to 64 KB in steps of 1 KB.
      {Provider::kMoreDataEverLarger, 1 + (pushwiz::kMaxNetEntryBytes - pushwiz::kNetEnumBufferBytes) / 1024 + 1,
       false},
      {Provider::kEntriesWithoutEnd, pushwiz::kMaxNetEntries, false},
      {Provider::kLargerOnce, 2, true},
  };
  for (const auto& c : cases) {
    g_mode = c.mode;
    g_calls = 0;
    EXPECT_EQ(c.found, pushwiz::HasConnection(g_wantedName)) << static_cast<int>(c.mode);
    EXPECT_LE(g_calls, c.maxCalls) << static_cast<int>(c.mode);
    EXPECT_GE(g_calls, 1u) << static_cast<int>(c.mode);
  }
  rig::ReplaceImport(self, "mpr.dll", "WNetOpenEnumA", open);
  rig::ReplaceImport(self, "mpr.dll", "WNetEnumResourceA", read);
  rig::ReplaceImport(self, "mpr.dll", "WNetCloseEnum", close);
}
