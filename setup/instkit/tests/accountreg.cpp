// Stores a service account through instkit as a setup program does:
//   instkit_accountreg.exe SERVER DOMAIN USER PASSWORD
// Exit code 0 when stored, 1 when not.
#include <windows.h>

#include "instkit/systemaccount.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  return CSystemAccount(argv[1], argv[2], argv[3], argv[4]).Register() ? 0 : 1;
}
