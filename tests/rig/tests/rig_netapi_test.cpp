// The rig's netapi32 as a server answers share calls, and the rig's private
// object security.
#include <windows.h>
#include <lm.h>
#include <sddl.h>
#include <winnetwk.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig/network.h"
#include "rig/privsec.h"

namespace {

// Converts through the ANSI code page. The length -1 makes the terminator part of the conversion,
// so the returned string ends where the narrow one did. The text and its terminator must fit in
// MAX_PATH wide characters.
std::wstring Wide(const std::string& s) {
  wchar_t out[MAX_PATH] = L"";
  MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, out, MAX_PATH);
  return out;
}

// The share API declares its input strings as non-const pointers, so literals need this cast. A
// null passes through unchanged, which the tests use to mean the local computer.
wchar_t* W(const wchar_t* s) { return const_cast<wchar_t*>(s); }

// A descriptor whose DACL allows one SID (text form) the mask.
class Descriptor {
 public:
  // The order matters: the ACE needs a parsed SID and an initialised ACL.
  // SetSecurityDescriptorDacl stores a pointer rather than a copy, so the finished descriptor
  // refers to acl_ inside this object. The object must therefore outlive every use of get(), and
  // it must not be copied.
  Descriptor(const char* sid_text, DWORD mask) {
    ConvertStringSidToSidA(sid_text, &sid_);
    InitializeAcl(reinterpret_cast<PACL>(acl_), sizeof acl_, ACL_REVISION);
    // The ACE takes its own copy of the SID. For S-1-5-32-544 the list needs 8 bytes of ACL
    // header, 8 of ACE header and mask and 16 of SID, 32 of the 128 available.
    AddAccessAllowedAce(reinterpret_cast<PACL>(acl_), ACL_REVISION, mask, sid_);
    InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd_, TRUE, reinterpret_cast<PACL>(acl_), FALSE);
  }
  // ConvertStringSidToSidA allocates the SID with LocalAlloc.
  ~Descriptor() { LocalFree(sid_); }
  PSECURITY_DESCRIPTOR get() { return &sd_; }

 private:
  PSID sid_ = nullptr;
  BYTE acl_[128];
  SECURITY_DESCRIPTOR sd_;
};

// "SID:mask ..." of a descriptor's DACL; "<no dacl>" without one.
std::string DaclText(PSECURITY_DESCRIPTOR sd) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  // A null descriptor, an absent DACL and a null DACL all give the same text. A DACL that is
  // present but has no entries gives an empty string instead.
  if (!sd || !GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted) || !present || !acl) return "<no dacl>";
  std::string out;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    // Only the mask and the SID are read. The ACE's type is not part of the text, so a deny entry
    // would print just like an allow entry.
    ACCESS_ALLOWED_ACE* ace = nullptr;
    GetAce(acl, i, reinterpret_cast<void**>(&ace));
    char* text = nullptr;
    ConvertSidToStringSidA(&ace->SidStart, &text);
    char mask[16];
    // The mask is printed in lower case without a prefix, so 0x1F01FF becomes ":1f01ff" and
    // expected strings must be written that way.
    snprintf(mask, sizeof mask, ":%lx", static_cast<unsigned long>(ace->Mask));
    out += std::string(out.empty() ? "" : " ") + (text ? text : "?") + mask;
    LocalFree(text);
  }
  return out;
}

// Each test gets its own network description: a domain with two computers, and on this computer
// one share, DATA, backed by a real folder, and one administrator account.
class NetApi : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns a path that ends in a backslash, so the name can be appended directly.
    folder_ = std::string(temp) + "rig-netapi";
    // The result is ignored, so a folder left from an earlier run is simply used again.
    CreateDirectoryA(folder_.c_str(), nullptr);
    net_.AddDomain("RIGDOM");
    net_.AddComputer(rig::ThisComputer(), "RIGDOM");
    net_.AddComputer("FARHOST", "RIGDOM");
    net_.AddShare(rig::ThisComputer(), "DATA", folder_);
    net_.AddAccount(rig::ThisComputer(), "Administrator", "Secret1", true);
    path_ = Wide(folder_);
  }
  void TearDown() override { RemoveDirectoryA(folder_.c_str()); }

  // Fills a level 502 record that borrows its strings, the descriptor and the path_ buffer, so it
  // is valid only while those live. SHARE_INFO_2 has the same leading fields, which is why the
  // tests can also pass this record at level 2.
  SHARE_INFO_502 Info(const wchar_t* name, PSECURITY_DESCRIPTOR sd = nullptr) {
    SHARE_INFO_502 info = {};
    info.shi502_netname = W(name);
    info.shi502_type = STYPE_DISKTREE;
    info.shi502_remark = W(L"made");
    info.shi502_max_uses = 5;
    info.shi502_path = &path_[0];
    info.shi502_security_descriptor = sd;
    return info;
  }

  rig::TestNetwork net_;
  std::string folder_;
  std::wstring path_;
};

TEST_F(NetApi, AddedSharesAreKeptWithTheirDescriptor) {
  Descriptor sd("S-1-5-32-544", 0x1F01FF);
  SHARE_INFO_502 info = Info(L"Made$", sd.get());
  ASSERT_EQ(NetShareAdd(nullptr, 502, reinterpret_cast<BYTE*>(&info), nullptr), (DWORD)NERR_Success);

  BYTE* buffer = nullptr;
  // FARHOST is a described computer without this share, so the lookup has to be per computer.
  ASSERT_EQ(NetShareGetInfo(W(L"FARHOST"), W(L"made$"), 0, &buffer), (DWORD)NERR_NetNameNotFound);
  // The lower-case name checks that lookup ignores case, while the record must still return the
  // spelling used when adding.
  ASSERT_EQ(NetShareGetInfo(nullptr, W(L"made$"), 502, &buffer), (DWORD)NERR_Success);
  SHARE_INFO_502* got = reinterpret_cast<SHARE_INFO_502*>(buffer);
  EXPECT_STREQ(got->shi502_netname, L"Made$");  // as it was written
  EXPECT_EQ(got->shi502_type, (DWORD)STYPE_DISKTREE);
  EXPECT_STREQ(got->shi502_remark, L"made");
  EXPECT_STREQ(got->shi502_path, path_.c_str());
  EXPECT_EQ(got->shi502_max_uses, 5u);
  EXPECT_EQ(DaclText(got->shi502_security_descriptor), "S-1-5-32-544:1f01ff");
  // The strings and the descriptor in the record live in this one buffer, so it is freed only
  // after the last check on them.
  NetApiBufferFree(buffer);

  // Changes: remark, and the descriptor alone.
  SHARE_INFO_1004 remark = {W(L"changed")};
  EXPECT_EQ(NetShareSetInfo(nullptr, W(L"MADE$"), 1004, reinterpret_cast<BYTE*>(&remark), nullptr),
            (DWORD)NERR_Success);
  Descriptor world("S-1-1-0", 0x1200A9);
  // The first member is reserved. The listing below expects the new DACL together with the remark
  // "changed", so neither update may undo the other.
  SHARE_INFO_1501 security = {0, world.get()};
  EXPECT_EQ(NetShareSetInfo(nullptr, W(L"Made$"), 1501, reinterpret_cast<BYTE*>(&security), nullptr),
            (DWORD)NERR_Success);

  // The listing at every level, through the server's name too.
  for (DWORD level : {0u, 1u, 2u, 502u}) {
    SCOPED_TRACE(level);
    DWORD read = 0, total = 0;
    std::wstring server = L"\\\\" + Wide(rig::ThisComputer());
    ASSERT_EQ(NetShareEnum(&server[0], level, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
              (DWORD)NERR_Success);
    // An assertion rather than an expectation, because entries 0 to 2 are indexed below. IPC$ is
    // listed although the test never adds it.
    ASSERT_EQ(read, 3u);  // DATA, Made$, IPC$
    if (level == 502) {
      SHARE_INFO_502* list = reinterpret_cast<SHARE_INFO_502*>(buffer);
      EXPECT_STREQ(list[1].shi502_netname, L"Made$");
      EXPECT_STREQ(list[1].shi502_remark, L"changed");
      EXPECT_EQ(DaclText(list[1].shi502_security_descriptor), "S-1-1-0:1200a9");
      // DATA was described without a descriptor, so its entry has none.
      EXPECT_EQ(list[0].shi502_security_descriptor, nullptr);
    }
    if (level == 1) {
      EXPECT_EQ(reinterpret_cast<SHARE_INFO_1*>(buffer)[2].shi1_type, (DWORD)(STYPE_IPC | STYPE_SPECIAL));
    }
    NetApiBufferFree(buffer);
  }

  // The network provider sees it too, until it is deleted.
  std::string unc = "\\\\" + rig::ThisComputer() + "\\Made$";
  NETRESOURCEA resource = {};
  resource.dwType = RESOURCETYPE_DISK;
  resource.lpRemoteName = &unc[0];
  // The share was created through NetShareAdd and is now reached through WNet, so both must work
  // from the same state.
  EXPECT_EQ(WNetAddConnection2A(&resource, "Secret1", "Administrator", 0), (DWORD)NO_ERROR);
  // The connection is dropped first, so the last attempt below has to look the share up afresh.
  EXPECT_EQ(WNetCancelConnection2A(unc.c_str(), 0, TRUE), (DWORD)NO_ERROR);

  EXPECT_EQ(NetShareDel(nullptr, W(L"made$"), 0), (DWORD)NERR_Success);
  EXPECT_EQ(NetShareGetInfo(nullptr, W(L"Made$"), 1, &buffer), (DWORD)NERR_NetNameNotFound);
  EXPECT_EQ(WNetAddConnection2A(&resource, "Secret1", "Administrator", 0), (DWORD)ERROR_BAD_NET_NAME);
}

TEST_F(NetApi, RefusesWhatAServerRefuses) {
  // This record is refused for its level, for its server and for its caller, and accepted at the
  // end. That shows the refusals came from the circumstances and left no share behind.
  SHARE_INFO_502 fine = Info(L"Fine");
  // Differs from the existing DATA only in case, so it must count as a duplicate.
  SHARE_INFO_502 duplicate = Info(L"data");
  SHARE_INFO_502 bad_name = Info(L"a/b");
  SHARE_INFO_502 printer = Info(L"Printer");
  printer.shi502_type = STYPE_PRINTQ;
  SHARE_INFO_502 missing = Info(L"Missing");
  // The record points into this string, which therefore has to stay in scope until the table has
  // run.
  std::wstring nowhere = Wide(folder_ + "\\none");
  missing.shi502_path = &nowhere[0];
  SHARE_INFO_502 bad_sd = Info(L"BadSd");
  // The first byte of a descriptor is its revision, and 7 is not SECURITY_DESCRIPTOR_REVISION.
  BYTE garbage[64] = {7};
  bad_sd.shi502_security_descriptor = garbage;
  struct Case {
    const char* what;
    const wchar_t* server;
    DWORD level;
    SHARE_INFO_502* info;
    // parm identifies the field at fault. The rows expect it only with ERROR_INVALID_PARAMETER and
    // expect 0 otherwise.
    DWORD result, parm;
  } cases[] = {
      {"existing name", nullptr, 2, &duplicate, NERR_DuplicateShare, 0},
      {"level", nullptr, 1, &fine, ERROR_INVALID_LEVEL, 0},
      {"computer not described", L"NOSUCHHOST", 2, &fine, ERROR_BAD_NETPATH, 0},
      {"name", nullptr, 2, &bad_name, ERROR_INVALID_NAME, 0},
      {"printer", nullptr, 2, &printer, ERROR_INVALID_PARAMETER, SHARE_TYPE_PARMNUM},
      {"folder missing", nullptr, 2, &missing, NERR_UnknownDevDir, 0},
      {"descriptor", nullptr, 502, &bad_sd, ERROR_INVALID_PARAMETER, SHARE_FILE_SD_PARMNUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD parm = 0;
    EXPECT_EQ(NetShareAdd(W(c.server), c.level, reinterpret_cast<BYTE*>(c.info), &parm), c.result);
    EXPECT_EQ(parm, c.parm);
  }
  BYTE* buffer = nullptr;
  EXPECT_EQ(NetShareGetInfo(nullptr, W(L"Fine"), 0, &buffer), (DWORD)NERR_NetNameNotFound);
  EXPECT_EQ(NetShareGetInfo(nullptr, W(L"DATA"), 3, &buffer), (DWORD)ERROR_INVALID_LEVEL);
  EXPECT_EQ(NetShareDel(nullptr, W(L"Fine"), 0), (DWORD)NERR_NetNameNotFound);
  SHARE_INFO_1004 remark = {W(L"x")};
  EXPECT_EQ(NetShareSetInfo(nullptr, W(L"Fine"), 1004, reinterpret_cast<BYTE*>(&remark), nullptr),
            (DWORD)NERR_NetNameNotFound);
  EXPECT_EQ(NetShareSetInfo(nullptr, W(L"DATA"), 1, reinterpret_cast<BYTE*>(&remark), nullptr),
            (DWORD)ERROR_INVALID_LEVEL);

  // A non-administrator reads names and remarks, changes nothing.
  HANDLE process = nullptr, restricted = nullptr;
  PSID admins = nullptr;
  ConvertStringSidToSidA("S-1-5-32-544", &admins);
  // Disabling the Administrators SID leaves it in the token for deny entries only, so a membership
  // test on the restricted token fails.
  SID_AND_ATTRIBUTES deny = {admins, 0};
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process));
  ASSERT_TRUE(CreateRestrictedToken(process, 0, 1, &deny, 0, nullptr, 0, nullptr, &restricted));
  // Impersonation affects this thread alone and lasts until RevertToSelf, so the calls between the
  // two run as a non-administrator.
  ASSERT_TRUE(ImpersonateLoggedOnUser(restricted));
  DWORD read = 0, total = 0;
  EXPECT_EQ(NetShareAdd(nullptr, 2, reinterpret_cast<BYTE*>(&fine), nullptr), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(NetShareDel(nullptr, W(L"DATA"), 0), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(NetShareSetInfo(nullptr, W(L"DATA"), 1004, reinterpret_cast<BYTE*>(&remark), nullptr),
            (DWORD)ERROR_ACCESS_DENIED);
  // The level decides: 502 and 2 are refused to this caller, while level 1 of the same share is
  // readable below.
  EXPECT_EQ(NetShareGetInfo(nullptr, W(L"DATA"), 502, &buffer), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(NetShareEnum(nullptr, 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
            (DWORD)ERROR_ACCESS_DENIED);
  ASSERT_EQ(NetShareGetInfo(nullptr, W(L"DATA"), 1, &buffer), (DWORD)NERR_Success);
  NetApiBufferFree(buffer);
  RevertToSelf();
  CloseHandle(restricted);
  CloseHandle(process);
  LocalFree(admins);
  // Back under the process token, the record refused above is accepted. On failure the message
  // shows the path that was passed.
  EXPECT_EQ(NetShareAdd(nullptr, 2, reinterpret_cast<BYTE*>(&fine), nullptr), (DWORD)NERR_Success)
      << std::string(fine.shi502_path, fine.shi502_path + wcslen(fine.shi502_path));
  EXPECT_EQ(NetShareDel(nullptr, W(L"Fine"), 0), (DWORD)NERR_Success);
}

TEST(PrivateObjectSecurity, KeepsTheDaclThatWineDrops) {
  ASSERT_EQ(rig::UsePrivateObjectSecurity(GetModuleHandleA(nullptr)), 4);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // The fields are read, write, execute and all, so GENERIC_READ must become 0x1200A9 and
  // GENERIC_ALL 0x1F01FF.
  GENERIC_MAPPING mapping = {0x1200A9, 0x1301BF, 0x20000, 0x1F01FF};
  Descriptor creator("S-1-1-0", GENERIC_READ);
  PSECURITY_DESCRIPTOR object = nullptr;
  ASSERT_TRUE(CreatePrivateObjectSecurity(nullptr, creator.get(), &object, FALSE, token, &mapping));
  EXPECT_EQ(DaclText(object), "S-1-1-0:1200a9");  // generic rights mapped

  Descriptor admins("S-1-5-32-544", GENERIC_ALL);
  // Takes the address of the pointer because setting may replace the descriptor, so object must be
  // read again afterwards.
  ASSERT_TRUE(SetPrivateObjectSecurity(DACL_SECURITY_INFORMATION, admins.get(), &object, &mapping, token));
  DWORD size = 0;
  // The first call has no buffer and only reports the size needed. GetLastError is read straight
  // after it, before another call can change the value.
  EXPECT_FALSE(GetPrivateObjectSecurity(object, DACL_SECURITY_INFORMATION, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> copy(size);
  ASSERT_TRUE(GetPrivateObjectSecurity(object, DACL_SECURITY_INFORMATION, &copy[0], size, &size));
  EXPECT_EQ(DaclText(&copy[0]), "S-1-5-32-544:1f01ff");
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  // The call succeeds even without an owner and reports its absence as a null pointer.
  ASSERT_TRUE(GetSecurityDescriptorOwner(&copy[0], &owner, &defaulted));
  EXPECT_EQ(owner, nullptr);  // not asked for
  ASSERT_TRUE(GetSecurityDescriptorOwner(object, &owner, &defaulted));
  EXPECT_NE(owner, nullptr);  // the token's user
  EXPECT_TRUE(DestroyPrivateObjectSecurity(&object));
  EXPECT_EQ(object, nullptr);
  CloseHandle(token);
}

}  // namespace
