// The 8 KB output window of the LZH method. Each chunk of output is decoded
// into the window from its start, so the window doubles as the output buffer
// and a match may reach back into the previous chunk.
#ifndef OPTWIZ_ARCHIVE_LZH_WINDOW_H
#define OPTWIZ_ARCHIVE_LZH_WINDOW_H

#include <stdint.h>
#include <string.h>

namespace NArchive {
namespace NLzh {

constexpr uint32_t kWindowSize = 8192;
constexpr uint32_t kWindowMask = kWindowSize - 1;

class CWindow {
 public:
  // Matches of a valid stream never reach before the entry's first byte;
  // clearing keeps a damaged one from showing the previous entry's bytes.
  void Clear() { memset(m_bytes, 0, sizeof(m_bytes)); }

  uint8_t* Bytes() { return m_bytes; }

  // Copies up to count bytes from position from (wrapping) to position to,
  // stopping at limit; byte by byte semantics, so an overlapping match repeats
  // what it has just produced. Returns the number copied.
  uint32_t Copy(uint32_t& from, uint32_t to, uint32_t count, uint32_t limit) {
    uint32_t n = count < limit - to ? count : limit - to;
    uint32_t distance = (to - from) & kWindowMask;
    if (from + n <= kWindowSize && (distance == 0 || distance >= n)) {
      // No wrap and no overlap: the same as the byte loop.
      memmove(m_bytes + to, m_bytes + from, n);
      from = (from + n) & kWindowMask;
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        m_bytes[to + i] = m_bytes[from];
        from = (from + 1) & kWindowMask;
      }
    }
    return n;
  }

 private:
  uint8_t m_bytes[kWindowSize];
};

}  // namespace NLzh
}  // namespace NArchive

#endif
