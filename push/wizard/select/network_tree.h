#pragma once
// The browse tree of the Microsoft Windows Network: networks, their domains,
// and the servers of a domain, read through WNetOpenEnum as they are expanded.
#include <afxcmn.h>
#include <winnetwk.h>

class CNetworkTree : public CTreeCtrl {
 public:
  CNetworkTree() = default;
  ~CNetworkTree() override;

  // The image list of bitmap nID (16-pixel images), set on the tree.
  BOOL LoadImages(UINT nID);
  // The networks whose remote name names the Microsoft network, each expandable.
  void LoadTopLevel();

  // The resource an item stands for; NULL for a placeholder.
  const NETRESOURCEA* ResourceOf(HTREEITEM hItem) const;
  // The selected item's computer name (remote name without "\\") when it is a
  // server; "" otherwise.
  CString SelectedServerName() const;

  enum { kImagePlaceholder = 0, kImageServer = 8, kImageNetwork = 10, kImageDomain = 15 };

 protected:
  afx_msg void OnItemExpanding(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  // Reads the children of `container` (NULL: the whole network) one entry at
  // a time and hands each to `add`.
  template <typename Add>
  void Enumerate(NETRESOURCEA* container, Add add);
  HTREEITEM InsertResource(HTREEITEM hParent, const NETRESOURCEA& resource, int image);
  void InsertPlaceholder(HTREEITEM hParent, LPCTSTR text, int image);
  void DeleteChildren(HTREEITEM hItem);

  CImageList m_images;
};
