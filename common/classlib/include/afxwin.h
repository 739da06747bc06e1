// Windows, applications, dialogs, message maps, controls and GDI wrappers.
#ifndef CLASSLIB_AFXWIN_H
#define CLASSLIB_AFXWIN_H

#include "afx.h"
#include "afxcoll.h"

#include <commctrl.h>
#include <shellapi.h>

#define afx_msg

// Function-like macros of the system headers that clash with member names.
#undef GetNextWindow

// A forward name is enough for pointers and references, such as the CDC* taken by
// CFont::CreatePointFont, but not for calling members through them. That is why members like
// CBitmap::CreateCompatibleBitmap, placed above the definition of CDC, are declared here without
// an inline body.
class CWnd;
class CDC;
class CMenu;
class CScrollBar;
class CListBox;
class CWinThread;
class CWinApp;
class CDialog;
class CDataExchange;
class CCmdUI;

// ---------------------------------------------------------------------------
// Points, sizes and rectangles.
class CSize : public tagSIZE {
 public:
  CSize() { cx = cy = 0; }
  CSize(int initCX, int initCY) { cx = initCX; cy = initCY; }
  CSize(SIZE initSize) { cx = initSize.cx; cy = initSize.cy; }
  CSize(POINT initPt) { cx = initPt.x; cy = initPt.y; }
  // Unpacks two signed 16-bit halves. The casts to short keep the sign: 0xFFFF0005 gives cx 5 and
  // cy -1, where the bare high word would give 65535.
  CSize(DWORD dwSize) { cx = (short)LOWORD(dwSize); cy = (short)HIWORD(dwSize); }
  BOOL operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  BOOL operator!=(SIZE s) const { return !(*this == s); }
  void operator+=(SIZE s) { cx += s.cx; cy += s.cy; }
  void operator-=(SIZE s) { cx -= s.cx; cy -= s.cy; }
  CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
  CSize operator-() const { return CSize(-cx, -cy); }
};

class CPoint : public tagPOINT {
 public:
  CPoint() { x = y = 0; }
  CPoint(int initX, int initY) { x = initX; y = initY; }
  CPoint(POINT initPt) { x = initPt.x; y = initPt.y; }
  CPoint(SIZE initSize) { x = initSize.cx; y = initSize.cy; }
  // Same unpacking as CSize(DWORD), meant for positions packed into one value. The sign matters
  // because screen coordinates can be negative on a monitor left of or above the primary one:
  // 0x0010FFF6 gives x -10 and y 16.
  CPoint(DWORD dwPoint) { x = (short)LOWORD(dwPoint); y = (short)HIWORD(dwPoint); }
  void Offset(int xOffset, int yOffset) { x += xOffset; y += yOffset; }
  void Offset(POINT point) { x += point.x; y += point.y; }
  void Offset(SIZE size) { x += size.cx; y += size.cy; }
  BOOL operator==(POINT p) const { return x == p.x && y == p.y; }
  BOOL operator!=(POINT p) const { return !(*this == p); }
  void operator+=(SIZE s) { x += s.cx; y += s.cy; }
  void operator-=(SIZE s) { x -= s.cx; y -= s.cy; }
  void operator+=(POINT p) { x += p.x; y += p.y; }
  void operator-=(POINT p) { x -= p.x; y -= p.y; }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
  // The difference of two points is a CSize, while subtracting a SIZE from a point yields a
  // CPoint. The argument type therefore picks the result type: (30,50) minus the point (10,20) is
  // the size 20 by 30.
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
  CPoint operator-() const { return CPoint(-x, -y); }
};

class CRect : public tagRECT {
 public:
  CRect() { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
  CRect(const RECT& srcRect) { ::CopyRect(this, &srcRect); }
  CRect(LPCRECT lpSrcRect) { ::CopyRect(this, lpSrcRect); }
  // Stores left and top inside the same expressions that derive right and bottom. Point (10,20)
  // with size (30,40) gives left 10, top 20, right 40 and bottom 60, so Width() returns 30 again.
  CRect(POINT point, SIZE size) { right = (left = point.x) + size.cx; bottom = (top = point.y) + size.cy; }
  CRect(POINT topLeft, POINT bottomRight) { left = topLeft.x; top = topLeft.y; right = bottomRight.x; bottom = bottomRight.y; }

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(right - left, bottom - top); }
  // Views the left and top fields in place as a CPoint, so writing through the reference moves
  // that corner and changes the width and height. This relies on CPoint adding no fields or
  // virtual functions to tagPOINT.
  CPoint& TopLeft() { return *((CPoint*)this); }
  // Steps one CPoint past the start of the rectangle, which lands on right and bottom because RECT
  // stores its four LONGs as left, top, right, bottom. A data member added to CPoint, CSize or
  // CRect would break this view.
  CPoint& BottomRight() { return *((CPoint*)this + 1); }
  const CPoint& TopLeft() const { return *((const CPoint*)this); }
  const CPoint& BottomRight() const { return *((const CPoint*)this + 1); }
  // Integer division drops the fraction toward zero: edges 0 and 5 give 2, and edges -5 and 0 give
  // -2. An odd width therefore has no exact centre.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }

  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }

  // Empty means zero or negative width or height, so (5,5,5,9) is empty here but is not null for
  // IsRectNull, which wants all four fields to be zero. A rectangle with swapped edges also counts
  // as empty.
  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  BOOL IsRectNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  // The left and top edges belong to the rectangle, the right and bottom edges do not: for
  // (0,0,10,10) the point (9,9) is inside and (10,10) is not. A rectangle whose edges are swapped
  // contains no point, so call NormalizeRect first.
  BOOL PtInRect(POINT point) const { return ::PtInRect(this, point); }
  void SetRect(int x1, int y1, int x2, int y2) { ::SetRect(this, x1, y1, x2, y2); }
  void SetRectEmpty() { ::SetRectEmpty(this); }
  void CopyRect(LPCRECT lpSrcRect) { ::CopyRect(this, lpSrcRect); }
  BOOL EqualRect(LPCRECT lpRect) const { return ::EqualRect(this, lpRect); }
  // Both sides move, so the width grows by twice x and the height by twice y. Edges 10 and 20
  // inflated by 3 become 7 and 23, a width of 16 instead of 10.
  void InflateRect(int x, int y) { ::InflateRect(this, x, y); }
  void InflateRect(SIZE size) { ::InflateRect(this, size.cx, size.cy); }
  void InflateRect(int l, int t, int r, int b) { left -= l; top -= t; right += r; bottom += b; }
  void DeflateRect(int x, int y) { ::InflateRect(this, -x, -y); }
  void DeflateRect(SIZE size) { ::InflateRect(this, -size.cx, -size.cy); }
  // Each side moves inward by its own amount: (0,0,100,50) deflated by 1, 2, 3, 4 becomes
  // (1,2,97,46). Nothing stops the edges from crossing when the amounts exceed the size.
  void DeflateRect(int l, int t, int r, int b) { left += l; top += t; right -= r; bottom -= b; }
  void OffsetRect(int x, int y) { ::OffsetRect(this, x, y); }
  void OffsetRect(SIZE size) { ::OffsetRect(this, size.cx, size.cy); }
  void OffsetRect(POINT point) { ::OffsetRect(this, point.x, point.y); }
  // Swaps the edges that are in the wrong order, as when a rectangle is dragged up or to the left:
  // (30,5,10,25) becomes (10,5,30,25). Win32 calls such as PtInRect and IntersectRect expect the
  // ordered form.
  void NormalizeRect() {
    if (left > right) { int t = left; left = right; right = t; }
    if (top > bottom) { int t = top; top = bottom; bottom = t; }
  }
  // When the two do not overlap, this rectangle is set to all zeros and the result is FALSE.
  // Rectangles that merely share an edge do not overlap, so (0,0,10,10) with (10,0,20,10) gives an
  // empty result.
  BOOL IntersectRect(LPCRECT r1, LPCRECT r2) { return ::IntersectRect(this, r1, r2); }
  // Gives the smallest rectangle that holds both sources. An empty source is ignored, so a running
  // total can start from a default CRect and be extended with operator|= without being pulled
  // toward the origin.
  BOOL UnionRect(LPCRECT r1, LPCRECT r2) { return ::UnionRect(this, r1, r2); }
  // The result has to be a rectangle, so r2 is cut away only where it spans r1 completely in one
  // direction. (0,0,10,10) minus (5,0,20,10) leaves (0,0,5,10), while a smaller r2 in a corner of
  // r1 leaves r1 unchanged.
  BOOL SubtractRect(LPCRECT r1, LPCRECT r2) { return ::SubtractRect(this, r1, r2); }

  void operator=(const RECT& srcRect) { ::CopyRect(this, &srcRect); }
  BOOL operator==(const RECT& rect) const { return ::EqualRect(this, &rect); }
  BOOL operator!=(const RECT& rect) const { return !::EqualRect(this, &rect); }
  void operator+=(POINT point) { ::OffsetRect(this, point.x, point.y); }
  void operator+=(SIZE size) { ::OffsetRect(this, size.cx, size.cy); }
  void operator-=(POINT point) { ::OffsetRect(this, -point.x, -point.y); }
  void operator-=(SIZE size) { ::OffsetRect(this, -size.cx, -size.cy); }
  // The current rectangle is both a source and the destination, and the BOOL result is dropped.
  // Test IsRectEmpty afterwards to learn whether anything was left.
  void operator&=(const RECT& rect) { ::IntersectRect(this, this, &rect); }
  void operator|=(const RECT& rect) { ::UnionRect(this, this, &rect); }
  CRect operator+(POINT pt) const { CRect r(*this); r.OffsetRect(pt); return r; }
  CRect operator-(POINT pt) const { CRect r(*this); r.OffsetRect(-pt.x, -pt.y); return r; }
  CRect operator&(const RECT& rect2) const { CRect r; ::IntersectRect(&r, this, &rect2); return r; }
  CRect operator|(const RECT& rect2) const { CRect r; ::UnionRect(&r, this, &rect2); return r; }
};

// ---------------------------------------------------------------------------
// GDI objects. Objects made by FromHandle are temporary: they live until the
// thread's next idle time and never delete the handle.
class CGdiObject : public CObject {
  DECLARE_DYNCREATE(CGdiObject)
 public:
  // The wrapped handle, NULL while there is none. The destructor calls DeleteObject, so a C++
  // object that owns its handle must outlive every use of it, including the time the object is
  // selected into a device context.
  HGDIOBJ m_hObject;
  operator HGDIOBJ() const { return this == NULL ? NULL : m_hObject; }
  HGDIOBJ GetSafeHandle() const { return this == NULL ? NULL : m_hObject; }

  static CGdiObject* PASCAL FromHandle(HGDIOBJ hObject);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HGDIOBJ hObject);
  // Takes the handle away from the C++ object. It is the way to let a GDI object live on after its
  // wrapper, whose destructor would otherwise call DeleteObject on it; from then on the caller has
  // to delete the handle.
  HGDIOBJ Detach();

  CGdiObject() : m_hObject(NULL) {}
  virtual ~CGdiObject() { DeleteObject(); }
  BOOL DeleteObject();

  int GetObject(int nCount, LPVOID lpObject) const { return ::GetObjectA(m_hObject, nCount, lpObject); }
  UINT GetObjectType() const { return (UINT)::GetObjectType(m_hObject); }
  // The handle is stored straight into m_hObject and does not pass through Attach, unlike in the
  // Create functions of the derived classes. Stock objects belong to the system and do not need to
  // be deleted.
  BOOL CreateStockObject(int nIndex) { return (m_hObject = ::GetStockObject(nIndex)) != NULL; }
  BOOL UnrealizeObject() { return ::UnrealizeObject(m_hObject); }
  // Compares handles, not object addresses, so two wrappers around the same GDI object are equal.
  // Two objects that both hold NULL are equal as well.
  BOOL operator==(const CGdiObject& obj) const { return obj.m_hObject == m_hObject; }
  BOOL operator!=(const CGdiObject& obj) const { return obj.m_hObject != m_hObject; }
};

class CPen : public CGdiObject {
  DECLARE_DYNAMIC(CPen)
 public:
  // The cast does not check what the handle refers to, so the caller must pass a real pen. CPen
  // and the other wrappers below add no data members to CGdiObject, which keeps the shared
  // FromHandle usable for all of them.
  static CPen* PASCAL FromHandle(HPEN hPen) { return (CPen*)CGdiObject::FromHandle(hPen); }
  CPen() {}
  // A constructor has no return value, so failure is reported by an exception; CreatePen below
  // reports the same failure as FALSE. Both count on Attach returning FALSE when the GDI call
  // produced a NULL handle.
  CPen(int nPenStyle, int nWidth, COLORREF crColor) {
    if (!Attach(::CreatePen(nPenStyle, nWidth, crColor))) AfxThrowResourceException();
  }
  BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor) { return Attach(::CreatePen(nPenStyle, nWidth, crColor)); }
  BOOL CreatePenIndirect(LPLOGPEN lpLogPen) { return Attach(::CreatePenIndirect(lpLogPen)); }
  operator HPEN() const { return (HPEN)(this == NULL ? NULL : m_hObject); }
  int GetLogPen(LOGPEN* pLogPen) { return ::GetObjectA(m_hObject, sizeof(LOGPEN), pLogPen); }
};

class CBrush : public CGdiObject {
  DECLARE_DYNAMIC(CBrush)
 public:
  static CBrush* PASCAL FromHandle(HBRUSH hBrush) { return (CBrush*)CGdiObject::FromHandle(hBrush); }
  CBrush() {}
  // The explicit keyword keeps a plain number or COLORREF from turning into a brush by accident in
  // a call that expects a CBrush. Like the CPen constructor, it throws when no brush could be
  // made.
  explicit CBrush(COLORREF crColor) {
    if (!Attach(::CreateSolidBrush(crColor))) AfxThrowResourceException();
  }
  // The first argument is a hatch style such as HS_CROSS and the second is the colour of the
  // lines. The gaps between the lines take the background colour and mode of the device context
  // that is painted on.
  CBrush(int nIndex, COLORREF crColor) {
    if (!Attach(::CreateHatchBrush(nIndex, crColor))) AfxThrowResourceException();
  }
  BOOL CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }
  BOOL CreateHatchBrush(int nIndex, COLORREF crColor) { return Attach(::CreateHatchBrush(nIndex, crColor)); }
  BOOL CreateBrushIndirect(const LOGBRUSH* lpLogBrush) { return Attach(::CreateBrushIndirect(lpLogBrush)); }
  // The word class inside the parameter list declares CBitmap on the spot, since its definition
  // comes further down.
  BOOL CreatePatternBrush(class CBitmap* pBitmap);
  BOOL CreateSysColorBrush(int nIndex) { return Attach(::GetSysColorBrush(nIndex)); }
  operator HBRUSH() const { return (HBRUSH)(this == NULL ? NULL : m_hObject); }
  int GetLogBrush(LOGBRUSH* pLogBrush) { return ::GetObjectA(m_hObject, sizeof(LOGBRUSH), pLogBrush); }
};

class CFont : public CGdiObject {
  DECLARE_DYNAMIC(CFont)
 public:
  static CFont* PASCAL FromHandle(HFONT hFont) { return (CFont*)CGdiObject::FromHandle(hFont); }
  CFont() {}
  BOOL CreateFontIndirect(const LOGFONT* lpLogFont) { return Attach(::CreateFontIndirectA(lpLogFont)); }
  BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                  BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                  BYTE nQuality, BYTE nPitchAndFamily, LPCTSTR lpszFacename) {
    return Attach(::CreateFontA(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline, cStrikeOut,
                                nCharSet, nOutPrecision, nClipPrecision, nQuality, nPitchAndFamily, lpszFacename));
  }
  BOOL CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC = NULL);
  operator HFONT() const { return (HFONT)(this == NULL ? NULL : m_hObject); }
  int GetLogFont(LOGFONT* pLogFont) { return ::GetObjectA(m_hObject, sizeof(LOGFONT), pLogFont); }
};

class CBitmap : public CGdiObject {
  DECLARE_DYNAMIC(CBitmap)
 public:
  static CBitmap* PASCAL FromHandle(HBITMAP hBitmap) { return (CBitmap*)CGdiObject::FromHandle(hBitmap); }
  CBitmap() {}
  BOOL LoadBitmap(LPCTSTR lpszResourceName);
  // Packs the number into a pseudo string pointer and calls the overload above, so both forms use
  // a single resource lookup. LoadMenu, LoadCursor and LoadIcon pair their overloads in the same
  // way.
  BOOL LoadBitmap(UINT nIDResource) { return LoadBitmap(MAKEINTRESOURCE(nIDResource)); }
  // The NULL instance makes Windows load one of its own predefined bitmaps, such as those with
  // OBM_ identifiers, so no module's resources are searched.
  BOOL LoadOEMBitmap(UINT nIDBitmap) { return Attach(::LoadBitmapA(NULL, MAKEINTRESOURCE(nIDBitmap))); }
  BOOL CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits) {
    return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
  }
  BOOL CreateBitmapIndirect(LPBITMAP lpBitmap) { return Attach(::CreateBitmapIndirect(lpBitmap)); }
  BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
  BOOL CreateDiscardableBitmap(CDC* pDC, int nWidth, int nHeight);
  operator HBITMAP() const { return (HBITMAP)(this == NULL ? NULL : m_hObject); }
  // Returns the number of bytes written to the structure, zero on failure. For an ordinary
  // device-dependent bitmap bmBits comes back NULL; the pixels have to be fetched with
  // GetBitmapBits.
  int GetBitmap(BITMAP* pBitMap) { return ::GetObjectA(m_hObject, sizeof(BITMAP), pBitMap); }
  DWORD SetBitmapBits(DWORD dwCount, const void* lpBits) { return (DWORD)::SetBitmapBits((HBITMAP)m_hObject, dwCount, lpBits); }
  DWORD GetBitmapBits(DWORD dwCount, LPVOID lpBits) const { return (DWORD)::GetBitmapBits((HBITMAP)m_hObject, dwCount, lpBits); }
  // Returns the dimensions that were set before. These are only a note kept with the bitmap, in
  // units of 0.1 millimetre; they do not change its size in pixels.
  CSize SetBitmapDimension(int nWidth, int nHeight) {
    SIZE s;
    ::SetBitmapDimensionEx((HBITMAP)m_hObject, nWidth, nHeight, &s);
    return s;
  }
  CSize GetBitmapDimension() const {
    SIZE s;
    ::GetBitmapDimensionEx((HBITMAP)m_hObject, &s);
    return s;
  }
};

class CPalette : public CGdiObject {
  DECLARE_DYNAMIC(CPalette)
 public:
  static CPalette* PASCAL FromHandle(HPALETTE hPalette) { return (CPalette*)CGdiObject::FromHandle(hPalette); }
  CPalette() {}
  BOOL CreatePalette(LPLOGPALETTE lpLogPalette) { return Attach(::CreatePalette(lpLogPalette)); }
  BOOL CreateHalftonePalette(CDC* pDC);
  operator HPALETTE() const { return (HPALETTE)(this == NULL ? NULL : m_hObject); }
  // For a palette GetObject delivers just a 16-bit entry count, not a structure. Starting n at
  // zero makes a failed call read as an empty palette.
  int GetEntryCount() {
    WORD n = 0;
    ::GetObjectA(m_hObject, sizeof(WORD), &n);
    return n;
  }
  UINT GetPaletteEntries(UINT nStartIndex, UINT nNumEntries, LPPALETTEENTRY lpPaletteColors) const {
    return ::GetPaletteEntries((HPALETTE)m_hObject, nStartIndex, nNumEntries, lpPaletteColors);
  }
  UINT SetPaletteEntries(UINT nStartIndex, UINT nNumEntries, LPPALETTEENTRY lpPaletteColors) {
    return ::SetPaletteEntries((HPALETTE)m_hObject, nStartIndex, nNumEntries, lpPaletteColors);
  }
  // Replaces colours without redrawing the window, but affects only entries created with the
  // PC_RESERVED flag. The palette has to be selected into a device context for the change to show.
  void AnimatePalette(UINT nStartIndex, UINT nNumEntries, LPPALETTEENTRY lpPaletteColors) {
    ::AnimatePalette((HPALETTE)m_hObject, nStartIndex, nNumEntries, lpPaletteColors);
  }
  UINT GetNearestPaletteIndex(COLORREF crColor) const { return ::GetNearestPaletteIndex((HPALETTE)m_hObject, crColor); }
  // Growing a palette adds black entries and shrinking it cuts entries off the end. Realize the
  // palette again afterwards so that the device learns of the change.
  BOOL ResizePalette(UINT nNumEntries) { return ::ResizePalette((HPALETTE)m_hObject, nNumEntries); }
};

class CRgn : public CGdiObject {
  DECLARE_DYNAMIC(CRgn)
 public:
  static CRgn* PASCAL FromHandle(HRGN hRgn) { return (CRgn*)CGdiObject::FromHandle(hRgn); }
  CRgn() {}
  operator HRGN() const { return (HRGN)(this == NULL ? NULL : m_hObject); }
  BOOL CreateRectRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateRectRgn(x1, y1, x2, y2)); }
  BOOL CreateRectRgnIndirect(LPCRECT lpRect) { return Attach(::CreateRectRgnIndirect(lpRect)); }
  BOOL CreateEllipticRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateEllipticRgn(x1, y1, x2, y2)); }
  // The result goes into the region this object already holds, so one must exist beforehand, for
  // example an empty one from CreateRectRgn(0, 0, 0, 0). The return value tells the shape of the
  // result, such as NULLREGION or COMPLEXREGION, and ERROR on failure.
  int CombineRgn(CRgn* pRgn1, CRgn* pRgn2, int nCombineMode) {
    return ::CombineRgn((HRGN)m_hObject, (HRGN)pRgn1->GetSafeHandle(), (HRGN)pRgn2->GetSafeHandle(), nCombineMode);
  }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion((HRGN)m_hObject, x, y); }
};

// ---------------------------------------------------------------------------
// Device contexts.
class CDC : public CObject {
  DECLARE_DYNCREATE(CDC)
 public:
  // The device context that receives drawing and setting calls. Selecting objects, setting colours
  // and modes, and moving origins go here.
  HDC m_hDC;
  // The device context that is asked for information: device capabilities, current colours and
  // modes, text measurements and coordinate conversion. A value set through m_hDC is seen by these
  // queries only when both handles refer to the same context or are kept in step.
  HDC m_hAttribDC;
  operator HDC() const { return this == NULL ? NULL : m_hDC; }
  HDC GetSafeHdc() const { return this == NULL ? NULL : m_hDC; }
  CWnd* GetWindow() const;

  static CDC* PASCAL FromHandle(HDC hDC);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HDC hDC);
  // Virtual, unlike Attach, so a derived class can do its own work when the handle is given up.
  virtual HDC Detach();

  CDC() : m_hDC(NULL), m_hAttribDC(NULL) {}
  virtual ~CDC();

  BOOL CreateDC(LPCTSTR lpszDriverName, LPCTSTR lpszDeviceName, LPCTSTR lpszOutput, const void* lpInitData) {
    return Attach(::CreateDCA(lpszDriverName, lpszDeviceName, lpszOutput, (const DEVMODEA*)lpInitData));
  }
  // An information context answers queries such as GetDeviceCaps at less cost than a full device
  // context, but cannot be drawn on.
  BOOL CreateIC(LPCTSTR lpszDriverName, LPCTSTR lpszDeviceName, LPCTSTR lpszOutput, const void* lpInitData) {
    return Attach(::CreateICA(lpszDriverName, lpszDeviceName, lpszOutput, (const DEVMODEA*)lpInitData));
  }
  // A new memory context starts with a monochrome bitmap of one pixel. Select a bitmap of the
  // wanted size and colour depth before drawing, and select the old one back before deleting
  // either of them.
  BOOL CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(pDC->GetSafeHdc())); }
  BOOL DeleteDC();

  int SaveDC() { return ::SaveDC(m_hDC); }
  // Accepts the number returned by SaveDC, or a negative count relative to the current state: -1
  // undoes the latest SaveDC. States saved after the restored one are discarded.
  BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
  int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hAttribDC, nIndex); }

  CGdiObject* SelectStockObject(int nIndex) { return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex))); }
  // Returns the pen that was selected before. Keep it and select it back before the new pen is
  // destroyed, because GDI will not properly delete an object that is still selected. The returned
  // wrapper may be temporary, so use it within the same handler instead of storing it in a member.
  CPen* SelectObject(CPen* pPen) { return CPen::FromHandle((HPEN)::SelectObject(m_hDC, pPen->GetSafeHandle())); }
  CBrush* SelectObject(CBrush* pBrush) { return CBrush::FromHandle((HBRUSH)::SelectObject(m_hDC, pBrush->GetSafeHandle())); }
  CFont* SelectObject(CFont* pFont) { return CFont::FromHandle((HFONT)::SelectObject(m_hDC, pFont->GetSafeHandle())); }
  // Works for memory contexts only, and a bitmap can be selected into one context at a time.
  // Selecting it back out is also needed before reading it with functions that require an
  // unselected bitmap.
  CBitmap* SelectObject(CBitmap* pBitmap) { return CBitmap::FromHandle((HBITMAP)::SelectObject(m_hDC, pBitmap->GetSafeHandle())); }
  // Returns a number that describes the clipping region, not a previous object, so there is
  // nothing to select back. GDI copies the region, and the CRgn may be deleted right after the
  // call.
  int SelectObject(CRgn* pRgn) { return (int)(INT_PTR)::SelectObject(m_hDC, pRgn->GetSafeHandle()); }
  CGdiObject* SelectObject(CGdiObject* pObject) { return CGdiObject::FromHandle(::SelectObject(m_hDC, pObject->GetSafeHandle())); }
  // The form for raw handles. It returns the previous handle directly and creates no wrapper, so
  // the result does not depend on temporary objects that are freed at idle time.
  HGDIOBJ SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
  // Palettes need this separate call, since SelectObject does not accept them. Selecting alone
  // does not change the device's colours; call RealizePalette before drawing.
  CPalette* SelectPalette(CPalette* pPalette, BOOL bForceBackground) {
    return CPalette::FromHandle(::SelectPalette(m_hDC, (HPALETTE)pPalette->GetSafeHandle(), bForceBackground));
  }
  UINT RealizePalette() { return ::RealizePalette(m_hDC); }
  CFont* GetCurrentFont() const { return CFont::FromHandle((HFONT)::GetCurrentObject(m_hDC, OBJ_FONT)); }
  CBitmap* GetCurrentBitmap() const { return CBitmap::FromHandle((HBITMAP)::GetCurrentObject(m_hDC, OBJ_BITMAP)); }

  // Reads from the attribute context, while SetBkColor writes to the output context. GetBkMode,
  // GetTextColor and GetMapMode follow the same split.
  COLORREF GetBkColor() const { return ::GetBkColor(m_hAttribDC); }
  int GetBkMode() const { return ::GetBkMode(m_hAttribDC); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hAttribDC); }
  // Virtual, along with SetTextColor and the basic text output functions, so a derived context can
  // observe or alter them. Code in this class that calls ::SetBkColor directly, such as
  // FillSolidRect, goes past such an override.
  virtual COLORREF SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
  int SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
  virtual COLORREF SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
  int SetMapMode(int nMapMode) { return ::SetMapMode(m_hDC, nMapMode); }
  int GetMapMode() const { return ::GetMapMode(m_hAttribDC); }
  int SetROP2(int nDrawMode) { return ::SetROP2(m_hDC, nDrawMode); }
  int SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }
  UINT SetTextAlign(UINT nFlags) { return ::SetTextAlign(m_hDC, nFlags); }

  // Returns the position the pen had before the move. LineTo starts from the position set here and
  // leaves it at its own end point, so consecutive LineTo calls draw a connected path.
  CPoint MoveTo(int x, int y) { POINT p; ::MoveToEx(m_hDC, x, y, &p); return p; }
  CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }
  // Draws the outline with the selected pen and fills the inside with the selected brush. The
  // right and bottom coordinates lie just outside the figure: 0, 0, 10, 10 covers pixels 0 to 9
  // when one unit is one pixel.
  BOOL Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
  BOOL Rectangle(LPCRECT lpRect) { return ::Rectangle(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
  BOOL Ellipse(int x1, int y1, int x2, int y2) { return ::Ellipse(m_hDC, x1, y1, x2, y2); }
  BOOL Polygon(LPPOINT lpPoints, int nCount) { return ::Polygon(m_hDC, lpPoints, nCount); }
  // Leaves the figure open and unfilled, whereas Polygon joins the last point to the first and
  // fills the area with the selected brush.
  BOOL Polyline(LPPOINT lpPoints, int nCount) { return ::Polyline(m_hDC, lpPoints, nCount); }
  void FillRect(LPCRECT lpRect, CBrush* pBrush) { ::FillRect(m_hDC, lpRect, (HBRUSH)pBrush->GetSafeHandle()); }
  void FrameRect(LPCRECT lpRect, CBrush* pBrush) { ::FrameRect(m_hDC, lpRect, (HBRUSH)pBrush->GetSafeHandle()); }
  // Inverting the same area a second time restores the original pixels, which makes it fit for
  // temporary highlights.
  void InvertRect(LPCRECT lpRect) { ::InvertRect(m_hDC, lpRect); }
  // Fills by writing an empty string with ETO_OPAQUE, which paints the whole rectangle in the
  // background colour, so no brush has to be created. The context's background colour stays at clr
  // afterwards; a caller that needs the earlier one must save and restore it.
  void FillSolidRect(LPCRECT lpRect, COLORREF clr) {
    ::SetBkColor(m_hDC, clr);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, lpRect, NULL, 0, NULL);
  }
  // Turns position and size into edges: 10, 20, 30, 40 becomes the rectangle (10,20,40,60). A
  // negative size gives swapped edges, which Draw3dRect uses to reach back from the far side.
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
    CRect r(x, y, x + cx, y + cy);
    FillSolidRect(&r, clr);
  }
  void Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight) {
    Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, clrTopLeft,
               clrBottomRight);
  }
  // Paints four strips one unit thick. For x 10, y 20, cx 30, cy 40 the top strip covers x 10 to
  // 38 and the left one y 20 to 58. The right strip runs from x 40 with width -1, which is column
  // 39, and the bottom one is row 59. Both bottom-right strips have full length, so they own the
  // corners at the ends of the lighter edges.
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight) {
    FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
    FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
    FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
    FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
  }
  // Drawn with an exclusive-or operation, so a second call with the same rectangle erases it. Draw
  // and erase have to be paired, or a focus frame stays behind.
  void DrawFocusRect(LPCRECT lpRect) { ::DrawFocusRect(m_hDC, lpRect); }
  // The rectangle is not const because the BF_ADJUST flag makes Windows shrink it to the area
  // inside the edge, ready for drawing the content.
  BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) { return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags); }
  BOOL DrawFrameControl(LPRECT lpRect, UINT nType, UINT nState) { return ::DrawFrameControl(m_hDC, lpRect, nType, nState); }
  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
  BOOL DrawIcon(POINT point, HICON hIcon) { return ::DrawIcon(m_hDC, point.x, point.y, hIcon); }

  BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC->GetSafeHdc(), xSrc, ySrc, dwRop);
  }
  // Source and destination sizes may differ, and opposite signs mirror the image. How pixels are
  // dropped when shrinking depends on SetStretchBltMode, which should be set on this destination
  // context first.
  BOOL StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                  int nSrcHeight, DWORD dwRop) {
    return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC->GetSafeHdc(), xSrc, ySrc, nSrcWidth, nSrcHeight, dwRop);
  }
  // Combines the selected brush with the destination and needs no source context. Raster
  // operations that refer to a source cannot be used here.
  BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop) { return ::PatBlt(m_hDC, x, y, nWidth, nHeight, dwRop); }
  // Gives CLR_INVALID for a point outside the clipping region, so test for that value before
  // treating the result as a colour.
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF SetPixel(int x, int y, COLORREF crColor) { return ::SetPixel(m_hDC, x, y, crColor); }

  virtual BOOL TextOut(int x, int y, LPCTSTR lpszString, int nCount) { return ::TextOutA(m_hDC, x, y, lpszString, nCount); }
  // Forwards to the virtual overload, so one override serves both forms. A derived class that
  // overrides just one TextOut hides the other by name, unless it adds a using declaration.
  BOOL TextOut(int x, int y, const CString& str) { return TextOut(x, y, (LPCTSTR)str, str.GetLength()); }
  // Each value in lpDxWidths is the distance from one character cell to the next, so the array
  // needs nCount entries. NULL uses the font's normal spacing.
  virtual BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCTSTR lpszString, UINT nCount, LPINT lpDxWidths) {
    return ::ExtTextOutA(m_hDC, x, y, nOptions, lpRect, lpszString, nCount, lpDxWidths);
  }
  // A count of -1 means the text ends at its terminator. With DT_CALCRECT nothing is drawn and
  // lpRect is enlarged to fit the text instead, which is why the rectangle is not const.
  virtual int DrawText(LPCTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
    return ::DrawTextA(m_hDC, lpszString, nCount, lpRect, nFormat);
  }
  int DrawText(const CString& str, LPRECT lpRect, UINT nFormat) { return DrawText((LPCTSTR)str, str.GetLength(), lpRect, nFormat); }
  // Measures with the font selected in m_hAttribDC, whereas SelectObject puts a font into m_hDC.
  // Where the two handles differ, both need the same font or the measured width will not match
  // what is drawn.
  CSize GetTextExtent(LPCTSTR lpszString, int nCount) const {
    SIZE size;
    ::GetTextExtentPoint32A(m_hAttribDC, lpszString, nCount, &size);
    return size;
  }
  CSize GetTextExtent(const CString& str) const { return GetTextExtent((LPCTSTR)str, str.GetLength()); }
  BOOL GetTextMetrics(LPTEXTMETRIC lpMetrics) const { return ::GetTextMetricsA(m_hAttribDC, lpMetrics); }
  int GetTextFace(int nCount, LPTSTR lpszFacename) const { return ::GetTextFaceA(m_hDC, nCount, lpszFacename); }

  // The clipping area can shrink but not grow through this call. To widen it again, bracket the
  // work with SaveDC and RestoreDC or select another clipping region.
  int IntersectClipRect(int x1, int y1, int x2, int y2) { return ::IntersectClipRect(m_hDC, x1, y1, x2, y2); }
  int IntersectClipRect(LPCRECT lpRect) { return ::IntersectClipRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
  int SelectClipRgn(CRgn* pRgn) { return ::SelectClipRgn(m_hDC, (HRGN)pRgn->GetSafeHandle()); }
  int GetClipBox(LPRECT lpRect) const { return ::GetClipBox(m_hDC, lpRect); }
  // The default count converts a single point. A rectangle is two points in a row, so pass its
  // address cast to LPPOINT with a count of 2, or its bottom-right corner is left unconverted.
  BOOL DPtoLP(LPPOINT lpPoints, int nCount = 1) const { return ::DPtoLP(m_hAttribDC, lpPoints, nCount); }
  BOOL LPtoDP(LPPOINT lpPoints, int nCount = 1) const { return ::LPtoDP(m_hAttribDC, lpPoints, nCount); }
  // Returns the previous origin so that the caller can put it back. The window origin is in
  // logical units, while SetViewportOrg takes device units.
  CPoint SetWindowOrg(int x, int y) { POINT p; ::SetWindowOrgEx(m_hDC, x, y, &p); return p; }
  CPoint SetViewportOrg(int x, int y) { POINT p; ::SetViewportOrgEx(m_hDC, x, y, &p); return p; }
};

class CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
 public:
  explicit CPaintDC(CWnd* pWnd);
  virtual ~CPaintDC();
  // EndPaint must be given the very structure that BeginPaint filled, so it lives in the object
  // for as long as painting lasts. Its rcPaint field tells which area needs repainting.
  PAINTSTRUCT m_ps;

 protected:
  // Ending a paint needs the window handle as well as the PAINTSTRUCT, and CDC itself stores just
  // the device context.
  HWND m_hWnd;
};

class CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
 public:
  explicit CClientDC(CWnd* pWnd);
  virtual ~CClientDC();

 protected:
  // ReleaseDC requires the window together with its device context. Holding the raw handle instead
  // of a CWnd* means that a freed temporary window object cannot leave a dangling pointer here.
  HWND m_hWnd;
};

class CWindowDC : public CDC {
  DECLARE_DYNAMIC(CWindowDC)
 public:
  explicit CWindowDC(CWnd* pWnd);
  virtual ~CWindowDC();

 protected:
  HWND m_hWnd;
};

// ---------------------------------------------------------------------------
// Menus.
class CMenu : public CObject {
  DECLARE_DYNCREATE(CMenu)
 public:
  CMenu() : m_hMenu(NULL) {}
  // A menu attached to a window is destroyed by Windows along with that window. After handing one
  // over with SetMenu or as a submenu, call Detach so that this destructor does not destroy it as
  // well.
  virtual ~CMenu() { DestroyMenu(); }
  HMENU m_hMenu;
  operator HMENU() const { return this == NULL ? NULL : m_hMenu; }
  HMENU GetSafeHmenu() const { return this == NULL ? NULL : m_hMenu; }

  static CMenu* PASCAL FromHandle(HMENU hMenu);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HMENU hMenu);
  HMENU Detach();

  BOOL CreateMenu() { return Attach(::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
  BOOL LoadMenu(LPCTSTR lpszResourceName);
  BOOL LoadMenu(UINT nIDResource) { return LoadMenu(MAKEINTRESOURCE(nIDResource)); }
  BOOL DestroyMenu();

  // Also destroys a submenu opened by the item. RemoveMenu merely unlinks the submenu, whose
  // handle stays valid and can be used again or has to be destroyed by its owner.
  BOOL DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
  BOOL RemoveMenu(UINT nPosition, UINT nFlags) { return ::RemoveMenu(m_hMenu, nPosition, nFlags); }
  // The id parameter is pointer-sized because with MF_POPUP it carries the handle of a submenu
  // instead of a command id. When the menu is a window's menu bar, call DrawMenuBar after changing
  // it.
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = NULL) {
    return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = NULL) {
    return ::InsertMenuA(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = NULL) {
    return ::ModifyMenuA(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  // Returns the previous check state. An item that does not exist gives -1, which reads as
  // 0xFFFFFFFF in the unsigned result.
  UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck) { return (UINT)::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck); }
  UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable) { return (UINT)::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable); }
  UINT GetMenuItemCount() const { return (UINT)::GetMenuItemCount(m_hMenu); }
  // Gives 0xFFFFFFFF for an item that opens a submenu and for a position outside the menu, so
  // check this before using the result as a command id.
  UINT GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
  // For an item that opens a submenu the low byte holds the flags and the high byte the number of
  // its entries. A missing item gives 0xFFFFFFFF, which would look as if all flags were set.
  UINT GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
  int GetMenuString(UINT nIDItem, LPTSTR lpString, int nMaxCount, UINT nFlags) const {
    return ::GetMenuStringA(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
  }
  int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
  // Takes a zero-based position, not a command id. The submenu still belongs to its parent menu,
  // so the returned wrapper must not be used to destroy it.
  CMenu* GetSubMenu(int nPos) const { return CMenu::FromHandle(::GetSubMenu(m_hMenu, nPos)); }
  BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = NULL);
  BOOL SetMenuItemBitmaps(UINT nPosition, UINT nFlags, const CBitmap* pBmpUnchecked, const CBitmap* pBmpChecked) {
    return ::SetMenuItemBitmaps(m_hMenu, nPosition, nFlags, (HBITMAP)pBmpUnchecked->GetSafeHandle(),
                                (HBITMAP)pBmpChecked->GetSafeHandle());
  }
  // Checks one item and clears the others in the range in a single step, with a round mark instead
  // of a tick. With MF_BYCOMMAND the three ids must be in the same menu.
  BOOL CheckMenuRadioItem(UINT nIDFirst, UINT nIDLast, UINT nIDItem, UINT nFlags) {
    return ::CheckMenuRadioItem(m_hMenu, nIDFirst, nIDLast, nIDItem, nFlags);
  }

  // Empty by default. A menu with MF_OWNERDRAW items needs a derived class that overrides this
  // together with MeasureItem, since Windows then leaves size and painting to the program.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
};

// ---------------------------------------------------------------------------
// Message maps.
class CCmdTarget;
// The one type in which handlers of every signature are stored. It must be cast back to the real
// type before the call, and the nSig field of the table row tells which type that is.
typedef void (CCmdTarget::*AFX_PMSG)(void);

// One row of a message table. A plain window message uses just nMessage, nSig and pfn; commands
// and notifications also use nCode and the id range from nID to nLastID, in which a single id is
// written as a range of one.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // a window message, or WM_COMMAND / WM_NOTIFY (+ reflection base)
  UINT nCode;     // control notification code
  UINT nID;       // control id (or 0)
  UINT nLastID;   // last id of a range
  UINT_PTR nSig;  // the handler's signature (AfxSig)
  AFX_PMSG pfn;
};

// One class's table plus a link to the map of its base class. A message without a row in lpEntries
// can thus be looked up again in pBaseMap, which is how inherited handlers are found.
struct AFX_MSGMAP {
  const AFX_MSGMAP* pBaseMap;
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// GetThisMessageMap is static, so a derived map can name its base map without an object.
// GetMessageMap is virtual and yields the map of the object's actual class, where a lookup has to
// start. The macro leaves the access level at protected, so members declared after it need their
// own access specifier.
#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* PASCAL GetThisMessageMap(); \
  virtual const AFX_MSGMAP* GetMessageMap() const;

// The entries live in a function, so the ON_ macros can name the class
// (ThisClass) and the compiler checks every handler's signature.
// (Each handler is stored as the common member pointer type; the cast was
// checked against its signature just before, so that warning is off here.)
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  _Pragma("GCC diagnostic push")                                                   \
  _Pragma("GCC diagnostic ignored \"-Wcast-function-type\"")                       \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                          \
    typedef theClass ThisClass;                                                     \
    typedef baseClass TheBaseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the closing row with AfxSig_end, which marks the end because the table stores no count. The
// messageMap object is static and is filled on the first call; that calls the base class's
// function, so the maps up the chain are set up first. It also restores the warning state saved by
// BEGIN_MESSAGE_MAP.
#define END_MESSAGE_MAP()                                                              \
  {0, 0, 0, 0, AfxSig_end, (AFX_PMSG)0}};                                              \
  static const AFX_MSGMAP messageMap = {TheBaseClass::GetThisMessageMap(), &_messageEntries[0]}; \
  return &messageMap;                                                                  \
  }                                                                                    \
  _Pragma("GCC diagnostic pop")

// Reflected messages reach the control that sent them at WM_REFLECT_BASE+msg.
#define WM_REFLECT_BASE 0xBC00

// Names the parameter and result types of a stored handler. A new kind of handler needs a value
// here, a macro that pairs this value with the matching type, and code that casts pfn back to it;
// if the value and the type in a macro disagree, the call is made through the wrong type.
enum AfxSig {
  AfxSig_end = 0,
  AfxSig_v_v,         // void ()
  AfxSig_b_v,         // BOOL ()
  AfxSig_i_v,         // int ()
  AfxSig_u_v,         // UINT ()
  AfxSig_h_v,         // HANDLE-sized result ()
  AfxSig_l_wl,        // LRESULT (WPARAM, LPARAM)
  AfxSig_i_s,         // int (LPCREATESTRUCT)   (WM_CREATE: -1 fails)
  AfxSig_b_s,         // BOOL (LPCREATESTRUCT)  (WM_NCCREATE)
  AfxSig_b_D,         // BOOL (CDC*)
  AfxSig_v_u,         // void (UINT)  (wParam)
  AfxSig_v_b,         // void (BOOL)  (wParam)
  AfxSig_v_uii,       // void (UINT, int, int)  (wParam, lo, hi lParam)
  AfxSig_v_ii,        // void (int, int)  (lo, hi lParam)
  AfxSig_v_up,        // void (UINT, CPoint)  (mouse)
  AfxSig_v_uuu,       // void (UINT, UINT, UINT)  (keys: wParam, lo, hi lParam)
  AfxSig_v_W,         // void (CWnd*)  (wParam window)
  AfxSig_h_DWu,       // HBRUSH (CDC*, CWnd*, UINT)  (WM_CTLCOLOR)
  AfxSig_h_Du,        // HBRUSH (CDC*, UINT)  (reflected WM_CTLCOLOR)
  AfxSig_v_iDRAW,     // void (int, LPDRAWITEMSTRUCT)
  AfxSig_v_iMEAS,     // void (int, LPMEASUREITEMSTRUCT)
  AfxSig_i_iCOMP,     // int (int, LPCOMPAREITEMSTRUCT)
  AfxSig_v_iDEL,      // void (int, LPDELETEITEMSTRUCT)
  AfxSig_b_Wuu,       // BOOL (CWnd*, UINT, UINT)  (WM_SETCURSOR)
  AfxSig_v_uuS,       // void (UINT, UINT, CScrollBar*)  (scroll)
  AfxSig_v_p,         // void (POINT-ish ptr) generic pointer in lParam
  AfxSig_v_bu,        // void (BOOL, UINT)  (WM_SHOWWINDOW)
  AfxSig_v_uWb,       // void (UINT, CWnd*, BOOL)  (WM_ACTIVATE)
  AfxSig_v_ul,        // void (UINT, LPARAM)  (WM_SYSCOMMAND)
  AfxSig_u_p,         // UINT (CPoint)  (WM_NCHITTEST)
  AfxSig_v_Wp,        // void (CWnd*, CPoint)  (WM_CONTEXTMENU)
  AfxSig_b_HELPINFO,  // BOOL (HELPINFO*)
  AfxSig_v_Mub,       // void (CMenu*, UINT, BOOL)  (WM_INITMENUPOPUP)
  AfxSig_v_s,         // void (LPTSTR / LPCTSTR in lParam)
  AfxSig_v_h,         // void (HANDLE in wParam)  (WM_DROPFILES)
  AfxSig_v_W2,        // void (CWnd*) from lParam? (unused)
  AfxSig_v_MINMAX,    // void (MINMAXINFO*)
  AfxSig_i_uWu,       // int (UINT, CListBox*, UINT)  (WM_VKEYTOITEM / WM_CHARTOITEM)
  AfxSig_b_uu,        // BOOL (UINT, UINT) unused
  AfxSig_cmd_v,       // void ()  command / control notification
  AfxSig_cmd_b,       // BOOL ()  reflected control notification (TRUE: handled, stop)
  AfxSig_cmd_range,   // void (UINT id)
  AfxSig_cmd_ui,      // void (CCmdUI*)
  AfxSig_notify,      // void (NMHDR*, LRESULT*)
  AfxSig_notify_b,    // BOOL (NMHDR*, LRESULT*)
  AfxSig_notify_range,  // void (UINT id, NMHDR*, LRESULT*)
  AfxSig_v_v_nc,      // void () (WM_NCDESTROY)
  AfxSig_b_v_q,       // BOOL () (WM_QUERYENDSESSION, WM_QUERYNEWPALETTE)
  AfxSig_v_pos,       // void (WINDOWPOS*)
  AfxSig_v_iii,       // void (UINT, int, int) alias
  AfxSig_b_uul,       // unused
};

// Handler casts, checked by the compiler against the expected signature.
#define CLASSLIB_PMSG(type, fn) (AFX_PMSG)(static_cast<type>(fn))

// Code 0 is what a menu command carries, and it equals BN_CLICKED. A button click on the same id
// therefore matches this row too.
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, (UINT)(id), (UINT)(id), AfxSig_cmd_v, CLASSLIB_PMSG(void (CCmdTarget::*)(void), &ThisClass::memberFxn)},
// A single handler serves a block of ids and learns from its UINT argument which one was meant.
// With ids 100 to 109 the row stores nID 100 and nLastID 109, and command 105 falls inside it.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND, 0, (UINT)(id), (UINT)(idLast), AfxSig_cmd_range, CLASSLIB_PMSG(void (CCmdTarget::*)(UINT), &ThisClass::memberFxn)},
// Uses code 0xFFFFFFFF to tell a request for the state of a command from the command itself. Real
// WM_COMMAND codes are 16 bits wide, at most 0xFFFF, so the two cannot be confused.
#define ON_UPDATE_COMMAND_UI(id, memberFxn) \
  {WM_COMMAND, (UINT)-1, (UINT)(id), (UINT)(id), AfxSig_cmd_ui, CLASSLIB_PMSG(void (CCmdTarget::*)(CCmdUI*), &ThisClass::memberFxn)},
#define ON_CONTROL(wNotifyCode, id, memberFxn) \
  {WM_COMMAND, (UINT)(wNotifyCode), (UINT)(id), (UINT)(id), AfxSig_cmd_v, CLASSLIB_PMSG(void (CCmdTarget::*)(void), &ThisClass::memberFxn)},
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn) \
  {WM_COMMAND, (UINT)(wNotifyCode), (UINT)(id), (UINT)(idLast), AfxSig_cmd_range, CLASSLIB_PMSG(void (CCmdTarget::*)(UINT), &ThisClass::memberFxn)},
// For a control class that handles its own notifications. The message is shifted by the reflection
// base, 0x0111 + 0xBC00 = 0xBD11, so it stays apart from commands the same window receives from
// its children. The ids are 0 because the sender is the control itself.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn) \
  {WM_COMMAND + WM_REFLECT_BASE, (UINT)(wNotifyCode), 0, 0, AfxSig_cmd_v, CLASSLIB_PMSG(void (CCmdTarget::*)(void), &ThisClass::memberFxn)},
// The handler returns a BOOL, so it can decide at run time whether the notification ends here or
// also goes on to the parent. The plain form above has no such say.
#define ON_CONTROL_REFLECT_EX(wNotifyCode, memberFxn) \
  {WM_COMMAND + WM_REFLECT_BASE, (UINT)(wNotifyCode), 0, 0, AfxSig_cmd_b, CLASSLIB_PMSG(BOOL (CCmdTarget::*)(void), &ThisClass::memberFxn)},
// Codes of the common controls are negative, and the cast keeps their bits: NM_CLICK, which is -2,
// is stored as 0xFFFFFFFE. A lookup must compare codes as UINT too. The handler gives its reply
// through the LRESULT pointer.
#define ON_NOTIFY(wNotifyCode, id, memberFxn) \
  {WM_NOTIFY, (UINT)(wNotifyCode), (UINT)(id), (UINT)(id), AfxSig_notify, CLASSLIB_PMSG(void (CCmdTarget::*)(NMHDR*, LRESULT*), &ThisClass::memberFxn)},
#define ON_NOTIFY_RANGE(wNotifyCode, id, idLast, memberFxn) \
  {WM_NOTIFY, (UINT)(wNotifyCode), (UINT)(id), (UINT)(idLast), AfxSig_notify_range, CLASSLIB_PMSG(void (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), &ThisClass::memberFxn)},
#define ON_NOTIFY_REFLECT(wNotifyCode, memberFxn) \
  {WM_NOTIFY + WM_REFLECT_BASE, (UINT)(wNotifyCode), 0, 0, AfxSig_notify, CLASSLIB_PMSG(void (CCmdTarget::*)(NMHDR*, LRESULT*), &ThisClass::memberFxn)},
#define ON_NOTIFY_REFLECT_EX(wNotifyCode, memberFxn) \
  {WM_NOTIFY + WM_REFLECT_BASE, (UINT)(wNotifyCode), 0, 0, AfxSig_notify_b, CLASSLIB_PMSG(BOOL (CCmdTarget::*)(NMHDR*, LRESULT*), &ThisClass::memberFxn)},
// The message number must be a constant known at compile time, such as WM_APP plus an offset. The
// handler gets both parameters raw and its LRESULT is the reply.
#define ON_MESSAGE(message, memberFxn) \
  {(UINT)(message), 0, 0, 0, AfxSig_l_wl, CLASSLIB_PMSG(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), &ThisClass::memberFxn)},
// The number from RegisterWindowMessage is known only at run time, so the row cannot contain it.
// It holds 0xC000, the start of the range for registered messages, and refers to the variable
// instead.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  {0xC000, 0, 0, (UINT)(UINT_PTR)(&nMessageVariable), AfxSig_l_wl, CLASSLIB_PMSG(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), &ThisClass::memberFxn)},

// Takes the handler by its fixed name from ThisClass. A class that adds the row but declares no
// such member gets the one inherited from its base. A member with other parameters fails in the
// static_cast, so a wrong signature is a compile error and not a corrupted call.
#define CLASSLIB_ON_WM(msg, sig, type, fn) {msg, 0, 0, 0, sig, CLASSLIB_PMSG(type, &ThisClass::fn)},

#define ON_WM_CREATE() CLASSLIB_ON_WM(WM_CREATE, AfxSig_i_s, int (CCmdTarget::*)(LPCREATESTRUCT), OnCreate)
#define ON_WM_NCCREATE() CLASSLIB_ON_WM(WM_NCCREATE, AfxSig_b_s, BOOL (CCmdTarget::*)(LPCREATESTRUCT), OnNcCreate)
#define ON_WM_DESTROY() CLASSLIB_ON_WM(WM_DESTROY, AfxSig_v_v, void (CCmdTarget::*)(void), OnDestroy)
#define ON_WM_NCDESTROY() CLASSLIB_ON_WM(WM_NCDESTROY, AfxSig_v_v, void (CCmdTarget::*)(void), OnNcDestroy)
#define ON_WM_CLOSE() CLASSLIB_ON_WM(WM_CLOSE, AfxSig_v_v, void (CCmdTarget::*)(void), OnClose)
#define ON_WM_PAINT() CLASSLIB_ON_WM(WM_PAINT, AfxSig_v_v, void (CCmdTarget::*)(void), OnPaint)
#define ON_WM_ERASEBKGND() CLASSLIB_ON_WM(WM_ERASEBKGND, AfxSig_b_D, BOOL (CCmdTarget::*)(CDC*), OnEraseBkgnd)
// Every timer of the window arrives here, told apart by the id given to SetTimer. Windows produces
// timer messages only when the queue holds nothing else, so ticks can be late and can merge.
#define ON_WM_TIMER() CLASSLIB_ON_WM(WM_TIMER, AfxSig_v_u, void (CCmdTarget::*)(UINT), OnTimer)
#define ON_WM_SIZE() CLASSLIB_ON_WM(WM_SIZE, AfxSig_v_uii, void (CCmdTarget::*)(UINT, int, int), OnSize)
#define ON_WM_MOVE() CLASSLIB_ON_WM(WM_MOVE, AfxSig_v_ii, void (CCmdTarget::*)(int, int), OnMove)
#define ON_WM_LBUTTONDOWN() CLASSLIB_ON_WM(WM_LBUTTONDOWN, AfxSig_v_up, void (CCmdTarget::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP() CLASSLIB_ON_WM(WM_LBUTTONUP, AfxSig_v_up, void (CCmdTarget::*)(UINT, CPoint), OnLButtonUp)
// Arrives only if the window class was registered with CS_DBLCLKS. It takes the place of the
// second button-down message, so the first click has already been handled as a single click.
#define ON_WM_LBUTTONDBLCLK() CLASSLIB_ON_WM(WM_LBUTTONDBLCLK, AfxSig_v_up, void (CCmdTarget::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() CLASSLIB_ON_WM(WM_RBUTTONDOWN, AfxSig_v_up, void (CCmdTarget::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP() CLASSLIB_ON_WM(WM_RBUTTONUP, AfxSig_v_up, void (CCmdTarget::*)(UINT, CPoint), OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() CLASSLIB_ON_WM(WM_RBUTTONDBLCLK, AfxSig_v_up, void (CCmdTarget::*)(UINT, CPoint), OnRButtonDblClk)
#define ON_WM_MOUSEMOVE() CLASSLIB_ON_WM(WM_MOUSEMOVE, AfxSig_v_up, void (CCmdTarget::*)(UINT, CPoint), OnMouseMove)
#define ON_WM_KEYDOWN() CLASSLIB_ON_WM(WM_KEYDOWN, AfxSig_v_uuu, void (CCmdTarget::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() CLASSLIB_ON_WM(WM_KEYUP, AfxSig_v_uuu, void (CCmdTarget::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_CHAR() CLASSLIB_ON_WM(WM_CHAR, AfxSig_v_uuu, void (CCmdTarget::*)(UINT, UINT, UINT), OnChar)
#define ON_WM_SETFOCUS() CLASSLIB_ON_WM(WM_SETFOCUS, AfxSig_v_W, void (CCmdTarget::*)(CWnd*), OnSetFocus)
#define ON_WM_KILLFOCUS() CLASSLIB_ON_WM(WM_KILLFOCUS, AfxSig_v_W, void (CCmdTarget::*)(CWnd*), OnKillFocus)
// Stands for the whole family of Win32 colour messages, one per kind of control. The handler's
// last argument tells the kind, and the brush it returns must stay alive after the handler ends
// because Windows paints with it later.
#define ON_WM_CTLCOLOR() CLASSLIB_ON_WM(WM_CTLCOLOR, AfxSig_h_DWu, HBRUSH (CCmdTarget::*)(CDC*, CWnd*, UINT), OnCtlColor)
// The handler is named CtlColor, without the On prefix of its neighbours, and lacks the CWnd*
// argument since the control is the object itself.
#define ON_WM_CTLCOLOR_REFLECT() \
  {WM_CTLCOLOR + WM_REFLECT_BASE, 0, 0, 0, AfxSig_h_Du, CLASSLIB_PMSG(HBRUSH (CCmdTarget::*)(CDC*, UINT), &ThisClass::CtlColor)},
#define ON_WM_DRAWITEM() CLASSLIB_ON_WM(WM_DRAWITEM, AfxSig_v_iDRAW, void (CCmdTarget::*)(int, LPDRAWITEMSTRUCT), OnDrawItem)
#define ON_WM_MEASUREITEM() CLASSLIB_ON_WM(WM_MEASUREITEM, AfxSig_v_iMEAS, void (CCmdTarget::*)(int, LPMEASUREITEMSTRUCT), OnMeasureItem)
#define ON_WM_COMPAREITEM() CLASSLIB_ON_WM(WM_COMPAREITEM, AfxSig_i_iCOMP, int (CCmdTarget::*)(int, LPCOMPAREITEMSTRUCT), OnCompareItem)
#define ON_WM_DELETEITEM() CLASSLIB_ON_WM(WM_DELETEITEM, AfxSig_v_iDEL, void (CCmdTarget::*)(int, LPDELETEITEMSTRUCT), OnDeleteItem)
#define ON_WM_SYSCOLORCHANGE() CLASSLIB_ON_WM(WM_SYSCOLORCHANGE, AfxSig_v_v, void (CCmdTarget::*)(void), OnSysColorChange)
#define ON_WM_SETCURSOR() CLASSLIB_ON_WM(WM_SETCURSOR, AfxSig_b_Wuu, BOOL (CCmdTarget::*)(CWnd*, UINT, UINT), OnSetCursor)
// Scroll bars that are controls and those in the window's frame use the same message; the
// CScrollBar* argument tells them apart. It is taken as UINT code, UINT position and then the bar.
#define ON_WM_HSCROLL() CLASSLIB_ON_WM(WM_HSCROLL, AfxSig_v_uuS, void (CCmdTarget::*)(UINT, UINT, CScrollBar*), OnHScroll)
#define ON_WM_VSCROLL() CLASSLIB_ON_WM(WM_VSCROLL, AfxSig_v_uuS, void (CCmdTarget::*)(UINT, UINT, CScrollBar*), OnVScroll)
#define ON_WM_GETMINMAXINFO() CLASSLIB_ON_WM(WM_GETMINMAXINFO, AfxSig_v_MINMAX, void (CCmdTarget::*)(MINMAXINFO*), OnGetMinMaxInfo)
#define ON_WM_SHOWWINDOW() CLASSLIB_ON_WM(WM_SHOWWINDOW, AfxSig_v_bu, void (CCmdTarget::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_ACTIVATE() CLASSLIB_ON_WM(WM_ACTIVATE, AfxSig_v_uWb, void (CCmdTarget::*)(UINT, CWnd*, BOOL), OnActivate)
#define ON_WM_QUERYDRAGICON() CLASSLIB_ON_WM(WM_QUERYDRAGICON, AfxSig_h_v, HCURSOR (CCmdTarget::*)(void), OnQueryDragIcon)
#define ON_WM_SYSCOMMAND() CLASSLIB_ON_WM(WM_SYSCOMMAND, AfxSig_v_ul, void (CCmdTarget::*)(UINT, LPARAM), OnSysCommand)
// Unlike the client mouse messages, the point is in screen coordinates; convert it with
// ScreenToClient before comparing it with a client rectangle.
#define ON_WM_NCHITTEST() CLASSLIB_ON_WM(WM_NCHITTEST, AfxSig_u_p, UINT (CCmdTarget::*)(CPoint), OnNcHitTest)
#define ON_WM_GETDLGCODE() CLASSLIB_ON_WM(WM_GETDLGCODE, AfxSig_u_v, UINT (CCmdTarget::*)(void), OnGetDlgCode)
#define ON_WM_ENABLE() CLASSLIB_ON_WM(WM_ENABLE, AfxSig_v_b, void (CCmdTarget::*)(BOOL), OnEnable)
#define ON_WM_CONTEXTMENU() CLASSLIB_ON_WM(WM_CONTEXTMENU, AfxSig_v_Wp, void (CCmdTarget::*)(CWnd*, CPoint), OnContextMenu)
#define ON_WM_HELPINFO() CLASSLIB_ON_WM(WM_HELP, AfxSig_b_HELPINFO, BOOL (CCmdTarget::*)(HELPINFO*), OnHelpInfo)
#define ON_WM_INITMENUPOPUP() CLASSLIB_ON_WM(WM_INITMENUPOPUP, AfxSig_v_Mub, void (CCmdTarget::*)(CMenu*, UINT, BOOL), OnInitMenuPopup)
#define ON_WM_QUERYNEWPALETTE() CLASSLIB_ON_WM(WM_QUERYNEWPALETTE, AfxSig_b_v, BOOL (CCmdTarget::*)(void), OnQueryNewPalette)
#define ON_WM_PALETTECHANGED() CLASSLIB_ON_WM(WM_PALETTECHANGED, AfxSig_v_W, void (CCmdTarget::*)(CWnd*), OnPaletteChanged)
#define ON_WM_DROPFILES() CLASSLIB_ON_WM(WM_DROPFILES, AfxSig_v_h, void (CCmdTarget::*)(HDROP), OnDropFiles)
#define ON_WM_WININICHANGE() CLASSLIB_ON_WM(WM_WININICHANGE, AfxSig_v_s, void (CCmdTarget::*)(LPCTSTR), OnWinIniChange)
#define ON_WM_VKEYTOITEM() CLASSLIB_ON_WM(WM_VKEYTOITEM, AfxSig_i_uWu, int (CCmdTarget::*)(UINT, CListBox*, UINT), OnVKeyToItem)
#define ON_WM_CHARTOITEM() CLASSLIB_ON_WM(WM_CHARTOITEM, AfxSig_i_uWu, int (CCmdTarget::*)(UINT, CListBox*, UINT), OnCharToItem)
#define ON_WM_WINDOWPOSCHANGED() CLASSLIB_ON_WM(WM_WINDOWPOSCHANGED, AfxSig_v_pos, void (CCmdTarget::*)(WINDOWPOS*), OnWindowPosChanged)
#define ON_WM_WINDOWPOSCHANGING() CLASSLIB_ON_WM(WM_WINDOWPOSCHANGING, AfxSig_v_pos, void (CCmdTarget::*)(WINDOWPOS*), OnWindowPosChanging)
// Shares its signature value with ON_WM_QUERYNEWPALETTE, as both handlers are BOOL (). Returning
// FALSE asks Windows not to end the session.
#define ON_WM_QUERYENDSESSION() CLASSLIB_ON_WM(WM_QUERYENDSESSION, AfxSig_b_v, BOOL (CCmdTarget::*)(void), OnQueryEndSession)
#define ON_WM_ENDSESSION() CLASSLIB_ON_WM(WM_ENDSESSION, AfxSig_v_b, void (CCmdTarget::*)(BOOL), OnEndSession)

// BN_CLICKED is 0, so this row is identical to that of ON_COMMAND: id 7 gives WM_COMMAND, code 0,
// and the range 7 to 7 in both cases. Use one or the other for a button, not both.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
// EN_CHANGE comes after the edit control has redrawn the new text, EN_UPDATE just before. Both are
// also sent when a program changes the text of a single-line control with SetWindowText, so a
// handler that sets text can call itself again.
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
#define ON_EN_VSCROLL(id, memberFxn) ON_CONTROL(EN_VSCROLL, id, memberFxn)
#define ON_EN_HSCROLL(id, memberFxn) ON_CONTROL(EN_HSCROLL, id, memberFxn)
// A list box sends its notifications only if it has the LBS_NOTIFY style. Selecting through
// LB_SETCURSEL sends none, so code that changes the selection has to call the handler's work
// itself.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
#define ON_LBN_SELCANCEL(id, memberFxn) ON_CONTROL(LBN_SELCANCEL, id, memberFxn)
// At this moment the edit field of a combo box may still show the old text. Read the new choice
// with GetCurSel and GetLBText instead of GetWindowText.
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
// Static controls stay silent unless they have the SS_NOTIFY style.
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)

#ifndef WM_CTLCOLOR
// Win32 replaced this single message with one for each kind of control, so its headers may not
// define the number. The macros above may mention it earlier in the file, because a macro body is
// looked up only where it is used.
#define WM_CTLCOLOR 0x0019
#endif

// ---------------------------------------------------------------------------
// Command targets, threads and the application.
class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() {}
  virtual ~CCmdTarget() {}

  // Runs the command/notification handler for nID and nCode, if any.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

 protected:
  // Searches a single table: a row has no link to a base map, so following pBaseMap is up to the
  // caller. Message, code and id together select the row.
  static const AFX_MSGMAP_ENTRY* PASCAL FindEntry(const AFX_MSGMAP_ENTRY* lpEntry, UINT nMsg, UINT nCode, UINT nID);
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};


// The object an ON_UPDATE_COMMAND_UI handler receives. The handler states the command's condition
// through the virtual functions, so a derived class can apply the same calls to something other
// than a menu item.
class CCmdUI {
 public:
  UINT m_nID;
  UINT m_nIndex;
  CMenu* m_pMenu;
  CWnd* m_pOther;
  CCmdUI() : m_nID(0), m_nIndex(0), m_pMenu(NULL), m_pOther(NULL) {}
  virtual ~CCmdUI() {}
  virtual void Enable(BOOL bOn = TRUE);
  virtual void SetCheck(int nCheck = 1);
  virtual void SetText(LPCTSTR lpszText);
};

class CWaitCursor {
 public:
  // Meant as a local variable: construction and destruction bracket the slow work, so every way
  // out of the block, including an exception, runs the destructor.
  CWaitCursor();
  ~CWaitCursor();
  void Restore();

 private:
  HCURSOR m_hOld;
};

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread();
  virtual ~CWinThread();

  CWnd* m_pMainWnd;
  CWnd* m_pActiveWnd;
  BOOL m_bAutoDelete;
  HANDLE m_hThread;
  DWORD m_nThreadID;
  // The message storage belongs to the thread object, not to a local variable of the loop, so it
  // can be used by separate virtual functions such as PumpMessage and Run.
  MSG m_msgCur;

  operator HANDLE() const { return this == NULL ? NULL : m_hThread; }
  // The main window: this module's own, else the one the thread's host
  // module published (an extension library reaches its host's window).
  virtual CWnd* GetMainWnd();

  // The functions from here to ProcessMessageFilter are virtual, so a derived thread can replace
  // single steps of its life, such as start, loop, idle work and exit, and leave the others as
  // they are.
  virtual BOOL InitInstance();
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual BOOL PumpMessage();
  virtual BOOL OnIdle(LONG lCount);
  virtual BOOL IsIdleMessage(MSG* pMsg);
  virtual int ExitInstance();
  virtual LRESULT ProcessWndProcException(CException* e, const MSG* pMsg);
  virtual BOOL ProcessMessageFilter(int code, LPMSG lpMsg);

  // The thread must already have a message queue, or the call fails. Such a message carries no
  // window, so DispatchMessage drops it and it has to be caught in the loop, for example in
  // PreTranslateMessage.
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageA(m_nThreadID, message, wParam, lParam);
  }
  // Suspensions are counted and the previous count is returned, with 0xFFFFFFFF for failure. Each
  // call needs its own ResumeThread before the thread runs again.
  DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
  DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
  int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
  BOOL SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }

 protected:
  POINT m_ptCursorLast;
  UINT m_nMsgLast;
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(LPCTSTR lpszAppName = NULL);
  virtual ~CWinApp();

  // This and the other name fields are bare pointers, not copies. A text assigned to them must
  // stay valid as long as the application may read it, so a local CString is not a fit source.
  LPCTSTR m_pszAppName;
  HINSTANCE m_hInstance;
  HINSTANCE m_hPrevInstance;
  LPTSTR m_lpCmdLine;
  int m_nCmdShow;
  LPCTSTR m_pszExeName;
  LPCTSTR m_pszHelpFilePath;
  LPCTSTR m_pszProfileName;  // an INI file, or the subkey under m_pszRegistryKey
  LPCTSTR m_pszRegistryKey;

  HCURSOR LoadCursor(LPCTSTR lpszResourceName) const;
  HCURSOR LoadCursor(UINT nIDResource) const { return LoadCursor(MAKEINTRESOURCE(nIDResource)); }
  // The NULL instance selects the cursors built into Windows, such as IDC_WAIT. They are shared
  // and must not be destroyed by the caller; LoadStandardIcon works alike.
  HCURSOR LoadStandardCursor(LPCTSTR lpszCursorName) const { return ::LoadCursorA(NULL, lpszCursorName); }
  HICON LoadIcon(LPCTSTR lpszResourceName) const;
  HICON LoadIcon(UINT nIDResource) const { return LoadIcon(MAKEINTRESOURCE(nIDResource)); }
  HICON LoadStandardIcon(LPCTSTR lpszIconName) const { return ::LoadIconA(NULL, lpszIconName); }

  UINT GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault);
  BOOL WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue);
  CString GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszDefault = NULL);
  BOOL WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue);
  void SetRegistryKey(LPCTSTR lpszRegistryKey);
  void SetRegistryKey(UINT nIDRegistryKey);
  HKEY GetAppRegistryKey();
  HKEY GetSectionKey(LPCTSTR lpszSection);

  virtual BOOL InitApplication();
  // Overrides the thread's version, as do ExitInstance, Run and OnIdle. A program's own
  // application class overrides these again, so it should decide in each whether the inherited
  // work is still needed.
  virtual BOOL InitInstance();
  virtual int ExitInstance();
  virtual int Run();
  virtual BOOL OnIdle(LONG lCount);
  virtual int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt);
  virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);

  // This function and the next two do nothing. They let a program that calls them compile and run
  // unchanged.
  void Enable3dControls() {}
  void Enable3dControlsStatic() {}
  void LoadStdProfileSettings(UINT = 4) {}

 protected:
  CString* m_pstrOwnedProfile;  // keeps the default profile name alive
};

// The string a program's name is taken from when its CWinApp got none.
#define AFX_IDS_APP_TITLE 0xE000

// The application and thread of this module (NULL in a library without one).
CWinApp* AFXAPI AfxGetApp();
// The pointer belongs to the module that asks. In code shared between modules, do not assume that
// a library and its host get the same object.
CWinThread* AFXAPI AfxGetThread();
CWnd* AFXAPI AfxGetMainWnd();
LPCTSTR AFXAPI AfxGetAppName();
int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// Takes the id of a string resource instead of a text. A literal 0 fits neither overload better
// than the other, so write a cast when the first argument is a constant zero.
int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);
// The start-up of an executable built on the layer: its WinMain calls this.
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
// The closing counterpart of AfxWinInit.
void AFXAPI AfxWinTerm();
// A library that keeps a CWinApp of its own calls these from DllMain (or
// its entry) on attach and detach: InitInstance / ExitInstance of that app.
BOOL AFXAPI AfxDllInit(HINSTANCE hInstance);
// The counterpart of AfxDllInit, to be called on detach so that the library's application object
// gets its ExitInstance.
void AFXAPI AfxDllTerm();
LPCTSTR AFXAPI AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = 0, HBRUSH hbrBackground = 0, HICON hIcon = 0);
BOOL AFXAPI AfxInitCommonControls();
// Runs the layer's pre-translation of a message for a window of any module on
// the layer (the window's own module handles it). TRUE: it was handled.
BOOL AFXAPI AfxPreTranslateMessage(MSG* pMsg);
// Frees this thread's temporary CWnd/CDC/GDI/menu objects.
void AFXAPI AfxDeleteTempMaps();
// What this thread is dispatching now (valid inside a handler).
const MSG* AFXAPI AfxGetCurrentMessage();

// Extension modules. Every module finds its own resources anyway; these
// add further modules to this module's resource search
// (AfxFindResourceHandle, CString::LoadString and dialog templates search
// the resource handle, then the module, then these).
struct AFX_EXTENSION_MODULE {
  // This structure is passed by reference to AfxInitExtensionModule and AfxTermExtensionModule, so
  // it must be the same lasting object in both calls, usually a static one in the library.
  BOOL bInitialized;
  HMODULE hModule;
  HMODULE hResource;
};
BOOL AFXAPI AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule);
void AFXAPI AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll = FALSE);

class CDynLinkLibrary : public CCmdTarget {
  DECLARE_DYNAMIC(CDynLinkLibrary)
 public:
  // Explicit, so a state structure is not turned into a library object by accident. The second
  // constructor takes the module and resource handles directly, for resources that sit in a
  // different module from the code.
  explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem = FALSE);
  CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource);
  virtual ~CDynLinkLibrary();
  HMODULE m_hModule;
  HMODULE m_hResource;
  BOOL m_bSystem;
};

// A window message every module on the layer understands: wParam 0, lParam a
// MSG*; the window's module runs its PreTranslateMessage chain.
#define CLASSLIB_PRETRANSLATE_MESSAGE_NAME "Classlib.PreTranslateMessage"

// ---------------------------------------------------------------------------
// Windows.
class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  // The wrapped window, NULL before creation or attachment. The inline functions below pass it to
  // Win32 unchecked, so they are useful only while a window exists; GetSafeHwnd is the form for
  // reading the handle itself.
  HWND m_hWnd;
  operator HWND() const { return this == NULL ? NULL : m_hWnd; }
  HWND GetSafeHwnd() const { return this == NULL ? NULL : m_hWnd; }
  // Compares window handles. A temporary wrapper and the permanent object of the same window have
  // different addresses but are equal here, so compare objects and not CWnd pointers. Two objects
  // without a window are equal too.
  BOOL operator==(const CWnd& wnd) const { return wnd.m_hWnd == m_hWnd; }
  BOOL operator!=(const CWnd& wnd) const { return wnd.m_hWnd != m_hWnd; }

  // SetWindowPos takes its insert-after argument as a CWnd*, so the special positions of Win32
  // need objects of their own. Pass the address, for example &CWnd::wndTopMost.
  static const CWnd wndTop;
  static const CWnd wndBottom;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;

  CWnd();
  virtual ~CWnd();

  // Permanent object for hWnd, else a temporary one (freed at idle).
  static CWnd* PASCAL FromHandle(HWND hWnd);
  // Unlike FromHandle, this creates no temporary object, so the result can tell whether a lasting
  // C++ object exists for the window.
  static CWnd* PASCAL FromHandlePermanent(HWND hWnd);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HWND hWndNew);
  // Separates the object from its window and returns the handle, leaving the window itself in
  // existence. Attach is the opposite step.
  HWND Detach();
  // For a window that already exists, such as a control made by a dialog template: messages then
  // reach this object first, and m_pfnSuper keeps the earlier procedure. Pair it with
  // UnsubclassWindow if the object dies before the window.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  HWND UnsubclassWindow();

  // The control classes below declare their own Create with other parameters, which hides this one
  // by name. They reach it by the qualified call CWnd::Create.
  virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                      CWnd* pParentWnd, UINT nID, void* pContext = NULL);
  // The menu argument has two meanings, as in Win32: a menu handle for a top-level window and the
  // child's id cast to HMENU for a child window. The overload below takes the parent as a CWnd*
  // and the id as a number.
  BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = NULL);
  BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, LPVOID lpParam = NULL);
  virtual BOOL DestroyWindow();

  // The structure is passed by reference, so an override can change style, class or size before
  // the window is made. FALSE gives up the creation.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual void PostNcDestroy();
  virtual void PreSubclassWindow();
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
  virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // Lets a child control answer a message its parent received on its behalf. The control classes
  // below override it. The BOOL tells whether the message was handled, and the reply travels
  // separately through pResult.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The same split between handled or not, in the return value, and the reply, in pResult. An
  // override of WindowProc sees each message before this lookup, whereas DefWindowProc is the
  // place for what no handler took.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Returns the address of a procedure pointer and not the pointer itself, so the caller can store
  // a new previous procedure in it.
  virtual WNDPROC* GetSuperWndProcAddr();
  virtual BOOL ContinueModal();
  // The counterpart of RunModalLoop: nResult is the value the loop is to end with.
  virtual void EndModalLoop(int nResult);
  virtual void CalcWindowRect(LPRECT lpClientRect, UINT nAdjustType = 0);

  // Sends the message being handled to the window's previous procedure.
  LRESULT Default();
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  static BOOL PASCAL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = NULL);
  BOOL SendChildNotifyLastMsg(LRESULT* pResult = NULL);

  // ----- thin wrappers
  DWORD GetStyle() const { return (DWORD)::GetWindowLongA(m_hWnd, GWL_STYLE); }
  DWORD GetExStyle() const { return (DWORD)::GetWindowLongA(m_hWnd, GWL_EXSTYLE); }
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  // Returns the previous id. The slot holds an id only for child windows; a top-level window has a
  // menu there, which SetMenu changes.
  int SetDlgCtrlID(int nID) { return (int)::SetWindowLongA(m_hWnd, GWL_ID, nID); }
  // For a top-level popup Win32 GetParent returns the owner, not a parent, so the result is not
  // necessarily a window that contains this one. The wrapper may be temporary and should not be
  // stored.
  CWnd* GetParent() const { return CWnd::FromHandle(::GetParent(m_hWnd)); }
  CWnd* SetParent(CWnd* pWndNewParent) { return CWnd::FromHandle(::SetParent(m_hWnd, pWndNewParent->GetSafeHwnd())); }
  CWnd* GetOwner() const { return CWnd::FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
  CWnd* GetTopLevelParent() const;
  CWnd* GetParentOwner() const;
  CWnd* GetWindow(UINT nCmd) const { return CWnd::FromHandle(::GetWindow(m_hWnd, nCmd)); }
  CWnd* GetNextWindow(UINT nFlag = GW_HWNDNEXT) const { return CWnd::FromHandle(::GetWindow(m_hWnd, nFlag)); }
  CWnd* GetTopWindow() const { return CWnd::FromHandle(::GetTopWindow(m_hWnd)); }
  CWnd* GetLastActivePopup() const { return CWnd::FromHandle(::GetLastActivePopup(m_hWnd)); }
  CMenu* GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
  BOOL SetMenu(CMenu* pMenu) { return ::SetMenu(m_hWnd, pMenu->GetSafeHmenu()); }
  void DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
  // With bRevert TRUE the window's own copy of the system menu is thrown away and there is no menu
  // to return. With FALSE you get a copy that may be modified.
  CMenu* GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }

  // Returns when the receiver has handled the message, even in another thread, so pointers to
  // local variables are fine within the process. PostMessage returns at once; anything its lParam
  // points to must still exist when the message is taken from the queue.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageA(m_hWnd, message, wParam, lParam); }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessageA(m_hWnd, message, wParam, lParam); }
  BOOL SendNotifyMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::SendNotifyMessageA(m_hWnd, message, wParam, lParam); }
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE, BOOL bOnlyPerm = FALSE);

  void SetWindowText(LPCTSTR lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }
  // The count includes the terminator, and longer text is cut off. GetWindowTextLength leaves the
  // terminator out, so a buffer needs that length plus one.
  int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const { return ::GetWindowTextA(m_hWnd, lpszStringBuf, nMaxCount); }
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  // The window does not copy the font, it just remembers the handle. The CFont must therefore live
  // as long as the window uses it; a local CFont would be deleted at the end of its block.
  void SetFont(CFont* pFont, BOOL bRedraw = TRUE) { ::SendMessageA(m_hWnd, WM_SETFONT, (WPARAM)pFont->GetSafeHandle(), bRedraw); }
  CFont* GetFont() const { return CFont::FromHandle((HFONT)::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)); }
  // Returns the icon that was set before, which the caller may have to destroy. The window does
  // not take ownership of the new one.
  HICON SetIcon(HICON hIcon, BOOL bBigIcon) { return (HICON)::SendMessageA(m_hWnd, WM_SETICON, bBigIcon, (LPARAM)hIcon); }
  HICON GetIcon(BOOL bBigIcon) const { return (HICON)::SendMessageA(m_hWnd, WM_GETICON, bBigIcon, 0); }

  // TRUE requires that all parent windows are visible as well. To know whether this window alone
  // has been shown, test WS_VISIBLE in GetStyle.
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  // The result tells about the past: nonzero means the window was disabled before the call.
  // ShowWindow likewise returns whether the window was visible before.
  BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
  BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  BOOL IsChild(const CWnd* pWnd) const { return ::IsChild(m_hWnd, pWnd->GetSafeHwnd()); }
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) { ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint); }
  // Turns edges into a position and a size: (10,20,110,70) becomes x 10, y 20, width 100 and
  // height 50. A child window expects coordinates of its parent's client area, while GetWindowRect
  // delivers screen coordinates, so convert in between.
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) {
    ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
  }
  // The flags decide which arguments count: with SWP_NOZORDER the first is ignored, with
  // SWP_NOMOVE x and y, and with SWP_NOSIZE cx and cy.
  BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter->GetSafeHwnd(), x, y, cx, cy, nFlags);
  }
  void GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
  // Left and top are 0 in the result, so right and bottom are the size of the client area.
  // GetWindowRect gives the whole window including its frame, in screen coordinates.
  void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
  void ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
  void ClientToScreen(LPRECT lpRect) const;
  void ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
  void ScreenToClient(LPRECT lpRect) const;
  void MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const { ::MapWindowPoints(m_hWnd, pwndTo->GetSafeHwnd(), lpPoint, nCount); }
  // Treats the rectangle as two points, its top-left and bottom-right corners, which is why the
  // count is 2.
  void MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const { ::MapWindowPoints(m_hWnd, pwndTo->GetSafeHwnd(), (LPPOINT)lpRect, 2); }
  void CenterWindow(CWnd* pAlternateOwner = NULL);
  // Win32 wants the length field of the structure set to its size beforehand. The call passes the
  // pointer on as it is, so the caller must fill that field.
  BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const { return ::GetWindowPlacement(m_hWnd, lpwndpl); }
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl) { return ::SetWindowPlacement(m_hWnd, lpwndpl); }
  void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
  // Windows restricts which process may take the foreground, so this can return FALSE and just
  // flash the taskbar button.
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  static CWnd* PASCAL GetForegroundWindow() { return CWnd::FromHandle(::GetForegroundWindow()); }
  static CWnd* PASCAL GetActiveWindow() { return CWnd::FromHandle(::GetActiveWindow()); }
  CWnd* SetActiveWindow() { return CWnd::FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* PASCAL GetFocus() { return CWnd::FromHandle(::GetFocus()); }
  // Returns the window that had the focus before, possibly as a temporary wrapper. SetActiveWindow
  // and SetCapture return the earlier window in the same way.
  CWnd* SetFocus() { return CWnd::FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* PASCAL GetDesktopWindow() { return CWnd::FromHandle(::GetDesktopWindow()); }
  static CWnd* PASCAL FindWindow(LPCTSTR lpszClassName, LPCTSTR lpszWindowName) {
    return CWnd::FromHandle(::FindWindowA(lpszClassName, lpszWindowName));
  }
  static CWnd* PASCAL GetCapture() { return CWnd::FromHandle(::GetCapture()); }
  // Mouse messages go to this window until ::ReleaseCapture is called or another window takes the
  // capture. Release it on button-up, or other windows of the thread stay cut off from the mouse.
  CWnd* SetCapture() { return CWnd::FromHandle(::SetCapture(m_hWnd)); }

  // Only marks the area as needing paint; several calls merge into one WM_PAINT, which comes when
  // the queue is otherwise empty. Call UpdateWindow afterwards when the result has to show at
  // once.
  void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, NULL, bErase); }
  void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
  void ValidateRect(LPCRECT lpRect) { ::ValidateRect(m_hWnd, lpRect); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(LPCRECT lpRectUpdate = NULL, CRgn* prgnUpdate = NULL, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, lpRectUpdate, (HRGN)prgnUpdate->GetSafeHandle(), flags);
  }
  // Turning drawing off avoids flicker while many items are added. Turning it on again does not
  // repaint by itself what was missed, so follow it with Invalidate.
  void SetRedraw(BOOL bRedraw = TRUE) { ::SendMessageA(m_hWnd, WM_SETREDRAW, bRedraw, 0); }
  // Every GetDC or GetWindowDC needs a matching ReleaseDC on the same window. The CDC may be a
  // temporary wrapper, so finish with it inside the handler.
  CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
  CDC* GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
  int ReleaseDC(CDC* pDC) { return ::ReleaseDC(m_hWnd, pDC->GetSafeHdc()); }
  // For use inside WM_PAINT only. It marks the area as painted, so a paint handler that skips it
  // receives WM_PAINT again and again. EndPaint needs the same structure.
  HDC BeginPaint(LPPAINTSTRUCT lpPaint) { return ::BeginPaint(m_hWnd, lpPaint); }
  void EndPaint(LPPAINTSTRUCT lpPaint) { ::EndPaint(m_hWnd, lpPaint); }

  // With no callback the ticks arrive as WM_TIMER in this window. The interval is in milliseconds,
  // and setting a timer with an id already in use restarts that one. Zero means failure.
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void(CALLBACK* lpfnTimer)(HWND, UINT, UINT_PTR, DWORD) = NULL) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
  }
  BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

  // Returns the lasting C++ object if the control has one, else a temporary wrapper that is good
  // for the current handler. The overload below stores just the raw handle and creates no wrapper.
  CWnd* GetDlgItem(int nID) const { return CWnd::FromHandle(::GetDlgItem(m_hWnd, nID)); }
  void GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
  // A failed conversion returns 0, which is also a valid number. Pass lpTrans when the difference
  // matters. The value has to be cast to int to read a negative one.
  UINT GetDlgItemInt(int nID, BOOL* lpTrans = NULL, BOOL bSigned = TRUE) const { return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned); }
  void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE) { ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned); }
  int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const { return ::GetDlgItemTextA(m_hWnd, nID, lpStr, nMaxCount); }
  int GetDlgItemText(int nID, CString& rString) const;
  void SetDlgItemText(int nID, LPCTSTR lpszString) { ::SetDlgItemTextA(m_hWnd, nID, lpszString); }
  void CheckDlgButton(int nIDButton, UINT nCheck) { ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
  // Checks one button and clears all others whose ids lie in the range, so the ids of a radio
  // group must be consecutive and free of unrelated buttons.
  void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    ::CheckRadioButton(m_hWnd, nIDFirstButton, nIDLastButton, nIDCheckButton);
  }
  UINT IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }
  int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton);
  LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendDlgItemMessageA(m_hWnd, nID, message, wParam, lParam);
  }
  CWnd* GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const {
    return CWnd::FromHandle(::GetNextDlgGroupItem(m_hWnd, pWndCtl->GetSafeHwnd(), bPrevious));
  }
  CWnd* GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const {
    return CWnd::FromHandle(::GetNextDlgTabItem(m_hWnd, pWndCtl->GetSafeHwnd(), bPrevious));
  }
  CWnd* GetDescendantWindow(int nID, BOOL bOnlyPerm = FALSE) const;
  // Carries out the exchange described in DoDataExchange. TRUE moves control contents into members
  // and validates them, FALSE fills the controls from the members; check the result before using
  // members after a TRUE call.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  // Override this with one DDX call for each control and its DDV checks right behind it. The same
  // list serves both directions, because the CDataExchange object carries the direction.
  virtual void DoDataExchange(CDataExchange* pDX);

  int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = NULL, UINT nType = MB_OK);
  BOOL ShowScrollBar(UINT nBar, BOOL bShow = TRUE) { return ::ShowScrollBar(m_hWnd, nBar, bShow); }
  int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, nBar, nPos, bRedraw); }
  // Returns the full position, whereas the position in a scroll message has 16 bits. Use this or
  // ::GetScrollInfo for ranges above 65535.
  int GetScrollPos(int nBar) const { return ::GetScrollPos(m_hWnd, nBar); }
  void SetScrollRange(int nBar, int nMinPos, int nMaxPos, BOOL bRedraw = TRUE) { ::SetScrollRange(m_hWnd, nBar, nMinPos, nMaxPos, bRedraw); }
  void ScrollWindow(int xAmount, int yAmount, LPCRECT lpRect = NULL, LPCRECT lpClipRect = NULL) {
    ::ScrollWindow(m_hWnd, xAmount, yAmount, lpRect, lpClipRect);
  }
  void DragAcceptFiles(BOOL bAccept = TRUE) { ::DragAcceptFiles(m_hWnd, bAccept); }
  BOOL FlashWindow(BOOL bInvert) { return ::FlashWindow(m_hWnd, bInvert); }
  // One window at a time can hold the clipboard, so check the result. Close it with
  // ::CloseClipboard as soon as the work is done, since other programs are kept out until then.
  BOOL OpenClipboard() { return ::OpenClipboard(m_hWnd); }

  // ----- handlers with their defaults (each passes the message on)
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  // None of these handlers is virtual. A derived class declares a member of the same name and
  // needs the matching ON_WM_ row in its message map, or it is not called. Call the base version
  // explicitly to keep the default behaviour. FALSE from this one stops the creation of the
  // window.
  afx_msg BOOL OnNcCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnDestroy();
  afx_msg void OnNcDestroy();
  afx_msg void OnClose();
  afx_msg void OnPaint();
  // TRUE tells Windows that the background has been drawn, so nothing is erased. Return it without
  // painting only when OnPaint covers the whole client area.
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnTimer(UINT nIDEvent);
  // cx and cy are the client area's new size, both 0 when the window is minimised. The message can
  // arrive during creation, before child controls exist, so check for them before moving them.
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnRButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  // nChar is a virtual key code, while in OnChar it is a translated character. nRepCnt is the low
  // word of lParam and nFlags the high word, with the scan code and the previous key state.
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
  afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
  afx_msg int OnCompareItem(int nIDCtl, LPCOMPAREITEMSTRUCT lpCompareItemStruct);
  afx_msg void OnDeleteItem(int nIDCtl, LPDELETEITEMSTRUCT lpDeleteItemStruct);
  afx_msg void OnSysColorChange();
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  // nPos is meaningful only for the thumb codes SB_THUMBPOSITION and SB_THUMBTRACK. For line and
  // page codes compute the new position yourself, then set it with SetScrollPos, as Windows does
  // not move the thumb on its own.
  afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
  afx_msg HCURSOR OnQueryDragIcon();
  // Windows uses the lowest four bits of nID internally, so compare nID & 0xFFF0 with the SC_
  // constants. 0xF012 masked this way is 0xF010, which is SC_MOVE.
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg UINT OnNcHitTest(CPoint point);
  afx_msg UINT OnGetDlgCode();
  afx_msg void OnEnable(BOOL bEnable);
  // The position is in screen coordinates, ready for TrackPopupMenu. A menu opened from the
  // keyboard reports (-1,-1), so a handler has to choose a place itself in that case.
  afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos);
  afx_msg BOOL OnHelpInfo(HELPINFO* lpHelpInfo);
  afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
  afx_msg BOOL OnQueryNewPalette();
  afx_msg void OnPaletteChanged(CWnd* pFocusWnd);
  // The handler reads the file names with ::DragQueryFile and should free the handle with
  // ::DragFinish, unless it leaves that to someone else.
  afx_msg void OnDropFiles(HDROP hDropInfo);
  afx_msg void OnWinIniChange(LPCTSTR lpszSection);
  // The reply steers the list box: -2 means the key was fully handled, -1 asks for the default
  // action, and 0 or more asks for the default action on the item with that index.
  afx_msg int OnVKeyToItem(UINT nKey, CListBox* pListBox, UINT nIndex);
  afx_msg int OnCharToItem(UINT nChar, CListBox* pListBox, UINT nIndex);
  afx_msg void OnWindowPosChanged(WINDOWPOS* lpwndpos);
  // Comes before the change, and altering the structure alters where the window goes. In
  // OnWindowPosChanged the change has already happened.
  afx_msg void OnWindowPosChanging(WINDOWPOS* lpwndpos);
  afx_msg BOOL OnQueryEndSession();
  afx_msg void OnEndSession(BOOL bEnding);

  // Layer internals (public for the window procedure).
  WNDPROC m_pfnSuper;
  // A set of WF_ bits, tested and changed with & and |. WF_MODALLOOP and WF_CONTINUEMODAL concern
  // the modal loop.
  UINT m_nFlags;
  // Tells the wrappers made on the fly for FromHandle from lasting objects. Temporary ones are
  // freed at idle time.
  BOOL m_bIsTemporary;
  int m_nModalResult;
  // Windows calls this directly and passes no C++ object, so it has to be static with the exact
  // calling convention of a window procedure. It is public for that reason.
  static LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
  LRESULT CallWindowProcFor(UINT nMsg, WPARAM wParam, LPARAM lParam);

 protected:
  // Runs a modal message loop until EndModalLoop (a window that is a modal
  // dialog of the layer's own).
  int RunModalLoop(DWORD dwFlags = 0);
  BOOL ExecuteDlgInit(LPCTSTR lpszResourceName);

  DECLARE_MESSAGE_MAP()
};

// Window flags kept in m_nFlags.
#define WF_MODALLOOP 0x0002
// Each flag is a separate bit, 0x0002, 0x0004 and 0x0100, so they combine without overlapping. A
// new flag needs an unused bit.
#define WF_CONTINUEMODAL 0x0004
#define WF_OLECTLCONTAINER 0x0100

// Hook so the C++ object is attached before CreateWindowEx returns
// (WM_NCCREATE, WM_MEASUREITEM arrive during creation).
void AFXAPI AfxHookWindowCreate(CWnd* pWnd);
// Closes what AfxHookWindowCreate opened. Keep the pair directly around the creating call, so that
// a window made in between for another purpose is not tied to the wrong object.
BOOL AFXAPI AfxUnhookWindowCreate();

// ---------------------------------------------------------------------------
// Dialogs.
class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  // Leaves the template open; InitModalIndirect or one of the Create functions supplies it later.
  // The other constructors take it by name or by id.
  CDialog();
  explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = NULL);
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);
  virtual ~CDialog();

  // Modeless.
  virtual BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = NULL);
  // Returns at once and leaves the dialog open, unlike DoModal. The C++ object must then live at
  // least as long as the window, so a local variable is usually the wrong place for it.
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = NULL);
  virtual BOOL CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = NULL);
  // Modal: IDOK/IDCANCEL or the EndDialog value; -1 when it could not be made.
  virtual int DoModal();
  BOOL InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = NULL);

  // Converts dialog units, which depend on the dialog's font, to pixels in place. It works with
  // real dialog boxes only, as the handle must come from a dialog template.
  void MapDialogRect(LPRECT lpRect) const { ::MapDialogRect(m_hWnd, lpRect); }
  void NextDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
  void PrevDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
  // The lParam of 1 says that wParam is a window handle; with 0, as in the two functions above,
  // wParam picks next (0) or previous (1). Going through this message instead of SetFocus also
  // updates the default button border and selects the text of an edit control.
  void GotoDlgCtrl(CWnd* pWndCtrl) { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, (WPARAM)pWndCtrl->GetSafeHwnd(), 1L); }
  void SetDefID(UINT nID) { ::SendMessageA(m_hWnd, DM_SETDEFID, nID, 0); }
  // The result packs two values: the button's id in the low word and DC_HASDEFID in the high word.
  // Use LOWORD to get the id; 0 means there is no default button.
  DWORD GetDefID() const { return (DWORD)::SendMessageA(m_hWnd, DM_GETDEFID, 0, 0); }
  void EndDialog(int nResult);

  // Return TRUE to let Windows put the focus on the first control, and FALSE if the override has
  // already set the focus itself.
  virtual BOOL OnInitDialog();
  virtual void OnSetFont(CFont* pFont);
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

  // May hold a number packed by MAKEINTRESOURCE instead of a real text, so do not read it as a
  // string without checking.
  LPCTSTR m_lpszTemplateName;
  UINT m_nIDHelp;
  LPCDLGTEMPLATE m_lpDialogTemplate;
  CWnd* m_pParentWnd;
  HWND m_hWndTop;
  // Tells a dialog run by DoModal from one made by Create. The two have to be ended differently:
  // EndDialog for a modal one, DestroyWindow for a modeless one.
  BOOL m_bModal;

 protected:
  // Virtual, so an override needs no message map row. An override that wants the dialog to close
  // must call the base version or end the dialog itself.
  virtual void OnOK();
  virtual void OnCancel();
  // PreModal and PostModal form a pair around a modal run, so a class that runs its own modal
  // dialog has to call both.
  HWND PreModal();
  void PostModal();
  // Has the raw WPARAM and LPARAM form that ON_MESSAGE rows require.
  afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
  afx_msg LRESULT HandleSetFont(WPARAM, LPARAM);

  DECLARE_MESSAGE_MAP()

 public:
  // Must be static, since Windows calls it as a plain dialog procedure. Such a procedure returns
  // whether it handled the message, not the message's result.
  static INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// ---------------------------------------------------------------------------
// Dialog data exchange.
class CDataExchange {
 public:
  BOOL m_bSaveAndValidate;  // TRUE: controls to members
  CWnd* m_pDlgWnd;
  // Remembered by the object between calls, so a check that fails later knows which control to go
  // back to. m_bEditLastControl says whether that control is an edit field.
  HWND m_hWndLastControl;
  BOOL m_bEditLastControl;

  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
  HWND PrepareCtrl(int nIDC);
  // To be used instead of PrepareCtrl for a control with editable text, so that a failure is
  // treated as one in an edit field.
  HWND PrepareEditCtrl(int nIDC);
  // Shows the failure (already reported), returns focus to the control and
  // throws a CUserException, which UpdateData catches.
  void Fail();
};

// The type of the member picks the overload and with it the conversion. The reference works both
// ways: it is read when filling the control and written when saving.
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, short& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, double& value);
// A plain character array has no size of its own, so nMaxLen has to carry its limit.
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, LPTSTR value, int nMaxLen);
void AFXAPI DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void AFXAPI DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void AFXAPI DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);
void AFXAPI DDX_LBStringExact(CDataExchange* pDX, int nIDC, CString& value);
void AFXAPI DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void AFXAPI DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
void AFXAPI DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value);
void AFXAPI DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void AFXAPI DDX_Scroll(CDataExchange* pDX, int nIDC, int& value);
// Ties a member object to a control of the dialog. From then on GetDlgItem for that control can
// return the member itself instead of a temporary wrapper.
void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The DDV functions get the value but no control id. A failure therefore refers to the control
// last prepared in pDX, so each DDV call must come directly after the DDX call for the same
// control.
void AFXAPI DDV_MaxChars(CDataExchange* pDX, CString const& value, int nChars);
void AFXAPI DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void AFXAPI DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void AFXAPI DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal);
void AFXAPI DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal);
void AFXAPI DDV_MinMaxByte(CDataExchange* pDX, BYTE value, BYTE minVal, BYTE maxVal);

// ---------------------------------------------------------------------------
// Controls: each call is the control's own message.
class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  CStatic() {}
  // The default id 0xffff suits labels that the program does not address later. Pass a distinct id
  // when GetDlgItem or a notification has to find the control.
  virtual BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xffff) {
    return CWnd::Create("STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
  }
  HICON SetIcon(HICON hIcon) { return (HICON)SendMessage(STM_SETICON, (WPARAM)hIcon, 0); }
  // Const functions here call ::SendMessageA directly because CWnd::SendMessage is not const. The
  // same pattern runs through the controls below.
  HICON GetIcon() const { return (HICON)::SendMessageA(m_hWnd, STM_GETICON, 0, 0); }
  // Returns the bitmap shown before, which the caller has to delete if it created it. The control
  // does not take ownership of the new one, so keep that alive while it is displayed.
  HBITMAP SetBitmap(HBITMAP hBitmap) { return (HBITMAP)SendMessage(STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)hBitmap); }
  HBITMAP GetBitmap() const { return (HBITMAP)::SendMessageA(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0); }
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  CButton() {}
  virtual BOOL Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
  }
  UINT GetState() const { return (UINT)::SendMessageA(m_hWnd, BM_GETSTATE, 0, 0); }
  void SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, bHighlight); }
  // The result is BST_UNCHECKED (0), BST_CHECKED (1) or BST_INDETERMINATE (2), so comparing with
  // TRUE misses the third state.
  int GetCheck() const { return (int)::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0); }
  void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, nCheck); }
  // The button's kind sits in the low bits of the window style. A visible child check box with
  // style 0x50010003 gives 3, BS_AUTOCHECKBOX; the mask also lets through other flags in the low
  // byte, such as BS_LEFTTEXT.
  UINT GetButtonStyle() const { return (UINT)GetStyle() & 0xff; }
  void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE) { SendMessage(BM_SETSTYLE, nStyle, bRedraw); }
  HICON SetIcon(HICON hIcon) { return (HICON)SendMessage(BM_SETIMAGE, IMAGE_ICON, (LPARAM)hIcon); }
  HBITMAP SetBitmap(HBITMAP hBitmap) { return (HBITMAP)SendMessage(BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)hBitmap); }
  // Used for buttons with the BS_OWNERDRAW style. Windows sends the drawing request to the parent,
  // and OnChildNotify is the way it gets back to the button object.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

class CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
 public:
  CListBox() {}
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    // Passes NULL as the window text because a list box has no caption; its contents are added
    // later with AddString.
    return CWnd::Create("LISTBOX", NULL, dwStyle, rect, pParentWnd, nID);
  }
  int GetCount() const { return (int)::SendMessageA(m_hWnd, LB_GETCOUNT, 0, 0); }
  int GetHorizontalExtent() const { return (int)::SendMessageA(m_hWnd, LB_GETHORIZONTALEXTENT, 0, 0); }
  void SetHorizontalExtent(int cxExtent) { SendMessage(LB_SETHORIZONTALEXTENT, cxExtent); }
  int GetTopIndex() const { return (int)::SendMessageA(m_hWnd, LB_GETTOPINDEX, 0, 0); }
  int SetTopIndex(int nIndex) { return (int)SendMessage(LB_SETTOPINDEX, nIndex); }
  // LB_ERR, which is -1, signals an error but could also be a stored value. Avoid storing -1 if
  // the result is to be checked.
  DWORD_PTR GetItemData(int nIndex) const { return (DWORD_PTR)::SendMessageA(m_hWnd, LB_GETITEMDATA, nIndex, 0); }
  int SetItemData(int nIndex, DWORD_PTR dwItemData) { return (int)SendMessage(LB_SETITEMDATA, nIndex, (LPARAM)dwItemData); }
  void* GetItemDataPtr(int nIndex) const { return (void*)GetItemData(nIndex); }
  int SetItemDataPtr(int nIndex, void* pData) { return SetItemData(nIndex, (DWORD_PTR)pData); }
  int GetItemRect(int nIndex, LPRECT lpRect) const { return (int)::SendMessageA(m_hWnd, LB_GETITEMRECT, nIndex, (LPARAM)lpRect); }
  // The message packs its answer: the index in the low word and a flag in the high word.
  // 0x00010007 means item 7 is nearest but the point lies outside the client area. The index is
  // limited to 16 bits.
  UINT ItemFromPoint(CPoint pt, BOOL& bOutside) const {
    DWORD r = (DWORD)::SendMessageA(m_hWnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y));
    bOutside = (BOOL)HIWORD(r);
    return LOWORD(r);
  }
  // The height is passed in the low word of lParam. The index matters only for lists with
  // LBS_OWNERDRAWVARIABLE; use 0 for others, where the height applies to all items.
  int SetItemHeight(int nIndex, UINT cyItemHeight) { return (int)SendMessage(LB_SETITEMHEIGHT, nIndex, MAKELONG(cyItemHeight, 0)); }
  int GetItemHeight(int nIndex) const { return (int)::SendMessageA(m_hWnd, LB_GETITEMHEIGHT, nIndex, 0L); }
  int GetSel(int nIndex) const { return (int)::SendMessageA(m_hWnd, LB_GETSEL, nIndex, 0); }
  // Copies the whole text without knowing the buffer's size. Ask GetTextLen first and provide one
  // character more for the terminator.
  int GetText(int nIndex, LPTSTR lpszBuffer) const { return (int)::SendMessageA(m_hWnd, LB_GETTEXT, nIndex, (LPARAM)lpszBuffer); }
  void GetText(int nIndex, CString& rString) const;
  int GetTextLen(int nIndex) const { return (int)::SendMessageA(m_hWnd, LB_GETTEXTLEN, nIndex, 0); }
  void SetColumnWidth(int cxWidth) { SendMessage(LB_SETCOLUMNWIDTH, cxWidth); }
  BOOL SetTabStops(int nTabStops, LPINT rgTabStops) { return (BOOL)SendMessage(LB_SETTABSTOPS, nTabStops, (LPARAM)rgTabStops); }
  // Meant for single-selection lists, where -1 means nothing is selected. In a multiple-selection
  // list it reports the item with the focus, so use GetSelItems there.
  int GetCurSel() const { return (int)::SendMessageA(m_hWnd, LB_GETCURSEL, 0, 0); }
  int SetCurSel(int nSelect) { return (int)SendMessage(LB_SETCURSEL, nSelect); }
  // The message wants the flag in wParam and the index in lParam, the reverse of this function's
  // order. An index of -1 applies to all items. It works on multiple-selection lists only,
  // SetCurSel on single-selection ones.
  int SetSel(int nIndex, BOOL bSelect = TRUE) { return (int)SendMessage(LB_SETSEL, bSelect, nIndex); }
  int GetSelCount() const { return (int)::SendMessageA(m_hWnd, LB_GETSELCOUNT, 0, 0); }
  int GetSelItems(int nMaxItems, LPINT rgIndex) const { return (int)::SendMessageA(m_hWnd, LB_GETSELITEMS, nMaxItems, (LPARAM)rgIndex); }
  int GetCaretIndex() const { return (int)::SendMessageA(m_hWnd, LB_GETCARETINDEX, 0, 0L); }
  int SetCaretIndex(int nIndex, BOOL bScroll = TRUE) { return (int)SendMessage(LB_SETCARETINDEX, nIndex, MAKELONG(bScroll, 0)); }
  // A list with LBS_SORT places the item in order, so use the returned index instead of assuming
  // the end. InsertString does not sort, and an index of -1 there appends.
  int AddString(LPCTSTR lpszItem) { return (int)SendMessage(LB_ADDSTRING, 0, (LPARAM)lpszItem); }
  // Returns the number of items left. Later items move up by one, so a loop that deletes several
  // should run from the last index to the first.
  int DeleteString(UINT nIndex) { return (int)SendMessage(LB_DELETESTRING, nIndex, 0); }
  int InsertString(int nIndex, LPCTSTR lpszItem) { return (int)SendMessage(LB_INSERTSTRING, nIndex, (LPARAM)lpszItem); }
  void ResetContent() { SendMessage(LB_RESETCONTENT, 0, 0); }
  int Dir(UINT attr, LPCTSTR lpszWildCard) { return (int)SendMessage(LB_DIR, attr, (LPARAM)lpszWildCard); }
  // Matches the beginning of the text without regard to case, starting after nStartAfter and
  // wrapping round to the top; -1 searches the whole list. FindStringExact requires the whole text
  // to match.
  int FindString(int nStartAfter, LPCTSTR lpszItem) const { return (int)::SendMessageA(m_hWnd, LB_FINDSTRING, nStartAfter, (LPARAM)lpszItem); }
  int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    return (int)::SendMessageA(m_hWnd, LB_FINDSTRINGEXACT, nIndexStart, (LPARAM)lpszFind);
  }
  int SelectString(int nStartAfter, LPCTSTR lpszItem) { return (int)SendMessage(LB_SELECTSTRING, nStartAfter, (LPARAM)lpszItem); }

  // The virtual functions from here on serve owner-drawn lists and key handling. OnChildNotify
  // overrides the base function, so requests Windows sends to the parent can be answered by the
  // list box class itself.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);
  virtual int CompareItem(LPCOMPAREITEMSTRUCT lpCompareItemStruct);
  virtual void DeleteItem(LPDELETEITEMSTRUCT lpDeleteItemStruct);
  virtual int VKeyToItem(UINT nKey, UINT nIndex);
  virtual int CharToItem(UINT nKey, UINT nIndex);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

// A notification code of this library's own, to be used with ON_CONTROL in the parent's message
// map like the LBN_ codes of Windows.
#define CLBN_CHKCHANGE 40

class CCheckListBox : public CListBox {
  DECLARE_DYNAMIC(CCheckListBox)
 public:
  CCheckListBox();
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  // Just stores the style. Existing items are not repainted here, so set it before the list is
  // filled or invalidate the list afterwards.
  void SetCheckStyle(UINT nStyle) { m_nStyle = nStyle; }
  UINT GetCheckStyle() { return m_nStyle; }
  void SetCheck(int nIndex, int nCheck);
  int GetCheck(int nIndex);
  void Enable(int nIndex, BOOL bEnabled = TRUE);
  BOOL IsEnabled(int nIndex);
  // Gets both rectangles by value and returns the one to use, so an override can move the check
  // box within the item, for example to its right edge.
  virtual CRect OnGetCheckPosition(CRect rectItem, CRect rectCheckBox);

  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);
  virtual void DeleteItem(LPDELETEITEMSTRUCT lpDeleteItemStruct);
  virtual void PreSubclassWindow();

 protected:
  UINT m_nStyle;
  int m_cyText;
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  // This and the next three handlers take raw parameters and return the message's result, as
  // ON_MESSAGE rows need. Working on messages means they can also see requests sent to the window
  // directly, not just calls made through CListBox.
  afx_msg LRESULT OnLBAddString(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnLBInsertString(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnLBGetItemData(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnLBSetItemData(WPARAM wParam, LPARAM lParam);
  void InvalidateCheck(int nIndex);
  DECLARE_MESSAGE_MAP()
};

class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  CComboBox() {}
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("COMBOBOX", NULL, dwStyle, rect, pParentWnd, nID);
  }
  int GetCount() const { return (int)::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0); }
  int GetCurSel() const { return (int)::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0); }
  // An index of -1 clears the selection and the edit field. The call sends no CBN_SELCHANGE to the
  // parent.
  int SetCurSel(int nSelect) { return (int)SendMessage(CB_SETCURSEL, nSelect, 0); }
  DWORD GetEditSel() const { return (DWORD)::SendMessageA(m_hWnd, CB_GETEDITSEL, 0, 0); }
  BOOL LimitText(int nMaxChars) { return (BOOL)SendMessage(CB_LIMITTEXT, nMaxChars, 0); }
  // Start goes into the low word and end into the high word of lParam. 0 and -1 give 0xFFFF0000,
  // which selects all the text.
  BOOL SetEditSel(int nStartChar, int nEndChar) { return (BOOL)SendMessage(CB_SETEDITSEL, 0, MAKELONG(nStartChar, nEndChar)); }
  DWORD_PTR GetItemData(int nIndex) const { return (DWORD_PTR)::SendMessageA(m_hWnd, CB_GETITEMDATA, nIndex, 0); }
  int SetItemData(int nIndex, DWORD_PTR dwItemData) { return (int)SendMessage(CB_SETITEMDATA, nIndex, (LPARAM)dwItemData); }
  void* GetItemDataPtr(int nIndex) const { return (void*)GetItemData(nIndex); }
  int SetItemDataPtr(int nIndex, void* pData) { return SetItemData(nIndex, (DWORD_PTR)pData); }
  // The buffer must have room for GetLBTextLen plus the terminator, since no size is passed along.
  int GetLBText(int nIndex, LPTSTR lpszText) const { return (int)::SendMessageA(m_hWnd, CB_GETLBTEXT, nIndex, (LPARAM)lpszText); }
  void GetLBText(int nIndex, CString& rString) const;
  int GetLBTextLen(int nIndex) const { return (int)::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, nIndex, 0); }
  // An index of -1 sets the height of the edit or selection field, and 0 that of the list items.
  // With CBS_OWNERDRAWVARIABLE the index names a single item.
  int SetItemHeight(int nIndex, UINT cyItemHeight) { return (int)SendMessage(CB_SETITEMHEIGHT, nIndex, MAKELONG(cyItemHeight, 0)); }
  int GetItemHeight(int nIndex) const { return (int)::SendMessageA(m_hWnd, CB_GETITEMHEIGHT, nIndex, 0L); }
  int SetExtendedUI(BOOL bExtended = TRUE) { return (int)SendMessage(CB_SETEXTENDEDUI, bExtended, 0L); }
  BOOL GetDroppedState() const { return (BOOL)::SendMessageA(m_hWnd, CB_GETDROPPEDSTATE, 0, 0L); }
  void ShowDropDown(BOOL bShowIt = TRUE) { SendMessage(CB_SHOWDROPDOWN, bShowIt, 0L); }
  int AddString(LPCTSTR lpszString) { return (int)SendMessage(CB_ADDSTRING, 0, (LPARAM)lpszString); }
  int DeleteString(UINT nIndex) { return (int)SendMessage(CB_DELETESTRING, nIndex, 0); }
  int InsertString(int nIndex, LPCTSTR lpszString) { return (int)SendMessage(CB_INSERTSTRING, nIndex, (LPARAM)lpszString); }
  void ResetContent() { SendMessage(CB_RESETCONTENT, 0, 0); }
  int Dir(UINT attr, LPCTSTR lpszWildCard) { return (int)SendMessage(CB_DIR, attr, (LPARAM)lpszWildCard); }
  int FindString(int nStartAfter, LPCTSTR lpszString) const { return (int)::SendMessageA(m_hWnd, CB_FINDSTRING, nStartAfter, (LPARAM)lpszString); }
  int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    return (int)::SendMessageA(m_hWnd, CB_FINDSTRINGEXACT, nIndexStart, (LPARAM)lpszFind);
  }
  int SelectString(int nStartAfter, LPCTSTR lpszString) { return (int)SendMessage(CB_SELECTSTRING, nStartAfter, (LPARAM)lpszString); }
  // This and the next three act on the selected text in the edit field. They have no effect on a
  // combo box with the CBS_DROPDOWNLIST style, which has no such field.
  void Clear() { SendMessage(WM_CLEAR, 0, 0); }
  void Copy() { SendMessage(WM_COPY, 0, 0); }
  void Cut() { SendMessage(WM_CUT, 0, 0); }
  void Paste() { SendMessage(WM_PASTE, 0, 0); }

  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);
  virtual int CompareItem(LPCOMPAREITEMSTRUCT lpCompareItemStruct);
  virtual void DeleteItem(LPDELETEITEMSTRUCT lpDeleteItemStruct);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  CEdit() {}
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("EDIT", NULL, dwStyle, rect, pParentWnd, nID);
  }
  BOOL CanUndo() const { return (BOOL)::SendMessageA(m_hWnd, EM_CANUNDO, 0, 0); }
  int GetLineCount() const { return (int)::SendMessageA(m_hWnd, EM_GETLINECOUNT, 0, 0); }
  BOOL GetModify() const { return (BOOL)::SendMessageA(m_hWnd, EM_GETMODIFY, 0, 0); }
  void SetModify(BOOL bModified = TRUE) { SendMessage(EM_SETMODIFY, bModified, 0); }
  void GetRect(LPRECT lpRect) const { ::SendMessageA(m_hWnd, EM_GETRECT, 0, (LPARAM)lpRect); }
  // Packs start and end into 16 bits each, so it cannot describe positions above 65535. The
  // overload below gets full integers through pointers and has no such limit.
  DWORD GetSel() const { return (DWORD)::SendMessageA(m_hWnd, EM_GETSEL, 0, 0); }
  void GetSel(int& nStartChar, int& nEndChar) const {
    ::SendMessageA(m_hWnd, EM_GETSEL, (WPARAM)&nStartChar, (LPARAM)&nEndChar);
  }
  // The message takes the buffer's size from the first word of the buffer itself, so that is
  // written first and the buffer needs at least two bytes. The result is the number of characters
  // copied. No terminator is added, so the caller has to put one after them and leave room for it.
  int GetLine(int nIndex, LPTSTR lpszBuffer, int nMaxLength) const {
    *(LPWORD)lpszBuffer = (WORD)nMaxLength;
    return (int)::SendMessageA(m_hWnd, EM_GETLINE, nIndex, (LPARAM)lpszBuffer);
  }
  void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER, 0, 0); }
  BOOL FmtLines(BOOL bAddEOL) { return (BOOL)SendMessage(EM_FMTLINES, bAddEOL, 0); }
  // Limits what the user can type or paste; text set by the program or already present is not
  // shortened. Zero asks for the largest limit the control supports.
  void LimitText(int nChars = 0) { SendMessage(EM_LIMITTEXT, nChars, 0); }
  UINT GetLimitText() const { return (UINT)::SendMessageA(m_hWnd, EM_GETLIMITTEXT, 0, 0); }
  void SetLimitText(UINT nMax) { SendMessage(EM_SETLIMITTEXT, nMax, 0); }
  int LineFromChar(int nIndex = -1) const { return (int)::SendMessageA(m_hWnd, EM_LINEFROMCHAR, nIndex, 0); }
  // Gives the position of the first character of a line, or -1 if the line does not exist. The
  // default -1 stands for the line with the caret.
  int LineIndex(int nLine = -1) const { return (int)::SendMessageA(m_hWnd, EM_LINEINDEX, nLine, 0); }
  int LineLength(int nLine = -1) const { return (int)::SendMessageA(m_hWnd, EM_LINELENGTH, nLine, 0); }
  // The message wants characters in wParam and lines in lParam, so the arguments are swapped here.
  void LineScroll(int nLines, int nChars = 0) { SendMessage(EM_LINESCROLL, nChars, nLines); }
  // Inserts at the caret if nothing is selected. With the default FALSE the user cannot undo the
  // change.
  void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE) { SendMessage(EM_REPLACESEL, bCanUndo, (LPARAM)lpszNewText); }
  // The cast to BYTE keeps a character above 127 from being sign-extended: 0xB7 arrives as 0xB7
  // and not as 0xFFFFFFB7. Zero turns the masking off.
  void SetPasswordChar(TCHAR ch) { SendMessage(EM_SETPASSWORDCHAR, (BYTE)ch, 0); }
  TCHAR GetPasswordChar() const { return (TCHAR)::SendMessageA(m_hWnd, EM_GETPASSWORDCHAR, 0, 0); }
  void SetRect(LPCRECT lpRect) { SendMessage(EM_SETRECT, 0, (LPARAM)lpRect); }
  // Takes the pair in the form GetSel() returns, start low and end high. Both halves are read as
  // unsigned, so positions reach 65535 and a half of 0xFFFF is not treated as -1.
  void SetSel(DWORD dwSelection, BOOL bNoScroll = FALSE) {
    SendMessage(EM_SETSEL, LOWORD(dwSelection), HIWORD(dwSelection));
    // EM_SETSEL does not scroll by itself, so a selection outside the visible part stays hidden
    // unless this second message follows.
    if (!bNoScroll) SendMessage(EM_SCROLLCARET, 0, 0);
  }
  // 0 and -1 select all the text, and a start of -1 removes the selection. BOOL is an int, so two
  // int arguments always choose this overload; a call such as SetSel(5, 1) selects from 5 to 1 and
  // needs a DWORD first argument to mean the packed form.
  void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE) {
    SendMessage(EM_SETSEL, nStartChar, nEndChar);
    if (!bNoScroll) SendMessage(EM_SCROLLCARET, 0, 0);
  }
  BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return (BOOL)SendMessage(EM_SETREADONLY, bReadOnly, 0L); }
  BOOL SetTabStops(int nTabStops, LPINT rgTabStops) { return (BOOL)SendMessage(EM_SETTABSTOPS, nTabStops, (LPARAM)rgTabStops); }
  BOOL Undo() { return (BOOL)SendMessage(EM_UNDO, 0, 0); }
  void Clear() { SendMessage(WM_CLEAR, 0, 0); }
  void Copy() { SendMessage(WM_COPY, 0, 0); }
  void Cut() { SendMessage(WM_CUT, 0, 0); }
  void Paste() { SendMessage(WM_PASTE, 0, 0); }
};

class CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
 public:
  CScrollBar() {}
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("SCROLLBAR", NULL, dwStyle, rect, pParentWnd, nID);
  }
  // SB_CTL makes Win32 treat the window as a scroll bar control in its own right. These functions
  // hide the CWnd versions of the same name, whose extra nBar argument selects a bar in a window's
  // frame.
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  int SetScrollPos(int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, nPos, bRedraw); }
  void GetScrollRange(LPINT lpMinPos, LPINT lpMaxPos) const { ::GetScrollRange(m_hWnd, SB_CTL, lpMinPos, lpMaxPos); }
  // The position is kept inside the range, so set the range before the position when both change.
  void SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw = TRUE) { ::SetScrollRange(m_hWnd, SB_CTL, nMinPos, nMaxPos, bRedraw); }
  void ShowScrollBar(BOOL bShow = TRUE) { ::ShowScrollBar(m_hWnd, SB_CTL, bShow); }
};

// Implementation of a single-module program: the module defines one global
// CWinApp-derived object; WinMain (in the layer) starts it.
#define CLASSLIB_WINMAIN_IN_LAYER 1

#endif  // CLASSLIB_AFXWIN_H
