/*
 * Describes one service by its name, display name, binary, type and group, and hands work on it to
 * static functions that take a service name. The short inline members add only the stored name, so
 * code that has just a name can call the static forms without an object. Installing and changing
 * also take a folder, a start type and an account with each call, because the object has no fields
 * for them.
 */
#pragma once
// One Windows service of the product: install, reconfigure, start, stop and
// remove it through the local service control manager.
#include "instkit/instkit_api.h"

class INSTKIT_API CService {
 public:
  enum ServiceType { JobEngine = 0, TapeEngine = 1, DatabaseEngine = 2, MessageEngine = 3, SirenNotificationServer = 4 };

  CService(ServiceType type);
  CService(const char* lpszName, const char* lpszBinary, const char* lpszDisplayName, DWORD dwType,
           const char* lpszGroup);
  CService(const CService& other);
  CService& operator=(const CService& other);
  ~CService();

  const char* Name() const { return m_sName; }

  BOOL InstallService(const char* lpszFolder, DWORD dwStartType, const char* lpszAccount, const char* lpszPassword);
  BOOL ChangeService(const char* lpszFolder, DWORD dwStartType, const char* lpszAccount, const char* lpszPassword);
  BOOL IsStarted() const { return IsStarted(m_sName); }
  BOOL Exists() const { return ServiceExists(m_sName); }
  // The Windows headers define StartService as a macro, which becomes StartServiceA in an ANSI
  // build, so there both spellings reach this method.
  BOOL StartServiceA(BOOL bWait) const { return StartServiceA(m_sName, bWait); }
  BOOL StopService(BOOL bWait, BOOL bStopDependents) const { return StopService(m_sName, bWait, bStopDependents); }
  BOOL RemoveService() const { return RemoveService(m_sName); }

  static BOOL InstallService(const char* lpszName, const char* lpszDisplayName, const char* lpszBinaryPath,
                             DWORD dwType, DWORD dwStartType, const char* lpszGroup, const char* lpszDependencies,
                             const char* lpszAccount, const char* lpszPassword);
  static BOOL ChangeService(const char* lpszName, const char* lpszDisplayName, const char* lpszBinaryPath,
                            DWORD dwType, DWORD dwStartType, const char* lpszGroup, const char* lpszDependencies,
                            const char* lpszAccount, const char* lpszPassword);
  static BOOL IsStarted(const char* lpszName);
  static BOOL ServiceExists(const char* lpszName);
  static BOOL StartServiceA(const char* lpszName, BOOL bWait);
  static BOOL StopService(const char* lpszName, BOOL bWait, BOOL bStopDependents);
  static BOOL RemoveService(const char* lpszName);
  static BOOL StartDependentServices(const char* lpszName, BOOL bWait);

  // These texts are built at run time when the module loads, so static initialisers in other
  // source files of the same module can't count on them being ready.
  static const CString m_sServicesKey;
  static const CString m_sDependOnService;

 private:
  void Construct(const char* lpszName, const char* lpszBinary, const char* lpszDisplayName, DWORD dwType,
                 const char* lpszGroup);
  CString BinaryPath(const char* lpszFolder) const;

  static BOOL StopDependentServices(const char* lpszName, BOOL bWait);
  // Differs from the public static form only in its first parameter, so a literal NULL in that
  // place makes the call ambiguous.
  static BOOL StartServiceA(SC_HANDLE hService, BOOL bWait);
  static BOOL StopService(SC_HANDLE hService, const char* lpszName, BOOL bWait, BOOL bStopDependents);

  CString m_sName;
  CString m_sDisplayName;
  CString m_sBinary;
  DWORD m_dwType;
  CString m_sGroup;
};
