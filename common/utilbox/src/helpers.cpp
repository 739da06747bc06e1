// Small exported helpers: packed DOS times, string helpers, error texts, NetWare
// texts, conversions, file and thread tests, and the library's allocator.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "internal.h"
#include "portable/dostime.h"
#include "portable/netware.h"
#include "utilbox/utilbox.h"

using namespace utilbox;

// --- packed DOS dates and times ---------------------------------------------

WORD WINAPI _dos_packdate(WORD year, WORD month, WORD day) { return PackDosDate(year, month, day); }
WORD WINAPI _dos_packtime(WORD hour, WORD minute, WORD second) { return PackDosTime(hour, minute, second); }
void WINAPI _dos_unpackdate(WORD date, WORD* year, WORD* month, WORD* day) {
  UnpackDosDate(date, year, month, day);
}
void WINAPI _dos_unpacktime(WORD time, WORD* hour, WORD* minute, WORD* second) {
  UnpackDosTime(time, hour, minute, second);
}

// Turns a UTC file time into local time and then into one DWORD, with the DOS date in the high
// word and the DOS time in the low word. There is no separate error signal: a null pointer, a
// failed conversion or a time DOS dates cannot hold (before 1980, for example) gives midnight on 1
// January 1980.
DWORD WINAPI FileTimeToPackedTime(const FILETIME* utc) {
  // High word 0x0021 is year 0 (1980), month 1 shifted left by 5, plus day 1; low word 0 is
  // midnight.
  const DWORD kFirstOf1980 = 0x00210000;
  FILETIME local;
  WORD date, time;
  // The order matters: DOS times are local times, so the UTC value must be shifted first, and the
  // null test must precede both calls.
  if (!utc || !FileTimeToLocalFileTime(utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return kFirstOf1980;
  // The cast comes before the shift because a WORD would widen to a signed int, which a date of
  // 0x8000 or more would overflow. Date 0x5A21 (1 January 2025) and time 0x6000 (12:00) give
  // 0x5A216000.
  return (static_cast<DWORD>(date) << 16) | time;
}

// The way back from FileTimeToPackedTime, except that failure is reported as FALSE instead of a
// substitute date. DOS times count in steps of two seconds, so a round trip can lose a second and
// any fraction.
BOOL WINAPI PackedTimeToFileTime(DWORD packed, FILETIME* utc) {
  FILETIME local;
  if (!utc || !DosDateTimeToFileTime(HIWORD(packed), LOWORD(packed), &local)) return FALSE;
  return LocalFileTimeToFileTime(&local, utc);
}

// --- string helpers ------------------------------------------------------------

namespace {

// Returns the place in a where the two texts first differ, or null when a ends without a
// difference. The result is not symmetric: "ab" against "abc" gives null, while "abc" against "ab"
// gives the address of the 'c'.
template <typename C>
C* StrDif(const C* a, const C* b) {
  if (!a || !b) return nullptr;
  while (*a) {
    if (*a != *b) return const_cast<C*>(a);
    // For char this steps by characters of the system code page, so a comparison does not start on
    // a trail byte.
    const C* next = Sys<C>::Next(a);
    // Step b by a's character, but never past b's own terminator.
    for (const C* p = a; p != next && *b; ++p) ++b;
    a = next;
  }
  return nullptr;
}

// Returns the start of the last character, not the terminator, and null for null or empty text.
// The walk runs forward because a trail byte in a double-byte text cannot be told reliably from a
// single byte when going backwards.
template <typename C>
C* StrEnd(const C* text) {
  if (!text || !*text) return nullptr;
  const C* last = text;
  for (const C* p = text; *p; p = Sys<C>::Next(p)) last = p;
  return const_cast<C*>(last);
}

// Writes count units and a terminator, so the buffer needs room for count + 1. Returns the
// terminator's address, where a caller can go on appending: count 3 gives buffer + 3, and count 0
// just empties the text.
template <typename C>
C* StrFill(C* buffer, C fill, UINT count) {
  if (!buffer) return nullptr;
  for (UINT i = 0; i < count; ++i) buffer[i] = fill;
  buffer[count] = C(0);
  return buffer + count;
}

// Replaces in place and returns the address of the terminator, not the start of the text. Stepping
// by whole characters keeps a trail byte that happens to equal from unchanged.
template <typename C>
C* StrReplace(C* text, C from, C to) {
  if (!text) return nullptr;
  C* p = text;
  while (*p) {
    if (*p == from) *p = to;
    // Taken after the replacement, so when to is zero the step stays on the new terminator and the
    // loop ends: the text is cut at the first match.
    C* next = const_cast<C*>(Sys<C>::Next(p));
    p = next;
  }
  return p;
}

// Swaps units in place from both ends; j stands one past the unit to swap. For "abcd" it swaps 0
// with 3 and 1 with 2, then stops at i = 2, j = 2. Writing the test as i + 1 < j keeps an empty
// text from computing j - 1 below zero.
template <typename C>
C* StrReverse(C* text) {
  if (!text) return nullptr;
  size_t n = Len(text);
  for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    C t = text[i];
    text[i] = text[j - 1];
    text[j - 1] = t;
  }
  return text;
}

}  // namespace

char* WINAPI ubxstrdifa(const char* a, const char* b) { return StrDif(a, b); }
wchar_t* WINAPI ubxstrdifw(const wchar_t* a, const wchar_t* b) { return StrDif(a, b); }
char* WINAPI ubxstrenda(const char* text) { return StrEnd(text); }
wchar_t* WINAPI ubxstrendw(const wchar_t* text) { return StrEnd(text); }
char* WINAPI ubxstrfilla(char* buffer, BYTE fill, UINT count) { return StrFill(buffer, static_cast<char>(fill), count); }
wchar_t* WINAPI ubxstrfillw(wchar_t* buffer, WORD fill, UINT count) {
  return StrFill(buffer, static_cast<wchar_t>(fill), count);
}
// The casts bring the arguments to the type of the text's own elements. With a signed char, byte
// 0xE9 in the text reads as -23 and would not equal an uncast 233.
char* WINAPI ubxstrrpla(char* text, BYTE from, BYTE to) {
  return StrReplace(text, static_cast<char>(from), static_cast<char>(to));
}
wchar_t* WINAPI ubxstrrplw(wchar_t* text, WORD from, WORD to) {
  return StrReplace(text, static_cast<wchar_t>(from), static_cast<wchar_t>(to));
}
// The C library search must not get a null pointer, hence the test here and in the search exports
// below. Searching for zero finds the terminator, so it does not give null.
char* WINAPI ubxstrchra(const char* text, int c) { return text ? const_cast<char*>(strchr(text, c)) : nullptr; }
wchar_t* WINAPI ubxstrchrw(const wchar_t* text, WORD c) {
  return text ? const_cast<wchar_t*>(wcschr(text, c)) : nullptr;
}
char* WINAPI ubxstrrchra(const char* text, int c) { return text ? const_cast<char*>(strrchr(text, c)) : nullptr; }
wchar_t* WINAPI ubxstrrchrw(const wchar_t* text, WORD c) {
  return text ? const_cast<wchar_t*>(wcsrchr(text, c)) : nullptr;
}
char* WINAPI ubxstrreva(char* text) { return StrReverse(text); }
wchar_t* WINAPI ubxstrrevw(wchar_t* text) { return StrReverse(text); }
// An empty part matches at once and returns text itself.
char* WINAPI ubxstrstra(const char* text, const char* part) {
  return text && part ? const_cast<char*>(strstr(text, part)) : nullptr;
}
wchar_t* WINAPI ubxstrstrw(const wchar_t* text, const wchar_t* part) {
  return text && part ? const_cast<wchar_t*>(wcsstr(text, part)) : nullptr;
}
// Null counts as length 0. The result counts units, so a double-byte character counts as two in
// the A twin.
UINT WINAPI ubxstrlena(const char* text) { return static_cast<UINT>(Len(text)); }
UINT WINAPI ubxstrlenw(const wchar_t* text) { return static_cast<UINT>(Len(text)); }
// Both pointers must lie in the same buffer. The distance is in elements, not bytes, and is
// negative when end comes before start.
int WINAPI ubxmemlena(const char* start, const char* end) { return static_cast<int>(end - start); }
int WINAPI ubxmemlenw(const wchar_t* start, const wchar_t* end) { return static_cast<int>(end - start); }

// --- error texts ---------------------------------------------------------------

namespace {

// Only the low 15 bits pick the text, so an HRESULT made from a Win32 code (such
// as 0x80070005) reads as that code.
template <typename C>
int ErrorText(DWORD code, C* buffer, WORD size) {
  // A size of 0 must not reach LoadStringW, which would then store a pointer to the resource in
  // the buffer instead of text.
  if (!buffer || size == 0) return 0;
  UINT id = (code & 0x7FFF) + IDS_FIRST_ERROR_TEXT;
  // The masked code cannot be negative, so the upper end is the one bound to test. A code past the
  // table gives the empty text and 0.
  if (id > IDS_LAST_ERROR_TEXT) {
    buffer[0] = C(0);
    return 0;
  }
  // Unlike the registry paths below, an error text longer than the buffer is cut to size - 1
  // characters.
  int n = Sys<C>::LoadText(id, buffer, size);
  if (n <= 0) buffer[0] = C(0);
  return n > 0 ? n : 0;
}

// Loads a string by its raw id. The range test relies on the registry path ids lying together
// between the two named ones, so a new path id belongs inside that range; strings outside it may
// be cut.
template <typename C>
int TableString(WORD id, C* buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  // A registry path is handed out whole or not at all: a cut one names another key.
  if (id >= IDS_FORMER_PRODUCT_KEY && id <= IDS_MAKER_KEY) return LoadWhole(id, buffer, size);
  int n = Sys<C>::LoadText(id, buffer, size);
  if (n <= 0) buffer[0] = C(0);
  return n > 0 ? n : 0;
}

}  // namespace

int WINAPI UbxGetErrorTextA(DWORD code, char* buffer, WORD size) { return ErrorText(code, buffer, size); }
int WINAPI UbxGetErrorTextW(DWORD code, wchar_t* buffer, WORD size) { return ErrorText(code, buffer, size); }

int WINAPI UbxGetStringA(WORD id, char* buffer, WORD size) { return TableString(id, buffer, size); }
int WINAPI UbxGetStringW(WORD id, wchar_t* buffer, WORD size) { return TableString(id, buffer, size); }

// This and the exports down to the maker key go through LoadWhole: n counts characters including
// the terminator, and a buffer too small gets the empty text and 0.
int WINAPI UbxGetRegBaseStringA(char* b, WORD n) { return LoadWhole(IDS_BASE_KEY, b, n); }
int WINAPI UbxGetRegBaseStringW(wchar_t* b, WORD n) { return LoadWhole(IDS_BASE_KEY, b, n); }
int WINAPI UbxGetRegRootStringA(char* b, WORD n) { return LoadWhole(IDS_PRODUCT_ROOT_KEY, b, n); }
int WINAPI UbxGetRegRootStringW(wchar_t* b, WORD n) { return LoadWhole(IDS_PRODUCT_ROOT_KEY, b, n); }
int WINAPI UbxGetDiscoveryTblStringA(char* b, WORD n) { return LoadWhole(IDS_DISCOVERY_TABLE_KEY, b, n); }
int WINAPI UbxGetDiscoveryTblStringW(wchar_t* b, WORD n) { return LoadWhole(IDS_DISCOVERY_TABLE_KEY, b, n); }
int WINAPI UbxGetProductsStringA(char* b, WORD n) { return LoadWhole(IDS_PRODUCTS_KEY, b, n); }
int WINAPI UbxGetProductsStringW(wchar_t* b, WORD n) { return LoadWhole(IDS_PRODUCTS_KEY, b, n); }
int WINAPI UbxGetBrandNameStringA(char* b, WORD n) { return LoadWhole(IDS_MAKER_KEY, b, n); }
int WINAPI UbxGetBrandNameStringW(wchar_t* b, WORD n) { return LoadWhole(IDS_MAKER_KEY, b, n); }

// --- NetWare helpers -------------------------------------------------------------

DWORD WINAPI _nw_longswap(DWORD v) {
  // Reverses the four bytes, one term for each: 0x12345678 gives 0x12, 0x3400, 0x560000 and
  // 0x78000000, together 0x78563412. Applying it twice restores the value.
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
char* WINAPI _nw_attr_to_stringa(char* buffer, DWORD bits) { return NetWareAttrToString(buffer, bits); }
wchar_t* WINAPI _nw_attr_to_stringw(wchar_t* buffer, DWORD bits) { return NetWareAttrToString(buffer, bits); }
void WINAPI _nw_path_to_unca(char* path, int size) { NetWarePathToUnc(path, size); }
void WINAPI _nw_path_to_uncw(wchar_t* path, int size) { NetWarePathToUnc(path, size); }

// --- conversions ---------------------------------------------------------------------

// Outside far-east systems each byte becomes the character of the same value and
// back, as the C library's conversions do in their default locale. They are done
// here directly: the C library's locale is the whole process's, and a host that
// calls setlocale would change them.
wchar_t* WINAPI AnsiToUnicode(const char* text, wchar_t* buffer, int size) {
  if (!buffer) return nullptr;
  if (!text) {
    buffer[0] = L'\0';
    return buffer;
  }
  // A size of zero or less means the caller vouches that the buffer holds the whole text and its
  // terminator.
  if (size <= 0) size = static_cast<int>(strlen(text)) + 1;
  // The length -1 makes the call convert the terminator too. It fails when the result does not
  // fit, and the loop below then fills what there is room for.
  if (g_far_east && MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, buffer, size) > 0) return buffer;
  int i = 0;
  // Stops at size - 1 to leave room for the terminator: "abc" with size 3 becomes "ab". The
  // unsigned cast keeps byte 0xE9 as 0x00E9 instead of sign-extending it to 0xFFE9.
  for (; i < size - 1 && text[i]; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  buffer[i] = L'\0';
  return buffer;
}

char* WINAPI UnicodeToAnsi(const wchar_t* text, char* buffer, int size) {
  if (!buffer) return nullptr;
  if (!text) {
    buffer[0] = '\0';
    return buffer;
  }
  // In a double-byte code page a unit can need two bytes, so three units are given 3 * 2 + 1 = 7
  // bytes there and 4 elsewhere.
  if (size <= 0) size = static_cast<int>(wcslen(text)) * (g_far_east ? 2 : 1) + 1;
  if (g_far_east &&
      WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK | WC_SEPCHARS, text, -1, buffer, size, nullptr, nullptr) > 0)
    return buffer;
  // Characters up to 255 keep their value; the C library's conversion fails on a
  // larger one, and the fallback then keeps each unit's low byte.
  int i = 0;
  for (; i < size - 1 && text[i]; ++i) buffer[i] = static_cast<char>(text[i] & 0xFF);
  buffer[i] = '\0';
  return buffer;
}

// --- file and thread tests, memory -----------------------------------------------------

namespace {
// Asks the directory search rather than opening the file, so a folder counts as existing, and a
// path with wildcards is true as soon as something matches.
template <typename C>
BOOL FileExists(const C* path) {
  if (!path || !*path) return 0;
  HANDLE find = Sys<C>::FindFirst(path);
  if (find == INVALID_HANDLE_VALUE) return 0;
  // Just the existence matters, so the search ends at once; a search handle must be closed with
  // FindClose, not CloseHandle.
  FindClose(find);
  return 1;
}
}  // namespace

BOOL WINAPI FileExistsA(const char* path) { return FileExists(path); }
BOOL WINAPI FileExistsW(const wchar_t* path) { return FileExists(path); }

// A thread that ended with exit code 259 reads as active: the exit-code test is
// what callers have always had.
BOOL WINAPI IsThreadActive(HANDLE thread) {
  DWORD code = 0;
  // A handle the system does not accept makes the query fail and reads as not active.
  return GetExitCodeThread(thread, &code) && code == STILL_ACTIVE ? 1 : 0;
}

// Blocks come from the heap of the C runtime this library uses. They must go back through ubxfree,
// since a host with another runtime has another heap.
void* WINAPI ubxmalloc(size_t size) { return malloc(size); }
void* WINAPI ubxcalloc(size_t count, size_t size) { return calloc(count, size); }
int WINAPI ubxfree(void* block) {
  free(block);
  return 0;
}
