// The installer's log: the NT event log, or a text file on the first fixed
// drive where there is none.
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "setup.h"

namespace {

// Writes each message with the setup's last result, to the event log on NT and to a text file
// elsewhere. LogFormat builds the text and passes it to LogEvent, which picks the target. Both put
// the thread's last error back, so callers can log first and read GetLastError afterwards. A
// target that cannot be opened loses the message without an error.
const char kSource[] = "beaconinst.dll";

}  // namespace

void CDiscoverySetup::LogFormat(WORD type, LPCSTR format, ...) {
  // The error a step is about is taken before formatting can change it.
  const DWORD savedError = GetLastError();
  char text[2048];
  va_list args;
  va_start(args, format);
  // Longer texts are cut to 2047 characters and stay terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogEvent(text, type);
  SetLastError(savedError);
}

void CDiscoverySetup::LogEvent(LPCSTR message, WORD type) {
  const DWORD savedError = GetLastError();
  char prefix[128];
  std::snprintf(prefix, sizeof prefix, "%s:  %d", kSource, (int)m_lastResult);
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version)) {
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
      HANDLE source = RegisterEventSourceA(NULL, kSource);
      if (source != NULL) {
        LPCSTR strings[2] = {prefix, message != NULL ? message : ""};
        ReportEventA(source, type, 0, 0, NULL, 2, 0, strings, NULL);
        DeregisterEventSource(source);
      }
    } else if (message != NULL) {
      CString line = CString(" ") + message;
      WriteLogFile(line, m_lastResult);
    }
  }
  SetLastError(savedError);
}

char FirstFixedDrive() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char root[4] = {letter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) == DRIVE_FIXED) return letter;
  }
  // Without a fixed drive the log goes to A:.
  return 'A';
}

void WriteLogFile(LPCSTR text, DWORD code) {
  if (text == NULL) return;
  const DWORD thread = GetCurrentThreadId();
  time_t now = time(NULL);
  const char* when = ctime(&now);
  char path[32];
  std::snprintf(path, sizeof path, "%c:\\beaconinst.log", FirstFixedDrive());
  FILE* file = std::fopen(path, "at+");
  if (file == NULL) return;
  // The text from ctime ends in a newline, which also ends the record; the fallback supplies one.
  std::fprintf(file, "[%lu]%s-(%ld) : %s", (unsigned long)thread, text, (long)code,
               when != NULL ? when : "\n");
  std::fclose(file);
}
