#include "wizard.h"

#include "copy.h"
#include "errordlg.h"
#include "instkit/currentuser.h"
#include "instkit/log.h"
#include "optwiz_res.h"
#include "optwiz_resource.h"
#include "pages.h"
#include "support.h"

COptwizState g_optwiz = {NULL, CPathName(), NULL, NULL, FALSE, CString()};

BOOL OptwizAttach() {
  if (g_optwiz.profile == NULL) g_optwiz.profile = new CInstallProfile;
  CString folder = ProgramFolder();
  if (folder.IsEmpty()) return FALSE;
  g_optwiz.sourceFolder = folder;
  g_optwiz.currentPage = g_optwiz.previousPage = NULL;
  g_optwiz.mifOpen = FALSE;
  g_optwiz.failureCause.Empty();
  return TRUE;
}

void OptwizDetach() {
  delete g_optwiz.profile;
  g_optwiz.profile = NULL;
  g_optwiz.sourceFolder = "";
}

// The module folder keeps a UNC share's folder, where the drive and folder
// of the path would be empty.
CString ProgramFolder() { return CPathName(CPathName::kModuleFolder).GetText(); }

BOOL HomeFolder(const CSettings& s, CString& folder) {
  folder = s.TidewellPath();
  folder.TrimLeft();
  folder.TrimRight();
  if (folder.IsEmpty() || !CPathName(folder).IsAbsolute()) {
    folder.Empty();
    return FALSE;
  }
  AddTrailingBackslash(folder);
  return TRUE;
}

CString InsertTexts(LPCTSTR text, LPCTSTR insert1, LPCTSTR insert2) {
  CString out;
  for (LPCTSTR p = text ? text : ""; *p; ++p) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      LPCTSTR insert = p[1] == '1' ? insert1 : insert2;
      out += insert ? insert : "";
      ++p;
      continue;
    }
    out += *p;
  }
  return out;
}

CString LoadInsert(UINT id, LPCTSTR insert1, LPCTSTR insert2) { return InsertTexts(LoadText(id), insert1, insert2); }

CWnd* HostMainWindow() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : AfxGetMainWnd();
}

void ReportLog(const CSettings& s, LPCTSTR text) { CLog::Write(CLog::Path(s.LogFile()), "%s", text); }

void ReportMif(const CSettings& s, LPCTSTR text, int result) {
  if (!s.MIF()) return;
  // A value is one quoted string on one line: line breaks and quotes in a
  // message would end it early.
  CString value;
  for (LPCTSTR p = text ? text : ""; *p; ++p) {
    char c = *p;
    if (c == '\r' || c == '\n' || c == '\t') {
      if (!value.IsEmpty() && value[value.GetLength() - 1] != ' ') value += ' ';
      continue;
    }
    value += c == '"' ? '\'' : c;
  }
  value.TrimRight();
  CMIF::WriteStatus(s.MIFFile(), value, result);
}

void CreateStatusMif(const CSettings& s, int type) {
  if (s.MIF()) g_optwiz.mifOpen = CMIF::Create(s.MIFFile(), type);
}

void CloseStatusMif(const CSettings& s) {
  if (!g_optwiz.mifOpen) return;
  g_optwiz.mifOpen = FALSE;
  if (s.MIF()) CMIF::WriteEndOfMIF(s.MIFFile());
}

void ReportFailure(const CSettings& s, LPCTSTR cause) {
  ReportMif(s, cause, 0);  // any value but 1 is FAILED
  NoteFailure(cause);
}

void NoteFailure(LPCTSTR cause) { g_optwiz.failureCause = cause ? cause : ""; }

CString TakeFailureCause() {
  CString cause = g_optwiz.failureCause;
  g_optwiz.failureCause.Empty();
  return cause.IsEmpty() ? LoadText(IDS_CANNOT_CONTINUE) : cause;
}

CString CancelledCause() { return LoadText(IDS_X_USER); }

void ReportStatus(const CSettings& s, unsigned phase, unsigned status) {
  if (s.RemoteSetup()) CRemoteMailslot::SendStatus(s.RemoteHostServer(), phase, status);
}

int SetupMessageBox(const CSettings& s, LPCTSTR text, UINT type, int unattendedResult) {
  if (s.BatchOperation()) return unattendedResult;
  return AfxMessageBox(text, type);
}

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
      m_deferredId(0) {}

CWizardPage::~CWizardPage() {
  if (g_optwiz.currentPage == this) g_optwiz.currentPage = NULL;
  if (g_optwiz.previousPage == this) g_optwiz.previousPage = NULL;
}

void CWizardPage::PlaceWindow() { CenterWindow(); }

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
  PostMessage(WM_PAGE_START);
  return TRUE;
}

LRESULT CWizardPage::OnPageStart(WPARAM, LPARAM) {
  int next = 0;
  m_working = TRUE;
  m_deferredId = 0;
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

CWizardPage* CreatePage(CSettings& s, int id, int fromId) {
  switch (id) {
    case IDD_WELCOME:
      return new CWelcomePage(s);
    case IDD_SETUP_INFO:
      return new CSetupInfoPage(s, s.Uninstall() || s.ConfigurationOnly() ? IDD_SERVICES : IDD_CONDITIONS);
    case IDD_CONDITIONS:
      return new CConditionsPage(s, s.ProductSubType() == 4 ? IDD_AGREEMENT : IDD_SERVICES);
    case IDD_AGREEMENT:
      return new CAgreementPage(s);
    case IDD_SERVICES:
      return new CServicesPage(s, s.Uninstall() ? IDD_REMOVE : s.ConfigurationOnly() ? IDD_CONFIGURE : IDD_COPY);
    case IDD_COPY:
      return new CCopyPage(s);
    case IDD_REGISTER:
      return new CRegisterPage(s);
    case IDD_CONFIGURE:
      return new CConfigurePage(s);
    case IDD_FINISH:
      return new CFinishPage(s);
    case IDD_FAILURE:
      if (s.Uninstall()) return new CQuitUninstallPage(s, fromId);
      return new CFailurePage(s, fromId);
    case IDD_UNINSTALL_WELCOME:
      return new CUninstallWelcomePage(s);
    case IDD_REMOVE:
      return new CRemovePage(s);
    case IDD_REMOVED:
      return new CRemovedPage(s);
    default:
      return NULL;
  }
}

static void PostWizardDone(WPARAM result) {
  CWnd* main = HostMainWindow();
  if (main != NULL && main->GetSafeHwnd() != NULL) ::PostMessageA(main->GetSafeHwnd(), WM_WIZARD_DONE, result, 0);
}

void GotoPage(CSettings& settings, int id) {
  CWizardPage* working = g_optwiz.currentPage;
  if (working != NULL && working->m_working) {
    // The page's work step is on the stack below this call. OK, Back and the
    // like are ignored; a failure page (a confirmed cancel) waits for the step.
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
    if (!page->Create(page->m_dialogId)) {
      g_optwiz.currentPage = NULL;
      delete page;
      AfxThrowResourceException();
    }
    page->UpdateWindow();
    return;
  }
}

void PumpMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (!AfxPreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
}

int PlaceRelativeAxis(int num, int den, int referenceExtent, int windowExtent) {
  int v = den != 0 ? num * referenceExtent / den - windowExtent / 2 : 0;
  if (v > referenceExtent - windowExtent) v = referenceExtent - windowExtent;
  if (v < 0) v = 0;
  return v;
}

void PlaceRelative(CWnd* window, int xNum, int xDen, int yNum, int yDen, CWnd* reference) {
  if (window == NULL || window->GetSafeHwnd() == NULL) return;
  RECT r;
  if (reference != NULL && reference->GetSafeHwnd() != NULL) {
    ::GetWindowRect(reference->GetSafeHwnd(), &r);
  } else {
    r.left = r.top = 0;
    r.right = ::GetSystemMetrics(SM_CXSCREEN);
    r.bottom = ::GetSystemMetrics(SM_CYSCREEN);
  }
  RECT w;
  ::GetWindowRect(window->GetSafeHwnd(), &w);
  int width = w.right - w.left, height = w.bottom - w.top;
  int x = PlaceRelativeAxis(xNum, xDen, r.right - r.left, width);
  int y = PlaceRelativeAxis(yNum, yDen, r.bottom - r.top, height);
  ::SetWindowPos(window->GetSafeHwnd(), NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}
