// Configuration packets and network-target tables without Windows: packing and
// splitting the items, slot names, the table header and the merges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config_packet.h"
#include "product.h"
#include "target_tables.h"

using namespace beaconet;

namespace {

// Checks the byte layouts of configuration packets and target tables with small literal inputs.
// Slots go through PackConfigList into packets of at most 512 bytes and come back through
// CProdConfigPacket, so both directions are held to the same offsets. The fixture builds the CRC
// table before a packet is packed. The merges, header functions and text parsers are called
// directly and share no state between tests.
class ConfigPackets : public ::testing::Test {
 protected:
  void SetUp() override { BuildCrcTable(); }
  static HeaderFields Header() {
    HeaderFields h;
    h.command = CmdConfigInfo;
    h.senderName = "SERVER1";
    h.serverProductCode = 24;
    h.senderAddress = 0x0100000A;
    h.senderDomain = "WORKGROUP";
    return h;
  }
  static ConfigSlot Slot(uint32_t code, uint32_t n, size_t length, uint8_t fill) {
    ConfigSlot s;
    s.productCode = code;
    s.slotNumber = n;
    s.data.assign(length, fill);
    return s;
  }
};

TEST_F(ConfigPackets, ItemsFillPacketsInOrderWithOneNegativeFirstPacketAndAChainedCrc) {
  // 450 bytes fill the first packet to 512; the 100-byte slot and a third
  // product's items go on in the second packet while they fit.
  const std::vector<ConfigSlot> slots = {Slot(27, 1, 450, 0xA1), Slot(27, 2, 100, 0xA2), Slot(40, 1, 200, 0xB1),
                                         Slot(40, 2, 150, 0xB2)};
  const std::vector<PacketBuffer> p = PackConfigList(Header(), slots);
  ASSERT_EQ(p.size(), 3u);
  struct Expect {
    uint32_t used;
    uint16_t records;
    int8_t command;
  };
  // An item takes a 12-byte head plus its data, so after the 50-byte header 450 data bytes give
  // exactly 512. The second packet reaches 50 + 112 + 212 = 374; the last item's 162 bytes would
  // make 536, so it opens a third packet.
  const Expect expected[] = {{512, 1, -CmdConfigInfo}, {50 + 112 + 212, 2, CmdConfigInfo}, {50 + 162, 1, CmdConfigInfo}};
  uint32_t previousCrc = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p[i].Used(), expected[i].used);
    EXPECT_EQ(LoadLe16(p[i].Data() + kOffRecordCount), expected[i].records);
    EXPECT_EQ(int8_t(p[i].Data()[kOffCommand]), expected[i].command);
    EXPECT_STREQ(reinterpret_cast<const char*>(p[i].Data() + kOffSenderName), "SERVER1");
    EXPECT_EQ(LoadLe32(p[i].Data() + kOffServerProductCode), 24u);
    // The CRC is taken with the previous packet's CRC (0 for the first) in the field.
    uint8_t copy[kPacketSize];
    std::memcpy(copy, p[i].Data(), p[i].Used());
    StoreLe32(copy + kOffPacketCrc, previousCrc);
    const uint32_t crc = LoadLe32(p[i].Data() + kOffPacketCrc);
    EXPECT_EQ(crc, CalcCrc32(p[i].Used(), copy));
    previousCrc = crc;
  }
  CProdConfigPacket second;
  ASSERT_TRUE(second.BuildCFGList(p[1].Data(), p[1].Used()));
  ASSERT_EQ(second.Items().size(), 2u);
  EXPECT_EQ(second.Items()[0].ProductCode, 27u);
  EXPECT_EQ(second.Items()[0].SlotNumber, 2u);
  EXPECT_EQ(second.Items()[0].DataLength, 100u);
  EXPECT_EQ(second.Items()[0].Data[99], 0xA2);
  EXPECT_EQ(second.Items()[1].ProductCode, 40u);
  EXPECT_EQ(second.Items()[1].Data[0], 0xB1);
}

TEST_F(ConfigPackets, NoSlotsStillGiveOneEmptyFirstPacketAndOversizedSlotsAreLeftOut) {
  // 451 data bytes would need 50 + 12 + 451 = 513 bytes, one more than a packet holds. Such a slot
  // is dropped rather than split, which leaves the same header-only packet as an empty list.
  for (const std::vector<ConfigSlot>& slots : {std::vector<ConfigSlot>{}, std::vector<ConfigSlot>{Slot(27, 1, 451, 1)}}) {
    const std::vector<PacketBuffer> p = PackConfigList(Header(), slots);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].Used(), kHeaderSize);
    EXPECT_EQ(LoadLe16(p[0].Data() + kOffRecordCount), 0u);
    EXPECT_EQ(int8_t(p[0].Data()[kOffCommand]), -CmdConfigInfo);
  }
}

TEST_F(ConfigPackets, SplittingStopsAtAnItemThatReachesPastTheBytes) {
  std::vector<PacketBuffer> p = PackConfigList(Header(), {Slot(27, 12, 10, 7), Slot(27, 13, 20, 8)});
  ASSERT_EQ(p.size(), 1u);
  const uint32_t whole = p[0].Used();
  struct Case {
    uint32_t length;
    size_t items;
  };
  // Whole; the second item one byte short; only the first head and data; a
  // partial head; the header alone.
  const Case cases[] = {{whole, 2}, {whole - 1, 1}, {50 + 22, 1}, {50 + 22 + 11, 1}, {50, 0}, {10, 0}};
  // The whole packet is 50 + 22 + 32 = 104 bytes. At 50 + 22 + 11 the second head lacks the last
  // byte of its length field. A length of 10 does not even cover the header, yet the call returns
  // true with no items.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    CProdConfigPacket items;
    ASSERT_TRUE(items.BuildCFGList(p[0].Data(), c.length));
    ASSERT_EQ(items.Items().size(), c.items);
    if (c.items > 0) {
      EXPECT_EQ(items.Items()[0].SlotNumber, 12u);
      // Data points into the caller's packet, at header 50 plus head 12, and is not a copy. The
      // buffer has to outlive the items.
      EXPECT_EQ(items.Items()[0].Data, p[0].Data() + 62);
    }
  }
  // A length field near 2^32 must not wrap the bound.
  StoreLe32(p[0].Data() + 50 + 8, 0xFFFFFFF8u);
  // In 32 bits 0xFFFFFFF8 + 12 wraps to 4 and would seem to fit. The bad length sits in the first
  // item, so the intact second one is not reached either.
  CProdConfigPacket hostile;
  ASSERT_TRUE(hostile.BuildCFGList(p[0].Data(), whole));
  EXPECT_TRUE(hostile.Items().empty());
}

TEST(SlotNames, TheNumberAfterTheFirstUnderscore) {
  struct Case {
    const char* name;
    uint32_t id;
  };
  // Digits are read up to the first other character: Slot_7x gives 7, while A_B_3 gives 0 because
  // a letter follows the first underscore. A number past 32 bits gives 0, not the largest value,
  // so 0 can also mean that no number was found.
  const Case cases[] = {{"Slot_1", 1},  {"Slot_12", 12}, {"Slot_0", 0},        {"Slot_", 0},
                        {"Size", 0},    {"Slot_7x", 7},  {"A_B_3", 0},         {"Slot_4294967295", 4294967295u},
                        {"Slot_4294967296", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(GetSlotId(c.name), c.id) << c.name;
  EXPECT_EQ(GetSlotId(nullptr), 0u);
}

DomainTarget Domain(const char* name) {
  DomainTarget d = {};
  std::memcpy(d.Name, name, std::min(std::strlen(name), sizeof d.Name - 1));
  d.Enabled = 1;
  return d;
}

TEST(TargetMerge, DomainsAreKeptOnceWithoutRegardToCaseAndUpToTheCapacity) {
  std::vector<DomainTarget> table(kMaxDomainTargets);
  size_t count = 0;
  const DomainTarget first[] = {Domain("SALES"), Domain(""), Domain("sales"), Domain("Research")};
  std::vector<size_t> appended;
  // The appended list holds table rows, not candidate positions: Research is candidate 3 but row
  // 1. The blank name is skipped and "sales" matches "SALES".
  count = MergeDomains(table.data(), count, table.size(), first, 4, nullptr, &appended);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(appended, (std::vector<size_t>{0, 1}));
  EXPECT_STREQ(table[1].Name, "Research");
  // A name that fills its 64 bytes without a NUL is kept with 63 characters.
  DomainTarget longName = Domain("");
  std::memset(longName.Name, 'X', sizeof longName.Name);
  appended.clear();
  count = MergeDomains(table.data(), count, table.size(), &longName, 1, nullptr, &appended);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::strlen(table[2].Name), 63u);
  // 3073 distinct domains: the last one is dropped.
  std::vector<DomainTarget> many;
  for (size_t i = 0; i < kMaxDomainTargets + 1; ++i) many.push_back(Domain(("D" + std::to_string(i)).c_str()));
  // A count of 0 reuses the storage as an empty table. Rows 0 to 3071 take D0 to D3071, and D3072
  // finds no room.
  count = MergeDomains(table.data(), 0, table.size(), many.data(), many.size(), nullptr, nullptr);
  EXPECT_EQ(count, kMaxDomainTargets);
  EXPECT_STREQ(table[kMaxDomainTargets - 1].Name, ("D" + std::to_string(kMaxDomainTargets - 1)).c_str());
}

TEST(TargetMerge, NetsCompareByAddressAndMaskAndMasksByMask) {
  IpNetTarget nets[4] = {};
  // Addresses are in network order held in a little-endian word, so 0x0001A8C0 is 192.168.1.0. The
  // second entry repeats the first, the third differs in its mask and is kept, and a zero address
  // or zero mask is passed over.
  const IpNetTarget candidates[] = {{0x0001A8C0, 0x00FFFFFF, 1, 1, 0, {}},
                                    {0x0001A8C0, 0x00FFFFFF, 2, 1, 0, {}},
                                    {0x0001A8C0, 0x0000FFFF, 3, 1, 0, {}},
                                    {0, 0x00FFFFFF, 4, 1, 0, {}},
                                    {0x0000000A, 0, 5, 1, 0, {}}};
  std::vector<size_t> appended;
  EXPECT_EQ(MergeIpNets(nets, 0, 4, candidates, 5, &appended), 2u);
  EXPECT_EQ(appended, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(nets[1].Added, 3u);
  IpMaskTarget masks[2] = {};
  // The repeat does not overwrite the first row, whose FromUser stays 1. A mask that is switched
  // off still takes a row, and the fifth finds both rows in use.
  const IpMaskTarget m[] = {{0x00FFFFFF, 1, 1, 1, {}}, {0x00FFFFFF, 2, 1, 0, {}}, {0, 3, 1, 0, {}},
                            {0x0000FFFF, 4, 0, 0, {}}, {0x000000FF, 5, 1, 0, {}}};
  EXPECT_EQ(MergeIpMasks(masks, 0, 2, m, 5), 2u) << "capacity 2";
  EXPECT_EQ(masks[0].FromUser, 1u);
  EXPECT_EQ(masks[1].Mask, 0x0000FFFFu);
}

TEST(TargetTables, HeaderAndRecordBytes) {
  const TargetTableHeader h = MakeTableHeader(10, 80);
  EXPECT_EQ(h.One, 1u);
  EXPECT_EQ(h.Version, 1u);
  for (uint8_t b : h.Zero) EXPECT_EQ(b, 0);
  EXPECT_EQ(TableRecordBytes(h, 80, 245760), 800);
  EXPECT_EQ(TableRecordBytes(h, 80, 400), 400) << "cut to the buffer";
  EXPECT_EQ(TableRecordBytes(h, 24, 245760), -1) << "another table's header";
  EXPECT_EQ(TableRecordBytes(MakeTableHeader(0, 80), 80, 245760), -1);
  // The product 0xFFFFFFFF * 24 does not fit in 32 bits. It has to be cut to the buffer, 768 bytes
  // or 32 records, and not to a wrapped value.
  EXPECT_EQ(TableRecordBytes(MakeTableHeader(0xFFFFFFFFu, 24), 24, 768), 768) << "no wrap";
}

TEST(TargetTables, DottedAddresses) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t address;
  };
  const Case cases[] = {{"255.255.255.0", true, 0x00FFFFFF}, {"10.1.0.0", true, 0x0000010A},
                        {"255.255.255", false, 0},          {"256.0.0.0", false, 0},
                        {"1.2.3.4.5", false, 0},            {"1..2.3", false, 0},
                        {"mask", false, 0},                 {"1.2.3.4 ", false, 0},
                        {"0001.2.3.4", false, 0},           {"", false, 0}};
  for (const Case& c : cases) {
    uint32_t a = 0;
    EXPECT_EQ(ParseDottedAddress(c.text, &a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.address) << c.text;
    }
  }
}

}  // namespace
