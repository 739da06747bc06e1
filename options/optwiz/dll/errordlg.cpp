#include "errordlg.h"

#include <stdarg.h>

#include "dirdialog.h"
#include "optwiz_resource.h"
#include "pathname.h"
#include "support.h"
#include "wizard_common.h"
#include "xexception.h"

// --- Warning exports -------------------------------------------------------------

namespace {

CString FormatMessageId(int messageId, va_list args) {
  char text[1025] = "";
  CString format = LoadText(messageId);
  wvsprintfA(text, format, args);  // at most 1024 characters
  return text;
}

}  // namespace

namespace {

// The exception as the family shows it; made is set when a new object stands for it.
CXException* AsXException(CException* exception, BOOL& made) {
  made = FALSE;
  if (exception == NULL) return NULL;
  if (exception->IsKindOf(RUNTIME_CLASS(CXException))) return static_cast<CXException*>(exception);
  made = TRUE;
  return CXException::FromMfcException(exception);
}

}  // namespace

CString ExceptionShortText(CException* exception) {
  BOOL made = FALSE;
  CXException* shown = AsXException(exception, made);
  if (shown == NULL) return CString();
  shown->ResolveTexts();
  CString text = CXException::s_shortText;
  if (made) delete shown;
  return text;
}

int ShowErrorDialog(int messageId, LPCTSTR messageText, CException* exception, BOOL continueMode) {
  CErrorDialog dialog;
  dialog.m_messageId = messageId;
  dialog.m_messageText = messageText;
  dialog.m_continueMode = continueMode;
  dialog.m_iconId = IDI_EXCLAMATION;
  BOOL made = FALSE;
  CXException* shown = AsXException(exception, made);
  if (shown != NULL) {
    shown->ResolveTexts();
    dialog.m_shortText = CXException::s_shortText;
    dialog.m_longText = CXException::s_longText;
    dialog.m_infoText.Format("%d.%d (%s)", messageId, static_cast<int>(shown->m_code),
                             shown->GetRuntimeClass()->m_lpszClassName);
  } else {
    dialog.m_infoText.Format("%d.%d (%s)", messageId, 0, "");
  }
  int result = static_cast<int>(dialog.DoModal());
  if (made) delete shown;  // the caller's exception is never deleted here
  return result;
}

BOOL WarningUnattended(const CSettings& s, int messageId, CException* exception, LPCTSTR insert) {
  if (!s.BatchOperation()) return FALSE;
  char text[1025] = "";
  wsprintfA(text, LoadText(messageId), insert != NULL ? insert : "");
  CString line = text;
  if (exception != NULL) {
    CXException* shown = exception->IsKindOf(RUNTIME_CLASS(CXException)) ? static_cast<CXException*>(exception)
                                                                           : CXException::FromMfcException(exception);
    if (shown != NULL) {
      shown->ResolveTexts();
      line += " " + CXException::s_shortText;
      if (!CXException::s_longText.IsEmpty()) line += " " + CXException::s_longText;
      if (shown != exception) delete shown;
    }
  }
  ReportLog(s, line);
  return TRUE;
}

extern "C" void __cdecl Warning(int messageId, CException* exception, ...) {
  va_list args;
  va_start(args, exception);
  CString text = FormatMessageId(messageId, args);
  va_end(args);
  try {
    ShowErrorDialog(messageId, text, exception, FALSE);
  } catch (CException* e) {
    e->Delete();
  }
}

extern "C" int __cdecl WarningContinue(int messageId, CException* exception, ...) {
  va_list args;
  va_start(args, exception);
  CString text = FormatMessageId(messageId, args);
  va_end(args);
  try {
    return ShowErrorDialog(messageId, text, exception, TRUE) == IDOK ? 1 : 0;
  } catch (CException* e) {
    e->Delete();
    return 0;
  }
}

// --- CExpandDialog -------------------------------------------------------------

BEGIN_MESSAGE_MAP(CExpandDialog, CDialog)
  ON_BN_CLICKED(IDC_MORE, OnMore)
END_MESSAGE_MAP()

BOOL CExpandDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ::GetWindowRect(m_hWnd, &m_fullRect);
  Expand(FALSE);
  return TRUE;
}

void CExpandDialog::Expand(BOOL expand) {
  HWND marker = ::GetDlgItem(m_hWnd, IDC_EXPAND_MARKER);
  if (marker == NULL) return;
  RECT visible;
  ::GetWindowRect(marker, &visible);
  POINT corner = {visible.right, visible.bottom};
  ::ScreenToClient(m_hWnd, &corner);
  RECT client = {0, 0, corner.x, corner.y};
  if (expand) {
    ::SetWindowPos(m_hWnd, NULL, 0, 0, m_fullRect.right - m_fullRect.left, m_fullRect.bottom - m_fullRect.top,
                   SWP_NOMOVE | SWP_NOZORDER);
  } else {
    RECT window = client;
    ::AdjustWindowRectEx(&window, ::GetWindowLongA(m_hWnd, GWL_STYLE), FALSE, ::GetWindowLongA(m_hWnd, GWL_EXSTYLE));
    ::SetWindowPos(m_hWnd, NULL, 0, 0, window.right - window.left, window.bottom - window.top,
                   SWP_NOMOVE | SWP_NOZORDER);
  }
  // Children outside the collapsed part cannot be reached while hidden.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != NULL; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    ::GetWindowRect(child, &r);
    POINT tl = {r.left, r.top}, br = {r.right, r.bottom};
    ::ScreenToClient(m_hWnd, &tl);
    ::ScreenToClient(m_hWnd, &br);
    BOOL inside = tl.x >= 0 && tl.y >= 0 && br.x <= client.right && br.y <= client.bottom;
    if (!inside) ::EnableWindow(child, expand);
  }
  m_expanded = expand;
}

void CExpandDialog::OnMore() {
  Expand(!m_expanded);
  CString text;
  GetDlgItemText(IDC_MORE, text);
  const char* from = m_expanded ? ">>" : "<<";
  const char* to = m_expanded ? "<<" : ">>";
  int at = text.Find(from);
  if (at >= 0) {
    text = text.Left(at) + to + text.Mid(at + 2);
    SetDlgItemText(IDC_MORE, text);
  }
}

// --- CErrorDialog ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CErrorDialog, CExpandDialog)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BOOL CErrorDialog::OnInitDialog() {
  CExpandDialog::OnInitDialog();
  HICON icon = ::LoadIconA(NULL, m_iconId);
  ::SendDlgItemMessageA(m_hWnd, IDC_ERR_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  SetDlgItemText(IDC_ERR_MESSAGE, m_messageText);
  SetDlgItemText(IDC_ERR_SHORT, m_shortText);
  SetDlgItemText(IDC_ERR_LONG, m_longText);
  SetDlgItemText(IDC_ERR_INFO, m_infoText);
  if (m_continueMode) {
    SetDlgItemText(IDOK, LoadText(IDS_CONTINUE_OPERATION));
    SetDlgItemText(IDCANCEL, LoadText(IDS_CANCEL_OPERATION));
  } else {
    ::ShowWindow(::GetDlgItem(m_hWnd, IDCANCEL), SW_HIDE);
  }
  m_brush.CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
  HDC dc = ::GetDC(m_hWnd);
  int height = -MulDiv(8, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
  ::ReleaseDC(m_hWnd, dc);
  m_font.CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
  ::SendDlgItemMessageA(m_hWnd, IDC_ERR_INFO, WM_SETFONT, reinterpret_cast<WPARAM>((HFONT)m_font), FALSE);
  ::SendDlgItemMessageA(m_hWnd, IDC_ERR_LONG, WM_SETFONT, reinterpret_cast<WPARAM>((HFONT)m_font), FALSE);
  CenterWindow();
  return TRUE;
}

HBRUSH CErrorDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (pWnd != NULL && pWnd->GetSafeHwnd() == ::GetDlgItem(m_hWnd, IDC_ERR_LONG)) {
    ::SetBkColor(pDC->GetSafeHdc(), ::GetSysColor(COLOR_BTNFACE));
    return m_brush;
  }
  return CExpandDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// --- CGauge ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGauge, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CGauge::CreateInPlaceOf(CWnd* parent, int controlId) {
  HWND control = ::GetDlgItem(parent->GetSafeHwnd(), controlId);
  if (control == NULL) return FALSE;
  RECT r;
  ::GetClientRect(control, &r);
  ::MapWindowPoints(control, parent->GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
  ::DestroyWindow(control);
  LPCTSTR cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, ::LoadCursorA(NULL, IDC_ARROW));
  return Create(cls, "Gauge", WS_CHILD | WS_VISIBLE | WS_BORDER, r, parent, controlId);
}

void CGauge::SetPosition(LONG position, BOOL repaintNow) {
  if (position < m_lower) position = m_lower;
  if (position > m_upper) position = m_upper;
  m_position = position;
  if (m_hWnd == NULL) return;
  Invalidate(FALSE);
  if (repaintNow) UpdateWindow();
}

int CGauge::Percent() const {
  if (m_lower == m_upper) return -1;
  unsigned long span = static_cast<unsigned long>(m_upper - m_lower);
  unsigned long at = static_cast<unsigned long>(m_position - m_lower);
  unsigned long long percent = static_cast<unsigned long long>(at) * 100 / span;
  return percent > 100 ? 100 : static_cast<int>(percent);
}

void CGauge::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  int percent = Percent();
  if (percent >= 0) {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    char text[16];
    wsprintfA(text, "%d%%", percent);
    int length = lstrlenA(text);
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE size;
    ::GetTextExtentPoint32A(dc, text, length, &size);
    int x = client.right / 2, y = (client.bottom - size.cy) / 2;
    ::SetTextAlign(dc, TA_CENTER | TA_TOP);
    RECT filled = client;
    filled.right = client.left + percent * (client.right - client.left) / 100;
    RECT rest = client;
    rest.left = filled.right;
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::SetBkColor(dc, ::GetSysColor(COLOR_HIGHLIGHT));
    ::ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &filled, text, length, NULL);
    ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHT));
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &rest, text, length, NULL);
    ::SelectObject(dc, oldFont);
  }
  ::EndPaint(m_hWnd, &ps);
}

// --- Billboards --------------------------------------------------------------------

namespace {

const UINT kBillboardBitmaps[5] = {IDB_BILLBOARD0, IDB_BILLBOARD1, IDB_BILLBOARD2, IDB_BILLBOARD3, IDB_BILLBOARD4};

class CBillboard : public CDialog {
 public:
  explicit CBillboard(UINT bitmapId) : CDialog(IDD_BILLBOARD), m_bitmapId(bitmapId) {}
  UINT m_bitmapId;
  CBitmap m_bitmap;

 protected:
  virtual BOOL OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_bitmap.LoadBitmap(m_bitmapId)) {
      BITMAP info;
      ::GetObjectA((HBITMAP)m_bitmap.GetSafeHandle(), sizeof info, &info);
      ::SetWindowPos(m_hWnd, NULL, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
    }
    PlaceRelative(this, 1, 2, 1, 3, NULL);
    ShowWindow(SW_SHOWNOACTIVATE);
    return TRUE;
  }
  afx_msg BOOL OnEraseBkgnd(CDC* pDC) {
    if (m_bitmap.GetSafeHandle() == NULL) return FALSE;
    HDC memory = ::CreateCompatibleDC(pDC->GetSafeHdc());
    HGDIOBJ old = ::SelectObject(memory, m_bitmap.GetSafeHandle());
    BITMAP info;
    ::GetObjectA((HBITMAP)m_bitmap.GetSafeHandle(), sizeof info, &info);
    ::BitBlt(pDC->GetSafeHdc(), 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    return TRUE;
  }
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd*, UINT nCtlColor) {
    if (nCtlColor == CTLCOLOR_STATIC) {
      ::SetBkMode(pDC->GetSafeHdc(), TRANSPARENT);
      return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return NULL;
  }
  virtual void PostNcDestroy() { delete this; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBillboard, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

struct {
  CBillboard* current;
  int index;
  DWORD total;
} g_billboards = {NULL, -1, 0};

}  // namespace

int BillboardIndexFor(DWORD done, DWORD total) {
  if (total == 0) return 0;
  unsigned long long index = static_cast<unsigned long long>(done) * 5 / total;
  return index > 4 ? 4 : static_cast<int>(index);
}

int BillboardCurrentIndex() { return g_billboards.index; }

void BillboardStart(DWORD total) {
  g_billboards.total = total;
  BillboardShowFor(0);
}

void BillboardShowFor(DWORD done) {
  int index = BillboardIndexFor(done, g_billboards.total);
  if (index == g_billboards.index) return;
  CBillboard* next = new CBillboard(kBillboardBitmaps[index]);
  if (!next->Create(IDD_BILLBOARD, NULL)) {
    delete next;
    return;
  }
  if (g_billboards.current != NULL) g_billboards.current->DestroyWindow();
  g_billboards.current = next;
  g_billboards.index = index;
  next->UpdateWindow();
  CWnd* main = HostMainWindow();
  if (main != NULL && main->GetSafeHwnd() != NULL) main->UpdateWindow();
}

void BillboardClose() {
  if (g_billboards.current != NULL) g_billboards.current->DestroyWindow();
  g_billboards.current = NULL;
  g_billboards.index = -1;
  g_billboards.total = 0;
}

// --- CInsertDiskDialog -------------------------------------------------------------

BEGIN_MESSAGE_MAP(CInsertDiskDialog, CDialog)
  ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
END_MESSAGE_MAP()

BOOL CInsertDiskDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CString format;
  GetDlgItemText(IDC_INSERT_TEXT, format);
  CString text = format;
  int at = format.Find("%s");
  if (at >= 0) text = format.Left(at) + m_fileName + format.Mid(at + 2);
  SetDlgItemText(IDC_INSERT_TEXT, text);
  CenterWindow();
  SetDlgItemText(IDC_EDIT_FOLDER, m_folder);
  return TRUE;
}

void CInsertDiskDialog::OnBrowse() {
  CString folder, chosen;
  GetDlgItemText(IDC_EDIT_FOLDER, folder);
  CDirDialog chooser(this);
  if (chooser.Run(folder, chosen)) SetDlgItemText(IDC_EDIT_FOLDER, chosen);
}

void CInsertDiskDialog::OnOK() {
  GetDlgItemText(IDC_EDIT_FOLDER, m_folder);
  CString folder = m_folder;
  AddTrailingBackslash(folder);
  CPathName path(folder);
  path.SetNameExt(m_fileName);
  if (path.Exists()) {
    EndDialog(IDOK);
    return;
  }
  ::FlashWindow(m_hWnd, TRUE);
  ::MessageBeep(MB_ICONASTERISK);
}

// --- CDiskSpaceDialog ------------------------------------------------------------

CDiskSpaceDialog::CDiskSpaceDialog(LPCTSTR optionName) : CDialog(IDD_DISKSPACE) {
  m_text = LoadInsert(IDS_DISK_SPACE_TEXT, optionName);
}

BOOL CDiskSpaceDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_EDIT_FOLDER, m_text);
  CenterWindow(HostMainWindow());
  return TRUE;
}

// --- CAgentsDialog ---------------------------------------------------------------

CAgentRow g_agentTable[5] = {
    {0, FALSE, IDS_AGENT_DM},
    {0x01000101, FALSE, IDS_AGENT_NTVOLUME},
    {0x02000201, FALSE, IDS_AGENT_OPTICAL},
    {0x02000301, FALSE, IDS_AGENT_TAPE},
    {0xFFFFFFFF, FALSE, IDS_AGENT_SHELL},
};

BOOL CAgentsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list.SubclassDlgItem(IDC_AGENT_LIST, this);
  CheckDlgButton(IDC_REMOVE_AGENTS, BST_CHECKED);
  for (int i = 0; i < 5; ++i) {
    int at = m_list.AddString(LoadText(g_agentTable[i].stringId));
    m_list.SetCheck(at, g_agentTable[i].installed ? 1 : 0);
  }
  return TRUE;
}

void CAgentsDialog::OnOK() {
  m_removeAgents = IsDlgButtonChecked(IDC_REMOVE_AGENTS) == BST_CHECKED;
  CDialog::OnOK();
}
