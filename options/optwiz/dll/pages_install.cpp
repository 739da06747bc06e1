// The installation's pages: welcome, setup information, conditions, licence
// agreement, registration, post-install configuration, finish and failure.
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "groups.h"
#include "instkit/computer.h"
#include "instkit/currentuser.h"
#include "instkit/log.h"
#include "instkit/morrregistry.h"
#include "instkit/setupinf.h"
#include "optwiz_resource.h"
#include "pages.h"
#include "support.h"
#include "wizard_common.h"
#include "xexception.h"

namespace {

// Takes an installation from its welcome to its finish or failure page. Setup information comes
// first in the work: it initializes the settings and reads the profile lists from which
// registration later takes the home folder and the program items. Conditions are checked before
// their page is shown, and registration enters the option with the base product, creates the
// shortcuts and adds the uninstall entry. A step that fails sends the wizard to the failure page,
// which writes the noted cause to the MIF.
const char kUninstallEntry[] = "TidewellXT KLV Option";
const char kInstalledOptionName[] = "VUZuvovov";
const int kStampBufferSize = 256;

typedef BOOL(WINAPI* OptionTextFn)(char*);
typedef DWORD(WINAPI* RegisterProductFn)(const tagProductStruct*, DWORD);
typedef void(WINAPI* ConfigInitFn)();
typedef void(WINAPI* ConfigWizardFn)(int);

// A library of the setup folder, loaded for one call and freed again.
class CSetupLibrary {
 public:
  explicit CSetupLibrary(LPCTSTR path) : m_module(LoadLibraryA(path)) {}
  ~CSetupLibrary() {
    if (m_module != NULL) FreeLibrary(m_module);
  }
  BOOL IsLoaded() const { return m_module != NULL; }
  // NULL stands for a missing library as well as a missing export, so a caller that treats both
  // alike need test just the function pointer. The pointer is valid no longer than this object,
  // whose destructor frees the library.
  FARPROC Find(LPCSTR name) const { return m_module ? GetProcAddress(m_module, name) : NULL; }
  HMODULE m_module;
};

}  // namespace

CString ProgramGroupFor(const CSettings& s) {
  return s.ProductSubType() == 1 ? "Skyloom KVX Deepvault Option" : "TidewellXT for Windows NT";
}

// Packs the stamp's two texts into one number that compares and splits easily: build "123" and
// version "6.7" give (123 << 16) | (6 << 8) | 7, which is 0x007B0607. The folder must end in a
// backslash, as the file name is appended directly. Zero means that the library, an export or one
// of the texts was missing.
DWORD OptionVersionValue(LPCTSTR folder) {
  CString path = CString(folder) + "migstamp.dll";
  CSetupLibrary library(path);
  if (!library.IsLoaded()) return 0;
  // The stamp exports take no size: a stamp library holds its texts to the
  // 256 bytes its wide forms stage them in, NUL included.
  char build[kStampBufferSize] = {0}, version[kStampBufferSize] = {0};
  OptionTextFn getBuild = reinterpret_cast<OptionTextFn>(library.Find("OptionGetBuildNumber"));
  OptionTextFn getVersion = reinterpret_cast<OptionTextFn>(library.Find("OptionGetVersion"));
  if (getBuild) getBuild(build);
  if (getVersion) getVersion(version);
  // Ends both texts inside their buffers, so atol and strchr below stop there even when an export
  // filled all 256 bytes.
  build[kStampBufferSize - 1] = version[kStampBufferSize - 1] = 0;
  if (build[0] == 0 || version[0] == 0) return 0;
  // The masks keep one field from spilling into the next. A build of 70000 would be stored as
  // 4464.
  DWORD b = static_cast<DWORD>(atol(build)) & 0xFFFF;
  DWORD major = static_cast<DWORD>(atol(version)) & 0xFF;
  DWORD minor = 0;
  const char* dot = strchr(version, '.');
  // The minor number is read as a whole number, not a decimal fraction: "6.10" gives 10. A version
  // without a dot, or with nothing before it, keeps minor 0.
  if (dot != NULL && dot != version) minor = static_cast<DWORD>(atol(dot + 1)) & 0xFF;
  return (b << 16) | (major << 8) | minor;
}

// --- Welcome -----------------------------------------------------------------------

CWelcomePage::CWelcomePage(const CSettings& s) : CWizardPage(s, IDD_WELCOME, IDD_SETUP_INFO) {}

BOOL CWelcomePage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  LPCTSTR name = m_settings.ProductShortName();
  SetDlgItemText(IDC_TEXT, LoadInsert(IDS_WELCOME, name));
  SetDlgItemText(IDC_TEXT3, LoadInsert(IDS_WELCOME_TEXT, name));
  SetDlgItemText(IDC_TEXT2, LoadInsert(IDS_WELCOME_STEP, name));
  if (m_bitmap.LoadBitmaps(IDB_WELCOME)) {
    m_bitmap.SubclassDlgItem(IDC_BITMAP, this);
    m_bitmap.SizeToContent();
  }
  return TRUE;
}

void CWelcomePage::OnOK() {
  CSettings& s = m_settings;
  ReportLog(s, LoadText(IDS_INITIALIZING));
  CreateStatusMif(s, 1);
  NextIfAdministrator();
}

// --- Setup information -----------------------------------------------------------

CSetupInfoPage::CSetupInfoPage(const CSettings& s, int nextId) : CWizardPage(s, IDD_SETUP_INFO, nextId) {}

BOOL CSetupInfoPage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  SetWindowText(LoadInsert(IDS_SETUP_TITLE, m_settings.ProductShortName()));
  return TRUE;
}

int CSetupInfoPage::DoWork() {
  CSettings& s = m_settings;
  s.Initialize();
  g_optwiz.settingsRead = TRUE;
  // Only now is it known whether the setup was pushed: the installation's first
  // phase goes out here rather than from the welcome page.
  if (!s.Uninstall() && !s.ConfigurationOnly()) ReportStatus(s, 1, 1);
  if (!s.ConfigurationOnly()) {
    CInstallProfile& profile = *g_optwiz.profile;
    profile.ReadDestinations(s.Profile());
    PumpMessages();
    profile.ReadGroups(s.Profile());
    PumpMessages();
    profile.ReadTargets(s.Profile());
    PumpMessages();
    profile.ReadSourceFiles(s.Profile());
    PumpMessages();
    profile.ReadDiskettes(s.Profile());
    PumpMessages();
  }
  if (!s.Uninstall()) {
    CMorrRegistry registry(1, NULL);
    DWORD installedBuild = registry.GetBuildNumber(kInstalledOptionName);
    DWORD ours = OptionVersionValue(ProgramFolder()) >> 16;
    if (ours < installedBuild) {
      CString question = LoadInsert(IDS_DOWNGRADE, s.ProductShortName());
      if (SetupMessageBox(s, question, MB_YESNO | MB_ICONQUESTION, IDYES) == IDNO) {
        NoteFailure(CancelledCause());
        s.Abort();
        return IDD_FAILURE;
      }
    }
  }
  return m_nextId;
}

// --- Install conditions -------------------------------------------------------------

CConditionsPage::CConditionsPage(const CSettings& s, int nextId) : CWizardPage(s, IDD_CONDITIONS, nextId) {
  m_heading = LoadInsert(IDS_CANNOT_INSTALL, s.ProductName(), s.ProductShortName());
}

// Asking has side effects: when the base product is accepted, RunChecks also runs the former
// release's uninstaller and deletes its folder.
BOOL CConditionsPage::WantsToShow() { return !RunChecks(); }

// Records one failed condition for each audience: the list on the page, the log, the failure
// report and the status.
void CConditionsPage::AddFailure(UINT id) {
  CSettings& s = m_settings;
  CString message = LoadInsert(id, s.ProductName());
  m_failureList += "- " + message + "\r\n";
  ReportLog(s, message);
  ReportFailure(s, message);
  ReportStatus(s, 14, 3);
}

// Stops at the first condition that fails, so one call adds at most one line to the list. The
// order matters, as the product information is read only after the base product is known to exist.
BOOL CConditionsPage::CheckBaseProduct() {
  CSettings& s = m_settings;
  if (!s.TidewellExists()) {
    AddFailure(IDS_NO_TIDEWELL);
    return FALSE;
  }
  tagProductStruct product;
  ZeroMemory(&product, sizeof product);
  if (!CMorrRegistry::GetTidewellProductInfo(&product, NULL)) {
    AddFailure(IDS_NO_TIDEWELL67);
    return FALSE;
  }
  // The major version is in the high byte and the minor in the low one. Minor 6 passes, and so
  // does 60 to 69 because of the division: 0x0606 is accepted, 0x0641 has minor 65 and is
  // accepted, 0x0607 has minor 7 and is refused.
  int major = HIBYTE(product.VersionNumber), minor = LOBYTE(product.VersionNumber);
  if (major != 6 || (minor != 6 && minor / 10 != 6)) {
    AddFailure(IDS_NO_TIDEWELL67);
    return FALSE;
  }
  // Tested before the accepted codes to give this product its own message; otherwise it would end
  // in the general one at the bottom.
  if (product.ProductCode == 68) {
    AddFailure(IDS_KVX125);
    return FALSE;
  }
  if (product.ProductCode == 24 || product.ProductCode == 25 || product.ProductCode == 32) {
    if (!CMorrRegistry::IsTidewellServerInstalled(NULL)) {
      AddFailure(IDS_NO_SERVER);
      return FALSE;
    }
    return TRUE;
  }
  AddFailure(IDS_NO_TIDEWELL67);
  return FALSE;
}

// Refuses on the base product alone. Clearing away a former release comes second and does not
// change the answer: the result is TRUE even if its uninstaller could not be started.
BOOL CConditionsPage::RunChecks() {
  if (!CheckBaseProduct()) return FALSE;
  if (!HomeFolder(m_settings, m_uninstallerFolder)) return TRUE;  // no home: no former release either
  m_uninstallerFolder += "optpurge";
  m_uninstallerPath = m_uninstallerFolder + "\\optpurge.exe";
  if (CComputer::PathExists(m_uninstallerPath)) {
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi;
    // The program is named apart from its command line: an unquoted path with
    // a blank would otherwise start whatever program its first word names.
    CString command = "\"" + m_uninstallerPath + "\"";
    if (CreateProcessA(m_uninstallerPath, command.GetBuffer(0), NULL, NULL, TRUE, CREATE_NEW_CONSOLE, NULL, NULL, &si,
                       &pi)) {
      // The uninstaller must have ended before the folder is deleted below, because Windows does
      // not delete the file of a running program.
      WaitForSingleObject(pi.hProcess, INFINITE);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    // Pairs with the GetBuffer in the call above, which supplies the writable command line
    // CreateProcess asks for. It runs whether or not the start succeeded.
    command.ReleaseBuffer();
    // The uninstaller may have removed its own folder already; what it left is deleted here, also
    // when it did not start.
    if (CComputer::DirectoryExists(m_uninstallerFolder)) CComputer::DeleteTree(m_uninstallerFolder);
  }
  return TRUE;
}

BOOL CConditionsPage::OnInitDialog() {
  // This page appears when the checks have failed, so its way forward becomes the failure page
  // unless errors are to be ignored.
  if (!m_settings.IgnoreErrors()) m_nextId = IDD_FAILURE;
  CWizardPage::OnInitDialog();
  SetDlgItemText(IDC_TEXT, m_heading);
  SetDlgItemText(IDC_FAILURES, m_failureList);
  return TRUE;
}

// --- Licence agreement -------------------------------------------------------------

CAgreementPage::CAgreementPage(const CSettings& s) : CWizardPage(s, IDD_AGREEMENT, IDD_SERVICES, IDD_WELCOME) {
  m_text = LoadText(IDS_MUST_ACCEPT);
}

BOOL CAgreementPage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  // Shown first as a fallback. The licence text replaces it in the same control once the file has
  // been read.
  SetDlgItemText(IDC_TEXT, m_text);
  CSetupInf inf;
  CString path = inf.GetLicenseTextFileName();
  BOOL shown = FALSE;
  if (!path.IsEmpty()) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD size = GetFileSize(file, NULL);
      // A licence is a few pages; anything beyond 16 MB is not one.
      if (size != INVALID_FILE_SIZE && size < 16 * 1024 * 1024) {
        // The zeroed buffer is 16 bytes longer than the file, so the text is terminated wherever
        // the read ends. The size limit above also keeps this addition from overflowing.
        char* buffer = static_cast<char*>(calloc(size + 16, 1));
        DWORD got = 0;
        // An empty file counts as not shown, like one that cannot be opened or read.
        if (buffer != NULL && ReadFile(file, buffer, size, &got, NULL) && got > 0) {
          SetDlgItemText(IDC_TEXT, buffer);
          shown = TRUE;
        }
        free(buffer);
      }
      CloseHandle(file);
    }
  }
  // A missing licence text is logged but does not stop the page, which keeps the fallback text.
  if (!shown) ReportLog(m_settings, LoadText(IDS_NO_LICENSE));
  return TRUE;
}

void CAgreementPage::OnCancel() { CWizardPage::OnCancel(); }

// --- Registration ------------------------------------------------------------------

CRegisterPage::CRegisterPage(const CSettings& s) : CWizardPage(s, IDD_REGISTER, IDD_CONFIGURE) {}

// Fills a zeroed descriptor, seals it with a checksum and hands it to BEACONINST.DLL. The ways to
// fail each leave their reason in detail, and one block at the end reports it to log, status,
// failure report and user.
BOOL CRegisterPage::RegisterDescriptor() {
  CSettings& s = m_settings;
  tagProductStruct d;
  ZeroMemory(&d, sizeof d);
  // The removal page passes the same 27 to MorrDSRemove, so the two must change together.
  d.ProductCode = 27;
  DWORD version = OptionVersionValue(ProgramFolder());
  // Undoes the packing of OptionVersionValue: 0x007B0607 gives version 0x0607 and build 123.
  d.VersionNumber = LOWORD(version);
  d.BuildNumber = HIWORD(version);
  d.SubType = static_cast<BYTE>(s.ProductSubType());
  d.UserLevel = 5;
  // Copies the eight digits without their terminating NUL.
  memcpy(d.InfoText, "00000001", 8);
  d.BehaviorMask = 0;
  // Must come after the other fields are set. It covers the first 29 bytes, and a later change to
  // one of them would no longer match the checksum.
  d.DescriptorCrc = static_cast<DWORD>(crc32(0L, reinterpret_cast<const Bytef*>(&d), 29));
  CString detail;
  BOOL ok = FALSE;
  CSetupLibrary library(ProgramFolder() + "BEACONINST.DLL");
  if (!library.IsLoaded()) {
    detail = LoadInsert(IDS_LOAD_FAILED, "BEACONINST.DLL");
  } else {
    RegisterProductFn registerProduct = reinterpret_cast<RegisterProductFn>(library.Find("MorrDSRegisterProduct"));
    if (registerProduct == NULL) {
      detail = LoadInsert(IDS_CALL_FAILED, "MorrDSRegisterProduct()");
    } else {
      DWORD rc = registerProduct(&d, 0);
      ok = rc == 0;
      detail.Format("RC = %d", static_cast<int>(rc));
    }
  }
  if (ok) return TRUE;
  CString message = LoadInsert(IDS_REGISTER_FAILED, s.ProductShortName(), detail);
  ReportLog(s, message);
  ReportStatus(s, 16, 3);
  ReportFailure(s, message);
  SetupMessageBox(s, message, MB_OK);
  return FALSE;
}

BOOL CRegisterPage::CreateUninstallEntry() {
  CSettings& s = m_settings;
  ReportLog(s, LoadText(IDS_CREATING_REGISTRIES));
  ReportStatus(s, 11, 1);
  CString command;
  // The path and the file name are joined with nothing between them, so the path must end in a
  // backslash. "C:\Apps\" gives C:\Apps\OPTPURGE.EXE -U, while "C:\My Apps\" gets quotes around
  // the program, with -U outside them.
  command.Format("%s%s -U", s.TidewellPath(), "OPTPURGE.EXE");
  // A program path with a blank is quoted, so the entry cannot start another program.
  if (CString(s.TidewellPath()).FindOneOf(" \t") >= 0) command.Format("\"%s%s\" -U", s.TidewellPath(), "OPTPURGE.EXE");
  if (CMorrRegistry::CreateUninstallKey(kUninstallEntry, s.ProductShortName(), command)) return TRUE;
  CString message = LoadInsert(IDS_REGISTRY_FAILED, s.ProductShortName());
  ReportLog(s, message);
  ReportFailure(s, message);
  ReportStatus(s, 16, 3);
  SetupMessageBox(s, message, MB_OK);
  return FALSE;
}

// A failed step changes the next page but does not end the work: shortcuts and the uninstall entry
// are still attempted after a failed registration. A run that ends on the failure page can
// therefore have both.
int CRegisterPage::DoWork() {
  CWaitCursor wait;
  CSettings& s = m_settings;
  if (!RegisterDescriptor()) m_nextId = IDD_FAILURE;
  ReportLog(s, LoadText(IDS_CREATING_ICONS));
  ReportStatus(s, 12, 1);
  CString home;
  g_optwiz.profile->LookupDestinationPath(0, home);
  // A batch run passes FALSE for openGroup, so the group is not asked to open when nobody is there
  // to look at it.
  CreateProgramItems(g_optwiz.profile->m_programItems, ProgramGroupFor(s), !s.BatchOperation(), home);
  if (!CreateUninstallEntry()) m_nextId = IDD_FAILURE;
  return m_nextId;
}

// --- Post-install configuration ------------------------------------------------------

CConfigurePage::CConfigurePage(const CSettings& s) : CWizardPage(s, IDD_CONFIGURE, IDD_FINISH) {}

BOOL CConfigurePage::OnInitDialog() {
  ::SetWindowPos(m_hWnd, NULL, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);  // never visible
  CWizardPage::OnInitDialog();
  ::SetWindowPos(m_hWnd, NULL, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowText(LoadInsert(IDS_SETUP_TITLE, m_settings.ProductShortName()));
  return TRUE;
}

// Configuration is optional: without the library or its init export the wizard simply goes on to
// the next page. Init has to run before the wizard export, and a batch run does init alone. Both
// calls happen while the library object is alive, since its code is unloaded at the end of the
// function.
int CConfigurePage::DoWork() {
  CSetupLibrary library(ProgramFolder() + "postconf.dll");
  ConfigInitFn init = reinterpret_cast<ConfigInitFn>(library.Find("ChgConfigInit6x"));
  if (init != NULL) {
    init();
    ConfigWizardFn wizard = reinterpret_cast<ConfigWizardFn>(library.Find("ChgConfigWizard6x"));
    if (!m_settings.BatchOperation() && wizard != NULL) wizard(0);
  }
  return m_nextId;
}

// --- Finish and failure ------------------------------------------------------------

CFinishPage::CFinishPage(const CSettings& s) : CWizardPage(s, IDD_FINISH, -1) {}

BOOL CFinishPage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  SetWindowText(LoadInsert(IDS_SETUP_TITLE, m_settings.ProductShortName()));
  UINT id = m_settings.ConfigurationOnly() ? IDS_CONFIG_CHANGED : IDS_INSTALLED;
  SetDlgItemText(IDC_TEXT, LoadInsert(id, m_settings.ProductShortName()));
  // Success is written to the MIF as soon as the page opens, whereas the log line and the final
  // status wait for OK.
  ReportMif(m_settings, "Install KLV Success", 1);
  return TRUE;
}

void CFinishPage::OnOK() {
  ReportLog(m_settings, LoadText(IDS_INSTALL_COMPLETED));
  ReportStatus(m_settings, 4, 2);
  GotoPage(m_settings, -1);
}

CFailurePage::CFailurePage(const CSettings& s, int backId) : CWizardPage(s, IDD_FAILURE, -2, backId) {
  ReadSettingsForFailure(m_settings);
  ReportFinalFailure(m_settings, backId);
  ReportMif(s, "Install KLV Fails: " + TakeFailureCause(), 0);
}

BOOL CFailurePage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  SetDlgItemText(IDC_TEXT, LoadInsert(IDS_NOT_INSTALLED, m_settings.ProductShortName(), m_settings.ProductName()));
  return TRUE;
}
