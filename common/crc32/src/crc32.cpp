/*
 * Computes CRC-32 through zlib; passing an earlier result as crc carries the checksum on over the
 * next piece.
 */
#include "family/crc32.h"

#include <zlib.h>

#include <climits>

static_assert(sizeof(z_crc_t) == sizeof(uint32_t), "zlib's table entries are 32 bits");

namespace family {

uint32_t Crc32(const void* data, size_t n, uint32_t crc) {
  // zlib's crc32 returns 0 for a null buffer, which would drop the running value.
  if (data == nullptr) return crc;
  const Bytef* p = static_cast<const Bytef*>(data);
  uLong value = crc;
  // zlib takes a uInt count; larger buffers go in pieces.
  while (n > 0) {
    const uInt step = n > UINT_MAX ? UINT_MAX : uInt(n);
    value = crc32(value, p, step);
    p += step;
    n -= step;
  }
  return uint32_t(value);
}

const uint32_t* Crc32Table() { return reinterpret_cast<const uint32_t*>(get_crc_table()); }

}  // namespace family
