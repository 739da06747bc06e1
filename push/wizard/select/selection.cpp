#include "selection.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <winnetwk.h>

#include "app.h"
#include "folders.h"
#include "logon_dialog.h"
#include "page_util.h"
#include "probe.h"
#include "remote/remote.h"
#include "resource.h"
#include "select/selection_resource.h"
#include "selection_rules.h"

namespace {

using pushwiz::CenterOnScreen;
using pushwiz::CopyField;
using pushwiz::Field;

// The list box answers a failed item data query with LB_ERR cast to a pointer, so that value means
// "no record" just as NULL does.
bool IsItem(const TargetRecord* item) { return item != NULL && item != (const TargetRecord*)(LONG_PTR)LB_ERR; }

// Frees a row's record; it holds the target's password.
void FreeRecord(TargetRecord* item) {
  if (!IsItem(item)) return;
  SecureZeroMemory(item, sizeof(*item));
  delete item;
}

// Returns "" when the system has no text for the error; ShowConnectError then shows the number.
// The line break that ends system messages is trimmed off.
CString SystemErrorText(DWORD error) {
  char* text = NULL;
  // No arguments are passed for inserts such as %1, so they must be ignored. The system allocates
  // the text, hence the LocalFree below.
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, error, 0, (LPSTR)&text, 0, NULL);
  CString result;
  if (length != 0 && text != NULL) {
    result = text;
    result.TrimRight(" \t\r\n");
  }
  if (text != NULL) ::LocalFree(text);
  return result;
}

// "SRV1" and "ADMIN$" give "\\SRV1\ADMIN$", the form HasConnection compares with.
std::string RemoteName(const char* computer, const char* share) {
  return std::string("\\\\") + computer + "\\" + share;
}

}  // namespace

// ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRemoteListStep, CWizardPage)
  ON_BN_CLICKED(IDC_ADD, OnAdd)
  ON_BN_CLICKED(IDC_REMOVE, OnRemove)
  ON_LBN_DBLCLK(IDC_TARGET_LIST, OnRemove)
  ON_LBN_SELCHANGE(IDC_OFFERED_LIST, OnOfferedSelChange)
  ON_LBN_DBLCLK(IDC_OFFERED_LIST, OnOfferedDblClk)
  ON_EN_CHANGE(IDC_COMPUTER_NAME, OnNameChange)
  ON_NOTIFY(TVN_SELCHANGED, IDC_NET_TREE, OnTreeSelChanged)
  ON_NOTIFY(NM_SETFOCUS, IDC_NET_TREE, OnTreeSetFocus)
  ON_NOTIFY(NM_DBLCLK, IDC_NET_TREE, OnTreeDblClk)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CRemoteListStep::CRemoteListStep() : CWizardPage(IDD_REMOTE_LIST), m_nCompleted(-1) {
  memset(m_szComputer, 0, sizeof(m_szComputer));
  ClearAccount();
}

CRemoteListStep::~CRemoteListStep() { ClearAccount(); }

// SecureZeroMemory is not optimised away, as a memset just before the object's end could be.
void CRemoteListStep::ClearAccount() {
  SecureZeroMemory(m_szUser, sizeof(m_szUser));
  SecureZeroMemory(m_szPassword, sizeof(m_szPassword));
}

void CRemoteListStep::DoDataExchange(CDataExchange* pDX) {
  CWizardPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_COMPUTER_NAME, m_computerName);
  DDX_Control(pDX, IDC_TARGET_LIST, m_targets);
  DDX_Control(pDX, IDC_OFFERED_LIST, m_offered);
}

BOOL CRemoteListStep::OnInitDialog() {
  CWizardPage::OnInitDialog();
  m_computerName.LimitText((int)pushwiz::kMaxComputerName);
  int offered = 0;
  // A test file takes the place of discovery. If neither source applies, or the file yields no
  // usable name, offered stays 0 and the tree is shown instead.
  if (!theApp.GetServerFileForTest().IsEmpty()) {
    offered = ReadServerList();
  } else if (theApp.m_productInfo.UsesDiscovery && theApp.m_bDiscoveryInstalled && theApp.m_bServerDescriptorKnown) {
    // The table's size decides, not what was taken from it: a table of other
    // products' servers shows the list empty, and the tree stays hidden.
    offered = FillOfferedFromDiscovery(m_offered);
    PruneOffered();
  }
  if (offered == 0) {
    // The tree is attached in this case alone. When the offered list is shown m_tree has no
    // window, which is why the tree handlers test GetSafeHwnd first.
    m_tree.SubclassDlgItem(IDC_NET_TREE, this);
    m_tree.LoadImages(IDB_NETTREE);
    m_tree.LoadTopLevel();
  }
  m_offered.ShowWindow(offered != 0 ? SW_SHOW : SW_HIDE);
  GetDlgItem(IDC_NET_TREE)->ShowWindow(offered != 0 ? SW_HIDE : SW_SHOW);
  CenterOnScreen(SheetWnd());
  return TRUE;
}

int CRemoteListStep::ReadServerList() {
  FILE* file = fopen(theApp.GetServerFileForTest(), "r");
  if (file == NULL) return 0;
  int count = 0;
  // Room for kMaxListFileLine characters, the newline and the NUL.
  char line[kMaxListFileLine + 2];
  bool tooLong = false;
  while (count < kMaxOfferedComputers && fgets(line, sizeof(line), file) != NULL) {
    size_t length = strlen(line);
    bool complete = length > 0 && line[length - 1] == '\n';
    // A line longer than the buffer is skipped to its end, never cut into a name.
    bool skip = tooLong;
    // A long line arrives in pieces. The first has no newline and sets tooLong; the last has one
    // and resets it, but skip still holds the earlier value, so that piece is dropped as well. A
    // last line of the file without a newline is accepted.
    tooLong = !complete && !feof(file);
    if (skip || tooLong) continue;
    std::string name = pushwiz::TrimName(line);
    if (!pushwiz::IsValidComputerName(name)) continue;
    if (m_offered.AddString(name.c_str()) >= 0) ++count;
  }
  fclose(file);
  return count;
}

void CRemoteListStep::PruneOffered() {
  // Runs from the end, because deleting a row moves the later ones down by one.
  for (int i = m_offered.GetCount() - 1; i >= 0; --i) {
    CString text;
    m_offered.GetText(i, text);
    if (!pushwiz::IsValidComputerName((LPCTSTR)text)) m_offered.DeleteString(i);
  }
  while (m_offered.GetCount() > kMaxOfferedComputers) m_offered.DeleteString(m_offered.GetCount() - 1);
}

// The list box compares without regard to case: one computer never gets two rows.
int CRemoteListStep::FindRow(LPCTSTR computer) const { return m_targets.FindStringExact(-1, computer); }

// Frees the records but keeps the rows. The pointers are set to NULL so that a second call, or a
// later read of a row, does not touch freed memory.
void CRemoteListStep::FreeItems() {
  if (m_targets.GetSafeHwnd() == NULL) return;
  int count = m_targets.GetCount();
  for (int i = 0; i < count; ++i) {
    FreeRecord((TargetRecord*)m_targets.GetItemDataPtr(i));
    m_targets.SetItemDataPtr(i, NULL);
  }
}

// Rebuilds the rows from the application's array each time the page is shown. The old records are
// freed before ResetContent, which would drop the only pointers to them.
BOOL CRemoteListStep::OnSetActive() {
  FreeItems();
  m_targets.ResetContent();
  for (int i = 0; i < theApp.m_nTargets; ++i) {
    CString name = Field(theApp.m_pTargets[i].ComputerName, sizeof(theApp.m_pTargets[i].ComputerName));
    // Of several records with the same name the first one gets the row.
    if (FindRow(name) != LB_ERR) continue;
    int row = m_targets.AddString(name);
    if (row < 0) continue;
    // The row owns a copy of its own, so the record can be freed without regard to the
    // application's array.
    m_targets.SetItemDataPtr(row, new TargetRecord(theApp.m_pTargets[i]));
  }
  if (m_targets.GetCount() == 0) GetDlgItem(IDC_REMOVE)->EnableWindow(FALSE);
  m_computerName.SetFocus();
  BOOL result = CWizardPage::OnSetActive();
  DWORD defId = (DWORD)SendMessage(DM_GETDEFID);
  // Makes Add the default button unless it already is. DM_GETDEFID answers with DC_HASDEFID in the
  // high word and the button's id in the low word.
  if (HIWORD(defId) != DC_HASDEFID || LOWORD(defId) != IDC_ADD) SetDefID(IDC_ADD);
  UpdateWizardButtons();
  return result;
}

void CRemoteListStep::UpdateWizardButtons() {
  SetWizardButtons(m_targets.GetCount() > 0 ? (PSWIZB_BACK | PSWIZB_NEXT) : PSWIZB_BACK);
}

void CRemoteListStep::SaveTargets() {
  if (m_targets.GetSafeHwnd() == NULL) return;
  int count = m_targets.GetCount();
  // An empty list is not written back. When Remove empties the list, OnRemove frees the
  // application's targets itself.
  if (count <= 0) return;
  std::vector<TargetRecord> records((size_t)count);
  memset(records.data(), 0, sizeof(TargetRecord) * records.size());
  for (int i = 0; i < count; ++i) {
    TargetRecord* item = (TargetRecord*)m_targets.GetItemDataPtr(i);
    // A row without a record leaves its entry all zero, so the array still has one entry per row.
    if (IsItem(item)) records[i] = *item;
  }
  theApp.ReplaceTargets(records.data(), count);
  // The temporary array holds the passwords of all rows, and freeing the vector would not erase
  // them.
  SecureZeroMemory(records.data(), sizeof(TargetRecord) * records.size());
}

LRESULT CRemoteListStep::OnWizardBack() {
  SaveTargets();
  return CWizardPage::OnWizardBack();
}

LRESULT CRemoteListStep::OnWizardNext() {
  SaveTargets();
  return CWizardPage::OnWizardNext();
}

void CRemoteListStep::OnCancel() {
  SaveTargets();
  CloseWizard();
}

void CRemoteListStep::OnDestroy() {
  // Must run while the list box still exists, since the record pointers are kept in the control
  // and FreeItems does nothing without its window.
  FreeItems();
  ClearAccount();
  CWizardPage::OnDestroy();
}

// ---------------------------------------------------------------------------
// Offered list, edit and tree

void CRemoteListStep::OnOfferedSelChange() {
  int sel = m_offered.GetCurSel();
  if (sel < 0) return;
  CString text;
  m_offered.GetText(sel, text);
  m_computerName.SetWindowText(text);
}

void CRemoteListStep::OnOfferedDblClk() {
  OnOfferedSelChange();
  OnAdd();
}

// Completes what is typed from the offered list. With SRV1 as the first match, typing "s" turns
// the edit into "SRV1" with "RV1" selected, so that the next key replaces the suggested part. Does
// nothing for products that do not use discovery.
void CRemoteListStep::OnNameChange() {
  if (!theApp.m_productInfo.UsesDiscovery || m_offered.GetSafeHwnd() == NULL) return;
  CString text;
  m_computerName.GetWindowText(text);
  if (text.IsEmpty()) {
    // Forgets the completed row, so that the same row can be completed again when typing starts
    // over.
    m_nCompleted = -1;
    m_offered.SetCurSel(-1);
    return;
  }
  int found = -1;
  int count = m_offered.GetCount();
  for (int i = 0; i < count; ++i) {
    CString row;
    m_offered.GetText(i, row);
    if (pushwiz::StartsWithNoCase((LPCTSTR)row, (LPCTSTR)text)) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    m_nCompleted = -1;
    m_offered.SetCurSel(-1);
    return;
  }
  // The row completed last is not filled in a second time. Otherwise Backspace, which removes the
  // selected "RV1", would bring it straight back.
  if (found == m_nCompleted) return;
  // Set before SetWindowText below, whose change notification enters this method again: that call
  // finds the same row and returns at the test above.
  m_nCompleted = found;
  m_offered.SetCurSel(found);
  // The caret stands behind the typed characters, so start marks where the suggested part begins.
  int start = 0, end = 0;
  m_computerName.GetSel(start, end);
  CString row;
  m_offered.GetText(found, row);
  m_computerName.SetWindowText(row);
  m_computerName.SetSel(start, -1);
  m_computerName.SendMessage(EM_SCROLLCARET);
}

// A selected network or domain gives no name and leaves the edit as it is.
void CRemoteListStep::TakeServerFromTree() {
  if (m_tree.GetSafeHwnd() == NULL) return;
  CString name = m_tree.SelectedServerName();
  if (!name.IsEmpty()) m_computerName.SetWindowText(name);
}

void CRemoteListStep::OnTreeSelChanged(NMHDR*, LRESULT* pResult) {
  TakeServerFromTree();
  *pResult = 0;
}

void CRemoteListStep::OnTreeSetFocus(NMHDR*, LRESULT* pResult) {
  TakeServerFromTree();
  *pResult = 0;
}

void CRemoteListStep::OnTreeDblClk(NMHDR*, LRESULT* pResult) {
  *pResult = 0;
  // A double click on a network or domain just expands or collapses it. Without this test it would
  // also try to add whatever name stands in the edit.
  if (m_tree.GetSafeHwnd() == NULL || m_tree.SelectedServerName().IsEmpty()) return;
  TakeServerFromTree();
  OnAdd();
}

// ---------------------------------------------------------------------------
// Add and Remove

void CRemoteListStep::OnAdd() { AddComputer(); }

void CRemoteListStep::AddComputer() {
  CString typed;
  m_computerName.GetWindowText(typed);
  // Names also arrive by WM_SETTEXT, the list file and the tree, past the edit's limit.
  std::string name = pushwiz::TrimName((LPCTSTR)typed);
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD hostLength = sizeof(host);
  // If the system cannot name this computer, the name kept by the application serves for the
  // comparison below.
  if (!::GetComputerNameA(host, &hostLength)) lstrcpynA(host, theApp.m_szHostName, sizeof(host));

  // The backslash is tested ahead of the general check, so that it gets a message of its own. This
  // computer itself is refused as a target.
  if (name.empty()) {
    WizardMessageBox(this, IDS_ENTER_COMPUTER, MB_OK | MB_ICONWARNING);
  } else if (name.find('\\') != std::string::npos) {
    WizardMessageBox(this, IDS_NO_BACKSLASH, MB_OK | MB_ICONWARNING);
  } else if (!pushwiz::IsValidComputerName(name)) {
    WizardMessageBox(this, IDS_BAD_COMPUTER_NAME, MB_OK | MB_ICONWARNING);
  } else if (pushwiz::SameComputerName(name, host)) {
    WizardMessageBox(this, IDS_NOT_HOST, MB_OK | MB_ICONWARNING);
    m_computerName.SetWindowText("");
  } else {
    CopyField(m_szComputer, sizeof(m_szComputer), name.c_str());
    // A first suggestion for the logon dialog. AddTarget replaces it with what was entered, so a
    // repeated dialog shows the last account.
    CopyField(m_szUser, sizeof(m_szUser), "Administrator");
    SecureZeroMemory(m_szPassword, sizeof(m_szPassword));
    // Ends when AddTarget returns 0 or ERROR_INVALID_PARAMETER. After any other error, such as a
    // wrong password, the logon dialog comes up again for the same computer.
    for (;;) {
      GetDlgItem(IDC_ADD)->UpdateWindow();
      GetDlgItem(IDC_REMOVE)->UpdateWindow();
      DWORD result = AddTarget();
      if (result == 0 || result == ERROR_INVALID_PARAMETER) break;
      m_computerName.SetFocus();
    }
    // The account must not outlast the attempt, however the loop ended.
    ClearAccount();
  }
  m_computerName.SetFocus();
  if (theApp.m_productInfo.UsesDiscovery && m_offered.GetSafeHwnd() != NULL) m_offered.SetCurSel(-1);
}

DWORD CRemoteListStep::AddTarget() {
  {
    CLogonDialog dialog(this, m_szComputer, m_szUser, m_szPassword);
    if (dialog.DoModal() != IDOK) return 0;
    memcpy(m_szUser, dialog.m_szUser, sizeof(m_szUser));
    memcpy(m_szPassword, dialog.m_szPassword, sizeof(m_szPassword));
  }
  char computer[sizeof(m_szComputer)];
  memcpy(computer, m_szComputer, sizeof(computer));
  bool madeConnection = false;
  DWORD error = ConnectAndProbe(&madeConnection);
  if (error != 0) {
    if (madeConnection) pushwiz::CancelConnection(computer, "ADMIN$");
    return error;
  }

  TargetRecord* item = new TargetRecord;
  memset(item, 0, sizeof(*item));
  CopyField(item->ComputerName, sizeof(item->ComputerName), m_szComputer);
  CopyField(item->UserName, sizeof(item->UserName), m_szUser);
  CopyField(item->Password, sizeof(item->Password), m_szPassword);
  ConfigProductInfo block;
  pushwiz::MakeCallBlock(theApp.m_productInfo, &block);
  char errText[pushwiz::kErrTextChars] = {};
  if (theApp.m_plugin.AllowInstallation(item->ComputerName, item->UserName, item->Password, errText, &block) != 0) {
    item->OptionValue = block.OptionInstalled;
    CopyField(item->InstallationPath, sizeof(item->InstallationPath), block.InstallationPath);
    char folder[MAX_PATH];
    pushwiz::GetTargetConfigDir("", folder);
    ::CreateDirectoryA(folder, NULL);
    // A name that reaches another target's folder gets none: the defaults
    // would go over that target's answer file.
    if (pushwiz::GetOwnTargetConfigDir(m_szComputer, folder)) {
      ::CreateDirectoryA(folder, NULL);
      if (theApp.m_productInfo.HasSettings) {
        CString dir = CString(folder) + "\\";
        theApp.m_plugin.GetSilentConfigDefaults(dir, item->ComputerName, item->UserName, item->Password);
      }
    }
    if (FindRow(m_szComputer) == LB_ERR) {
      int row = m_targets.AddString(m_szComputer);
      if (row >= 0) {
        m_targets.SetItemDataPtr(row, item);
        item = NULL;
        m_targets.SetCurSel(row);
        GetDlgItem(IDC_REMOVE)->EnableWindow(TRUE);
        UpdateWizardButtons();
      }
    }
    m_computerName.SetWindowText("");
    memset(m_szComputer, 0, sizeof(m_szComputer));
    ClearAccount();
  } else {
    // The plug-in's text is shown as it is, never used as a format.
    errText[sizeof(errText) - 1] = '\0';
    CString text = errText[0] != '\0' ? CString(errText) : FormatStr(IDS_NOT_ALLOWED, m_szComputer);
    WizardMessageBox(this, text, MB_OK | MB_ICONERROR);
  }
  FreeRecord(item);
  // A connection the administrator had before stays as it was.
  if (madeConnection) pushwiz::CancelConnection(computer, "ADMIN$");
  return 0;
}

// Returns 0 when the computer can be used. Sets *pMadeConnection if this call made the ADMIN$
// connection, even when it then returns an error, and leaves cancelling it to the caller.
DWORD CRemoteListStep::ConnectAndProbe(bool* pMadeConnection) {
  *pMadeConnection = false;
  std::string admin = RemoteName(m_szComputer, "ADMIN$");
  // Has to be asked before connecting; afterwards an older connection could not be told from the
  // new one.
  bool hadConnection = pushwiz::HasConnection(admin.c_str());
  DWORD error = pushwiz::ConnectRemoteShare(m_szComputer, NULL, m_szUser, m_szPassword, "ADMIN$", FALSE, FALSE);
  if (error == ERROR_SESSION_CREDENTIAL_CONFLICT) {
    CString question = FormatStr(IDS_CREDENTIALS_CONFLICT, Field(theApp.m_productInfo.ProductTitle,
                                                                sizeof(theApp.m_productInfo.ProductTitle)));
    // Windows refuses a second account for a server that already has a session. Yes goes on with
    // the existing session, so *pMadeConnection stays false; No returns the error and brings the
    // logon dialog back.
    if (WizardMessageBox(this, question, MB_YESNO | MB_ICONQUESTION) != IDYES) return ERROR_SESSION_CREDENTIAL_CONFLICT;
  } else if (error != 0) {
    ShowConnectError(error);
    return error;
  } else {
    *pMadeConnection = !hadConnection;
  }
  // Access denied is the one probe result that stops the add. Any other error, for instance when
  // the registry cannot be reached, lets the computer through.
  if (pushwiz::ProbeRemoteRegistry(m_szComputer) == ERROR_ACCESS_DENIED) {
    WizardMessageBox(this, IDS_NEED_ADMIN, MB_OK | MB_ICONERROR);
    return ERROR_ACCESS_DENIED;
  }
  return 0;
}

// A wrong account reads as the logon failure; any other error with its own text,
// so that an unreachable computer is not taken for a bad password.
void CRemoteListStep::ShowConnectError(DWORD error) {
  CString text = FormatStr(IDS_CONNECT_FAILED, m_szComputer);
  if (error != ERROR_LOGON_FAILURE) {
    CString reason = SystemErrorText(error);
    if (reason.IsEmpty()) reason.Format("Error %lu.", error);
    text = CString(pushwiz::FirstLine((LPCTSTR)text).c_str()) + "\n" + reason;
  }
  WizardMessageBox(this, text, MB_OK | MB_ICONERROR);
}

void CRemoteListStep::OnRemove() {
  int sel = m_targets.GetCurSel();
  if (sel >= 0) {
    TargetRecord* item = (TargetRecord*)m_targets.GetItemDataPtr(sel);
    if (IsItem(item)) {
      CString name = Field(item->ComputerName, sizeof(item->ComputerName));
      char folder[MAX_PATH];
      // Only the target's own folder: an empty name would make this the whole
      // tree, a short name another target's folder.
      if (pushwiz::GetOwnTargetConfigDir(name, folder)) pushwiz::DeleteTree(folder);
      FreeRecord(item);
    }
    m_targets.DeleteString(sel);
  }
  int count = m_targets.GetCount();
  if (count > 0) {
    m_targets.SetCurSel(count - 1);
  } else {
    theApp.FreeTargets();
    GetDlgItem(IDC_REMOVE)->EnableWindow(FALSE);
    UpdateWizardButtons();
    m_computerName.SetFocus();
  }
}
