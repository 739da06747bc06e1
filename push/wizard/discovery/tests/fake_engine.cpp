// A stand-in discovery engine: the enumeration exports over a fixture table
// chosen by the test, and the descriptor look-up for one product.
#include "fake_engine.h"

#include <stdio.h>
#include <string.h>

#include "discovery/discovery_records.h"
#include "plain_user.h"

using pushwiz::ProductRecord;
using pushwiz::ServerRecord;

namespace {

// One row of a fixture table. Its position is the enumeration index and its name is the key for
// Find, so names must differ within a table and stay within 15 characters, as g_currentComputer
// keeps no more.
struct FixtureServer {
  const char* name;
  const char* domain;  // 16 bytes copied as they are
  DWORD productCode;
  bool hasServerInfo;
};

// The wizard test expects codes 24, 25 and 32 in its offered list, and BRAVO with 27 left out.
// CHARLIE's domain fills 16 bytes with no room for a terminator; ECHOFIFTEENCHAR has 15
// characters, the longest name that fits with one.
const FixtureServer kMixed[] = {
    {"ALPHA", "WORKGROUP", 24, true},
    {"BRAVO", "WORKGROUP", 27, true},
    {"CHARLIE", "SIXTEENCHARDOMAI", 25, true},
    {"DELTA", "WORKGROUP", 32, true},
    {"ECHOFIFTEENCHAR", "WORKGROUP", 24, true},
};
// None of the codes is 24, 25 or 32, though 23, 26 and 33 lie right beside them. Five rows set it
// apart from kTableEmpty: here the test expects an empty list, there the tree.
const FixtureServer kNoTargets[] = {
    {"NT1", "WORKGROUP", 27, true}, {"NT2", "WORKGROUP", 0, true},  {"NT3", "WORKGROUP", 23, true},
    {"NT4", "WORKGROUP", 26, true}, {"NT5", "WORKGROUP", 33, true},
};
// NOINFO makes index 2 fail with ERROR_FILE_NOT_FOUND, not ERROR_NO_MORE_ITEMS, so FOURTH is
// reached only by a caller that goes on after a failed entry.
const FixtureServer kBroken[] = {
    {"FIRST", "WORKGROUP", 24, true},
    {"SECOND", "WORKGROUP", 25, true},
    {"NOINFO", "", 0, false},
    {"FOURTH", "WORKGROUP", 32, true},
};

const DWORD kTableErrorCode = ERROR_FILE_NOT_FOUND;
// Made-up values that are compared and not opened. They differ so that a handle of one enumeration
// is refused by the functions of the other.
const HKEY kServerKey = reinterpret_cast<HKEY>(0x5EED0010);
const HKEY kProductKey = reinterpret_cast<HKEY>(0x5EED0020);

int g_table = kTableEmpty;
BOOL g_descriptorKnown = FALSE;
LONG g_openHandles = 0;
// kProductKey is the same for each open, so the computer being enumerated is kept here, and a
// later TWInitEnumProduct replaces it.
char g_currentComputer[16];

void Table(const FixtureServer** rows, int* count) {
  switch (g_table) {
    case kTableMixed:
      *rows = kMixed;
      *count = sizeof kMixed / sizeof kMixed[0];
      return;
    case kTableNoTargets:
      *rows = kNoTargets;
      *count = sizeof kNoTargets / sizeof kNoTargets[0];
      return;
    case kTableBrokenEntry:
      *rows = kBroken;
      *count = sizeof kBroken / sizeof kBroken[0];
      return;
    default:
      *rows = NULL;
      *count = 0;
  }
}

const FixtureServer* Find(const char* name) {
  const FixtureServer* rows;
  int count;
  Table(&rows, &count);
  for (int i = 0; i < count; ++i)
    if (strcmp(rows[i].name, name) == 0) return &rows[i];
  return NULL;
}

}  // namespace

extern "C" {

void WINAPI FakeSelectTable(int table, BOOL descriptor24Known) {
  g_table = table;
  g_descriptorKnown = descriptor24Known;
}

LONG WINAPI FakeOpenHandles() { return g_openHandles; }

DWORD WINAPI TWInitEnumServer(HKEY* hEnum, int* count) {
  // Fails before anything is written or counted, so the caller has no handle to close.
  if (g_table == kTableUnreadable) return kTableErrorCode;
  const FixtureServer* rows;
  int n;
  Table(&rows, &n);
  *hEnum = kServerKey;
  *count = g_table == kTableEndless ? -1 : n;
  InterlockedIncrement(&g_openHandles);
  return ERROR_SUCCESS;
}

// rec is input as well as output: a non-empty ComputerName selects the server by name and index is
// ignored, except in the endless table. For a walk by index the caller must clear the name before
// each call.
DWORD WINAPI TWTblEnumServer(HKEY hEnum, int index, ServerRecord* rec) {
  if (hEnum != kServerKey) return ERROR_INVALID_HANDLE;
  if (rec == NULL) return ERROR_INVALID_DATA;
  const FixtureServer* rows;
  int count;
  Table(&rows, &count);
  const FixtureServer* entry = NULL;
  DWORD result = ERROR_SUCCESS;
  // Far past any bound a caller may have: without one, the test still ends.
  if (g_table == kTableEndless && index < 1000000) {
    snprintf(rec->ComputerName, sizeof rec->ComputerName, "ENDLESS%d", index);
    rec->ProductCode = 24;
    return ERROR_SUCCESS;
  }
  if (rec->ComputerName[0] != '\0') {
    entry = Find(rec->ComputerName);
    if (entry == NULL) return ERROR_FILE_NOT_FOUND;
  } else if (index < 0 || index >= count) {
    // No return yet: the fields below are still cleared, so the caller gets an empty record and no
    // leftovers.
    result = ERROR_NO_MORE_ITEMS;
  } else {
    entry = &rows[index];
    memcpy(rec->ComputerName, entry->name, strlen(entry->name) + 1);
  }
  char domain[16] = {0};
  DWORD code = 0;
  if (entry != NULL) {
    if (!entry->hasServerInfo) return ERROR_FILE_NOT_FOUND;
    size_t n = strlen(entry->domain);
    memcpy(domain, entry->domain, n < sizeof domain ? n : sizeof domain);
    code = entry->productCode;
  }
  memcpy(rec->DomainName, domain, sizeof rec->DomainName);
  // SIXTEENCHARDOMAI comes out as SIXTEENCHARDOMA: the last byte gives way to the terminator.
  rec->DomainName[15] = '\0';
  rec->TimeStamp = entry != NULL ? 1000000000u : 0;
  rec->ProductCode = code;
  rec->IPAddress = entry != NULL ? 0x0100000Au : 0;
  return result;
}

DWORD WINAPI TWDeInitEnumServer(HKEY hEnum) {
  if (hEnum == NULL) return ERROR_SUCCESS;
  if (hEnum != kServerKey) return ERROR_INVALID_HANDLE;
  InterlockedDecrement(&g_openHandles);
  return ERROR_SUCCESS;
}

// Each fixture computer runs one product: its server product.
DWORD WINAPI TWInitEnumProduct(const char* computer, HKEY* hEnum, int* count) {
  if (computer == NULL || computer[0] == '\0') return 1;
  const FixtureServer* entry = Find(computer);
  if (entry == NULL) return ERROR_FILE_NOT_FOUND;
  lstrcpynA(g_currentComputer, computer, sizeof g_currentComputer);
  *hEnum = kProductKey;
  *count = 1;
  InterlockedIncrement(&g_openHandles);
  return ERROR_SUCCESS;
}

DWORD WINAPI TWTblEnumProd(HKEY hEnum, int index, ProductRecord* rec) {
  if (hEnum == NULL) return 1;
  if (hEnum != kProductKey || rec == NULL) return ERROR_INVALID_HANDLE;
  const FixtureServer* entry = Find(g_currentComputer);
  if (entry == NULL || index != 0) return ERROR_NO_MORE_ITEMS;
  strcpy(rec->ProductName, "ServerProduct");
  memset(rec->Descriptor, 0, sizeof rec->Descriptor);
  // The code sits in the first 4 bytes, where TWTblEnumServerByProductId reads it back.
  memcpy(rec->Descriptor, &entry->productCode, 4);
  return ERROR_SUCCESS;
}

DWORD WINAPI TWDeInitEnumProduct(HKEY hEnum) {
  if (hEnum == NULL) return ERROR_SUCCESS;
  if (hEnum != kProductKey) return ERROR_INVALID_HANDLE;
  InterlockedDecrement(&g_openHandles);
  return ERROR_SUCCESS;
}

// Walks the servers from *pIndex until one has a product with productCode. On a match *pIndex is
// that server's own index, so the caller must add 1 to search on: in kMixed, code 24 from 0 gives
// 0, and from 1 gives 4. A failing entry ends the search with its error and leaves *pIndex alone,
// though server has been overwritten.
DWORD WINAPI TWTblEnumServerByProductId(HKEY hEnum, int* pIndex, DWORD productCode,
                                        ServerRecord* server, ProductRecord* product) {
  if (server == NULL || pIndex == NULL || product == NULL) return ERROR_INVALID_DATA;
  for (int i = *pIndex;; ++i) {
    // Without this the name of the last server would turn the next call into a look-up by name,
    // and the walk would not move on.
    memset(server, 0, sizeof *server);
    DWORD result = TWTblEnumServer(hEnum, i, server);
    if (result != ERROR_SUCCESS) return result;
    HKEY key = NULL;
    int count = 0;
    bool matched = false;
    if (TWInitEnumProduct(server->ComputerName, &key, &count) == ERROR_SUCCESS) {
      for (int j = 0;; ++j) {
        ProductRecord local;
        memset(&local, 0, sizeof local);
        if (TWTblEnumProd(key, j, &local) != ERROR_SUCCESS) break;
        DWORD code;
        memcpy(&code, local.Descriptor, 4);
        if (code == productCode) {
          *product = local;
          matched = true;
          break;
        }
      }
      TWDeInitEnumProduct(key);
    }
    if (matched) {
      *pIndex = i;
      return ERROR_SUCCESS;
    }
  }
}

DWORD WINAPI TWGetProductDescriptor(DWORD productCode, BYTE* out) {
  if (out == NULL) return ERROR_INVALID_DATA;
  if (productCode != 24 || !g_descriptorKnown) return ERROR_FILE_NOT_FOUND;
  memset(out, 0, pushwiz::kProductDescriptorSize);
  memcpy(out, &productCode, 4);
  return ERROR_SUCCESS;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // A wizard started by a test cannot be told in-process which fixture to
  // serve: it finds the choice in the registry.
  if (reason == DLL_PROCESS_ATTACH) {
    HKEY key;
    // A missing key or value leaves the defaults above: the empty table, no descriptor and no
    // refusal.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFakeEngineSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD value = 0, size = sizeof value;
      if (RegQueryValueExA(key, "Table", NULL, NULL, reinterpret_cast<BYTE*>(&value), &size) == 0)
        g_table = static_cast<int>(value);
      size = sizeof value;
      if (RegQueryValueExA(key, "Descriptor24", NULL, NULL, reinterpret_cast<BYTE*>(&value), &size) == 0)
        g_descriptorKnown = value != 0;
      size = sizeof value;
      value = 0;
      if (RegQueryValueExA(key, "Refusal", NULL, NULL, reinterpret_cast<BYTE*>(&value), &size) == 0 && value != 0) {
        // The program's slots point here from now on: the engine stays loaded.
        HMODULE self = NULL;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCSTR>(&TWInitEnumServer), &self);
        // 1 becomes kAtOpen and 2 kAtStart. The object is never deleted, as its destructor would
        // put the real imports back. The module bound is the program itself, not this DLL.
        new wizdisc::AsPlainUser(GetModuleHandleA(NULL), static_cast<wizdisc::Refusal>(value - 1));
      }
      RegCloseKey(key);
    }
  }
  return TRUE;
}

}  // extern "C"
