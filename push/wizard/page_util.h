#pragma once
// Small helpers the wizard's pages share: fixed-width record fields and the
// placement of the sheet.
#include <afxwin.h>

#include <cstring>

namespace pushwiz {

// Fills a fixed-width field with text, cut to fit and zero-padded.
inline void CopyField(char* field, size_t size, LPCTSTR text) {
  memset(field, 0, size);
  lstrcpynA(field, text, (int)size);
}

// A copy of a fixed-width field that ends inside it whatever it holds.
inline CString Field(const char* field, size_t size) { return CString(field, (int)strnlen(field, size)); }

// A page lies at its place inside the sheet: it is the sheet that is centred.
inline void CenterOnScreen(CWnd* pWnd) {
  CRect rect, area;
  pWnd->GetWindowRect(&rect);
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  int x = area.left + (area.Width() - rect.Width()) / 2;
  int y = area.top + (area.Height() - rect.Height()) / 2;
  pWnd->SetWindowPos(NULL, x > area.left ? x : area.left, y > area.top ? y : area.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace pushwiz
