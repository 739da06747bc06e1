// The wait dialog and the list of discovered servers.
#include "discovery/wait_dialog.h"

#include <string>
#include <vector>

#include "discovery/discovery_binding.h"

namespace pushwiz {

// Runs a modeless wait box that polls a completion test on a timer, posts one message to its
// parent's window when the wait ends, and then destroys itself. A separate helper fills a list box
// with discovered names. The dialog must be created with new, since PostNcDestroy ends in delete
// this.
BEGIN_MESSAGE_MAP(CWaitDialog, CDialog)
  ON_WM_TIMER()
  ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CWaitDialog::CWaitDialog(UINT stringId, CWnd* pParent, WaitCompletionTest test, UINT maxTicks)
    : m_nStringId(stringId),
      m_hWaitCursor(NULL),
      m_pTest(test),
      m_nTicks(0),
      m_nMaxTicks(maxTicks),
      m_hNotify(pParent != NULL ? pParent->GetSafeHwnd() : NULL) {
  m_hWaitCursor = ::LoadCursor(NULL, IDC_WAIT);
  if (Create(kWaitDialogTemplate, pParent)) ShowWindow(SW_SHOW);
}

BOOL CWaitDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CString text;
  if (m_nStringId != 0) text.LoadString(m_nStringId);
  if (!text.IsEmpty()) SetDlgItemText(kWaitDialogText, text);
  CenterWindow();
  SetTimer(kWaitTimerId, kWaitTickMs, NULL);
  return TRUE;
}

void CWaitDialog::OnTimer(UINT nIDEvent) {
  if (nIDEvent != kWaitTimerId) return;
  ++m_nTicks;
  // A null test ends the wait at the first tick. Otherwise it lasts until the test passes or the
  // limit is reached: with m_nMaxTicks 3, the third tick ends it even if the test still fails.
  if (m_pTest != NULL && !m_pTest() && m_nTicks < m_nMaxTicks) return;
  KillTimer(kWaitTimerId);
  // The parent may be gone already; post only to a window that still exists.
  if (m_hNotify != NULL && ::IsWindow(m_hNotify)) ::PostMessage(m_hNotify, kWaitDoneMessage, 0, 0);
  DestroyWindow();  // deletes this
}

BOOL CWaitDialog::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(m_hWaitCursor);
  return TRUE;
}

void CWaitDialog::PostNcDestroy() { delete this; }

int FillFromDiscovery(CListBox* pList, HMODULE loader, BOOL usesDiscovery) {
  if (!usesDiscovery || pList == NULL) return 0;
  std::vector<std::string> names;
  int count = 0;
  // A failed enumeration returns before ResetContent, so the list keeps its old entries.
  if (!EnumerateDiscoveredTargets(DiscoveryLoader(loader), &names, &count)) return 0;
  pList->ResetContent();
  for (const std::string& name : names) pList->AddString(name.c_str());
  return count;
}

}  // namespace pushwiz
