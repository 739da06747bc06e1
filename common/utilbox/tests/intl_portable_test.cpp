// The formatters on tables built from raw settings, in either tree and for both
// character types.
#include <gtest/gtest.h>

#include <string>

#include "portable/intl.h"

namespace {

namespace ix = utilbox::intl;

// nullptr: the value is missing.
template <typename C>
void Put(ix::Value<C>& field, const char* text) {
  // An empty text still counts as present, so a row can tell a value set to "" from one that is
  // missing; for separators the expected results differ.
  field.present = text != nullptr;
  size_t i = 0;
  // Stops one short of kValueChars so that the terminator below has room; a longer text is cut.
  for (; text && text[i] && i + 1 < ix::kValueChars; ++i) field.text[i] = C(text[i]);
  field.text[i] = C(0);
}

// Casts character by character, which is enough for the plain ASCII expected here and lets one
// table of narrow strings serve both character types.
template <typename C>
std::string Narrow(const C* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

// The user's settings as the registry holds them; nullptr means missing.
struct Settings {
  const char* date_order = nullptr;
  const char* short_date = nullptr;
  const char* clock = nullptr;
  const char* time_format = nullptr;
  const char* hour_zero = nullptr;
  const char* thousand = nullptr;
  const char* decimal = nullptr;
  const char* date_sep = nullptr;
  const char* am = nullptr;
  const char* pm = nullptr;
  bool from_locale = false;
};

// The raw strings go into a Source, and Build turns that into the Table the formatters read.
// Fields a row leaves out stay nullptr and reach Build as missing, so its defaults are tested
// along the way.
template <typename C>
ix::Table<C> TableOf(const Settings& s) {
  ix::Source<C> src;
  src.from_locale = s.from_locale;
  Put(src.date_order, s.date_order);
  Put(src.short_date, s.short_date);
  Put(src.clock, s.clock);
  Put(src.time_format, s.time_format);
  Put(src.hour_zero, s.hour_zero);
  Put(src.thousand, s.thousand);
  Put(src.decimal, s.decimal);
  Put(src.date_sep, s.date_sep);
  Put(src.am, s.am);
  Put(src.pm, s.pm);
  ix::Table<C> t;
  ix::Build(src, &t);
  return t;
}

// Carries only the type parameter: each TYPED_TEST below runs once with char and once with
// wchar_t.
template <typename C>
class Intl : public ::testing::Test {};
using CharTypes = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(Intl, CharTypes);

TYPED_TEST(Intl, DatesFollowTheOrderWithTwoDigitYears) {
  using C = TypeParam;
  // One character of the separator ".-" is used, giving "01.02.00". An empty separator stays empty
  // and runs the fields together, "070499", while a missing one becomes "/".
  const struct {
    Settings s;
    int y, m, d;
    const char* out;
  } cases[] = {
      {{.date_order = "0", .short_date = "MM/dd/yy"}, 1999, 7, 4, "07/04/99"},
      {{.date_order = "1", .short_date = "dd/MM/yy"}, 1999, 7, 4, "04/07/99"},
      {{.date_order = "2", .short_date = "yy/MM/dd"}, 1999, 7, 4, "99/07/04"},
      // Without "mm" the month of order 0 is padded with a blank.
      {{.date_order = "0", .short_date = "M/d/yy"}, 1999, 7, 4, " 7/04/99"},
      // Orders 1 and 2 always pad the month with a zero.
      {{.date_order = "1", .short_date = "d/M/yy"}, 1999, 7, 4, "04/07/99"},
      // A four-digit year in the format still prints two digits.
      {{.date_order = "0", .short_date = "MM/dd/yyyy"}, 2023, 12, 25, "12/25/23"},
      {{.date_order = "0", .short_date = "MM.dd.yy", .date_sep = ".-"}, 2000, 1, 2, "01.02.00"},
      // Missing values: order 0, "m/d/yy", "/".
      {{}, 1999, 7, 4, " 7/04/99"},
      // Numbers are C-library numbers: "0x1" is order 1; an empty one is missing.
      {{.date_order = "0x1"}, 1999, 7, 4, "04/07/99"},
      {{.date_order = "", .short_date = "MM/dd/yy"}, 1999, 7, 4, "07/04/99"},
      {{.date_order = "0", .short_date = "MM/dd/yy", .date_sep = ""}, 1999, 7, 4, "070499"},
      // The locale's numbers are its first digit.
      {{.date_order = "2", .short_date = "yyyy-MM-dd", .date_sep = "-", .from_locale = true}, 2008, 3, 9,
       "08-03-09"},
  };
  for (const auto& c : cases) {
    ix::Table<C> t = TableOf<C>(c.s);
    C out[32];
    ix::Date(t, out, int16_t(c.y), int16_t(c.m), int16_t(c.d));
    EXPECT_EQ(Narrow(out), c.out) << (c.s.date_order ? c.s.date_order : "-");
  }
}

TYPED_TEST(Intl, TimesInLongShortAndHourMinuteForms) {
  using C = TypeParam;
  const Settings h24{.clock = "1", .hour_zero = "1"};
  const Settings h12{.clock = "0", .time_format = "h:mm:ss tt", .hour_zero = "1"};
  const Settings h12_blank{.clock = "0", .time_format = "h:mm:ss tt", .hour_zero = "0"};
  // The marker comes first because the format starts with "tt"; with "tt" at the end, as in h12,
  // it follows the time.
  const Settings h12_first{.clock = "0", .time_format = "tt h:mm:ss", .hour_zero = "1", .am = "vorm.",
                           .pm = "nachm."};
  // As a short this is -32768, a seconds value outside 0 to 59 that asks for the short form:
  // hours, minutes and, on a 12-hour clock, the marker. Values from 60 up leave the marker out
  // even there, so 9:05 gives " 9:05" and not " 9:05 AM".
  const int16_t kShort = int16_t(0x8000);
  const struct {
    const Settings* s;
    int h, m, sec;
    const char* out;
  } cases[] = {
      {&h24, 14, 5, 9, "14:05:09"},
      {&h24, 14, 5, 60, "14:05"},       // 60 and above: hours and minutes
      {&h24, 14, 5, 61, "14:05"},
      {&h24, 14, 5, kShort, "14:05"},   // short form on a 24-hour clock
      {&h24, 7, 5, 0, "07:05:00"},
      {&h12, 14, 5, kShort, "02:05 PM"},
      {&h12, 0, 30, kShort, "12:30 AM"},
      {&h12, 12, 0, kShort, "12:00 PM"},
      {&h12, 11, 59, kShort, "11:59 AM"},
      {&h12_blank, 9, 5, kShort, " 9:05 AM"},
      {&h12_blank, 9, 5, 60, " 9:05"},
      {&h12_first, 14, 5, kShort, "nach 02:05"},  // markers are cut to four characters
      {&h12_first, 1, 5, kShort, "vorm 01:05"},
  };
  for (const auto& c : cases) {
    ix::Table<C> t = TableOf<C>(*c.s);
    C out[32];
    ix::Time(t, out, int16_t(c.h), int16_t(c.m), int16_t(c.sec));
    EXPECT_EQ(Narrow(out), c.out) << c.h << ":" << c.m << " " << c.sec;
  }
}

TYPED_TEST(Intl, NumbersCarryTheThousandsSeparator) {
  using C = TypeParam;
  ix::Table<C> comma = TableOf<C>({});
  ix::Table<C> dot = TableOf<C>({.thousand = "..", .decimal = ","});
  ix::Table<C> none = TableOf<C>({.thousand = ""});  // an empty separator inserts nothing
  // The value is high * 2^32 + low, so {1, 0} is 4294967296. The longest row has 20 digits and 6
  // separators, which with the terminator takes 27 of the 32 characters in out.
  const struct {
    const ix::Table<C>* t;
    uint32_t high, low;
    const char* out;
  } cases[] = {
      {&comma, 0, 0, "0"},
      {&comma, 0, 999, "999"},
      {&comma, 0, 1000, "1,000"},
      {&comma, 0, 1234567, "1,234,567"},
      {&comma, 0, 4294967295u, "4,294,967,295"},
      {&comma, 1, 0, "4,294,967,296"},
      {&comma, 0xFFFFFFFFu, 0xFFFFFFFFu, "18,446,744,073,709,551,615"},
      {&dot, 0, 1234567, "1.234.567"},
      {&none, 0, 1234567, "1234567"},
  };
  for (const auto& c : cases) {
    C out[32];
    // Number32 takes the low half alone, so it can be checked only where the high half is 0; there
    // both functions must give the same text.
    if (c.high == 0) {
      ix::Number32(*c.t, out, c.low);
      EXPECT_EQ(Narrow(out), c.out);
    }
    ix::Number64(*c.t, out, c.high, c.low);
    EXPECT_EQ(Narrow(out), c.out);
  }
}

TYPED_TEST(Intl, SizesRatiosDurationsAndAttributes) {
  using C = TypeParam;
  ix::Table<C> t = TableOf<C>({});
  // Named for its decimal sign: here the comma separates the decimals and the dot the thousands.
  ix::Table<C> comma = TableOf<C>({.thousand = ".", .decimal = ","});
  ix::Units<C> u;
  C out[32];
  // The megabytes are cut, not rounded: 1126 / 1024 is 1.0996 and prints "1.09", and 1023 stays at
  // "0.99". With a unit, values below 1024 print as whole KB, and 1024 is the first to switch to
  // MB.
  const struct {
    uint32_t kb;
    const char* two_decimals;
    const char* with_unit;
  } sizes[] = {
      {0, "0.00", "0 KB"},       {512, "0.50", "512 KB"},     {1023, "0.99", "1,023 KB"},
      {1024, "1.00", "1.00 MB"}, {1034, "1.00", "1.00 MB"},   {1126, "1.09", "1.09 MB"},
      {1536, "1.50", "1.50 MB"}, {2048, "2.00", "2.00 MB"},   {4294967295u, "4,194,303.99", "4,194,303.99 MB"},
  };
  for (const auto& c : sizes) {
    EXPECT_EQ(Narrow(ix::Kilobytes(t, out, c.kb)), c.two_decimals) << c.kb;
    EXPECT_EQ(Narrow(ix::KilobytesWithUnit(t, u, out, c.kb)), c.with_unit) << c.kb;
  }
  EXPECT_EQ(Narrow(ix::Kilobytes(comma, out, 1536)), "1,50");

  // The argument counts hundredths: 250 is 2.50. The fraction keeps its leading zero, as in 7 and
  // 1005, and the whole part is grouped like other numbers.
  EXPECT_EQ(Narrow(ix::Ratio(t, out, 250)), "2.50:1");
  EXPECT_EQ(Narrow(ix::Ratio(t, out, 1005)), "10.05:1");
  EXPECT_EQ(Narrow(ix::Ratio(t, out, 7)), "0.07:1");
  EXPECT_EQ(Narrow(ix::Ratio(t, out, 123456)), "1,234.56:1");

  // Leading units that are zero are dropped, but once a larger unit is printed the smaller ones
  // follow even at zero: 3600 gives "1h 0m 0s". The last row is 65536 hours, whose expected "0s"
  // is what an hour count kept in 16 bits yields.
  const struct {
    uint32_t e;
    const char* out;
  } elapsed[] = {{3725, "1h 2m 5s"}, {125, "2m 5s"}, {5, "5s"}, {0, "0s"}, {3600, "1h 0m 0s"},
                 {60, "1m 0s"},     {86399, "23h 59m 59s"}, {65536u * 3600u, "0s"}};
  for (const auto& c : elapsed) EXPECT_EQ(Narrow(ix::Elapsed(u, out, c.e)), c.out) << c.e;

  // Each flag has a fixed column in "RHSDANTC". A clear flag prints "-" before the last set one
  // and a blank after it: 0x21 is 0x20 for A plus 0x01 for R, hence "R---A" and three blanks.
  const struct {
    uint32_t a;
    const char* out;
  } attributes[] = {{0x21, "R---A   "}, {0, "        "}, {0x800, "-------C"}, {0x10, "---D    "},
                    {0x9B7, "RHSDANTC"}, {0x80, "-----N  "}};
  for (const auto& c : attributes) {
    // The filler makes an unwritten character show up in the comparisons below.
    for (C& ch : out) ch = C('x');
    ix::Attributes(out, c.a);
    EXPECT_EQ(Narrow(out), c.out) << c.a;
    // The eight columns end with a terminator at index 8; index 9 must be zero as well, so the
    // function writes ten characters.
    EXPECT_EQ(out[9], C(0));
  }
}

TYPED_TEST(Intl, PackedDosDatesAndTimes) {
  using C = TypeParam;
  ix::Table<C> t = TableOf<C>({.date_order = "0", .short_date = "MM/dd/yy", .hour_zero = "1"});
  C out[32];
  // 31 December 1999 is 10143; 15:29:58 is 31677.
  EXPECT_EQ(Narrow(ix::DosDate(t, out, 10143)), "12/31/99");
  // The packed time holds the hour above bit 11, the minute in six bits and half the seconds in
  // five: 31677 = 15 * 2048 + 29 * 32 + 29. The 58 seconds are not printed.
  EXPECT_EQ(Narrow(ix::DosTime(t, out, 31677)), "15:29");
  // 0x21 is month 1 (1 * 32) and day 1 with a year field of 0, which counts from 1980.
  EXPECT_EQ(Narrow(ix::DosDate(t, out, 0x21)), "01/01/80");
}

}  // namespace
