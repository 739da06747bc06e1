/*
 * Converts between calendar fields and 16-bit DOS words by shifts and masks, without range checks;
 * an odd second comes back one lower.
 */
#pragma once
// Packed DOS dates and times: date bits 15-9 year - 1980, 8-5 month, 4-0 day;
// time bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2.
#include <cstdint>

namespace utilbox {

// The year must lie in 1980 to 2107 to fit seven bits. 5 March 2024 packs as 44, 3 and 5, giving
// 0x5865.
inline uint16_t PackDosDate(unsigned year, unsigned month, unsigned day) {
  return static_cast<uint16_t>(((year - 1980u) << 9) | (month << 5) | day);
}
inline uint16_t PackDosTime(unsigned hour, unsigned minute, unsigned second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second >> 1));
}
// A null pointer skips that field.
inline void UnpackDosDate(uint16_t date, uint16_t* year, uint16_t* month, uint16_t* day) {
  if (year) *year = static_cast<uint16_t>((date >> 9) + 1980);
  if (month) *month = static_cast<uint16_t>((date >> 5) & 0x0F);
  if (day) *day = static_cast<uint16_t>(date & 0x1F);
}
inline void UnpackDosTime(uint16_t time, uint16_t* hour, uint16_t* minute, uint16_t* second) {
  if (hour) *hour = static_cast<uint16_t>(time >> 11);
  if (minute) *minute = static_cast<uint16_t>((time >> 5) & 0x3F);
  if (second) *second = static_cast<uint16_t>((time & 0x1F) * 2);
}

}  // namespace utilbox
