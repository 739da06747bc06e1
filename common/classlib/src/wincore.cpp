// CWnd: handle maps, creation hook, window procedure, message maps and
// reflection. CCmdTarget, CCmdUI, CWaitCursor.
#include "afxwin.h"
#include "wincore_state.h"

#include <map>

// ----- per-module and per-thread state

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace classlib {

// __ImageBase is the linker's symbol for the start of the module this code is linked into, and
// GetModuleHandleA(NULL) gives the program file. They differ exactly when this code sits in a DLL.
BOOL IsDllModule() { return (HMODULE)&__ImageBase != ::GetModuleHandleA(NULL); }

ModuleState& Module() {
  // Never destroyed: windows may still get messages while the module's
  // static objects are being torn down.
  static ModuleState* s_state = new ModuleState();
  return *s_state;
}

// Holds what belongs to one thread: the message being handled, the object waiting for its window,
// the stack of windows under creation and the temporary wrappers. Each thread reaches only its own
// copy through this function, so its fields are used without the lock that ModuleState needs.
ThreadState& Thread() {
  static thread_local ThreadState* t_state = NULL;
  if (t_state == NULL) t_state = new ThreadState();  // lives as long as the thread
  return *t_state;
}

// Registering the same name gives the same number in every module of the session, which lets
// separately linked copies of this code talk to each other. The call gives 0 on failure, and 0 is
// also WM_NULL, so users of the number test for zero.
UINT PreTranslateMsg() {
  static UINT s_msg = ::RegisterWindowMessageA(CLASSLIB_PRETRANSLATE_MESSAGE_NAME);
  return s_msg;
}

}  // namespace classlib

using classlib::Module;
using classlib::Thread;

// The pointer refers to the thread's one slot, whose contents are replaced and put back around
// each nested message. Copy the MSG if it must outlast the current handler.
const MSG* AFXAPI AfxGetCurrentMessage() { return &Thread().msgCur; }

// ----- CCmdTarget

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
  // This is the root of the chain. It has only the end marker, and its NULL base map is what stops
  // the loops that climb from map to map.
  static const AFX_MSGMAP_ENTRY _messageEntries[] = {{0, 0, 0, 0, AfxSig_end, (AFX_PMSG)0}};
  static const AFX_MSGMAP messageMap = {NULL, &_messageEntries[0]};
  return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Returns the first entry that matches, so the order within a map matters when ID ranges overlap.
// The range includes both ends: an entry from 100 to 110 accepts 100, 105 and 110. The table must
// finish with an AfxSig_end entry, since nothing else bounds the loop.
const AFX_MSGMAP_ENTRY* PASCAL CCmdTarget::FindEntry(const AFX_MSGMAP_ENTRY* lpEntry, UINT nMsg, UINT nCode, UINT nID) {
  for (; lpEntry->nSig != AfxSig_end; lpEntry++) {
    if (lpEntry->nMessage == nMsg && lpEntry->nCode == nCode && nID >= lpEntry->nID && nID <= lpEntry->nLastID)
      return lpEntry;
  }
  return NULL;
}

// A map entry stores its handler as a plain AFX_PMSG. The dispatchers write it to pfn and read it
// back through the member that nSig selects, which restores the real parameter list. The signature
// in the entry must therefore agree with the handler's declaration; a new signature needs a member
// here and a case in the switch that dispatches it.
union MessageMapFunctions {
  AFX_PMSG pfn;
  void (CCmdTarget::*pfn_v_v)();
  BOOL (CCmdTarget::*pfn_b_v)();
  int (CCmdTarget::*pfn_i_v)();
  UINT (CCmdTarget::*pfn_u_v)();
  HANDLE (CCmdTarget::*pfn_h_v)();
  LRESULT (CCmdTarget::*pfn_l_wl)(WPARAM, LPARAM);
  int (CCmdTarget::*pfn_i_s)(LPCREATESTRUCT);
  BOOL (CCmdTarget::*pfn_b_s)(LPCREATESTRUCT);
  BOOL (CCmdTarget::*pfn_b_D)(CDC*);
  void (CCmdTarget::*pfn_v_u)(UINT);
  void (CCmdTarget::*pfn_v_b)(BOOL);
  void (CCmdTarget::*pfn_v_uii)(UINT, int, int);
  void (CCmdTarget::*pfn_v_ii)(int, int);
  void (CCmdTarget::*pfn_v_up)(UINT, CPoint);
  void (CCmdTarget::*pfn_v_uuu)(UINT, UINT, UINT);
  void (CCmdTarget::*pfn_v_W)(CWnd*);
  HBRUSH (CCmdTarget::*pfn_h_DWu)(CDC*, CWnd*, UINT);
  HBRUSH (CCmdTarget::*pfn_h_Du)(CDC*, UINT);
  void (CCmdTarget::*pfn_v_iDRAW)(int, LPDRAWITEMSTRUCT);
  void (CCmdTarget::*pfn_v_iMEAS)(int, LPMEASUREITEMSTRUCT);
  int (CCmdTarget::*pfn_i_iCOMP)(int, LPCOMPAREITEMSTRUCT);
  void (CCmdTarget::*pfn_v_iDEL)(int, LPDELETEITEMSTRUCT);
  BOOL (CCmdTarget::*pfn_b_Wuu)(CWnd*, UINT, UINT);
  void (CCmdTarget::*pfn_v_uuS)(UINT, UINT, CScrollBar*);
  void (CCmdTarget::*pfn_v_bu)(BOOL, UINT);
  void (CCmdTarget::*pfn_v_uWb)(UINT, CWnd*, BOOL);
  void (CCmdTarget::*pfn_v_ul)(UINT, LPARAM);
  UINT (CCmdTarget::*pfn_u_p)(CPoint);
  void (CCmdTarget::*pfn_v_Wp)(CWnd*, CPoint);
  BOOL (CCmdTarget::*pfn_b_HELPINFO)(HELPINFO*);
  void (CCmdTarget::*pfn_v_Mub)(CMenu*, UINT, BOOL);
  void (CCmdTarget::*pfn_v_s)(LPCTSTR);
  void (CCmdTarget::*pfn_v_h)(HDROP);
  void (CCmdTarget::*pfn_v_MINMAX)(MINMAXINFO*);
  int (CCmdTarget::*pfn_i_uWu)(UINT, CListBox*, UINT);
  void (CCmdTarget::*pfn_v_pos)(WINDOWPOS*);
  void (CCmdTarget::*pfn_cmd_range)(UINT);
  void (CCmdTarget::*pfn_cmd_ui)(CCmdUI*);
  void (CCmdTarget::*pfn_notify)(NMHDR*, LRESULT*);
  BOOL (CCmdTarget::*pfn_notify_b)(NMHDR*, LRESULT*);
  void (CCmdTarget::*pfn_notify_range)(UINT, NMHDR*, LRESULT*);
};

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void*) {
  // nCode is the notification code (0 for menus and accelerators),
  // (UINT)-1 for command UI updates with pExtra the CCmdUI.
  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != NULL; pMap = pMap->pBaseMap) {
    const AFX_MSGMAP_ENTRY* lpEntry = FindEntry(pMap->lpEntries, WM_COMMAND, (UINT)nCode, nID);
    // Moves on to the base class map. The search starts at the most derived class, so an entry
    // there hides one for the same command further up.
    if (lpEntry == NULL) continue;
    MessageMapFunctions mmf;
    mmf.pfn = lpEntry->pfn;
    switch (lpEntry->nSig) {
      case AfxSig_cmd_v: (this->*mmf.pfn_v_v)(); return TRUE;
      case AfxSig_cmd_range: (this->*mmf.pfn_cmd_range)(nID); return TRUE;
      case AfxSig_cmd_ui:
        // An update request counts as handled even if no CCmdUI came with it; only the handler
        // call is left out.
        if (pExtra != NULL) (this->*mmf.pfn_cmd_ui)((CCmdUI*)pExtra);
        return TRUE;
      // An entry with an unexpected signature ends the search, and base class maps are not tried
      // after it.
      default: return FALSE;
    }
  }
  return FALSE;
}

// The previous cursor is kept in the thread state and not in the object, so EndWaitCursor may be
// called through a different command target on the same thread.
void CCmdTarget::BeginWaitCursor() { Thread().hCursorWaitSaved = ::SetCursor(::LoadCursorA(NULL, IDC_WAIT)); }
void CCmdTarget::EndWaitCursor() { ::SetCursor(Thread().hCursorWaitSaved ? Thread().hCursorWaitSaved : ::LoadCursorA(NULL, IDC_ARROW)); }
void CCmdTarget::RestoreWaitCursor() { ::SetCursor(::LoadCursorA(NULL, IDC_WAIT)); }

// A menu takes precedence over a control. m_nIndex is the item's position in the menu, not its
// command ID, hence MF_BYPOSITION in all three methods.
void CCmdUI::Enable(BOOL bOn) {
  if (m_pMenu != NULL) m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (bOn ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
  else if (m_pOther != NULL) m_pOther->EnableWindow(bOn);
}
void CCmdUI::SetCheck(int nCheck) {
  if (m_pMenu != NULL) m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (nCheck ? MF_CHECKED : MF_UNCHECKED));
  else if (m_pOther != NULL) m_pOther->SendMessage(BM_SETCHECK, nCheck);
}
void CCmdUI::SetText(LPCTSTR lpszText) {
  // ModifyMenu replaces the item as a whole, so m_nID is passed again; otherwise the item would
  // lose its command ID along with the old text.
  if (m_pMenu != NULL) m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING, m_nID, lpszText);
  else if (m_pOther != NULL) m_pOther->SetWindowText(lpszText);
}

// The cursor to restore is kept in the object, so nested scopes unwind in reverse order, each
// putting back what it found.
CWaitCursor::CWaitCursor() : m_hOld(::SetCursor(::LoadCursorA(NULL, IDC_WAIT))) {}
CWaitCursor::~CWaitCursor() { ::SetCursor(m_hOld != NULL ? m_hOld : ::LoadCursorA(NULL, IDC_ARROW)); }
void CWaitCursor::Restore() { ::SetCursor(::LoadCursorA(NULL, IDC_WAIT)); }

// ----- handle maps

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

const CWnd CWnd::wndTop;
const CWnd CWnd::wndBottom;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

// These objects are recognised by their own address, as they have no other mark. wndTop needs no
// branch because HWND_TOP is the null handle that m_hWnd already holds.
CWnd::CWnd() : m_hWnd(NULL), m_pfnSuper(NULL), m_nFlags(0), m_bIsTemporary(FALSE), m_nModalResult(-1) {
  // The special insert-after values are the constant handles themselves.
  if (this == &wndBottom) m_hWnd = HWND_BOTTOM;
  else if (this == &wndTopMost) m_hWnd = HWND_TOPMOST;
  else if (this == &wndNoTopMost) m_hWnd = HWND_NOTOPMOST;
}

CWnd::~CWnd() {
  // Temporary wrappers do not own their window, and the four constants hold no real window at all,
  // so none of them may destroy or detach anything here.
  if (m_hWnd != NULL && !m_bIsTemporary && this != &wndTop && this != &wndBottom && this != &wndTopMost &&
      this != &wndNoTopMost) {
    // The window is destroyed only if the map still names this object as its owner. During this
    // call the object is already reduced to a CWnd: virtual calls reach CWnd's versions, and
    // overrides in derived classes no longer run. A class that needs its own handlers at
    // destruction must call DestroyWindow earlier.
    if (FromHandlePermanent(m_hWnd) == this) {
      DestroyWindow();
    }
    if (m_hWnd != NULL) Detach();
  }
}

// Pure look-up that never makes a wrapper. The map belongs to the module, so an object attached on
// another thread is found too. The lock covers the search only and does not keep the object alive
// after the return.
CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
  if (hWnd == NULL) return NULL;
  classlib::ModuleState& m = Module();
  classlib::Lock lock(m.cs);
  std::map<HWND, CWnd*>::iterator it = m.permanent.find(hWnd);
  return it == m.permanent.end() ? NULL : it->second;
}

// Returns the owning object if there is one, otherwise a temporary wrapper cached for this thread.
// Such a wrapper is deleted by DeleteTempMap, or by Attach when a real object takes over the
// window, so the pointer must not be stored beyond the current message.
CWnd* PASCAL CWnd::FromHandle(HWND hWnd) {
  if (hWnd == NULL) return NULL;
  CWnd* pWnd = FromHandlePermanent(hWnd);
  if (pWnd != NULL) return pWnd;
  std::map<HWND, CWnd*>& temp = Thread().tempWnd;
  std::map<HWND, CWnd*>::iterator it = temp.find(hWnd);
  if (it != temp.end()) return it->second;
  pWnd = new CWnd;
  pWnd->m_hWnd = hWnd;
  pWnd->m_bIsTemporary = TRUE;
  temp[hWnd] = pWnd;
  return pWnd;
}

void PASCAL CWnd::DeleteTempMap() {
  std::map<HWND, CWnd*> temp;
  // Swapping first leaves the thread with an empty map before the first wrapper is deleted, so the
  // loop runs over entries that no other code can reach.
  temp.swap(Thread().tempWnd);
  for (std::map<HWND, CWnd*>::iterator it = temp.begin(); it != temp.end(); ++it) {
    // With the handle cleared the destructor leaves the window alone; only the wrapper goes away.
    it->second->m_hWnd = NULL;
    delete it->second;
  }
}

// Makes this object the permanent owner of the handle. An earlier entry for the same handle is
// replaced, but the object it named keeps its m_hWnd; the checks in Detach and the destructor
// against the map entry exist for that case.
BOOL CWnd::Attach(HWND hWndNew) {
  if (hWndNew == NULL) return FALSE;
  classlib::ModuleState& m = Module();
  {
    classlib::Lock lock(m.cs);
    m.permanent[hWndNew] = this;
  }
  m_hWnd = hWndNew;
  // A temporary wrapper of the same window is now stale.
  std::map<HWND, CWnd*>& temp = Thread().tempWnd;
  // Only the calling thread's temporary map can be cleaned here, since those maps are per thread.
  std::map<HWND, CWnd*>::iterator it = temp.find(hWndNew);
  if (it != temp.end()) {
    it->second->m_hWnd = NULL;
    delete it->second;
    temp.erase(it);
  }
  CWinThread* pThread = AfxGetThread();
  if (pThread != NULL && pThread->m_pMainWnd == this) classlib::PublishMainWindow(hWndNew);
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  if (hWnd != NULL) {
    classlib::ModuleState& m = Module();
    classlib::Lock lock(m.cs);
    std::map<HWND, CWnd*>::iterator it = m.permanent.find(hWnd);
    // The entry is removed only if it still points here. If another object has attached to the
    // same window in the meantime, its entry must survive.
    if (it != m.permanent.end() && it->second == this) m.permanent.erase(it);
  }
  m_hWnd = NULL;
  return hWnd;
}

WNDPROC* CWnd::GetSuperWndProcAddr() { return &m_pfnSuper; }

// Attach comes before the procedure is replaced because AfxWndProc finds its object through the
// permanent map. In the other order, messages arriving in between would go to DefWindowProcA and
// miss the control's own procedure.
BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (!Attach(hWnd)) return FALSE;
  PreSubclassWindow();
  WNDPROC oldWndProc = (WNDPROC)::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, (LONG_PTR)&CWnd::AfxWndProc);
  // A window that already runs AfxWndProc must not record it as its super procedure, or
  // CallWindowProcFor would call back into AfxWndProc without end.
  if (oldWndProc != &CWnd::AfxWndProc) m_pfnSuper = oldWndProc;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  HWND hWndControl = ::GetDlgItem(pParent->GetSafeHwnd(), (int)nID);
  if (hWndControl != NULL) return SubclassWindow(hWndControl);
  return FALSE;
}

HWND CWnd::UnsubclassWindow() {
  // The former procedure goes back before Detach, which clears m_hWnd, and while the object can
  // still be found for messages sent meanwhile.
  if (m_pfnSuper != NULL) {
    ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_pfnSuper);
    m_pfnSuper = NULL;
  }
  return Detach();
}

void CWnd::PreSubclassWindow() {}

// ----- creation

namespace {

// The system calls this while CreateWindowExA is running, before the new window gets its first
// message. Connecting the object at this point lets it see creation messages such as WM_NCCREATE,
// which would be missed if it were attached after the call returned.
LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  classlib::ThreadState& t = Thread();
  if (code == HCBT_CREATEWND && t.pWndInit != NULL) {
    HWND hWnd = (HWND)wParam;
    CWnd* pWndInit = t.pWndInit;
    // Cleared before anything else runs, so that a further window created from PreSubclassWindow
    // or a creation handler is not tied to this same object. The NULL also tells
    // AfxUnhookWindowCreate that the object found its window.
    t.pWndInit = NULL;
    pWndInit->Attach(hWnd);
    pWndInit->PreSubclassWindow();
    WNDPROC oldWndProc = (WNDPROC)::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, (LONG_PTR)&CWnd::AfxWndProc);
    if (oldWndProc != &CWnd::AfxWndProc) pWndInit->m_pfnSuper = oldWndProc;
  }
  return ::CallNextHookEx(t.hHookCbt, code, wParam, lParam);
}

}  // namespace

void AFXAPI AfxHookWindowCreate(CWnd* pWnd) {
  classlib::ThreadState& t = Thread();
  // One hook serves nested creations. A parent raises the depth to 1 and installs it; a child
  // created in the parent's handler raises it to 2 and reuses it. It comes off when the count is
  // back at 0. Each call must be paired with AfxUnhookWindowCreate on the same thread.
  if (t.nHookDepth++ == 0) t.hHookCbt = ::SetWindowsHookExA(WH_CBT, CbtFilterHook, NULL, ::GetCurrentThreadId());
  t.pWndInit = pWnd;
}

BOOL AFXAPI AfxUnhookWindowCreate() {
  classlib::ThreadState& t = Thread();
  if (t.nHookDepth > 0 && --t.nHookDepth == 0 && t.hHookCbt != NULL) {
    ::UnhookWindowsHookEx(t.hHookCbt);
    t.hHookCbt = NULL;
  }
  // The hook clears pWndInit when it attaches the object. Finding it still set means creation
  // failed before that point.
  if (t.pWndInit != NULL) {
    t.pWndInit = NULL;
    return FALSE;  // the window was never created
  }
  return TRUE;
}

// Overrides may change any field of cs, and CreateEx uses the changed values. Returning FALSE
// cancels the creation.
BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (cs.lpszClass == NULL) {
    // A class brush may be given as a system colour index plus one, so that index 0 can be told
    // apart from no brush.
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(NULL, IDC_ARROW), (HBRUSH)(COLOR_WINDOW + 1));
  }
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  CREATESTRUCT cs;
  cs.dwExStyle = dwExStyle;
  cs.lpszClass = lpszClassName;
  cs.lpszName = lpszWindowName;
  cs.style = dwStyle;
  cs.x = x;
  cs.y = y;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.hwndParent = hWndParent;
  cs.hMenu = nIDorHMenu;
  cs.hInstance = AfxGetInstanceHandle();
  cs.lpCreateParams = lpParam;
  // PostNcDestroy also runs when creation is refused, so an object that deletes itself there is
  // freed on this path too. The caller of such an object must not use it after FALSE.
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  classlib::ThreadState& t = Thread();
  // OnMeasureItem searches this list for controls that are still being created. Nested creations
  // finish in reverse order, so taking off the last entry removes the right one.
  t.creating.push_back(this);
  AfxHookWindowCreate(this);
  HWND hWnd = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y, cs.cx, cs.cy,
                                cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // From here on only locals are used until the hook result is known, because a failed creation
  // may already have destroyed the window and deleted this object.
  t.creating.pop_back();
  // If the hook did attach the object and creation failed later, WM_NCDESTROY has already led to
  // PostNcDestroy, and it must not run twice.
  if (!AfxUnhookWindowCreate()) PostNcDestroy();  // never attached: let it clean up
  return hWnd != NULL;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  // Edges become a size: left 10 and right 110 give a width of 100. For a child window the menu
  // argument of CreateWindowExA carries the control ID, which explains the cast of nID.
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pParentWnd->GetSafeHwnd(), (HMENU)(UINT_PTR)nID, lpParam);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void*) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, NULL);
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == NULL) return FALSE;
  // Looked up before the call, since afterwards this object may no longer exist and its members
  // could not be read.
  CWnd* pWnd = FromHandlePermanent(m_hWnd);
  BOOL bResult = ::DestroyWindow(m_hWnd);
  // A permanent object may be gone now (PostNcDestroy): touch nothing.
  if (pWnd == NULL) Detach();
  return bResult;
}

void CWnd::PostNcDestroy() {}

LPCTSTR AFXAPI AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
  classlib::ModuleState& m = Module();
  HINSTANCE hInst = AfxGetInstanceHandle();
  char name[96];
  // The name is built from all the arguments, so equal requests produce the same name and share
  // one class, while any difference produces a new one.
  snprintf(name, sizeof name, "Classlib:%p:%x:%p:%p:%p", (void*)hInst, nClassStyle, (void*)hCursor,
           (void*)hbrBackground, (void*)hIcon);
  // Held from the search to the AddTail, so two threads asking for the same class cannot both find
  // it absent and both try to register it.
  classlib::Lock lock(m.cs);
  for (POSITION pos = m.classNames.GetHeadPosition(); pos != NULL;) {
    CString& s = m.classNames.GetNext(pos);
    if (s == name) return s;
  }
  WNDCLASSA wc = {};
  if (!::GetClassInfoA(hInst, name, &wc)) {
    wc.style = nClassStyle;
    // The class starts with the plain system procedure. AfxWndProc is put in for each window by
    // the creation hook, which then keeps this one as m_pfnSuper.
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = hInst;
    wc.hIcon = hIcon;
    wc.hCursor = hCursor;
    wc.hbrBackground = hbrBackground;
    wc.lpszClassName = name;
    if (!::RegisterClassA(&wc)) AfxThrowResourceException();
  }
  POSITION pos = m.classNames.AddTail(name);
  // The name array is local to this call, so the caller gets the string held in the module's list
  // instead.
  return m.classNames.GetAt(pos);
}

// ----- the window procedure

LRESULT CALLBACK CWnd::AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  CWnd* pWnd = FromHandlePermanent(hWnd);
  // Reached when no object owns the window, for instance for messages that arrive after Detach.
  if (pWnd == NULL) return ::DefWindowProcA(hWnd, nMsg, wParam, lParam);
  // Another module asks whether this window wants to filter a queued message; lParam points to
  // that MSG. AfxPreTranslateMessage is the sending side. The test against 0 keeps WM_NULL out
  // when the registration failed.
  if (nMsg == classlib::PreTranslateMsg() && nMsg != 0) {
    return pWnd->PreTranslateMessage((MSG*)lParam);
  }
  classlib::ThreadState& t = Thread();
  // Handlers often send further messages, which come back through here. Saving the outer message
  // and restoring it at the end keeps Default and the reflection code working on the right one
  // after a nested call returns.
  MSG oldMsg = t.msgCur;
  t.msgCur.hwnd = hWnd;
  t.msgCur.message = nMsg;
  t.msgCur.wParam = wParam;
  t.msgCur.lParam = lParam;
  LRESULT lResult = 0;
  // No exception may leave through the system's frames.
  try {
    lResult = pWnd->WindowProc(nMsg, wParam, lParam);
  } catch (CException* e) {
    CWinThread* pThread = AfxGetThread();
    // The thread object decides what the failed message returns; without one the result is 0. The
    // exception object is deleted here once it has been dealt with.
    lResult = pThread != NULL ? pThread->ProcessWndProcException(e, &t.msgCur) : 0;
    e->Delete();
  }
  // Uses the thread state and locals only, because the handler may have deleted pWnd.
  t.msgCur = oldMsg;
  return lResult;
}

LRESULT CWnd::CallWindowProcFor(UINT nMsg, WPARAM wParam, LPARAM lParam) {
  // m_pfnSuper is the procedure that was in place before AfxWndProc took over, such as that of a
  // system control. Calling it is what keeps a subclassed control behaving like itself.
  if (m_pfnSuper != NULL) return ::CallWindowProcA(m_pfnSuper, m_hWnd, nMsg, wParam, lParam);
  return ::DefWindowProcA(m_hWnd, nMsg, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) { return CallWindowProcFor(nMsg, wParam, lParam); }

// Passes on the message as it was received, taken from the thread state. Values a handler changed
// in its own parameters have no effect; to forward different ones, call DefWindowProc. It makes
// sense only while a message is being handled.
LRESULT CWnd::Default() {
  const MSG& m = Thread().msgCur;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT lResult = 0;
  if (!OnWndMsg(message, wParam, lParam, &lResult)) lResult = DefWindowProc(message, wParam, lParam);
  return lResult;
}

// Returns TRUE if a handler dealt with the message, with its result in *pResult. On FALSE the
// result is left alone and WindowProc goes on to the default procedure.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT lResult = 0;
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) {
      *pResult = 1;
      return TRUE;
    }
    return FALSE;
  }
  if (message == WM_NOTIFY) {
    NMHDR* pNMHDR = (NMHDR*)lParam;
    // OnNotify reads the header without checking it, so the null header is turned away here.
    if (pNMHDR != NULL && pNMHDR->hwndFrom != NULL && OnNotify(wParam, lParam, &lResult)) {
      *pResult = lResult;
      return TRUE;
    }
    return FALSE;
  }
  UINT nCtlType = 0;
  // The colour messages form one consecutive range and share one handler. The distance from the
  // first becomes the control type: WM_CTLCOLORSTATIC is 6 above WM_CTLCOLORMSGBOX, so the type is
  // 6. Only the local variable changes; the thread state keeps the original number, which Default
  // and reflection need.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    nCtlType = message - WM_CTLCOLORMSGBOX;
    message = WM_CTLCOLOR;
  }

  const AFX_MSGMAP_ENTRY* lpEntry = NULL;
  // Climbs from the most derived map and stops at the first hit, so a derived handler replaces the
  // one of its base class unless it calls it itself.
  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != NULL && lpEntry == NULL; pMap = pMap->pBaseMap) {
    for (const AFX_MSGMAP_ENTRY* p = pMap->lpEntries; p->nSig != AfxSig_end; p++) {
      // Numbers from 0xC000 up are registered messages, known only at run time. Their entries
      // carry the fixed value 0xC000, and nLastID holds the address of the variable with the real
      // number, so that variable is read at each comparison.
      if (message < 0xC000) {
        // Requiring a zero code and ID keeps entries meant for commands, notifications and
        // particular controls from matching as plain messages.
        if (p->nMessage == message && p->nCode == 0 && p->nID == 0) {
          lpEntry = p;
          break;
        }
      } else if (p->nMessage == 0xC000 && *(UINT*)(UINT_PTR)p->nLastID == message) {
        lpEntry = p;
        break;
      }
    }
  }
  if (lpEntry == NULL) return FALSE;

  MessageMapFunctions mmf;
  mmf.pfn = lpEntry->pfn;
  // The handler pointers in the union are typed as members of CCmdTarget, so the call goes through
  // a pointer of that type.
  CCmdTarget* pTarget = this;
  // Nothing below may touch this object after the handler: it may be gone.
  switch (lpEntry->nSig) {
    case AfxSig_v_v: (pTarget->*mmf.pfn_v_v)(); break;
    case AfxSig_b_v: lResult = (pTarget->*mmf.pfn_b_v)(); break;
    case AfxSig_i_v: lResult = (pTarget->*mmf.pfn_i_v)(); break;
    case AfxSig_u_v: lResult = (pTarget->*mmf.pfn_u_v)(); break;
    case AfxSig_h_v: lResult = (LRESULT)(pTarget->*mmf.pfn_h_v)(); break;
    case AfxSig_l_wl: lResult = (pTarget->*mmf.pfn_l_wl)(wParam, lParam); break;
    case AfxSig_i_s: lResult = (pTarget->*mmf.pfn_i_s)((LPCREATESTRUCT)lParam); break;
    case AfxSig_b_s: lResult = (pTarget->*mmf.pfn_b_s)((LPCREATESTRUCT)lParam); break;
    case AfxSig_b_D: lResult = (pTarget->*mmf.pfn_b_D)(CDC::FromHandle((HDC)wParam)); break;
    case AfxSig_v_u: (pTarget->*mmf.pfn_v_u)((UINT)wParam); break;
    case AfxSig_v_b: (pTarget->*mmf.pfn_v_b)((BOOL)wParam); break;
    // The casts to short keep the sign. On a monitor to the left of the primary one, x = -5
    // arrives as 0xFFFB; without the cast it would be read as 65531.
    case AfxSig_v_uii: (pTarget->*mmf.pfn_v_uii)((UINT)wParam, (short)LOWORD(lParam), (short)HIWORD(lParam)); break;
    case AfxSig_v_ii: (pTarget->*mmf.pfn_v_ii)((short)LOWORD(lParam), (short)HIWORD(lParam)); break;
    case AfxSig_v_up: (pTarget->*mmf.pfn_v_up)((UINT)wParam, CPoint((short)LOWORD(lParam), (short)HIWORD(lParam))); break;
    case AfxSig_v_uuu: (pTarget->*mmf.pfn_v_uuu)((UINT)wParam, LOWORD(lParam), HIWORD(lParam)); break;
    case AfxSig_v_W: (pTarget->*mmf.pfn_v_W)(CWnd::FromHandle((HWND)wParam)); break;
    case AfxSig_h_DWu:
      lResult = (LRESULT)(pTarget->*mmf.pfn_h_DWu)(CDC::FromHandle((HDC)wParam), CWnd::FromHandle((HWND)lParam), nCtlType);
      break;
    // The handler returns nothing, but these owner-draw messages expect TRUE once they have been
    // processed.
    case AfxSig_v_iDRAW: (pTarget->*mmf.pfn_v_iDRAW)((int)wParam, (LPDRAWITEMSTRUCT)lParam); lResult = TRUE; break;
    case AfxSig_v_iMEAS: (pTarget->*mmf.pfn_v_iMEAS)((int)wParam, (LPMEASUREITEMSTRUCT)lParam); lResult = TRUE; break;
    case AfxSig_i_iCOMP: lResult = (pTarget->*mmf.pfn_i_iCOMP)((int)wParam, (LPCOMPAREITEMSTRUCT)lParam); break;
    case AfxSig_v_iDEL: (pTarget->*mmf.pfn_v_iDEL)((int)wParam, (LPDELETEITEMSTRUCT)lParam); lResult = TRUE; break;
    case AfxSig_b_Wuu:
      lResult = (pTarget->*mmf.pfn_b_Wuu)(CWnd::FromHandle((HWND)wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case AfxSig_v_uuS:
      (pTarget->*mmf.pfn_v_uuS)(LOWORD(wParam), HIWORD(wParam), (CScrollBar*)CWnd::FromHandle((HWND)lParam));
      break;
    case AfxSig_v_MINMAX: (pTarget->*mmf.pfn_v_MINMAX)((MINMAXINFO*)lParam); break;
    case AfxSig_v_bu: (pTarget->*mmf.pfn_v_bu)((BOOL)wParam, (UINT)lParam); break;
    case AfxSig_v_uWb:
      (pTarget->*mmf.pfn_v_uWb)(LOWORD(wParam), CWnd::FromHandle((HWND)lParam), (BOOL)HIWORD(wParam));
      break;
    case AfxSig_v_ul: (pTarget->*mmf.pfn_v_ul)((UINT)wParam, lParam); break;
    case AfxSig_u_p: lResult = (pTarget->*mmf.pfn_u_p)(CPoint((short)LOWORD(lParam), (short)HIWORD(lParam))); break;
    case AfxSig_v_Wp:
      (pTarget->*mmf.pfn_v_Wp)(CWnd::FromHandle((HWND)wParam), CPoint((short)LOWORD(lParam), (short)HIWORD(lParam)));
      break;
    case AfxSig_b_HELPINFO: lResult = (pTarget->*mmf.pfn_b_HELPINFO)((HELPINFO*)lParam); break;
    case AfxSig_v_Mub:
      (pTarget->*mmf.pfn_v_Mub)(CMenu::FromHandle((HMENU)wParam), LOWORD(lParam), (BOOL)HIWORD(lParam));
      break;
    case AfxSig_v_s: (pTarget->*mmf.pfn_v_s)((LPCTSTR)lParam); break;
    case AfxSig_v_h: (pTarget->*mmf.pfn_v_h)((HDROP)wParam); break;
    case AfxSig_i_uWu:
      lResult = (pTarget->*mmf.pfn_i_uWu)(LOWORD(wParam), (CListBox*)CWnd::FromHandle((HWND)lParam), HIWORD(wParam));
      break;
    case AfxSig_v_pos: (pTarget->*mmf.pfn_v_pos)((WINDOWPOS*)lParam); break;
    // An unknown signature is reported as not handled, so the message still gets its default
    // processing.
    default: return FALSE;
  }
  *pResult = lResult;
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT nID = LOWORD(wParam);
  HWND hWndCtrl = (HWND)lParam;
  int nCode = HIWORD(wParam);
  if (hWndCtrl == NULL) {
    // The high word is 0 for a menu and 1 for an accelerator. Both become 0, so a single map entry
    // serves the two.
    nCode = 0;  // a menu or an accelerator
  } else {
    // While data is being moved to or from the controls, their notifications are swallowed, so
    // that filling an edit box does not run the handler for a change by the user.
    if (Thread().hWndLockoutNotify == m_hWnd) return TRUE;  // during UpdateData
    // The control gets the first look (ON_CONTROL_REFLECT).
    if (ReflectLastMsg(hWndCtrl)) return TRUE;
  }
  return OnCmdMsg(nID, nCode, NULL, NULL);
}

BOOL CWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
  NMHDR* pNMHDR = (NMHDR*)lParam;
  HWND hWndCtrl = pNMHDR->hwndFrom;
  UINT nID = (UINT)pNMHDR->idFrom;
  int nCode = (int)pNMHDR->code;
  // The same lockout as in OnCommand; *pResult keeps the 0 that OnWndMsg put there.
  if (Thread().hWndLockoutNotify == m_hWnd) return TRUE;
  // The control is asked first; if its handler accepts the notification, the parent's own map is
  // not searched.
  if (ReflectLastMsg(hWndCtrl, pResult)) return TRUE;
  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != NULL; pMap = pMap->pBaseMap) {
    const AFX_MSGMAP_ENTRY* lpEntry = FindEntry(pMap->lpEntries, WM_NOTIFY, (UINT)nCode, nID);
    if (lpEntry == NULL) continue;
    MessageMapFunctions mmf;
    mmf.pfn = lpEntry->pfn;
    CCmdTarget* pTarget = this;
    if (lpEntry->nSig == AfxSig_notify) {
      (pTarget->*mmf.pfn_notify)(pNMHDR, pResult);
      return TRUE;
    }
    if (lpEntry->nSig == AfxSig_notify_range) {
      (pTarget->*mmf.pfn_notify_range)(nID, pNMHDR, pResult);
      return TRUE;
    }
    // This kind of handler decides for itself. Its FALSE sends the notification on to default
    // processing and also ends the search, so base class maps are not tried.
    if (lpEntry->nSig == AfxSig_notify_b) return (pTarget->*mmf.pfn_notify_b)(pNMHDR, pResult);
  }
  return FALSE;
}

BOOL PASCAL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult) {
  // Only permanent objects are asked. A temporary wrapper is a bare CWnd, which has no reflected
  // handlers of its own.
  CWnd* pWnd = FromHandlePermanent(hWndChild);
  if (pWnd == NULL) {
    // A control made by another module on the layer: not reflected.
    return FALSE;
  }
  return pWnd->SendChildNotifyLastMsg(pResult);
}

// Takes the message from the thread state, so it has to be called while the parent is still
// handling the message that concerns this child.
BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult) {
  const MSG& m = Thread().msgCur;
  return OnChildNotify(m.message, m.wParam, m.lParam, pResult);
}

// The point to override for messages that ReflectChildNotify turns down, such as WM_DRAWITEM and
// WM_MEASUREITEM.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  UINT nMsg = message;
  UINT nCode = 0;
  NMHDR* pNMHDR = NULL;
  UINT nCtlType = 0;
  if (message == WM_COMMAND) {
    nCode = HIWORD(wParam);
  } else if (message == WM_NOTIFY) {
    pNMHDR = (NMHDR*)lParam;
    nCode = pNMHDR->code;
  } else if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    nCtlType = message - WM_CTLCOLORMSGBOX;
    nMsg = WM_CTLCOLOR;
  } else {
    return FALSE;
  }
  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != NULL; pMap = pMap->pBaseMap) {
    // WM_REFLECT_BASE keeps reflected entries apart from those for the window's own messages: a
    // control may handle WM_CTLCOLOR as a parent and also its reflected form. The ID is 0 because
    // the control is looking in its own map and needs no ID to identify itself.
    const AFX_MSGMAP_ENTRY* lpEntry = FindEntry(pMap->lpEntries, nMsg + WM_REFLECT_BASE, nCode, 0);
    if (lpEntry == NULL) continue;
    MessageMapFunctions mmf;
    mmf.pfn = lpEntry->pfn;
    CCmdTarget* pTarget = this;
    switch (lpEntry->nSig) {
      case AfxSig_cmd_v: (pTarget->*mmf.pfn_v_v)(); return TRUE;
      case AfxSig_cmd_b: return (pTarget->*mmf.pfn_b_v)();
      case AfxSig_notify: {
        // Gives the handler somewhere to write when the caller wants no result, as it must always
        // get a valid pointer.
        LRESULT r = 0;
        (pTarget->*mmf.pfn_notify)(pNMHDR, pResult != NULL ? pResult : &r);
        return TRUE;
      }
      case AfxSig_notify_b: {
        LRESULT r = 0;
        return (pTarget->*mmf.pfn_notify_b)(pNMHDR, pResult != NULL ? pResult : &r);
      }
      case AfxSig_h_Du: {
        HBRUSH hbr = (pTarget->*mmf.pfn_h_Du)(CDC::FromHandle((HDC)wParam), nCtlType);
        // A null brush means the control does not want to choose the colour, so the parent goes on
        // as if nothing had been reflected.
        if (hbr == NULL) return FALSE;
        if (pResult != NULL) *pResult = (LRESULT)hbr;
        return TRUE;
      }
      default: return FALSE;
    }
  }
  return FALSE;
}

// The map of CWnd itself: the defaults that must run for every window.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_NCDESTROY()
  ON_WM_DRAWITEM()
  ON_WM_MEASUREITEM()
  ON_WM_COMPAREITEM()
  ON_WM_DELETEITEM()
  ON_WM_CTLCOLOR()
  ON_WM_VKEYTOITEM()
  ON_WM_CHARTOITEM()
END_MESSAGE_MAP()

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }
// May be called from any handler that runs inside RunModalLoop. The result is stored before the
// flag is cleared, and the loop notices the flag only after its current message. The posted
// WM_NULL makes sure there is one more message, as GetMessageA would otherwise keep waiting.
void CWnd::EndModalLoop(int nResult) {
  m_nModalResult = nResult;
  if (m_nFlags & WF_CONTINUEMODAL) {
    m_nFlags &= ~WF_CONTINUEMODAL;
    ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
  }
}

// Runs a message loop until EndModalLoop is called, the window disappears or the program quits.
// The flags and the result are read from this object at the end, so it must outlive the loop even
// if its window does not.
int CWnd::RunModalLoop(DWORD) {
  m_nFlags |= (WF_MODALLOOP | WF_CONTINUEMODAL);
  HWND hWnd = m_hWnd;
  MSG msg;
  while (ContinueModal()) {
    // GetMessageA returns 0 for WM_QUIT, which it has then removed from the queue. It is posted
    // again so that the outer loops end as well.
    if (!::GetMessageA(&msg, NULL, 0, 0)) {
      ::PostQuitMessage((int)msg.wParam);
      break;
    }
    if (!AfxPreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    // Uses the handle saved before the loop, because m_hWnd is NULL once the window has been
    // destroyed.
    if (!::IsWindow(hWnd)) break;
  }
  m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
  return m_nModalResult;
}

// Grows the client rectangle by the borders that the window's styles imply. FALSE means that no
// room is added for a menu bar.
void CWnd::CalcWindowRect(LPRECT lpClientRect, UINT) { ::AdjustWindowRectEx(lpClientRect, GetStyle(), FALSE, GetExStyle()); }

BOOL CWnd::ExecuteDlgInit(LPCTSTR) { return TRUE; }
void CWnd::WinHelp(DWORD_PTR, UINT) {}

// ----- defaults of the handlers

int CWnd::OnCreate(LPCREATESTRUCT) { return (int)Default(); }
BOOL CWnd::OnNcCreate(LPCREATESTRUCT) { return (BOOL)Default(); }
void CWnd::OnDestroy() { Default(); }

void CWnd::OnNcDestroy() {
  CWinThread* pThread = AfxGetThread();
  if (pThread != NULL) {
    if (pThread->m_pMainWnd == this) {
      // The main window of a program ends its message loop.
      if (AfxGetApp() == pThread && !classlib::IsDllModule()) ::PostQuitMessage(0);
      // The thread must not keep pointers to an object that PostNcDestroy may delete in a moment;
      // the same holds for m_pActiveWnd.
      pThread->m_pMainWnd = NULL;
    }
    if (pThread->m_pActiveWnd == this) pThread->m_pActiveWnd = NULL;
  }
  // Has to run while the handle and m_pfnSuper are still set, since the original procedure frees
  // its own data on this message.
  Default();
  if (m_pfnSuper != NULL) {
    // Leave the dead window on its own procedure.
    m_pfnSuper = NULL;
  }
  // The map entry goes before PostNcDestroy, so that an object deleting itself there no longer has
  // a handle and its destructor does not try to destroy the window again.
  Detach();
  PostNcDestroy();  // may delete this
}

// These defaults ignore their parameters because Default forwards the original message from the
// thread state. An override that calls its base version thus gets the standard behaviour for the
// message as it arrived.
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return (BOOL)Default(); }
void CWnd::OnTimer(UINT) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT) {
  LRESULT lResult;
  // The control may supply its own brush. lResult is read only after the child has reported the
  // message as handled.
  if (pWnd != NULL && pWnd->SendChildNotifyLastMsg(&lResult)) return (HBRUSH)lResult;
  return (HBRUSH)Default();
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct) {
  // For a menu, hwndItem holds a menu handle and not a window, so there is no control to reflect
  // to.
  if (lpDrawItemStruct->CtlType != ODT_MENU && ReflectLastMsg(lpDrawItemStruct->hwndItem)) return;
  Default();
}

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
  if (lpMeasureItemStruct->CtlType != ODT_MENU) {
    // WM_MEASUREITEM carries only the control's ID and no window handle, so the control has to be
    // searched for. Only permanent objects are of use, as a temporary wrapper could not measure
    // anything.
    CWnd* pChild = GetDescendantWindow((int)lpMeasureItemStruct->CtlID, TRUE);
    if (pChild == NULL) {
      // Asked while the control is still inside CreateWindowEx.
      std::vector<CWnd*>& creating = Thread().creating;
      // Goes from the newest entry back, because the innermost creation is the one most likely to
      // be asking. m_hWnd is already set at this stage, as the creation hook attaches the object
      // before the window gets its messages.
      for (size_t i = creating.size(); i-- > 0;) {
        CWnd* p = creating[i];
        if (p->m_hWnd != NULL && ::GetParent(p->m_hWnd) == m_hWnd &&
            (UINT)::GetDlgCtrlID(p->m_hWnd) == lpMeasureItemStruct->CtlID) {
          pChild = p;
          break;
        }
      }
    }
    if (pChild != NULL && pChild->SendChildNotifyLastMsg()) return;
  }
  Default();
}

int CWnd::OnCompareItem(int, LPCOMPAREITEMSTRUCT lpCompareItemStruct) {
  LRESULT lResult;
  // The control's answer is the sort order itself, so it is passed back as the result, unlike the
  // drawing messages, where it is enough to know that the message was handled.
  if (ReflectLastMsg(lpCompareItemStruct->hwndItem, &lResult)) return (int)lResult;
  return (int)Default();
}

void CWnd::OnDeleteItem(int, LPDELETEITEMSTRUCT lpDeleteItemStruct) {
  if (ReflectLastMsg(lpDeleteItemStruct->hwndItem)) return;
  Default();
}

void CWnd::OnSysColorChange() { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return (BOOL)Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return (HCURSOR)Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
UINT CWnd::OnNcHitTest(CPoint) { return (UINT)Default(); }
UINT CWnd::OnGetDlgCode() { return (UINT)Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
BOOL CWnd::OnHelpInfo(HELPINFO*) { return (BOOL)Default(); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
BOOL CWnd::OnQueryNewPalette() { return (BOOL)Default(); }
void CWnd::OnPaletteChanged(CWnd*) { Default(); }
void CWnd::OnDropFiles(HDROP) { Default(); }
void CWnd::OnWinIniChange(LPCTSTR) { Default(); }

int CWnd::OnVKeyToItem(UINT, CListBox* pListBox, UINT) {
  LRESULT lResult;
  // The list box gets the key first, and its answer goes back to the system. The cast to CWnd
  // makes the call go through the base class, as the pointer may be a temporary CWnd wrapper.
  if (pListBox != NULL && ((CWnd*)pListBox)->SendChildNotifyLastMsg(&lResult)) return (int)lResult;
  return (int)Default();
}

int CWnd::OnCharToItem(UINT, CListBox* pListBox, UINT) {
  LRESULT lResult;
  if (pListBox != NULL && ((CWnd*)pListBox)->SendChildNotifyLastMsg(&lResult)) return (int)lResult;
  return (int)Default();
}

void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
BOOL CWnd::OnQueryEndSession() { return (BOOL)Default(); }
void CWnd::OnEndSession(BOOL) { Default(); }

// ----- helpers

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  DWORD dwStyle = (DWORD)::GetWindowLongA(m_hWnd, GWL_STYLE);
  // Bits are removed first and added second, so a bit named in both ends up set. For example,
  // style 0x3 with remove 0x1 and add 0x4 gives 0x6.
  DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
  // FALSE means that the style already had the wanted value, and the window is not touched.
  if (dwStyle == dwNewStyle) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_STYLE, (LONG)dwNewStyle);
  // A nonzero nFlags asks for a SetWindowPos that neither moves, sizes, reorders nor activates the
  // window. SWP_FRAMECHANGED is the usual value, which makes a changed border take effect.
  if (nFlags != 0) ::SetWindowPos(m_hWnd, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  DWORD dwStyle = (DWORD)::GetWindowLongA(m_hWnd, GWL_EXSTYLE);
  DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
  if (dwStyle == dwNewStyle) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, (LONG)dwNewStyle);
  if (nFlags != 0) ::SetWindowPos(m_hWnd, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

void CWnd::GetWindowText(CString& rString) const {
  // The reported length leaves out the terminator, hence nLen + 1 in the copy, and it may be
  // larger than the real text. ReleaseBuffer then sets the length from the text actually copied.
  int nLen = ::GetWindowTextLengthA(m_hWnd);
  ::GetWindowTextA(m_hWnd, rString.GetBufferSetLength(nLen), nLen + 1);
  rString.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int nID, CString& rString) const {
  // Emptied first, so that a missing control gives an empty string and a length of 0 instead of
  // the caller's old text.
  rString.Empty();
  HWND hWnd = ::GetDlgItem(m_hWnd, nID);
  if (hWnd != NULL) {
    int nLen = ::GetWindowTextLengthA(hWnd);
    ::GetWindowTextA(hWnd, rString.GetBufferSetLength(nLen), nLen + 1);
    rString.ReleaseBuffer();
  }
  return rString.GetLength();
}

// Both ends of the ID range are included. A result of 0 means that no button in it is checked.
int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) {
  for (int nID = nIDFirstButton; nID <= nIDLastButton; nID++) {
    if (IsDlgButtonChecked(nID)) return nID;
  }
  return 0;
}

CWnd* CWnd::GetTopLevelParent() const {
  if (m_hWnd == NULL) return NULL;
  // Climbs only while the window is a child. For a popup GetParent would return its owner, so the
  // style test is what keeps the walk from leaving the top-level window.
  HWND hWnd = m_hWnd;
  HWND hWndParent;
  while ((::GetWindowLongA(hWnd, GWL_STYLE) & WS_CHILD) && (hWndParent = ::GetParent(hWnd)) != NULL) hWnd = hWndParent;
  return CWnd::FromHandle(hWnd);
}

CWnd* CWnd::GetParentOwner() const {
  HWND hWnd = m_hWnd;
  HWND hWndParent;
  while ((::GetWindowLongA(hWnd, GWL_STYLE) & WS_CHILD) && (hWndParent = ::GetParent(hWnd)) != NULL) hWnd = hWndParent;
  return CWnd::FromHandle(hWnd);
}

CWnd* CWnd::GetDescendantWindow(int nID, BOOL bOnlyPerm) const {
  HWND hWndChild = ::GetDlgItem(m_hWnd, nID);
  if (hWndChild != NULL) {
    // Descendants are searched before the child itself is accepted, so a match nested deeper wins
    // over a direct child with the same ID.
    if (::GetTopWindow(hWndChild) != NULL) {
      CWnd* pWnd = FromHandle(hWndChild)->GetDescendantWindow(nID, bOnlyPerm);
      if (pWnd != NULL) return pWnd;
    }
    // With bOnlyPerm a window that has no permanent object does not count as found, and the search
    // continues among the other children.
    CWnd* pWnd = bOnlyPerm ? FromHandlePermanent(hWndChild) : FromHandle(hWndChild);
    if (pWnd != NULL) return pWnd;
  }
  for (hWndChild = ::GetTopWindow(m_hWnd); hWndChild != NULL; hWndChild = ::GetWindow(hWndChild, GW_HWNDNEXT)) {
    if (::GetTopWindow(hWndChild) != NULL) {
      CWnd* pWnd = FromHandle(hWndChild)->GetDescendantWindow(nID, bOnlyPerm);
      if (pWnd != NULL) return pWnd;
    }
  }
  return NULL;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep, BOOL bOnlyPerm) {
  for (HWND hWndChild = ::GetTopWindow(m_hWnd); hWndChild != NULL; hWndChild = ::GetWindow(hWndChild, GW_HWNDNEXT)) {
    // With bOnlyPerm the message goes straight to objects of this module, past any procedure
    // installed on top of AfxWndProc. Otherwise it is sent to every child window in the normal
    // way.
    if (bOnlyPerm) {
      CWnd* pWnd = FromHandlePermanent(hWndChild);
      if (pWnd != NULL) AfxCallWndProcDirect(pWnd, hWndChild, message, wParam, lParam);
    } else {
      ::SendMessageA(hWndChild, message, wParam, lParam);
    }
    if (bDeep && ::GetTopWindow(hWndChild) != NULL) FromHandle(hWndChild)->SendMessageToDescendants(message, wParam, lParam, bDeep, bOnlyPerm);
  }
}

// A RECT is laid out as two POINTs, left/top and right/bottom, so each corner is converted on its
// own.
void CWnd::ClientToScreen(LPRECT lpRect) const {
  ::ClientToScreen(m_hWnd, (LPPOINT)lpRect);
  ::ClientToScreen(m_hWnd, ((LPPOINT)lpRect) + 1);
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
  ::ScreenToClient(m_hWnd, (LPPOINT)lpRect);
  ::ScreenToClient(m_hWnd, ((LPPOINT)lpRect) + 1);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  DWORD dwStyle = GetStyle();
  HWND hWndCenter = pAlternateOwner->GetSafeHwnd();
  if (pAlternateOwner == NULL) {
    // Without an alternate window, a child is centred on its parent and any other window on its
    // owner.
    hWndCenter = (dwStyle & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  }
  CRect rcDlg;
  GetWindowRect(&rcDlg);
  CRect rcArea;
  CRect rcCenter;
  // The two branches work in different coordinates: screen coordinates for a top-level window and
  // the parent's client coordinates for a child, because SetWindowPos expects those. All three
  // rectangles have to end up in the same system.
  if (!(dwStyle & WS_CHILD)) {
    // Not over a hidden or minimised owner.
    if (hWndCenter != NULL && (!::IsWindowVisible(hWndCenter) || ::IsIconic(hWndCenter))) hWndCenter = NULL;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcArea, 0);
    if (hWndCenter == NULL)
      rcCenter = rcArea;
    else
      ::GetWindowRect(hWndCenter, &rcCenter);
  } else {
    HWND hWndParent = ::GetParent(m_hWnd);
    ::GetClientRect(hWndParent, &rcArea);
    if (hWndCenter == NULL || hWndCenter == hWndParent) {
      rcCenter = rcArea;
    } else {
      ::GetClientRect(hWndCenter, &rcCenter);
      ::MapWindowPoints(hWndCenter, hWndParent, (POINT*)&rcCenter, 2);
    }
    ::MapWindowPoints(NULL, hWndParent, (POINT*)&rcDlg, 2);
  }
  // Centre minus half the size: an area from 0 to 1000 and a width of 300 give 500 - 150 = 350.
  int xLeft = (rcCenter.left + rcCenter.right) / 2 - rcDlg.Width() / 2;
  int yTop = (rcCenter.top + rcCenter.bottom) / 2 - rcDlg.Height() / 2;
  // Keeps the window inside the area. The left edge is tested first: with an area from 0 to 800
  // and a width of 1000, 400 - 500 = -100 becomes 0, so the left side stays visible and the right
  // side hangs over.
  if (xLeft < rcArea.left) xLeft = rcArea.left;
  else if (xLeft + rcDlg.Width() > rcArea.right) xLeft = rcArea.right - rcDlg.Width();
  if (yTop < rcArea.top) yTop = rcArea.top;
  else if (yTop + rcDlg.Height() > rcArea.bottom) yTop = rcArea.bottom - rcDlg.Height();
  ::SetWindowPos(m_hWnd, NULL, xLeft, yTop, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
  if (lpszCaption == NULL) lpszCaption = AfxGetAppName();
  return ::MessageBoxA(GetSafeHwnd(), lpszText, lpszCaption, nType);
}

void AFXAPI AfxDeleteTempMapsOfCommonControls();

// After this call, temporary CWnd pointers that FromHandle gave out on this thread are no longer
// valid, so it belongs between messages and not inside a handler that still uses one.
void AFXAPI AfxDeleteTempMaps() {
  AfxDeleteTempMapsOfCommonControls();
  CWnd::DeleteTempMap();
  CDC::DeleteTempMap();
  CGdiObject::DeleteTempMap();
  CMenu::DeleteTempMap();
}

BOOL AFXAPI AfxPreTranslateMessage(MSG* pMsg) {
  // From the window the message is for up to its top-level window; windows of
  // other modules on the layer answer through the registered message.
  HWND hWndMain = NULL;
  CWinThread* pThread = AfxGetThread();
  if (pThread != NULL) hWndMain = pThread->GetMainWnd()->GetSafeHwnd();
  BOOL bPassedMain = FALSE;
  for (HWND hWnd = pMsg->hwnd; hWnd != NULL; hWnd = ::GetParent(hWnd)) {
    // Remembers that the main window was among those asked, so that it is not asked a second time
    // below.
    if (hWnd == hWndMain) bPassedMain = TRUE;
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (pWnd != NULL) {
      if (pWnd->PreTranslateMessage(pMsg)) return TRUE;
    } else if (classlib::PreTranslateMsg() != 0) {
      // A window that does not know the registered message normally answers 0, which counts as not
      // handled, and the walk goes on.
      if (::SendMessageA(hWnd, classlib::PreTranslateMsg(), 0, (LPARAM)pMsg)) return TRUE;
    }
    // Stops at the first window that is not a child, since GetParent would otherwise go on to its
    // owner.
    if (!(::GetWindowLongA(hWnd, GWL_STYLE) & WS_CHILD)) break;
  }
  // A message for a separate top-level window never passes the main window on the way up. Asking
  // it last still gives it a chance, for example to apply its accelerators.
  if (hWndMain != NULL && !bPassedMain && ::IsWindow(hWndMain)) {
    CWnd* pMain = CWnd::FromHandlePermanent(hWndMain);
    if (pMain != NULL) return pMain->PreTranslateMessage(pMsg);
  }
  return FALSE;
}

// Does the same bookkeeping of the current message as AfxWndProc, but for an object the caller
// already has, so there is no map look-up. An exception ends here without going to the thread's
// ProcessWndProcException, and the result is then 0.
LRESULT AFXAPI AfxCallWndProcDirect(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  classlib::ThreadState& t = Thread();
  MSG oldMsg = t.msgCur;
  t.msgCur.hwnd = hWnd;
  t.msgCur.message = nMsg;
  t.msgCur.wParam = wParam;
  t.msgCur.lParam = lParam;
  LRESULT lResult = 0;
  try {
    lResult = pWnd->WindowProc(nMsg, wParam, lParam);
  } catch (CException* e) {
    e->Delete();
  }
  t.msgCur = oldMsg;
  return lResult;
}
