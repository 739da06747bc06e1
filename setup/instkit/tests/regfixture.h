/*
 * Stages registry keys and values and reads them back through the Win32 calls alone, so that a
 * test can judge the layer by something independent of it. The writers create the key they are
 * given, so a test need not make it first. Lookups of values all go through Read, which reports an
 * absent value as a result instead of failing the test. Overloads without a hive work in
 * HKEY_LOCAL_MACHINE. SettingsFor supplies the settings object from which a test builds the
 * layer's own objects.
 */
#pragma once
// Registry helpers of the registry layer's tests: stage and read keys and
// values directly, beside the layer under test.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "instkit/morrregistry.h"

namespace regtest {

inline bool KeyExists(HKEY hive, const std::string& path) {
  HKEY k;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}
inline bool KeyExists(const std::string& path) { return KeyExists(HKEY_LOCAL_MACHINE, path); }

// The ASSERT in the writers returns from the helper only; the test that called it carries on.
inline void MakeKey(HKEY hive, const std::string& path) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(hive, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL), ERROR_SUCCESS) << path;
  RegCloseKey(k);
}

inline void SetValue(HKEY hive, const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(hive, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL), ERROR_SUCCESS) << path;
  RegSetValueExA(k, name, 0, type, (const BYTE*)data, size);
  RegCloseKey(k);
}
inline void SetText(HKEY hive, const std::string& path, const char* name, const std::string& text) {
  SetValue(hive, path, name, REG_SZ, text.c_str(), (DWORD)text.size() + 1);
}
inline void SetText(const std::string& path, const char* name, const std::string& text) {
  SetText(HKEY_LOCAL_MACHINE, path, name, text);
}
inline void SetDword(const std::string& path, const char* name, DWORD value) {
  SetValue(HKEY_LOCAL_MACHINE, path, name, REG_DWORD, &value, sizeof value);
}

// The value's type and bytes; type REG_NONE and "<missing>" when it is not there.
struct Value {
  DWORD type;
  std::string bytes;
  // The stored bytes usually include the terminating NUL; this cuts at the first one. Tests that
  // care about the terminator compare bytes instead.
  std::string Text() const { return bytes.empty() ? bytes : std::string(bytes.c_str()); }
  // Anything that is not exactly four bytes reads as 0, and so does a missing value, whose marker
  // text is nine bytes long.
  DWORD Dword() const {
    DWORD d = 0;
    if (bytes.size() == 4) memcpy(&d, bytes.data(), 4);
    return d;
  }
};

// A NULL name reads the key's default value. Data longer than the 2048-byte buffer makes the query
// fail and is reported as missing.
inline Value Read(HKEY hive, const std::string& path, const char* name) {
  Value v = {REG_NONE, "<missing>"};
  HKEY k;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return v;
  char data[2048];
  DWORD size = sizeof data, type = 0;
  if (RegQueryValueExA(k, name, NULL, &type, (LPBYTE)data, &size) == ERROR_SUCCESS) {
    v.type = type;
    v.bytes.assign(data, size);
  }
  RegCloseKey(k);
  return v;
}
inline Value Read(const std::string& path, const char* name) { return Read(HKEY_LOCAL_MACHINE, path, name); }
inline bool ValueExists(HKEY hive, const std::string& path, const char* name) {
  return Read(hive, path, name).type != REG_NONE;
}
inline bool ValueExists(const std::string& path, const char* name) {
  return ValueExists(HKEY_LOCAL_MACHINE, path, name);
}
inline std::string Text(const std::string& path, const char* name) { return Read(path, name).Text(); }

inline CSettings SettingsFor(long productType, const std::string& log = "", const char* productName = "") {
  // Zeroed first, so that the strncpy calls, which stop one byte short, leave both texts
  // terminated.
  tagSETUP_INFO info;
  memset(&info, 0, sizeof info);
  strncpy(info.szLogFile, log.c_str(), sizeof info.szLogFile - 1);
  strncpy(info.szProductName, productName, sizeof info.szProductName - 1);
  info.lProductType = productType;
  return CSettings(&info, 0);
}

inline std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

}  // namespace regtest
