// Helper program of the engine's tests, started as a child process:
//   crash <base>          installs the crash filter with <base> and crashes
//   append <n> <tag>      writes n warnings through the activity log
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "log.h"

int main(int argc, char** argv) {
  beaconet::AttachLibrary(GetModuleHandleA(nullptr));
  if (argc >= 3 && std::strcmp(argv[1], "crash") == 0) {
    beaconet::InstallCrashFilter(argv[2], nullptr);
    volatile int* volatile p = nullptr;
    *p = 1;  // an access violation, writing
    return 1;
  }
  if (argc >= 4 && std::strcmp(argv[1], "append") == 0) {
    const int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%s-%04d", argv[3], i);
      beaconet::LogWarning(beaconet::kMsgGetValue, beaconet::kKindWarning, number, "0L");
    }
    return 0;
  }
  return 2;
}
