// Steps of the wizard that belong to discovery, the push and the status display.
// Until those land, each does the least that lets the wizard run end to end:
// discovery counts as not installed, the push does nothing, and the status
// display ends the wizard as its Close button would.
#include <afxwin.h>

#include "app.h"
#include "resource.h"

BOOL LoadDiscoveryDll() {
  theApp.m_bDiscoveryInstalled = FALSE;
  return TRUE;
}

BOOL EnsureDiscoveryRunning() { return TRUE; }

void UnloadDiscovery() {}

BOOL CreateStatusMailslot() {
  if (g_hStatusMailslot != NULL) return TRUE;
  HANDLE slot = ::CreateMailslotA("\\\\.\\mailslot\\status", 0, 0, NULL);
  if (slot == INVALID_HANDLE_VALUE) {
    WizardMessageBox(NULL, IDS_NO_MAILSLOT, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  g_hStatusMailslot = slot;
  return TRUE;
}

void CloseStatusMailslot() {
  if (g_hStatusMailslot != NULL) ::CloseHandle(g_hStatusMailslot);
  g_hStatusMailslot = NULL;
}

namespace {

// The preparation dialog: closes itself at once until the push is there.
class CPrepareDialog : public CDialog {
 public:
  CPrepareDialog() : CDialog(IDD_PREPARE) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    PostMessage(WM_COMMAND, IDOK);
    return TRUE;
  }
};

}  // namespace

void RunPreparationDialog() {
  CPrepareDialog dlg;
  dlg.DoModal();
}

void RunStatusDialog(CWnd* pSheet) { pSheet->SendMessage(WM_CLOSE); }
