#pragma once
// The wizard's discovery steps, on the discovery state the application hands
// in: binding at start-up, the start of the service behind the wait dialog,
// the shut-down wait at close and the release at exit.
#include <afxwin.h>

#include "discovery/discovery_binding.h"

class CMainSheet;

BOOL LoadDiscoveryDll(pushwiz::DiscoveryState* state);
// The sheet stays hidden while the wait dialog runs; hostName is this computer.
BOOL EnsureDiscoveryRunning(pushwiz::DiscoveryState* state, CMainSheet* sheet, const char* hostName);
// The close's shut-down wait, when the wizard started discovery; FALSE when
// there is nothing to wait for.
BOOL BeginDiscoveryShutdownWait(const pushwiz::DiscoveryState& state, CMainSheet* pSheet);
void UnloadDiscovery(const pushwiz::DiscoveryState& state);
