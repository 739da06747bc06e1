/*
 * Reads, writes and removes the product's installation data in the Windows registry. An object
 * gets its access mode and its computer at construction and keeps one open key; Read, Write and
 * Delete handle the installation as a whole. Many getters and setters come in two forms: the
 * static one gets everything as arguments, the instance one takes it from the object's key, caches
 * or settings. The registry root paths are static, so all objects and static helpers share them.
 * Product descriptors travel as one packed record of fixed size.
 */
#pragma once
// The product's registry layer: read-mode objects cache one computer's values;
// write-mode objects write or remove a whole installation from CSettings.
#include "instkit/instkit_api.h"
#include "instkit/settings.h"

#pragma pack(push, 1)
// The field order and widths are a fixed binary layout, so a field can't be added, widened or
// moved without breaking records that already exist.
struct tagProductStruct {
  DWORD ProductCode;
  DWORD BehaviorMask;
  WORD VersionNumber;
  WORD BuildNumber;
  BYTE SubType;
  // Fills the bytes after SubType so that UserLevel starts at 4+4+2+2+1+3 = 16.
  BYTE Reserved1[3];
  DWORD UserLevel;
  char InfoText[9];
  // Starts at offset 20+9 = 29, which is no multiple of 4. Read it through the struct, not through
  // a plain DWORD pointer to it.
  DWORD DescriptorCrc;
  BYTE Reserved2[16];
};
#pragma pack(pop)
// The packed fields add up to 4+4+2+2+1+3+4+9+4+16 = 49. With default alignment three bytes would
// slip in before DescriptorCrc and the size would be 52, so the build stops here if the packing is
// lost.
static_assert(sizeof(tagProductStruct) == 49, "product descriptor layout");

class INSTKIT_API CMorrRegistry {
 public:
  // The settings come in by value and the object holds a CSettings of its own, so fill them in
  // before constructing.
  CMorrRegistry(CSettings settings, int nWrite, char* lpszComputer);
  // Both arguments have defaults, so this is also the default constructor; as it isn't explicit, a
  // plain int converts to a registry object without a cast.
  CMorrRegistry(int nRead = 1, const char* lpszComputer = NULL);
  // Copying is written out because the object owns a raw key handle: a member-by-member copy would
  // leave two objects releasing the same key.
  CMorrRegistry(const CMorrRegistry& other);
  CMorrRegistry& operator=(const CMorrRegistry& other);
  ~CMorrRegistry();

  BOOL Read();
  BOOL Write();
  BOOL Delete();

  DWORD AccessMode() const { return m_dwAccess; }
  // FALSE for an object of another computer whose registry could not be
  // reached: it then reads nothing, never this computer's values.
  BOOL HasKey() const { return m_hKey != NULL; }
  // The reference points into this object, so it must not be used after the object is gone.
  const CSettings& Settings() const { return m_settings; }

  // Instance getters: the static twin through the object's key; a failed read
  // returns the cached value.
  const char* GetRegisteredOrganization();
  const char* GetRegisteredOwner();
  const char* GetTidewellHomeDir();
  const char* GetTidewellDBDir();
  const char* GetTidewellLogDir();
  const char* GetTidewellTempDir();
  const char* GetSirenHomeDir();
  const char* GetClientAgentHomeDir();
  // Returned by value, so the caller's record stays as it is when the object reads again or is
  // destroyed.
  tagProductStruct GetTidewellProductInfo();
  DWORD GetTidewellUserLevel();
  DWORD GetTidewellProductCode();
  WORD GetTidewellVersionNumber();
  WORD GetTidewellBuildNumber();
  // The descriptor holds SubType as a BYTE but this returns char. Where char is signed, a subtype
  // of 0x80 arrives as -128, so cast to BYTE before comparing.
  char GetTidewellSubType();
  DWORD GetProductCode(const char* lpszName);
  WORD GetVersionNumber(const char* lpszName);
  WORD GetBuildNumber(const char* lpszName);
  char GetSubType(const char* lpszName);
  DWORD GetSirenBuildNumber();
  BOOL IsProductInstalled(const char* lpszName);
  BOOL IsTidewellServerInstalled();
  BOOL IsTidewellManagerInstalled();
  BOOL IsTidewellAdminInstalled();

  // Static readers; hive NULL is this computer's HKEY_LOCAL_MACHINE.
  static BOOL GetRegisteredOwner(char* lpszOut, DWORD* pnSize, HKEY hHive = NULL);
  static BOOL GetRegisteredOrganization(char* lpszOut, DWORD* pnSize, HKEY hHive = NULL);
  static BOOL GetTidewellHomeDir(char* lpszOut, DWORD* pnSize, HKEY hHive = NULL);
  static BOOL GetTidewellDBDir(char* lpszOut, DWORD* pnSize, HKEY hHive = NULL);
  static BOOL GetTidewellLogDir(char* lpszOut, DWORD* pnSize, HKEY hHive = NULL);
  static BOOL GetTidewellTempDir(char* lpszOut, DWORD* pnSize, HKEY hHive = NULL);
  static BOOL GetSirenHomeDir(char* lpszOut, DWORD* pnSize, HKEY hHive = NULL);
  static BOOL GetSirenBuildNumber(WORD* pwOut, HKEY hHive = NULL);
  static BOOL GetAgentHomeDir(char* lpszOut, DWORD* pnSize, HKEY hHive = NULL);
  static BOOL GetTidewellProductInfo(tagProductStruct* pOut, HKEY hHive = NULL);
  static BOOL GetProductInfo(const char* lpszName, tagProductStruct* pOut, HKEY hHive = NULL);
  static BOOL IsProductInstalled(const char* lpszName, HKEY hHive = NULL);
  // The hive has no default in these three because a call without arguments would then be
  // ambiguous with the instance form of the same name. Pass NULL explicitly for this computer.
  static BOOL IsTidewellServerInstalled(HKEY hHive);
  static BOOL IsTidewellManagerInstalled(HKEY hHive);
  static BOOL IsTidewellAdminInstalled(HKEY hHive);
  static BOOL GermscanExists(HKEY hHive);

  // Generic key helpers below the maker key and the product key.
  static BOOL AddMorrowinKey(CString sKey);
  static BOOL AddTidewellKey(CString sKey);
  static void DeleteMorrowinKey(CString sKey);
  static void DeleteTidewellKey(CString sKey);
  static BOOL SetMorrowinKeyValue(CString sKey, CString sValue, DWORD dwType, const BYTE* pData, DWORD dwSize);
  static BOOL SetTidewellKeyValue(CString sKey, CString sValue, DWORD dwType, const BYTE* pData, DWORD dwSize);
  static BOOL QueryMorrowinKeyValue(CString sKey, CString sValue, DWORD* pdwType, BYTE* pData, DWORD* pdwSize,
                                    HKEY hHive = NULL);
  static BOOL QueryTidewellKeyValue(CString sKey, CString sValue, DWORD* pdwType, BYTE* pData, DWORD* pdwSize,
                                    HKEY hHive = NULL);
  // On Windows NT RegDeleteKey refuses a key that still has subkeys, so a branch has to be emptied
  // from the leaves up before its top key can go.
  static BOOL DeleteSubKeys(HKEY hHive, const char* lpszPath);

  static const char* OldMorrowinKey();
  static const char* OldTidewellKey();
  static const char* OldTidewellBaseKey();
  static const char* OldProductsKey();
  static const char* OldAgentKey();

  // --- Base key entries and the environment --------------------------------
  // Static writers go to this computer's HKEY_LOCAL_MACHINE; instance twins
  // take their value from the settings and refuse unless the object may write.
  static BOOL SetTidewellHomeDir(const char* lpszFolder);
  static BOOL SetTidewellDBDir(const char* lpszFolder);
  static BOOL SetTidewellLogDir(const char* lpszFolder);
  static BOOL SetTidewellTempDir(const char* lpszFolder);
  static BOOL SetTidewellUser(const char* lpszUser);
  static BOOL SetTidewellCompany(const char* lpszCompany);
  static BOOL SetTidewellManager(int nInstalled);
  static BOOL SetTidewellServer(int nInstalled);
  static BOOL SetTidewellAdmin(int nInstalled);
  static BOOL SetTidewellDatabase(int nRaima);
  static BOOL SetBackupDaemonBufferSize(DWORD dwValue);
  static BOOL SetDatabasePruning(DWORD dwValue);
  static BOOL SetDelayPruning(DWORD dwValue);
  static BOOL SetPruningDays(DWORD dwValue);
  static BOOL SetPruningTime(DWORD dwValue);
  static BOOL SetTidewellSNMPPath(const char* lpszLibrary);
  // Has the name of a Win32 function but writes to the registry, where the Win32 one changes only
  // the calling process. Inside this class an unqualified call finds this member, so the API needs
  // a leading "::".
  static BOOL SetEnvironmentVariableA(const char* lpszName, const char* lpszValue);
  static BOOL DeleteEnvironmentVariable(const char* lpszName);
  BOOL SetTidewellHomeDir();
  BOOL SetTidewellDBDir();
  BOOL SetTidewellLogDir();
  BOOL SetTidewellTempDir();
  BOOL SetTidewellUser();
  BOOL SetTidewellCompany();
  BOOL SetTidewellManager();
  BOOL SetTidewellServer();
  BOOL SetTidewellAdmin();
  BOOL SetTidewellEnvironmentVariables();
  BOOL SetTidewellDatabase();

  // --- System registrations ------------------------------------------------
  static BOOL CreateUninstallKey(const char* lpszEntry, const char* lpszDisplayName, const char* lpszCommand);
  static void DeleteUninstallKey(const char* lpszEntry);
  BOOL CreateTidewellUninstallKey();
  void DeleteTidewellUninstallKey();
  // Explorer goes from a handler entry to a CLSID and from there to the library. Setting and
  // deleting have to cover the same keys, or Explorer keeps looking for a library that has been
  // removed.
  static BOOL SetTidewellShellExtension(const char* lpszFolder);
  static void DeleteTidewellShellExtension(const char* lpszFolder);
  BOOL SetTidewellShellExtension();
  BOOL DeleteTidewellShellExtension();
  // Event Viewer takes the wording of a source's events from its message file, so the file must
  // stay at the registered path for as long as the events are to be readable.
  static BOOL SetEventLogApplication(const char* lpszSource, const char* lpszMessageFile, DWORD dwTypes);
  // The SNMP service lists its extension agents by registry key, and the Pathname value below that
  // key names the library to load. Both have to be there for the agent to start.
  static BOOL SetSNMPRegistry(const char* lpszAgentKey);
  static BOOL DeleteSNMPRegistry(const char* lpszAgentKey);
  BOOL CreateTidewellSNMPKey();
  BOOL DeleteTidewellSNMPKey();
  // Windows counts the installations that use a shared file, so each increment at setup needs one
  // decrement at removal; a file whose count is still above zero belongs to another program too.
  static BOOL IncrementSharedDLLCount(const char* lpszPath, int nKeep);
  static DWORD DecrementSharedDLLCount(const char* lpszPath);

  // --- Product descriptors, installed-products entry, Siren ----------------
  static BOOL RegisterProduct(const char* lpszName, const tagProductStruct* pRecord);
  static void UnregisterProduct(const char* lpszName);
  BOOL SetQMITProduct();
  void DeleteQMITProductBranch();
  static BOOL SetSirenCurrentBuild(const char* lpszText);
  static BOOL SetSirenCurrentBuildNumber(const char* lpszText);
  static BOOL SetSirenInstallDate(DWORD dwSeconds);
  static BOOL SetSirenRegisteredOwner(const char* lpszText);
  static BOOL SetSirenRegisteredOrganization(const char* lpszText);
  static BOOL SetSirenHomeDir(const char* lpszFolder);
  static BOOL SetSirenLogDir(const char* lpszFolder);
  static BOOL SetSirenControlDir(const char* lpszFolder);
  static BOOL SetSirenEventLogDir(const char* lpszFolder);
  static BOOL SetSirenCompany(const char* lpszText);
  static BOOL SetSirenLocation(const char* lpszText);
  // Fills lpszOut (128 bytes) with the build text of the Siren version
  // library in lpszFolder; "" when it cannot be asked.
  static void QuerySirenBuildNumber(const char* lpszFolder, char* lpszOut);
  BOOL SetSirenCurrentBuild();
  BOOL SetSirenCurrentBuildNumber();
  BOOL SetSirenInstallDate();
  BOOL SetSirenRegisteredOwner();
  BOOL SetSirenRegisteredOrganization();
  BOOL SetSirenHomeDir();
  BOOL SetSirenLogDir();
  BOOL SetSirenControlDir();
  BOOL SetSirenEventLogDir();
  BOOL SetSirenCompany();
  BOOL SetSirenLocation();
  BOOL SetSirenEventLog();
  void DeleteSirenBranch();

  // --- Agents, former maker's keys, branch removal -------------------------
  static BOOL SetAgentHomeDir(const char* lpszFolder);
  BOOL SetClientAgentHomeDir();
  static BOOL GetDBAgentHomeDir(CString sAgentPath, char* lpszOut, DWORD* pnSize, int nNewKey, HKEY hHive = NULL);
  static BOOL ExistOther_DBAgents(CString sAgentPath, int nNewKey, CString& sFolder);
  static void DeleteAgentSubKeys(CString sAgentPath, int nNewKey);
  static void UpdateRPCImagePath(CString sImagePath);
  void CreateOldProdDscrpt();
  void DeleteOldProdDscrpt();
  static void DeleteOldTidewellKey(CString sKey);
  static void DeleteMorrowinBranch(int nAll);
  static void DeleteTidewellBranch(int nAll);
  void DeleteTidewellBaseBranch();
  static void DeleteSwiftRemedyBranch();
  void DeleteTidewellUserBranches();
  void DeleteMorrowinUserBranches(int nAll);

  static const CString m_sTidewellShellExtension, m_sTidewellShellExtensionCLSID, m_sTidewellShellExtensionCLSIDKey,
      m_sTidewellShellExtensionInProcServerKey, m_sDrivePropertySheetHandler, m_sDriveMenuHandler, m_sDirMenuHandler,
      m_sAllMenuHandler, m_sTidewellScriptExtension, m_sTidewellScriptFile, m_sTidewellScriptDefaultIcon,
      m_sTidewellScriptFileShellExtension, m_sTidewellScriptIconHandler, m_sTidewellScriptPropertySheetHandler,
      m_sTidewellScriptMenuHandler, m_sTidewellScriptPropertySheetHandlerCLSID, m_sTidewellScriptMenuHandlerCLSID;

  // Registry roots, read from utilbox at every construction.
  static CString m_sMorrowinKey;
  static CString m_sTidewellKey;
  static CString m_sTidewellBaseKey;
  static CString m_sProductsKey;
  static CString m_sAgentKey;

  static const CString m_sMicrosoftKey, m_sProfileListKey, m_sSoftwareKey, m_sEnvironmentKey, m_sEventLogKey,
      m_sSNMPExtensionAgentsKey, m_sSharedDLLKey, m_sUninstallKey, m_sShellExtApprovedKey, m_sGermscanKey,
      m_sSirenKey, m_sOldMorrowinKey, m_sOldTidewellKey, m_sOldTidewellBaseKey, m_sOldProductsKey, m_sOldAgentKey;
  static const CString m_sMorrowin, m_sTidewell, m_sSIREN, m_sProducts, m_sOldProducts, m_sSwiftRemedy,
      m_sTidewellUninstallKey, m_sPathSubKey, m_sComponentsSubKey, m_sUserSubKey, m_sDatabaseSubKey, m_sSNMPSubKey,
      m_sDomainSubKey;
  static const CString m_sHome, m_sDatabase, m_sLog, m_sTemp, m_sControl, m_sEventLog, m_sManager, m_sServer,
      m_sAdmin, m_sRegisteredName, m_sRegisteredOrg, m_sRegisteredOwner, m_sRegisteredOrganization,
      m_sRegisteredCompany, m_sRegisteredLocation, m_sDatabaseType, m_sDaemonSize, m_sPruningFlag, m_sDelayFlag,
      m_sPruningDays, m_sPruningTime, m_sPathname, m_sPath, m_sProductTidewell, m_sCurrentBuild,
      m_sCurrentBuildNumber, m_sInstallDate, m_sEventMessageFile, m_sTypesSupported, m_sSiren, m_sDisplayName,
      m_sUninstallString, m_sProfileImagePath, m_sThreadingModel;

 protected:
  void Construct(const char* lpszComputer);
  static BOOL IsTidewellComponentInstalled(const char* lpszValue, HKEY hHive);

 private:
  // Compares with the whole mask because KEY_READ (0x20019) and KEY_WRITE (0x20006) share the bit
  // 0x20000. A plain non-zero test would let a read-only object write.
  BOOL MayWrite() const { return (m_dwAccess & KEY_WRITE) == KEY_WRITE; }
  // The parameter's type picks the static overload of a getter, such as GetTidewellHomeDir(char*,
  // DWORD*, HKEY). Default arguments don't apply through a function pointer, so the hive must be
  // passed explicitly.
  BOOL ReadText(BOOL (*reader)(char*, DWORD*, HKEY), CString& cache);
  void CopyFrom(const CMorrRegistry& other);
  void ReleaseKey();

  DWORD m_dwAccess;
  CString m_sOrganizationCache;
  CString m_sOwnerCache;
  CString m_sHomeDir;
  CString m_sDBDir;
  CString m_sLogDir;
  CString m_sTempDir;
  CString m_sSirenHomeDir;
  CString m_sClientAgentHomeDir;
  DWORD m_dwUserLevel;
  DWORD m_dwProductCode;
  WORD m_wVersion;
  WORD m_wBuild;
  // The named values have one slot each, whatever product name is asked for, and nothing records
  // which name a value came from. Check IsProductInstalled before relying on a value that may be a
  // fallback.
  DWORD m_dwNamedProductCode;
  WORD m_wNamedVersion;
  WORD m_wNamedBuild;
  WORD m_wSirenBuild;
  CSettings m_settings;
  // Check for NULL before passing this to a static reader. They take NULL as this computer's
  // HKEY_LOCAL_MACHINE, so an unreachable remote computer would otherwise be answered with local
  // values.
  HKEY m_hKey;
  tagProductStruct m_product;
  BYTE m_bySubType;
  BYTE m_byNamedSubType;
  CString m_sComputer;
};
