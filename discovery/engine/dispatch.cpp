#include "dispatch.h"

#include <cstring>

#include "server_info.h"

namespace beaconet {

namespace {

int CommandKind(const uint8_t* packet) {
  const int command = int8_t(packet[kOffCommand]);
  return command < 0 ? -command : command;
}

// The length the records of an announcement or configuration packet need, or
// 0 when they cannot fit in a packet at all.
uint32_t RecordsEnd(const uint8_t* packet, uint32_t available) {
  const uint32_t count = LoadLe16(packet + kOffRecordCount);
  const int kind = CommandKind(packet);
  if (kind == CmdAnnounce || kind == CmdAnnounceQuery || kind == 0) {
    const uint32_t end = kHeaderSize + count * uint32_t(kProductStructSize);
    return end <= kPacketSize ? end : 0;
  }
  if (kind == CmdConfigInfo) {
    uint32_t offset = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
      if (offset + kConfigItemHeadSize > available) return 0;
      const uint32_t data = LoadLe32(packet + offset + 8);
      if (data > kMaxConfigData || data > kPacketSize - offset - kConfigItemHeadSize) return 0;
      offset += kConfigItemHeadSize + data;
    }
    return offset;
  }
  return kHeaderSize;  // bye-bye, query and unknown commands carry no records
}

}  // namespace

PacketVerdict PrepareReceivedPacket(const uint8_t* bytes, uint32_t length, uint8_t* packet) {
  if (bytes == nullptr || length < kHeaderSize) return kPacketTooShort;
  if (length > kPacketSize) return kPacketTooLong;
  std::memcpy(packet, bytes, length);
  std::memset(packet + length, 0, kPacketSize - length);
  ConvertPacketByteOrder(packet);
  // Unterminated names are cut to 15 characters.
  packet[kOffSenderName + kNameSize - 1] = 0;
  packet[kOffSenderDomain + kNameSize - 1] = 0;
  if (!IsValidComputerName(reinterpret_cast<const char*>(packet + kOffSenderName))) return kPacketBadSender;
  const uint32_t end = RecordsEnd(packet, length);
  if (end == 0 || end > length) return kPacketRecordsOverrun;
  return kPacketOk;
}

int EchoPacketLength(const uint8_t* bytes, uint32_t available, uint32_t* length) {
  if (available < kHeaderSize) return 0;
  const int kind = CommandKind(bytes);
  const uint32_t count = LoadLe16(bytes + kOffRecordCount);
  uint32_t need = 0;
  if (kind == 0 || kind == CmdAnnounce || kind == CmdAnnounceQuery || kind == CmdQuery) {
    need = kHeaderSize + count * uint32_t(kProductStructSize);
  } else if (kind == CmdConfigInfo) {
    need = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
      if (need + kConfigItemHeadSize > kPacketSize) return -1;
      if (need + kConfigItemHeadSize > available) return 0;
      // Checked before it is added: a hostile length must neither wrap the
      // sum nor make a packet that the dispatch would refuse anyway.
      const uint32_t data = LoadLe32(bytes + need + 8);
      if (data > kMaxConfigData || data > kPacketSize - need - kConfigItemHeadSize) return -1;
      need += kConfigItemHeadSize + data;
    }
  } else {
    return -1;  // a bye-bye or an unknown command ends the session
  }
  if (need > kPacketSize) return -1;
  if (need > available) return 0;
  *length = need;
  return 1;
}

std::string DispatchSink::NameKey(const char* name) {
  std::string key(name ? name : "", name ? strnlen(name, kNameSize - 1) : 0);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

void DispatchSink::TableNames(std::vector<std::string>*, size_t) {}

void Dispatcher::CountTableEntries() {
  counted_ = true;
  std::vector<std::string> names;
  sink_.TableNames(&names, kMaxCountedEntries);
  entries_.clear();
  for (size_t i = 0; i < names.size() && i < kMaxCountedEntries; ++i) entries_.insert(sink_.NameKey(names[i].c_str()));
}

void Dispatcher::SetOwnName(const char* name) {
  char own[kNameSize] = {};
  if (name != nullptr) std::memcpy(own, name, strnlen(name, kNameSize - 1));
  ownKey_ = own[0] ? sink_.NameKey(own) : std::string();
}

size_t Dispatcher::KnownSenders() const {
  std::lock_guard<std::mutex> guard(mapLock_);
  return senders_.size();
}

size_t Dispatcher::TableEntries() const {
  std::lock_guard<std::mutex> guard(mapLock_);
  return entries_.size();
}

void Dispatcher::QueueTarget(const uint8_t* packet, int transport, uint32_t fromAddress) {
  ReplyTarget target;
  std::memcpy(target.ComputerName, packet + kOffSenderName, kNameSize);
  target.ComputerName[kNameSize - 1] = 0;
  // The answer goes where the datagram came from, never to an address the
  // packet merely claims.
  target.SenderAddress = transport == kViaUdp ? fromAddress : LoadLe32(packet + kOffSenderAddress);
  target.PacketCrc = LoadLe32(packet + kOffPacketCrc);
  target.TransportCode = transport;
  sink_.QueueReply(target);
}

int Dispatcher::UpdateServer(const uint8_t* bytes, uint32_t length, int transport, uint32_t fromAddress) {
  std::lock_guard<std::mutex> guard(dispatchLock_);
  uint8_t packet[kPacketSize];
  const PacketVerdict verdict = PrepareReceivedPacket(bytes, length, packet);
  if (verdict != kPacketOk) {
    sink_.Trace("Dropped malformed packet", nullptr);
    return 0;
  }
  const char* sender = reinterpret_cast<const char*>(packet + kOffSenderName);
  // The computer's own name in any case: the registry would file it under
  // the computer's own entry.
  if (IsOwn(sink_.NameKey(sender))) return 1;
  switch (CommandKind(packet)) {
    case CmdAnnounce:
      return UpdateProduct(packet, length, 1);
    case CmdAnnounceQuery: {
      sink_.Trace("Received Query to Broadcast from", sender);
      const int r = UpdateProduct(packet, length, 1);
      QueueTarget(packet, transport, fromAddress);
      return r;
    }
    case CmdByeBye:
      return DeleteServer(packet);
    case CmdQuery:
      QueueTarget(packet, transport, fromAddress);
      return 1;
    case CmdConfigInfo:
      return sink_.UpdateConfig(packet, length);
    default:
      return 1;
  }
}

int Dispatcher::UpdateProduct(const uint8_t* packet, uint32_t length, int operation) {
  std::lock_guard<std::mutex> guard(mapLock_);
  if (operation == 2) {
    senders_.clear();
    entries_.clear();
    counted_ = false;  // what the clearing left is counted before the next store
    return 1;
  }
  if (operation != 1 || packet == nullptr) return 1;
  if ((localMask_ & ~kMaskAnnounce) == 0) return 1;  // an announce-only computer keeps no table
  return StoreAnnouncement(packet, length);
}

int Dispatcher::StoreAnnouncement(const uint8_t* packet, uint32_t length) {
  if (length > kPacketSize) length = kPacketSize;
  if (length < kHeaderSize) return 0;
  char sender[kNameSize];
  std::memcpy(sender, packet + kOffSenderName, kNameSize);
  sender[kNameSize - 1] = 0;
  if (!IsValidComputerName(sender)) return 0;
  const std::string key = sink_.NameKey(sender);
  const uint16_t count = LoadLe16(packet + kOffRecordCount);
  // What the table takes from the packet: its header and the records that
  // lie inside the bytes that came.
  uint32_t used = kHeaderSize + uint32_t(count) * uint32_t(kProductStructSize);
  if (used > length) used = length;

  // Only the sender's last packet counts as a repeat. A first packet is never
  // judged by itself: the packets behind it may have changed or gone while it
  // stayed the same, so it rebuilds the entry unless it is the whole set.
  auto it = senders_.find(key);
  if (it != senders_.end()) {
    if (it->second.size() == used && std::memcmp(it->second.data(), packet, used) == 0) {
      sink_.Trace("Duplicate msg - Server is found:", sender);
      return 1;
    }
    sink_.Trace("Server is found in the set, CRC is replaced:", sender);
  } else if (senders_.size() > kMaxSenders) {
    senders_.clear();
  }

  // A server the table holds is always rebuilt; a new one needs a place
  // below the bound, one place being kept for the computer itself.
  if (!counted_) CountTableEntries();
  const bool own = IsOwn(key);
  if (!own && entries_.count(key) == 0) {
    const size_t others = entries_.size() - (entries_.count(ownKey_) ? 1 : 0);
    if (others >= kMaxTableEntries - 1) {
      sink_.TableFull(sender);
      return 0;
    }
  }

  char domain[kNameSize];
  std::memcpy(domain, packet + kOffSenderDomain, kNameSize);
  domain[kNameSize - 1] = 0;
  StoredEntry entry;
  entry.server = sender;
  entry.replace = int8_t(packet[kOffCommand]) < 0;
  entry.productCode = LoadLe32(packet + kOffServerProductCode);
  entry.address = LoadLe32(packet + kOffSenderAddress);
  entry.domain = domain;
  entry.productCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = kHeaderSize + i * uint32_t(kProductStructSize);
    if (offset + kProductStructSize > length) break;  // never beyond what arrived
    StoredProduct product = {};
    if (!sink_.ProductName(LoadLe32(packet + offset), product.name, sizeof product.name)) continue;
    product.name[sizeof product.name - 1] = 0;
    product.descriptor = packet + offset;
    entry.products.push_back(product);
  }
  bool present = false;
  const bool stored = sink_.StoreEntry(entry, &present);
  if (present) entries_.insert(key);
  else entries_.erase(key);
  if (!stored) {
    // Forgotten, so the same packet is tried again when it comes again.
    senders_.erase(key);
    return 0;
  }
  senders_[key].assign(packet, packet + used);
  return 1;
}

int Dispatcher::DeleteServer(const uint8_t* packet) {
  return DeleteServerNamed(reinterpret_cast<const char*>(packet + kOffSenderName));
}

int Dispatcher::DeleteServerNamed(const char* name) {
  std::lock_guard<std::mutex> guard(mapLock_);
  char sender[kNameSize] = {};
  if (name != nullptr) std::memcpy(sender, name, strnlen(name, kNameSize - 1));
  if (!IsValidComputerName(sender)) return 0;
  const std::string key = sink_.NameKey(sender);
  const bool deleted = sink_.DeleteEntry(sender);
  sink_.Trace("Delete server from table: ", sender);
  // Forgotten with its entry: when the server comes back, its set is stored again.
  senders_.erase(key);
  if (deleted) entries_.erase(key);
  return deleted ? 1 : 0;
}

}  // namespace beaconet
