// Common controls: thin wrappers, one message each.
#ifndef CLASSLIB_AFXCMN_H
#define CLASSLIB_AFXCMN_H

#include "afxwin.h"

#include <commctrl.h>

// Turns C++ calls into comctl32 image list functions and window messages, using the ANSI message
// and class names. Each control class adds calls to a CWnd whose m_hWnd the common control
// answers, so the control itself holds the items, columns and positions, and Create or some other
// way of binding a window must come first. Getters send through the global SendMessageA with
// m_hWnd, while setters use the inherited SendMessage. Longer overloads fill a zeroed structure
// and pass it to the overload taking a pointer. CImageList differs in owning a handle, and the
// list and tree controls exchange such handles with it through FromHandle and GetSafeHandle.
class CHeaderCtrl;

// Owns one HIMAGELIST: the destructor destroys whatever handle is still stored. To let a handle
// outlive the object, call Detach before the object goes away.
class CImageList : public CObject {
  DECLARE_DYNCREATE(CImageList)
 public:
  CImageList() : m_hImageList(NULL) {}
  virtual ~CImageList() { DeleteImageList(); }
  HIMAGELIST m_hImageList;
  operator HIMAGELIST() const { return this == NULL ? NULL : m_hImageList; }
  HIMAGELIST GetSafeHandle() const { return this == NULL ? NULL : m_hImageList; }

  static CImageList* PASCAL FromHandle(HIMAGELIST hImageList);
  static void PASCAL DeleteTempMap();
  // Takes over ownership of the handle. NULL is refused and leaves the stored handle as it was,
  // which lets the Create overloads pass a failed result straight in and return FALSE. A handle
  // already held is replaced without being destroyed, so call this on an empty object.
  BOOL Attach(HIMAGELIST hImageList) {
    if (hImageList == NULL) return FALSE;
    m_hImageList = hImageList;
    return TRUE;
  }
  // Gives ownership to the caller, who must then destroy the list; the destructor finds NULL and
  // does nothing.
  HIMAGELIST Detach() {
    HIMAGELIST h = m_hImageList;
    m_hImageList = NULL;
    return h;
  }

  BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
    return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
  }
  // cx is the width of one image, and the number of images follows from the bitmap's width: a
  // strip 64 pixels wide with cx 16 gives 4 images. Pixels of colour crMask become transparent.
  BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
    return Attach(ImageList_LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCE(nBitmapID), cx, nGrow, crMask));
  }
  BOOL Create(LPCTSTR lpszBitmapID, int cx, int nGrow, COLORREF crMask) {
    return Attach(ImageList_LoadBitmap(AfxGetResourceHandle(), lpszBitmapID, cx, nGrow, crMask));
  }
  BOOL DeleteImageList() {
    if (m_hImageList == NULL) return FALSE;
    // Detach clears the member before the handle is destroyed, so a second call, or the destructor
    // after an explicit call, returns at the NULL test instead of destroying the list twice.
    return ImageList_Destroy(Detach());
  }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  COLORREF SetBkColor(COLORREF cr) { return ImageList_SetBkColor(m_hImageList, cr); }
  COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
  BOOL GetImageInfo(int nImage, IMAGEINFO* pImageInfo) const { return ImageList_GetImageInfo(m_hImageList, nImage, pImageInfo); }
  int Add(CBitmap* pbmImage, CBitmap* pbmMask) {
    return ImageList_Add(m_hImageList, (HBITMAP)pbmImage->GetSafeHandle(), (HBITMAP)pbmMask->GetSafeHandle());
  }
  // Here the mask is built from the pixels that match crMask, so no second bitmap is needed. Like
  // the other Add overloads it returns the index of the first new image, or -1 on failure.
  int Add(CBitmap* pbmImage, COLORREF crMask) { return ImageList_AddMasked(m_hImageList, (HBITMAP)pbmImage->GetSafeHandle(), crMask); }
  int Add(HICON hIcon) { return ImageList_AddIcon(m_hImageList, hIcon); }
  BOOL Remove(int nImage) { return ImageList_Remove(m_hImageList, nImage); }
  BOOL Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask) {
    return ImageList_Replace(m_hImageList, nImage, (HBITMAP)pbmImage->GetSafeHandle(), (HBITMAP)pbmMask->GetSafeHandle());
  }
  // Returns an index, or -1 on failure, unlike the bitmap overload, which returns a BOOL; index 0
  // is therefore a success here. Passing -1 as nImage appends the icon, which is also how
  // ImageList_AddIcon works.
  int Replace(int nImage, HICON hIcon) { return ImageList_ReplaceIcon(m_hImageList, nImage, hIcon); }
  // The icon is a new one made from the image, and the caller must release it with DestroyIcon.
  HICON ExtractIcon(int nImage) { return ImageList_ExtractIcon(NULL, m_hImageList, nImage); }
  BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle) {
    return ImageList_Draw(m_hImageList, nImage, pDC->GetSafeHdc(), pt.x, pt.y, nStyle);
  }
  // nOverlay is a one-based overlay slot, not an image index. Drawing selects it by combining
  // INDEXTOOVERLAYMASK(nOverlay) into the style given to Draw.
  BOOL SetOverlayImage(int nImage, int nOverlay) { return ImageList_SetOverlayImage(m_hImageList, nImage, nOverlay); }
};

class CListCtrl : public CWnd {
  DECLARE_DYNAMIC(CListCtrl)
 public:
  CListCtrl() {}
  // The window class is registered by the common controls library, which must be initialised
  // before this call or window creation fails. The same holds for the other Create methods below.
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_LISTVIEWA, NULL, dwStyle, rect, pParentWnd, nID);
  }
  COLORREF GetBkColor() const { return (COLORREF)::SendMessageA(m_hWnd, LVM_GETBKCOLOR, 0, 0); }
  BOOL SetBkColor(COLORREF cr) { return (BOOL)SendMessage(LVM_SETBKCOLOR, 0, cr); }
  BOOL SetTextColor(COLORREF cr) { return (BOOL)SendMessage(LVM_SETTEXTCOLOR, 0, cr); }
  BOOL SetTextBkColor(COLORREF cr) { return (BOOL)SendMessage(LVM_SETTEXTBKCOLOR, 0, cr); }
  CImageList* GetImageList(int nImageList) const {
    return CImageList::FromHandle((HIMAGELIST)::SendMessageA(m_hWnd, LVM_GETIMAGELIST, nImageList, 0));
  }
  // Returns the list that was assigned before, not the new one. Without LVS_SHAREIMAGELISTS the
  // control destroys its image lists along with itself, so a list handed over that way must not
  // also be destroyed by its CImageList; Detach it or use the shared style.
  CImageList* SetImageList(CImageList* pImageList, int nImageListType) {
    return CImageList::FromHandle((HIMAGELIST)SendMessage(LVM_SETIMAGELIST, nImageListType, (LPARAM)pImageList->GetSafeHandle()));
  }
  int GetItemCount() const { return (int)::SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0); }
  // The item and subitem numbers travel inside pItem, which is why wParam is 0. To read text, the
  // caller also sets pszText and cchTextMax to a buffer and its size.
  BOOL GetItem(LVITEMA* pItem) const { return (BOOL)::SendMessageA(m_hWnd, LVM_GETITEMA, 0, (LPARAM)pItem); }
  BOOL SetItem(const LVITEMA* pItem) { return (BOOL)SendMessage(LVM_SETITEMA, 0, (LPARAM)pItem); }
  // Only the fields named in nMask take effect, so arguments for the others can be 0 or NULL.
  // SetItemData relies on this: it passes LVIF_PARAM with NULL text, and the item's text stays
  // unchanged.
  BOOL SetItem(int nItem, int nSubItem, UINT nMask, LPCTSTR lpszItem, int nImage, UINT nState, UINT nStateMask, LPARAM lParam) {
    LVITEMA lvi = {};
    lvi.mask = nMask;
    lvi.iItem = nItem;
    lvi.iSubItem = nSubItem;
    lvi.stateMask = nStateMask;
    lvi.state = nState;
    // The cast is needed because LVITEMA serves both reading and writing and so declares pszText
    // as non-const.
    lvi.pszText = (LPTSTR)lpszItem;
    lvi.iImage = nImage;
    lvi.lParam = lParam;
    return SetItem(&lvi);
  }
  UINT GetCallbackMask() const { return (UINT)::SendMessageA(m_hWnd, LVM_GETCALLBACKMASK, 0, 0); }
  BOOL SetCallbackMask(UINT nMask) { return (BOOL)SendMessage(LVM_SETCALLBACKMASK, nMask, 0); }
  // The search starts after nItem and leaves that item out; -1 starts it at the first item. The
  // result is -1 when nothing matches.
  int GetNextItem(int nItem, int nFlags) const { return (int)::SendMessageA(m_hWnd, LVM_GETNEXTITEM, nItem, MAKELPARAM(nFlags, 0)); }
  // A POSITION here is the item index plus one, so that index 0 differs from the NULL that ends a
  // loop: item 0 gives 1, and a result of -1 gives NULL.
  POSITION GetFirstSelectedItemPosition() const { return (POSITION)(INT_PTR)(1 + GetNextItem(-1, LVNI_SELECTED)); }
  // Returns the item pos stands for and moves pos to the next selected one. With items 0 and 3
  // selected, pos starts at 1; the first call returns 0 and sets pos to 4, the second returns 3
  // and sets pos to NULL. pos must not be NULL on entry. Because the next index is found in
  // advance, deleting the returned item inside the loop makes pos point one item too far.
  int GetNextSelectedItem(POSITION& pos) const {
    int nOld = (int)(INT_PTR)pos - 1;
    pos = (POSITION)(INT_PTR)(1 + GetNextItem(nOld, LVNI_SELECTED));
    return nOld;
  }
  BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const {
    // The message reads the wanted part, such as LVIR_BOUNDS or LVIR_LABEL, from the left field
    // and then overwrites it with the result, so this must be set before sending.
    lpRect->left = (LONG)nCode;
    return (BOOL)::SendMessageA(m_hWnd, LVM_GETITEMRECT, nItem, (LPARAM)lpRect);
  }
  // This message takes a pointer to the POINT, so coordinates are not cut to 16 bits as they would
  // be when packed into an LPARAM.
  BOOL SetItemPosition(int nItem, POINT pt) { return (BOOL)SendMessage(LVM_SETITEMPOSITION32, nItem, (LPARAM)&pt); }
  BOOL GetItemPosition(int nItem, LPPOINT lpPoint) const { return (BOOL)::SendMessageA(m_hWnd, LVM_GETITEMPOSITION, nItem, (LPARAM)lpPoint); }
  int GetStringWidth(LPCTSTR lpsz) const { return (int)::SendMessageA(m_hWnd, LVM_GETSTRINGWIDTHA, 0, (LPARAM)lpsz); }
  CEdit* GetEditControl() const { return (CEdit*)CWnd::FromHandle((HWND)::SendMessageA(m_hWnd, LVM_GETEDITCONTROL, 0, 0)); }
  BOOL GetColumn(int nCol, LVCOLUMNA* pColumn) const { return (BOOL)::SendMessageA(m_hWnd, LVM_GETCOLUMNA, nCol, (LPARAM)pColumn); }
  BOOL SetColumn(int nCol, const LVCOLUMNA* pColumn) { return (BOOL)SendMessage(LVM_SETCOLUMNA, nCol, (LPARAM)pColumn); }
  int GetColumnWidth(int nCol) const { return (int)::SendMessageA(m_hWnd, LVM_GETCOLUMNWIDTH, nCol, 0); }
  // Only the low 16 bits of cx are sent, the same packing as in the ListView_SetColumnWidth macro.
  // The special values LVSCW_AUTOSIZE and LVSCW_AUTOSIZE_USEHEADER can be passed as well.
  BOOL SetColumnWidth(int nCol, int cx) { return (BOOL)SendMessage(LVM_SETCOLUMNWIDTH, nCol, MAKELPARAM(cx, 0)); }
  int GetTopIndex() const { return (int)::SendMessageA(m_hWnd, LVM_GETTOPINDEX, 0, 0); }
  int GetCountPerPage() const { return (int)::SendMessageA(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0); }
  // Changes only the bits set in nMask: nState 0 with LVIS_SELECTED as the mask deselects the item
  // and keeps its focus state. The index goes in wParam, and -1 applies the change to all items.
  BOOL SetItemState(int nItem, UINT nState, UINT nMask) {
    LVITEMA lvi = {};
    lvi.stateMask = nMask;
    lvi.state = nState;
    return (BOOL)SendMessage(LVM_SETITEMSTATE, nItem, (LPARAM)&lvi);
  }
  UINT GetItemState(int nItem, UINT nMask) const { return (UINT)::SendMessageA(m_hWnd, LVM_GETITEMSTATE, nItem, nMask); }
  CString GetItemText(int nItem, int nSubItem) const;
  // nLen is the buffer size including the terminating null, and longer text is cut to fit. The
  // return value is the number of characters copied, without the terminator.
  int GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const {
    LVITEMA lvi = {};
    lvi.iSubItem = nSubItem;
    lvi.cchTextMax = nLen;
    lvi.pszText = lpszText;
    return (int)::SendMessageA(m_hWnd, LVM_GETITEMTEXTA, nItem, (LPARAM)&lvi);
  }
  BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
    LVITEMA lvi = {};
    lvi.iSubItem = nSubItem;
    lvi.pszText = (LPTSTR)lpszText;
    return (BOOL)SendMessage(LVM_SETITEMTEXTA, nItem, (LPARAM)&lvi);
  }
  BOOL SetItemData(int nItem, DWORD_PTR dwData) { return SetItem(nItem, 0, LVIF_PARAM, NULL, 0, 0, 0, (LPARAM)dwData); }
  // The zeroed structure makes a failed read return 0, which callers can't tell from a stored 0.
  DWORD_PTR GetItemData(int nItem) const {
    LVITEMA lvi = {};
    lvi.iItem = nItem;
    lvi.mask = LVIF_PARAM;
    ::SendMessageA(m_hWnd, LVM_GETITEMA, 0, (LPARAM)&lvi);
    return (DWORD_PTR)lvi.lParam;
  }
  UINT GetSelectedCount() const { return (UINT)::SendMessageA(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0); }
  // The mask in wParam is 0, which makes the control replace the whole set of extended styles. To
  // add one style, combine it with GetExtendedStyle first. The return value is the previous set.
  DWORD SetExtendedStyle(DWORD dwNewStyle) { return (DWORD)SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)dwNewStyle); }
  DWORD GetExtendedStyle() const { return (DWORD)::SendMessageA(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0); }
  CHeaderCtrl* GetHeaderCtrl() const;

  // Returns the index the item really got, or -1 on failure. A control that sorts its items may
  // place it elsewhere than at iItem, so use the returned index for later SetItemText calls.
  int InsertItem(const LVITEMA* pItem) { return (int)SendMessage(LVM_INSERTITEMA, 0, (LPARAM)pItem); }
  int InsertItem(int nItem, LPCTSTR lpszItem) { return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0); }
  int InsertItem(int nItem, LPCTSTR lpszItem, int nImage) { return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, lpszItem, 0, 0, nImage, 0); }
  int InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask, int nImage, LPARAM lParam) {
    // Zeroing also leaves iSubItem at 0, which the insert message requires; text for further
    // columns is set afterwards.
    LVITEMA item = {};
    item.mask = nMask;
    item.iItem = nItem;
    item.state = nState;
    item.stateMask = nStateMask;
    item.pszText = (LPTSTR)lpszItem;
    item.iImage = nImage;
    item.lParam = lParam;
    return InsertItem(&item);
  }
  BOOL DeleteItem(int nItem) { return (BOOL)SendMessage(LVM_DELETEITEM, nItem, 0); }
  BOOL DeleteAllItems() { return (BOOL)SendMessage(LVM_DELETEALLITEMS, 0, 0); }
  // -1 searches from the beginning; any other nStart is itself left out of the search.
  int FindItem(LVFINDINFOA* pFindInfo, int nStart = -1) const { return (int)::SendMessageA(m_hWnd, LVM_FINDITEMA, nStart, (LPARAM)pFindInfo); }
  int HitTest(LVHITTESTINFO* pHitTestInfo) const { return (int)::SendMessageA(m_hWnd, LVM_HITTEST, 0, (LPARAM)pHitTestInfo); }
  // pt is in client coordinates. The result is -1 when no item is hit, and the flags then still
  // tell where the point lies, for example below or to the right of the client area.
  int HitTest(CPoint pt, UINT* pFlags = NULL) const {
    LVHITTESTINFO hti = {};
    hti.pt = pt;
    int nRes = (int)::SendMessageA(m_hWnd, LVM_HITTEST, 0, (LPARAM)&hti);
    if (pFlags != NULL) *pFlags = hti.flags;
    return nRes;
  }
  BOOL EnsureVisible(int nItem, BOOL bPartialOK) { return (BOOL)SendMessage(LVM_ENSUREVISIBLE, nItem, MAKELPARAM(bPartialOK, 0)); }
  BOOL Scroll(CSize size) { return (BOOL)SendMessage(LVM_SCROLL, size.cx, size.cy); }
  // Only marks the range for repainting; the items are drawn at the next WM_PAINT, so call
  // UpdateWindow when they must appear at once.
  BOOL RedrawItems(int nFirst, int nLast) { return (BOOL)SendMessage(LVM_REDRAWITEMS, nFirst, nLast); }
  BOOL Arrange(UINT nCode) { return (BOOL)SendMessage(LVM_ARRANGE, nCode, 0); }
  // The control must have the focus before this is sent. The edit control lives only as long as
  // the editing does, so don't keep the pointer.
  CEdit* EditLabel(int nItem) { return (CEdit*)CWnd::FromHandle((HWND)SendMessage(LVM_EDITLABELA, nItem, 0)); }
  int InsertColumn(int nCol, const LVCOLUMNA* pColumn) { return (int)SendMessage(LVM_INSERTCOLUMNA, nCol, (LPARAM)pColumn); }
  // The default -1 means not given: the matching mask bit stays clear and the control uses its own
  // default, instead of taking -1 as a width or subitem number.
  int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1, int nSubItem = -1) {
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = (LPTSTR)lpszColumnHeading;
    column.fmt = nFormat;
    if (nWidth != -1) {
      column.mask |= LVCF_WIDTH;
      column.cx = nWidth;
    }
    if (nSubItem != -1) {
      column.mask |= LVCF_SUBITEM;
      column.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &column);
  }
  BOOL DeleteColumn(int nCol) { return (BOOL)SendMessage(LVM_DELETECOLUMN, nCol, 0); }
  BOOL Update(int nItem) { return (BOOL)SendMessage(LVM_UPDATE, nItem, 0); }
  // The callback receives the lParam values of two items, not their indexes, followed by dwData.
  // Items therefore need distinguishing data, set on insertion or with SetItemData, before
  // sorting.
  BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) { return (BOOL)SendMessage(LVM_SORTITEMS, dwData, (LPARAM)pfnCompare); }
};

class CTreeCtrl : public CWnd {
  DECLARE_DYNAMIC(CTreeCtrl)
 public:
  CTreeCtrl() {}
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_TREEVIEWA, NULL, dwStyle, rect, pParentWnd, nID);
  }
  // The message finds the item by a handle stored at the start of the rectangle, which the result
  // then overwrites. On FALSE, as for an item under a collapsed parent, the rectangle holds no
  // usable coordinates.
  BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const {
    *(HTREEITEM*)lpRect = hItem;
    return (BOOL)::SendMessageA(m_hWnd, TVM_GETITEMRECT, (WPARAM)bTextOnly, (LPARAM)lpRect);
  }
  UINT GetCount() const { return (UINT)::SendMessageA(m_hWnd, TVM_GETCOUNT, 0, 0); }
  UINT GetIndent() const { return (UINT)::SendMessageA(m_hWnd, TVM_GETINDENT, 0, 0); }
  void SetIndent(UINT nIndent) { SendMessage(TVM_SETINDENT, nIndent, 0); }
  CImageList* GetImageList(UINT nImageList) const {
    return CImageList::FromHandle((HIMAGELIST)::SendMessageA(m_hWnd, TVM_GETIMAGELIST, nImageList, 0));
  }
  // Returns the previous list. Unlike a list view, a tree view doesn't destroy its image lists, so
  // the owner must keep the list alive while the control uses it and destroy it afterwards.
  CImageList* SetImageList(CImageList* pImageList, int nImageListType) {
    return CImageList::FromHandle((HIMAGELIST)SendMessage(TVM_SETIMAGELIST, nImageListType, (LPARAM)pImageList->GetSafeHandle()));
  }
  // The named navigation methods below differ only in nCode. To visit a level, call GetChildItem
  // once and then GetNextSiblingItem until it returns NULL. Codes that don't start from an item,
  // such as TVGN_ROOT and TVGN_CARET, are sent with a NULL handle.
  HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const {
    return (HTREEITEM)::SendMessageA(m_hWnd, TVM_GETNEXTITEM, nCode, (LPARAM)hItem);
  }
  HTREEITEM GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
  HTREEITEM GetFirstVisibleItem() const { return GetNextItem(NULL, TVGN_FIRSTVISIBLE); }
  HTREEITEM GetNextVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXTVISIBLE); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(NULL, TVGN_CARET); }
  HTREEITEM GetDropHilightItem() const { return GetNextItem(NULL, TVGN_DROPHILITE); }
  HTREEITEM GetRootItem() const { return GetNextItem(NULL, TVGN_ROOT); }
  BOOL GetItem(TVITEMA* pItem) const { return (BOOL)::SendMessageA(m_hWnd, TVM_GETITEMA, 0, (LPARAM)pItem); }
  BOOL SetItem(TVITEMA* pItem) { return (BOOL)SendMessage(TVM_SETITEMA, 0, (LPARAM)pItem); }
  CString GetItemText(HTREEITEM hItem) const;
  BOOL SetItemText(HTREEITEM hItem, LPCTSTR lpszItem) {
    TVITEMA item = {};
    item.hItem = hItem;
    item.mask = TVIF_TEXT;
    item.pszText = (LPTSTR)lpszItem;
    return SetItem(&item);
  }
  // Both outputs are written only on success; on FALSE they keep the caller's values.
  BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const {
    TVITEMA item = {};
    item.hItem = hItem;
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    BOOL bRes = GetItem(&item);
    if (bRes) {
      nImage = item.iImage;
      nSelectedImage = item.iSelectedImage;
    }
    return bRes;
  }
  BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage) {
    TVITEMA item = {};
    item.hItem = hItem;
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.iImage = nImage;
    item.iSelectedImage = nSelectedImage;
    return SetItem(&item);
  }
  // If the item can't be read, the zeroed structure gives 0, the same as no state bits set.
  UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const {
    TVITEMA item = {};
    item.hItem = hItem;
    item.mask = TVIF_STATE;
    item.stateMask = nStateMask;
    GetItem(&item);
    return item.state;
  }
  // nStateMask picks the bits to change and nState gives their new values: TVIS_BOLD in the mask
  // with nState 0 removes bold and leaves expansion and selection alone.
  BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask) {
    TVITEMA item = {};
    item.hItem = hItem;
    item.mask = TVIF_STATE;
    item.state = nState;
    item.stateMask = nStateMask;
    return SetItem(&item);
  }
  DWORD_PTR GetItemData(HTREEITEM hItem) const {
    TVITEMA item = {};
    item.hItem = hItem;
    item.mask = TVIF_PARAM;
    GetItem(&item);
    return (DWORD_PTR)item.lParam;
  }
  BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
    TVITEMA item = {};
    item.hItem = hItem;
    item.mask = TVIF_PARAM;
    item.lParam = (LPARAM)dwData;
    return SetItem(&item);
  }
  BOOL ItemHasChildren(HTREEITEM hItem) const {
    TVITEMA item = {};
    item.hItem = hItem;
    item.mask = TVIF_CHILDREN;
    GetItem(&item);
    return item.cChildren;
  }
  CEdit* GetEditControl() const { return (CEdit*)CWnd::FromHandle((HWND)::SendMessageA(m_hWnd, TVM_GETEDITCONTROL, 0, 0)); }
  // Counts the items that fit fully in the window at its current size, even if the tree holds
  // fewer.
  UINT GetVisibleCount() const { return (UINT)::SendMessageA(m_hWnd, TVM_GETVISIBLECOUNT, 0, 0); }

  HTREEITEM InsertItem(LPTVINSERTSTRUCTA lpInsertStruct) { return (HTREEITEM)SendMessage(TVM_INSERTITEMA, 0, (LPARAM)lpInsertStruct); }
  // As with the list control, nMask decides which arguments count. The two shorter overloads use
  // this by passing 0 for state and lParam without naming them in the mask.
  HTREEITEM InsertItem(UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                       LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    TVINSERTSTRUCTA tvis = {};
    tvis.hParent = hParent;
    tvis.hInsertAfter = hInsertAfter;
    tvis.item.mask = nMask;
    tvis.item.pszText = (LPTSTR)lpszItem;
    tvis.item.iImage = nImage;
    tvis.item.iSelectedImage = nSelectedImage;
    tvis.item.state = nState;
    tvis.item.stateMask = nStateMask;
    tvis.item.lParam = lParam;
    return InsertItem(&tvis);
  }
  HTREEITEM InsertItem(LPCTSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST) {
    return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
  }
  HTREEITEM InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                       HTREEITEM hInsertAfter = TVI_LAST) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage, 0, 0, 0, hParent,
                      hInsertAfter);
  }
  BOOL DeleteItem(HTREEITEM hItem) { return (BOOL)SendMessage(TVM_DELETEITEM, 0, (LPARAM)hItem); }
  // Deleting TVI_ROOT, the invisible parent of the top-level items, removes the whole tree in one
  // message.
  BOOL DeleteAllItems() { return (BOOL)SendMessage(TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT); }
  BOOL Expand(HTREEITEM hItem, UINT nCode) { return (BOOL)SendMessage(TVM_EXPAND, nCode, (LPARAM)hItem); }
  // One message serves three purposes, chosen by nCode: the selection, the drop highlight or the
  // first visible item. With TVGN_CARET or TVGN_DROPHILITE, a NULL item clears the selection or
  // the highlight.
  BOOL Select(HTREEITEM hItem, UINT nCode) { return (BOOL)SendMessage(TVM_SELECTITEM, nCode, (LPARAM)hItem); }
  BOOL SelectItem(HTREEITEM hItem) { return Select(hItem, TVGN_CARET); }
  BOOL SelectDropTarget(HTREEITEM hItem) { return Select(hItem, TVGN_DROPHILITE); }
  BOOL SelectSetFirstVisible(HTREEITEM hItem) { return Select(hItem, TVGN_FIRSTVISIBLE); }
  CEdit* EditLabel(HTREEITEM hItem) { return (CEdit*)CWnd::FromHandle((HWND)SendMessage(TVM_EDITLABELA, 0, (LPARAM)hItem)); }
  HTREEITEM HitTest(CPoint pt, UINT* pFlags = NULL) const {
    TVHITTESTINFO hti = {};
    hti.pt = pt;
    HTREEITEM h = (HTREEITEM)::SendMessageA(m_hWnd, TVM_HITTEST, 0, (LPARAM)&hti);
    if (pFlags != NULL) *pFlags = hti.flags;
    return h;
  }
  HTREEITEM HitTest(TVHITTESTINFO* pHitTestInfo) const { return (HTREEITEM)::SendMessageA(m_hWnd, TVM_HITTEST, 0, (LPARAM)pHitTestInfo); }
  // The caller owns the returned object and must delete it, which also destroys the drag image
  // through the CImageList destructor. NULL comes back when the control makes no image, as when it
  // has no image list.
  CImageList* CreateDragImage(HTREEITEM hItem) {
    HIMAGELIST h = (HIMAGELIST)SendMessage(TVM_CREATEDRAGIMAGE, 0, (LPARAM)hItem);
    if (h == NULL) return NULL;
    CImageList* pImageList = new CImageList;
    pImageList->Attach(h);
    return pImageList;
  }
  BOOL SortChildren(HTREEITEM hItem) { return (BOOL)SendMessage(TVM_SORTCHILDREN, 0, (LPARAM)hItem); }
  BOOL EnsureVisible(HTREEITEM hItem) { return (BOOL)SendMessage(TVM_ENSUREVISIBLE, 0, (LPARAM)hItem); }
  // The structure names the parent, the callback and its extra value. The callback compares the
  // lParam values of the items, whereas SortChildren compares their text.
  BOOL SortChildrenCB(LPTVSORTCB pSort) { return (BOOL)SendMessage(TVM_SORTCHILDRENCB, 0, (LPARAM)pSort); }
};

class CHeaderCtrl : public CWnd {
  DECLARE_DYNAMIC(CHeaderCtrl)
 public:
  CHeaderCtrl() {}
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_HEADERA, NULL, dwStyle, rect, pParentWnd, nID);
  }
  int GetItemCount() const { return (int)::SendMessageA(m_hWnd, HDM_GETITEMCOUNT, 0, 0); }
  BOOL GetItem(int nPos, HDITEMA* pHeaderItem) const { return (BOOL)::SendMessageA(m_hWnd, HDM_GETITEMA, nPos, (LPARAM)pHeaderItem); }
  BOOL SetItem(int nPos, HDITEMA* pHeaderItem) { return (BOOL)SendMessage(HDM_SETITEMA, nPos, (LPARAM)pHeaderItem); }
  int InsertItem(int nPos, HDITEMA* phdi) { return (int)SendMessage(HDM_INSERTITEMA, nPos, (LPARAM)phdi); }
  BOOL DeleteItem(int nPos) { return (BOOL)SendMessage(HDM_DELETEITEM, nPos, 0); }
  // The structure holds two pointers, to a RECT with the available area and to a WINDOWPOS that
  // receives the header's place. Both must point to the caller's storage before the call.
  BOOL Layout(HDLAYOUT* pHeaderLayout) { return (BOOL)SendMessage(HDM_LAYOUT, 0, (LPARAM)pHeaderLayout); }
  BOOL GetItemRect(int nIndex, LPRECT lpRect) const { return (BOOL)::SendMessageA(m_hWnd, HDM_GETITEMRECT, nIndex, (LPARAM)lpRect); }
  int HitTest(HDHITTESTINFO* pInfo) { return (int)SendMessage(HDM_HITTEST, 0, (LPARAM)pInfo); }
  // Called by OnChildNotify for owner-drawn items; a derived class overrides it to paint, as this
  // body draws nothing.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  // Sends WM_DRAWITEM to DrawItem and reports it as handled by returning TRUE; other messages go
  // on to CWnd. pResult may be NULL, so it is tested before the message result is stored.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem((LPDRAWITEMSTRUCT)lParam);
    if (pResult != NULL) *pResult = TRUE;
    return TRUE;
  }
};

// Defined here because CHeaderCtrl must be complete for the cast to be a real base-to-derived
// conversion; at the declaration only its name was known.
inline CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
  return (CHeaderCtrl*)CWnd::FromHandle((HWND)::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
}

class CProgressCtrl : public CWnd {
  DECLARE_DYNAMIC(CProgressCtrl)
 public:
  CProgressCtrl() {}
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(PROGRESS_CLASSA, NULL, dwStyle, rect, pParentWnd, nID);
  }
  // Both limits share one LPARAM, 16 bits each; use SetRange32 for larger values.
  void SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
  void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, (WPARAM)nLower, (LPARAM)nUpper); }
  // The message returns just one limit, so both are read from the structure passed in lParam; the
  // choice made by wParam 0 affects only the ignored return value.
  void GetRange(int& nLower, int& nUpper) const {
    PBRANGE range;
    ::SendMessageA(m_hWnd, PBM_GETRANGE, 0, (LPARAM)&range);
    nLower = range.iLow;
    nUpper = range.iHigh;
  }
  int GetPos() const { return (int)::SendMessageA(m_hWnd, PBM_GETPOS, 0, 0); }
  // Returns the previous position, as do OffsetPos and StepIt. OffsetPos adds its argument, while
  // StepIt adds the amount set by SetStep.
  int SetPos(int nPos) { return (int)SendMessage(PBM_SETPOS, nPos, 0); }
  int OffsetPos(int nPos) { return (int)SendMessage(PBM_DELTAPOS, nPos, 0); }
  int SetStep(int nStep) { return (int)SendMessage(PBM_SETSTEP, nStep, 0); }
  int StepIt() { return (int)SendMessage(PBM_STEPIT, 0, 0); }
};

class CAnimateCtrl : public CWnd {
  DECLARE_DYNAMIC(CAnimateCtrl)
 public:
  CAnimateCtrl() {}
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(ANIMATE_CLASSA, NULL, dwStyle, rect, pParentWnd, nID);
  }
  BOOL Open(LPCTSTR lpszFileName) { return (BOOL)SendMessage(ACM_OPENA, 0, (LPARAM)lpszFileName); }
  // With a resource ID, wParam names the module that holds the clip. Close uses the same message
  // with both parameters 0, which unloads the clip.
  BOOL Open(UINT nID) { return (BOOL)SendMessage(ACM_OPENA, (WPARAM)AfxGetResourceHandle(), (LPARAM)MAKEINTRESOURCE(nID)); }
  // The frames are zero-based and sent as 16 bits each. Passing -1 as nTo plays to the last frame,
  // and -1 as nRep repeats until Stop.
  BOOL Play(UINT nFrom, UINT nTo, UINT nRep) { return (BOOL)SendMessage(ACM_PLAY, nRep, MAKELPARAM(nFrom, nTo)); }
  BOOL Stop() { return (BOOL)SendMessage(ACM_STOP, 0, 0); }
  BOOL Close() { return (BOOL)SendMessage(ACM_OPENA, 0, 0); }
  // Start and end are the same frame, so the control shows that frame without playing on.
  BOOL Seek(UINT nTo) { return (BOOL)SendMessage(ACM_PLAY, 0, MAKELPARAM(nTo, nTo)); }
};

class CSpinButtonCtrl : public CWnd {
  DECLARE_DYNAMIC(CSpinButtonCtrl)
 public:
  CSpinButtonCtrl() {}
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(UPDOWN_CLASSA, NULL, dwStyle, rect, pParentWnd, nID);
  }
  CWnd* SetBuddy(CWnd* pWndBuddy) { return CWnd::FromHandle((HWND)SendMessage(UDM_SETBUDDY, (WPARAM)pWndBuddy->GetSafeHwnd(), 0)); }
  // The message wants the upper limit in the low word, hence the swapped order: SetRange(0, 100)
  // sends 100 low and 0 high. Both limits must fit in a signed 16-bit value.
  void SetRange(int nLower, int nUpper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower)); }
  // The cast to short restores the sign of the previous position: -5 comes back as the word 65531,
  // which would be returned as that number without it.
  int SetPos(int nPos) { return (int)(short)LOWORD(SendMessage(UDM_SETPOS, 0, MAKELPARAM(nPos, 0))); }
  int GetPos() const { return (int)(short)LOWORD(::SendMessageA(m_hWnd, UDM_GETPOS, 0, 0)); }
};

#endif  // CLASSLIB_AFXCMN_H
