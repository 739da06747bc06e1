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

void Dispatcher::SetOwnName(const char* name) { ownName_.assign(name ? name : "", name ? strnlen(name, 15) : 0); }

size_t Dispatcher::KnownSenders() const {
  std::lock_guard<std::mutex> guard(mapLock_);
  return senders_.size();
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
  if (ownName_ == sender) return 1;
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
  const uint32_t crc = LoadLe32(packet + kOffPacketCrc);
  const bool first = int8_t(packet[kOffCommand]) < 0;

  // Only the sender's last packet counts as a repeat. A first packet is never
  // judged by itself: the packets behind it may have changed or gone while it
  // stayed the same, so it rebuilds the entry unless it is the whole set.
  auto it = senders_.find(sender);
  if (it != senders_.end()) {
    if (it->second == crc) {
      sink_.Trace("Duplicate msg - Server is found:", sender);
      return 1;
    }
    sink_.Trace("Server is found in the set, CRC is replaced:", sender);
  } else if (senders_.size() > kMaxSenders) {
    senders_.clear();
  }

  if (first && !sink_.DeleteEntry(sender)) {
    // No entry yet is the usual case; the write below tells whether the table works.
  }
  char domain[kNameSize];
  std::memcpy(domain, packet + kOffSenderDomain, kNameSize);
  domain[kNameSize - 1] = 0;
  const uint16_t count = LoadLe16(packet + kOffRecordCount);
  if (!sink_.WriteServerInfo(sender, LoadLe32(packet + kOffServerProductCode), LoadLe32(packet + kOffSenderAddress),
                             domain, count))
    return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = kHeaderSize + i * uint32_t(kProductStructSize);
    if (offset + kProductStructSize > length) break;  // never beyond what arrived
    char name[20] = {};
    if (!sink_.ProductName(LoadLe32(packet + offset), name, sizeof name)) continue;
    if (!sink_.WriteProductInfo(sender, name, packet + offset)) return 0;
  }
  // Remembered only once the table holds the packet, so a failed write is
  // tried again when the packet comes again.
  senders_[sender] = crc;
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
  const bool deleted = sink_.DeleteEntry(sender);
  sink_.Trace("Delete server from table: ", sender);
  // Forgotten with its entry: when the server comes back, its set is stored again.
  senders_.erase(sender);
  return deleted ? 1 : 0;
}

}  // namespace beaconet
