#pragma once
// Installation plug-ins: a library that installs one component, bound at run
// time through six exports of a fixed interface.
#include "instkit/instkit_api.h"

class INSTKIT_API CInstallationObject {
 public:
  CInstallationObject() {}
  CInstallationObject(const CInstallationObject&) {}
  CInstallationObject& operator=(const CInstallationObject&) { return *this; }

  virtual DWORD Install(void* pParameter) = 0;
  virtual DWORD UnInstall() = 0;
  virtual DWORD IsInstalled(int* pnInstalled) = 0;
  virtual DWORD IsInstalledVersionNewer(int* pnNewer) = 0;
  virtual DWORD GetDebugErrorString(DWORD dwError, char* lpszText, DWORD dwSize) = 0;
  virtual DWORD GetInstallPath(char* lpszPath, DWORD dwSize) = 0;
};

class INSTKIT_API CInstallationDll : public CInstallationObject {
 public:
  typedef DWORD(WINAPI* InstallProc)(void*);
  typedef DWORD(WINAPI* UnInstallProc)();
  typedef DWORD(WINAPI* IsInstalledProc)(int*);
  typedef DWORD(WINAPI* IsInstalledVersionNewerProc)(int*);
  typedef DWORD(WINAPI* GetDebugErrorStringProc)(DWORD, char*, DWORD);
  typedef DWORD(WINAPI* GetInstallPathProc)(char*, DWORD);

  CInstallationDll();
  // A copy holds a reference of its own to the same library, so each copy
  // may unload without pulling the library from under the others.
  CInstallationDll(const CInstallationDll& other);
  CInstallationDll& operator=(const CInstallationDll& other);
  ~CInstallationDll();

  DWORD Load(const char* lpszPath);
  DWORD Unload();

  virtual DWORD Install(void* pParameter);
  virtual DWORD UnInstall();
  virtual DWORD IsInstalled(int* pnInstalled);
  virtual DWORD IsInstalledVersionNewer(int* pnNewer);
  virtual DWORD GetDebugErrorString(DWORD dwError, char* lpszText, DWORD dwSize);
  virtual DWORD GetInstallPath(char* lpszPath, DWORD dwSize);

 protected:
  void InitNull();
  void ClearEntries();

 private:
  void CopyFrom(const CInstallationDll& other);

  HMODULE m_hModule;
  InstallProc m_pfnInstall;
  UnInstallProc m_pfnUnInstall;
  IsInstalledProc m_pfnIsInstalled;
  IsInstalledVersionNewerProc m_pfnIsInstalledVersionNewer;
  GetDebugErrorStringProc m_pfnGetDebugErrorString;
  GetInstallPathProc m_pfnGetInstallPath;
};
