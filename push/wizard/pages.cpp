#include "pages.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app.h"
#include "folders.h"
#include "names.h"
#include "page_util.h"
#include "push_dialogs.h"
#include "resource.h"

namespace {

using pushwiz::CenterOnScreen;
using pushwiz::CopyField;
using pushwiz::Field;

}  // namespace

// ---------------------------------------------------------------------------
// CDibButton

DWORD CDibButton::ColourTableEntries(const BITMAPINFOHEADER& header) {
  return pushwiz::DibColourTableEntries(header.biBitCount, header.biClrUsed);
}

// Bits per pixel times planes gives the colour depth on either display layout: 8 bits in 1 plane
// make 8, 1 bit in 4 planes makes 4.
BOOL CDibButton::DisplayHasManyColours(CDC* pScreen) {
  return pushwiz::DisplayHasManyColours(pScreen->GetDeviceCaps(BITSPIXEL) * pScreen->GetDeviceCaps(PLANES),
                                        pScreen->GetDeviceCaps(NUMCOLORS));
}

// Leaves both objects without a handle, so that Load can run again and attach a new bitmap.
void CDibButton::Free() {
  m_bitmap.DeleteObject();
  m_palette.DeleteObject();
}

// Reads the DIB straight from the resource, builds a palette from its colour table and converts
// the pixels to a bitmap for the display. The old bitmap is gone even when this fails;
// SubclassDlgItem and DrawItem then find no handle and leave size and picture alone.
BOOL CDibButton::Load(UINT nIDFewColours, UINT nIDManyColours) {
  Free();
  HDC hScreen = ::GetDC(NULL);
  if (hScreen == NULL) return FALSE;
  CDC* pScreen = CDC::FromHandle(hScreen);
  UINT id = DisplayHasManyColours(pScreen) ? nIDManyColours : nIDFewColours;
  BOOL ok = FALSE;
  HINSTANCE hInst = AfxGetResourceHandle();
  HRSRC found = ::FindResourceA(hInst, MAKEINTRESOURCE(id), RT_BITMAP);
  HGLOBAL loaded = found != NULL ? ::LoadResource(hInst, found) : NULL;
  const BYTE* bytes = (const BYTE*)(loaded != NULL ? ::LockResource(loaded) : NULL);
  DWORD size = found != NULL ? ::SizeofResource(hInst, found) : 0;
  const BITMAPINFOHEADER* header = (const BITMAPINFOHEADER*)bytes;
  // The size is tested before biSize is read, so a resource shorter than a header is refused
  // unread.
  if (header != NULL && size >= sizeof(BITMAPINFOHEADER) && header->biSize >= sizeof(BITMAPINFOHEADER) &&
      header->biSize <= size) {
    DWORD entries = ColourTableEntries(*header);
    DWORD masks = header->biCompression == BI_BITFIELDS ? 3 : 0;
    // Header, masks and colour table precede the pixels: a 40-byte header with 256 colours and no
    // masks puts them at 40 + 256 * 4 = 1064. The sum is 64 bits wide so that a huge colour count
    // cannot wrap round and pass the test below, which also keeps the table inside the resource.
    unsigned long long bitsOffset = header->biSize + (masks + (unsigned long long)entries) * 4;
    if (bitsOffset <= size) {
      const RGBQUAD* table = (const RGBQUAD*)(bytes + header->biSize + masks * 4);
      CPalette* pOldPalette = NULL;
      // Bounds the palette, whose count is stored in a WORD; bitsOffset still uses the full count,
      // because the pixels follow the whole table.
      DWORD paletteEntries = entries > 256 ? 256 : entries;
      if (paletteEntries > 0) {
        std::vector<BYTE> buf(sizeof(LOGPALETTE) + paletteEntries * sizeof(PALETTEENTRY));
        LOGPALETTE* palette = (LOGPALETTE*)buf.data();
        palette->palVersion = 0x300;
        palette->palNumEntries = (WORD)paletteEntries;
        for (DWORD i = 0; i < paletteEntries; ++i) {
          // Copied by member, since RGBQUAD stores blue first and PALETTEENTRY red first.
          palette->palPalEntry[i].peRed = table[i].rgbRed;
          palette->palPalEntry[i].peGreen = table[i].rgbGreen;
          palette->palPalEntry[i].peBlue = table[i].rgbBlue;
          palette->palPalEntry[i].peFlags = 0;
        }
        if (m_palette.CreatePalette(palette)) {
          // The palette has to be realized in the screen DC before CreateDIBitmap, which matches
          // the DIB's colours against what that DC has selected.
          pOldPalette = pScreen->SelectPalette(&m_palette, FALSE);
          pScreen->RealizePalette();
        }
      }
      HBITMAP hBitmap = ::CreateDIBitmap(hScreen, header, CBM_INIT, bytes + bitsOffset, (const BITMAPINFO*)header,
                                         DIB_RGB_COLORS);
      // Takes m_palette out of the DC before the DC is released; a palette still selected could
      // not be deleted later.
      if (pOldPalette != NULL) pScreen->SelectPalette(pOldPalette, FALSE);
      m_size.cx = header->biWidth;
      // A negative height marks a top-down DIB: -64 gives 64 rows.
      m_size.cy = header->biHeight < 0 ? -header->biHeight : header->biHeight;
      // From here m_bitmap owns the handle and deletes it.
      ok = hBitmap != NULL && m_bitmap.Attach(hBitmap);
    }
  }
  ::ReleaseDC(NULL, hScreen);
  return ok;
}

// Resizes only when Load has succeeded before; otherwise the item keeps the size from the dialog
// template.
BOOL CDibButton::SubclassDlgItem(UINT nID, CWnd* pParent) {
  if (!CButton::SubclassDlgItem(nID, pParent)) return FALSE;
  if (m_bitmap.GetSafeHandle() != NULL)
    SetWindowPos(NULL, 0, 0, m_size.cx, m_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CDibButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
  if (m_bitmap.GetSafeHandle() == NULL) return;
  CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
  CDC memory;
  if (!memory.CreateCompatibleDC(pDC)) return;
  CPalette* pOldTarget = NULL;
  CPalette* pOldMemory = NULL;
  // Target and memory DC get the same palette, so colour indexes mean the same on both sides of
  // the copy.
  if (m_palette.GetSafeHandle() != NULL) {
    pOldTarget = pDC->SelectPalette(&m_palette, FALSE);
    pDC->RealizePalette();
    pOldMemory = memory.SelectPalette(&m_palette, FALSE);
    memory.RealizePalette();
  }
  CBitmap* pOldBitmap = memory.SelectObject(&m_bitmap);
  pDC->BitBlt(0, 0, m_size.cx, m_size.cy, &memory, 0, 0, SRCCOPY);
  // Everything selected is put back before the memory DC goes: a bitmap can be selected into only
  // one DC at a time, and the next paint needs it again.
  memory.SelectObject(pOldBitmap);
  if (pOldMemory != NULL) memory.SelectPalette(pOldMemory, FALSE);
  if (pOldTarget != NULL) pDC->SelectPalette(pOldTarget, FALSE);
}

// ---------------------------------------------------------------------------
// Welcome page

CHostAccount::CHostAccount() : CWizardPage(IDD_HOST_ACCOUNT) {}

BOOL CHostAccount::OnInitDialog() {
  CWizardPage::OnInitDialog();
  if (m_bitmapButton.Load(IDB_WELCOME_16, IDB_WELCOME_256)) m_bitmapButton.SubclassDlgItem(IDC_BITMAP_BUTTON, this);
  // The resource text carries one %s for the product's title.
  CString text;
  GetDlgItemText(IDC_WELCOME_TEXT, text);
  // The title is spliced in rather than formatted, so a percent sign in it stays plain text.
  // Mid(at + 2) skips the two characters of the marker; a text without one is shown as it is.
  int at = text.Find("%s");
  if (at >= 0) {
    CString title = Field(theApp.m_productInfo.ProductTitle, sizeof(theApp.m_productInfo.ProductTitle));
    text = text.Left(at) + title + text.Mid(at + 2);
  }
  SetDlgItemText(IDC_WELCOME_TEXT, text);
  CenterOnScreen(SheetWnd());
  return TRUE;
}

BOOL CHostAccount::OnSetActive() {
  SetWizardButtons(PSWIZB_NEXT);
  GetDlgItem(IDC_WELCOME_TITLE)->SetFont(MainSheet()->m_pBoldFont);
  return CWizardPage::OnSetActive();
}

void CHostAccount::OnCancel() { CloseWizard(); }

// ---------------------------------------------------------------------------
// Agreement page

CLicensePage::CLicensePage() : CWizardPage(IDD_LICENSE), m_bAgreementShown(FALSE) {}

// Attaches m_licenseText to its control; OnInitDialog writes the agreement through it.
void CLicensePage::DoDataExchange(CDataExchange* pDX) {
  CWizardPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_LICENSE_TEXT, m_licenseText);
}

// Tells whether the agreement file opens, without needing a page. It reads nothing: the length
// limit is applied in OnInitDialog.
BOOL CLicensePage::CanReadAgreement() {
  char path[MAX_PATH];
  pushwiz::GetLicenseTextPath(path);
  if (path[0] == '\0') return FALSE;
  HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  ::CloseHandle(file);
  return TRUE;
}

// m_bAgreementShown turns TRUE only after the text has been found, read and put in the control.
// Any earlier failure leaves it FALSE, and OnSetActive then skips the page.
BOOL CLicensePage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  m_bAgreementShown = FALSE;
  char path[MAX_PATH];
  pushwiz::GetLicenseTextPath(path);
  if (path[0] != '\0') {
    HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD length = ::GetFileSize(file, NULL);
      // An agreement is a page of text: anything past 16 MB is no agreement file.
      if (length != INVALID_FILE_SIZE && length <= 16u * 1024 * 1024) {
        std::vector<char> text((size_t)length + 16, '\0');
        DWORD read = 0;
        if (::ReadFile(file, text.data(), length, &read, NULL)) {
          // The edit control breaks lines only at CR LF.
          CString shown;
          // Twice the bytes read covers the worst case, a file of bare line feeds, each growing to
          // two characters; one more is for the NUL.
          LPTSTR out = shown.GetBuffer((int)(read * 2 + 1));
          int n = 0;
          for (DWORD i = 0; i < read && text[i] != '\0'; ++i) {
            // Adds a CR only where the LF has none, so existing CR LF pairs are not doubled: a,
            // LF, CR, LF becomes a, CR, LF, CR, LF. The test for i == 0 keeps text[i - 1] inside
            // the buffer.
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out[n++] = '\r';
            out[n++] = text[i];
          }
          shown.ReleaseBuffer(n);
          // Zero stands for the control's largest limit, not for no text.
          m_licenseText.LimitText(0);
          m_licenseText.SetWindowText(shown);
          m_bAgreementShown = TRUE;
        }
      }
      ::CloseHandle(file);
    }
  }
  GetDlgItem(IDC_LICENSE_LABEL)->SetFont(MainSheet()->m_pBoldFont);
  return TRUE;
}

BOOL CLicensePage::OnSetActive() {
  if (!m_bAgreementShown) return FALSE;  // skipped, in the direction of travel
  SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  // The button belongs to the sheet and serves the other pages too, so OnKillActive has to restore
  // its label. A skipped page returns above, before the label is touched.
  SheetWnd()->SetDlgItemText(IDC_SHEET_NEXT, LoadStr(IDS_I_AGREE));
  return CWizardPage::OnSetActive();
}

BOOL CLicensePage::OnKillActive() {
  SheetWnd()->SetDlgItemText(IDC_SHEET_NEXT, LoadStr(IDS_NEXT));
  return CWizardPage::OnKillActive();
}

void CLicensePage::OnCancel() { CloseWizard(); }

// ---------------------------------------------------------------------------
// Settings page

BEGIN_MESSAGE_MAP(CRemoteConfig, CWizardPage)
  ON_BN_CLICKED(IDC_SETTINGS, OnSettings)
  ON_MESSAGE(WM_COLLIST_DBLCLK, OnColListDblClk)
END_MESSAGE_MAP()

CRemoteConfig::CRemoteConfig() : CWizardPage(IDD_REMOTE_CONFIG), m_bListCreated(FALSE) {}

BOOL CRemoteConfig::OnInitDialog() {
  CWizardPage::OnInitDialog();
  CWnd* pPlaceholder = GetDlgItem(IDC_LIST_PLACEHOLDER);
  CRect rect;
  pPlaceholder->GetWindowRect(&rect);
  // The list is created as a child of the page and needs page coordinates; GetWindowRect gave
  // screen ones.
  ScreenToClient(&rect);
  pPlaceholder->ShowWindow(SW_HIDE);
  m_bListCreated = m_list.Create(kColumns, WS_VISIBLE, rect, this, kTargetListId, kTargetListFlags);
  if (m_bListCreated) {
    m_list.SetColumnTitle(0, LoadStr(IDS_COL_COMPUTER));
    m_list.SetColumnTitle(1, LoadStr(IDS_COL_PATH));
    for (int c = 0; c < kColumns; ++c) {
      m_list.SetColumnWidth(c, rect.Width() / 2);
      m_list.SetColumnFormat(c, kTargetListFormat);
    }
  }
  BOOL hasSettings = theApp.m_productInfo.HasSettings != 0;
  GetDlgItem(IDC_SETTINGS)->EnableWindow(hasSettings);
  CString text = LoadStr(IDS_CONFIG_LIST);
  if (hasSettings) text += LoadStr(IDS_CONFIG_HINT);
  SetDlgItemText(IDC_CONFIG_TEXT, text);
  return TRUE;
}

// The tab separates the columns, in the order of the titles set in OnInitDialog.
CString CRemoteConfig::RowOf(const TargetRecord& target) const {
  return Field(target.ComputerName, sizeof(target.ComputerName)) + "\t" +
         Field(target.InstallationPath, sizeof(target.InstallationPath));
}

BOOL CRemoteConfig::OnSetActive() {
  SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  if (m_bListCreated) {
    // The list is rebuilt on every visit from the current targets. Without the reset, FindItem
    // below would find the rows of the last visit and skip them all.
    m_list.ResetContent();
    for (int i = 0; i < theApp.m_nTargets; ++i) {
      const TargetRecord& target = theApp.m_pTargets[i];
      if (m_list.FindItem(0, -1, Field(target.ComputerName, sizeof(target.ComputerName))) >= 0) continue;
      // A name already listed leaves a gap: the row goes to the end then.
      int count = m_list.m_list.GetCount();
      m_list.m_list.InsertItem(i < count ? i : count, RowOf(target));
    }
    m_list.m_list.SetCurSel(0);
  }
  return CWizardPage::OnSetActive();
}

LRESULT CRemoteConfig::OnColListDblClk(WPARAM, LPARAM) {
  OnSettings();
  return TRUE;
}

void CRemoteConfig::OnSettings() {
  if (!m_bListCreated || m_list.m_list.GetCount() <= 0) return;
  int sel = m_list.m_list.GetCurSel();
  if (sel < 0 || sel >= theApp.m_nTargets) return;
  TargetRecord& target = theApp.m_pTargets[sel];
  CString name = Field(target.ComputerName, sizeof(target.ComputerName));
  char configDir[pushwiz::kConfigDirChars];
  memset(configDir, 0, sizeof(configDir));
  char folder[MAX_PATH];
  // A name that reaches another target's folder has no folder to prepare.
  if (!pushwiz::GetOwnTargetConfigDir(name, folder)) {
    WizardMessageBox(this, IDS_CONFIG_FAILED, MB_OK | MB_ICONWARNING);
    return;
  }
  snprintf(configDir, sizeof(configDir), "%s\\", folder);
  ConfigProductInfo block;
  pushwiz::MakeCallBlock(theApp.m_productInfo, &block);
  block.OptionInstalled = target.OptionValue;
  memcpy(block.InstallationPath, target.InstallationPath, sizeof(block.InstallationPath));
  block.InstallationPath[sizeof(block.InstallationPath) - 1] = '\0';
  int result = theApp.m_plugin.CreateSilentConfigIni(target.ComputerName, target.UserName, target.Password, m_hWnd,
                                                     configDir, &block);
  if (result == 1) {
    WizardMessageBox(this, IDS_CONFIG_FAILED, MB_OK | MB_ICONWARNING);
    return;
  }
  if (theApp.m_productInfo.HasSettings) {
    CopyField(target.InstallationPath, sizeof(target.InstallationPath), block.InstallationPath);
    m_list.DeleteItem(sel);
    m_list.m_list.InsertItem(sel, RowOf(target));
    m_list.m_list.SetCurSel(0);
  }
}

BOOL CRemoteConfig::OnWizardFinish() {
  if (theApp.m_productInfo.HasSettings) {
    for (int i = 0; i < theApp.m_nTargets; ++i) {
      CString name = Field(theApp.m_pTargets[i].ComputerName, sizeof(theApp.m_pTargets[i].ComputerName));
      char dir[MAX_PATH];
      char errText[pushwiz::kErrTextChars] = "";
      // Another target's folder holds no configuration of this one.
      const bool own = pushwiz::GetOwnTargetConfigDir(name, dir);
      if (!own || theApp.m_plugin.IsConfigIniValid(dir, errText) == 0) {
        CString text = FormatStr(IDS_CONFIG_INVALID, name);
        if (errText[0] != '\0') text += CString("\n") + errText;
        WizardMessageBox(this, text, MB_OK | MB_ICONWARNING);
        return FALSE;
      }
    }
  }
  CMainSheet* pSheet = MainSheet();
  pSheet->ShowWindow(SW_HIDE);
  for (int i = 0; i < theApp.m_nTargets; ++i) pushwiz::SetTargetStatusAt(theApp.m_pTargets, theApp.m_nTargets, i, 1);
  pSheet->m_bFinishing = TRUE;
  RunPreparationDialog();
  RunStatusDialog(pSheet);
  pSheet->m_bFinishing = FALSE;
  if (pSheet->m_bClosePending) {
    pSheet->m_bClosePending = FALSE;
    pSheet->PostMessage(WM_CLOSE);
  }
  return CWizardPage::OnWizardFinish();
}

void CRemoteConfig::OnCancel() { CloseWizard(); }
