#pragma once
// The wizard's main window: a modeless property sheet in wizard mode, and the
// page base that turns the sheet's notifications into handlers.
#include <windows.h>
#include <commctrl.h>

#include <string>

constexpr UINT WM_WAIT_DONE = WM_USER + 18;
// Sent by the column list to its dialog on a double-click of a row.
constexpr UINT WM_COLLIST_DBLCLK = WM_USER + 705;

class CMainSheet;

class CWizardPage {
 public:
  explicit CWizardPage(UINT dialogId) : m_nDialogId(dialogId) {}
  virtual ~CWizardPage() = default;

  void FillPage(PROPSHEETPAGEA* page);
  HWND m_hWnd = nullptr;
  UINT m_nDialogId;
  CMainSheet* m_pSheet = nullptr;

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  // Results follow the sheet's notifications: 0 accepts, -1 refuses.
  virtual LRESULT OnSetActive() { return 0; }
  virtual BOOL OnKillActive() { return TRUE; }  // FALSE keeps the page
  virtual LRESULT OnWizardBack() { return 0; }
  virtual LRESULT OnWizardNext() { return 0; }
  virtual BOOL OnWizardFinish() { return TRUE; }  // FALSE stays on the page
  virtual BOOL OnQueryCancel();                   // FALSE keeps the wizard
  virtual void OnCancel() {}
  virtual BOOL OnCommand(WORD /*id*/, WORD /*code*/, HWND /*control*/) { return FALSE; }
  virtual BOOL OnDrawItem(DRAWITEMSTRUCT* /*item*/) { return FALSE; }
  virtual void OnDestroy() {}
  // Any other message; true when handled, with the dialog result in `result`.
  virtual bool OnOtherMessage(UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, INT_PTR* /*result*/) {
    return false;
  }

  HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }
  HWND SheetWindow() const { return GetParent(m_hWnd); }
  void SetWizardButtons(DWORD flags) const;

 private:
  static INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR OnNotify(NMHDR* header);
};

class CHostAccount;
class CLicensePage;
class CRemoteListStep;
class CRemoteConfig;

class CMainSheet {
 public:
  explicit CMainSheet(const std::string& caption);
  ~CMainSheet();
  BOOL Create();

  HWND m_hWnd = nullptr;
  HFONT m_hBoldFont = nullptr;
  BOOL m_bOwnsBoldFont = FALSE;
  HICON m_hIcon = nullptr;
  BOOL m_bCloseAfterWait = FALSE;  // on WM_WAIT_DONE: 0 show the sheet, 1 close it
  BOOL m_bHiddenForWait = FALSE;
  BOOL m_bFinishing = FALSE;     // Finish is running its dialogs
  BOOL m_bClosePending = FALSE;  // a close came in meanwhile

  CHostAccount* m_pWelcome;
  CLicensePage* m_pLicense;  // null when the agreement is not part of this run
  CRemoteListStep* m_pSelection;
  CRemoteConfig* m_pSettings;

  CWizardPage* ActivePage() const;

 private:
  static int CALLBACK SheetCallback(HWND sheet, UINT msg, LPARAM lParam);
  static LRESULT CALLBACK SheetProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnInitialized();
  void CreateBoldFont();
  LRESULT OnSetDefId(WPARAM wParam, LPARAM lParam);
  void OnInitMenuPopup(HMENU menu, BOOL isSystemMenu);
  LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
  void OnClose();

  std::string m_caption;
  CWizardPage* m_pages[4] = {};
  int m_nPages = 0;
  WNDPROC m_oldProc = nullptr;
};

void ShowAboutDialog(HWND owner);
