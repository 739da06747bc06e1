// An option version library of the tests: the texts come from the variables
// INSTKIT_FAKE_VERSION and INSTKIT_FAKE_BUILD of the calling process.
#include <windows.h>

namespace {
// As the option version libraries do, the whole text goes into the caller's
// buffer, whatever its length.
BOOL Copy(const char* variable, char* buffer) {
  char text[1024];
  DWORD length = GetEnvironmentVariableA(variable, text, sizeof text);
  if (length == 0 || length >= sizeof text) return FALSE;
  lstrcpyA(buffer, text);
  return TRUE;
}
}  // namespace

extern "C" BOOL WINAPI TwvGetVersionA(char* buffer) { return Copy("INSTKIT_FAKE_VERSION", buffer); }
extern "C" BOOL WINAPI TwvGetBuildNumberA(char* buffer) { return Copy("INSTKIT_FAKE_BUILD", buffer); }
