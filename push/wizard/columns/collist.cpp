// The column list: the control window, its list box and the rows' drawing.
#include "columns/collist.h"

#include <mbstring.h>

#include <string>

namespace {

const UINT kListBoxId = 7;
const char kClassName[] = "ColList";
const char kNt3ListBoxClass[] = "ColumnListBoxClass";

// Compares by multibyte character, so a lead byte and its trail byte count as one unit, and
// reduces the result to -1, 0 or 1. The comparison is case-sensitive.
int MbsCompare(const std::string& a, const std::string& b) {
  int r = _mbscmp(reinterpret_cast<const unsigned char*>(a.c_str()), reinterpret_cast<const unsigned char*>(b.c_str()));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::string Str(const CString& s) { return std::string((LPCTSTR)s, (size_t)s.GetLength()); }

// NT 3.x keeps the system list box out of other instances' reach: use a copy
// registered in ours there.
LPCTSTR ListBoxClassName() {
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  // Everything except NT before version 4 takes the system class, and so does a failed version
  // query.
  if (!::GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion >= 4)
    return "listbox";
  HINSTANCE hInst = AfxGetInstanceHandle();
  WNDCLASSA wc;
  // A copy registered by an earlier call is reused, because registering the same name twice in one
  // instance fails.
  if (::GetClassInfoA(hInst, kNt3ListBoxClass, &wc)) return kNt3ListBoxClass;
  if (!::GetClassInfoA(NULL, "listbox", &wc)) return "listbox";
  // Only the instance and the name change; the window procedure and the extra bytes stay those of
  // the system list box, so the copy behaves the same.
  wc.hInstance = hInst;
  wc.lpszClassName = kNt3ListBoxClass;
  return ::RegisterClassA(&wc) ? kNt3ListBoxClass : "listbox";
}

// Looks in the resource module first, then in the program's instance, and ends with a system
// cursor, so a missing resource still gives a usable cursor.
HCURSOR LoadOwnCursor(UINT id, LPCTSTR fallback) {
  HCURSOR hCursor = ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
  if (hCursor == NULL) hCursor = ::LoadCursorA(AfxGetInstanceHandle(), MAKEINTRESOURCE(id));
  return hCursor != NULL ? hCursor : ::LoadCursorA(NULL, fallback);
}

void BlitBitmap(CDC* pDC, CBitmap& bitmap, int x, int y) {
  if (bitmap.GetSafeHandle() == NULL) return;
  BITMAP bm;
  if (!bitmap.GetBitmap(&bm)) return;
  CDC memory;
  if (!memory.CreateCompatibleDC(pDC)) return;
  CBitmap* pOld = memory.SelectObject(&bitmap);
  pDC->BitBlt(x, y, bm.bmWidth, bm.bmHeight, &memory, 0, 0, SRCCOPY);
  // A bitmap still selected into a context cannot be selected into another one or deleted, so the
  // old one goes back before the memory context is destroyed.
  memory.SelectObject(pOld);
}

}  // namespace

// Registers the window class on first use and returns its name on later calls. NULL means that
// registration failed, and CColumnList::Create then refuses to go on.
LPCTSTR AFXAPI ColumnListClassName() {
  HINSTANCE hInst = AfxGetInstanceHandle();
  WNDCLASSA wc;
  if (::GetClassInfoA(hInst, kClassName, &wc)) return kClassName;
  memset(&wc, 0, sizeof(wc));
  wc.style = CS_DBLCLKS | CS_PARENTDC;
  wc.lpfnWndProc = ::DefWindowProcA;  // the layer takes the window over at creation
  wc.hInstance = hInst;
  wc.hCursor = ::LoadCursorA(NULL, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)::GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = kClassName;
  return ::RegisterClassA(&wc) ? kClassName : NULL;
}

// ---------------------------------------------------------------------------
// CColumnItem

CColumnItem::CColumnItem(int nColumns, LPCTSTR lpszText)
    : m_strText(lpszText != NULL ? lpszText : ""),
      m_nCheck(0),
      m_crText(COLOR_WINDOWTEXT),
      m_bitmaps(nColumns > 0 ? (size_t)nColumns : 0, (HBITMAP)NULL),
      m_masks(nColumns > 0 ? (size_t)nColumns : 0, (HBITMAP)NULL),
      m_nColumns(nColumns),
      m_nProgressColumn(-1),
      m_nProgress(-1) {}

// ---------------------------------------------------------------------------
// CColumnListBox

BEGIN_MESSAGE_MAP(CColumnListBox, CListBox)
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_HSCROLL()
  ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

CColumnListBox::CColumnListBox()
    : m_pOwner(NULL),
      m_bOwnsItems(1),
      m_nLastRight(-1),
      m_nSortDirection(1),
      m_nSortType(0),
      m_nSortDirection2(1),
      m_nSortType2(0) {
  RebuildBrushes();
}

// Also serves the constructor: deleting an empty GDI wrapper does nothing. The old brushes must go
// first, because a wrapper can hold only one handle at a time.
void CColumnListBox::RebuildBrushes() {
  m_highlightBrush.DeleteObject();
  m_windowBrush.DeleteObject();
  m_highlightBrush.CreateSolidBrush(::GetSysColor(COLOR_HIGHLIGHT));
  m_windowBrush.CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
}

BOOL CColumnListBox::CheckFlags() const {
  return m_pOwner != NULL && (m_pOwner->m_dwFlags & (CLF_CHECKBOXES | CLF_CHECKSTATE)) != 0;
}

// Creates the item and hands it to the row, which frees it through DeleteItem when the row is
// deleted. An index of -1 appends. On failure the item is freed here and a negative list box code
// is returned.
int CColumnListBox::InsertItem(int nIndex, LPCTSTR lpszText) {
  CColumnItem* pItem = new CColumnItem(m_pOwner != NULL ? m_pOwner->m_nColumns : 1, lpszText);
  // The list box keeps the text as well, so other programs (and screen
  // readers) can read the rows; the item is the row's data.
  int at = (int)SendMessage(LB_INSERTSTRING, (WPARAM)nIndex, (LPARAM)(LPCTSTR)pItem->m_strText);
  if (at < 0) {
    delete pItem;
    return at;
  }
  if (SetItemDataPtr(at, pItem) == LB_ERR) {
    // The row's data is still 0 at this point, so deleting the row does not free the item; that is
    // done separately on the next line.
    DeleteString(at);
    delete pItem;
    return LB_ERR;
  }
  return at;
}

// The pointer stays the property of the row and is valid only until that row is deleted. A missing
// window or an index out of range gives NULL, so callers can pass the result of GetCurSel
// unchecked.
CColumnItem* CColumnListBox::GetItem(int nIndex) const {
  if (m_hWnd == NULL || nIndex < 0 || nIndex >= GetCount()) return NULL;
  DWORD_PTR data = GetItemData(nIndex);
  if (data == (DWORD_PTR)LB_ERR) return NULL;
  return (CColumnItem*)data;
}

void CColumnListBox::MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
  HDC hDC = ::GetDC(m_hWnd);
  if (hDC == NULL) return;
  HFONT hFont = (HFONT)::SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
  // WM_GETFONT returns NULL when the control uses the system font; the context's default font is
  // then measured instead.
  HGDIOBJ hOld = hFont != NULL ? ::SelectObject(hDC, hFont) : NULL;
  TEXTMETRICA tm;
  if (::GetTextMetricsA(hDC, &tm)) lpMeasureItemStruct->itemHeight = (UINT)tm.tmHeight + 1;
  if (hOld != NULL) ::SelectObject(hDC, hOld);
  ::ReleaseDC(m_hWnd, hDC);
}

// A direction of 0 sorts downwards by swapping the operands, and any other value sorts upwards.
// The second key is compared only when the first ones are equal. A row without an item counts as
// equal to every other.
int CColumnListBox::CompareItem(LPCOMPAREITEMSTRUCT lpCompareItemStruct) {
  CColumnItem* a = (CColumnItem*)lpCompareItemStruct->itemData1;
  CColumnItem* b = (CColumnItem*)lpCompareItemStruct->itemData2;
  if (a == NULL || b == NULL) return 0;
  int r = m_nSortDirection == 0 ? MbsCompare(Str(b->m_strSortKey), Str(a->m_strSortKey))
                                : MbsCompare(Str(a->m_strSortKey), Str(b->m_strSortKey));
  if (r == 0)
    r = m_nSortDirection2 == 0 ? MbsCompare(Str(b->m_strSortKey2), Str(a->m_strSortKey2))
                               : MbsCompare(Str(a->m_strSortKey2), Str(b->m_strSortKey2));
  return r;
}

// Resort clears m_bOwnsItems while it empties the list, so that the items survive and can be
// inserted again. At other times deleting a row frees its item here.
void CColumnListBox::DeleteItem(LPDELETEITEMSTRUCT lpDeleteItemStruct) {
  if (m_bOwnsItems) delete (CColumnItem*)lpDeleteItemStruct->itemData;
}

void CColumnListBox::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
  if (m_pOwner == NULL) return;
  CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
  // An item ID of -1 comes from an empty list box that gets or loses the focus: there is no row to
  // paint, only the focus rectangle.
  CColumnItem* pItem = (int)lpDrawItemStruct->itemID >= 0 ? (CColumnItem*)lpDrawItemStruct->itemData : NULL;
  UINT action = lpDrawItemStruct->itemAction;
  // A changed right edge means that the rows were resized or scrolled, so the header is brought
  // into line. Remembering the edge keeps this from being repeated for each row.
  if (pItem != NULL && (action & ODA_DRAWENTIRE) && lpDrawItemStruct->rcItem.right != m_nLastRight) {
    m_nLastRight = lpDrawItemStruct->rcItem.right;
    m_pOwner->SyncHeaderOffset(m_nLastRight);
  }
  if (pItem != NULL && (action & (ODA_DRAWENTIRE | ODA_SELECT))) DrawRow(pDC, lpDrawItemStruct, pItem);
  BOOL bFocusOnly = (action & ODA_FOCUS) != 0;
  // DrawFocusRect inverts pixels, so a second call at the same place removes the rectangle. A
  // focus change therefore just toggles it, while a repainted row has lost it and needs it drawn
  // again if the row has the focus.
  BOOL bFocusAfterRow = (action & (ODA_DRAWENTIRE | ODA_SELECT)) && (lpDrawItemStruct->itemState & ODS_FOCUS);
  if (bFocusOnly || bFocusAfterRow) pDC->DrawFocusRect(&lpDrawItemStruct->rcItem);
}

// Draws a raised button face: light on the left and top, black on the outer right and bottom, with
// a shadow line just inside. The check picture goes on top, 2 pixels in and 1 down.
void CColumnListBox::DrawCheckCell(CDC* pDC, const CRect& rc, int nCheck) {
  pDC->FillRect(rc, &m_pOwner->m_faceBrush);
  CPen* pOld = pDC->SelectObject(&m_pOwner->m_highlightPen);
  pDC->MoveTo(rc.left, rc.bottom - 1);
  pDC->LineTo(rc.left, rc.top);
  pDC->LineTo(rc.right - 1, rc.top);
  pDC->SelectObject(&m_pOwner->m_blackPen);
  pDC->LineTo(rc.right - 1, rc.bottom - 1);
  // LineTo leaves out its end point, so the line runs to one pixel left of the cell in order to
  // colour the pixel at rc.left.
  pDC->LineTo(rc.left - 1, rc.bottom - 1);
  pDC->SelectObject(&m_pOwner->m_shadowPen);
  pDC->MoveTo(rc.right - 2, rc.top + 1);
  pDC->LineTo(rc.right - 2, rc.bottom - 2);
  pDC->LineTo(rc.left, rc.bottom - 2);
  pDC->SelectObject(pOld);
  BlitBitmap(pDC, nCheck ? m_pOwner->m_checkedBitmap : m_pOwner->m_uncheckedBitmap, rc.left + 2, rc.top + 1);
}

// Paints the text twice, in window colour on blue and in blue on window colour, each pass clipped
// to its part of the bar. Both passes centre the text in the whole cell, so a character that
// crosses the border changes colour in the middle.
void CColumnListBox::DrawProgress(CDC* pDC, CRect cell, int nValue) {
  cell.DeflateRect(2, 2);
  pDC->FrameRect(cell, &m_highlightBrush);
  cell.DeflateRect(1, 1);
  // The frame and its margin take 3 pixels from each side, so a cell 6 pixels wide or narrower
  // shows no bar.
  if (cell.Width() <= 0 || cell.Height() <= 0) return;
  int fill = collist::ProgressFill(cell.Width(), nValue);
  std::string text = collist::ProgressText(nValue);
  const UINT fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  const COLORREF blue = RGB(0, 0, 255);
  const COLORREF window = ::GetSysColor(COLOR_WINDOW);
  // With cell.left 10, a width of 100 and a fill of 40, the filled part covers 10 to 50 and the
  // rest 50 to 110.
  CRect filled(cell.left, cell.top, cell.left + fill, cell.bottom);
  CRect rest(cell.left + fill, cell.top, cell.right, cell.bottom);
  int saved = pDC->SaveDC();
  pDC->SetBkMode(OPAQUE);
  if (filled.Width() > 0) {
    pDC->IntersectClipRect(filled);
    pDC->FillSolidRect(filled, blue);
    pDC->SetBkColor(blue);
    pDC->SetTextColor(window);
    pDC->DrawText(text.c_str(), (int)text.size(), cell, fmt);
  }
  // Clipping can only shrink a region. Without this restore the second pass would be limited to
  // the filled part and draw nothing.
  pDC->RestoreDC(saved);
  saved = pDC->SaveDC();
  pDC->SetBkMode(OPAQUE);
  if (rest.Width() > 0) {
    pDC->IntersectClipRect(rest);
    pDC->FillSolidRect(rest, window);
    pDC->SetBkColor(window);
    pDC->SetTextColor(blue);
    pDC->DrawText(text.c_str(), (int)text.size(), cell, fmt);
  }
  pDC->RestoreDC(saved);
}

// Paints the check cell, then the background, then each column from left to right with its picture
// followed by its progress bar or text. The context is saved at the start and restored at the end,
// which undoes the clipping, font and colours together.
void CColumnListBox::DrawRow(CDC* pDC, LPDRAWITEMSTRUCT lpDrawItemStruct, CColumnItem* pItem) {
  const DWORD flags = m_pOwner->m_dwFlags;
  const int checkWidth = m_pOwner->m_nCheckWidth;
  const BOOL bSelected = (lpDrawItemStruct->itemState & ODS_SELECTED) != 0;
  const BOOL bMulti = (flags & (CLF_MULTISEL | CLF_EXTENDEDSEL)) != 0;
  CRect rcRow(lpDrawItemStruct->rcItem);
  // The rows scroll sideways either through the item rectangle or through the
  // context's origin, as the list box does it: cells go from the row's left,
  // the check cell to the visible left edge.
  POINT visible = {0, 0};
  ::DPtoLP(pDC->m_hDC, &visible, 1);

  int saved = pDC->SaveDC();
  if (flags & CLF_CHECKBOXES) {
    // With multiple selection and check boxes the check shows the selection, so each draw copies
    // the selected state into the item.
    if (bMulti) pItem->m_nCheck = bSelected ? 1 : 0;
    // The check cell stays at the visible left edge while the rows scroll.
    CRect rcCheck(visible.x, rcRow.top, visible.x + checkWidth, rcRow.bottom);
    // Drawn first and then cut out of the clipping region, so that the background and any cells
    // scrolled beneath it cannot paint over it.
    DrawCheckCell(pDC, rcCheck, pItem->m_nCheck);
    ::ExcludeClipRect(pDC->m_hDC, rcCheck.left, rcCheck.top, rcCheck.right, rcCheck.bottom);
  }

  // The check already shows the selection in a multiple-selection list with check boxes, so the
  // highlight bar is left out there.
  BOOL bHighlight = bSelected && !((flags & CLF_CHECKBOXES) && bMulti);
  COLORREF text;
  if (bHighlight) {
    pDC->FillRect(rcRow, &m_highlightBrush);
    // m_crText holds either a real colour or the index COLOR_WINDOWTEXT, which stands for the
    // default. The index is 8, so RGB(8, 0, 0) cannot be used as a row colour of its own.
    text = pItem->m_crText == COLOR_WINDOWTEXT ? ::GetSysColor(COLOR_HIGHLIGHTTEXT) : pItem->m_crText;
  } else {
    pDC->FillRect(rcRow, &m_windowBrush);
    text = pItem->m_crText == COLOR_WINDOWTEXT ? ::GetSysColor(COLOR_WINDOWTEXT) : pItem->m_crText;
  }
  pDC->SetTextColor(text);
  pDC->SetBkMode(TRANSPARENT);
  if (m_pOwner->m_font.GetSafeHandle() != NULL) pDC->SelectObject(&m_pOwner->m_font);

  std::string row = Str(pItem->m_strText);
  const collist::CColumnArray& columns = m_pOwner->m_columns;
  for (int c = 0; c < columns.GetCount(); ++c) {
    const collist::CColumnInfo& info = columns.Column(c);
    CString field(collist::RowField(row, c).c_str());
    // m_right is measured from the first column's left edge. With rcRow.left at -30, a check width
    // of 16, m_right 150 and m_width 50, the cell runs from 86 to 136.
    CRect cell(rcRow.left + checkWidth + info.m_right - info.m_width, rcRow.top, rcRow.left + checkWidth + info.m_right,
               rcRow.bottom);
    // Cells that end left of the visible edge are skipped. Later columns may still be visible, so
    // the loop goes on.
    if (cell.right < visible.x) continue;

    HBITMAP hBitmap = c < (int)pItem->m_bitmaps.size() ? pItem->m_bitmaps[(size_t)c] : NULL;
    if (hBitmap != NULL && info.m_width > 0) {
      BITMAP bm;
      if (::GetObjectA(hBitmap, sizeof(bm), &bm)) {
        int drawn = bm.bmWidth < info.m_width ? bm.bmWidth : info.m_width;
        HBITMAP hMask = c < (int)pItem->m_masks.size() ? pItem->m_masks[(size_t)c] : NULL;
        // Without a separate mask, a bitmap wider than high is taken as a square picture with its
        // mask beside it: of a 32 by 16 bitmap, 16 pixels are drawn.
        if (hMask == NULL && bm.bmWidth > bm.bmHeight) drawn = bm.bmHeight;
        int x = cell.left + 2;
        int y = cell.top + (cell.Height() - bm.bmHeight) / 2;
        CDC memory;
        if (memory.CreateCompatibleDC(pDC)) {
          HGDIOBJ hOld = memory.SelectObject((HGDIOBJ)hBitmap);
          if (bm.bmWidth > bm.bmHeight) {
            // The picture's mask sits to its right in the same bitmap.
            pDC->BitBlt(x, y, drawn, bm.bmHeight, &memory, 0, 0, SRCINVERT);
            // The three steps draw with transparency. Where the mask is white, the two inversions
            // cancel out and the background returns; where it is black, the background is cleared
            // and the last step leaves the picture.
            pDC->BitBlt(x, y, drawn, bm.bmHeight, &memory, drawn, 0, SRCAND);
            pDC->BitBlt(x, y, drawn, bm.bmHeight, &memory, 0, 0, SRCINVERT);
          } else {
            pDC->BitBlt(x, y, drawn, bm.bmHeight, &memory, 0, 0, SRCCOPY);
          }
          memory.SelectObject(hOld);
        }
        // The text or bar starts after the picture: a picture 16 pixels wide moves the left edge
        // by 20.
        cell.left += drawn + 4;
      }
    }

    // A value of zero or less draws the column's text instead of a bar.
    if (c == pItem->m_nProgressColumn && pItem->m_nProgress > 0) {
      DrawProgress(pDC, cell, pItem->m_nProgress);
      pDC->SetTextColor(text);
      pDC->SetBkMode(TRANSPARENT);
      continue;
    }
    CRect rcText(cell);
    // Together with the next two lines this leaves 4 pixels free on the left and 5 on the right,
    // so a cell from 100 to 150 puts its text between 104 and 145.
    rcText.DeflateRect(1, 1);
    rcText.left += 3;
    rcText.right -= 4;
    UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (info.m_format & collist::kFormatCentre)
      fmt |= DT_CENTER;
    else if (info.m_format & collist::kFormatRight)
      fmt |= DT_RIGHT;
    else
      fmt |= DT_LEFT;
    if (flags & CLF_ELLIPSIS)
      m_pOwner->DrawEllipsisText(pDC, field, rcText, fmt);
    else
      pDC->DrawText(field, rcText, fmt);
  }
  pDC->RestoreDC(saved);
}

// Invalidates only the check cell at the visible left edge, wherever the rows are scrolled to.
// With CLF_CHECKSTATE alone no cell is drawn, so there is nothing to refresh.
void CColumnListBox::RedrawCheckCell(int nIndex) {
  if (m_pOwner == NULL || !(m_pOwner->m_dwFlags & CLF_CHECKBOXES) || m_hWnd == NULL) return;
  CRect rc;
  if (GetItemRect(nIndex, &rc) == LB_ERR) return;
  CRect client;
  GetClientRect(&client);
  rc.left = client.left;
  rc.right = client.left + m_pOwner->m_nCheckWidth;
  InvalidateRect(rc, FALSE);
}

// The owner must be set, which the callers establish through CheckFlags. The parent is told by
// SendMessage after the new state is stored, so its handler already reads the new value.
void CColumnListBox::ToggleCheck(int nIndex) {
  CColumnItem* pItem = GetItem(nIndex);
  if (pItem == NULL) return;
  pItem->m_nCheck = pItem->m_nCheck ? 0 : 1;
  RedrawCheckCell(nIndex);
  if (m_pOwner->m_dwFlags & CLF_NOTIFY)
    ::SendMessageA(m_pOwner->m_hWndParent, WM_COLLIST_CHECK, m_pOwner->m_nID, pItem->m_nCheck);
}

// The row that has the caret (multiple selection) or is selected.
static int CurrentRow(const CColumnListBox& list) {
  // With multiple selection several rows can be selected, so the caret tells which one was last
  // acted on.
  if (list.GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) return list.GetCaretIndex();
  return list.GetCurSel();
}

void CColumnListBox::OnLButtonDown(UINT nFlags, CPoint point) {
  // The list box has to handle the click first, because the row under the mouse becomes the
  // current one only then.
  Default();
  if (!CheckFlags()) return;
  int cur = CurrentRow(*this);
  CRect rc;
  if (cur < 0 || GetItemRect(cur, &rc) == LB_ERR) return;
  // A click below the last row leaves the current row where it was, so the point is tested against
  // that row's rectangle as well as against the check column.
  if (point.y < rc.top || point.y >= rc.bottom || point.x < 0 || point.x >= m_pOwner->m_nCheckWidth) return;
  ToggleCheck(cur);
  if ((m_pOwner->m_dwFlags & CLF_EXTENDEDSEL) && (nFlags & MK_SHIFT)) {
    int anchor = (int)SendMessage(LB_GETANCHORINDEX);
    if (anchor >= 0) {
      // Sets the check on the whole range in either direction: with the anchor at 7 and a click on
      // 3, rows 3 to 7 end up checked, even if the toggle above had just cleared row 3. The parent
      // hears only of the toggled row.
      int lo = anchor < cur ? anchor : cur;
      int hi = anchor < cur ? cur : anchor;
      for (int i = lo; i <= hi; ++i) {
        CColumnItem* pItem = GetItem(i);
        if (pItem == NULL) continue;
        pItem->m_nCheck = 1;
        RedrawCheckCell(i);
      }
    }
  }
}

void CColumnListBox::OnLButtonDblClk(UINT nFlags, CPoint point) {
  int cur = CurrentRow(*this);
  if (cur >= 0 && m_pOwner != NULL) {
    // Windows sends the second press of a double click as this message instead of another
    // button-down, so the toggle for it has to happen here. Two quick clicks in the check cell
    // thus end in the starting state.
    if (CheckFlags()) ToggleCheck(cur);
    // Tell the control in its own coordinates, below its header.
    CPoint at(point);
    MapWindowPoints(m_pOwner, &at, 1);
    // Posted rather than sent, so the control reacts only after the list box has finished with the
    // click. CColumnList::OnLButtonDblClk then passes it to the parent.
    m_pOwner->PostMessage(WM_LBUTTONDBLCLK, nFlags, MAKELPARAM(at.x, at.y));
  }
  Default();
}

void CColumnListBox::OnRButtonDown(UINT, CPoint point) {
  if (m_pOwner == NULL) return;
  if ((m_pOwner->m_dwFlags & CLF_CHECKBOXES) && point.x >= 0 && point.x < m_pOwner->m_nCheckWidth) return;
  // Select the row under the mouse as a left click would.
  SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
  // Ends the mouse tracking that the simulated press began; otherwise the list box would go on as
  // if the left button were held.
  SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
  const DWORD need = CLF_CONTEXTMSG | CLF_NOTIFY;
  if ((m_pOwner->m_dwFlags & need) == need && CurrentRow(*this) >= 0) {
    CPoint screen(point);
    ClientToScreen(&screen);
    ::SendMessageA(m_pOwner->m_hWndParent, WM_COLLIST_CONTEXT, m_pOwner->m_nID,
                   MAKELPARAM(screen.x, screen.y));
  }
}

void CColumnListBox::OnHScroll(UINT nSBCode, UINT, CScrollBar*) {
  // The list box scrolls first, so that SyncHeaderOffset below reads the new position. The scroll
  // also moves the pixels of the check cells, which belong at the left edge and are therefore
  // repainted.
  Default();
  if (m_pOwner == NULL) return;
  if ((m_pOwner->m_dwFlags & CLF_CHECKBOXES) && nSBCode != SB_ENDSCROLL) {
    CRect client;
    GetClientRect(&client);
    client.right = client.left + m_pOwner->m_nCheckWidth;
    InvalidateRect(client, FALSE);
  }
  m_pOwner->SyncHeaderOffset(m_nLastRight);
}

void CColumnListBox::OnSysColorChange() {
  RebuildBrushes();
  Default();
}

// Takes the items out of the list box, orders them by the text of the sort column and inserts them
// again. The items themselves are kept, so checks, pictures and colours survive. With
// CLF_KEEPSELECTION the selection is remembered by item pointer, since row numbers change.
void CColumnListBox::Resort() {
  if (m_hWnd == NULL || m_pOwner == NULL) return;
  const BOOL bKeep = (m_pOwner->m_dwFlags & CLF_KEEPSELECTION) != 0;
  const BOOL bMulti = (GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  const int count = GetCount();
  m_resortItems.RemoveAll();
  std::vector<CColumnItem*> selected;
  CColumnItem* pCurrent = NULL;
  for (int i = 0; i < count; ++i) {
    CColumnItem* pItem = GetItem(i);
    if (pItem == NULL) continue;
    m_resortItems.Add(pItem);
    if (bKeep && bMulti && GetSel(i) > 0) selected.push_back(pItem);
  }
  // GetCurSel gives -1 when nothing is selected; GetItem turns that into NULL, and no row is
  // selected afterwards.
  if (bKeep && !bMulti) pCurrent = GetItem(GetCurSel());

  m_nSortDirection = m_pOwner->m_nSortDirection;
  m_nSortType = 0;
  m_nSortDirection2 = m_pOwner->m_nSortDirection;
  m_nSortType2 = 0;
  std::vector<std::string> primary;
  for (INT_PTR i = 0; i < m_resortItems.GetSize(); ++i) {
    CColumnItem* pItem = (CColumnItem*)m_resortItems.GetAt(i);
    pItem->m_strSortKey = collist::RowField(Str(pItem->m_strText), m_pOwner->m_nSortColumn).c_str();
    pItem->m_strSortKey2.Empty();
    primary.push_back(Str(pItem->m_strSortKey));
  }
  // The result lists old positions in their new order: if order[0] is 2, the former third row
  // comes first. The list of second keys is empty, so only the primary keys are passed.
  std::vector<size_t> order = collist::SortOrder(primary, std::vector<std::string>(), m_nSortDirection, MbsCompare);

  SetRedraw(FALSE);
  // Emptying the list would otherwise delete the items that are about to be inserted again. The
  // flag goes back on straight afterwards, so that later deletions free their items.
  m_bOwnsItems = 0;
  ResetContent();
  m_bOwnsItems = 1;
  for (size_t k = 0; k < order.size(); ++k) {
    CColumnItem* pItem = (CColumnItem*)m_resortItems.GetAt((INT_PTR)order[k]);
    int at = (int)SendMessage(LB_INSERTSTRING, (WPARAM)-1, (LPARAM)(LPCTSTR)pItem->m_strText);
    if (at < 0 || SetItemDataPtr(at, pItem) == LB_ERR) {
      if (at >= 0) DeleteString(at);
      delete pItem;  // the list box is full: the row cannot come back
      continue;
    }
    for (size_t s = 0; s < selected.size(); ++s)
      if (selected[s] == pItem) SetSel(at, TRUE);
    if (pItem == pCurrent) SetCurSel(at);
  }
  m_resortItems.RemoveAll();
  // Turning redraw back on does not paint what changed meanwhile, so the list is invalidated as
  // well.
  SetRedraw(TRUE);
  Invalidate();
}

// ---------------------------------------------------------------------------
// CColumnList: the window

CColumnList::CColumnList()
    : m_dwFlags(CLF_ELLIPSIS | CLF_KEEPSELECTION | CLF_NOTIFY | 0x1),
      m_nID(0),
      m_hWndParent(NULL),
      m_nColumns(0),
      m_nHeaderHeight(17),
      m_nCheckWidth(0),
      m_nHeaderOffset(0),
      m_nLastListRight(-1),
      m_nSizeMessages(0),
      m_nClientWidth(0),
      m_nClientHeight(0),
      m_nPressed(-1),
      m_bResizing(FALSE),
      m_nResizeColumn(-1),
      m_nResizeLowest(collist::kMinColumnWidth),
      m_nResizeHighest(0),
      m_nResizeMouseOffset(0),
      m_bDragArmed(FALSE),
      m_bDragMoved(FALSE),
      m_nDragged(-1),
      m_nSortColumn(0),
      m_nSortDirection(1),
      m_nTotalWidth(0) {
  // Set before any window exists, because the list box reads its flags, columns and drawing
  // objects through this pointer.
  m_list.m_pOwner = this;
  RebuildHeaderObjects();
  m_hResizeCursor = LoadOwnCursor(IDC_COLLIST_RESIZE, IDC_SIZEWE);
  m_hDragCursor = LoadOwnCursor(IDC_COLLIST_DRAG, IDC_ARROW);
  m_hNoDropCursor = LoadOwnCursor(IDC_COLLIST_NODROP, IDC_WAIT);
  m_hArrowCursor = ::LoadCursorA(NULL, IDC_ARROW);
  m_checkedBitmap.LoadBitmap(IDB_COLLIST_CHECKED);
  m_uncheckedBitmap.LoadBitmap(IDB_COLLIST_UNCHECKED);
  m_ascendingBitmap.LoadBitmap(IDB_COLLIST_ASCENDING);
  m_descendingBitmap.LoadBitmap(IDB_COLLIST_DESCENDING);

  BOOL bDbcs = ::GetSystemMetrics(SM_DBCSENABLED);
  BOOL bFont;
  if (bDbcs) {
    // MS Mincho, written in Shift-JIS.
    bFont = m_font.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_STROKE_PRECIS, CLIP_STROKE_PRECIS,
                              DRAFT_QUALITY, FIXED_PITCH | FF_ROMAN, "\x82\x6c\x82\x72 \x96\xbe\x92\xa9");
  } else {
    bFont = m_font.CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_STRING_PRECIS, CLIP_STROKE_PRECIS,
                              DRAFT_QUALITY, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
  }
  // A stock font takes the place of one that could not be created. FreeObjects may still call
  // DeleteObject on it, since deleting a stock object has no effect.
  if (!bFont) m_font.Attach(::GetStockObject(bDbcs ? SYSTEM_FONT : ANSI_VAR_FONT));
}

CColumnList::~CColumnList() {
  // The window goes first, while this object is still complete and the fonts, brushes and bitmaps
  // it paints with still exist.
  if (m_hWnd != NULL) DestroyWindow();
  FreeObjects();
}

void CColumnList::FreeObjects() {
  m_faceBrush.DeleteObject();
  m_highlightPen.DeleteObject();
  m_shadowPen.DeleteObject();
  m_blackPen.DeleteObject();
  m_checkedBitmap.DeleteObject();
  m_uncheckedBitmap.DeleteObject();
  m_ascendingBitmap.DeleteObject();
  m_descendingBitmap.DeleteObject();
  m_font.DeleteObject();
}

// Runs at construction and again after a change of system colours. The wrappers are emptied first
// because each can hold only one handle.
void CColumnList::RebuildHeaderObjects() {
  m_faceBrush.DeleteObject();
  m_highlightPen.DeleteObject();
  m_shadowPen.DeleteObject();
  m_blackPen.DeleteObject();
  m_faceBrush.CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
  m_highlightPen.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  m_shadowPen.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  m_blackPen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
}

BEGIN_MESSAGE_MAP(CColumnList, CWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_WM_SIZE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_SETCURSOR()
  ON_MESSAGE(WM_MBUTTONDOWN, OnMButtonDown)
  ON_WM_RBUTTONDOWN()
  ON_WM_SETFOCUS()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_VKEYTOITEM()
  ON_WM_SYSCOLORCHANGE()
  ON_WM_NCCREATE()
  ON_WM_NCDESTROY()
END_MESSAGE_MAP()

BOOL CColumnList::Create(int nColumns, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, DWORD dwFlags) {
  if (nColumns <= 0 || m_hWnd != NULL) return FALSE;
  LPCTSTR className = ColumnListClassName();
  if (className == NULL) return FALSE;
  // These members are set before CreateEx because OnCreate runs inside that call and reads the
  // flags and the column count.
  m_nColumns = nColumns;
  m_dwFlags = dwFlags;
  m_nID = nID;
  m_hWndParent = pParentWnd->GetSafeHwnd();
  m_nSizeMessages = 0;
  return CreateEx(0, className, "", dwStyle | WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | WS_TABSTOP, rect, pParentWnd,
                  nID);
}

BOOL CColumnList::OnNcCreate(LPCREATESTRUCT lpCreateStruct) { return CWnd::OnNcCreate(lpCreateStruct); }

int CColumnList::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
  {
    CClientDC dc(this);
    TEXTMETRICA tm;
    if (dc.GetTextMetrics(&tm)) m_nHeaderHeight = tm.tmHeight + 1;
  }
  m_nCheckWidth = (m_dwFlags & CLF_CHECKBOXES) ? collist::kCheckCellWidth : 0;
  // The offset is the scroll position less the check width, so an unscrolled header starts at
  // minus that width. DeleteItem and ResetContent return to this value.
  m_nHeaderOffset = -m_nCheckWidth;
  CRect rc;
  GetClientRect(&rc);
  m_nClientWidth = rc.Width();
  m_nClientHeight = rc.Height();
  rc.top += m_nHeaderHeight;
  // A window lower than its header gives the list box a height of zero instead of a negative one.
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_WANTKEYBOARDINPUT | LBS_NOINTEGRALHEIGHT |
                LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
  if (m_dwFlags & CLF_HSCROLL) style |= WS_HSCROLL;
  if (m_dwFlags & CLF_NOTIFY) style |= LBS_NOTIFY;
  if (m_dwFlags & CLF_MULTISEL) style |= LBS_MULTIPLESEL;
  if (m_dwFlags & CLF_EXTENDEDSEL) style |= LBS_EXTENDEDSEL;
  m_list.m_pOwner = this;
  if (!m_list.CreateEx(0, ListBoxClassName(), "", style, rc, this, kListBoxId)) {
    if (m_list.m_hWnd != NULL) m_list.DestroyWindow();
    // Returning -1 makes CreateEx fail, so Create reports FALSE to its caller.
    return -1;
  }
  m_columns.Reset(m_nColumns);
  m_list.SetFont(&m_font, FALSE);
  m_list.ShowWindow(SW_SHOW);
  m_list.UpdateWindow();
  return 0;
}

void CColumnList::OnNcDestroy() {
  // Clears any unfinished press, resize or drag, so that a window created later from the same
  // object does not resume it.
  m_bResizing = FALSE;
  m_bDragArmed = FALSE;
  m_nPressed = -1;
  CWnd::OnNcDestroy();
}

void CColumnList::OnSize(UINT nType, int cx, int cy) {
  CWnd::OnSize(nType, cx, cy);
  // The list box fills the area below the header and shrinks to zero height when the control is
  // lower than that.
  if (m_list.m_hWnd != NULL) m_list.MoveWindow(0, m_nHeaderHeight, cx, cy > m_nHeaderHeight ? cy - m_nHeaderHeight : 0);
  m_nClientWidth = cx;
  m_nClientHeight = cy;
  // The first two arrive while the window is made and before its columns.
  if (++m_nSizeMessages >= 3) RecalcLayout(0);
}

// Passes the list box's notifications to the parent under this control's ID, keeping the
// notification code and the list box's window handle. Without CLF_NOTIFY they stop here.
BOOL CColumnList::OnCommand(WPARAM wParam, LPARAM lParam) {
  if ((HWND)lParam == m_list.m_hWnd && m_list.m_hWnd != NULL) {
    if (m_dwFlags & CLF_NOTIFY)
      ::SendMessageA(m_hWndParent, WM_COMMAND, MAKEWPARAM(m_nID, HIWORD(wParam)), lParam);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

int CColumnList::OnVKeyToItem(UINT, CListBox*, UINT) {
  // The handler's parameters are already unpacked, so the original message is fetched to forward
  // it unchanged. The parent's answer goes back to the list box; -1 asks for its default key
  // handling.
  const MSG* pMsg = AfxGetCurrentMessage();
  HWND hParent = m_hWndParent;
  if (pMsg == NULL || hParent == NULL) return -1;
  return (int)::SendMessageA(hParent, WM_VKEYTOITEM, pMsg->wParam, pMsg->lParam);
}

void CColumnList::OnSysColorChange() {
  RebuildHeaderObjects();
  // Windows sends this message only to top-level windows, so the list box learns of the new
  // colours from here.
  if (m_list.m_hWnd != NULL) m_list.SendMessage(WM_SYSCOLORCHANGE);
  Invalidate();
}

void CColumnList::OnSetFocus(CWnd*) {
  if (m_list.m_hWnd != NULL) m_list.SetFocus();
}

LRESULT CColumnList::OnMButtonDown(WPARAM, LPARAM) {
  if (m_list.m_hWnd != NULL) m_list.SetFocus();
  return 0;
}

void CColumnList::OnRButtonDown(UINT, CPoint) {
  if (m_list.m_hWnd != NULL) m_list.SetFocus();
}

// A double click on a row arrives through the message that the list box posts; a point outside the
// header is reported to the parent window.
void CColumnList::OnLButtonDblClk(UINT nFlags, CPoint point) {
  // The second click of a quick double click on the header is a click there.
  if (point.y >= 0 && point.y < m_nHeaderHeight) {
    OnLButtonDown(nFlags, point);
    return;
  }
  ::SendMessageA(::GetParent(m_hWnd), WM_COLLIST_DBLCLK, 0, 0);
}

// ---------------------------------------------------------------------------
// Rows

void CColumnList::GetItemText(int nIndex, int nColumn, CString& rString) const {
  CColumnItem* pItem = m_list.GetItem(nIndex);
  if (pItem == NULL) {
    rString.Empty();
    return;
  }
  rString = collist::RowField(Str(pItem->m_strText), nColumn).c_str();
}

void CColumnList::DeleteItem(int nIndex) {
  if (m_list.m_hWnd == NULL) return;
  m_list.DeleteString((UINT)nIndex);
  // With the last row gone there is nothing left to scroll, so the header returns to its
  // unscrolled position.
  if (m_list.GetCount() == 0 && m_nHeaderOffset != -m_nCheckWidth) {
    m_nHeaderOffset = -m_nCheckWidth;
    Invalidate(FALSE);
  }
}

void CColumnList::ResetContent() {
  if (m_list.m_hWnd == NULL) return;
  m_list.ResetContent();
  if (m_nHeaderOffset != -m_nCheckWidth) {
    m_nHeaderOffset = -m_nCheckWidth;
    Invalidate(FALSE);
  }
}

int CColumnList::FindItem(int nColumn, int nStartAfter, LPCTSTR lpszText) const {
  if (m_list.m_hWnd == NULL || lpszText == NULL) return -1;
  // Copies the text of every row before searching, so the cost grows with the list even when the
  // first row matches. Rows without an item are kept as empty strings so that positions still
  // match row numbers.
  std::vector<std::string> rows;
  int count = m_list.GetCount();
  for (int i = 0; i < count; ++i) {
    CColumnItem* pItem = m_list.GetItem(i);
    rows.push_back(pItem != NULL ? Str(pItem->m_strText) : std::string());
  }
  return collist::FindRow(rows, nColumn, nStartAfter, lpszText);
}

int CColumnList::GetCheck(int nIndex) const {
  if (!(m_dwFlags & (CLF_CHECKBOXES | CLF_CHECKSTATE))) return 0;
  CColumnItem* pItem = m_list.GetItem(nIndex);
  return pItem != NULL ? pItem->m_nCheck : 0;
}

int CColumnList::SetCheck(int nIndex, int nCheck) {
  CColumnItem* pItem = m_list.GetItem(nIndex);
  // The state is stored even when neither check flag is set, but the function then returns 0, as
  // GetCheck does. The parent is not notified, unlike after a click.
  if (pItem != NULL) pItem->m_nCheck = nCheck;
  if (!(m_dwFlags & (CLF_CHECKBOXES | CLF_CHECKSTATE))) return 0;
  m_list.RedrawCheckCell(nIndex);
  return nCheck;
}

void CColumnList::SyncHeaderOffset(int) {
  // The header follows the rows' horizontal scroll position.
  int scroll = (m_list.m_hWnd != NULL && (m_list.GetStyle() & WS_HSCROLL)) ? m_list.GetScrollPos(SB_HORZ) : 0;
  // A scroll position of 40 and a check width of 16 give an offset of 24. An unchanged offset
  // returns early, which matters because painting rows calls this too.
  int offset = scroll - m_nCheckWidth;
  if (offset == m_nHeaderOffset || m_hWnd == NULL) return;
  m_nHeaderOffset = offset;
  CRect strip(0, 0, m_nClientWidth, m_nHeaderHeight);
  RedrawWindow(strip, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CColumnList::DrawEllipsisText(CDC* pDC, const CString& text, CRect rect, UINT nFormat) {
  // Widths are measured with the font now selected in the context, so the caller must select the
  // text font first. The lead-byte test lets the shortening respect double-byte characters.
  std::string shown = collist::FitWithEllipsis(
      Str(text), rect.Width(), (nFormat & DT_RIGHT) != 0,
      [pDC](const std::string& s) { return (int)pDC->GetTextExtent(s.c_str(), (int)s.size()).cx; },
      [](unsigned char b) { return ::IsDBCSLeadByte(b) != 0; });
  pDC->DrawText(shown.c_str(), (int)shown.size(), rect, nFormat);
}
