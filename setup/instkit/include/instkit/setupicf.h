/*
 * Reads and writes the answers of an unattended setup as texts and whole numbers, each found by a
 * section and a key. Named methods cover the known answers, and the general ones below them take
 * any section and key. Each object works on one file and has a fixed buffer or an int for every
 * named answer, which is why the named readers are not const. The section, key and default texts
 * are static and shared by all objects.
 */
#pragma once
// The answer file of an unattended setup (TIDEWELL.ICF).
#include "instkit/instkit_api.h"

class INSTKIT_API CSetupIcf {
 public:
  // With its default argument this is also the default constructor, and a plain text converts to a
  // CSetupIcf without a cast.
  CSetupIcf(const char* lpszFileName = NULL);
  CSetupIcf(const CSetupIcf& other);
  CSetupIcf& operator=(const CSetupIcf& other);
  ~CSetupIcf();

  // Returns the stored flag without looking at the disk, so a file created or deleted by other
  // code goes unnoticed here.
  BOOL Exists() const { return m_bExists; }
  // The absolute path of the answer file every read and write of this object uses.
  const char* GetFileName() const { return m_sFileName; }

  const char* FullName();
  const char* CompanyName();
  const char* TidewellPath();
  const char* SirenPath();
  const char* ClientAgentPath();
  const char* SystemAccountDomain();
  const char* SystemAccountUser();
  const char* SystemAccountPassword();
  const char* SiteName();
  const char* SystemID();
  const char* LocalLUAlias();
  const char* PartnerLUAlias();

  int InstallManager();
  int InstallServer();
  int InstallAdmin();
  int InstallSiren();
  int InstallHSM();
  int InstallKVX();
  int OverwriteDB();
  int OverwriteJobQueue();
  int SQLDB();
  int UninstallTidewell();
  int UninstallSiren();

  // The argument alone turns a read into a write: InstallManager() asks for the answer, while
  // InstallManager(0) writes one.
  BOOL FullName(const char* lpszValue);
  BOOL CompanyName(const char* lpszValue);
  BOOL TidewellPath(const char* lpszValue);
  BOOL SirenPath(const char* lpszValue);
  // Has no reader of the same name; ClientAgentPath() is the only named reader for an agent path.
  BOOL AgentPath(const char* lpszValue);
  BOOL ClientAgentPath(const char* lpszValue);
  BOOL SystemAccountDomain(const char* lpszValue);
  BOOL SystemAccountUser(const char* lpszValue);
  BOOL SystemAccountPassword(const char* lpszValue);
  BOOL SiteName(const char* lpszValue);
  BOOL SystemID(const char* lpszValue);
  BOOL LocalLUAlias(const char* lpszValue);
  BOOL PartnerLUAlias(const char* lpszValue);

  BOOL InstallManager(int nValue);
  BOOL InstallServer(int nValue);
  BOOL InstallAdmin(int nValue);
  BOOL InstallSiren(int nValue);
  BOOL InstallHSM(int nValue);
  BOOL InstallKVX(int nValue);
  BOOL OverwriteDB(int nValue);
  BOOL OverwriteJobQueue(int nValue);
  BOOL SQLDB(int nValue);
  BOOL UninstallTidewell(int nValue);
  BOOL UninstallSiren(int nValue);

  BOOL WriteString(const char* lpszSection, const char* lpszKey, const char* lpszValue);
  BOOL WriteInt(const char* lpszSection, const char* lpszKey, int nValue);
  // Reads into buffer (nSize bytes, at least 1); the count of characters read,
  // 0 when the file was not found (the buffer is then left alone).
  DWORD GetString(const char* lpszSection, const char* lpszKey, char* lpszBuffer, DWORD nSize);
  // The number comes back through the pointer and success through the result, so a stored 0 can be
  // told from a failed read.
  BOOL GetInt(const char* lpszSection, const char* lpszKey, int* pnValue);

  static const char* DefaultTidewellPath();
  static const char* DefaultSirenPath();
  static const char* DefaultAgent95Path();
  static const char* DefaultAgentNTPath();
  static const char* DefaultICFFileName();

  static const CString m_sDefaultFilename;
  static const CString m_sUserInfo, m_sFullName, m_sCompanyName;
  // One letter separates these shared texts from the answers: m_sTidewellPath is static, while
  // m_szTidewellPath is a buffer in each object.
  static const CString m_sInstallPath, m_sTidewellPath, m_sSirenPath, m_sAgentPath;
  static const CString m_sDefaultTidewellPath, m_sDefaultSirenPath, m_sDefaultAgent95Path, m_sDefaultAgentNTPath;
  static const CString m_sSystemAccount, m_sDefaultDomainName, m_sDefaultUserName, m_sDefaultPassword;
  static const CString m_sInstall, m_sTDWManager, m_sTDWServer, m_sTDWServerAdmin, m_sSiren, m_sDataMigration,
      m_sOverwriteDB, m_sOverwriteJobQueue;
  static const CString m_sDatabaseOption, m_sSQL;
  static const CString m_sUninstall;
  static const CString m_sMVSConfig, m_sSiteName, m_sSystemID, m_sLocalLUAlias, m_sPartnerLUAlias;

 private:
  BOOL FindFile();
  // The size must be that of the buffer passed with it, since the members differ: 256, 260 or 48
  // bytes.
  const char* ReadText(const CString& section, const CString& key, const char* def, char* buffer, DWORD size);
  int ReadFlag(const CString& section, const CString& key, int def, int& flag);
  BOOL WriteFlag(const CString& section, const CString& key, int value);
  void CopyFrom(const CSetupIcf& other);

  CString m_sFileName;
  BOOL m_bExists;
  // The texts lie inside the object, so each copy has its own buffers and a pointer into one is
  // dead once its object is gone.
  char m_szFullName[256];
  char m_szCompanyName[256];
  char m_szTidewellPath[260];
  char m_szSirenPath[260];
  char m_szClientAgentPath[260];
  // Room for 47 bytes and the closing zero; a double-byte character takes two of them.
  char m_szSystemAccountDomain[48];
  char m_szSystemAccountUser[48];
  char m_szSystemAccountPassword[48];
  int m_nInstallManager;
  int m_nInstallServer;
  int m_nInstallAdmin;
  int m_nInstallSiren;
  int m_nInstallHSM;
  int m_nInstallKVX;
  int m_nOverwriteDB;
  int m_nOverwriteJobQueue;
  int m_nSQLDB;
  int m_nUninstallTidewell;
  int m_nUninstallSiren;
  char m_szSiteName[48];
  char m_szSystemID[48];
  char m_szLocalLUAlias[48];
  char m_szPartnerLUAlias[48];
};
