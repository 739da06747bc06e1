// The setup's settings and their initialisation from the computer.
#include "instkit/settings.h"

#include <io.h>
#include <stdlib.h>
#include <string.h>

#include "instkit/computer.h"
#include "instkit/currentuser.h"
#include "instkit/jobqueue.h"
#include "instkit/log.h"
#include "instkit/morrregistry.h"
#include "instkit/setupicf.h"
#include "instkit/setupinf.h"
#include "platform/computer_name.h"
#include "text.h"

// Gathers the choices a setup run works from: the caller's setup record, the registry, a product
// catalogue DLL, the setup media and an answer file. The constructors give the fields a starting
// state and Initialize then fills them in, so the log file, answer file name, product type and
// uninstall flag must be set before it runs. Later sources overwrite earlier ones there, which
// makes the order of its steps part of the result. Component and database choices are masks
// changed through the Install and Uninstall setters, some of which touch more than one bit. Paths
// go through SetPath, and an empty path means that none is known yet.
const unsigned long CSettings::INSTALL_MANAGER;
const unsigned long CSettings::INSTALL_SERVER;
const unsigned long CSettings::INSTALL_ADMIN;
const unsigned long CSettings::INSTALL_SIREN;
const unsigned long CSettings::INSTALL_HSM;
const unsigned long CSettings::INSTALL_KVX;
const unsigned long CSettings::UNINSTALL_TIDEWELL;
const unsigned long CSettings::UNINSTALL_SIREN;
const unsigned long CSettings::INSTALL_SQL;
const unsigned long CSettings::INSTALL_RAIMA;
const unsigned long CSettings::UNINSTALL_SQL;

// Strips every trailing backslash, one per pass, and returns the length left. "C:\AGENT\\" becomes
// "C:\AGENT", and a text of backslashes alone becomes empty and returns 0.
int TrimTailBackSlash(CString& sText) {
  for (;;) {
    int length = sText.GetLength();
    if (length == 0) break;
    // Found by walking from the start: the byte before a backslash may be the
    // second byte of a double-byte character that happens to look like a lead byte.
    int last = instkit::LastCharIndex(sText, length);
    if (last != length - 1 || sText[last] != '\\') break;
    sText = sText.Left(length - 1);
  }
  return sText.GetLength();
}

// Trimming first means any number of trailing backslashes ends up as exactly one. An empty text
// stays empty, so it cannot turn into "\", the root of the current drive.
int AppendBackSlash(CString& sText) {
  if (TrimTailBackSlash(sText) > 0) sText += '\\';
  return sText.GetLength();
}

namespace {

// These signatures must match the DLL exports by hand, because the functions are looked up by name
// at run time and the compiler cannot check them.
typedef BOOL(WINAPI* MapInfoFn)(DWORD productType, BYTE* record);
typedef BOOL(WINAPI* ComponentCodeFn)(DWORD productType, DWORD subType, char* buffer);
typedef BOOL(WINAPI* SirenBuildFn)(char* buffer);

const char kHostServerSection[] = "HostServer";
const char kHostServerName[] = "Name";

// The Siren build on the setup media, from SIRENPROBE.DLL beside the setup program.
DWORD MediaSirenBuild() {
  // The full path ties the load to the setup program's own folder instead of the DLL search order.
  CString path = instkit::ModuleFolder() + "SIRENPROBE.DLL";
  HMODULE probe = LoadLibraryA(path);
  if (probe == NULL) return 0;
  DWORD build = 0;
  SirenBuildFn get = (SirenBuildFn)(void*)GetProcAddress(probe, "SrGetBuildNumberA");
  if (get != NULL) {
    char text[256];
    memset(text, 0, sizeof text);
    get(text);
    text[sizeof text - 1] = '\0';
    build = (DWORD)strtoul(text, NULL, 10);
    // strtoul skips leading blanks and accepts a sign, so "-1" would come back as a huge build
    // number. Only text that starts with a digit counts; the rest gives 0, the same answer as a
    // missing DLL or export.
    if (text[0] < '0' || text[0] > '9') build = 0;
  }
  FreeLibrary(probe);
  return build;
}

}  // namespace

// ---------------------------------------------------------------------------
CSettings::CSettings() { Construct(); }

// Construct runs first, so a NULL record leaves a usable object with default values. Only the
// caller's choices are copied here; nothing is read from the computer until Initialize.
CSettings::CSettings(const tagSETUP_INFO* pSetupInfo, int nUninstall) {
  Construct();
  m_bUninstall = nUninstall;
  if (pSetupInfo != NULL) {
    // The record comes from a program outside the library: each text is taken
    // only up to its field's end.
    m_sProductName = instkit::FieldText(pSetupInfo->szProductName, sizeof pSetupInfo->szProductName);
    m_sProfile = instkit::FieldText(pSetupInfo->szProfile, sizeof pSetupInfo->szProfile);
    m_sTraceFile = instkit::FieldText(pSetupInfo->szTraceFile, sizeof pSetupInfo->szTraceFile);
    m_sSourcePath = instkit::FieldText(pSetupInfo->szSourcePath, sizeof pSetupInfo->szSourcePath);
    m_sBatchFile = instkit::FieldText(pSetupInfo->szBatchFile, sizeof pSetupInfo->szBatchFile);
    m_sMIFFile = instkit::FieldText(pSetupInfo->szMIFFile, sizeof pSetupInfo->szMIFFile);
    m_sProgramGroupName = instkit::FieldText(pSetupInfo->szProgramGroupName, sizeof pSetupInfo->szProgramGroupName);
    m_sLogFile = instkit::FieldText(pSetupInfo->szLogFile, sizeof pSetupInfo->szLogFile);
    m_lProductType = pSetupInfo->lProductType;
    m_bIgnoreErrors = pSetupInfo->bIgnoreErrors;
    m_bTrace = pSetupInfo->bTrace;
    m_bBatchOperation = pSetupInfo->bBatchOperation;
    m_bMIF = pSetupInfo->bMIF;
    m_bConfigurationOnly = pSetupInfo->bConfigurationOnly;
  }
  m_bRemoteSetup = FALSE;
  m_sRemoteHostServer.Empty();
  m_bCustomSetup = FALSE;
  m_bAborted = FALSE;
  // The short name is the part before the first " - ": "Tidewell - Server" gives "Tidewell". A
  // name without that separator is used whole.
  int separator = m_sProductName.Find(" - ");
  m_sProductShortName = separator < 0 ? m_sProductName : m_sProductName.Left(separator);
}

CSettings::CSettings(const CSettings& other) { CopyFrom(other); }

// The self test matters beyond speed: CopyFrom wipes the target's password before reading the
// source's, so assigning an object to itself would lose it.
CSettings& CSettings::operator=(CSettings& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

CSettings& CSettings::operator=(const CSettings& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

CSettings::~CSettings() { instkit::WipeString(m_sSystemAccountPassword); }

// Sets the starting state both non-copying constructors share. A field added to the class needs a
// line here and another in CopyFrom, since the copy constructor does not come through this method.
void CSettings::Construct() {
  m_bUninstall = FALSE;
  m_sProfile.Empty();
  m_sTraceFile.Empty();
  m_sSourcePath.Empty();
  m_sBatchFile.Empty();
  m_sMIFFile.Empty();
  m_bMIF = m_bBatchOperation = m_bIgnoreErrors = m_bTrace = FALSE;
  m_sLogFile.Empty();
  m_bRemoteSetup = FALSE;
  m_sRemoteHostServer.Empty();
  m_bCustomSetup = m_bAborted = FALSE;
  m_sProgramGroupName.Empty();
  m_bConfigurationOnly = m_bReboot = FALSE;
  m_sProductName.Empty();
  m_sProductShortName.Empty();
  m_sProduct.Empty();
  m_sComponentCode.Empty();
  m_bIsUpgrade = FALSE;
  m_sRegisteredUser.Empty();
  m_sRegisteredCompany.Empty();
  m_bTidewellExists = m_bSirenExists = m_bNewSirenExists = m_bGermscanExists = m_bClientAgentExists = FALSE;
  m_sCurrentTidewellPath.Empty();
  m_sCurrentSirenPath.Empty();
  m_sCurrentClientAgentPath.Empty();
  m_sTidewellPath.Empty();
  m_sSirenPath.Empty();
  m_sClientAgentPath.Empty();
  m_sSystemAccountServer.Empty();
  m_sSystemAccountDomain.Empty();
  m_sSystemAccountName.Empty();
  instkit::WipeString(m_sSystemAccountPassword);
  m_dwComponents = 0;
  m_bHSMAvailable = m_bKVXFWAvailable = FALSE;
  m_sKVXFWSetupFileName.Empty();
  m_sLaunchSetupProductName.Empty();
  m_sLaunchSetupFileName.Empty();
  m_bReplaceSiren = FALSE;
  m_lProductType = 0;
  m_nProductSubType = 0;
  // RAIMA is the one choice that starts switched on, so a run that never picks a database still
  // has one.
  m_dwDatabases = INSTALL_RAIMA;
  m_bOverwriteDB = m_bDBExists = m_bDeleteQueue = m_bQueueExists = m_bAutoStartServices = FALSE;
}

void CSettings::CopyFrom(const CSettings& o) {
  m_bUninstall = o.m_bUninstall;
  m_sProfile = o.m_sProfile;
  m_sTraceFile = o.m_sTraceFile;
  m_sSourcePath = o.m_sSourcePath;
  m_sBatchFile = o.m_sBatchFile;
  m_sMIFFile = o.m_sMIFFile;
  m_bMIF = o.m_bMIF;
  m_bBatchOperation = o.m_bBatchOperation;
  m_bIgnoreErrors = o.m_bIgnoreErrors;
  m_bTrace = o.m_bTrace;
  m_sLogFile = o.m_sLogFile;
  m_bRemoteSetup = o.m_bRemoteSetup;
  m_sRemoteHostServer = o.m_sRemoteHostServer;
  m_bCustomSetup = o.m_bCustomSetup;
  m_bAborted = o.m_bAborted;
  m_sProgramGroupName = o.m_sProgramGroupName;
  m_bConfigurationOnly = o.m_bConfigurationOnly;
  m_bReboot = o.m_bReboot;
  m_sProductName = o.m_sProductName;
  m_sProductShortName = o.m_sProductShortName;
  m_sProduct = o.m_sProduct;
  m_sComponentCode = o.m_sComponentCode;
  m_bIsUpgrade = o.m_bIsUpgrade;
  m_sRegisteredUser = o.m_sRegisteredUser;
  m_sRegisteredCompany = o.m_sRegisteredCompany;
  m_bTidewellExists = o.m_bTidewellExists;
  m_bSirenExists = o.m_bSirenExists;
  m_bNewSirenExists = o.m_bNewSirenExists;
  m_bGermscanExists = o.m_bGermscanExists;
  m_bClientAgentExists = o.m_bClientAgentExists;
  m_sCurrentTidewellPath = o.m_sCurrentTidewellPath;
  m_sCurrentSirenPath = o.m_sCurrentSirenPath;
  m_sCurrentClientAgentPath = o.m_sCurrentClientAgentPath;
  m_sTidewellPath = o.m_sTidewellPath;
  m_sSirenPath = o.m_sSirenPath;
  m_sClientAgentPath = o.m_sClientAgentPath;
  m_sSystemAccountServer = o.m_sSystemAccountServer;
  m_sSystemAccountDomain = o.m_sSystemAccountDomain;
  m_sSystemAccountName = o.m_sSystemAccountName;
  // A separate buffer, so that wiping one copy leaves the other intact.
  instkit::WipeString(m_sSystemAccountPassword);
  m_sSystemAccountPassword = CString((const char*)o.m_sSystemAccountPassword, o.m_sSystemAccountPassword.GetLength());
  m_dwComponents = o.m_dwComponents;
  m_bHSMAvailable = o.m_bHSMAvailable;
  m_bKVXFWAvailable = o.m_bKVXFWAvailable;
  m_sKVXFWSetupFileName = o.m_sKVXFWSetupFileName;
  m_sLaunchSetupProductName = o.m_sLaunchSetupProductName;
  m_sLaunchSetupFileName = o.m_sLaunchSetupFileName;
  m_bReplaceSiren = o.m_bReplaceSiren;
  m_lProductType = o.m_lProductType;
  m_nProductSubType = o.m_nProductSubType;
  m_dwDatabases = o.m_dwDatabases;
  m_bOverwriteDB = o.m_bOverwriteDB;
  m_bDBExists = o.m_bDBExists;
  m_bDeleteQueue = o.m_bDeleteQueue;
  m_bQueueExists = o.m_bQueueExists;
  m_bAutoStartServices = o.m_bAutoStartServices;
}

// ---------------------------------------------------------------------------
void CSettings::RegisteredUser(const char* v) { m_sRegisteredUser = v; }
void CSettings::RegisteredCompany(const char* v) { m_sRegisteredCompany = v; }
void CSettings::SystemAccountServer(const char* v) { m_sSystemAccountServer = v; }
void CSettings::SystemAccountDomain(const char* v) { m_sSystemAccountDomain = v; }
void CSettings::SystemAccountName(const char* v) { m_sSystemAccountName = v; }
// Wipes the old text before storing the new, so the previous password is not left behind in a
// released buffer. The argument must not point into the stored password itself, which is gone by
// the time it is read.
void CSettings::SystemAccountPassword(const char* v) {
  instkit::WipeString(m_sSystemAccountPassword);
  m_sSystemAccountPassword = v;
}

// Keeps the rule the other path code relies on: a stored path is either empty or ends in one
// backslash. Initialize tests for empty to decide whether a path still has to be found.
void CSettings::SetPath(CString& sPath, const char* lpszValue) {
  sPath = lpszValue;
  if (!sPath.IsEmpty()) AppendBackSlash(sPath);
}

void CSettings::TidewellPath(const char* v) { SetPath(m_sTidewellPath, v); }
void CSettings::SirenPath(const char* v) { SetPath(m_sSirenPath, v); }
void CSettings::ClientAgentPath(const char* v) { SetPath(m_sClientAgentPath, v); }
void CSettings::OverwriteDB(int v) { m_bOverwriteDB = v; }
void CSettings::ReplaceSiren(int v) { m_bReplaceSiren = v; }
void CSettings::DeleteQueue(int v) { m_bDeleteQueue = v; }
void CSettings::AutoStartServices(int v) { m_bAutoStartServices = v; }
void CSettings::Reboot(int v) { m_bReboot = v; }
void CSettings::ProductType(long v) { m_lProductType = v; }
void CSettings::ProductSubType(int v) { m_nProductSubType = v; }

// Zero puts back the full set of components, limited by what is available for HSM and KVX, and so
// discards earlier choices. Any other value only records the flag and leaves the selection alone.
void CSettings::CustomSetup(int nValue) {
  m_bCustomSetup = nValue;
  if (!nValue) {
    InstallServer(TRUE);
    InstallManager(TRUE);
    InstallSiren(TRUE);
    InstallAdmin(TRUE);
    InstallHSM(m_bHSMAvailable);
    InstallKVX(m_bKVXFWAvailable);
  }
}

void CSettings::InstallManager(int on) { on ? AddComponent(0x01) : RemoveComponent(0x01); }
// Switching the server on also brings in the admin bit, 0x02 + 0x04 = 0x06, but switching it off
// clears 0x02 alone. Callers that set both must therefore call InstallAdmin second, or a refused
// admin comes back.
void CSettings::InstallServer(int on) { on ? AddComponent(0x06) : RemoveComponent(0x02); }
void CSettings::InstallAdmin(int on) { on ? AddComponent(0x04) : RemoveComponent(0x04); }
void CSettings::InstallSiren(int on) { on ? AddComponent(0x08) : RemoveComponent(0x08); }
// On uses 0x11, which takes the manager's 0x01 along with the 0x10 of its own; off clears only
// 0x10. A request for a component that is not available is treated as off, so m_bHSMAvailable must
// be set beforehand.
void CSettings::InstallHSM(int on) { (on && m_bHSMAvailable) ? AddComponent(0x11) : RemoveComponent(0x10); }
// Works like InstallHSM with 0x20 as its own bit, but a batch run always ends up with it off,
// whatever the caller asks.
void CSettings::InstallKVX(int on) {
  (on && m_bKVXFWAvailable && !m_bBatchOperation) ? AddComponent(0x21) : RemoveComponent(0x20);
}
// Uninstalling uses the same mask as installing: 0x07 covers manager, server and admin together.
// What a set bit means therefore depends on m_bUninstall.
void CSettings::UninstallTidewell(int on) { on ? AddComponent(0x07) : RemoveComponent(0x07); }
void CSettings::UninstallSiren(int on) { on ? AddComponent(0x08) : RemoveComponent(0x08); }
void CSettings::InstallSQL(int on) { on ? AddDatabase(0x01) : RemoveDatabase(0x01); }
void CSettings::InstallRAIMA(int on) { on ? AddDatabase(0x02) : RemoveDatabase(0x02); }
void CSettings::UninstallSQL(int on) { on ? AddDatabase(0x01) : RemoveDatabase(0x01); }

namespace {
// Folders compare without regard to case or a trailing backslash.
bool SameFolder(const CString& a, const CString& b) {
  // Works on copies because the trim edits its argument.
  CString x(a), y(b);
  TrimTailBackSlash(x);
  TrimTailBackSlash(y);
  return lstrcmpiA(x, y) == 0;
}
}  // namespace

// True when nothing is installed or the chosen folder differs from the installed one. Initialize
// starts both paths out equal, so for an existing installation this turns true only once another
// path has been set.
int CSettings::NewTidewellInstall() const {
  return !m_bTidewellExists || !SameFolder(m_sCurrentTidewellPath, m_sTidewellPath);
}

int CSettings::NewSirenInstall() const { return !m_bSirenExists || !SameFolder(m_sCurrentSirenPath, m_sSirenPath); }

// A fixed 9800 plus an amount for each of four components: all four give 9800 + 13000 + 12300 +
// 700 + 2000 = 37800. HSM and KVX add no amount of their own, and an empty selection needs 0,
// without the fixed part.
DWORD CSettings::DiskSpaceNeeded() const {
  if (m_dwComponents == 0) return 0;
  DWORD need = 9800;
  if (InstallManager()) need += 13000;
  if (InstallServer()) need += 12300;
  if (InstallAdmin()) need += 700;
  if (InstallSiren()) need += 2000;
  return need;
}

void CSettings::DefaultPath(CString& sPath, const char* lpszDefault) {
  // The first fixed drive in place of the default's drive letter, set through
  // the path setter like every other path, so it ends in one backslash.
  const char* colon = strchr(lpszDefault, ':');
  CString path(CComputer::FindFirstHardDrive());
  // Appending from the colon on keeps the folder and drops the old letter: with D as the drive
  // found, "C:\AGENT" ends up as "D:\AGENT\".
  path += colon != NULL ? colon : lpszDefault;
  SetPath(sPath, path);
}

// ---------------------------------------------------------------------------
void CSettings::Initialize() {
  CLog log(m_sLogFile);
  CComputer computer(NULL);
  CSetupIcf icf(m_sBatchFile);
  CMorrRegistry registry(1, NULL);

  // Product catalogue: the product's name.
  if (HMODULE catalogue = LoadLibraryA("wareindex.dll")) {
    if (MapInfoFn mapInfo = (MapInfoFn)(void*)GetProcAddress(catalogue, "MPGetProductMapInfo")) {
      BYTE record[28];
      memset(record, 0, sizeof record);
      mapInfo((DWORD)m_lProductType, record);
      // The name runs from byte 4 to its NUL, at most 23 characters. A name of
      // 20 characters may end on the catalogue's type word (bytes 24..25, a
      // small number), which is no character of a name.
      const char* name = (const char*)record + 4;
      size_t room = sizeof record - 4;
      // The record leaves 28 - 4 = 24 bytes for the name. With 20 letters in bytes 4 to 23 and a
      // type of 5 in byte 24, the room shrinks to 20 and the 5 stays out. A 23-letter name has a
      // letter in byte 24, at least 0x20, and keeps all 24.
      if (memchr(name, '\0', 20) == NULL && (BYTE)record[24] < 0x20) room = 20;
      m_sProduct = instkit::FieldText(name, room);
    }
    FreeLibrary(catalogue);
  }

  m_sRegisteredUser = registry.GetRegisteredOwner();
  m_sRegisteredCompany = registry.GetRegisteredOrganization();
  TidewellPath(registry.GetTidewellHomeDir());
  // Copied after the setter has normalised it, so the installed and the chosen path start out
  // identical. The path also decides whether the product counts as installed; the disk is not
  // checked.
  m_sCurrentTidewellPath = m_sTidewellPath;
  m_bTidewellExists = !m_sCurrentTidewellPath.IsEmpty();

  if (m_lProductType == 24) {
    SirenPath(registry.GetSirenHomeDir());
    m_sCurrentSirenPath = m_sSirenPath;
    m_bSirenExists = !m_sCurrentSirenPath.IsEmpty();
    m_bGermscanExists = CMorrRegistry::GermscanExists(NULL);
    m_bQueueExists = CJobQueue::QueueExists();
    CString database(registry.GetTidewellDBDir());
    // The tests stop at the first that fails, so an empty folder name never reaches the disk
    // checks.
    m_bDBExists = !database.IsEmpty() && CComputer::PathExists(database) &&
                  !CComputer::PathEmpty(database, "TW*.DBD");
    // True only when the installed build is higher than the one on the media: 500 against 600 sets
    // it, 600 against 600 does not. An unreadable media build counts as 0, so any recorded build
    // then wins. An uninstall skips the probe.
    if (!m_bUninstall) m_bNewSirenExists = MediaSirenBuild() < registry.GetSirenBuildNumber();
  }

  if (m_lProductType == 36 || m_lProductType == 62) {
    ClientAgentPath(registry.GetClientAgentHomeDir());
    m_sCurrentClientAgentPath = m_sClientAgentPath;
    m_bClientAgentExists = !m_sCurrentClientAgentPath.IsEmpty();
  }

  if (m_bUninstall) {
    // The cast keeps the sign of a one-byte value, so 0xFF is stored as -1 and not as 255.
    if (!m_sProduct.IsEmpty()) m_nProductSubType = (int)(signed char)registry.GetSubType(m_sProduct);
    if (m_lProductType == 24) {
      UninstallTidewell(TRUE);
      // Siren stays on the computer while Germscan is present. The batch branch repeats the
      // condition, so an answer file cannot override it.
      UninstallSiren(!m_bGermscanExists);
      UninstallSQL(FALSE);
      if (m_bBatchOperation) {
        if (!icf.Exists()) log.Write("Failed to get input from %s", (const char*)m_sBatchFile);
        UninstallTidewell(icf.UninstallTidewell());
        UninstallSiren(icf.UninstallSiren() && !m_bGermscanExists);
      }
    }
    // Ends the uninstall here, so HOST.INI is neither read nor deleted and no install paths are
    // chosen.
    return;
  }

  WORD version = m_sProduct.IsEmpty() ? 0 : registry.GetVersionNumber(m_sProduct);
  // A version of 0 does not count as an upgrade, and neither does 0x0606 itself: 0x0605 sets the
  // flag, 0x0606 leaves it.
  if (version != 0 && version < 0x0606) m_bIsUpgrade = TRUE;

  CSetupInf inf;
  // Has to come before the component code lookup, which passes this subtype to the catalogue.
  m_nProductSubType = inf.GetProductSubType();

  if (HMODULE catalogue = LoadLibraryA("wareindex.dll")) {
    if (ComponentCodeFn code = (ComponentCodeFn)(void*)GetProcAddress(catalogue, "MPGetProductComponentCode2A")) {
      char buffer[8];
      memset(buffer, 0, sizeof buffer);
      // Going through BYTE undoes a sign extension: a subtype of -1 is passed as 255 and not as
      // 0xFFFFFFFF.
      code((DWORD)m_lProductType, (DWORD)(BYTE)m_nProductSubType, buffer);
      m_sComponentCode = instkit::FieldText(buffer, sizeof buffer);
      m_sComponentCode.MakeUpper();
    }
    FreeLibrary(catalogue);
  }

  if (m_lProductType == 24) {
    // Both availability flags must be set before InstallHSM and InstallKVX below, which turn a
    // request down while their flag is off.
    m_bHSMAvailable = inf.IsHSMAvailable();
    m_bKVXFWAvailable = inf.IsKVXFWAvailable();
    m_sKVXFWSetupFileName = inf.GetKVXFWSetupFileName();
    m_sLaunchSetupProductName = inf.GetSetupProductName();
    m_sLaunchSetupFileName = inf.GetSetupFileName();
    m_sSystemAccountServer = computer.Name();
    CCurrentUser user;
    // The current user is only the starting proposal for the service account; a batch run replaces
    // domain and name with the answer file's.
    m_sSystemAccountDomain = user.GetDomain();
    m_sSystemAccountName = user.GetUser();
    InstallManager(TRUE);
    InstallServer(TRUE);
    InstallAdmin(TRUE);
    InstallSiren(TRUE);
    InstallHSM(m_bHSMAvailable);
    InstallKVX(m_bKVXFWAvailable);
  }

  // Pushed setup: HOST.INI in the Windows folder names the pushing computer.
  char windows[MAX_PATH] = "";
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  // The call returns 0 on failure and the needed size when the buffer is too small; in both cases
  // HOST.INI is passed over.
  if (length > 0 && length < sizeof windows) {
    CString hostIni(windows);
    AppendBackSlash(hostIni);
    hostIni += "HOST.INI";
    if (_access(hostIni, 0) == 0) {
      // Read with room beyond a computer name's 15 characters, so a longer
      // value is refused rather than cut into some other computer's name.
      char name[64] = "";
      DWORD read = GetPrivateProfileStringA(kHostServerSection, kHostServerName, "", name, sizeof name, hostIni);
      // HOST.INI without a name still marks the setup as remote, only with no host recorded. A
      // name that fails the check leaves the setup local.
      if (read == 0) {
        m_bRemoteSetup = TRUE;
      } else if (platform::IsValidComputerName(name)) {
        m_bRemoteSetup = TRUE;
        m_sRemoteHostServer = name;
      } else {
        log.Write("Ignored HOST.INI: \"%.63s\" is not a computer name", name);
      }
      // Deleted whether or not the name was accepted, so one push affects one run and a later
      // setup is not taken for a remote one.
      DeleteFileA(hostIni);
    }
  }

  if (!icf.Exists()) log.Write("Failed to get input from %s", (const char*)m_sBatchFile);

  if (m_lProductType == 24) {
    // An interactive run keeps the path found in the registry, while a batch run always takes the
    // answer file's.
    if (m_sTidewellPath.IsEmpty() || m_bBatchOperation) {
      TidewellPath(icf.TidewellPath());
      // With an answer file that merely lacks the key, the getter already supplies its default.
      // Empty therefore means no file or an empty value, and only then is the first fixed drive
      // used.
      if (m_sTidewellPath.IsEmpty()) {
        log.Write("Failed to get Tidewell Path from %s", (const char*)m_sBatchFile);
        DefaultPath(m_sTidewellPath, CSetupIcf::DefaultTidewellPath());
      }
    }
    if (m_sSirenPath.IsEmpty() || m_bBatchOperation) {
      SirenPath(icf.SirenPath());
      if (m_sSirenPath.IsEmpty()) {
        log.Write("Failed to get Siren Path from %s", (const char*)m_sBatchFile);
        DefaultPath(m_sSirenPath, CSetupIcf::DefaultSirenPath());
      }
    }
    if (m_bBatchOperation) {
      m_sRegisteredUser = icf.FullName();
      if (m_sRegisteredUser.IsEmpty()) log.Write("Failed to get user name from %s", (const char*)m_sBatchFile);
      m_sRegisteredCompany = icf.CompanyName();
      if (m_sRegisteredCompany.IsEmpty())
        log.Write("Failed to get organization from %s", (const char*)m_sBatchFile);
      m_sSystemAccountDomain = icf.SystemAccountDomain();
      if (m_sSystemAccountDomain.IsEmpty())
        log.Write("Failed to get System Account Domain from %s", (const char*)m_sBatchFile);
      m_sSystemAccountName = icf.SystemAccountUser();
      if (m_sSystemAccountName.IsEmpty())
        log.Write("Failed to get System Account User from %s", (const char*)m_sBatchFile);
      SystemAccountPassword(icf.SystemAccountPassword());
      // Server goes before admin on purpose: with server 1 and admin 0, the first call adds 0x06
      // and the second takes 0x04 away, leaving 0x02. In the other order the admin would return.
      InstallManager(icf.InstallManager());
      InstallServer(icf.InstallServer());
      InstallAdmin(icf.InstallAdmin());
      InstallSiren(icf.InstallSiren());
      // Relies on m_bRemoteSetup, so the HOST.INI step must already have run. Since HSM carries
      // the manager's bit, it also brings back a manager the file had declined.
      InstallHSM(icf.InstallHSM() && !m_bRemoteSetup && m_bHSMAvailable);
      InstallKVX(icf.InstallKVX());
      InstallSQL(icf.SQLDB());
      // Both calls follow one flag, so exactly one database is chosen; this one also clears the
      // default set by Construct when SQL is wanted.
      InstallRAIMA(!icf.SQLDB());
      OverwriteDB(icf.OverwriteDB());
      DeleteQueue(icf.OverwriteJobQueue());
      // Marks the selection as custom, as it came from the file and may be less than the full set.
      m_bCustomSetup = TRUE;
    }
  }

  // Runs for each product type, not just those with an agent lookup above. "C:\AGENT" applies only
  // if the answer file gives nothing; a file without the key yields the getter's own default for
  // the Windows in use.
  if (m_sClientAgentPath.IsEmpty() || m_bBatchOperation) {
    ClientAgentPath(icf.ClientAgentPath());
    if (m_sClientAgentPath.IsEmpty()) {
      log.Write("Failed to get Client Agent Path from %s", (const char*)m_sBatchFile);
      DefaultPath(m_sClientAgentPath, "C:\\AGENT");
    }
  }
}
