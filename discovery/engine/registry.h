#pragma once
// The engine's registry layout: path strings from the message table, the small
// helpers through which the engine reads and writes single values, the
// discovery-table writers and the key wrapper RegistryKey.
#include <windows.h>

#include <string>
#include <vector>

#include "dispatch.h"
#include "server_info.h"

namespace beaconet {

enum RegistryMessage : DWORD {
  kMsgImplementationKey = 100,   // ...\DiscoveryImplementationList\BEACONET
  kMsgImplementationList = 101,
  kMsgMaker = 102,
  kMsgEventLog = 103,
  kMsgProducts = 104,
  kMsgDiscoveryTable = 105,
  kMsgBase = 106,
  kMsgRoot = 107,
};

constexpr char kKeyClass[] = "MWRData";
constexpr char kFormerProductsKey[] = "SOFTWARE\\Morrowin\\Products";
constexpr DWORD kHelperPathSize = 256;

// The text of a path message in US English; the built-in text when the
// message table cannot give it. Always terminated; FALSE when it does not fit.
BOOL FetchRegistryPath(DWORD id, char* buffer, DWORD size);

int IsLocalMachineName(const char* machine);
void InitComputerName();
void InitRegistryPaths();

LONG RegSetBinary(HKEY root, const char* path, const char* machine, const char* key, const char* subKey,
                  const char* valueName, const void* data, DWORD size);
// On failure the destination gets the default's defaultSize bytes (cut to
// size) and zeros after them.
LONG RegGetBinary(HKEY root, const char* path, const char* machine, const char* key, const char* subKey,
                  const char* valueName, const void* defaultData, DWORD defaultSize, void* destination, DWORD size);
LONG RegDeleteKeyPath(HKEY root, const char* path, const char* machine, const char* key, const char* subKey1,
                      const char* subKey2);
int DeleteSubKeys(HKEY key, const char* path);
LONG RegSetDword(HKEY root, DWORD messageId, const char* machine, const char* key, const char* subKey,
                 const char* valueName, DWORD value);
DWORD RegGetDword(HKEY root, DWORD messageId, const char* machine, const char* key, const char* subKey,
                  const char* valueName, DWORD defaultValue);
DWORD RegGetString(HKEY root, DWORD messageId, const char* machine, const char* key, const char* subKey,
                   const char* valueName, const char* defaultText, char* buffer, DWORD size);

int StoreServerInfo(ServerEntry* entry);
int StoreProductInfo(const void* descriptor, DWORD length, const char* productName, const char* computerName);
int DeleteServerFromTable(const char* computerName);

// A computer's name as the registry files it: converted from the ANSI code
// page and upper-cased, so two names that open the same key give the same
// string (and so do the NetBIOS names, which ignore case as well).
std::string ComputerNameKey(const char* name);

// The receivers' writer of the discovery table. The DiscoveryTable key stays
// open across announcements (opened again after the table was deleted), and
// each value of a packet is written once through the entry's own key. With
// replace, an entry that was there loses its former products first. 1 when
// the ServerInfo and every ProductInfo were written; *present tells whether
// the computer's key is in the table afterwards.
int StoreServerEntry(const StoredEntry& entry, bool* present);
// Closes the kept DiscoveryTable key (the library's detach).
void CloseTableKey();
// The names of the table's entries, at most most of them and for at most ms
// milliseconds (a busy registry then gives fewer).
void ListTableEntries(std::vector<std::string>* names, size_t most, DWORD ms);

// The protocol core's key wrapper: remembers the system's last result.
class RegistryKey {
 public:
  RegistryKey(HKEY key, const char* subKey, REGSAM access);
  RegistryKey(const RegistryKey& parent, const char* subKey, REGSAM access);
  virtual ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  int Close();
  int QueryInfo();
  int EnumKey(DWORD* index, char* name, char* className, FILETIME* lastWrite);
  int EnumValue(DWORD* index, char* name, DWORD* type, BYTE* data, DWORD* size);
  int QueryValue(const char* name, DWORD* type, BYTE* data, DWORD* size);
  int QueryString(const char* name, std::string* text);
  int QueryDword(const char* name, DWORD* value);
  int SetValue(const char* name, DWORD type, const BYTE* data, DWORD size);
  int SetDword(const char* name, DWORD value);
  int DeleteValue(const char* name);

  LONG LastError() const { return lastError_; }
  HKEY Handle() const { return key_; }
  REGSAM Access() const { return access_; }
  const std::string& ClassName() const { return className_; }
  DWORD SubKeyCount() const { return subKeys_; }
  DWORD ValueCount() const { return values_; }

 private:
  void Open(HKEY parent, const char* subKey, REGSAM access);

  LONG lastError_ = -1;
  std::string className_;
  DWORD classLength_ = 0, subKeys_ = 0, maxSubKey_ = 0, maxClass_ = 0, values_ = 0, maxValueName_ = 0,
        maxValueData_ = 0, securityLength_ = 0;
  FILETIME lastWrite_ = {};
  HKEY key_ = nullptr;
  DWORD maxName_ = 256;
  DWORD maxClassName_ = 256;
  REGSAM access_ = 0;
};

}  // namespace beaconet
