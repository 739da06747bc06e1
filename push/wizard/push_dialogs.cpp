// The dialogs of Finish: the preparation dialog that pushes every target on the
// GUI thread, and the status dialog that shows what the pushed setups report.
#include "push_dialogs.h"

#include <afxcmn.h>
#include <winnetwk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app.h"
#include "engine/push_engine.h"
#include "resource.h"
#include "sheet.h"
#include "status/mailslot.h"
#include "status/status_model.h"

// ---------------------------------------------------------------------------
// The status mailslot of the process

namespace {

HANDLE g_hStatusMailslot = NULL;

}  // namespace

BOOL CreateStatusMailslot() {
  if (pushwiz::CreateStatusMailslot() != 0) {
    g_hStatusMailslot = NULL;
    WizardMessageBox(NULL, IDS_NO_MAILSLOT, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  g_hStatusMailslot = pushwiz::StatusMailslot();
  return TRUE;
}

void CloseStatusMailslot() {
  pushwiz::CloseStatusMailslot();
  g_hStatusMailslot = NULL;
}

// ---------------------------------------------------------------------------
// Preparation dialog

CPrepareDialog::CPrepareDialog() : CDialog(IDD_PREPARE, NULL) {}

BOOL CPrepareDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CenterWindow();
  PostMessage(WM_COMMAND, IDOK);
  return TRUE;
}

void CPrepareDialog::OnOK() {
  // The push holds the thread: show the text before it starts.
  ShowWindow(SW_SHOW);
  UpdateWindow();
  {
    CWaitCursor wait;
    const char* profile = theApp.m_pszProfileName != NULL ? theApp.m_pszProfileName : "";
    pushwiz::PushSettings settings = pushwiz::MakePushSettings(profile, theApp.m_productInfo, theApp.m_szHostName);
    pushwiz::WindowsPushSteps steps(profile);
    pushwiz::RunPush(theApp.m_pTargets, theApp.m_nTargets, settings, steps);
  }
  EndDialog(IDOK);
}

void RunPreparationDialog() {
  CPrepareDialog dlg;
  dlg.DoModal();
}

// ---------------------------------------------------------------------------
// Status dialog

namespace {

const int kStatusListId = 100;
const int kStatusListFormat = 4;  // no header clicks
const UINT_PTR kStatusTimerId = 1;

// A phase text in the language of the string table; the built-in text when the
// table lacks it.
CString LocalPhaseText(const std::string& text) {
  std::size_t count = 0;
  const pushwiz::PhaseEntry* table = pushwiz::PhaseTable(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (text == table[i].text) {
      CString local = LoadStr(table[i].stringId);
      return local.IsEmpty() ? CString(text.c_str()) : local;
    }
  }
  return CString(text.c_str());
}

}  // namespace

// The rows of the status list: one row per target, at its index.
class CStatusRows : public pushwiz::StatusRowList {
 public:
  explicit CStatusRows(CColumnList& list) : m_list(list) {}
  int FindRow(const char* computer) override { return m_list.FindItem(0, -1, computer); }
  void DeleteRow(int index) override { m_list.DeleteItem(index); }
  void InsertRow(int index, const std::string& text) override {
    // The phase text is the last field; show it in the string table's words.
    std::size_t tab = text.rfind('\t');
    CString row = tab == std::string::npos ? CString(text.c_str()) : CString(text.substr(0, tab + 1).c_str());
    if (tab != std::string::npos) row += LocalPhaseText(text.substr(tab + 1));
    int count = m_list.m_list.GetCount();
    m_list.m_list.InsertItem(index < count ? index : count, row);
  }

 private:
  CColumnList& m_list;
};

BEGIN_MESSAGE_MAP(CStatusDialog, CDialog)
  ON_WM_TIMER()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_COLLIST_DBLCLK, OnColListDblClk)
END_MESSAGE_MAP()

CStatusDialog::CStatusDialog(CWnd* pSheet)
    : CDialog(IDD_STATUS, pSheet),
      m_pSheet(pSheet),
      m_model(theApp.m_pTargets, theApp.m_nTargets),
      m_pRows(NULL),
      m_nTimer(0),
      m_bClosing(FALSE) {}

CStatusDialog::~CStatusDialog() { delete m_pRows; }

BOOL CStatusDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CWnd* pPlaceholder = GetDlgItem(IDC_LIST_PLACEHOLDER);
  if (pPlaceholder == NULL) return TRUE;
  CRect rect;
  pPlaceholder->GetWindowRect(&rect);
  ScreenToClient(&rect);
  pPlaceholder->ShowWindow(SW_HIDE);
  // The bits 0x80 and 0x1 of the flags do nothing.
  if (!m_list.Create(kColumns, WS_VISIBLE, rect, this, kStatusListId,
                     CLF_ELLIPSIS | CLF_KEEPSELECTION | CLF_NOTIFY | 0x80 | 0x1)) {
    return TRUE;  // no list, no timer
  }
  CRect client;
  m_list.GetClientRect(&client);
  const int w = client.Width();
  const UINT titles[kColumns] = {IDS_COL_COMPUTER, IDS_COL_USER, IDS_COL_PATH, IDS_COL_STATUS};
  const int widths[kColumns] = {w / 4 + 1, w / 5 + 1, w / 5 + 1, 2 * w / 4 + 1};
  for (int c = 0; c < kColumns; ++c) {
    m_list.SetColumnTitle(c, LoadStr(titles[c]));
    m_list.SetColumnWidth(c, widths[c]);
    m_list.SetColumnFormat(c, kStatusListFormat);
  }

  m_pRows = new CStatusRows(m_list);
  m_model.FillRows(*m_pRows);
  m_nTimer = SetTimer(kStatusTimerId, pushwiz::kStatusTimerMs, NULL);
  return TRUE;
}

void CStatusDialog::OnFinished(void* context, int target) {
  CStatusDialog* self = static_cast<CStatusDialog*>(context);
  if (target < 0 || target >= self->m_model.count()) return;
  const TargetRecord& record = theApp.m_pTargets[target];
  char computer[sizeof(record.ComputerName) + 1];
  memcpy(computer, record.ComputerName, sizeof(record.ComputerName));
  computer[sizeof(record.ComputerName)] = '\0';
  for (const char* share : {"ADMIN$", "IPC$"}) {
    char name[sizeof(computer) + 16];
    snprintf(name, sizeof(name), "\\\\%s\\%s", computer, share);
    ::WNetCancelConnection2A(name, 0, TRUE);
  }
}

void CStatusDialog::OnTimer(UINT nIDEvent) {
  if (nIDEvent != kStatusTimerId || m_pRows == NULL) {
    CDialog::OnTimer(nIDEvent);
    return;
  }
  pushwiz::HandleStatusTick(pushwiz::StatusMailslot(), m_model, *m_pRows, OnFinished, this);
}

void CStatusDialog::ShowDetail() {
  if (m_list.GetSafeHwnd() == NULL || m_list.m_list.GetCount() <= 0) return;
  int sel = m_list.m_list.GetCurSel();
  if (sel < 0) return;
  CString computer, status;
  m_list.GetItemText(sel, 0, computer);
  m_list.GetItemText(sel, kColumns - 1, status);
  if (status.IsEmpty()) return;
  // The template is ours; the two texts are only ever arguments.
  CString text;
  text.Format(LoadStr(IDS_STATUS_DETAIL), (LPCTSTR)computer, (LPCTSTR)status);
  UINT icon = MB_ICONINFORMATION;
  if (sel < theApp.m_nTargets && theApp.m_pTargets[sel].Status == pushwiz::kStatusFailed) icon = MB_ICONERROR;
  WizardMessageBox(this, text, MB_OK | icon);
}

LRESULT CStatusDialog::OnColListDblClk(WPARAM, LPARAM) {
  ShowDetail();
  return 0;
}

void CStatusDialog::TryClose() {
  if (m_bClosing) return;  // the question is already up
  if (m_model.AnyInProgress()) {
    m_bClosing = TRUE;
    int answer = WizardMessageBox(this, IDS_CLOSE_STATUS, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    m_bClosing = FALSE;
    if (answer != IDYES) return;
  }
  if (m_pSheet->GetSafeHwnd() != NULL) m_pSheet->PostMessage(WM_CLOSE);
  EndDialog(IDOK);
}

// Close, the window's close box and Escape all take the same way out: ending
// the dialog without closing the hidden sheet would leave the wizard running
// with no window.
void CStatusDialog::OnOK() { TryClose(); }
void CStatusDialog::OnCancel() { TryClose(); }
void CStatusDialog::OnClose() { TryClose(); }

void CStatusDialog::OnDestroy() {
  if (m_nTimer != 0) KillTimer(kStatusTimerId);
  m_nTimer = 0;
  CDialog::OnDestroy();
}

void RunStatusDialog(CWnd* pSheet) {
  CStatusDialog dlg(pSheet);
  dlg.DoModal();
}
