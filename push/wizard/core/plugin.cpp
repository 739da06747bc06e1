/*
 * Loads the configuration plug-in and passes the wizard's calls on to its exported functions. Load
 * sets the one module handle that the calls share, and each call looks its function up through
 * Find. Without a loaded library Find returns null, so a call made before Load or after Free
 * behaves as if the export were missing. After a call that filled text buffers, their last
 * character is set to NUL, because the plug-in may have left them open.
 */
#include "plugin.h"

#include <cstdio>
#include <cstring>

#include "names.h"

namespace pushwiz {

namespace {

using GetProductInfoFn = int(__cdecl*)(ConfigProductInfo*);
using AllowInstallationFn = int(__cdecl*)(const char*, const char*, const char*, char*, int,
                                          ConfigProductInfo*);
using IsConfigIniValidFn = int(__cdecl*)(const char*, char*, int);
using CreateSilentConfigIniFn = int(__cdecl*)(const char*, const char*, const char*, HWND, char*,
                                              ConfigProductInfo*);
using GetSilentConfigDefaultsFn = int(__cdecl*)(const char*, const char*, const char*, const char*);

// The type given here must match the export's real signature and calling convention, since nothing
// checks it. The step through void* avoids compiler warnings about casts between unlike function
// types.
template <typename Fn>
Fn As(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

// Whatever the plug-in wrote, the text ends inside its buffer.
void PrepareErrText(char* errText) { memset(errText, 0, kErrTextChars); }
// The index is 255, one past the 255 characters the plug-in is told it may fill, so `errText` must
// hold all 256.
void TerminateErrText(char* errText) { errText[kErrTextChars - 1] = '\0'; }

}  // namespace

bool ConfigPlugin::Load(const char* programFolder, const char* dllName, char* tried,
                        size_t triedSize) {
  // The former plug-in goes first, so a failed Load leaves none loaded.
  Free();
  // The path is written before the name is checked, so the caller can show it for a refused name
  // too.
  snprintf(tried, triedSize, "%s%s", programFolder, dllName);
  // This check must come before LoadLibraryA, which already runs the library's start-up code.
  if (!IsBareConfigDllName(dllName)) return false;
  module_ = LoadLibraryA(tried);
  return module_ != nullptr;
}

void ConfigPlugin::Free() {
  if (module_ != nullptr) FreeLibrary(module_);
  // Clearing the handle lets Free run again, from Load or the destructor, without releasing the
  // library twice.
  module_ = nullptr;
}

FARPROC ConfigPlugin::Find(const char* name) const {
  return module_ != nullptr ? GetProcAddress(module_, name) : nullptr;
}

int ConfigPlugin::GetProductInfo(ConfigProductInfo* info) const {
  auto fn = As<GetProductInfoFn>(Find("GetProductInfo"));
  // When the export is missing, `info` is left as the caller passed it.
  if (fn == nullptr) return 0;
  int result = fn(info);
  info->ProductTitle[sizeof(info->ProductTitle) - 1] = '\0';
  info->InstallationPath[sizeof(info->InstallationPath) - 1] = '\0';
  return result;
}

int ConfigPlugin::AllowInstallation(const char* computer, const char* user, const char* password,
                                    char* errText, ConfigProductInfo* info) const {
  // Clearing comes before the lookup, so a missing export leaves an empty text and not an earlier
  // call's message.
  PrepareErrText(errText);
  auto fn = As<AllowInstallationFn>(Find("AllowInstallation"));
  if (fn == nullptr) return 0;
  int result = fn(computer, user, password, errText, kErrTextSize, info);
  TerminateErrText(errText);
  info->InstallationPath[sizeof(info->InstallationPath) - 1] = '\0';
  return result;
}

int ConfigPlugin::IsConfigIniValid(const char* configDir, char* errText) const {
  PrepareErrText(errText);
  auto fn = As<IsConfigIniValidFn>(Find("IsConfigIniValid"));
  // The default here is 1, not the 0 of AllowInstallation: a plug-in without this check does not
  // hold the wizard up with a failed one.
  if (fn == nullptr) return 1;
  int result = fn(configDir, errText, kErrTextSize);
  TerminateErrText(errText);
  return result;
}

int ConfigPlugin::CreateSilentConfigIni(const char* computer, const char* user,
                                        const char* password, HWND parent, char* configDir,
                                        ConfigProductInfo* info) const {
  auto fn = As<CreateSilentConfigIniFn>(Find("CreateSilentConfigIni"));
  if (fn == nullptr) return 1;
  int result = fn(computer, user, password, parent, configDir, info);
  // `configDir` can be rewritten by the plug-in and must hold at least kConfigDirChars characters,
  // as the last of them is written here. With the export missing it stays unchanged.
  configDir[kConfigDirChars - 1] = '\0';
  info->InstallationPath[sizeof(info->InstallationPath) - 1] = '\0';
  return result;
}

void ConfigPlugin::GetSilentConfigDefaults(const char* configDir, const char* computer,
                                           const char* user, const char* password) const {
  auto fn = As<GetSilentConfigDefaultsFn>(Find("GetSilentConfigDefaults"));
  // A missing export is passed over silently, as there is no result to report. The strings are all
  // read-only to the plug-in, so none needs ending afterwards.
  if (fn != nullptr) fn(configDir, computer, user, password);
}

}  // namespace pushwiz
