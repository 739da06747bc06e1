// The library entry and the exports: the two setup entries and the three
// functions of the push wizard's configuration plug-in interface.
#include <afxwin.h>

#include <stddef.h>
#include <string.h>

#include "errordlg.h"
#include "instkit/morrregistry.h"
#include "instkit/settings.h"
#include "instkit/setupicf.h"
#include "instkit/setupinf.h"
#include "optwiz_resource.h"
#include "support.h"
#include "wizard.h"
#include "wizard_common.h"

#pragma pack(push, 1)
// The block the push wizard exchanges with its configuration plug-in.
struct ConfigProductInfo {
  char ProductTitle[100];
  LONG UsesDiscovery;
  LONG HasSettings;
  LONG OptionInstalled;
  char InstallationPath[264];
};
#pragma pack(pop)
static_assert(sizeof(ConfigProductInfo) == 376, "plug-in record");
static_assert(offsetof(ConfigProductInfo, InstallationPath) == 112, "plug-in record");

namespace {

const char kOptionProductName[] = "VUZUvovov";
const char kOptionTitle[] = "TidewellXT KLV Option";

void StartWizard(tagSETUP_INFO* info, int uninstall) {
  if (info == NULL) return;
  // No exception may reach the host.
  try {
    ResetRunState();
    CSettings settings(info, uninstall);
    const int first = uninstall ? IDD_UNINSTALL_WELCOME : info->bConfigurationOnly ? IDD_SETUP_INFO : IDD_WELCOME;
    try {
      GotoPage(settings, first);
    } catch (CException* e) {
      // A page that cannot be made; unattended, nobody would answer the dialog.
      NoteFailure(LoadText(IDS_CANNOT_CONTINUE) + ": " + ExceptionShortText(e));
      if (!WarningUnattended(settings, IDS_CANNOT_CONTINUE, e)) Warning(IDS_CANNOT_CONTINUE, e);
      e->Delete();
      EndWizardAtItsStart(settings, first);
    }
  } catch (CException* e) {
    if (!info->bBatchOperation) Warning(IDS_CANNOT_CONTINUE, e);
    e->Delete();
  }
}

// Fills the refusal text: "%s" takes the computer's name, "%1" the option's name.
// The text is never used as a format, so no insert can read a missing argument.
void RefusalText(UINT id, const char* computer, char* errText, int errTextSize) {
  if (errText == NULL || errTextSize <= 0) return;
  CString text = LoadText(id);
  int at = text.Find("%s");
  if (at >= 0) text = text.Left(at) + (computer ? computer : "") + text.Mid(at + 2);
  text = InsertTexts(text, kOptionTitle);
  lstrcpynA(errText, text, errTextSize);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ::DisableThreadLibraryCalls(hInstance);
    if (!AfxDllInit(hInstance)) return FALSE;
    return OptwizAttach();
  }
  if (reason == DLL_PROCESS_DETACH) {
    OptwizDetach();
    AfxDllTerm();
  }
  return TRUE;
}

extern "C" void __cdecl Install(tagSETUP_INFO* info) { StartWizard(info, 0); }

extern "C" void __cdecl Uninstall(tagSETUP_INFO* info) { StartWizard(info, 1); }

// Exported as GetProductInfo; the system headers already declare a function of that name.
extern "C" int __cdecl OptwizGetProductInfo(ConfigProductInfo* info) {
  if (info == NULL) return 0;
  static const UINT kTitles[] = {IDS_TITLE_SUBTYPE0, IDS_TITLE_SUBTYPE1, IDS_TITLE_SUBTYPE2, IDS_TITLE_SUBTYPE3,
                                 IDS_TITLE_SUBTYPE4};
  try {
    CSetupInf inf;
    int subType = inf.GetProductSubType();
    if (subType < 0 || subType > 4) return 0;
    lstrcpynA(info->ProductTitle, LoadText(kTitles[subType]), sizeof info->ProductTitle);
    info->UsesDiscovery = 1;
    info->HasSettings = 0;
    return 1;
  } catch (CException* e) {
    e->Delete();
    return 0;
  }
}

extern "C" int __cdecl AllowInstallation(const char* computer, const char* /*user*/, const char* /*password*/,
                                         char* errText, int errTextSize, ConfigProductInfo* info) {
  UINT refusal = IDS_REMOTE_NO_TIDEWELL;
  try {
    // The remote object cancels its IPC$ connection when it goes.
    CMorrRegistry registry(0, computer);
    CString home = registry.GetTidewellHomeDir();
    if (!home.IsEmpty()) {
      tagProductStruct product = registry.GetTidewellProductInfo();
      int major = HIBYTE(product.VersionNumber), minor = LOBYTE(product.VersionNumber);
      if (major > 6 || (major == 6 && minor >= 6)) {
        if (product.ProductCode == 68) {
          refusal = IDS_KVX125;
        } else if (product.ProductCode == 24 || product.ProductCode == 25 || product.ProductCode == 32) {
          if (info != NULL) {
            info->OptionInstalled = registry.GetProductCode(kOptionProductName) != 0 ? 1 : 0;
            lstrcpynA(info->InstallationPath, home, sizeof info->InstallationPath);
          }
          return 1;
        }
      }
    }
  } catch (CException* e) {
    e->Delete();
  }
  RefusalText(refusal, computer, errText, errTextSize);
  return 0;
}

extern "C" int __cdecl CreateSilentConfigIni(const char* /*computer*/, const char* /*user*/,
                                             const char* /*password*/, HWND /*parent*/, char* configDir,
                                             ConfigProductInfo* /*info*/) {
  if (configDir == NULL) return 1;
  try {
    const size_t kRoom = 260;  // the caller's buffer
    size_t length = strnlen(configDir, kRoom);
    if (length >= kRoom) return 1;
    if (length > 0 && EndsInBackslash(configDir)) {
      const char* name = CSetupIcf::m_sDefaultFilename;
      if (length + strlen(name) >= kRoom) return 1;
      strcat(configDir, name);
    }
    if (GetFileAttributesA(configDir) != INVALID_FILE_ATTRIBUTES) return 0;
    CString source = ProgramFolder() + CSetupIcf::m_sDefaultFilename;
    return CopyFileA(source, configDir, FALSE) ? 0 : 1;
  } catch (CException* e) {
    e->Delete();
    return 1;
  }
}
