// The option setup's wizard: modeless pages that follow one another in the
// setup host's message loop, their base class and the navigator.
#ifndef OPTWIZ_DLL_WIZARD_H
#define OPTWIZ_DLL_WIZARD_H

#include <afxwin.h>

#include "instkit/settings.h"

#define WM_WIZARD_DONE (WM_USER + 100)
#define WM_PAGE_START (WM_USER + 201)

class CWizardPage : public CDialog {
  DECLARE_DYNAMIC(CWizardPage)
 public:
  CWizardPage(const CSettings& settings, int dialogId, int nextId, int backId = 0);
  virtual ~CWizardPage();

  virtual void PlaceWindow();
  virtual int DoWork();
  virtual BOOL ConfirmExit();
  virtual BOOL WantsToShow();

  void AbortWizard();

  int m_dialogId;
  int m_nextId;  // -1 ends the wizard, -2 ends it as failed
  int m_backId;  // 0: none
  CSettings m_settings;
  // Set while the work step runs: the step pumps messages, so the page must not
  // be left or destroyed until it returns (GotoPage holds such a change back).
  BOOL m_working;
  int m_deferredId;  // a failure page asked for meanwhile, taken when the step returns
  // Set while GotoPage makes the page's window: a dialog shown from the
  // page's set-up runs a message loop, and neither the page's work step nor
  // a change of page may start inside it.
  BOOL m_settingUp;
  BOOL m_startPending;  // the page's start came during its set-up; GotoPage posts it again

 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void PostNcDestroy();
  // The welcome pages go on only for an administrator; anyone else is told so
  // and the wizard goes to its failure page.
  void NextIfAdministrator();
  afx_msg LRESULT OnPageStart(WPARAM wParam, LPARAM lParam);
  afx_msg void OnBack();
  DECLARE_MESSAGE_MAP()
};

// The navigator; the page factory belongs to the page graph (page_graph.cpp).
void GotoPage(CSettings& settings, int id);
// The first page could not be made: the wizard ends at once with that page's
// id, the failure reported as the failure page would.
void EndWizardAtItsStart(CSettings& settings, int firstId);
CWizardPage* CreatePage(CSettings& settings, int id, int fromId);

#endif
