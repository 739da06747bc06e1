#pragma once
// The wizard's pages: welcome, agreement, selection and settings.
#include <afxcmn.h>
#include <afxdlgs.h>

#include "records.h"
#include "sheet.h"
#include "columns/collist.h"

// An owner-drawn button showing a bitmap resource with its own palette.
class CDibButton : public CButton {
 public:
  // Loads the bitmap for few colours or the one for many, as the display has.
  BOOL Load(UINT nIDFewColours, UINT nIDManyColours);
  // Takes over a dialog item and sizes it to the bitmap at its place.
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

  // Colours in the table of a bitmap header: none above 8 bits.
  static DWORD ColourTableEntries(const BITMAPINFOHEADER& header);
  static BOOL DisplayHasManyColours(CDC* pScreen);

 private:
  void Free();
  CBitmap m_bitmap;
  CPalette m_palette;
  CSize m_size;
};

class CHostAccount : public CWizardPage {
 public:
  CHostAccount();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void OnCancel() override;

 private:
  CDibButton m_bitmapButton;
};

class CLicensePage : public CWizardPage {
 public:
  CLicensePage();
  static BOOL CanReadAgreement();
  BOOL m_bAgreementShown;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void OnCancel() override;

 private:
  CEdit m_licenseText;
};

// The selection page lives in its own files.
#include "selection.h"

class CRemoteConfig : public CWizardPage {
 public:
  CRemoteConfig();
  enum { kColumns = 2 };
  // The list's id, its flags (the bits 0x80 and 0x1 do nothing) and its
  // columns' format (no header clicks).
  enum { kTargetListId = 100, kTargetListFlags = CLF_ELLIPSIS | CLF_KEEPSELECTION | CLF_NOTIFY | 0x80 | 0x1 };
  enum { kTargetListFormat = 4 };

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnWizardFinish() override;
  void OnCancel() override;

  afx_msg void OnSettings();
  afx_msg LRESULT OnColListDblClk(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  CString RowOf(const TargetRecord& target) const;
  CColumnList m_list;  // computer name and installation path
  BOOL m_bListCreated;
};
