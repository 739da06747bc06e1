#pragma once
// The modeless "please wait" dialog shown while the discovery service starts
// or stops, and the selection page's list of discovered servers.
#include <afxwin.h>

namespace pushwiz {

// Posted by the wait dialog to its parent when the wait is over.
constexpr UINT kWaitDoneMessage = WM_USER + 18;
constexpr UINT kWaitDialogTemplate = 131;
constexpr UINT kWaitDialogText = 1025;
constexpr UINT kWaitTimerId = 2;
constexpr UINT kWaitTickMs = 1000;
// A service that has neither started nor stopped after two minutes will not
// any more; the wizard goes on as if it had.
constexpr UINT kWaitMaxTicks = 120;

// Nonzero when the wait is over.
typedef int (*WaitCompletionTest)();

// Creates itself modeless and shown; polls its test once a second and, when the
// test passes or the bound is reached, posts kWaitDoneMessage to its parent and
// destroys itself (the object deletes itself with its window).
class CWaitDialog : public CDialog {
 public:
  CWaitDialog(UINT stringId, CWnd* pParent, WaitCompletionTest test, UINT maxTicks = kWaitMaxTicks);

  // False when the window could not be made; the object is then deleted
  // by the caller.
  BOOL IsCreated() const { return m_hWnd != NULL; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}  // Enter does nothing: the dialog has no buttons
  void OnCancel() override {}
  void PostNcDestroy() override;

  afx_msg void OnTimer(UINT nIDEvent);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  DECLARE_MESSAGE_MAP()

 private:
  UINT m_nStringId;
  HCURSOR m_hWaitCursor;
  WaitCompletionTest m_pTest;
  UINT m_nTicks;
  UINT m_nMaxTicks;
  HWND m_hNotify;
};

// Puts the discovered push targets into the list box, replacing what it
// offered. The number of computers in the discovery table, 0 when discovery
// is not used or its table cannot be read (the list is then left as it was).
int FillFromDiscovery(CListBox* pList, HMODULE loader, BOOL usesDiscovery);

}  // namespace pushwiz
