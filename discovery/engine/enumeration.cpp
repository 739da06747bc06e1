/*
 * Lets callers walk the discovery table in the registry: its servers, the products below one
 * server, and the servers that have a given product code. An Init call opens a key and counts its
 * subkeys, the TWTblEnum calls fill one record per index or per given name, and a DeInit call
 * closes the key. The search by product is built from the other calls and opens a nested product
 * enumeration for each server it tries. The open keys carry nearly all the state; a locked map
 * only remembers which computer a product handle belongs to.
 */
#include "enumeration.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine.h"
#include "log.h"
#include "product.h"
#include "registry.h"
#include "server_info.h"
#include "threads.h"

namespace beaconet {

namespace {

// These must equal the sizes of ComputerName and ProductName in the records, since the whole local
// buffer is copied into the field.
constexpr DWORD kComputerNameRoom = 16;
constexpr DWORD kProductNameRoom = 20;

// The computer of each open product enumeration, kept per handle so that a
// second enumeration (also the one inside the search by product) cannot
// redirect the first.
CriticalSectionLock g_currentLock;
// An entry lives from TWInitEnumProduct to TWDeInitEnumProduct. Callers hold g_currentLock for as
// long as they use the map.
std::map<HKEY, std::string>& CurrentComputers() {
  static std::map<HKEY, std::string> computers;
  return computers;
}

// Returns a copy, so the text stays valid after the lock is released; an unknown handle gives an
// empty string.
std::string CurrentComputer(HKEY key) {
  LockGuard guard(g_currentLock);
  auto it = CurrentComputers().find(key);
  return it == CurrentComputers().end() ? std::string() : it->second;
}

// The code is logged as a decimal number with an L behind it: error 5 becomes "5L".
void Warn(DWORD id, const char* what, LONG rc) {
  char code[16];
  std::snprintf(code, sizeof code, "%luL", static_cast<unsigned long>(rc));
  LogWarning(id, kKindError, what, code);
}

// A name that the caller put into a record: it must end inside its field and
// name one key below the handle.
DWORD CheckCallerName(const char* name, size_t room) {
  // The terminator is looked for first, within the field only. Sixteen letters filling a 16-byte
  // field give ERROR_MORE_DATA; at most 15 reach the name check.
  if (std::memchr(name, '\0', room) == nullptr) return ERROR_MORE_DATA;
  return IsValidKeyName(name, room - 1) ? ERROR_SUCCESS : ERROR_INVALID_NAME;
}

// *hEnum is set as soon as the key is open, before the count is known. A failure can therefore
// still leave an open key, and callers must look at the handle and not just at the result.
DWORD OpenCounted(const char* path, HKEY* hEnum, int* count) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) {
    Warn(kMsgOpenKey, path, rc);
    return static_cast<DWORD>(rc);
  }
  *hEnum = key;
  DWORD subKeys = 0;
  rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
  if (rc != ERROR_SUCCESS) {
    Warn(kMsgOpenKey, path, rc);
    return static_cast<DWORD>(rc);  // the key stays open for the de-init call
  }
  *count = static_cast<int>(subKeys);
  return ERROR_SUCCESS;
}

// A value longer than room fails with ERROR_MORE_DATA. A shorter one leaves the rest of data as it
// was, which is why callers pass zeroed buffers.
LONG ReadValue(HKEY parent, const char* subKey, const char* value, void* data, DWORD room, DWORD* got) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(parent, subKey, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  *got = room;
  rc = RegQueryValueExA(key, value, nullptr, nullptr, static_cast<BYTE*>(data), got);
  RegCloseKey(key);
  return rc;
}

}  // namespace

}  // namespace beaconet

using namespace beaconet;

extern "C" DWORD WINAPI TWInitEnumServer(HKEY* hEnum, int* count) {
  if (hEnum == nullptr || count == nullptr) return ERROR_INVALID_DATA;
  return OpenCounted(g_state.discoveryTable, hEnum, count);
}

// An empty ComputerName selects the server by index; a filled one selects it by name and index is
// ignored. A caller that steps through indexes with one record must clear the name each time, or
// it gets the same server again.
extern "C" DWORD WINAPI TWTblEnumServer(HKEY hEnum, int index, ServerRecord* rec) {
  if (rec == nullptr) return ERROR_INVALID_DATA;
  LONG first = ERROR_SUCCESS;
  if (rec->ComputerName[0] == '\0') {
    char name[kComputerNameRoom] = {};
    DWORD size = sizeof name;
    first = RegEnumKeyExA(hEnum, static_cast<DWORD>(index), name, &size, nullptr, nullptr, nullptr, nullptr);
    // The end of the list does not return here. It runs on with an empty name and a zeroed info,
    // so the record is blanked before ERROR_NO_MORE_ITEMS is returned at the bottom.
    if (first != ERROR_SUCCESS && first != ERROR_NO_MORE_ITEMS) {
      Warn(kMsgEnumKey, g_state.discoveryTable, first);
      return static_cast<DWORD>(first);
    }
    std::memcpy(rec->ComputerName, name, sizeof name);
  } else {
    const DWORD bad = CheckCallerName(rec->ComputerName, sizeof rec->ComputerName);
    if (bad != ERROR_SUCCESS) return bad;
  }
  ServerInfo info = {};
  if (first == ERROR_SUCCESS) {
    DWORD got = 0;
    const std::string path = std::string(g_state.discoveryTable) + "\\" + rec->ComputerName;
    const LONG rc = ReadValue(HKEY_LOCAL_MACHINE, path.c_str(), "ServerInfo", &info, sizeof info, &got);
    if (rc != ERROR_SUCCESS) {
      Warn(kMsgGetValue, rec->ComputerName, rc);
      return static_cast<DWORD>(rc);
    }
  }
  std::memcpy(rec->DomainName, info.DomainName, sizeof rec->DomainName);
  // The stored name may fill all 16 bytes without a terminator.
  rec->DomainName[sizeof rec->DomainName - 1] = '\0';
  rec->TimeStamp = info.TimeStamp;
  rec->ProductCode = info.ProductCode;
  rec->IPAddress = info.IPAddress;
  return static_cast<DWORD>(first);
}

extern "C" DWORD WINAPI TWDeInitEnumServer(HKEY hEnum) {
  if (hEnum == nullptr) return ERROR_SUCCESS;
  return static_cast<DWORD>(RegCloseKey(hEnum));
}

extern "C" DWORD WINAPI TWInitEnumProduct(const char* computer, HKEY* hEnum, int* count) {
  if (computer == nullptr || computer[0] == '\0') return 1;
  if (hEnum == nullptr || count == nullptr) return ERROR_INVALID_DATA;
  // A table key holds at most 15 characters; a longer name is never cut to
  // one that would stand for another computer.
  if (std::strlen(computer) > kMaxComputerName) return ERROR_MORE_DATA;
  if (!IsValidKeyName(computer, kMaxComputerName)) return ERROR_INVALID_NAME;
  const std::string path = std::string(g_state.discoveryTable) + "\\" + computer;
  HKEY key = nullptr;
  const DWORD rc = OpenCounted(path.c_str(), &key, count);
  // Tests the handle, not rc: a key whose count failed is open as well, and the caller needs it
  // for TWDeInitEnumProduct.
  if (key != nullptr) {
    *hEnum = key;
    LockGuard guard(g_currentLock);
    CurrentComputers()[key] = computer;
  }
  return rc;
}

// Chooses by index or by name as TWTblEnumServer does, but at the end of the list it returns at
// once and leaves the record untouched.
extern "C" DWORD WINAPI TWTblEnumProd(HKEY hEnum, int index, ProductRecord* rec) {
  if (hEnum == nullptr) return 1;
  if (rec == nullptr) return ERROR_INVALID_DATA;
  if (rec->ProductName[0] == '\0') {
    char name[kProductNameRoom] = {};
    DWORD size = sizeof name;
    const LONG rc = RegEnumKeyExA(hEnum, static_cast<DWORD>(index), name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_NO_MORE_ITEMS;
    if (rc != ERROR_SUCCESS) {
      Warn(kMsgEnumKey, g_state.discoveryTable, rc);
      return static_cast<DWORD>(rc);
    }
    std::memcpy(rec->ProductName, name, sizeof name);
  } else {
    const DWORD bad = CheckCallerName(rec->ProductName, sizeof rec->ProductName);
    if (bad != ERROR_SUCCESS) return bad;
  }
  // The descriptor is read below the handle's own computer.
  uint8_t descriptor[52] = {};
  DWORD got = 0;
  const LONG rc = ReadValue(hEnum, rec->ProductName, "ProductInfo", descriptor, sizeof descriptor, &got);
  if (rc != ERROR_SUCCESS) {
    Warn(kMsgGetValue, CurrentComputer(hEnum).c_str(), rc);
    return static_cast<DWORD>(rc);
  }
  // Only the record's 49 descriptor bytes are copied; the local buffer has room for a stored value
  // of up to 52.
  std::memcpy(rec->Descriptor, descriptor, sizeof rec->Descriptor);
  return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI TWDeInitEnumProduct(HKEY hEnum) {
  if (hEnum == nullptr) return ERROR_SUCCESS;
  {
    // The entry goes before the key is closed. Once closed, the handle value may be given to a new
    // enumeration on another thread, whose entry would then be erased.
    LockGuard guard(g_currentLock);
    CurrentComputers().erase(hEnum);
  }
  return static_cast<DWORD>(RegCloseKey(hEnum));
}

// The search starts at *pIndex and leaves it on the server that matched: after a match at 4 the
// caller must pass 5 to get the next one. Without a match *pIndex is unchanged. Any error from
// TWTblEnumServer ends the search, the end of the list included.
extern "C" DWORD WINAPI TWTblEnumServerByProductId(HKEY hEnum, int* pIndex, DWORD productCode, ServerRecord* server,
                                                   ProductRecord* product) {
  if (server == nullptr || pIndex == nullptr || product == nullptr) return ERROR_INVALID_DATA;
  for (int i = *pIndex;; ++i) {
    // Clears the name left by the previous server, so that the next call goes by index.
    std::memset(server, 0, sizeof *server);
    const DWORD rc = TWTblEnumServer(hEnum, i, server);
    if (rc != ERROR_SUCCESS) return rc;
    HKEY products = nullptr;
    int count = 0;
    bool matched = false;
    if (TWInitEnumProduct(server->ComputerName, &products, &count) == ERROR_SUCCESS) {
      for (int j = 0;; ++j) {
        ProductRecord local = {};
        if (TWTblEnumProd(products, j, &local) != ERROR_SUCCESS) break;
        // The product code is the first four bytes of the descriptor, lowest byte first.
        if (LoadLe32(local.Descriptor) == productCode) {
          std::memcpy(product, &local, sizeof local);
          matched = true;
          break;
        }
      }
    }
    // Called whether or not the init succeeded: a failed one may have left the key open, and a
    // null handle is accepted.
    TWDeInitEnumProduct(products);
    if (matched) {
      *pIndex = i;
      return ERROR_SUCCESS;
    }
  }
}
