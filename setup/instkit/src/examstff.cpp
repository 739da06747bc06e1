// Diagnostic dumps for a debugger; nothing in the setups depends on their text.
#include "instkit/examstff.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace {

const char kSource[] = "examstff";
const BYTE kInheritFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE;

// Text beyond 1023 bytes is cut. Names reach this as arguments and not as the format, so a percent
// sign in them does no harm.
void Out(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  OutputDebugStringA(line);
}

// Writes the failure and returns FALSE, so a caller can report and leave in one statement. The
// last error is saved first and set again, because writing the message may change it and the outer
// callers report it too.
BOOL Fail(const char* what, int line) {
  DWORD error = GetLastError();
  Out("\n%s: Error %d from %s on line %d", kSource, (int)error, what, line);
  SetLastError(error);
  return FALSE;
}
// A macro, so that __LINE__ is the line of the failing check and not one inside Fail.
#define FAIL(what) Fail(what, __LINE__)

// Indent of a nested dump: the caller's and two blanks.
CString Deeper(LPCSTR indent) { return CString(indent != NULL ? indent : "") + "  "; }

// The values index both kWellKnown and g_wellKnown, so the order here must match the rows of the
// table, and kWellKnownCount must stay last.
enum WellKnown {
  kNull, kWorld, kLocal, kCreatorOwner, kCreatorGroup, kNtAuthority, kDialUp, kNetwork, kBatch, kInteractive,
  kLocalLogon, kService, kLocalSystem, kBuiltinDomain, kWellKnownCount
};

// One SID in short form: the last byte of its six-byte authority, the number of subauthorities in
// use, and their values. {5, 1, {18}} stands for S-1-5-18.
struct WellKnownRow {
  BYTE authority;
  BYTE count;
  DWORD sub[3];
  const char* name;
};

// Local Logon is a pattern, not a complete SID: its two zeros are places for the numbers of a
// logon session, which LookupSIDName fills in.
const WellKnownRow kWellKnown[kWellKnownCount] = {
    {0, 1, {0}, "Null"},
    {1, 1, {0}, "World"},
    {2, 1, {0}, "Local"},
    {3, 1, {0}, "Creator Owner"},
    {3, 1, {1}, "Creator Group"},
    {5, 0, {0}, "NT Authority"},
    {5, 1, {1}, "Dialup"},
    {5, 1, {2}, "Network"},
    {5, 1, {3}, "Batch"},
    {5, 1, {4}, "Interactive"},
    {5, 3, {5, 0, 0}, "Local Logon"},
    {5, 1, {6}, "Service"},
    {5, 1, {18}, "Local System"},
    {5, 1, {32}, "Builtin Domain"},
};

// Stays NULL until BuildWellKnownSidTable is called. The dump functions do not build it
// themselves; without it they still run but do not recognize the SIDs in the table.
PSID g_wellKnown[kWellKnownCount];
LONG g_tableUsers = 0;
LONG g_tableLock = 0;

// Guards the table and its user count for the life of the object. It is not recursive: a thread
// that takes it twice waits for itself forever, so code holding it must not call the functions
// that build, free or search the table.
class TableLock {
 public:
  TableLock() {
    while (InterlockedCompareExchange(&g_tableLock, 1, 0) != 0) Sleep(0);
  }
  ~TableLock() { InterlockedExchange(&g_tableLock, 0); }
};

// The first call fails on purpose and yields the size needed; the second reads the data. The size
// is at least that of T, so the caller can read a whole T. SIDs and ACLs in the result point into
// the buffer and are lost when it is filled again.
template <typename T>
bool ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, std::vector<BYTE>* buffer) {
  DWORD size = 0;
  GetTokenInformation(token, what, NULL, 0, &size);
  if (size < sizeof(T)) size = sizeof(T);
  buffer->assign(size, 0);
  return GetTokenInformation(token, what, &(*buffer)[0], size, &size) != FALSE;
}

void DumpGroupAttributes(DWORD attributes, const char* indent) {
  if (attributes & SE_GROUP_MANDATORY) Out("\n%s  SE_GROUP_MANDATORY", indent);
  if (attributes & SE_GROUP_ENABLED_BY_DEFAULT) Out("\n%s  SE_GROUP_ENABLED_BY_DEFAULT", indent);
  if (attributes & SE_GROUP_ENABLED) Out("\n%s  SE_GROUP_ENABLED", indent);
  if (attributes & SE_GROUP_OWNER) Out("\n%s  SE_GROUP_OWNER", indent);
  if (attributes & SE_GROUP_LOGON_ID) Out("\n%s  SE_GROUP_LOGON_ID", indent);
}

}  // namespace

// Counts its users: the first call builds the table and later ones just add to the count. Pair
// each call with one to FreeWellKnownSidTable.
void BuildWellKnownSidTable() {
  TableLock lock;
  if (g_tableUsers++ > 0) return;
  for (int i = 0; i < kWellKnownCount; ++i) {
    const WellKnownRow& row = kWellKnown[i];
    SID_IDENTIFIER_AUTHORITY authority = {{0, 0, 0, 0, 0, row.authority}};
    // The size depends on the number of subauthorities. An entry that cannot be allocated stays
    // NULL, and LookupSIDName passes over it.
    g_wellKnown[i] = LocalAlloc(LPTR, GetSidLengthRequired(row.count));
    if (g_wellKnown[i] == NULL) continue;
    InitializeSid(g_wellKnown[i], &authority, row.count);
    for (BYTE s = 0; s < row.count; ++s) *GetSidSubAuthority(g_wellKnown[i], s) = row.sub[s];
  }
}

void FreeWellKnownSidTable() {
  TableLock lock;
  // Only the last user frees the table; a call without a matching build does nothing.
  if (g_tableUsers == 0 || --g_tableUsers > 0) return;
  for (int i = 0; i < kWellKnownCount; ++i) {
    if (g_wellKnown[i] != NULL) LocalFree(g_wellKnown[i]);
    g_wellKnown[i] = NULL;
  }
}

// The buffer must hold 256 bytes. It is emptied before the SID is checked, so after an invalid SID
// the caller has an empty text and not an old one.
BOOL SIDStringName(PSID pSid, LPSTR lpszText) {
  if (lpszText == NULL) return FALSE;
  lpszText[0] = '\0';
  if (pSid == NULL || !IsValidSid(pSid)) return FALSE;
  CString text("S-1-");
  SID* sid = static_cast<SID*>(pSid);
  if (sid->Revision != SID_REVISION) {
    CString bad;
    bad.Format("bad_revision==%d", (int)sid->Revision);
    text += bad;
  }
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(pSid);
  bool small = authority->Value[0] == 0 && authority->Value[1] == 0 && authority->Value[2] == 0 &&
               authority->Value[3] == 0 && authority->Value[4] == 0;
  BYTE last = authority->Value[5];
  // Authorities 0 to 3 and 5 are written as one digit, so the World SID becomes "S-1-1-0"; any
  // other gives a fixed word instead of its number.
  if (small && (last <= 3 || last == 5)) {
    text += (char)('0' + last);
  } else {
    text += "UnknownAuthority!";
  }
  BYTE count = *GetSidSubAuthorityCount(pSid);
  for (BYTE i = 0; i < count; ++i) {
    CString part;
    part.Format("-%lu", (unsigned long)*GetSidSubAuthority(pSid, i));
    text += part;
  }
  // A valid SID has at most 15 subauthorities of up to 11 characters each with the dash, 165 in
  // all, so the text fits with its beginning.
  lstrcpynA(lpszText, text, 256);
  return TRUE;
}

// Writes the account, the well-known name and the type of a SID. An account that no longer exists
// is reported as unknown and still gives TRUE. Other lookup errors, such as a name too long for
// its 60 bytes, give FALSE and stop the dump that called.
BOOL LookupSIDName(PSID pSid, LPSTR lpszIndent) {
  const char* indent = lpszIndent != NULL ? lpszIndent : "";
  if (pSid == NULL || !IsValidSid(pSid)) {
    SetLastError(ERROR_INVALID_SID);
    return FAIL("IsValidSid");
  }
  char text[256];
  SIDStringName(pSid, text);
  char name[60] = "";
  char domain[60] = "";
  DWORD nameSize = sizeof name;
  DWORD domainSize = sizeof domain;
  SID_NAME_USE use = SidTypeUnknown;
  // Held until the function returns, because the Local Logon entry is written to below and not
  // just read.
  TableLock lock;
  if (LookupAccountSidA(NULL, pSid, name, &nameSize, domain, &domainSize, &use)) {
    Out("\n%sSID domain == %s, Name == %s   %s", indent, domain, name, text);
    for (int i = 0; i < kWellKnownCount; ++i) {
      // The Local Logon entry still holds the numbers of the last session compared, so a match
      // here would depend on earlier calls.
      if (i == kLocalLogon || g_wellKnown[i] == NULL) continue;
      if (EqualSid(pSid, g_wellKnown[i])) Out("\n%sSID is the %s SID", indent, kWellKnown[i].name);
    }
  } else {
    // Read at once, before the calls below can replace it.
    DWORD error = GetLastError();
    bool logon = false;
    PSID entry = g_wellKnown[kLocalLogon];
    // A logon SID has the form S-1-5-5-X-Y, with X and Y different for each session. Copying them
    // into the entry leaves the authority, the count and the first subauthority for EqualSid to
    // decide. The count must be 3, or the subauthorities 1 and 2 would not be there to read.
    if (entry != NULL && *GetSidSubAuthorityCount(pSid) == 3) {
      *GetSidSubAuthority(entry, 1) = *GetSidSubAuthority(pSid, 1);
      *GetSidSubAuthority(entry, 2) = *GetSidSubAuthority(pSid, 2);
      logon = EqualSid(pSid, entry) != FALSE;
    }
    if (logon) {
      Out("\n%sSID is the Local Logon SID   %s", indent, text);
    } else if (error == ERROR_NONE_MAPPED) {
      Out("\n%sSID domain == %s, Name == %s    (Account Unknown)  %s", indent, domain, name, text);
    } else {
      // FAIL reports the last error, so the one from the lookup is put back first.
      SetLastError(error);
      return FAIL("LookupAccountSidA");
    }
  }
  static const char* const kUse[] = {"SidTypeUser", "SidTypeGroup", "SidTypeDomain", "SidTypeAlias",
                                     "SidTypeWellKnownGroup", "SidTypeDeletedAccount", "SidTypeInvalid",
                                     "SidTypeUnknown"};
  // The names follow SID_NAME_USE, which starts at 1: SidTypeUser takes index 0 and
  // SidTypeUnknown, 8, takes index 7. Values outside that range must not reach the array.
  if (use >= SidTypeUser && use <= SidTypeUnknown)
    Out("\n%sSID type is %s", indent, kUse[use - SidTypeUser]);
  else
    Out("\n%sSID type is %d, an IMPOSSIBLE SID_NAME_USE!!! Run debugger, examine value!", indent, (int)use);
  return TRUE;
}

// Takes the mask apart by bit ranges. For 0x001F0003 the standard part is 0x001F0000, which lists
// all five standard rights and both combined names, and the specific part is 0x00000003. Specific
// bits are shown as a number only, since their meaning depends on the kind of object.
void DumpAccessMask(ACCESS_MASK mask, LPSTR lpszIndent) {
  const char* indent = lpszIndent != NULL ? lpszIndent : "";
  DWORD standard = mask & 0x00FF0000;
  Out("\n%sStandard rights part   == 0x%.8x", indent, (unsigned)standard);
  if (standard & DELETE) Out("\n%s  DELETE", indent);
  // The three names below are defined as READ_CONTROL itself, so this one bit stands for all of
  // them.
  if (standard & READ_CONTROL) {
    Out("\n%s  READ_CONTROL", indent);
    Out("\n%s  STANDARD_RIGHTS_READ", indent);
    Out("\n%s  STANDARD_RIGHTS_WRITE", indent);
    Out("\n%s  STANDARD_RIGHTS_EXECUTE", indent);
  }
  if (standard & WRITE_DAC) Out("\n%s  WRITE_DAC", indent);
  if (standard & WRITE_OWNER) Out("\n%s  WRITE_OWNER", indent);
  if (standard & SYNCHRONIZE) Out("\n%s  SYNCHRONIZE", indent);
  // Names for several bits need the whole value compared; a plain & would already report this one
  // for DELETE alone.
  if ((standard & STANDARD_RIGHTS_REQUIRED) == STANDARD_RIGHTS_REQUIRED)
    Out("\n%s  STANDARD_RIGHTS_REQUIRED", indent);
  if ((standard & STANDARD_RIGHTS_ALL) == STANDARD_RIGHTS_ALL) Out("\n%s  STANDARD_RIGHTS_ALL", indent);
  // What remains are bits 21 to 23, for which no standard right is defined.
  DWORD extra = standard & ~STANDARD_RIGHTS_ALL;
  if (extra != 0) Out("\n%sExtra standard bits    == 0x%.8x <-This is a problem, should be all 0s", indent, (unsigned)extra);
  Out("\n%sSpecific rights part   == 0x%.8x", indent, (unsigned)(mask & 0x0000FFFF));
  Out("\n%sAccess system security == 0x%.8x", indent, (unsigned)(mask & ACCESS_SYSTEM_SECURITY));
  DWORD generic = mask & 0xF0000000;
  Out("\n%sGeneric rights part    == 0x%.8x", indent, (unsigned)generic);
  if (generic & GENERIC_READ) Out("\n%s  GENERIC_READ", indent);
  if (generic & GENERIC_WRITE) Out("\n%s  GENERIC_WRITE", indent);
  if (generic & GENERIC_EXECUTE) Out("\n%s  GENERIC_EXECUTE", indent);
  if (generic & GENERIC_ALL) Out("\n%s  GENERIC_ALL", indent);
  // Bits 25 to 27, between ACCESS_SYSTEM_SECURITY and the generic rights.
  DWORD extraGeneric = mask & 0x0E000000;
  if (extraGeneric != 0)
    Out("\n%sExtra generic bits     == 0x%.8x <-This is a problem, should be all 0s", indent, (unsigned)extraGeneric);
}

BOOL ExamineACL(PACL pAcl, LPSTR lpszIndent) {
  const char* indent = lpszIndent != NULL ? lpszIndent : "";
  if (pAcl == NULL || !IsValidAcl(pAcl)) {
    SetLastError(ERROR_INVALID_ACL);
    return FAIL("IsValidAcl");
  }
  ACL_SIZE_INFORMATION sizes;
  if (!GetAclInformation(pAcl, &sizes, sizeof sizes, AclSizeInformation)) return FAIL("GetAclInformation");
  ACL_REVISION_INFORMATION revision;
  if (!GetAclInformation(pAcl, &revision, sizeof revision, AclRevisionInformation))
    return FAIL("GetAclInformation");
  Out("\n%sACL has %d ACE(s), %d bytes used, %d bytes free", indent, (int)sizes.AceCount, (int)sizes.AclBytesInUse,
      (int)sizes.AclBytesFree);
  Out("\n%sACL revision is %d == %s", indent, (int)revision.AclRevision,
      revision.AclRevision == ACL_REVISION1   ? "ACL_REVISION1"
      : revision.AclRevision == ACL_REVISION2 ? "ACL_REVISION2"
                                              : "an unknown revision");
  CString deeper = Deeper(indent);
  for (DWORD i = 0; i < sizes.AceCount; ++i) {
    ACE_HEADER* header = NULL;
    if (!GetAce(pAcl, i, reinterpret_cast<void**>(&header))) return FAIL("GetAce");
    int n = (int)i;
    Out("\n%sACE %d size %d", indent, n, (int)header->AceSize);
    BYTE flags = header->AceFlags;
    Out("\n%sACE %d flags 0x%.2x", indent, n, (unsigned)flags);
    if (flags & OBJECT_INHERIT_ACE) Out("\n%s  OBJECT_INHERIT_ACE", indent);
    if (flags & CONTAINER_INHERIT_ACE) Out("\n%s  CONTAINER_INHERIT_ACE", indent);
    if (flags & NO_PROPAGATE_INHERIT_ACE) Out("\n%s  NO_PROPAGATE_INHERIT_ACE", indent);
    if (flags & INHERIT_ONLY_ACE) Out("\n%s  INHERIT_ONLY_ACE", indent);
    // The four inheritance flags of NT 4.0; the headers' VALID_INHERIT_FLAGS
    // also holds INHERITED_ACE, which a descriptor of that system never sets.
    if ((flags & kInheritFlags) == kInheritFlags) Out("\n%s  VALID_INHERIT_FLAGS", indent);
    // Set on every entry a later system propagates from a parent.
    if (flags & INHERITED_ACE) Out("\n%s  INHERITED_ACE", indent);
    if (flags & SUCCESSFUL_ACCESS_ACE_FLAG) Out("\n%s  SUCCESSFUL_ACCESS_ACE_FLAG", indent);
    if (flags & FAILED_ACCESS_ACE_FLAG) Out("\n%s  FAILED_ACCESS_ACE_FLAG", indent);
    BYTE extra = flags & ~(kInheritFlags | INHERITED_ACE | SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG);
    if (extra != 0) Out("\n%sExtra AceFlag bits     == 0x%.2x <-This is a problem, should be all 0s", indent, (unsigned)extra);
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE: Out("\n%sACE %d is an ACCESS_ALLOWED_ACE_TYPE", indent, n); break;
      case ACCESS_DENIED_ACE_TYPE: Out("\n%sACE %d is an ACCESS_DENIED_ACE_TYPE", indent, n); break;
      case SYSTEM_AUDIT_ACE_TYPE: Out("\n%sACE %d is a  SYSTEM_AUDIT_ACE_TYPE", indent, n); break;
      case SYSTEM_ALARM_ACE_TYPE: Out("\n%sACE %d is a  SYSTEM_ALARM_ACE_TYPE", indent, n); break;
      default:
        Out("\n%sACE %d is an IMPOSSIBLE ACE_TYPE!!! Run debugger, examine value!", indent, n);
        continue;
    }
    // The four types share one layout: header, mask, SID.
    ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    Out("\n%sACE %d mask               == 0x%.8x", indent, n, (unsigned)ace->Mask);
    DumpAccessMask(ace->Mask, deeper.GetBuffer(0));
    deeper.ReleaseBuffer();
    if (!LookupSIDName(&ace->SidStart, deeper.GetBuffer(0))) {
      deeper.ReleaseBuffer();
      return FAIL("LookupSIDName failed");
    }
    deeper.ReleaseBuffer();
  }
  return TRUE;
}

// Writes the control flags, then owner and group, then DACL and SACL. The first part that cannot
// be read ends the dump with FALSE, and what was written before it stays. Each level adds its own
// failure line, so the output shows the way down to the cause.
BOOL DumpSecurityDescriptor(PSECURITY_DESCRIPTOR pDescriptor) {
  if (pDescriptor == NULL || !IsValidSecurityDescriptor(pDescriptor)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FAIL("IsValidSecurityDescriptor");
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(pDescriptor, &control, &revision)) return FAIL("GetSecurityDescriptorControl");
  Out("\nSD is valid.  SD is %d bytes long.  SD revision is %d == %s", (int)GetSecurityDescriptorLength(pDescriptor),
      (int)revision, revision == SECURITY_DESCRIPTOR_REVISION1 ? "SECURITY_DESCRIPTOR_REVISION1" : "an unknown revision");
  Out(control & SE_SELF_RELATIVE ? "\nSD is self-relative" : "\nSD is absolute");
  // An array and not a literal, because the functions it goes to take a writable string.
  char indent[] = "  ";

  for (int which = 0; which < 2; ++which) {
    const char* label = which == 0 ? "Owner" : "Group";
    PSID sid = NULL;
    BOOL defaulted = FALSE;
    BOOL ok = which == 0 ? GetSecurityDescriptorOwner(pDescriptor, &sid, &defaulted)
                         : GetSecurityDescriptorGroup(pDescriptor, &sid, &defaulted);
    if (!ok) return FAIL(which == 0 ? "GetSecurityDescriptorOwner" : "GetSecurityDescriptorGroup");
    // A descriptor without an owner or group is valid, so this is reported and the dump goes on.
    if (sid == NULL) {
      Out("\nSD's %s is NULL, so its defaulted flag is ignored", label);
    } else {
      Out("\nSD's %s is not NULL", label);
      Out("\nSD's %s-Defaulted flag is %s", label, defaulted ? "TRUE" : "FALSE");
      if (!LookupSIDName(sid, indent)) return FAIL("LookupSIDName failed");
    }
  }

  for (int which = 0; which < 2; ++which) {
    const char* label = which == 0 ? "DACL" : "SACL";
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = NULL;
    BOOL ok = which == 0 ? GetSecurityDescriptorDacl(pDescriptor, &present, &acl, &defaulted)
                         : GetSecurityDescriptorSacl(pDescriptor, &present, &acl, &defaulted);
    if (!ok) return FAIL(which == 0 ? "GetSecurityDescriptorDacl" : "GetSecurityDescriptorSacl");
    // Three cases that must not be confused: an absent list, a present but NULL one, and an empty
    // one. For a DACL, NULL grants everyone access while empty grants none.
    if (!present) {
      Out("\nSD's %s is not present", label);
      continue;
    }
    Out("\nSD's %s is present", label);
    Out("\nSD's %s-Defaulted flag is %s", label, defaulted ? "TRUE" : "FALSE");
    if (acl == NULL) {
      Out("\nSD has a NULL %s explicitly specified%s", label, which == 0 ? " (allows all access to Everyone)" : "");
      continue;
    }
    if (acl->AceCount == 0) Out("\nSD's %s is empty (%s)", label, which == 0 ? "allows no access" : "audits nothing");
    if (!ExamineACL(acl, indent)) return FAIL("ExamineACL failed");
  }
  return TRUE;
}

// The handle needs TOKEN_QUERY, and TOKEN_QUERY_SOURCE for the source part. All parts are read
// into the same buffer, so a pointer such as user or groups holds only until the next
// ReadTokenInformation. The first failure ends the dump.
BOOL DumpAccessToken(HANDLE hToken) {
  char indent[] = "  ";
  std::vector<BYTE> buffer;

  if (!ReadTokenInformation<TOKEN_USER>(hToken, TokenUser, &buffer)) return FAIL("GetTokenInformation");
  TOKEN_USER* user = reinterpret_cast<TOKEN_USER*>(&buffer[0]);
  Out("\nToken's User SID");
  Out("\n  (the account this token stands for)");
  if (!LookupSIDName(user->User.Sid, indent)) return FAIL("LookupSIDName failed");
  Out("\n  User attributes == 0x%.8x", (unsigned)user->User.Attributes);

  if (!ReadTokenInformation<TOKEN_GROUPS>(hToken, TokenGroups, &buffer)) return FAIL("GetTokenInformation");
  TOKEN_GROUPS* groups = reinterpret_cast<TOKEN_GROUPS*>(&buffer[0]);
  Out("\nToken groups (%d)", (int)groups->GroupCount);
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    Out("\n  Group %d attributes == 0x%.8x", (int)i, (unsigned)groups->Groups[i].Attributes);
    DumpGroupAttributes(groups->Groups[i].Attributes, indent);
    if (!LookupSIDName(groups->Groups[i].Sid, indent)) return FAIL("LookupSIDName failed");
  }

  if (!ReadTokenInformation<TOKEN_PRIVILEGES>(hToken, TokenPrivileges, &buffer)) return FAIL("GetTokenInformation");
  TOKEN_PRIVILEGES* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(&buffer[0]);
  Out("\nToken privileges (%d)", (int)privileges->PrivilegeCount);
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    char name[128] = "";
    DWORD size = sizeof name;
    // A privilege without a name on this system is shown as unknown and does not end the dump.
    if (!LookupPrivilegeNameA(NULL, &privileges->Privileges[i].Luid, name, &size)) lstrcpyA(name, "(unknown)");
    DWORD attributes = privileges->Privileges[i].Attributes;
    Out("\n  %s attributes == 0x%.8x%s%s%s", name, (unsigned)attributes,
        attributes & SE_PRIVILEGE_ENABLED_BY_DEFAULT ? " SE_PRIVILEGE_ENABLED_BY_DEFAULT" : "",
        attributes & SE_PRIVILEGE_ENABLED ? " SE_PRIVILEGE_ENABLED" : "",
        attributes & SE_PRIVILEGE_USED_FOR_ACCESS ? " SE_PRIVILEGE_USED_FOR_ACCESS" : "");
  }

  if (!ReadTokenInformation<TOKEN_OWNER>(hToken, TokenOwner, &buffer)) return FAIL("GetTokenInformation");
  Out("\nToken's default Owner SID");
  Out("\n  (the owner given to objects this token creates)");
  if (!LookupSIDName(reinterpret_cast<TOKEN_OWNER*>(&buffer[0])->Owner, indent)) return FAIL("LookupSIDName failed");

  if (!ReadTokenInformation<TOKEN_PRIMARY_GROUP>(hToken, TokenPrimaryGroup, &buffer))
    return FAIL("GetTokenInformation");
  Out("\nToken's Primary Group SID");
  if (!LookupSIDName(reinterpret_cast<TOKEN_PRIMARY_GROUP*>(&buffer[0])->PrimaryGroup, indent))
    return FAIL("LookupSIDName failed");

  if (!ReadTokenInformation<TOKEN_DEFAULT_DACL>(hToken, TokenDefaultDacl, &buffer))
    return FAIL("GetTokenInformation");
  Out("\nToken's default DACL");
  PACL dacl = reinterpret_cast<TOKEN_DEFAULT_DACL*>(&buffer[0])->DefaultDacl;
  if (dacl == NULL)
    Out("\n  (none: objects this token creates get no DACL)");
  else if (!ExamineACL(dacl, indent))
    return FAIL("ExamineACL failed");

  if (!ReadTokenInformation<TOKEN_SOURCE>(hToken, TokenSource, &buffer)) return FAIL("GetTokenInformation");
  TOKEN_SOURCE* source = reinterpret_cast<TOKEN_SOURCE*>(&buffer[0]);
  // The source name is a fixed array of eight characters that may be full, with no terminator, so
  // it is copied into a buffer with room for one.
  char sourceName[TOKEN_SOURCE_LENGTH + 1];
  memcpy(sourceName, source->SourceName, TOKEN_SOURCE_LENGTH);
  sourceName[TOKEN_SOURCE_LENGTH] = '\0';
  Out("\nToken's Source");
  Out("\n  Source name == %s, identifier == 0x%.8x%.8x", sourceName, (unsigned)source->SourceIdentifier.HighPart,
      (unsigned)source->SourceIdentifier.LowPart);

  if (!ReadTokenInformation<TOKEN_TYPE>(hToken, TokenType, &buffer)) return FAIL("GetTokenInformation");
  TOKEN_TYPE type = *reinterpret_cast<TOKEN_TYPE*>(&buffer[0]);
  Out("\nToken's Type");
  Out("\n  %s", type == TokenPrimary ? "TokenPrimary" : type == TokenImpersonation ? "TokenImpersonation" : "an IMPOSSIBLE TOKEN_TYPE!!!");
  // Only an impersonation token has a level. Asking a primary token fails, and that would end the
  // dump before the statistics.
  if (type == TokenImpersonation) {
    if (!ReadTokenInformation<SECURITY_IMPERSONATION_LEVEL>(hToken, TokenImpersonationLevel, &buffer))
      return FAIL("GetTokenInformation");
    SECURITY_IMPERSONATION_LEVEL level = *reinterpret_cast<SECURITY_IMPERSONATION_LEVEL*>(&buffer[0]);
    static const char* const kLevels[] = {"SecurityAnonymous", "SecurityIdentification", "SecurityImpersonation",
                                          "SecurityDelegation"};
    Out("\nToken's Impersonation Level");
    // The cast turns a negative value into a large one, so a single comparison guards both ends of
    // the array.
    Out("\n  %s", (unsigned)level < 4 ? kLevels[level] : "an IMPOSSIBLE impersonation level!!!");
  }

  if (!ReadTokenInformation<TOKEN_STATISTICS>(hToken, TokenStatistics, &buffer)) return FAIL("GetTokenInformation");
  TOKEN_STATISTICS* statistics = reinterpret_cast<TOKEN_STATISTICS*>(&buffer[0]);
  Out("\nToken's Statistics");
  // These identifiers are 64-bit LUIDs, written as the high half followed by the low half, eight
  // digits each.
  Out("\n  TokenId == 0x%.8x%.8x, AuthenticationId == 0x%.8x%.8x", (unsigned)statistics->TokenId.HighPart,
      (unsigned)statistics->TokenId.LowPart, (unsigned)statistics->AuthenticationId.HighPart,
      (unsigned)statistics->AuthenticationId.LowPart);
  Out("\n  DynamicCharged == %d, DynamicAvailable == %d, GroupCount == %d, PrivilegeCount == %d",
      (int)statistics->DynamicCharged, (int)statistics->DynamicAvailable, (int)statistics->GroupCount,
      (int)statistics->PrivilegeCount);
  Out("\n  ModifiedId == 0x%.8x%.8x", (unsigned)statistics->ModifiedId.HighPart,
      (unsigned)statistics->ModifiedId.LowPart);
  return TRUE;
}
