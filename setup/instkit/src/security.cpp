#include "security.h"

#include "instkit/currentuser.h"

namespace instkit {

namespace {

// All token rights of Windows NT 4.0.
const DWORD kAllTokenRights = 0x000F00FF;
const GENERIC_MAPPING kMapping = {0x00120089, 0x00120116, 0x001200A0, 0x001F01FF};

void Check(BOOL ok, const char* text) {
  if (!ok) AfxThrowSetupException(2, GetLastError(), text);
}

}  // namespace

BOOL AccessCheckForGroup(PSID group) {
  HANDLE processToken = NULL;
  HANDLE threadToken = NULL;
  bool impersonating = false;
  BOOL result = FALSE;
  try {
    Check(OpenProcessToken(GetCurrentProcess(), kAllTokenRights, &processToken), "OpenProcessToken() failed");
    SECURITY_DESCRIPTOR descriptor;
    Check(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION),
          "InitializeSecurityDescriptor() failed");
    DWORD aclBuffer[4096 / sizeof(DWORD)];
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    Check(InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION), "InitializeAcl() failed");
    // The entry grants the specific rights: AccessCheck maps only the desired
    // access, never the masks of a DACL, so GENERIC_ALL here would grant
    // nothing and refuse every administrator.
    Check(AddAccessAllowedAce(acl, ACL_REVISION, kMapping.GenericAll, group), "AddAccessAllowedAce() failed");
    Check(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE), "SetSecurityDescriptorDacl failed()");
    // The check runs on this descriptor itself, with its owner and group set
    // as AccessCheck requires: a private copy made by the system may come back
    // without the DACL, which would grant everyone everything.
    Check(SetSecurityDescriptorOwner(&descriptor, group, FALSE), "SetSecurityDescriptorOwner() failed");
    Check(SetSecurityDescriptorGroup(&descriptor, group, FALSE), "SetSecurityDescriptorGroup() failed");

    impersonating = ImpersonateSelf(SecurityImpersonation) != FALSE;
    Check(OpenThreadToken(GetCurrentThread(), kAllTokenRights, TRUE, &threadToken), "OpenThreadToken() failed");

    DWORD desired = GENERIC_ALL;
    MapGenericMask(&desired, const_cast<GENERIC_MAPPING*>(&kMapping));
    DWORD privileges[1024 / sizeof(DWORD)];
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    Check(AccessCheck(&descriptor, threadToken, desired, const_cast<GENERIC_MAPPING*>(&kMapping),
                      reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesSize, &granted, &status),
          "AccessCheck() failed");
    if (!status) AfxThrowSetupException(2, status, "AccessCheck() failed - not an administrator");
    result = TRUE;
  } catch (CSetupException* e) {
    // The text is for a debugger only; the answer is simply "no".
    e->Delete();
    result = FALSE;
  }
  if (threadToken != NULL) CloseHandle(threadToken);
  if (impersonating) RevertToSelf();
  if (processToken != NULL) CloseHandle(processToken);
  return result;
}

}  // namespace instkit
