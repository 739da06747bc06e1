// Stand-in for the option's agent remover. A kind listed in the value Refuse
// of [Agents] in tieraddon.ini beside the library cannot be removed (-1);
// every call's kind is added to the value Kinds of [Calls] there, so a test
// sees which kinds were asked for and in which order.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" int WINAPI UninstallLocalAgentsStorages(DWORD kind) {
  HMODULE self = NULL;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&UninstallLocalAgentsStorages),
                     &self);
  char path[MAX_PATH];
  GetModuleFileNameA(self, path, MAX_PATH);
  char* slash = strrchr(path, '\\');
  if (slash == NULL) return -1;
  strcpy(slash + 1, "tieraddon.ini");

  char calls[512] = "";
  GetPrivateProfileStringA("Calls", "Kinds", "", calls, sizeof calls, path);
  size_t used = strlen(calls);
  snprintf(calls + used, sizeof calls - used, "%s%lx", used ? "," : "", static_cast<unsigned long>(kind));
  WritePrivateProfileStringA("Calls", "Kinds", calls, path);

  char refuse[256] = "";
  GetPrivateProfileStringA("Agents", "Refuse", "", refuse, sizeof refuse, path);
  for (char* p = strtok(refuse, ","); p != NULL; p = strtok(NULL, ","))
    if (strtoul(p, NULL, 16) == kind) return -1;
  return 0;
}
