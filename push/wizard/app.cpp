#include "app.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "names.h"
#include "resource.h"
#include "sheet.h"

CPushWizardApp theApp;
char g_szHostName[16];
HANDLE g_hStatusMailslot = nullptr;
BOOL g_bSheetClosing = FALSE;

std::string LoadStr(UINT id) {
  char buf[1024];
  int len = LoadStringA(theApp.m_hInstance, id, buf, sizeof(buf));
  return std::string(buf, len > 0 ? len : 0);
}

std::string FormatStr(UINT id, const char* arg) {
  // The template is our own; what the user or a plug-in gave is only ever an argument.
  std::string format = LoadStr(id);
  size_t at = format.find("%s");
  if (at == std::string::npos) return format;
  return format.substr(0, at) + (arg != nullptr ? arg : "") + format.substr(at + 2);
}

int WizardMessageBox(HWND owner, const std::string& text, UINT type) {
  std::string caption = LoadStr(IDS_CAPTION);
  return MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

int WizardMessageBox(HWND owner, UINT textId, UINT type) {
  return WizardMessageBox(owner, LoadStr(textId), type);
}

void CPushWizardApp::ReplaceTargets(const TargetRecord* targets, int count) {
  FreeTargets();
  if (count <= 0) return;
  m_pTargets = new TargetRecord[count];
  memcpy(m_pTargets, targets, sizeof(TargetRecord) * count);
  m_nTargets = count;
}

void CPushWizardApp::FreeTargets() {
  // The records hold the targets' passwords: nothing of them stays behind in the heap.
  if (m_pTargets != nullptr) SecureZeroMemory(m_pTargets, sizeof(TargetRecord) * m_nTargets);
  delete[] m_pTargets;
  m_pTargets = nullptr;
  m_nTargets = 0;
}

BOOL CPushWizardApp::LoadConfigPlugin() {
  char folder[MAX_PATH];
  pushwiz::GetProgramFolder(folder);
  std::string name = m_profile.ConfigDll();
  char tried[MAX_PATH * 2];
  if (!m_plugin.Load(folder, name.c_str(), tried, sizeof(tried))) {
    WizardMessageBox(nullptr, FormatStr(IDS_LOAD_DLL, tried), MB_OK | MB_ICONERROR);
    return FALSE;
  }
  return TRUE;
}

BOOL CPushWizardApp::InitInstance() {
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);  // the 3-D look of the controls

  m_hInstanceMutex = CreateMutexA(nullptr, TRUE, pushwiz::kInstanceMutexName);
  DWORD mutexError = GetLastError();
  if (m_hInstanceMutex != nullptr) ReleaseMutex(m_hInstanceMutex);
  if (mutexError == ERROR_ALREADY_EXISTS) {
    WizardMessageBox(nullptr, IDS_SECOND_INSTANCE, MB_OK | MB_ICONERROR);
    return FALSE;
  }

  DWORD hostLen = sizeof(g_szHostName);
  if (!GetComputerNameA(g_szHostName, &hostLen)) g_szHostName[0] = '\0';

  char profile[MAX_PATH];
  pushwiz::MakeModuleProfileName(nullptr, profile);
  m_profile.SetPath(profile);

  if (!LoadConfigPlugin()) return FALSE;

  memset(&m_productInfo, 0, sizeof(m_productInfo));
  if (m_plugin.GetProductInfo(&m_productInfo) == 0) {
    WizardMessageBox(nullptr, IDS_BAD_SUBTYPE, MB_OK | MB_ICONERROR);
    return FALSE;
  }

  m_pMainSheet = new CMainSheet(LoadStr(IDS_CAPTION));
  if (!m_pMainSheet->Create()) {
    delete m_pMainSheet;
    m_pMainSheet = nullptr;
    return FALSE;
  }

  if (m_productInfo.UsesDiscovery) {
    if (!LoadDiscoveryDll() || !EnsureDiscoveryRunning()) return FALSE;
  }

  if (!m_pMainSheet->m_bHiddenForWait) ShowWindow(m_pMainSheet->m_hWnd, SW_SHOW);

  CreateStatusMailslot();
  return TRUE;
}

int CPushWizardApp::Run() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    HWND sheet = m_pMainSheet != nullptr ? m_pMainSheet->m_hWnd : nullptr;
    if (sheet != nullptr && PropSheet_IsDialogMessage(sheet, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

int CPushWizardApp::ExitInstance() {
  pushwiz::CancelTargetConnections(m_pTargets, m_nTargets);
  CloseStatusMailslot();
  if (m_productInfo.UsesDiscovery && m_bDiscoveryInstalled) UnloadDiscovery();
  m_plugin.Free();
  char tree[MAX_PATH];
  pushwiz::GetTargetConfigDir("", tree);
  pushwiz::DeleteTree(tree);
  FreeTargets();
  return 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  theApp.m_hInstance = instance;
  if (theApp.InitInstance()) theApp.Run();
  return theApp.ExitInstance();
}
