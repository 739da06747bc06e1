/*
 * Builds the access rules for the engine's named objects from SDDL text, one set for each value of
 * usersMaySignal, on first request and under a lock; later calls return the same pointer.
 */
#include "security.h"

#include <sddl.h>

namespace beaconet {

namespace {
struct Attributes {
  SECURITY_ATTRIBUTES attributes = {};
  bool built = false;
  bool ok = false;
};
// The first caller moves the state from 0 to 1, initializes the lock and sets 2. Others yield
// until they see 2, so none enters a half-made lock.
CRITICAL_SECTION* BuildLock() {
  static CRITICAL_SECTION lock;
  static LONG once = 0;
  if (InterlockedCompareExchange(&once, 1, 0) == 0) {
    InitializeCriticalSection(&lock);
    InterlockedExchange(&once, 2);
  }
  while (once != 2) Sleep(0);
  return &lock;
}
}  // namespace

SECURITY_ATTRIBUTES* EngineObjectSecurity(bool usersMaySignal) {
  static Attributes kinds[2];
  Attributes& a = kinds[usersMaySignal ? 1 : 0];
  EnterCriticalSection(BuildLock());
  if (!a.built) {
    // Set before the attempt, so a failed conversion is not repeated and later calls for this kind
    // also return null.
    a.built = true;
    // GA for SYSTEM and Administrators; SYNCHRONIZE | EVENT_MODIFY_STATE
    // (0x00100002) for authenticated users where they must signal.
    const char* sddl = usersMaySignal ? "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100002;;;AU)"
                                      : "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;AU)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
      a.attributes.nLength = sizeof a.attributes;
      a.attributes.lpSecurityDescriptor = descriptor;  // kept for the process's life
      a.attributes.bInheritHandle = FALSE;
      a.ok = true;
    }
  }
  LeaveCriticalSection(BuildLock());
  return a.ok ? &a.attributes : nullptr;
}

}  // namespace beaconet
