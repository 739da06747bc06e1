#pragma once
// The setup engine: one object per export call runs one installation,
// registration or removal sequence and is destroyed again.
#include <afxwin.h>
#include <afxtempl.h>

#include "product.h"
#include "regkey/DynamicLibrary.h"

using beaconet::tagProductStruct;

// One shared file: its version result and where it comes from.
class CFileVersionEntry : public CObject {
 public:
  CFileVersionEntry(int versionResult, const CString& sourcePath)
      : m_versionResult(versionResult), m_sourcePath(sourcePath) {}
  int m_versionResult;
  CString m_sourcePath;
};

// A product registered under InstalledComponents with a stop library.
class CComponentInfo : public CObject {
 public:
  CComponentInfo() : m_stopResult(-1), m_startResult(-1) {}
  CComponentInfo(const CString& displayName, const CString& stopDllPath)
      : m_displayName(displayName), m_stopDllPath(stopDllPath), m_stopResult(-1), m_startResult(-1) {}
  CComponentInfo(const CComponentInfo& other) : CObject() { *this = other; }
  CComponentInfo& operator=(const CComponentInfo& other) {
    m_displayName = other.m_displayName;
    m_stopDllPath = other.m_stopDllPath;
    m_stopResult = other.m_stopResult;
    m_startResult = other.m_startResult;
    return *this;
  }
  bool operator==(const CComponentInfo& other) const {
    return m_displayName == other.m_displayName && m_stopDllPath == other.m_stopDllPath &&
           m_stopResult == other.m_stopResult && m_startResult == other.m_startResult;
  }
  CString m_displayName;
  CString m_stopDllPath;
  int m_stopResult;
  int m_startResult;
};

typedef CMap<CString, const CString&, CFileVersionEntry*, CFileVersionEntry*> CFileVersionMap;
typedef CMap<DWORD, DWORD, CComponentInfo, const CComponentInfo&> CComponentMap;

// Results of CompareFileVersions.
enum {
  kVersionSourceMissing = -2,
  kVersionNoDestinationInfo = -1,
  kVersionNoDestination = 0,
  kVersionSourceHigher = 1,
  kVersionSourceLower = 2,
  kVersionSame = 3,
};

// One library loaded by name for one step and its procedures. A look-up
// without a module reports no error, so the load's own error is kept: the
// log then names why the library is missing (126), not 0 or 127.
class CBoundLibrary {
 public:
  explicit CBoundLibrary(LPCSTR fileName, DWORD loadFlags = 0) : m_library(loadFlags) {
    m_loadError = m_library.Load(fileName) ? 0 : m_library.LastError();
  }
  template <typename Fn>
  Fn Procedure(LPCSTR name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(m_library.GetProcAddress(name)));
  }
  // Why the latest procedure is missing: the load's error, else the look-up's.
  DWORD Error() const {
    if (m_loadError != 0) return m_loadError;
    return m_library.LastError() != 0 ? m_library.LastError() : (DWORD)ERROR_PROC_NOT_FOUND;
  }

 private:
  CDynamicLibrary m_library;
  DWORD m_loadError;
};

class CDiscoverySetup : public CObject {
 public:
  CDiscoverySetup();
  virtual ~CDiscoverySetup();

  // Folders and the setup INI file.
  DWORD SetDirectories(int sourceMode, LPCSTR source, int destinationMode, LPCSTR destination);
  BOOL CheckIniFile();
  DWORD ReadIniList(LPCSTR section, LPCSTR key, CStringList& names);
  // A list of files of one folder: names that would leave it are logged and skipped.
  DWORD ReadIniFileNames(LPCSTR section, LPCSTR key, CStringList& names);
  static bool IsBareFileName(const CString& name);

  // Installation state and the two installation sequences.
  int QueryImplementation(CString& imagePath, CString* homePath = NULL);
  int CheckVersions();
  void FreshInstall();
  void UpgradeInstall();

  // Shared files.
  int CompareFileVersions(const CString& source, const CString& destination);
  BOOL CopySharedFiles();
  DWORD ReplaceOnReboot(const CString& source, const CString& destination);
  static DWORD ClearReadOnly(LPCSTR path);

  // Services and the log.
  void StopDiscovery();
  void SignalDiscoveryShutdown();
  DWORD StopNamedService(LPCSTR serviceName, LPCSTR displayName);
  DWORD StartNamedService(LPCSTR serviceName, LPCSTR displayName);
  DWORD CreateDiscoverySvc();
  DWORD StartDiscoverySvc();
  DWORD DeleteDiscoverySvc();
  BOOL IsServiceActive(LPCSTR serviceName);
  // The discovery service runs the program of this installer's home folder.
  BOOL IsOwnDiscoveryService();
  // Starts discovery again when the former release's clean-up stopped it.
  void RestartStoppedDiscovery();
  void LogEvent(LPCSTR message, WORD type);
  void LogFormat(WORD type, LPCSTR format, ...);

  // Other products' components.
  void LoadComponents();
  int AskToStopComponents();
  int StopComponents();
  int StartComponents();
  void SetStopDialogWindow(HWND window) { m_stopDialogWindow = window; }
  CComponentMap& Components() { return m_components; }

  // Registration, descriptors and uninstall.
  DWORD RegisterImplementation();
  void RegisterEventLogSource(LPCSTR imagePath);
  DWORD CountProducts();
  DWORD UpdateRegistration();
  DWORD WriteRemoveNames();
  DWORD RegisterProductDescriptor(const tagProductStruct* descriptor);
  void RemoveProductDescriptor(DWORD productCode);
  void RemoveOldProductDescriptor(DWORD productCode);
  int CheckOldRegistration();
  DWORD RegisterInstalledComponent(LPCSTR stopDllPath);
  void DeleteComponentKey();
  void RemoveInstalledComponent();
  void Uninstall();
  DWORD ReleaseUser(class CRegistryKey& implementation);
  DWORD DeleteRemoveNames(const CString& folder);
  DWORD DeleteRegistryKeys();
  static DWORD DeleteKeyTree(HKEY parent, const CString& path);
  void DeleteEventLogSource();

  BOOL IsWindowsNT() const { return m_version.dwPlatformId == VER_PLATFORM_WIN32_NT; }
  BOOL IsWindows9x() const { return m_version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS; }

  // The caller's facts.
  void SetProduct(DWORD code, BYTE subType, DWORD version);
  void SetProductCode(DWORD code);
  void SetNoNewUser(int noNewUser) { m_noNewUser = noNewUser; }
  void SetDescriptorAlreadySet(BOOL set) { m_descriptorAlreadySet = set; }
  void SetInteractive(HWND owner, int* quiet) {
    m_interactive = TRUE;
    m_ownerWindow = owner;
    m_quiet = quiet;
  }
  void ReadFileLists();

  DWORD m_lastResult;
  CString m_moduleFolder;

 private:
  void ClearFileMap();
  void KeepServiceResult(DWORD deleteResult);
  void AddFile(const CString& destination, const CString& source);
  void ShowRestartNotice();

  CString m_implementationKey;
  CString m_implementationListKey;
  CString m_discoveryTableKey;
  CString m_productsKey;
  CString m_installedComponentsKey;
  CString m_windowsFolder;
  HWND m_ownerWindow;
  CStringList m_fileList;
  CStringList m_fileListIf;
  CFileVersionMap m_files;
  CComponentMap m_components;
  int* m_quiet;
  OSVERSIONINFOA m_version;
  CString m_sourceFolder;
  CString m_destinationFolder;
  DWORD m_usersCounter;
  CString m_iniPath;
  BOOL m_iniPresent;
  DWORD m_productCode;
  BYTE m_subType;
  CString m_productCodeText;
  DWORD m_productVersion;
  int m_noNewUser;
  BOOL m_descriptorAlreadySet;
  BOOL m_interactive;
  HWND m_stopDialogWindow;
  BOOL m_discoveryStoppedForFormer;
};

// Deletes the duplicate of a product catalogue library in the product's home
// folder when the system folder has its own copy; 0 to 5, never fatal.
DWORD RemoveDuplicateProductDll(LPCSTR fileName);
// One line of the installer's text log on the first fixed drive.
void WriteLogFile(LPCSTR text, DWORD code);
char FirstFixedDrive();
