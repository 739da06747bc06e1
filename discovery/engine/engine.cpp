#include "engine.h"

#include "log.h"
#include "product.h"
#include "products.h"
#include "registry.h"

namespace beaconet {

LibraryState g_state;

void AttachLibrary(HMODULE module) {
  BuildCrcTable();  // before anything can compute a CRC
  g_state.module = module;
  InitComputerName();
  InitRegistryPaths();
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version)) g_state.platformId = version.dwPlatformId;
  if (g_state.platformId == VER_PLATFORM_WIN32_NT) {
    // Either may be missing; their users fall back to plain numbers.
    g_state.utilbox = LoadLibraryA("utilbox.dll");
    g_state.netapi = LoadLibraryA("netapi32.dll");
  }
}

void DetachLibrary(bool processEnding) {
  RemoveCrashFilter();
  CloseProductsKeys();
  CloseTableKey();
  if (processEnding) return;  // the libraries go with the process
  ReleaseCatalog();
  if (g_state.utilbox) FreeLibrary(g_state.utilbox);
  if (g_state.netapi) FreeLibrary(g_state.netapi);
  g_state.utilbox = nullptr;
  g_state.netapi = nullptr;
}

}  // namespace beaconet
