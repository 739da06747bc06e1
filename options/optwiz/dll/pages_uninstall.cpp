// The uninstallation's pages and the services page that both runs share.
#include <objbase.h>

#include "groups.h"
#include "errordlg.h"
#include "instkit/computer.h"
#include "instkit/currentuser.h"
#include "instkit/log.h"
#include "instkit/morrregistry.h"
#include "instkit/service.h"
#include "optwiz_resource.h"
#include "pages.h"
#include "registry.h"
#include "support.h"
#include "wizard_common.h"

namespace {

// Takes the option off the machine, and holds the services page that installations pass through as
// well. An uninstallation deals with the storage agents and stops the engines before the removal
// page unregisters the product, deletes files and folders and finally drops the shortcuts and the
// uninstall entry. File and destination records come from the profile read on the setup
// information page. A refusal or cancel notes its cause, aborts the settings and leads to the quit
// page, which reports that cause.
const char kUninstallEntry[] = "TidewellXT KLV Option";

typedef int(WINAPI* IsInstalledFn)(int, DWORD, int, int);
typedef int(WINAPI* UninstallAgentFn)(DWORD);
typedef DWORD(WINAPI* RemoveProductFn)(DWORD);

class CLoadedLibrary {
 public:
  explicit CLoadedLibrary(LPCTSTR path) : m_module(LoadLibraryA(path)) {}
  ~CLoadedLibrary() {
    if (m_module != NULL) FreeLibrary(m_module);
  }
  // Gives NULL for a missing library too. Callers that report the two cases differently test
  // m_module first.
  FARPROC Find(LPCSTR name) const { return m_module ? GetProcAddress(m_module, name) : NULL; }
  HMODULE m_module;
};

}  // namespace

// --- Uninstall welcome ---------------------------------------------------------------

CUninstallWelcomePage::CUninstallWelcomePage(const CSettings& s)
    : CWizardPage(s, IDD_UNINSTALL_WELCOME, IDD_SETUP_INFO) {}

BOOL CUninstallWelcomePage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  SetWindowText(LoadInsert(IDS_REMOVING_TITLE, m_settings.ProductShortName()));
  SetDlgItemText(IDC_TEXT, LoadInsert(IDS_CHOSEN_REMOVE, m_settings.ProductShortName()));
  if (m_bitmap.LoadBitmaps(IDB_UNINSTALL)) {
    m_bitmap.SubclassDlgItem(IDC_BITMAP, this);
    m_bitmap.SizeToContent();
  }
  return TRUE;
}

// Leaving from here asks nothing, since nothing has been removed yet; it just marks the run as
// aborted.
BOOL CUninstallWelcomePage::ConfirmExit() {
  m_settings.Abort();
  return TRUE;
}

void CUninstallWelcomePage::OnOK() {
  CSettings& s = m_settings;
  CreateStatusMif(s, 2);
  NextIfAdministrator();
}

// --- Services ----------------------------------------------------------------------

CServicesPage::CServicesPage(const CSettings& s, int nextId) : CWizardPage(s, IDD_SERVICES, nextId) {}

BOOL CServicesPage::CheckAgents() {
  for (CAgentRow& row : g_agentTable) row.installed = FALSE;
  {
    CLoadedLibrary finder(ProgramFolder() + "tierfinder.dll");
    if (finder.m_module == NULL) {
      NoteFailure(LoadInsert(IDS_LOAD_FAILED, "tierfinder.dll"));
      return FALSE;
    }
    IsInstalledFn isInstalled = reinterpret_cast<IsInstalledFn>(finder.Find("IsHSMInstalled"));
    if (isInstalled != NULL)
      for (CAgentRow& row : g_agentTable) row.installed = isInstalled(0, row.kind, 0, 0) != 0;
  }
  BOOL any = FALSE;
  for (const CAgentRow& row : g_agentTable) any = any || row.installed;
  if (!any) return TRUE;
  if (m_settings.BatchOperation()) {
    // Nobody is there to answer: the dialog's own answer (OK, with Uninstall
    // Agents and Storages set), and the log says what it would have asked.
    CString names;
    for (const CAgentRow& row : g_agentTable) {
      if (!row.installed) continue;
      if (!names.IsEmpty()) names += ", ";
      names += LoadText(row.stringId);
    }
    ReportLog(m_settings, LoadInsert(IDS_AGENTS_UNATTENDED, names));
    return RemoveAgents();
  }
  CAgentsDialog dialog;
  if (dialog.DoModal() != IDOK) {
    NoteFailure(CancelledCause());
    return FALSE;
  }
  if (!dialog.m_removeAgents) return TRUE;
  return RemoveAgents();
}

BOOL CServicesPage::RemoveAgents() {
  CLoadedLibrary addon(ProgramFolder() + "tieraddon.dll");
  if (addon.m_module == NULL) {
    NoteFailure(LoadInsert(IDS_LOAD_FAILED, "tieraddon.dll"));
    return FALSE;
  }
  UninstallAgentFn uninstall = reinterpret_cast<UninstallAgentFn>(addon.Find("UninstallLocalAgentsStorages"));
  if (uninstall == NULL) return TRUE;
  for (const CAgentRow& row : g_agentTable) {
    if (!row.installed) continue;
    if (uninstall(row.kind) != -1) continue;
    CString question = LoadText(IDS_AGENT_ENABLED_VOLUMES);
    int end = question.Find('\n');
    NoteFailure(end >= 0 ? question.Left(end) : question);  // the reason, without the question
    // Unattended, no desktop program is opened for nobody; the question is logged.
    if (m_settings.BatchOperation()) {
      CString line = question;
      line.Replace("\n\n", " ");  // one log line
      line.Replace('\n', ' ');
      ReportLog(m_settings, line + " " + LoadText(IDS_ANSWERED_NO));
    }
    if (SetupMessageBox(m_settings, question, MB_YESNO | MB_ICONSTOP, IDNO) == IDYES) {
      CString desk = ProgramFolder() + "tierdesk.exe";
      STARTUPINFOA si;
      ZeroMemory(&si, sizeof si);
      si.cb = sizeof si;
      si.dwFlags = STARTF_USESHOWWINDOW;
      si.wShowWindow = SW_SHOWMAXIMIZED;
      PROCESS_INFORMATION pi;
      if (CreateProcessA(desk, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
      }
    }
    return FALSE;
  }
  return TRUE;
}

BOOL CServicesPage::StopServices() {
  CSettings& s = m_settings;
  CService tape(CService::TapeEngine);
  if (!tape.IsStarted()) return TRUE;
  CService job(CService::JobEngine);
  if (!s.ConfigurationOnly() && !job.IsStarted()) return TRUE;
  if (SetupMessageBox(s, LoadText(IDS_RUNNING_COMPONENTS), MB_YESNO | MB_ICONSTOP, IDYES) == IDNO) {
    NoteFailure(CancelledCause());
    return FALSE;
  }
  CString label;
  // The original label is kept so that each engine's text is appended to it and not to the
  // previous one, and so that it can be put back at the end.
  GetDlgItemText(IDC_SERVICES_TEXT, label);
  SetDlgItemText(IDC_SERVICES_TEXT, label + LoadText(IDS_TAPE_ENGINE));
  tape.StopService(TRUE, FALSE);
  if (!s.ConfigurationOnly()) {
    SetDlgItemText(IDC_SERVICES_TEXT, label + LoadText(IDS_JOB_ENGINE));
    job.StopService(TRUE, FALSE);
  }
  CString home;
  static const char* const kLeftovers[] = {"auxlib.dll", "auxrun.exe"};
  for (const char* name : kLeftovers) {
    // Without a home folder there is no path to build, so the loop ends. This is reached only
    // after the engines were told to stop.
    if (!HomeFolder(s, home)) break;
    CString path = home + name;
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) DeleteFileA(path);
  }
  SetDlgItemText(IDC_SERVICES_TEXT, label);
  return TRUE;
}

int CServicesPage::DoWork() {
  CSettings& s = m_settings;
  ReportLog(s, LoadText(IDS_STOPPING_SERVICES));
  ReportStatus(s, 10, 1);
  // Agents matter just to an uninstallation. Both helpers have noted their cause by the time they
  // return FALSE, so here the run is only marked as aborted and sent to the failure page.
  if (s.Uninstall() && !CheckAgents()) {
    s.Abort();
    return IDD_FAILURE;
  }
  if (!StopServices()) {
    s.Abort();
    return IDD_FAILURE;
  }
  return m_nextId;
}

// --- Removal -----------------------------------------------------------------------

CRemovePage::CRemovePage(const CSettings& s)
    : CWizardPage(s, IDD_REMOVE, IDD_REMOVED), m_cancelRequested(0), m_comInitialised(FALSE) {
  // S_FALSE, meaning COM was already initialized on this thread, counts as success and needs its
  // own CoUninitialize. A failed call must not be balanced.
  m_comInitialised = SUCCEEDED(CoInitialize(NULL));
}

CRemovePage::~CRemovePage() {
  if (m_comInitialised) CoUninitialize();
}

BOOL CRemovePage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  SetWindowText(LoadInsert(IDS_SETUP_TITLE, m_settings.ProductShortName()));
  SetDlgItemText(IDC_TEXT, LoadInsert(IDS_PLEASE_WAIT, m_settings.ProductShortName()));
  if (m_animation.SubclassDlgItem(IDC_ANIMATION, this)) m_animation.Open(IDR_ANIMATION);
  return TRUE;
}

// Does not close the dialog, because DoWork may be in the middle of its loops; the request waits
// for the next RemovalStep.
void CRemovePage::OnCancel() { m_cancelRequested = 1; }

// Called before each file or folder is touched. Messages are pumped first so that a waiting click
// on Cancel can set the flag before it is read.
BOOL CRemovePage::RemovalStep(LPCTSTR path) {
  PumpMessages();
  SetDlgItemText(IDC_REMOVE_NAME, path);
  if (!m_cancelRequested) return TRUE;
  if (!ConfirmExit()) {
    // The user chose to go on; without the reset the next step would ask again.
    m_cancelRequested = 0;
    return TRUE;
  }
  NoteFailure(CancelledCause());
  m_settings.Abort();
  m_nextId = IDD_FAILURE;
  return FALSE;
}

// Loads the library from the option's own home folder, so it has to run before the files there are
// deleted. The inner block frees the library before the message appears, and it must be freed by
// the time removal starts, as a loaded DLL cannot be deleted. A failure is shown to the user but
// does not stop the removal.
void CRemovePage::Unregister() {
  CSettings& s = m_settings;
  CString home;
  g_optwiz.profile->LookupDestinationPath(0, home);
  AddTrailingBackslash(home);
  CString detail;
  {
    CLoadedLibrary library(home + "BEACONINST.DLL");
    if (library.m_module == NULL) {
      detail = LoadInsert(IDS_LOAD_FAILED, "BEACONINST.DLL");
    } else {
      RemoveProductFn remove = reinterpret_cast<RemoveProductFn>(library.Find("MorrDSRemove"));
      if (remove == NULL) {
        detail = LoadInsert(IDS_CALL_FAILED, "MorrDSRemove()");
      } else {
        DWORD rc = remove(27);
        if (rc == 0) return;
        detail.Format("RC = %d", static_cast<int>(rc));
      }
    }
  }
  SetupMessageBox(s, LoadInsert(IDS_UNREGISTER_FAILED, s.ProductShortName(), detail), MB_OK);
}

// Unregisters, then deletes files, then folders, and last the shortcuts and the uninstall entry.
// The order counts: folders can go only once they are empty. Once going is FALSE the later stages
// are skipped, and files already deleted are not restored.
int CRemovePage::DoWork() {
  CSettings& s = m_settings;
  CInstallProfile& profile = *g_optwiz.profile;
  Unregister();

  SetDlgItemText(IDC_REMOVE_STATUS, LoadText(IDS_REMOVING_FILES));
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_REMOVE_LABEL), SW_SHOW);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_REMOVE_NAME), SW_SHOW);
  BOOL going = TRUE;
  for (POSITION p = profile.m_groups.GetStartPosition(); p != NULL && going;) {
    CString name;
    CFileGroup* group = NULL;
    profile.m_groups.GetNextAssoc(p, name, group);
    if (group == NULL || group->m_name == "Shared" || group->m_name == "Uninstall") continue;
    CArray<CInstalledFile, const CInstalledFile&> files;
    CInstallProfile::ReadInstalledFiles(s.Profile(), group->m_name, files);
    for (int i = 0; i < files.GetSize() && going; ++i) {
      const CInstalledFile& f = files[i];
      if (f.m_name == "CTL3D32.DLL") continue;
      CString folder;
      // A record whose destination id is unknown to the profile is skipped, since no full path can
      // be built for it.
      if (!profile.LookupDestinationPath(f.m_destinationId, folder)) continue;
      AddTrailingBackslash(folder);
      CString path = folder + f.m_name;
      if (!RemovalStep(path)) {
        going = FALSE;
        break;
      }
      // Every record raised a count, so every record lowers one; only a file
      // this setup put in place (or scheduled to) is deleted, never the newer
      // one it found and kept.
      if (f.m_shared) {
        CSharedDllCount count(path);
        count.Decrement();
        // The count is lowered first and then tested, so a shared file stays while others still
        // use it. When this was the last use, it goes only if it is this setup's own.
        if (f.IsSetupsFile() && !count.IsUsed()) DeleteFileA(path);
      } else if (f.m_destinationId == CInstallProfile::kDestinationSystem) {
        // A file in the system folder gives back its count but is left in place, even if this
        // setup put it there.
        CSharedDllCount count(path);
        count.Decrement();
      } else if (f.IsSetupsFile()) {
        DeleteFileA(path);
      }
    }
  }
  // Nested folders go innermost first, one level per pass.
  for (BOOL removed = TRUE; removed && going;) {
    // Map order is arbitrary, so a parent may come up before its child. With C:\A and C:\A\B, the
    // first pass may fail on A and remove B, the second removes A, and the third removes nothing
    // and ends the loop. RemoveFolder must therefore return TRUE just for a folder it really
    // removed, or the loop would not end.
    removed = FALSE;
    for (POSITION p = profile.m_destinations.GetStartPosition(); p != NULL && going;) {
      int id = 0;
      CDestination* d = NULL;
      profile.m_destinations.GetNextAssoc(p, id, d);
      if (d == NULL || id < 0 || d->m_path.IsEmpty()) continue;
      if (!RemovalStep(d->m_path)) {
        going = FALSE;
        break;
      }
      if (d->m_path.RemoveFolder()) removed = TRUE;
    }
  }
  // A cancelled removal keeps its shortcuts and its uninstall entry.
  if (going) {
    RemoveProgramItems(profile.m_programItems, ProgramGroupFor(s), TRUE, TRUE, FALSE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_REMOVE_LABEL), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_REMOVE_NAME), SW_HIDE);
    SetDlgItemText(IDC_REMOVE_STATUS, LoadText(IDS_CLEANING_REGISTRY));
    // The name must equal the one the registration page used to create the entry.
    CMorrRegistry::DeleteUninstallKey(kUninstallEntry);
  }
  // A confirmed cancel has aborted the settings, and this test then leads to the failure id, for
  // which an uninstallation gets the quit page.
  return s.Aborted() ? IDD_FAILURE : m_nextId;
}

// --- Removed and quit --------------------------------------------------------------

CRemovedPage::CRemovedPage(const CSettings& s) : CWizardPage(s, IDD_REMOVED, -1) {}

BOOL CRemovedPage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  SetWindowText(LoadInsert(IDS_SETUP_TITLE, m_settings.ProductShortName()));
  SetDlgItemText(IDC_TEXT, LoadInsert(IDS_REMOVED, m_settings.ProductShortName()));
  ReportMif(m_settings, "Uninstall TidewellXT Success", 1);
  return TRUE;
}

CQuitUninstallPage::CQuitUninstallPage(const CSettings& s, int backId)
    : CWizardPage(s, IDD_QUIT_UNINSTALL, -2, backId) {
  ReportFinalFailure(m_settings, backId);
}

BOOL CQuitUninstallPage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  SetDlgItemText(IDC_TEXT, LoadInsert(IDS_NOT_UNINSTALLED, m_settings.ProductName(), m_settings.ProductShortName()));
  // The cause is taken when the dialog opens, later than on the installation's failure page, which
  // takes it in its constructor.
  ReportMif(m_settings, "Uninstall KLV Fails: " + TakeFailureCause(), 0);
  return TRUE;
}
