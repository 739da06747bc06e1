#pragma once
// The user account the product's services run under: created or checked on
// the domain's controller (or this computer), put into Administrators and
// Backup Operators with the engines' rights, and stored through utilbox.
#include "instkit/instkit_api.h"

class INSTKIT_API CSystemAccount {
 public:
  CSystemAccount(const char* lpszServer, const char* lpszDomain, const char* lpszName, const char* lpszPassword);
  CSystemAccount(const CSystemAccount& other);
  CSystemAccount& operator=(const CSystemAccount& other);
  ~CSystemAccount();

  BOOL Create() const { return Create(m_pszController, m_sServer, m_sDomain, m_sName, m_sPassword); }
  BOOL AssignGroups() const { return AssignGroups(m_pszController, m_sServer, m_sDomain, m_sName, m_sPassword); }
  BOOL Exists() const { return Exists(m_pszController, m_sName); }
  BOOL ValidPassword() const { return ValidPassword(m_pszController, m_sServer, m_sDomain, m_sName, m_sPassword); }
  BOOL Delete() const { return Delete(m_pszController, m_sName); }
  BOOL Register() const { return Register(m_sServer, m_sDomain, m_sName, m_sPassword); }

  const char* Server() const { return m_sServer; }
  const char* Domain() const { return m_sDomain; }
  const char* Name() const { return m_sName; }
  const wchar_t* Controller() const { return m_pszController; }
  BOOL IsLocal() const { return m_bLocal; }

  // controller: the domain controller's name, NULL for this computer.
  static BOOL Create(const wchar_t* lpszController, const char* lpszServer, const char* lpszDomain,
                     const char* lpszName, const char* lpszPassword);
  static BOOL AssignGroups(const wchar_t* lpszController, const char* lpszServer, const char* lpszDomain,
                           const char* lpszName, const char* lpszPassword);
  static BOOL Exists(const wchar_t* lpszController, const char* lpszName);
  static BOOL ValidPassword(const wchar_t* lpszController, const char* lpszServer, const char* lpszDomain,
                            const char* lpszName, const char* lpszPassword);
  static BOOL Delete(const wchar_t* lpszController, const char* lpszName);
  static BOOL Register(const char* lpszServer, const char* lpszDomain, const char* lpszName, const char* lpszPassword);

 protected:
  static BOOL AddMemberToGroup(DWORD dwAliasRid, const wchar_t* lpszController, PSID pSid);
  static BOOL GetGroupName(DWORD dwAliasRid, const wchar_t* lpszController, char* lpszName, DWORD dwNameSize,
                           char* lpszDomain, DWORD dwDomainSize);
  static BOOL AddTidewellUserPrivileges(const wchar_t* lpszController);
  static BOOL AddPrivilege(void* hAccount, const char* lpszSystem, const char* lpszPrivilege);

 private:
  void CopyController(const wchar_t* lpszController);
  void FreeController();

  CString m_sServer;
  CString m_sDomain;
  CString m_sName;
  CString m_sPassword;
  // From NetGetDCName, or a copy in a block of the same allocator, so every
  // object frees its own with NetApiBufferFree.
  wchar_t* m_pszController;
  BOOL m_bLocal;
};
