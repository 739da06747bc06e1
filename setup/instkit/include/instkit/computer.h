#pragma once
// Facts of one computer, and the folder and file helpers every setup repeats.
#include "instkit/instkit_api.h"

class INSTKIT_API CComputer {
 public:
  CComputer(const char* lpszComputer = NULL);
  CComputer(const CComputer& other);
  CComputer& operator=(const CComputer& other);
  ~CComputer();

  const char* Name() const { return m_sName; }
  const char* Domain() const { return m_sDomain; }
  BOOL PrimaryDomainController() const { return m_bPrimaryDomainController; }
  BOOL BackupDomainController() const { return m_bBackupDomainController; }
  BOOL DomainController() const { return m_bPrimaryDomainController || m_bBackupDomainController; }
  BOOL Server() const { return m_bServer; }
  BOOL IsLocal() const { return m_bLocal; }
  DWORD NTVersion() const { return m_dwNTVersion; }

  static BOOL GetComputerNameA(char* lpszBuffer, DWORD* pnSize);
  static BOOL GetDomain(char* lpszBuffer, DWORD* pnLength, const char* lpszComputer);
  static BOOL IsPrimaryDomainController(const char* lpszComputer);
  static BOOL IsBackupDomainController(const char* lpszComputer);
  static BOOL IsLocalMachine(const char* lpszComputer);
  static DWORD GetNTVersion(const char* lpszComputer);
  static BOOL IsNT4xOrLater(const char* lpszComputer);
  static BOOL IsServer(const char* lpszComputer);
  static BOOL IsWindows95(const char* lpszComputer);
  static char FindFirstHardDrive();
  static DWORD DriveFreeSpaceBytes(const char* lpszPath);
  static UINT GetDriveTypeA(const char* lpszPath);
  static BOOL DirectoryExists(const char* lpszFolder);
  static BOOL CreateDirectoryA(const char* lpszPath, int nUnused = 0);
  static BOOL ChangeDirectory(const char* lpszFolder);
  static BOOL RemoveDirectoryA(const char* lpszFolder);
  static BOOL DeleteTree(const char* lpszFolder);
  static BOOL DeleteFiles(const char* lpszFolder, const char* lpszPattern);
  static BOOL PathExists(const char* lpszPath);
  static BOOL PathEmpty(const char* lpszFolder, const char* lpszPattern = NULL);

  // Fills a combo box with the domains that the server trusts; 0, or 13 when
  // the list cannot be allocated. Not for two threads at once.
  int DisplayTrustedDomains(const wchar_t* lpszServer, HWND hComboBox);

  // The product's home folder published as the hidden share "Tidewell$" with
  // the product's fixed rights; the account, when given, gets full control.
  static BOOL CreateTidewellHomeShare(const char* lpszPath, const char* lpszSystem, const char* lpszAccount);
  // NetShareDel's result: 0 when the share was removed.
  static DWORD DeleteTidewellHomeShare();

 private:
  CString m_sName;
  CString m_sDomain;
  BOOL m_bPrimaryDomainController;
  BOOL m_bBackupDomainController;
  BOOL m_bServer;
  BOOL m_bLocal;
  DWORD m_dwNTVersion;
};
