// Shared steps of the registry layer's writers and removers.
#include "morrregistry_entries.h"

#include <string.h>

#include "platform/handles.h"

namespace instkit {

namespace {

// Writes, deletes and reads single registry values and keys, addressed by a hive and a path.
// Writing creates a missing key, while deleting only opens one, so a removal leaves no new key
// behind. The functions share no state: a handle opened here is closed before the call returns,
// and the two readers work on a key that the caller holds open.
BOOL WriteRegValue(HKEY hive, const char* path, const char* value, DWORD type, const BYTE* data, DWORD size) {
  platform::UniqueKey key;
  if (RegCreateKeyExA(hive, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, key.put(), NULL) !=
      ERROR_SUCCESS)
    return FALSE;
  return RegSetValueExA(key.get(), value, 0, type, data, size) == ERROR_SUCCESS;
}

}  // namespace

BOOL WriteRegText(HKEY hive, const char* path, const char* value, const char* text) {
  if (text == NULL) text = "";
  return WriteRegValue(hive, path, value, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
}

BOOL WriteRegDword(HKEY hive, const char* path, const char* value, DWORD data) {
  return WriteRegValue(hive, path, value, REG_DWORD, (const BYTE*)&data, sizeof data);
}

BOOL DeleteRegValue(HKEY hive, const char* path, const char* value) {
  platform::UniqueKey key;
  if (RegOpenKeyExA(hive, path, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return FALSE;
  return RegDeleteValueA(key.get(), value) == ERROR_SUCCESS;
}

void DeleteRegSubKey(HKEY hive, const char* parent, const char* name) {
  platform::UniqueKey key;
  if (RegOpenKeyExA(hive, parent, 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS) RegDeleteKeyA(key.get(), name);
}

std::vector<std::string> SubKeyNames(HKEY key) {
  std::vector<std::string> names;
  char name[261];
  for (DWORD index = 0;; ++index) {
    // RegEnumKeyExA replaces the size by the length of the name it returns, so the full room is
    // offered again for each index.
    DWORD size = sizeof name;
    LONG status = RegEnumKeyExA(key, index, name, &size, NULL, NULL, NULL, NULL);
    if (status == ERROR_MORE_DATA) continue;  // no key name is longer; pass it over
    if (status != ERROR_SUCCESS) break;
    names.push_back(std::string(name, size));
  }
  return names;
}

BOOL ReadRegText(HKEY key, const char* value, char* out, DWORD room) {
  if (room == 0) return FALSE;
  out[0] = '\0';
  DWORD type = 0;
  DWORD size = room;
  // A value of more than room bytes ends here with ERROR_MORE_DATA; the buffer is then emptied, as
  // its contents are undefined.
  if (RegQueryValueExA(key, value, NULL, &type, (LPBYTE)out, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    out[0] = '\0';
    return FALSE;
  }
  // A value stored without its NUL, or filling the buffer exactly, is cut there.
  out[size < room ? size : room - 1] = '\0';
  return TRUE;
}

CString FolderOf(const CString& path) {
  // In "C:\Tools\agent.dll" the last backslash is at index 8, which gives "C:\Tools"; "agent.dll"
  // has none and gives an empty text.
  int slash = path.ReverseFind('\\');
  return slash < 0 ? CString() : path.Left(slash);
}

}  // namespace instkit
