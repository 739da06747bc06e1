/*
 * Holds the state of one setup run in a single object that can be built from the setup host's
 * fixed-layout record. Callers read it through inline getters and change the selectable part
 * through setters of the same names, told apart by their argument. Components and databases are
 * kept as two separate bit masks, and the yes/no questions about them are answered from those bits
 * at each call. Facts about what is already installed have getters but no public setters.
 */
#pragma once
// The setup's settings: what the setup host asked for, what is installed, what
// the media offer, the answer file, HOST.INI and the user's selection.
#include "instkit/instkit_api.h"

#include <stddef.h>

// The record the setup host fills and passes by address; read, never written.
struct tagSETUP_INFO {
  // Character arrays need no alignment, so each one starts where the last ends: 0x100 + 261 =
  // 0x205 for szTraceFile.
  char szProductName[256];
  char szProfile[261];
  char szTraceFile[261];
  char szSourcePath[261];
  char szBatchFile[261];
  char szMIFFile[261];
  char szProgramGroupName[256];
  // With 263 bytes the array ends at 0x719 + 263 = 0x820, a multiple of four, so lProductType
  // follows with no hidden padding.
  char szLogFile[263];
  LONG lProductType;
  BOOL bIgnoreErrors;
  BOOL bTrace;
  BOOL bBatchOperation;
  BOOL bMIF;
  BOOL bConfigurationOnly;
};
// The record is shared by address with the setup host, so both sides must agree on every offset. A
// changed array size, field order or packing stops the build here instead of shifting the later
// fields at run time.
static_assert(offsetof(tagSETUP_INFO, szProfile) == 0x100, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, szTraceFile) == 0x205, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, szSourcePath) == 0x30A, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, szBatchFile) == 0x40F, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, szMIFFile) == 0x514, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, szProgramGroupName) == 0x619, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, szLogFile) == 0x719, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, lProductType) == 0x820, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, bIgnoreErrors) == 0x824, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, bTrace) == 0x828, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, bBatchOperation) == 0x82C, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, bMIF) == 0x830, "setup record layout");
static_assert(offsetof(tagSETUP_INFO, bConfigurationOnly) == 0x834, "setup record layout");
// The six four-byte fields from 0x820 (2080) add 24 bytes, which gives 2104.
static_assert(sizeof(tagSETUP_INFO) == 2104, "setup record layout");

// Removes trailing backslashes (not the second byte of a double-byte
// character); the new length.
INSTKIT_API int TrimTailBackSlash(CString& sText);
// Trims, then appends one backslash to a text that is not empty; the new length.
INSTKIT_API int AppendBackSlash(CString& sText);

class INSTKIT_API CSettings {
 public:
  // Each component is one bit of m_dwComponents, so a new one needs an unused power of two.
  static const unsigned long INSTALL_MANAGER = 0x01;
  static const unsigned long INSTALL_SERVER = 0x02;
  static const unsigned long INSTALL_ADMIN = 0x04;
  static const unsigned long INSTALL_SIREN = 0x08;
  static const unsigned long INSTALL_HSM = 0x10;
  static const unsigned long INSTALL_KVX = 0x20;
  // Covers manager, server and admin together: 0x01 | 0x02 | 0x04 = 0x07.
  static const unsigned long UNINSTALL_TIDEWELL = 0x07;
  // The same bit as INSTALL_SIREN, so the mask alone can't tell installing from uninstalling;
  // Uninstall() reports that separately.
  static const unsigned long UNINSTALL_SIREN = 0x08;
  // Database bits reuse the values of component bits (0x01 is also INSTALL_MANAGER), so they must
  // be tested only against m_dwDatabases.
  static const unsigned long INSTALL_SQL = 0x01;
  static const unsigned long INSTALL_RAIMA = 0x02;
  static const unsigned long UNINSTALL_SQL = 0x01;

  CSettings();
  CSettings(const tagSETUP_INFO* pSetupInfo, int nUninstall);
  CSettings(const CSettings& other);
  // Assigning from a non-const object picks this overload, from a const object the next one, so a
  // change in how settings are assigned has to hold for both.
  CSettings& operator=(CSettings& other);
  CSettings& operator=(const CSettings& other);
  ~CSettings();

  void Initialize();

  int Uninstall() const { return m_bUninstall; }
  // The text getters return a pointer into the member's own buffer. It is good only until that
  // member is changed or the object is destroyed, so copy the text to keep it longer.
  const char* Profile() const { return m_sProfile; }
  const char* TraceFile() const { return m_sTraceFile; }
  const char* SourcePath() const { return m_sSourcePath; }
  const char* BatchFile() const { return m_sBatchFile; }
  const char* MIFFile() const { return m_sMIFFile; }
  int MIF() const { return m_bMIF; }
  int BatchOperation() const { return m_bBatchOperation; }
  int IgnoreErrors() const { return m_bIgnoreErrors; }
  int Trace() const { return m_bTrace; }
  const char* LogFile() const { return m_sLogFile; }
  int RemoteSetup() const { return m_bRemoteSetup; }
  const char* RemoteHostServer() const { return m_sRemoteHostServer; }
  int CustomSetup() const { return m_bCustomSetup; }
  int Aborted() const { return m_bAborted; }
  const char* ProgramGroupName() const { return m_sProgramGroupName; }
  int ConfigurationOnly() const { return m_bConfigurationOnly; }
  int Reboot() const { return m_bReboot; }
  const char* ProductName() const { return m_sProductName; }
  const char* ProductShortName() const { return m_sProductShortName; }
  const char* Product() const { return m_sProduct; }
  const char* ComponentCode() const { return m_sComponentCode; }
  int IsUpgrade() const { return m_bIsUpgrade; }
  const char* RegisteredUser() const { return m_sRegisteredUser; }
  const char* RegisteredCompany() const { return m_sRegisteredCompany; }
  int TidewellExists() const { return m_bTidewellExists; }
  int SirenExists() const { return m_bSirenExists; }
  int NewSirenExists() const { return m_bNewSirenExists; }
  int GermscanExists() const { return m_bGermscanExists; }
  int ClientAgentExists() const { return m_bClientAgentExists; }
  // The Current paths are kept apart from TidewellPath(), SirenPath() and ClientAgentPath(), so
  // choosing a new folder through a setter need not lose the old one.
  const char* CurrentTidewellPath() const { return m_sCurrentTidewellPath; }
  const char* CurrentSirenPath() const { return m_sCurrentSirenPath; }
  const char* CurrentClientAgentPath() const { return m_sCurrentClientAgentPath; }
  const char* TidewellPath() const { return m_sTidewellPath; }
  const char* SirenPath() const { return m_sSirenPath; }
  const char* ClientAgentPath() const { return m_sClientAgentPath; }
  const char* SystemAccountServer() const { return m_sSystemAccountServer; }
  const char* SystemAccountDomain() const { return m_sSystemAccountDomain; }
  const char* SystemAccountName() const { return m_sSystemAccountName; }
  const char* SystemAccountPassword() const { return m_sSystemAccountPassword; }
  int HSMAvailable() const { return m_bHSMAvailable; }
  int KVXFWAvailable() const { return m_bKVXFWAvailable; }
  const char* KVXFWSetupFileName() const { return m_sKVXFWSetupFileName; }
  const char* LaunchSetupProductName() const { return m_sLaunchSetupProductName; }
  const char* LaunchSetupFileName() const { return m_sLaunchSetupFileName; }
  int ReplaceSiren() const { return m_bReplaceSiren; }
  long ProductType() const { return m_lProductType; }
  int ProductSubType() const { return m_nProductSubType; }
  int OverwriteDB() const { return m_bOverwriteDB; }
  int DBExists() const { return m_bDBExists; }
  int DeleteQueue() const { return m_bDeleteQueue; }
  int QueueExists() const { return m_bQueueExists; }
  int AutoStartServices() const { return m_bAutoStartServices; }

  // An argument makes the call a setter: Reboot() reads the flag, while Reboot(0) stores a value.
  void RegisteredUser(const char* lpszValue);
  void RegisteredCompany(const char* lpszValue);
  void SystemAccountServer(const char* lpszValue);
  void SystemAccountDomain(const char* lpszValue);
  void SystemAccountName(const char* lpszValue);
  void SystemAccountPassword(const char* lpszValue);
  void TidewellPath(const char* lpszValue);
  void SirenPath(const char* lpszValue);
  void ClientAgentPath(const char* lpszValue);
  void OverwriteDB(int nValue);
  void ReplaceSiren(int nValue);
  void DeleteQueue(int nValue);
  void AutoStartServices(int nValue);
  void Reboot(int nValue);
  void ProductType(long lValue);
  void ProductSubType(int nValue);
  void CustomSetup(int nValue);

  // Derived from the custom flag, so the two answers can't disagree; there is no separate express
  // flag to set.
  int ExpressSetup() const { return !m_bCustomSetup; }
  // Only raises the flag; it stops nothing by itself, so running steps have to ask Aborted().
  void Abort() { m_bAborted = TRUE; }
  // True when at least one of the three parts is selected, unlike UninstallTidewell(), which needs
  // all three bits. With the mask 0x02 this gives 1 and UninstallTidewell() gives 0.
  int InstallTidewell() const { return InstallManager() || InstallServer() || InstallAdmin(); }
  int NewTidewellInstall() const;
  int NewSirenInstall() const;
  DWORD DiskSpaceNeeded() const;

  int InstallManager() const { return HasComponent(INSTALL_MANAGER); }
  int InstallServer() const { return HasComponent(INSTALL_SERVER); }
  int InstallAdmin() const { return HasComponent(INSTALL_ADMIN); }
  int InstallSiren() const { return HasComponent(INSTALL_SIREN); }
  int InstallHSM() const { return HasComponent(INSTALL_HSM); }
  int InstallKVX() const { return HasComponent(INSTALL_KVX); }
  int UninstallTidewell() const { return HasComponent(UNINSTALL_TIDEWELL); }
  // Gives the same answer as InstallSiren(), because both test bit 0x08 of the same mask.
  int UninstallSiren() const { return HasComponent(UNINSTALL_SIREN); }
  // SQL and RAIMA have separate bits, so the mask itself doesn't stop both from being selected.
  int InstallSQL() const { return HasDatabase(INSTALL_SQL); }
  int InstallRAIMA() const { return HasDatabase(INSTALL_RAIMA); }
  int UninstallSQL() const { return HasDatabase(UNINSTALL_SQL); }

  void InstallManager(int nOn);
  void InstallServer(int nOn);
  void InstallAdmin(int nOn);
  void InstallSiren(int nOn);
  void InstallHSM(int nOn);
  void InstallKVX(int nOn);
  void UninstallTidewell(int nOn);
  void UninstallSiren(int nOn);
  void InstallSQL(int nOn);
  void InstallRAIMA(int nOn);
  void UninstallSQL(int nOn);

  // The raw bits, for callers that need the whole selection at once: 0x13 means manager, server
  // and HSM.
  DWORD ComponentMask() const { return m_dwComponents; }
  DWORD DatabaseMask() const { return m_dwDatabases; }

 private:
  void Construct();
  // The copy constructor and assignments are written by hand, so a field added to this class is
  // copied only if that code handles it.
  void CopyFrom(const CSettings& other);
  // Setting a bit that is already set changes nothing, so repeated calls do no harm.
  void AddComponent(DWORD dwBits) { m_dwComponents |= dwBits; }
  // Clears every bit given and leaves the others: removing 0x07 from 0x17 leaves 0x10, so HSM
  // stays selected.
  void RemoveComponent(DWORD dwBits) { m_dwComponents &= ~dwBits; }
  void AddDatabase(DWORD dwBits) { m_dwDatabases |= dwBits; }
  void RemoveDatabase(DWORD dwBits) { m_dwDatabases &= ~dwBits; }
  // Needs all the given bits, not just one: 0x05 & 0x07 is 0x05, which differs from 0x07, so the
  // answer is 0. Asking for no bits (0) gives 1 for every mask.
  int HasComponent(DWORD dwBits) const { return (m_dwComponents & dwBits) == dwBits; }
  int HasDatabase(DWORD dwBits) const { return (m_dwDatabases & dwBits) == dwBits; }
  // Static, so it sees no other setting and works only on the string passed in.
  static void SetPath(CString& sPath, const char* lpszValue);
  void DefaultPath(CString& sPath, const char* lpszDefault);

  // The CString members start empty by themselves, but the BOOL, LONG, int and DWORD members have
  // no value until a constructor gives them one.
  BOOL m_bUninstall;
  CString m_sProfile;
  CString m_sTraceFile;
  CString m_sSourcePath;
  CString m_sBatchFile;
  CString m_sMIFFile;
  BOOL m_bMIF;
  BOOL m_bBatchOperation;
  BOOL m_bIgnoreErrors;
  BOOL m_bTrace;
  CString m_sLogFile;
  BOOL m_bRemoteSetup;
  CString m_sRemoteHostServer;
  BOOL m_bCustomSetup;
  BOOL m_bAborted;
  CString m_sProgramGroupName;
  BOOL m_bConfigurationOnly;
  BOOL m_bReboot;
  CString m_sProductName;
  CString m_sProductShortName;
  CString m_sProduct;
  CString m_sComponentCode;
  BOOL m_bIsUpgrade;
  CString m_sRegisteredUser;
  CString m_sRegisteredCompany;
  BOOL m_bTidewellExists;
  BOOL m_bSirenExists;
  BOOL m_bNewSirenExists;
  BOOL m_bGermscanExists;
  BOOL m_bClientAgentExists;
  CString m_sCurrentTidewellPath;
  CString m_sCurrentSirenPath;
  CString m_sCurrentClientAgentPath;
  CString m_sTidewellPath;
  CString m_sSirenPath;
  CString m_sClientAgentPath;
  CString m_sSystemAccountServer;
  CString m_sSystemAccountDomain;
  CString m_sSystemAccountName;
  CString m_sSystemAccountPassword;
  // Shared by the install and uninstall questions; its bits are the INSTALL_ and
  // UNINSTALL_TIDEWELL or UNINSTALL_SIREN constants.
  DWORD m_dwComponents;
  BOOL m_bHSMAvailable;
  BOOL m_bKVXFWAvailable;
  CString m_sKVXFWSetupFileName;
  CString m_sLaunchSetupProductName;
  CString m_sLaunchSetupFileName;
  BOOL m_bReplaceSiren;
  LONG m_lProductType;
  int m_nProductSubType;
  // Has its own numbering, so never mix these bits with those of m_dwComponents.
  DWORD m_dwDatabases;
  BOOL m_bOverwriteDB;
  BOOL m_bDBExists;
  BOOL m_bDeleteQueue;
  BOOL m_bQueueExists;
  BOOL m_bAutoStartServices;
};
