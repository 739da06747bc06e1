// The archive checksum. It looks like a reflected CRC-32 but shifts the
// accumulator by 6 and keeps 24 bits, and has no final inversion; archive
// writers compute it the same way, so it must stay exactly so.
#ifndef OPTWIZ_ARCHIVE_ARCHIVE_CRC_H
#define OPTWIZ_ARCHIVE_ARCHIVE_CRC_H

#include <stddef.h>
#include <stdint.h>

namespace NArchive {

class CArchiveCrc {
 public:
  CArchiveCrc() = default;
  void Reset() { m_value = 0; }
  void Update(const void* data, size_t n);
  uint32_t Value() const { return m_value; }

  static uint32_t Compute(const void* data, size_t n);

 private:
  uint32_t m_value = 0;
};

}  // namespace NArchive

#endif
