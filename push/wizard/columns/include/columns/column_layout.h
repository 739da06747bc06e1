#pragma once
// The geometry and order of the column list, apart from its windows: the
// columns with their widths, right edges and display order, the hit tests of
// the header, the row fields, the sort order of the rows, the shortening of
// texts that do not fit and the progress bar's filled part. No Windows calls,
// so all of it also builds and tests natively.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace collist {

constexpr int kMinColumnWidth = 5;   // a resize never makes a column narrower
constexpr int kResizeSlop = 5;       // pixels either side of an edge that grab it
constexpr int kDragThreshold = 3;    // a press that moves no further is a click
constexpr int kCheckCellWidth = 20;  // the check cell of CLF_CHECKBOXES

// Format bits of a column.
constexpr int kFormatCentre = 0x1;
constexpr int kFormatRight = 0x2;
constexpr int kFormatNoClick = 0x4;  // no pressed look, no click message, no sort

// One column, addressed by its logical index (its field in a row's text).
class CColumnInfo {
 public:
  std::string m_title;
  int m_width = 0;
  int m_right = 0;  // in column space: sum of the widths up to this one in display order
  int m_format = 0;
};

// The columns in logical order and the display order over them.
class CColumnArray {
 public:
  // count columns of width 0, placed in the identity order.
  void Reset(int count);
  int GetCount() const { return static_cast<int>(m_columns.size()); }
  bool IsValid(int logical) const { return logical >= 0 && logical < GetCount(); }

  CColumnInfo& Column(int logical) { return m_columns[static_cast<std::size_t>(logical)]; }
  const CColumnInfo& Column(int logical) const { return m_columns[static_cast<std::size_t>(logical)]; }
  // The logical index at a display position; -1 outside.
  int LogicalAt(int position) const;
  CColumnInfo& AtPosition(int position) { return Column(LogicalAt(position)); }
  const CColumnInfo& AtPosition(int position) const { return Column(LogicalAt(position)); }
  int PositionOf(int logical) const;
  // The left edge of the column at a display position, in column space.
  int LeftAt(int position) const;

  // Right edges from that display position on; returns the total width.
  int RecalcLayout(int position);
  // Widens the last display column so that the total reaches `available`
  // (CLF_STRETCHLAST); true when it widened it.
  bool StretchLast(int available);
  int TotalWidth() const;

  // Takes the entry at `from` out of the display order and puts it at `to`.
  void MoveColumn(int from, int to);

  // Display position under x (column space), searching from the last; -1 none.
  int HitColumn(int x) const;
  // Display position whose right edge lies within kResizeSlop of x; -1 none.
  int HitResizeEdge(int x) const;

 private:
  std::vector<CColumnInfo> m_columns;
  std::vector<unsigned> m_map;  // display position -> logical index + 1 (0: not set)
};

// Field `column` (0-based) of a tab-separated row; empty when the row has
// fewer fields. A tab is never the trail byte of a double-byte character.
std::string RowField(const std::string& row, int column);

// The first row after `start` (-1 or a start outside [0, count - 1) search
// from row 0) whose field in `column` is not empty and equals `text` byte for
// byte; -1 when none.
int FindRow(const std::vector<std::string>& rows, int column, int start, const std::string& text);

// Text comparison of the sort (the code page's character order on Windows).
using TextCompare = std::function<int(const std::string&, const std::string&)>;
int ByteCompare(const std::string& a, const std::string& b);

// The order in which rows with these primary and secondary keys are listed:
// ascending for direction 1, descending for 0; equal keys keep their order.
std::vector<std::size_t> SortOrder(const std::vector<std::string>& primary, const std::vector<std::string>& secondary,
                                   int direction, const TextCompare& compare = ByteCompare);

// The direction SortByColumn uses: for -1, the opposite of the current one
// when the column is already the sort column, else ascending.
int ChooseSortDirection(int requested, int column, int sortColumn, int currentDirection);

// Text shortened to fit `width` with "..." after it (before it for right
// aligned text), dropping one character at a time and keeping at least one.
// A text that fits comes back unchanged. isLead tells double-byte lead bytes.
std::string FitWithEllipsis(const std::string& text, int width, bool rightAligned,
                            const std::function<int(const std::string&)>& measure,
                            const std::function<bool(unsigned char)>& isLead = nullptr);

// The filled width of a progress bar and its text.
int ProgressFill(int innerWidth, int value);
std::string ProgressText(int value);

// Where the resize line may go for a column whose right edge is at x (client
// coordinates): lowest = x + kMinColumnWidth - width, at least kMinColumnWidth.
int ResizeLowest(int lineX, int width);
// The width a resize ends with: line x - the column's left, at least kMinColumnWidth.
int ResizedWidth(int lineX, int columnLeft);

// True once a press has moved more than kDragThreshold in x or y.
bool DragMoved(int pressX, int pressY, int x, int y);

}  // namespace collist
