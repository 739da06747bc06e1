// Controls: owner-draw reflection into the control's own virtuals.
#include "afxwin.h"
#include "wincore_state.h"

// Lets controls draw and measure themselves, and wraps common controls. Owner-draw messages that
// Windows sends to a parent come back through OnChildNotify, which passes them to the control's
// virtual methods and puts their answer in pResult. The check list box keeps a heap record in each
// item's data slot: its message handlers show callers only their own value, while its methods
// reach the record through DefWindowProc. Temporary image list wrappers are kept in a map for each
// thread. The bitmap button chooses one of four loaded images by item state.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CCheckListBox, CListBox)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  DrawItem((LPDRAWITEMSTRUCT)lParam);
  // The caller may pass no result pointer, so it is tested before the answer is stored.
  if (pResult != NULL) *pResult = TRUE;
  return TRUE;
}

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  DrawItem((LPDRAWITEMSTRUCT)lParam);
  if (pResult != NULL) *pResult = TRUE;
  return TRUE;
}

// ----- list box

void CListBox::GetText(int nIndex, CString& rString) const {
  // An invalid index gives LB_ERR, which must be caught before it is used as a buffer length; the
  // string is then emptied.
  int nLen = GetTextLen(nIndex);
  if (nLen == LB_ERR) {
    rString.Empty();
    return;
  }
  GetText(nIndex, rString.GetBufferSetLength(nLen));
  rString.ReleaseBuffer();
}

void CListBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CListBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
int CListBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
void CListBox::DeleteItem(LPDELETEITEMSTRUCT) {}
// For both key methods, -1 tells the list box to carry out its default action for the key.
int CListBox::VKeyToItem(UINT, UINT) { return -1; }
int CListBox::CharToItem(UINT, UINT) { return -1; }

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // TRUE is the answer for the messages whose methods return nothing. Comparing and the two key
  // messages replace it with the method's own result.
  LRESULT lResult = TRUE;
  switch (message) {
    case WM_DRAWITEM: DrawItem((LPDRAWITEMSTRUCT)lParam); break;
    case WM_MEASUREITEM: MeasureItem((LPMEASUREITEMSTRUCT)lParam); break;
    case WM_COMPAREITEM: lResult = CompareItem((LPCOMPAREITEMSTRUCT)lParam); break;
    case WM_DELETEITEM: DeleteItem((LPDELETEITEMSTRUCT)lParam); break;
    // The low word carries the key and the high word the caret position.
    case WM_VKEYTOITEM: lResult = VKeyToItem(LOWORD(wParam), HIWORD(wParam)); break;
    case WM_CHARTOITEM: lResult = CharToItem(LOWORD(wParam), HIWORD(wParam)); break;
    default: return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  }
  if (pResult != NULL) *pResult = lResult;
  return TRUE;
}

// ----- combo box

void CComboBox::GetLBText(int nIndex, CString& rString) const {
  int nLen = GetLBTextLen(nIndex);
  if (nLen == CB_ERR) {
    rString.Empty();
    return;
  }
  GetLBText(nIndex, rString.GetBufferSetLength(nLen));
  rString.ReleaseBuffer();
}

void CComboBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CComboBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
int CComboBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
void CComboBox::DeleteItem(LPDELETEITEMSTRUCT) {}

// Works like the list box version but without the two key messages, which only list boxes send.
BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT lResult = TRUE;
  switch (message) {
    case WM_DRAWITEM: DrawItem((LPDRAWITEMSTRUCT)lParam); break;
    case WM_MEASUREITEM: MeasureItem((LPMEASUREITEMSTRUCT)lParam); break;
    case WM_COMPAREITEM: lResult = CompareItem((LPCOMPAREITEMSTRUCT)lParam); break;
    case WM_DELETEITEM: DeleteItem((LPDELETEITEMSTRUCT)lParam); break;
    default: return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  }
  if (pResult != NULL) *pResult = lResult;
  return TRUE;
}

// ----- check list box: an owner-drawn list box whose item data is a small
// record with the caller's data, the check state and the enabled flag.

namespace {
// One record belongs to each item. It is allocated when the item is added, or when data is first
// set on an item without one, and freed in DeleteItem.
struct CheckData {
  // 0 is unchecked, 1 is checked and 2 is drawn as the third state.
  int nCheck;
  BOOL bEnabled;
  DWORD_PTR dwUserData;
};
// Side of the square check box in pixels, used for drawing, for row height and for the mouse test.
const int kCheckBox = 13;
}  // namespace

BEGIN_MESSAGE_MAP(CCheckListBox, CListBox)
  ON_WM_LBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_MESSAGE(LB_ADDSTRING, OnLBAddString)
  ON_MESSAGE(LB_INSERTSTRING, OnLBInsertString)
  ON_MESSAGE(LB_GETITEMDATA, OnLBGetItemData)
  ON_MESSAGE(LB_SETITEMDATA, OnLBSetItemData)
END_MESSAGE_MAP()

CCheckListBox::CCheckListBox() : m_nStyle(BS_AUTOCHECKBOX), m_cyText(0) {}

// Owner drawing is forced because DrawItem paints the box. LBS_HASSTRINGS makes the list box keep
// the text itself, which leaves the item data free for the record and lets DrawItem fetch the text
// by index.
BOOL CCheckListBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  if (!(dwStyle & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) dwStyle |= LBS_OWNERDRAWFIXED;
  dwStyle |= LBS_HASSTRINGS;
  return CListBox::Create(dwStyle, rect, pParentWnd, nID);
}

void CCheckListBox::PreSubclassWindow() { CListBox::PreSubclassWindow(); }

LRESULT CCheckListBox::OnLBAddString(WPARAM wParam, LPARAM lParam) {
  // The list box inserts the string first and returns its index, which in a sorted list need not
  // be the last. Negative results are errors and get no record.
  LRESULT r = Default();
  if (r >= 0) {
    CheckData* p = new CheckData{0, TRUE, 0};
    // Going straight to DefWindowProc stores the record pointer itself. Sent as an ordinary
    // message, it would reach OnLBSetItemData and be taken for the caller's data.
    DefWindowProc(LB_SETITEMDATA, (WPARAM)r, (LPARAM)p);
  }
  (void)wParam;
  (void)lParam;
  return r;
}

LRESULT CCheckListBox::OnLBInsertString(WPARAM, LPARAM) {
  LRESULT r = Default();
  if (r >= 0) {
    CheckData* p = new CheckData{0, TRUE, 0};
    DefWindowProc(LB_SETITEMDATA, (WPARAM)r, (LPARAM)p);
  }
  return r;
}

// Unwraps the record so that callers get back the value they set. An item without a record answers
// 0.
LRESULT CCheckListBox::OnLBGetItemData(WPARAM wParam, LPARAM) {
  LRESULT r = DefWindowProc(LB_GETITEMDATA, wParam, 0);
  if (r == LB_ERR || r == 0) return r;
  return (LRESULT)((CheckData*)r)->dwUserData;
}

LRESULT CCheckListBox::OnLBSetItemData(WPARAM wParam, LPARAM lParam) {
  LRESULT r = DefWindowProc(LB_GETITEMDATA, wParam, 0);
  if (r == LB_ERR) return LB_ERR;
  // An item that has no record yet gets one here, unchecked and enabled, holding the caller's
  // value.
  if (r == 0) {
    CheckData* p = new CheckData{0, TRUE, (DWORD_PTR)lParam};
    return DefWindowProc(LB_SETITEMDATA, wParam, (LPARAM)p);
  }
  ((CheckData*)r)->dwUserData = (DWORD_PTR)lParam;
  return 0;
}

// Does nothing for an invalid index or an item without a record. The parent is not notified here;
// the mouse and key handlers do that themselves.
void CCheckListBox::SetCheck(int nIndex, int nCheck) {
  LRESULT r = DefWindowProc(LB_GETITEMDATA, (WPARAM)nIndex, 0);
  if (r == LB_ERR || r == 0) return;
  ((CheckData*)r)->nCheck = nCheck;
  InvalidateCheck(nIndex);
}

int CCheckListBox::GetCheck(int nIndex) {
  LRESULT r = DefWindowProc(LB_GETITEMDATA, (WPARAM)nIndex, 0);
  if (r == LB_ERR || r == 0) return 0;
  return ((CheckData*)r)->nCheck;
}

void CCheckListBox::Enable(int nIndex, BOOL bEnabled) {
  LRESULT r = DefWindowProc(LB_GETITEMDATA, (WPARAM)nIndex, 0);
  if (r == LB_ERR || r == 0) return;
  ((CheckData*)r)->bEnabled = bEnabled;
  InvalidateCheck(nIndex);
}

BOOL CCheckListBox::IsEnabled(int nIndex) {
  LRESULT r = DefWindowProc(LB_GETITEMDATA, (WPARAM)nIndex, 0);
  // An item without a record counts as enabled, matching the state a new record starts with.
  if (r == LB_ERR || r == 0) return TRUE;
  return ((CheckData*)r)->bEnabled;
}

void CCheckListBox::InvalidateCheck(int nIndex) {
  CRect rect;
  // The background need not be erased, because DrawItem fills the whole row, and skipping it
  // avoids flicker.
  if (GetItemRect(nIndex, rect) != LB_ERR) InvalidateRect(rect, FALSE);
}

// An override can move the box within the row. DrawItem uses the returned rectangle and starts the
// text 3 pixels to its right.
CRect CCheckListBox::OnGetCheckPosition(CRect rectItem, CRect rectCheckBox) {
  (void)rectItem;
  return rectCheckBox;
}

void CCheckListBox::MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
  // Zero means not yet measured. The font height is read once and kept, so a font set later does
  // not change it.
  if (m_cyText == 0) {
    CClientDC dc(this);
    TEXTMETRIC tm;
    HGDIOBJ old = ::SelectObject(dc, (HGDIOBJ)SendMessage(WM_GETFONT));
    dc.GetTextMetrics(&tm);
    ::SelectObject(dc, old);
    m_cyText = tm.tmHeight;
  }
  // The row must hold the box with a pixel above and below, so the minimum is 15: a text height of
  // 13 gives 15, and one of 20 gives 20.
  lpMeasureItemStruct->itemHeight = (UINT)(m_cyText > kCheckBox + 2 ? m_cyText : kCheckBox + 2);
}

void CCheckListBox::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  // An item ID of -1 is sent for an empty list, where there is no row to draw.
  if ((int)lpDIS->itemID < 0) return;
  CDC* pDC = CDC::FromHandle(lpDIS->hDC);
  CheckData* p = (CheckData*)DefWindowProc(LB_GETITEMDATA, lpDIS->itemID, 0);
  int nCheck = (p != NULL && (LRESULT)p != LB_ERR) ? p->nCheck : 0;
  BOOL bEnabled = (p != NULL && (LRESULT)p != LB_ERR) ? p->bEnabled : TRUE;
  CRect rcItem(lpDIS->rcItem);
  // Centres the box vertically, one pixel in from the left. In a row 21 high it starts (21 - 13) /
  // 2 = 4 pixels down and ends at 17.
  CRect rcCheck(rcItem.left + 1, rcItem.top + (rcItem.Height() - kCheckBox) / 2, rcItem.left + 1 + kCheckBox,
                rcItem.top + (rcItem.Height() - kCheckBox) / 2 + kCheckBox);
  rcCheck = OnGetCheckPosition(rcItem, rcCheck);
  UINT nState = DFCS_BUTTONCHECK | (nCheck == 1 ? DFCS_CHECKED : 0) | (nCheck == 2 ? DFCS_BUTTON3STATE | DFCS_CHECKED : 0) |
                (bEnabled ? 0 : DFCS_INACTIVE);
  // The whole row gets the window colour first and only the text part may get the highlight, so
  // the area around the box never looks selected.
  pDC->FillSolidRect(&rcItem, ::GetSysColor(COLOR_WINDOW));
  pDC->DrawFrameControl(&rcCheck, DFC_BUTTON, nState);
  CRect rcText(rcCheck.right + 3, rcItem.top, rcItem.right, rcItem.bottom);
  BOOL bSelected = (lpDIS->itemState & ODS_SELECTED) != 0;
  pDC->FillSolidRect(&rcText, ::GetSysColor(bSelected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // Disabled is tested before selected, so a disabled item keeps grey text even when highlighted.
  pDC->SetTextColor(::GetSysColor(!bEnabled ? COLOR_GRAYTEXT : bSelected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  pDC->SetBkMode(TRANSPARENT);
  CString text;
  GetText((int)lpDIS->itemID, text);
  pDC->DrawText(text, &rcText, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (lpDIS->itemState & ODS_FOCUS) pDC->DrawFocusRect(&rcText);
}

void CCheckListBox::DeleteItem(LPDELETEITEMSTRUCT lpDeleteItemStruct) {
  // This message comes from the list box itself and carries the raw item data, which is the record
  // pointer, not the caller's value. Deleting a null pointer does nothing.
  CheckData* p = (CheckData*)lpDeleteItemStruct->itemData;
  delete p;
}

void CCheckListBox::OnLButtonDown(UINT nFlags, CPoint point) {
  BOOL bOutside;
  int nIndex = (int)ItemFromPoint(point, bOutside);
  CRect rcItem;
  // The clickable zone is the first 16 pixels of the row: the 13-pixel box and 3 more. With the
  // row at 0, x = 15 toggles and x = 16 only selects.
  if (!bOutside && GetItemRect(nIndex, rcItem) != LB_ERR && point.x < rcItem.left + kCheckBox + 3 && IsEnabled(nIndex)) {
    // Any non-zero state becomes 0, so an item in the third state is cleared, not checked.
    SetCheck(nIndex, GetCheck(nIndex) ? 0 : 1);
    // Sent after the state has changed, so the parent's handler already reads the new value from
    // GetCheck.
    GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CLBN_CHKCHANGE), (LPARAM)m_hWnd);
  }
  CListBox::OnLButtonDown(nFlags, point);
}

void CCheckListBox::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (nChar == VK_SPACE) {
    // The caret item is used and not the selection, so the key acts on one item even when several
    // are selected.
    int nIndex = GetCaretIndex();
    if (nIndex != LB_ERR && IsEnabled(nIndex)) {
      SetCheck(nIndex, GetCheck(nIndex) ? 0 : 1);
      GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CLBN_CHKCHANGE), (LPARAM)m_hWnd);
    }
  }
  // The list box still receives the space key and applies its own selection behaviour.
  CListBox::OnKeyDown(nChar, nRepCnt, nFlags);
}

// ----- common controls and the bitmap button

#include "afxcmn.h"
#include "afxext.h"

IMPLEMENT_DYNCREATE(CImageList, CObject)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CAnimateCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CBitmapButton, CButton)

namespace {
// Each thread has its own map, so no lock is needed. It is created on the thread's first
// FromHandle call.
thread_local std::map<HIMAGELIST, CImageList*>* t_tempImageLists = NULL;
}

// The same handle gives the same wrapper until the thread's map is cleared. The map owns the
// wrapper, so callers must neither delete it nor keep it beyond that.
CImageList* PASCAL CImageList::FromHandle(HIMAGELIST hImageList) {
  if (hImageList == NULL) return NULL;
  if (t_tempImageLists == NULL) t_tempImageLists = new std::map<HIMAGELIST, CImageList*>;
  std::map<HIMAGELIST, CImageList*>::iterator it = t_tempImageLists->find(hImageList);
  if (it != t_tempImageLists->end()) return it->second;
  CImageList* p = new CImageList;
  p->m_hImageList = hImageList;
  (*t_tempImageLists)[hImageList] = p;
  return p;
}

void PASCAL CImageList::DeleteTempMap() {
  if (t_tempImageLists == NULL) return;
  std::map<HIMAGELIST, CImageList*> temp;
  // Swapping empties the live map first, so a lookup during the deletions cannot return a wrapper
  // that is about to go.
  temp.swap(*t_tempImageLists);
  for (std::map<HIMAGELIST, CImageList*>::iterator it = temp.begin(); it != temp.end(); ++it) {
    // The image list belongs to whoever created it. Clearing the handle means that deleting the
    // wrapper leaves the list itself alone.
    it->second->m_hImageList = NULL;
    delete it->second;
  }
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
  CString str;
  for (int nLen = 256;; nLen *= 2) {
    int nRes = GetItemText(nItem, nSubItem, str.GetBufferSetLength(nLen), nLen + 1);
    // A result that nearly fills the buffer may have been cut, so 255 characters at length 256
    // cause a retry with 512. Doubling stops at 65536, where the text is taken as it is.
    if (nRes < nLen - 1 || nLen >= 65536) {
      str.ReleaseBuffer(nRes);
      return str;
    }
  }
}

CString CTreeCtrl::GetItemText(HTREEITEM hItem) const {
  CString str;
  for (int nLen = 256;; nLen *= 2) {
    TVITEMA item = {};
    item.hItem = hItem;
    item.mask = TVIF_TEXT;
    item.pszText = str.GetBufferSetLength(nLen);
    item.cchTextMax = nLen + 1;
    GetItem(&item);
    int nRes = lstrlenA(item.pszText);
    // The tree view may point pszText at text of its own instead of filling the buffer. That text
    // is copied out at once, and the unused buffer is released as empty.
    if (item.pszText != str.GetBuffer(0)) {
      CString copy(item.pszText);
      str.ReleaseBuffer(0);
      return copy;
    }
    if (nRes < nLen - 1 || nLen >= 65536) {
      str.ReleaseBuffer(nRes);
      return str;
    }
  }
}

BOOL CBitmapButton::LoadBitmaps(LPCTSTR lpszBitmapResource, LPCTSTR lpszBitmapResourceSel,
                                LPCTSTR lpszBitmapResourceFocus, LPCTSTR lpszBitmapResourceDisabled) {
  // The old images go first so that each object is free to take a new one. A failed load therefore
  // does not bring back the previous images.
  m_bitmap.DeleteObject();
  m_bitmapSel.DeleteObject();
  m_bitmapFocus.DeleteObject();
  m_bitmapDisabled.DeleteObject();
  // The normal image is required. The others are optional, but one that is named and fails to load
  // makes the result FALSE while the rest are still tried.
  if (!m_bitmap.LoadBitmap(lpszBitmapResource)) return FALSE;
  BOOL bAllLoaded = TRUE;
  if (lpszBitmapResourceSel != NULL && !m_bitmapSel.LoadBitmap(lpszBitmapResourceSel)) bAllLoaded = FALSE;
  if (lpszBitmapResourceFocus != NULL && !m_bitmapFocus.LoadBitmap(lpszBitmapResourceFocus)) bAllLoaded = FALSE;
  if (lpszBitmapResourceDisabled != NULL && !m_bitmapDisabled.LoadBitmap(lpszBitmapResourceDisabled)) bAllLoaded = FALSE;
  return bAllLoaded;
}

BOOL CBitmapButton::LoadBitmaps(UINT nIDBitmapResource, UINT nIDBitmapResourceSel, UINT nIDBitmapResourceFocus,
                                UINT nIDBitmapResourceDisabled) {
  // An ID of 0 becomes NULL, which means that image is not wanted and is not a failure.
  return LoadBitmaps(MAKEINTRESOURCE(nIDBitmapResource), nIDBitmapResourceSel ? MAKEINTRESOURCE(nIDBitmapResourceSel) : NULL,
                     nIDBitmapResourceFocus ? MAKEINTRESOURCE(nIDBitmapResourceFocus) : NULL,
                     nIDBitmapResourceDisabled ? MAKEINTRESOURCE(nIDBitmapResourceDisabled) : NULL);
}

BOOL CBitmapButton::AutoLoad(UINT nID, CWnd* pParent) {
  // The control must be attached before its caption can be read.
  if (!SubclassDlgItem(nID, pParent)) return FALSE;
  // The bitmaps are named after the caption: NAMEU, NAMED, NAMEF, NAMEX.
  CString buttonName;
  GetWindowText(buttonName);
  // All four names are passed, so all four bitmaps must exist: the caption OK needs OKU, OKD, OKF
  // and OKX. If one is missing, the button is not resized.
  if (!LoadBitmaps(buttonName + "U", buttonName + "D", buttonName + "F", buttonName + "X")) return FALSE;
  SizeToContent();
  return TRUE;
}

void CBitmapButton::SizeToContent() {
  BITMAP bmInfo;
  // Without a normal image there is no size to take, and the button keeps its own.
  if (m_bitmap.GetSafeHandle() == NULL || m_bitmap.GetObject(sizeof bmInfo, &bmInfo) == 0) return;
  ::SetWindowPos(m_hWnd, NULL, -1, -1, bmInfo.bmWidth, bmInfo.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CBitmap* pBitmap = &m_bitmap;
  UINT state = lpDIS->itemState;
  // Pressed comes before focused, and focused before disabled. A state whose image is not loaded
  // is passed over, so a pressed, focused button without a pressed image shows the focus image.
  if ((state & ODS_SELECTED) && m_bitmapSel.GetSafeHandle() != NULL)
    pBitmap = &m_bitmapSel;
  else if ((state & ODS_FOCUS) && m_bitmapFocus.GetSafeHandle() != NULL)
    pBitmap = &m_bitmapFocus;
  else if ((state & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle() != NULL)
    pBitmap = &m_bitmapDisabled;
  if (pBitmap->GetSafeHandle() == NULL) return;
  CDC* pDC = CDC::FromHandle(lpDIS->hDC);
  CDC memDC;
  if (!memDC.CreateCompatibleDC(pDC)) return;
  CBitmap* pOld = memDC.SelectObject(pBitmap);
  CRect rect(lpDIS->rcItem);
  // The image is copied unscaled from its top left corner, so it fits exactly only after
  // SizeToContent.
  pDC->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memDC, 0, 0, SRCCOPY);
  // A bitmap can be selected into only one device context at a time, so it is released here,
  // before memDC is destroyed.
  memDC.SelectObject(pOld);
}

// Clears the calling thread's wrappers only; those of other threads stay.
void AFXAPI AfxDeleteTempMapsOfCommonControls() { CImageList::DeleteTempMap(); }
