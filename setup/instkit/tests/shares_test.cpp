// Shares this computer publishes and lists: the product's home share, share
// descriptors applied to a share, deletion and the listing of hidden disk
// shares, through instkit's exported classes. The server side is the rig's
// netapi32 (the program runs beside it), which keeps the shares in the test
// network's description; the checks read the shares back through netapi32.
// Private object descriptors, which Wine's advapi32 leaves without a DACL,
// come from the rig as well.
#include <windows.h>
#include <lm.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <afxwin.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "instkit/computer.h"
#include "instkit/sharesecurity.h"
#include "instkit/twremote.h"
#include "rig/network.h"
#include "rig/imports.h"
#include "rig/privsec.h"

namespace {

const wchar_t kHome[] = L"Tidewell$";

struct Entry {
  BYTE type;
  DWORD mask;
  std::string sid;
};

std::string SidText(PSID sid) {
  char* text = NULL;
  if (!ConvertSidToStringSidA(sid, &text)) return "<bad sid>";
  std::string out = text;
  LocalFree(text);
  return out;
}

// A share as the server reports it at level 502; the status of the call.
struct ShareRecord {
  NET_API_STATUS status = 0;
  std::wstring path, remark;
  DWORD type = 0;
  std::vector<BYTE> security;
  std::vector<Entry> entries;
};

ShareRecord ReadShare(const wchar_t* name, const wchar_t* server = NULL) {
  ShareRecord r;
  LPBYTE buffer = NULL;
  r.status = NetShareGetInfo(const_cast<wchar_t*>(server), const_cast<wchar_t*>(name), 502, &buffer);
  if (r.status != NERR_Success) return r;
  SHARE_INFO_502* info = reinterpret_cast<SHARE_INFO_502*>(buffer);
  r.path = info->shi502_path ? info->shi502_path : L"";
  r.remark = info->shi502_remark ? info->shi502_remark : L"";
  r.type = info->shi502_type;
  PSECURITY_DESCRIPTOR sd = info->shi502_security_descriptor;
  if (sd != NULL) {
    BYTE* bytes = static_cast<BYTE*>(sd);
    r.security.assign(bytes, bytes + GetSecurityDescriptorLength(sd));
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = NULL;
    GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted);
    for (DWORD i = 0; present && acl != NULL && i < acl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = NULL;
      GetAce(acl, i, reinterpret_cast<void**>(&ace));
      r.entries.push_back({ace->Header.AceType, ace->Mask, SidText(&ace->SidStart)});
    }
  }
  NetApiBufferFree(buffer);
  return r;
}

std::wstring Wide(const std::string& s) {
  wchar_t out[MAX_PATH] = L"";
  MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, out, MAX_PATH);
  return out;
}

std::string UserSid() {
  HANDLE token = NULL;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE buffer[256];
  DWORD size = 0;
  std::string sid = "<none>";
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
    sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  CloseHandle(token);
  return sid;
}

// The calling thread as a non-administrator: this process's token with
// Administrators for deny only, until the object ends.
class NonAdministrator {
 public:
  NonAdministrator() {
    HANDLE process = NULL;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = NULL;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
    SID_AND_ATTRIBUTES deny = {admins, 0};
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process) &&
        CreateRestrictedToken(process, 0, 1, &deny, 0, NULL, 0, NULL, &token_))
      active_ = ImpersonateLoggedOnUser(token_) != FALSE;
    if (process != NULL) CloseHandle(process);
    FreeSid(admins);
  }
  ~NonAdministrator() {
    if (active_) RevertToSelf();
    if (token_ != NULL) CloseHandle(token_);
  }
  bool active() const { return active_; }

 private:
  HANDLE token_ = NULL;
  bool active_ = false;
};

std::vector<std::string> LoadedNetapi() {
  std::vector<std::string> paths;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) return paths;
  MODULEENTRY32 module;
  module.dwSize = sizeof module;
  for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module))
    if (lstrcmpiA(module.szModule, "netapi32.dll") == 0) paths.push_back(module.szExePath);
  CloseHandle(snapshot);
  return paths;
}

class Shares : public ::testing::Test {
 protected:
  void SetUp() override {
    net_.AddDomain("RIGDOM");
    net_.AddComputer(rig::ThisComputer(), "RIGDOM");
    // The server side must be the rig's, for instkit.dll's imports as well:
    // one netapi32 in the process, the one beside the program.
    std::vector<std::string> loaded = LoadedNetapi();
    ASSERT_EQ(loaded.size(), 1u);
    CharLowerA(&loaded[0][0]);
    ASSERT_NE(loaded[0].find("\\netapi\\netapi32.dll"), std::string::npos) << loaded[0];
    // Wine keeps no DACL in a private object descriptor; the rig's calls do.
    ASSERT_EQ(rig::UsePrivateObjectSecurity(GetModuleHandleA("instkit.dll")), 4);
  }
  rig::TestNetwork net_;
};

TEST_F(Shares, HomeShareIsCreatedOnceWithItsFixedRights) {
  instkit_test::TempFolder home("home-share");
  ASSERT_TRUE(CComputer::CreateTidewellHomeShare((home.path() + "\\").c_str(), NULL, NULL));

  ShareRecord share = ReadShare(kHome);
  ASSERT_EQ(share.status, (DWORD)NERR_Success);
  EXPECT_EQ(share.path, Wide(home.path()));  // without the trailing backslash
  EXPECT_EQ(share.remark, L"TidewellXT System Directory");
  EXPECT_EQ(share.type, (DWORD)STYPE_DISKTREE);
  // The World's first entry (every right) is gone; the fixed three follow.
  ASSERT_EQ(share.entries.size(), 3u);
  EXPECT_EQ(share.entries[0].sid, "S-1-5-32-544");
  EXPECT_EQ(share.entries[0].mask, 0x1F01FFu);
  EXPECT_EQ(share.entries[1].sid, "S-1-5-32-551");
  EXPECT_EQ(share.entries[1].mask, 0x1301BFu);
  EXPECT_EQ(share.entries[2].sid, "S-1-1-0");
  EXPECT_EQ(share.entries[2].mask, 0x1200A9u);
  for (const Entry& e : share.entries) EXPECT_EQ(e.type, ACCESS_ALLOWED_ACE_TYPE) << e.sid;

  // The same folder again, in other case and without the backslash: the
  // share stays as it is (a change made to it since survives).
  SHARE_INFO_1004 remark = {const_cast<wchar_t*>(L"changed since")};
  ASSERT_EQ(NetShareSetInfo(NULL, const_cast<wchar_t*>(kHome), 1004, reinterpret_cast<LPBYTE>(&remark), NULL),
            (DWORD)NERR_Success);
  std::string upper = home.path();
  CharUpperA(&upper[0]);
  EXPECT_TRUE(CComputer::CreateTidewellHomeShare(upper.c_str(), NULL, NULL));
  ShareRecord again = ReadShare(kHome);
  EXPECT_EQ(again.remark, L"changed since");
  EXPECT_EQ(again.path, share.path);
  EXPECT_EQ(again.security, share.security);

  // Another folder: the share is made again for it.
  instkit_test::TempFolder moved("home-share-moved");
  ASSERT_TRUE(CComputer::CreateTidewellHomeShare(moved.path().c_str(), NULL, NULL));
  ShareRecord remade = ReadShare(kHome);
  EXPECT_EQ(remade.path, Wide(moved.path()));
  EXPECT_EQ(remade.remark, L"TidewellXT System Directory");
  EXPECT_EQ(remade.entries.size(), 3u);

  EXPECT_EQ(CComputer::DeleteTidewellHomeShare(), (DWORD)NERR_Success);
  EXPECT_EQ(ReadShare(kHome).status, (DWORD)NERR_NetNameNotFound);
  EXPECT_EQ(CComputer::DeleteTidewellHomeShare(), (DWORD)NERR_NetNameNotFound);
}

TEST_F(Shares, HomeShareAccountGetsFullControlAndAnUnknownOneFailsTheResult) {
  instkit_test::TempFolder home("home-share-account");
  char user[256] = "";
  DWORD size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &size));
  ASSERT_TRUE(CComputer::CreateTidewellHomeShare(home.path().c_str(), NULL, user));
  ShareRecord share = ReadShare(kHome);
  ASSERT_EQ(share.entries.size(), 4u);
  EXPECT_EQ(share.entries[0].sid, UserSid());
  EXPECT_EQ(share.entries[0].mask, 0x1F01FFu);
  EXPECT_EQ(share.entries[1].sid, "S-1-5-32-544");
  EXPECT_EQ(share.entries[3].sid, "S-1-1-0");
  CComputer::DeleteTidewellHomeShare();

  // A step that fails leaves no share behind (none open to Everyone), and
  // the next call makes it afresh.
  EXPECT_FALSE(CComputer::CreateTidewellHomeShare(home.path().c_str(), NULL, "instkit-no-such-account"));
  EXPECT_EQ(ReadShare(kHome).status, (DWORD)NERR_NetNameNotFound);
  ASSERT_TRUE(CComputer::CreateTidewellHomeShare(home.path().c_str(), NULL, NULL));
  EXPECT_EQ(ReadShare(kHome).entries.size(), 3u);
  CComputer::DeleteTidewellHomeShare();
}

// The World group as a system of another language names it: "Everyone" is
// not an account there.
BOOL WINAPI LookupWithoutEveryone(LPCSTR system, LPCSTR account, PSID sid, LPDWORD sidSize, LPSTR domain,
                                  LPDWORD domainSize, PSID_NAME_USE use) {
  if (account != NULL && lstrcmpiA(account, "Everyone") == 0) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  return LookupAccountNameA(system, account, sid, sidSize, domain, domainSize, use);
}

TEST_F(Shares, HomeShareTakesEveryoneOutByItsSid) {
  HMODULE instkit = GetModuleHandleA("instkit.dll");
  void* previous = rig::ReplaceImport(instkit, "advapi32.dll", "LookupAccountNameA",
                                      reinterpret_cast<void*>(&LookupWithoutEveryone));
  ASSERT_NE(previous, nullptr);
  instkit_test::TempFolder home("home-share-world");
  BOOL made = CComputer::CreateTidewellHomeShare(home.path().c_str(), NULL, NULL);
  rig::ReplaceImport(instkit, "advapi32.dll", "LookupAccountNameA", previous);
  EXPECT_TRUE(made);
  ShareRecord share = ReadShare(kHome);
  ASSERT_EQ(share.entries.size(), 3u);
  for (const Entry& e : share.entries)
    if (e.sid == "S-1-1-0") EXPECT_EQ(e.mask, 0x1200A9u) << "Everyone keeps more than read";
  CComputer::DeleteTidewellHomeShare();
}

NET_API_STATUS WINAPI RefusedSetInfo(LMSTR, LMSTR, DWORD, LPBYTE, LPDWORD) { return ERROR_ACCESS_DENIED; }

// A share whose rights cannot be set would keep the server's default rights
// (Everyone, full control): it is deleted again.
TEST_F(Shares, AShareWhoseRightsCannotBeSetDoesNotStay) {
  HMODULE instkit = GetModuleHandleA("instkit.dll");
  void* previous =
      rig::ReplaceImport(instkit, "netapi32.dll", "NetShareSetInfo", reinterpret_cast<void*>(&RefusedSetInfo));
  ASSERT_NE(previous, nullptr);
  instkit_test::TempFolder home("home-share-unset");
  BOOL made = CComputer::CreateTidewellHomeShare(home.path().c_str(), NULL, NULL);
  CShareSecurity security;
  BOOL created = security.CreateShare(L"InstkitUnset$", Wide(home.path()).c_str(), L"", NULL, FALSE);
  rig::ReplaceImport(instkit, "netapi32.dll", "NetShareSetInfo", previous);
  EXPECT_FALSE(made);
  EXPECT_EQ(ReadShare(kHome).status, (DWORD)NERR_NetNameNotFound);
  EXPECT_FALSE(created);
  EXPECT_EQ(security.LastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadShare(L"InstkitUnset$").status, (DWORD)NERR_NetNameNotFound);
}

// A drive's root is shared as the root, "C:\", not as "C:".
TEST_F(Shares, HomeShareOfADriveRootKeepsItsBackslash) {
  char windows[MAX_PATH];
  ASSERT_NE(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  std::string root(windows, 3);
  ASSERT_TRUE(CComputer::CreateTidewellHomeShare((root + "\\").c_str(), NULL, NULL));
  EXPECT_EQ(ReadShare(kHome).path, Wide(root));
  EXPECT_TRUE(CComputer::CreateTidewellHomeShare(root.c_str(), NULL, NULL)) << "the same folder again";
  EXPECT_EQ(ReadShare(kHome).path, Wide(root));
  CComputer::DeleteTidewellHomeShare();
}

TEST_F(Shares, HomeShareNeedsAnAdministratorAndAFolder) {
  instkit_test::TempFolder home("home-share-refused");
  {
    NonAdministrator guest;
    ASSERT_TRUE(guest.active());
    EXPECT_FALSE(CComputer::CreateTidewellHomeShare(home.path().c_str(), NULL, NULL));
    EXPECT_EQ(CComputer::DeleteTidewellHomeShare(), (DWORD)ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(ReadShare(kHome).status, (DWORD)NERR_NetNameNotFound);

  CShareSecurity security;
  EXPECT_FALSE(security.CreateShare(kHome, Wide(home / "missing").c_str(), L"", NULL, FALSE));
  EXPECT_EQ(security.LastError(), (DWORD)NERR_UnknownDevDir);
  EXPECT_FALSE(CComputer::CreateTidewellHomeShare((home / "missing").c_str(), NULL, NULL));
  EXPECT_EQ(ReadShare(kHome).status, (DWORD)NERR_NetNameNotFound);
}

TEST_F(Shares, ApplyToShareCarriesTheHeldDescriptorToTheShare) {
  instkit_test::TempFolder folder("apply-share");
  const std::wstring self = L"\\\\" + Wide(rig::ThisComputer());
  CShareSecurity security;
  ASSERT_TRUE(security.CreateShare(L"InstkitApply", Wide(folder.path()).c_str(), L"apply", self.c_str(), TRUE))
      << security.LastError();
  ShareRecord created = ReadShare(L"InstkitApply");
  ASSERT_EQ(created.status, (DWORD)NERR_Success);
  EXPECT_EQ(created.remark, L"apply");

  // Entries change the held descriptor only; the share sees them when applied.
  ASSERT_TRUE(security.AddAliasAce(DOMAIN_ALIAS_RID_BACKUP_OPS, 0x1301BF, FALSE));
  EXPECT_EQ(ReadShare(L"InstkitApply").security, created.security);
  ASSERT_TRUE(security.ApplyToShare(self.c_str(), TRUE)) << security.LastError();
  ShareRecord applied = ReadShare(L"InstkitApply");
  ASSERT_FALSE(applied.entries.empty());
  EXPECT_EQ(applied.entries[0].type, ACCESS_DENIED_ACE_TYPE);
  EXPECT_EQ(applied.entries[0].sid, "S-1-5-32-551");
  EXPECT_EQ(applied.entries.size(), created.entries.size() + 1);

  // Made again under the same name: the old share goes first.
  ASSERT_TRUE(security.CreateShare(L"InstkitApply", Wide(folder.path()).c_str(), L"again", NULL, FALSE));
  EXPECT_EQ(ReadShare(L"InstkitApply").remark, L"again");

  ASSERT_EQ(NetShareDel(NULL, const_cast<wchar_t*>(L"InstkitApply"), 0), (DWORD)NERR_Success);
  EXPECT_FALSE(security.ApplyToShare(NULL, FALSE));
  EXPECT_EQ(security.LastError(), (DWORD)NERR_NetNameNotFound);

  // A server that is not there, named only when asked to use it.
  CShareSecurity nowhere;
  EXPECT_FALSE(nowhere.CreateShare(L"InstkitApply", Wide(folder.path()).c_str(), L"", L"\\\\NOSUCHHOST", TRUE));
  EXPECT_EQ(nowhere.LastError(), (DWORD)ERROR_BAD_NETPATH);
  EXPECT_TRUE(nowhere.CreateShare(L"InstkitApply", Wide(folder.path()).c_str(), L"", L"\\\\NOSUCHHOST", FALSE));
  NetShareDel(NULL, const_cast<wchar_t*>(L"InstkitApply"), 0);
}

TEST_F(Shares, ListingShowsHiddenDiskSharesButAdminAndIpc) {
  instkit_test::TempFolder data("listed-share");
  net_.AddAdminShares(rig::ThisComputer());
  net_.AddShare(rig::ThisComputer(), "D$", data.path(), true);
  net_.AddShare(rig::ThisComputer(), "DATA", data.path());
  net_.AddComputer("FARHOST", "RIGDOM");
  net_.AddShare("FARHOST", "E$", data.path(), true);
  // A hidden share that a program made is an ordinary disk share.
  ASSERT_TRUE(CComputer::CreateTidewellHomeShare(data.path().c_str(), NULL, NULL));

  HWND window = CreateWindowA("COMBOBOX", "", CBS_DROPDOWNLIST, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
  ASSERT_NE(window, (HWND)NULL);
  CComboBox combo;
  combo.Attach(window);
  DWORD count = 0;
  auto listed = [&](const char* machine) {
    SendMessageA(window, CB_RESETCONTENT, 0, 0);
    CTWRemote remote(machine, "Administrator", "");
    std::string names = remote.EnumerateShares(&combo) ? "" : "<FALSE>";
    count = remote.GetShareCount();
    for (LRESULT i = 0; i < SendMessageA(window, CB_GETCOUNT, 0, 0); ++i) {
      char name[64] = "";
      SendMessageA(window, CB_GETLBTEXT, i, (LPARAM)name);
      names += std::string(names.empty() ? "" : " ") + name;
    }
    return names;
  };
  EXPECT_EQ(listed(NULL), "C$ D$");
  EXPECT_EQ(count, 6u);  // ADMIN$ C$ D$ DATA Tidewell$ IPC$
  EXPECT_EQ(listed("FARHOST"), "E$");
  EXPECT_EQ(listed("NOSUCHHOST"), "<FALSE>");
  // Shares that do not fit one answer fail the listing.
  net_.SetShareBatch(2);
  EXPECT_EQ(listed(NULL), "<FALSE>");
  net_.SetShareBatch(0);
  {
    // The listing reads paths: administrators only.
    NonAdministrator guest;
    ASSERT_TRUE(guest.active());
    EXPECT_EQ(listed(NULL), "<FALSE>");
  }
  CTWRemote self;
  EXPECT_FALSE(self.EnumerateShares(NULL));
  combo.Detach();
  DestroyWindow(window);
  CComputer::DeleteTidewellHomeShare();
}

}  // namespace
