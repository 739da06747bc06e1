// Extensions: the bitmap button.
#ifndef CLASSLIB_AFXEXT_H
#define CLASSLIB_AFXEXT_H

#include "afxwin.h"

// An owner-drawn button showing one of up to four bitmaps (up, down, focus,
// disabled).
class CBitmapButton : public CButton {
  DECLARE_DYNAMIC(CBitmapButton)
 public:
  CBitmapButton() {}
  BOOL LoadBitmaps(LPCTSTR lpszBitmapResource, LPCTSTR lpszBitmapResourceSel = NULL,
                   LPCTSTR lpszBitmapResourceFocus = NULL, LPCTSTR lpszBitmapResourceDisabled = NULL);
  BOOL LoadBitmaps(UINT nIDBitmapResource, UINT nIDBitmapResourceSel = 0, UINT nIDBitmapResourceFocus = 0,
                   UINT nIDBitmapResourceDisabled = 0);
  BOOL AutoLoad(UINT nID, CWnd* pParent);
  void SizeToContent();

  CBitmap m_bitmap;
  CBitmap m_bitmapSel;
  CBitmap m_bitmapFocus;
  CBitmap m_bitmapDisabled;

  virtual void DrawItem(LPDRAWITEMSTRUCT lpDIS);
};

#endif  // CLASSLIB_AFXEXT_H
