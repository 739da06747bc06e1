#pragma once
// Readable dumps of security descriptors, ACLs, access masks, SIDs and access
// tokens to the debugger output, and the table of well-known SIDs they name.
#include "instkit/instkit_api.h"

// The table is shared by the whole process: every build is matched by one free,
// and the last free releases it.
INSTKIT_API void BuildWellKnownSidTable();
INSTKIT_API void FreeWellKnownSidTable();

INSTKIT_API BOOL DumpSecurityDescriptor(PSECURITY_DESCRIPTOR pDescriptor);
INSTKIT_API BOOL ExamineACL(PACL pAcl, LPSTR lpszIndent);
INSTKIT_API void DumpAccessMask(ACCESS_MASK mask, LPSTR lpszIndent);
INSTKIT_API BOOL LookupSIDName(PSID pSid, LPSTR lpszIndent);
// Writes the SID's text form ("S-1-5-32-544"); the buffer takes 256 characters.
INSTKIT_API BOOL SIDStringName(PSID pSid, LPSTR lpszText);
INSTKIT_API BOOL DumpAccessToken(HANDLE hToken);
