// Runs the security dumps under a debugger of the tests: each section starts
// with a marker line, and each dump's result follows it.
#include <windows.h>

#include <stdio.h>

#include "instkit/examstff.h"

namespace {

void Say(const char* text) { OutputDebugStringA(text); }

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

  Say("\n--mask--");
  char deeper[] = "  ";
  DumpAccessMask(0x001F0000 | 0x0001 | ACCESS_SYSTEM_SECURITY | GENERIC_ALL | 0x02000000 | 0x00200000, deeper);

  Say("\n--token--");
  HANDLE token = NULL;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_QUERY_SOURCE, &token);
  Result(DumpAccessToken(token));
  CloseHandle(token);

  Say("\n--end--");
  FreeSid(everyone);
  FreeSid(admins);
  FreeWellKnownSidTable();
  return 0;
}
