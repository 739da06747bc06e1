#pragma once
// Process-wide state of the library, set up when it is attached to a process.
#include <windows.h>

namespace beaconet {

constexpr DWORD kPathSize = 260;

struct LibraryState {
  HMODULE module = nullptr;
  char computerName[16] = {};
  char regBase[kPathSize] = {};          // message 106
  char regRoot[kPathSize] = {};          // message 107
  char discoveryTable[kPathSize] = {};   // message 105
  char products[kPathSize] = {};         // message 104
  char broadcastConfig[kPathSize] = {};  // root + ...\BEACONET\BroadcastConfig
  DWORD platformId = 0;
  HMODULE utilbox = nullptr;
  HMODULE netapi = nullptr;
  DWORD debugFlags = 0;  // Mode at load; the discovery service replaces it
};

extern LibraryState g_state;

// What the entry point does on process attach and detach; a program that links
// the engine statically (its tests) calls them itself.
void AttachLibrary(HMODULE module);
void DetachLibrary(bool processEnding);

}  // namespace beaconet
