// The pages of the installation and the uninstallation.
#ifndef OPTWIZ_DLL_PAGES_H
#define OPTWIZ_DLL_PAGES_H

#include <afxext.h>
#include <afxcmn.h>

#include "wizard.h"

// Declares the wizard's pages as CWizardPage subclasses that share one settings object. A page
// takes its next id at construction; DoWork, where a page has one, does the page's job and returns
// the id to go to, which is the failure page when the job could not be done. OnInitDialog fills in
// the texts. Pages pass results on through the settings, the loaded profile and a noted failure
// cause.
class CWelcomePage : public CWizardPage {
 public:
  explicit CWelcomePage(const CSettings& s);
 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  CBitmapButton m_bitmap;
};

class CSetupInfoPage : public CWizardPage {
 public:
  CSetupInfoPage(const CSettings& s, int nextId);
  virtual int DoWork();
 protected:
  virtual BOOL OnInitDialog();
};

class CConditionsPage : public CWizardPage {
 public:
  CConditionsPage(const CSettings& s, int nextId);
  // Runs the checks itself and answers TRUE when they fail, so an installation that meets the
  // conditions passes this page by.
  virtual BOOL WantsToShow();
  virtual BOOL RunChecks();
  BOOL CheckBaseProduct();
  // Gathered by AddFailure as the checks run, one "- text" line per failure, and put into the
  // dialog by OnInitDialog.
  CString m_failureList;
  CString m_heading;
  CString m_uninstallerFolder;
  CString m_uninstallerPath;
 protected:
  virtual BOOL OnInitDialog();
  void AddFailure(UINT id);
};

class CAgreementPage : public CWizardPage {
 public:
  explicit CAgreementPage(const CSettings& s);
 protected:
  virtual BOOL OnInitDialog();
  virtual void OnCancel();
  CString m_text;
};

class CRegisterPage : public CWizardPage {
 public:
  explicit CRegisterPage(const CSettings& s);
  virtual int DoWork();
  BOOL RegisterDescriptor();
  BOOL CreateUninstallEntry();
};

class CConfigurePage : public CWizardPage {
 public:
  explicit CConfigurePage(const CSettings& s);
  virtual int DoWork();
 protected:
  virtual BOOL OnInitDialog();
};

class CFinishPage : public CWizardPage {
 public:
  explicit CFinishPage(const CSettings& s);
 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
};

class CFailurePage : public CWizardPage {
 public:
  CFailurePage(const CSettings& s, int backId);
 protected:
  virtual BOOL OnInitDialog();
};

class CUninstallWelcomePage : public CWizardPage {
 public:
  explicit CUninstallWelcomePage(const CSettings& s);
  virtual BOOL ConfirmExit();
 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  CBitmapButton m_bitmap;
};

class CServicesPage : public CWizardPage {
 public:
  CServicesPage(const CSettings& s, int nextId);
  virtual int DoWork();
  // FALSE means the uninstallation must not go on, with the cause already noted. TRUE covers no
  // agents found, agents kept by choice and agents removed.
  BOOL CheckAgents();
  BOOL RemoveAgents();
  BOOL StopServices();
};

class CRemovePage : public CWizardPage {
 public:
  explicit CRemovePage(const CSettings& s);
  virtual ~CRemovePage();
  virtual int DoWork();
  // Set by OnCancel and acted on in RemovalStep, so a cancel takes effect between two files or
  // folders and not in the middle of one.
  int m_cancelRequested;
 protected:
  virtual BOOL OnInitDialog();
  virtual void OnCancel();
  // FALSE once the user chose to stop the removal.
  BOOL RemovalStep(LPCTSTR path);
  void Unregister();
  CAnimateCtrl m_animation;
  // Remembers whether CoInitialize succeeded, because just a successful call may be paired with
  // CoUninitialize in the destructor.
  BOOL m_comInitialised;
};

class CRemovedPage : public CWizardPage {
 public:
  explicit CRemovedPage(const CSettings& s);
 protected:
  virtual BOOL OnInitDialog();
};

class CQuitUninstallPage : public CWizardPage {
 public:
  CQuitUninstallPage(const CSettings& s, int backId);
 protected:
  virtual BOOL OnInitDialog();
};

// The option version value from migstamp.dll in folder: (build << 16) | (major << 8) | minor.
DWORD OptionVersionValue(LPCTSTR folder);
// The program group of the option's shortcuts.
CString ProgramGroupFor(const CSettings& s);

// The handlers of a page that asks for the product folder: Browse picks it
// with the folder chooser, Back goes back and remembers that it did.
class CDirectoryPage : public CWizardPage {
 public:
  CDirectoryPage(const CSettings& s, int dialogId, int nextId, int backId);
  CString m_productFolder;
  BOOL m_wentBack;

 protected:
  afx_msg void OnBrowse();
  afx_msg void OnBack();
  DECLARE_MESSAGE_MAP()
};

#endif
