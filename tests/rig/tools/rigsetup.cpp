// rigsetup <dll folder>: registers the rig's network provider and security
// package in the current prefix. Run before the tests that use them.
#include <cstdio>

#include "rig/network.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rigsetup <folder of rignetprov.dll and rigsspi.dll>\n");
    return 2;
  }
  DWORD e = rig::RegisterRigServices(argv[1]);
  if (e) {
    std::fprintf(stderr, "rigsetup: registration failed with %lu\n", e);
    return 1;
  }
  return 0;
}
