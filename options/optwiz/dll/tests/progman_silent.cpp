// A Program Manager that never answers DDE: it marks that it was started
// (progman.started beside it, one line a start) and ends.
#include <windows.h>

#include <string>

int main() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  std::string marker = std::string(self).substr(0, std::string(self).rfind('\\')) + "\\progman.started";
  HANDLE f = CreateFileA(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(f, "started\r\n", 9, &written, NULL);
  CloseHandle(f);
  return 0;
}
