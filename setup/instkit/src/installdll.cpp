/*
 * Binds six functions exported by an installation DLL and forwards calls to them. Load resolves
 * the whole set or reports an error, and the forwarding methods answer kNotBound while their
 * address is null. The module handle and the six addresses belong together: the addresses are
 * valid only while the module stays mapped. Each copy therefore takes its own reference to the
 * module, which Unload or the destructor gives back.
 */
#include "instkit/installdll.h"

namespace {
// Forwarders otherwise pass on the DLL's own result, so a DLL that returns 0xFFFFFFFF itself
// cannot be told from a missing binding.
const DWORD kNotBound = 0xFFFFFFFF;
}

CInstallationDll::CInstallationDll() { InitNull(); }

CInstallationDll::CInstallationDll(const CInstallationDll& other) : CInstallationObject(other) {
  // CopyFrom may return without setting a member, so the handle and addresses need their null
  // values first.
  InitNull();
  CopyFrom(other);
}

CInstallationDll& CInstallationDll::operator=(const CInstallationDll& other) {
  // On self-assignment, Unload would clear the very handle that CopyFrom is about to read.
  if (this != &other) {
    Unload();
    CopyFrom(other);
  }
  return *this;
}

CInstallationDll::~CInstallationDll() { Unload(); }

void CInstallationDll::InitNull() {
  m_hModule = NULL;
  ClearEntries();
}

void CInstallationDll::ClearEntries() {
  m_pfnInstall = NULL;
  m_pfnUnInstall = NULL;
  m_pfnIsInstalled = NULL;
  m_pfnIsInstalledVersionNewer = NULL;
  m_pfnGetDebugErrorString = NULL;
  m_pfnGetInstallPath = NULL;
}

void CInstallationDll::CopyFrom(const CInstallationDll& other) {
  if (other.m_hModule == NULL) return;
  // Loading the same file again only counts one more reference to the module
  // already mapped, so the addresses stay valid for this copy.
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(other.m_hModule, path, sizeof path);
  // A result equal to the buffer size means the path was cut, and a cut path could name another
  // file.
  if (length == 0 || length >= sizeof path) return;
  HMODULE module = LoadLibraryA(path);
  // The copied addresses point into the other object's module, so a different handle makes them
  // useless here; the new reference is dropped and this object stays unbound.
  if (module != other.m_hModule) {
    if (module != NULL) FreeLibrary(module);
    return;
  }
  m_hModule = module;
  m_pfnInstall = other.m_pfnInstall;
  m_pfnUnInstall = other.m_pfnUnInstall;
  m_pfnIsInstalled = other.m_pfnIsInstalled;
  m_pfnIsInstalledVersionNewer = other.m_pfnIsInstalledVersionNewer;
  m_pfnGetDebugErrorString = other.m_pfnGetDebugErrorString;
  m_pfnGetInstallPath = other.m_pfnGetInstallPath;
}

DWORD CInstallationDll::Load(const char* lpszPath) {
  HMODULE module = LoadLibraryA(lpszPath);
  // This early return leaves an earlier binding whole, addresses included.
  if (module == NULL) return GetLastError();
  InstallProc install = reinterpret_cast<InstallProc>(GetProcAddress(module, "Install"));
  UnInstallProc uninstall = NULL;
  IsInstalledProc isInstalled = NULL;
  IsInstalledVersionNewerProc isNewer = NULL;
  GetDebugErrorStringProc errorString = NULL;
  GetInstallPathProc installPath = NULL;
  // Each lookup runs only if the one before succeeded, so a null installPath means that some
  // export is missing, and the last error is that of the first one missing.
  if (install != NULL) uninstall = reinterpret_cast<UnInstallProc>(GetProcAddress(module, "UnInstall"));
  if (uninstall != NULL) isInstalled = reinterpret_cast<IsInstalledProc>(GetProcAddress(module, "IsInstalled"));
  if (isInstalled != NULL)
    isNewer = reinterpret_cast<IsInstalledVersionNewerProc>(GetProcAddress(module, "IsInstalledVersionNewer"));
  if (isNewer != NULL)
    errorString = reinterpret_cast<GetDebugErrorStringProc>(GetProcAddress(module, "GetDebugErrorString"));
  if (errorString != NULL)
    installPath = reinterpret_cast<GetInstallPathProc>(GetProcAddress(module, "GetInstallPath"));
  if (installPath == NULL) {
    // Read before FreeLibrary, which may change the last error.
    DWORD error = GetLastError();
    FreeLibrary(module);
    // A library loaded earlier by this object stays; only this attempt's
    // addresses are dropped.
    ClearEntries();
    return error;
  }
  m_hModule = module;
  m_pfnInstall = install;
  m_pfnUnInstall = uninstall;
  m_pfnIsInstalled = isInstalled;
  m_pfnIsInstalledVersionNewer = isNewer;
  m_pfnGetDebugErrorString = errorString;
  m_pfnGetInstallPath = installPath;
  return 0;
}

DWORD CInstallationDll::Unload() {
  if (m_hModule != NULL) FreeLibrary(m_hModule);
  // Clearing the handle keeps a second Unload, or the destructor after it, from releasing the
  // reference twice.
  InitNull();
  return 0;
}

DWORD CInstallationDll::Install(void* pParameter) {
  return m_pfnInstall != NULL ? m_pfnInstall(pParameter) : kNotBound;
}

DWORD CInstallationDll::UnInstall() { return m_pfnUnInstall != NULL ? m_pfnUnInstall() : kNotBound; }

DWORD CInstallationDll::IsInstalled(int* pnInstalled) {
  return m_pfnIsInstalled != NULL ? m_pfnIsInstalled(pnInstalled) : kNotBound;
}

DWORD CInstallationDll::IsInstalledVersionNewer(int* pnNewer) {
  return m_pfnIsInstalledVersionNewer != NULL ? m_pfnIsInstalledVersionNewer(pnNewer) : kNotBound;
}

DWORD CInstallationDll::GetDebugErrorString(DWORD dwError, char* lpszText, DWORD dwSize) {
  return m_pfnGetDebugErrorString != NULL ? m_pfnGetDebugErrorString(dwError, lpszText, dwSize) : kNotBound;
}

DWORD CInstallationDll::GetInstallPath(char* lpszPath, DWORD dwSize) {
  return m_pfnGetInstallPath != NULL ? m_pfnGetInstallPath(lpszPath, dwSize) : kNotBound;
}
