// Small window classes the library keeps beside its pages: a list box of
// items with check boxes, a control that tells its own text, and a dialog
// that answers Yes or No.
#ifndef OPTWIZ_DLL_PIECES_H
#define OPTWIZ_DLL_PIECES_H

#include <afxwin.h>

// An owner-drawn list box (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS) whose item
// data holds the item's check flag; a click on the item's box or the space
// bar toggles it.
class CFlagCheckListBox : public CListBox {
 public:
  int AddItem(LPCTSTR text, BOOL checked);
  BOOL IsItemChecked(int index) const;
  void ToggleItem(int index);
  virtual void DrawItem(LPDRAWITEMSTRUCT item);
  // The check box's square within an item's rectangle.
  static CRect CheckBoxRect(const CRect& item);

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

// A control that, after its own handling of a key, shows its window text in a
// message box.
class CTellTextCtrl : public CWnd {
 protected:
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

// A dialog whose Yes and No buttons end it with IDYES and IDNO.
class CYesNoDialog : public CDialog {
 public:
  explicit CYesNoDialog(UINT templateId = 0, CWnd* parent = NULL) : CDialog(templateId, parent) {}

 protected:
  afx_msg void OnYes();
  afx_msg void OnNo();
  DECLARE_MESSAGE_MAP()
};

#endif
