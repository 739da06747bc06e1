#pragma once
// The discovery packet: a 50-byte header and its records, at most 512 bytes,
// the one-packet buffer, the announcement builder's packing and the byte-order
// conversion of received packets. Free of Windows calls.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "product.h"

namespace beaconet {

constexpr uint32_t kPacketSize = 512;
constexpr uint32_t kHeaderSize = 50;
constexpr uint32_t kRecordSpace = kPacketSize - kHeaderSize;  // 462
constexpr uint32_t kMaxDescriptorsPerPacket = kRecordSpace / kProductStructSize;  // 9
constexpr uint32_t kConfigItemHeadSize = 12;
constexpr uint32_t kMaxConfigData = 450;
constexpr uint32_t kNameSize = 16;  // computer and domain names: 15 characters and NUL

// Endpoints. Mailslot names are built with kMailslotFormat (computer or
// domain, then the slot name).
constexpr char kMailslotServer[] = "\\\\.\\mailslot\\MorrowinDS";
constexpr char kMailslotFormat[] = "\\\\%s\\mailslot\\%s";
constexpr char kSlotDiscovery[] = "MorrowinDS";
constexpr char kSlotTidewell[] = "Tidewell";
constexpr uint16_t kDefaultPort = 41524;
constexpr uint16_t kDefaultEchoPort = 41523;

enum DiscoveryCommand : int8_t {
  CmdAnnounce = 100,       // 'd'
  CmdAnnounceQuery = 101,  // 'e'
  CmdByeBye = 102,         // 'f'
  CmdQuery = 103,          // 'g'
  CmdConfigInfo = 104,     // 'h'
};

// Header field offsets.
constexpr size_t kOffCommand = 0;
constexpr size_t kOffSenderName = 1;
constexpr size_t kOffServerProductCode = 17;
constexpr size_t kOffSenderAddress = 21;
constexpr size_t kOffSenderDomain = 25;
constexpr size_t kOffRecordCount = 41;
constexpr size_t kOffPacketCrc = 43;
constexpr size_t kOffHeaderFlags = 47;
constexpr uint8_t kFlagNetworkOrder = 1;

#pragma pack(push, 1)
struct DiscoveryHeader {
  int8_t Command;  // negative on the first packet of a set
  char SenderName[kNameSize];
  uint32_t ServerProductCode;
  uint32_t SenderAddress;  // in_addr bytes, network order
  char SenderDomain[kNameSize];
  uint16_t RecordCount;
  uint32_t PacketCrc;
  uint8_t HeaderFlags;
  uint8_t Reserved[2];
};
struct ConfigItemHead {
  uint32_t ProductCode;
  uint32_t SlotNumber;
  uint32_t DataLength;  // at most 450
};
#pragma pack(pop)
static_assert(sizeof(DiscoveryHeader) == kHeaderSize, "header is 50 bytes");
static_assert(offsetof(DiscoveryHeader, RecordCount) == kOffRecordCount, "layout");
static_assert(offsetof(DiscoveryHeader, PacketCrc) == kOffPacketCrc, "layout");
static_assert(sizeof(ConfigItemHead) == kConfigItemHeadSize, "config head is 12 bytes");

// One packet in memory: zero beyond Used, Free always 512 - Used.
class PacketBuffer {
 public:
  PacketBuffer() { Reset(); }
  PacketBuffer(const PacketBuffer& other);
  PacketBuffer& operator=(const PacketBuffer& other);

  void Reset();
  void Assign(const void* bytes, uint32_t length);
  bool Append(const void* bytes, uint32_t length);

  const uint8_t* Data() const { return data_; }
  uint8_t* Data() { return data_; }
  uint32_t Used() const { return used_; }
  uint32_t Free() const { return free_; }
  uint8_t* Cursor() const { return cursor_; }

 private:
  uint8_t data_[kPacketSize];
  uint32_t used_;
  uint32_t free_;
  uint8_t* cursor_;
};

// The fields of an announcement header; RecordCount, PacketCrc and HeaderFlags
// start as 0.
struct HeaderFields {
  int8_t command = 0;
  const char* senderName = nullptr;
  uint32_t serverProductCode = 0;
  uint32_t senderAddress = 0;
  const char* senderDomain = nullptr;
};

// Writes the header into the first 50 bytes of packet (zeroing them first).
// Names are cut to 15 characters and always NUL-terminated.
void FillHeader(uint8_t* packet, const HeaderFields& fields);

// Negates the packet's command when flag is set or the byte is already
// negative; returns 0. Called with 1 for a group's first packet and with its
// result for the next ones, only the first packet of the group is negative.
int NegateFirstCommand(int flag, uint8_t* packet);

// Packs descriptors behind the header, at most 9 per packet: each packet gets
// its RecordCount, the first one a negated command, and a PacketCrc over its
// used length computed with the previous packet's CRC still in the field.
// A bye-bye or query header is returned as one 50-byte packet as it is.
std::vector<PacketBuffer> PackAnnouncement(const HeaderFields& header,
                                           const std::vector<DescriptorBytes>& descriptors);

// Converts a received packet (a 512-byte buffer, zero beyond what arrived) from
// network to host order when its HeaderFlags bit 0 says so. Records are
// converted by what they are: descriptors in announcements, ConfigItem heads in
// configuration packets; only records lying wholly inside the 512 bytes.
void ConvertPacketByteOrder(uint8_t* packet);

}  // namespace beaconet
