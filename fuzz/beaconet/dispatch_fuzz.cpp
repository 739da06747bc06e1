// Every received message passes the packet checks and the dispatch before
// anything reaches the discovery table: whatever the bytes claim, nothing is
// read beyond them, no name that is not a computer name is stored, and the
// echo framing never steps past the stream nor stands still. The input is cut
// into messages by a length byte in front of each; the first byte of each
// message picks the transport.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <map>
#include <string>

#include "dispatch.h"
#include "server_info.h"

namespace {

using namespace beaconet;

class CheckingSink : public DispatchSink {
 public:
  std::map<std::string, int> table;
  bool DeleteEntry(const char* server) override {
    Check(server);
    return table.erase(NameKey(server)) > 0;
  }
  bool StoreEntry(const StoredEntry& e, bool* present) override {
    Check(e.server);
    if (e.domain == nullptr || strnlen(e.domain, 16) > 15) std::abort();
    // Keyed as the registry files names, so a spelling in another case is the
    // same entry; the dispatcher keeps the bound.
    table[NameKey(e.server)] = 1;
    if (table.size() > kMaxTableEntries) std::abort();
    *present = true;
    for (const StoredProduct& p : e.products) {
      if (!IsValidKeyName(p.name, kMaxProductName)) std::abort();
      volatile uint8_t sum = 0;
      for (size_t i = 0; i < kProductStructSize; ++i) sum ^= p.descriptor[i];  // every byte must lie in the packet
      (void)sum;
    }
    return true;
  }
  bool ProductName(uint32_t code, char* name, size_t size) override {
    if (code % 3) return false;
    std::snprintf(name, size, "P%u", code % 1000);
    return true;
  }
  void QueueReply(const ReplyTarget& t) override {
    if (t.ComputerName[0] == 0 || strnlen(t.ComputerName, 16) > 15) std::abort();
  }
  int UpdateConfig(const uint8_t*, uint32_t) override { return 1; }
  void Trace(const char*, const char*) override {}
  void TableFull(const char*) override {}

 private:
  static void Check(const char* server) {
    if (!IsValidComputerName(server)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool crc = (BuildCrcTable(), true);
  (void)crc;
  CheckingSink sink;
  Dispatcher dispatcher(sink);
  dispatcher.SetOwnName("SELF");
  dispatcher.SetLocalMask(data && size && (data[0] & 1) ? kMaskAnnounce : kMaskServer);
  size_t offset = size ? 1 : 0;
  while (offset < size) {
    size_t length = data[offset++] * 4u;
    if (length > size - offset) length = size - offset;
    // An exact copy, so the sanitizer sees any read past the message.
    uint8_t* message = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    std::memcpy(message, data + offset, length);
    const int transport = length ? message[0] % 3 : 1;
    dispatcher.UpdateServer(message, uint32_t(length), transport, 0x0100000A);
    // The same bytes as a TCP echo stream: each framed packet is dispatched
    // as the echo service does, and the walk always moves on.
    uint32_t at = 0, packet = 0;
    while (at < length && EchoPacketLength(message + at, uint32_t(length - at), &packet) == 1) {
      if (packet < kHeaderSize || packet > kPacketSize || packet > length - at) std::abort();
      dispatcher.UpdateServer(message + at, packet, kViaEcho, 0);
      at += packet;
    }
    std::free(message);
    offset += length;
  }
  return 0;
}
