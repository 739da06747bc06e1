/*
 * Brings the service and the engine's registration into a known state before a test starts the
 * wizard. The service is handled through the service manager, whose changes finish in the
 * background, so the helpers poll for the state they need. InstallService begins with
 * RemoveService, and that with StopService, so a test can start from whatever the last one left.
 * The engine is chosen through the registry, which has to be written before the wizard loads it. A
 * failed ASSERT ends only the helper it stands in, not the test that called it.
 */
#pragma once
// The tests' stand-ins in this prefix: TWDiscoverySvc installed from
// wizdisc_service.exe, and wizdisc_fake_engine.dll registered as the engine.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "discovery/discovery_binding.h"
#include "fake_engine.h"
#include "rig/paths.h"

namespace wizdisc {

using pushwiz::kDiscoveryServiceName;
using pushwiz::QueryDiscoveryService;

const char kEngineKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET";
const char kFormerEngineKey[] = "SOFTWARE\\Morrowin\\DiscoveryImplementationList\\BEACONET";
const char kFakeEngine[] = RIG_TEST_DIR "\\wizdisc_fake_engine.dll";
const char kService[] = RIG_TEST_DIR "\\wizdisc_service.exe";

// ---- the stand-in service ---------------------------------------------------

inline DWORD ServiceState() {
  DWORD state = 0;
  // 0 stands for a failed query, such as for a service that is not installed; the real states
  // begin at 1.
  return QueryDiscoveryService(&state) ? state : 0;
}

inline bool WaitForState(DWORD wanted, DWORD ms = 20000) {
  // The default of 20000 gives 200 looks 100 ms apart; the time the queries take is not counted.
  for (DWORD waited = 0; waited < ms; waited += 100) {
    if (ServiceState() == wanted) return true;
    Sleep(100);
  }
  return false;
}

inline SC_HANDLE OpenTestService(DWORD access) {
  SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
  if (manager == NULL) return NULL;
  SC_HANDLE service = OpenServiceA(manager, kDiscoveryServiceName, access);
  // The service handle stays valid without the manager's; the caller has to close it.
  CloseServiceHandle(manager);
  return service;
}

inline void Control(DWORD control) {
  SC_HANDLE service = OpenTestService(SERVICE_ALL_ACCESS);
  ASSERT_NE(service, (SC_HANDLE)NULL);
  SERVICE_STATUS status;
  ControlService(service, control, &status);
  CloseServiceHandle(service);
}

inline void StopService() {
  DWORD state = ServiceState();
  if (state == 0 || state == SERVICE_STOPPED) return;
  Control(SERVICE_CONTROL_STOP);
  ASSERT_TRUE(WaitForState(SERVICE_STOPPED)) << ServiceState();
}

inline void RemoveService() {
  StopService();
  SC_HANDLE service = OpenTestService(SERVICE_ALL_ACCESS);
  if (service != NULL) {
    DeleteService(service);
    CloseServiceHandle(service);
  }
  DWORD state;
  // DeleteService only marks the service: the entry goes once it has stopped and its last handle
  // is closed, so this polls for up to about 20 seconds.
  for (int i = 0; i < 200 && QueryDiscoveryService(&state); ++i) Sleep(100);
  ASSERT_FALSE(QueryDiscoveryService(&state));
}

// Installed and stopped; startDelayMs keeps it start-pending that long,
// stopDelayMs stop-pending after the shut-down event.
inline void InstallService(DWORD startDelayMs, DWORD stopDelayMs = 0) {
  RemoveService();
  // Delays of 2000 and 3000 give the quoted path followed by 2000 3000; the quotes keep a path
  // with spaces in one piece.
  std::string command = std::string("\"") + kService + "\" " + std::to_string(startDelayMs) + " " +
                        std::to_string(stopDelayMs);
  SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, (SC_HANDLE)NULL);
  SC_HANDLE service = NULL;
  // A service deleted a moment ago may still be marked for deletion (1072).
  for (int i = 0; i < 50 && service == NULL; ++i) {
    service = CreateServiceA(manager, kDiscoveryServiceName, kDiscoveryServiceName, SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                             command.c_str(), NULL, NULL, NULL, NULL, NULL);
    if (service == NULL) Sleep(100);
  }
  // Read before CloseServiceHandle can replace it.
  DWORD error = GetLastError();
  CloseServiceHandle(manager);
  ASSERT_NE(service, (SC_HANDLE)NULL) << error;
  CloseServiceHandle(service);
  ASSERT_EQ(ServiceState(), (DWORD)SERVICE_STOPPED);
}

inline void StartServiceNow() {
  SC_HANDLE service = OpenTestService(SERVICE_ALL_ACCESS);
  ASSERT_NE(service, (SC_HANDLE)NULL);
  ASSERT_TRUE(StartServiceA(service, 0, NULL)) << GetLastError();
  CloseServiceHandle(service);
  // StartServiceA returns while the service is still start-pending, so a start delay has to stay
  // below the 20 second wait.
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING));
}

// ---- the stand-in engine ----------------------------------------------------

inline void RegisterEngine(const char* path) {
  // Leaves kEngineKey as the only one of the two registrations.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kFormerEngineKey);
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEngineKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
            ERROR_SUCCESS);
  RegSetValueExA(key, "ImagePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                 static_cast<DWORD>(strlen(path) + 1));
  RegCloseKey(key);
}

inline void UnregisterEngine() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEngineKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kFormerEngineKey);
}

// The fixture that an engine loaded from now on serves; refusal 0, or 1 + a
// Refusal that the program loading it meets.
inline void PresetFakeEngine(int table, BOOL descriptorKnown, DWORD refusal = 0) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kFakeEngineSettingsKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                            NULL),
            ERROR_SUCCESS);
  DWORD value = static_cast<DWORD>(table);
  RegSetValueExA(key, "Table", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  value = descriptorKnown ? 1 : 0;
  RegSetValueExA(key, "Descriptor24", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  // Written on each call, 0 by default, so that a refusal set by an earlier test does not linger.
  RegSetValueExA(key, "Refusal", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&refusal), sizeof refusal);
  RegCloseKey(key);
}

}  // namespace wizdisc
