// Appends numbered lines to a setup log through CLog, as one of several setups
// sharing that log: logwriter <log> <tag> <count>
#include <stdio.h>
#include <stdlib.h>

#include "instkit/log.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int count = atoi(argv[3]);
  int failed = 0;
  CLog log(argv[1]);
  for (int i = 0; i < count; ++i) {
    // Both forms, as the setups use them.
    BOOL ok = (i % 2) ? log.Write("%s line %04d", argv[2], i) : CLog::Write(CLog::Path(argv[1]), "%s line %04d", argv[2], i);
    if (!ok) ++failed;
  }
  return failed;
}
