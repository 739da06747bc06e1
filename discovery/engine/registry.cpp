#include "registry.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine.h"
#include "log.h"

namespace beaconet {

namespace {

// Fallback texts for ids that the module's message table does not supply.
struct BuiltInPath {
  DWORD id;
  const char* text;
};
const BuiltInPath kBuiltInPaths[] = {
    {kMsgImplementationKey, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET"},
    {kMsgImplementationList, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList"},
    {kMsgMaker, "SOFTWARE\\Quillmarch"},
    {kMsgEventLog, "SYSTEM\\CurrentControlSet\\Services\\EventLog"},
    {kMsgProducts, "SOFTWARE\\Quillmarch\\TidewellXT\\Products"},
    {kMsgDiscoveryTable, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable"},
    {kMsgBase, "SOFTWARE\\Quillmarch\\TidewellXT\\Base"},
    {kMsgRoot, "SOFTWARE\\Quillmarch\\TidewellXT"},
};

// Copies the whole text or leaves an empty string. The NUL must fit too: a size of 8 takes 7
// characters and refuses 8.
bool CopyText(char* out, size_t size, const char* text) {
  if (size == 0) return false;
  const size_t n = std::strlen(text);
  if (n >= size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text, n + 1);
  return true;
}

// A null or empty part counts as success and adds no backslash, which lets callers leave out
// optional levels. For the path "A\B" and the part "CD", 3 + 1 + 2 = 6 characters need a size of
// at least 7. On refusal the path is unchanged.
bool AppendPart(char* path, size_t size, const char* part) {
  if (part == nullptr || part[0] == '\0') return true;
  const size_t used = std::strlen(path);
  const size_t n = std::strlen(part);
  const size_t sep = used > 0 ? 1 : 0;
  if (used + sep + n >= size) return false;  // refused, never cut
  if (sep) path[used] = '\\';
  std::memcpy(path + used + sep, part, n + 1);
  return true;
}

// base\key[\sub1][\sub2] in a 256-character buffer; false when it does not fit.
bool BuildPath(char (&out)[kHelperPathSize], const char* base, const char* key, const char* sub1,
               const char* sub2 = nullptr) {
  // With a null base the first part starts the path without a backslash, as StoreProductInfo needs
  // for its relative key.
  out[0] = '\0';
  if (base != nullptr && !CopyText(out, sizeof out, base)) return false;
  return AppendPart(out, sizeof out, key) && AppendPart(out, sizeof out, sub1) && AppendPart(out, sizeof out, sub2);
}

// The hive for machine: root itself for this computer, else a remote
// connection that the caller closes.
class Hive {
 public:
  // Callers test get() for null, which means that the other computer could not be reached.
  Hive(HKEY root, const char* machine) {
    if (IsLocalMachineName(machine)) {
      key_ = root;
      return;
    }
    // Room for the two backslashes, 61 characters of name and the NUL.
    char unc[64];
    const int n = std::strncmp(machine, "\\\\", 2) == 0 ? std::snprintf(unc, sizeof unc, "%s", machine)
                                                      : std::snprintf(unc, sizeof unc, "\\\\%s", machine);
    // A name cut to the buffer would name another computer.
    if (n < 0 || n >= int(sizeof unc) || RegConnectRegistryA(unc, root, &key_) != ERROR_SUCCESS) key_ = nullptr;
    remote_ = key_ != nullptr;
  }
  ~Hive() {
    // A predefined root is not this object's to close; a handle from RegConnectRegistryA is.
    if (remote_) RegCloseKey(key_);
  }
  // A copy would close the same remote handle a second time.
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  bool remote_ = false;
};

void FormatCode(char* out, size_t size, DWORD code) { std::snprintf(out, size, "%luL", static_cast<unsigned long>(code)); }

// Opens the key if it exists and creates it otherwise, missing parents included. Non-volatile keys
// survive a restart.
LONG CreateClassKey(HKEY hive, const char* path, HKEY* key) {
  DWORD disposition = 0;
  return RegCreateKeyExA(hive, path, 0, const_cast<char*>(kKeyClass), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         nullptr, key, &disposition);
}

// The DiscoveryTable key kept open by StoreServerEntry. Its callers hold the
// dispatcher's map lock, which serialises every use.
HKEY g_tableKey = nullptr;

LONG OpenTableKey() {
  if (g_tableKey != nullptr) return ERROR_SUCCESS;
  const LONG rc = CreateClassKey(HKEY_LOCAL_MACHINE, g_state.discoveryTable, &g_tableKey);
  if (rc != ERROR_SUCCESS) {
    g_tableKey = nullptr;
    char code[16];
    FormatCode(code, sizeof code, static_cast<DWORD>(rc));
    DebugTrace("Error %ul when create szDiscoveryTable key ", rc);
    LogWarning(kMsgCreateKey, kKindError, g_state.discoveryTable, code);
  }
  return rc;
}

}  // namespace

// The module's message table takes precedence over the built-in text. On FALSE a usable buffer
// holds an empty string, also when the built-in path is too long for it.
BOOL FetchRegistryPath(DWORD id, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return FALSE;
  buffer[0] = '\0';
  DWORD n = 0;
  // No arguments are passed, so insert sequences in the message must be left as they are.
  if (g_state.module != nullptr)
    n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, g_state.module, id,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, size, nullptr);
  if (n > 0 && n < size) {
    buffer[n] = '\0';
    return TRUE;
  }
  for (const BuiltInPath& p : kBuiltInPaths)
    if (p.id == id) return CopyText(buffer, size, p.text) ? TRUE : FALSE;
  buffer[0] = '\0';
  return FALSE;
}

int IsLocalMachineName(const char* machine) {
  // A missing or empty name, or one that starts with '<', stands for this computer, so Hive makes
  // no remote connection for it.
  if (machine == nullptr || machine[0] == '\0' || machine[0] == '<') return 1;
  // Case-sensitive on purpose: only the exact name stands for this computer.
  return std::strcmp(machine, g_state.computerName) == 0 ? 1 : 0;
}

// If the name cannot be read it stays empty, and the comparisons against it then match no named
// computer.
void InitComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) name[0] = '\0';
  std::snprintf(g_state.computerName, sizeof g_state.computerName, "%.15s", name);
}

void InitRegistryPaths() {
  // A null machine means the local hive, and the path is looked up by id, so this read needs none
  // of the g_state paths set below.
  g_state.debugFlags = RegGetDword(HKEY_LOCAL_MACHINE, kMsgImplementationKey, nullptr, nullptr, nullptr, "Mode", 0);
  FetchRegistryPath(kMsgBase, g_state.regBase, kPathSize);
  FetchRegistryPath(kMsgRoot, g_state.regRoot, kPathSize);
  FetchRegistryPath(kMsgDiscoveryTable, g_state.discoveryTable, kPathSize);
  FetchRegistryPath(kMsgProducts, g_state.products, kPathSize);
  // Built from regRoot, so it has to come after that path is fetched.
  std::snprintf(g_state.broadcastConfig, kPathSize, "%s\\DiscoveryImplementationList\\BEACONET\\BroadcastConfig",
                g_state.regRoot);
  DebugTrace(g_state.regBase, 0);
  DebugTrace(g_state.regRoot, 0);
  DebugTrace(g_state.discoveryTable, 0);
  DebugTrace(g_state.products, 0);
  DebugTrace(g_state.broadcastConfig, 0);
}

// The unnamed parameter is ignored. A path that does not fit and a key that cannot be created both
// give 1; after that the result is the code from Windows.
LONG RegSetBinary(HKEY root, const char* path, const char*, const char* key, const char* subKey,
                  const char* valueName, const void* data, DWORD size) {
  char full[kHelperPathSize];
  if (!BuildPath(full, path, key, subKey)) return 1;
  HKEY k = nullptr;
  if (CreateClassKey(root, full, &k) != ERROR_SUCCESS) return 1;
  LONG rc = RegSetValueExA(k, valueName, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
  return rc;
}

LONG RegGetBinary(HKEY root, const char* path, const char*, const char* key, const char* subKey,
                  const char* valueName, const void* defaultData, DWORD defaultSize, void* destination, DWORD size) {
  char full[kHelperPathSize];
  // Starts as a failure, so a path that does not fit or a key that does not open falls through to
  // the default below.
  LONG rc = 1;
  HKEY k = nullptr;
  if (BuildPath(full, path, key, subKey) && RegOpenKeyExA(root, full, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    // The size actually read is not reported, and a shorter value leaves the rest of destination
    // as it was.
    DWORD got = size;
    rc = RegQueryValueExA(k, valueName, nullptr, nullptr, static_cast<BYTE*>(destination), &got);
    RegCloseKey(k);
  }
  if (rc != ERROR_SUCCESS && defaultData != nullptr && destination != nullptr) {
    // Never more than the default holds.
    const DWORD n = defaultSize < size ? defaultSize : size;
    // The remainder is zeroed: a 4-byte default for a 10-byte destination gives 4 bytes copied and
    // 6 zeros. The error code is still returned, so the caller can tell a default from a stored
    // value.
    std::memcpy(destination, defaultData, n);
    std::memset(static_cast<BYTE*>(destination) + n, 0, size - n);
  }
  return rc;
}

// RegDeleteKeyA refuses a key that still has sub-keys, so they must be gone first.
LONG RegDeleteKeyPath(HKEY root, const char* path, const char*, const char* key, const char* subKey1,
                      const char* subKey2) {
  char full[kHelperPathSize];
  if (!BuildPath(full, path, key, subKey1, subKey2)) return ERROR_BAD_PATHNAME;
  return RegDeleteKeyA(root, full);
}

// Index 0 is read again after a deletion, because the remaining sub-keys move down. The first
// failure must end the loop, or the same key would come up forever. It goes one level deep: a
// sub-key with children of its own cannot be deleted and gives 0.
int DeleteSubKeys(HKEY key, const char* path) {
  for (;;) {
    char name[256];
    DWORD size = sizeof name;
    LONG rc = RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return 1;
    if (rc != ERROR_SUCCESS) return 0;
    rc = RegDeleteKeyA(key, name);
    if (rc != ERROR_SUCCESS) {
      DebugTrace(path, static_cast<long>(rc));
      return 0;
    }
  }
}

LONG RegSetDword(HKEY root, DWORD messageId, const char* machine, const char* key, const char* subKey,
                 const char* valueName, DWORD value) {
  char base[kHelperPathSize];
  char full[kHelperPathSize];
  if (!FetchRegistryPath(messageId, base, sizeof base) || !BuildPath(full, base, key, subKey)) return 1;
  // Declared before the key handle is opened and released on return, so the connection outlasts
  // the key opened through it.
  Hive hive(root, machine);
  if (hive.get() == nullptr) return 1;
  HKEY k = nullptr;
  if (CreateClassKey(hive.get(), full, &k) != ERROR_SUCCESS) return 1;
  LONG rc = RegSetValueExA(k, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
  return rc;
}

DWORD RegGetDword(HKEY root, DWORD messageId, const char* machine, const char* key, const char* subKey,
                  const char* valueName, DWORD defaultValue) {
  char base[kHelperPathSize];
  char full[kHelperPathSize];
  if (!FetchRegistryPath(messageId, base, sizeof base) || !BuildPath(full, base, key, subKey)) return defaultValue;
  Hive hive(root, machine);
  if (hive.get() == nullptr) return defaultValue;
  HKEY k = nullptr;
  if (RegOpenKeyExA(hive.get(), full, 0, KEY_READ, &k) != ERROR_SUCCESS) return defaultValue;
  DWORD value = 0;
  DWORD size = sizeof value;
  LONG rc = RegQueryValueExA(k, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(k);
  // A value of another size gives the default; the stored type is not compared.
  return rc == ERROR_SUCCESS && size == sizeof value ? value : defaultValue;
}

// Returns the characters in buffer including the NUL, and 0 just for a missing or zero-sized
// buffer. An absent key or value, a type that is not text and a value longer than the buffer all
// give the default.
DWORD RegGetString(HKEY root, DWORD messageId, const char* machine, const char* key, const char* subKey,
                   const char* valueName, const char* defaultText, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  auto useDefault = [&]() -> DWORD {
    // At most the default's own length, cut to the buffer and terminated.
    const char* text = defaultText ? defaultText : "";
    // For the default "abcdef" and a size of 4, n becomes 3: the buffer holds "abc" and the result
    // is 4.
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memmove(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n + 1);
  };
  char base[kHelperPathSize];
  char full[kHelperPathSize];
  if (!FetchRegistryPath(messageId, base, sizeof base) || !BuildPath(full, base, key, subKey)) return useDefault();
  Hive hive(root, machine);
  if (hive.get() == nullptr) return useDefault();
  HKEY k = nullptr;
  if (RegOpenKeyExA(hive.get(), full, 0, KEY_READ, &k) != ERROR_SUCCESS) return useDefault();
  DWORD type = 0;
  DWORD got = size;
  LONG rc = RegQueryValueExA(k, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return useDefault();
  // A value stored without its NUL is terminated here; one that fills the
  // buffer without a NUL loses its last character.
  if (got == 0) {
    buffer[0] = '\0';
    return 1;
  }
  // The text ends at its first NUL, whatever was stored behind it: 5 bytes "ab", NUL, "cd" give 3.
  const void* nul = std::memchr(buffer, '\0', got);
  if (nul != nullptr) return static_cast<DWORD>(static_cast<const char*>(nul) - buffer + 1);
  // Eight characters without a NUL in an 8-byte buffer: got drops to 7 and the result is 8. With
  // room to spare nothing is lost.
  if (got >= size) got = size - 1;
  buffer[got] = '\0';
  return got + 1;
}

int StoreServerInfo(ServerEntry* entry) {
  if (entry == nullptr || !IsValidKeyName(entry->ComputerName, kMaxComputerName)) return 0;
  HKEY table = nullptr;
  LONG rc = CreateClassKey(HKEY_LOCAL_MACHINE, g_state.discoveryTable, &table);
  if (rc != ERROR_SUCCESS) {
    char code[16];
    FormatCode(code, sizeof code, static_cast<DWORD>(rc));
    DebugTrace("Error %ul when create szDiscoveryTable key ", rc);
    LogWarning(kMsgCreateKey, kKindError, g_state.discoveryTable, code);
    return 0;
  }
  RegCloseKey(table);
  entry->Info.TimeStamp = static_cast<uint32_t>(std::time(nullptr));
  entry->Info.Reserved = 0;
  rc = RegSetBinary(HKEY_LOCAL_MACHINE, g_state.regRoot, nullptr, "DiscoveryTable", entry->ComputerName, "ServerInfo",
                    &entry->Info, sizeof entry->Info);
  if (rc != ERROR_SUCCESS) {
    char code[16];
    FormatCode(code, sizeof code, static_cast<DWORD>(rc));
    LogWarning(kMsgSetValue, kKindError, entry->ComputerName, code);
    return 0;
  }
  return 1;
}

// Stores under computer\product, and RegSetBinary creates the levels that are missing. Both names
// are checked because they become key names.
int StoreProductInfo(const void* descriptor, DWORD length, const char* productName, const char* computerName) {
  if (descriptor == nullptr || !IsValidKeyName(productName, kMaxProductName) ||
      !IsValidKeyName(computerName, kMaxComputerName))
    return 0;
  char key[kHelperPathSize];
  if (!BuildPath(key, nullptr, computerName, productName)) return 0;
  return RegSetBinary(HKEY_LOCAL_MACHINE, g_state.discoveryTable, nullptr, key, nullptr, "ProductInfo", descriptor,
                      length) == ERROR_SUCCESS
             ? 1
             : 0;
}

std::string ComputerNameKey(const char* name) {
  const int length = name == nullptr ? 0 : int(strnlen(name, kMaxComputerName));
  WCHAR wide[kMaxComputerName + 1];
  const int n = length > 0 ? MultiByteToWideChar(CP_ACP, 0, name, length, wide, kMaxComputerName + 1) : 0;
  if (n <= 0) return std::string(name != nullptr ? name : "", size_t(length));
  CharUpperBuffW(wide, DWORD(n));
  return std::string(reinterpret_cast<const char*>(wide), size_t(n) * sizeof(WCHAR));
}

int StoreServerEntry(const StoredEntry& e, bool* present) {
  *present = false;
  if (!IsValidKeyName(e.server, kMaxComputerName)) return 0;
  char code[16];
  HKEY entry = nullptr;
  DWORD disposition = 0;
  LONG rc = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (OpenTableKey() != ERROR_SUCCESS) return 0;
    rc = RegCreateKeyExA(g_tableKey, e.server, 0, const_cast<char*>(kKeyClass), REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &entry, &disposition);
    if (rc == ERROR_SUCCESS) break;
    // The table was deleted under the kept key (its clearing): open it again.
    RegCloseKey(g_tableKey);
    g_tableKey = nullptr;
  }
  if (rc != ERROR_SUCCESS) {
    FormatCode(code, sizeof code, static_cast<DWORD>(rc));
    LogWarning(kMsgCreateKey, kKindError, e.server, code);
    return 0;
  }
  *present = true;
  if (e.replace && disposition == REG_OPENED_EXISTING_KEY) {
    char path[kHelperPathSize];
    if (BuildPath(path, g_state.discoveryTable, e.server, nullptr)) DeleteSubKeys(entry, path);
  }
  ServerInfo info = {};
  info.ProductCode = e.productCode;
  info.IPAddress = e.address;
  std::snprintf(info.DomainName, sizeof info.DomainName, "%.15s", e.domain ? e.domain : "");
  info.TimeStamp = static_cast<uint32_t>(std::time(nullptr));
  info.ProductCount = e.productCount;
  rc = RegSetValueExA(entry, "ServerInfo", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&info), sizeof info);
  if (rc != ERROR_SUCCESS) {
    FormatCode(code, sizeof code, static_cast<DWORD>(rc));
    LogWarning(kMsgSetValue, kKindError, e.server, code);
    RegCloseKey(entry);
    return 0;
  }
  for (const StoredProduct& p : e.products) {
    HKEY product = nullptr;
    rc = IsValidKeyName(p.name, kMaxProductName)
             ? RegCreateKeyExA(entry, p.name, 0, const_cast<char*>(kKeyClass), REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &product, nullptr)
             : ERROR_INVALID_NAME;
    if (rc == ERROR_SUCCESS) {
      rc = RegSetValueExA(product, "ProductInfo", 0, REG_BINARY, p.descriptor, kProductStructSize);
      RegCloseKey(product);
    }
    if (rc != ERROR_SUCCESS) {
      FormatCode(code, sizeof code, static_cast<DWORD>(rc));
      LogWarning(kMsgSetValue, kKindError, e.server, code);
      RegCloseKey(entry);
      return 0;
    }
  }
  RegCloseKey(entry);
  return 1;
}

void CloseTableKey() {
  if (g_tableKey != nullptr) RegCloseKey(g_tableKey);
  g_tableKey = nullptr;
}

void ListTableEntries(std::vector<std::string>* names, size_t most, DWORD ms) {
  HKEY table = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, g_state.discoveryTable, 0, KEY_READ, &table) != ERROR_SUCCESS) return;
  const DWORD start = GetTickCount();
  for (DWORD index = 0; names->size() < most && GetTickCount() - start < ms; ++index) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(table, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names->emplace_back(name, size);
  }
  RegCloseKey(table);
}

// Empties the entry and then deletes it, as RegDeleteKeyA needs. If a sub-key cannot go the entry
// stays and the result is 0, but sub-keys deleted before it are not restored.
int DeleteServerFromTable(const char* computerName) {
  if (!IsValidKeyName(computerName, kMaxComputerName)) return 0;
  char path[kHelperPathSize];
  // AppendPart skips an empty name, which would leave the path of the table itself, so the name
  // check has to stay ahead of this.
  if (!BuildPath(path, g_state.discoveryTable, computerName, nullptr)) return 0;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 0;
  const int cleared = DeleteSubKeys(k, path);
  RegCloseKey(k);
  if (!cleared) return 0;
  LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
  if (rc != ERROR_SUCCESS) {
    char code[16];
    FormatCode(code, sizeof code, static_cast<DWORD>(rc));
    LogWarning(kMsgDeleteKey, kKindError, path, code);
    return 0;
  }
  return 1;
}

// RegistryKey

namespace {
// These handles belong to the system and are not opened by RegistryKey, so Close must not pass
// them to RegCloseKey.
bool IsPredefinedRoot(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS ||
         key == HKEY_CURRENT_CONFIG || key == HKEY_DYN_DATA;
}
}  // namespace

// A predefined root without a sub-key is used directly. Another handle is not adopted: without a
// sub-key the object stays closed, and the caller keeps ownership of what it passed in.
RegistryKey::RegistryKey(HKEY key, const char* subKey, REGSAM access) {
  if (key == nullptr) return;
  if (IsPredefinedRoot(key)) {
    key_ = key;
    lastError_ = ERROR_SUCCESS;
    access_ = access;
  }
  if (subKey != nullptr && subKey[0] != '\0') Open(key, subKey, access);
}

RegistryKey::RegistryKey(const RegistryKey& parent, const char* subKey, REGSAM access) {
  // Close sets -1, so a key that has been closed cannot serve as a parent.
  if (parent.lastError_ == -1 || parent.key_ == nullptr) return;
  Open(parent.key_, subKey, access);
}

// Overwrites key_ without closing it, so it must not be called while the object holds an opened
// handle; the constructors call it with nothing more than a predefined root in place.
void RegistryKey::Open(HKEY parent, const char* subKey, REGSAM access) {
  HKEY k = nullptr;
  lastError_ = RegOpenKeyExA(parent, subKey, 0, access, &k);
  if (lastError_ != ERROR_SUCCESS) {
    key_ = nullptr;
    access_ = 0;
    return;
  }
  key_ = k;
  // Doubles as the open mark: the other methods treat an access of 0 as closed, so a key opened
  // with 0 would be unusable.
  access_ = access;
  QueryInfo();  // its result stays as the last error: the key is open, its information may not be
}

RegistryKey::~RegistryKey() { Close(); }

// Closing a closed key returns 1 and leaves the last error alone, so the destructor can follow an
// explicit Close.
int RegistryKey::Close() {
  if (key_ == nullptr || access_ == 0) {
    key_ = nullptr;
    access_ = 0;
    return 1;
  }
  LONG rc = IsPredefinedRoot(key_) ? ERROR_SUCCESS : RegCloseKey(key_);
  key_ = nullptr;
  lastError_ = -1;
  access_ = 0;
  return rc == ERROR_SUCCESS ? 1 : 0;
}

int RegistryKey::QueryInfo() {
  if (key_ == nullptr || access_ == 0) return 0;
  char cls[256] = {};
  DWORD clsLen = sizeof cls;
  lastError_ = RegQueryInfoKeyA(key_, cls, &clsLen, nullptr, &subKeys_, &maxSubKey_, &maxClass_, &values_,
                                &maxValueName_, &maxValueData_, &securityLength_, &lastWrite_);
  if (lastError_ != ERROR_SUCCESS) return 0;
  classLength_ = clsLen;
  // The class name is cut to 255 characters, while classLength_ keeps the length Windows reported.
  className_.assign(cls, clsLen < sizeof cls ? clsLen : sizeof cls - 1);
  return 1;
}

// The index moves on after a success alone, so a caller can start at 0 and loop until the result
// is 0; the last error then tells the end of the list from a failure. The buffers must hold
// maxName_ and maxClassName_ characters.
int RegistryKey::EnumKey(DWORD* index, char* name, char* className, FILETIME* lastWrite) {
  if (key_ == nullptr || access_ == 0 || index == nullptr || name == nullptr) return 0;
  DWORD nameLen = maxName_;
  DWORD classLen = maxClassName_;
  FILETIME ft = {};
  lastError_ = RegEnumKeyExA(key_, *index, name, &nameLen, nullptr, className, className ? &classLen : nullptr, &ft);
  if (lastError_ != ERROR_SUCCESS) return 0;
  if (lastWrite) *lastWrite = ft;
  ++*index;
  return 1;
}

// Steps the index as EnumKey does. The size is both input and output, so the caller has to set it
// to the buffer's size again before the next call.
int RegistryKey::EnumValue(DWORD* index, char* name, DWORD* type, BYTE* data, DWORD* size) {
  if (key_ == nullptr || access_ == 0 || index == nullptr || name == nullptr) return 0;
  DWORD nameLen = maxName_;
  lastError_ = RegEnumValueA(key_, *index, name, &nameLen, nullptr, type, data, size);
  if (lastError_ != ERROR_SUCCESS) return 0;
  ++*index;
  return 1;
}

// With null data and a size pointer Windows returns just the size needed.
int RegistryKey::QueryValue(const char* name, DWORD* type, BYTE* data, DWORD* size) {
  if (key_ == nullptr || access_ == 0) return 0;
  lastError_ = RegQueryValueExA(key_, name, nullptr, type, data, size);
  return lastError_ == ERROR_SUCCESS ? 1 : 0;
}

int RegistryKey::QueryString(const char* name, std::string* text) {
  if (text == nullptr) return 0;
  // One byte more than the size offered, so there is room for the NUL after a full 1024 bytes. A
  // longer value fails, and text keeps its content.
  char buffer[1025] = {};
  DWORD size = 1024;
  DWORD type = 0;
  if (!QueryValue(name, &type, reinterpret_cast<BYTE*>(buffer), &size)) return 0;
  if (size > 1024) size = 1024;
  buffer[size] = '\0';  // bounded whether or not the value kept its NUL
  text->assign(buffer);
  return 1;
}

int RegistryKey::QueryDword(const char* name, DWORD* value) {
  if (value == nullptr) return 0;
  DWORD v = 0;
  DWORD size = sizeof v;
  // Reads into a local first, so value changes only when four bytes were read. After a size
  // mismatch the result is 0 although the last error reports success.
  if (!QueryValue(name, nullptr, reinterpret_cast<BYTE*>(&v), &size) || size != sizeof v) return 0;
  *value = v;
  return 1;
}

int RegistryKey::SetValue(const char* name, DWORD type, const BYTE* data, DWORD size) {
  // Refused arguments leave the last error as it was. A size of 0 is among them, so an empty
  // string must be passed with its NUL, as size 1.
  if (data == nullptr || size == 0 || key_ == nullptr || access_ == 0) return 0;
  lastError_ = RegSetValueExA(key_, name, 0, type, data, size);
  return lastError_ == ERROR_SUCCESS ? 1 : 0;
}

int RegistryKey::SetDword(const char* name, DWORD value) {
  // Stricter than SetValue, which hands a null name to Windows, where it stands for the key's
  // default value.
  if (name == nullptr) return 0;
  return SetValue(name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

int RegistryKey::DeleteValue(const char* name) {
  if (key_ == nullptr || access_ == 0) return 0;
  lastError_ = RegDeleteValueA(key_, name);
  return lastError_ == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace beaconet
