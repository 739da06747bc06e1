// International formatting: the current user's and the system default's
// conventions, read at load and on a settings-change notice, and the exports
// that format with them.
#include <windows.h>

#include "internal.h"
#include "portable/intl.h"
#include "utilbox/utilbox.h"

using namespace utilbox;
namespace ix = utilbox::intl;

namespace utilbox {
namespace {

// Unguarded on purpose: callers reset from the thread that handles the
// settings-change notice (a racing formatter may see a mixed format).
ix::Table<char> g_user_a;
// The A and W sides have their own tables, filled separately: refreshing one leaves the other as
// it was.
ix::Table<wchar_t> g_user_w;
ix::Table<char> g_default_a;
ix::Table<wchar_t> g_default_w;
// Filled by SetupInternational alone; a settings-change reset does not reload the unit words.
ix::Units<char> g_units_a;
ix::Units<wchar_t> g_units_w;

// These accessors let one template or macro body reach the table of its character type C.
template <typename C>
ix::Table<C>& UserTable();
template <>
ix::Table<char>& UserTable<char>() { return g_user_a; }
template <>
ix::Table<wchar_t>& UserTable<wchar_t>() { return g_user_w; }
template <typename C>
ix::Table<C>& DefaultTable();
template <>
ix::Table<char>& DefaultTable<char>() { return g_default_a; }
template <>
ix::Table<wchar_t>& DefaultTable<wchar_t>() { return g_default_w; }
template <typename C>
const ix::Units<C>& UnitWords();
template <>
const ix::Units<char>& UnitWords<char>() { return g_units_a; }
template <>
const ix::Units<wchar_t>& UnitWords<wchar_t>() { return g_units_w; }

// A user value of at most 32 bytes as text; anything else counts as missing.
template <typename C>
void ReadUserValue(HKEY key, const C* name, ix::Value<C>* out) {
  // The query may fill 32 bytes; the extra element stays zero. That is 32 units for char but 16
  // for wchar_t, terminator included where one is stored.
  BYTE data[32 + sizeof(C)] = {};
  DWORD type = 0, size = 32;
  *out = ix::Value<C>();
  // A longer value makes the query fail, so it counts as missing and not as a cut text. The output
  // was reset first, so each early return leaves the default value rather than an old one.
  if (Sys<C>::Query(key, name, &type, data, &size) != ERROR_SUCCESS) return;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return;
  // The size comes back in bytes: a wide "1" stored with its terminator is 4 bytes, hence 2 units.
  size_t chars = size / sizeof(C);
  // Keeps one place free for the terminator, which is written explicitly because registry strings
  // may be stored without one.
  if (chars >= ix::kValueChars) chars = ix::kValueChars - 1;
  memcpy(out->text, data, chars * sizeof(C));
  out->text[chars] = C(0);
  out->present = true;
}

// Rebuilds the user table from the registry. If the key opens neither way, Build still runs on a
// source with no values read, so the table is replaced in every case.
template <typename C>
void SetupUser() {
  ix::Source<C> s;
  HKEY key = nullptr;
  // The second open runs just when the first is refused, which lets an account without full access
  // to the key still read it.
  if (Sys<C>::Open(HKEY_CURRENT_USER, UBX_LIT(C, "Control Panel\\International"), KEY_ALL_ACCESS, &key) ==
          ERROR_SUCCESS ||
      Sys<C>::Open(HKEY_CURRENT_USER, UBX_LIT(C, "Control Panel\\International"), KEY_READ, &key) ==
          ERROR_SUCCESS) {
    ReadUserValue<C>(key, UBX_LIT(C, "iDate"), &s.date_order);
    ReadUserValue<C>(key, UBX_LIT(C, "sShortDate"), &s.short_date);
    ReadUserValue<C>(key, UBX_LIT(C, "iTime"), &s.clock);
    ReadUserValue<C>(key, UBX_LIT(C, "sTimeFormat"), &s.time_format);
    ReadUserValue<C>(key, UBX_LIT(C, "iTLZero"), &s.hour_zero);
    ReadUserValue<C>(key, UBX_LIT(C, "sThousand"), &s.thousand);
    ReadUserValue<C>(key, UBX_LIT(C, "sDecimal"), &s.decimal);
    ReadUserValue<C>(key, UBX_LIT(C, "sDate"), &s.date_sep);
    ReadUserValue<C>(key, UBX_LIT(C, "sTime"), &s.time_sep);
    ReadUserValue<C>(key, UBX_LIT(C, "s1159"), &s.am);
    ReadUserValue<C>(key, UBX_LIT(C, "s2359"), &s.pm);
    RegCloseKey(key);
  }
  ix::Build(s, &UserTable<C>());
}

// Two overloads, so ReadLocale picks the A or W call by the type of its buffer.
int LocaleText(LCTYPE item, char* out, int n) { return GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, item, out, n); }
int LocaleText(LCTYPE item, wchar_t* out, int n) { return GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, item, out, n); }

template <typename C>
void ReadLocale(LCTYPE item, ix::Value<C>* out) {
  // The call returns the length with the terminator, and 0 on failure or when the value does not
  // fit, so above 0 means a usable text.
  out->present = LocaleText(item, out->text, ix::kValueChars) > 0;
  if (!out->present) out->text[0] = C(0);
}

// Fills the same members of Source as SetupUser, from the system's locale instead of the registry.
// A member added to Source needs a read in both.
template <typename C>
void SetupDefault() {
  ix::Source<C> s;
  // Tells Build that the values come from the locale; SetupUser leaves this member at its default.
  s.from_locale = true;
  ReadLocale(LOCALE_IDATE, &s.date_order);
  ReadLocale(LOCALE_SSHORTDATE, &s.short_date);
  ReadLocale(LOCALE_ITIME, &s.clock);
  ReadLocale(LOCALE_STIMEFORMAT, &s.time_format);
  ReadLocale(LOCALE_ITLZERO, &s.hour_zero);
  ReadLocale(LOCALE_STHOUSAND, &s.thousand);
  ReadLocale(LOCALE_SDECIMAL, &s.decimal);
  ReadLocale(LOCALE_SDATE, &s.date_sep);
  ReadLocale(LOCALE_STIME, &s.time_sep);
  ReadLocale(LOCALE_S1159, &s.am);
  ReadLocale(LOCALE_S2359, &s.pm);
  ix::Build(s, &DefaultTable<C>());
}

// Loads into a local array and copies it on success, so a missing string leaves the word that out
// already held. The array reference fixes the size at compile time.
template <typename C>
void LoadUnit(UINT id, C (&out)[ix::kUnitChars]) {
  C text[ix::kUnitChars];
  if (Sys<C>::LoadText(id, text, ix::kUnitChars) > 0) memcpy(out, text, sizeof text);
}

template <typename C>
void LoadUnits(ix::Units<C>* u) {
  LoadUnit(IDS_UNIT_SECONDS, u->seconds);
  LoadUnit(IDS_UNIT_MINUTES, u->minutes);
  LoadUnit(IDS_UNIT_HOURS, u->hours);
  LoadUnit(IDS_UNIT_KB, u->kilobytes);
  LoadUnit(IDS_UNIT_MB, u->megabytes);
}

// Handles a settings-change notice, whose section names what changed. Null or "intl" in any letter
// case rereads the user table and returns 0; another section, such as "Environment", returns 1 and
// changes nothing. The system default table is not touched.
template <typename C>
int Reset(const C* section) {
  if (section && Sys<C>::CompareNoCase(section, UBX_LIT(C, "intl")) != 0) return 1;
  SetupUser<C>();
  return 0;
}

}  // namespace

// The entry point must set g_module before this call, because the unit words are loaded from that
// module's string table.
void SetupInternational() {
  LoadUnits(&g_units_a);
  LoadUnits(&g_units_w);
  SetupUser<char>();
  SetupUser<wchar_t>();
  SetupDefault<char>();
  SetupDefault<wchar_t>();
}

}  // namespace utilbox

// These four refresh a single table without looking at a section name, unlike the two reset
// exports after them.
int WINAPI _intl_setupa() { SetupUser<char>(); return 0; }
int WINAPI _intl_setupw() { SetupUser<wchar_t>(); return 0; }
int WINAPI _intl_default_setupa() { SetupDefault<char>(); return 0; }
int WINAPI _intl_default_setupw() { SetupDefault<wchar_t>(); return 0; }
int WINAPI _intl_reseta(const char* section) { return Reset(section); }
int WINAPI _intl_resetw(const wchar_t* section) { return Reset(section); }

// Makes the A and W exports from one expression. Each body defines C as its own character type, so
// the expression can say UserTable<C>(). The sizeof line uses C even where the expression does
// not, as in _intl_fatos, which avoids an unused-type warning. A null out is returned before any
// formatting.
#define UBX_INTL_TWINS(name, call, ...)                                   \
  char* WINAPI name##a(char* out, ##__VA_ARGS__) {                         \
    if (!out) return out;                                                 \
    using C = char;                                                       \
    (void)sizeof(C);                                                      \
    return call;                                                          \
  }                                                                       \
  wchar_t* WINAPI name##w(wchar_t* out, ##__VA_ARGS__) {                   \
    if (!out) return out;                                                 \
    using C = wchar_t;                                                    \
    (void)sizeof(C);                                                      \
    return call;                                                          \
  }

// Date and time come in a user and a default form; the other exports use the user table, the unit
// words, both, or neither. No buffer size is passed, so the caller must supply enough room for the
// result.
UBX_INTL_TWINS(_intl_dttos, ix::Date(UserTable<C>(), out, y, m, d), short y, short m, short d)
UBX_INTL_TWINS(_intl_default_dttos, ix::Date(DefaultTable<C>(), out, y, m, d), short y, short m, short d)
UBX_INTL_TWINS(_intl_tmtos, ix::Time(UserTable<C>(), out, h, m, s), short h, short m, short s)
UBX_INTL_TWINS(_intl_default_tmtos, ix::Time(DefaultTable<C>(), out, h, m, s), short h, short m, short s)
UBX_INTL_TWINS(_intl_ltos, ix::Number32(UserTable<C>(), out, v), DWORD v)
UBX_INTL_TWINS(_intl_lltos, ix::Number64(UserTable<C>(), out, high, low), DWORD high, DWORD low)
UBX_INTL_TWINS(_intl_fdttos, ix::DosDate(UserTable<C>(), out, v), DWORD v)
UBX_INTL_TWINS(_intl_ftmtos, ix::DosTime(UserTable<C>(), out, v), DWORD v)
UBX_INTL_TWINS(_intl_fatos, ix::Attributes(out, v), DWORD v)
UBX_INTL_TWINS(_intl_etmtos, ix::Elapsed(UnitWords<C>(), out, v), DWORD v)
UBX_INTL_TWINS(_intl_kbtos, ix::Kilobytes(UserTable<C>(), out, v), DWORD v)
UBX_INTL_TWINS(_intl_kbtos2, ix::KilobytesWithUnit(UserTable<C>(), UnitWords<C>(), out, v), DWORD v)
UBX_INTL_TWINS(_intl_dectos, ix::Ratio(UserTable<C>(), out, v), DWORD v)
