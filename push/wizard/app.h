#pragma once
// The wizard's application object: the state every part of the wizard reads.
#include <afxwin.h>

#include "folders.h"
#include "plugin.h"
#include "records.h"

class CMainSheet;

class CPushWizardApp : public CWinApp {
 public:
  CPushWizardApp();

  BOOL InitInstance() override;
  int ExitInstance() override;

  // The target array: replaced as a whole when the selection page is left.
  void ReplaceTargets(const TargetRecord* targets, int count);
  void FreeTargets();

  // pushwiz.INI, read through the application's profile.
  CString GetConfigDll();
  CString GetSilentCmdLine();
  int GetSizeKB();
  CString GetServerFileForTest();  // trimmed of blanks, "" when absent
  CString GetServerFile();
  CString GetX86Folder();
  CString GetAlphaFolder();

  TargetRecord* m_pTargets;
  int m_nTargets;
  CMainSheet* m_pMainSheet;
  pushwiz::ConfigPlugin m_plugin;
  ConfigProductInfo m_productInfo;
  BOOL m_bDiscoveryInstalled;
  BOOL m_bDiscoveryWasRunning;
  BOOL m_bServerDescriptorKnown;
  HMODULE m_hDiscovery;

 private:
  BOOL LoadConfigPlugin();
  HANDLE m_hInstanceMutex;
  BOOL m_bPassedInstanceGuard;  // this is the one instance: the temporary tree is ours
  CString m_strProfile;  // keeps m_pszProfileName alive
};

extern CPushWizardApp theApp;

// Process-wide values.
extern char g_szHostName[16];
extern HANDLE g_hStatusMailslot;
extern BOOL g_bSheetClosing;

// A string of the table ("" when it is missing).
CString LoadStr(UINT id);
// A string of the table formatted with one text argument (taken as text only).
CString FormatStr(UINT id, LPCTSTR arg);
// A message box with the wizard's caption (string 57408); no owner when pOwner is NULL.
int WizardMessageBox(CWnd* pOwner, LPCTSTR text, UINT type);
int WizardMessageBox(CWnd* pOwner, UINT textId, UINT type);

// Slots of the steps that other parts of the wizard fill in.
BOOL LoadDiscoveryDll();
BOOL EnsureDiscoveryRunning();
BOOL CreateStatusMailslot();
void CloseStatusMailslot();
void UnloadDiscovery();
// The close's shut-down wait, when the wizard started discovery; FALSE when
// there is nothing to wait for.
BOOL BeginDiscoveryShutdownWait(CMainSheet* pSheet);
void RunPreparationDialog();
void RunStatusDialog(CWnd* pSheet);
