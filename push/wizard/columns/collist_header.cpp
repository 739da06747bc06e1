// The column list's header: columns, painting, resizing, dragging, sorting.
#include <string>

#include "columns/collist.h"


int CColumnList::SetColumnTitle(int nColumn, LPCTSTR lpszTitle) {
  if (!m_columns.IsValid(nColumn)) return -1;
  m_columns.Column(nColumn).m_title = lpszTitle != NULL ? lpszTitle : "";
  if (m_hWnd != NULL) {
    CRect strip(0, 0, m_nClientWidth, m_nHeaderHeight);
    InvalidateRect(strip, FALSE);
  }
  return 0;
}

// Columns to the left of this one keep their right edges, so the layout is redone from its display
// position onwards. With CLF_STRETCHLAST, narrowing a column can make the last one grow to fill
// the gap.
int CColumnList::SetColumnWidth(int nColumn, int nWidth) {
  if (!m_columns.IsValid(nColumn)) return -1;
  m_columns.Column(nColumn).m_width = nWidth;
  // Right edges follow display order: recompute from the column's place.
  int position = m_columns.PositionOf(nColumn);
  RecalcLayout(position > 0 ? position : 0);
  if (m_hWnd != NULL) RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ALLCHILDREN);
  return 0;
}

int CColumnList::SetColumnFormat(int nColumn, int nFormat) {
  if (!m_columns.IsValid(nColumn)) return -1;
  m_columns.Column(nColumn).m_format = nFormat;
  if (m_hWnd != NULL) RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ALLCHILDREN);
  return 0;
}

// nPosition is a display position whose left neighbour must already have a correct right edge.
// With a client width of 300, a check strip of 20 and columns ending at 200, stretching widens the
// last column by 80 so that the total becomes 280.
void CColumnList::RecalcLayout(int nPosition) {
  m_nTotalWidth = m_columns.RecalcLayout(nPosition);
  if ((m_dwFlags & CLF_STRETCHLAST) && m_hWnd != NULL) {
    CRect client;
    GetClientRect(&client);
    if (m_columns.StretchLast(client.Width() - m_nCheckWidth)) {
      m_nTotalWidth = m_columns.TotalWidth();
      // Once the last column has been stretched, the columns fit the window exactly, so the list
      // is sent back to its left edge.
      if (m_list.m_hWnd != NULL) m_list.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LEFT, 0), 0);
    }
  }
  if ((m_dwFlags & CLF_HSCROLL) && m_list.m_hWnd != NULL) m_list.SetHorizontalExtent(m_nCheckWidth + m_nTotalWidth);
}

// nColumn is a logical index, not a display position. A direction of -1 leaves the choice to
// ChooseSortDirection.
int CColumnList::SortByColumn(int nColumn, int nDirection) {
  if (!m_columns.IsValid(nColumn)) return -1;
  // The old sort column has to be saved before it is overwritten, or each call would look like a
  // repeat on the same column and flip the direction.
  int previous = m_nSortColumn;
  m_nSortColumn = nColumn;
  m_nSortDirection = collist::ChooseSortDirection(nDirection, nColumn, previous, m_nSortDirection);
  HCURSOR hOld = ::SetCursor(::LoadCursorA(NULL, IDC_WAIT));
  m_list.Resort();
  ::SetCursor(hOld);
  if (m_hWnd != NULL) RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ALLCHILDREN);
  return 0;
}

// ---------------------------------------------------------------------------
// Hit tests

int CColumnList::HitTestColumn(CPoint point) const {
  if (point.y < 0 || point.y >= m_nHeaderHeight || point.x < m_nCheckWidth) return -1;
  // Adding the header offset turns a client x into a layout x. The result is a display position,
  // which callers must pass through LogicalAt when they need the column itself.
  return m_columns.HitColumn(point.x + m_nHeaderOffset);
}

int CColumnList::HitTestResizeEdge(CPoint point) const {
  if (point.y < 0 || point.y >= m_nHeaderHeight || point.x < m_nCheckWidth) return -1;
  return m_columns.HitResizeEdge(point.x + m_nHeaderOffset);
}

// ---------------------------------------------------------------------------
// Painting

void CColumnList::DrawHeaderCell(CDC* pDC, CRect rc, int nPosition, BOOL bPressed, BOOL bCut) {
  // rc is inclusive of its right edge and stops above the header's black line.
  CPen* pOld;
  // LineTo leaves out its end point, hence the ends at rc.right + 1 where the last pixel must be
  // drawn too.
  if (!bPressed) {
    pOld = pDC->SelectObject(&m_highlightPen);
    pDC->MoveTo(rc.left, rc.bottom - 1);
    pDC->LineTo(rc.left, rc.top);
    pDC->LineTo(rc.right + 1, rc.top);
    pDC->SelectObject(&m_shadowPen);
    pDC->MoveTo(rc.left + 1, rc.bottom - 1);
    // A cut cell runs on past the window, so it gets no right shadow and no black separator.
    if (bCut) {
      pDC->LineTo(rc.right + 1, rc.bottom - 1);
    } else {
      pDC->LineTo(rc.right, rc.bottom - 1);
      pDC->MoveTo(rc.right - 1, rc.top + 1);
      pDC->LineTo(rc.right - 1, rc.bottom - 1);
      pDC->SelectObject(&m_blackPen);
      pDC->MoveTo(rc.right, rc.top);
      pDC->LineTo(rc.right, rc.bottom);
    }
  } else {
    pOld = pDC->SelectObject(&m_shadowPen);
    pDC->MoveTo(rc.left, rc.bottom - 1);
    pDC->LineTo(rc.left, rc.top);
    pDC->LineTo(rc.right, rc.top);
    pDC->LineTo(rc.right, rc.bottom - 1);
    pDC->LineTo(rc.left, rc.bottom - 1);
  }
  pDC->SelectObject(pOld);
  // A position of -1 has no logical column, so the check box cell and the filler after the last
  // column get a frame and no text.
  int logical = m_columns.LogicalAt(nPosition);
  if (logical < 0) return;

  CRect rcText(rc.left + 4, rc.top + 2, rc.right - 5, rc.bottom - 1);
  if (bPressed) rcText.OffsetRect(1, 1);
  CString title(m_columns.Column(logical).m_title.c_str());
  if ((m_dwFlags & CLF_SORTARROWS) && logical == m_nSortColumn) {
    int titleWidth = pDC->GetTextExtent(title).cx;
    // The arrow appears when the title leaves 12 pixels free. A cell from 0 to 99 has a text width
    // of 90, so titles up to 78 pixels wide keep their arrow.
    if (titleWidth + 12 <= rcText.Width()) {
      CBitmap& arrow = m_nSortDirection == 1 ? m_ascendingBitmap : m_descendingBitmap;
      if (arrow.GetSafeHandle() != NULL) {
        BITMAP bm;
        arrow.GetBitmap(&bm);
        CDC memory;
        if (memory.CreateCompatibleDC(pDC)) {
          CBitmap* pOldBitmap = memory.SelectObject(&arrow);
          // White around the arrow leaves the face as it is.
          pDC->BitBlt(rcText.right - 11, m_nHeaderHeight / 2 - 3, bm.bmWidth, bm.bmHeight, &memory, 0, 0, SRCAND);
          // The arrow is a member bitmap and must be deselected before the memory DC goes away,
          // because a bitmap can be selected into just one DC at a time.
          memory.SelectObject(pOldBitmap);
        }
      }
      rcText.right -= 11;
    }
  }
  const UINT fmt = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  if (m_dwFlags & CLF_ELLIPSIS)
    DrawEllipsisText(pDC, title, rcText, fmt);
  else
    pDC->DrawText(title, rcText, fmt);
}

void CColumnList::OnPaint() {
  CPaintDC dc(this);
  // An empty list has no scroll position to follow, so the header returns to its start, with
  // layout x 0 lying at client x m_nCheckWidth.
  if (m_list.m_hWnd != NULL && m_list.GetCount() == 0) m_nHeaderOffset = -m_nCheckWidth;
  CRect client;
  GetClientRect(&client);
  const int width = client.Width();
  const int hh = m_nHeaderHeight;
  CRect strip(0, 0, width, hh);
  dc.FillRect(strip, &m_faceBrush);
  CPen* pOldPen = dc.SelectObject(&m_blackPen);
  dc.MoveTo(0, hh - 1);
  dc.LineTo(width, hh - 1);
  dc.SelectObject(pOldPen);

  // The check box cell is painted first and then cut out of the clip region, so that columns
  // scrolled to the left cannot paint over it.
  if (m_dwFlags & CLF_CHECKBOXES) {
    CRect cell(0, 0, m_nCheckWidth - 1, hh - 1);
    DrawHeaderCell(&dc, cell, -1, FALSE, FALSE);
    ::ExcludeClipRect(dc.m_hDC, 0, 0, m_nCheckWidth, hh);
  }

  CFont* pOldFont = m_font.GetSafeHandle() != NULL ? dc.SelectObject(&m_font) : NULL;
  dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  dc.SetBkMode(TRANSPARENT);
  // This is the client x of the layout's zero point. With an offset of -20 and a first width of
  // 100, the first cell spans 21 to 120 and the next starts at 121.
  int previousRight = -m_nHeaderOffset;
  BOOL bCut = FALSE;
  for (int p = 0; p < m_columns.GetCount() && !bCut; ++p) {
    const collist::CColumnInfo& info = m_columns.AtPosition(p);
    CRect cell(previousRight + 1, 0, previousRight + info.m_width, hh - 1);
    // The running edge has to advance before the skip below, since hidden or scrolled-off columns
    // still count towards the place of later ones.
    previousRight += info.m_width;
    if (cell.right >= width) {
      cell.right = width - 1;
      bCut = TRUE;
    }
    if (info.m_width <= 0 || cell.right < 0) continue;
    DrawHeaderCell(&dc, cell, p, p == m_nPressed, bCut);
  }
  // The space after the last column is drawn as one blank cell, marked as cut so that it shows no
  // right border.
  if (!bCut && previousRight + 1 < width) DrawHeaderCell(&dc, CRect(previousRight + 1, 0, width - 1, hh - 1), -1, FALSE, TRUE);
  if (pOldFont != NULL) dc.SelectObject(pOldFont);
}

// ---------------------------------------------------------------------------
// Mouse

void CColumnList::InvertResizeLine() {
  // Inverting the same rectangle twice restores the pixels, so each call that draws the line needs
  // a second one before m_rcResizeLine changes.
  CClientDC dc(this);
  dc.InvertRect(m_rcResizeLine);
}

BOOL CColumnList::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
  // Over the header the mouse handling sets the cursor; the list sets its own.
  if (pWnd == this && nHitTest == HTCLIENT) return TRUE;
  return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

// Leaving the pressed cell cancels the press for good: moving back does not set m_nPressed again,
// so the later button release is not a click.
void CColumnList::ReleasePressed(CPoint point) {
  if (m_nPressed < 0 || HitTestColumn(point) == m_nPressed) return;
  m_nPressed = -1;
  CRect strip(0, 0, m_nClientWidth, m_nHeaderHeight);
  RedrawWindow(strip, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CColumnList::OnMouseMove(UINT, CPoint point) {
  if (m_bResizing) {
    // The offset stored at the press keeps the line at its distance from the pointer, so it does
    // not jump when the edge is grabbed a few pixels off.
    int x = point.x + m_nResizeMouseOffset;
    if (x < m_nResizeLowest) x = m_nResizeLowest;
    if (x > m_nResizeHighest) x = m_nResizeHighest;
    InvertResizeLine();
    m_rcResizeLine = CRect(x, 0, x + 1, m_nClientHeight);
    InvertResizeLine();
    ::SetCursor(m_hResizeCursor);
  } else if (!m_bDragArmed) {
    ::SetCursor(HitTestResizeEdge(point) >= 0 ? m_hResizeCursor : m_hArrowCursor);
  } else if (m_bDragMoved) {
    ::SetCursor(HitTestColumn(point) >= 0 ? m_hDragCursor : m_hNoDropCursor);
  } else if (collist::DragMoved(m_ptPress.x, m_ptPress.y, point.x, point.y)) {
    m_bDragMoved = TRUE;
    // A column with kFormatNoClick took no capture at the press, so the drag takes it here to keep
    // getting mouse messages outside the window.
    SetCapture();
  }
  ReleasePressed(point);
}

void CColumnList::OnLButtonDown(UINT, CPoint point) {
  if (m_list.m_hWnd != NULL) m_list.SetFocus();
  // Edges are tested before columns, because a point near an edge also lies inside a column.
  int edge = HitTestResizeEdge(point);
  if (edge >= 0 && !m_bResizing) {
    const collist::CColumnInfo& info = m_columns.AtPosition(edge);
    int lineX = info.m_right - m_nHeaderOffset;
    CRect client;
    GetClientRect(&client);
    m_bResizing = TRUE;
    // Despite its name, this holds a display position, as do m_nPressed and m_nDragged.
    m_nResizeColumn = edge;
    SetCapture();
    m_nResizeLowest = collist::ResizeLowest(lineX, info.m_width);
    m_nResizeHighest = client.Width();
    m_nResizeMouseOffset = lineX - point.x;
    m_rcResizeLine = CRect(lineX, 0, lineX + 1, client.Height());
    InvertResizeLine();
    return;
  }
  if (m_nPressed >= 0) return;
  int column = HitTestColumn(point);
  if (column < 0) return;
  if (m_dwFlags & CLF_DRAGCOLUMNS) {
    m_bDragArmed = TRUE;
    m_bDragMoved = FALSE;
    m_ptPress = point;
  }
  m_nDragged = column;
  // A column with this format is not shown pressed and sends no click, but it can still be
  // dragged.
  if (!(m_columns.AtPosition(column).m_format & collist::kFormatNoClick)) {
    SetCapture();
    m_nPressed = column;
    CRect strip(0, 0, m_nClientWidth, m_nHeaderHeight);
    RedrawWindow(strip, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

void CColumnList::OnLButtonUp(UINT nFlags, CPoint point) {
  if (m_nPressed >= 0) {
    // The press is cleared before the redraw so that the cell is painted raised again, and before
    // the parent is told or the list sorted.
    int pressed = m_nPressed;
    m_nPressed = -1;
    CRect strip(0, 0, m_nClientWidth, m_nHeaderHeight);
    RedrawWindow(strip, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    if (HitTestColumn(point) == pressed) {
      // The parent receives the display position, while SortByColumn takes a logical index and so
      // needs the conversion.
      if (m_dwFlags & CLF_NOTIFY) ::SendMessageA(m_hWndParent, WM_COLLIST_COLUMNCLICK, m_nID, pressed);
      if (m_dwFlags & CLF_SORTONCLICK) SortByColumn(m_columns.LogicalAt(pressed));
    }
  }
  if (m_bDragArmed && m_bDragMoved) {
    int to = HitTestColumn(point);
    if (to >= 0 && to != m_nDragged && m_nDragged >= 0) {
      m_columns.MoveColumn(m_nDragged, to);
      // Moving a column changes the order alone, so the right edges must be recomputed before the
      // next paint or hit test.
      RecalcLayout(0);
      RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
  }
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  m_bDragArmed = FALSE;
  m_bDragMoved = FALSE;
  m_nDragged = -1;
  if (m_bResizing) {
    // This erases the line at its last place, which must happen before the repaint changes the
    // pixels beneath it.
    InvertResizeLine();
    m_bResizing = FALSE;
    int position = m_nResizeColumn;
    m_nResizeColumn = -1;
    if (m_columns.LogicalAt(position) >= 0) {
      // The column's left in client coordinates, also for the first column.
      int left = m_columns.LeftAt(position) - m_nHeaderOffset;
      // The left edge was read before this assignment because LeftAt subtracts the width from the
      // stored right edge. A left of 50 and a line at 180 give a width of 130, provided that is
      // not below kMinColumnWidth.
      m_columns.AtPosition(position).m_width = collist::ResizedWidth(m_rcResizeLine.left, left);
      RecalcLayout(position);
      CRect from(left, 0, m_nClientWidth, m_nClientHeight);
      InvalidateRect(from, FALSE);
      if (m_list.m_hWnd != NULL) m_list.Invalidate(FALSE);
    }
  }
  // With the drag and resize state cleared, this call just picks the cursor for the place where
  // the button was released.
  OnMouseMove(nFlags, point);
}
