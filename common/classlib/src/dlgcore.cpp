// CDialog (modal and modeless) and dialog data exchange.
#include "afxwin.h"
#include "wincore_state.h"

#include <errno.h>
#include <stdlib.h>

using classlib::Thread;

// Runs dialogs built from templates and moves values between their controls and program variables.
// Each creation path sets the window-creation hook just before the system call and clears it just
// after; AfxDlgProc then looks the object up by handle at WM_INITDIALOG and calls OnInitDialog,
// which loads the controls through UpdateData(FALSE). OnOK saves with UpdateData(TRUE) and closes
// only if that succeeds. During an exchange a CDataExchange carries the direction and the last
// control prepared, so a DDV check must come right after the DDX call for the same control. A
// failed check throws out of DoDataExchange, and UpdateData turns that into FALSE.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog()
    : m_lpszTemplateName(NULL), m_nIDHelp(0), m_lpDialogTemplate(NULL), m_pParentWnd(NULL), m_hWndTop(NULL), m_bModal(FALSE) {}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName),
      m_nIDHelp(0),
      m_lpDialogTemplate(NULL),
      m_pParentWnd(pParentWnd),
      m_hWndTop(NULL),
      m_bModal(FALSE) {
  // MAKEINTRESOURCE leaves the high word zero, so MAKEINTRESOURCE(130) gives help ID 130, while a
  // real string pointer leaves the ID at 0.
  if (HIWORD((DWORD_PTR)lpszTemplateName) == 0) m_nIDHelp = LOWORD((DWORD_PTR)lpszTemplateName);
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)),
      m_nIDHelp(nIDTemplate),
      m_lpDialogTemplate(NULL),
      m_pParentWnd(pParentWnd),
      m_hWndTop(NULL),
      m_bModal(FALSE) {}

CDialog::~CDialog() {
  // During destruction virtual calls stop at CDialog's versions, so overrides in a derived class
  // no longer run for this window.
  if (m_hWnd != NULL) DestroyWindow();
}

namespace {

// Sets *phInst only on success, to the module that holds the template. The returned pointer refers
// to the module's resource data, so it needs no freeing but lasts only while that module is
// loaded.
LPCDLGTEMPLATE LoadTemplate(LPCTSTR lpszTemplateName, HINSTANCE* phInst) {
  // The resource module first, then the module, then extension modules.
  HINSTANCE candidates[1] = {AfxFindResourceHandle(lpszTemplateName, (LPCSTR)RT_DIALOG)};
  for (HINSTANCE hInst : candidates) {
    HRSRC hResource = ::FindResourceA(hInst, lpszTemplateName, (LPCSTR)RT_DIALOG);
    if (hResource == NULL) continue;
    HGLOBAL hTemplate = ::LoadResource(hInst, hResource);
    if (hTemplate == NULL) continue;
    *phInst = hInst;
    return (LPCDLGTEMPLATE)::LockResource(hTemplate);
  }
  return NULL;
}

}  // namespace

// Handles only WM_INITDIALOG; FALSE for other messages lets the dialog manager do its default
// work. An exception from OnInitDialog is reported here rather than allowed to unwind through the
// system's callback, and ending with -1 makes DoModal return -1.
INT_PTR CALLBACK CDialog::AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    // The result is NULL if no permanent object is attached to the window or it is not a CDialog;
    // the message then just gets TRUE.
    CDialog* pDlg = DYNAMIC_DOWNCAST(CDialog, CWnd::FromHandlePermanent(hWnd));
    if (pDlg != NULL) {
      BOOL bResult = TRUE;
      try {
        bResult = pDlg->OnInitDialog();
      } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
        ::EndDialog(hWnd, -1);
      }
      return bResult;
    }
    return TRUE;
  }
  return FALSE;
}

// Creates a modeless dialog and returns at once. FALSE means the template was not found or the
// window could not be created.
BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd) {
  m_lpszTemplateName = lpszTemplateName;
  // A help ID already set is kept: an object constructed with template 100 and created here with
  // 200 still has help ID 100.
  if (HIWORD((DWORD_PTR)lpszTemplateName) == 0 && m_nIDHelp == 0) m_nIDHelp = LOWORD((DWORD_PTR)lpszTemplateName);
  HINSTANCE hInst = NULL;
  LPCDLGTEMPLATE lpTemplate = LoadTemplate(lpszTemplateName, &hInst);
  if (lpTemplate == NULL) return FALSE;
  if (pParentWnd == NULL) pParentWnd = m_pParentWnd;
  m_bModal = FALSE;
  AfxHookWindowCreate(this);
  HWND hWnd = ::CreateDialogIndirectParamA(hInst, lpTemplate, pParentWnd->GetSafeHwnd(), AfxDlgProc, 0);
  // A PostNcDestroy override may delete the object, so nothing after this line touches a member;
  // only the local hWnd is used.
  if (!AfxUnhookWindowCreate()) PostNcDestroy();
  if (hWnd == NULL) return FALSE;
  return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) { return Create(MAKEINTRESOURCE(nIDTemplate), pParentWnd); }

// Takes a template already in memory, so no resource is searched for, and the stored template name
// and help ID stay as they were.
BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd) {
  if (pParentWnd == NULL) pParentWnd = m_pParentWnd;
  m_bModal = FALSE;
  AfxHookWindowCreate(this);
  HWND hWnd =
      ::CreateDialogIndirectParamA(AfxGetResourceHandle(), lpDialogTemplate, pParentWnd->GetSafeHwnd(), AfxDlgProc, 0);
  // As in Create, no member may be used after this call.
  if (!AfxUnhookWindowCreate()) PostNcDestroy();
  return hWnd != NULL;
}

// Only stores the pointer; the template must stay valid until DoModal has used it. DoModal reads
// it only when no template name is set, so this goes with the default constructor.
BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd) {
  m_lpDialogTemplate = lpDialogTemplate;
  m_pParentWnd = pParentWnd;
  return TRUE;
}

// Picks the owner in order: the parent given, the active window, the main window. A child is
// replaced by its top-level ancestor, so passing a button inside a frame makes the frame the
// owner.
HWND CDialog::PreModal() {
  HWND hWnd = m_pParentWnd->GetSafeHwnd();
  if (hWnd == NULL) {
    hWnd = ::GetActiveWindow();
    if (hWnd == NULL) hWnd = AfxGetMainWnd()->GetSafeHwnd();
  }
  // The owner is a top-level window.
  while (hWnd != NULL && (::GetWindowLongA(hWnd, GWL_STYLE) & WS_CHILD)) hWnd = ::GetParent(hWnd);
  // A disabled top-level window usually has another modal dialog open over it. Owning the new
  // dialog by that enabled popup keeps it in front.
  if (hWnd != NULL && !::IsWindowEnabled(hWnd)) {
    HWND hPopup = ::GetLastActivePopup(hWnd);
    if (hPopup != NULL && ::IsWindowEnabled(hPopup)) hWnd = hPopup;
  }
  m_hWndTop = hWnd;
  return hWnd;
}

void CDialog::PostModal() {
  // DialogBoxIndirectParamA has already destroyed the window; without this the destructor would
  // call DestroyWindow on a dead handle.
  if (m_hWnd != NULL) Detach();
  m_hWndTop = NULL;
}

// Blocks until the dialog closes, then returns the value given to EndDialog. It returns -1 if
// there is no template, if OnInitDialog threw, or if the system reports -1.
int CDialog::DoModal() {
  HINSTANCE hInst = AfxGetResourceHandle();
  LPCDLGTEMPLATE lpTemplate = m_lpDialogTemplate;
  // A template name takes priority over an in-memory template. If the name is not found the result
  // is NULL, with no fallback to m_lpDialogTemplate. hInst changes to the module where the
  // template was found.
  if (m_lpszTemplateName != NULL) lpTemplate = LoadTemplate(m_lpszTemplateName, &hInst);
  if (lpTemplate == NULL) return -1;
  HWND hWndParent = PreModal();
  // Set before the window exists, so PreTranslateMessage leaves keys to the dialog's own loop from
  // the first message.
  m_bModal = TRUE;
  m_nModalResult = -1;
  AfxHookWindowCreate(this);
  INT_PTR nResult = ::DialogBoxIndirectParamA(hInst, lpTemplate, hWndParent, AfxDlgProc, 0);
  AfxUnhookWindowCreate();
  PostModal();
  m_bModal = FALSE;
  return (int)nResult;
}

// The system only marks a modal dialog for closing here; its window goes away after the current
// message has been handled. Without a window just the result is recorded.
void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  if (m_hWnd != NULL) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
  // Members to controls; FALSE from UpdateData already told the user.
  UpdateData(FALSE);
  // TRUE lets the system put the focus on the first control; an override that sets the focus
  // itself returns FALSE.
  return TRUE;
}

void CDialog::OnSetFont(CFont*) {}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // A modal dialog's own loop already does this; a modeless one needs it.
  if (m_bModal || m_hWnd == NULL) return FALSE;
  // Only keyboard messages are offered, which is what makes Tab, arrows, Enter and Escape work.
  // TRUE means the message was consumed and must not be dispatched again.
  if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) return ::IsDialogMessageA(m_hWnd, pMsg);
  return FALSE;
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// If the exchange fails the dialog stays open, with the user still at the control that failed.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return Default(); }
LRESULT CDialog::HandleSetFont(WPARAM, LPARAM) { return Default(); }

// ----- data exchange

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  // TRUE copies controls to members, FALSE members to controls. There is no rollback: members
  // exchanged before a failure keep their new values.
  CDataExchange dx(this, bSaveAndValidate);
  // Notifications the exchange itself causes (EN_CHANGE ...) are not handled.
  classlib::ThreadState& t = Thread();
  // The previous value is put back afterwards, so an exchange started inside another one does not
  // end the outer lockout early.
  HWND hWndOldLockout = t.hWndLockoutNotify;
  t.hWndLockoutNotify = m_hWnd;
  BOOL bOK = FALSE;
  // User exceptions are caught first because their message has already been shown; other
  // CExceptions, such as the one for a missing control, are reported here. Both return FALSE and
  // still reach the restore below.
  try {
    DoDataExchange(&dx);
    bOK = TRUE;
  } catch (CUserException* e) {
    e->Delete();  // the user was told
  } catch (CException* e) {
    e->ReportError(MB_ICONEXCLAMATION);
    e->Delete();
  }
  t.hWndLockoutNotify = hWndOldLockout;
  return bOK;
}

// The base exchanges nothing; a derived window lists its DDX and DDV calls in an override.
void CWnd::DoDataExchange(CDataExchange*) {}

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd), m_hWndLastControl(NULL), m_bEditLastControl(FALSE) {}

// Each transfer calls this or PrepareEditCtrl before touching its control, so Fail knows where to
// put the focus. The edit flag is cleared so that one left by an earlier control does not carry
// over.
HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND hWndCtrl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
  if (hWndCtrl == NULL) AfxThrowNotSupportedException();  // no such control: a template and code out of step
  m_hWndLastControl = hWndCtrl;
  m_bEditLastControl = FALSE;
  return hWndCtrl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND hWndCtrl = PrepareCtrl(nIDC);
  // Must follow PrepareCtrl, which clears the flag.
  m_bEditLastControl = TRUE;
  return hWndCtrl;
}

// Always leaves by throwing. When saving, it first focuses the last prepared control and, for an
// edit, selects all its text so that typing replaces it.
void CDataExchange::Fail() {
  if (!m_bSaveAndValidate) {
    // Setting controls from members never fails for the user.
    AfxThrowUserException();
  }
  if (m_hWndLastControl != NULL) {
    if (m_bEditLastControl) {
      ::SetFocus(m_hWndLastControl);
      ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    } else {
      ::SetFocus(m_hWndLastControl);
    }
  }
  AfxThrowUserException();
}

namespace {

// A string resource with this ID overrides the built-in English text.
CString LayerText(UINT nID, LPCTSTR lpszDefault) {
  CString s;
  if (!s.LoadString(nID)) s = lpszDefault;
  return s;
}

// Shows the message with %1 and %2 filled in, then throws through Fail, so callers need no return
// after it. The box comes first because closing it moves the focus, which Fail then sets on the
// control.
void FailWith(CDataExchange* pDX, UINT nID, LPCTSTR lpszDefault, LPCTSTR a1 = NULL, LPCTSTR a2 = NULL) {
  LPCTSTR args[2] = {a1, a2};
  CString msg;
  AfxFormatStrings(msg, LayerText(nID, lpszDefault), args, 2);
  AfxMessageBox(msg, MB_ICONEXCLAMATION);
  pDX->Fail();
}

CString WindowText(HWND hWnd) {
  CString s;
  int nLen = ::GetWindowTextLengthA(hWnd);
  ::GetWindowTextA(hWnd, s.GetBufferSetLength(nLen), nLen + 1);
  // GetWindowTextLengthA may report more characters than are copied, so the length is taken again
  // from the terminator.
  s.ReleaseBuffer();
  return s;
}

// Whole text a number, after leading and trailing blanks.
bool ParseSigned(LPCTSTR text, long long& value) {
  while (*text == ' ' || *text == '\t') text++;
  // Blank text is not a number and is refused, not read as 0.
  if (*text == '\0') return false;
  char* end;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  value = strtoll(text, &end, 10);
  if (errno != 0 || end == text) return false;
  while (*end == ' ' || *end == '\t') end++;
  // "12 " passes, while "12a" fails because the scan stops at the letter.
  return *end == '\0';
}

bool ParseUnsigned(LPCTSTR text, unsigned long long& value) {
  while (*text == ' ' || *text == '\t') text++;
  // strtoull accepts a minus sign and wraps the value, so "-1" would become 18446744073709551615;
  // it is refused first.
  if (*text == '\0' || *text == '-') return false;
  char* end;
  errno = 0;
  value = strtoull(text, &end, 10);
  if (errno != 0 || end == text) return false;
  while (*end == ' ' || *end == '\t') end++;
  return *end == '\0';
}

// Parses in 64 bits and checks the range before narrowing to T. For a short, 40000 is refused
// instead of being stored as -25536.
template <class T>
void DdxSigned(CDataExchange* pDX, int nIDC, T& value, long long lo, long long hi) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    long long v;
    if (!ParseSigned(WindowText(hWndCtrl), v)) FailWith(pDX, AFX_IDP_PARSE_INT, "Please enter an integer.");
    if (v < lo || v > hi) {
      char a[24], b[24];
      snprintf(a, sizeof a, "%lld", lo);
      snprintf(b, sizeof b, "%lld", hi);
      FailWith(pDX, AFX_IDP_PARSE_INT_RANGE, "Please enter an integer between %1 and %2.", a, b);
    }
    value = (T)v;
  } else {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator.
    char buf[24];
    snprintf(buf, sizeof buf, "%lld", (long long)value);
    ::SetWindowTextA(hWndCtrl, buf);
  }
}

// Needs only an upper limit, since the parser refuses a minus sign. For a BYTE, 256 is refused
// with the arguments 0 and 255.
template <class T>
void DdxUnsigned(CDataExchange* pDX, int nIDC, T& value, unsigned long long hi) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    unsigned long long v;
    if (!ParseUnsigned(WindowText(hWndCtrl), v)) FailWith(pDX, AFX_IDP_PARSE_UINT_RANGE, "Please enter a positive integer.");
    if (v > hi) {
      char b[24];
      snprintf(b, sizeof b, "%llu", hi);
      FailWith(pDX, AFX_IDP_PARSE_INT_RANGE, "Please enter an integer between %1 and %2.", "0", b);
    }
    value = (T)v;
  } else {
    char buf[24];
    snprintf(buf, sizeof buf, "%llu", (unsigned long long)value);
    ::SetWindowTextA(hWndCtrl, buf);
  }
}

}  // namespace

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate)
    value = WindowText(hWndCtrl);
  else
    ::SetWindowTextA(hWndCtrl, value);
}

// nMaxLen counts the terminator: with 10, at most 9 characters are stored, and longer text is cut
// without a message.
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, LPTSTR value, int nMaxLen) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    ::GetWindowTextA(hWndCtrl, value, nMaxLen);
  } else {
    ::SetWindowTextA(hWndCtrl, value);
  }
}

// The limits of the type serve both as the test and as the numbers shown to the user.
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, int& value) { DdxSigned(pDX, nIDC, value, INT_MIN, INT_MAX); }
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, long& value) { DdxSigned(pDX, nIDC, value, LONG_MIN, LONG_MAX); }
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, short& value) { DdxSigned(pDX, nIDC, value, SHRT_MIN, SHRT_MAX); }
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { DdxUnsigned(pDX, nIDC, value, UINT_MAX); }
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value) { DdxUnsigned(pDX, nIDC, value, 0xFFFFFFFFull); }
// A BYTE is exchanged as a number from 0 to 255, not as a character.
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value) { DdxUnsigned(pDX, nIDC, value, 255); }

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    CString text = WindowText(hWndCtrl);
    char* end;
    double d = strtod(text, &end);
    while (*end == ' ' || *end == '\t') end++;
    // Anything left after the number and its trailing blanks is an error: "1.5 " passes, "1.5x"
    // does not.
    if (text.IsEmpty() || *end != '\0') FailWith(pDX, AFX_IDP_PARSE_REAL, "Please enter a number.");
    value = d;
  } else {
    char buf[40];
    // Fifteen digits show 0.1 as 0.1 rather than 0.10000000000000001, but digits beyond that are
    // lost when the text is saved back.
    snprintf(buf, sizeof buf, "%.15g", value);
    ::SetWindowTextA(hWndCtrl, buf);
  }
}

// The values are the button states: 0 unchecked, 1 checked, 2 indeterminate.
void AFXAPI DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = (int)::SendMessageA(hWndCtrl, BM_GETCHECK, 0, 0);
  } else {
    // value is a reference, so the caller's variable is changed to 0 as well.
    if (value < 0 || value > 2) value = 0;  // a stray value shows unchecked
    ::SendMessageA(hWndCtrl, BM_SETCHECK, (WPARAM)value, 0);
  }
}

// nIDC names the first button of the group, and value is the zero-based position of the checked
// one. When loading, -1 clears all the buttons.
void AFXAPI DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  // Stays -1 if no button in the group is checked.
  if (pDX->m_bSaveAndValidate) value = -1;
  int iButton = 0;
  do {
    // Other controls within the group are skipped and not counted: in radio, label, radio, the
    // second radio has index 1.
    if (::SendMessageA(hWndCtrl, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
      if (pDX->m_bSaveAndValidate) {
        if (::SendMessageA(hWndCtrl, BM_GETCHECK, 0, 0) != 0) value = iButton;
      } else {
        ::SendMessageA(hWndCtrl, BM_SETCHECK, (iButton == value), 0);
      }
      iButton++;
    }
    // Steps before testing WS_GROUP, so the style on the first button does not end the loop; the
    // next control with it starts another group.
    hWndCtrl = ::GetWindow(hWndCtrl, GW_HWNDNEXT);
  } while (hWndCtrl != NULL && !(::GetWindowLongA(hWndCtrl, GWL_STYLE) & WS_GROUP));
}

// Loading matches by prefix, ignoring case, so "Ann" can select "Anna". If nothing matches, the
// selection is cleared.
void AFXAPI DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    int nIndex = (int)::SendMessageA(hWndCtrl, LB_GETCURSEL, 0, 0);
    if (nIndex != -1) {
      int nLen = (int)::SendMessageA(hWndCtrl, LB_GETTEXTLEN, nIndex, 0);
      ::SendMessageA(hWndCtrl, LB_GETTEXT, nIndex, (LPARAM)value.GetBufferSetLength(nLen));
      value.ReleaseBuffer();
    } else {
      // No selection therefore looks the same to the caller as a selected empty item.
      value.Empty();
    }
  } else if (::SendMessageA(hWndCtrl, LB_SELECTSTRING, (WPARAM)-1, (LPARAM)(LPCTSTR)value) == LB_ERR) {
    ::SendMessageA(hWndCtrl, LB_SETCURSEL, (WPARAM)-1, 0);
  }
}

// Loading needs the whole string to match, though still ignoring case. A miss gives -1, which
// LB_SETCURSEL takes as clearing the selection.
void AFXAPI DDX_LBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    DDX_LBString(pDX, nIDC, value);
  } else {
    int i = (int)::SendMessageA(hWndCtrl, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)(LPCTSTR)value);
    ::SendMessageA(hWndCtrl, LB_SETCURSEL, (WPARAM)i, 0);
  }
}

void AFXAPI DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate)
    index = (int)::SendMessageA(hWndCtrl, LB_GETCURSEL, 0, 0);
  else
    ::SendMessageA(hWndCtrl, LB_SETCURSEL, (WPARAM)index, 0);
}

// Loading selects the first item that begins with the text, ignoring case; without one, the text
// itself is written to the control.
void AFXAPI DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    // A drop-down list has no edit: take the selected item's text.
    if ((::GetWindowLongA(hWndCtrl, GWL_STYLE) & 3) == CBS_DROPDOWNLIST) {
      int nIndex = (int)::SendMessageA(hWndCtrl, CB_GETCURSEL, 0, 0);
      if (nIndex != -1) {
        int nLen = (int)::SendMessageA(hWndCtrl, CB_GETLBTEXTLEN, nIndex, 0);
        ::SendMessageA(hWndCtrl, CB_GETLBTEXT, nIndex, (LPARAM)value.GetBufferSetLength(nLen));
        value.ReleaseBuffer();
      } else {
        value.Empty();
      }
    } else {
      value = WindowText(hWndCtrl);
    }
  } else if (::SendMessageA(hWndCtrl, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)(LPCTSTR)value) == CB_ERR) {
    ::SetWindowTextA(hWndCtrl, value);
  }
}

// Differs from DDX_CBString only in loading, where the whole item must match: "Red" does not
// select "Reddish".
void AFXAPI DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    DDX_CBString(pDX, nIDC, value);
  } else {
    int i = (int)::SendMessageA(hWndCtrl, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)(LPCTSTR)value);
    if (i < 0)
      ::SetWindowTextA(hWndCtrl, value);
    else
      ::SendMessageA(hWndCtrl, CB_SETCURSEL, (WPARAM)i, 0);
  }
}

void AFXAPI DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate)
    index = (int)::SendMessageA(hWndCtrl, CB_GETCURSEL, 0, 0);
  else
    ::SendMessageA(hWndCtrl, CB_SETCURSEL, (WPARAM)index, 0);
}

// Moves only the position. The scroll range must be set before loading, because Windows clips the
// position to it.
void AFXAPI DDX_Scroll(CDataExchange* pDX, int nIDC, int& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate)
    value = ::GetScrollPos(hWndCtrl, SB_CTL);
  else
    ::SetScrollPos(hWndCtrl, SB_CTL, value, TRUE);
}

// Subclasses the control on the first exchange only. Later exchanges find m_hWnd set and do
// nothing, in either direction, and also leave the last prepared control unchanged.
void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  if (rControl.m_hWnd == NULL) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (!rControl.SubclassWindow(hWndCtrl)) AfxThrowNotSupportedException();
  }
}

// When loading it limits the control prepared last, and only if that was an edit; a combo box
// prepared with PrepareCtrl gets no limit.
void AFXAPI DDV_MaxChars(CDataExchange* pDX, CString const& value, int nChars) {
  if (pDX->m_bSaveAndValidate && value.GetLength() > nChars) {
    char n[16];
    snprintf(n, sizeof n, "%d", nChars);
    FailWith(pDX, AFX_IDP_PARSE_STRING_SIZE, "Please enter no more than %1 characters.", n);
  } else if (!pDX->m_bSaveAndValidate && pDX->m_hWndLastControl != NULL && pDX->m_bEditLastControl) {
    // The edit itself then refuses longer text.
    ::SendMessageA(pDX->m_hWndLastControl, EM_LIMITTEXT, (WPARAM)nChars, 0);
  }
}

namespace {
// Both ends are allowed. Nothing is checked when loading, so an out-of-range member is still
// shown. The 64-bit parameters hold every value of the narrower types, including DWORD 4294967295.
void MinMax(CDataExchange* pDX, long long value, long long lo, long long hi) {
  if (!pDX->m_bSaveAndValidate || (value >= lo && value <= hi)) return;
  char a[24], b[24];
  snprintf(a, sizeof a, "%lld", lo);
  snprintf(b, sizeof b, "%lld", hi);
  FailWith(pDX, AFX_IDP_PARSE_INT_RANGE, "Please enter an integer between %1 and %2.", a, b);
}
}  // namespace

// The DDX call before it has already stored the value, so after a failed check the member holds
// the refused number.
void AFXAPI DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) { MinMax(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) { MinMax(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal) { MinMax(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) { MinMax(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxByte(CDataExchange* pDX, BYTE value, BYTE minVal, BYTE maxVal) { MinMax(pDX, value, minVal, maxVal); }
