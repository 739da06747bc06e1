#pragma once
// utilbox.dll loaded by path for every test, and its exports as typed pointers.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "rig/paths.h"
#include "utilbox/utilbox.h"

namespace ubxtest {

inline HMODULE Utilbox() {
  static HMODULE module = LoadLibraryA(RIG_BIN_DIR "\\utilbox.dll");
  return module;
}

// The export by name, as a pointer of the declared type; the export table test
// proves separately that name and ordinal agree and that the convention holds.
// Only the declaration's type is used, so no import of the function is needed.
template <typename F>
F Fn(const char* name) {
  FARPROC p = GetProcAddress(Utilbox(), name);
  EXPECT_NE(p, nullptr) << name;
  return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}
#define UBX(name) ::ubxtest::Fn<decltype(&::name)>(#name)

inline std::string LocalName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = sizeof name;
  GetComputerNameA(name, &n);
  return name;
}
inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}
inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The A and W twins as one test table: each case runs once per character type.
template <typename C>
struct Text;
template <>
struct Text<char> {
  static std::string Of(const char* s) { return s; }
};
template <>
struct Text<wchar_t> {
  static std::wstring Of(const char* s) { return Wide(s); }
};
template <typename C>
using Str = std::basic_string<C>;

}  // namespace ubxtest
