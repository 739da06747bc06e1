// String, path-text and field helpers of the option setup, and its small
// window helpers. Backslash tests are DBCS-aware: a backslash that is the
// trail byte of a double-byte character does not count.
#ifndef OPTWIZ_CORE_SUPPORT_H
#define OPTWIZ_CORE_SUPPORT_H

#include <afx.h>

void SetLength(CString& s, int n);
void StripLeadingChar(CString& s, TCHAR c);
void StripLeadingBackslash(CString& s);
void StripTrailingChar(CString& s, TCHAR c);
void StripTrailingBackslash(CString& s);
void AddTrailingBackslash(CString& s);
BOOL EndsInBackslash(LPCTSTR s);
CString RandomHexName(int n);
// Formats into a 512-byte buffer; a longer result is cut, never overrun.
int AFX_CDECL FormatText(CString& s, LPCTSTR format, ...);
CString LoadText(UINT id);

// Field number index of text split at sep; 0 (out unchanged) when missing.
BOOL GetFieldWord(WORD& out, LPCTSTR text, int index, TCHAR sep = '|');
BOOL GetFieldLong(LONG& out, LPCTSTR text, int index, TCHAR sep = '|');
BOOL GetFieldBool(BOOL& out, LPCTSTR text, int index, TCHAR sep = '|');

HFONT CreateScaledFont(HDC hdc, LPCTSTR face, int heightPoints, BOOL bold, BOOL italic, int widthPoints = 0,
                       int escapement = 0, int orientation = 0, BOOL underline = FALSE, BOOL strikeOut = FALSE,
                       BYTE charSet = DEFAULT_CHARSET, BYTE outPrecision = OUT_DEFAULT_PRECIS,
                       BYTE clipPrecision = CLIP_DEFAULT_PRECIS, BYTE quality = DEFAULT_QUALITY,
                       BYTE pitchAndFamily = DEFAULT_PITCH | FF_DONTCARE);
void SetItemFont(HWND window, int itemId, HFONT font);
HWND GetItem(HWND window, int itemId);

#endif
