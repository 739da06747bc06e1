// Stand-in for the option's agent finder: reports which agents and storages
// are installed. The kinds listed in the value Installed (hexadecimal, comma
// separated) of tierfinder.ini beside the library count as installed.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" int WINAPI IsHSMInstalled(int, DWORD kind, int, int) {
  HMODULE self = NULL;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&IsHSMInstalled), &self);
  char path[MAX_PATH];
  GetModuleFileNameA(self, path, MAX_PATH);
  char* slash = strrchr(path, '\\');
  if (slash == NULL) return 0;
  strcpy(slash + 1, "tierfinder.ini");
  char list[256] = "";
  GetPrivateProfileStringA("Agents", "Installed", "", list, sizeof list, path);
  for (char* p = strtok(list, ","); p != NULL; p = strtok(NULL, ","))
    if (strtoul(p, NULL, 16) == kind) return 1;
  return 0;
}
