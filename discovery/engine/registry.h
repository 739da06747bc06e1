#pragma once
// The engine's registry layout: path strings from the message table, the small
// helpers through which the engine reads and writes single values, the
// discovery-table writers and the key wrapper RegistryKey.
#include <windows.h>

#include <string>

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

// The most servers the discovery table holds, four times the ServerMap's
// idea of a large network: a new server beyond it is not stored (warning
// 7241). The computer's own entry is always stored.
constexpr DWORD kMaxTableEntries = 4096;

int StoreServerInfo(ServerEntry* entry);
int StoreProductInfo(const void* descriptor, DWORD length, const char* productName, const char* computerName);
int DeleteServerFromTable(const char* computerName);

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
