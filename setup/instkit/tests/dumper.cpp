// Runs the security dumps under a debugger of the tests: each section starts
// with a marker line, and each dump's result follows it.
#include <windows.h>

#include <stdio.h>

#include "instkit/examstff.h"
#include "rig/imports.h"

namespace {

void Say(const char* text) { OutputDebugStringA(text); }

// Wine keeps no token source (GetTokenInformation gives 1 for it): the rig
// answers that one class for instkit.dll, as a logon through the console's
// "User32" source would; every other class is the system's own.
typedef BOOL(WINAPI* GetTokenInformationProc)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
GetTokenInformationProc g_getTokenInformation = GetTokenInformation;

BOOL WINAPI RigGetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID out, DWORD size, PDWORD needed) {
  if (g_getTokenInformation(token, what, out, size, needed)) return TRUE;
  if (what != TokenSource || GetLastError() != ERROR_INVALID_FUNCTION) return FALSE;
  *needed = sizeof(TOKEN_SOURCE);
  if (size < sizeof(TOKEN_SOURCE)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  TOKEN_SOURCE* source = static_cast<TOKEN_SOURCE*>(out);
  memcpy(source->SourceName, "User32  ", TOKEN_SOURCE_LENGTH);
  source->SourceIdentifier.HighPart = 0;
  source->SourceIdentifier.LowPart = 0x5A17;
  return TRUE;
}

void Result(BOOL ok) {
  char line[32];
  snprintf(line, sizeof line, "\n=> %d", ok ? 1 : 0);
  Say(line);
}

}  // namespace

int main() {
  BuildWellKnownSidTable();
  char indent[] = "";

  // A descriptor with an owner, no group, and a DACL of an inheritable allow
  // for the World and a deny for the Administrators.
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID everyone = NULL, admins = NULL;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
  DWORD aclBuffer[256];
  PACL acl = reinterpret_cast<PACL>(aclBuffer);
  InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION);
  AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_READ | SYNCHRONIZE,
                        everyone);
  AddAccessDeniedAce(acl, ACL_REVISION, 0x001F01FF, admins);
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&sd, admins, FALSE);
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);

  Say("\n--sd--");
  Result(DumpSecurityDescriptor(&sd));

  Say("\n--nulldacl--");
  SECURITY_DESCRIPTOR open;
  InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&open, TRUE, NULL, FALSE);
  Result(DumpSecurityDescriptor(&open));

  Say("\n--badacl--");
  DWORD garbage[8] = {0x7777, 0x1234, 0, 0, 0, 0, 0, 0};
  Result(ExamineACL(reinterpret_cast<PACL>(garbage), indent));

  Say("\n--inherit--");
  DWORD inheritBuffer[64];
  PACL inherit = reinterpret_cast<PACL>(inheritBuffer);
  InitializeAcl(inherit, sizeof inheritBuffer, ACL_REVISION);
  AddAccessAllowedAceEx(inherit, ACL_REVISION,
                        OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE,
                        GENERIC_READ, everyone);
  Result(ExamineACL(inherit, indent));

  // Written byte by byte: an allow with INHERITED_ACE beside two inheritance
  // flags, a deny with INHERITED_ACE and the undefined bit 0x20, and an audit
  // with INHERITED_ACE and both audit flags; each for the World (S-1-1-0).
  Say("\n--inherited--");
  BYTE handBuilt[8 + 3 * 20] = {
      2, 0, sizeof handBuilt, 0, 3, 0, 0, 0,                          // revision 2, size, 3 entries
      0, 0x13, 20, 0, 0xA9, 0x00, 0x12, 0x00, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  // allowed
      1, 0x30, 20, 0, 0x00, 0x00, 0x01, 0x00, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  // denied
      2, 0xD0, 20, 0, 0x00, 0x00, 0x01, 0x00, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  // audit
  };
  Result(ExamineACL(reinterpret_cast<PACL>(handBuilt), indent));

  Say("\n--mask--");
  char deeper[] = "  ";
  DumpAccessMask(0x001F0000 | 0x0001 | ACCESS_SYSTEM_SECURITY | GENERIC_ALL | 0x02000000 | 0x00200000, deeper);

  Say("\n--token--");
  HANDLE token = NULL;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_QUERY_SOURCE | TOKEN_DUPLICATE, &token);
  Result(DumpAccessToken(token));

  // A token whose groups and privileges are known: Administrators for deny
  // only and SeShutdownPrivilege gone, then that token for identification.
  rig::ReplaceImport(GetModuleHandleA("instkit.dll"), "advapi32.dll", "GetTokenInformation",
                     (void*)RigGetTokenInformation);
  SID_AND_ATTRIBUTES deny = {admins, 0};
  LUID_AND_ATTRIBUTES gone = {{0, 0}, 0};
  LookupPrivilegeValueA(NULL, "SeShutdownPrivilege", &gone.Luid);
  HANDLE restricted = NULL;
  Say("\n--restricted--");
  if (CreateRestrictedToken(token, 0, 1, &deny, 1, &gone, 0, NULL, &restricted)) Result(DumpAccessToken(restricted));
  Say("\n--identification--");
  HANDLE identification = NULL;
  if (DuplicateTokenEx(restricted, TOKEN_QUERY | TOKEN_QUERY_SOURCE, NULL, SecurityIdentification,
                       TokenImpersonation, &identification))
    Result(DumpAccessToken(identification));
  CloseHandle(identification);
  CloseHandle(restricted);
  CloseHandle(token);

  Say("\n--end--");
  FreeSid(everyone);
  FreeSid(admins);
  FreeWellKnownSidTable();
  return 0;
}
