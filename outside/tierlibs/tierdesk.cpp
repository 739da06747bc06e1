// Stand-in for the option's desktop program, which the uninstallation starts
// when an agent still has enabled migration volumes: it adds its start, with
// the show command it was given, to the value Starts of [Calls] in
// tierdesk.ini beside it, and ends.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
  char* slash = n > 0 && n < MAX_PATH ? strrchr(path, '\\') : NULL;
  if (slash == NULL) return 1;
  strcpy(slash + 1, "tierdesk.ini");
  STARTUPINFOA si;
  GetStartupInfoA(&si);
  char starts[256] = "";
  GetPrivateProfileStringA("Calls", "Starts", "", starts, sizeof starts, path);
  size_t used = strlen(starts);
  snprintf(starts + used, sizeof starts - used, "%s%d", used ? "," : "",
           (si.dwFlags & STARTF_USESHOWWINDOW) ? (int)si.wShowWindow : -1);
  WritePrivateProfileStringA("Calls", "Starts", starts, path);
  return 0;
}
