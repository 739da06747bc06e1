// The registry layer's Base key entries (folders, user, components, database,
// SNMP agent path) and the product's system environment variables.
#include <string.h>

#include "instkit/computer.h"
#include "instkit/log.h"
#include "instkit/morrregistry.h"
#include "morrregistry_entries.h"
#include "platform/handles.h"
#include "text.h"

using instkit::WriteRegDword;
using instkit::WriteRegText;

namespace {

// utilbox's account record: three NUL-padded fields of 63 characters at most.
struct AccountRecord {
  // Each field holds at most 63 characters plus the terminating NUL. The order and widths of the
  // fields are what the library reads, so neither can change on this side alone.
  char domain[64];
  char user[64];
  char password[64];
};
// Three char arrays of 64 bytes need no padding, so 3 * 64 = 192. A new field or another width
// stops the build here instead of handing the library a record of the wrong shape.
static_assert(sizeof(AccountRecord) == 192, "the record crosses the library boundary");
typedef BOOL(WINAPI* SetUserAccountFn)(const char* machine, const AccountRecord* record);

// Joins the base key and the subkey as they stand, without adding a backslash, so the separator
// has to be part of one of the two constants.
BOOL WriteBaseText(const CString& subKey, const char* value, const char* text) {
  return WriteRegText(HKEY_LOCAL_MACHINE, CMorrRegistry::m_sTidewellBaseKey + subKey, value, text);
}

// Number counterpart of WriteBaseText, with the same plain joining of base key and subkey.
BOOL WriteBaseDword(const CString& subKey, const char* value, DWORD data) {
  return WriteRegDword(HKEY_LOCAL_MACHINE, CMorrRegistry::m_sTidewellBaseKey + subKey, value, data);
}

// A text of 63 characters passes and one of 64 is refused, because its NUL would land behind the
// field. NULL is refused before strlen could touch it.
bool FitsField(const char* text) { return text != NULL && strlen(text) < 64; }

// Registers the service account with utilbox; a failure is logged, never
// returned: the user entry is written all the same.
void RegisterServiceAccount(const CSettings& settings, CString account, CString domain) {
  // The account and domain parameters are copies, so splitting them below leaves the caller's
  // strings unchanged.
  CLog::Path log(settings.LogFile());
  HMODULE utilbox = LoadLibraryA("UTILBOX.DLL");
  if (utilbox == NULL) {
    CLog::Write(log, "%s", "\tFailed to load UTILBOX.DLL to create system user account.");
    return;
  }
  SetUserAccountFn setAccount = (SetUserAccountFn)(void*)GetProcAddress(utilbox, "UbxSetUserAccountA");
  if (setAccount != NULL) {
    // An account such as "OFFICE\svc" is split at the first backslash into domain "OFFICE" and
    // user "svc", and that domain replaces the one passed in. With no backslash, or one in first
    // position, both values stay as they came.
    int slash = account.Find('\\');
    if (slash > 0) {
      domain = account.Left(slash);
      account = account.Mid(slash + 1);
    }
    CString password(settings.SystemAccountPassword());
    // The server name travels as a separate pointer, yet it has to pass the same length test as
    // the record's fields; a NULL here means the library is not called.
    const char* server = settings.SystemAccountServer();
    BOOL stored = FALSE;
    // A field that does not fit is never cut: a shortened name or password
    // would register another account than the one the service runs under.
    if (FitsField(domain) && FitsField(account) && FitsField(password) && FitsField(server)) {
      AccountRecord record;
      // strcpy fills a field only up to its NUL. Clearing the record first keeps leftover stack
      // bytes out of the 192 bytes handed over and gives the fields their NUL padding.
      SecureZeroMemory(&record, sizeof record);
      // The three unbounded copies rely on the FitsField tests above; a field added here needs its
      // own test there.
      strcpy(record.domain, domain);
      strcpy(record.user, account);
      strcpy(record.password, password);
      stored = setAccount(server, &record);
      // The record holds the password in plain form. SecureZeroMemory is used because an ordinary
      // memset on a variable that is not read again may be optimized away.
      SecureZeroMemory(&record, sizeof record);
    }
    instkit::WipeString(password);
    if (!stored) CLog::Write(log, "%s", "\tFailed to add TidewellXT user account");
  }
  FreeLibrary(utilbox);
}

// Adds no separator: "C:\TW\" and "db" give "C:\TW\db", so the folder must already end in a
// backslash.
CString Below(const char* folder, const char* name) { return CString(folder) + name; }

}  // namespace

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::SetTidewellHomeDir(const char* lpszFolder) { return WriteBaseText(m_sPathSubKey, m_sHome, lpszFolder); }
// The value name m_sDatabase is also the folder name in the overload without parameters, and the
// log and temp setters use their constants the same way. Changing such a constant moves both the
// registry value and the folder.
BOOL CMorrRegistry::SetTidewellDBDir(const char* lpszFolder) {
  return WriteBaseText(m_sPathSubKey, m_sDatabase, lpszFolder);
}
BOOL CMorrRegistry::SetTidewellLogDir(const char* lpszFolder) { return WriteBaseText(m_sPathSubKey, m_sLog, lpszFolder); }
BOOL CMorrRegistry::SetTidewellTempDir(const char* lpszFolder) {
  return WriteBaseText(m_sPathSubKey, m_sTemp, lpszFolder);
}
BOOL CMorrRegistry::SetTidewellUser(const char* lpszUser) {
  return WriteBaseText(m_sUserSubKey, m_sRegisteredName, lpszUser);
}
BOOL CMorrRegistry::SetTidewellCompany(const char* lpszCompany) {
  return WriteBaseText(m_sUserSubKey, m_sRegisteredOrg, lpszCompany);
}
// Stores a strict 0 or 1, so a setting of 5 is written as 1. The server and admin setters below
// normalize in the same way.
BOOL CMorrRegistry::SetTidewellManager(int nInstalled) {
  return WriteBaseDword(m_sComponentsSubKey, m_sManager, nInstalled ? 1 : 0);
}
BOOL CMorrRegistry::SetTidewellServer(int nInstalled) {
  return WriteBaseDword(m_sComponentsSubKey, m_sServer, nInstalled ? 1 : 0);
}
BOOL CMorrRegistry::SetTidewellAdmin(int nInstalled) {
  return WriteBaseDword(m_sComponentsSubKey, m_sAdmin, nInstalled ? 1 : 0);
}
BOOL CMorrRegistry::SetTidewellDatabase(int nRaima) {
  // 0 is the RAIMA database, 1 the other one.
  return WriteBaseDword(m_sDatabaseSubKey, m_sDatabaseType, nRaima ? 0 : 1);
}
// This setter and the four pruning setters below store the number unchanged under the database
// subkey; a range check would have to come from the caller.
BOOL CMorrRegistry::SetBackupDaemonBufferSize(DWORD dwValue) {
  return WriteBaseDword(m_sDatabaseSubKey, m_sDaemonSize, dwValue);
}
BOOL CMorrRegistry::SetDatabasePruning(DWORD dwValue) { return WriteBaseDword(m_sDatabaseSubKey, m_sPruningFlag, dwValue); }
BOOL CMorrRegistry::SetDelayPruning(DWORD dwValue) { return WriteBaseDword(m_sDatabaseSubKey, m_sDelayFlag, dwValue); }
BOOL CMorrRegistry::SetPruningDays(DWORD dwValue) { return WriteBaseDword(m_sDatabaseSubKey, m_sPruningDays, dwValue); }
BOOL CMorrRegistry::SetPruningTime(DWORD dwValue) { return WriteBaseDword(m_sDatabaseSubKey, m_sPruningTime, dwValue); }
BOOL CMorrRegistry::SetTidewellSNMPPath(const char* lpszLibrary) {
  return WriteBaseText(m_sSNMPSubKey, m_sPathname, lpszLibrary);
}

// Only the registry value: running programs are not told of the change.
BOOL CMorrRegistry::SetEnvironmentVariableA(const char* lpszName, const char* lpszValue) {
  // In the registry an empty value name means the key's default value, so without this test a
  // missing name would write there instead of creating a variable.
  if (lpszName == NULL || *lpszName == '\0') return FALSE;
  return WriteRegText(HKEY_LOCAL_MACHINE, m_sEnvironmentKey, lpszName, lpszValue);
}

BOOL CMorrRegistry::DeleteEnvironmentVariable(const char* lpszName) {
  // The same guard as for writing: an empty name would address the key's default value.
  if (lpszName == NULL || *lpszName == '\0') return FALSE;
  return instkit::DeleteRegValue(HKEY_LOCAL_MACHINE, m_sEnvironmentKey, lpszName);
}

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::SetTidewellHomeDir() {
  // The overloads without parameters take their data from m_settings and ask MayWrite first,
  // returning FALSE if it refuses. The overloads that receive a value write without asking.
  if (!MayWrite()) return FALSE;
  // The home entry is stored without the closing backslash, "C:\TW\" becoming "C:\TW", while the
  // database, log and temp entries need that backslash to join their folder name. The last
  // character is cut without a look at what it is.
  CString folder(m_settings.TidewellPath());
  if (!folder.IsEmpty()) folder = folder.Left(folder.GetLength() - 1);  // its trailing backslash
  return SetTidewellHomeDir((const char*)folder);
}
BOOL CMorrRegistry::SetTidewellDBDir() {
  // The temporary string from Below lives until the end of the full expression, so the pointer
  // stays valid during the write.
  return MayWrite() && SetTidewellDBDir((const char*)Below(m_settings.TidewellPath(), m_sDatabase));
}
BOOL CMorrRegistry::SetTidewellLogDir() {
  return MayWrite() && SetTidewellLogDir((const char*)Below(m_settings.TidewellPath(), m_sLog));
}
BOOL CMorrRegistry::SetTidewellTempDir() {
  return MayWrite() && SetTidewellTempDir((const char*)Below(m_settings.TidewellPath(), m_sTemp));
}
BOOL CMorrRegistry::SetTidewellCompany() {
  return MayWrite() && SetTidewellCompany(m_settings.RegisteredCompany());
}
BOOL CMorrRegistry::SetTidewellManager() { return MayWrite() && SetTidewellManager(m_settings.InstallManager()); }
BOOL CMorrRegistry::SetTidewellServer() { return MayWrite() && SetTidewellServer(m_settings.InstallServer()); }
BOOL CMorrRegistry::SetTidewellAdmin() { return MayWrite() && SetTidewellAdmin(m_settings.InstallAdmin()); }

BOOL CMorrRegistry::SetTidewellUser() {
  if (!MayWrite()) return FALSE;
  CString account(m_settings.SystemAccountName());
  // No service account: nothing to register and no user entry.
  if (account.IsEmpty()) return TRUE;
  // The configured domain is only a default; a domain inside the account name takes precedence.
  // The outcome of the registration does not influence the return value.
  RegisterServiceAccount(m_settings, account, m_settings.SystemAccountDomain());
  return SetTidewellUser(m_settings.RegisteredUser());
}

BOOL CMorrRegistry::SetTidewellEnvironmentVariables() {
  if (!MayWrite()) return FALSE;
  // Within this class the unqualified name means the member above, which writes the registry. The
  // Win32 function of that name would change only the setup process's own environment.
  if (!SetEnvironmentVariableA("LNNAME", "TIDEWELL")) return FALSE;
  CComputer local(NULL);
  return SetEnvironmentVariableA("RNNAME", local.Name());
}

BOOL CMorrRegistry::SetTidewellDatabase() {
  if (!MayWrite()) return FALSE;
  // The type entry comes first, and if it fails CATPATH is left alone. CATPATH is written for
  // either database type and names the same folder as the database directory entry.
  if (!SetTidewellDatabase(m_settings.InstallRAIMA())) return FALSE;
  return SetEnvironmentVariableA("CATPATH", Below(m_settings.TidewellPath(), m_sDatabase));
}
