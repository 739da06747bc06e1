#pragma once
// Product configuration data on the network: the configuration packets built
// from ProductsConfigInfo, and the items received from other servers (and the
// computer's own) stored under their products in the discovery table.
#include <windows.h>

#include "packet_set.h"

namespace beaconet {

// Fills the configuration set (ConfigSet); -1 when ProductsConfigInfo cannot
// be opened, 0 for bye-bye and query, else the number of product keys seen.
int BuildConfigList(int command, const char* computerName, const char* domain, DWORD serverProductCode, int cause);

// Operation 1 stores a configuration packet (host order, at most 512 bytes);
// 0 and 2 do nothing. 1 when handled, 0 when the packet could not be stored.
int UpdateConfig(const uint8_t* packet, uint32_t length, int operation);

// The computer's own configuration packets into its own table.
void SetLocalConfigInfo(const PacketSet& set, size_t count);

// The whole table went (its clearing): every sender's configuration must be
// stored again the next time it comes, and a bound reached again is logged
// again.
void ForgetStoredConfig();
// One sender's entry or products went: the same for that sender's data.
void ForgetStoredConfig(const char* sender);

// The highest slot stored for a product of another server: 1024 values of
// 450 bytes, far above any product's data. Items beyond it are not stored
// (warning 7241), so a peer cannot grow one product key without limit; what
// one peer and all peers together may store is bounded by SlotLedger. The
// computer's own data are stored whole.
constexpr uint32_t kMaxStoredSlot = 1024;

int StoreProductSlots(DWORD productCode, HKEY productKey, const uint8_t* packet, uint32_t length);
int DeleteProductSlots(HKEY productKey);

}  // namespace beaconet
