#pragma once
// The dispatch of received discovery packets: the checks every received packet
// passes before anything is stored, the per-sender duplicate suppression and
// the handling by command. The table it writes and the queue it fills are
// reached through DispatchSink, so this code is free of Windows calls and is
// fuzzed natively.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "packet.h"

namespace beaconet {

// Transport codes that travel with each packet and its reply target.
enum Transport : int { kViaEcho = 0, kViaMailslot = 1, kViaUdp = 2 };

struct ReplyTarget {
  char ComputerName[kNameSize] = {};
  uint32_t SenderAddress = 0;  // network order
  uint32_t PacketCrc = 0;
  int TransportCode = 0;
};

// Why a received packet was refused; 0 when it may be dispatched.
enum PacketVerdict : int {
  kPacketOk = 0,
  kPacketTooShort,
  kPacketTooLong,
  kPacketBadSender,
  kPacketRecordsOverrun,
};

// Copies a received message into a 512-byte packet (zero beyond it), converts
// its byte order, cuts both names to 15 characters and checks that the sender
// names a key and that every record the header counts lies inside the bytes
// that arrived. Nothing beyond length is ever read.
PacketVerdict PrepareReceivedPacket(const uint8_t* bytes, uint32_t length, uint8_t* packet);

// The length of the packet at the front of a TCP echo stream: 1 and *length
// when it is whole within available bytes, 0 when more bytes must come first,
// -1 when the stream must end (bye-bye, unknown command, impossible size).
int EchoPacketLength(const uint8_t* bytes, uint32_t available, uint32_t* length);

class DispatchSink {
 public:
  virtual ~DispatchSink() = default;
  virtual bool DeleteEntry(const char* server) = 0;
  virtual bool WriteServerInfo(const char* server, uint32_t productCode, uint32_t address, const char* domain,
                               uint16_t productCount) = 0;
  // The catalogue's name for a product code; false when it is unknown.
  virtual bool ProductName(uint32_t code, char* name, size_t size) = 0;
  virtual bool WriteProductInfo(const char* server, const char* product, const uint8_t* descriptor) = 0;
  virtual void QueueReply(const ReplyTarget& target) = 0;
  virtual int UpdateConfig(const uint8_t* packet, uint32_t length) = 0;
  virtual void Trace(const char* text, const char* detail) = 0;
};

class Dispatcher {
 public:
  static constexpr size_t kMaxSenders = 1024;

  explicit Dispatcher(DispatchSink& sink) : sink_(sink) {}

  void SetOwnName(const char* name);
  void SetLocalMask(uint32_t mask) { localMask_ = mask; }

  // One received message; 1 for stored or ignored packets, 0 when the packet
  // was refused or could not be stored. fromAddress is where the datagram came
  // from (network order), 0 when the transport has none.
  int UpdateServer(const uint8_t* bytes, uint32_t length, int transport, uint32_t fromAddress);
  // Operation 1 stores an announcement packet already in host order, 2 forgets
  // every sender.
  int UpdateProduct(const uint8_t* packet, uint32_t length, int operation);
  int DeleteServer(const uint8_t* packet);
  int DeleteServerNamed(const char* name);
  size_t KnownSenders() const;

 private:
  int StoreAnnouncement(const uint8_t* packet, uint32_t length);
  void QueueTarget(const uint8_t* packet, int transport, uint32_t fromAddress);

  DispatchSink& sink_;
  std::string ownName_;
  uint32_t localMask_ = 0;
  std::mutex dispatchLock_;       // one packet at a time, whichever transport
  mutable std::mutex mapLock_;    // taken after the dispatch lock, never before
  // Each sender's last stored PacketCrc; forgotten with its entry, so a
  // server that comes back is stored again even when nothing changed.
  std::map<std::string, uint32_t> senders_;
};

}  // namespace beaconet
