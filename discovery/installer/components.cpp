// Other products' components: the stop libraries registered under
// InstalledComponents, the dialog that asks to stop them, and the calls.
#include <afxcmn.h>

#include <stdlib.h>
#include <string.h>

#include "regkey/RegistryKey.h"
#include "resource.h"
#include "setup.h"
#include "stopdlg.h"

namespace {

// Keeps a table, keyed by product code, of other products' stop libraries and uses it to stop and
// start those products around a file copy. LoadComponents fills the table from the registry, and
// AskToStopComponents shows the dialog when the table is not empty. The dialog's OK handler runs
// StopComponents, which sends status messages back to the dialog so that the rows change while the
// calls run. StartComponents walks the same table later, so the table must outlive the dialog.
typedef BOOL(WINAPI* ComponentFn)();

// A product code as a key name: hexadecimal digits only, at most eight. The C
// library's conversion would also take "0x18", " 18" and "-1".
bool ParseProductCode(const char* name, DWORD* code) {
  size_t length = strlen(name);
  // Eight hexadecimal digits fill 32 bits, so the conversion cannot overflow: "18" gives 24 and
  // "FFFFFFFF" gives 4294967295. On false, *code is left as it was.
  if (length == 0 || length > 8 || strspn(name, "0123456789abcdefABCDEF") != length) return false;
  *code = strtoul(name, NULL, 16);
  return true;
}

}  // namespace

void CDiscoverySetup::LoadComponents() {
  CRegistryKey components(HKEY_LOCAL_MACHINE, m_installedComponentsKey, KEY_READ);
  if (components.LastError() != ERROR_SUCCESS || components.GetSubKeyCount() == 0) return;
  DWORD index = 0;
  CString name, classText;
  CTime written;
  while (components.EnumKey(&index, name, classText, written)) {
    DWORD code = 0;
    if (!ParseProductCode(name, &code)) continue;  // not a product code
    // The product being installed must not be asked to stop itself; code 0 is no product, and the
    // walks below skip it too.
    if (code == 0 || code == m_productCode) continue;
    CRegistryKey entry(components, name, KEY_READ);
    if (entry.LastError() != ERROR_SUCCESS) continue;
    CString stopDllPath, displayName;
    entry.GetString("StopDllPath", stopDllPath);
    // MorrDSRegisterProduct stores this marker for a product that has no library to call.
    if (stopDllPath.CompareNoCase("NONAME") == 0) continue;
    entry.GetString("DisplayName", displayName);
    m_components.SetAt(code, CComponentInfo(displayName, stopDllPath));
  }
}

int CDiscoverySetup::AskToStopComponents() {
  LoadComponents();
  if (m_components.IsEmpty()) return 0;
  CStopComponentsDlg dialog(m_ownerWindow != NULL ? CWnd::FromHandle(m_ownerWindow) : NULL);
  dialog.m_setup = this;
  dialog.m_components = &m_components;
  dialog.DoModal();
  // The window is gone once DoModal returns; a handle left here would make a later StopComponents
  // send to it.
  m_stopDialogWindow = NULL;
  return 0;
}

int CDiscoverySetup::StopComponents() {
  if (!m_components.IsEmpty())
    LogFormat(EVENTLOG_WARNING_TYPE, "Map has  %d components\n", (int)m_components.GetCount());
  POSITION pos = m_components.GetStartPosition();
  while (pos != NULL) {
    DWORD code = 0;
    CComponentInfo info;
    m_components.GetNextAssoc(pos, code, info);
    if (code == 0) continue;
    // Loaded for this one entry only. The flag has the library's own dependencies looked up in its
    // folder first, not in the installer's.
    CBoundLibrary library(info.m_stopDllPath, LOAD_WITH_ALTERED_SEARCH_PATH);
    ComponentFn stop = library.Procedure<ComponentFn>("StopComponent");
    if (stop == NULL) {
      LogFormat(EVENTLOG_WARNING_TYPE, "%s  %d\n", (LPCSTR)info.m_stopDllPath, (int)library.Error());
      continue;
    }
    // Sent, not posted: this runs inside the dialog's OnOK, so its message loop takes nothing from
    // the queue until all calls are done.
    if (m_stopDialogWindow != NULL) ::SendMessageA(m_stopDialogWindow, WM_COMPONENT_STATUS, 3, (LPARAM)code);
    const BOOL stopped = stop();
    info.m_stopResult = stopped ? 1 : 0;
    // GetNextAssoc filled a copy, so the result has to be written back. The key exists already, so
    // the walk's position stays valid.
    m_components.SetAt(code, info);
    if (m_stopDialogWindow != NULL)
      ::SendMessageA(m_stopDialogWindow, WM_COMPONENT_STATUS, stopped ? 2 : 1, (LPARAM)code);
  }
  return 0;
}

int CDiscoverySetup::StartComponents() {
  POSITION pos = m_components.GetStartPosition();
  while (pos != NULL) {
    DWORD code = 0;
    CComponentInfo info;
    m_components.GetNextAssoc(pos, code, info);
    if (code == 0) continue;
    CBoundLibrary library(info.m_stopDllPath, LOAD_WITH_ALTERED_SEARCH_PATH);
    ComponentFn start = library.Procedure<ComponentFn>("StartComponent");
    if (start == NULL) {
      LogFormat(EVENTLOG_WARNING_TYPE, "%s  %d\n", (LPCSTR)info.m_stopDllPath, (int)library.Error());
      continue;
    }
    info.m_startResult = start() ? 1 : 0;
    m_components.SetAt(code, info);
  }
  return 0;
}

// ---------------------------------------------------------------- dialog

CStopComponentsDlg::CStopComponentsDlg(CWnd* parent)
    : CDialog(IDD_STOP_COMPONENTS, parent), m_parent(parent), m_setup(NULL), m_components(NULL) {}

BEGIN_MESSAGE_MAP(CStopComponentsDlg, CDialog)
  ON_MESSAGE(WM_COMPONENT_STATUS, OnComponentStatus)
END_MESSAGE_MAP()

BOOL CStopComponentsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_setup != NULL) m_setup->SetStopDialogWindow(m_hWnd);
  m_list.SubclassDlgItem(IDC_COMPONENT_LIST, this);
  m_list.EnableWindow(FALSE);  // the list only shows; nothing to select
  CRect client;
  m_list.GetClientRect(&client);
  // The columns share the width 7 to 3: a client area 400 wide gives 280 and 120.
  m_list.InsertColumn(0, "Product Name", LVCFMT_LEFT, client.Width() * 7 / 10);
  m_list.InsertColumn(1, "Status", LVCFMT_LEFT, client.Width() * 3 / 10);
  if (m_components != NULL) {
    POSITION pos = m_components->GetStartPosition();
    while (pos != NULL) {
      DWORD code = 0;
      CComponentInfo info;
      m_components->GetNextAssoc(pos, code, info);
      int row = m_list.InsertItem(0, info.m_displayName);
      // The product code is how OnComponentStatus finds the row again; row numbers shift with each
      // insertion at 0.
      if (row >= 0) m_list.SetItemData(row, code);
    }
  }
  return TRUE;
}

void CStopComponentsDlg::OnOK() {
  if (m_setup != NULL) m_setup->StopComponents();
  if (m_parent != NULL && m_parent->GetSafeHwnd() != NULL) m_parent->RedrawWindow();
  EndDialog(IDOK);
}

void CStopComponentsDlg::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CStopComponentsDlg::OnComponentStatus(WPARAM status, LPARAM code) {
  const char* text = NULL;
  switch (status) {
    case 1: text = "Failed"; break;
    case 2: text = "Succeeded"; break;
    case 3: text = "Stopping..."; break;
    default: break;
  }
  const int rows = m_list.GetItemCount();
  for (int row = 0; row < rows; ++row) {
    if ((LPARAM)m_list.GetItemData(row) != code) continue;
    if (text != NULL) m_list.SetItemText(row, 1, text);
    break;
  }
  // Paints at once, since the next stop call may block this thread for long.
  RedrawWindow();
  return 1;
}
