#pragma once
// The dialog that asks to stop the components of other products that hold
// shared files, and shows how each stop went.
#include <afxcmn.h>
#include <afxwin.h>

#include "setup.h"

// wParam: 3 stopping, 2 succeeded, 1 failed; lParam: the product code.
#define WM_COMPONENT_STATUS (WM_USER + 100)

class CStopComponentsDlg : public CDialog {
 public:
  explicit CStopComponentsDlg(CWnd* parent);

  CWnd* m_parent;
  CDiscoverySetup* m_setup;
  CComponentMap* m_components;
  CListCtrl m_list;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  afx_msg LRESULT OnComponentStatus(WPARAM status, LPARAM code);
  DECLARE_MESSAGE_MAP()
};
