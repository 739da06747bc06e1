#pragma once
// Reads of pushwiz.INI, the wizard's profile. The wizard never writes it.
#include <windows.h>

#include <string>

namespace pushwiz {

class WizardProfile {
 public:
  // `path` is the full path from MakeProfileName.
  void SetPath(const char* path) { lstrcpynA(path_, path, MAX_PATH); }
  const char* path() const { return path_; }

  std::string String(const char* section, const char* key, const char* def) const;
  int Int(const char* section, const char* key, int def) const;

  std::string ConfigDll() const;
  std::string SilentCmdLine() const;
  int SizeKB() const;
  // [Servers] FileName trimmed of blanks on both sides, "" when absent.
  std::string ServerFileForTest() const;
  std::string ServerFile() const;
  std::string X86Folder() const;
  std::string AlphaFolder() const;

 private:
  char path_[MAX_PATH] = {};
};

// The module's own profile: the program's folder and base name with ".INI".
bool MakeModuleProfileName(HMODULE module, char* out);

}  // namespace pushwiz
