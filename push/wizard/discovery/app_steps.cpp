// Built into pushwiz itself: it shows the wizard's texts and drives its sheet.
#include "discovery/app_steps.h"

#include "discovery/wait_dialog.h"
#include "folders.h"
#include "resource.h"
#include "sheet.h"
#include "wizard_text.h"

// The wait dialog keeps its own copies of these numbers, so changing one side alone stops the
// build here.
static_assert(pushwiz::kWaitDoneMessage == WM_WAIT_DONE, "the sheet waits for the dialog's message");
static_assert(pushwiz::kWaitDialogTemplate == IDD_WAIT, "the wait dialog's template");
static_assert(pushwiz::kWaitDialogText == IDC_WAIT_TEXT, "the wait dialog's text");

// A service that is not installed counts as success; FALSE comes only after the user has seen a
// message.
BOOL LoadDiscoveryDll(pushwiz::DiscoveryState* state) {
  char folder[MAX_PATH];
  pushwiz::GetProgramFolder(folder);
  char tried[MAX_PATH];
  pushwiz::DiscoveryLoadResult result = pushwiz::LoadDiscoveryBinding(folder, state, tried);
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

BOOL EnsureDiscoveryRunning(pushwiz::DiscoveryState* state, CMainSheet* sheet, const char* hostName) {
  if (!state->installed) return TRUE;
  if (!pushwiz::DiscoveryNeedsStart(state)) return TRUE;

  sheet->BeginWaitCursor();
  // Both waits post the same message, and this flag is what tells a start from a close.
  sheet->m_bCloseAfterWait = FALSE;
  pushwiz::CWaitDialog* wait =
      new pushwiz::CWaitDialog(IDS_WAIT_START, sheet, pushwiz::DiscoveryRunningOrGone);
  if (wait->IsCreated()) {
    sheet->m_bHiddenForWait = TRUE;  // shown when the dialog reports
  } else {
    delete wait;  // no dialog: the sheet shows at once
    wait = NULL;
  }
  DWORD error = pushwiz::StartDiscoveryService(hostName);
  sheet->EndWaitCursor();
  if (error != ERROR_SUCCESS) {
    // Done before any message box, whose message loop would let the dialog's timer keep polling
    // and report.
    if (wait != NULL) wait->DestroyWindow();  // deletes it, reports nothing
    if (pushwiz::IsStartRefusedForRights(error)) {
      // Clears installed and descriptorKnown, so BeginDiscoveryShutdownWait later finds nothing to
      // wait for.
      pushwiz::GiveUpDiscovery(state);
      sheet->m_bHiddenForWait = FALSE;  // nothing to wait for: shown at once
      return TRUE;
    }
    WizardMessageBox(NULL, IDS_DISCOVERY_LAUNCH, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  return TRUE;
}

BOOL BeginDiscoveryShutdownWait(const pushwiz::DiscoveryState& state, CMainSheet* pSheet) {
  if (!pushwiz::DiscoveryStartedByWizard(state)) return FALSE;
  pSheet->m_bCloseAfterWait = TRUE;
  pushwiz::CWaitDialog* wait =
      new pushwiz::CWaitDialog(IDS_WAIT_SHUTDOWN, pSheet, pushwiz::DiscoveryStoppedOrGone);
  // Signalled even if the dialog could not be created, so the service is still asked to stop. The
  // result is not needed: if the event cannot be set, the dialog polls until the service is
  // stopped or gone, or until its 120 one-second ticks run out.
  pushwiz::SignalDiscoveryShutdown(state);
  if (!wait->IsCreated()) {
    delete wait;  // nothing will report: the caller closes at once
    return FALSE;
  }
  return TRUE;
}

// With a NULL loader the export lookup fails and nothing is called.
void UnloadDiscovery(const pushwiz::DiscoveryState& state) { pushwiz::UnloadDiscoveryBinding(state); }
