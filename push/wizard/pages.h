#pragma once
// The wizard's pages: welcome, agreement, selection and settings.
#include <windows.h>

#include <string>
#include <vector>

#include "records.h"
#include "sheet.h"

// An owner-drawn button showing a bitmap resource with its own palette.
class CDibButton {
 public:
  ~CDibButton() { Free(); }
  // Loads the bitmap for few colours or the one for many, as the display has.
  BOOL Load(UINT fewColoursId, UINT manyColoursId);
  // Takes over a dialog item and sizes it to the bitmap at its place.
  BOOL SubclassDlgItem(UINT id, HWND parent);
  void Draw(HDC dc) const;
  HWND m_hWnd = nullptr;
  SIZE m_size = {};

  // Colours in the table of a bitmap header: none above 8 bits.
  static DWORD ColourTableEntries(const BITMAPINFOHEADER& header);
  static bool DisplayHasManyColours(HDC screen);

 private:
  void Free();
  HBITMAP m_hBitmap = nullptr;
  HPALETTE m_hPalette = nullptr;
};

class CHostAccount : public CWizardPage {
 public:
  CHostAccount();

 protected:
  BOOL OnInitDialog() override;
  LRESULT OnSetActive() override;
  BOOL OnDrawItem(DRAWITEMSTRUCT* item) override;
  void OnCancel() override;

 private:
  CDibButton m_bitmapButton;
};

class CLicensePage : public CWizardPage {
 public:
  CLicensePage();
  static BOOL CanReadAgreement();
  BOOL m_bAgreementShown = FALSE;

 protected:
  BOOL OnInitDialog() override;
  LRESULT OnSetActive() override;
  BOOL OnKillActive() override;
  void OnCancel() override;
};

// Selection page: until the full selection lands it keeps a typed list of names.
class CRemoteListStep : public CWizardPage {
 public:
  CRemoteListStep();

 protected:
  BOOL OnInitDialog() override;
  LRESULT OnSetActive() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;
  void OnCancel() override;
  BOOL OnCommand(WORD id, WORD code, HWND control) override;
  void OnDestroy() override;

 private:
  int ReadServerList();
  void AddComputer();
  void AddTarget(const char* computer);
  void RemoveTarget();
  void SaveTargets();
  void UpdateWizardButtons();
  void FreeItems();
  int FindRow(const char* computer) const;
};

// The settings page's list of targets: computer name and installation path.
class CTargetList {
 public:
  BOOL Create(HWND parent, const RECT& rect, UINT id, const char* title0, const char* title1);
  void ResetContent() const;
  int GetCount() const;
  int GetCurSel() const;
  void SetCurSel(int index) const;
  int FindItem(const char* firstColumn) const;  // exact, -1 when none
  void InsertItem(int index, const std::string& row) const;
  void DeleteItem(int index) const;
  HWND m_hList = nullptr;
  HWND m_hHeader = nullptr;
};

class CRemoteConfig : public CWizardPage {
 public:
  CRemoteConfig();
  static constexpr int kColumns = 2;

 protected:
  BOOL OnInitDialog() override;
  LRESULT OnSetActive() override;
  BOOL OnWizardFinish() override;
  void OnCancel() override;
  BOOL OnCommand(WORD id, WORD code, HWND control) override;
  bool OnOtherMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  void OnSettings();
  std::string RowOf(const TargetRecord& target) const;
  CTargetList m_list;
  BOOL m_bListCreated = FALSE;
};
