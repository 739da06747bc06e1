// The answer file: an INI file read and written through the private-profile calls.
#include "instkit/setupicf.h"

#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "instkit/computer.h"
#include "text.h"

// Reads and writes the setup's answers as keys of an INI file, with one getter and one setter for
// most answers. The constructor settles once which file is used and whether it exists, and later
// calls rely on that. Getters read the file anew each time through ReadText or ReadFlag, keep the
// result in a member and return it; without a file they return what the member already holds.
// Setters go straight to the file through WriteString or WriteFlag and leave those members alone.
const CString CSetupIcf::m_sDefaultFilename("TIDEWELL.ICF");
const CString CSetupIcf::m_sUserInfo("UserInfo");
const CString CSetupIcf::m_sFullName("FullName");
const CString CSetupIcf::m_sCompanyName("CompanyName");
const CString CSetupIcf::m_sInstallPath("InstallPath");
const CString CSetupIcf::m_sTidewellPath("TidewellPath");
const CString CSetupIcf::m_sSirenPath("SirenPath");
const CString CSetupIcf::m_sAgentPath("AgentPath");
// These defaults name drive C, but CSettings swaps in the first fixed drive when it falls back on
// the Tidewell or Siren one.
const CString CSetupIcf::m_sDefaultTidewellPath("C:\\TIDEWELLXT");
const CString CSetupIcf::m_sDefaultSirenPath("C:\\SIREN");
const CString CSetupIcf::m_sDefaultAgent95Path("C:\\W95AGENT");
const CString CSetupIcf::m_sDefaultAgentNTPath("C:\\NTAGENT");
const CString CSetupIcf::m_sSystemAccount("SystemAccount");
const CString CSetupIcf::m_sDefaultDomainName("DefaultDomainName");
const CString CSetupIcf::m_sDefaultUserName("DefaultUserName");
const CString CSetupIcf::m_sDefaultPassword("DefaultPassword");
const CString CSetupIcf::m_sInstall("Install");
const CString CSetupIcf::m_sTDWManager("TDWManager");
const CString CSetupIcf::m_sTDWServer("TDWServer");
const CString CSetupIcf::m_sTDWServerAdmin("TDWServerAdmin");
const CString CSetupIcf::m_sSiren("Siren");
const CString CSetupIcf::m_sDataMigration("DataMigration");
const CString CSetupIcf::m_sOverwriteDB("OverwriteDB");
const CString CSetupIcf::m_sOverwriteJobQueue("OverwriteJobQueue");
const CString CSetupIcf::m_sDatabaseOption("DatabaseOption");
const CString CSetupIcf::m_sSQL("SQL");
const CString CSetupIcf::m_sUninstall("Uninstall");
const CString CSetupIcf::m_sMVSConfig("MVSConfig");
const CString CSetupIcf::m_sSiteName("SITENAME");
const CString CSetupIcf::m_sSystemID("SYSTEMID");
const CString CSetupIcf::m_sLocalLUAlias("LOCALLUALIAS");
const CString CSetupIcf::m_sPartnerLUAlias("PARTNERLUALIAS");

namespace {

// Flags are decimal: a value that does not begin with digits reads as 0 (the
// profile's own integer read would also take hexadecimal and leading blanks).
int ParseFlag(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  long value = 0;
  while (*p >= '0' && *p <= '9') {
    // Further digits are dropped once nine significant ones are held, so the value stays at or
    // below 999999999 and cannot overflow: "1234567890" gives 123456789.
    if (value < 100000000L) value = value * 10 + (*p - '0');
    ++p;
  }
  return (int)(negative ? -value : value);
}

}  // namespace

// The numbers set here are the answers given when there is no file, since ReadFlag then returns
// the member untouched. They can differ from a getter's default for a missing key: OverwriteDB
// answers 0 without a file, but 1 from a file that lacks the key.
CSetupIcf::CSetupIcf(const char* lpszFileName)
    : m_sFileName(lpszFileName != NULL ? lpszFileName : ""),
      m_bExists(FALSE),
      m_nInstallManager(1),
      m_nInstallServer(1),
      m_nInstallAdmin(1),
      m_nInstallSiren(1),
      m_nInstallHSM(1),
      m_nInstallKVX(0),
      m_nOverwriteDB(0),
      m_nOverwriteJobQueue(0),
      m_nSQLDB(0),
      m_nUninstallTidewell(1),
      m_nUninstallSiren(1) {
  // Ending each buffer at its first byte makes the text getters return an empty string when there
  // is no file.
  m_szFullName[0] = m_szCompanyName[0] = '\0';
  m_szTidewellPath[0] = m_szSirenPath[0] = m_szClientAgentPath[0] = '\0';
  m_szSystemAccountDomain[0] = m_szSystemAccountUser[0] = m_szSystemAccountPassword[0] = '\0';
  m_szSiteName[0] = m_szSystemID[0] = m_szLocalLUAlias[0] = m_szPartnerLUAlias[0] = '\0';
  // Comes last because FindFile needs m_sFileName and may replace it with the path actually used.
  m_bExists = FindFile();
}

// Copies the name and the exists flag as they stand, without looking at the disk again. A member
// added to the class must be added here too, as both the copy constructor and the assignment
// depend on it.
void CSetupIcf::CopyFrom(const CSetupIcf& other) {
  m_sFileName = other.m_sFileName;
  m_bExists = other.m_bExists;
  memcpy(m_szFullName, other.m_szFullName, sizeof m_szFullName);
  memcpy(m_szCompanyName, other.m_szCompanyName, sizeof m_szCompanyName);
  memcpy(m_szTidewellPath, other.m_szTidewellPath, sizeof m_szTidewellPath);
  memcpy(m_szSirenPath, other.m_szSirenPath, sizeof m_szSirenPath);
  memcpy(m_szClientAgentPath, other.m_szClientAgentPath, sizeof m_szClientAgentPath);
  memcpy(m_szSystemAccountDomain, other.m_szSystemAccountDomain, sizeof m_szSystemAccountDomain);
  memcpy(m_szSystemAccountUser, other.m_szSystemAccountUser, sizeof m_szSystemAccountUser);
  memcpy(m_szSystemAccountPassword, other.m_szSystemAccountPassword, sizeof m_szSystemAccountPassword);
  m_nInstallManager = other.m_nInstallManager;
  m_nInstallServer = other.m_nInstallServer;
  m_nInstallAdmin = other.m_nInstallAdmin;
  m_nInstallSiren = other.m_nInstallSiren;
  m_nInstallHSM = other.m_nInstallHSM;
  m_nInstallKVX = other.m_nInstallKVX;
  m_nOverwriteDB = other.m_nOverwriteDB;
  m_nOverwriteJobQueue = other.m_nOverwriteJobQueue;
  m_nSQLDB = other.m_nSQLDB;
  m_nUninstallTidewell = other.m_nUninstallTidewell;
  m_nUninstallSiren = other.m_nUninstallSiren;
  memcpy(m_szSiteName, other.m_szSiteName, sizeof m_szSiteName);
  memcpy(m_szSystemID, other.m_szSystemID, sizeof m_szSystemID);
  memcpy(m_szLocalLUAlias, other.m_szLocalLUAlias, sizeof m_szLocalLUAlias);
  memcpy(m_szPartnerLUAlias, other.m_szPartnerLUAlias, sizeof m_szPartnerLUAlias);
}

CSetupIcf::CSetupIcf(const CSetupIcf& other) { CopyFrom(other); }

CSetupIcf& CSetupIcf::operator=(const CSetupIcf& other) {
  // memcpy must not be given overlapping memory, which assigning an object to itself would do.
  if (this != &other) CopyFrom(other);
  return *this;
}

CSetupIcf::~CSetupIcf() {
  // The service account's password must not linger in freed memory.
  SecureZeroMemory(m_szSystemAccountPassword, sizeof m_szSystemAccountPassword);
}

// Tries the given name first and then TIDEWELL.ICF in the setup program's folder. The fallback
// name is kept even if that file does not exist, so a later write creates it there.
BOOL CSetupIcf::FindFile() {
  // The profile calls look for a bare name in the Windows folder, so the
  // object keeps the absolute path of the very file it found.
  if (!m_sFileName.IsEmpty() && _access(m_sFileName, 0) == 0) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(m_sFileName, sizeof full, full, NULL);
    // A result of 0 is a failure, and one at or above the buffer size means the path did not fit;
    // the name then stays as given.
    if (length > 0 && length < sizeof full) m_sFileName = full;
    return TRUE;
  }
  m_sFileName = instkit::ModuleFolder() + m_sDefaultFilename;
  return _access(m_sFileName, 0) == 0;
}

// Returns the caller's buffer, a member of this object, so the pointer is good only while the
// object lives and its text changes with the next read of the same key. The default applies to a
// missing key; without a file the buffer keeps its content, and longer values are cut to size - 1
// characters.
const char* CSetupIcf::ReadText(const CString& section, const CString& key, const char* def, char* buffer,
                                DWORD size) {
  if (m_bExists) GetPrivateProfileStringA(section, key, def, buffer, size, m_sFileName);
  return buffer;
}

// Three cases: without a file the flag keeps its value, a missing key or an empty value sets the
// default, and other text goes through ParseFlag. The result is stored in the caller's flag as
// well as returned.
int CSetupIcf::ReadFlag(const CString& section, const CString& key, int def, int& flag) {
  if (!m_bExists) return flag;
  char text[32];
  // A sentinel tells a missing key from any value.
  DWORD length = GetPrivateProfileStringA(section, key, "\x01", text, sizeof text, m_sFileName);
  if ((length == 1 && text[0] == '\x01') || length == 0)
    flag = def;
  else
    flag = ParseFlag(text);
  return flag;
}

BOOL CSetupIcf::WriteFlag(const CString& section, const CString& key, int value) {
  // Any nonzero value is written as "1", so a 5 passed in reads back as 1.
  return WritePrivateProfileStringA(section, key, value ? "1" : "0", m_sFileName);
}

const char* CSetupIcf::FullName() {
  return ReadText(m_sUserInfo, m_sFullName, "", m_szFullName, sizeof m_szFullName);
}
const char* CSetupIcf::CompanyName() {
  return ReadText(m_sUserInfo, m_sCompanyName, "", m_szCompanyName, sizeof m_szCompanyName);
}
// A missing key gives "C:\TIDEWELLXT", but no file gives an empty string. CSettings depends on
// that difference to choose a drive itself.
const char* CSetupIcf::TidewellPath() {
  return ReadText(m_sInstallPath, m_sTidewellPath, m_sDefaultTidewellPath, m_szTidewellPath, sizeof m_szTidewellPath);
}
const char* CSetupIcf::SirenPath() {
  return ReadText(m_sInstallPath, m_sSirenPath, m_sDefaultSirenPath, m_szSirenPath, sizeof m_szSirenPath);
}
const char* CSetupIcf::ClientAgentPath() {
  // The agent has a separate default folder for Windows 95 and for NT. Both names are static
  // members, so the pointer stays valid after the choice.
  const char* def = CComputer::IsWindows95(NULL) ? m_sDefaultAgent95Path : m_sDefaultAgentNTPath;
  return ReadText(m_sInstallPath, m_sAgentPath, def, m_szClientAgentPath, sizeof m_szClientAgentPath);
}
const char* CSetupIcf::SystemAccountDomain() {
  return ReadText(m_sSystemAccount, m_sDefaultDomainName, "", m_szSystemAccountDomain, sizeof m_szSystemAccountDomain);
}
const char* CSetupIcf::SystemAccountUser() {
  return ReadText(m_sSystemAccount, m_sDefaultUserName, "", m_szSystemAccountUser, sizeof m_szSystemAccountUser);
}
// The text stays in the member after the read, which is why the destructor clears that buffer.
const char* CSetupIcf::SystemAccountPassword() {
  return ReadText(m_sSystemAccount, m_sDefaultPassword, "", m_szSystemAccountPassword,
                  sizeof m_szSystemAccountPassword);
}
const char* CSetupIcf::SiteName() { return ReadText(m_sMVSConfig, m_sSiteName, "", m_szSiteName, sizeof m_szSiteName); }
const char* CSetupIcf::SystemID() { return ReadText(m_sMVSConfig, m_sSystemID, "", m_szSystemID, sizeof m_szSystemID); }
const char* CSetupIcf::LocalLUAlias() {
  return ReadText(m_sMVSConfig, m_sLocalLUAlias, "", m_szLocalLUAlias, sizeof m_szLocalLUAlias);
}
const char* CSetupIcf::PartnerLUAlias() {
  return ReadText(m_sMVSConfig, m_sPartnerLUAlias, "", m_szPartnerLUAlias, sizeof m_szPartnerLUAlias);
}

int CSetupIcf::InstallManager() { return ReadFlag(m_sInstall, m_sTDWManager, 1, m_nInstallManager); }
int CSetupIcf::InstallServer() { return ReadFlag(m_sInstall, m_sTDWServer, 1, m_nInstallServer); }
int CSetupIcf::InstallAdmin() { return ReadFlag(m_sInstall, m_sTDWServerAdmin, 1, m_nInstallAdmin); }
int CSetupIcf::InstallSiren() { return ReadFlag(m_sInstall, m_sSiren, 1, m_nInstallSiren); }
// The HSM answer is stored under the key DataMigration, here and in the matching setter.
int CSetupIcf::InstallHSM() { return ReadFlag(m_sInstall, m_sDataMigration, 1, m_nInstallHSM); }
// The answer is 0 whatever the file says, and the setter writes nothing and reports 0. A batch run
// therefore asks CSettings to leave KVX out.
int CSetupIcf::InstallKVX() { return 0; }
int CSetupIcf::OverwriteDB() { return ReadFlag(m_sInstall, m_sOverwriteDB, 1, m_nOverwriteDB); }
int CSetupIcf::OverwriteJobQueue() { return ReadFlag(m_sInstall, m_sOverwriteJobQueue, 1, m_nOverwriteJobQueue); }
// One flag decides between two databases: CSettings takes 0, the default for a missing key, as a
// choice of RAIMA.
int CSetupIcf::SQLDB() { return ReadFlag(m_sDatabaseOption, m_sSQL, 0, m_nSQLDB); }
// Uses the same key name as InstallServer; only the section, Uninstall instead of Install, keeps
// the two answers apart.
int CSetupIcf::UninstallTidewell() { return ReadFlag(m_sUninstall, m_sTDWServer, 1, m_nUninstallTidewell); }
int CSetupIcf::UninstallSiren() { return ReadFlag(m_sUninstall, m_sSiren, 1, m_nUninstallSiren); }

// The text setters share their names with the getters and are told apart by the argument. Each
// must use the section and key of its getter, or a saved answer is not found again.
BOOL CSetupIcf::FullName(const char* v) { return WriteString(m_sUserInfo, m_sFullName, v); }
BOOL CSetupIcf::CompanyName(const char* v) { return WriteString(m_sUserInfo, m_sCompanyName, v); }
BOOL CSetupIcf::TidewellPath(const char* v) { return WriteString(m_sInstallPath, m_sTidewellPath, v); }
BOOL CSetupIcf::SirenPath(const char* v) { return WriteString(m_sInstallPath, m_sSirenPath, v); }
BOOL CSetupIcf::AgentPath(const char* v) { return WriteString(m_sInstallPath, m_sAgentPath, v); }
// Both names write the key AgentPath, the one the ClientAgentPath getter reads.
BOOL CSetupIcf::ClientAgentPath(const char* v) { return AgentPath(v); }
BOOL CSetupIcf::SystemAccountDomain(const char* v) { return WriteString(m_sSystemAccount, m_sDefaultDomainName, v); }
BOOL CSetupIcf::SystemAccountUser(const char* v) { return WriteString(m_sSystemAccount, m_sDefaultUserName, v); }
BOOL CSetupIcf::SystemAccountPassword(const char* v) { return WriteString(m_sSystemAccount, m_sDefaultPassword, v); }
BOOL CSetupIcf::SiteName(const char* v) { return WriteString(m_sMVSConfig, m_sSiteName, v); }
BOOL CSetupIcf::SystemID(const char* v) { return WriteString(m_sMVSConfig, m_sSystemID, v); }
BOOL CSetupIcf::LocalLUAlias(const char* v) { return WriteString(m_sMVSConfig, m_sLocalLUAlias, v); }
BOOL CSetupIcf::PartnerLUAlias(const char* v) { return WriteString(m_sMVSConfig, m_sPartnerLUAlias, v); }

BOOL CSetupIcf::InstallManager(int v) { return WriteFlag(m_sInstall, m_sTDWManager, v); }
BOOL CSetupIcf::InstallServer(int v) { return WriteFlag(m_sInstall, m_sTDWServer, v); }
BOOL CSetupIcf::InstallAdmin(int v) { return WriteFlag(m_sInstall, m_sTDWServerAdmin, v); }
BOOL CSetupIcf::InstallSiren(int v) { return WriteFlag(m_sInstall, m_sSiren, v); }
BOOL CSetupIcf::InstallHSM(int v) { return WriteFlag(m_sInstall, m_sDataMigration, v); }
BOOL CSetupIcf::InstallKVX(int) { return 0; }
BOOL CSetupIcf::OverwriteDB(int v) { return WriteFlag(m_sInstall, m_sOverwriteDB, v); }
BOOL CSetupIcf::OverwriteJobQueue(int v) { return WriteFlag(m_sInstall, m_sOverwriteJobQueue, v); }
BOOL CSetupIcf::SQLDB(int v) { return WriteFlag(m_sDatabaseOption, m_sSQL, v); }
BOOL CSetupIcf::UninstallTidewell(int v) { return WriteFlag(m_sUninstall, m_sTDWServer, v); }
BOOL CSetupIcf::UninstallSiren(int v) { return WriteFlag(m_sUninstall, m_sSiren, v); }

// A NULL value is stored as an empty text, because passing NULL on would delete the key. An empty
// text also differs from a missing key when read: the text getters then return it and not their
// default.
BOOL CSetupIcf::WriteString(const char* lpszSection, const char* lpszKey, const char* lpszValue) {
  if (lpszSection == NULL || lpszKey == NULL) return FALSE;  // NULL would delete a section or key
  return WritePrivateProfileStringA(lpszSection, lpszKey, lpszValue != NULL ? lpszValue : "", m_sFileName);
}

BOOL CSetupIcf::WriteInt(const char* lpszSection, const char* lpszKey, int nValue) {
  // Room enough for the longest 32-bit number, "-2147483648", which takes 11 characters and the
  // NUL.
  char text[16];
  snprintf(text, sizeof text, "%d", nValue);
  return WriteString(lpszSection, lpszKey, text);
}

// Returns the number of characters copied, without the NUL. A 0 can mean a refused call, a missing
// key or an empty value, and a refused call leaves the buffer as it was, so callers should not
// read it without a text of their own in it.
DWORD CSetupIcf::GetString(const char* lpszSection, const char* lpszKey, char* lpszBuffer, DWORD nSize) {
  if (!m_bExists || lpszBuffer == NULL || nSize == 0 || lpszSection == NULL || lpszKey == NULL) return 0;
  return GetPrivateProfileStringA(lpszSection, lpszKey, "", lpszBuffer, nSize, m_sFileName);
}

// TRUE says only that the file exists and the arguments are usable: a missing key also gives TRUE,
// with 0 as the value. On FALSE the caller's number is not touched.
BOOL CSetupIcf::GetInt(const char* lpszSection, const char* lpszKey, int* pnValue) {
  if (!m_bExists || pnValue == NULL || lpszSection == NULL || lpszKey == NULL) return FALSE;
  int value = 0;
  // The local stands in for the member flags the named getters pass, so this read changes no
  // stored answer.
  ReadFlag(lpszSection, lpszKey, 0, value);
  *pnValue = value;
  return TRUE;
}

// Points into a static string, so the result needs no freeing and does not depend on any CSetupIcf
// object.
const char* CSetupIcf::DefaultTidewellPath() { return m_sDefaultTidewellPath; }
const char* CSetupIcf::DefaultSirenPath() { return m_sDefaultSirenPath; }
const char* CSetupIcf::DefaultAgent95Path() { return m_sDefaultAgent95Path; }
const char* CSetupIcf::DefaultAgentNTPath() { return m_sDefaultAgentNTPath; }
const char* CSetupIcf::DefaultICFFileName() { return m_sDefaultFilename; }
