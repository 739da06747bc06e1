#pragma once
// The dialogs of Finish: preparation (the push itself) and status.
#include <afxcmn.h>
#include <afxwin.h>

#include "sheet.h"
#include "columns/collist.h"
#include "status/status_model.h"

// The status mailslot of the process: made at start-up (a message box when it
// cannot be), closed at exit.
BOOL CreateStatusMailslot();
void CloseStatusMailslot();
// Finish's two dialogs, one after the other.
void RunPreparationDialog();
void RunStatusDialog(CWnd* pSheet);

// Caption-less "Please wait" box: pushes every target on the GUI thread, then ends.
class CPrepareDialog : public CDialog {
 public:
  CPrepareDialog();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
};

class CStatusRows;

// One row per target, rewritten from the status mailslot every 3 seconds;
// closing it ends the wizard.
class CStatusDialog : public CDialog {
 public:
  explicit CStatusDialog(CWnd* pSheet);
  ~CStatusDialog() override;
  enum { kColumns = 4 };

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  afx_msg void OnTimer(UINT nIDEvent);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg LRESULT OnColListDblClk(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  static void OnFinished(void* context, int target);
  void ShowDetail();
  void TryClose();

  CWnd* m_pSheet;
  pushwiz::StatusModel m_model;
  CColumnList m_list;
  CStatusRows* m_pRows;
  UINT_PTR m_nTimer;
  BOOL m_bClosing;
};
