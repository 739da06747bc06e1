// Stand-in for the Siren service's version library: reports the build of the
// Siren service on the setup media. The build text is the value of the
// environment variable SIRENPROBE_BUILD when set (tests stage it), else "120".
#include <windows.h>

#include <string.h>

extern "C" BOOL WINAPI SrGetBuildNumberA(char* buffer) {
  if (buffer == NULL) return FALSE;
  // Callers give 128 bytes or more.
  char text[128];
  DWORD length = GetEnvironmentVariableA("SIRENPROBE_BUILD", text, sizeof text);
  if (length == 0 || length >= sizeof text) lstrcpyA(text, "120");
  lstrcpynA(buffer, text, 128);
  return TRUE;
}
