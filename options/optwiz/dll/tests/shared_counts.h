// The shared-file counts that setups keep; tests remove the ones they made,
// since the prefix is kept between runs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

inline void DeleteSharedCountsUnder(const std::string& folder) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0,
                    KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return;
  std::vector<std::string> doomed;
  char name[1024];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumValueA(key, i, name, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    if (_strnicmp(name, folder.c_str(), folder.size()) == 0) doomed.push_back(name);
  }
  for (const std::string& n : doomed) RegDeleteValueA(key, n.c_str());
  RegCloseKey(key);
}
