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
#include <set>
#include <string>
#include <vector>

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

// The most servers the discovery table holds, the computer's own entry among
// them: four times the ServerMap's idea of a large network. A new server
// beyond it is not stored (warning 7241); a place is always kept for the
// computer's own entry.
constexpr size_t kMaxTableEntries = 4096;
// The most names counted when the dispatcher learns what the table holds: a
// table grown past the bound elsewhere is still known whole, its existing
// entries kept.
constexpr size_t kMaxCountedEntries = 4 * kMaxTableEntries;

// What one announcement packet puts into its sender's entry.
struct StoredProduct {
  char name[20];              // the catalogue's name, the product's key
  const uint8_t* descriptor;  // its 49 bytes, inside the packet
};
struct StoredEntry {
  const char* server = nullptr;
  bool replace = false;  // the first packet of a set: the entry's former products go
  uint32_t productCode = 0;
  uint32_t address = 0;  // network order
  const char* domain = nullptr;
  uint16_t productCount = 0;
  std::vector<StoredProduct> products;
};

class DispatchSink {
 public:
  virtual ~DispatchSink() = default;
  virtual bool DeleteEntry(const char* server) = 0;
  // Writes the entry's ServerInfo and then each product's ProductInfo; false
  // when a write failed. *present tells whether the server's key is in the
  // table afterwards (also after a failure).
  virtual bool StoreEntry(const StoredEntry& entry, bool* present) = 0;
  // The catalogue's name for a product code; false when it is unknown.
  virtual bool ProductName(uint32_t code, char* name, size_t size) = 0;
  virtual void QueueReply(const ReplyTarget& target) = 0;
  virtual int UpdateConfig(const uint8_t* packet, uint32_t length) = 0;
  virtual void Trace(const char* text, const char* detail) = 0;
  // A new server was refused: the table holds as many as it may.
  virtual void TableFull(const char* server) = 0;
  // The names of the servers the table holds, at most most of them (fewer
  // when the table cannot be read whole in reasonable time). This default
  // knows of none.
  virtual void TableNames(std::vector<std::string>* names, size_t most);
  // The name as the table files it: two names with the same key are one
  // computer (registry keys and NetBIOS names ignore case). This default
  // folds ASCII letters only; the engine's own folds as the platform does.
  virtual std::string NameKey(const char* name);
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
  // every sender and every entry (the table was cleared).
  int UpdateProduct(const uint8_t* packet, uint32_t length, int operation);
  int DeleteServer(const uint8_t* packet);
  int DeleteServerNamed(const char* name);
  size_t KnownSenders() const;
  // The entries the table holds as far as the engine stored them.
  size_t TableEntries() const;

 private:
  int StoreAnnouncement(const uint8_t* packet, uint32_t length);
  // The count of entries starts from what the table holds: a dispatcher
  // started after another, or a clearing that left entries, finds them there.
  void CountTableEntries();
  void QueueTarget(const uint8_t* packet, int transport, uint32_t fromAddress);
  bool IsOwn(const std::string& key) const { return !ownKey_.empty() && key == ownKey_; }

  DispatchSink& sink_;
  std::string ownKey_;
  uint32_t localMask_ = 0;
  std::mutex dispatchLock_;       // one packet at a time, whichever transport
  mutable std::mutex mapLock_;    // taken after the dispatch lock, never before
  // Each sender's last stored packet, header and records as they came: a
  // repeat is told by its bytes, never by its PacketCrc (a CRC over records
  // that end with their own CRC is the same whatever they hold). Forgotten
  // with its entry, so a server that comes back is stored again even when
  // nothing changed.
  std::map<std::string, std::vector<uint8_t>> senders_;
  // The table's entries by name key: the bound is kept without asking the
  // registry, so a flood of new names past it costs no registry call.
  std::set<std::string> entries_;
  bool counted_ = false;  // entries_ was taken from the table since the start or the last clearing
};

}  // namespace beaconet
