/*
 * Reads the wizard's settings from the INI file at path_ through the Windows profile calls. The
 * named getters pair a section and key from names.h with a default and go through String or Int,
 * and they keep no values, so each call reads the setting again. MakeModuleProfileName derives
 * such a file's path from a module's own file name.
 */
#include "profile.h"

#include <vector>

#include "names.h"

namespace pushwiz {

// A cut value comes back with a length of size - 1, so a value of exactly 1023 characters is read
// a second time too.
std::string WizardProfile::String(const char* section, const char* key, const char* def) const {
  std::vector<char> buf(1024);
  for (;;) {
    DWORD len = GetPrivateProfileStringA(section, key, def, buf.data(), static_cast<DWORD>(buf.size()),
                                         path_);
    // A value that filled the buffer may have been cut: read again with more room.
    if (len + 1 < buf.size() || buf.size() >= 65536) return std::string(buf.data(), len);
    // The sizes run 1024, 4096, 16384, 65536. At the last one the result is taken even if it was
    // cut, which ends the loop.
    buf.resize(buf.size() * 4);
  }
}

int WizardProfile::Int(const char* section, const char* key, int def) const {
  // The call returns an unsigned number, and the cast brings a negative default back.
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, path_));
}

std::string WizardProfile::ConfigDll() const {
  return String(kSectionProduct, kKeyConfigDll, kDefaultConfigDll);
}
std::string WizardProfile::SilentCmdLine() const {
  return String(kSectionProduct, kKeySilentCmdLine, kDefaultSilentCmdLine);
}
int WizardProfile::SizeKB() const { return Int(kSectionProduct, kKeySizeKB, kDefaultSizeKB); }

// A missing or blank name gives "", which ServerFile cannot show because it replaces a missing key
// with its default file name.
std::string WizardProfile::ServerFileForTest() const {
  std::string name = String(kSectionServers, kKeyFileName, kDefaultServerFileTest);
  size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t last = name.find_last_not_of(" \t");
  // For " a.txt " first is 1 and last is 5, so 5 characters are kept.
  return name.substr(first, last - first + 1);
}
std::string WizardProfile::ServerFile() const {
  return String(kSectionServers, kKeyFileName, kDefaultServerFile);
}
std::string WizardProfile::X86Folder() const { return String(kSectionX86Path, kKeyUsa, kDefaultUsa); }
std::string WizardProfile::AlphaFolder() const {
  return String(kSectionAlphaPath, kKeyUsa, kDefaultUsa);
}

bool MakeModuleProfileName(HMODULE module, char* out) {
  char path[MAX_PATH] = {};
  DWORD len = GetModuleFileNameA(module, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut, and a profile name built from it would point to
  // the wrong file.
  if (len == 0 || len >= MAX_PATH) {
    out[0] = '\0';
    return false;
  }
  return MakeProfileName(path, out, MAX_PATH);
}

}  // namespace pushwiz
