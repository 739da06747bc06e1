// Loaded by a test into a program it started (a remote thread's LoadLibraryA):
// RIG_REGISTRY_ALIAS names a described computer that this prefix plays, and
// instkit.dll's remote registry connections to it reach this prefix
// (rig/alias.h). The program itself is unchanged.
#include <windows.h>

#include "rig/alias.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char alias[MAX_COMPUTERNAME_LENGTH + 2] = "";
  const DWORD n = GetEnvironmentVariableA("RIG_REGISTRY_ALIAS", alias, sizeof alias);
  if (n == 0 || n >= sizeof alias) return FALSE;
  // Refusing to load tells the test that nothing was bound.
  return rig::RegistryAlias(GetModuleHandleA("instkit.dll"), alias) > 0;
}
