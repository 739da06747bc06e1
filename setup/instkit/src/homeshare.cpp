// The product's home folder as the hidden share "Tidewell$".
#include "instkit/computer.h"
#include "instkit/sharesecurity.h"

#include <lm.h>

namespace {

const wchar_t kHomeShare[] = L"Tidewell$";
const wchar_t kHomeShareRemark[] = L"TidewellXT System Directory";
const DWORD kFullControl = 0x1F01FF;
const DWORD kChange = 0x1301BF;
const DWORD kRead = 0x1200A9;

}  // namespace

BOOL CComputer::CreateTidewellHomeShare(const char* lpszPath, const char* lpszSystem, const char* lpszAccount) {
  if (lpszPath == NULL) return FALSE;
  CString folder(lpszPath);
  // Trailing backslashes go, but a drive's root keeps its own, as in "C:\" itself.
  while (folder.GetLength() > 1 && folder.Right(1) == "\\" &&
         !(folder.GetLength() == 3 && folder[1] == ':'))
    folder = folder.Left(folder.GetLength() - 1);
  wchar_t path[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, folder, -1, path, MAX_PATH) == 0) return FALSE;

  LPBYTE existing = NULL;
  if (NetShareGetInfo(NULL, const_cast<wchar_t*>(kHomeShare), 2, &existing) == NERR_Success && existing != NULL) {
    const wchar_t* sharedPath = reinterpret_cast<SHARE_INFO_2*>(existing)->shi2_path;
    bool same = sharedPath != NULL && lstrcmpiW(sharedPath, path) == 0;
    NetApiBufferFree(existing);
    if (same) return TRUE;
  } else if (existing != NULL) {
    NetApiBufferFree(existing);
  }

  NetShareDel(NULL, const_cast<wchar_t*>(kHomeShare), 0);
  // The share's final rights are built before the share is made, so a step
  // that fails leaves no share at all rather than one open to Everyone. The
  // World's first entry (every right) is removed by its SID: the group's name
  // differs with the system's language.
  CShareSecurity security;
  BOOL ok = TRUE;
  if (lpszAccount != NULL && lpszAccount[0] != '\0')
    ok = security.AddAccountAce(lpszSystem, lpszAccount, security.MapRights(kFullControl), TRUE) && ok;
  SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
  PSID world = NULL;
  if (AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &world)) {
    ok = security.RemoveSidAce(world) && ok;
    FreeSid(world);
  } else {
    ok = FALSE;
  }
  ok = security.AddAliasAce(DOMAIN_ALIAS_RID_ADMINS, security.MapRights(kFullControl), TRUE) && ok;
  ok = security.AddAliasAce(DOMAIN_ALIAS_RID_BACKUP_OPS, security.MapRights(kChange), TRUE) && ok;
  ok = security.AddWorldAce(security.MapRights(kRead), TRUE) && ok;
  if (!ok) return FALSE;
  return security.CreateShare(kHomeShare, path, kHomeShareRemark, NULL, FALSE);
}

DWORD CComputer::DeleteTidewellHomeShare() { return NetShareDel(NULL, const_cast<wchar_t*>(kHomeShare), 0); }
