/*
 * Keeps the folder box and m_productFolder in step: Browse reads the typed text, offers it to the
 * chooser and writes the choice back. A cancelled choice leaves the box as it was typed.
 */
#include "dirdialog.h"
#include "optwiz_resource.h"
#include "pages.h"

BEGIN_MESSAGE_MAP(CDirectoryPage, CWizardPage)
  ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
  ON_BN_CLICKED(IDC_BACK, OnBack)
END_MESSAGE_MAP()

CDirectoryPage::CDirectoryPage(const CSettings& s, int dialogId, int nextId, int backId)
    : CWizardPage(s, dialogId, nextId, backId), m_wentBack(FALSE) {}

void CDirectoryPage::OnBrowse() {
  GetDlgItemText(IDC_EDIT_FOLDER, m_productFolder);
  CDirDialog chooser(this);
  CString chosen;
  if (!chooser.Run(m_productFolder, chosen)) return;
  m_productFolder = chosen;
  SetDlgItemText(IDC_EDIT_FOLDER, m_productFolder);
}

void CDirectoryPage::OnBack() {
  m_wentBack = TRUE;
  CWizardPage::OnBack();
}
