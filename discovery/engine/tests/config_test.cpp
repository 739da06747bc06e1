// Product configuration data inside the engine (linked statically): the
// configuration packets built from ProductsConfigInfo, and received items
// stored under their sender's products, through the dispatcher as the
// receivers reach it. Runs in a prefix of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "config_packet.h"
#include "engine.h"
#include "packet_set.h"
#include "receivers.h"
#include "registry_fixture.h"
#include "replies.h"

using namespace beaconet;
using namespace beaconet_test;

namespace {

// Each product is a subkey named by its code in decimal, such as "27", with its data in binary
// values named Slot_1, Slot_2 and so on.
constexpr char kConfig[] = "SOFTWARE\\Quillmarch\\TidewellXT\\ProductsConfigInfo";

class Library : public ::testing::Environment {
 public:
  // The engine is linked into the test executable and has no module of its own, so it gets the
  // handle of the executable.
  void SetUp() override { AttachLibrary(GetModuleHandleA(nullptr)); }
};
// The variable exists for its initializer, which registers the environment before main runs the
// tests. Googletest takes ownership of the object, so nothing here deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Library);

// The values wrap at 256: Bytes(3, 1) gives 1, 14, 27. Two seeds differ at every index, so data
// stored under the wrong slot do not compare equal.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13);
  return v;
}

void PutSlot(const std::string& key, const char* name, const std::vector<uint8_t>& data) {
  SetValue(key.c_str(), name, REG_BINARY, data.data(), DWORD(data.size()));
}

// The value's bytes, or nothing with found false.
std::vector<uint8_t> GetSlot(const std::string& key, const char* name, bool* found) {
  // Room for more than the 450 bytes a slot may hold. A value over 600 bytes would make the query
  // fail and be reported as not found.
  std::vector<uint8_t> v(600);
  HKEY k = nullptr;
  *found = false;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != 0) return {};
  DWORD size = DWORD(v.size());
  *found = RegQueryValueExA(k, name, nullptr, nullptr, v.data(), &size) == 0;
  RegCloseKey(k);
  // The query has set size to the value's real length. Cutting the vector to it lets a plain ==
  // check length and content together.
  v.resize(*found ? size : 0);
  return v;
}

// Names come back in the registry's enumeration order, unsorted, and the callers compare that
// order exactly. A key that cannot be opened gives an empty list, the same as a key without
// values.
std::vector<std::string> ValueNames(const std::string& key) {
  std::vector<std::string> names;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != 0) return names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // RegEnumValueA overwrites size with the length of the name it returned, so the full buffer
    // size has to be set again in every round.
    DWORD size = sizeof name;
    if (RegEnumValueA(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    names.push_back(name);
  }
  RegCloseKey(k);
  return names;
}

// The address is the same value Deliver passes beside the packet, so header and transport name one
// sender.
HeaderFields PeerHeader(const char* sender, int8_t command = CmdConfigInfo) {
  HeaderFields h;
  h.command = command;
  h.senderName = sender;
  h.serverProductCode = 24;
  h.senderAddress = 0x0900000A;
  h.senderDomain = "RIGDOM";
  return h;
}

ConfigSlot Slot(uint32_t code, uint32_t n, const std::vector<uint8_t>& data) {
  ConfigSlot s;
  s.productCode = code;
  s.slotNumber = n;
  s.data = data;
  return s;
}

// A peer's announcement of its products (first packet of a new set).
std::vector<PacketBuffer> Announcement(const char* sender, std::vector<uint32_t> codes, uint32_t version = 1) {
  std::vector<DescriptorBytes> d;
  for (uint32_t c : codes) {
    DescriptorBytes b = Descriptor(c, kMaskServer);
    // The version goes in before the sealing call, so the sealed descriptor already holds it. A
    // different version gives packets with other bytes for the same product codes, which the tests
    // use to make a new set.
    StoreLe16(b.data() + 8, uint16_t(version));
    SealDescriptor(b.data());
    d.push_back(b);
  }
  return PackAnnouncement(PeerHeader(sender, CmdAnnounce), d);
}

// Enters where the receivers do, so the dispatcher picks the handler by the packet's command. A
// result of 1 means handled, which includes packets from which nothing was stored.
int Deliver(const PacketBuffer& p) { return UpdateServer(p.Data(), p.Used(), kViaUdp, 0x0900000A); }

void ByeBye(const char* sender) {
  for (const PacketBuffer& p : PackAnnouncement(PeerHeader(sender, CmdByeBye), {})) Deliver(p);
}

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(const std::string& path) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != 0) return false;
  RegCloseKey(k);
  return true;
}

class Config : public RegistryFixture {
 protected:
  // The dispatcher and the configuration set are shared by the whole process. Masks, own name,
  // table and packets are therefore set again before each test, since tests such as
  // WhatIsNotStored change the mask and leave packets or entries behind.
  void SetUp() override {
    RegistryFixture::SetUp();
    BuildCrcTable();
    DeleteTree(kConfig);
    ClearDiscoveryTable();
    EngineDispatcher().SetOwnName(g_state.computerName);
    EngineDispatcher().SetLocalMask(kMaskServer | kMaskQueryLow);
    ConfigSet().LocalMask = kMaskServer | kMaskQueryLow;
    ConfigSet().ClearPackets();
  }
  void TearDown() override { ClearDiscoveryTable(); }
  // The product part is the name the engine gives the key, not the code: "Tidewell" for 24 and
  // "TidewellKLV" for 27.
  static std::string Peer(const char* sender, const char* product) {
    return std::string(kTable) + "\\" + sender + "\\" + product;
  }
};

// Building

TEST_F(Config, PacketsFromTheStoredSlotsOfEveryProduct) {
  const std::string klv = std::string(kConfig) + "\\27";
  PutSlot(klv, "Slot_1", Bytes(450, 1));
  PutSlot(klv, "Slot_2", Bytes(100, 2));
  SetDword(klv.c_str(), "Size", 550);
  PutSlot(std::string(kConfig) + "\\40", "Slot_12", Bytes(20, 3));
  // Not published: a slot over 450 bytes takes its whole product along, and
  // a key that names no product is passed over.
  PutSlot(std::string(kConfig) + "\\41", "Slot_1", Bytes(10, 4));
  PutSlot(std::string(kConfig) + "\\41", "Slot_2", Bytes(451, 5));
  PutSlot(std::string(kConfig) + "\\none", "Slot_1", Bytes(10, 6));

  // The result is not the number of slots published. Three slots go out in two packets, while 4
  // matches the number of subkeys under kConfig, including the two that contribute nothing.
  EXPECT_EQ(BuildConfigList(CmdConfigInfo, "SELF", "RIGDOM", 24, 1), 4);
  // A copy of the list, so the references taken below stay valid when the later build empties the
  // set.
  const std::list<PacketBuffer> packets = ConfigSet().Packets();
  ASSERT_EQ(packets.size(), 2u);
  const PacketBuffer& first = packets.front();
  const PacketBuffer& second = packets.back();
  // 50 bytes of header, 12 in front of the data and 450 of data make 512. Slot_2 would bring
  // another 112, so it opens the second packet, which Slot_12 of product 40 then shares.
  EXPECT_EQ(first.Used(), 512u);
  // A negated command marks the first packet of a set; the following ones carry it positive. The
  // receiving side needs this to tell a new set from a continuation.
  EXPECT_EQ(int8_t(first.Data()[kOffCommand]), -CmdConfigInfo);
  EXPECT_EQ(int8_t(second.Data()[kOffCommand]), CmdConfigInfo);
  EXPECT_STREQ(reinterpret_cast<const char*>(second.Data() + kOffSenderDomain), "RIGDOM");
  CProdConfigPacket items;
  ASSERT_TRUE(items.BuildCFGList(second.Data(), second.Used()));
  ASSERT_EQ(items.Items().size(), 2u);
  EXPECT_EQ(items.Items()[0].ProductCode, 27u);
  EXPECT_EQ(items.Items()[0].SlotNumber, 2u);
  EXPECT_EQ(items.Items()[1].ProductCode, 40u);
  EXPECT_EQ(items.Items()[1].SlotNumber, 12u) << "published as slot 12, not as the first slot";
  EXPECT_EQ(std::memcmp(items.Items()[1].Data, Bytes(20, 3).data(), 20), 0);

  // Bye-bye and query carry no configuration.
  EXPECT_EQ(BuildConfigList(CmdByeBye, "SELF", "", 24, 5), 0);
  // The two packets of the build above must be gone too, or they would still be there to send.
  EXPECT_EQ(ConfigSet().PacketCount(), 0u);
}

TEST_F(Config, NoProductsGiveOneEmptyPacketAndNoKeyNone) {
  // SetUp has deleted the key, and a missing key gives -1 and no packet. An existing key without
  // products gives 0 and one packet of just a header, which makes receivers drop the slots they
  // hold for this sender.
  EXPECT_EQ(BuildConfigList(CmdConfigInfo, "SELF", "", 24, 1), -1);
  EXPECT_EQ(ConfigSet().PacketCount(), 0u);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kConfig, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegCloseKey(k);
  EXPECT_EQ(BuildConfigList(CmdConfigInfo, "SELF", "", 24, 1), 0);
  const std::list<PacketBuffer> packets = ConfigSet().Packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets.front().Used(), kHeaderSize);
  EXPECT_EQ(LoadLe16(packets.front().Data() + kOffRecordCount), 0u);
  EXPECT_EQ(int8_t(packets.front().Data()[kOffCommand]), -CmdConfigInfo);
}

// Storing

TEST_F(Config, ReceivedItemsAreStoredUnderTheSendersAnnouncedProducts) {
  // The announcement has to come first: it creates the sender's product keys, and configuration
  // items are stored under existing ones.
  for (const PacketBuffer& p : Announcement("PEER", {24})) ASSERT_EQ(Deliver(p), 1);
  const std::vector<PacketBuffer> config = PackConfigList(
      PeerHeader("PEER"), {Slot(24, 1, Bytes(30, 7)), Slot(24, 12, Bytes(5, 8)), Slot(27, 1, Bytes(8, 9))});
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(Deliver(config[0]), 1);
  bool found = false;
  EXPECT_EQ(GetSlot(Peer("PEER", "Tidewell"), "Slot_1", &found), Bytes(30, 7));
  EXPECT_TRUE(found);
  EXPECT_EQ(GetSlot(Peer("PEER", "Tidewell"), "Slot_12", &found), Bytes(5, 8));
  EXPECT_FALSE(KeyExists(Peer("PEER", "TidewellKLV"))) << "a product the sender did not announce";

  // A new set replaces the product's slots; its later packets add to them.
  const std::vector<PacketBuffer> next = PackConfigList(
      PeerHeader("PEER"), {Slot(24, 3, Bytes(450, 1)), Slot(24, 4, Bytes(450, 2))});
  // Each 450-byte slot fills a packet of 512 bytes. The first packet clears Slot_1 and Slot_12 and
  // stores Slot_3, the second adds Slot_4, so they must be delivered in this order.
  ASSERT_EQ(next.size(), 2u);
  for (const PacketBuffer& p : next) EXPECT_EQ(Deliver(p), 1);
  EXPECT_EQ(ValueNames(Peer("PEER", "Tidewell")), (std::vector<std::string>{"ProductInfo", "Slot_3", "Slot_4"}));

  // An empty set from the sender removes every slot of its products.
  const std::vector<PacketBuffer> none = PackConfigList(PeerHeader("PEER"), {});
  EXPECT_EQ(Deliver(none[0]), 1);
  EXPECT_EQ(ValueNames(Peer("PEER", "Tidewell")), (std::vector<std::string>{"ProductInfo"}));
}

TEST_F(Config, ARepeatedPacketIsIgnoredUntilItsSendersEntryWasRebuilt) {
  for (const PacketBuffer& p : Announcement("PEER", {24})) ASSERT_EQ(Deliver(p), 1);
  const std::vector<PacketBuffer> config = PackConfigList(PeerHeader("PEER"), {Slot(24, 1, Bytes(30, 7))});
  ASSERT_EQ(Deliver(config[0]), 1);
  const std::string product = Peer("PEER", "Tidewell");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, product.c_str(), 0, KEY_ALL_ACCESS, &k), 0);
  // Removed behind the engine's back, so that storing the repeated packet a second time would
  // show.
  RegDeleteValueA(k, "Slot_1");
  RegCloseKey(k);
  EXPECT_EQ(Deliver(config[0]), 1) << "a duplicate is handled";
  bool found = true;
  GetSlot(product, "Slot_1", &found);
  EXPECT_FALSE(found) << "and not stored again";

  // The sender leaves and comes back with the same products and the same
  // configuration: its entry was rebuilt, so the data must be there again.
  ByeBye("PEER");
  EXPECT_FALSE(KeyExists(product));
  for (const PacketBuffer& p : Announcement("PEER", {24})) ASSERT_EQ(Deliver(p), 1);
  EXPECT_EQ(Deliver(config[0]), 1);
  EXPECT_EQ(GetSlot(product, "Slot_1", &found), Bytes(30, 7));

  // A new announcement set (other products) rebuilds the entry as well.
  for (const PacketBuffer& p : Announcement("PEER", {24}, 2)) ASSERT_EQ(Deliver(p), 1);
  EXPECT_EQ(Deliver(config[0]), 1);
  EXPECT_EQ(GetSlot(product, "Slot_1", &found), Bytes(30, 7));
}

// A peer cannot grow one product key without limit: slots beyond the bound
// are not stored, and the log says so.
TEST_F(Config, SlotsBeyondTheBoundAreNotStoredAndWarned) {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  const std::string log = std::string(base) + "beaconet-config-limit.log";
  // The log is searched from its start, so lines of an earlier run must not be in it.
  DeleteFileA(log.c_str());
  SetDword(kLogActivity, "LogLevel", 2);
  SetDword(kLogActivity, "UseEventNTLog", 0);
  SetString(kLogActivity, "LogFileName", log);
  for (const PacketBuffer& p : Announcement("PEER", {24})) ASSERT_EQ(Deliver(p), 1);
  // The bound itself, one above it, and a number beyond the signed 32-bit range: 4000000000 read
  // as signed is -294967296 and would pass a signed comparison with the bound.
  const std::vector<PacketBuffer> config = PackConfigList(
      PeerHeader("PEER"), {Slot(24, kMaxStoredSlot, Bytes(4, 1)), Slot(24, kMaxStoredSlot + 1, Bytes(4, 2)),
                           Slot(24, 4000000000u, Bytes(4, 3))});
  ASSERT_EQ(Deliver(config[0]), 1);
  EXPECT_EQ(ValueNames(Peer("PEER", "Tidewell")), (std::vector<std::string>{"ProductInfo", "Slot_1024"}));
  // Sharing for writing lets the open succeed even while another handle has the log open for
  // writing.
  HANDLE f = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  char text[1024] = {};
  DWORD n = 0;
  if (f != INVALID_HANDLE_VALUE) {
    ReadFile(f, text, sizeof text - 1, &n, nullptr);
    CloseHandle(f);
  }
  // If the log could not be opened, n is still 0 and the text is empty, so the search below fails
  // instead of reading stray bytes.
  const std::string lines(text, n);
  EXPECT_NE(lines.find("E7241 Limit of 1024 Slot values reached for PEER, product 24; the rest is not stored.\r\n"),
            std::string::npos)
      << lines;
  // The second search starts four characters after the first hit, just past that number. Two slots
  // were refused, but they came in one packet and share one line.
  EXPECT_EQ(lines.find("7241", lines.find("7241") + 4), std::string::npos) << "one line for the one packet";
  DeleteTree(kLogActivity);
}

// One peer's data are bounded over all its products, not only per product,
// and the computer's own data are stored whole however many slots they have.
TEST_F(Config, WhatOneSenderMayStoreIsBoundedAndTheComputersOwnIsWhole) {
  char base[MAX_PATH];
  GetTempPathA(sizeof base, base);
  const std::string log = std::string(base) + "beaconet-config-sender.log";
  DeleteFileA(log.c_str());
  SetDword(kLogActivity, "LogLevel", 2);
  SetDword(kLogActivity, "UseEventNTLog", 0);
  SetString(kLogActivity, "LogFileName", log);
  auto slotsOf = [](const std::string& key) {
    size_t n = 0;
    for (const std::string& name : ValueNames(key)) n += name.rfind("Slot_", 0) == 0 ? 1 : 0;
    return n;
  };

  // 3 products of 400 slots each: 1200 values, more than one sender may store.
  for (const PacketBuffer& p : Announcement("PEER", {24, 25, 27})) ASSERT_EQ(Deliver(p), 1);
  std::vector<ConfigSlot> slots;
  for (uint32_t code : {24u, 25u, 27u})
    for (uint32_t n = 1; n <= 400; ++n) slots.push_back(Slot(code, n, Bytes(1, uint8_t(n))));
  for (const PacketBuffer& p : PackConfigList(PeerHeader("PEER"), slots)) ASSERT_EQ(Deliver(p), 1);
  const size_t stored = slotsOf(Peer("PEER", "Tidewell")) + slotsOf(Peer("PEER", "TidewellExchange")) +
                        slotsOf(Peer("PEER", "TidewellKLV"));
  EXPECT_EQ(stored, SlotLedger::kMaxSenderSlots);
  EXPECT_EQ(slotsOf(Peer("PEER", "TidewellKLV")), SlotLedger::kMaxSenderSlots - 800);
  // Another peer has its own share.
  for (const PacketBuffer& p : Announcement("PEER2", {24})) ASSERT_EQ(Deliver(p), 1);
  for (const PacketBuffer& p : PackConfigList(PeerHeader("PEER2"), {Slot(24, 1, Bytes(8, 1))})) ASSERT_EQ(Deliver(p), 1);
  EXPECT_EQ(slotsOf(Peer("PEER2", "Tidewell")), 1u);
  // A new set of the first peer replaces its data and so makes room.
  for (const PacketBuffer& p : Announcement("PEER", {24, 25, 27}, 2)) ASSERT_EQ(Deliver(p), 1);
  std::vector<ConfigSlot> fewer;
  for (uint32_t n = 1; n <= 300; ++n) fewer.push_back(Slot(27, n, Bytes(1, 7)));
  for (const PacketBuffer& p : PackConfigList(PeerHeader("PEER"), fewer)) ASSERT_EQ(Deliver(p), 1);
  EXPECT_EQ(slotsOf(Peer("PEER", "TidewellKLV")), 300u);

  // The computer's own product with more slots than any peer may store.
  const char* self = g_state.computerName;
  ASSERT_NE(self[0], '\0');
  for (const PacketBuffer& p : Announcement(self, {24})) UpdateProduct(p.Data(), p.Used(), 1);
  const std::string own = std::string(kConfig) + "\\24";
  const uint32_t kOwnSlots = kMaxStoredSlot + 6;
  for (uint32_t n = 1; n <= kOwnSlots; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "Slot_%u", n);
    PutSlot(own, name, Bytes(4, uint8_t(n)));
  }
  ASSERT_EQ(BuildConfigList(CmdConfigInfo, self, "RIGDOM", 24, 1), 1);
  SetLocalConfigInfo(ConfigSet(), ConfigSet().PacketCount());
  EXPECT_EQ(slotsOf(Peer(self, "Tidewell")), size_t(kOwnSlots)) << "kept whole";

  HANDLE f = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  char text[2048] = {};
  DWORD n = 0;
  if (f != INVALID_HANDLE_VALUE) {
    ReadFile(f, text, sizeof text - 1, &n, nullptr);
    CloseHandle(f);
  }
  const std::string lines(text, n);
  EXPECT_NE(lines.find("E7241 Limit of 1024 Slot values of one server reached for PEER; the rest is not stored.\r\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("7241", lines.find("7241") + 4), std::string::npos) << "one line for the flood: " << lines;
  DeleteTree(kLogActivity);
  DeleteTree(own.c_str());
}

// What all peers together may store: a peer that comes when the table's
// share is taken stores nothing new; one that leaves gives its share back.
TEST_F(Config, WhatTheWholeTableMayHoldIsBounded) {
  const size_t peers = SlotLedger::kMaxTableSlots / SlotLedger::kMaxSenderSlots;
  auto fill = [](const char* name) {
    for (const PacketBuffer& p : Announcement(name, {24})) ASSERT_EQ(Deliver(p), 1);
    std::vector<ConfigSlot> slots;
    for (uint32_t n = 1; n <= SlotLedger::kMaxSenderSlots; ++n) slots.push_back(Slot(24, n, Bytes(1, 1)));
    for (const PacketBuffer& p : PackConfigList(PeerHeader(name), slots)) ASSERT_EQ(Deliver(p), 1);
  };
  for (size_t i = 0; i < peers; ++i) fill(("P" + std::to_string(i)).c_str());
  EXPECT_EQ(ValueNames(Peer("P0", "Tidewell")).size(), SlotLedger::kMaxSenderSlots + 1) << "with its ProductInfo";
  for (const PacketBuffer& p : Announcement("LATE", {24})) ASSERT_EQ(Deliver(p), 1);
  const std::vector<PacketBuffer> late = PackConfigList(PeerHeader("LATE"), {Slot(24, 1, Bytes(8, 2))});
  EXPECT_EQ(Deliver(late[0]), 1);
  EXPECT_EQ(ValueNames(Peer("LATE", "Tidewell")), (std::vector<std::string>{"ProductInfo"})) << "the table is full";
  ByeBye("P3");
  EXPECT_EQ(Deliver(late[0]), 1);
  bool found = false;
  EXPECT_EQ(GetSlot(Peer("LATE", "Tidewell"), "Slot_1", &found), Bytes(8, 2)) << "room after a peer left";
}

TEST_F(Config, APacketBeforeItsSendersAnnouncementIsStoredWhenItComesAgain) {
  const std::vector<PacketBuffer> config = PackConfigList(PeerHeader("LATE"), {Slot(24, 1, Bytes(12, 4))});
  // The refusal must not leave the packet remembered as a duplicate, or the same bytes would be
  // ignored once the sender has announced itself.
  EXPECT_EQ(UpdateConfig(config[0].Data(), config[0].Used(), 1), 0) << "no entry for the sender yet";
  EXPECT_FALSE(KeyExists(std::string(kTable) + "\\LATE"));
  for (const PacketBuffer& p : Announcement("LATE", {24})) ASSERT_EQ(Deliver(p), 1);
  EXPECT_EQ(Deliver(config[0]), 1);
  bool found = false;
  EXPECT_EQ(GetSlot(Peer("LATE", "Tidewell"), "Slot_1", &found), Bytes(12, 4));
}

TEST_F(Config, WhatIsNotStored) {
  for (const PacketBuffer& p : Announcement("PEER", {24})) ASSERT_EQ(Deliver(p), 1);
  const std::vector<PacketBuffer> config = PackConfigList(PeerHeader("PEER"), {Slot(24, 1, Bytes(30, 7))});
  struct Case {
    const char* what;
    int operation;
    DWORD mask;
    int result;
  };
  // The result is 1 in every case although nothing is stored: the packet counts as handled. The
  // third case uses operation 1, which would store, so the mask alone prevents it.
  const Case cases[] = {{"operation 0", 0, kMaskServer, 1},
                        {"operation 2", 2, kMaskServer, 1},
                        {"an announce-only computer keeps no table", 1, kMaskAnnounce, 1}};
  for (const Case& c : cases) {
    ConfigSet().LocalMask = c.mask;
    EXPECT_EQ(UpdateConfig(config[0].Data(), config[0].Used(), c.operation), c.result) << c.what;
    bool found = true;
    GetSlot(Peer("PEER", "Tidewell"), "Slot_1", &found);
    EXPECT_FALSE(found) << c.what;
  }
  // Back to a mask that keeps a table, so the two refusals below come from the packets themselves.
  ConfigSet().LocalMask = kMaskServer;
  std::vector<PacketBuffer> nameless = PackConfigList(PeerHeader(""), {Slot(24, 1, Bytes(30, 7))});
  EXPECT_EQ(UpdateConfig(nameless[0].Data(), nameless[0].Used(), 1), 0);
  EXPECT_EQ(UpdateConfig(config[0].Data(), 20, 1), 0) << "shorter than a header";
}

TEST_F(Config, TheComputersOwnDataAppearInItsOwnTable) {
  const char* self = g_state.computerName;
  ASSERT_NE(self[0], '\0');
  // Applied directly to the table to give this computer an entry of its own, which its
  // configuration data need just as a peer's do.
  for (const PacketBuffer& p : Announcement(self, {24})) UpdateProduct(p.Data(), p.Used(), 1);
  PutSlot(std::string(kConfig) + "\\24", "Slot_1", Bytes(40, 5));
  ASSERT_EQ(BuildConfigList(CmdConfigInfo, self, "RIGDOM", 24, 1), 1);
  SetLocalConfigInfo(ConfigSet(), ConfigSet().PacketCount());
  bool found = false;
  EXPECT_EQ(GetSlot(Peer(self, "Tidewell"), "Slot_1", &found), Bytes(40, 5));
}

TEST_F(Config, DeletingSlotsLeavesEveryOtherValue) {
  const std::string key = Peer("PEER", "Tidewell");
  for (const char* name : {"Slot_1", "Slot_2", "Slot_30", "OldSlot_4", "Size"}) PutSlot(key, name, Bytes(3, 1));
  PutDescriptor(key.c_str(), "ProductInfo", 24, kMaskServer);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k), 0);
  // The four are Slot_1, Slot_2, Slot_30 and OldSlot_4, so the match is not limited to names that
  // begin with "Slot_". The key handle stays with the caller, who closes it.
  EXPECT_EQ(DeleteProductSlots(k), 4);
  RegCloseKey(k);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"ProductInfo", "Size"}));
}

}  // namespace
