#pragma once
// The wizard's application object: the state every part of the wizard reads.
#include <afxwin.h>

#include "discovery/discovery_binding.h"
#include "folders.h"
#include "plugin.h"
#include "records.h"
#include "sheet.h"
#include "wizard_text.h"

class CPushWizardApp : public CWinApp, public CSheetOwner {
 public:
  CPushWizardApp();

  BOOL InitInstance() override;
  int ExitInstance() override;

  // What the sheet leaves to the application.
  void CancelConnections() override;
  BOOL ClosesThroughDiscovery() override;
  BOOL BeginCloseWait(CMainSheet* pSheet) override;
  void SheetDestroyed(CMainSheet* pSheet) override;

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
  char m_szHostName[16];  // this computer's name, read at start-up and never changed

 private:
  BOOL LoadConfigPlugin();
  // The discovery flags above as the discovery steps take them, and back.
  pushwiz::DiscoveryState DiscoveryFlags() const;
  void KeepDiscoveryFlags(const pushwiz::DiscoveryState& state);
  HANDLE m_hInstanceMutex;
  BOOL m_bPassedInstanceGuard;  // this is the one instance: the temporary tree is ours
  CString m_strProfile;  // keeps m_pszProfileName alive
};

extern CPushWizardApp theApp;
