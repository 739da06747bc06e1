/*
 * Works out column positions, hit tests, row fields, sort order and fitted text without touching a
 * window. Column data stays in logical order, while m_map holds the logical index plus one for
 * each display position, so a move rewrites the map alone. Right edges are stored as running sums
 * in display order, so RecalcLayout must run after a width or the order changes and before edges
 * are read or hit-tested. The free functions work from their arguments, with text measuring and
 * comparison passed in as callbacks.
 */
#include "columns/column_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace collist {

// A negative count is treated as zero. Three columns give the map 1, 2, 3, which shows them in
// logical order.
void CColumnArray::Reset(int count) {
  m_columns.assign(count > 0 ? static_cast<std::size_t>(count) : 0, CColumnInfo());
  m_map.assign(m_columns.size(), 0);
  for (std::size_t i = 0; i < m_map.size(); ++i)
    if (m_map[i] == 0) m_map[i] = static_cast<unsigned>(i + 1);
}

int CColumnArray::LogicalAt(int position) const {
  if (position < 0 || position >= static_cast<int>(m_map.size())) return -1;
  int logical = static_cast<int>(m_map[static_cast<std::size_t>(position)]) - 1;
  return IsValid(logical) ? logical : -1;
}

int CColumnArray::PositionOf(int logical) const {
  for (std::size_t p = 0; p < m_map.size(); ++p)
    if (static_cast<int>(m_map[p]) - 1 == logical) return static_cast<int>(p);
  return -1;
}

int CColumnArray::LeftAt(int position) const {
  if (LogicalAt(position) < 0) return 0;
  const CColumnInfo& c = AtPosition(position);
  return c.m_right - c.m_width;
}

// Widths 50, 80 and 30 give right edges 50, 130 and 160. Starting at a later position relies on
// the edge just before it being correct.
int CColumnArray::RecalcLayout(int position) {
  int count = GetCount();
  if (position < 0) position = 0;
  if (count > 0 && position == 0) {
    AtPosition(0).m_right = AtPosition(0).m_width;
    position = 1;
  }
  for (int p = position; p < count; ++p) AtPosition(p).m_right = AtPosition(p - 1).m_right + AtPosition(p).m_width;
  return TotalWidth();
}

bool CColumnArray::StretchLast(int available) {
  int count = GetCount();
  if (count == 0) return false;
  CColumnInfo& last = AtPosition(count - 1);
  if (last.m_right >= available) return false;
  // The width must grow before m_right is overwritten, since the gap is measured from the old
  // edge. An edge of 160 with 200 available adds 40.
  last.m_width += available - last.m_right;
  last.m_right = available;
  return true;
}

int CColumnArray::TotalWidth() const { return GetCount() > 0 ? AtPosition(GetCount() - 1).m_right : 0; }

// The target is the column's final position after removal: moving 0 to 2 turns the map 1, 2, 3, 4
// into 2, 3, 1, 4. Right edges are left for the caller to recompute.
void CColumnArray::MoveColumn(int from, int to) {
  int count = static_cast<int>(m_map.size());
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
  unsigned taken = m_map[static_cast<std::size_t>(from)];
  m_map.erase(m_map.begin() + from);
  m_map.insert(m_map.begin() + to, taken);
}

int CColumnArray::HitColumn(int x) const {
  for (int p = GetCount() - 1; p >= 0; --p) {
    const CColumnInfo& c = AtPosition(p);
    // Both ends count as inside, and the scan runs from the right, so an x on a shared edge
    // belongs to the right-hand column.
    if (c.m_right - c.m_width <= x && x <= c.m_right) return p;
  }
  return -1;
}

// Scanning from the right lets a zero-width column win over the neighbour whose edge it shares, so
// it can be dragged open again.
int CColumnArray::HitResizeEdge(int x) const {
  for (int p = GetCount() - 1; p >= 0; --p)
    if (std::abs(AtPosition(p).m_right - x) <= kResizeSlop) return p;
  return -1;
}

// Fields are separated by tabs. A missing field and an empty one both come back as an empty
// string.
std::string RowField(const std::string& row, int column) {
  if (column < 0) return std::string();
  std::size_t start = 0;
  for (int i = 0; i < column; ++i) {
    std::size_t tab = row.find('\t', start);
    if (tab == std::string::npos) return std::string();
    start = tab + 1;
  }
  std::size_t end = row.find('\t', start);
  return row.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int FindRow(const std::vector<std::string>& rows, int column, int start, const std::string& text) {
  int count = static_cast<int>(rows.size());
  // A start at the last row or beyond would find nothing after it: search all.
  int from = (start < 0 || start >= count - 1) ? 0 : start + 1;
  for (int i = from; i < count; ++i) {
    std::string field = RowField(rows[static_cast<std::size_t>(i)], column);
    // Empty fields do not match, so a search for empty text finds nothing.
    if (!field.empty() && field == text) return i;
  }
  return -1;
}

int ByteCompare(const std::string& a, const std::string& b) {
  int r = a.compare(b);  // char_traits<char> compares as unsigned char
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Each entry of the result is the index of the row that belongs at that place. Direction 0 swaps
// the compared arguments instead of reversing the result, so fully equal rows keep their order
// either way.
std::vector<std::size_t> SortOrder(const std::vector<std::string>& primary, const std::vector<std::string>& secondary,
                                   int direction, const TextCompare& compare) {
  std::vector<std::size_t> order(primary.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto key2 = [&](std::size_t i) -> const std::string& {
    // The string is static because the lambda returns a reference, which must stay valid after the
    // call.
    static const std::string empty;
    return i < secondary.size() ? secondary[i] : empty;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    int r = direction == 0 ? compare(primary[b], primary[a]) : compare(primary[a], primary[b]);
    if (r == 0) r = direction == 0 ? compare(key2(b), key2(a)) : compare(key2(a), key2(b));
    return r < 0;
  });
  return order;
}

// Asking again for the sorted column flips 1 to 0 and anything else to 1; a different column
// starts at 1.
int ChooseSortDirection(int requested, int column, int sortColumn, int currentDirection) {
  if (requested != -1) return requested;
  if (column == sortColumn) return currentDirection == 1 ? 0 : 1;
  return 1;
}

std::string FitWithEllipsis(const std::string& text, int width, bool rightAligned,
                            const std::function<int(const std::string&)>& measure,
                            const std::function<bool(unsigned char)>& isLead) {
  if (measure(text) <= width) return text;
  // Character boundaries, so a double-byte character is dropped whole.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    // A lead byte at the very end counts as a single character, so the index does not run past the
    // text.
    bool lead = isLead && isLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    i += lead ? 2 : 1;
  }
  std::size_t chars = starts.size();
  std::string candidate;
  // Drops one character per round. If six equal-width characters fit, "abcdefgh" becomes "abc...",
  // or "...fgh" when right-aligned. One character is kept even if the result is still too wide.
  for (std::size_t keep = chars; keep >= 1; --keep) {
    if (rightAligned) {
      candidate = "..." + text.substr(starts[chars - keep]);
    } else {
      std::size_t end = keep < chars ? starts[keep] : text.size();
      candidate = text.substr(0, end) + "...";
    }
    if (keep == 1 || measure(candidate) <= width) break;
  }
  return candidate;
}

int ProgressFill(int innerWidth, int value) {
  if (innerWidth <= 0 || value <= 0) return 0;
  int v = std::min(value, 100);
  // The product is formed in 64 bits so that a large width cannot overflow. A width of 150 at 33
  // gives 49, rounded down.
  return static_cast<int>((static_cast<long long>(innerWidth) * v) / 100);
}

std::string ProgressText(int value) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%d%%", value);
  return buf;
}

// lineX minus width is the column's left edge, which can be negative when scrolled. The outer
// maximum keeps the line at least kMinColumnWidth into the window.
int ResizeLowest(int lineX, int width) { return std::max(lineX + kMinColumnWidth - width, kMinColumnWidth); }

int ResizedWidth(int lineX, int columnLeft) { return std::max(lineX - columnLeft, kMinColumnWidth); }

// Moving exactly kDragThreshold pixels is not yet a drag; either axis alone can exceed it.
bool DragMoved(int pressX, int pressY, int x, int y) {
  return std::abs(x - pressX) > kDragThreshold || std::abs(y - pressY) > kDragThreshold;
}

}  // namespace collist
