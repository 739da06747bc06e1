#pragma once
// The wizard's main window: a modeless property sheet in wizard mode, and the
// page base that the wizard's pages share.
#include <afxdlgs.h>

constexpr UINT WM_WAIT_DONE = WM_USER + 18;

class CMainSheet;

class CWizardPage : public CPropertyPage {
 public:
  explicit CWizardPage(UINT nIDTemplate) : CPropertyPage(nIDTemplate) {}

  BOOL OnQueryCancel() override;

 protected:
  CMainSheet* MainSheet() const { return (CMainSheet*)m_pSheet; }
  CWnd* SheetWnd() const { return GetParent(); }
  void SetWizardButtons(DWORD flags);
  // Cancel confirmed: drop the targets' connections and close the sheet.
  void CloseWizard();
};

// What the sheet leaves to the program that made it.
class CSheetOwner {
 public:
  // Drops the targets' connections (a cancel confirmed, the close).
  virtual void CancelConnections() = 0;
  // The close goes through the discovery service's shut-down: the first close
  // hides the sheet, the second one closes it.
  virtual BOOL ClosesThroughDiscovery() = 0;
  // The shut-down wait, when the wizard started discovery; FALSE when there is
  // nothing to wait for.
  virtual BOOL BeginCloseWait(CMainSheet* pSheet) = 0;
  // The sheet's window is gone; the sheet deletes itself next.
  virtual void SheetDestroyed(CMainSheet* pSheet) = 0;

 protected:
  ~CSheetOwner() = default;
};

class CHostAccount;
class CLicensePage;
class CRemoteListStep;
class CRemoteConfig;

class CMainSheet : public CPropertySheet {
 public:
  CMainSheet(LPCTSTR pszCaption, CSheetOwner* pOwner);
  ~CMainSheet() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  CFont* m_pBoldFont;  // the title font, or a stock font when it could not be made
  HICON m_hIcon;
  BOOL m_bCloseAfterWait;  // on WM_WAIT_DONE: 0 show the sheet, 1 close it
  BOOL m_bHiddenForWait;
  BOOL m_bFinishing;     // Finish is running its dialogs
  BOOL m_bClosePending;  // a close came in meanwhile
  BOOL m_bCloseQueued;   // a page's cancel has posted WM_CLOSE, not yet handled
  BOOL m_bClosing;       // the first close has hidden the sheet
  CSheetOwner* const m_pOwner;

  CHostAccount* m_pWelcome;
  CLicensePage* m_pLicense;  // NULL when the agreement is not part of this run
  CRemoteListStep* m_pSelection;
  CRemoteConfig* m_pSettings;

 protected:
  void PostNcDestroy() override;
  void OnModelessEnded() override;

  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg LRESULT OnSetDefId(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnWaitDone(WPARAM wParam, LPARAM lParam);
  afx_msg void OnClose();
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
  afx_msg HCURSOR OnQueryDragIcon();
  DECLARE_MESSAGE_MAP()

 private:
  void CreateBoldFont();

  CFont m_fontBold;
};

class CAboutDialog : public CDialog {
 public:
  explicit CAboutDialog(CWnd* pParent = NULL);
};
