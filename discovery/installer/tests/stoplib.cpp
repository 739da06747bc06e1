// A product's stop library as another product of the family would register
// it: each call is appended to "<this library's path>.calls". A library whose
// file name contains "refuse" reports that it could not stop its components.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

namespace {

HMODULE g_self = nullptr;

void Record(const char* what) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(g_self, path, MAX_PATH - 8);
  if (n == 0) return;
  std::strcat(path, ".calls");
  if (FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

// The rows of the installer's stop dialog as this call sees them, as
// "name=status" lines, when the dialog is open in this process.
void RecordRows() {
  HWND dialog = FindWindowA(nullptr, "Install shared modules");
  if (dialog == nullptr) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(dialog, &pid);
  if (pid != GetCurrentProcessId()) return;
  HWND list = GetDlgItem(dialog, 9985);
  int rows = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    char name[128] = {}, status[64] = {};
    LVITEMA item = {};
    item.iSubItem = 0;
    item.pszText = name;
    item.cchTextMax = sizeof name;
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = status;
    item.cchTextMax = sizeof status;
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    char line[256];
    std::snprintf(line, sizeof line, "  %s=%s", name, status);
    Record(line);
  }
}

bool Refuses() {
  char path[MAX_PATH];
  GetModuleFileNameA(g_self, path, MAX_PATH);
  return std::strstr(path, "refuse") != nullptr;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

extern "C" BOOL WINAPI StopComponent() {
  Record("stop");
  RecordRows();
  return Refuses() ? FALSE : TRUE;
}

extern "C" BOOL WINAPI StartComponent() {
  Record("start");
  return TRUE;
}
