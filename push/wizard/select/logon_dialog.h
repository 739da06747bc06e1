#pragma once
// The logon dialog: an administrator account for one computer.
#include <afxwin.h>

// User and password fit the target record's 48-character fields with their NUL.
constexpr int kLogonFieldChars = 48;

class CLogonDialog : public CDialog {
 public:
  CLogonDialog(CWnd* pParent, LPCTSTR computer, const char* user, const char* password);
  ~CLogonDialog() override;

  // The account as the dialog ended with OK.
  char m_szUser[kLogonFieldChars];
  char m_szPassword[kLogonFieldChars];

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  afx_msg void OnUserChange();
  DECLARE_MESSAGE_MAP()

 private:
  void ClearPasswordEdit();
  CString m_strComputer;
};
