// The registry layer's object: roots, modes, caches, the remote connection
// and the generic key helpers.
#include "instkit/morrregistry.h"

#include <winnetwk.h>

#include <map>
#include <mutex>
#include <string>

#include "instkit/log.h"
#include "platform/handles.h"
#include "text.h"

// Keeps the registry locations and cached values for one computer and offers generic helpers that
// add, set, query and delete keys. Construct fills the shared root paths from UTILBOX.DLL or
// built-in text, then picks this computer's HKEY_LOCAL_MACHINE or a remote connection. The getters
// read through that handle into member caches, which keep their earlier value when a read fails.
// Write and Delete run only on an object whose access is exactly KEY_WRITE, while the key helpers
// start from the root paths and so need an object to have been constructed first. Remote
// connections are counted per computer across objects under g_remoteLock.
CString CMorrRegistry::m_sMorrowinKey;
CString CMorrRegistry::m_sTidewellKey;
CString CMorrRegistry::m_sTidewellBaseKey;
CString CMorrRegistry::m_sProductsKey;
CString CMorrRegistry::m_sAgentKey;

// These paths name no hive, so the same text can be opened below this computer's
// HKEY_LOCAL_MACHINE or below a remote handle.
const CString CMorrRegistry::m_sMicrosoftKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
const CString CMorrRegistry::m_sProfileListKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
const CString CMorrRegistry::m_sSoftwareKey("SOFTWARE");
const CString CMorrRegistry::m_sEnvironmentKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
const CString CMorrRegistry::m_sEventLogKey("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application");
const CString CMorrRegistry::m_sSNMPExtensionAgentsKey(
    "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents");
const CString CMorrRegistry::m_sSharedDLLKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");
const CString CMorrRegistry::m_sUninstallKey("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const CString CMorrRegistry::m_sShellExtApprovedKey(
    "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved");
const CString CMorrRegistry::m_sGermscanKey("SYSTEM\\CurrentControlSet\\Services\\Germshield Server");
const CString CMorrRegistry::m_sSirenKey("SOFTWARE\\Quillmarch\\SIREN\\CurrentVersion");
const CString CMorrRegistry::m_sOldMorrowinKey("SOFTWARE\\Morrowin");
const CString CMorrRegistry::m_sOldTidewellKey("SOFTWARE\\Morrowin\\Tidewell");
const CString CMorrRegistry::m_sOldTidewellBaseKey("SOFTWARE\\Morrowin\\Tidewell\\CurrentVersion");
const CString CMorrRegistry::m_sOldProductsKey("SOFTWARE\\Morrowin\\Products");
const CString CMorrRegistry::m_sOldAgentKey("SOFTWARE\\Morrowin\\TidewellAgent\\CurrentVersion\\Common");

const CString CMorrRegistry::m_sMorrowin("Quillmarch");
const CString CMorrRegistry::m_sTidewell("TidewellXT");
const CString CMorrRegistry::m_sSIREN("SIREN");
const CString CMorrRegistry::m_sProducts("Products");
// Delete passes this name to DeleteTidewellKey, so it is a key below m_sTidewellKey and not a
// value name.
const CString CMorrRegistry::m_sOldProducts("OldProducts");
const CString CMorrRegistry::m_sSwiftRemedy("SwiftRemedy");
const CString CMorrRegistry::m_sTidewellUninstallKey("TidewellNT");
// The SubKey names from here on carry a leading backslash, so they can be appended straight to a
// root path; JoinKey accepts them as well and does not double the separator.
const CString CMorrRegistry::m_sPathSubKey("\\Path");
const CString CMorrRegistry::m_sComponentsSubKey("\\Components");
const CString CMorrRegistry::m_sUserSubKey("\\User");
const CString CMorrRegistry::m_sDatabaseSubKey("\\Database");
const CString CMorrRegistry::m_sSNMPSubKey("\\SNMP");
const CString CMorrRegistry::m_sDomainSubKey("\\DOMAIN");

const CString CMorrRegistry::m_sHome("HOME");
const CString CMorrRegistry::m_sDatabase("DATABASE");
const CString CMorrRegistry::m_sLog("LOG");
const CString CMorrRegistry::m_sTemp("TEMP");
const CString CMorrRegistry::m_sControl("CONTROL");
const CString CMorrRegistry::m_sEventLog("EVENTLOG");
const CString CMorrRegistry::m_sManager("MANAGER");
const CString CMorrRegistry::m_sServer("SERVER");
const CString CMorrRegistry::m_sAdmin("ADMIN");
const CString CMorrRegistry::m_sRegisteredName("Name");
const CString CMorrRegistry::m_sRegisteredOrg("Org");
const CString CMorrRegistry::m_sRegisteredOwner("RegisteredOwner");
const CString CMorrRegistry::m_sRegisteredOrganization("RegisteredOrganization");
const CString CMorrRegistry::m_sRegisteredCompany("Company");
const CString CMorrRegistry::m_sRegisteredLocation("Location");
const CString CMorrRegistry::m_sDatabaseType("DatabaseType");
const CString CMorrRegistry::m_sDaemonSize("BackupDaemonBufferSize");
const CString CMorrRegistry::m_sPruningFlag("EnableDatabasePruning");
const CString CMorrRegistry::m_sDelayFlag("EnableDelayPruning");
const CString CMorrRegistry::m_sPruningDays("PruningDays");
const CString CMorrRegistry::m_sPruningTime("PruningTime");
const CString CMorrRegistry::m_sPathname("Pathname");
const CString CMorrRegistry::m_sPath("Path");
const CString CMorrRegistry::m_sProductTidewell("Tidewell");
const CString CMorrRegistry::m_sCurrentBuild("CurrentBuild");
const CString CMorrRegistry::m_sCurrentBuildNumber("CurrentBuildNumber");
const CString CMorrRegistry::m_sInstallDate("InstallDate");
const CString CMorrRegistry::m_sEventMessageFile("EventMessageFile");
const CString CMorrRegistry::m_sTypesSupported("TypesSupported");
const CString CMorrRegistry::m_sSiren("Siren Notification Server");
const CString CMorrRegistry::m_sDisplayName("DisplayName");
const CString CMorrRegistry::m_sUninstallString("UninstallString");
const CString CMorrRegistry::m_sProfileImagePath("ProfileImagePath");
const CString CMorrRegistry::m_sThreadingModel("ThreadingModel");

namespace {

// GetProcAddress gives an untyped address, so nothing checks this signature against the DLL. The
// calling convention and both parameters have to match the exported functions.
typedef int(WINAPI* RootGetter)(char* buffer, WORD size);

// Falls back separately for each getter: a missing DLL gives every root its built-in text, while a
// DLL lacking one export affects that root alone. The text is copied into root, so nothing points
// into the DLL once it is unloaded.
void LoadRoot(HMODULE utilbox, const char* getter, const char* fallback, CString& root) {
  RootGetter get = utilbox != NULL ? (RootGetter)(void*)GetProcAddress(utilbox, getter) : NULL;
  if (get == NULL) {
    root = fallback;
    return;
  }
  // Starts empty, so a getter that writes nothing leaves the root empty rather than filled with
  // stack contents. DeleteKeyBelow refuses to work on an empty root.
  char buffer[260] = "";
  get(buffer, sizeof buffer);
  // Ends the text at index 259 even if the getter filled all 260 bytes without a terminator.
  buffer[sizeof buffer - 1] = '\0';
  root = buffer;
}

// Copies of an object for another computer each hold their own registry
// connection; the computer's IPC$ connection is ended with the last of them.
std::mutex g_remoteLock;
std::map<std::string, int> g_remoteUsers;

// Computer names ignore case in Windows, so the count is kept under the upper-case form: "pc1" and
// "PC1" share one entry.
std::string RemoteName(const CString& computer) {
  CString upper(computer);
  upper.MakeUpper();
  return std::string((const char*)upper);
}

// Counts the user before connecting, and keeps the count when the connection fails and NULL is
// returned. DisconnectRemote lowers the count for a NULL key too, so the two calls balance
// whatever the outcome. Every call therefore needs exactly one DisconnectRemote with the same
// name.
HKEY ConnectRemote(const CString& computer) {
  {
    std::lock_guard<std::mutex> lock(g_remoteLock);
    ++g_remoteUsers[RemoteName(computer)];
  }
  HKEY key = NULL;
  if (RegConnectRegistryA(computer, HKEY_LOCAL_MACHINE, &key) != ERROR_SUCCESS) key = NULL;
  return key;
}

void DisconnectRemote(const CString& computer, HKEY key) {
  // The key is closed before the IPC$ connection is cancelled, because the remote handle works
  // over that connection.
  if (key != NULL) RegCloseKey(key);
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(g_remoteLock);
    std::map<std::string, int>::iterator it = g_remoteUsers.find(RemoteName(computer));
    // With two objects for PC1 the count is 2: the first release lowers it to 1 and leaves IPC$
    // alone, the second reaches 0, removes the entry and sets last.
    if (it != g_remoteUsers.end() && --it->second <= 0) {
      g_remoteUsers.erase(it);
      last = true;
    }
  }
  if (last) {
    CString ipc;
    // The name is held without leading backslashes, so PC1 becomes \\PC1\ipc$. The cast is needed
    // because Format takes variable arguments and would not convert a CString itself.
    ipc.Format("\\\\%s\\ipc$", (const char*)computer);
    // TRUE forces the disconnect even if files or jobs are still open on the connection.
    WNetCancelConnection2A(ipc, 0, TRUE);
  }
}

// Puts one backslash between the parts: root "A" gives "A\B" for both "B" and "\B". An empty key
// gives the root itself, which lets callers address values directly on the root.
CString JoinKey(const CString& root, const CString& key) {
  if (key.IsEmpty()) return root;
  if (key[0] == '\\') return root + key;
  return root + "\\" + key;
}

}  // namespace

// ---------------------------------------------------------------------------
CMorrRegistry::CMorrRegistry(CSettings settings, int nWrite, char* lpszComputer) : m_settings(settings) {
  // The settings come first so that a line about a missing utilbox reaches
  // this setup's log.
  Construct(lpszComputer);
  // Has to follow Construct, which resets the access to 0, and precede Write, which returns FALSE
  // for any access other than KEY_WRITE.
  m_dwAccess = KEY_WRITE;
  if (nWrite) Write();
}

// Leaves the access at 0, or at KEY_READ once Read has run. Write and Delete therefore return
// FALSE on an object built this way.
CMorrRegistry::CMorrRegistry(int nRead, const char* lpszComputer) {
  Construct(lpszComputer);
  if (nRead) Read();
}

// Sets every cache to its "nothing read yet" value, loads the shared roots and then connects. Both
// public constructors with arguments depend on it running before any Read or Write, since those
// need the roots and m_hKey.
void CMorrRegistry::Construct(const char* lpszComputer) {
  // GetSubType returns this value until a named lookup succeeds, which keeps "nothing read" apart
  // from a stored subtype of 0.
  m_byNamedSubType = 0xFF;
  m_dwAccess = 0;
  m_sOrganizationCache.Empty();
  m_sOwnerCache.Empty();
  m_sHomeDir.Empty();
  m_sDBDir.Empty();
  m_sLogDir.Empty();
  m_sTempDir.Empty();
  m_sSirenHomeDir.Empty();
  m_sClientAgentHomeDir.Empty();
  m_dwUserLevel = m_dwProductCode = m_dwNamedProductCode = 0;
  m_wVersion = m_wBuild = m_wNamedVersion = m_wNamedBuild = m_wSirenBuild = 0;
  m_bySubType = 0;
  ZeroMemory(&m_product, sizeof m_product);
  m_hKey = HKEY_LOCAL_MACHINE;

  HMODULE utilbox = LoadLibraryA("UTILBOX.DLL");
  if (utilbox == NULL) CLog::Write(CLog::Path(m_settings.LogFile()), "%s", "\tLoad UTILBOX.DLL fail");
  // The roots are static, so each construction reloads them for all objects and not just for this
  // one.
  LoadRoot(utilbox, "UbxGetBrandNameStringA", "SOFTWARE\\Quillmarch", m_sMorrowinKey);
  LoadRoot(utilbox, "UbxGetRegRootStringA", "SOFTWARE\\Quillmarch\\TidewellXT", m_sTidewellKey);
  LoadRoot(utilbox, "UbxGetRegBaseStringA", "SOFTWARE\\Quillmarch\\TidewellXT\\Base", m_sTidewellBaseKey);
  LoadRoot(utilbox, "UbxGetProductsStringA", "SOFTWARE\\Quillmarch\\TidewellXT\\Products", m_sProductsKey);
  // Built from the root just loaded, so it has to come after m_sTidewellKey and follows whatever
  // text the DLL supplied.
  m_sAgentKey = m_sTidewellKey + "\\ClientAgent\\Common";
  if (utilbox != NULL) FreeLibrary(utilbox);

  // NULL and "" both mean this computer. Leading backslashes are stripped, so "\\PC1" and "PC1"
  // are counted as the same computer and the IPC$ name gets exactly two.
  m_sComputer = lpszComputer != NULL ? lpszComputer : "";
  while (!m_sComputer.IsEmpty() && m_sComputer[0] == '\\') m_sComputer = m_sComputer.Mid(1);
  // A failed connection leaves no key: the object then reads nothing rather
  // than this computer's values under the other computer's name.
  if (!m_sComputer.IsEmpty()) m_hKey = ConnectRemote(m_sComputer);
}

// Overwrites m_sComputer and m_hKey without releasing them, so the target must hold no remote
// connection when this is called. The cached values come across as they are; nothing is read
// again.
void CMorrRegistry::CopyFrom(const CMorrRegistry& other) {
  m_dwAccess = other.m_dwAccess;
  m_sOrganizationCache = other.m_sOrganizationCache;
  m_sOwnerCache = other.m_sOwnerCache;
  m_sHomeDir = other.m_sHomeDir;
  m_sDBDir = other.m_sDBDir;
  m_sLogDir = other.m_sLogDir;
  m_sTempDir = other.m_sTempDir;
  m_sSirenHomeDir = other.m_sSirenHomeDir;
  m_sClientAgentHomeDir = other.m_sClientAgentHomeDir;
  m_dwUserLevel = other.m_dwUserLevel;
  m_dwProductCode = other.m_dwProductCode;
  m_wVersion = other.m_wVersion;
  m_wBuild = other.m_wBuild;
  m_dwNamedProductCode = other.m_dwNamedProductCode;
  m_wNamedVersion = other.m_wNamedVersion;
  m_wNamedBuild = other.m_wNamedBuild;
  m_wSirenBuild = other.m_wSirenBuild;
  m_settings = other.m_settings;
  memcpy(&m_product, &other.m_product, sizeof m_product);
  m_bySubType = other.m_bySubType;
  m_byNamedSubType = other.m_byNamedSubType;
  m_sComputer = other.m_sComputer;
  // A copy holds a connection of its own, so neither ends the other's.
  m_hKey = m_sComputer.IsEmpty() ? HKEY_LOCAL_MACHINE : ConnectRemote(m_sComputer);
}

CMorrRegistry::CMorrRegistry(const CMorrRegistry& other) : m_hKey(HKEY_LOCAL_MACHINE) { CopyFrom(other); }

// ReleaseKey has to come first because it needs the old computer name and handle, which CopyFrom
// replaces. The self check keeps an object from dropping its own connection and then opening it
// again.
CMorrRegistry& CMorrRegistry::operator=(const CMorrRegistry& other) {
  if (this != &other) {
    ReleaseKey();
    CopyFrom(other);
  }
  return *this;
}

// Leaves m_sComputer set, so a second call would lower the count twice. Its two callers avoid
// that: assignment goes on to CopyFrom, and the destructor ends the object. The predefined
// HKEY_LOCAL_MACHINE handle is not closed.
void CMorrRegistry::ReleaseKey() {
  if (!m_sComputer.IsEmpty()) DisconnectRemote(m_sComputer, m_hKey);
  m_hKey = HKEY_LOCAL_MACHINE;
}

CMorrRegistry::~CMorrRegistry() { ReleaseKey(); }

// Calls the getters for their effect on the caches and ignores what they return. TRUE therefore
// does not mean that any value was found.
BOOL CMorrRegistry::Read() {
  GetRegisteredOrganization();
  GetRegisteredOwner();
  GetTidewellHomeDir();
  GetTidewellDBDir();
  GetTidewellLogDir();
  GetTidewellTempDir();
  GetTidewellUserLevel();
  GetTidewellProductCode();
  GetTidewellBuildNumber();
  GetTidewellVersionNumber();
  GetSirenHomeDir();
  GetSirenBuildNumber();
  GetClientAgentHomeDir();
  // Adding KEY_READ ends the object's right to write: KEY_WRITE 0x20006 combined with KEY_READ
  // 0x20019 gives 0x2001F, which fails the equality test in Write and Delete.
  m_dwAccess |= KEY_READ;
  return TRUE;
}

BOOL CMorrRegistry::Write() {
  // Compares the whole mask and does not test a bit, so an object that has also been through Read
  // is refused.
  if (m_dwAccess != KEY_WRITE) return FALSE;
  // For other product types there is nothing to write here, and that counts as success.
  if (m_settings.ProductType() != 24) return TRUE;
  // Every step runs; one that fails only makes the result FALSE.
  BOOL ok = TRUE;
  const auto step = [&ok](BOOL done) {
    if (!done) ok = FALSE;
  };
  step(SetTidewellUser());
  step(SetTidewellCompany());
  step(SetTidewellHomeDir());
  step(SetTidewellLogDir());
  step(SetTidewellTempDir());
  step(SetTidewellEnvironmentVariables());
  step(SetTidewellManager());
  step(SetTidewellServer());
  step(SetTidewellAdmin());
  step(SetQMITProduct());
  // The database, shell extension and SNMP entries are written only when the server is being
  // installed; the steps above and the uninstall key apply either way.
  if (m_settings.InstallServer()) {
    step(SetTidewellDBDir());
    step(SetTidewellDatabase());
    step(SetTidewellShellExtension());
    step(CreateTidewellSNMPKey());
  }
  step(CreateTidewellUninstallKey());
  return ok;
}

// FALSE means the object lacks write access and nothing was touched. After that check the results
// of the single deletions are not looked at, so TRUE does not prove that every key is gone.
BOOL CMorrRegistry::Delete() {
  if (m_dwAccess != KEY_WRITE) return FALSE;
  if (m_settings.UninstallTidewell()) {
    DeleteTidewellBaseBranch();
    DeleteTidewellKey(m_sOldProducts);
    DeleteTidewellKey("QMOldProducts");
    DeleteSwiftRemedyBranch();
    DeleteTidewellUserBranches();
    DeleteTidewellSNMPKey();
    DeleteTidewellShellExtension();
    DeleteTidewellUninstallKey();
    DeleteQMITProductBranch();
    DeleteEnvironmentVariable("CATPATH");
    DeleteEnvironmentVariable("LNNAME");
  }
  // Without their contents: the keys go only when nothing else is left in them.
  DeleteTidewellBranch(0);
  DeleteMorrowinBranch(0);
  DeleteMorrowinUserBranches(0);
  return TRUE;
}

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::ReadText(BOOL (*reader)(char*, DWORD*, HKEY), CString& cache) {
  if (m_hKey == NULL) return FALSE;
  char buffer[261];
  // Passed by address, so it has to hold the full buffer size when the reader is called.
  DWORD size = sizeof buffer;
  if (!reader(buffer, &size, m_hKey)) return FALSE;
  buffer[sizeof buffer - 1] = '\0';
  cache = buffer;
  return TRUE;
}

const char* CMorrRegistry::GetRegisteredOrganization() {
  // The parameter type of ReadText selects the static overload that takes a buffer, size and key,
  // so this does not call itself. The returned pointer refers to the cache and is good until the
  // cache changes or the object goes away.
  ReadText(&CMorrRegistry::GetRegisteredOrganization, m_sOrganizationCache);
  return m_sOrganizationCache;
}
const char* CMorrRegistry::GetRegisteredOwner() {
  ReadText(&CMorrRegistry::GetRegisteredOwner, m_sOwnerCache);
  return m_sOwnerCache;
}
const char* CMorrRegistry::GetTidewellHomeDir() {
  ReadText(&CMorrRegistry::GetTidewellHomeDir, m_sHomeDir);
  return m_sHomeDir;
}
const char* CMorrRegistry::GetTidewellDBDir() {
  ReadText(&CMorrRegistry::GetTidewellDBDir, m_sDBDir);
  return m_sDBDir;
}
const char* CMorrRegistry::GetTidewellLogDir() {
  ReadText(&CMorrRegistry::GetTidewellLogDir, m_sLogDir);
  return m_sLogDir;
}
const char* CMorrRegistry::GetTidewellTempDir() {
  ReadText(&CMorrRegistry::GetTidewellTempDir, m_sTempDir);
  return m_sTempDir;
}
const char* CMorrRegistry::GetSirenHomeDir() {
  ReadText(&CMorrRegistry::GetSirenHomeDir, m_sSirenHomeDir);
  return m_sSirenHomeDir;
}
const char* CMorrRegistry::GetClientAgentHomeDir() {
  // The static reader has a different name here, unlike in the getters above.
  ReadText(&CMorrRegistry::GetAgentHomeDir, m_sClientAgentHomeDir);
  return m_sClientAgentHomeDir;
}

// Reads straight into m_product and returns a copy, so later reads do not alter what the caller
// holds. With no key it returns the record as last filled, all zero at first.
tagProductStruct CMorrRegistry::GetTidewellProductInfo() {
  if (m_hKey != NULL) GetTidewellProductInfo(&m_product, m_hKey);
  return m_product;
}

// Like the four getters after it, reads a fresh record on every call and takes one field from it.
// The local record keeps a failed read from disturbing the cached field, which starts at 0.
DWORD CMorrRegistry::GetTidewellUserLevel() {
  tagProductStruct record;
  ZeroMemory(&record, sizeof record);
  if (m_hKey != NULL && GetTidewellProductInfo(&record, m_hKey)) m_dwUserLevel = record.UserLevel;
  return m_dwUserLevel;
}
DWORD CMorrRegistry::GetTidewellProductCode() {
  tagProductStruct record;
  ZeroMemory(&record, sizeof record);
  if (m_hKey != NULL && GetTidewellProductInfo(&record, m_hKey)) m_dwProductCode = record.ProductCode;
  return m_dwProductCode;
}
WORD CMorrRegistry::GetTidewellVersionNumber() {
  tagProductStruct record;
  ZeroMemory(&record, sizeof record);
  if (m_hKey != NULL && GetTidewellProductInfo(&record, m_hKey)) m_wVersion = record.VersionNumber;
  return m_wVersion;
}
WORD CMorrRegistry::GetTidewellBuildNumber() {
  tagProductStruct record;
  ZeroMemory(&record, sizeof record);
  if (m_hKey != NULL && GetTidewellProductInfo(&record, m_hKey)) m_wBuild = record.BuildNumber;
  return m_wBuild;
}
char CMorrRegistry::GetTidewellSubType() {
  tagProductStruct record;
  ZeroMemory(&record, sizeof record);
  if (m_hKey != NULL && GetTidewellProductInfo(&record, m_hKey)) m_bySubType = record.SubType;
  return (char)m_bySubType;
}

// The getters that take a name store into the m_..Named.. members, so looking up another product
// does not overwrite the cached values of the main one.
DWORD CMorrRegistry::GetProductCode(const char* lpszName) {
  tagProductStruct record;
  ZeroMemory(&record, sizeof record);
  if (m_hKey != NULL && GetProductInfo(lpszName, &record, m_hKey)) m_dwNamedProductCode = record.ProductCode;
  return m_dwNamedProductCode;
}
WORD CMorrRegistry::GetVersionNumber(const char* lpszName) {
  tagProductStruct record;
  ZeroMemory(&record, sizeof record);
  if (m_hKey != NULL && GetProductInfo(lpszName, &record, m_hKey)) m_wNamedVersion = record.VersionNumber;
  return m_wNamedVersion;
}
WORD CMorrRegistry::GetBuildNumber(const char* lpszName) {
  tagProductStruct record;
  ZeroMemory(&record, sizeof record);
  if (m_hKey != NULL && GetProductInfo(lpszName, &record, m_hKey)) m_wNamedBuild = record.BuildNumber;
  return m_wNamedBuild;
}
char CMorrRegistry::GetSubType(const char* lpszName) {
  tagProductStruct record;
  ZeroMemory(&record, sizeof record);
  if (m_hKey != NULL && GetProductInfo(lpszName, &record, m_hKey)) m_byNamedSubType = record.SubType;
  return (char)m_byNamedSubType;
}

DWORD CMorrRegistry::GetSirenBuildNumber() {
  // The build is read into a local first, so a reader that fails cannot change m_wSirenBuild.
  WORD build = 0;
  if (m_hKey != NULL && GetSirenBuildNumber(&build, m_hKey)) m_wSirenBuild = build;
  return m_wSirenBuild;
}

// Without a key the answer is FALSE, so a computer that could not be reached is reported the same
// way as one without the product.
BOOL CMorrRegistry::IsProductInstalled(const char* lpszName) {
  return m_hKey != NULL && IsProductInstalled(lpszName, m_hKey);
}
BOOL CMorrRegistry::IsTidewellServerInstalled() { return m_hKey != NULL && IsTidewellServerInstalled(m_hKey); }
BOOL CMorrRegistry::IsTidewellManagerInstalled() { return m_hKey != NULL && IsTidewellManagerInstalled(m_hKey); }
BOOL CMorrRegistry::IsTidewellAdminInstalled() { return m_hKey != NULL && IsTidewellAdminInstalled(m_hKey); }

// ---------------------------------------------------------------------------
namespace {

// RegCreateKeyExA creates missing parent keys and opens a key that already exists, so repeating
// the call succeeds. Like the delete and set helpers below, it works on this computer even when
// the object reads from another.
BOOL AddKeyBelow(const CString& root, const CString& key) {
  platform::UniqueKey created;
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, JoinKey(root, key), 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         NULL, created.put(), NULL) == ERROR_SUCCESS;
}

// Removes the key with everything below it. Leading backslashes are stripped because RegDeleteKeyA
// expects a path relative to the opened parent: for "\A\B" it gets "A\B" and deletes B, leaving A.
void DeleteKeyBelow(const CString& root, const CString& key) {
  CString relative(key);
  while (!relative.IsEmpty() && relative[0] == '\\') relative = relative.Mid(1);
  TrimTailBackSlash(relative);
  // An empty key would name the root itself.
  if (relative.IsEmpty() || root.IsEmpty()) return;
  // The subkeys go first because RegDeleteKeyA refuses a key that still has some. If one cannot be
  // removed, the key itself stays as well.
  CMorrRegistry::DeleteSubKeys(HKEY_LOCAL_MACHINE, JoinKey(root, relative));
  platform::UniqueKey parent;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, root, 0, KEY_ALL_ACCESS, parent.put()) == ERROR_SUCCESS)
    RegDeleteKeyA(parent.get(), relative);
}

// Opens the key but does not create it, so the key has to exist already, for instance through
// AddKeyBelow; otherwise the result is FALSE. For text types, size has to include the terminating
// null.
BOOL SetValueBelow(const CString& root, const CString& key, const CString& value, DWORD type, const BYTE* data,
                   DWORD size) {
  platform::UniqueKey opened;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, JoinKey(root, key), 0, KEY_ALL_ACCESS, opened.put()) != ERROR_SUCCESS)
    return FALSE;
  return RegSetValueExA(opened.get(), value, 0, type, data, size) == ERROR_SUCCESS;
}

// A NULL hive means this computer's HKEY_LOCAL_MACHINE. On entry size holds the buffer's capacity
// and on return the number of bytes stored; if the buffer is too small the result is FALSE and
// size holds the number needed.
BOOL QueryValueBelow(const CString& root, const CString& key, const CString& value, DWORD* type, BYTE* data,
                     DWORD* size, HKEY hive) {
  platform::UniqueKey opened;
  if (RegOpenKeyExA(hive != NULL ? hive : HKEY_LOCAL_MACHINE, JoinKey(root, key), 0, KEY_ALL_ACCESS,
                    opened.put()) != ERROR_SUCCESS)
    return FALSE;
  return RegQueryValueExA(opened.get(), value, NULL, type, data, size) == ERROR_SUCCESS;
}

}  // namespace

BOOL CMorrRegistry::AddMorrowinKey(CString sKey) { return AddKeyBelow(m_sMorrowinKey, sKey); }
BOOL CMorrRegistry::AddTidewellKey(CString sKey) { return AddKeyBelow(m_sTidewellKey, sKey); }
void CMorrRegistry::DeleteMorrowinKey(CString sKey) { DeleteKeyBelow(m_sMorrowinKey, sKey); }
void CMorrRegistry::DeleteTidewellKey(CString sKey) { DeleteKeyBelow(m_sTidewellKey, sKey); }

BOOL CMorrRegistry::SetMorrowinKeyValue(CString sKey, CString sValue, DWORD dwType, const BYTE* pData, DWORD dwSize) {
  return SetValueBelow(m_sMorrowinKey, sKey, sValue, dwType, pData, dwSize);
}
BOOL CMorrRegistry::SetTidewellKeyValue(CString sKey, CString sValue, DWORD dwType, const BYTE* pData, DWORD dwSize) {
  return SetValueBelow(m_sTidewellKey, sKey, sValue, dwType, pData, dwSize);
}
BOOL CMorrRegistry::QueryMorrowinKeyValue(CString sKey, CString sValue, DWORD* pdwType, BYTE* pData, DWORD* pdwSize,
                                          HKEY hHive) {
  return QueryValueBelow(m_sMorrowinKey, sKey, sValue, pdwType, pData, pdwSize, hHive);
}
BOOL CMorrRegistry::QueryTidewellKeyValue(CString sKey, CString sValue, DWORD* pdwType, BYTE* pData, DWORD* pdwSize,
                                          HKEY hHive) {
  return QueryValueBelow(m_sTidewellKey, sKey, sValue, pdwType, pData, pdwSize, hHive);
}

// Empties a key of its subkeys, depth first, but leaves the key itself and its values. For a key
// holding A, with B inside it, and C, the order is B, A, C.
BOOL CMorrRegistry::DeleteSubKeys(HKEY hHive, const char* lpszPath) {
  if (hHive == NULL || lpszPath == NULL) return FALSE;
  platform::UniqueKey key;
  // A key that cannot be opened counts as having nothing to remove. In the recursion the
  // RegDeleteKeyA that follows still decides whether that subkey is really gone.
  if (RegOpenKeyExA(hHive, lpszPath, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return TRUE;
  BOOL result = TRUE;
  char name[261];
  DWORD size = sizeof name;
  // Asks for index 0 every time, because deleting a subkey moves the remaining ones down; a rising
  // index would skip some.
  while (result && RegEnumKeyExA(key.get(), 0, name, &size, NULL, NULL, NULL, NULL) == ERROR_SUCCESS) {
    // Set to FALSE until both deletions succeed. A subkey that cannot be removed thus ends the
    // loop, which would otherwise meet the same one at index 0 forever.
    result = FALSE;
    if (DeleteSubKeys(key.get(), name) && RegDeleteKeyA(key.get(), name) == ERROR_SUCCESS) result = TRUE;
    // RegEnumKeyExA replaces size with the length of the name it returned. Without the reset, a
    // name of 2 characters would leave room for 2, and a longer one after it would fail and end
    // the loop early.
    size = sizeof name;
  }
  return result;
}

// This and the accessors below return pointers into constant static strings, so callers may keep
// them while the program runs and must not free them.
const char* CMorrRegistry::OldMorrowinKey() { return m_sOldMorrowinKey; }
const char* CMorrRegistry::OldTidewellKey() { return m_sOldTidewellKey; }
const char* CMorrRegistry::OldTidewellBaseKey() { return m_sOldTidewellBaseKey; }
const char* CMorrRegistry::OldProductsKey() { return m_sOldProductsKey; }
const char* CMorrRegistry::OldAgentKey() { return m_sOldAgentKey; }
