#include "relstamp.h"

#include <cstdlib>
#include <cstring>

namespace {

HMODULE g_module;

// The most a stamp takes with its NUL, in every form: the wide forms stage it
// in this many bytes, and the A forms' callers give this much room.
const DWORD kStampBytes = 256;

// Copies the custom resource (type, id) in US English from this library into
// destination and appends a NUL. Returns 0 or the system error. destination must
// hold the resource's size plus one byte, or be null to only check that it fits
// maxBytes.
DWORD ReadVersionResource(WORD id, const char* type, char* destination, DWORD maxBytes) {
  HRSRC info = FindResourceExA(g_module, type, MAKEINTRESOURCEA(id),
                               MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!info) return GetLastError();
  DWORD size = SizeofResource(g_module, info);
  if (size == 0) return GetLastError();
  HGLOBAL loaded = LoadResource(g_module, info);
  if (!loaded) return GetLastError();
  const void* data = LockResource(loaded);
  if (!data) return GetLastError();
  if (size >= maxBytes) return ERROR_INSUFFICIENT_BUFFER;
  memcpy(destination, data, size);
  destination[size] = '\0';
  return 0;
}

WORD ReadWide(WORD id, const char* type, wchar_t* buffer) {
  char stage[kStampBytes] = {};
  if (ReadVersionResource(id, type, stage, sizeof stage) != 0) return 0;
  mbstowcs(buffer, stage, strlen(stage) + 1);
  return 1;
}

}  // namespace

extern "C" {

BOOL WINAPI TwvGetBuildNumberA(char* buffer) {
  return ReadVersionResource(RELSTAMP_BUILD_ID, "BUILD", buffer, kStampBytes) == 0;
}

BOOL WINAPI TwvGetVersionA(char* buffer) {
  return ReadVersionResource(RELSTAMP_VERSION_ID, "VERSION", buffer, kStampBytes) == 0;
}

BOOL WINAPI OptionGetBuildNumber(char* buffer) { return TwvGetBuildNumberA(buffer); }

BOOL WINAPI OptionGetVersion(char* buffer) { return TwvGetVersionA(buffer); }

WORD __cdecl OptionUninstall(void) { return 1; }

WORD WINAPI TwvGetBuildNumberW(wchar_t* buffer) { return ReadWide(RELSTAMP_BUILD_ID, "BUILD", buffer); }

WORD WINAPI TwvGetVersionW(wchar_t* buffer) { return ReadWide(RELSTAMP_VERSION_ID, "VERSION", buffer); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

}  // extern "C"
