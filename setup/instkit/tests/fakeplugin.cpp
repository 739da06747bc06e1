// An installation plug-in of the tests: each export answers a value of its own
// so a test sees which one was called and with what.
#include <windows.h>

#include <stdio.h>

extern "C" DWORD WINAPI Install(void* parameter) { return parameter != NULL ? *static_cast<DWORD*>(parameter) + 1 : 100; }
extern "C" DWORD WINAPI UnInstall() { return 101; }
extern "C" DWORD WINAPI IsInstalled(int* installed) {
  if (installed != NULL) *installed = 1;
  return 102;
}
extern "C" DWORD WINAPI IsInstalledVersionNewer(int* newer) {
  if (newer != NULL) *newer = 0;
  return 103;
}
extern "C" DWORD WINAPI GetDebugErrorString(DWORD error, char* text, DWORD size) {
  if (text != NULL && size > 0) snprintf(text, size, "plug-in error %lu", (unsigned long)error);
  return 104;
}
extern "C" DWORD WINAPI GetInstallPath(char* path, DWORD size) {
  if (path != NULL && size > 0) lstrcpynA(path, "C:\\PLUGIN", (int)size);
  return 105;
}
