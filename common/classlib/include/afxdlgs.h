// Property sheets and pages (wizard mode too), and the file dialog.
#ifndef CLASSLIB_AFXDLGS_H
#define CLASSLIB_AFXDLGS_H

#include "afxwin.h"

#include <commdlg.h>
#include <prsht.h>

#ifndef ID_WIZBACK
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025
#endif

class CPropertySheet;

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  CPropertyPage();
  explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
  explicit CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption = 0);
  void Construct(UINT nIDTemplate, UINT nIDCaption = 0);
  void Construct(LPCTSTR lpszTemplateName, UINT nIDCaption = 0);
  virtual ~CPropertyPage();

  PROPSHEETPAGEA m_psp;  // filled by the constructor; may be changed before AddPage

  void CancelToClose();
  void SetModified(BOOL bChanged = TRUE);
  LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);
  // The sheet this page is on (NULL before the sheet window exists).
  CPropertySheet* GetSheet() const { return m_pSheet; }

  virtual BOOL OnSetActive();     // FALSE refuses the activation
  virtual BOOL OnKillActive();    // FALSE keeps the page
  virtual void OnOK();
  virtual void OnCancel();
  virtual BOOL OnApply();
  virtual void OnReset();
  virtual BOOL OnQueryCancel();   // FALSE refuses the cancel
  virtual LRESULT OnWizardBack();   // 0: previous page, -1: stay, else a template id
  virtual LRESULT OnWizardNext();   // 0: next page, -1: stay, else a template id
  virtual BOOL OnWizardFinish();    // FALSE keeps the wizard open

  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL PreTranslateMessage(MSG* pMsg);

  CPropertySheet* m_pSheet;
  CString m_strCaption;
  BOOL m_bFirstSetActive;

  static INT_PTR CALLBACK PageDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

class CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  CPropertySheet();
  explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = NULL, UINT iSelectPage = 0);
  explicit CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd = NULL, UINT iSelectPage = 0);
  void Construct(UINT nIDCaption, CWnd* pParentWnd = NULL, UINT iSelectPage = 0);
  void Construct(LPCTSTR pszCaption, CWnd* pParentWnd = NULL, UINT iSelectPage = 0);
  virtual ~CPropertySheet();

  // Modeless: the sheet is destroyed once it is finished or cancelled.
  virtual BOOL Create(CWnd* pParentWnd = NULL, DWORD dwStyle = (DWORD)-1, DWORD dwExStyle = 0);
  // Modal: IDOK, ID_WIZFINISH or IDCANCEL; -1 when it could not be made.
  virtual int DoModal();

  void AddPage(CPropertyPage* pPage);
  void RemovePage(CPropertyPage* pPage);
  void RemovePage(int nPage);
  int GetPageCount() const { return m_pages.GetSize(); }
  CPropertyPage* GetPage(int nPage) const { return (CPropertyPage*)m_pages.GetAt(nPage); }
  int GetPageIndex(CPropertyPage* pPage);
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  BOOL SetActivePage(int nPage);
  BOOL SetActivePage(CPropertyPage* pPage);
  void SetTitle(LPCTSTR lpszText, UINT nStyle = 0);
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  BOOL IsWizard() const { return (m_psh.dwFlags & PSH_WIZARD) != 0; }
  void SetWizardButtons(DWORD dwFlags);
  void SetFinishText(LPCTSTR lpszText);
  BOOL PressButton(int nButton);
  void EndDialog(int nEndID);
  BOOL IsModeless() const { return m_bModeless; }

  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnInitDialog();

  PROPSHEETHEADERA m_psh;
  CPtrArray m_pages;
  CString m_strCaption;
  CWnd* m_pParentWnd;
  BOOL m_bModeless;
  int m_nResult;  // the end the pages reported (IDOK, ID_WIZFINISH, IDCANCEL)
  CPropertyPage* m_pPageActivating;  // the page inside its OnSetActive
  // Create's styles for the sheet's template ((DWORD)-1: the template's own),
  // and a callback the caller put into m_psh, called after the layer's own.
  DWORD m_dwCreateStyle;
  DWORD m_dwCreateExStyle;
  PFNPROPSHEETCALLBACK m_pfnCallerCallback;

 protected:
  // A modeless sheet was finished or cancelled: no page is current any more.
  // Called once per Create. The default destroys the sheet (its PostNcDestroy
  // may delete it); a sheet that ends through a close sequence of its own
  // keeps its window until then by doing nothing here.
  virtual void OnModelessEnded();

  void BuildPages();
  void CheckFinished();
  PROPSHEETPAGEA* m_pPageArray;
  BOOL m_bEnded;  // OnModelessEnded has run for this Create
};

class CFileDialog : public CDialog {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = NULL, LPCTSTR lpszFileName = NULL,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = NULL,
                       CWnd* pParentWnd = NULL);
  virtual ~CFileDialog();

  OPENFILENAMEA m_ofn;
  virtual int DoModal();

  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetFileTitle() const;
  BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }
  POSITION GetStartPosition() const { return (POSITION)m_ofn.lpstrFile; }
  CString GetNextPathName(POSITION& pos) const;

  virtual BOOL OnInitDialog();

 protected:
  BOOL m_bOpenFileDialog;
  CString m_strFilter;
  CString m_strDefExt;
  TCHAR m_szFileTitle[64];
  TCHAR m_szFileName[MAX_PATH * 4];
  static UINT_PTR CALLBACK HookProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

#endif  // CLASSLIB_AFXDLGS_H
