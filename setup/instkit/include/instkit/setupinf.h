/*
 * Answers questions about the setup media from one INF file: which optional parts are available,
 * and which product, setup program and licence text belong to it. The readers are not const,
 * because the object has a member for their results.
 */
#pragma once
// The setup media description TDWSETUP.INF beside the setup program.
#include "instkit/instkit_api.h"

class INSTKIT_API CSetupInf {
 public:
  // Also makes the setup program's folder the process's current folder.
  CSetupInf();
  CSetupInf(const CSetupInf& other);
  CSetupInf& operator=(const CSetupInf& other);
  ~CSetupInf();

  BOOL Exists() const { return m_bExists; }
  const char* GetFileName() const { return m_sFileName; }

  int IsHSMAvailable();
  int IsKVXFWAvailable();
  const char* GetKVXFWSetupFileName();
  const char* GetSetupProductName();
  const char* GetSetupFileName();
  int GetProductSubType();
  const char* GetLicenseTextFileName();

  static const CString m_sTDWSETUP_INF;
  static const CString m_sComponents, m_sDataMigration, m_sKVXFrameWork, m_sKVXFrameWorkSetupFileName;
  static const CString m_sProductInfo, m_sProductName, m_sSetupFileName;
  static const CString m_sQMLicenseInfo, m_sProdSubType, m_sLicenseTextFile;

 private:
  BOOL FindFile();
  const char* ReadText(const CString& section, const CString& key, DWORD room, CString& member);

  CString m_sFileName;
  int m_nHSMAvailable;
  int m_nKVXFWAvailable;
  // Not to be confused with the static m_sKVXFrameWorkSetupFileName, which all objects share.
  CString m_sKVXFWSetupFileName;
  CString m_sSetupProductName;
  // The static text m_sSetupFileName already has the plain name, hence the ending Value.
  CString m_sSetupFileNameValue;
  BOOL m_bExists;
  CString m_sLicenseTextFileName;
};
