// Memory streams for the codec tests.
#ifndef OPTWIZ_TESTS_TEST_STREAMS_H
#define OPTWIZ_TESTS_TEST_STREAMS_H

#include <string.h>

#include <vector>

#include "codec_io.h"

// Lets codecs run on vectors instead of files: the source hands out bytes from a vector and the
// sink collects what is written. TextData and BinaryData make repeatable input from a seed, so a
// failing case can be run again with the same bytes.
class CMemorySource : public NArchive::IByteSource {
 public:
  // Keeps a reference, so the vector must outlive the source. A step of 0 leaves reads unlimited.
  explicit CMemorySource(const std::vector<uint8_t>& data, size_t step = 0) : m_data(data), m_step(step) {}
  long Read(void* buffer, size_t n) override {
    if (m_step && n > m_step) n = m_step;  // short reads, as at a volume's end
    size_t left = m_data.size() - m_pos;
    if (n > left) n = left;
    memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return static_cast<long>(n);
  }
  size_t Position() const { return m_pos; }

 private:
  const std::vector<uint8_t>& m_data;
  size_t m_step;
  size_t m_pos = 0;
};

class CMemorySink : public NArchive::IByteSink {
 public:
  bool Write(const void* buffer, size_t n) override {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + n);
    return true;
  }
  std::vector<uint8_t> bytes;
};

// Deterministic test data.
inline std::vector<uint8_t> TextData(size_t n, uint32_t seed = 1) {
  static const char* words[] = {"setup ", "option ", "archive ", "volume ", "entry ", "the ", "of ",
                                "and ", "copy ", "file ", "\r\n", "destination ", "profile ", "KLV "};
  std::vector<uint8_t> out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 14];
    out.insert(out.end(), w, w + strlen(w));
  }
  // The last word may overshoot n, so the surplus is cut off.
  out.resize(n);
  return out;
}

inline std::vector<uint8_t> BinaryData(size_t n, uint32_t seed = 7) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    // Skewed bytes with repeats, like code: compressible but not text.
    uint8_t b = static_cast<uint8_t>((x >> 24) & ((x >> 20) & 1 ? 0x0F : 0xFF));
    // The copy reaches back 1 to 64 bytes; at i = 65 the furthest source is index 1, so it stays
    // inside the data.
    out[i] = (i > 64 && (x & 0x300) == 0) ? out[i - 1 - ((x >> 12) & 63)] : b;
  }
  return out;
}

#endif
