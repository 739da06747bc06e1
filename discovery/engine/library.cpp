// The library's entry point and the exports of the descriptor and CRC code.
#include <windows.h>

#include "engine.h"
#include "product.h"
#include "products.h"

extern "C" DWORD WINAPI TWCalcCRC(DWORD length, const BYTE* data) {
  return beaconet::CalcCrc32(length, data);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    beaconet::AttachLibrary(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    beaconet::DetachLibrary(reserved != nullptr);
  }
  return TRUE;
}
