// Steps of the wizard that belong to discovery, the push and the status display.
// Until those land, each does the least that lets the wizard run end to end:
// discovery counts as not installed, the push does nothing, and the status
// display ends the wizard as its Close button would.
#include <windows.h>

#include "app.h"
#include "resource.h"

BOOL LoadDiscoveryDll() {
  theApp.m_bDiscoveryInstalled = FALSE;
  return TRUE;
}

BOOL EnsureDiscoveryRunning() { return TRUE; }

void UnloadDiscovery() {}

BOOL CreateStatusMailslot() {
  if (g_hStatusMailslot != nullptr) return TRUE;
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\status", 0, 0, nullptr);
  if (slot == INVALID_HANDLE_VALUE) {
    WizardMessageBox(nullptr, IDS_NO_MAILSLOT, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  g_hStatusMailslot = slot;
  return TRUE;
}

void CloseStatusMailslot() {
  if (g_hStatusMailslot != nullptr) CloseHandle(g_hStatusMailslot);
  g_hStatusMailslot = nullptr;
}

namespace {

INT_PTR CALLBACK PrepareProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      PostMessageA(dlg, WM_COMMAND, IDOK, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, LOWORD(wParam));
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void RunPreparationDialog() {
  DialogBoxParamA(theApp.m_hInstance, MAKEINTRESOURCEA(IDD_PREPARE), nullptr, PrepareProc, 0);
}

void RunStatusDialog(HWND sheet) { SendMessageA(sheet, WM_CLOSE, 0, 0); }
