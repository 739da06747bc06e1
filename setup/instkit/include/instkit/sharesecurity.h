#pragma once
// Security descriptors of network shares: an access-control list built and
// changed entry by entry, kept by the system as a private object descriptor.
#include "instkit/instkit_api.h"

#include <lm.h>

INSTKIT_API BOOL EnablePrivilege(const char* lpszPrivilege, BOOL bEnable);
INSTKIT_API BOOL EnableSecurityPrivilege(BOOL bEnable);

class INSTKIT_API CSecurityObject {
 public:
  // A DACL of one entry for the World: every right, or none with bNoAccess.
  CSecurityObject(BOOL bNoAccess = FALSE);

  // Applies the held descriptor to the object; loads the object's into it.
  virtual BOOL WriteSecurity() = 0;
  virtual BOOL ReadSecurity() = 0;
  virtual ~CSecurityObject();

  BOOL AddSidAce(PSID pSid, DWORD dwAccessMask, BOOL bAllow);
  BOOL AddWorldAce(DWORD dwAccessMask, BOOL bAllow);
  BOOL AddAliasAce(DWORD dwAliasRid, DWORD dwAccessMask, BOOL bAllow);
  BOOL AddAccountAce(const char* lpszSystem, const char* lpszAccount, DWORD dwAccessMask, BOOL bAllow);
  BOOL RemoveAccountAce(const char* lpszAccount, const char* lpszSystem);
  // The first entry of the SID; ERROR_PRIVILEGE_NOT_HELD when there is none.
  BOOL RemoveSidAce(PSID pSid);
  // The SID comes from LocalAlloc (free it with LocalFree), the domain too.
  BOOL LookupAccount(const char* lpszSystem, const char* lpszAccount, PSID* ppSid, char** ppszDomain);
  BOOL SetFromSelfRelative(PSECURITY_DESCRIPTOR pSelfRelative);

  DWORD LastError() const { return m_dwLastError; }
  PSECURITY_DESCRIPTOR GetSecurityDescriptor() const { return m_pSecurityDescriptor; }
  PACL GetDacl() const { return m_pDacl; }

 protected:
  void FreeBlocks();
  BOOL Fail();

  PSECURITY_DESCRIPTOR m_pSecurityDescriptor;
  PACL m_pDacl;
  PACL m_pSacl;
  PSID m_pOwner;
  PSID m_pGroup;
  DWORD m_dwLastError;

 private:
  CSecurityObject(const CSecurityObject&);
  CSecurityObject& operator=(const CSecurityObject&);
  BOOL ReplaceDacl(PACL pNewDacl);
};

class INSTKIT_API CPrivateSecurityObject : public CSecurityObject {
 public:
  CPrivateSecurityObject(BOOL bNoAccess = FALSE);
  virtual ~CPrivateSecurityObject();

  virtual BOOL WritePrivateSecurity();
  virtual BOOL ReadPrivateSecurity();

  // The mask with its generic rights mapped through the file-rights mapping.
  DWORD MapRights(DWORD dwMask) const;
  PSECURITY_DESCRIPTOR GetPrivateSecurityDescriptor() const { return m_pPrivateDescriptor; }

 protected:
  HANDLE m_hToken;
  PSECURITY_DESCRIPTOR m_pPrivateDescriptor;
  GENERIC_MAPPING m_mapping;
  CPrivateSecurityObject* m_pThis;
};

class INSTKIT_API CShareSecurity : public CPrivateSecurityObject {
 public:
  CShareSecurity();
  virtual ~CShareSecurity();

  virtual BOOL WriteSecurity();
  virtual BOOL ReadSecurity();

  // server is used only with bUseServer; NULL is this computer.
  BOOL CreateShare(const wchar_t* lpszName, const wchar_t* lpszPath, const wchar_t* lpszRemark,
                   const wchar_t* lpszServer, BOOL bUseServer);
  BOOL ApplyToShare(const wchar_t* lpszServer, BOOL bUseServer);

 private:
  SHARE_INFO_502 m_info;
  wchar_t m_szName[NNLEN + 1];
  wchar_t m_szRemark[MAXCOMMENTSZ + 1];
  wchar_t m_szPath[MAX_PATH];
};
