// Configuration plug-in for the wizard's tests. Its answers come from
// testplug.ini beside the DLL ([Answers]); every call is appended to
// testplug.log there, so a test can see what the wizard passed.
// kernel32 declares a GetProductInfo of its own.
#define GetProductInfo GetProductInfo_kernel32
#include <windows.h>
#undef GetProductInfo

#include <cstdarg>
#include <cstdio>
#include <cstring>

#pragma pack(push, 1)
// Shared with the caller byte for byte: 100 + 3 * 4 + 264 = 376. GetProductInfo fills the title
// and the first two flags, while AllowInstallation fills the last two fields when it allows the
// installation.
struct ConfigProductInfo {
  char ProductTitle[100];
  int UsesDiscovery;
  int HasSettings;
  int OptionInstalled;
  char InstallationPath[264];
};
#pragma pack(pop)
static_assert(sizeof(ConfigProductInfo) == 376, "layout");

namespace {

// Set in DllMain before any export can run; OwnFile needs it to find the DLL's folder rather than
// the program's.
HMODULE g_self;

// The out buffer must hold MAX_PATH bytes, since that size is assumed and not passed in.
void OwnFile(const char* name, char* out) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(g_self, path, MAX_PATH);
  char* slash = strrchr(path, '\\');
  if (slash != nullptr) slash[1] = '\0';
  snprintf(out, MAX_PATH, "%s%s", path, name);
}

// Nothing is kept between calls, so a test can change an answer while the DLL stays loaded. A
// missing key gives def.
int Answer(const char* key, int def) {
  char ini[MAX_PATH];
  OwnFile("testplug.ini", ini);
  return static_cast<int>(GetPrivateProfileIntA("Answers", key, def, ini));
}

// A missing key gives empty text, which the callers here take as "not staged".
void AnswerText(const char* key, char* out, int size) {
  char ini[MAX_PATH];
  OwnFile("testplug.ini", ini);
  GetPrivateProfileStringA("Answers", key, "", out, size, ini);
}

// Opens and closes the file for each line, so earlier lines are on disk even if the process ends
// abruptly. When the file cannot be opened the line is dropped.
void Log(const char* fmt, ...) {
  char log[MAX_PATH];
  OwnFile("testplug.log", log);
  FILE* f = fopen(log, "a");
  if (f == nullptr) return;
  va_list args;
  va_start(args, fmt);
  vfprintf(f, fmt, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

// OverlongErrText=1 fills every byte up to errTextSize+1 with no NUL at all.
void WriteErrText(const char* key, char* errText, int errTextSize) {
  // Takes precedence over any staged text. With errTextSize 255 it writes 256 bytes, so the size
  // counts characters without the NUL and the buffer must be one byte larger.
  if (Answer("OverlongErrText", 0) != 0) {
    memset(errText, 'E', static_cast<size_t>(errTextSize) + 1);
    return;
  }
  char text[512] = {};
  AnswerText(key, text, sizeof(text));
  // The limit of lstrcpynA includes the NUL, hence the + 1. With no text staged the caller's
  // buffer stays as it was.
  if (text[0] != '\0') lstrcpynA(errText, text, errTextSize + 1);
}

}  // namespace

extern "C" {

int __cdecl GetProductInfo(ConfigProductInfo* info) {
  Log("GetProductInfo");
  AnswerText("Title", info->ProductTitle, sizeof(info->ProductTitle));
  info->UsesDiscovery = Answer("UsesDiscovery", 0);
  info->HasSettings = Answer("HasSettings", 0);
  // The result is staged apart from the fields, so a test can have the call report 0 with the
  // structure filled in.
  return Answer("GetProductInfo", 1);
}

// KeepShare=<share>: connects \\computer\<share> on the session the wizard
// holds and keeps it, as a plug-in that reads the target would; the wizard's
// later logons to that computer with another account then meet a session.
static void KeepShare(const char* computer) {
  char share[64] = {};
  AnswerText("KeepShare", share, sizeof(share));
  if (share[0] == '\0') return;
  using AddConnection = DWORD(WINAPI*)(LPNETRESOURCEA, LPCSTR, LPCSTR, DWORD);
  HMODULE mpr = LoadLibraryA("mpr.dll");
  auto add = mpr != nullptr ? reinterpret_cast<AddConnection>(reinterpret_cast<void*>(GetProcAddress(mpr, "WNetAddConnection2A"))) : nullptr;
  if (add == nullptr) return;
  char remote[128];
  snprintf(remote, sizeof(remote), "\\\\%s\\%s", computer, share);
  // The zeroed local name means that no drive letter is taken.
  NETRESOURCEA res = {};
  res.dwType = RESOURCETYPE_DISK;
  res.lpRemoteName = remote;
  // The connection is made while the arguments of Log are evaluated, so it happens even when the
  // log cannot be written, and removing this line would remove the connection too.
  Log("KeepShare|%s|%lu", remote, add(&res, nullptr, nullptr, 0));
}

int __cdecl AllowInstallation(const char* computer, const char* user, const char* password,
                              char* errText, int errTextSize, ConfigProductInfo* info) {
  // Logged before info is changed, so the line shows what the caller passed in. The last number is
  // the code of the path's first character, 0 for an empty path.
  Log("AllowInstallation|%s|%s|%s|%d|%s|%d|%d|%d", computer, user, password, errTextSize,
      info->ProductTitle, info->HasSettings, info->OptionInstalled, info->InstallationPath[0]);
  // Runs before the answer is read, so the share is connected for a refused computer as well.
  KeepShare(computer);
  int allow = Answer("AllowInstallation", 1);
  if (allow != 0) {
    AnswerText("InstallationPath", info->InstallationPath, sizeof(info->InstallationPath));
    info->OptionInstalled = Answer("OptionInstalled", 0);
  } else {
    // A refusal leaves info untouched and only supplies the reason.
    WriteErrText("AllowErrText", errText, errTextSize);
  }
  return allow;
}

int __cdecl IsConfigIniValid(const char* configDir, char* errText, int errTextSize) {
  Log("IsConfigIniValid|%s|%d", configDir, errTextSize);
  int valid = Answer("IsConfigIniValid", 1);
  if (valid == 0) WriteErrText("ValidErrText", errText, errTextSize);
  return valid;
}

int __cdecl CreateSilentConfigIni(const char* computer, const char* user, const char* password,
                                  HWND parent, char* configDir, ConfigProductInfo* info) {
  // The parent window is logged as 1 or 0, because a handle value would differ from run to run.
  Log("CreateSilentConfigIni|%s|%s|%s|%d|%s|%d|%s", computer, user, password, parent != nullptr,
      configDir, info->OptionInstalled, info->InstallationPath);
  char path[264] = {};
  AnswerText("CreatedInstallationPath", path, sizeof(path));
  // Replaces the path only when one is staged; otherwise the path that came in stays. configDir is
  // only logged.
  if (path[0] != '\0') lstrcpynA(info->InstallationPath, path, sizeof(info->InstallationPath));
  return Answer("CreateSilentConfigIni", 0);
}

// Leaves only a log line, and its result cannot be staged.
int __cdecl GetSilentConfigDefaults(const char* configDir, const char* computer, const char* user,
                                    const char* password) {
  Log("GetSilentConfigDefaults|%s|%s|%s|%s", configDir, computer, user, password);
  return 0;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}
