// Stand-in for the product's SNMP extension agent: it registers no variables;
// the SNMP service only needs to find and start it.
#include <windows.h>

extern "C" BOOL WINAPI SnmpExtensionInit(DWORD, HANDLE* trapEvent, void* supportedView) {
  if (trapEvent != NULL) *trapEvent = NULL;
  if (supportedView != NULL) ZeroMemory(supportedView, 2 * sizeof(void*));
  return TRUE;
}
