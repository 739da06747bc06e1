#pragma once
// The wizard's application object: the state every part of the wizard reads.
#include <windows.h>

#include <string>

#include "folders.h"
#include "plugin.h"
#include "profile.h"
#include "records.h"

class CMainSheet;

class CPushWizardApp {
 public:
  BOOL InitInstance();
  int ExitInstance();
  int Run();

  // The target array: replaced as a whole when the selection page is left.
  void ReplaceTargets(const TargetRecord* targets, int count);
  void FreeTargets();

  HINSTANCE m_hInstance = nullptr;
  TargetRecord* m_pTargets = nullptr;
  int m_nTargets = 0;
  CMainSheet* m_pMainSheet = nullptr;
  pushwiz::ConfigPlugin m_plugin;
  ConfigProductInfo m_productInfo = {};
  BOOL m_bDiscoveryInstalled = FALSE;
  BOOL m_bDiscoveryWasRunning = FALSE;
  BOOL m_bServerDescriptorKnown = FALSE;
  HMODULE m_hDiscovery = nullptr;
  pushwiz::WizardProfile m_profile;

 private:
  BOOL LoadConfigPlugin();
  HANDLE m_hInstanceMutex = nullptr;
};

extern CPushWizardApp theApp;

// Process-wide values.
extern char g_szHostName[16];
extern HANDLE g_hStatusMailslot;
extern BOOL g_bSheetClosing;

// A string of the table ("" when it is missing).
std::string LoadStr(UINT id);
// A string of the table with its one %s replaced by `arg` (taken as text only).
std::string FormatStr(UINT id, const char* arg);
// A message box with the wizard's caption (string 57408).
int WizardMessageBox(HWND owner, const std::string& text, UINT type);
int WizardMessageBox(HWND owner, UINT textId, UINT type);

// Slots of the steps that other parts of the wizard fill in.
BOOL LoadDiscoveryDll();
BOOL EnsureDiscoveryRunning();
BOOL CreateStatusMailslot();
void CloseStatusMailslot();
void UnloadDiscovery();
void RunPreparationDialog();
void RunStatusDialog(HWND sheet);
