// Current user and the setup exception.
#include "instkit/currentuser.h"

#include <stdio.h>
#include <string.h>

#include "security.h"
#include "text.h"

// Gives the class the run-time type information by which MFC's CATCH macros recognize it.
IMPLEMENT_DYNAMIC(CSetupException, CException)

CSetupException::CSetupException(int nCode, DWORD dwError, const char* lpszText)
    : m_nCode(nCode), m_sText(lpszText != NULL ? lpszText : ""), m_dwError(dwError) {}

CSetupException::~CSetupException() {}

BOOL CSetupException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT) {
  if (lpszError == NULL || nMaxError == 0) return TRUE;
  // Code 2 adds the system error in hexadecimal: the text "Copy" with error 5 becomes "Copy -
  // [0x5]". Other codes show the text alone.
  if (m_nCode == 2)
    snprintf(lpszError, nMaxError, "%s - [0x%lx]", (const char*)m_sText, (unsigned long)m_dwError);
  else
    instkit::CopyText(lpszError, nMaxError, m_sText);
  return TRUE;
}

void __stdcall AfxThrowSetupException(int nCode, DWORD dwError, const char* lpszText) {
  // Thrown as a pointer to the heap, as MFC does, so whoever catches it must delete it, which the
  // CATCH macros do themselves.
  throw new CSetupException(nCode, dwError, lpszText);
}

// ---------------------------------------------------------------------------
CCurrentUser::CCurrentUser() {
  char text[48];
  DWORD size = sizeof text;
  if (GetUser(text, &size)) m_sUser = text;
  // GetUser has overwritten size with the length of the name, so it is set again. A name that does
  // not fit in 48 bytes leaves its member empty.
  size = sizeof text;
  if (GetDomain(text, &size)) m_sDomain = text;
}

CCurrentUser::CCurrentUser(const CCurrentUser& other) : m_sDomain(other.m_sDomain), m_sUser(other.m_sUser) {}

CCurrentUser& CCurrentUser::operator=(const CCurrentUser& other) {
  m_sDomain = other.m_sDomain;
  m_sUser = other.m_sUser;
  return *this;
}

CCurrentUser::~CCurrentUser() {}

BOOL CCurrentUser::GetUser(char* lpszBuffer, DWORD* pnSize) {
  if (lpszBuffer == NULL || pnSize == NULL) return FALSE;
  return GetUserNameA(lpszBuffer, pnSize);
}

BOOL CCurrentUser::GetDomain(char* lpszBuffer, DWORD* pnSize) {
  if (lpszBuffer == NULL || pnSize == NULL) return FALSE;
  HANDLE token = NULL;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token)) return FALSE;
  // An array of DWORDs keeps the structure aligned. The SID it points to lies in the same array,
  // so it outlives the closed token.
  DWORD user[1000 / sizeof(DWORD)];
  DWORD needed = 0;
  BOOL ok = GetTokenInformation(token, TokenUser, user, sizeof user, &needed);
  CloseHandle(token);
  if (!ok) return FALSE;
  char account[200];
  DWORD accountSize = sizeof account;
  SID_NAME_USE use;
  return LookupAccountSidA(NULL, reinterpret_cast<TOKEN_USER*>(user)->User.Sid, account, &accountSize, lpszBuffer,
                           pnSize, &use);
}

BOOL CCurrentUser::IsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = NULL;
  // The built-in Administrators group, S-1-5-32-544, which has the same SID on all computers
  // whatever its local name.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return FALSE;
  BOOL result = instkit::AccessCheckForGroup(administrators);
  FreeSid(administrators);
  return result;
}
