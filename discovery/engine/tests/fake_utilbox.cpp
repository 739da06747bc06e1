// A test stand-in for utilbox's error-text export: knows one code.
#include <windows.h>

#include <cstring>

extern "C" int WINAPI UbxGetErrorTextA(DWORD code, char* buffer, WORD size) {
  if ((code & 0x7FFF) != 5 || buffer == nullptr || size == 0) return 0;
  const char text[] = "ACCESS DENIED";
  const size_t n = sizeof text - 1 < size - 1u ? sizeof text - 1 : size - 1u;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
