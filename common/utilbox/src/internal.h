#pragma once
// State filled once at load and the character-type plumbing shared by the A and
// W twins: each twin is one template instance that calls the system's A or W API.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "resource.h"

namespace utilbox {

// Load-time state (written by the entry point before any export runs).
extern HMODULE g_module;
extern char g_computer_a[16];
extern wchar_t g_computer_w[16];
extern char g_host_a[72];
extern wchar_t g_host_w[68];
extern bool g_far_east;

void WorkOutHostServer();
// Fills the international tables, user ones first (intl.cpp).
void SetupInternational();

// A text literal in either character type.
template <typename C>
constexpr const C* Lit(const char* a, const wchar_t* w);
template <>
constexpr const char* Lit<char>(const char* a, const wchar_t*) { return a; }
template <>
constexpr const wchar_t* Lit<wchar_t>(const char*, const wchar_t* w) { return w; }
#define UBX_LIT(C, s) ::utilbox::Lit<C>(s, L##s)

inline size_t Len(const char* s) { return s ? strlen(s) : 0; }
inline size_t Len(const wchar_t* s) { return s ? wcslen(s) : 0; }

// Copies a whole text into a buffer of size characters, or leaves the empty text
// when it does not fit: callers must never get a cut path. Returns the length
// copied.
template <typename C>
size_t CopyWhole(C* buffer, size_t size, const C* text) {
  if (!buffer || size == 0) return 0;
  size_t n = Len(text);
  if (n + 1 > size) {
    buffer[0] = C(0);
    return 0;
  }
  if (n) memcpy(buffer, text, n * sizeof(C));
  buffer[n] = C(0);
  return n;
}

// Appends text to the buffer's contents within size characters; false (and the
// contents unchanged) when it does not fit.
template <typename C>
bool Append(C* buffer, size_t size, const C* text) {
  size_t have = Len(buffer);
  size_t n = Len(text);
  if (have + n + 1 > size) return false;
  memcpy(buffer + have, text, n * sizeof(C));
  buffer[have + n] = C(0);
  return true;
}

// True when the text ends in a backslash, stepping by characters of the system
// code page (a trail byte of 0x5C is no backslash).
inline bool EndsInBackslash(const char* s) {
  const char* last = nullptr;
  for (const char* p = s; *p; p = CharNextA(p)) last = p;
  return last && *last == '\\';
}
inline bool EndsInBackslash(const wchar_t* s) {
  size_t n = wcslen(s);
  return n && s[n - 1] == L'\\';
}

// The system calls each twin uses.
template <typename C>
struct Sys;

template <>
struct Sys<char> {
  static int LoadText(UINT id, char* b, int n) { return LoadStringA(g_module, id, b, n); }
  static LONG Connect(const char* m, HKEY hive, HKEY* out) { return RegConnectRegistryA(m, hive, out); }
  static LONG Open(HKEY k, const char* p, REGSAM sam, HKEY* out) { return RegOpenKeyExA(k, p, 0, sam, out); }
  static LONG Create(HKEY k, const char* p, const char* cls, REGSAM sam, SECURITY_ATTRIBUTES* sa, HKEY* out) {
    return RegCreateKeyExA(k, p, 0, const_cast<char*>(cls), REG_OPTION_NON_VOLATILE, sam, sa, out, nullptr);
  }
  static LONG Query(HKEY k, const char* v, DWORD* type, BYTE* data, DWORD* size) {
    return RegQueryValueExA(k, v, nullptr, type, data, size);
  }
  static LONG Set(HKEY k, const char* v, DWORD type, const BYTE* data, DWORD size) {
    return RegSetValueExA(k, v, 0, type, data, size);
  }
  static LONG DeleteValue(HKEY k, const char* v) { return RegDeleteValueA(k, v); }
  static LONG DeleteKey(HKEY k, const char* p) { return RegDeleteKeyA(k, p); }
  static int CompareNoCase(const char* a, const char* b) { return lstrcmpiA(a, b); }
  static int Compare(const char* a, const char* b) { return strcmp(a, b); }
  static DWORD ModuleFileName(char* b, DWORD n) { return GetModuleFileNameA(g_module, b, n); }
  static UINT WindowsDirectory(char* b, UINT n) { return GetWindowsDirectoryA(b, n); }
  static BOOL UserName(char* b, DWORD* n) { return GetUserNameA(b, n); }
  static DWORD Attributes(const char* p) { return GetFileAttributesA(p); }
  static HANDLE FindFirst(const char* p) {
    WIN32_FIND_DATAA fd;
    return FindFirstFileA(p, &fd);
  }
  static const char* Next(const char* p) { return CharNextA(p); }
  static const char* LocalName() { return g_computer_a; }
  static const char* HostName() { return g_host_a; }
};

template <>
struct Sys<wchar_t> {
  static int LoadText(UINT id, wchar_t* b, int n) { return LoadStringW(g_module, id, b, n); }
  static LONG Connect(const wchar_t* m, HKEY hive, HKEY* out) { return RegConnectRegistryW(m, hive, out); }
  static LONG Open(HKEY k, const wchar_t* p, REGSAM sam, HKEY* out) { return RegOpenKeyExW(k, p, 0, sam, out); }
  static LONG Create(HKEY k, const wchar_t* p, const wchar_t* cls, REGSAM sam, SECURITY_ATTRIBUTES* sa,
                     HKEY* out) {
    return RegCreateKeyExW(k, p, 0, const_cast<wchar_t*>(cls), REG_OPTION_NON_VOLATILE, sam, sa, out, nullptr);
  }
  static LONG Query(HKEY k, const wchar_t* v, DWORD* type, BYTE* data, DWORD* size) {
    return RegQueryValueExW(k, v, nullptr, type, data, size);
  }
  static LONG Set(HKEY k, const wchar_t* v, DWORD type, const BYTE* data, DWORD size) {
    return RegSetValueExW(k, v, 0, type, data, size);
  }
  static LONG DeleteValue(HKEY k, const wchar_t* v) { return RegDeleteValueW(k, v); }
  static LONG DeleteKey(HKEY k, const wchar_t* p) { return RegDeleteKeyW(k, p); }
  static int CompareNoCase(const wchar_t* a, const wchar_t* b) { return lstrcmpiW(a, b); }
  static int Compare(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b); }
  static DWORD ModuleFileName(wchar_t* b, DWORD n) { return GetModuleFileNameW(g_module, b, n); }
  static UINT WindowsDirectory(wchar_t* b, UINT n) { return GetWindowsDirectoryW(b, n); }
  static BOOL UserName(wchar_t* b, DWORD* n) { return GetUserNameW(b, n); }
  static DWORD Attributes(const wchar_t* p) { return GetFileAttributesW(p); }
  static HANDLE FindFirst(const wchar_t* p) {
    WIN32_FIND_DATAW fd;
    return FindFirstFileW(p, &fd);
  }
  static const wchar_t* Next(const wchar_t* p) { return *p ? p + 1 : p; }
  static const wchar_t* LocalName() { return g_computer_w; }
  static const wchar_t* HostName() { return g_host_w; }
};

// Loads string id whole into buffer (size characters), or the empty text when it
// does not fit. Returns the length.
template <typename C>
int LoadWhole(UINT id, C* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  C full[1024];
  int n = Sys<C>::LoadText(id, full, 1024);
  if (n <= 0 || n + 1 > size) {
    buffer[0] = C(0);
    return 0;
  }
  memcpy(buffer, full, (n + 1) * sizeof(C));
  return n;
}

}  // namespace utilbox
