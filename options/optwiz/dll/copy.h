// The copy page and its engine: every source file of the selected groups is
// copied or unpacked into its destination under a temporary name, then put
// in place when it is newer than the file already there.
#ifndef OPTWIZ_DLL_COPY_H
#define OPTWIZ_DLL_COPY_H

#include "errordlg.h"
#include "install_profile.h"
#include "multifile.h"
#include "pathname.h"
#include "wizard.h"

class CCopyEngine;

// One source file of the install profile while it is being read.
class CSourceArchive : public CMultiFile {
 public:
  CSourceArchive(CCopyEngine& engine, CSourceFile& record) : m_engine(engine), m_record(record) {}
  virtual void OnBlockBoundary();
  virtual BOOL OnEndOfData();
  // Space estimate for cluster size c (the copy page uses 0: the size).
  static DWORD SpaceEstimate(const CSourceFile& record, DWORD cluster);
  CCopyEngine& m_engine;
  CSourceFile& m_record;
};

class CInstallEntry : public CMultiFileEntry {
 public:
  CInstallEntry() : m_pSource(NULL), m_installed(0), m_replaced(0) {}
  CPathName m_target;
  CPathName m_temporary;
  CSourceArchive* m_pSource;
  int m_installed;
  int m_replaced;
};

class CCopyPage;

// The copy itself; the page drives it, the tests call its steps directly.
class CCopyEngine {
 public:
  CCopyEngine(CSettings& settings, CInstallProfile& profile, CCopyPage* page)
      : m_settings(settings), m_profile(profile), m_pPage(page), m_copiedTotal(0), m_pCurrentEntry(NULL), m_gaugeShift(0) {}

  // Makes sure the file is in the source folder, asking for the media when it
  // is not; FALSE (and Aborted set) when the user cancelled.
  BOOL CheckSource(LPCTSTR fileName);
  void CopySourceFile(CSourceFile& file, LPCTSTR trace, BOOL counted);
  void InstallEntry(CInstallEntry& entry, LPCTSTR trace, BOOL counted);
  void ProgressStep();
  // The free-space check before the copy: FALSE when the setup is to stop (an
  // unattended setup reports it; otherwise the user chose Exit).
  BOOL CheckFreeSpace(DWORD freeSpace);
  // The gauge's units for a byte count once the total is known.
  void SetGaugeTotal(ULONGLONG total);
  LONG GaugeUnits(ULONGLONG bytes) const;

  CSettings& m_settings;
  CInstallProfile& m_profile;
  CCopyPage* m_pPage;
  ULONGLONG m_copiedTotal;
  CInstallEntry* m_pCurrentEntry;
  int m_gaugeShift;
};

// The existing file is replaced by the new one (version resource first, then
// the modification time).
BOOL ShouldReplace(LPCTSTR existing, LPCTSTR newFile);
// The copy that is running, for the archive reader's hooks.
extern CCopyEngine* g_runningCopy;

// Removes what earlier releases left in the product's home folder.
void DeleteFormerFiles(LPCTSTR home);
// The free-space threshold of the copy.
const DWORD kCopyMinimumFreeSpace = 0x300000;

class CCopyPage : public CWizardPage {
 public:
  explicit CCopyPage(const CSettings& s);
  virtual ~CCopyPage();
  virtual void PlaceWindow();
  virtual int DoWork();
  int m_cancelRequested;
  CGauge m_gauge;
  CException* m_setupError;  // raised while the window was made, taken by the work step

 protected:
  virtual BOOL OnInitDialog();
  virtual void OnCancel();
};

#endif
