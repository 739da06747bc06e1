/*
 * Collects the 49-byte descriptors stored under two registry keys into the announcement set,
 * derives the combined behaviour mask and the server product code from them, and answers catalogue
 * lookups. ReadLocalProducts reopens the keys, arms their change events and hands them to ReadKey,
 * which asks the catalogue about products that carry the server bit. The key handles outlive the
 * read because the change notifications hang on them. The catalogue binding has its own lock,
 * while the key handles and the stored name have none here, so a read and CloseProductsKeys must
 * not overlap.
 */
#include "products.h"

#include <cstdio>
#include <cstring>

#include "engine.h"
#include "log.h"
#include "packet_set.h"
#include "product.h"
#include "registry.h"
#include "threads.h"

namespace beaconet {

namespace {

constexpr WORD kCatalogLookupOrdinal = 106;
constexpr DWORD kNameOffset = 4;
constexpr DWORD kTypeWordOffset = 24;
// Holds a value name of 19 characters and its NUL; a longer one makes RegEnumValueA report
// ERROR_MORE_DATA, and ReadKey skips that value.
constexpr DWORD kValueNameSize = 20;
constexpr DWORD kNotifyFilter =
    REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;

using CatalogLookup = BOOL(WINAPI*)(DWORD, BYTE*);

CriticalSectionLock g_catalogLock;
HMODULE g_catalog = nullptr;
CatalogLookup g_lookup = nullptr;

// Index 0 is the path from g_state.products, index 1 the former one; the same index picks the
// caller's watch event.
HKEY g_productsKeys[2] = {nullptr, nullptr};
char g_ownName[16];

// Bound on first use and kept; a catalogue that is missing now is looked
// for again at the next lookup, and the lookup fails meanwhile.
CatalogLookup Catalog() {
  LockGuard guard(g_catalogLock);
  if (g_lookup == nullptr) {
    if (g_catalog == nullptr) g_catalog = LoadLibraryA("wareindex.dll");
    if (g_catalog != nullptr)
      g_lookup = reinterpret_cast<CatalogLookup>(
          reinterpret_cast<void*>(GetProcAddress(g_catalog, MAKEINTRESOURCEA(kCatalogLookupOrdinal))));
  }
  return g_lookup;
}

void FormatCode(char* out, size_t size, DWORD code) { std::snprintf(out, size, "%luL", static_cast<unsigned long>(code)); }

// The three references accumulate over both keys, and a later server product replaces an earlier
// one. With server codes 5 and then 9, of which the catalogue confirms 5, candidate ends as 9,
// confirmed as 5, and ReadLocalProducts reports 5.
void ReadKey(HKEY key, const char* path, PacketSet& set, DWORD& mask, DWORD& candidate, DWORD& confirmed) {
  for (DWORD index = 0;; ++index) {
    // Cleared for every value: a value that does not fit is filled with
    // nothing, and the previous value's bytes must never be taken for it.
    char name[kValueNameSize] = {};
    BYTE data[kProductStructSize] = {};
    // RegEnumValueA overwrites both lengths, so they are set to the full buffer sizes again for
    // the next value.
    DWORD nameLen = kValueNameSize;
    DWORD dataLen = sizeof data;
    DWORD type = REG_NONE;
    LONG rc = RegEnumValueA(key, index, name, &nameLen, nullptr, &type, data, &dataLen);
    if (rc == ERROR_NO_MORE_ITEMS) return;
    char code[16];
    // An error other than ERROR_MORE_DATA ends this key's read; descriptors added so far stay in
    // the set.
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) {
      FormatCode(code, sizeof code, static_cast<DWORD>(rc));
      LogWarning(kMsgEnumKey, kKindError, path, code);
      return;
    }
    if (rc == ERROR_MORE_DATA || type != REG_BINARY || dataLen != kProductStructSize) {
      // Not a descriptor: skipped with a warning, the next value is read.
      FormatCode(code, sizeof code, static_cast<DWORD>(rc == ERROR_MORE_DATA ? rc : ERROR_INVALID_DATA));
      LogWarning(kMsgEnumKey, kKindError, path, code);
      continue;
    }
    const DWORD productCode = LoadLe32(data);
    const DWORD behavior = LoadLe32(data + 4);
    mask |= behavior;
    if (behavior & kMaskServer) {
      candidate = productCode;
      if (IsProductTidewell(productCode)) confirmed = productCode;
    }
    set.AddDescriptor(data);
  }
}

}  // namespace

// On FALSE neither name nor typeWord is written. A 22-character name in a 20-byte buffer is cut to
// 19, and the NUL left by memset ends it.
BOOL LookupCatalogProduct(DWORD productCode, char* name, DWORD size, WORD* typeWord) {
  CatalogLookup lookup = Catalog();
  if (lookup == nullptr) return FALSE;
  BYTE record[kCatalogRecordSize] = {};
  if (!lookup(productCode, record)) return FALSE;
  if (name != nullptr && size > 0) {
    std::memset(name, 0, size);
    // The name runs from byte 4 to at most the record's end, and is cut to
    // the caller's buffer; it is always terminated.
    DWORD n = 0;
    while (kNameOffset + n < kCatalogRecordSize && record[kNameOffset + n] != 0) ++n;
    if (n > size - 1) n = size - 1;
    std::memcpy(name, record + kNameOffset, n);
  }
  if (typeWord != nullptr) *typeWord = LoadLe16(record + kTypeWordOffset);
  return TRUE;
}

void CloseProductsKeys() {
  for (HKEY& k : g_productsKeys) {
    if (k != nullptr && RegCloseKey(k) != ERROR_SUCCESS) DebugTrace("Error  when close Products table", 0);
    k = nullptr;
  }
}

bool ProductsKeyOpen() { return g_productsKeys[0] != nullptr; }

const char* OwnComputerName() { return g_ownName; }

// Lookups call into the library after Catalog() has dropped the lock, so none may be running here.
// Clearing both pointers lets a later lookup load it again.
void ReleaseCatalog() {
  LockGuard guard(g_catalogLock);
  if (g_catalog) FreeLibrary(g_catalog);
  g_catalog = nullptr;
  g_lookup = nullptr;
}

// Returns 0 when neither key opens, leaving the outputs, the stored name and the descriptors as
// they were; one open key is enough for 1.
int ReadLocalProducts(const char* computerName, DWORD* serverProductCode, DWORD* localMask, HANDLE* watchEvents) {
  CloseProductsKeys();
  DWORD mask = 0;
  DWORD candidate = 0;
  DWORD confirmed = 0;
  const char* paths[2] = {g_state.products, kFormerProductsKey};
  for (int i = 0; i < 2; ++i) {
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, paths[i], 0, KEY_READ, &g_productsKeys[i]);
    if (rc != ERROR_SUCCESS) {
      g_productsKeys[i] = nullptr;
      if (i == 0) {
        char code[16];
        FormatCode(code, sizeof code, static_cast<DWORD>(rc));
        LogError(kMsgOpenKey, kKindError, paths[i], code);
      } else {
        DebugTrace("Failed to open former Products key", rc);
      }
      continue;
    }
    // Armed before the values are read, so that a change during the read still sets the event. A
    // notification reports one change; the next call of this function arms it anew.
    if (watchEvents != nullptr && watchEvents[i] != nullptr)
      RegNotifyChangeKeyValue(g_productsKeys[i], TRUE, kNotifyFilter, watchEvents[i], TRUE);
  }
  if (g_productsKeys[0] == nullptr && g_productsKeys[1] == nullptr) return 0;

  PacketSet& set = AnnouncementSet();
  set.ClearDescriptors();
  for (int i = 0; i < 2; ++i)
    if (g_productsKeys[i] != nullptr) ReadKey(g_productsKeys[i], paths[i], set, mask, candidate, confirmed);

  const DWORD server = confirmed ? confirmed : candidate;
  if (localMask) *localMask = mask;
  if (serverProductCode) *serverProductCode = server;
  std::snprintf(g_ownName, sizeof g_ownName, "%.15s", computerName ? computerName : "");
  set.LocalMask = mask;
  set.ServerProductCode = server;
  return 1;
}

}  // namespace beaconet

extern "C" BOOL WINAPI IsProductTidewell(DWORD productCode) {
  char name[beaconet::kProductNameSize];
  WORD type = 0;
  return beaconet::LookupCatalogProduct(productCode, name, sizeof name, &type) && type != 0 ? TRUE : FALSE;
}
