#pragma once
// Who runs the setup, and the exception the library throws and catches inside itself.
#include "instkit/instkit_api.h"

class INSTKIT_API CCurrentUser {
 public:
  CCurrentUser();
  CCurrentUser(const CCurrentUser& other);
  CCurrentUser& operator=(const CCurrentUser& other);
  ~CCurrentUser();

  const char* GetUser() const { return m_sUser; }
  const char* GetDomain() const { return m_sDomain; }

  static BOOL GetUser(char* lpszBuffer, DWORD* pnSize);
  static BOOL GetDomain(char* lpszBuffer, DWORD* pnSize);
  // TRUE when the user is a member of this computer's Administrators group,
  // decided by an access check.
  static BOOL IsAdministrator();

 private:
  CString m_sDomain;
  CString m_sUser;
};

class INSTKIT_API CSetupException : public CException {
  DECLARE_DYNAMIC(CSetupException)
 public:
  CSetupException(int nCode = 0, DWORD dwError = 0, const char* lpszText = "");
  virtual ~CSetupException();

  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = NULL);

  int GetCode() const { return m_nCode; }
  DWORD GetError() const { return m_dwError; }
  const char* GetText() const { return m_sText; }

 private:
  int m_nCode;
  CString m_sText;
  DWORD m_dwError;
};

// Throws a new CSetupException; the catcher deletes it.
INSTKIT_API void __stdcall AfxThrowSetupException(int nCode, DWORD dwError, const char* lpszText);
