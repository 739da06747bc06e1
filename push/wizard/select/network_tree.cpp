/*
 * Fills a tree control from the Windows network, one level at a time as items are opened. A real
 * item owns a heap copy of its NETRESOURCE in lParam; that copy is the container for the next
 * enumeration and the source of the selected server's name, and it is freed when the control
 * reports the item's deletion. Placeholders have lParam 0 and give an unread item a child, so that
 * it can be expanded. Expanding deletes the old children and reads them anew; collapsing puts one
 * placeholder back.
 */
#include "network_tree.h"

#include <cstring>

#include "probe.h"

namespace {

constexpr COLORREF kImageMask = RGB(128, 0, 128);

// An empty text is stored as NULL, just like a missing one, so readers of a copied resource must
// expect NULL.
char* CopyText(const char* text) {
  if (text == NULL || text[0] == '\0') return NULL;
  size_t size = strlen(text) + 1;
  char* copy = new char[size];
  memcpy(copy, text, size);
  return copy;
}

// Copies the strings too: the entry handed to the enumeration's callback lies in a read buffer
// that the next read overwrites.
NETRESOURCEA* CopyResource(const NETRESOURCEA& from) {
  NETRESOURCEA* copy = new NETRESOURCEA;
  copy->dwScope = from.dwScope;
  copy->dwType = from.dwType;
  copy->dwDisplayType = from.dwDisplayType;
  copy->dwUsage = from.dwUsage;
  copy->lpLocalName = CopyText(from.lpLocalName);
  copy->lpRemoteName = CopyText(from.lpRemoteName);
  copy->lpComment = CopyText(from.lpComment);
  copy->lpProvider = CopyText(from.lpProvider);
  return copy;
}

void FreeResource(NETRESOURCEA* resource) {
  if (resource == NULL) return;
  delete[] resource->lpLocalName;
  delete[] resource->lpRemoteName;
  delete[] resource->lpComment;
  delete[] resource->lpProvider;
  delete resource;
}

// Leaves out the first letter so that "Microsoft" and "microsoft" both match; the rest is compared
// with regard to case.
bool NamesMicrosoftNetwork(const char* remoteName) {
  return remoteName != NULL && strstr(remoteName, "icrosoft") != NULL;
}

// "\\SRV1" gives "SRV1". The result points into the argument and lives no longer than it does.
const char* WithoutLeadingSlashes(const char* remoteName) {
  if (remoteName == NULL) return "";
  return (remoteName[0] == '\\' && remoteName[1] == '\\') ? remoteName + 2 : remoteName;
}

}  // namespace

BEGIN_MESSAGE_MAP(CNetworkTree, CTreeCtrl)
  ON_NOTIFY_REFLECT(TVN_ITEMEXPANDING, OnItemExpanding)
  ON_NOTIFY_REFLECT(TVN_DELETEITEM, OnDeleteItem)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CNetworkTree::~CNetworkTree() {}

BOOL CNetworkTree::LoadImages(UINT nID) {
  // The image list is created once; a later call just sets it on the tree again.
  if (m_images.GetSafeHandle() == NULL && !m_images.Create(nID, 16, 1, kImageMask)) return FALSE;
  SetImageList(&m_images, TVSIL_NORMAL);
  return TRUE;
}

template <typename Add>
void CNetworkTree::Enumerate(NETRESOURCEA* container, Add add) {
  CWaitCursor wait;
  HANDLE hEnum = NULL;
  if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, container, &hEnum) != NO_ERROR) return;
  // An entry larger than the buffer ends the read like any other error.
  pushwiz::ReadNetEnumeration(hEnum, pushwiz::kNetEnumBufferBytes, [&](const NETRESOURCEA& entry) {
    add(entry);
    return true;
  });
  WNetCloseEnum(hEnum);
}

HTREEITEM CNetworkTree::InsertResource(HTREEITEM hParent, const NETRESOURCEA& resource, int image) {
  TVINSERTSTRUCTA insert = {};
  insert.hParent = hParent;
  insert.hInsertAfter = TVI_SORT;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.pszText = (LPSTR)WithoutLeadingSlashes(resource.lpRemoteName);
  insert.item.iImage = image;
  insert.item.iSelectedImage = image;
  NETRESOURCEA* copy = CopyResource(resource);
  insert.item.lParam = (LPARAM)copy;
  HTREEITEM hItem = (HTREEITEM)SendMessage(TVM_INSERTITEMA, 0, (LPARAM)&insert);
  // Without an item there will be no TVN_DELETEITEM to free the copy, so it is freed here.
  if (hItem == NULL) FreeResource(copy);
  return hItem;
}

void CNetworkTree::InsertPlaceholder(HTREEITEM hParent, LPCTSTR text, int image) {
  TVINSERTSTRUCTA insert = {};
  insert.hParent = hParent;
  insert.hInsertAfter = TVI_SORT;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.pszText = (LPSTR)text;
  insert.item.iImage = image;
  insert.item.iSelectedImage = image;
  insert.item.lParam = 0;
  SendMessage(TVM_INSERTITEMA, 0, (LPARAM)&insert);
}

void CNetworkTree::DeleteChildren(HTREEITEM hItem) {
  HTREEITEM hChild = GetChildItem(hItem);
  while (hChild != NULL) {
    // The next sibling is fetched first, since a deleted item's handle can no longer be asked for
    // it.
    HTREEITEM hNext = GetNextSiblingItem(hChild);
    SendMessage(TVM_DELETEITEM, 0, (LPARAM)hChild);
    hChild = hNext;
  }
}

void CNetworkTree::LoadTopLevel() {
  Enumerate(NULL, [this](const NETRESOURCEA& entry) {
    if (!NamesMicrosoftNetwork(entry.lpRemoteName)) return;
    HTREEITEM hItem = InsertResource(TVI_ROOT, entry, kImageNetwork);
    if (hItem != NULL) InsertPlaceholder(hItem, "Bogus Parent", kImageNetwork);
  });
}

const NETRESOURCEA* CNetworkTree::ResourceOf(HTREEITEM hItem) const {
  if (hItem == NULL) return NULL;
  TVITEMA item = {};
  item.hItem = hItem;
  item.mask = TVIF_PARAM;
  if (!GetItem(&item)) return NULL;
  return (const NETRESOURCEA*)item.lParam;
}

CString CNetworkTree::SelectedServerName() const {
  const NETRESOURCEA* resource = ResourceOf(GetSelectedItem());
  // A selected network or domain gives "", as does a placeholder or no selection.
  if (resource == NULL || resource->dwDisplayType != RESOURCEDISPLAYTYPE_SERVER) return CString();
  return CString(WithoutLeadingSlashes(resource->lpRemoteName));
}

void CNetworkTree::OnItemExpanding(NMHDR* pNMHDR, LRESULT* pResult) {
  NMTREEVIEWA* pView = (NMTREEVIEWA*)pNMHDR;
  HTREEITEM hItem = pView->itemNew.hItem;
  *pResult = 0;
  if (pView->action & TVE_EXPAND) {
    // Takes away the placeholder, or children left from before, so that nothing is listed twice.
    DeleteChildren(hItem);
    NETRESOURCEA* container = (NETRESOURCEA*)ResourceOf(hItem);
    if (container == NULL) return;
    // Opening the network itself gives its children a placeholder, so they can be opened in turn.
    // Under a domain named SALES the test fails and the servers become leaves.
    const bool childrenExpand = NamesMicrosoftNetwork(container->lpRemoteName);
    Enumerate(container, [&](const NETRESOURCEA& entry) {
      int image;
      switch (entry.dwDisplayType) {
        case RESOURCEDISPLAYTYPE_GENERIC:
        case RESOURCEDISPLAYTYPE_SERVER:
          image = kImageServer;
          break;
        case RESOURCEDISPLAYTYPE_DOMAIN:
          image = kImageDomain;
          break;
        case RESOURCEDISPLAYTYPE_NETWORK:
          image = kImageNetwork;
          break;
        default:
          // Skips this entry alone; Enumerate goes on with the next one.
          return;
      }
      HTREEITEM hChild = InsertResource(hItem, entry, image);
      if (hChild != NULL && childrenExpand) InsertPlaceholder(hChild, "Bogus Child", image);
    });
  } else if (pView->action & TVE_COLLAPSE) {
    DeleteChildren(hItem);
    // Keeps the collapsed item expandable, so that opening it again reads the network afresh.
    InsertPlaceholder(hItem, "Bogus Child", kImagePlaceholder);
  }
}

void CNetworkTree::OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult) {
  NMTREEVIEWA* pView = (NMTREEVIEWA*)pNMHDR;
  // A placeholder's lParam of 0 arrives as NULL, which FreeResource ignores.
  FreeResource((NETRESOURCEA*)pView->itemOld.lParam);
  *pResult = 0;
}

void CNetworkTree::OnDestroy() {
  // Deletes the items while the window still handles messages, so that OnDeleteItem frees each
  // copy.
  SendMessage(TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT);
  CTreeCtrl::OnDestroy();
}
