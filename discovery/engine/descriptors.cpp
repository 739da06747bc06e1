/*
 * Keeps product descriptors and per-product configuration blocks in the registry and offers them,
 * with the mailslot interval and some path strings, as exported calls. A descriptor is one binary
 * value, found by the product code in its first four bytes and not by its value name. A
 * configuration block has a key of its own, cut into numbered slots beside a total size, on this
 * computer or a remote one. Storing or removing a block ends with a signal to the engine. The
 * registry paths come from g_state, which has to be filled before these calls are used.
 */
#include <winsock2.h>

#include "descriptors.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "controller.h"
#include "engine.h"
#include "log.h"
#include "network.h"
#include "product.h"
#include "products.h"
#include "registry.h"

namespace beaconet {

namespace {

constexpr DWORD kValueNameRoom = 20;

// This process's copy of the interval, refreshed by both the set and the get export; it is 0 until
// one of them has run.
volatile LONG g_mailslotInterval = 0;

// HKEY_LOCAL_MACHINE of the machine: this computer's own, or a remote
// connection closed with the object.
class MachineHive {
 public:
  explicit MachineHive(const char* machine) {
    if (IsLocalMachineName(machine)) {
      key_ = HKEY_LOCAL_MACHINE;
      local_ = true;
      error_ = ERROR_SUCCESS;
      return;
    }
    // The prefix is added only when absent: "HOST" and "\\HOST" both connect as "\\HOST".
    const std::string unc = std::strncmp(machine, "\\\\", 2) == 0 ? std::string(machine) : "\\\\" + std::string(machine);
    error_ = RegConnectRegistryA(unc.c_str(), HKEY_LOCAL_MACHINE, &key_);
    if (error_ != ERROR_SUCCESS) key_ = nullptr;
  }
  ~MachineHive() {
    // The predefined local root was not opened here, so only a remote connection is closed.
    if (!local_ && key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same remote connection twice.
  MachineHive(const MachineHive&) = delete;
  MachineHive& operator=(const MachineHive&) = delete;
  HKEY get() const { return key_; }
  bool local() const { return local_; }
  LONG error() const { return error_; }

 private:
  HKEY key_ = nullptr;
  bool local_ = false;
  LONG error_ = ERROR_SUCCESS;
};

std::string ConfigPath() { return std::string(g_state.regRoot) + "\\ProductsConfigInfo"; }

// Product keys are named by the code in decimal, so code 42 has the key "42".
std::string CodeName(DWORD code) { return std::to_string(static_cast<unsigned long>(code)); }

// Looks for the descriptor of code among the values of key (read into out);
// 0 when found, else the enumeration result that ended the search. The name
// of the value found through name when it is given.
LONG FindDescriptor(HKEY key, DWORD code, BYTE* out, char* name) {
  for (DWORD index = 0;; ++index) {
    char valueName[kValueNameRoom] = {};
    DWORD nameLen = sizeof valueName;
    BYTE data[kProductStructSize] = {};
    DWORD dataLen = sizeof data;
    const LONG rc = RegEnumValueA(key, index, valueName, &nameLen, nullptr, nullptr, data, &dataLen);
    // ERROR_NO_MORE_ITEMS here means that the whole key was searched without a match.
    if (rc != ERROR_SUCCESS) return rc;
    if (out != nullptr) std::memcpy(out, data, sizeof data);
    // A value shorter than four bytes cannot hold a code; without the length test its zero padding
    // could match as one.
    if (dataLen >= 4 && LoadLe32(data) == code) {
      if (name != nullptr) std::memcpy(name, valueName, sizeof valueName);
      return ERROR_SUCCESS;
    }
  }
}

LONG FindIn(const char* path, DWORD code, BYTE* out) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = FindDescriptor(key, code, out, nullptr);
  RegCloseKey(key);
  return rc;
}

// Wakes the engine after the configuration data changed.
LONG SignalConfigChange(const MachineHive& hive, DWORD value) {
  if (hive.local()) {
    // The event is opened and not created, so the call fails with the system's error when no
    // process holds it.
    HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, kConfigEvent);
    if (e == nullptr) {
      // Saved before the trace call, which may change the thread's last error.
      const DWORD error = GetLastError();
      DebugTrace("Set CWE failed", long(error));
      return static_cast<LONG>(error);
    }
    LONG rc = ERROR_SUCCESS;
    if (!SetEvent(e)) {
      rc = static_cast<LONG>(GetLastError());
      DebugTrace("Set CWE failed", rc);
    }
    CloseHandle(e);
    return rc;
  }
  // A named event cannot be opened on another computer, so a remote change is marked by a registry
  // value there: 1 after a block was stored, 0 after one was removed. The path itself is looked up
  // on this computer.
  char base[kHelperPathSize];
  if (!FetchRegistryPath(kMsgImplementationKey, base, sizeof base)) return 1;
  const std::string path = std::string(base) + "\\Admin\\Watch";
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(hive.get(), path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, "ProductsCfgInfo", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return rc;
}

// Returns the length without the terminator, or 0 with an empty buffer when the path is
// unavailable or does not fit. With size 10 the longest path accepted has 8 characters.
DWORD CopyPath(DWORD id, char* buffer, WORD size) {
  if (buffer == nullptr || size == 0) return ERROR_INVALID_DATA;
  char text[kPathSize];
  buffer[0] = '\0';
  if (!FetchRegistryPath(id, text, sizeof text)) return 0;
  const size_t n = std::strlen(text);
  // The room is one character less than the buffer, as the formatter is told.
  if (n + 1 > static_cast<size_t>(size) - 1) return 0;
  std::memcpy(buffer, text, n + 1);
  return static_cast<DWORD>(n);
}

}  // namespace

DWORD MailslotReadInterval() { return static_cast<DWORD>(g_mailslotInterval); }

}  // namespace beaconet

using namespace beaconet;

// The current products key is searched first and the former one only after that fails, so a
// failure reports the second search. out needs room for kProductStructSize bytes and counts only
// on ERROR_SUCCESS, because every value examined on the way is copied into it.
extern "C" DWORD WINAPI TWGetProductDescriptor(DWORD productCode, BYTE* out) {
  if (out == nullptr) return ERROR_INVALID_DATA;
  if (FindIn(g_state.products, productCode, out) == ERROR_SUCCESS) return ERROR_SUCCESS;
  return static_cast<DWORD>(FindIn(kFormerProductsKey, productCode, out));
}

extern "C" DWORD WINAPI TWSetProductDescriptor(const BYTE* descriptor) {
  if (descriptor == nullptr) return ERROR_INVALID_HANDLE;
  const DWORD code = LoadLe32(descriptor);
  BYTE found[kProductStructSize];
  const char* path = g_state.products;
  if (FindIn(g_state.products, code, found) != ERROR_SUCCESS && FindIn(kFormerProductsKey, code, found) == ERROR_SUCCESS)
    path = kFormerProductsKey;  // replaced where it is
  char name[kProductNameSize] = {};
  // The catalogue supplies the value name, so a descriptor whose code it does not know cannot be
  // stored.
  if (!LookupCatalogProduct(code, name, sizeof name, nullptr)) return ERROR_INVALID_HANDLE;
  // The checksum is written into a copy; the caller's descriptor stays untouched, and whatever
  // checksum it carried is replaced.
  BYTE sealed[kProductStructSize];
  std::memcpy(sealed, descriptor, sizeof sealed);
  SealDescriptor(sealed);
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, const_cast<char*>(kKeyClass), REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 1;
  const LONG rc = RegSetValueExA(key, name, 0, REG_BINARY, sealed, sizeof sealed);
  RegCloseKey(key);
  return static_cast<DWORD>(rc);
}

extern "C" DWORD WINAPI TWDelProductDescriptor(DWORD productCode) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, g_state.products, 0, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  char name[kValueNameRoom] = {};
  // Deletion goes by value name, so the search by code has to supply the name first.
  rc = FindDescriptor(key, productCode, nullptr, name);
  if (rc == ERROR_SUCCESS) rc = RegDeleteValueA(key, name);
  RegCloseKey(key);
  return static_cast<DWORD>(rc);
}

// Replaces the product's block, or removes it when *length is 0. *length is counted down as slots
// are written, so it ends at 0 on success and must be set again before another call.
extern "C" DWORD WINAPI TWSetProductConfigInfo(const char* machine, DWORD productCode, const BYTE* data,
                                               DWORD* length) {
  if (length == nullptr || (data == nullptr && *length != 0)) return ERROR_INVALID_DATA;
  MachineHive hive(machine);
  if (hive.get() == nullptr) return static_cast<DWORD>(hive.error());
  HKEY config = nullptr;
  LONG rc = RegCreateKeyExA(hive.get(), ConfigPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &config, nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  const std::string codeName = CodeName(productCode);
  // The old key goes first, so slots of a longer earlier block cannot remain behind a shorter new
  // one.
  RegDeleteKeyA(config, codeName.c_str());  // missing is fine
  DWORD flag = 0;
  if (*length != 0) {
    HKEY product = nullptr;
    rc = RegCreateKeyExA(config, codeName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         &product, nullptr);
    if (rc != ERROR_SUCCESS) {
      RegCloseKey(config);
      return static_cast<DWORD>(rc);
    }
    const DWORD total = *length;
    DWORD size = 0;
    // Size stays 0 until every slot is written, so a reader never takes a
    // half-written block for a whole one.
    rc = RegSetValueExA(product, "Size", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size);
    // A block of 1000 bytes becomes Slot_1 and Slot_2 with 450 bytes each and Slot_3 with 100,
    // after which Size is set to 1000.
    for (DWORD n = 1; rc == ERROR_SUCCESS && *length != 0; ++n) {
      const DWORD chunk = *length < kConfigSlotSize ? *length : kConfigSlotSize;
      const std::string slot = "Slot_" + std::to_string(static_cast<unsigned long>(n));
      rc = RegSetValueExA(product, slot.c_str(), 0, REG_BINARY, data, chunk);
      if (rc != ERROR_SUCCESS) break;
      *length -= chunk;
      data += chunk;
    }
    if (rc == ERROR_SUCCESS)
      rc = RegSetValueExA(product, "Size", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&total), sizeof total);
    RegCloseKey(product);
    if (rc != ERROR_SUCCESS) {
      RegCloseKey(config);
      return static_cast<DWORD>(rc);
    }
    flag = 1;
  }
  RegCloseKey(config);
  // The registry is already changed at this point, so an error from here concerns the signal and
  // not the stored block.
  return static_cast<DWORD>(SignalConfigChange(hive, flag));
}

extern "C" DWORD WINAPI TWGetProductConfigInfo(const char* machine, DWORD productCode, BYTE* data, DWORD* length) {
  if (length == nullptr) return ERROR_INVALID_DATA;
  MachineHive hive(machine);
  if (hive.get() == nullptr) return static_cast<DWORD>(hive.error());
  const std::string path = ConfigPath() + "\\" + CodeName(productCode);
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(hive.get(), path.c_str(), 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  DWORD total = 0;
  DWORD got = sizeof total;
  rc = RegQueryValueExA(key, "Size", nullptr, nullptr, reinterpret_cast<BYTE*>(&total), &got);
  if (rc == ERROR_SUCCESS && got != sizeof total) rc = ERROR_INVALID_DATA;
  if (rc != ERROR_SUCCESS) {
    RegCloseKey(key);
    return static_cast<DWORD>(rc);
  }
  // A caller can pass *length 0 to learn the size: a block that is not empty gives ERROR_MORE_DATA
  // and the bytes needed.
  if (*length < total) {
    RegCloseKey(key);
    *length = total;
    return ERROR_MORE_DATA;
  }
  if (data == nullptr && total != 0) {
    RegCloseKey(key);
    return ERROR_INVALID_DATA;
  }
  DWORD read = 0;
  // Slots are read in the order they were written, each limited to the bytes still due, so data is
  // never filled beyond total. A missing or larger slot ends the loop with an error and leaves
  // *length as the caller set it.
  for (DWORD n = 1; read < total; ++n) {
    const DWORD left = total - read;
    DWORD room = left < kConfigSlotSize ? left : kConfigSlotSize;
    const std::string slot = "Slot_" + std::to_string(static_cast<unsigned long>(n));
    rc = RegQueryValueExA(key, slot.c_str(), nullptr, nullptr, data + read, &room);
    if (rc != ERROR_SUCCESS) break;
    read += room;
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  *length = read;
  return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI TWDSSetMailSlotReadInterval(const char* machine, DWORD ms) {
  InterlockedExchange(&g_mailslotInterval, static_cast<LONG>(ms));
  return static_cast<DWORD>(
      RegSetDword(HKEY_LOCAL_MACHINE, kMsgImplementationKey, machine, kSettingsKey, nullptr, "MSlotReadInterval", ms));
}

// A setting that cannot be read gives 0, which also replaces this process's copy.
extern "C" DWORD WINAPI TWDSGetMailSlotReadInterval(const char* machine) {
  const DWORD ms =
      RegGetDword(HKEY_LOCAL_MACHINE, kMsgImplementationKey, machine, kSettingsKey, nullptr, "MSlotReadInterval", 0);
  InterlockedExchange(&g_mailslotInterval, static_cast<LONG>(ms));
  return ms;
}

// Zero for start does nothing and still reports success; the second argument is ignored.
extern "C" DWORD WINAPI TWStartDiscovery(int start, int) {
  if (start == 0) return ERROR_SUCCESS;
  return SetDscvByUser();
}

extern "C" DWORD WINAPI TWGetRegBaseString(char* buffer, WORD size) { return CopyPath(kMsgBase, buffer, size); }
extern "C" DWORD WINAPI TWGetRegRootString(char* buffer, WORD size) { return CopyPath(kMsgRoot, buffer, size); }
extern "C" DWORD WINAPI TWGetDiscoveryTblString(char* buffer, WORD size) {
  return CopyPath(kMsgDiscoveryTable, buffer, size);
}
extern "C" DWORD WINAPI TWGetProductsString(char* buffer, WORD size) { return CopyPath(kMsgProducts, buffer, size); }
