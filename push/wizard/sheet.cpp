#include "sheet.h"

#include <cstring>

#include "app.h"
#include "folders.h"
#include "names.h"
#include "pages.h"
#include "resource.h"

namespace {

CMainSheet* g_pCreatingSheet = nullptr;
// The sheet's window data belongs to the common controls: ours goes in a property.
const char kSheetProp[] = "Farpush.CMainSheet";

BOOL AskExit(HWND owner) {
  return WizardMessageBox(owner, IDS_CONFIRM_EXIT, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pages

void CWizardPage::FillPage(PROPSHEETPAGEA* page) {
  memset(page, 0, sizeof(*page));
  page->dwSize = sizeof(*page);
  page->hInstance = theApp.m_hInstance;
  page->pszTemplate = MAKEINTRESOURCEA(m_nDialogId);
  page->pfnDlgProc = DialogProc;
  page->lParam = reinterpret_cast<LPARAM>(this);
}

void CWizardPage::SetWizardButtons(DWORD flags) const {
  PostMessageA(SheetWindow(), PSM_SETWIZBUTTONS, 0, flags);
}

BOOL CWizardPage::OnQueryCancel() { return AskExit(SheetWindow()); }

INT_PTR CWizardPage::OnNotify(NMHDR* header) {
  LRESULT result = 0;
  switch (header->code) {
    case PSN_SETACTIVE:
      result = OnSetActive();
      break;
    case PSN_KILLACTIVE:
      result = OnKillActive() ? FALSE : TRUE;
      break;
    case PSN_WIZBACK:
      result = OnWizardBack();
      break;
    case PSN_WIZNEXT:
      result = OnWizardNext();
      break;
    case PSN_WIZFINISH:
      result = OnWizardFinish() ? FALSE : TRUE;
      break;
    case PSN_QUERYCANCEL:
      result = OnQueryCancel() ? FALSE : TRUE;
      break;
    case PSN_RESET:
      OnCancel();
      break;
    default:
      return FALSE;
  }
  SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}

INT_PTR CALLBACK CWizardPage::DialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWizardPage* page;
  if (msg == WM_INITDIALOG) {
    page = reinterpret_cast<CWizardPage*>(reinterpret_cast<PROPSHEETPAGEA*>(lParam)->lParam);
    SetWindowLongPtrA(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
    page->m_hWnd = dlg;
    return page->OnInitDialog();
  }
  page = reinterpret_cast<CWizardPage*>(GetWindowLongPtrA(dlg, GWLP_USERDATA));
  if (page == nullptr) return FALSE;
  switch (msg) {
    case WM_NOTIFY:
      return page->OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_COMMAND:
      return page->OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM:
      return page->OnDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    case WM_DESTROY:
      page->OnDestroy();
      return FALSE;
    case WM_NCDESTROY:
      page->m_hWnd = nullptr;
      SetWindowLongPtrA(dlg, GWLP_USERDATA, 0);
      return FALSE;
  }
  INT_PTR result = FALSE;
  if (page->OnOtherMessage(msg, wParam, lParam, &result)) return result;
  return FALSE;
}

// ---------------------------------------------------------------------------
// Sheet

CMainSheet::CMainSheet(const std::string& caption) : m_caption(caption) {
  m_pWelcome = new CHostAccount();
  m_pLicense = nullptr;
  // The agreement is part of the run only when the media asks for it and its text
  // can be read; a page that could never show would swallow Back from selection.
  if (pushwiz::SubTypeWantsAgreement(pushwiz::ReadProdSubType()) && CLicensePage::CanReadAgreement())
    m_pLicense = new CLicensePage();
  m_pSelection = new CRemoteListStep();
  m_pSettings = new CRemoteConfig();
  m_pages[m_nPages++] = m_pWelcome;
  if (m_pLicense != nullptr) m_pages[m_nPages++] = m_pLicense;
  m_pages[m_nPages++] = m_pSelection;
  m_pages[m_nPages++] = m_pSettings;
  for (int i = 0; i < m_nPages; ++i) m_pages[i]->m_pSheet = this;
  m_hIcon = LoadIconA(theApp.m_hInstance, MAKEINTRESOURCEA(IDR_MAINFRAME));
}

CMainSheet::~CMainSheet() {
  for (int i = 0; i < m_nPages; ++i) delete m_pages[i];
  if (m_bOwnsBoldFont && m_hBoldFont != nullptr) DeleteObject(m_hBoldFont);
}

BOOL CMainSheet::Create() {
  PROPSHEETPAGEA pages[4];
  for (int i = 0; i < m_nPages; ++i) m_pages[i]->FillPage(&pages[i]);
  PROPSHEETHEADERA header = {};
  header.dwSize = sizeof(header);
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD | PSH_MODELESS | PSH_USECALLBACK | PSH_USEHICON;
  header.hwndParent = nullptr;
  header.hInstance = theApp.m_hInstance;
  header.hIcon = m_hIcon;
  header.pszCaption = m_caption.c_str();
  header.nPages = m_nPages;
  header.nStartPage = 0;
  header.ppsp = pages;
  header.pfnCallback = SheetCallback;
  g_pCreatingSheet = this;
  INT_PTR result = PropertySheetA(&header);
  g_pCreatingSheet = nullptr;
  if (result == 0 || result == -1) {
    m_hWnd = nullptr;
    return FALSE;
  }
  m_hWnd = reinterpret_cast<HWND>(result);
  return TRUE;
}

int CALLBACK CMainSheet::SheetCallback(HWND sheet, UINT msg, LPARAM lParam) {
  if (msg == PSCB_PRECREATE && lParam != 0) {
    // Caption, system menu and minimise box; created hidden, shown by the start-up.
    auto* words = reinterpret_cast<WORD*>(lParam);
    DWORD keep = DS_SETFONT | DS_MODALFRAME | DS_3DLOOK | DS_CENTER;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (words[0] == 1 && words[1] == 0xFFFF) {
      auto* ex = reinterpret_cast<DWORD*>(lParam);
      ex[2] = 0;                          // exStyle
      ex[3] = (ex[3] & keep) | style;     // style
    } else {
      auto* tpl = reinterpret_cast<DLGTEMPLATE*>(lParam);
      tpl->style = (tpl->style & keep) | style;
      tpl->dwExtendedStyle = 0;
    }
  } else if (msg == PSCB_INITIALIZED && g_pCreatingSheet != nullptr) {
    CMainSheet* self = g_pCreatingSheet;
    self->m_hWnd = sheet;
    SetPropA(sheet, kSheetProp, self);
    self->m_oldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SheetProc)));
    self->OnInitialized();
  }
  return 0;
}

void CMainSheet::OnInitialized() {
  CreateBoldFont();
  SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
}

void CMainSheet::CreateBoldFont() {
  LOGFONTA lf = {};
  lf.lfWeight = FW_BOLD;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = DRAFT_QUALITY;
  bool dbcs = GetSystemMetrics(SM_DBCSENABLED) != 0;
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
  m_hBoldFont = CreateFontIndirectA(&lf);
  m_bOwnsBoldFont = m_hBoldFont != nullptr;
  if (m_hBoldFont == nullptr)
    m_hBoldFont = static_cast<HFONT>(GetStockObject(dbcs ? SYSTEM_FONT : ANSI_VAR_FONT));
}

CWizardPage* CMainSheet::ActivePage() const {
  HWND current = PropSheet_GetCurrentPageHwnd(m_hWnd);
  for (int i = 0; i < m_nPages; ++i)
    if (m_pages[i]->m_hWnd != nullptr && m_pages[i]->m_hWnd == current) return m_pages[i];
  return nullptr;
}

LRESULT CALLBACK CMainSheet::SheetProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CMainSheet*>(GetPropA(wnd, kSheetProp));
  if (self == nullptr) return DefWindowProcA(wnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    WNDPROC old = self->m_oldProc;
    SetWindowLongPtrA(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    RemovePropA(wnd, kSheetProp);
    LRESULT result = CallWindowProcA(old, wnd, msg, wParam, lParam);
    // The sheet was the main window: the wizard ends with it.
    if (theApp.m_pMainSheet == self) theApp.m_pMainSheet = nullptr;
    self->m_hWnd = nullptr;
    delete self;
    PostQuitMessage(0);
    return result;
  }
  return self->OnMessage(msg, wParam, lParam);
}

LRESULT CMainSheet::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case DM_SETDEFID:
      return OnSetDefId(wParam, lParam);
    case WM_INITMENUPOPUP:
      if (HIWORD(lParam)) OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), TRUE);
      break;
    case WM_SYSCOMMAND: {
      LRESULT handled = OnSysCommand(wParam, lParam);
      if (handled >= 0) return handled;
      break;
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(m_hIcon);
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_WAIT_DONE:
      if (m_bCloseAfterWait)
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
      else
        ShowWindow(m_hWnd, SW_SHOW);
      return 0;
  }
  return CallWindowProcA(m_oldProc, m_hWnd, msg, wParam, lParam);
}

LRESULT CMainSheet::OnSetDefId(WPARAM wParam, LPARAM lParam) {
  // The sheet's own handling moves the default button, so Enter keeps pressing
  // Next or Finish; the Back button is adjusted after it.
  CallWindowProcA(m_oldProc, m_hWnd, DM_SETDEFID, wParam, lParam);
  CWizardPage* active = ActivePage();
  HWND back = GetDlgItem(m_hWnd, IDC_SHEET_BACK);
  if (back != nullptr) {
    if (active != nullptr && active == m_pLicense) {
      EnableWindow(back, TRUE);
      ShowWindow(back, SW_SHOW);
      SetFocus(back);
    } else {
      EnableWindow(back, active != m_pWelcome);
    }
  }
  return 1;
}

void CMainSheet::OnInitMenuPopup(HMENU menu, BOOL isSystemMenu) {
  if (!isSystemMenu || menu == nullptr) return;
  int count = GetMenuItemCount(menu);
  if (count > 0 && GetMenuItemID(menu, count - 1) == IDM_ABOUTBOX) return;
  std::string about = LoadStr(IDS_ABOUTBOX);
  if (about.empty()) return;
  // Restore, Size and Maximize have no use on the wizard.
  for (int i = 0; i < 3; ++i) DeleteMenu(menu, 0, MF_BYPOSITION);
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, about.c_str());
}

LRESULT CMainSheet::OnSysCommand(WPARAM wParam, LPARAM) {
  UINT command = static_cast<UINT>(wParam & 0xFFF0);
  if (command == IDM_ABOUTBOX) {
    ShowAboutDialog(m_hWnd);
    return 0;
  }
  if (command == SC_CLOSE && !AskExit(m_hWnd)) return 0;
  return -1;
}

void CMainSheet::OnClose() {
  // A close that arrives while Finish still runs its dialogs waits until the
  // finishing handler has returned.
  if (m_bFinishing) {
    m_bClosePending = TRUE;
    return;
  }
  if (!theApp.m_productInfo.UsesDiscovery || g_bSheetClosing || !theApp.m_bDiscoveryInstalled) {
    pushwiz::CancelTargetConnections(theApp.m_pTargets, theApp.m_nTargets);
    DestroyWindow(m_hWnd);
    return;
  }
  // Discovery in use: the first close hides the sheet; the second one closes it.
  g_bSheetClosing = TRUE;
  ShowWindow(m_hWnd, SW_HIDE);
  PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------------------
// About dialog

namespace {

INT_PTR CALLBACK AboutProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void ShowAboutDialog(HWND owner) {
  DialogBoxParamA(theApp.m_hInstance, MAKEINTRESOURCEA(IDD_ABOUTBOX), owner, AboutProc, 0);
}
