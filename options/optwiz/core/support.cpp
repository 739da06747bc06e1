/*
 * Small helpers that the setup code shares: in-place CString edits, path backslashes, formatted
 * and resource text, separated fields and dialog fonts. The trimming functions build on one
 * another, with SetLength and StripTrailingChar doing the cutting and EndsInBackslash deciding
 * what counts as a trailing backslash. The GetField functions all read through one local helper,
 * so they share the same rules for missing fields.
 */
#include "support.h"

#include <stdlib.h>


void SetLength(CString& s, int n) {
  // Only ever shortens: a negative n, or one at or past the length, leaves s as it is.
  if (n >= 0 && n < s.GetLength()) s = s.Left(n);
}

void StripLeadingChar(CString& s, TCHAR c) {
  if (!s.IsEmpty() && s[0] == c) s = s.Mid(1);
}

void StripLeadingBackslash(CString& s) {
  // A lone backslash stays, so a root path is not turned into an empty string.
  if (s.GetLength() > 1) StripLeadingChar(s, '\\');
}

void StripTrailingChar(CString& s, TCHAR c) {
  int n = s.GetLength();
  if (n == 0 || s[n - 1] != c) return;
  // The last byte may be the trail byte of a double-byte character.
  if (c == '\\' && !EndsInBackslash(s)) return;
  s = s.Left(n - 1);
}

void StripTrailingBackslash(CString& s) {
  if (s.GetLength() > 1) StripTrailingChar(s, '\\');
}

BOOL EndsInBackslash(LPCTSTR s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t n = strlen(s);
  if (n == 0 || p[n - 1] != '\\') return FALSE;
  // Walk the characters: the last one must start at the backslash itself.
  size_t i = 0;
  while (i + 1 < n) i += IsDBCSLeadByte(p[i]) ? 2 : 1;
  // For "C:\" the walk stops at index 2, which is n - 1, so the backslash is real. If a lead byte
  // precedes it at the end of a two-byte string, the walk jumps from 0 to 2 and misses index 1.
  return i == n - 1;
}

void AddTrailingBackslash(CString& s) {
  if (s.IsEmpty() || !EndsInBackslash(s)) s += '\\';
}

CString RandomHexName(int n) {
  static bool seeded = false;
  if (!seeded) {
    srand(GetTickCount() ^ (GetCurrentProcessId() << 16));
    seeded = true;
  }
  CString s;
  // Each group has at least four digits, giving 20 characters with a 15-bit rand(); a larger n
  // adds nothing.
  FormatText(s, "%.4x%.4x%.4x%.4x%.4x", rand(), rand(), rand(), rand(), rand());
  SetLength(s, n);
  return s;
}

int AFX_CDECL FormatText(CString& s, LPCTSTR format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) buffer[0] = 0;
  buffer[sizeof(buffer) - 1] = 0;
  s = buffer;
  return s.GetLength();
}

CString LoadText(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

namespace {

BOOL GetField(CString& field, LPCTSTR text, int index, TCHAR sep) {
  if (text == NULL || index < 0) return FALSE;
  return AfxExtractSubString(field, text, index, sep);
}

}  // namespace

BOOL GetFieldWord(WORD& out, LPCTSTR text, int index, TCHAR sep) {
  CString f;
  if (!GetField(f, text, index, sep)) return FALSE;
  // The cast keeps the low 16 bits, so "65537" gives 1; text without a leading number gives 0.
  out = static_cast<WORD>(atoi(f));
  return TRUE;
}

BOOL GetFieldLong(LONG& out, LPCTSTR text, int index, TCHAR sep) {
  CString f;
  if (!GetField(f, text, index, sep)) return FALSE;
  out = atol(f);
  return TRUE;
}

BOOL GetFieldBool(BOOL& out, LPCTSTR text, int index, TCHAR sep) {
  CString f;
  if (!GetField(f, text, index, sep)) return FALSE;
  out = atol(f) != 0 ? 1 : 0;
  return TRUE;
}

HFONT CreateScaledFont(HDC hdc, LPCTSTR face, int heightPoints, BOOL bold, BOOL italic, int widthPoints,
                       int escapement, int orientation, BOOL underline, BOOL strikeOut, BYTE charSet,
                       BYTE outPrecision, BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily) {
  HDC dc = hdc ? hdc : GetDC(NULL);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  if (!hdc) ReleaseDC(NULL, dc);
  // A negative height asks for character height without internal leading: 10 points at 96 dpi give
  // -13.
  int height = -MulDiv(heightPoints, dpi, 72);
  int width = MulDiv(widthPoints, dpi, 72);
  return CreateFontA(height, width, escapement, orientation, bold ? FW_BOLD : FW_DONTCARE, italic, underline,
                     strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face);
}

void SetItemFont(HWND window, int itemId, HFONT font) {
  // The control does not take ownership; the font must outlive its use there.
  SendDlgItemMessageA(window, itemId, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

HWND GetItem(HWND window, int itemId) { return GetDlgItem(window, itemId); }
