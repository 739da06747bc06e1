#pragma once
// Records shared with the configuration plug-in and kept per target. Both are
// byte-packed and cross module boundaries as they are, so their layout is fixed.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The block the configuration plug-in fills (376 bytes).
struct ConfigProductInfo {
  char ProductTitle[100];
  int32_t UsesDiscovery;
  int32_t HasSettings;
  int32_t OptionInstalled;
  char InstallationPath[264];
};

// One computer chosen for installation.
struct TargetRecord {
  char ComputerName[48];
  char UserName[48];
  char Password[48];
  char InstallationPath[264];
  int32_t OptionValue;
  int32_t Status;
};

#pragma pack(pop)

static_assert(sizeof(ConfigProductInfo) == 376, "ConfigProductInfo crosses the plug-in boundary");
static_assert(offsetof(ConfigProductInfo, UsesDiscovery) == 100, "layout");
static_assert(offsetof(ConfigProductInfo, HasSettings) == 104, "layout");
static_assert(offsetof(ConfigProductInfo, OptionInstalled) == 108, "layout");
static_assert(offsetof(ConfigProductInfo, InstallationPath) == 112, "layout");

static_assert(sizeof(TargetRecord) == 416, "TargetRecord layout");
static_assert(offsetof(TargetRecord, InstallationPath) == 144, "layout");
static_assert(offsetof(TargetRecord, OptionValue) == 408, "layout");
static_assert(offsetof(TargetRecord, Status) == 412, "layout");

namespace pushwiz {

enum TargetStatus : int32_t {
  kStatusNone = 0,
  kStatusInProgress = 1,
  kStatusCompleted = 2,
  kStatusFailed = 3,
  kStatusOther = 4,
};

// Only 1 to 4 are accepted as updates; anything else leaves the status as it is.
inline bool IsAcceptedStatus(int32_t status) { return status >= 1 && status <= 4; }

// The status of an index outside the array reads as 4.
inline int32_t TargetStatusAt(const TargetRecord* targets, int count, int index) {
  if (targets == nullptr || index < 0 || index >= count) return kStatusOther;
  return targets[index].Status;
}

inline void SetTargetStatusAt(TargetRecord* targets, int count, int index, int32_t status) {
  if (targets == nullptr || index < 0 || index >= count || !IsAcceptedStatus(status)) return;
  targets[index].Status = status;
}

// A fresh block for a plug-in call: zeroed, with the title and both flags of the
// wizard's own block.
void MakeCallBlock(const ConfigProductInfo& own, ConfigProductInfo* block);

}  // namespace pushwiz
