#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "columns/column_layout.h"

namespace collist {
namespace {

CColumnArray Columns(const std::vector<int>& widths) {
  CColumnArray a;
  a.Reset(static_cast<int>(widths.size()));
  for (std::size_t i = 0; i < widths.size(); ++i) a.Column(static_cast<int>(i)).m_width = widths[i];
  a.RecalcLayout(0);
  return a;
}

std::vector<int> Rights(const CColumnArray& a) {
  std::vector<int> r;
  for (int p = 0; p < a.GetCount(); ++p) r.push_back(a.AtPosition(p).m_right);
  return r;
}

std::vector<int> Order(const CColumnArray& a) {
  std::vector<int> r;
  for (int p = 0; p < a.GetCount(); ++p) r.push_back(a.LogicalAt(p));
  return r;
}

TEST(ColumnArray, RightEdgesFollowDisplayOrderAndPartialRecalcKeepsEarlierOnes) {
  CColumnArray a = Columns({30, 40, 50});
  EXPECT_EQ((std::vector<int>{30, 70, 120}), Rights(a));
  EXPECT_EQ(120, a.TotalWidth());
  EXPECT_EQ(30, a.LeftAt(1));

  // A changed width recomputed from its own place on.
  a.Column(1).m_width = 10;
  EXPECT_EQ(90, a.RecalcLayout(1));
  EXPECT_EQ((std::vector<int>{30, 40, 90}), Rights(a));

  EXPECT_EQ(-1, a.LogicalAt(3));
  EXPECT_EQ(-1, a.LogicalAt(-1));
  EXPECT_FALSE(a.IsValid(3));
  EXPECT_FALSE(a.IsValid(-1));
}

TEST(ColumnArray, MovingPositionZeroToTwoKeepsLogicalColumns) {
  CColumnArray a = Columns({30, 40, 50});
  a.MoveColumn(0, 2);
  EXPECT_EQ((std::vector<int>{1, 2, 0}), Order(a));
  a.RecalcLayout(0);
  // Display order 1, 2, 0: the widths travel with their columns.
  EXPECT_EQ((std::vector<int>{40, 90, 120}), Rights(a));
  EXPECT_EQ(120, a.Column(0).m_right);
  EXPECT_EQ(2, a.PositionOf(0));

  a.MoveColumn(2, 0);  // and back
  EXPECT_EQ((std::vector<int>{0, 1, 2}), Order(a));
  a.MoveColumn(0, 3);  // out of range: nothing
  a.MoveColumn(-1, 1);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), Order(a));
}

TEST(ColumnArray, StretchLastWidensOnlyWhenShort) {
  CColumnArray a = Columns({30, 40});
  EXPECT_TRUE(a.StretchLast(100));
  EXPECT_EQ(70, a.Column(1).m_width);
  EXPECT_EQ(100, a.TotalWidth());
  EXPECT_FALSE(a.StretchLast(80));  // never narrowed
  EXPECT_EQ(70, a.Column(1).m_width);
}

TEST(ColumnArray, HitTestsSearchFromTheLastColumn) {
  CColumnArray a = Columns({30, 40, 50});
  struct Case {
    int x, column, edge;
  } cases[] = {
      {0, 0, -1},    {10, 0, -1}, {24, 0, -1},   {25, 0, 0},   {30, 1, 0},  // 30: shared edge, the later column wins
      {35, 1, 0},    {36, 1, -1}, {69, 1, 1},    {71, 2, 1},   {120, 2, 2},
      {125, -1, 2},  {126, -1, -1}, {-1, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.column, a.HitColumn(c.x)) << "x=" << c.x;
    EXPECT_EQ(c.edge, a.HitResizeEdge(c.x)) << "x=" << c.x;
  }
}

TEST(RowFields, FieldsAreTabSeparatedAndMissingOnesEmpty) {
  const std::string row = "SERVER1\tadmin\t\tInstallation in Progress";
  EXPECT_EQ("SERVER1", RowField(row, 0));
  EXPECT_EQ("admin", RowField(row, 1));
  EXPECT_EQ("", RowField(row, 2));
  EXPECT_EQ("Installation in Progress", RowField(row, 3));
  EXPECT_EQ("", RowField(row, 4));
  EXPECT_EQ("", RowField(row, -1));
  EXPECT_EQ("only", RowField("only", 0));
  EXPECT_EQ("", RowField("", 0));
}

TEST(RowFields, FindRowStartsAfterTheStartAndWrapsInvalidStartsToRowZero) {
  const std::vector<std::string> rows = {"A\tx", "B\ty", "A\tz", "\tw", "C"};
  struct Case {
    int column, start;
    const char* text;
    int found;
  } cases[] = {
      {0, -1, "A", 0},  {0, 0, "A", 2},  {0, 2, "A", -1}, {0, 3, "A", -1},  // after the second to last: only the last
      {0, 4, "A", 0},   {0, 99, "A", 0}, {0, -5, "A", 0}, {1, -1, "z", 2},
      {0, -1, "", -1},  // an empty field never matches
      {1, -1, "", -1},  {0, -1, "a", -1},  // exact, with regard to case
      {2, -1, "x", -1},  // a field the rows do not have
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.found, FindRow(rows, c.column, c.start, c.text)) << c.column << " " << c.start << " " << c.text;
  EXPECT_EQ(-1, FindRow({}, 0, -1, "A"));
}

TEST(Sorting, DirectionAndTiesAndSecondaryKeys) {
  const std::vector<std::string> keys = {"b", "a", "c", "a", "B"};
  EXPECT_EQ((std::vector<std::size_t>{4, 1, 3, 0, 2}), SortOrder(keys, {}, 1));  // bytes: 'B' < 'a'
  EXPECT_EQ((std::vector<std::size_t>{2, 0, 1, 3, 4}), SortOrder(keys, {}, 0));  // equal keys keep their order
  EXPECT_EQ((std::vector<std::size_t>{1, 0}), SortOrder({"a", "a"}, {"2", "1"}, 1));
  EXPECT_EQ((std::vector<std::size_t>{0, 1}), SortOrder({"a", "a"}, {"2", "1"}, 0));
  // High bytes sort after ASCII, as unsigned characters do.
  EXPECT_EQ((std::vector<std::size_t>{1, 0}), SortOrder({"\xE9t\xE9", "zeta"}, {}, 1));
  // The comparison is the caller's (the code page's order on Windows).
  auto reversed = [](const std::string& a, const std::string& b) { return ByteCompare(b, a); };
  EXPECT_EQ((std::vector<std::size_t>{2, 0, 1}), SortOrder({"b", "a", "c"}, {}, 1, reversed));
}

TEST(Sorting, RepeatedClicksToggleAndAnotherColumnStartsAscending) {
  struct Case {
    int requested, column, sortColumn, current, expected;
  } cases[] = {
      {-1, 0, 0, 1, 0}, {-1, 0, 0, 0, 1}, {-1, 1, 0, 0, 1}, {-1, 1, 0, 1, 1}, {0, 1, 1, 1, 0}, {1, 0, 0, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ChooseSortDirection(c.requested, c.column, c.sortColumn, c.current));
}

// Every character 6 pixels wide, as a fixed-pitch font would draw it.
int Fixed(const std::string& s) { return static_cast<int>(s.size()) * 6; }

TEST(Ellipsis, LeftAlignedKeepsTheBeginningRightAlignedTheEnd) {
  struct Case {
    const char* text;
    int width;
    bool right;
    const char* shown;
  } cases[] = {
      {"SERVER1", 42, false, "SERVER1"},          // fits exactly: unchanged
      {"SERVER1", 100, true, "SERVER1"},
      {"LONGCOMPUTERNAME", 60, false, "LONGCOM..."},
      {"LONGCOMPUTERNAME", 60, true, "...TERNAME"},
      {"LONGCOMPUTERNAME", 5, false, "L..."},     // at least one character stays
      {"LONGCOMPUTERNAME", 5, true, "...E"},
      {"", 0, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, FitWithEllipsis(c.text, c.width, c.right, Fixed)) << c.text;
}

TEST(Ellipsis, DoubleByteCharactersAreDroppedWhole) {
  auto lead = [](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
  // Three double-byte characters, then "AB": 8 bytes, 48 pixels.
  const std::string text = "\x82\xA0\x82\xA2\x82\xA4" "AB";
  EXPECT_EQ("\x82\xA0\x82\xA2...", FitWithEllipsis(text, 42, false, Fixed, lead));
  // Byte by byte, 36 pixels would keep half a character on either side.
  EXPECT_EQ("\x82\xA0...", FitWithEllipsis(text, 36, false, Fixed, lead));
  EXPECT_EQ("...AB", FitWithEllipsis(text, 36, true, Fixed, lead));
  EXPECT_EQ("\x82\xA0...", FitWithEllipsis(text, 1, false, Fixed, lead));
}

TEST(Progress, FillIsCutAt100ButTheTextIsNot) {
  struct Case {
    int inner, value, fill;
    const char* text;
  } cases[] = {
      {100, 50, 50, "50%"}, {100, 150, 100, "150%"}, {37, 100, 37, "100%"}, {37, 50, 18, "50%"},
      {100, 0, 0, "0%"},    {100, -1, 0, "-1%"},     {0, 50, 0, "50%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fill, ProgressFill(c.inner, c.value)) << c.value;
    EXPECT_EQ(c.text, ProgressText(c.value));
  }
}

TEST(Mouse, ResizeBoundsAndDragThreshold) {
  // A 40-pixel column ending at x = 100 may shrink to 5 pixels, never less.
  EXPECT_EQ(65, ResizeLowest(100, 40));
  EXPECT_EQ(kMinColumnWidth, ResizeLowest(10, 40));
  EXPECT_EQ(5, ResizedWidth(61, 60));
  EXPECT_EQ(5, ResizedWidth(20, 60));
  EXPECT_EQ(55, ResizedWidth(115, 60));

  EXPECT_FALSE(DragMoved(10, 10, 13, 13));  // 3 pixels: still a click
  EXPECT_FALSE(DragMoved(10, 10, 7, 7));
  EXPECT_TRUE(DragMoved(10, 10, 14, 10));
  EXPECT_TRUE(DragMoved(10, 10, 10, 6));
}

}  // namespace
}  // namespace collist
