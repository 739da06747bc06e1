/*
 * Holds descriptors and the packets built from them under one lock, and fills the process-wide
 * announcement set. Descriptors go in first; BuildProductList then copies them out, packs them
 * behind a header and replaces the set's packets, which senders fetch as a copy. The sender
 * address in that header comes from a separate global that is 0 until SetAnnouncementAddress is
 * called, so it must be set before the build.
 */
#include "packet_set.h"

#include <cstring>

#include "products.h"
#include "registry.h"

namespace beaconet {

namespace {
uint32_t g_announcementAddress = 0;

DescriptorBytes Stored(const uint8_t* descriptor) {
  DescriptorBytes d{};
  // A descriptor whose first four bytes are zero is stored as an all-zero record, yet still takes
  // its place in the list.
  if (LoadLe32(descriptor) != 0) std::memcpy(d.data(), descriptor, kProductStructSize);
  return d;
}
}  // namespace

PacketSet::PacketSet() { Init(); }

PacketSet::PacketSet(const PacketSet& other) {
  // Only other is locked: no other thread can reach an object still under construction.
  LockGuard guard(other.lock_);
  LocalMask = other.LocalMask;
  ServerProductCode = other.ServerProductCode;
  BCastDelay = other.BCastDelay;
  descriptors_ = other.descriptors_;
  packets_ = other.packets_;
}

PacketSet& PacketSet::operator=(const PacketSet& other) {
  Assign(other);
  return *this;
}

PacketSet::~PacketSet() { ClearAll(); }

void PacketSet::Init() {
  LockGuard guard(lock_);
  LocalMask = 0;
  ServerProductCode = 0;
  BCastDelay = RegGetDword(HKEY_LOCAL_MACHINE, kMsgImplementationKey, nullptr, "MorrDiscoverySetting", nullptr,
                           "BCastDelay", 200);
}

void PacketSet::ClearAll() {
  LockGuard guard(lock_);
  descriptors_.clear();
  packets_.clear();
}

void PacketSet::ClearDescriptors() {
  LockGuard guard(lock_);
  descriptors_.clear();
}

void PacketSet::AddDescriptor(const uint8_t* descriptor) {
  if (descriptor == nullptr) return;
  LockGuard guard(lock_);
  descriptors_.push_back(Stored(descriptor));
}

void PacketSet::ClearPackets() {
  LockGuard guard(lock_);
  packets_.clear();
}

void PacketSet::AddPacket(const void* bytes, uint32_t length) {
  LockGuard guard(lock_);
  packets_.emplace_back();
  packets_.back().Assign(bytes, length);
}

void PacketSet::AppendPackets(const std::list<PacketBuffer>& packets) {
  LockGuard guard(lock_);
  for (const PacketBuffer& p : packets) packets_.push_back(p);
}

void PacketSet::ReplacePackets(const std::vector<PacketBuffer>& packets) {
  LockGuard guard(lock_);
  packets_.clear();
  for (const PacketBuffer& p : packets) packets_.push_back(p);
}

BOOL PacketSet::PacketsDiffer(const PacketSet& other) const {
  // An empty set counts as different, even from itself or from another empty one.
  if (this == &other) return packets_.empty() ? TRUE : FALSE;
  LockGuard guard(lock_);
  LockGuard otherGuard(other.lock_);
  if (packets_.empty() || packets_.size() != other.packets_.size()) return TRUE;
  auto a = packets_.begin();
  for (auto b = other.packets_.begin(); b != other.packets_.end(); ++a, ++b) {
    if (a->Used() != b->Used() || std::memcmp(a->Data(), b->Data(), a->Used()) != 0) return TRUE;
  }
  return FALSE;
}

void PacketSet::Assign(const PacketSet& other) {
  // The packets alone decide: when they are equal, the descriptors and the other fields are not
  // copied either. The self test is needed because an empty set differs from itself.
  if (this == &other || !PacketsDiffer(other)) return;
  LockGuard guard(lock_);
  LockGuard otherGuard(other.lock_);
  LocalMask = other.LocalMask;
  ServerProductCode = other.ServerProductCode;
  BCastDelay = other.BCastDelay;
  packets_ = other.packets_;
  descriptors_ = other.descriptors_;
}

std::vector<DescriptorBytes> PacketSet::Descriptors() const {
  LockGuard guard(lock_);
  return descriptors_;
}

std::list<PacketBuffer> PacketSet::Packets() const {
  // Returning a copy lets a sender wait between packets without holding the lock.
  LockGuard guard(lock_);
  return packets_;
}

size_t PacketSet::PacketCount() const {
  LockGuard guard(lock_);
  return packets_.size();
}

PacketSet& AnnouncementSet() {
  // Constructed on the first call, which is when Init reads BCastDelay from the registry.
  static PacketSet set;
  return set;
}

void SetAnnouncementAddress(uint32_t address) { g_announcementAddress = address; }
uint32_t AnnouncementAddress() { return g_announcementAddress; }

int BuildProductList(int command, const char* senderName, const char* domain, DWORD serverProductCode, int) {
  // A bye-bye or query carries no descriptor, so it is built without the
  // Products key: when the key went away, the bye-bye must still replace the
  // announcement that no longer holds.
  const bool headerOnly = command == CmdByeBye || command == CmdQuery;
  // Returning here leaves the packets of the previous build in place.
  if (!headerOnly && !ProductsKeyOpen()) return -1;
  PacketSet& set = AnnouncementSet();
  HeaderFields header;
  header.command = static_cast<int8_t>(command);
  header.senderName = senderName;
  header.serverProductCode = serverProductCode;
  header.senderAddress = g_announcementAddress;
  header.senderDomain = domain;
  const std::vector<DescriptorBytes> descriptors = set.Descriptors();
  const std::vector<PacketBuffer> packets = PackAnnouncement(header, descriptors);
  set.ClearPackets();
  for (const PacketBuffer& p : packets) set.AddPacket(p.Data(), p.Used());
  if (headerOnly) return 0;
  // Descriptors are counted, not packets: 12 of them fill two packets, with 9 and 3, and return
  // 12. With none, the set ends up without packets and the result is 0.
  return static_cast<int>(descriptors.size());
}

}  // namespace beaconet
