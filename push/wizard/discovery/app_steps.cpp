// The wizard's discovery steps: binding at start-up, the start of the service
// behind the wait dialog, the shut-down wait at close and the release at exit.
// Built into pushwiz itself: it works on the application's state.
#include <afxwin.h>

#include "app.h"
#include "discovery/discovery_binding.h"
#include "discovery/wait_dialog.h"
#include "folders.h"
#include "resource.h"
#include "sheet.h"

static_assert(pushwiz::kWaitDoneMessage == WM_WAIT_DONE, "the sheet waits for the dialog's message");
static_assert(pushwiz::kWaitDialogTemplate == IDD_WAIT, "the wait dialog's template");
static_assert(pushwiz::kWaitDialogText == IDC_WAIT_TEXT, "the wait dialog's text");

namespace {

pushwiz::DiscoveryState AppDiscoveryState() {
  pushwiz::DiscoveryState state;
  state.installed = theApp.m_bDiscoveryInstalled;
  state.wasRunning = theApp.m_bDiscoveryWasRunning;
  state.descriptorKnown = theApp.m_bServerDescriptorKnown;
  state.loader = theApp.m_hDiscovery;
  return state;
}

void KeepDiscoveryState(const pushwiz::DiscoveryState& state) {
  theApp.m_bDiscoveryInstalled = state.installed;
  theApp.m_bDiscoveryWasRunning = state.wasRunning;
  theApp.m_bServerDescriptorKnown = state.descriptorKnown;
  theApp.m_hDiscovery = state.loader;
}

}  // namespace

BOOL LoadDiscoveryDll() {
  pushwiz::DiscoveryState state = AppDiscoveryState();
  char folder[MAX_PATH];
  pushwiz::GetProgramFolder(folder);
  char tried[MAX_PATH];
  pushwiz::DiscoveryLoadResult result = pushwiz::LoadDiscoveryBinding(folder, &state, tried);
  KeepDiscoveryState(state);
  switch (result) {
    case pushwiz::kDiscoveryNotInstalled:
    case pushwiz::kDiscoveryBound:
      return TRUE;
    case pushwiz::kDiscoveryLoaderMissing:
      WizardMessageBox(NULL, FormatStr(IDS_LOAD_DLL, tried), MB_OK | MB_ICONERROR);
      return FALSE;
    default:
      WizardMessageBox(NULL, IDS_DISCOVERY_DLLS, MB_OK | MB_ICONERROR);
      return FALSE;
  }
}

BOOL EnsureDiscoveryRunning() {
  if (!theApp.m_bDiscoveryInstalled) return TRUE;
  pushwiz::DiscoveryState state = AppDiscoveryState();
  bool start = pushwiz::DiscoveryNeedsStart(&state);
  KeepDiscoveryState(state);
  if (!start) return TRUE;

  CMainSheet* sheet = theApp.m_pMainSheet;
  sheet->BeginWaitCursor();
  sheet->m_bCloseAfterWait = FALSE;
  pushwiz::CWaitDialog* wait =
      new pushwiz::CWaitDialog(IDS_WAIT_START, sheet, pushwiz::DiscoveryRunningOrGone);
  if (wait->IsCreated()) {
    sheet->m_bHiddenForWait = TRUE;  // shown when the dialog reports
  } else {
    delete wait;  // no dialog: the sheet shows at once
    wait = NULL;
  }
  DWORD error = pushwiz::StartDiscoveryService(g_szHostName);
  sheet->EndWaitCursor();
  if (error != ERROR_SUCCESS) {
    if (wait != NULL) wait->DestroyWindow();  // deletes it, reports nothing
    if (pushwiz::IsStartRefusedForRights(error)) {
      pushwiz::GiveUpDiscovery(&state);
      KeepDiscoveryState(state);
      sheet->m_bHiddenForWait = FALSE;  // nothing to wait for: shown at once
      return TRUE;
    }
    WizardMessageBox(NULL, IDS_DISCOVERY_LAUNCH, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  return TRUE;
}

BOOL BeginDiscoveryShutdownWait(CMainSheet* pSheet) {
  pushwiz::DiscoveryState state = AppDiscoveryState();
  if (!pushwiz::DiscoveryStartedByWizard(state)) return FALSE;
  pSheet->m_bCloseAfterWait = TRUE;
  pushwiz::CWaitDialog* wait =
      new pushwiz::CWaitDialog(IDS_WAIT_SHUTDOWN, pSheet, pushwiz::DiscoveryStoppedOrGone);
  pushwiz::SignalDiscoveryShutdown(state);
  if (!wait->IsCreated()) {
    delete wait;  // nothing will report: the caller closes at once
    return FALSE;
  }
  return TRUE;
}

void UnloadDiscovery() { pushwiz::UnloadDiscoveryBinding(AppDiscoveryState()); }
