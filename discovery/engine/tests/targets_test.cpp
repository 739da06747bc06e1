// The network targets inside the engine (linked statically) on the rig's
// network: a pass over its domains and computers, the subnets derived from
// the masks, the first contact with what is new, and the thread's life. Runs
// in a prefix of its own with the rig's network provider.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "broadcast.h"
#include "engine.h"
#include "network.h"
#include "packet_set.h"
#include "engine_environment.h"
#include "iat_hook.h"
#include "registry_fixture.h"
#include "rig/network.h"
#include "targets.h"
#include "test_ports.h"

using namespace beaconet;
using namespace beaconet_test;

namespace {

// Drives CTargetsNT through initialization, passes over the simulated network, stop and shutdown.
// Registry values and table files set the starting state, and results are read back from memory,
// from the files and from a UDP socket. Passes run on the engine's own thread, so the tests follow
// them through the reload event and IsNTSearchUp, and hold one in place by owning a table's named
// mutex. Settings have to be written before the start that reads them.
constexpr uint16_t kTargetsPort = TestPort(47924);
constexpr char kNetworkSettings[] =
    "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\NetworkDiscoverySetting";
constexpr char kSettings[] =
    "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\MorrDiscoverySetting";
constexpr char kUserMasks[] =
    "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\BroadcastConfig\\IPSubnetMasks";
constexpr char kLinkage[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Linkage";
constexpr char kServices[] = "SYSTEM\\CurrentControlSet\\Services\\";

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object, so it must not be deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new EngineWithWinsock);

uint32_t Address(const char* dotted) {
  uint32_t a = 0;
  ParseDottedAddress(dotted, &a);
  return a;
}

void UserMask(const char* name, DWORD enable) {
  SetDword((std::string(kUserMasks) + "\\" + name).c_str(), "Enable", enable);
}

DomainTarget Domain(const char* name) {
  DomainTarget d = {};
  std::snprintf(d.Name, sizeof d.Name, "%s", name);
  d.Enabled = 1;
  return d;
}

IpNetTarget Net(const char* net, const char* mask) {
  IpNetTarget n = {};
  n.Net = Address(net);
  n.Mask = Address(mask);
  n.Enabled = 1;
  return n;
}

class Targets : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    BuildCrcTable();
    for (const char* key : {kNetworkSettings, kUserMasks, kLinkage}) DeleteTree(key);
    for (const char* nic : {"RigNic1", "RigNic2", "RigNic3"}) DeleteTree((std::string(kServices) + nic).c_str());
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    home_ = std::string(base) + "beaconet-targets-home";
    CreateDirectoryA(home_.c_str(), nullptr);
    SetString(kImpl, "HomePath", home_);
    for (TargetTable t : {kDomainTable, kIpNetTable, kIpMaskTable}) DeleteFileA(TargetTablePath(t).c_str());
    SetDword(kSettings, "Port", kTargetsPort);
    SetDword(kNetworkSettings, "DiscoveryOnRestart", 0);
    Settings().BCastType = 2;
    discoveryStop_ = CreateEventA(nullptr, TRUE, FALSE, "MorrowinStopDiscovery");
    ASSERT_NE(discoveryStop_, nullptr);
    reload_ = CreateEventA(nullptr, TRUE, FALSE, "DS_RELOAD_NWTARGETS");
    ASSERT_NE(reload_, nullptr);
    ResetEvent(reload_);
    SetTargetsTick(60000);
  }
  void TearDown() override {
    if (reload_) CloseHandle(reload_);
    if (discoveryStop_) CloseHandle(discoveryStop_);
    SetTargetsTick(60000);
  }
  // The set the first contacts carry: one announcement of this computer.
  static PacketSet Announcement() {
    PacketSet set;
    HeaderFields h;
    h.command = CmdAnnounce;
    h.senderName = g_state.computerName;
    h.serverProductCode = 24;
    for (const PacketBuffer& p : PackAnnouncement(h, {Descriptor(24, kMaskServer)})) set.AddPacket(p.Data(), p.Used());
    return set;
  }
  bool PassFinished(DWORD ms) { return WaitForSingleObject(reload_, ms) == WAIT_OBJECT_0; }
  // The activity log goes to a file of the test's own, entries of every level.
  std::string LogToFile() {
    const std::string log = home_ + "\\activity.log";
    DeleteFileA(log.c_str());
    SetDword(kLogActivity, "LogLevel", 2);
    SetDword(kLogActivity, "UseEventNTLog", 0);
    SetString(kLogActivity, "LogFileName", log);
    return log;
  }
  static std::string LogText(const std::string& log) {
    HANDLE f = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::string();
    char text[4096] = {};
    DWORD n = 0;
    ReadFile(f, text, sizeof text - 1, &n, nullptr);
    CloseHandle(f);
    return text;
  }

  std::string home_;
  HANDLE discoveryStop_ = nullptr;
  HANDLE reload_ = nullptr;
};

TEST_F(Targets, APassRecordsNewDomainsAndSubnetsAndContactsTheNewSubnets) {
  rig::TestNetwork net;
  net.AddDomain("RIGDOM").AddDomain("OTHERDOM");
  net.AddComputer("LOCALHOST", "RIGDOM").AddComputer("NOSUCHHOST-DSX", "RIGDOM");
  // Known already: a domain in other letters and one subnet.
  const DomainTarget known = Domain("otherdom");
  ASSERT_EQ(WriteTargetTable(kDomainTable, &known, sizeof known, 1), 80);
  // A net already in the table keeps initialization from adding nets of its own, so a second row
  // has to come from the pass.
  const IpNetTarget distant = Net("10.99.0.0", "255.255.0.0");
  ASSERT_EQ(WriteTargetTable(kIpNetTable, &distant, sizeof distant, 1), 24);
  // A host mask makes the subnet's broadcast address the computer itself.
  UserMask("255.255.255.255", 1);
  UserMask("255.0.0.0", 0);

  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons(kTargetsPort);
  at.sin_addr.s_addr = Address("127.0.0.1");
  // Bound before the thread starts, so the announcement is queued here however early the pass
  // sends it.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << WSAGetLastError();

  // Declared before targets and so destroyed after it, because the thread's owner is given a
  // pointer to this object.
  IPSocketSet sockets;
  CTargetsNT targets;
  const PacketSet set = Announcement();
  ASSERT_EQ(targets.StartNTDscvr(set, &sockets, kMaskServer, 1), 0);
  EXPECT_FALSE(PassFinished(300)) << "no pass at the start when DiscoveryOnRestart is 0";
  // A result of -3 means that the thread is already running. The call still triggers a pass, which
  // the next wait depends on.
  EXPECT_EQ(targets.StartNTDscvr(set, &sockets, kMaskServer, 2), -3) << "a second start asks for a pass";
  ASSERT_TRUE(PassFinished(30000));

  std::vector<DomainTarget> domains = targets.Domains();
  ASSERT_EQ(domains.size(), 2u);
  // The rig's OTHERDOM matches the stored "otherdom", so the old row keeps its spelling and RIGDOM
  // is the one name appended.
  EXPECT_STREQ(domains[0].Name, "otherdom");
  EXPECT_STREQ(domains[1].Name, "RIGDOM");
  EXPECT_EQ(domains[1].Enabled, 1);
  EXPECT_NE(domains[1].Added, 0u);
  std::vector<IpNetTarget> nets = targets.IpNets();
  ASSERT_EQ(nets.size(), 2u) << "the computer that does not resolve is passed over";
  EXPECT_EQ(nets[1].Net, Address("127.0.0.1"));
  EXPECT_EQ(nets[1].Mask, Address("255.255.255.255"));
  // The files hold what memory holds.
  std::vector<IpNetTarget> file(kMaxIpNetTargets);
  // Reading returns the number of records, whereas WriteTargetTable returns their bytes.
  EXPECT_EQ(ReadTargetTable(kIpNetTable, file.data(), file.size() * sizeof(IpNetTarget)), 2);
  EXPECT_EQ(std::memcmp(&file[1], &nets[1], sizeof nets[1]), 0);
  IpMaskTarget masks[kMaxIpMaskTargets];
  ASSERT_EQ(ReadTargetTable(kIpMaskTable, masks, sizeof masks), 2);
  EXPECT_EQ(masks[0].Mask, Address("255.0.0.0"));  // enumerated in name order
  EXPECT_EQ(masks[0].Enabled, 0);
  EXPECT_EQ(masks[1].Enabled, 1);
  EXPECT_EQ(masks[1].FromUser, 1);

  // The new subnet got the announcement at once.
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval wait = {5, 0};
  ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
  uint8_t got[600];
  const int n = recv(s, reinterpret_cast<char*>(got), sizeof got, 0);
  const PacketBuffer& sent = set.Packets().front();
  ASSERT_EQ(n, int(sent.Used()));
  EXPECT_EQ(std::memcmp(got, sent.Data(), sent.Used()), 0);
  closesocket(s);

  // The broadcasts see the tables as the pass left them.
  beaconet::Targets().RefreshIpNets();
  // The qualified name reaches the engine's function, since plain Targets means the fixture here.
  // That object did not run the pass and gets both nets through RefreshIpNets.
  EXPECT_EQ(beaconet::Targets().IpNets().size(), 2u);
  targets.DeinitDscvrThread();
  EXPECT_FALSE(targets.ThreadRunning());
}

TEST_F(Targets, ThePeriodicPassComesAfterItsNumberOfTicks) {
  rig::TestNetwork net;
  SetDword(kNetworkSettings, "CacheFreq", 2);
  SetTargetsTick(300);
  IPSocketSet sockets;
  CTargetsNT targets;
  const DWORD start = GetTickCount();
  ASSERT_EQ(targets.StartNTDscvr(Announcement(), &sockets, kMaskQueryLow, 1), 0);
  ASSERT_TRUE(PassFinished(15000));
  // CacheFreq 2 at 300 ms per tick gives 600 ms; the limit of 500 leaves room for the coarse steps
  // of GetTickCount.
  EXPECT_GE(GetTickCount() - start, 500u) << "two ticks of 300 ms";
  // The flag must already be down when the event reports the end of the pass.
  EXPECT_FALSE(targets.IsNTSearchUp());
  targets.DeinitDscvrThread();
  EXPECT_FALSE(targets.ThreadRunning());

  // DiscoveryOnRestart with its default: a pass right after the start.
  ResetEvent(reload_);
  DeleteTree(kNetworkSettings);
  CTargetsNT again;
  ASSERT_EQ(again.StartNTDscvr(Announcement(), &sockets, kMaskServer, 1), 0);
  EXPECT_TRUE(PassFinished(15000));
  again.DeinitDscvrThread();
}

TEST_F(Targets, AStoppedPassEndsEarlyAndTheNextOneRuns) {
  rig::TestNetwork net;
  net.AddDomain("RIGDOM");
  net.AddComputer("LOCALHOST", "RIGDOM");
  UserMask("255.255.255.255", 1);
  const IpNetTarget distant = Net("10.99.0.0", "255.255.0.0");
  ASSERT_EQ(WriteTargetTable(kIpNetTable, &distant, sizeof distant, 1), 24);
  IPSocketSet sockets;
  CTargetsNT targets;
  ASSERT_EQ(targets.StartNTDscvr(Announcement(), &sockets, kMaskServer, 1), 0);
  // The pass is held at the mask table until the stop has been asked for.
  HANDLE held = CreateMutexA(nullptr, TRUE, "DS_IPMASKS_SYNC");
  ASSERT_NE(held, nullptr);
  // The mutex has to be owned before this request, or the pass could get through the mask table
  // before the stop.
  targets.RequestTargetsPass();
  const DWORD start = GetTickCount();
  while (!targets.IsNTSearchUp() && GetTickCount() - start < 10000) Sleep(20);
  ASSERT_TRUE(targets.IsNTSearchUp());
  // The flag shows that the pass has begun, not where it is; the pause gives it time to reach the
  // mutex.
  Sleep(300);
  // The stop must come before the release, or the pass would go on and derive 127.0.0.1. The
  // release has to be made by this thread, which owns the mutex.
  targets.StopNTDscvr();
  ReleaseMutex(held);
  CloseHandle(held);
  ASSERT_TRUE(PassFinished(15000));
  for (const IpNetTarget& n : targets.IpNets()) EXPECT_NE(n.Net, Address("127.0.0.1")) << "no computer after the stop";
  EXPECT_TRUE(targets.ThreadRunning()) << "a stopped pass leaves the thread waiting";
  ResetEvent(reload_);
  targets.RequestTargetsPass();
  ASSERT_TRUE(PassFinished(15000));
  bool found = false;
  for (const IpNetTarget& n : targets.IpNets()) found |= n.Net == Address("127.0.0.1");
  EXPECT_TRUE(found) << "the next pass runs whole";
  targets.DeinitDscvrThread();
}

TEST_F(Targets, APassStuckOnATableFileIsTakenDownWithoutHoldingTheTables) {
  rig::TestNetwork net;
  net.AddDomain("RIGDOM");
  DeleteTree(kNetworkSettings);  // a pass right after the start
  // Another process holds the domain table's file: the pass waits there.
  HANDLE held = CreateMutexA(nullptr, TRUE, "DS_DOMAINSTBL_SYNC");
  ASSERT_NE(held, nullptr);
  IPSocketSet sockets;
  CTargetsNT targets;
  ASSERT_EQ(targets.StartNTDscvr(Announcement(), &sockets, kMaskServer, 1), 0);
  const DWORD start = GetTickCount();
  while (!targets.IsNTSearchUp() && GetTickCount() - start < 10000) Sleep(20);
  ASSERT_TRUE(targets.IsNTSearchUp());
  Sleep(200);
  targets.StopNTDscvr();
  const DWORD down = GetTickCount();
  // The mutex stays owned until after the checks, so the shutdown has to finish while the pass
  // cannot get at the file.
  targets.DeinitDscvrThread();
  EXPECT_LT(GetTickCount() - down, 5000u) << "taken down within its bound";
  EXPECT_FALSE(targets.ThreadRunning());
  // This call would block if the thread had gone down holding the lock inside the object. The list
  // is empty because the pass did not get to read the domain file.
  EXPECT_TRUE(targets.Domains().empty()) << "the tables' lock is free";
  ReleaseMutex(held);
  CloseHandle(held);
  // The same object starts again afterwards.
  SetDword(kNetworkSettings, "DiscoveryOnRestart", 0);
  EXPECT_EQ(targets.InitDscvrThread(kMaskServer, 2), 0);
  targets.DeinitDscvrThread();
}

TEST_F(Targets, TheThreadRunsOnlyForComputersThatQueryOrServe) {
  struct Case {
    DWORD mask;
    DWORD on;  // -1: the value is missing
    DWORD bcast;
    BOOL enabled;
  };
  // QueryLow or Server is enough, while QueryHigh or Announce alone is not. A NWTargetsOn of 0 or
  // a BCastType of 0 switches discovery off even for a server.
  const Case cases[] = {{kMaskServer, DWORD(-1), 2, TRUE}, {kMaskQueryLow, 1, 1, TRUE}, {kMaskAnnounce, 1, 2, FALSE},
                        {kMaskQueryHigh, 1, 2, FALSE},    {kMaskServer, 0, 2, FALSE},   {kMaskServer, 1, 0, FALSE}};
  CTargetsNT targets;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    DeleteTree(kNetworkSettings);
    if (c.on != DWORD(-1)) SetDword(kNetworkSettings, "NWTargetsOn", c.on);
    Settings().BCastType = c.bcast;
    EXPECT_EQ(targets.IsTargetsDiscoveryEnabled(c.mask), c.enabled);
    DWORD stored = 99;
    ASSERT_TRUE(GetDword(kNetworkSettings, "NWTargetsOn", &stored)) << "written back when missing";
    EXPECT_EQ(stored, c.on == DWORD(-1) ? 1u : c.on);
  }
  // A mask without query or server bits starts a thread that ends by itself.
  Settings().BCastType = 2;
  IPSocketSet sockets;
  ASSERT_EQ(targets.StartNTDscvr(Announcement(), &sockets, kMaskAnnounce, 1), 0);
  // Thread may already be null, or its handle is signaled once the thread has ended; both count as
  // finished.
  ASSERT_TRUE(targets.Thread() == nullptr || WaitForSingleObject(targets.Thread(), 5000) == WAIT_OBJECT_0);
  EXPECT_EQ(targets.InitDscvrThread(kMaskServer, 2), 0) << "and may be started again";
  targets.DeinitDscvrThread();
}

TEST_F(Targets, MasksComeFromTheAdministratorThenFromEachAdapter) {
  UserMask("255.255.0.0", 1);
  UserMask("255.255.1bad", 1);  // not a mask: the administrator's list ends here
  UserMask("255.255.255.128", 1);
  // Names are quoted and may share one string, separated by a space. The literal's own final NUL
  // is counted by sizeof and completes the double NUL that ends a REG_MULTI_SZ value.
  const char route[] = "\"RigNic1\"\0\"RigNic2\" \"RigNic3\"\0";
  SetValue(kLinkage, "Route", REG_MULTI_SZ, route, sizeof route);
  const std::string nic1 = std::string(kServices) + "RigNic1\\Parameters\\Tcpip";
  const std::string nic2 = std::string(kServices) + "RigNic2\\Parameters\\Tcpip";
  const std::string nic3 = std::string(kServices) + "RigNic3\\Parameters\\Tcpip";
  SetDword(nic1.c_str(), "EnableDHCP", 0);
  const char fixed[] = "255.255.252.0\0";
  SetValue(nic1.c_str(), "SubnetMask", REG_MULTI_SZ, fixed, sizeof fixed);
  // With DHCP on, DhcpSubnetMask is the one that counts. SubnetMask holds a different mask so that
  // reading the wrong value would show in the table.
  SetDword(nic2.c_str(), "EnableDHCP", 1);
  SetString(nic2.c_str(), "SubnetMask", "255.255.255.0");
  SetString(nic2.c_str(), "DhcpSubnetMask", "255.255.255.240");
  SetString(nic3.c_str(), "SubnetMask", "255.255.255.0");  // neither fixed nor DHCP
  const IpNetTarget known = Net("10.99.0.0", "255.255.0.0");
  ASSERT_EQ(WriteTargetTable(kIpNetTable, &known, sizeof known, 1), 24);

  CTargetsNT targets;
  // The masks are collected inside this call, so they can be read right after it without waiting
  // for a pass.
  ASSERT_EQ(targets.InitDscvrThread(kMaskServer, 1), 0);
  const std::vector<IpMaskTarget> masks = targets.IpMasks();
  ASSERT_EQ(masks.size(), 3u);
  EXPECT_EQ(masks[0].Mask, Address("255.255.0.0"));
  EXPECT_EQ(masks[0].FromUser, 1);
  EXPECT_EQ(masks[1].Mask, Address("255.255.252.0"));
  EXPECT_EQ(masks[1].FromUser, 0);
  EXPECT_EQ(masks[2].Mask, Address("255.255.255.240"));
  EXPECT_EQ(targets.IpNets().size(), 1u) << "a table with nets is left as it is";
  targets.DeinitDscvrThread();

  // Masks already in the table are not collected again at the next start.
  UserMask("255.255.0.0", 0);
  CTargetsNT next;
  ASSERT_EQ(next.InitDscvrThread(kMaskServer, 1), 0);
  EXPECT_EQ(next.IpMasks().size(), 3u);
  EXPECT_EQ(next.IpMasks()[0].Enabled, 1);
  next.DeinitDscvrThread();
}

// The administrator's mask key missing is logged as an entry of kind 0 ("E").
TEST_F(Targets, AMissingMaskKeyIsLoggedAsAnErrorEntry) {
  const std::string log = LogToFile();
  CTargetsNT targets;
  ASSERT_EQ(targets.InitDscvrThread(kMaskServer, 1), 0);
  targets.DeinitDscvrThread();
  DeleteTree(kLogActivity);
  const std::string text = LogText(log);
  EXPECT_NE(text.find(std::string("      * E7215 Failed to open registry key ") + kUserMasks),
            std::string::npos)
      << text;
}

// A computer whose only network is another maker's: the provider list holds
// one network, and its name is not Microsoft's.
int g_networkOpens = 0;     // containers opened below a network
bool g_providersListed = false;

DWORD APIENTRY OtherMakersOpenEnum(DWORD, DWORD, DWORD, LPNETRESOURCEA container, LPHANDLE e) {
  if (container != nullptr) {
    if (container->dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK) ++g_networkOpens;
    return ERROR_NO_NETWORK;
  }
  g_providersListed = false;
  *e = reinterpret_cast<HANDLE>(0x7221);
  return NO_ERROR;
}
DWORD APIENTRY OtherMakersEnumResource(HANDLE, LPDWORD count, LPVOID buffer, LPDWORD size) {
  if (g_providersListed) return ERROR_NO_MORE_ITEMS;
  static const char kName[] = "NetWare Network";
  if (*size < sizeof(NETRESOURCEA) + sizeof kName) {
    *size = sizeof(NETRESOURCEA) + sizeof kName;
    return ERROR_MORE_DATA;
  }
  auto* r = static_cast<NETRESOURCEA*>(buffer);
  *r = NETRESOURCEA{};
  char* name = reinterpret_cast<char*>(r + 1);
  std::memcpy(name, kName, sizeof kName);
  r->dwScope = RESOURCE_GLOBALNET;
  r->dwType = RESOURCETYPE_ANY;
  r->dwDisplayType = RESOURCEDISPLAYTYPE_NETWORK;
  r->dwUsage = RESOURCEUSAGE_CONTAINER;
  r->lpRemoteName = name;
  r->lpProvider = name;
  *count = 1;
  g_providersListed = true;
  return NO_ERROR;
}
DWORD APIENTRY OtherMakersCloseEnum(HANDLE) { return NO_ERROR; }

TEST_F(Targets, AComputerWithoutTheMicrosoftNetworkLogsItAndAddsNoDomain) {
  const std::string log = LogToFile();
  const DomainTarget known = Domain("KNOWNDOM");
  ASSERT_EQ(WriteTargetTable(kDomainTable, &known, sizeof known, 1), 80);
  DeleteTree(kNetworkSettings);  // a pass right after the start
  void* open = ReplaceImport("mpr.dll", "WNetOpenEnumA", reinterpret_cast<void*>(OtherMakersOpenEnum));
  void* enumerate = ReplaceImport("mpr.dll", "WNetEnumResourceA", reinterpret_cast<void*>(OtherMakersEnumResource));
  void* close = ReplaceImport("mpr.dll", "WNetCloseEnum", reinterpret_cast<void*>(OtherMakersCloseEnum));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(enumerate, nullptr);
  ASSERT_NE(close, nullptr);
  g_networkOpens = 0;
  IPSocketSet sockets;
  CTargetsNT targets;
  ASSERT_EQ(targets.StartNTDscvr(Announcement(), &sockets, kMaskServer, 1), 0);
  const bool finished = PassFinished(30000);
  targets.DeinitDscvrThread();
  ReplaceImport("mpr.dll", "WNetOpenEnumA", open);
  ReplaceImport("mpr.dll", "WNetEnumResourceA", enumerate);
  ReplaceImport("mpr.dll", "WNetCloseEnum", close);
  DeleteTree(kLogActivity);
  ASSERT_TRUE(finished);

  EXPECT_EQ(g_networkOpens, 0) << "another maker's network is not walked";
  std::vector<DomainTarget> table(kMaxDomainTargets);
  ASSERT_EQ(ReadTargetTable(kDomainTable, table.data(), table.size() * sizeof(DomainTarget)), 1);
  EXPECT_STREQ(table[0].Name, "KNOWNDOM");
  const std::string text = LogText(log);
  EXPECT_NE(text.find("      * E7221 Microsoft Network is not found. (EC="), std::string::npos) << text;
}

TEST_F(Targets, AnEmptyDomainTableStartsWithTheComputersOwnDomain) {
  char domain[64] = {};
  DWORD size = sizeof domain;
  if (!GetNTDomainName(nullptr, domain, &size) || domain[0] == '\0') GTEST_SKIP() << "no domain here";
  Settings().BCastType = 1;
  CTargetsNT targets;
  ASSERT_EQ(targets.InitDscvrThread(kMaskServer, 1), 0);
  std::vector<DomainTarget> table(kMaxDomainTargets);
  ASSERT_EQ(ReadTargetTable(kDomainTable, table.data(), table.size() * sizeof(DomainTarget)), 1);
  // The table takes the first 15 characters, the length limit of a NetBIOS name.
  EXPECT_STREQ(table[0].Name, std::string(domain).substr(0, 15).c_str());
  targets.DeinitDscvrThread();
  // A table that holds domains is left as it is.
  const DomainTarget other = Domain("ELSEWHERE");
  ASSERT_EQ(WriteTargetTable(kDomainTable, &other, sizeof other, 1), 80);
  CTargetsNT again;
  ASSERT_EQ(again.InitDscvrThread(kMaskServer, 1), 0);
  // The write above replaced the earlier row, so a single ELSEWHERE shows that the computer's own
  // domain was not added to a filled table.
  ASSERT_EQ(again.Domains().size(), 1u);
  EXPECT_STREQ(again.Domains()[0].Name, "ELSEWHERE");
  again.DeinitDscvrThread();
}

}  // namespace
