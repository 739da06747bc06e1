#pragma once
// Security of the engine's named objects: SYSTEM and Administrators hold all
// rights; where users must signal an object (a discovery request, a change of
// the configuration data) authenticated users get only waiting and signalling.
#include <windows.h>

namespace beaconet {

// Descriptors built once and kept for the life of the process; NULL (default
// security) when one cannot be built.
SECURITY_ATTRIBUTES* EngineObjectSecurity(bool usersMaySignal);

}  // namespace beaconet
