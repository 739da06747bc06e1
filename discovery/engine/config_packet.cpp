#include "config_packet.h"

#include <cstring>
#include <new>

#include "product.h"

namespace beaconet {

namespace {
// The count and the command are written before the CRC is computed, because it covers them.
void ClosePacket(uint8_t* work, uint32_t used, uint32_t count, int& negate, std::vector<PacketBuffer>& out) {
  StoreLe16(work + kOffRecordCount, uint16_t(count));
  negate = NegateFirstCommand(negate, work);
  // As for announcements: the CRC field still holds the previous packet's CRC.
  StoreLe32(work + kOffPacketCrc, CalcCrc32(used, work));
  out.emplace_back();
  out.back().Assign(work, used);
}
}  // namespace

std::vector<PacketBuffer> PackConfigList(const HeaderFields& header, const std::vector<ConfigSlot>& slots) {
  std::vector<PacketBuffer> out;
  uint8_t work[kPacketSize] = {};
  FillHeader(work, header);
  int negate = 1;
  uint32_t used = kHeaderSize;
  uint32_t count = 0;
  for (const ConfigSlot& s : slots) {
    const uint32_t length = uint32_t(s.data.size());
    if (s.data.size() > kMaxConfigData) continue;
    // With 100 bytes left, 88 data bytes still fit behind the 12-byte head; 89 close the packet.
    if (kPacketSize - used < kConfigItemHeadSize + length) {
      ClosePacket(work, used, count, negate, out);
      std::memset(work + kHeaderSize, 0, kRecordSpace);
      used = kHeaderSize;
      count = 0;
    }
    uint8_t* head = work + used;
    StoreLe32(head, s.productCode);
    StoreLe32(head + 4, s.slotNumber);
    StoreLe32(head + 8, length);
    if (length > 0) std::memcpy(head + kConfigItemHeadSize, s.data.data(), length);
    used += kConfigItemHeadSize + length;
    ++count;
  }
  ClosePacket(work, used, count, negate, out);
  return out;
}

uint32_t GetSlotId(const char* valueName) {
  if (valueName == nullptr) return 0;
  const char* p = std::strchr(valueName, '_');
  if (p == nullptr) return 0;
  ++p;
  uint64_t n = 0;
  // Trailing text is ignored: "Slot_12x" gives 12. The check after each digit keeps n within 32
  // bits, so the next multiplication cannot wrap.
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + uint64_t(*p - '0');
    if (n > 0xFFFFFFFFull) return 0;
  }
  return uint32_t(n);
}

bool CProdConfigPacket::BuildCFGList(const uint8_t* packet, uint32_t length) {
  items_.clear();
  if (packet == nullptr || length <= kHeaderSize) return true;
  uint32_t offset = kHeaderSize;
  while (length - offset >= kConfigItemHeadSize) {
    const uint8_t* head = packet + offset;
    const uint32_t data = LoadLe32(head + 8);
    const uint32_t rest = length - offset - kConfigItemHeadSize;
    // With 20 bytes left, rest is 8: a length of 8 is taken, 9 ends the list. This keeps offset at
    // or below length, so the unsigned subtraction in the loop condition cannot wrap.
    if (data > rest) break;
    try {
      items_.push_back(Item{LoadLe32(head), LoadLe32(head + 4), head + kConfigItemHeadSize, data});
    } catch (const std::bad_alloc&) {
      return false;
    }
    offset += kConfigItemHeadSize + data;
  }
  return true;
}

SlotLedger::Verdict SlotLedger::MayStore(const std::string& sender, uint32_t productCode, uint32_t slot) const {
  auto it = senders_.find(sender);
  if (it != senders_.end()) {
    auto product = it->second.products.find(productCode);
    if (product != it->second.products.end() && product->second.count(slot) != 0) return kStore;
    if (it->second.slots >= kMaxSenderSlots) return kSenderFull;
  }
  return tableSlots_ >= kMaxTableSlots ? kTableFull : kStore;
}

void SlotLedger::Stored(const std::string& sender, uint32_t productCode, uint32_t slot) {
  Sender& s = senders_[sender];
  if (!s.products[productCode].insert(slot).second) return;
  ++s.slots;
  ++tableSlots_;
}

void SlotLedger::ForgetProduct(const std::string& sender, uint32_t productCode) {
  auto it = senders_.find(sender);
  if (it == senders_.end()) return;
  auto product = it->second.products.find(productCode);
  if (product == it->second.products.end()) return;
  it->second.slots -= product->second.size();
  tableSlots_ -= product->second.size();
  it->second.products.erase(product);
  if (it->second.products.empty()) senders_.erase(it);
}

void SlotLedger::ForgetSender(const std::string& sender) {
  auto it = senders_.find(sender);
  if (it == senders_.end()) return;
  tableSlots_ -= it->second.slots;
  senders_.erase(it);
}

void SlotLedger::Clear() {
  senders_.clear();
  tableSlots_ = 0;
}

size_t SlotLedger::SenderSlots(const std::string& sender) const {
  auto it = senders_.find(sender);
  return it == senders_.end() ? 0 : it->second.slots;
}

}  // namespace beaconet
