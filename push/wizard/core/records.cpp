/*
 * Prepares the block for a plug-in call, leaving OptionInstalled and InstallationPath zero.
 */
#include "records.h"

#include <cstring>

namespace pushwiz {

void MakeCallBlock(const ConfigProductInfo& own, ConfigProductInfo* block) {
  std::memset(block, 0, sizeof(*block));
  std::memcpy(block->ProductTitle, own.ProductTitle, sizeof(block->ProductTitle));
  // A title filling all 100 bytes loses its last one to the terminator.
  block->ProductTitle[sizeof(block->ProductTitle) - 1] = '\0';
  block->UsesDiscovery = own.UsesDiscovery;
  block->HasSettings = own.HasSettings;
}

}  // namespace pushwiz
