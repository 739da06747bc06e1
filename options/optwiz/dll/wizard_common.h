// What the option wizard's pages share: the library-wide state, texts, a
// step's reports, the message pump and the placement of windows.
#ifndef OPTWIZ_DLL_WIZARD_COMMON_H
#define OPTWIZ_DLL_WIZARD_COMMON_H

#include <afxwin.h>

#include "install_profile.h"
#include "instkit/settings.h"
#include "pathname.h"

class CWizardPage;

// Library-wide state, made when the library is attached.
struct COptwizState {
  CInstallProfile* profile;  // destinations, groups, program items, source files, diskettes
  CPathName sourceFolder;    // the running program's drive and folder, with a backslash
  CWizardPage* currentPage;
  CWizardPage* previousPage;
  BOOL mifOpen;           // the status MIF was made and still lacks its closing lines
  CString failureCause;   // the last failed step's cause, for the failure page
  unsigned lastStatus;    // the status last sent to the pushing computer; 0 before any
  BOOL settingsRead;      // a page has read the setup's settings (CSettings::Initialize)
};
extern COptwizState g_optwiz;

// Attach and detach steps (the library entry calls them; tests that link the
// objects call them too).
BOOL OptwizAttach();
void OptwizDetach();

void PumpMessages();
void PlaceRelative(CWnd* window, int xNum, int xDen, int yNum, int yDen, CWnd* reference);
// The position PlaceRelative gives one axis (kept apart for its arithmetic).
int PlaceRelativeAxis(int num, int den, int referenceExtent, int windowExtent);

// The running program's drive and folder ("C:\SETUP\"), for the option's own libraries.
CString ProgramFolder();
// The product's home folder (TidewellPath) with a backslash; FALSE when it is
// empty or not a full path, so no clean-up reaches a drive's root or the
// current folder.
BOOL HomeFolder(const CSettings& s, CString& folder);
// Replaces %1 and %2 (message-formatting inserts) with the given texts; never
// reads arguments the text does not carry.
CString InsertTexts(LPCTSTR text, LPCTSTR insert1, LPCTSTR insert2 = NULL);
CString LoadInsert(UINT id, LPCTSTR insert1, LPCTSTR insert2 = NULL);
CWnd* HostMainWindow();

// A step's report: setup log, status MIF (when the settings ask for one) and,
// for a pushed setup, the status message.
void ReportLog(const CSettings& s, LPCTSTR text);
void ReportMif(const CSettings& s, LPCTSTR text, int result);
// The status MIF of this run: made by the welcome pages, closed once when the wizard ends.
void CreateStatusMif(const CSettings& s, int type);
void CloseStatusMif(const CSettings& s);
// A failed step: its cause goes to the status MIF as FAILED and is kept for
// the failure page. NoteFailure only keeps it (the step wrote no MIF line).
void ReportFailure(const CSettings& s, LPCTSTR cause);
void NoteFailure(LPCTSTR cause);
// The cause the failure page reports, taken once; "Setup cannot continue" when none was kept.
CString TakeFailureCause();
// The cause of a cancel the user confirmed.
CString CancelledCause();
void ReportStatus(const CSettings& s, unsigned phase, unsigned status);
// A pushed setup that ends failed sends a failure last, with the phase that
// stands nearest to the page it failed on, unless a failure was the last it sent.
void ReportFinalFailure(const CSettings& s, int pageId);
unsigned FailurePhaseFor(int pageId);
// Only the settings tell whether the setup was pushed: a failure that comes
// before any page read them reads them now, so the pushing computer hears of
// it too. A read that fails again leaves them as they are: the failure is
// already on its way and must still end the wizard.
void ReadSettingsForFailure(CSettings& s);
// A new wizard run: nothing sent, no settings read yet.
void ResetRunState();
// A message box unless the setup runs unattended; the outcome then is unattendedResult.
int SetupMessageBox(const CSettings& s, LPCTSTR text, UINT type, int unattendedResult = IDOK);

#endif
