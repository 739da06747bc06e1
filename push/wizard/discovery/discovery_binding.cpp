// The discovery binding through beaconlink and the control of the local
// discovery service.
#include "discovery/discovery_binding.h"

#include <string.h>

#include "platform/handles.h"

namespace pushwiz {

const char kDiscoveryServiceName[] = "TWDiscoverySvc";
const char kDiscoveryLoaderFile[] = "beaconlink.dll";
const char kDiscoveryShutdownEvent[] = "MorrowinDscSvcShutDown";

namespace {

// A forwarder's answer when beaconlink lacks the export.
const DWORD kExportMissing = 1;

typedef DWORD(WINAPI* BindFn)(int);
typedef DWORD(WINAPI* UnloadFn)();
typedef DWORD(WINAPI* GetDescriptorFn)(DWORD, void*);
typedef DWORD(WINAPI* InitEnumFn)(HKEY*, int*);
typedef DWORD(WINAPI* TblEnumFn)(HKEY, int, ServerRecord*);
typedef DWORD(WINAPI* DeInitEnumFn)(HKEY);

template <typename Fn>
Fn As(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

}  // namespace

FARPROC DiscoveryLoader::Find(const char* name) const {
  // GetProcAddress(NULL, ...) would look in the program itself.
  if (m_loader == NULL) return NULL;
  return ::GetProcAddress(m_loader, name);
}

DWORD DiscoveryLoader::MorrBeaconlink(int reserved) const {
  FARPROC p = Find("MorrBeaconlink");
  return p ? As<BindFn>(p)(reserved) : kExportMissing;
}

DWORD DiscoveryLoader::MorrDSUnLoad() const {
  FARPROC p = Find("MorrDSUnLoad");
  return p ? As<UnloadFn>(p)() : kExportMissing;
}

DWORD DiscoveryLoader::DSGetProductDescriptor(DWORD productCode, void* descriptor) const {
  FARPROC p = Find("DSGetProductDescriptor");
  return p ? As<GetDescriptorFn>(p)(productCode, descriptor) : kExportMissing;
}

DWORD DiscoveryLoader::DSInitEnumServer(HKEY* hEnum, int* count) const {
  FARPROC p = Find("DSInitEnumServer");
  return p ? As<InitEnumFn>(p)(hEnum, count) : kExportMissing;
}

DWORD DiscoveryLoader::DSTblEnumServer(HKEY hEnum, int index, ServerRecord* rec) const {
  FARPROC p = Find("DSTblEnumServer");
  return p ? As<TblEnumFn>(p)(hEnum, index, rec) : kExportMissing;
}

DWORD DiscoveryLoader::DSDeInitEnumServer(HKEY hEnum) const {
  FARPROC p = Find("DSDeInitEnumServer");
  return p ? As<DeInitEnumFn>(p)(hEnum) : kExportMissing;
}

BOOL QueryDiscoveryService(DWORD* state) {
  *state = 0;
  // Connect and query status are all a query needs: asking for all access
  // would make the service look absent to anyone but an administrator.
  platform::UniqueService manager(::OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
  if (!manager) return FALSE;
  platform::UniqueService service(
      ::OpenServiceA(manager.get(), kDiscoveryServiceName, SERVICE_QUERY_STATUS));
  if (!service) return FALSE;
  SERVICE_STATUS status;
  memset(&status, 0, sizeof status);
  if (::QueryServiceStatus(service.get(), &status)) *state = status.dwCurrentState;
  return TRUE;
}

DWORD StartDiscoveryService(const char* computer) {
  platform::UniqueService manager(::OpenSCManagerA(computer, NULL, SC_MANAGER_CONNECT));
  if (!manager) return ::GetLastError();
  platform::UniqueService service(
      ::OpenServiceA(manager.get(), kDiscoveryServiceName,
                     SERVICE_START | SERVICE_PAUSE_CONTINUE | SERVICE_QUERY_STATUS));
  if (!service) return ::GetLastError();
  SERVICE_STATUS status;
  memset(&status, 0, sizeof status);
  if (!::QueryServiceStatus(service.get(), &status)) return ::GetLastError();
  switch (status.dwCurrentState) {
    case SERVICE_PAUSED:
      if (!::ControlService(service.get(), SERVICE_CONTROL_CONTINUE, &status))
        return ::GetLastError();
      break;
    case SERVICE_START_PENDING:
    case SERVICE_RUNNING:
      break;
    default:
      if (!::StartServiceA(service.get(), 0, NULL)) return ::GetLastError();
      break;
  }
  return ERROR_SUCCESS;
}

DiscoveryLoadResult LoadDiscoveryBinding(const char* folder, DiscoveryState* state, char* tried) {
  DWORD current = 0;
  state->installed = QueryDiscoveryService(&current);
  tried[0] = '\0';
  if (!state->installed) return kDiscoveryNotInstalled;

  size_t folderLength = strlen(folder);
  if (folderLength + sizeof kDiscoveryLoaderFile > MAX_PATH) {
    // Show what would have been loaded, cut to the buffer.
    lstrcpynA(tried, folder, MAX_PATH);
    return kDiscoveryLoaderMissing;
  }
  memcpy(tried, folder, folderLength);
  memcpy(tried + folderLength, kDiscoveryLoaderFile, sizeof kDiscoveryLoaderFile);
  state->loader = ::LoadLibraryA(tried);
  if (state->loader == NULL) return kDiscoveryLoaderMissing;
  if (DiscoveryLoader(state->loader).MorrBeaconlink(0) != 0) return kDiscoveryBindFailed;
  return kDiscoveryBound;
}

bool DiscoveryNeedsStart(DiscoveryState* state) {
  if (!state->installed) return false;
  DWORD current = 0;
  // The service may have gone since the binding; then it is neither running
  // nor startable, and the start below reports why.
  QueryDiscoveryService(&current);
  state->wasRunning = current == SERVICE_RUNNING;
  BYTE descriptor[kProductDescriptorSize];
  memset(descriptor, 0, sizeof descriptor);
  state->descriptorKnown =
      DiscoveryLoader(state->loader).DSGetProductDescriptor(kServerDescriptorCode, descriptor) == 0;
  return state->descriptorKnown && !state->wasRunning;
}

int DiscoveryRunningOrGone() {
  DWORD current = 0;
  if (!QueryDiscoveryService(&current)) return 1;
  return current == SERVICE_RUNNING;
}

int DiscoveryStoppedOrGone() {
  DWORD current = 0;
  if (!QueryDiscoveryService(&current)) return 1;
  return current == SERVICE_STOPPED;
}

bool SignalDiscoveryShutdown(const DiscoveryState& state) {
  if (state.wasRunning) return false;  // not ours to stop
  // The service made the event with its own security: setting it is all that
  // may be asked for.
  platform::UniqueHandle event(::OpenEventA(EVENT_MODIFY_STATE, FALSE, kDiscoveryShutdownEvent));
  if (!event) return false;
  return ::SetEvent(event.get()) != FALSE;
}

void UnloadDiscoveryBinding(const DiscoveryState& state) {
  DiscoveryLoader(state.loader).MorrDSUnLoad();
}

void GiveUpDiscovery(DiscoveryState* state) {
  if (state->installed) UnloadDiscoveryBinding(*state);
  state->installed = FALSE;
  state->wasRunning = FALSE;
  state->descriptorKnown = FALSE;
}

bool EnumerateDiscoveredTargets(const DiscoveryLoader& loader, std::vector<std::string>* names,
                                int* count) {
  names->clear();
  *count = 0;
  HKEY hEnum = NULL;
  int total = 0;
  if (loader.DSInitEnumServer(&hEnum, &total) != 0) {
    // The engine may leave the key open when only the count failed.
    if (hEnum != NULL) loader.DSDeInitEnumServer(hEnum);
    return false;
  }
  // The table is read until the engine says its end, but never past a bound:
  // an engine that answers at every index cannot hold the page.
  for (int index = 0; index < kMaxDiscoveredServers; ++index) {
    ServerRecord rec;
    memset(&rec, 0, sizeof rec);  // an empty name asks for the entry at index
    if (loader.DSTblEnumServer(hEnum, index, &rec) != 0) break;
    if (!IsPushTargetProductCode(rec.ProductCode)) continue;
    // The name is at most 15 characters; never read past the field.
    size_t length = strnlen(rec.ComputerName, sizeof rec.ComputerName - 1);
    if (length == 0) continue;
    names->push_back(std::string(rec.ComputerName, length));
  }
  loader.DSDeInitEnumServer(hEnum);
  *count = total > 0 ? total : 0;  // a count from outside: nonsense reads as empty
  return true;
}

}  // namespace pushwiz
