// The entry of a library built on the layer (pulled in only when the library
// has no DllMain of its own): runs the library's own CWinApp, if it has one.
#include "afxwin.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    ::DisableThreadLibraryCalls(hInstance);
    return AfxDllInit(hInstance);
  }
  if (dwReason == DLL_PROCESS_DETACH) AfxDllTerm();
  return TRUE;
}
