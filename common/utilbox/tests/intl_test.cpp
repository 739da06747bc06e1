// The formatting exports on the user's settings in the registry: what a reset
// reads, what it leaves alone, and the system-default table beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/handles.h"
#include "ubx_test.h"

namespace {

using platform::UniqueKey;

const char kIntl[] = "Control Panel\\International";

// Sets the user's values for one test and puts the old ones back afterwards.
class UserIntl {
 public:
  // Opens the key, or creates it if absent, with the rights to read, write and delete values that
  // the other methods need.
  UserIntl() {
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kIntl, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(),
                              nullptr),
              ERROR_SUCCESS);
  }
  // The registry is put back first and both tables are reset afterwards; in the other order they
  // would keep this test's settings for whatever runs next. key_ is still open here, since members
  // are destroyed after this body.
  ~UserIntl() {
    for (auto& [name, old] : saved_) {
      // A value that did not exist before is deleted, not written as empty, because an empty
      // separator means something other than a missing one.
      if (old.first)
        RegSetValueExA(key_.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(old.second.c_str()),
                       static_cast<DWORD>(old.second.size() + 1));
      else
        RegDeleteValueA(key_.get(), name.c_str());
    }
    UBX(_intl_reseta)(nullptr);
    UBX(_intl_resetw)(nullptr);
  }
  // Changes the registry alone: the formatters go on using their table until a reset or setup call
  // reads the key again.
  void Set(const char* name, const char* value) {
    Save(name);
    ASSERT_EQ(RegSetValueExA(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(strlen(value) + 1)),
              ERROR_SUCCESS);
  }
  void Remove(const char* name) {
    Save(name);
    // The result is ignored because the value may already be absent.
    RegDeleteValueA(key_.get(), name);
  }

 private:
  // Keeps the value found at the first change of a name. A later Set of the same name must not
  // save again, or the destructor would restore the test's own earlier value.
  void Save(const char* name) {
    for (auto& s : saved_)
      if (s.first == name) return;
    char old[256];
    DWORD size = sizeof old, type = 0;
    bool had = RegQueryValueExA(key_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
               ERROR_SUCCESS;
    saved_.push_back({name, {had, had ? std::string(old) : std::string()}});
  }
  UniqueKey key_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// Copies the returned text into a string before the local buffer goes away. The filler exposes a
// missing terminator or an unwritten character.
std::string A(char* (WINAPI* f)(char*, short, short, short), int a, int b, int c) {
  char out[32];
  memset(out, 'x', sizeof out);
  return f(out, short(a), short(b), short(c));
}

TEST(IntlExports, ResetReadsTheUsersSettingsForBothTwins) {
  UserIntl user;
  user.Set("iDate", "1");
  user.Set("sShortDate", "dd.MM.yyyy");
  user.Set("sDate", ".");
  user.Set("iTime", "0");
  user.Set("sTimeFormat", "h:mm:ss tt");
  user.Set("iTLZero", "0");
  user.Set("sThousand", "'");
  user.Set("sDecimal", ",");
  user.Set("s1159", "am");
  user.Set("s2359", "pm");
  // The section name is matched without regard to case, and 0 reports that the table was read.
  // Each twin needs its own reset before its results below can be checked.
  EXPECT_EQ(UBX(_intl_reseta)("Intl"), 0);
  EXPECT_EQ(UBX(_intl_resetw)(L"intl"), 0);

  EXPECT_EQ(A(UBX(_intl_dttosa), 1999, 7, 4), "04.07.99");
  EXPECT_EQ(A(UBX(_intl_tmtosa), 9, 5, int16_t(0x8000)), " 9:05 am");
  // The 12-hour clock shows only in the short form above; with seconds the hour stays on 24 hours
  // and has no marker.
  EXPECT_EQ(A(UBX(_intl_tmtosa), 14, 5, 9), "14:05:09");
  char out[32];
  EXPECT_STREQ(UBX(_intl_ltosa)(out, 1234567), "1'234'567");
  EXPECT_STREQ(UBX(_intl_lltosa)(out, 1, 0), "4'294'967'296");
  EXPECT_STREQ(UBX(_intl_kbtosa)(out, 1536), "1,50");
  EXPECT_STREQ(UBX(_intl_kbtos2a)(out, 2048), "2,00 MB");
  EXPECT_STREQ(UBX(_intl_kbtos2a)(out, 512), "512 KB");
  EXPECT_STREQ(UBX(_intl_dectosa)(out, 250), "2,50:1");
  EXPECT_STREQ(UBX(_intl_etmtosa)(out, 3725), "1h 2m 5s");
  EXPECT_STREQ(UBX(_intl_fatosa)(out, 0x21), "R---A   ");
  EXPECT_STREQ(UBX(_intl_fdttosa)(out, 10143), "31.12.99");
  EXPECT_STREQ(UBX(_intl_ftmtosa)(out, 31677), "15:29");

  wchar_t w[32];
  EXPECT_STREQ(UBX(_intl_dttosw)(w, 1999, 7, 4), L"04.07.99");
  EXPECT_STREQ(UBX(_intl_tmtosw)(w, 0, 30, int16_t(0x8000)), L"12:30 am");
  EXPECT_STREQ(UBX(_intl_ltosw)(w, 1234567), L"1'234'567");
  EXPECT_STREQ(UBX(_intl_kbtos2w)(w, 2048), L"2,00 MB");
  EXPECT_STREQ(UBX(_intl_etmtosw)(w, 125), L"2m 5s");
  EXPECT_STREQ(UBX(_intl_fatosw)(w, 0x800), L"-------C");
}

TEST(IntlExports, OnlyTheIntlSectionRefillsTheTable) {
  UserIntl user;
  user.Set("sThousand", ",");
  ASSERT_EQ(UBX(_intl_reseta)(nullptr), 0);
  // From here the registry says "." while the narrow table still holds ",", so the output shows
  // whether a call reread the key.
  user.Set("sThousand", ".");
  EXPECT_EQ(UBX(_intl_reseta)("Windows"), 1);
  // The whole name has to match; beginning with "intl" is not enough.
  EXPECT_EQ(UBX(_intl_resetw)(L"intlx"), 1);
  char out[32];
  EXPECT_STREQ(UBX(_intl_ltosa)(out, 1234567), "1,234,567");
  // _intl_setupa reads the table as a reset of "intl" does.
  EXPECT_EQ(UBX(_intl_setupa)(), 0);
  EXPECT_STREQ(UBX(_intl_ltosa)(out, 1234567), "1.234.567");
  // The wide twin has its own table, still the one read before.
  wchar_t w[32];
  EXPECT_STREQ(UBX(_intl_ltosw)(w, 1234567), L"1,234,567");
}

TEST(IntlExports, MissingAndOversizedValuesTakeTheDefaults) {
  UserIntl user;
  for (const char* name : {"iDate", "sShortDate", "iTime", "sTimeFormat", "iTLZero", "sThousand", "sDecimal",
                           "sDate", "sTime", "s1159", "s2359"})
    user.Remove(name);
  // With its terminator this takes 43 bytes and counts as missing. Were it cut instead, its first
  // letter would become the decimal sign and 1126 would print as "1t09", not "1.09".
  user.Set("sDecimal", "this value is longer than thirty-two bytes");
  ASSERT_EQ(UBX(_intl_reseta)(nullptr), 0);
  EXPECT_EQ(A(UBX(_intl_dttosa), 1999, 7, 4), " 7/04/99");
  EXPECT_EQ(A(UBX(_intl_tmtosa), 14, 5, int16_t(0x8000)), "14:05");
  char out[32];
  EXPECT_STREQ(UBX(_intl_ltosa)(out, 1234567), "1,234,567");
  EXPECT_STREQ(UBX(_intl_kbtosa)(out, 1126), "1.09");
  // An empty separator is one the user chose: none.
  user.Set("sThousand", "");
  ASSERT_EQ(UBX(_intl_resetw)(nullptr), 0);
  wchar_t w[32];
  EXPECT_STREQ(UBX(_intl_ltosw)(w, 1234567), L"1234567");
}

TEST(IntlExports, TheSystemDefaultTableFollowsTheLocaleNotTheUser) {
  char order[8] = {}, sep[8] = {};
  ASSERT_GT(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDATE, order, sizeof order), 0);
  ASSERT_GT(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SDATE, sep, sizeof sep), 0);
  // Taken before the user's settings change, and before this test calls _intl_default_setupa, so
  // the table must already be filled without that call.
  std::string before = A(UBX(_intl_default_dttosa), 2004, 11, 23);
  {
    UserIntl user;
    // Picks an order the locale does not use, so the user's date is sure to differ from the
    // default one.
    user.Set("iDate", order[0] == '2' ? "0" : "2");
    user.Set("sDate", "#");
    ASSERT_EQ(UBX(_intl_reseta)(nullptr), 0);
    EXPECT_EQ(A(UBX(_intl_default_dttosa), 2004, 11, 23), before);
    EXPECT_NE(A(UBX(_intl_dttosa), 2004, 11, 23), before);
  }
  // The locale's order and separator, two-digit fields.
  std::string s(1, sep[0]);
  // Year, month and day are distinct two-digit numbers, so each order gives a different text and
  // zero padding plays no part.
  std::string expect = order[0] == '1' ? "23" + s + "11" + s + "04"
                       : order[0] == '2' ? "04" + s + "11" + s + "23"
                                         : "11" + s + "23" + s + "04";
  EXPECT_EQ(before, expect);
  EXPECT_EQ(UBX(_intl_default_setupa)(), 0);
  EXPECT_EQ(A(UBX(_intl_default_dttosa), 2004, 11, 23), expect);
  wchar_t w[32];
  EXPECT_EQ(std::wstring(UBX(_intl_default_dttosw)(w, 2004, 11, 23)), ubxtest::Wide(expect));
}

}  // namespace
