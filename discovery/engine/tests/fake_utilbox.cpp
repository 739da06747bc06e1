// A test stand-in for utilbox: knows one error text, and converts names while
// remembering the buffer size it was given.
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

static int g_wideSize = -1;

// The size of a wide buffer is a count of characters.
extern "C" wchar_t* WINAPI AnsiToUnicode(const char* text, wchar_t* buffer, int size) {
  g_wideSize = size;
  if (buffer == nullptr || size <= 0) return buffer;
  int i = 0;
  for (; text != nullptr && i < size - 1 && text[i]; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  buffer[i] = L'\0';
  return buffer;
}

extern "C" char* WINAPI UnicodeToAnsi(const wchar_t* text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return buffer;
  int i = 0;
  for (; text != nullptr && i < size - 1 && text[i]; ++i) buffer[i] = static_cast<char>(text[i]);
  buffer[i] = '\0';
  return buffer;
}

extern "C" int WINAPI FakeLastWideSize() { return g_wideSize; }
