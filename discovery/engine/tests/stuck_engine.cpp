// Test stand-in for an engine that never ends once it runs: beaconhost must
// not wait for it without limit after the shut-down event was set.
#include <windows.h>

extern "C" DWORD WINAPI InitDiscovery(DWORD*) {
  HANDLE shutdown = OpenEventA(SYNCHRONIZE, FALSE, "MorrowinDscSvcShutDown");
  if (shutdown == nullptr) return GetLastError();
  for (;;) Sleep(1000);
}
