/*
 * Starts and ends the wizard and holds the target list, the product information and the discovery
 * state. InitInstance checks for another instance, sets the profile, loads the configuration
 * plug-in, creates the main sheet, starts discovery if the product uses it and opens the status
 * mailslot. The order matters: the plug-in's name comes from the profile, and discovery needs both
 * the product information and the sheet. MFC calls ExitInstance even after InitInstance returns
 * FALSE, so the clean-up there goes by flags that record how far the start got.
 */
#include "app.h"

#include <cstring>

#include "discovery/app_steps.h"
#include "names.h"
#include "profile.h"
#include "push_dialogs.h"
#include "resource.h"

CPushWizardApp theApp;

CPushWizardApp::CPushWizardApp()
    : m_pTargets(NULL),
      m_nTargets(0),
      m_pMainSheet(NULL),
      m_bDiscoveryInstalled(FALSE),
      m_bDiscoveryWasRunning(FALSE),
      m_bServerDescriptorKnown(FALSE),
      m_hDiscovery(NULL),
      m_hInstanceMutex(NULL),
      m_bPassedInstanceGuard(FALSE) {
  memset(&m_productInfo, 0, sizeof(m_productInfo));
  m_szHostName[0] = '\0';
}

// Returns a copy: what a discovery step changes in it reaches the application only through
// KeepDiscoveryFlags.
pushwiz::DiscoveryState CPushWizardApp::DiscoveryFlags() const {
  pushwiz::DiscoveryState state;
  state.installed = m_bDiscoveryInstalled;
  state.wasRunning = m_bDiscoveryWasRunning;
  state.descriptorKnown = m_bServerDescriptorKnown;
  state.loader = m_hDiscovery;
  return state;
}

void CPushWizardApp::KeepDiscoveryFlags(const pushwiz::DiscoveryState& state) {
  m_bDiscoveryInstalled = state.installed;
  m_bDiscoveryWasRunning = state.wasRunning;
  m_bServerDescriptorKnown = state.descriptorKnown;
  m_hDiscovery = state.loader;
}

void CPushWizardApp::CancelConnections() { pushwiz::CancelTargetConnections(m_pTargets, m_nTargets); }

BOOL CPushWizardApp::ClosesThroughDiscovery() { return m_productInfo.UsesDiscovery && m_bDiscoveryInstalled; }

BOOL CPushWizardApp::BeginCloseWait(CMainSheet* pSheet) { return BeginDiscoveryShutdownWait(DiscoveryFlags(), pSheet); }

void CPushWizardApp::SheetDestroyed(CMainSheet* pSheet) {
  // The sheet was the main window: the wizard ends with it.
  if (m_pMainSheet == pSheet) m_pMainSheet = NULL;
}

// The source must not lie in the current array, which is wiped and freed before the copy. A count
// of zero or less leaves the list empty. Records are copied bytewise, so TargetRecord must not
// gain members that own memory.
void CPushWizardApp::ReplaceTargets(const TargetRecord* targets, int count) {
  FreeTargets();
  if (count <= 0) return;
  m_pTargets = new TargetRecord[count];
  memcpy(m_pTargets, targets, sizeof(TargetRecord) * count);
  m_nTargets = count;
}

void CPushWizardApp::FreeTargets() {
  // The records hold the targets' passwords: nothing of them stays behind in the heap.
  if (m_pTargets != NULL) SecureZeroMemory(m_pTargets, sizeof(TargetRecord) * m_nTargets);
  delete[] m_pTargets;
  m_pTargets = NULL;
  m_nTargets = 0;
}

CString CPushWizardApp::GetConfigDll() {
  return GetProfileString(pushwiz::kSectionProduct, pushwiz::kKeyConfigDll, pushwiz::kDefaultConfigDll);
}

CString CPushWizardApp::GetSilentCmdLine() {
  return GetProfileString(pushwiz::kSectionProduct, pushwiz::kKeySilentCmdLine, pushwiz::kDefaultSilentCmdLine);
}

int CPushWizardApp::GetSizeKB() {
  return (int)GetProfileInt(pushwiz::kSectionProduct, pushwiz::kKeySizeKB, pushwiz::kDefaultSizeKB);
}

// Reads the same key as GetServerFile but with its own default, and trims spaces and tabs so that
// a value of blanks alone comes back empty.
CString CPushWizardApp::GetServerFileForTest() {
  CString name = GetProfileString(pushwiz::kSectionServers, pushwiz::kKeyFileName, pushwiz::kDefaultServerFileTest);
  name.TrimLeft(" \t");
  name.TrimRight(" \t");
  return name;
}

CString CPushWizardApp::GetServerFile() {
  return GetProfileString(pushwiz::kSectionServers, pushwiz::kKeyFileName, pushwiz::kDefaultServerFile);
}

CString CPushWizardApp::GetX86Folder() {
  return GetProfileString(pushwiz::kSectionX86Path, pushwiz::kKeyUsa, pushwiz::kDefaultUsa);
}

// Shares key and default with GetX86Folder; only the section differs.
CString CPushWizardApp::GetAlphaFolder() {
  return GetProfileString(pushwiz::kSectionAlphaPath, pushwiz::kKeyUsa, pushwiz::kDefaultUsa);
}

BOOL CPushWizardApp::LoadConfigPlugin() {
  char folder[MAX_PATH];
  pushwiz::GetProgramFolder(folder);
  CString name = GetConfigDll();
  char tried[MAX_PATH * 2];
  if (!m_plugin.Load(folder, name, tried, sizeof(tried))) {
    WizardMessageBox(NULL, FormatStr(IDS_LOAD_DLL, tried), MB_OK | MB_ICONERROR);
    return FALSE;
  }
  return TRUE;
}

BOOL CPushWizardApp::InitInstance() {
  Enable3dControls();

  m_hInstanceMutex = ::CreateMutexA(NULL, TRUE, pushwiz::kInstanceMutexName);
  // Read at once, because ReleaseMutex may overwrite the last error.
  DWORD mutexError = ::GetLastError();
  // Ownership does not matter, only that the name exists: the handle stays open while the process
  // runs, so a later start gets ERROR_ALREADY_EXISTS.
  if (m_hInstanceMutex != NULL) ::ReleaseMutex(m_hInstanceMutex);
  if (mutexError == ERROR_ALREADY_EXISTS) {
    WizardMessageBox(NULL, IDS_SECOND_INSTANCE, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  m_bPassedInstanceGuard = TRUE;

  DWORD hostLen = sizeof(m_szHostName);
  if (!::GetComputerNameA(m_szHostName, &hostLen)) m_szHostName[0] = '\0';

  // pushwiz.INI beside the program, in place of the default profile in the
  // Windows folder.
  char profile[MAX_PATH];
  pushwiz::MakeModuleProfileName(NULL, profile);
  m_strProfile = profile;
  m_pszProfileName = m_strProfile;

  // Must follow the profile name, since the plug-in's file name is read from that profile.
  if (!LoadConfigPlugin()) return FALSE;

  memset(&m_productInfo, 0, sizeof(m_productInfo));
  if (m_plugin.GetProductInfo(&m_productInfo) == 0) {
    WizardMessageBox(NULL, IDS_BAD_SUBTYPE, MB_OK | MB_ICONERROR);
    return FALSE;
  }

  m_pMainSheet = new CMainSheet(LoadStr(IDS_CAPTION), this);
  m_pMainWnd = m_pMainSheet;
  if (!m_pMainSheet->Create(NULL, WS_SYSMENU | WS_CAPTION | WS_MINIMIZEBOX, 0)) {
    delete m_pMainSheet;
    m_pMainSheet = NULL;
    // MFC destroys a main window that is still set when InitInstance returns FALSE, so the pointer
    // must not outlive the sheet.
    m_pMainWnd = NULL;
    return FALSE;
  }

  if (m_productInfo.UsesDiscovery) {
    pushwiz::DiscoveryState state = DiscoveryFlags();
    BOOL ready = LoadDiscoveryDll(&state) && EnsureDiscoveryRunning(&state, m_pMainSheet, m_szHostName);
    // Stored before the result is tested: after a failed start ExitInstance still uses these flags
    // to decide whether to unload discovery.
    KeepDiscoveryFlags(state);
    if (!ready) return FALSE;
  }

  if (!m_pMainSheet->m_bHiddenForWait) m_pMainSheet->ShowWindow(SW_SHOW);

  CreateStatusMailslot();
  return TRUE;
}

int CPushWizardApp::ExitInstance() {
  // Uses the target records, so it has to come before FreeTargets wipes and frees them.
  pushwiz::CancelTargetConnections(m_pTargets, m_nTargets);
  CloseStatusMailslot();
  if (m_productInfo.UsesDiscovery && m_bDiscoveryInstalled) UnloadDiscovery(DiscoveryFlags());
  m_plugin.Free();
  // The tree is shared through %TEMP% with the instance that is running: a
  // refused second start must leave that one's prepared answer files alone.
  if (m_bPassedInstanceGuard) {
    char tree[MAX_PATH];
    pushwiz::GetTargetConfigDir("", tree);
    pushwiz::DeleteTree(tree);
  }
  FreeTargets();
  return 1;
}
