#include "pages.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "app.h"
#include "folders.h"
#include "names.h"
#include "resource.h"

namespace {

void CloseWizard(HWND sheet) {
  pushwiz::CancelTargetConnections(theApp.m_pTargets, theApp.m_nTargets);
  PostMessageA(sheet, WM_CLOSE, 0, 0);
}

std::string WindowText(HWND wnd) {
  int len = GetWindowTextLengthA(wnd);
  std::string text(static_cast<size_t>(len) + 1, '\0');
  int got = GetWindowTextA(wnd, &text[0], len + 1);
  text.resize(got > 0 ? got : 0);
  return text;
}

void CopyField(char* field, size_t size, const char* text) {
  memset(field, 0, size);
  lstrcpynA(field, text, static_cast<int>(size));
}

// A page lies at its place inside the sheet: it is the sheet that is centred.
void CenterOnScreen(HWND wnd) {
  RECT rect = {}, area = {};
  GetWindowRect(wnd, &rect);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  int x = area.left + ((area.right - area.left) - (rect.right - rect.left)) / 2;
  int y = area.top + ((area.bottom - area.top) - (rect.bottom - rect.top)) / 2;
  SetWindowPos(wnd, nullptr, x > area.left ? x : area.left, y > area.top ? y : area.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Frees a row's record; it holds the target's password.
void FreeRecord(TargetRecord* item) {
  if (item == nullptr || item == reinterpret_cast<TargetRecord*>(LB_ERR)) return;
  SecureZeroMemory(item, sizeof(*item));
  delete item;
}

// A copy of a fixed-width field that ends inside it whatever it holds.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// ---------------------------------------------------------------------------
// CDibButton

DWORD CDibButton::ColourTableEntries(const BITMAPINFOHEADER& header) {
  return pushwiz::DibColourTableEntries(header.biBitCount, header.biClrUsed);
}

bool CDibButton::DisplayHasManyColours(HDC screen) {
  return pushwiz::DisplayHasManyColours(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES),
                                        GetDeviceCaps(screen, NUMCOLORS));
}

void CDibButton::Free() {
  if (m_hBitmap != nullptr) DeleteObject(m_hBitmap);
  if (m_hPalette != nullptr) DeleteObject(m_hPalette);
  m_hBitmap = nullptr;
  m_hPalette = nullptr;
}

BOOL CDibButton::Load(UINT fewColoursId, UINT manyColoursId) {
  Free();
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return FALSE;
  UINT id = DisplayHasManyColours(screen) ? manyColoursId : fewColoursId;
  BOOL ok = FALSE;
  HRSRC found = FindResourceA(theApp.m_hInstance, MAKEINTRESOURCEA(id), RT_BITMAP);
  HGLOBAL loaded = found != nullptr ? LoadResource(theApp.m_hInstance, found) : nullptr;
  const auto* bytes = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
  DWORD size = found != nullptr ? SizeofResource(theApp.m_hInstance, found) : 0;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bytes);
  if (header != nullptr && size >= sizeof(BITMAPINFOHEADER) && header->biSize >= sizeof(BITMAPINFOHEADER) &&
      header->biSize <= size) {
    DWORD entries = ColourTableEntries(*header);
    DWORD masks = header->biCompression == BI_BITFIELDS ? 3 : 0;
    unsigned long long bitsOffset = header->biSize + (masks + static_cast<unsigned long long>(entries)) * 4;
    if (bitsOffset <= size) {
      const auto* table = reinterpret_cast<const RGBQUAD*>(bytes + header->biSize + masks * 4);
      HPALETTE oldPalette = nullptr;
      DWORD paletteEntries = entries > 256 ? 256 : entries;
      if (paletteEntries > 0) {
        std::vector<BYTE> buf(sizeof(LOGPALETTE) + paletteEntries * sizeof(PALETTEENTRY));
        auto* palette = reinterpret_cast<LOGPALETTE*>(buf.data());
        palette->palVersion = 0x300;
        palette->palNumEntries = static_cast<WORD>(paletteEntries);
        for (DWORD i = 0; i < paletteEntries; ++i) {
          palette->palPalEntry[i].peRed = table[i].rgbRed;
          palette->palPalEntry[i].peGreen = table[i].rgbGreen;
          palette->palPalEntry[i].peBlue = table[i].rgbBlue;
          palette->palPalEntry[i].peFlags = 0;
        }
        m_hPalette = CreatePalette(palette);
        if (m_hPalette != nullptr) {
          oldPalette = SelectPalette(screen, m_hPalette, FALSE);
          RealizePalette(screen);
        }
      }
      m_hBitmap = CreateDIBitmap(screen, header, CBM_INIT, bytes + bitsOffset,
                                 reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
      if (oldPalette != nullptr) SelectPalette(screen, oldPalette, FALSE);
      m_size.cx = header->biWidth;
      m_size.cy = header->biHeight < 0 ? -header->biHeight : header->biHeight;
      ok = m_hBitmap != nullptr;
    }
  }
  ReleaseDC(nullptr, screen);
  return ok;
}

BOOL CDibButton::SubclassDlgItem(UINT id, HWND parent) {
  m_hWnd = GetDlgItem(parent, id);
  if (m_hWnd == nullptr) return FALSE;
  if (m_hBitmap != nullptr)
    SetWindowPos(m_hWnd, nullptr, 0, 0, m_size.cx, m_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CDibButton::Draw(HDC dc) const {
  if (m_hBitmap == nullptr) return;
  HDC memory = CreateCompatibleDC(dc);
  if (memory == nullptr) return;
  HPALETTE oldTarget = nullptr, oldMemory = nullptr;
  if (m_hPalette != nullptr) {
    oldTarget = SelectPalette(dc, m_hPalette, FALSE);
    RealizePalette(dc);
    oldMemory = SelectPalette(memory, m_hPalette, FALSE);
    RealizePalette(memory);
  }
  HGDIOBJ oldBitmap = SelectObject(memory, m_hBitmap);
  BitBlt(dc, 0, 0, m_size.cx, m_size.cy, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldBitmap);
  if (oldMemory != nullptr) SelectPalette(memory, oldMemory, FALSE);
  if (oldTarget != nullptr) SelectPalette(dc, oldTarget, FALSE);
  DeleteDC(memory);
}

// ---------------------------------------------------------------------------
// Welcome page

CHostAccount::CHostAccount() : CWizardPage(IDD_HOST_ACCOUNT) {}

BOOL CHostAccount::OnInitDialog() {
  if (m_bitmapButton.Load(IDB_WELCOME_16, IDB_WELCOME_256)) m_bitmapButton.SubclassDlgItem(IDC_BITMAP_BUTTON, m_hWnd);
  // The resource text carries one %s for the product's title.
  std::string text = WindowText(Item(IDC_WELCOME_TEXT));
  size_t at = text.find("%s");
  if (at != std::string::npos) {
    std::string title = Field(theApp.m_productInfo.ProductTitle, sizeof(theApp.m_productInfo.ProductTitle));
    text = text.substr(0, at) + title + text.substr(at + 2);
  }
  SetWindowTextA(Item(IDC_WELCOME_TEXT), text.c_str());
  CenterOnScreen(SheetWindow());
  return TRUE;
}

LRESULT CHostAccount::OnSetActive() {
  SetWizardButtons(PSWIZB_NEXT);
  SendMessageA(Item(IDC_WELCOME_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(m_pSheet->m_hBoldFont), TRUE);
  return 0;
}

BOOL CHostAccount::OnDrawItem(DRAWITEMSTRUCT* item) {
  if (item->CtlID != IDC_BITMAP_BUTTON) return FALSE;
  m_bitmapButton.Draw(item->hDC);
  return TRUE;
}

void CHostAccount::OnCancel() { CloseWizard(SheetWindow()); }

// ---------------------------------------------------------------------------
// Agreement page

CLicensePage::CLicensePage() : CWizardPage(IDD_LICENSE) {}

BOOL CLicensePage::CanReadAgreement() {
  char path[MAX_PATH];
  pushwiz::GetLicenseTextPath(path);
  if (path[0] == '\0') return FALSE;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(file);
  return TRUE;
}

BOOL CLicensePage::OnInitDialog() {
  m_bAgreementShown = FALSE;
  char path[MAX_PATH];
  pushwiz::GetLicenseTextPath(path);
  if (path[0] != '\0') {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD length = GetFileSize(file, nullptr);
      // An agreement is a page of text: anything past 16 MB is no agreement file.
      if (length != INVALID_FILE_SIZE && length <= 16u * 1024 * 1024) {
        std::vector<char> text(static_cast<size_t>(length) + 16, '\0');
        DWORD read = 0;
        if (ReadFile(file, text.data(), length, &read, nullptr)) {
          // The edit control breaks lines only at CR LF.
          std::string shown;
          shown.reserve(read + read / 16);
          for (DWORD i = 0; i < read && text[i] != '\0'; ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) shown += '\r';
            shown += text[i];
          }
          SendMessageA(Item(IDC_LICENSE_TEXT), EM_LIMITTEXT, 0, 0);
          SetWindowTextA(Item(IDC_LICENSE_TEXT), shown.c_str());
          m_bAgreementShown = TRUE;
        }
      }
      CloseHandle(file);
    }
  }
  SendMessageA(Item(IDC_LICENSE_LABEL), WM_SETFONT, reinterpret_cast<WPARAM>(m_pSheet->m_hBoldFont), TRUE);
  return TRUE;
}

LRESULT CLicensePage::OnSetActive() {
  if (!m_bAgreementShown) return -1;  // skipped, in the direction of travel
  SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  SetDlgItemTextA(SheetWindow(), IDC_SHEET_NEXT, LoadStr(IDS_I_AGREE).c_str());
  return 0;
}

BOOL CLicensePage::OnKillActive() {
  SetDlgItemTextA(SheetWindow(), IDC_SHEET_NEXT, LoadStr(IDS_NEXT).c_str());
  return TRUE;
}

void CLicensePage::OnCancel() { CloseWizard(SheetWindow()); }

// ---------------------------------------------------------------------------
// Selection page (typed names)

CRemoteListStep::CRemoteListStep() : CWizardPage(IDD_REMOTE_LIST) {}

BOOL CRemoteListStep::OnInitDialog() {
  SendMessageA(Item(IDC_COMPUTER_NAME), EM_LIMITTEXT, 15, 0);
  int offered = 0;
  if (!theApp.m_profile.ServerFileForTest().empty()) offered = ReadServerList();
  ShowWindow(Item(IDC_OFFERED_LIST), offered != 0 ? SW_SHOW : SW_HIDE);
  // The network browse tree is not offered yet.
  ShowWindow(Item(IDC_NET_TREE), SW_HIDE);
  return TRUE;
}

int CRemoteListStep::ReadServerList() {
  std::ifstream file(theApp.m_profile.ServerFile());
  if (!file) return 0;
  int count = 0;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (SendMessageA(Item(IDC_OFFERED_LIST), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str())) >= 0) ++count;
  }
  return count;
}

int CRemoteListStep::FindRow(const char* computer) const {
  return static_cast<int>(SendMessageA(Item(IDC_TARGET_LIST), LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(computer)));
}

void CRemoteListStep::FreeItems() {
  HWND list = Item(IDC_TARGET_LIST);
  int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    FreeRecord(reinterpret_cast<TargetRecord*>(SendMessageA(list, LB_GETITEMDATA, i, 0)));
    SendMessageA(list, LB_SETITEMDATA, i, 0);
  }
}

LRESULT CRemoteListStep::OnSetActive() {
  HWND list = Item(IDC_TARGET_LIST);
  FreeItems();
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < theApp.m_nTargets; ++i) {
    std::string name = Field(theApp.m_pTargets[i].ComputerName, sizeof(theApp.m_pTargets[i].ComputerName));
    if (FindRow(name.c_str()) != LB_ERR) continue;
    int row = static_cast<int>(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str())));
    if (row < 0) continue;
    SendMessageA(list, LB_SETITEMDATA, row, reinterpret_cast<LPARAM>(new TargetRecord(theApp.m_pTargets[i])));
  }
  if (SendMessageA(list, LB_GETCOUNT, 0, 0) == 0) EnableWindow(Item(IDC_REMOVE), FALSE);
  SetFocus(Item(IDC_COMPUTER_NAME));
  SendMessageA(m_hWnd, DM_SETDEFID, IDC_ADD, 0);
  UpdateWizardButtons();
  return 0;
}

void CRemoteListStep::UpdateWizardButtons() {
  bool rows = SendMessageA(Item(IDC_TARGET_LIST), LB_GETCOUNT, 0, 0) > 0;
  SetWizardButtons(rows ? (PSWIZB_BACK | PSWIZB_NEXT) : PSWIZB_BACK);
}

void CRemoteListStep::SaveTargets() {
  HWND list = Item(IDC_TARGET_LIST);
  int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  if (count <= 0) return;
  std::vector<TargetRecord> records(static_cast<size_t>(count));
  memset(records.data(), 0, sizeof(TargetRecord) * records.size());
  for (int i = 0; i < count; ++i) {
    auto* item = reinterpret_cast<TargetRecord*>(SendMessageA(list, LB_GETITEMDATA, i, 0));
    if (item != nullptr && item != reinterpret_cast<TargetRecord*>(LB_ERR)) records[i] = *item;
  }
  theApp.ReplaceTargets(records.data(), count);
}

LRESULT CRemoteListStep::OnWizardBack() {
  SaveTargets();
  return 0;
}

LRESULT CRemoteListStep::OnWizardNext() {
  SaveTargets();
  return 0;
}

void CRemoteListStep::OnCancel() {
  SaveTargets();
  CloseWizard(SheetWindow());
}

void CRemoteListStep::OnDestroy() { FreeItems(); }

BOOL CRemoteListStep::OnCommand(WORD id, WORD code, HWND) {
  switch (id) {
    case IDC_ADD:
      if (code == BN_CLICKED) AddComputer();
      return TRUE;
    case IDC_REMOVE:
      if (code == BN_CLICKED) RemoveTarget();
      return TRUE;
    case IDC_TARGET_LIST:
      if (code == LBN_DBLCLK) RemoveTarget();
      return TRUE;
    case IDC_OFFERED_LIST:
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
        HWND offered = Item(IDC_OFFERED_LIST);
        int sel = static_cast<int>(SendMessageA(offered, LB_GETCURSEL, 0, 0));
        int len = sel >= 0 ? static_cast<int>(SendMessageA(offered, LB_GETTEXTLEN, sel, 0)) : -1;
        if (len >= 0) {
          std::string text(static_cast<size_t>(len) + 1, '\0');
          SendMessageA(offered, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(&text[0]));
          SetWindowTextA(Item(IDC_COMPUTER_NAME), text.c_str());
        }
        if (code == LBN_DBLCLK) AddComputer();
      }
      return TRUE;
  }
  return FALSE;
}

void CRemoteListStep::AddComputer() {
  HWND edit = Item(IDC_COMPUTER_NAME);
  std::string name = WindowText(edit);
  if (name.empty()) {
    WizardMessageBox(m_hWnd, IDS_ENTER_COMPUTER, MB_OK | MB_ICONWARNING);
  } else if (name.find('\\') != std::string::npos) {
    WizardMessageBox(m_hWnd, IDS_NO_BACKSLASH, MB_OK | MB_ICONWARNING);
  } else if (lstrcmpiA(name.c_str(), g_szHostName) == 0) {
    WizardMessageBox(m_hWnd, IDS_NOT_HOST, MB_OK | MB_ICONWARNING);
    SetWindowTextA(edit, "");
  } else {
    AddTarget(name.c_str());
  }
  SetFocus(edit);
}

void CRemoteListStep::AddTarget(const char* computer) {
  TargetRecord item = {};
  CopyField(item.ComputerName, sizeof(item.ComputerName), computer);
  CopyField(item.UserName, sizeof(item.UserName), "Administrator");
  ConfigProductInfo block;
  pushwiz::MakeCallBlock(theApp.m_productInfo, &block);
  char errText[pushwiz::kErrTextChars];
  if (theApp.m_plugin.AllowInstallation(item.ComputerName, item.UserName, item.Password, errText, &block) != 0) {
    item.OptionValue = block.OptionInstalled;
    CopyField(item.InstallationPath, sizeof(item.InstallationPath), block.InstallationPath);
    char folder[MAX_PATH];
    pushwiz::GetTargetConfigDir("", folder);
    CreateDirectoryA(folder, nullptr);
    pushwiz::GetTargetConfigDir(computer, folder);
    CreateDirectoryA(folder, nullptr);
    if (theApp.m_productInfo.HasSettings) {
      std::string dir = std::string(folder) + "\\";
      theApp.m_plugin.GetSilentConfigDefaults(dir.c_str(), item.ComputerName, item.UserName, item.Password);
    }
    HWND list = Item(IDC_TARGET_LIST);
    if (FindRow(item.ComputerName) == LB_ERR) {
      int row = static_cast<int>(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.ComputerName)));
      if (row >= 0) {
        SendMessageA(list, LB_SETITEMDATA, row, reinterpret_cast<LPARAM>(new TargetRecord(item)));
        SendMessageA(list, LB_SETCURSEL, row, 0);
        EnableWindow(Item(IDC_REMOVE), TRUE);
        UpdateWizardButtons();
      }
    }
    SetWindowTextA(Item(IDC_COMPUTER_NAME), "");
  } else {
    // The plug-in's text is shown as it is, never used as a format.
    std::string text = errText[0] != '\0' ? std::string(errText) : FormatStr(IDS_NOT_ALLOWED, computer);
    WizardMessageBox(m_hWnd, text, MB_OK | MB_ICONERROR);
  }
  SecureZeroMemory(item.Password, sizeof(item.Password));
  pushwiz::CancelConnection(computer, "ADMIN$");
}

void CRemoteListStep::RemoveTarget() {
  HWND list = Item(IDC_TARGET_LIST);
  int sel = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
  if (sel >= 0) {
    auto* item = reinterpret_cast<TargetRecord*>(SendMessageA(list, LB_GETITEMDATA, sel, 0));
    if (item != nullptr && item != reinterpret_cast<TargetRecord*>(LB_ERR)) {
      std::string name = Field(item->ComputerName, sizeof(item->ComputerName));
      char folder[MAX_PATH];
      pushwiz::GetTargetConfigDir(name.c_str(), folder);
      pushwiz::DeleteTree(folder);
      pushwiz::CancelConnection(name.c_str(), "ADMIN$");
      FreeRecord(item);
    }
    SendMessageA(list, LB_DELETESTRING, sel, 0);
  }
  int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  if (count > 0) {
    SendMessageA(list, LB_SETCURSEL, count - 1, 0);
  } else {
    theApp.FreeTargets();
    EnableWindow(Item(IDC_REMOVE), FALSE);
    UpdateWizardButtons();
    SetFocus(Item(IDC_COMPUTER_NAME));
  }
}

// ---------------------------------------------------------------------------
// CTargetList

BOOL CTargetList::Create(HWND parent, const RECT& rect, UINT id, const char* title0, const char* title1) {
  int width = rect.right - rect.left;
  int half = width / 2;
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(parent, WM_GETFONT, 0, 0));
  m_hHeader = CreateWindowExA(0, WC_HEADERA, "", WS_CHILD | WS_VISIBLE | HDS_HORZ, rect.left, rect.top, width, 18,
                              parent, nullptr, theApp.m_hInstance, nullptr);
  m_hList = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", "",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_USETABSTOPS |
                                LBS_NOINTEGRALHEIGHT,
                            rect.left, rect.top + 18, width, rect.bottom - rect.top - 18, parent,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), theApp.m_hInstance, nullptr);
  if (m_hList == nullptr) {
    if (m_hHeader != nullptr) DestroyWindow(m_hHeader);
    m_hHeader = nullptr;
    return FALSE;
  }
  if (font != nullptr) {
    SendMessageA(m_hList, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (m_hHeader != nullptr) SendMessageA(m_hHeader, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (m_hHeader != nullptr) {
    const char* titles[2] = {title0, title1};
    for (int i = 0; i < 2; ++i) {
      HDITEMA item = {};
      item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
      item.cxy = half;
      item.fmt = HDF_LEFT | HDF_STRING;
      item.pszText = const_cast<char*>(titles[i]);
      SendMessageA(m_hHeader, HDM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
  }
  // List-box tab stops are in dialog units of its font (a quarter of the mean
  // width of the alphabet, as dialogs measure it).
  HDC dc = GetDC(m_hList);
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  SIZE extent = {};
  GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &extent);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(m_hList, dc);
  int baseX = (extent.cx / 26 + 1) / 2;
  if (baseX <= 0) baseX = 6;
  int stop = half * 4 / baseX;
  SendMessageA(m_hList, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  return TRUE;
}

void CTargetList::ResetContent() const { SendMessageA(m_hList, LB_RESETCONTENT, 0, 0); }
int CTargetList::GetCount() const { return static_cast<int>(SendMessageA(m_hList, LB_GETCOUNT, 0, 0)); }
int CTargetList::GetCurSel() const { return static_cast<int>(SendMessageA(m_hList, LB_GETCURSEL, 0, 0)); }
void CTargetList::SetCurSel(int index) const { SendMessageA(m_hList, LB_SETCURSEL, index, 0); }
void CTargetList::DeleteItem(int index) const { SendMessageA(m_hList, LB_DELETESTRING, index, 0); }

void CTargetList::InsertItem(int index, const std::string& row) const {
  int count = GetCount();
  if (index > count) index = count;
  SendMessageA(m_hList, LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(row.c_str()));
}

int CTargetList::FindItem(const char* firstColumn) const {
  int count = GetCount();
  for (int i = 0; i < count; ++i) {
    int len = static_cast<int>(SendMessageA(m_hList, LB_GETTEXTLEN, i, 0));
    if (len < 0) continue;
    std::string text(static_cast<size_t>(len) + 1, '\0');
    SendMessageA(m_hList, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(strlen(text.c_str()));
    if (text.substr(0, text.find('\t')) == firstColumn) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Settings page

CRemoteConfig::CRemoteConfig() : CWizardPage(IDD_REMOTE_CONFIG) {}

BOOL CRemoteConfig::OnInitDialog() {
  HWND placeholder = Item(IDC_LIST_PLACEHOLDER);
  RECT rect = {};
  GetWindowRect(placeholder, &rect);
  MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
  ShowWindow(placeholder, SW_HIDE);
  m_bListCreated = m_list.Create(m_hWnd, rect, 100, LoadStr(IDS_COL_COMPUTER).c_str(), LoadStr(IDS_COL_PATH).c_str());
  BOOL hasSettings = theApp.m_productInfo.HasSettings != 0;
  EnableWindow(Item(IDC_SETTINGS), hasSettings);
  std::string text = LoadStr(IDS_CONFIG_LIST);
  if (hasSettings) text += LoadStr(IDS_CONFIG_HINT);
  SetWindowTextA(Item(IDC_CONFIG_TEXT), text.c_str());
  return TRUE;
}

std::string CRemoteConfig::RowOf(const TargetRecord& target) const {
  return Field(target.ComputerName, sizeof(target.ComputerName)) + "\t" +
         Field(target.InstallationPath, sizeof(target.InstallationPath));
}

LRESULT CRemoteConfig::OnSetActive() {
  SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  if (!m_bListCreated) return 0;
  m_list.ResetContent();
  for (int i = 0; i < theApp.m_nTargets; ++i) {
    const TargetRecord& target = theApp.m_pTargets[i];
    if (m_list.FindItem(Field(target.ComputerName, sizeof(target.ComputerName)).c_str()) >= 0) continue;
    m_list.InsertItem(i, RowOf(target));
  }
  m_list.SetCurSel(0);
  return 0;
}

BOOL CRemoteConfig::OnCommand(WORD id, WORD code, HWND) {
  if (id == IDC_SETTINGS && code == BN_CLICKED) {
    OnSettings();
    return TRUE;
  }
  if (id == 100 && code == LBN_DBLCLK) {
    OnSettings();
    return TRUE;
  }
  return FALSE;
}

bool CRemoteConfig::OnOtherMessage(UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  if (msg != WM_COLLIST_DBLCLK) return false;
  OnSettings();
  *result = TRUE;
  return true;
}

void CRemoteConfig::OnSettings() {
  if (!m_bListCreated || m_list.GetCount() <= 0) return;
  int sel = m_list.GetCurSel();
  if (sel < 0 || sel >= theApp.m_nTargets) return;
  TargetRecord& target = theApp.m_pTargets[sel];
  std::string name = Field(target.ComputerName, sizeof(target.ComputerName));
  char configDir[pushwiz::kConfigDirChars] = {};
  char folder[MAX_PATH];
  pushwiz::GetTargetConfigDir(name.c_str(), folder);
  snprintf(configDir, sizeof(configDir), "%s\\", folder);
  ConfigProductInfo block;
  pushwiz::MakeCallBlock(theApp.m_productInfo, &block);
  block.OptionInstalled = target.OptionValue;
  memcpy(block.InstallationPath, target.InstallationPath, sizeof(block.InstallationPath));
  block.InstallationPath[sizeof(block.InstallationPath) - 1] = '\0';
  int result = theApp.m_plugin.CreateSilentConfigIni(target.ComputerName, target.UserName, target.Password, m_hWnd,
                                                     configDir, &block);
  if (result == 1) {
    WizardMessageBox(m_hWnd, IDS_CONFIG_FAILED, MB_OK | MB_ICONWARNING);
    return;
  }
  if (theApp.m_productInfo.HasSettings) {
    CopyField(target.InstallationPath, sizeof(target.InstallationPath), block.InstallationPath);
    m_list.DeleteItem(sel);
    m_list.InsertItem(sel, RowOf(target));
    m_list.SetCurSel(0);
  }
}

BOOL CRemoteConfig::OnWizardFinish() {
  if (theApp.m_productInfo.HasSettings) {
    for (int i = 0; i < theApp.m_nTargets; ++i) {
      std::string name = Field(theApp.m_pTargets[i].ComputerName, sizeof(theApp.m_pTargets[i].ComputerName));
      char dir[MAX_PATH];
      pushwiz::GetTargetConfigDir(name.c_str(), dir);
      char errText[pushwiz::kErrTextChars];
      if (theApp.m_plugin.IsConfigIniValid(dir, errText) == 0) {
        std::string text = FormatStr(IDS_CONFIG_INVALID, name.c_str());
        if (errText[0] != '\0') text += std::string("\n") + errText;
        WizardMessageBox(m_hWnd, text, MB_OK | MB_ICONWARNING);
        return FALSE;
      }
    }
  }
  HWND sheet = SheetWindow();
  ShowWindow(sheet, SW_HIDE);
  for (int i = 0; i < theApp.m_nTargets; ++i) pushwiz::SetTargetStatusAt(theApp.m_pTargets, theApp.m_nTargets, i, 1);
  m_pSheet->m_bFinishing = TRUE;
  RunPreparationDialog();
  RunStatusDialog(sheet);
  m_pSheet->m_bFinishing = FALSE;
  if (m_pSheet->m_bClosePending) {
    m_pSheet->m_bClosePending = FALSE;
    PostMessageA(sheet, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

void CRemoteConfig::OnCancel() { CloseWizard(SheetWindow()); }
