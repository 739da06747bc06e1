// The library entry: the state every export reads, filled once at process attach.
#include <windows.h>

#include "internal.h"

namespace utilbox {

HMODULE g_module = nullptr;
char g_computer_a[16] = {};
wchar_t g_computer_w[16] = {};
char g_host_a[72] = {};
wchar_t g_host_w[68] = {};
bool g_far_east = false;

namespace {

void ReadComputerName() {
  DWORD n = sizeof g_computer_a;
  if (!GetComputerNameA(g_computer_a, &n)) g_computer_a[0] = '\0';
  n = sizeof g_computer_w / sizeof g_computer_w[0];
  if (!GetComputerNameW(g_computer_w, &n)) g_computer_w[0] = L'\0';
}

bool IsFarEastLanguage(LANGID lang) {
  switch (PRIMARYLANGID(lang)) {
    case LANG_CHINESE:
    case LANG_HEBREW:
    case LANG_JAPANESE:
    case LANG_KOREAN:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The server part of the folder the library was loaded from when that is a UNC
// path, else this computer's name. A server name too long for the buffers gives
// the empty text rather than a cut name of another computer.
template <typename C, size_t N>
static void HostServerFrom(const C* path, C (&host)[N], const C* local) {
  host[0] = C(0);
  if (path[0] == C('\\') && path[1] == C('\\')) {
    const C* server = path + 2;
    size_t n = 0;
    while (server[n] && server[n] != C('\\')) ++n;
    if (server[n] == C('\\') && n > 0 && n < N) {
      memcpy(host, server, n * sizeof(C));
      host[n] = C(0);
    }
    return;
  }
  CopyWhole(host, N, local);
}

void WorkOutHostServer() {
  char path_a[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(g_module, path_a, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) path_a[0] = '\0';
  HostServerFrom(path_a, g_host_a, g_computer_a);
  wchar_t path_w[MAX_PATH + 1];
  n = GetModuleFileNameW(g_module, path_w, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) path_w[0] = L'\0';
  HostServerFrom(path_w, g_host_w, g_computer_w);
}

}  // namespace utilbox

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  using namespace utilbox;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  g_module = instance;
  SetupInternational();
  ReadComputerName();
  WorkOutHostServer();
  g_far_east = IsFarEastLanguage(GetUserDefaultLangID());
  DisableThreadLibraryCalls(instance);
  return TRUE;
}
