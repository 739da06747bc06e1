#pragma once
// Configuration packets (command 104): packing the Slot_<n> values of the
// local products into packets, and splitting a received packet into its items.
// Free of Windows calls.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "packet.h"

namespace beaconet {

// One Slot_<n> value of a product, as the builder reads it.
struct ConfigSlot {
  uint32_t productCode = 0;
  uint32_t slotNumber = 0;
  std::vector<uint8_t> data;  // at most 450 bytes
};

// Packs the slots behind the header in order: an item goes into the open
// packet while its 12-byte head and data fit, else that packet is closed and
// the next one begins with the same header. Every packet gets its RecordCount,
// the first one a negated command, each a PacketCrc over its used length with
// the previous packet's CRC still in the field. The set always ends with a
// packet, even one without items. Slots longer than 450 bytes are left out.
std::vector<PacketBuffer> PackConfigList(const HeaderFields& header, const std::vector<ConfigSlot>& slots);

// The number after the first underscore of a value name ("Slot_12" is 12); 0
// when there is none, it is 0, or it does not fit in 32 bits.
uint32_t GetSlotId(const char* valueName);

// The items of one received configuration packet, pointing into its bytes.
class CProdConfigPacket {
 public:
  struct Item {
    uint32_t ProductCode;
    uint32_t SlotNumber;
    const uint8_t* Data;
    uint32_t DataLength;
  };

  // Splits the bytes after the header: while 12 bytes remain, a head and its
  // data; an item whose data would reach past length ends the list. False
  // when the list could not grow (what was added so far is kept).
  bool BuildCFGList(const uint8_t* packet, uint32_t length);

  const std::vector<Item>& Items() const { return items_; }

 private:
  std::vector<Item> items_;
};

// The Slot_<n> values that other servers' configuration data hold in the
// discovery table, by sender and product, against a bound for one sender and
// one for the whole table: what peers can make the engine store stays far
// below what the registry can bear, whatever names and slots they send. The
// computer's own data are never entered (they are kept whole).
class SlotLedger {
 public:
  // 1024 values of 450 bytes, the most one product's data may have.
  static constexpr size_t kMaxSenderSlots = 1024;
  // About 7 MB of data: 16 of the largest products, or four values for
  // every one of 4096 servers.
  static constexpr size_t kMaxTableSlots = 16384;

  enum Verdict { kStore, kSenderFull, kTableFull };

  // A value that the table holds already is rewritten in place; a new one
  // needs room in the sender's share and in the table's.
  Verdict MayStore(const std::string& sender, uint32_t productCode, uint32_t slot) const;
  void Stored(const std::string& sender, uint32_t productCode, uint32_t slot);
  void ForgetProduct(const std::string& sender, uint32_t productCode);
  void ForgetSender(const std::string& sender);
  void Clear();

  size_t SenderSlots(const std::string& sender) const;
  size_t TableSlots() const { return tableSlots_; }

 private:
  struct Sender {
    size_t slots = 0;
    std::map<uint32_t, std::set<uint32_t>> products;
  };
  std::map<std::string, Sender> senders_;
  size_t tableSlots_ = 0;
};

}  // namespace beaconet
