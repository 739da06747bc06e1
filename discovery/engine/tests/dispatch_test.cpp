// The dispatch of received packets against a table kept in memory: what is
// stored, replaced, removed, queued and dropped. Built natively and for Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dispatch.h"
#include "packet.h"

namespace beaconet {
namespace {

// One server's entry as the sink keeps it. Products are keyed by name, so two records of the same
// product become one, while count holds the RecordCount the dispatcher passed and can therefore
// differ from products.size().
struct Entry {
  uint32_t code = 0, address = 0;
  std::string domain;
  uint16_t count = 0;
  std::map<std::string, std::vector<uint8_t>> products;
};

// An in-memory stand for the registry table that also counts what the dispatcher asks of it. The
// tests read these counters to tell a packet that was dropped early from one that was stored with
// the same result.
class TableSink : public DispatchSink {
 public:
  std::map<std::string, Entry> table;
  std::vector<ReplyTarget> queued;
  int writes = 0;
  int failWrites = 0;  // the next n ServerInfo writes fail

  int calls = 0;  // every call that would reach the registry

  bool DeleteEntry(const char* server) override {
    ++calls;
    return table.erase(server) > 0;
  }
  // Reports through present whether the entry exists, even when the write fails. A write without
  // replace adds its products to those already held, which is how the later packets of a set join
  // the first.
  bool StoreEntry(const StoredEntry& s, bool* present) override {
    ++calls;
    *present = table.count(s.server) != 0;
    // The failure comes before anything is changed, so a failed write leaves the old entry whole
    // and is not counted in writes.
    if (failWrites > 0) {
      --failWrites;
      return false;
    }
    ++writes;
    Entry& e = table[s.server];
    *present = true;
    if (s.replace) e.products.clear();
    // These fields are overwritten by each stored packet, so after a set of several packets they
    // hold the values of the last one.
    e.code = s.productCode;
    e.address = s.address;
    e.domain = s.domain;
    e.count = s.productCount;
    // Assigning by name replaces an earlier descriptor of the same product: nine records of code
    // 24 leave one "Tidewell" with the bytes of the ninth.
    for (const StoredProduct& p : s.products) e.products[p.name].assign(p.descriptor, p.descriptor + kProductStructSize);
    return true;
  }
  // Knows three codes and returns false for others without touching name. The tests use such a
  // code, 9999, to see one record skipped while its neighbours are stored.
  bool ProductName(uint32_t code, char* name, size_t size) override {
    static const std::map<uint32_t, const char*> known = {{24, "Tidewell"}, {25, "TidewellExchange"}, {27, "TidewellKLV"}};
    auto it = known.find(code);
    if (it == known.end()) return false;
    std::snprintf(name, size, "%s", it->second);
    return true;
  }
  void QueueReply(const ReplyTarget& t) override { queued.push_back(t); }
  int UpdateConfig(const uint8_t*, uint32_t) override { return 1; }
  void Trace(const char*, const char*) override {}
  // Notes the refusal without adding to calls, so the tests can require that a refused server
  // reached neither StoreEntry nor DeleteEntry.
  void TableFull(const char* server) override { refused.push_back(server); }
  // Stops once the vector holds most names, counting those already in it. The listings counter
  // shows how often the dispatcher reads the whole table.
  void TableNames(std::vector<std::string>* names, size_t most) override {
    ++listings;
    for (const auto& e : table) {
      if (names->size() >= most) break;
      names->push_back(e.first);
    }
  }
  std::vector<std::string> refused;
  int listings = 0;
};

// Builds one descriptor with the remaining bytes zero. Sealing comes last because the descriptor's
// CRC covers the code and the mask; a field set afterwards would no longer match it.
DescriptorBytes Product(uint32_t code, uint32_t mask = 2) {
  DescriptorBytes d{};
  StoreLe32(d.data(), code);
  StoreLe32(d.data() + 4, mask);
  SealDescriptor(d.data());
  return d;
}

std::vector<PacketBuffer> Set(int command, const char* sender, std::vector<uint32_t> codes, uint32_t address = 0x0100000A) {
  HeaderFields h;
  h.command = int8_t(command);
  h.senderName = sender;
  h.serverProductCode = 24;
  h.senderAddress = address;
  h.senderDomain = "WORKGROUP";
  std::vector<DescriptorBytes> d;
  for (uint32_t c : codes) d.push_back(Product(c));
  return PackAnnouncement(h, d);
}

// Gives each test a fresh sink and a dispatcher named SELF that both stores and answers. Tests
// that need several tables in a row build their own pair inside a loop.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table must exist before a packet is packed or checked, since both need CRCs.
    BuildCrcTable();
    dispatcher.SetOwnName("SELF");
    dispatcher.SetLocalMask(kMaskServer | kMaskAnnounce);
  }
  // Passes on the dispatcher's result. In these tests 1 also covers packets that are deliberately
  // ignored, such as the computer's own, while 0 stands for malformed input, a failed write or a
  // full table.
  int Feed(const PacketBuffer& p, int transport = kViaMailslot, uint32_t from = 0) {
    return dispatcher.UpdateServer(p.Data(), p.Used(), transport, from);
  }
  // Members are constructed in the order they are declared, and the dispatcher works on this sink,
  // so the sink has to stay above it.
  TableSink sink;
  Dispatcher dispatcher{sink};
};

TEST_F(Dispatch, OwnPacketsAreNeverStored) {
  for (const PacketBuffer& p : Set(CmdAnnounce, "SELF", {24})) EXPECT_EQ(Feed(p, kViaUdp), 1);
  EXPECT_TRUE(sink.table.empty());
}

TEST_F(Dispatch, OnePacketByMailslotAndUdpIsStoredOnce) {
  const auto set = Set(CmdAnnounce, "SRV1", {24, 25});
  Feed(set[0], kViaMailslot);
  // The second copy differs in transport and source address but has the same bytes, and it must
  // still count as a repeat.
  Feed(set[0], kViaUdp, 0x0200000A);
  EXPECT_EQ(sink.writes, 1);
  ASSERT_EQ(sink.table.count("SRV1"), 1u);
  EXPECT_EQ(sink.table["SRV1"].count, 2);
  EXPECT_EQ(sink.table["SRV1"].domain, "WORKGROUP");
  EXPECT_EQ(sink.table["SRV1"].products.size(), 2u);
}

TEST_F(Dispatch, ATwoPacketSetReplacesTheProductsAndBothPacketsArriveTwice) {
  for (const PacketBuffer& p : Set(CmdAnnounce, "SRV1", {27})) Feed(p);
  // Ten records need two packets: nine take 50 + 9 * 49 = 491 bytes, and a tenth would make 540,
  // past the 512 a packet may hold.
  std::vector<uint32_t> codes(9, 24);
  codes.push_back(25);
  const auto set = Set(CmdAnnounce, "SRV1", codes);
  ASSERT_EQ(set.size(), 2u);
  for (int round = 0; round < 2; ++round)
    for (const PacketBuffer& p : set) Feed(p, round ? kViaUdp : kViaMailslot);
  const Entry& e = sink.table["SRV1"];
  EXPECT_EQ(e.products.count("TidewellKLV"), 0u) << "the first packet of a set deletes the old products";
  EXPECT_EQ(e.products.count("Tidewell"), 1u);
  EXPECT_EQ(e.products.count("TidewellExchange"), 1u) << "the second packet survives the repeat";
  EXPECT_EQ(e.count, 1) << "ProductCount is the last packet's RecordCount";
  // One write for the earlier {27} announcement, then two packets in each of two rounds: 1 + 2 + 2
  // = 5. The repeated first packet clears the second one's product, so the second has to be
  // written again too.
  EXPECT_EQ(sink.writes, 5) << "the repeated first packet rebuilds: it cannot tell that the rest is unchanged";
}

// A sender's set changes behind a first packet that stays the same: the
// product that went must go from the table too.
TEST_F(Dispatch, ASetThatChangesBehindAnUnchangedFirstPacketIsRebuilt) {
  // Nine records fill the first packet, so whatever the tail adds lands in the second and the
  // first stays the same.
  const std::vector<uint32_t> nine(9, 24);
  auto with = [&](std::vector<uint32_t> tail) {
    std::vector<uint32_t> codes = nine;
    codes.insert(codes.end(), tail.begin(), tail.end());
    return codes;
  };
  struct Case {
    const char* what;
    std::vector<uint32_t> before, after;
    std::vector<const char*> kept, gone;
  };
  const Case cases[] = {
      {"the second packet loses one of its products", with({25, 27}), with({25}), {"Tidewell", "TidewellExchange"},
       {"TidewellKLV"}},
      {"the set shrinks to its first packet", with({25}), nine, {"Tidewell"}, {"TidewellExchange"}},
  };
  for (const Case& c : cases) {
    // Both names are run because a server's packets go through UpdateServer and the computer's own
    // through UpdateProduct, and each way must rebuild the set.
    for (const char* server : {"SRV1", "SELF"}) {
      TableSink table;
      Dispatcher d(table);
      d.SetOwnName("SELF");
      d.SetLocalMask(kMaskServer | kMaskAnnounce);
      const bool own = std::strcmp(server, "SELF") == 0;
      auto feed = [&](const std::vector<PacketBuffer>& set) {
        for (const PacketBuffer& p : set) {
          // The computer's own packets reach the table directly, as SetLocalProductInfo passes them.
          if (own) d.UpdateProduct(p.Data(), p.Used(), 1);
          else d.UpdateServer(p.Data(), p.Used(), kViaUdp, 0x0200000A);
        }
      };
      const auto before = Set(CmdAnnounce, server, c.before);
      const auto after = Set(CmdAnnounce, server, c.after);
      // The cases mean nothing unless the first packets match byte for byte; a difference there
      // would cause a rebuild for another reason.
      ASSERT_EQ(std::memcmp(before[0].Data(), after[0].Data(), before[0].Used()), 0) << "the same first packet";
      feed(before);
      feed(after);
      const Entry& e = table.table[server];
      for (const char* p : c.kept) EXPECT_EQ(e.products.count(p), 1u) << c.what << ", " << server << ": " << p;
      for (const char* p : c.gone) EXPECT_EQ(e.products.count(p), 0u) << c.what << ", " << server << ": " << p;
      // The last packet decides: a tail of {25} gives 1, and the set that shrank to its first
      // packet gives 9.
      EXPECT_EQ(e.count, LoadLe16(after.back().Data() + kOffRecordCount)) << c.what;
    }
  }
}

TEST_F(Dispatch, AnAnnounceOnlyComputerStoresNothingButAnswers) {
  dispatcher.SetLocalMask(kMaskAnnounce);
  // An announce-query does two things, and the mask switches off one of them: the announcement is
  // not stored, but the question still gets its place in the reply queue.
  for (const PacketBuffer& p : Set(CmdAnnounceQuery, "SRV1", {24})) Feed(p, kViaUdp, 0x0300000A);
  EXPECT_TRUE(sink.table.empty());
  ASSERT_EQ(sink.queued.size(), 1u);
}

TEST_F(Dispatch, QueriesAreQueuedWithTheAddressTheyCameFrom) {
  Feed(Set(CmdQuery, "ASKER", {}, 0x6363630A)[0], kViaUdp, 0x0500000A);
  Feed(Set(CmdQuery, "ASKER2", {}, 0x6363630A)[0], kViaMailslot);
  ASSERT_EQ(sink.queued.size(), 2u);
  EXPECT_STREQ(sink.queued[0].ComputerName, "ASKER");
  EXPECT_EQ(sink.queued[0].TransportCode, kViaUdp);
  EXPECT_EQ(sink.queued[0].SenderAddress, 0x0500000Au) << "not the address the packet claims";
  EXPECT_EQ(sink.queued[1].TransportCode, kViaMailslot);
  EXPECT_TRUE(sink.table.empty());
}

TEST_F(Dispatch, ByeByeRemovesAndTheReturningServerIsStoredAgain) {
  const auto set = Set(CmdAnnounce, "SRV1", {24});
  Feed(set[0]);
  Feed(Set(CmdByeBye, "SRV1", {})[0]);
  EXPECT_EQ(sink.table.count("SRV1"), 0u);
  // The sender's remembered packet has to go together with its entry. Otherwise the identical
  // announcement fed next would pass for a repeat and the server would stay missing.
  EXPECT_EQ(dispatcher.KnownSenders(), 0u);
  Feed(set[0]);
  EXPECT_EQ(sink.table.count("SRV1"), 1u) << "the same announcement after a bye-bye";
}

TEST_F(Dispatch, UnknownProductCodesAndCommandsAreSkipped) {
  // The unknown code in the middle costs just its own record: 24 before it and 27 after it are
  // both stored.
  Feed(Set(CmdAnnounce, "SRV1", {24, 9999, 27})[0]);
  EXPECT_EQ(sink.table["SRV1"].products.size(), 2u);
  PacketBuffer odd = Set(CmdQuery, "SRV2", {})[0];
  // Changing the command byte of a query makes a well-formed packet of an unknown kind. It returns
  // 1 as ignored, not 0 as malformed, and no reply is queued.
  odd.Data()[0] = 77;
  EXPECT_EQ(Feed(odd), 1);
  EXPECT_EQ(sink.table.count("SRV2"), 0u);
  EXPECT_TRUE(sink.queued.empty());
}

TEST_F(Dispatch, AFailedTableWriteIsTriedAgainWhenThePacketComesAgain) {
  const auto set = Set(CmdAnnounce, "SRV1", {24});
  // A packet may be remembered as seen only after its write succeeds; if it were remembered
  // before, the second feed would be dropped as a repeat and the entry lost.
  sink.failWrites = 1;
  EXPECT_EQ(Feed(set[0]), 0);
  EXPECT_EQ(Feed(set[0]), 1);
  EXPECT_EQ(sink.table.count("SRV1"), 1u);
}

TEST_F(Dispatch, NetworkOrderPacketsAreConverted) {
  PacketBuffer p = Set(CmdAnnounce, "SRV1", {24})[0];
  uint8_t* b = p.Data();
  b[kOffHeaderFlags] = kFlagNetworkOrder;
  // Reverses four bytes in place, which turns a little-endian field into network order.
  auto swap32 = [](uint8_t* q) { std::swap(q[0], q[3]); std::swap(q[1], q[2]); };
  swap32(b + kOffServerProductCode);
  swap32(b + kOffSenderAddress);
  // The CRC is not worked out anew, just turned round, so it remains the one taken over the
  // little-endian form of the packet.
  swap32(b + kOffPacketCrc);
  std::swap(b[kOffRecordCount], b[kOffRecordCount + 1]);
  // These are the descriptor's four-byte fields, its CRC at 29 among them. Left unconverted, code
  // 24 would be read as 0x18000000, which ProductName does not know, and no product would be
  // stored.
  for (size_t f : {0u, 4u, 8u, 16u, 29u}) swap32(b + kHeaderSize + f);
  Feed(p);
  ASSERT_EQ(sink.table.count("SRV1"), 1u);
  EXPECT_EQ(sink.table["SRV1"].code, 24u);
  EXPECT_EQ(sink.table["SRV1"].products.count("Tidewell"), 1u);
}

TEST_F(Dispatch, MalformedInputsAreDroppedWithoutHarm) {
  // Two records make this packet 50 + 2 * 49 = 148 bytes long. Most cases below spoil one thing in
  // a copy of it, so the refusal can be put down to that one thing.
  const PacketBuffer good = Set(CmdAnnounce, "SRV1", {24, 25})[0];
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto bytesOf = [](const PacketBuffer& p) { return std::vector<uint8_t>(p.Data(), p.Data() + p.Used()); };
  cases.push_back({"empty", {}});
  // One byte less than the 50-byte header.
  cases.push_back({"shorter than a header", std::vector<uint8_t>(good.Data(), good.Data() + 49)});
  {
    auto b = bytesOf(good);
    // RecordCount still says 2, but 147 bytes arrive, so the last descriptor would be read one
    // byte past the end.
    b.resize(good.Used() - 1);
    cases.push_back({"records beyond the received bytes", b});
  }
  {
    auto b = bytesOf(good);
    b.resize(600, 0);
    cases.push_back({"longer than a packet", b});
  }
  {
    auto b = bytesOf(good);
    b[kOffSenderName] = 0;
    cases.push_back({"nameless sender", b});
  }
  {
    auto b = bytesOf(good);
    // The 12 bytes, ending zero included, fit the 16-byte name field. A backslash separates
    // registry keys, so such a name would not stand for one key under the table.
    const char path[] = "..\\SOFTWARE";
    std::memcpy(b.data() + kOffSenderName, path, sizeof path);
    cases.push_back({"sender naming a path", b});
  }
  {
    auto b = bytesOf(good);
    b[kOffSenderName + 3] = '\n';
    cases.push_back({"control character in the name", b});
  }
  {
    auto b = bytesOf(good);
    // 60000 records would need about 2.9 million bytes, so the count has to be held against the
    // received length before any record is read.
    StoreLe16(&b[kOffRecordCount], 60000);
    cases.push_back({"record count past any packet", b});
  }
  {
    PacketBuffer c = Set(CmdQuery, "SRV1", {})[0];
    auto b = bytesOf(c);
    b[0] = uint8_t(CmdConfigInfo);
    StoreLe16(&b[kOffRecordCount], 1);
    b.resize(kHeaderSize + 12, 0);
    // The item's head is complete at 62 bytes, but its DataLength promises 400 more that did not
    // arrive.
    StoreLe32(&b[kHeaderSize + 8], 400);
    cases.push_back({"configuration item beyond the bytes", b});
  }
  {
    auto b = bytesOf(Set(CmdByeBye, "SRV1", {})[0]);
    b[kOffSenderName] = 0;
    cases.push_back({"nameless bye-bye", b});
  }
  for (const char* name : {"*", "SRV*", "A?B", "A:B", "A|B", "<A>", "\"A\""}) {
    // Both commands are tried because they do different harm: a query would queue a reply to the
    // name, an announcement would store an entry under it.
    for (int command : {int(CmdQuery), int(CmdAnnounce)}) {
      auto b = bytesOf(Set(command, "X", command == CmdAnnounce ? std::vector<uint32_t>{24} : std::vector<uint32_t>{})[0]);
      // The whole field is cleared first so that nothing of the packed name "X" or its padding is
      // left behind the new name.
      std::memset(b.data() + kOffSenderName, 0, kNameSize);
      std::memcpy(b.data() + kOffSenderName, name, std::strlen(name));
      cases.push_back({"a sender that is no computer name (a mailslot answer to \"*\" reaches the whole domain)", b});
    }
  }
  for (const Case& c : cases) {
    // The empty case may pass a null pointer, as data() of an empty vector can be null, so the
    // length has to be checked before the first byte is read.
    EXPECT_EQ(dispatcher.UpdateServer(c.bytes.data(), uint32_t(c.bytes.size()), kViaUdp, 1), 0) << c.what;
  }
  EXPECT_TRUE(sink.table.empty());
  EXPECT_TRUE(sink.queued.empty());
  EXPECT_EQ(dispatcher.KnownSenders(), 0u);
}

TEST_F(Dispatch, MoreThan1024SendersEmptyTheMap) {
  for (int i = 0; i < 1026; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%04d", i);
    Feed(Set(CmdAnnounce, name, {24})[0]);
  }
  // The bound on remembered senders limits memory alone. Forgetting them can cost a further write
  // when a packet repeats, but it must not remove entries from the table.
  EXPECT_LE(dispatcher.KnownSenders(), Dispatcher::kMaxSenders + 1);
  EXPECT_EQ(sink.table.size(), 1026u) << "the table keeps every sender";
}

// Announcements laid out by hand from the packet table: Command at 0,
// SenderName at 1, ServerProductCode at 17, SenderAddress at 21, SenderDomain
// at 25, RecordCount at 41, PacketCrc at 43 (computed with the field 0 in a
// first packet); one descriptor from 50: ProductCode, BehaviorMask 2,
// VersionNumber at 8, InfoText "00000001" at 20, DescriptorCrc at 29 over
// bytes 0..28. The CRCs were worked out apart from the engine.
std::vector<uint8_t> HandAnnouncement(const char* sender, uint32_t code, uint16_t version, uint32_t descriptorCrc,
                                      uint32_t packetCrc) {
  // A header and one descriptor, 99 bytes, zeroed so that names copied without their ending zero
  // are still terminated.
  std::vector<uint8_t> b(50 + 49, 0);
  b[0] = 0x9C;  // -100
  std::memcpy(&b[1], sender, std::strlen(sender));
  b[17] = 24;
  const uint8_t address[4] = {10, 0, 0, 1};
  std::memcpy(&b[21], address, 4);
  std::memcpy(&b[25], "WORKGROUP", 9);
  b[41] = 1;
  uint8_t* d = &b[50];
  d[0] = uint8_t(code);
  d[4] = 2;
  // Low byte first: version 0x0100 is stored as 00 01.
  d[8] = uint8_t(version);
  d[9] = uint8_t(version >> 8);
  // Nine bytes, the ending zero included, fill 20 to 28 and stop just before the descriptor's CRC.
  std::memcpy(d + 20, "00000001", 9);
  // The CRCs are written as given and not computed here, so the test can hold the engine's own
  // calculation against them.
  for (int i = 0; i < 4; ++i) d[29 + i] = uint8_t(descriptorCrc >> (8 * i));
  for (int i = 0; i < 4; ++i) b[43 + i] = uint8_t(packetCrc >> (8 * i));
  return b;
}

// Each descriptor ends with the CRC of its own bytes, so a CRC over a packet
// of them comes out the same whatever they hold: an upgraded, remasked or
// swapped product must still reach the table, for another server and for the
// computer's own entry alike.
TEST_F(Dispatch, AProductChangedWithTheCountUnchangedIsStored) {
  struct Step {
    const char* what;
    uint32_t code;
    uint16_t version;
    uint32_t descriptorCrc;
    const char* product;
  };
  // The steps run in order against one table, each replacing the last, and share one PacketCrc per
  // sender. A repeat check resting on that CRC alone would take steps two and three for copies of
  // step one.
  const Step steps[] = {
      {"product 24 version 1.0", 24, 0x0100, 0x629803CF, "Tidewell"},
      {"upgraded to version 2.0", 24, 0x0200, 0xCD314E05, "Tidewell"},
      {"swapped for product 25", 25, 0x0100, 0x019FDAEB, "TidewellExchange"},
  };
  struct Sender {
    const char* name;
    uint32_t packetCrc;
    bool own;
  };
  for (const Sender& sender : {Sender{"SRV1", 0x0E528797, false}, Sender{"SELF", 0xAB6D2CD2, true}}) {
    TableSink table;
    Dispatcher d(table);
    d.SetOwnName("SELF");
    d.SetLocalMask(kMaskServer | kMaskAnnounce);
    for (const Step& step : steps) {
      std::vector<uint8_t> p = HandAnnouncement(sender.name, step.code, step.version, step.descriptorCrc, sender.packetCrc);
      ASSERT_EQ(CalcCrc32(29, &p[50]), step.descriptorCrc) << step.what;
      std::vector<uint8_t> sealed = p;
      // The PacketCrc of a first packet is taken with its own field at zero, so the field is
      // cleared in a copy and the packet itself is fed unchanged.
      StoreLe32(&sealed[kOffPacketCrc], 0);
      ASSERT_EQ(CalcCrc32(uint32_t(sealed.size()), sealed.data()), sender.packetCrc) << "the same PacketCrc: " << step.what;
      // The computer's own packets reach the table directly, as SetLocalProductInfo passes them.
      const int r = sender.own ? d.UpdateProduct(p.data(), uint32_t(p.size()), 1)
                               : d.UpdateServer(p.data(), uint32_t(p.size()), kViaUdp, 0x0100000A);
      EXPECT_EQ(r, 1) << sender.name << ": " << step.what;
      const Entry& e = table.table[sender.name];
      // After the swap to product 25 a size of 1 shows that the old product is gone, not just that
      // the new one was added.
      ASSERT_EQ(e.products.size(), 1u) << sender.name << ": " << step.what;
      ASSERT_EQ(e.products.count(step.product), 1u) << sender.name << ": " << step.what;
      EXPECT_EQ(e.products.at(step.product), std::vector<uint8_t>(p.begin() + 50, p.end())) << sender.name << ": "
                                                                                           << step.what;
    }
    EXPECT_EQ(table.writes, 3) << sender.name;
    // The bytes of the last step once more, for the server also by another transport. The count
    // stays at 3, so storing changed packets has not switched off the repeat check.
    const std::vector<uint8_t> again = HandAnnouncement(sender.name, 25, 0x0100, 0x019FDAEB, sender.packetCrc);
    if (sender.own) d.UpdateProduct(again.data(), uint32_t(again.size()), 1);
    else d.UpdateServer(again.data(), uint32_t(again.size()), kViaMailslot, 0);
    EXPECT_EQ(table.writes, 3) << sender.name << ": the same bytes again are a repeat";
  }
}

// Registry keys and NetBIOS names ignore case: a peer that writes the
// computer's name in another case names the computer, and is ignored; two
// spellings of one server are one entry.
TEST_F(Dispatch, NamesAreComparedWithoutRegardToCase) {
  for (const PacketBuffer& p : Set(CmdAnnounce, "SELF", {24})) dispatcher.UpdateProduct(p.Data(), p.Used(), 1);
  ASSERT_EQ(sink.table.count("SELF"), 1u);
  const int calls = sink.calls;
  for (const char* name : {"self", "Self", "sELF"}) {
    // Without the comparison ignoring case, a peer could delete the computer's own entry with this
    // bye-bye or replace its products with the next packet.
    EXPECT_EQ(Feed(Set(CmdByeBye, name, {})[0], kViaUdp, 0x0200000A), 1) << name;
    EXPECT_EQ(Feed(Set(CmdAnnounce, name, {27})[0], kViaUdp, 0x0200000A), 1) << name;
    EXPECT_EQ(Feed(Set(CmdAnnounceQuery, name, {27})[0], kViaUdp, 0x0200000A), 1) << name;
  }
  EXPECT_EQ(sink.calls, calls) << "nothing reached the table";
  EXPECT_TRUE(sink.queued.empty()) << "nor the reply queue";
  EXPECT_EQ(sink.table["SELF"].products.count("Tidewell"), 1u);

  Feed(Set(CmdAnnounce, "srv1", {24})[0]);
  Feed(Set(CmdAnnounce, "SRV1", {25})[0]);
  // The sink's map does tell case apart, so the check is made on the dispatcher's counts, where
  // srv1 and SRV1 are one.
  EXPECT_EQ(dispatcher.TableEntries(), 2u) << "the computer and one server";
  EXPECT_EQ(dispatcher.KnownSenders(), 2u);
}

// The table holds at most 4096 entries, the computer's own among them: a new
// server past the bound is refused before anything reaches the table, one that
// the table holds is always rebuilt, and a place is kept for the computer.
TEST_F(Dispatch, TheTableBoundKeepsWhatTheTableHolds) {
  // The reserved place must hold whether the computer is stored before the servers or after them.
  for (bool ownFirst : {true, false}) {
    TableSink table;
    Dispatcher d(table);
    d.SetOwnName("SELF");
    d.SetLocalMask(kMaskServer | kMaskAnnounce);
    auto own = [&](uint32_t code) {
      for (const PacketBuffer& p : Set(CmdAnnounce, "SELF", {code})) d.UpdateProduct(p.Data(), p.Used(), 1);
    };
    auto feed = [&](const char* name, std::vector<uint32_t> codes) {
      const PacketBuffer p = Set(CmdAnnounce, name, codes)[0];
      return d.UpdateServer(p.Data(), p.Used(), kViaUdp, 0x0100000A);
    };
    if (ownFirst) own(24);
    // Stores 4095 servers, S0000 to S4094, one fewer than the bound. With ownFirst false the table
    // is then one short of full, yet NEW1 must be refused to keep that place.
    for (size_t i = 0; i + 1 < kMaxTableEntries; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "S%04u", unsigned(i));
      ASSERT_EQ(feed(name, {24}), 1) << name;
    }
    const int calls = table.calls;
    for (const char* name : {"NEW1", "NEW2", "NEW3"}) EXPECT_EQ(feed(name, {24}), 0) << name << " beyond the bound";
    EXPECT_EQ(table.calls, calls) << "refused before anything reached the table";
    EXPECT_EQ(table.refused.size(), 3u);
    EXPECT_EQ(table.table.count("NEW1"), 0u);
    if (!ownFirst) own(24);
    ASSERT_EQ(table.table.count("SELF"), 1u) << "the place kept for the computer";
    EXPECT_EQ(table.table.size(), kMaxTableEntries);

    // Servers the table holds, and the computer itself, announce anew.
    EXPECT_EQ(feed("S0042", {25}), 1);
    EXPECT_EQ(table.table["S0042"].products.count("TidewellExchange"), 1u) << "rebuilt";
    EXPECT_EQ(table.table["S0042"].products.count("Tidewell"), 0u);
    own(27);
    EXPECT_EQ(table.table["SELF"].products.count("TidewellKLV"), 1u);
    EXPECT_EQ(feed("NEW1", {24}), 0);
    EXPECT_EQ(table.table.size(), kMaxTableEntries);
    EXPECT_EQ(d.TableEntries(), kMaxTableEntries);

    // A bye-bye makes a place; a cleared table takes new servers again.
    const PacketBuffer bye = Set(CmdByeBye, "S0001", {})[0];
    // The bye-bye brings the count from 4096 to 4095; NEW1 takes the place and NEW2 finds none.
    d.UpdateServer(bye.Data(), bye.Used(), kViaUdp, 0x0100000A);
    EXPECT_EQ(feed("NEW1", {24}), 1);
    EXPECT_EQ(feed("NEW2", {24}), 0);
    table.table.clear();
    // The sink was emptied behind the dispatcher's back; this call makes the dispatcher drop its
    // count and what it knew, so NEW2, refused a moment ago, is taken.
    d.UpdateProduct(nullptr, 0, 2);
    EXPECT_EQ(d.TableEntries(), 0u);
    EXPECT_EQ(feed("NEW2", {24}), 1);
  }
}

// The count of entries comes from the table itself: a dispatcher that starts
// while the table holds entries (one renewed after a termination), or a
// clearing that could not delete every entry, finds them there. The table then
// never grows past its bound, and an entry it holds is never refused as new.
TEST_F(Dispatch, TheBoundCountsWhatTheTableAlreadyHolds) {
  struct Case {
    const char* how;
    size_t held;     // entries the table holds, unknown to the dispatcher
    bool cleared;    // the dispatcher stored others first, then the clearing left these
  };
  const Case cases[] = {
      {"a new dispatcher, the table full", kMaxTableEntries - 1, false},
      {"a new dispatcher, the table half full", kMaxTableEntries / 2, false},
      {"a clearing that left the table full", kMaxTableEntries - 1, true},
      {"a clearing that left a few", 3, true},
  };
  for (const Case& c : cases) {
    TableSink table;
    Dispatcher d(table);
    d.SetOwnName("SELF");
    d.SetLocalMask(kMaskServer | kMaskAnnounce);
    auto feed = [&](const char* name, std::vector<uint32_t> codes) {
      const PacketBuffer p = Set(CmdAnnounce, name, codes)[0];
      return d.UpdateServer(p.Data(), p.Used(), kViaUdp, 0x0100000A);
    };
    // Storing GONE makes the dispatcher count the table once. The clearing has to discard that
    // count, or the entries put in below would go unnoticed.
    if (c.cleared) {
      ASSERT_EQ(feed("GONE", {24}), 1) << c.how;
      table.table.erase("GONE");
      d.UpdateProduct(nullptr, 0, 2);
    }
    for (size_t i = 0; i < c.held; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "H%04u", unsigned(i));
      // Written straight into the sink, so the dispatcher can learn of these entries only by
      // listing the table.
      table.table[name].code = 24;
    }
    // Taken after the GONE step, whose own listing must not be mixed with the one expected below.
    const int listings = table.listings;
    // New servers up to the bound, one place kept for the computer.
    size_t taken = 0;
    // Offers 4096 new servers, more than any case has room for, so the bound is reached each time.
    for (size_t i = 0; i < kMaxTableEntries; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%04u", unsigned(i));
      taken += feed(name, {24}) == 1 ? 1 : 0;
    }
    // With 2048 entries held 2047 are taken, with 3 held 4092, and with 4095 held none, as the
    // last place belongs to the computer.
    EXPECT_EQ(taken, kMaxTableEntries - 1 - c.held) << c.how;
    EXPECT_EQ(table.table.size(), kMaxTableEntries - 1) << c.how << ": never past the bound";
    EXPECT_EQ(d.TableEntries(), kMaxTableEntries - 1) << c.how;
    // One listing for 4096 packets: after the first count the dispatcher keeps the number itself
    // and does not read the whole table for each new server.
    EXPECT_EQ(table.listings, listings + 1) << c.how << ": the table is counted once";
    // An entry the table held before is rebuilt, never refused as new.
    const size_t refused = table.refused.size();
    // The smallest case holds H0000 to H0002, so this name is present in all four.
    EXPECT_EQ(feed("H0001", {25}), 1) << c.how;
    EXPECT_EQ(table.table["H0001"].products.count("TidewellExchange"), 1u) << c.how;
    EXPECT_EQ(table.refused.size(), refused) << c.how;
    EXPECT_EQ(feed("NEWER", {24}), 0) << c.how;
    for (const PacketBuffer& p : Set(CmdAnnounce, "SELF", {24})) d.UpdateProduct(p.Data(), p.Used(), 1);
    EXPECT_EQ(table.table.count("SELF"), 1u) << c.how << ": the place kept for the computer";
    EXPECT_EQ(table.table.size(), kMaxTableEntries) << c.how;
  }
}

// Stream bytes written from the packet table: Command at 0, SenderName at 1,
// RecordCount at 41, records from 50; a ConfigItem is ProductCode, SlotNumber,
// DataLength (4 bytes each, little-endian) and the data.
std::vector<uint8_t> RawHeader(uint8_t command, uint16_t count) {
  std::vector<uint8_t> b(50, 0);
  b[0] = command;
  std::memcpy(&b[1], "SRV1", 4);
  b[41] = uint8_t(count);
  b[42] = uint8_t(count >> 8);
  return b;
}
// The length the head claims and the bytes that follow are given apart, so an item can promise
// more than it brings, as in a stream cut short or a false length.
void RawItem(std::vector<uint8_t>& b, uint32_t dataLength, uint32_t dataPresent) {
  const uint8_t head[12] = {24, 0, 0, 0, 1, 0, 0, 0, uint8_t(dataLength), uint8_t(dataLength >> 8),
                            uint8_t(dataLength >> 16), uint8_t(dataLength >> 24)};
  b.insert(b.end(), head, head + 12);
  b.insert(b.end(), dataPresent, 0x5A);
}

TEST(EchoStream, PacketLengthsFromTheHeader) {
  // A plain TEST has no fixture, so the CRC table is built here before Set packs anything.
  BuildCrcTable();
  const auto set = Set(CmdAnnounce, "SRV1", {24, 25});
  std::vector<uint8_t> stream(set[0].Data(), set[0].Data() + set[0].Used());
  uint32_t length = 0;
  EXPECT_EQ(EchoPacketLength(stream.data(), uint32_t(stream.size()), &length), 1);
  EXPECT_EQ(length, set[0].Used());
  // 0 asks for more bytes and -1 rejects the stream. 147 of 148 bytes can still become a packet,
  // so the answer must be 0.
  EXPECT_EQ(EchoPacketLength(stream.data(), uint32_t(stream.size() - 1), &length), 0) << "split: wait for more";
  EXPECT_EQ(EchoPacketLength(stream.data(), 20, &length), 0);
  const auto bye = Set(CmdByeBye, "SRV1", {});
  EXPECT_EQ(EchoPacketLength(bye[0].Data(), bye[0].Used(), &length), -1);
  // RecordCount becomes 255, which would need 50 + 255 * 49 = 12545 bytes. The answer is -1 and
  // not 0, because no further bytes could make that a packet.
  stream[kOffRecordCount] = 0xFF;
  EXPECT_EQ(EchoPacketLength(stream.data(), uint32_t(stream.size()), &length), -1);
}

// Configuration packets in the stream: every DataLength is checked before it
// is added, so no sum wraps and no packet beyond 512 bytes or an item beyond
// 450 data bytes is taken.
TEST(EchoStream, ConfigurationItemLengths) {
  struct Item {
    uint32_t length, present;
  };
  struct Case {
    const char* what;
    std::vector<Item> items;
    int result;
    uint32_t length;
  };
  // An item costs 12 bytes of head plus its data, after a 50-byte header. 0xFFFFFFC2 is 2^32 - 62,
  // so a 32-bit sum of 62 and it gives 0; 0xFFFFFFCE gives 12. In the second-item case 50 + 112 +
  // 12 = 174, and 0xFFFFFF52 is 2^32 - 174. The 400 and 100 pair needs 574 bytes and is refused
  // before its data arrives.
  const Case cases[] = {
      {"no item", {}, 1, 50},
      {"an empty item", {{0, 0}}, 1, 62},
      {"450 data bytes fill the packet", {{450, 450}}, 1, 512},
      {"two items", {{8, 8}, {20, 20}}, 1, 50 + 20 + 32},
      {"451 data bytes", {{451, 451}}, -1, 0},
      {"a length that wraps the sum to 0", {{0xFFFFFFC2u, 0}}, -1, 0},
      {"a length that wraps the sum below a header", {{0xFFFFFFCEu, 0}}, -1, 0},
      {"a second length that wraps the sum to 0", {{100, 100}, {0xFFFFFF52u, 0}}, -1, 0},
      {"two lengths within 450 that pass 512 together", {{400, 400}, {100, 0}}, -1, 0},
      {"the data still to come", {{100, 40}}, 0, 0},
      {"the second head still to come", {{8, 8}}, 0, 0},
  };
  for (const Case& c : cases) {
    // The case is picked out by its text, which must stay the same in both places. Its header then
    // counts two items while one is present, so the 70 bytes end where the second head should
    // begin.
    const bool twoItems = std::string(c.what) == "the second head still to come";
    std::vector<uint8_t> b = RawHeader(104, uint16_t(c.items.size() + (twoItems ? 1 : 0)));
    for (const Item& i : c.items) RawItem(b, i.length, i.present);
    // The command is a signed byte, and both signs must be measured as configuration packets with
    // the same result.
    for (uint8_t command : {uint8_t(104), uint8_t(-104)}) {
      b[0] = command;
      uint32_t length = 0;
      EXPECT_EQ(EchoPacketLength(b.data(), uint32_t(b.size()), &length), c.result) << c.what;
      if (c.result == 1) {
        EXPECT_EQ(length, c.length) << c.what;
        // A reader that moves on by this length would stand still at 0, so success must come with
        // a length above zero.
        EXPECT_GT(length, 0u);
      }
    }
  }
}
}  // namespace
}  // namespace beaconet
