#include "wizard.h"

#include "errordlg.h"
#include "instkit/currentuser.h"
#include "optwiz_resource.h"
#include "support.h"
#include "wizard_common.h"

// --- CWizardPage ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWizardPage, CDialog)

BEGIN_MESSAGE_MAP(CWizardPage, CDialog)
  ON_MESSAGE(WM_PAGE_START, OnPageStart)
  ON_BN_CLICKED(IDC_BACK, OnBack)
END_MESSAGE_MAP()

CWizardPage::CWizardPage(const CSettings& settings, int dialogId, int nextId, int backId)
    : CDialog(dialogId),
      m_dialogId(dialogId),
      m_nextId(nextId),
      m_backId(backId),
      m_settings(settings),
      m_working(FALSE),
      m_deferredId(0),
      m_settingUp(FALSE),
      m_startPending(FALSE) {}

CWizardPage::~CWizardPage() {
  if (g_optwiz.currentPage == this) g_optwiz.currentPage = NULL;
  if (g_optwiz.previousPage == this) g_optwiz.previousPage = NULL;
}

void CWizardPage::PlaceWindow() { CenterWindow(); }

// The result is the id of the page to open next; 0 stays here until a button is pressed, or moves
// on through OnOK in a batch setup.
int CWizardPage::DoWork() { return 0; }

BOOL CWizardPage::ConfirmExit() {
  CString text = LoadInsert(IDS_CONFIRM_EXIT, m_settings.ProductShortName());
  return AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

BOOL CWizardPage::WantsToShow() { return TRUE; }

void CWizardPage::AbortWizard() {
  m_settings.Abort();
  GotoPage(m_settings, IDD_FAILURE);
}

void CWizardPage::NextIfAdministrator() {
  if (CCurrentUser::IsAdministrator()) {
    // Qualified so that a page whose OnOK override calls this method does not end up in its own
    // override again.
    CWizardPage::OnOK();
    return;
  }
  CString text = LoadText(IDS_NOT_ADMIN);
  ReportLog(m_settings, text);
  NoteFailure(text);
  SetupMessageBox(m_settings, text, MB_OK | MB_ICONSTOP);
  AbortWizard();
}

BOOL CWizardPage::OnInitDialog() {
  CDialog::OnInitDialog();
  PlaceWindow();
  // An unattended setup shows no page.
  if (m_settings.BatchOperation()) MoveWindow(0, 0, 0, 0);
  ShowWindow(SW_SHOW);
  // Posted, not called: DoWork may lead to GotoPage, which destroys this page, and that must not
  // happen while Create is still running.
  PostMessage(WM_PAGE_START);
  return TRUE;
}

LRESULT CWizardPage::OnPageStart(WPARAM, LPARAM) {
  if (m_settingUp) {
    m_startPending = TRUE;
    return 0;
  }
  if (m_working) return 0;  // one work step at a time
  if (m_deferredId != 0) {
    // Cancelled and confirmed before the work step could start.
    int id = m_deferredId;
    m_deferredId = 0;
    GotoPage(m_settings, id);
    return 0;
  }
  int next = 0;
  m_working = TRUE;
  try {
    next = DoWork();
  } catch (CException* e) {
    // Still working while the error dialog is up: the page stays until it is answered.
    NoteFailure(LoadText(IDS_CANNOT_CONTINUE) + ": " + ExceptionShortText(e));
    if (!WarningUnattended(m_settings, IDS_CANNOT_CONTINUE, e)) Warning(IDS_CANNOT_CONTINUE, e);
    e->Delete();
    m_working = FALSE;
    AbortWizard();
    return 0;
  }
  m_working = FALSE;
  if (m_deferredId != 0) next = m_deferredId;  // a cancel confirmed during the step
  m_deferredId = 0;
  if (next != 0)
    GotoPage(m_settings, next);
  else if (m_settings.BatchOperation())
    OnOK();
  return 0;
}

void CWizardPage::OnOK() { GotoPage(m_settings, m_nextId); }

void CWizardPage::OnBack() {
  if (m_backId != 0) GotoPage(m_settings, m_backId);
}

void CWizardPage::OnCancel() {
  if (!ConfirmExit()) return;
  NoteFailure(CancelledCause());
  AbortWizard();
}

void CWizardPage::PostNcDestroy() { delete this; }

// --- Navigation ------------------------------------------------------------------

static void PostWizardDone(WPARAM result) {
  CWnd* main = HostMainWindow();
  if (main != NULL && main->GetSafeHwnd() != NULL) ::PostMessageA(main->GetSafeHwnd(), WM_WIZARD_DONE, result, 0);
}

void EndWizardAtItsStart(CSettings& settings, int firstId) {
  // No page runs: without the message the host would wait for good.
  CWizardPage* left = g_optwiz.currentPage;
  g_optwiz.currentPage = NULL;
  if (left != NULL && left->GetSafeHwnd() == NULL) delete left;
  const BOOL uninstall = firstId == IDD_UNINSTALL_WELCOME;
  if (!uninstall) ReadSettingsForFailure(settings);
  ReportFinalFailure(settings, firstId);
  if (!g_optwiz.mifOpen) CreateStatusMif(settings, uninstall ? 2 : 1);  // the welcome page's OK would have
  ReportMif(settings, CString(uninstall ? "Uninstall KLV Fails: " : "Install KLV Fails: ") + TakeFailureCause(), 0);
  CloseStatusMif(settings);
  PostWizardDone(firstId);
}

void GotoPage(CSettings& settings, int id) {
  CWizardPage* working = g_optwiz.currentPage;
  if (working != NULL && (working->m_working || working->m_settingUp)) {
    // The page's work step or its set-up is on the stack below this call. OK,
    // Back and the like are ignored; a failure page (a confirmed cancel) waits
    // until the page has started.
    if (id == IDD_FAILURE) working->m_deferredId = IDD_FAILURE;
    return;
  }
  for (;;) {
    int fromId = 0;
    if (g_optwiz.currentPage != NULL) {
      fromId = g_optwiz.currentPage->m_dialogId;
      g_optwiz.previousPage = g_optwiz.currentPage;
    }
    if (id == -1) {
      CloseStatusMif(settings);
      PostWizardDone(0);
      return;
    }
    if (id == -2) {
      CloseStatusMif(settings);
      CWizardPage* current = g_optwiz.currentPage;
      PostWizardDone(current != NULL && current->m_backId != 0 ? current->m_backId : 1);
      return;
    }
    CWizardPage* page = CreatePage(settings, id, fromId);
    if (page == NULL) AfxThrowResourceException();  // an id outside the page graph
    g_optwiz.currentPage = page;
    if (!page->WantsToShow()) {
      id = page->m_nextId;
      delete page;  // never got a window
      g_optwiz.currentPage = NULL;
      continue;
    }
    if (g_optwiz.previousPage != NULL) {
      CWizardPage* previous = g_optwiz.previousPage;
      g_optwiz.previousPage = NULL;
      if (previous->GetSafeHwnd() != NULL)
        previous->DestroyWindow();  // deletes it
      else
        delete previous;
      CWnd* main = HostMainWindow();
      if (main != NULL && main->GetSafeHwnd() != NULL) main->UpdateWindow();
    }
    page->m_settingUp = TRUE;
    if (!page->Create(page->m_dialogId)) {
      g_optwiz.currentPage = NULL;
      delete page;
      AfxThrowResourceException();
    }
    page->m_settingUp = FALSE;
    page->UpdateWindow();
    if (page->m_startPending) {
      page->m_startPending = FALSE;
      page->PostMessage(WM_PAGE_START);
    }
    return;
  }
}
