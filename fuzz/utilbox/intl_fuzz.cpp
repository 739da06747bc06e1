// The international formatters on settings texts and arguments from raw bytes:
// every text must stay terminated within the 32 characters callers give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "portable/intl.h"

namespace ix = utilbox::intl;

namespace {

// Hands out the input from the front and gives zeros once it is used up, so a short input still
// drives every formatter.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (!size) return 0;
    --size;
    return *data++;
  }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  template <typename C>
  void Fill(ix::Value<C>& v) {
    // One byte gives both settings: its top bit is the present flag, and the whole byte modulo
    // kValueChars is the length, which leaves room for the terminator.
    uint8_t n = Byte();
    v.present = n & 0x80;
    n = n % ix::kValueChars;
    for (uint8_t i = 0; i < n; ++i) v.text[i] = C(Byte());
    v.text[n] = C(0);
  }
};

template <typename C>
void Check(const C* out) {
  // The bound is tested before the character is read, so the scan itself stays within
  // kFormatChars.
  size_t n = 0;
  while (n < ix::kFormatChars && out[n]) ++n;
  if (n >= ix::kFormatChars) abort();
}

template <typename C>
void Run(Input in) {
  ix::Source<C> s;
  s.from_locale = in.Byte() & 1;
  for (ix::Value<C>* v : {&s.date_order, &s.short_date, &s.clock, &s.time_format, &s.hour_zero, &s.thousand,
                          &s.decimal, &s.date_sep, &s.time_sep, &s.am, &s.pm})
    in.Fill(*v);
  ix::Table<C> t;
  ix::Build(s, &t);
  ix::Units<C> u;
  C out[ix::kFormatChars];
  uint32_t a = in.Word(), b = in.Word(), c = in.Word();
  // Date takes the low halves of the words and Time the high halves: 0x00010002 gives Date 2 and
  // Time 1.
  Check(ix::Date(t, out, int16_t(a), int16_t(b), int16_t(c)));
  Check(ix::Time(t, out, int16_t(a >> 16), int16_t(b >> 16), int16_t(c >> 16)));
  Check(ix::Number32(t, out, a));
  Check(ix::Number64(t, out, a, b));
  Check(ix::DosDate(t, out, c));
  Check(ix::DosTime(t, out, c));
  Check(ix::Attributes(out, a));
  Check(ix::Elapsed(u, out, b));
  Check(ix::Kilobytes(t, out, a));
  Check(ix::KilobytesWithUnit(t, u, out, b));
  Check(ix::Ratio(t, out, c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Input is passed by value, so both character types start from the first byte.
  Run<char>(Input{data, size});
  Run<wchar_t>(Input{data, size});
  return 0;
}
