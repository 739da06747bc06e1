// GDI objects, device contexts and menus, with their temporary maps.
#include "afxwin.h"
#include "wincore_state.h"

using classlib::Thread;

// Wraps Windows GDI objects, device contexts and menus in C++ objects. The FromHandle functions
// look a raw handle up in a map kept in the Thread() state and make a temporary wrapper on a miss,
// so repeated calls give the same object until DeleteTempMap runs. Temporary wrappers only borrow
// their handles, which is why DeleteTempMap clears the handle before it deletes the wrapper. The
// create and load methods pass their result straight to Attach, which turns a NULL handle into
// FALSE. The paint, client and window contexts acquire in the constructor and release in the
// destructor.
IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CPalette, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)
IMPLEMENT_DYNCREATE(CMenu, CObject)

// ----- GDI objects

CGdiObject* PASCAL CGdiObject::FromHandle(HGDIOBJ hObject) {
  if (hObject == NULL) return NULL;
  std::map<HGDIOBJ, CGdiObject*>& temp = Thread().tempGdi;
  std::map<HGDIOBJ, CGdiObject*>::iterator it = temp.find(hObject);
  if (it != temp.end()) return it->second;
  // The temporary object's class follows the handle's type, so a CFont*
  // from FromHandle really is a CFont.
  CGdiObject* p;
  switch (::GetObjectType(hObject)) {
    case OBJ_PEN:
    case OBJ_EXTPEN: p = new CPen; break;
    case OBJ_BRUSH: p = new CBrush; break;
    case OBJ_FONT: p = new CFont; break;
    case OBJ_BITMAP: p = new CBitmap; break;
    case OBJ_PAL: p = new CPalette; break;
    case OBJ_REGION: p = new CRgn; break;
    // Also reached when GetObjectType returns 0 for a handle it does not know, so the caller gets
    // a plain wrapper and not NULL.
    default: p = new CGdiObject; break;
  }
  p->m_hObject = hObject;
  temp[hObject] = p;
  return p;
}

void PASCAL CGdiObject::DeleteTempMap() {
  std::map<HGDIOBJ, CGdiObject*> temp;
  // The swap empties the shared map before any destructor runs, so a FromHandle call made
  // meanwhile fills a fresh map and cannot upset this loop.
  temp.swap(Thread().tempGdi);
  for (std::map<HGDIOBJ, CGdiObject*>::iterator it = temp.begin(); it != temp.end(); ++it) {
    it->second->m_hObject = NULL;  // never deletes the handle
    delete it->second;
  }
}

BOOL CGdiObject::Attach(HGDIOBJ hObject) {
  // A failed creation ends here and leaves m_hObject as it was.
  if (hObject == NULL) return FALSE;
  m_hObject = hObject;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = NULL;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == NULL) return FALSE;
  // Detach runs before the API call, so the wrapper is empty even if the deletion fails, and a
  // second call returns FALSE.
  return ::DeleteObject(Detach());
}

BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap) {
  return Attach(::CreatePatternBrush((HBITMAP)pBitmap->GetSafeHandle()));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC) {
  LOGFONT logFont = {};
  logFont.lfCharSet = DEFAULT_CHARSET;
  logFont.lfHeight = nPointSize;
  lstrcpynA(logFont.lfFaceName, lpszFaceName, LF_FACESIZE);
  HDC hDC = pDC != NULL ? pDC->m_hAttribDC : ::GetDC(NULL);
  POINT pt;
  // nPointSize is in tenths of a point and an inch has 72 points, hence 720: a size of 120 at 96
  // dots per inch gives 96 * 120 / 720 = 16 pixels.
  pt.y = ::GetDeviceCaps(hDC, LOGPIXELSY) * logFont.lfHeight / 720;
  pt.x = 0;
  ::DPtoLP(hDC, &pt, 1);
  // The origin is converted too, because DPtoLP also applies the context's origin offsets; the
  // difference of the two points keeps only the scale.
  POINT ptOrg = {0, 0};
  ::DPtoLP(hDC, &ptOrg, 1);
  // A negative lfHeight asks for the character height, not the cell height. The abs keeps the sign
  // right in mapping modes whose y axis points up.
  logFont.lfHeight = -abs(pt.y - ptOrg.y);
  // Only the screen context obtained above is released; a caller's context stays with the caller.
  if (pDC == NULL) ::ReleaseDC(NULL, hDC);
  return CreateFontIndirect(&logFont);
}

BOOL CBitmap::LoadBitmap(LPCTSTR lpszResourceName) {
  return Attach(::LoadBitmapA(AfxGetResourceHandle(), lpszResourceName));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
  return Attach(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
}

BOOL CBitmap::CreateDiscardableBitmap(CDC* pDC, int nWidth, int nHeight) {
  return Attach(::CreateDiscardableBitmap(pDC->m_hDC, nWidth, nHeight));
}

BOOL CPalette::CreateHalftonePalette(CDC* pDC) { return Attach(::CreateHalftonePalette(pDC->GetSafeHdc())); }

// ----- device contexts

CDC::~CDC() {
  // Contexts from BeginPaint, GetDC or GetWindowDC must not reach DeleteDC. The derived
  // destructors run first and detach them, so nothing is left here.
  if (m_hDC != NULL) ::DeleteDC(Detach());
}

CDC* PASCAL CDC::FromHandle(HDC hDC) {
  if (hDC == NULL) return NULL;
  std::map<HDC, CDC*>& temp = Thread().tempDC;
  std::map<HDC, CDC*>::iterator it = temp.find(hDC);
  if (it != temp.end()) return it->second;
  CDC* p = new CDC;
  p->m_hDC = p->m_hAttribDC = hDC;
  temp[hDC] = p;
  return p;
}

void PASCAL CDC::DeleteTempMap() {
  std::map<HDC, CDC*> temp;
  temp.swap(Thread().tempDC);
  for (std::map<HDC, CDC*>::iterator it = temp.begin(); it != temp.end(); ++it) {
    // Without this, ~CDC would call DeleteDC on a context that belongs to someone else.
    it->second->m_hDC = it->second->m_hAttribDC = NULL;
    delete it->second;
  }
}

BOOL CDC::Attach(HDC hDC) {
  if (hDC == NULL) return FALSE;
  m_hDC = m_hAttribDC = hDC;
  return TRUE;
}

HDC CDC::Detach() {
  HDC hDC = m_hDC;
  m_hDC = m_hAttribDC = NULL;
  return hDC;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == NULL) return FALSE;
  return ::DeleteDC(Detach());
}

CWnd* CDC::GetWindow() const { return CWnd::FromHandle(::WindowFromDC(m_hDC)); }

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) {
  // A throw from the constructor means ~CPaintDC never runs, so EndPaint is not called for a
  // BeginPaint that failed.
  if (!Attach(::BeginPaint(m_hWnd, &m_ps))) AfxThrowResourceException();
}

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  // EndPaint has given the context back by now; detaching keeps ~CDC from deleting it.
  Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
  // A NULL window handle makes GetDC return the context of the whole screen.
  if (!Attach(::GetDC(m_hWnd))) AfxThrowResourceException();
}

// Detach both supplies the handle to release and leaves ~CDC nothing to delete.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
  if (!Attach(::GetWindowDC(m_hWnd))) AfxThrowResourceException();
}

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

// ----- menus

CMenu* PASCAL CMenu::FromHandle(HMENU hMenu) {
  if (hMenu == NULL) return NULL;
  std::map<HMENU, CMenu*>& temp = Thread().tempMenu;
  std::map<HMENU, CMenu*>::iterator it = temp.find(hMenu);
  if (it != temp.end()) return it->second;
  CMenu* p = new CMenu;
  p->m_hMenu = hMenu;
  temp[hMenu] = p;
  return p;
}

void PASCAL CMenu::DeleteTempMap() {
  std::map<HMENU, CMenu*> temp;
  temp.swap(Thread().tempMenu);
  for (std::map<HMENU, CMenu*>::iterator it = temp.begin(); it != temp.end(); ++it) {
    // The menu belongs to someone else, so the wrapper lets go of it before it is deleted.
    it->second->m_hMenu = NULL;
    delete it->second;
  }
}

BOOL CMenu::Attach(HMENU hMenu) {
  if (hMenu == NULL) return FALSE;
  m_hMenu = hMenu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  m_hMenu = NULL;
  return h;
}

BOOL CMenu::DestroyMenu() {
  if (m_hMenu == NULL) return FALSE;
  return ::DestroyMenu(Detach());
}

BOOL CMenu::LoadMenu(LPCTSTR lpszResourceName) { return Attach(::LoadMenuA(AfxGetResourceHandle(), lpszResourceName)); }

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
  // The call without a buffer only measures: for "Open" it returns 4, and the second call gets
  // room for 5 with the terminator. A result of 0 covers both a missing item and an empty text.
  int n = ::GetMenuStringA(m_hMenu, nIDItem, NULL, 0, nFlags);
  if (n <= 0) {
    rString.Empty();
    return n;
  }
  n = ::GetMenuStringA(m_hMenu, nIDItem, rString.GetBuffer(n + 1), n + 1, nFlags);
  rString.ReleaseBuffer();
  return n;
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
  // With TPM_RETURNCMD in nFlags the result is the identifier of the chosen command, not just
  // success or failure.
  return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd->GetSafeHwnd(), lpRect);
}
