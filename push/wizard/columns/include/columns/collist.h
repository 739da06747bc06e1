#pragma once
// CColumnList: a header row of column titles over an owner-drawn list box
// whose rows hold one tab-separated field per column. Draws bitmaps, progress
// bars and check boxes in cells, keeps the header over the scrolled rows,
// resizes, reorders and sorts columns, and tells its parent by messages.
#include <afxwin.h>

#include <vector>

#include "columns/column_layout.h"
#include "columns/collist_res.h"

// Style flags given to CColumnList::Create.
#define CLF_HSCROLL 0x0002
#define CLF_NOTIFY 0x0004
#define CLF_SORTONCLICK 0x0008
#define CLF_KEEPSELECTION 0x0010
#define CLF_CONTEXTMSG 0x0020
#define CLF_CHECKBOXES 0x0040
#define CLF_CHECKSTATE 0x0100
#define CLF_MULTISEL 0x0200
#define CLF_EXTENDEDSEL 0x0400
#define CLF_SORTARROWS 0x1000
#define CLF_DRAGCOLUMNS 0x2000
#define CLF_ELLIPSIS 0x4000
#define CLF_STRETCHLAST 0x8000

// Messages to the parent window.
#define WM_COLLIST_COLUMNCLICK (WM_USER + 701)
#define WM_COLLIST_CONTEXT (WM_USER + 703)
#define WM_COLLIST_CHECK (WM_USER + 704)
#define WM_COLLIST_DBLCLK (WM_USER + 705)

class CColumnList;

// One row.
class CColumnItem : public CObject {
 public:
  CColumnItem(int nColumns, LPCTSTR lpszText);

  CString m_strText;  // fields in logical column order, tab-separated
  CString m_strSortKey;
  CString m_strSortKey2;
  int m_nCheck;
  COLORREF m_crText;  // COLOR_WINDOWTEXT: the system's colours
  std::vector<HBITMAP> m_bitmaps;  // per column; not owned
  std::vector<HBITMAP> m_masks;    // per column; only decides the drawn width
  int m_nColumns;
  int m_nProgressColumn;  // -1 none
  int m_nProgress;        // -1 none
};

class CColumnListBox : public CListBox {
 public:
  CColumnListBox();

  // A new row at the index; the index, or the list box's error.
  int InsertItem(int nIndex, LPCTSTR lpszText);
  CColumnItem* GetItem(int nIndex) const;
  // Rebuilds the list in the control's sort order.
  void Resort();
  void RedrawCheckCell(int nIndex);
  void RebuildBrushes();

  CColumnList* m_pOwner;
  CObArray m_resortItems;
  CBrush m_highlightBrush;
  CBrush m_windowBrush;
  int m_bOwnsItems;
  int m_nLastRight;
  int m_nSortDirection;
  int m_nSortType;
  int m_nSortDirection2;
  int m_nSortType2;

  void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
  void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) override;
  int CompareItem(LPCOMPAREITEMSTRUCT lpCompareItemStruct) override;
  void DeleteItem(LPDELETEITEMSTRUCT lpDeleteItemStruct) override;

 protected:
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  afx_msg void OnSysColorChange();
  DECLARE_MESSAGE_MAP()

 private:
  void DrawRow(CDC* pDC, LPDRAWITEMSTRUCT lpDrawItemStruct, CColumnItem* pItem);
  void DrawCheckCell(CDC* pDC, const CRect& rcRow, int nCheck);
  void DrawProgress(CDC* pDC, CRect cell, int nValue);
  void ToggleCheck(int nIndex);
  BOOL CheckFlags() const;
};

class CColumnList : public CWnd {
 public:
  CColumnList();
  ~CColumnList() override;

  BOOL Create(int nColumns, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, DWORD dwFlags);

  int SetColumnTitle(int nColumn, LPCTSTR lpszTitle);
  int SetColumnWidth(int nColumn, int nWidth);
  int SetColumnFormat(int nColumn, int nFormat);
  int SortByColumn(int nColumn, int nDirection = -1);
  void RecalcLayout(int nPosition);

  void GetItemText(int nIndex, int nColumn, CString& rString) const;
  void DeleteItem(int nIndex);
  void ResetContent();
  int FindItem(int nColumn, int nStartAfter, LPCTSTR lpszText) const;
  int GetCheck(int nIndex) const;
  int SetCheck(int nIndex, int nCheck);

  // Header x of the list's column space (follows the horizontal scroll).
  void SyncHeaderOffset(int nRowRight);

  CColumnListBox m_list;
  collist::CColumnArray m_columns;
  DWORD m_dwFlags;
  UINT m_nID;
  HWND m_hWndParent;  // the window given to Create (a CWnd* of it may be temporary)
  int m_nColumns;
  int m_nHeaderHeight;
  int m_nCheckWidth;
  CFont m_font;
  int m_nHeaderOffset;
  int m_nLastListRight;
  int m_nSizeMessages;
  int m_nClientWidth;
  int m_nClientHeight;

  // Header state.
  int m_nPressed;  // display position, -1 none
  BOOL m_bResizing;
  int m_nResizeColumn;
  CRect m_rcResizeLine;
  int m_nResizeLowest;
  int m_nResizeHighest;
  int m_nResizeMouseOffset;
  BOOL m_bDragArmed;
  BOOL m_bDragMoved;
  CPoint m_ptPress;
  int m_nDragged;
  int m_nSortColumn;
  int m_nSortDirection;
  int m_nTotalWidth;

  CBrush m_faceBrush;
  CPen m_highlightPen;
  CPen m_shadowPen;
  CPen m_blackPen;
  HCURSOR m_hResizeCursor;
  HCURSOR m_hDragCursor;
  HCURSOR m_hNoDropCursor;
  HCURSOR m_hArrowCursor;
  CBitmap m_checkedBitmap;
  CBitmap m_uncheckedBitmap;
  CBitmap m_ascendingBitmap;
  CBitmap m_descendingBitmap;

  // Header hit tests in client coordinates: display position or -1.
  int HitTestColumn(CPoint point) const;
  int HitTestResizeEdge(CPoint point) const;
  void RebuildHeaderObjects();
  void DrawEllipsisText(CDC* pDC, const CString& text, CRect rect, UINT nFormat);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnPaint();
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  afx_msg LRESULT OnMButtonDown(WPARAM wParam, LPARAM lParam);
  afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg int OnVKeyToItem(UINT nKey, CListBox* pListBox, UINT nIndex);
  afx_msg void OnSysColorChange();
  afx_msg BOOL OnNcCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnNcDestroy();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  void DrawHeaderCell(CDC* pDC, CRect rect, int nPosition, BOOL bPressed, BOOL bCut);
  void InvertResizeLine();
  void ReleasePressed(CPoint point);
  void FreeObjects();
};

// Registers the control's window class once per module.
LPCTSTR AFXAPI ColumnListClassName();
