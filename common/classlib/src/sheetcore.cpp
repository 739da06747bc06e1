// Property sheets and pages, modal and modeless, wizard mode too.
#include "afxdlgs.h"
#include "wincore_state.h"

// Runs property sheets and wizards on the system's PropertySheet function, and wraps the common
// open and save dialogs. Create and DoModal copy the pages' records into an array, start a
// modeless system sheet and attach the object to its window; DoModal then runs its own message
// loop. Notifications from the sheet reach CPropertyPage::OnNotify, which calls the page's
// overridable handlers and records the outcome in the sheet's m_nResult. A sheet counts as
// finished once it has no current page, and the private message kSheetDone then ends it outside
// the handler that finished it.
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)
IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

namespace {
const UINT kSheetDone = WM_APP + 0x3F00;  // posted to a finished modeless sheet
// The sheet this thread is creating. The system's callback carries no user pointer, so
// SheetCallback finds its object here.
thread_local CPropertySheet* t_pSheetInit = NULL;

// The caller's styles in the sheet's template, kept a pop-up dialog with the
// template's font and frame.
void ApplyCreateStyles(LPARAM lParam, DWORD dwStyle, DWORD dwExStyle) {
  const DWORD keep = DS_SETFONT | DS_MODALFRAME | DS_3DLOOK | DS_CENTER;
  // WS_CHILD is removed and WS_POPUP added whatever the caller asks: WS_CHILD | WS_CAPTION becomes
  // WS_POPUP | WS_CAPTION.
  DWORD style = WS_POPUP | (dwStyle & ~WS_CHILD);
  WORD* words = (WORD*)lParam;
  // An extended template begins with version 1 and the signature 0xFFFF; a plain one begins with
  // its style. The fields lie at different offsets, so the form must be known before writing.
  if (words[0] == 1 && words[1] == 0xFFFF) {
    DWORD* ex = (DWORD*)lParam;  // DLGTEMPLATEEX: helpID, exStyle, style
    // The version and signature fill ex[0] and the help identifier ex[1], so the extended style is
    // at byte 8 and the style at byte 12.
    ex[2] = dwExStyle;
    ex[3] = (ex[3] & keep) | style;
  } else {
    DLGTEMPLATE* tpl = (DLGTEMPLATE*)lParam;
    tpl->style = (tpl->style & keep) | style;
    tpl->dwExtendedStyle = dwExStyle;
  }
}

int CALLBACK SheetCallback(HWND hWnd, UINT uMsg, LPARAM lParam) {
  CPropertySheet* pSheet = t_pSheetInit;
  // The pointer is NULL once the sheet has been initialised, so later callbacks end here with 0.
  if (pSheet == NULL) return 0;
  // A style of -1 means none was given, and the template keeps its own. The change is made before
  // the caller's callback runs, so that callback sees the adjusted template.
  if (uMsg == PSCB_PRECREATE && lParam != 0 && pSheet->m_dwCreateStyle != (DWORD)-1)
    ApplyCreateStyles(lParam, pSheet->m_dwCreateStyle, pSheet->m_dwCreateExStyle);
  int result = pSheet->m_pfnCallerCallback != NULL ? pSheet->m_pfnCallerCallback(hWnd, uMsg, lParam) : 0;
  // Attach here if the creation hook missed the sheet.
  if (uMsg == PSCB_INITIALIZED) {
    // Cleared before OnInitDialog, so a sheet created from inside that method can use the variable
    // for itself.
    t_pSheetInit = NULL;
    if (pSheet->m_hWnd == NULL) pSheet->SubclassWindow(hWnd);
    pSheet->OnInitDialog();
  }
  return result;
}
}  // namespace

// ----- pages

CPropertyPage::CPropertyPage() : m_pSheet(NULL), m_bFirstSetActive(TRUE) {
  // Only clears the record; a page made this way needs Construct before it can be shown.
  m_psp = PROPSHEETPAGEA();
}

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : m_pSheet(NULL), m_bFirstSetActive(TRUE) {
  Construct(nIDTemplate, nIDCaption);
}

CPropertyPage::CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption) : m_pSheet(NULL), m_bFirstSetActive(TRUE) {
  Construct(lpszTemplateName, nIDCaption);
}

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption) { Construct(MAKEINTRESOURCE(nIDTemplate), nIDCaption); }

void CPropertyPage::Construct(LPCTSTR lpszTemplateName, UINT nIDCaption) {
  m_psp = PROPSHEETPAGEA();
  m_psp.dwSize = sizeof(m_psp);
  m_psp.dwFlags = PSP_DEFAULT;
  // The resource module is fixed now; a later AfxSetResourceHandle does not affect a page already
  // constructed.
  m_psp.hInstance = AfxGetResourceHandle();
  m_psp.pszTemplate = lpszTemplateName;
  m_psp.pfnDlgProc = PageDlgProc;
  // PageDlgProc finds the object through this pointer, so the page must outlive the sheet that
  // shows it.
  m_psp.lParam = (LPARAM)this;
  m_lpszTemplateName = lpszTemplateName;
  // A zero high word means the name is really a number made by MAKEINTRESOURCE, which then serves
  // as the help identifier. A template given by name has no such number.
  if (HIWORD((DWORD_PTR)lpszTemplateName) == 0) m_nIDHelp = LOWORD((DWORD_PTR)lpszTemplateName);
  if (nIDCaption != 0 && m_strCaption.LoadString(nIDCaption)) {
    // The record points into m_strCaption, so that string must stay unchanged while a sheet uses
    // the page. Without a caption the title comes from the dialog template.
    m_psp.pszTitle = m_strCaption;
    m_psp.dwFlags |= PSP_USETITLE;
  }
}

CPropertyPage::~CPropertyPage() {}

INT_PTR CALLBACK CPropertyPage::PageDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
  // The object attaches by subclassing at WM_INITDIALOG, so there is nothing more to do here for
  // other messages.
  if (message != WM_INITDIALOG) return FALSE;
  // The sheet passes its copy of our PROPSHEETPAGE; its lParam is the page.
  PROPSHEETPAGEA* psp = (PROPSHEETPAGEA*)lParam;
  CPropertyPage* pPage = psp != NULL ? (CPropertyPage*)psp->lParam : NULL;
  if (pPage == NULL) return TRUE;
  if (pPage->m_hWnd == NULL) pPage->SubclassWindow(hWnd);
  // BuildPages has normally set m_pSheet already; this covers a page added to a sheet that is
  // already open.
  if (pPage->m_pSheet == NULL) pPage->m_pSheet = DYNAMIC_DOWNCAST(CPropertySheet, CWnd::FromHandlePermanent(::GetParent(hWnd)));
  BOOL bResult = TRUE;
  // An exception must not travel through the system's dialog code, so it is reported and ended
  // here, and the page still opens.
  try {
    bResult = pPage->OnInitDialog();
  } catch (CException* e) {
    e->ReportError(MB_ICONEXCLAMATION);
    e->Delete();
  }
  return bResult;
}

BOOL CPropertyPage::OnSetActive() {
  // The first activation of a run skips the refresh; later ones reload the controls from the
  // page's data. BuildPages sets the flag again, so each run starts afresh.
  if (m_bFirstSetActive)
    m_bFirstSetActive = FALSE;
  else
    UpdateData(FALSE);
  return TRUE;
}

// Moves the controls' contents into the data. If that fails, the FALSE result becomes a nonzero
// answer in OnNotify and the page stays active.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}
BOOL CPropertyPage::OnApply() {
  // Routed through OnOK so that a page overriding only OnOK also hears of Apply; OnReset and
  // OnCancel are paired the same way.
  OnOK();
  return TRUE;
}
void CPropertyPage::OnReset() { OnCancel(); }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
// OnNotify hands this value to the wizard as it is: 0 moves to the neighbouring page, -1 stays,
// and a page's dialog identifier jumps to that page. OnWizardNext follows the same rule.
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return TRUE; }

void CPropertyPage::CancelToClose() {
  // Uses the parent window rather than m_pSheet, which may still be NULL.
  HWND hSheet = ::GetParent(m_hWnd);
  if (hSheet != NULL) ::SendMessageA(hSheet, PSM_CANCELTOCLOSE, 0, 0);
}

void CPropertyPage::SetModified(BOOL bChanged) {
  HWND hSheet = ::GetParent(m_hWnd);
  // The sheet keeps the changed state per page, known by its window, and enables Apply while at
  // least one page is marked.
  if (hSheet != NULL) ::SendMessageA(hSheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, (WPARAM)m_hWnd, 0);
}

LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
  // The sheet forwards the query to its pages in turn until one returns nonzero, and that value
  // comes back here.
  return ::SendMessageA(::GetParent(m_hWnd), PSM_QUERYSIBLINGS, wParam, lParam);
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  NMHDR* pNMHDR = (NMHDR*)lParam;
  // Only notifications sent by the sheet itself are handled below; those from the page's controls
  // take the normal dialog route.
  if (pNMHDR->hwndFrom != ::GetParent(m_hWnd)) return CDialog::OnNotify(wParam, lParam, pResult);
  CPropertySheet* pSheet = DYNAMIC_DOWNCAST(CPropertySheet, CWnd::FromHandlePermanent(pNMHDR->hwndFrom));
  if (m_pSheet == NULL) m_pSheet = pSheet;
  switch (pNMHDR->code) {
    case PSN_SETACTIVE: {
      // The sheet may not call this page current yet: GetActivePage must.
      CPropertyPage* pOld = NULL;
      if (pSheet != NULL) {
        // The previous value is saved, not assumed NULL, because OnSetActive may itself switch
        // pages and bring a nested activation through here.
        pOld = pSheet->m_pPageActivating;
        pSheet->m_pPageActivating = this;
      }
      *pResult = OnSetActive() ? 0 : -1;
      if (pSheet != NULL) pSheet->m_pPageActivating = pOld;
      return TRUE;
    }
    case PSN_KILLACTIVE:
      *pResult = !OnKillActive();
      return TRUE;
    case PSN_APPLY: {
      // The system sends this for OK and Apply alike, so either one records IDOK. A refusal keeps
      // the sheet open on the current page.
      BOOL bOk = OnApply();
      *pResult = bOk ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      if (bOk && pSheet != NULL) pSheet->m_nResult = IDOK;
      return TRUE;
    }
    case PSN_RESET:
      OnReset();
      // Overwrites an IDOK left by an earlier Apply, so a sheet that is cancelled afterwards
      // reports IDCANCEL.
      if (pSheet != NULL) pSheet->m_nResult = IDCANCEL;
      *pResult = 0;
      return TRUE;
    case PSN_QUERYCANCEL:
      *pResult = !OnQueryCancel();
      return TRUE;
    case PSN_WIZNEXT:
      *pResult = OnWizardNext();
      return TRUE;
    case PSN_WIZBACK:
      *pResult = OnWizardBack();
      return TRUE;
    case PSN_WIZFINISH: {
      BOOL bOk = OnWizardFinish();
      *pResult = !bOk;
      // A finished wizard reports ID_WIZFINISH and not IDOK, so callers of DoModal have to test
      // for that value.
      if (bOk && pSheet != NULL) pSheet->m_nResult = ID_WIZFINISH;
      return TRUE;
    }
    default: return CDialog::OnNotify(wParam, lParam, pResult);
  }
}

BOOL CPropertyPage::PreTranslateMessage(MSG*) { return FALSE; }  // the sheet does the dialog keys

// ----- sheets

CPropertySheet::CPropertySheet()
    : m_pParentWnd(NULL), m_bModeless(FALSE), m_nResult(IDCANCEL), m_pPageActivating(NULL),
      m_dwCreateStyle((DWORD)-1), m_dwCreateExStyle(0), m_pfnCallerCallback(NULL), m_pPageArray(NULL),
      m_bEnded(FALSE) {
  m_psh = PROPSHEETHEADERA();
  m_psh.dwSize = sizeof(m_psh);
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_pParentWnd(NULL), m_bModeless(FALSE), m_nResult(IDCANCEL), m_pPageActivating(NULL),
      m_dwCreateStyle((DWORD)-1), m_dwCreateExStyle(0), m_pfnCallerCallback(NULL), m_pPageArray(NULL),
      m_bEnded(FALSE) {
  Construct(nIDCaption, pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_pParentWnd(NULL), m_bModeless(FALSE), m_nResult(IDCANCEL), m_pPageActivating(NULL),
      m_dwCreateStyle((DWORD)-1), m_dwCreateExStyle(0), m_pfnCallerCallback(NULL), m_pPageArray(NULL),
      m_bEnded(FALSE) {
  Construct(pszCaption, pParentWnd, iSelectPage);
}

void CPropertySheet::Construct(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
  CString caption;
  caption.LoadString(nIDCaption);
  Construct(caption, pParentWnd, iSelectPage);
}

void CPropertySheet::Construct(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
  // Starting from an empty record drops any flags or callback set before, so changes to m_psh
  // belong after Construct.
  m_psh = PROPSHEETHEADERA();
  m_psh.dwSize = sizeof(m_psh);
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
  m_strCaption = pszCaption;
  m_pParentWnd = pParentWnd;
  m_psh.nStartPage = iSelectPage;
}

CPropertySheet::~CPropertySheet() {
  if (m_hWnd != NULL) DestroyWindow();
  // The pages themselves are not deleted; the sheet only keeps pointers to them, and their owner
  // frees them.
  delete[] m_pPageArray;
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
  m_pages.Add(pPage);
  if (m_hWnd != NULL) {
    // An open sheet has to be given the page now. Before creation the list entry is enough,
    // because BuildPages picks it up.
    PROPSHEETPAGEA psp = pPage->m_psp;
    HPROPSHEETPAGE hPage = ::CreatePropertySheetPageA(&psp);
    if (hPage == NULL) AfxThrowMemoryException();
    ::SendMessageA(m_hWnd, PSM_ADDPAGE, 0, (LPARAM)hPage);
  }
}

void CPropertySheet::RemovePage(CPropertyPage* pPage) {
  int nPage = GetPageIndex(pPage);
  if (nPage >= 0) RemovePage(nPage);
}

void CPropertySheet::RemovePage(int nPage) {
  if (nPage < 0 || nPage >= m_pages.GetSize()) return;
  // The window is told first, while the index still means the same page in the window and in the
  // list.
  if (m_hWnd != NULL) ::SendMessageA(m_hWnd, PSM_REMOVEPAGE, (WPARAM)nPage, 0);
  m_pages.RemoveAt(nPage);
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) {
  for (int i = 0; i < m_pages.GetSize(); i++)
    if (m_pages[i] == pPage) return i;
  return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  int i = GetActiveIndex();
  return (i >= 0 && i < m_pages.GetSize()) ? (CPropertyPage*)m_pages.GetAt(i) : NULL;
}

int CPropertySheet::GetActiveIndex() const {
  // Before the window exists, the active page is the one the sheet will start with.
  if (m_hWnd == NULL) return (int)m_psh.nStartPage;
  // During PSN_SETACTIVE the system may still name the previous page, so the page recorded by
  // OnNotify takes precedence.
  if (m_pPageActivating != NULL) {
    for (int i = 0; i < m_pages.GetSize(); i++)
      if (m_pages[i] == m_pPageActivating) return i;
  }
  // A finished sheet returns NULL here. Pages never shown also have a NULL window, hence the extra
  // test below that keeps them from matching.
  HWND hPage = (HWND)::SendMessageA(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0);
  for (int i = 0; i < m_pages.GetSize(); i++)
    if (((CPropertyPage*)m_pages.GetAt(i))->m_hWnd == hPage && hPage != NULL) return i;
  return -1;
}

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (m_hWnd == NULL) {
    // Only stored for the start; the index is not checked, so TRUE does not prove that such a page
    // exists.
    m_psh.nStartPage = (UINT)nPage;
    return TRUE;
  }
  return (BOOL)::SendMessageA(m_hWnd, PSM_SETCURSEL, (WPARAM)nPage, 0);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
  int n = GetPageIndex(pPage);
  return n >= 0 && SetActivePage(n);
}

void CPropertySheet::SetTitle(LPCTSTR lpszText, UINT nStyle) {
  // BuildPages passes this string to the system, so a title set before creation is not lost. Of
  // nStyle, only PSH_PROPTITLE is kept for that case.
  m_strCaption = lpszText;
  if (m_hWnd != NULL)
    ::SendMessageA(m_hWnd, PSM_SETTITLEA, nStyle, (LPARAM)lpszText);
  else
    m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (nStyle & PSH_PROPTITLE);
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags) {
  // Nothing is stored without a window, so this must be called once the sheet exists, for instance
  // from a page's OnSetActive.
  if (m_hWnd != NULL) ::SendMessageA(m_hWnd, PSM_SETWIZBUTTONS, 0, (LPARAM)dwFlags);
}

void CPropertySheet::SetFinishText(LPCTSTR lpszText) {
  if (m_hWnd != NULL) ::SendMessageA(m_hWnd, PSM_SETFINISHTEXTA, 0, (LPARAM)lpszText);
}

BOOL CPropertySheet::PressButton(int nButton) {
  if (m_hWnd == NULL) return FALSE;
  ::SendMessageA(m_hWnd, PSM_PRESSBUTTON, (WPARAM)nButton, 0);
  // The button may have ended the sheet, and a modeless system sheet does not close its own
  // window.
  CheckFinished();
  return TRUE;
}

void CPropertySheet::EndDialog(int nEndID) {
  // The result is stored first, because DoModal reads it after the loop. Posting, rather than
  // destroying the window here, lets the calling handler finish while sheet and pages still exist.
  m_nResult = nEndID;
  if (m_hWnd == NULL) return;
  ::PostMessageA(m_hWnd, kSheetDone, 0, 0);
}

void CPropertySheet::BuildPages() {
  delete[] m_pPageArray;
  // At least one element is allocated, so an empty sheet still has a valid pointer; nPages stays
  // 0.
  m_pPageArray = new PROPSHEETPAGEA[m_pages.GetSize() > 0 ? m_pages.GetSize() : 1];
  for (int i = 0; i < m_pages.GetSize(); i++) {
    CPropertyPage* pPage = (CPropertyPage*)m_pages[i];
    pPage->m_pSheet = this;
    pPage->m_bFirstSetActive = TRUE;
    // The record is copied as it is now; later changes to the page's m_psp do not reach a sheet
    // already being built.
    m_pPageArray[i] = pPage->m_psp;
  }
  m_psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  m_psh.ppsp = m_pPageArray;
  m_psh.nPages = (UINT)m_pages.GetSize();
  m_psh.pszCaption = m_strCaption;
  m_psh.hInstance = AfxGetResourceHandle();
  // On a second run the field already holds SheetCallback. Saving that as the caller's callback
  // would make it call itself without end.
  if (m_psh.pfnCallback != SheetCallback) m_pfnCallerCallback = m_psh.pfnCallback;
  m_psh.pfnCallback = SheetCallback;
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD dwStyle, DWORD dwExStyle) {
  m_dwCreateStyle = dwStyle;
  m_dwCreateExStyle = dwExStyle;
  if (pParentWnd == NULL) pParentWnd = m_pParentWnd;
  BuildPages();
  m_psh.dwFlags |= PSH_MODELESS;
  m_psh.hwndParent = pParentWnd->GetSafeHwnd();
  // Set before the window is created, since WindowProc reads it for messages that arrive during
  // creation.
  m_bModeless = TRUE;
  // Reset so that the same object can be created again after an earlier run has ended.
  m_bEnded = FALSE;
  m_nResult = IDCANCEL;
  t_pSheetInit = this;
  AfxHookWindowCreate(this);
  HWND hWnd = (HWND)::PropertySheetA(&m_psh);
  AfxUnhookWindowCreate();
  t_pSheetInit = NULL;
  // PropertySheetA may report failure as -1 as well as NULL, so both are tested.
  if (hWnd == NULL || hWnd == (HWND)-1) return FALSE;
  // The last of three chances to attach, after the creation hook and SheetCallback; the test
  // prevents subclassing twice.
  if (m_hWnd == NULL) SubclassWindow(hWnd);
  return TRUE;
}

int CPropertySheet::DoModal() {
  // A modeless sheet under a modal loop: the loop routes the dialog keys and
  // sees the sheet finish, the way the modeless form is run.
  HWND hWndOwner = m_pParentWnd->GetSafeHwnd();
  // Without a parent from the constructor, the thread's active window is used, then the main
  // window. The loop after this climbs out of child windows, because it is the top-level window
  // that has to be disabled.
  if (hWndOwner == NULL) {
    hWndOwner = ::GetActiveWindow();
    if (hWndOwner == NULL) hWndOwner = AfxGetMainWnd()->GetSafeHwnd();
  }
  while (hWndOwner != NULL && (::GetWindowLongA(hWndOwner, GWL_STYLE) & WS_CHILD)) hWndOwner = ::GetParent(hWndOwner);
  // Drops styles left by an earlier Create, so a modal sheet keeps the template's own.
  m_dwCreateStyle = (DWORD)-1;
  BuildPages();
  m_psh.dwFlags |= PSH_MODELESS;
  m_psh.hwndParent = hWndOwner;
  // FALSE although the system sheet is modeless: it keeps WindowProc and PreTranslateMessage from
  // ending the sheet, which is left to the loop below.
  m_bModeless = FALSE;
  m_nResult = IDCANCEL;
  // An owner that is already disabled, perhaps by an outer modal dialog, must not be enabled when
  // this sheet closes.
  BOOL bEnableOwner = hWndOwner != NULL && ::IsWindowEnabled(hWndOwner);
  t_pSheetInit = this;
  AfxHookWindowCreate(this);
  HWND hWnd = (HWND)::PropertySheetA(&m_psh);
  AfxUnhookWindowCreate();
  t_pSheetInit = NULL;
  // The owner has not been disabled yet, so a failure leaves nothing to undo.
  if (hWnd == NULL || hWnd == (HWND)-1) return -1;
  if (m_hWnd == NULL) SubclassWindow(hWnd);
  if (bEnableOwner) ::EnableWindow(hWndOwner, FALSE);
  MSG msg;
  // The current page becomes NULL once OK, Cancel or Finish has been accepted; that is the sign to
  // stop.
  while (::IsWindow(hWnd) && ::SendMessageA(hWnd, PSM_GETCURRENTPAGEHWND, 0, 0) != 0) {
    // WM_QUIT is posted again so that the outer message loop sees it too and the program can end.
    if (!::GetMessageA(&msg, NULL, 0, 0)) {
      ::PostQuitMessage((int)msg.wParam);
      break;
    }
    // Taken here before dispatch, because WindowProc ignores this message when m_bModeless is
    // FALSE.
    if (msg.hwnd == hWnd && msg.message == kSheetDone) break;
    if (!AfxPreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  // The owner is enabled before the sheet is destroyed; otherwise Windows would find it disabled
  // and could activate another program's window.
  if (bEnableOwner) {
    ::EnableWindow(hWndOwner, TRUE);
    ::SetActiveWindow(hWndOwner);
  }
  int nResult = m_nResult;
  if (::IsWindow(hWnd)) ::DestroyWindow(hWnd);  // may delete this (PostNcDestroy)
  return nResult;
}

// Called once per run of a modeless sheet; an override that does not destroy the window leaves it
// open.
void CPropertySheet::OnModelessEnded() { DestroyWindow(); }

BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg) {
  if (m_hWnd == NULL) return FALSE;
  // Kept in a local because the message may destroy the window, which clears m_hWnd or deletes the
  // object. Members are read again only after IsWindow has confirmed the window.
  HWND hWnd = m_hWnd;
  if (!::SendMessageA(hWnd, PSM_ISDIALOGMESSAGE, 0, (LPARAM)pMsg)) return FALSE;
  // The message may have pressed Finish or Cancel.
  if (::IsWindow(hWnd) && m_bModeless && ::SendMessageA(hWnd, PSM_GETCURRENTPAGEHWND, 0, 0) == 0)
    ::PostMessageA(hWnd, kSheetDone, 0, 0);
  return TRUE;
}

void CPropertySheet::CheckFinished() {
  if (m_hWnd != NULL && m_bModeless && ::SendMessageA(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0) == 0)
    ::PostMessageA(m_hWnd, kSheetDone, 0, 0);
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Several places may post this message for the same ending, so m_bEnded lets only the first
  // through.
  if (message == kSheetDone) {
    // The end is seen after several messages; the sheet hears of it once.
    if (m_bModeless && !m_bEnded) {
      m_bEnded = TRUE;
      OnModelessEnded();  // may delete this
    }
    return 0;
  }
  // The base call may delete this object, so both values are copied first and no member is used
  // afterwards.
  HWND hWnd = m_hWnd;
  BOOL bModeless = m_bModeless;
  LRESULT lResult = CWnd::WindowProc(message, wParam, lParam);
  // These messages can carry a press of OK, Cancel or the close box, so the sheet is asked
  // afterwards whether it still has a page.
  if (bModeless && (message == WM_COMMAND || message == PSM_PRESSBUTTON || message == WM_SYSCOMMAND ||
                    message == WM_CLOSE) && ::IsWindow(hWnd) &&
      ::SendMessageA(hWnd, PSM_GETCURRENTPAGEHWND, 0, 0) == 0)
    ::PostMessageA(hWnd, kSheetDone, 0, 0);
  return lResult;
}

// ----- file dialog

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog) {
  m_pParentWnd = pParentWnd;
  m_szFileTitle[0] = '\0';
  m_szFileName[0] = '\0';
  m_ofn = OPENFILENAMEA();
  m_ofn.lStructSize = sizeof(m_ofn);
  // The system writes the selection into the object's own buffer, so paths are readable after
  // DoModal without a further copy.
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = sizeof m_szFileName;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = sizeof m_szFileTitle;
  m_ofn.Flags = dwFlags | OFN_ENABLEHOOK;
  m_ofn.lpfnHook = HookProc;
  // Lets HookProc find this object when the dialog is initialised.
  m_ofn.lCustData = (LPARAM)this;
  if (lpszDefExt != NULL) {
    m_strDefExt = lpszDefExt;
    m_ofn.lpstrDefExt = m_strDefExt;
  }
  // Serves as the initial name; a name too long for the buffer is cut.
  if (lpszFileName != NULL) lstrcpynA(m_szFileName, lpszFileName, sizeof m_szFileName);
  if (lpszFilter != NULL) {
    // "Text (*.txt)|*.txt||" becomes NUL-separated.
    m_strFilter = lpszFilter;
    // The string is edited in place. CharNextA steps over double-byte characters, so a second byte
    // equal to '|' is not mistaken for a separator. The two bars at the end become the two NULs
    // that close the list.
    LPTSTR p = m_strFilter.GetBuffer(0);
    for (; *p; p = ::CharNextA(p))
      if (*p == '|') *p = '\0';
    // ReleaseBuffer is not called after the edit, as it would measure the string only up to the
    // first NUL.
    m_ofn.lpstrFilter = m_strFilter;
  }
}

CFileDialog::~CFileDialog() {
  if (m_hWnd != NULL) Detach();
}

UINT_PTR CALLBACK CFileDialog::HookProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return 0;
  OPENFILENAMEA* pofn = (OPENFILENAMEA*)lParam;
  CFileDialog* pDlg = pofn != NULL ? (CFileDialog*)pofn->lCustData : NULL;
  if (pDlg == NULL) return 0;
  // Attaches only once, so repeated initialisation cannot subclass the window twice.
  if (pDlg->m_hWnd == NULL) pDlg->SubclassWindow(hWnd);
  return pDlg->OnInitDialog();
}

BOOL CFileDialog::OnInitDialog() { return TRUE; }

int CFileDialog::DoModal() {
  // PreModal supplies the owner, and PostModal must follow once the dialog has returned, whatever
  // the result.
  m_ofn.hwndOwner = PreModal();
  m_ofn.hInstance = AfxGetResourceHandle();
  BOOL bResult = m_bOpenFileDialog ? ::GetOpenFileNameA(&m_ofn) : ::GetSaveFileNameA(&m_ofn);
  PostModal();
  // A dialog that failed to open also gives IDCANCEL, the same as a user's cancel.
  return bResult ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
  // With multiple selection the buffer may hold only the folder first, so the path is put together
  // by the iterator.
  if (m_ofn.Flags & OFN_ALLOWMULTISELECT) {
    POSITION pos = GetStartPosition();
    return GetNextPathName(pos);
  }
  return m_ofn.lpstrFile;
}

CString CFileDialog::GetFileName() const {
  char name[MAX_PATH];
  AfxGetFileName(m_ofn.lpstrFile, name, MAX_PATH);
  return name;
}

CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  // Only the last dot counts: "a.tar.gz" gives "gz". A name without a dot gives an empty string.
  int i = name.ReverseFind('.');
  return i < 0 ? CString() : name.Mid(i + 1);
}

CString CFileDialog::GetFileTitle() const {
  char title[MAX_PATH];
  AfxGetFileTitle(m_ofn.lpstrFile, title, MAX_PATH);
  return title;
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
  // A position is a pointer into the lpstrFile buffer, so it is no longer valid once the dialog
  // has run again.
  LPCTSTR lpsz = (LPCTSTR)pos;
  if (lpsz == NULL) return CString();
  if (lpsz == m_ofn.lpstrFile) {
    // One file: the whole path; several: the folder, then the names.
    LPCTSTR first = lpsz + lstrlenA(lpsz) + 1;
    if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) || *first == '\0') {
      pos = NULL;
      return lpsz;
    }
    lpsz = first;
  }
  CString folder = m_ofn.lpstrFile;
  CString name = lpsz;
  // For the entries C:\Docs, a.txt and b.txt, the first call skips the folder, returns
  // C:\Docs\a.txt and leaves pos at b.txt. The second returns C:\Docs\b.txt and, meeting the empty
  // entry that closes the list, sets pos to NULL.
  LPCTSTR next = lpsz + lstrlenA(lpsz) + 1;
  pos = *next ? (POSITION)next : NULL;
  if (!folder.IsEmpty() && folder.Right(1) != "\\") folder += '\\';
  return folder + name;
}
