/*
 * Handles the messages of three small MFC windows. The list box keeps an item's check flag in bit
 * 0 of its item data. Drawing and mouse handling both take the box's square from CheckBoxRect, so
 * the painted square is the one that toggles. Its mouse and key handlers let the control do its
 * default work first and then call ToggleItem. The other two windows show their text after a key
 * and close with the pressed button's id.
 */
#include "pieces.h"

// --- CFlagCheckListBox -----------------------------------------------------------

BEGIN_MESSAGE_MAP(CFlagCheckListBox, CListBox)
  ON_WM_LBUTTONDOWN()
  ON_WM_KEYDOWN()
END_MESSAGE_MAP()

int CFlagCheckListBox::AddItem(LPCTSTR text, BOOL checked) {
  int index = AddString(text);
  // LB_ERR and LB_ERRSPACE are both negative, so a failed insertion goes back to the caller with
  // no data written.
  if (index >= 0) SetItemData(index, checked ? 1 : 0);
  return index;
}

BOOL CFlagCheckListBox::IsItemChecked(int index) const {
  DWORD_PTR data = GetItemData(index);
  // LB_ERR is -1, whose bit 0 is set; without the first test a bad index would read as checked.
  return data != static_cast<DWORD_PTR>(LB_ERR) && (data & 1) != 0;
}

void CFlagCheckListBox::ToggleItem(int index) {
  if (index < 0 || index >= GetCount()) return;
  SetItemData(index, IsItemChecked(index) ? 0 : 1);
  CRect item;
  if (GetItemRect(index, &item) != LB_ERR) InvalidateRect(&item, FALSE);
}

CRect CFlagCheckListBox::CheckBoxRect(const CRect& item) {
  // A row 16 high gives a square of 14, one pixel in from the top and left.
  int side = item.Height() - 2;
  if (side < 0) side = 0;
  return CRect(item.left + 1, item.top + 1, item.left + 1 + side, item.top + 1 + side);
}

void CFlagCheckListBox::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item->itemID == static_cast<UINT>(-1)) return;
  HDC dc = item->hDC;
  CRect whole(item->rcItem);
  BOOL selected = (item->itemState & ODS_SELECTED) != 0;
  ::FillRect(dc, &whole, ::GetSysColorBrush(COLOR_WINDOW));
  CRect box = CheckBoxRect(whole);
  ::DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (IsItemChecked(item->itemID) ? DFCS_CHECKED : 0));
  CRect text(box.right + 3, whole.top, whole.right, whole.bottom);
  ::FillRect(dc, &text, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  CString label;
  GetText(item->itemID, label);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  ::DrawTextA(dc, label, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (item->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &text);
}

void CFlagCheckListBox::OnLButtonDown(UINT, CPoint point) {
  Default();
  BOOL outside = TRUE;
  int index = static_cast<int>(ItemFromPoint(point, outside));
  if (outside) return;
  CRect item;
  if (GetItemRect(index, &item) == LB_ERR) return;
  if (CheckBoxRect(item).PtInRect(point)) ToggleItem(index);
}

void CFlagCheckListBox::OnKeyDown(UINT key, UINT, UINT) {
  Default();
  // Whatever index an empty list gives, ToggleItem's range check drops it.
  if (key == VK_SPACE) ToggleItem(GetCaretIndex());
}

// --- CTellTextCtrl ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTellTextCtrl, CWnd)
  ON_WM_KEYDOWN()
END_MESSAGE_MAP()

void CTellTextCtrl::OnKeyDown(UINT, UINT, UINT) {
  Default();
  CString text;
  GetWindowText(text);
  ::MessageBoxA(m_hWnd, text, "", MB_OK);
}

// --- CYesNoDialog ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CYesNoDialog, CDialog)
  ON_BN_CLICKED(IDYES, OnYes)
  ON_BN_CLICKED(IDNO, OnNo)
END_MESSAGE_MAP()

void CYesNoDialog::OnYes() { EndDialog(IDYES); }

void CYesNoDialog::OnNo() { EndDialog(IDNO); }
