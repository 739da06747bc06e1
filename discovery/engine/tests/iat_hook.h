#pragma once
// Replaces one import of this program's own import table, so a test can watch
// a platform call the engine makes (Wine's event log stores nothing).
#include "rig/imports.h"

namespace beaconet_test {

inline void* ReplaceImport(const char* dll, const char* function, void* replacement) {
  return rig::ReplaceImport(GetModuleHandleA(nullptr), dll, function, replacement);
}

}  // namespace beaconet_test
