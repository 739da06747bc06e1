#pragma once
// International formatting without Windows calls: a table of conventions built
// from the raw texts of the user's settings or of the locale, the format strings
// made from it once, and the formatters that fill them in. Each character type
// has its own table; the formatters take a caller's buffer of 32 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace utilbox {
namespace intl {

constexpr size_t kValueChars = 32;  // a settings value as read (at most 32 bytes)
constexpr size_t kMarkerChars = 4;
constexpr size_t kFormatChars = 32;
constexpr size_t kUnitChars = 16;

// One raw setting as read: its text, and whether it could be read at all (an
// empty value is a value: no separator, no marker).
template <typename C>
struct Value {
  C text[kValueChars] = {};
  bool present = false;
};

// The raw settings of one table.
template <typename C>
struct Source {
  bool from_locale = false;  // numbers are the first digit, not a C-library number
  Value<C> date_order;
  Value<C> short_date;
  Value<C> clock;
  Value<C> time_format;
  Value<C> hour_zero;
  Value<C> thousand;
  Value<C> decimal;
  Value<C> date_sep;
  Value<C> time_sep;
  Value<C> am;
  Value<C> pm;
};

template <typename C>
struct Table {
  unsigned date_order = 0;
  bool four_digit_year = false;
  bool day_zero = true;
  bool month_zero = false;
  bool clock24 = true;
  bool marker_first = false;
  bool hour_zero = false;
  C thousand[2] = {C(','), 0};
  C decimal[2] = {C('.'), 0};
  C date_sep[2] = {C('/'), 0};
  C time_sep[2] = {C(':'), 0};
  C am[kMarkerChars + 1] = {C('A'), C('M'), 0};
  C pm[kMarkerChars + 1] = {C('P'), C('M'), 0};
  C date_format[kFormatChars] = {};
  C long_time_format[kFormatChars] = {};
  C short_time_last[kFormatChars] = {};
  C short_time_first[kFormatChars] = {};
};

// Unit words, shared by both tables: seconds, minutes, hours, " KB", " MB".
template <typename C>
struct Units {
  C seconds[kUnitChars] = {C('s'), 0};
  C minutes[kUnitChars] = {C('m'), 0};
  C hours[kUnitChars] = {C('h'), 0};
  C kilobytes[kUnitChars] = {C(' '), C('K'), C('B'), 0};
  C megabytes[kUnitChars] = {C(' '), C('M'), C('B'), 0};
};

namespace detail {

template <typename C>
size_t Length(const C* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

template <typename C>
C Lower(C c) {
  return (c >= C('A') && c <= C('Z')) ? C(c - C('A') + C('a')) : c;
}

// True when the text contains part, comparing in lower case.
template <typename C>
bool ContainsNoCase(const C* text, const char* part) {
  for (size_t i = 0; text[i]; ++i) {
    size_t j = 0;
    while (part[j] && text[i + j] && Lower(text[i + j]) == C(part[j])) ++j;
    if (!part[j]) return true;
  }
  return false;
}

// Copies at most room characters of text and a terminator.
template <typename C>
void CopyCut(C* out, size_t room, const C* text) {
  size_t i = 0;
  for (; i < room && text[i]; ++i) out[i] = text[i];
  out[i] = C(0);
}

// The C library's unsigned conversion with its base detection (0x hexadecimal,
// leading 0 octal), over either character type.
template <typename C>
unsigned long Number(const C* text) {
  char narrow[kValueChars + 1];
  size_t i = 0;
  for (; i < kValueChars && text[i]; ++i) {
    C c = text[i];
    narrow[i] = (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
  }
  narrow[i] = '\0';
  return strtoul(narrow, nullptr, 0);
}

template <typename C>
void Append(C* out, size_t size, size_t* at, const char* piece) {
  for (; *piece && *at + 1 < size; ++piece) out[(*at)++] = C(*piece);
  out[*at] = C(0);
}

}  // namespace detail

// Fills the table from the raw settings; a value that is missing keeps the
// default, and the format strings are built afresh.
template <typename C>
void Build(const Source<C>& s, Table<C>* t) {
  using namespace detail;
  *t = Table<C>();
  // An empty number reads as missing: it names no choice.
  auto number = [&s](const Value<C>& v, unsigned def) -> unsigned {
    if (!v.present || !v.text[0]) return def;
    if (s.from_locale) return static_cast<unsigned>(v.text[0] - C('0'));
    return static_cast<unsigned>(Number(v.text));
  };
  auto text = [](const Value<C>& v, C* field, size_t room) {
    if (v.present) CopyCut(field, room, v.text);
  };
  t->date_order = number(s.date_order, 0);
  static const C kShortDate[] = {C('m'), C('/'), C('d'), C('/'), C('y'), C('y'), 0};
  const C* short_date = s.short_date.present ? s.short_date.text : kShortDate;
  bool month_zero = ContainsNoCase(short_date, "mm");
  // Years are always printed with two digits and days always with two.
  t->four_digit_year = false;
  t->day_zero = true;
  t->month_zero = (t->date_order == 1 || t->date_order == 2) ? true : month_zero;
  t->clock24 = (number(s.clock, 1) & 1) != 0;
  static const C kTimeFormat[] = {C('H'), C(':'), C('m'), C('m'), C(':'), C('s'), C('s'), 0};
  const C* time_format = s.time_format.present ? s.time_format.text : kTimeFormat;
  t->marker_first = Lower(time_format[0]) == C('t');
  t->hour_zero = number(s.hour_zero, 0) != 0;
  text(s.thousand, t->thousand, 1);
  text(s.decimal, t->decimal, 1);
  text(s.date_sep, t->date_sep, 1);
  text(s.time_sep, t->time_sep, 1);
  text(s.am, t->am, kMarkerChars);
  text(s.pm, t->pm, kMarkerChars);

  const char* month = t->month_zero ? "%02d" : "%2d";
  const char* hour = t->hour_zero ? "%02d" : "%2d";
  size_t at = 0;
  if (t->date_order == 0) {
    for (const char* p : {month, "%s", "%02d", "%s", "%02d"}) Append(t->date_format, kFormatChars, &at, p);
  } else {
    for (const char* p : {"%02d", "%s", month, "%s", "%02d"}) Append(t->date_format, kFormatChars, &at, p);
  }
  at = 0;
  for (const char* p : {hour, "%s", "%02d", "%s", "%02d"}) Append(t->long_time_format, kFormatChars, &at, p);
  at = 0;
  for (const char* p : {hour, "%s", "%02d", " ", "%s"}) Append(t->short_time_last, kFormatChars, &at, p);
  at = 0;
  for (const char* p : {"%s", " ", hour, "%s", "%02d"}) Append(t->short_time_first, kFormatChars, &at, p);
}

// One argument of a built format: a number for %d, a text for %s.
template <typename C>
struct Arg {
  Arg(int v) : number(v) {}
  Arg(const C* s) : text(s) {}
  int number = 0;
  const C* text = nullptr;
};

// Fills a built format ("%2d", "%02d", "%s" and plain characters only) into out
// of size characters; the text is always terminated within size.
template <typename C>
C* Format(C* out, size_t size, const C* format, std::initializer_list<Arg<C>> args) {
  if (!out || size == 0) return out;
  size_t at = 0;
  auto put = [&](C c) {
    if (at + 1 < size) out[at++] = c;
  };
  const Arg<C>* arg = args.begin();
  for (const C* f = format; *f; ++f) {
    if (*f != C('%')) {
      put(*f);
      continue;
    }
    ++f;
    bool zero = false;
    unsigned width = 0;
    if (*f == C('0')) {
      zero = true;
      ++f;
    }
    while (*f >= C('0') && *f <= C('9')) width = width * 10 + unsigned(*f++ - C('0'));
    if (!*f) break;
    const Arg<C>* a = arg != args.end() ? arg++ : nullptr;
    if (*f == C('s')) {
      for (const C* p = a && a->text ? a->text : nullptr; p && *p; ++p) put(*p);
    } else if (*f == C('d')) {
      long v = a ? a->number : 0;
      bool negative = v < 0;
      unsigned long u = negative ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
      C digits[16];
      unsigned n = 0;
      do {
        digits[n++] = C('0' + u % 10);
        u /= 10;
      } while (u);
      unsigned used = n + (negative ? 1 : 0);
      if (!zero)
        for (unsigned i = used; i < width; ++i) put(C(' '));
      if (negative) put(C('-'));
      if (zero)
        for (unsigned i = used; i < width; ++i) put(C('0'));
      while (n) put(digits[--n]);
    } else {
      put(*f);
    }
  }
  out[at] = C(0);
  return out;
}

// Dates, years printed with two digits in the table's order.
template <typename C>
C* Date(const Table<C>& t, C* out, int16_t year, int16_t month, int16_t day) {
  int y = year % 100;
  switch (t.date_order) {
    case 1:
      return Format<C>(out, kFormatChars, t.date_format, {int(day), t.date_sep, int(month), t.date_sep, y});
    case 2:
      return Format<C>(out, kFormatChars, t.date_format, {y, t.date_sep, int(month), t.date_sep, int(day)});
    default:
      return Format<C>(out, kFormatChars, t.date_format, {int(month), t.date_sep, int(day), t.date_sep, y});
  }
}

// Times: seconds below 60 give the long form, 0x8000 the short form of the
// table's clock, anything else hours and minutes of the long form.
template <typename C>
C* Time(const Table<C>& t, C* out, int16_t hour, int16_t minute, int16_t seconds) {
  const size_t kHoursAndMinutes = 5;
  if (static_cast<uint16_t>(seconds) & 0x8000) {
    if (!t.clock24) {
      const C* marker = hour > 11 ? t.pm : t.am;
      int h = hour == 0 ? 12 : (hour <= 12 ? hour : hour - 12);
      if (t.marker_first) return Format<C>(out, kFormatChars, t.short_time_first, {marker, h, t.time_sep, int(minute)});
      return Format<C>(out, kFormatChars, t.short_time_last, {h, t.time_sep, int(minute), marker});
    }
  } else if (seconds < 60) {
    return Format<C>(out, kFormatChars, t.long_time_format,
                     {int(hour), t.time_sep, int(minute), t.time_sep, int(seconds)});
  }
  Format<C>(out, kFormatChars, t.long_time_format, {int(hour), t.time_sep, int(minute), t.time_sep, 0});
  if (detail::Length(out) > kHoursAndMinutes) out[kHoursAndMinutes] = C(0);
  return out;
}

// Decimal digits with the thousands separator after every third digit.
template <typename C>
C* Number(const Table<C>& t, C* out, uint64_t value) {
  C reversed[40];
  size_t n = 0;
  unsigned digits = 0;
  do {
    if (digits && digits % 3 == 0 && t.thousand[0]) reversed[n++] = t.thousand[0];
    reversed[n++] = C('0' + value % 10);
    value /= 10;
    ++digits;
  } while (value);
  size_t i = 0;
  while (n) out[i++] = reversed[--n];
  out[i] = C(0);
  return out;
}

template <typename C>
C* Number32(const Table<C>& t, C* out, uint32_t value) {
  return Number(t, out, value);
}

template <typename C>
C* Number64(const Table<C>& t, C* out, uint32_t high, uint32_t low) {
  return Number(t, out, (static_cast<uint64_t>(high) << 32) | low);
}

template <typename C>
C* DosDate(const Table<C>& t, C* out, uint32_t packed) {
  return Date(t, out, int16_t((packed & 0xFFFF) >> 9) + 1980, int16_t((packed >> 5) & 15), int16_t(packed & 31));
}

template <typename C>
C* DosTime(const Table<C>& t, C* out, uint32_t packed) {
  return Time(t, out, int16_t((packed >> 11) & 31), int16_t((packed >> 5) & 63), 61);
}

// Eight attribute columns; the dashes after the last letter become blanks.
template <typename C>
C* Attributes(C* out, uint32_t bits) {
  static const struct {
    uint32_t bit;
    char letter;
  } kColumns[8] = {{0x1, 'R'}, {0x2, 'H'}, {0x4, 'S'}, {0x10, 'D'}, {0x20, 'A'}, {0x80, 'N'}, {0x100, 'T'}, {0x800, 'C'}};
  for (int i = 0; i < 8; ++i) out[i] = (bits & kColumns[i].bit) ? C(kColumns[i].letter) : C('-');
  for (int i = 7; i >= 0 && out[i] == C('-'); --i) out[i] = C(' ');
  out[8] = C(0);
  out[9] = C(0);
  return out;
}

// Hours, minutes and seconds with their unit letters: "1h 2m 5s".
template <typename C>
C* Elapsed(const Units<C>& u, C* out, uint32_t seconds) {
  unsigned hours = static_cast<uint16_t>(seconds / 3600);
  unsigned minutes = (seconds / 60) % 60;
  size_t at = 0;
  auto part = [&](unsigned v, const C* unit) {
    C digits[12];
    size_t n = 0;
    do {
      digits[n++] = C('0' + v % 10);
      v /= 10;
    } while (v);
    while (n && at + 1 < kFormatChars) out[at++] = digits[--n];
    for (const C* p = unit; *p && at + 1 < kFormatChars; ++p) out[at++] = *p;
    if (at + 1 < kFormatChars) out[at++] = C(' ');
  };
  if (hours) part(hours, u.hours);
  if (hours || minutes) part(minutes, u.minutes);
  part(seconds % 60, u.seconds);
  if (at && out[at - 1] == C(' ')) --at;
  out[at] = C(0);
  return out;
}

namespace detail {
template <typename C>
void TwoDigits(C* out, unsigned v) {
  out[0] = C('0' + (v / 10) % 10);
  out[1] = C('0' + v % 10);
  out[2] = C(0);
}
template <typename C>
void Concat(C* out, size_t size, const C* text) {
  size_t at = Length(out);
  for (; *text && at + 1 < size; ++text) out[at++] = *text;
  out[at] = C(0);
}
}  // namespace detail

// Megabytes with two decimals from kilobytes, without a unit.
template <typename C>
C* Kilobytes(const Table<C>& t, C* out, uint32_t kb) {
  Number32(t, out, kb >> 10);
  C hundredths[3];
  detail::TwoDigits(hundredths, static_cast<unsigned>(((kb & 1023u) * 100u) >> 10));
  detail::Concat(out, kFormatChars, t.decimal);
  detail::Concat(out, kFormatChars, hundredths);
  return out;
}

template <typename C>
C* KilobytesWithUnit(const Table<C>& t, const Units<C>& u, C* out, uint32_t kb) {
  if (kb < 1024) {
    Number32(t, out, kb);
    detail::Concat(out, kFormatChars, u.kilobytes);
  } else {
    Kilobytes(t, out, kb);
    detail::Concat(out, kFormatChars, u.megabytes);
  }
  return out;
}

// A ratio given in hundredths: "2.50:1".
template <typename C>
C* Ratio(const Table<C>& t, C* out, uint32_t hundredths) {
  Number32(t, out, hundredths / 100);
  C two[3];
  detail::TwoDigits(two, hundredths % 100);
  static const C kToOne[] = {C(':'), C('1'), 0};
  detail::Concat(out, kFormatChars, t.decimal);
  detail::Concat(out, kFormatChars, two);
  detail::Concat(out, kFormatChars, kToOne);
  return out;
}

}  // namespace intl
}  // namespace utilbox
