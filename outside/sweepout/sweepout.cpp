// The product's uninstaller as the uninstall list starts it: writes its
// arguments (the command line after the program name) to sweepout.txt beside
// itself and ends with 0.
#include <windows.h>

#include <string.h>

int main() {
  const char* line = GetCommandLineA();
  // Skip the program name, quoted or not.
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  char* slash = strrchr(path, '\\');
  if (n == 0 || n >= sizeof path || slash == NULL || (size_t)(slash + 1 - path) + 13 > sizeof path) return 2;
  strcpy(slash + 1, "sweepout.txt");
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
  CloseHandle(file);
  return 0;
}
