#include <winsock2.h>

#include "config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config_packet.h"
#include "engine.h"
#include "log.h"
#include "registry.h"
#include "replies.h"
#include "server_info.h"

namespace beaconet {

namespace {

constexpr char kSlotPrefix[] = "Slot_";
constexpr DWORD kNameRoom = 256;

CriticalSectionLock g_configLock;
// The last configuration packet stored, for the whole engine. Forgotten when
// a sender's table entry goes, since its stored slots go with the entry.
volatile LONG g_lastConfigCrc = 0;
// Other servers' Slot values in the table; under the configuration lock.
SlotLedger g_ledger;

bool IsOwnSender(const char* sender) {
  return g_state.computerName[0] != '\0' && ComputerNameKey(sender) == ComputerNameKey(g_state.computerName);
}

std::string ConfigPath() { return std::string(g_state.regRoot) + "\\ProductsConfigInfo"; }

// The product code a ProductsConfigInfo sub-key names; 0 when it names none.
DWORD CodeOfKey(const char* name) {
  // "12" and "12abc" both give 12; "abc" leaves end at the start and gives 0, which
  // BuildConfigList skips.
  char* end = nullptr;
  const unsigned long v = std::strtoul(name, &end, 10);
  return end == name ? 0 : DWORD(v);
}

// The Slot_<n> values of one product key in enumeration order; false after
// an enumeration error that ends the product.
bool ReadProductSlots(HKEY key, DWORD code, const std::string& path, std::vector<ConfigSlot>& slots) {
  for (DWORD index = 0;; ++index) {
    char name[kNameRoom] = {};
    DWORD nameLen = sizeof name;
    BYTE data[kMaxConfigData] = {};
    DWORD dataLen = sizeof data;
    const LONG rc = RegEnumValueA(key, index, name, &nameLen, nullptr, nullptr, data, &dataLen);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    // The name or data is too large for the buffers: the value is skipped, and the loop's own
    // increment moves on to the next index.
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) {
      SetLastError(DWORD(rc));
      DWORD error = 0;
      LogWarning(kMsgEnumKey, kKindError, path.c_str(), GetErrorText(&error));
      DebugTrace("Error enumerating slots", rc);
      return false;
    }
    // strstr accepts the prefix anywhere, but GetSlotId reads after the first underscore: "Slot_7"
    // gives 7, while "My_Slot_7" gives 0 and is dropped.
    if (std::strstr(name, kSlotPrefix) == nullptr) continue;
    const uint32_t slot = GetSlotId(name);
    if (slot == 0) continue;
    ConfigSlot s;
    s.productCode = code;
    s.slotNumber = slot;
    s.data.assign(data, data + dataLen);
    slots.push_back(std::move(s));
  }
}

int UpdateConfigLocked(const uint8_t* packet, uint32_t length) {
  if ((ConfigSet().LocalMask & ~kMaskAnnounce) == 0) {
    DebugTrace("Behavior mask", long(ConfigSet().LocalMask));
    return 1;
  }
  if (length < kHeaderSize) return 0;
  char sender[kNameSize];
  std::memcpy(sender, packet + kOffSenderName, kNameSize);
  sender[kNameSize - 1] = '\0';
  if (sender[0] == '\0') return 0;
  DebugTrace("CFG: Server Name is...", 0);
  DebugTrace(sender, 0);
  const uint32_t crc = LoadLe32(packet + kOffPacketCrc);
  if (LONG(crc) == g_lastConfigCrc) {
    DebugTrace("Duplicate Message:", long(crc));
    return 1;
  }
  InterlockedExchange(&g_lastConfigCrc, LONG(crc));
  if (!IsValidKeyName(sender, kMaxComputerName)) return 0;
  const std::string path = std::string(g_state.discoveryTable) + "\\" + sender;
  HKEY server = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &server) != ERROR_SUCCESS) return 0;
  DWORD subKeys = 0, values = 0;
  if (RegQueryInfoKeyA(server, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS ||
      subKeys == 0 || values == 0) {
    RegCloseKey(server);
    return 0;
  }
  const bool first = int8_t(packet[kOffCommand]) < 0;
  for (DWORD index = 0;; ++index) {
    char name[kNameRoom] = {};
    DWORD nameLen = sizeof name;
    if (RegEnumKeyExA(server, index, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY product = nullptr;
    if (RegOpenKeyExA(server, name, 0, KEY_ALL_ACCESS, &product) != ERROR_SUCCESS) continue;
    BYTE descriptor[kProductStructSize] = {};
    DWORD size = sizeof descriptor;
    if (RegQueryValueExA(product, "ProductInfo", nullptr, nullptr, descriptor, &size) == ERROR_SUCCESS &&
        size >= 4) {
      if (first) {
        DeleteProductSlots(product);
        g_ledger.ForgetProduct(ComputerNameKey(sender), LoadLe32(descriptor));
      }
      StoreProductSlots(LoadLe32(descriptor), product, packet, length);
    }
    RegCloseKey(product);
  }
  RegCloseKey(server);
  return 1;
}

}  // namespace

int BuildConfigList(int command, const char* computerName, const char* domain, DWORD serverProductCode, int) {
  PacketSet& set = ConfigSet();
  // Cleared before anything can fail, so the early returns leave an empty set rather than the
  // packets of an earlier build.
  set.ClearPackets();
  HeaderFields header;
  header.command = static_cast<int8_t>(command);
  header.senderName = computerName;
  header.serverProductCode = serverProductCode;
  header.senderAddress = AnnouncementAddress();
  header.senderDomain = domain;
  DebugTrace("ConfigList Cmd %d", command);
  if (command == CmdByeBye || command == CmdQuery) return 0;
  const std::string root = ConfigPath();
  HKEY config = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_READ, &config) != ERROR_SUCCESS) return -1;
  std::vector<ConfigSlot> slots;
  int seen = 0;
  for (DWORD index = 0;; ++index) {
    char name[kNameRoom] = {};
    DWORD nameLen = sizeof name;
    if (RegEnumKeyExA(config, index, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Counted before the filters, so the result includes keys that publish nothing.
    ++seen;
    const DWORD code = CodeOfKey(name);
    if (code == 0) continue;
    HKEY product = nullptr;
    if (RegOpenKeyExA(config, name, 0, KEY_READ, &product) != ERROR_SUCCESS) continue;
    DWORD values = 0, longest = 0;
    // longest is taken over all values of the key, so an oversized value without the Slot_ prefix
    // keeps the product out too.
    const LONG rc = RegQueryInfoKeyA(product, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                     &longest, nullptr, nullptr);
    // A product with a slot too large for a packet is not published at all.
    if (rc == ERROR_SUCCESS && values > 0 && longest > 0 && longest <= kMaxConfigData) {
      // An enumeration error ends the product; what was read before it goes.
      ReadProductSlots(product, code, root + "\\" + name, slots);
    }
    RegCloseKey(product);
  }
  RegCloseKey(config);
  set.ReplacePackets(PackConfigList(header, slots));
  return seen;
}

int UpdateConfig(const uint8_t* packet, uint32_t length, int operation) {
  if (operation != 1) return 1;
  if (packet == nullptr) return 0;
  // The guard also releases the lock when an exception, such as a failed allocation, ends the
  // update.
  LockGuard guard(g_configLock);
  try {
    return UpdateConfigLocked(packet, length > kPacketSize ? kPacketSize : length);
  } catch (...) {
    LogError(kMsgException, kKindError, "UpdateConfig");
    return 1;
  }
}

void SetLocalConfigInfo(const PacketSet& set, size_t count) {
  if (count == 0) return;
  DebugTrace("Set Local Config Info", long(count));
  // Own packets take the same path as received ones, so the first one clears the old slots and an
  // immediate repeat is dropped by its CRC.
  for (const PacketBuffer& p : set.Packets()) UpdateConfig(p.Data(), p.Used(), 1);
}

void ForgetStoredConfig() {
  LockGuard guard(g_configLock);
  InterlockedExchange(&g_lastConfigCrc, 0);
  g_ledger.Clear();
  ResetLimitWarnings();
}

void ForgetStoredConfig(const char* sender) {
  LockGuard guard(g_configLock);
  InterlockedExchange(&g_lastConfigCrc, 0);
  if (sender != nullptr) g_ledger.ForgetSender(ComputerNameKey(sender));
}

int StoreProductSlots(DWORD productCode, HKEY productKey, const uint8_t* packet, uint32_t length) {
  if (packet == nullptr || length <= kHeaderSize) return 0;
  char sender[kNameSize];
  std::memcpy(sender, packet + kOffSenderName, kNameSize);
  sender[kNameSize - 1] = '\0';
  const bool own = IsOwnSender(sender);
  const std::string key = ComputerNameKey(sender);
  CProdConfigPacket items;
  if (!items.BuildCFGList(packet, length)) LogError(kMsgException, kKindError, "CProdConfigPacket_BuildCFGList");
  int stored = 0;
  for (const CProdConfigPacket::Item& item : items.Items()) {
    if (item.ProductCode != productCode) continue;
    if (!own) {
      if (item.SlotNumber > kMaxStoredSlot) {
        char where[64];
        std::snprintf(where, sizeof where, "%s, product %lu", sender, static_cast<unsigned long>(productCode));
        WarnLimitReached(kLimitSlotValues, "1024 Slot values", where);
        continue;
      }
      const SlotLedger::Verdict verdict = g_ledger.MayStore(key, productCode, item.SlotNumber);
      if (verdict == SlotLedger::kSenderFull) {
        WarnLimitReached(kLimitSenderSlots, "1024 Slot values of one server", sender);
        continue;
      }
      if (verdict == SlotLedger::kTableFull) {
        WarnLimitReached(kLimitTableSlots, "16384 Slot values", g_state.discoveryTable);
        continue;
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "%s%lu", kSlotPrefix, static_cast<unsigned long>(item.SlotNumber));
    // An empty item is kept as an empty value: RegSetValueEx needs a pointer.
    static const BYTE kNothing = 0;
    if (RegSetValueExA(productKey, name, 0, REG_BINARY, item.DataLength ? item.Data : &kNothing, item.DataLength) !=
        ERROR_SUCCESS)
      continue;
    ++stored;
    if (!own) g_ledger.Stored(key, productCode, item.SlotNumber);
  }
  return stored;
}

// Returns the number of values deleted. A failed deletion has to end the function, since another
// pass would find the same value again and never finish.
int DeleteProductSlots(HKEY productKey) {
  int deleted = 0;
  for (;;) {
    bool found = false;
    for (DWORD index = 0;; ++index) {
      char name[kNameRoom] = {};
      DWORD nameLen = sizeof name;
      const LONG rc = RegEnumValueA(productKey, index, name, &nameLen, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) break;
      if (std::strstr(name, kSlotPrefix) == nullptr) continue;
      // From the first value again after each deletion: the indexes moved.
      if (RegDeleteValueA(productKey, name) != ERROR_SUCCESS) return deleted;
      ++deleted;
      found = true;
      break;
    }
    if (!found) return deleted;
  }
}

}  // namespace beaconet
