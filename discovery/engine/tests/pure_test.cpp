// The portable pieces: CRC-32, the descriptor layout, packet packing and the
// byte-order conversion. Built natively and for Windows.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config_packet.h"
#include "packet.h"
#include "product.h"
#include "server_info.h"

namespace beaconet {
namespace {

// Googletest runs SetUp of a registered environment before the first test, so the lookup table is
// built before any CalcCrc32 call in this program.
class CrcTable : public ::testing::Environment {
 public:
  void SetUp() override { BuildCrcTable(); }
};
// The pointer exists so that its initialiser registers the environment during static
// initialisation, ahead of RUN_ALL_TESTS. Googletest owns the object from then on, so nothing here
// may delete it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CrcTable);

// The routine built here bit by bit from the polynomial, zlib's crc32 and
// the engine's agree on random buffers, and all three give the published
// check values: a CRC that zlib alone gives is not enough.
TEST(Crc32, MatchesZlibOnRandomBuffers) {
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  auto byTable = [&](const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
  };
  std::mt19937 rng(20261221);
  for (uint32_t length : {1u, 2u, 3u, 7u, 49u, 511u, 512u, 4096u, 65537u}) {
    std::vector<uint8_t> data(length);
    for (auto& b : data) b = uint8_t(rng());
    const uint32_t reference = byTable(data.data(), length);
    EXPECT_EQ(uint32_t(crc32(0, data.data(), length)), reference) << "zlib, " << length;
    EXPECT_EQ(CalcCrc32(length, data.data()), reference) << length;
  }
  struct Vector {
    std::string bytes;
    uint32_t crc;
  };
  const Vector vectors[] = {
      {"123456789", 0xCBF43926u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const Vector& v : vectors) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v.bytes.data());
    const uint32_t n = uint32_t(v.bytes.size());
    EXPECT_EQ(byTable(bytes, n), v.crc) << v.bytes;
    EXPECT_EQ(uint32_t(crc32(0, bytes, n)), v.crc) << "zlib, " << v.bytes;
    EXPECT_EQ(CalcCrc32(n, bytes), v.crc) << v.bytes;
  }
}

// The byte-at-a-time table routine the engine used before it took the
// family's: every length a descriptor or packet can have, at every alignment,
// gives the same value, and two values are pinned.
TEST(Crc32, SameValuesAsTheByteTableRoutine) {
  // Each entry is its index after eight steps of the reflected CRC-32 polynomial: shift right, and
  // XOR the polynomial in when the bit shifted out was 1.
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  // The register starts with all bits set and is inverted at the end, as zlib does it. Without
  // both steps the values would not match CalcCrc32.
  auto byTable = [&](const uint8_t* p, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
  };
  std::mt19937 rng(26);
  // The eight spare bytes keep the furthest read inside the buffer: offset 7 plus length 1100 ends
  // at 1107 of 1108.
  std::vector<uint8_t> data(1100 + 8);
  for (auto& b : data) b = uint8_t(rng());
  for (uint32_t offset = 0; offset < 8; ++offset)
    for (uint32_t length = 1; length <= 1100; ++length)
      ASSERT_EQ(byTable(data.data() + offset, length), CalcCrc32(length, data.data() + offset)) << offset << "/" << length;

  // Little-endian fields written out by hand: code 24, mask 2, version 0x0900 and build 0x07D0,
  // which is 2000. The text fills bytes 20 to 28 with its terminator, so the 29 bytes summed end
  // right after it.
  uint8_t descriptor[kProductStructSize] = {24, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x09, 0xD0, 0x07};
  std::memcpy(descriptor + 20, "00000001", 9);
  EXPECT_EQ(0xDA36D06Bu, CalcCrc32(29, descriptor));
  uint8_t packet[512];
  for (int i = 0; i < 512; ++i) packet[i] = uint8_t(i * 37 + 11);
  EXPECT_EQ(0xFF1346DBu, CalcCrc32(512, packet));
}

// 0xCBF43926 is the published check value of CRC-32 for the digits 1 to 9. An empty range and a
// null pointer both have to give 0, the null one even with a length of 9.
TEST(Crc32, CheckValueEmptyAndNull) {
  EXPECT_EQ(CalcCrc32(9, "123456789"), 0xCBF43926u);
  EXPECT_EQ(CalcCrc32(0, "123456789"), 0u);
  EXPECT_EQ(CalcCrc32(9, nullptr), 0u);
}

// Sealing stores the CRC of bytes 0 to 28 at offset 29, so the sum never covers its own field.
// Version and build share the word at offset 8, version in the low half: 2000 and 0x0900 read back
// as 0x07D00900.
TEST(Descriptor, LayoutAndSeal) {
  tagProductStruct p{};
  p.ProductCode = 24;
  p.BehaviorMask = 2;
  p.VersionNumber = 0x0900;
  p.BuildNumber = 2000;
  std::memcpy(p.InfoText, "00000001", 9);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&p);
  SealDescriptor(bytes);
  EXPECT_EQ(LoadLe32(bytes + 29), CalcCrc32(29, bytes));
  EXPECT_EQ(LoadLe32(bytes + 0), 24u);
  EXPECT_EQ(LoadLe32(bytes + 8), (2000u << 16) | 0x0900u);
  EXPECT_EQ(bytes[20], '0');
  EXPECT_EQ(bytes[28], 0);
}

// Read as a rule, the table says: bit 2 or 8 gives 100, or 101 when bits 1 and 4 are both set as
// well (7, 13, 15). Without 2 and 8, mask 5 gives 103, and masks 0, 1 and 4 leave the command
// alone.
TEST(CommandFromMask, SixteenLowMasksAgainstTwoPriorCommands) {
  // The expected command for each mask; 0 means "unchanged".
  const uint8_t expected[16] = {0,   0,   100, 100, 0,   103, 100, 101,
                                100, 100, 100, 100, 100, 101, 100, 101};
  // Prior 0 alone could not tell an untouched command from one overwritten with 0. Prior 103 shows
  // the difference: mask 4 must leave 103 in place.
  for (uint8_t prior : {uint8_t(0), uint8_t(103)}) {
    for (uint32_t mask = 0; mask < 16; ++mask) {
      uint8_t command = prior;
      ASSERT_EQ(CommandFromBehaviorMask(mask, &command), 1);
      EXPECT_EQ(command, expected[mask] ? expected[mask] : prior) << "mask " << mask;
      // Bits above the low four do not change the rule.
      uint8_t high = prior;
      CommandFromBehaviorMask(mask | 0xF0, &high);
      EXPECT_EQ(high, command) << "mask " << (mask | 0xF0);
    }
  }
  // With nowhere to store the command the function reports 0 instead of 1.
  EXPECT_EQ(CommandFromBehaviorMask(8, nullptr), 0);
}

// A new buffer already counts the 50 header bytes as used, which leaves 512 - 50 = 462 for
// records.
TEST(PacketBuffer, ResetAssignAppendCopy) {
  PacketBuffer b;
  EXPECT_EQ(b.Used(), 50u);
  EXPECT_EQ(b.Free(), 462u);
  EXPECT_EQ(b.Cursor(), b.Data() + 50);

  std::vector<uint8_t> big(600, 0xAB);
  b.Assign(big.data(), 600);  // clamped: Used never claims more than the buffer
  EXPECT_EQ(b.Used(), 512u);
  EXPECT_EQ(b.Free(), 0u);
  EXPECT_FALSE(b.Append("x", 1));
  // A null source counts as nothing to append, so the call succeeds even on this full buffer.
  EXPECT_TRUE(b.Append(nullptr, 5));

  // Assign writes from byte 0, not after the header, and clears what lies behind: byte 3 held 0xAB
  // from the previous fill and must now be 0.
  b.Assign("abc", 3);
  EXPECT_EQ(b.Used(), 3u);
  EXPECT_EQ(b.Free(), 509u);
  EXPECT_EQ(b.Data()[3], 0);
  EXPECT_TRUE(b.Append("de", 2));
  EXPECT_EQ(std::memcmp(b.Data(), "abcde", 5), 0);
  EXPECT_EQ(b.Used(), 5u);

  PacketBuffer copy(b);
  EXPECT_EQ(copy.Used(), 5u);
  EXPECT_EQ(copy.Cursor(), copy.Data() + 5) << "cursor points into the copy's own data";
  EXPECT_TRUE(copy.Append("f", 1));
  EXPECT_EQ(b.Used(), 5u);

  // Assigning from null returns the buffer to its fresh state, with the header counted, rather
  // than to a length of 0 or 10.
  b.Assign(nullptr, 10);
  EXPECT_EQ(b.Used(), 50u);
  // 463 is one byte more than the 462 free. A refused append must leave Used as it was, with no
  // partial copy counted.
  std::vector<uint8_t> tooBig(463, 1);
  EXPECT_FALSE(b.Append(tooBig.data(), 463));
  EXPECT_EQ(b.Used(), 50u);
}

// Sealing comes last because the CRC covers the fields set before it. The text byte follows the
// code: 24 gives 'Y', 26 wraps round to 'A'.
DescriptorBytes MakeDescriptor(uint32_t code, uint32_t mask) {
  DescriptorBytes d{};
  StoreLe32(d.data(), code);
  StoreLe32(d.data() + 4, mask);
  d[20] = 'A' + uint8_t(code % 26);
  SealDescriptor(d.data());
  return d;
}

HeaderFields Header(int8_t command) {
  HeaderFields h;
  h.command = command;
  h.senderName = "SERVERONE";
  h.serverProductCode = 24;
  h.senderAddress = 0x0100000A;  // 10.0.0.1 as in_addr bytes
  h.senderDomain = "WORKGROUP";
  return h;
}

// Expected result of one packing: used and commands hold one entry per packet, in order, so both
// have the same length.
struct SetCase {
  size_t descriptors;
  std::vector<uint32_t> used;
  std::vector<int8_t> commands;
};

// Nine records fill a packet to 50 + 9 * 49 = 491 bytes; a tenth would need 540 of 512. Ten
// descriptors therefore give 491 and 99, nineteen give 491, 491 and 99. Only the first packet of a
// set carries the negative command, and an announcement without descriptors gives no packet.
TEST(Announcement, SetsOf0_1_9_10_19) {
  const SetCase cases[] = {
      {0, {}, {}},
      {1, {99}, {-100}},
      {9, {491}, {-100}},
      {10, {491, 99}, {-100, 100}},
      {19, {491, 491, 99}, {-100, 100, 100}},
  };
  for (const SetCase& c : cases) {
    std::vector<DescriptorBytes> ds;
    for (size_t i = 0; i < c.descriptors; ++i) ds.push_back(MakeDescriptor(24 + uint32_t(i), 2));
    std::vector<PacketBuffer> set = PackAnnouncement(Header(CmdAnnounce), ds);
    ASSERT_EQ(set.size(), c.used.size()) << c.descriptors;
    // Both run across the whole set: the CRC chain starts from 0, and next counts descriptors over
    // packet borders, so a lost, repeated or reordered record shows.
    uint32_t previousCrc = 0;
    size_t next = 0;
    for (size_t i = 0; i < set.size(); ++i) {
      const uint8_t* p = set[i].Data();
      EXPECT_EQ(set[i].Used(), c.used[i]);
      EXPECT_EQ(int8_t(p[0]), c.commands[i]);
      const uint32_t count = LoadLe16(p + kOffRecordCount);
      EXPECT_EQ(count, (c.used[i] - 50) / 49);
      // The CRC was computed with the previous packet's CRC in its field.
      uint8_t copy[512];
      std::memcpy(copy, p, 512);
      StoreLe32(copy + kOffPacketCrc, previousCrc);
      EXPECT_EQ(LoadLe32(p + kOffPacketCrc), CalcCrc32(set[i].Used(), copy)) << c.descriptors << "/" << i;
      previousCrc = LoadLe32(p + kOffPacketCrc);
      for (uint32_t r = 0; r < count; ++r, ++next)
        EXPECT_EQ(std::memcmp(p + 50 + 49 * r, ds[next].data(), 49), 0);
      for (uint32_t k = set[i].Used(); k < 512; ++k) ASSERT_EQ(p[k], 0) << "zero beyond Used";
    }
    EXPECT_EQ(next, c.descriptors);
  }
}

// The announcement-query command 101 leaves the packer as -101, stored as 0x9B, because it opens
// its set. The fields add up to 1 + 16 + 4 + 4 + 16 + 2 + 4 + 3 = 50 bytes.
TEST(Announcement, GoldenHeaderBytes) {
  std::vector<PacketBuffer> set = PackAnnouncement(Header(CmdAnnounceQuery), {MakeDescriptor(24, 2)});
  ASSERT_EQ(set.size(), 1u);
  const uint8_t golden[50] = {
      0x9B, 'S', 'E', 'R', 'V', 'E', 'R', 'O', 'N', 'E', 0, 0, 0, 0, 0, 0, 0,  // -101, name
      24, 0, 0, 0,                                                          // server product
      10, 0, 0, 1,                                                          // address bytes
      'W', 'O', 'R', 'K', 'G', 'R', 'O', 'U', 'P', 0, 0, 0, 0, 0, 0, 0,     // domain
      1, 0,                                                                 // count
      0, 0, 0, 0,                                                           // CRC (below)
      0, 0, 0};
  uint8_t head[50];
  std::memcpy(head, set[0].Data(), 50);
  // The golden bytes hold 0 in the CRC field, so the real CRC is blanked in the copy before the
  // compare.
  StoreLe32(head + kOffPacketCrc, 0);
  EXPECT_EQ(std::memcmp(head, golden, 50), 0);
  // A chained CRC pinned as a value, so a change in the chain rule shows.
  std::vector<DescriptorBytes> ten;
  for (uint32_t i = 0; i < 10; ++i) ten.push_back(MakeDescriptor(24 + i, 2));
  std::vector<PacketBuffer> two = PackAnnouncement(Header(CmdAnnounce), ten);
  ASSERT_EQ(two.size(), 2u);
  uint8_t first[512];
  std::memcpy(first, two[0].Data(), 512);
  StoreLe32(first + kOffPacketCrc, 0);
  // zlib does the sum here, not CalcCrc32, so an error shared by packer and checker cannot hide.
  // The first packet is summed with 0 in its CRC field, the second with crc1 in it.
  const uint32_t crc1 = uint32_t(crc32(0, first, 491));
  EXPECT_EQ(LoadLe32(two[0].Data() + kOffPacketCrc), crc1);
  uint8_t second[512];
  std::memcpy(second, two[1].Data(), 512);
  StoreLe32(second + kOffPacketCrc, crc1);
  EXPECT_EQ(LoadLe32(two[1].Data() + kOffPacketCrc), uint32_t(crc32(0, second, 99)));
}

// The descriptor passed in must be dropped for these two commands. Unlike an announcement they
// also keep a positive command byte and a CRC of 0.
TEST(Announcement, ByeByeAndQueryAreBareHeaders) {
  for (int8_t command : {int8_t(CmdByeBye), int8_t(CmdQuery)}) {
    std::vector<PacketBuffer> set = PackAnnouncement(Header(command), {MakeDescriptor(24, 2)});
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].Used(), 50u);
    EXPECT_EQ(int8_t(set[0].Data()[0]), command);
    EXPECT_EQ(LoadLe16(set[0].Data() + kOffRecordCount), 0u);
    EXPECT_EQ(LoadLe32(set[0].Data() + kOffPacketCrc), 0u);
  }
}

TEST(Header, LongNamesAreCutAndTerminated) {
  HeaderFields h = Header(CmdAnnounce);
  h.senderName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint8_t p[512];
  // The 0xEE pattern exposes stray writes. The 26 letters must shrink to 15 and a terminator,
  // hence the compare over 16 bytes, without spilling into the product code behind the name.
  std::memset(p, 0xEE, sizeof p);
  FillHeader(p, h);
  EXPECT_EQ(std::memcmp(p + 1, "ABCDEFGHIJKLMNO", 16), 0);
  EXPECT_EQ(p[kOffServerProductCode], 24);
  EXPECT_EQ(p[50], 0xEE) << "only the header is written";
}

// The flag returned by one call has to be passed to the next; that is how the group is tracked.
// The same byte is reused, so the second call must turn -100 back into 100 and the third must
// leave 100 alone.
TEST(NegateFirst, OnlyTheFirstOfAGroupIsNegative) {
  uint8_t p[50] = {100};
  int flag = NegateFirstCommand(1, p);
  EXPECT_EQ(int8_t(p[0]), -100);
  flag = NegateFirstCommand(flag, p);
  EXPECT_EQ(int8_t(p[0]), 100);
  flag = NegateFirstCommand(flag, p);
  EXPECT_EQ(int8_t(p[0]), 100);
}

// Swaps the bytes first, so the little-endian store puts the highest first: 0x11223344 becomes
// 0x44332211 and lies in memory as 11 22 33 44.
void StoreBe32(uint8_t* p, uint32_t v) { StoreLe32(p, (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24)); }

// The header claims 20 records but only nine fit whole. The conversion has to stop there, yet the
// count itself reads back as 20 and is not reduced.
TEST(ByteOrder, AnnouncementRecordsInsideThePacketOnly) {
  uint8_t p[512] = {};
  p[0] = uint8_t(-100);
  p[kOffHeaderFlags] = kFlagNetworkOrder;
  StoreBe32(p + kOffServerProductCode, 24);
  StoreBe32(p + kOffPacketCrc, 0x11223344);
  p[kOffRecordCount] = 0;  // 20 in network order
  p[kOffRecordCount + 1] = 20;
  for (uint32_t r = 0; r < 9; ++r) {
    uint8_t* d = p + 50 + 49 * r;
    StoreBe32(d, 24 + r);
    StoreBe32(d + 4, 2);
    StoreBe32(d + 29, 0xA0B0C0D0);
  }
  // The tenth record would end at byte 540: its partial first field stays.
  p[50 + 49 * 9] = 0x77;
  ConvertPacketByteOrder(p);
  EXPECT_EQ(LoadLe32(p + kOffServerProductCode), 24u);
  EXPECT_EQ(LoadLe32(p + kOffPacketCrc), 0x11223344u);
  EXPECT_EQ(LoadLe16(p + kOffRecordCount), 20u);
  for (uint32_t r = 0; r < 9; ++r) {
    EXPECT_EQ(LoadLe32(p + 50 + 49 * r), 24 + r);
    EXPECT_EQ(LoadLe32(p + 50 + 49 * r + 4), 2u);
    EXPECT_EQ(LoadLe32(p + 50 + 49 * r + 29), 0xA0B0C0D0u);
  }
  // The tenth record starts at 491, so its first field would still fit in 512 bytes. Swapping it
  // would move 0x77 to byte 494.
  EXPECT_EQ(p[50 + 49 * 9], 0x77);
}

// A configuration item is 12 bytes of fields followed by as many data bytes as its third field
// says, so the second starts 12 + 5 = 17 bytes on. The walk depends on the converted length; taken
// unconverted, it would miss the second item.
TEST(ByteOrder, ConfigItemsByTheirOwnLayoutAndFlagClearLeavesAll) {
  uint8_t p[512] = {};
  p[0] = uint8_t(-104);
  p[kOffHeaderFlags] = kFlagNetworkOrder;
  p[kOffRecordCount + 1] = 2;
  uint8_t* item = p + 50;
  StoreBe32(item, 27);
  StoreBe32(item + 4, 1);
  StoreBe32(item + 8, 5);
  std::memcpy(item + 12, "\x01\x02\x03\x04\x05", 5);
  uint8_t* item2 = item + 17;
  StoreBe32(item2, 27);
  StoreBe32(item2 + 4, 2);
  StoreBe32(item2 + 8, 3);
  std::memcpy(item2 + 12, "xyz", 3);
  ConvertPacketByteOrder(p);
  EXPECT_EQ(LoadLe32(item), 27u);
  EXPECT_EQ(LoadLe32(item + 8), 5u);
  EXPECT_EQ(std::memcmp(item + 12, "\x01\x02\x03\x04\x05", 5), 0) << "data bytes are not swapped";
  EXPECT_EQ(LoadLe32(item2 + 4), 2u);
  EXPECT_EQ(std::memcmp(item2 + 12, "xyz", 3), 0);

  // Without the network-order flag the packet must stay byte for byte the same; the record value
  // 0x01020304 would reveal a swap.
  uint8_t q[512] = {};
  q[0] = 100;
  q[kOffRecordCount] = 1;
  StoreLe32(q + 50, 0x01020304);
  uint8_t before[512];
  std::memcpy(before, q, 512);
  ConvertPacketByteOrder(q);
  EXPECT_EQ(std::memcmp(q, before, 512), 0);
}

// In 32 bits the length wraps: 50 + 12 + 0xFFFFFFF0 comes to 46, which looks like a position
// inside the packet. The length field itself is still converted before the walk ends.
TEST(ByteOrder, OversizedConfigItemStopsTheWalk) {
  uint8_t p[512] = {};
  p[0] = 104;
  p[kOffHeaderFlags] = kFlagNetworkOrder;
  p[kOffRecordCount + 1] = 3;
  StoreBe32(p + 50 + 8, 0xFFFFFFF0u);  // a hostile length
  ConvertPacketByteOrder(p);          // must not walk outside the buffer
  EXPECT_EQ(LoadLe32(p + 50 + 8), 0xFFFFFFF0u);
}

// The expected names and ports are spelled out as literals, so changing a constant that other
// computers rely on fails here.
TEST(Endpoints, NamesAndPorts) {
  char name[64];
  std::snprintf(name, sizeof name, kMailslotFormat, "WORKGROUP", kSlotDiscovery);
  EXPECT_STREQ(name, "\\\\WORKGROUP\\mailslot\\MorrowinDS");
  EXPECT_STREQ(kMailslotServer, "\\\\.\\mailslot\\MorrowinDS");
  EXPECT_EQ(kDefaultPort, 41524);
  EXPECT_EQ(kDefaultEchoPort, 41523);
}

// Fifteen characters are the limit for a computer name and sixteen are too many. Empty, null,
// slashes and control characters are refused, while the 19-letter product name passes under its
// own, larger limit.
TEST(ServerInfoLayout, KeyNames) {
  EXPECT_TRUE(IsValidKeyName("SERVERONE", kMaxComputerName));
  EXPECT_TRUE(IsValidKeyName("ABCDEFGHIJKLMNO", kMaxComputerName));
  EXPECT_FALSE(IsValidKeyName("ABCDEFGHIJKLMNOP", kMaxComputerName));
  EXPECT_FALSE(IsValidKeyName("", kMaxComputerName));
  EXPECT_FALSE(IsValidKeyName(nullptr, kMaxComputerName));
  EXPECT_FALSE(IsValidKeyName("A\\B", kMaxComputerName));
  EXPECT_FALSE(IsValidKeyName("A/B", kMaxComputerName));
  EXPECT_FALSE(IsValidKeyName("A\tB", kMaxComputerName));
  EXPECT_TRUE(IsValidKeyName("TidewellOpenFileMan", kMaxProductName));
  // No terminator follows the sixteen letters, so the check has to stop at its limit; a plain
  // strlen would read past the array.
  const char unterminated[16] = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'};
  EXPECT_FALSE(IsValidKeyName(unterminated, kMaxComputerName));
}

// What other servers' configuration data may hold in the table: a value
// already held is rewritten whatever the bounds; a new one needs room in its
// sender's share (1024 values) and in the table's (16384 values).
TEST(SlotLedger, OneSenderAndTheWholeTableAreBounded) {
  SlotLedger ledger;
  for (uint32_t product : {24u, 25u})
    for (uint32_t slot = 1; slot <= 512; ++slot) {
      ASSERT_EQ(ledger.MayStore("PEER", product, slot), SlotLedger::kStore);
      ledger.Stored("PEER", product, slot);
    }
  EXPECT_EQ(ledger.SenderSlots("PEER"), SlotLedger::kMaxSenderSlots);
  EXPECT_EQ(ledger.MayStore("PEER", 27, 1), SlotLedger::kSenderFull) << "another product of the same sender";
  EXPECT_EQ(ledger.MayStore("PEER", 24, 513), SlotLedger::kSenderFull);
  EXPECT_EQ(ledger.MayStore("PEER", 24, 7), SlotLedger::kStore) << "a value it holds";
  ledger.Stored("PEER", 24, 7);
  EXPECT_EQ(ledger.SenderSlots("PEER"), SlotLedger::kMaxSenderSlots) << "rewritten, not counted again";
  ledger.ForgetProduct("PEER", 25);
  EXPECT_EQ(ledger.SenderSlots("PEER"), 512u);
  EXPECT_EQ(ledger.MayStore("PEER", 27, 1), SlotLedger::kStore) << "its replaced product made room";

  ledger.Clear();
  EXPECT_EQ(ledger.TableSlots(), 0u);
  const size_t senders = SlotLedger::kMaxTableSlots / SlotLedger::kMaxSenderSlots;
  for (size_t s = 0; s < senders; ++s)
    for (uint32_t slot = 1; slot <= SlotLedger::kMaxSenderSlots; ++slot) ledger.Stored("S" + std::to_string(s), 24, slot);
  EXPECT_EQ(ledger.TableSlots(), SlotLedger::kMaxTableSlots);
  EXPECT_EQ(ledger.MayStore("LATE", 24, 1), SlotLedger::kTableFull) << "a new sender";
  EXPECT_EQ(ledger.MayStore("S3", 24, 1), SlotLedger::kStore) << "a value the table holds";
  ledger.ForgetSender("S3");
  EXPECT_EQ(ledger.TableSlots(), SlotLedger::kMaxTableSlots - SlotLedger::kMaxSenderSlots);
  EXPECT_EQ(ledger.SenderSlots("S3"), 0u);
  EXPECT_EQ(ledger.MayStore("LATE", 24, 1), SlotLedger::kStore) << "the sender that left made room";
  ledger.ForgetSender("NOBODY");
  ledger.ForgetProduct("NOBODY", 24);
  EXPECT_EQ(ledger.TableSlots(), SlotLedger::kMaxTableSlots - SlotLedger::kMaxSenderSlots);
}

}  // namespace
}  // namespace beaconet
