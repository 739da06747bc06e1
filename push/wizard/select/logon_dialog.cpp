/*
 * Asks for the account to use on one computer and hands it back in two fixed character buffers.
 * The constructor fills the buffers, the edits show them when the dialog opens, and OK copies the
 * edits back. The caller must copy the account after DoModal returns IDOK and before the object
 * goes, because the destructor wipes both buffers.
 */
#include "logon_dialog.h"

#include <cstring>

#include "app.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CLogonDialog, CDialog)
  ON_BN_CLICKED(IDC_LOGON_OK, OnOK)
  ON_EN_CHANGE(IDC_USERNAME, OnUserChange)
END_MESSAGE_MAP()

CLogonDialog::CLogonDialog(CWnd* pParent, LPCTSTR computer, const char* user, const char* password)
    : CDialog(IDD_LOGON, pParent), m_strComputer(computer) {
  // NULL counts as an empty text; lstrcpynA cuts at 47 characters and still writes the NUL.
  lstrcpynA(m_szUser, user != NULL ? user : "", sizeof(m_szUser));
  lstrcpynA(m_szPassword, password != NULL ? password : "", sizeof(m_szPassword));
}

CLogonDialog::~CLogonDialog() {
  SecureZeroMemory(m_szUser, sizeof(m_szUser));
  SecureZeroMemory(m_szPassword, sizeof(m_szPassword));
}

BOOL CLogonDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_COMPUTER_NAME, m_strComputer);
  SendDlgItemMessage(IDC_USERNAME, EM_LIMITTEXT, kLogonFieldChars - 1, 0);
  SendDlgItemMessage(IDC_PASSWORD, EM_LIMITTEXT, kLogonFieldChars - 1, 0);
  SetDlgItemText(IDC_USERNAME, m_szUser);
  SetDlgItemText(IDC_PASSWORD, m_szPassword);
  CWnd* pUser = GetDlgItem(IDC_USERNAME);
  pUser->SetFocus();
  pUser->SendMessage(EM_SETSEL, 0, -1);
  // Sets the first state of the OK button from the name just filled in.
  OnUserChange();
  return FALSE;  // the focus is set
}

void CLogonDialog::OnUserChange() {
  GetDlgItem(IDC_LOGON_OK)->EnableWindow(GetDlgItem(IDC_USERNAME)->GetWindowTextLength() > 0);
}

// The edit's own memory keeps what was typed until it is replaced.
void CLogonDialog::ClearPasswordEdit() {
  CWnd* pPassword = GetDlgItem(IDC_PASSWORD);
  int length = pPassword->GetWindowTextLength();
  if (length > 0) {
    // As many blanks as characters typed, so the old text is covered in full length.
    CString blanks(' ', length);
    pPassword->SetWindowText(blanks);
  }
  pPassword->SetWindowText("");
}

void CLogonDialog::OnOK() {
  // EM_LIMITTEXT does not limit WM_SETTEXT: the buffers cut what is longer.
  char user[kLogonFieldChars] = {};
  // Read into a local first, so that an empty name leaves m_szUser as it was.
  GetDlgItemText(IDC_USERNAME, user, sizeof(user));
  if (user[0] == '\0') {
    WizardMessageBox(this, IDS_ENTER_USER, MB_OK | MB_ICONWARNING);
    GetDlgItem(IDC_USERNAME)->SetFocus();
    return;
  }
  memcpy(m_szUser, user, sizeof(m_szUser));
  GetDlgItemText(IDC_PASSWORD, m_szPassword, sizeof(m_szPassword));
  ClearPasswordEdit();
  EndDialog(IDOK);
}

void CLogonDialog::OnCancel() {
  ClearPasswordEdit();
  SecureZeroMemory(m_szPassword, sizeof(m_szPassword));
  CDialog::OnCancel();
}
