#include "sheet.h"

#include <cstring>

#include "folders.h"
#include "names.h"
#include "pages.h"
#include "resource.h"
#include "wizard_text.h"

namespace {

BOOL AskExit(CWnd* pOwner) {
  return WizardMessageBox(pOwner, IDS_CONFIRM_EXIT, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pages

void CWizardPage::SetWizardButtons(DWORD flags) {
  // Posted: the sheet applies it after the page change that is under way.
  SheetWnd()->PostMessage(PSM_SETWIZBUTTONS, 0, flags);
}

BOOL CWizardPage::OnQueryCancel() { return AskExit(SheetWnd()); }

void CWizardPage::CloseWizard() {
  CMainSheet* pSheet = MainSheet();
  if (pSheet != NULL) pSheet->m_pOwner->CancelConnections();
  // Cancel resets every page that was shown, and each one asks to close: one
  // close request stands for them all, so the first close can still wait for
  // the discovery service.
  if (pSheet != NULL && pSheet->m_bCloseQueued) return;
  if (pSheet != NULL) pSheet->m_bCloseQueued = TRUE;
  SheetWnd()->PostMessage(WM_CLOSE);
}

// ---------------------------------------------------------------------------
// Sheet

BEGIN_MESSAGE_MAP(CMainSheet, CPropertySheet)
  ON_WM_CREATE()
  ON_MESSAGE(DM_SETDEFID, OnSetDefId)
  ON_MESSAGE(WM_WAIT_DONE, OnWaitDone)
  ON_WM_CLOSE()
  ON_WM_SYSCOMMAND()
  ON_WM_INITMENUPOPUP()
  ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

CMainSheet::CMainSheet(LPCTSTR pszCaption, CSheetOwner* pOwner)
    : CPropertySheet(pszCaption, NULL, 0),
      m_pBoldFont(NULL),
      m_hIcon(NULL),
      m_bCloseAfterWait(FALSE),
      m_bHiddenForWait(FALSE),
      m_bFinishing(FALSE),
      m_bClosePending(FALSE),
      m_bCloseQueued(FALSE),
      m_bClosing(FALSE),
      m_pOwner(pOwner) {
  m_pWelcome = new CHostAccount;
  m_pLicense = NULL;
  // The agreement is part of the run only when the media asks for it and its text
  // can be read; a page that could never show would swallow Back from selection.
  if (pushwiz::SubTypeWantsAgreement(pushwiz::ReadProdSubType()) && CLicensePage::CanReadAgreement())
    m_pLicense = new CLicensePage;
  m_pSelection = new CRemoteListStep;
  m_pSettings = new CRemoteConfig;
  AddPage(m_pWelcome);
  if (m_pLicense != NULL) AddPage(m_pLicense);
  AddPage(m_pSelection);
  AddPage(m_pSettings);
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
  SetWizardMode();
}

CMainSheet::~CMainSheet() {
  delete m_pWelcome;
  delete m_pLicense;
  delete m_pSelection;
  delete m_pSettings;
}

BOOL CMainSheet::OnInitDialog() {
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  return CPropertySheet::OnInitDialog();
}

void CMainSheet::OnModelessEnded() {
  // Finish or Cancel: the wizard ends through its own close sequence
  // (WM_CLOSE), which may first wait for the discovery service.
}

BOOL CMainSheet::PreTranslateMessage(MSG* pMsg) {
  // Once closing, the sheet is hidden and cancelled: it takes no dialog keys,
  // and what is posted to it (the wait's report, the second close) must reach
  // its window procedure rather than the cancelled sheet's dialog handling.
  if (m_bClosing) return FALSE;
  return CPropertySheet::PreTranslateMessage(pMsg);
}

void CMainSheet::PostNcDestroy() {
  m_pOwner->SheetDestroyed(this);
  delete this;
}

int CMainSheet::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CPropertySheet::OnCreate(lpCreateStruct) == -1) return -1;
  CreateBoldFont();
  return 0;
}

void CMainSheet::CreateBoldFont() {
  LOGFONT lf;
  memset(&lf, 0, sizeof(lf));
  lf.lfWeight = FW_BOLD;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = DRAFT_QUALITY;
  BOOL dbcs = ::GetSystemMetrics(SM_DBCSENABLED) != 0;
  if (dbcs) {
    static const char kGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
    lf.lfHeight = -13;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_ROMAN;
    lstrcpynA(lf.lfFaceName, kGothic, LF_FACESIZE);
  } else {
    lf.lfHeight = -12;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = OUT_STRING_PRECIS;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    lstrcpynA(lf.lfFaceName, "MS Sans Serif", LF_FACESIZE);
  }
  if (m_fontBold.CreateFontIndirect(&lf))
    m_pBoldFont = &m_fontBold;
  else
    m_pBoldFont = CFont::FromHandle((HFONT)::GetStockObject(dbcs ? SYSTEM_FONT : ANSI_VAR_FONT));
}

LRESULT CMainSheet::OnSetDefId(WPARAM, LPARAM) {
  // The sheet's own handling moves the default button, so Enter keeps pressing
  // Next or Finish; the Back button is adjusted after it.
  Default();
  CPropertyPage* pActive = GetActivePage();
  CWnd* pBack = GetDlgItem(IDC_SHEET_BACK);
  if (pBack != NULL) {
    if (pActive != NULL && pActive == m_pLicense) {
      pBack->EnableWindow(TRUE);
      pBack->ShowWindow(SW_SHOW);
      pBack->SetFocus();
    } else {
      pBack->EnableWindow(pActive != m_pWelcome);
    }
  }
  return 1;
}

LRESULT CMainSheet::OnWaitDone(WPARAM, LPARAM) {
  if (m_bCloseAfterWait)
    PostMessage(WM_CLOSE);
  else
    ShowWindow(SW_SHOW);
  return 0;
}

void CMainSheet::OnInitMenuPopup(CMenu* pPopupMenu, UINT, BOOL bSysMenu) {
  Default();
  if (!bSysMenu || pPopupMenu == NULL || pPopupMenu->GetSafeHmenu() == NULL) return;
  int count = (int)pPopupMenu->GetMenuItemCount();
  if (count > 0 && pPopupMenu->GetMenuItemID(count - 1) == IDM_ABOUTBOX) return;
  CString about = LoadStr(IDS_ABOUTBOX);
  if (about.IsEmpty()) return;
  // Restore, Size and Maximize have no use on the wizard; Move stays. Each
  // delete moves the items behind it up by one.
  for (int i = 0; i < 3; ++i) pPopupMenu->DeleteMenu(i, MF_BYPOSITION);
  pPopupMenu->AppendMenu(MF_SEPARATOR);
  pPopupMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
}

void CMainSheet::OnSysCommand(UINT nID, LPARAM) {
  UINT command = nID & 0xFFF0;
  if (command == IDM_ABOUTBOX) {
    CAboutDialog dlg(this);
    dlg.DoModal();
    return;
  }
  if (command == SC_CLOSE && !AskExit(this)) return;
  Default();
}

HCURSOR CMainSheet::OnQueryDragIcon() { return (HCURSOR)m_hIcon; }

void CMainSheet::OnClose() {
  m_bCloseQueued = FALSE;
  // A close that arrives while Finish still runs its dialogs waits until the
  // finishing handler has returned.
  if (m_bFinishing) {
    m_bClosePending = TRUE;
    return;
  }
  if (m_bClosing || !m_pOwner->ClosesThroughDiscovery()) {
    m_pOwner->CancelConnections();
    DestroyWindow();  // deletes this
    return;
  }
  // Discovery in use: the first close hides the sheet; the second one closes it.
  m_bClosing = TRUE;
  ShowWindow(SW_HIDE);
  if (!m_pOwner->BeginCloseWait(this)) PostMessage(WM_CLOSE);
}

// ---------------------------------------------------------------------------
// About dialog

CAboutDialog::CAboutDialog(CWnd* pParent) : CDialog(IDD_ABOUTBOX, pParent) {}
