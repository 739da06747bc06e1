#pragma once
// The configuration plug-in: five C-convention functions, each looked up by name
// at every call. A function the library does not export gives its fixed default.
#include <windows.h>

#include "records.h"

namespace pushwiz {

// Text buffers handed to the plug-in: 256 characters, of which it may fill 255.
constexpr int kErrTextChars = 256;
constexpr int kErrTextSize = 255;
constexpr int kConfigDirChars = 260;

class ConfigPlugin {
 public:
  ConfigPlugin() = default;
  ~ConfigPlugin() { Free(); }
  ConfigPlugin(const ConfigPlugin&) = delete;
  ConfigPlugin& operator=(const ConfigPlugin&) = delete;

  // Loads `dllName` from `programFolder` (which ends in "\"). On failure `tried`
  // holds the path that was tried (or would have been, for a refused name) and
  // the result is false. A name with a path in it is refused before any load.
  bool Load(const char* programFolder, const char* dllName, char* tried, size_t triedSize);
  void Free();
  HMODULE module() const { return module_; }

  // Results as the wizard reads them (defaults when the export is missing):
  int GetProductInfo(ConfigProductInfo* info) const;                    // 0
  int AllowInstallation(const char* computer, const char* user, const char* password,
                        char* errText, ConfigProductInfo* info) const;  // 0
  int IsConfigIniValid(const char* configDir, char* errText) const;     // 1
  int CreateSilentConfigIni(const char* computer, const char* user, const char* password,
                            HWND parent, char* configDir, ConfigProductInfo* info) const;  // 1
  void GetSilentConfigDefaults(const char* configDir, const char* computer, const char* user,
                               const char* password) const;

 private:
  FARPROC Find(const char* name) const;
  HMODULE module_ = nullptr;
};

}  // namespace pushwiz
