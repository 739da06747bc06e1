#pragma once
// The family's CRC-32: polynomial 0xEDB88320 in reflected form, start value
// 0xFFFFFFFF, final inversion ("123456789" gives 0xCBF43926). Descriptors and
// discovery packets are sealed with it, and the archive checksum steps with its
// table. Free of Windows calls.
#include <cstddef>
#include <cstdint>

namespace family {

// CRC-32 of n bytes; 0 for none. Continue a running value by passing it as crc.
uint32_t Crc32(const void* data, size_t n, uint32_t crc = 0);

// table[i] is i shifted right eight times, each time xor 0xEDB88320 when the
// bit shifted out is 1. Ready before main; read-only.
const uint32_t* Crc32Table();

}  // namespace family
