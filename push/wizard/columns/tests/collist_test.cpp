// The column list in a window of the test's own, driven by the messages a
// user's mouse would send.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "columns/collist.h"

namespace {

struct Note {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Note> g_notes;

LRESULT CALLBACK ParentProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message >= WM_COLLIST_COLUMNCLICK && message <= WM_COLLIST_DBLCLK) ||
      (message == WM_COMMAND && LOWORD(wParam) == 100))
    g_notes.push_back({message, wParam, lParam});
  return ::DefWindowProcA(hWnd, message, wParam, lParam);
}

int Count(UINT message) {
  int n = 0;
  for (const Note& note : g_notes) n += note.message == message;
  return n;
}

// The last note of that message.
Note Last(UINT message) {
  for (size_t i = g_notes.size(); i-- > 0;)
    if (g_notes[i].message == message) return g_notes[i];
  return Note{0, 0, 0};
}

void Pump() {
  MSG msg;
  while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

class ColumnListTest : public ::testing::Test {
 protected:
  // One parent window for all cases: a top-level window costs Wine seconds
  // to make and to destroy.
  static void SetUpTestSuite() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = ::GetModuleHandleA(NULL);
    wc.lpszClassName = "ColListTestParent";
    wc.hCursor = ::LoadCursorA(NULL, IDC_ARROW);
    ::RegisterClassA(&wc);
    parent_ = ::CreateWindowExA(0, "ColListTestParent", "columns", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 420, 320,
                                NULL, NULL, wc.hInstance, NULL);
  }
  static void TearDownTestSuite() {
    if (parent_ != NULL) ::DestroyWindow(parent_);
    parent_ = NULL;
  }
  void SetUp() override {
    ASSERT_NE(nullptr, parent_);
    g_notes.clear();
  }
  void TearDown() override { list_.reset(); }

  // A list of three 60-pixel columns over rows "b\t2\tz", "a\t3\ty", "c\t1\tx".
  CColumnList& Make(DWORD flags, bool rows = true) {
    list_.reset(new CColumnList);
    EXPECT_TRUE(list_->Create(3, WS_VISIBLE, CRect(0, 0, 300, 200), CWnd::FromHandle(parent_), 100, flags));
    const char* titles[] = {"Computer Name", "User Name", "Status"};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(0, list_->SetColumnTitle(c, titles[c]));
      EXPECT_EQ(0, list_->SetColumnWidth(c, 60));
      EXPECT_EQ(0, list_->SetColumnFormat(c, 0));
    }
    if (rows) {
      const char* texts[] = {"b\t2\tz", "a\t3\ty", "c\t1\tx"};
      for (int i = 0; i < 3; ++i) EXPECT_EQ(i, list_->m_list.InsertItem(i, texts[i]));
    }
    Pump();
    g_notes.clear();
    return *list_;
  }

  static std::vector<std::string> Column(CColumnList& list, int column) {
    std::vector<std::string> out;
    for (int i = 0; i < list.m_list.GetCount(); ++i) {
      CString text;
      list.GetItemText(i, column, text);
      out.push_back((LPCTSTR)text);
    }
    return out;
  }

  // The centre of a header cell (display position) in the control's client area.
  static CPoint HeaderCell(CColumnList& list, int position) {
    const collist::CColumnInfo& c = list.m_columns.AtPosition(position);
    return CPoint(c.m_right - c.m_width / 2 - list.m_nHeaderOffset, list.m_nHeaderHeight / 2);
  }
  static CPoint HeaderEdge(CColumnList& list, int position) {
    return CPoint(list.m_columns.AtPosition(position).m_right - list.m_nHeaderOffset, list.m_nHeaderHeight / 2);
  }
  static void Mouse(HWND wnd, UINT message, CPoint at, WPARAM keys = 0) {
    ::SendMessageA(wnd, message, keys, MAKELPARAM(at.x, at.y));
  }
  static void Click(HWND wnd, CPoint at) {
    Mouse(wnd, WM_LBUTTONDOWN, at, MK_LBUTTON);
    Mouse(wnd, WM_LBUTTONUP, at);
  }
  // A point in a row of the inner list box.
  static CPoint Row(CColumnList& list, int row, int x = 100) {
    CRect rc;
    list.m_list.GetItemRect(row, &rc);
    return CPoint(x, rc.top + rc.Height() / 2);
  }

  static HWND parent_;
  std::unique_ptr<CColumnList> list_;
};

HWND ColumnListTest::parent_ = NULL;

TEST_F(ColumnListTest, CreatesTheHeaderAndTheListBoxTheFlagsAskFor) {
  CColumnList bad;
  EXPECT_FALSE(bad.Create(0, WS_VISIBLE, CRect(0, 0, 100, 100), CWnd::FromHandle(parent_), 100, 0));
  EXPECT_EQ(nullptr, bad.m_hWnd);

  struct Case {
    DWORD flags;
    DWORD listStyle;
    int checkWidth;
  } cases[] = {
      {0x4095, LBS_NOTIFY, 0},
      {CLF_HSCROLL | CLF_MULTISEL, LBS_MULTIPLESEL, 0},
      {CLF_EXTENDEDSEL | CLF_CHECKBOXES, LBS_EXTENDEDSEL, 20},
  };
  for (const Case& c : cases) {
    CColumnList& list = Make(c.flags, false);
    char cls[32] = {};
    ::GetClassNameA(list.m_hWnd, cls, sizeof(cls));
    EXPECT_STREQ("ColList", cls);
    EXPECT_EQ(100, ::GetDlgCtrlID(list.m_hWnd));
    DWORD style = list.GetStyle();
    EXPECT_EQ(DWORD(WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | WS_TABSTOP | WS_VISIBLE),
              style & (WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | WS_TABSTOP | WS_VISIBLE));
    HWND box = ::GetDlgItem(list.m_hWnd, 7);
    ASSERT_EQ(list.m_list.m_hWnd, box);
    DWORD boxStyle = (DWORD)::GetWindowLongA(box, GWL_STYLE);
    // The list box hides a scroll bar it does not need (and drops its style bit).
    const DWORD optional = LBS_NOTIFY | LBS_MULTIPLESEL | LBS_EXTENDEDSEL;
    EXPECT_EQ(c.listStyle, boxStyle & optional) << std::hex << c.flags;
    EXPECT_TRUE(boxStyle & LBS_OWNERDRAWFIXED);
    EXPECT_EQ(c.checkWidth, list.m_nCheckWidth);
    // With a horizontal scroll bar the rows are as wide as the columns.
    list.SetColumnWidth(0, 10);
    EXPECT_EQ((c.flags & CLF_HSCROLL) ? c.checkWidth + 130 : 0, list.m_list.GetHorizontalExtent());
    // The list sits right under the header.
    CRect rc;
    ::GetWindowRect(box, &rc);
    list.ScreenToClient(&rc);
    EXPECT_EQ(list.m_nHeaderHeight, rc.top);
    EXPECT_GT(list.m_nHeaderHeight, 1);
    EXPECT_GT(list.m_list.GetItemHeight(0), 1);
  }
  // The program's own pictures and cursors, not the system's stand-ins.
  CColumnList& list = *list_;
  for (CBitmap* bitmap : {&list.m_checkedBitmap, &list.m_uncheckedBitmap, &list.m_ascendingBitmap,
                          &list.m_descendingBitmap})
    EXPECT_NE(nullptr, bitmap->GetSafeHandle());
  BITMAP bm;
  list.m_checkedBitmap.GetBitmap(&bm);
  EXPECT_EQ(14, bm.bmWidth);
  list.m_ascendingBitmap.GetBitmap(&bm);
  EXPECT_EQ(9, bm.bmWidth);
  EXPECT_EQ(5, bm.bmHeight);
  EXPECT_NE(::LoadCursorA(NULL, IDC_SIZEWE), list.m_hResizeCursor);
  EXPECT_NE(::LoadCursorA(NULL, IDC_ARROW), list.m_hDragCursor);
  EXPECT_NE(::LoadCursorA(NULL, IDC_WAIT), list.m_hNoDropCursor);
}

TEST_F(ColumnListTest, RowsFieldsFindAndDelete) {
  CColumnList& list = Make(0x4095);
  EXPECT_EQ(3, list.m_list.InsertItem(3, "d"));  // fewer fields than columns
  CString text;
  list.GetItemText(3, 0, text);
  EXPECT_STREQ("d", text);
  list.GetItemText(3, 2, text);
  EXPECT_STREQ("", text);
  list.GetItemText(9, 0, text);
  EXPECT_STREQ("", text);
  EXPECT_EQ((std::vector<std::string>{"2", "3", "1", ""}), Column(list, 1));
  // An index past the end is the list box's error, and the row is not kept.
  EXPECT_EQ(LB_ERR, list.m_list.InsertItem(9, "e"));
  EXPECT_EQ(4, list.m_list.GetCount());
  // Other programs read the rows' texts from the list box.
  char raw[64] = {};
  ::SendMessageA(list.m_list.m_hWnd, LB_GETTEXT, 1, (LPARAM)raw);
  EXPECT_STREQ("a\t3\ty", raw);

  EXPECT_EQ(1, list.FindItem(0, -1, "a"));
  EXPECT_EQ(-1, list.FindItem(0, 1, "a"));
  EXPECT_EQ(1, list.FindItem(0, 3, "a"));  // from a start past the second to last: row 0 on
  EXPECT_EQ(-1, list.FindItem(0, -1, "A"));
  EXPECT_EQ(2, list.FindItem(2, -1, "x"));
  EXPECT_EQ(-1, list.FindItem(2, -1, ""));

  list.DeleteItem(0);
  EXPECT_EQ((std::vector<std::string>{"a", "c", "d"}), Column(list, 0));
  list.ResetContent();
  EXPECT_EQ(0, list.m_list.GetCount());
  EXPECT_EQ(-list.m_nCheckWidth, list.m_nHeaderOffset);

  // Invalid columns are refused, nothing else happens.
  EXPECT_EQ(-1, list.SetColumnTitle(3, "x"));
  EXPECT_EQ(-1, list.SetColumnWidth(-1, 10));
  EXPECT_EQ(-1, list.SetColumnFormat(3, 4));
  EXPECT_EQ(-1, list.SortByColumn(3));
  // Check states only with the check flags.
  EXPECT_EQ(0, list.m_list.InsertItem(0, "r"));
  EXPECT_EQ(0, list.SetCheck(0, 1));
  EXPECT_EQ(0, list.GetCheck(0));
}

TEST_F(ColumnListTest, HeaderClicksSortAndToggleTheDirection) {
  CColumnList& list = Make(CLF_NOTIFY | CLF_SORTONCLICK | CLF_KEEPSELECTION | CLF_SORTARROWS);
  list.m_list.SetCurSel(1);  // "a\t3\ty"
  // Column 1 is not the sort column yet: ascending first, then descending.
  Click(list.m_hWnd, HeaderCell(list, 1));
  ASSERT_EQ(1, Count(WM_COLLIST_COLUMNCLICK));
  EXPECT_EQ(100u, Last(WM_COLLIST_COLUMNCLICK).wParam);
  EXPECT_EQ(1, Last(WM_COLLIST_COLUMNCLICK).lParam);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Column(list, 1));
  // Rows keep their fields: sorting moves whole rows.
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), Column(list, 0));
  EXPECT_EQ((std::vector<std::string>{"x", "z", "y"}), Column(list, 2));
  EXPECT_EQ(2, list.m_list.GetCurSel());  // the selected row went with its item
  Click(list.m_hWnd, HeaderCell(list, 1));
  EXPECT_EQ((std::vector<std::string>{"3", "2", "1"}), Column(list, 1));
  EXPECT_EQ(0, list.m_list.GetCurSel());
  // Another column starts ascending again.
  Click(list.m_hWnd, HeaderCell(list, 2));
  EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), Column(list, 2));
  EXPECT_EQ(2, Last(WM_COLLIST_COLUMNCLICK).lParam);
  EXPECT_EQ(1, list.m_nSortDirection);

  // A press released elsewhere is no click.
  g_notes.clear();
  Mouse(list.m_hWnd, WM_LBUTTONDOWN, HeaderCell(list, 0), MK_LBUTTON);
  Mouse(list.m_hWnd, WM_MOUSEMOVE, HeaderCell(list, 2), MK_LBUTTON);
  Mouse(list.m_hWnd, WM_LBUTTONUP, HeaderCell(list, 2));
  EXPECT_EQ(0, Count(WM_COLLIST_COLUMNCLICK));
  EXPECT_EQ(-1, list.m_nPressed);
  EXPECT_EQ(nullptr, ::GetCapture());
}

// Dark pixels in a row of the control's header, x = [from, from + count).
int DarkInHeaderRow(CColumnList& list, int from, int count, int y) {
  HDC dc = ::GetDC(list.m_hWnd);
  int dark = 0;
  for (int x = from; x < from + count; ++x) {
    COLORREF c = ::GetPixel(dc, x, y);
    dark += c != CLR_INVALID && GetRValue(c) < 170 && GetGValue(c) < 170 && GetBValue(c) < 170;
  }
  ::ReleaseDC(list.m_hWnd, dc);
  return dark;
}

TEST_F(ColumnListTest, SortArrowPointsTheWayTheRowsRun) {
  CColumnList& list = Make(CLF_NOTIFY | CLF_SORTONCLICK | CLF_SORTARROWS);
  list.SetColumnTitle(1, "B");
  list.UpdateWindow();
  // Where the arrow goes in the second cell: 11 pixels in from its text's right.
  const collist::CColumnInfo& c = list.m_columns.AtPosition(1);
  const int x = c.m_right - list.m_nHeaderOffset - 5 - 11;
  const int top = list.m_nHeaderHeight / 2 - 3;
  EXPECT_EQ(0, DarkInHeaderRow(list, x, 9, top + 4));  // no arrow while column 0 is sorted
  Click(list.m_hWnd, HeaderCell(list, 1));
  list.UpdateWindow();
  EXPECT_EQ(9, DarkInHeaderRow(list, x, 9, top + 4));  // ascending: wide at the bottom
  EXPECT_EQ(1, DarkInHeaderRow(list, x, 9, top));
  Click(list.m_hWnd, HeaderCell(list, 1));
  list.UpdateWindow();
  EXPECT_EQ(1, DarkInHeaderRow(list, x, 9, top + 4));  // descending: wide at the top
  EXPECT_EQ(9, DarkInHeaderRow(list, x, 9, top));
  // A title too wide for an arrow beside it gets none.
  list.SetColumnTitle(1, "A title far too wide for its cell");
  list.UpdateWindow();
  EXPECT_LT(DarkInHeaderRow(list, x, 9, top + 4), 9);
}

TEST_F(ColumnListTest, NoClickColumnsStillResizeDownToFivePixels) {
  CColumnList& list = Make(CLF_NOTIFY | CLF_SORTONCLICK);
  for (int c = 0; c < 3; ++c) list.SetColumnFormat(c, 4);
  Mouse(list.m_hWnd, WM_LBUTTONDOWN, HeaderCell(list, 0), MK_LBUTTON);
  EXPECT_EQ(-1, list.m_nPressed);  // no pressed look
  Mouse(list.m_hWnd, WM_LBUTTONUP, HeaderCell(list, 0));
  EXPECT_EQ(0, Count(WM_COLLIST_COLUMNCLICK));
  EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), Column(list, 0));

  // Drag the first column's right edge far to the left.
  CPoint edge = HeaderEdge(list, 0);
  Mouse(list.m_hWnd, WM_LBUTTONDOWN, edge, MK_LBUTTON);
  EXPECT_TRUE(list.m_bResizing);
  Mouse(list.m_hWnd, WM_MOUSEMOVE, CPoint(edge.x - 200, edge.y), MK_LBUTTON);
  Mouse(list.m_hWnd, WM_LBUTTONUP, CPoint(edge.x - 200, edge.y));
  EXPECT_FALSE(list.m_bResizing);
  EXPECT_EQ(5, list.m_columns.Column(0).m_width);
  EXPECT_EQ(65, list.m_columns.Column(1).m_right);
  // And wider again, by 30 pixels.
  edge = HeaderEdge(list, 1);
  Mouse(list.m_hWnd, WM_LBUTTONDOWN, edge, MK_LBUTTON);
  Mouse(list.m_hWnd, WM_MOUSEMOVE, CPoint(edge.x + 30, edge.y), MK_LBUTTON);
  Mouse(list.m_hWnd, WM_LBUTTONUP, CPoint(edge.x + 30, edge.y));
  EXPECT_EQ(90, list.m_columns.Column(1).m_width);
  EXPECT_EQ(155, list.m_columns.TotalWidth());
  EXPECT_EQ(nullptr, ::GetCapture());
}

TEST_F(ColumnListTest, ResizingBesideTheCheckCellMeasuresFromTheColumnsOwnLeft) {
  CColumnList& list = Make(CLF_CHECKBOXES);
  CPoint edge = HeaderEdge(list, 0);
  EXPECT_EQ(list.m_nCheckWidth + 60, edge.x);
  Mouse(list.m_hWnd, WM_LBUTTONDOWN, edge, MK_LBUTTON);
  Mouse(list.m_hWnd, WM_MOUSEMOVE, CPoint(edge.x + 10, edge.y), MK_LBUTTON);
  Mouse(list.m_hWnd, WM_LBUTTONUP, CPoint(edge.x + 10, edge.y));
  // 10 pixels wider, not wider by the check cell as well.
  EXPECT_EQ(70, list.m_columns.Column(0).m_width);
  // Far to the left it stops at 5 pixels right of the check cell.
  edge = HeaderEdge(list, 0);
  Mouse(list.m_hWnd, WM_LBUTTONDOWN, edge, MK_LBUTTON);
  Mouse(list.m_hWnd, WM_MOUSEMOVE, CPoint(0, edge.y), MK_LBUTTON);
  Mouse(list.m_hWnd, WM_LBUTTONUP, CPoint(0, edge.y));
  EXPECT_EQ(5, list.m_columns.Column(0).m_width);
}

// True when the list box shows dark (text) pixels in x = [from, to) of a row.
bool TextOnScreen(CColumnList& list, int row, int from, int to) {
  CRect rc;
  list.m_list.GetItemRect(row, &rc);
  HDC dc = ::GetDC(list.m_list.m_hWnd);
  bool found = false;
  for (int x = from; x < to && !found; ++x)
    for (int y = rc.top; y < rc.bottom && !found; ++y) {
      COLORREF c = ::GetPixel(dc, x, y);
      found = c != CLR_INVALID && GetRValue(c) < 96 && GetGValue(c) < 96 && GetBValue(c) < 96;
    }
  ::ReleaseDC(list.m_list.m_hWnd, dc);
  return found;
}

TEST_F(ColumnListTest, HeaderAndCellsFollowTheRowsScrolledSidewaysButTheCheckCellStays) {
  CColumnList& list = Make(CLF_HSCROLL | CLF_NOTIFY | CLF_CHECKBOXES);
  const int check = list.m_nCheckWidth;
  for (int c = 0; c < 3; ++c) list.SetColumnWidth(c, 200);
  Pump();
  EXPECT_EQ(check + 600, list.m_list.GetHorizontalExtent());
  EXPECT_EQ(-check, list.m_nHeaderOffset);
  list.m_list.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0), 0);
  list.m_list.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0), 0);
  list.m_list.UpdateWindow();
  Pump();
  int scrolled = list.m_list.GetScrollPos(SB_HORZ);
  ASSERT_GT(scrolled, 200);
  EXPECT_EQ(scrolled - check, list.m_nHeaderOffset);
  // The header's cells moved with the rows: a click hits the scrolled column.
  EXPECT_EQ(list.m_columns.HitColumn(check + 10 + scrolled - check),
            list.HitTestColumn(CPoint(check + 10, list.m_nHeaderHeight / 2)));
  // Row 0's last field ("z") shows where its column now is; the check cell
  // keeps its place at the left edge.
  int column2 = check + 400 - scrolled;
  ASSERT_GT(column2, check);
  EXPECT_TRUE(TextOnScreen(list, 0, column2 + 2, column2 + 24));
  EXPECT_TRUE(TextOnScreen(list, 0, 0, check));  // the box's frame
  list.m_list.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LEFT, 0), 0);
  Pump();
  EXPECT_EQ(-check, list.m_nHeaderOffset);
}

TEST_F(ColumnListTest, ResortKeepsEverySelectedRowOfAMultipleSelection) {
  CColumnList& list = Make(CLF_MULTISEL | CLF_KEEPSELECTION);
  list.m_list.SetSel(0, TRUE);  // "b"
  list.m_list.SetSel(2, TRUE);  // "c"
  EXPECT_EQ(0, list.SortByColumn(0, 1));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Column(list, 0));
  EXPECT_EQ((std::vector<int>{0, 1, 1}),
            (std::vector<int>{list.m_list.GetSel(0), list.m_list.GetSel(1), list.m_list.GetSel(2)}));
  // Without the flag a re-sort forgets the selection.
  list.m_dwFlags &= ~CLF_KEEPSELECTION;
  EXPECT_EQ(0, list.SortByColumn(1, 0));
  EXPECT_EQ((std::vector<std::string>{"3", "2", "1"}), Column(list, 1));
  EXPECT_EQ(0, list.m_list.GetSelCount());
}

TEST_F(ColumnListTest, DraggingMovesColumnsAndAShortDragIsAClick) {
  CColumnList& list = Make(CLF_NOTIFY | CLF_DRAGCOLUMNS);
  CPoint from = HeaderCell(list, 0);
  Mouse(list.m_hWnd, WM_LBUTTONDOWN, from, MK_LBUTTON);
  Mouse(list.m_hWnd, WM_MOUSEMOVE, CPoint(from.x + 3, from.y + 3), MK_LBUTTON);
  Mouse(list.m_hWnd, WM_LBUTTONUP, CPoint(from.x + 3, from.y + 3));
  EXPECT_EQ(1, Count(WM_COLLIST_COLUMNCLICK));
  EXPECT_EQ(0, list.m_columns.LogicalAt(0));

  g_notes.clear();
  CPoint to = HeaderCell(list, 2);
  Mouse(list.m_hWnd, WM_LBUTTONDOWN, from, MK_LBUTTON);
  Mouse(list.m_hWnd, WM_MOUSEMOVE, CPoint(from.x + 10, from.y), MK_LBUTTON);
  Mouse(list.m_hWnd, WM_MOUSEMOVE, to, MK_LBUTTON);
  Mouse(list.m_hWnd, WM_LBUTTONUP, to);
  EXPECT_EQ(0, Count(WM_COLLIST_COLUMNCLICK));
  EXPECT_EQ(1, list.m_columns.LogicalAt(0));
  EXPECT_EQ(2, list.m_columns.LogicalAt(1));
  EXPECT_EQ(0, list.m_columns.LogicalAt(2));
  EXPECT_EQ(180, list.m_columns.Column(0).m_right);
  // Fields stay with their logical columns.
  EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), Column(list, 0));
  EXPECT_EQ(nullptr, ::GetCapture());
  // A new width is laid out from the column's display place, not its index.
  list.SetColumnWidth(2, 10);
  EXPECT_EQ(70, list.m_columns.Column(2).m_right);
  EXPECT_EQ(130, list.m_columns.Column(0).m_right);
}

TEST_F(ColumnListTest, CheckCellsToggleNotifyAndKeepRightClicksOut) {
  CColumnList& list = Make(CLF_NOTIFY | CLF_CHECKBOXES | CLF_CONTEXTMSG);
  HWND box = list.m_list.m_hWnd;
  Click(box, Row(list, 1, 5));  // inside the check cell
  EXPECT_EQ(1, list.m_list.GetCurSel());
  EXPECT_EQ(1, list.GetCheck(1));
  ASSERT_EQ(1, Count(WM_COLLIST_CHECK));
  EXPECT_EQ(1, Last(WM_COLLIST_CHECK).lParam);
  EXPECT_EQ(100u, Last(WM_COLLIST_CHECK).wParam);
  Click(box, Row(list, 1, 100));  // elsewhere in the row: no toggle
  EXPECT_EQ(1, list.GetCheck(1));

  g_notes.clear();
  Mouse(box, WM_RBUTTONDOWN, Row(list, 2, 5), MK_RBUTTON);
  EXPECT_EQ(1, list.m_list.GetCurSel());  // not selected, not told
  EXPECT_EQ(0, Count(WM_COLLIST_CONTEXT));
  Mouse(box, WM_RBUTTONDOWN, Row(list, 2, 100), MK_RBUTTON);
  EXPECT_EQ(2, list.m_list.GetCurSel());
  ASSERT_EQ(1, Count(WM_COLLIST_CONTEXT));
  CPoint screen = Row(list, 2, 100);
  ::ClientToScreen(box, &screen);
  EXPECT_EQ(MAKELPARAM(screen.x, screen.y), Last(WM_COLLIST_CONTEXT).lParam);

  g_notes.clear();
  Mouse(box, WM_LBUTTONDBLCLK, Row(list, 2, 100), MK_LBUTTON);
  Mouse(box, WM_LBUTTONUP, Row(list, 2, 100));
  Pump();
  EXPECT_EQ(1, list.GetCheck(2));
  EXPECT_EQ(1, Count(WM_COLLIST_CHECK));
  ASSERT_EQ(1, Count(WM_COLLIST_DBLCLK));
  int dblclk = 0;  // the list box's own notice, under the control's id
  for (const Note& note : g_notes) dblclk += note.message == WM_COMMAND && note.wParam == MAKEWPARAM(100, LBN_DBLCLK);
  EXPECT_EQ(1, dblclk);

  EXPECT_EQ(0, list.SetCheck(0, 0));
  EXPECT_EQ(1, list.SetCheck(0, 1));
  EXPECT_EQ(1, list.GetCheck(0));
  // The header's check cell is no column.
  EXPECT_EQ(-1, list.HitTestColumn(CPoint(5, list.m_nHeaderHeight / 2)));
}

TEST_F(ColumnListTest, ShiftClickInTheCheckCellsChecksTheWholeRange) {
  CColumnList& list = Make(CLF_EXTENDEDSEL | CLF_CHECKBOXES);
  list.m_list.InsertItem(3, "d");
  HWND box = list.m_list.m_hWnd;
  Click(box, Row(list, 0, 5));
  EXPECT_EQ(1, list.GetCheck(0));
  Mouse(box, WM_LBUTTONDOWN, Row(list, 2, 5), MK_LBUTTON | MK_SHIFT);
  Mouse(box, WM_LBUTTONUP, Row(list, 2, 5), MK_SHIFT);
  EXPECT_EQ((std::vector<int>{1, 1, 1, 0}),
            (std::vector<int>{list.GetCheck(0), list.GetCheck(1), list.GetCheck(2), list.GetCheck(3)}));
  EXPECT_EQ(3, list.m_list.GetSelCount());
}

TEST_F(ColumnListTest, DoubleClickOnAHeaderCellIsNoRowDoubleClick) {
  CColumnList& list = Make(CLF_NOTIFY | CLF_SORTONCLICK);
  Click(list.m_hWnd, HeaderCell(list, 0));
  Mouse(list.m_hWnd, WM_LBUTTONDBLCLK, HeaderCell(list, 0), MK_LBUTTON);
  Mouse(list.m_hWnd, WM_LBUTTONUP, HeaderCell(list, 0));
  Pump();
  EXPECT_EQ(0, Count(WM_COLLIST_DBLCLK));
  EXPECT_EQ(2, Count(WM_COLLIST_COLUMNCLICK));
  // Column 0 is the sort column from the start: descending, then ascending.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Column(list, 0));
}

TEST_F(ColumnListTest, ArrowKeysMoveTheSelectionUnderAParentOnTheClassLayer) {
  // The list box asks its owner about every key; the control passes the
  // question on to its own parent, whose answer (-1: do the usual) counts.
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 320, 220),
                            CWnd::FromHandle(parent_), 5));
  CColumnList list;
  ASSERT_TRUE(list.Create(1, WS_VISIBLE, CRect(0, 0, 300, 200), &host, 100, CLF_NOTIFY));
  list.SetColumnWidth(0, 100);
  for (const char* row : {"a", "b", "c", "d"}) list.m_list.InsertItem(-1, row);
  list.m_list.SetCurSel(2);
  list.m_list.SetFocus();
  list.m_list.SendMessage(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(1, list.m_list.GetCurSel());
  list.m_list.SendMessage(WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(3, list.m_list.GetCurSel());
  list.DestroyWindow();
  host.DestroyWindow();
}

TEST_F(ColumnListTest, StretchLastReachesTheRightEdgeFromTheThirdSize) {
  CColumnList& list = Make(CLF_STRETCHLAST);
  int checked = 0;
  for (int width : {400, 450, 350, 500}) {
    list.SetWindowPos(NULL, 0, 0, width, 200, SWP_NOMOVE | SWP_NOZORDER);
    if (list.m_nSizeMessages < 3) continue;  // the window's first sizes come before its columns
    CRect client;
    list.GetClientRect(&client);
    // Never narrowed: after a shrink the last column still reaches the edge.
    EXPECT_GE(list.m_columns.TotalWidth(), client.Width()) << width;
    if (width != 350) {
      EXPECT_EQ(client.Width(), list.m_columns.TotalWidth()) << width;
    }
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

// A row drawn into a bitmap of our own, to look at its colours.
class RowPicture {
 public:
  RowPicture(int width, int height) : width_(width), height_(height) {
    dc_ = ::CreateCompatibleDC(NULL);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = ::CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    old_ = ::SelectObject(dc_, bitmap_);
  }
  ~RowPicture() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }
  void Draw(CColumnList& list, int row) {
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_LISTBOX;
    dis.CtlID = 7;
    dis.itemID = row;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.hwndItem = list.m_list.m_hWnd;
    dis.hDC = dc_;
    dis.rcItem = CRect(0, 0, width_, height_);
    dis.itemData = (ULONG_PTR)list.m_list.GetItem(row);
    list.m_list.DrawItem(&dis);
  }
  COLORREF At(int x, int y) const { return ::GetPixel(dc_, x, y); }
  bool AnyBlue(int from, int to) const {
    for (int x = from; x < to; ++x)
      for (int y = 0; y < height_; ++y)
        if (At(x, y) == RGB(0, 0, 255)) return true;
    return false;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

TEST_F(ColumnListTest, ProgressBarFillsUpToAHundredAndZeroShowsText) {
  CColumnList& list = Make(CLF_ELLIPSIS);
  // Column 1 runs from 60 to 120; its bar from 63 to 117.
  struct Case {
    int value;
    bool leftBlue, rightBlue;
  } cases[] = {{150, true, true}, {100, true, true}, {50, true, false}, {0, false, false}, {-1, false, false}};
  for (const Case& c : cases) {
    CColumnItem* item = list.m_list.GetItem(0);
    item->m_nProgressColumn = 1;
    item->m_nProgress = c.value;
    RowPicture picture(300, 17);
    picture.Draw(list, 0);
    EXPECT_EQ(c.leftBlue, picture.AnyBlue(63, 66)) << c.value;
    EXPECT_EQ(c.rightBlue, picture.AnyBlue(114, 117)) << c.value;
    EXPECT_FALSE(picture.AnyBlue(0, 60)) << c.value;  // other cells stay as they were
    EXPECT_FALSE(picture.AnyBlue(121, 300)) << c.value;
  }
}

}  // namespace
