#pragma once
// The wizard's side of discovery: the binding of beaconlink, the local
// discovery service's queries and controls, the shut-down request and the list
// of discovered servers that can take a push.
#include <windows.h>

#include <string>
#include <vector>

#include "discovery/discovery_records.h"

namespace pushwiz {

extern const char kDiscoveryServiceName[];    // "TWDiscoverySvc"
extern const char kDiscoveryLoaderFile[];     // "beaconlink.dll"
extern const char kDiscoveryShutdownEvent[];  // created and obeyed by the service
constexpr DWORD kServerDescriptorCode = 24;   // the base product's server

// beaconlink's exports as the wizard calls them. Each one is looked up by name
// at every call; a missing export (or no loader) gives 1 without a call.
class DiscoveryLoader {
 public:
  explicit DiscoveryLoader(HMODULE loader) : m_loader(loader) {}

  DWORD MorrBeaconlink(int reserved) const;
  DWORD MorrDSUnLoad() const;
  DWORD DSGetProductDescriptor(DWORD productCode, void* descriptor) const;  // 49 bytes
  DWORD DSInitEnumServer(HKEY* hEnum, int* count) const;
  DWORD DSTblEnumServer(HKEY hEnum, int index, ServerRecord* rec) const;
  DWORD DSDeInitEnumServer(HKEY hEnum) const;

 private:
  FARPROC Find(const char* name) const;
  HMODULE m_loader;
};

// What start-up learnt of discovery; kept by the application.
struct DiscoveryState {
  BOOL installed;
  BOOL wasRunning;       // running at the start-up check: the wizard did not start it
  BOOL descriptorKnown;  // product 24's descriptor is registered
  HMODULE loader;        // beaconlink, loaded until the process ends
};

// Whether TWDiscoverySvc is installed on this computer; its current state goes
// to *state (0 when it is not installed). Asks only for the rights a query
// needs, so a user who may not control the service still sees it.
BOOL QueryDiscoveryService(DWORD* state);

// Continues a paused service, starts a stopped one, leaves a starting or
// running one alone. 0 or the Win32 error of the step that failed.
DWORD StartDiscoveryService(const char* computer);

// A start refused for want of rights: the query lets a plain user see the
// service, but only an administrator may start or continue it. Such a user
// goes on without discovery, as when the service is not installed.
inline bool IsStartRefusedForRights(DWORD error) { return error == ERROR_ACCESS_DENIED; }

// Discovery is not used for the rest of this run: the engine is released now
// (the loader stays loaded) and the state reads as not installed, so nothing is
// offered from discovery, started, stopped or released again at exit.
void GiveUpDiscovery(DiscoveryState* state);

enum DiscoveryLoadResult {
  kDiscoveryNotInstalled,  // nothing loaded: discovery is not used in this run
  kDiscoveryBound,
  kDiscoveryLoaderMissing,  // `tried` holds the path
  kDiscoveryBindFailed,     // MorrBeaconlink refused
};

// Queries the service and, when it is installed, loads folder + "beaconlink.dll"
// and binds the engine. folder ends in a backslash; tried gets MAX_PATH chars.
DiscoveryLoadResult LoadDiscoveryBinding(const char* folder, DiscoveryState* state, char* tried);

// Sets wasRunning and descriptorKnown; true when the wizard has to start the
// service (installed, not running, descriptor of product 24 registered).
bool DiscoveryNeedsStart(DiscoveryState* state);

// The completion tests of the two waits.
int DiscoveryRunningOrGone();
int DiscoveryStoppedOrGone();

// Whether the wizard started the service and so waits for it to stop at close.
inline bool DiscoveryStartedByWizard(const DiscoveryState& s) {
  return s.installed && s.descriptorKnown && !s.wasRunning;
}

// Sets the service's shut-down event, unless the service ran before the
// wizard. Asks only for the right to set it. True when the event was set.
bool SignalDiscoveryShutdown(const DiscoveryState& state);

// Releases the engine (MorrDSUnLoad) at exit; the loader itself stays loaded.
void UnloadDiscoveryBinding(const DiscoveryState& state);

// At most this many entries of the discovery table are read.
constexpr int kMaxDiscoveredServers = 32767;

// The names of the discovered servers that can take a push (codes 24, 25 and
// 32), in table order. False when the table could not be opened; *count is the
// number of computers the table holds, whether or not any was taken (0 for a
// count below 0).
bool EnumerateDiscoveredTargets(const DiscoveryLoader& loader, std::vector<std::string>* names,
                                int* count);

}  // namespace pushwiz
