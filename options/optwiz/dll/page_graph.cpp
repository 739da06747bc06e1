// The page graph: which page each id makes, and where it leads.
#include "copy.h"
#include "optwiz_resource.h"
#include "pages.h"
#include "wizard.h"

// Builds the page for an id and fixes where that page leads, so the run's mode is settled here and
// not in the pages. An uninstallation goes from setup information through services to removal; a
// configuration-only run goes from services to configuration; an installation passes conditions,
// then the agreement for subtype 4, services and copy. An id without a case gives NULL.
CWizardPage* CreatePage(CSettings& s, int id, int fromId) {
  switch (id) {
    case IDD_WELCOME:
      return new CWelcomePage(s);
    case IDD_SETUP_INFO:
      return new CSetupInfoPage(s, s.Uninstall() || s.ConfigurationOnly() ? IDD_SERVICES : IDD_CONDITIONS);
    case IDD_CONDITIONS:
      return new CConditionsPage(s, s.ProductSubType() == 4 ? IDD_AGREEMENT : IDD_SERVICES);
    case IDD_AGREEMENT:
      return new CAgreementPage(s);
    case IDD_SERVICES:
      return new CServicesPage(s, s.Uninstall() ? IDD_REMOVE : s.ConfigurationOnly() ? IDD_CONFIGURE : IDD_COPY);
    case IDD_COPY:
      return new CCopyPage(s);
    case IDD_REGISTER:
      return new CRegisterPage(s);
    case IDD_CONFIGURE:
      return new CConfigurePage(s);
    case IDD_FINISH:
      return new CFinishPage(s);
    case IDD_FAILURE:
      if (s.Uninstall()) return new CQuitUninstallPage(s, fromId);
      return new CFailurePage(s, fromId);
    case IDD_UNINSTALL_WELCOME:
      return new CUninstallWelcomePage(s);
    case IDD_REMOVE:
      return new CRemovePage(s);
    case IDD_REMOVED:
      return new CRemovedPage(s);
    default:
      return NULL;
  }
}
