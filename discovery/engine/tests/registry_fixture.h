/*
 * Puts the registry under HKEY_LOCAL_MACHINE into a known state for a test and writes sealed
 * product descriptors and settings there. The writers create missing keys and report failures
 * through googletest. A derived fixture calls the base SetUp first and then adds its own values,
 * since the base deletes the product keys.
 */
#pragma once
// Registry fixtures of the engine's tests: keys cleared before each test, and
// small writers for descriptors and settings.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "product.h"

namespace beaconet_test {

constexpr char kRoot[] = "SOFTWARE\\Quillmarch\\TidewellXT";
constexpr char kProducts[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Products";
constexpr char kFormerProducts[] = "SOFTWARE\\Morrowin\\Products";
constexpr char kTable[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable";
constexpr char kImpl[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET";
constexpr char kLogActivity[] =
    "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\MorrDiscoverySetting\\LogActivity";

inline void DeleteTree(const char* path) { SHDeleteKeyA(HKEY_LOCAL_MACHINE, path); }

// A failed ASSERT leaves only this helper, not the calling test, which goes on with the failure
// recorded.
inline void SetValue(const char* path, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0) << path;
  ASSERT_EQ(RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size), 0);
  RegCloseKey(k);
}

inline void SetDword(const char* path, const char* name, DWORD v) { SetValue(path, name, REG_DWORD, &v, 4); }
inline void SetString(const char* path, const char* name, const std::string& v) {
  SetValue(path, name, REG_SZ, v.c_str(), DWORD(v.size() + 1));
}

// False covers a missing key, a missing value and data longer than four bytes; the value's type is
// not checked.
inline bool GetDword(const char* path, const char* name, DWORD* v) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != 0) return false;
  DWORD size = 4;
  LONG rc = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(v), &size);
  RegCloseKey(k);
  return rc == 0;
}

inline beaconet::DescriptorBytes Descriptor(uint32_t code, uint32_t mask) {
  beaconet::DescriptorBytes d{};
  beaconet::StoreLe32(d.data(), code);
  beaconet::StoreLe32(d.data() + 4, mask);
  // Nine bytes with the terminator end at offset 29, where the seal puts the CRC.
  std::memcpy(d.data() + 20, "00000001", 9);
  beaconet::SealDescriptor(d.data());
  return d;
}

inline void PutDescriptor(const char* key, const char* name, uint32_t code, uint32_t mask) {
  beaconet::DescriptorBytes d = Descriptor(code, mask);
  SetValue(key, name, REG_BINARY, d.data(), DWORD(d.size()));
}

// The prefix's state between tests: no products, no table, no log settings.
class RegistryFixture : public ::testing::Test {
 protected:
  // DeleteTree ignores its result, so keys that do not exist yet are fine.
  void SetUp() override {
    DeleteTree(kProducts);
    DeleteTree(kFormerProducts);
    DeleteTree(kTable);
    DeleteTree("SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\MorrDiscoverySetting");
  }
};

}  // namespace beaconet_test
