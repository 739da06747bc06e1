/*
 * Builds the packets of an announcement and converts received ones to host order. PackAnnouncement
 * writes the header into one work buffer, copies descriptors behind it and closes each full packet
 * through ClosePacket, which fills in record count, command sign and CRC before a PacketBuffer
 * takes its copy. The work buffer is reused from packet to packet, and both the sign handling and
 * the chained CRC depend on that.
 */
#include "packet.h"

#include <cstring>

namespace beaconet {

PacketBuffer::PacketBuffer(const PacketBuffer& other) { *this = other; }

PacketBuffer& PacketBuffer::operator=(const PacketBuffer& other) {
  if (this == &other) return *this;
  if (other.used_ == 0) {
    Reset();
    return *this;
  }
  std::memcpy(data_, other.data_, kPacketSize);
  used_ = other.used_;
  free_ = other.free_;
  // The cursor must point into this object's own bytes; with other's pointer, Append would write
  // into the other buffer.
  cursor_ = data_ + used_;
  return *this;
}

void PacketBuffer::Reset() {
  std::memset(data_, 0, kPacketSize);
  // The header counts as used even while it is zero, so the first Append writes at byte 50 and 462
  // bytes are free.
  used_ = kHeaderSize;
  free_ = kRecordSpace;
  cursor_ = data_ + used_;
}

void PacketBuffer::Assign(const void* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) {
    Reset();
    return;
  }
  // Used is the length actually kept, so Used and Free never claim bytes
  // that are not there.
  const uint32_t kept = length < kPacketSize ? length : kPacketSize;
  std::memcpy(data_, bytes, kept);
  std::memset(data_ + kept, 0, kPacketSize - kept);
  used_ = kept;
  free_ = kPacketSize - kept;
  cursor_ = data_ + used_;
}

bool PacketBuffer::Append(const void* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) return true;
  // All or nothing: with 2 bytes free, a 3-byte append returns false and changes nothing.
  if (free_ < length) return false;
  std::memcpy(cursor_, bytes, length);
  cursor_ += length;
  used_ += length;
  free_ -= length;
  return true;
}

namespace {
void CopyName(uint8_t* field, const char* name) {
  if (name == nullptr) return;
  size_t n = 0;
  while (n < kNameSize - 1 && name[n] != '\0') ++n;
  std::memcpy(field, name, n);
  field[n] = 0;
}

uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
void Swap32At(uint8_t* p) { StoreLe32(p, Swap32(LoadLe32(p))); }
void Swap16At(uint8_t* p) { StoreLe16(p, uint16_t(LoadLe16(p) >> 8 | LoadLe16(p) << 8)); }

void ClosePacket(uint8_t* work, uint32_t count, int& negate, std::vector<PacketBuffer>& out) {
  // Count and command sign are set before the CRC because it covers both.
  StoreLe16(work + kOffRecordCount, uint16_t(count));
  negate = NegateFirstCommand(negate, work);
  const uint32_t used = kHeaderSize + count * uint32_t(kProductStructSize);
  // The CRC field still holds the previous packet's CRC: the chain is part of
  // what peers compare to recognise a repeated message.
  StoreLe32(work + kOffPacketCrc, CalcCrc32(used, work));
  out.emplace_back();
  out.back().Assign(work, used);
}
}  // namespace

void FillHeader(uint8_t* packet, const HeaderFields& fields) {
  std::memset(packet, 0, kHeaderSize);
  packet[kOffCommand] = uint8_t(fields.command);
  CopyName(packet + kOffSenderName, fields.senderName);
  StoreLe32(packet + kOffServerProductCode, fields.serverProductCode);
  // The address is kept as the in_addr's bytes, already in network order.
  std::memcpy(packet + kOffSenderAddress, &fields.senderAddress, 4);
  CopyName(packet + kOffSenderDomain, fields.senderDomain);
}

int NegateFirstCommand(int flag, uint8_t* packet) {
  const int8_t command = int8_t(packet[kOffCommand]);
  // In a reused buffer with command 100, flag 1 gives -100 for the first packet; flag 0 then finds
  // it negative and turns it back to 100, where later packets stay.
  if (flag || command < 0) packet[kOffCommand] = uint8_t(int8_t(-command));
  return 0;
}

std::vector<PacketBuffer> PackAnnouncement(const HeaderFields& header,
                                           const std::vector<DescriptorBytes>& descriptors) {
  std::vector<PacketBuffer> out;
  uint8_t work[kPacketSize] = {};
  FillHeader(work, header);
  if (header.command == CmdByeBye || header.command == CmdQuery) {
    out.emplace_back();
    out.back().Assign(work, kHeaderSize);
    return out;
  }
  int negate = 1;
  uint32_t count = 0;
  for (const DescriptorBytes& d : descriptors) {
    // After nine records less than one record's space is left, so the tenth descriptor closes this
    // packet and starts the next. An empty descriptor list yields no packet at all.
    if (count > 0 && kRecordSpace - count * kProductStructSize < kProductStructSize) {
      ClosePacket(work, count, negate, out);
      count = 0;
    }
    std::memcpy(work + kHeaderSize + count * kProductStructSize, d.data(), kProductStructSize);
    ++count;
  }
  if (count > 0) ClosePacket(work, count, negate, out);
  return out;
}

void ConvertPacketByteOrder(uint8_t* packet) {
  if ((packet[kOffHeaderFlags] & kFlagNetworkOrder) == 0) return;
  Swap32At(packet + kOffServerProductCode);
  Swap32At(packet + kOffSenderAddress);
  Swap32At(packet + kOffPacketCrc);
  // RecordCount is swapped before it is read, since it bounds the walks below. The flag bit stays
  // set, so a second call would swap the fields again.
  Swap16At(packet + kOffRecordCount);
  const uint32_t count = LoadLe16(packet + kOffRecordCount);
  int8_t command = int8_t(packet[kOffCommand]);
  const int kind = command < 0 ? -command : command;
  uint32_t offset = kHeaderSize;
  if (kind == CmdAnnounce || kind == CmdAnnounceQuery) {
    for (uint32_t i = 0; i < count && offset + kProductStructSize <= kPacketSize; ++i) {
      uint8_t* r = packet + offset;
      for (size_t field : {0u, 4u, 8u, 16u, 29u}) Swap32At(r + field);
      offset += kProductStructSize;
    }
  } else if (kind == CmdConfigInfo) {
    // Variable-length items: convert each head, then step over its data; an
    // item whose data would run past the packet ends the walk.
    for (uint32_t i = 0; i < count && offset + kConfigItemHeadSize <= kPacketSize; ++i) {
      uint8_t* r = packet + offset;
      Swap32At(r);
      Swap32At(r + 4);
      Swap32At(r + 8);
      const uint32_t length = LoadLe32(r + 8);
      // Comparing with the space left avoids the overflow that offset plus length could cause. At
      // offset 50, 512 - 50 - 12 leaves 450: a length of 450 passes, 451 ends the walk.
      if (length > kPacketSize - offset - kConfigItemHeadSize) break;
      offset += kConfigItemHeadSize + length;
    }
  }
  // Bye-bye and query carry no records; other commands are ignored by receivers.
}

}  // namespace beaconet
