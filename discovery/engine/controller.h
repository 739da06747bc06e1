#pragma once
// The discovery controller: the single instance, the named events, the first
// builds and sends, the event loop and the stop sequence.
#include <windows.h>

namespace beaconet {

// The wait's tick (one minute in service); tests shorten it.
void SetControllerTick(DWORD milliseconds);

DWORD DeInitDiscovery(DWORD* mask);
DWORD SetDscvByUser();

// The engine's named objects.
constexpr char kEngineMutex[] = "Morr_MailSlot";
constexpr char kShutdownEvent[] = "MorrowinDscSvcShutDown";
constexpr char kStopEvent[] = "MorrowinStopDiscovery";
constexpr char kWatcherEvent[] = "MorrowinWatcherRegistry";
constexpr char kOldWatcherEvent[] = "OldMorrowinWatcherRegistry";
constexpr char kConfigEvent[] = "MorrProdCfgUpdate";
constexpr char kByUserEvent[] = "DSCV_INIT_BYUSER";
constexpr char kSyncEvent[] = "Morr_Sync_Brodcast";

}  // namespace beaconet

extern "C" DWORD WINAPI InitDiscovery(DWORD* mode);
