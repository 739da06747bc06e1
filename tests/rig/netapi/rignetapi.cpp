// netapi32 for the test network: the shares of the described computers, which
// Wine's own netapi32 lacks (it answers 50). Listing, reading, adding, changing
// and deleting shares, as a server answers them; what a program adds is written
// into the description, so later calls (and WNet) see it. Loaded as a native
// override of netapi32 only by the tests that ask for it (rig_use_netapi), from
// their own program folder.
#include <windows.h>
#include <lm.h>

#include <string>
#include <vector>

#include "store.h"

namespace {

using rig::store::Share;

// Answers the share calls of netapi32 from the description in the registry, which is read again on
// each call. The share calls follow one path: ServerComputer turns the server argument into a
// described computer, CallerIsAdministrator guards changes and the higher levels, and ListedShares
// or FindListed gives the shares as Listed records. The reading calls hand these to Pack, which
// builds one heap block that the caller returns through NetApiBufferFree. NetShareAdd and
// NetShareSetInfo check the whole request before they write through StoredShare, and NetShareDel
// removes the share's key.
std::string Narrow(const wchar_t* w) {
  std::string out;
  if (!w) return out;
  int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return out;
  out.resize(n - 1);
  WideCharToMultiByte(CP_ACP, 0, w, -1, &out[0], n, nullptr, nullptr);
  return out;
}

// The length n includes the NUL, so the string gets n - 1 characters. An empty text gives n = 1
// and skips the second call; a failed conversion gives n = 0 and an empty result.
std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &out[0], n);
  return out;
}

// The share name becomes one key of the path, so it must hold no backslash; ValidShareName refuses
// those for shares added here.
std::string ShareKey(const std::string& computer, const std::string& share) {
  return std::string(rig::store::kRoot) + "\\Computers\\" + computer + "\\Shares\\" + share;
}

// The most shares one NetShareEnum answer may hold, with 0 for no limit. A missing key, a missing
// value or one that is no DWORD also gives 0.
DWORD BatchLimit() {
  HKEY key = nullptr;
  DWORD v = 0, type = 0, size = sizeof v;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, rig::store::kRoot, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  if (RegQueryValueExA(key, "ShareBatch", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    v = 0;
  RegCloseKey(key);
  return v;
}

// A share as the server reports it at any level.
struct Listed {
  std::string key;  // its name in the description
  std::wstring name, remark, path;
  DWORD type = STYPE_DISKTREE;
  DWORD permissions = 0;
  // All bits set is the API's value for an unlimited number of users; it stands unless ReadStored
  // finds a MaxUses value.
  DWORD max_uses = static_cast<DWORD>(-1);
  std::vector<BYTE> security;  // self-relative, empty for none
};

// Fills in the values that the share list does not carry. It finds the key through s->key, which
// must be set before the call, and a value that is missing or of another type leaves the default
// of Listed in place.
void ReadStored(const std::string& computer, Listed* s) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ShareKey(computer, s->key).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD v = 0, type = 0, size = sizeof v;
  if (RegQueryValueExA(key, "MaxUses", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
      type == REG_DWORD)
    s->max_uses = v;
  // RegQueryValueExA writes the value's size back into size, so it is set again before each query.
  size = sizeof v;
  if (RegQueryValueExA(key, "Permissions", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
      type == REG_DWORD)
    s->permissions = v;
  // The first query has no buffer and only gives the type and size; the second one reads the
  // bytes.
  size = 0;
  if (RegQueryValueExA(key, "Security", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY &&
      size > 0) {
    s->security.resize(size);
    // Bytes that are no valid descriptor are dropped, so the share is then reported as having
    // none.
    if (RegQueryValueExA(key, "Security", nullptr, &type, &s->security[0], &size) != ERROR_SUCCESS ||
        !IsValidSecurityDescriptor(&s->security[0]))
      s->security.clear();
  }
  RegCloseKey(key);
}

// The shares as the server lists them: the described ones, and IPC$, which
// every computer has.
std::vector<Listed> ListedShares(const std::string& computer) {
  std::vector<Listed> shares;
  bool ipc = false;
  for (const Share& d : rig::store::Shares(computer)) {
    Listed s;
    s.key = d.name;
    s.name = Wide(d.name);
    s.remark = Wide(d.remark);
    s.path = Wide(d.path);
    bool is_ipc = rig::store::Upper(d.name) == "IPC$";
    if (is_ipc) ipc = true;
    if (d.type != Share::kUndescribedType) {
      s.type = d.type;
    } else {
      // Without a described type the name decides: "DATA$" becomes a special disk share, "DATA" a
      // plain one, and IPC$ a special IPC share. The last case also covers an IPC$ whose key
      // NetShareSetInfo made, as that call writes no type.
      bool special = !d.name.empty() && d.name.back() == '$';
      s.type = is_ipc ? (STYPE_IPC | STYPE_SPECIAL) : (STYPE_DISKTREE | (special ? STYPE_SPECIAL : 0));
    }
    ReadStored(computer, &s);
    shares.push_back(s);
  }
  // Added only when the description has no IPC$ of its own, so the name is not listed twice. This
  // entry has no registry key behind it, which NetShareDel and NetShareSetInfo have to allow for.
  if (!ipc) {
    Listed s;
    s.key = "IPC$";
    s.name = L"IPC$";
    s.type = STYPE_IPC | STYPE_SPECIAL;
    s.remark = L"Remote IPC";
    shares.push_back(s);
  }
  return shares;
}

// Compares without regard to case and copies the first match, whose key then leads to the stored
// share whatever spelling the caller used. A null or empty name finds nothing.
bool FindListed(const std::string& computer, const wchar_t* name, Listed* out) {
  if (!name || !name[0]) return false;
  for (Listed& s : ListedShares(computer)) {
    if (lstrcmpiW(s.name.c_str(), name) == 0) {
      *out = s;
      return true;
    }
  }
  return false;
}

// NULL, empty, NAME or \\NAME of a described computer.
NET_API_STATUS ServerComputer(const wchar_t* server, std::string* computer) {
  std::string name = Narrow(server);
  while (!name.empty() && name[0] == '\\') name.erase(0, 1);
  // An absent server name means the local computer, which has to be described like any other.
  // "\\srv1" and "srv1" both end up as "SRV1".
  if (name.empty()) name = rig::store::LocalComputer();
  name = rig::store::Upper(name);
  if (!rig::store::FindComputer(name, nullptr)) return ERROR_BAD_NETPATH;
  *computer = name;
  return NERR_Success;
}

// Changing shares and reading their paths and descriptors is for the server's
// administrators. The thread's token counts: a test impersonates a restricted
// one to be a non-administrator.
bool CallerIsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins))
    return false;
  BOOL member = FALSE;
  // The null token makes the check use the thread's impersonation token, or the process's when
  // there is none. A failed check counts as not being an administrator.
  if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
  FreeSid(admins);
  return member != FALSE;
}

// Reading calls must test this first: RecordSize and Pack treat a level they don't name as 502 or
// as level 2's longer form.
bool KnownLevel(DWORD level) { return level == 0 || level == 1 || level == 2 || level == 502; }
bool PrivilegedLevel(DWORD level) { return level == 2 || level == 502; }

size_t RecordSize(DWORD level) {
  switch (level) {
    case 0:
      return sizeof(SHARE_INFO_0);
    case 1:
      return sizeof(SHARE_INFO_1);
    case 2:
      return sizeof(SHARE_INFO_2);
    default:
      return sizeof(SHARE_INFO_502);
  }
}

// Rounds up to a multiple of 4: 0 stays 0, 5 becomes 8 and 8 stays 8.
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

// Bytes a record takes beside its fixed part: descriptors first (they need
// DWORD alignment), then the texts.
size_t VariableSize(const Listed& s, DWORD level) {
  // Each level adds its texts to those of the levels below, every one with its NUL. For the name
  // "DATA", an empty remark and the path "C:\d", level 2 counts 5 + 1 + 5 = 11 characters, so 22
  // bytes; level 1 counts 6, so 12 bytes.
  size_t chars = s.name.size() + 1;
  if (level >= 1) chars += s.remark.size() + 1;
  if (level >= 2) chars += s.path.size() + 1;
  size_t bytes = chars * sizeof(wchar_t);
  if (level == 502) bytes += Align4(s.security.size());
  return bytes;
}

// One block for NetApiBufferFree: the records, then what they point to.
BYTE* Pack(const std::vector<Listed>& shares, size_t first, DWORD count, DWORD level) {
  // Works in two passes: the first adds up the sizes, the second fills the block. Both must agree
  // on which texts a level has, so a field added to one of the cases below needs its share in
  // VariableSize too. The caller sees to it that first + count stays within shares.
  const size_t record = RecordSize(level);
  size_t security = 0, text = 0;
  for (DWORD i = 0; i < count; ++i) {
    const Listed& s = shares[first + i];
    size_t variable = VariableSize(s, level);
    size_t sd = level == 502 ? Align4(s.security.size()) : 0;
    security += sd;
    text += variable - sd;
  }
  // Zeroed memory matters: a level 502 record without a descriptor keeps a null pointer because
  // nothing is written there.
  BYTE* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, record * count + security + text + 4));
  if (!block) return nullptr;
  // Descriptors directly follow the records and the texts come last. The texts can have odd
  // character counts, so a descriptor placed after them could lose its alignment.
  BYTE* sd_at = block + record * count;
  wchar_t* text_at = reinterpret_cast<wchar_t*>(sd_at + security);
  // Copies a text with its NUL to the next free place and returns where it now stands, for the
  // record's pointer.
  auto put = [&text_at](const std::wstring& s) {
    wchar_t* at = text_at;
    memcpy(at, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    text_at += s.size() + 1;
    return at;
  };
  for (DWORD i = 0; i < count; ++i) {
    const Listed& s = shares[first + i];
    BYTE* r = block + record * i;
    switch (level) {
      case 0:
        reinterpret_cast<SHARE_INFO_0*>(r)->shi0_netname = put(s.name);
        break;
      case 1: {
        SHARE_INFO_1* info = reinterpret_cast<SHARE_INFO_1*>(r);
        info->shi1_netname = put(s.name);
        info->shi1_type = s.type;
        info->shi1_remark = put(s.remark);
        break;
      }
      default: {
        // SHARE_INFO_502 begins with the fields of SHARE_INFO_2.
        SHARE_INFO_502* info = reinterpret_cast<SHARE_INFO_502*>(r);
        info->shi502_netname = put(s.name);
        info->shi502_type = s.type;
        info->shi502_remark = put(s.remark);
        info->shi502_permissions = s.permissions;
        info->shi502_max_uses = s.max_uses;
        info->shi502_current_uses = 0;
        info->shi502_path = put(s.path);
        info->shi502_passwd = nullptr;
        // A level 2 record ends before these two fields. Writing them at that level would
        // overwrite the start of the next record, or the texts after the last one.
        if (level == 502) {
          info->shi502_reserved = 0;
          if (!s.security.empty()) {
            memcpy(sd_at, &s.security[0], s.security.size());
            info->shi502_security_descriptor = sd_at;
            // Advances by the rounded size that the first pass counted, so the next descriptor is
            // aligned as well.
            sd_at += Align4(s.security.size());
          }
        }
        break;
      }
    }
  }
  return block;
}

// A descriptor the caller gives, as the self-relative bytes the description
// keeps; false when it is not a valid descriptor.
bool SelfRelative(PSECURITY_DESCRIPTOR sd, std::vector<BYTE>* out) {
  // An absolute descriptor holds pointers into the caller's memory and can't be stored as it is,
  // so it is converted; one that is already self-relative is copied by its length. On failure the
  // result is not to be used.
  out->clear();
  if (!sd || !IsValidSecurityDescriptor(sd)) return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(sd, &control, &revision)) return false;
  if (control & SE_SELF_RELATIVE) {
    DWORD size = GetSecurityDescriptorLength(sd);
    out->assign(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
    return true;
  }
  DWORD size = 0;
  // This call is meant to fail for want of a buffer and only gives the size needed. A size still 0
  // means that the descriptor could not be converted at all.
  MakeSelfRelativeSD(sd, nullptr, &size);
  if (size == 0) return false;
  out->resize(size);
  return MakeSelfRelativeSD(sd, &(*out)[0], &size) != FALSE;
}

// Share names a server accepts: 1 to 80 characters, none of the reserved ones.
bool ValidShareName(const wchar_t* name) {
  if (!name) return false;
  size_t n = wcslen(name);
  if (n == 0 || n > NNLEN) return false;
  // Control characters and the listed signs are refused anywhere in the name. "$" is not among
  // them, so hidden names such as "DATA$" can be added.
  for (const wchar_t* p = name; *p; ++p)
    if (*p < 32 || wcschr(L"\"/\\[]:|<>+;,?*=", *p)) return false;
  return true;
}

// Holds the registry key of one share open for writing and closes it at the end of the scope. Test
// the object before the first write, as the writing methods use the key without a check; the
// callers do so by putting it first in their && chain.
class StoredShare {
 public:
  StoredShare(const std::string& computer, const std::string& share, bool create) {
    std::string path = ShareKey(computer, share);
    // With create, a key that exists is opened with its values intact and a missing one is made,
    // so changing a described share keeps the values that are not written.
    LONG rc = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                                       nullptr)
                     : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key_);
    if (rc != ERROR_SUCCESS) key_ = nullptr;
  }
  ~StoredShare() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same key a second time.
  StoredShare(const StoredShare&) = delete;
  StoredShare& operator=(const StoredShare&) = delete;
  explicit operator bool() const { return key_ != nullptr; }

  bool Text(const char* name, const std::wstring& value) {
    std::string v = Narrow(value.c_str());
    // The size of a REG_SZ value includes its NUL, hence the + 1.
    return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          static_cast<DWORD>(v.size() + 1)) == ERROR_SUCCESS;
  }
  bool Number(const char* name, DWORD value) {
    return RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
  }
  bool Security(const std::vector<BYTE>& sd) {
    // Takes the address of the first byte, so sd must not be empty; callers skip the write when
    // there is no descriptor.
    return RegSetValueExA(key_, "Security", 0, REG_BINARY, &sd[0], static_cast<DWORD>(sd.size())) == ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

// The parameter number tells the caller which field was refused; the pointer for it is optional.
void SetParmError(DWORD* parm_err, DWORD parm) {
  if (parm_err) *parm_err = parm;
}

}  // namespace

extern "C" NET_API_STATUS WINAPI NetApiBufferFree(void* buffer) {
  // Must use the same heap as Pack. The texts and descriptors lie in the same block as the
  // records, so one call frees them all, and pointers taken from a record end with it.
  if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
  return NERR_Success;
}

extern "C" NET_API_STATUS WINAPI NetShareEnum(LMSTR server, DWORD level, BYTE** buffer, DWORD preferred, DWORD* read,
                                              DWORD* total, DWORD* resume) {
  // The results are cleared right after this test, so each later failure leaves a null buffer and
  // zero counts.
  if (!buffer || !read || !total) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  *read = 0;
  *total = 0;
  if (!KnownLevel(level)) return ERROR_INVALID_LEVEL;
  std::string name;
  NET_API_STATUS status = ServerComputer(server, &name);
  if (status != NERR_Success) return status;
  if (PrivilegedLevel(level) && !CallerIsAdministrator()) return ERROR_ACCESS_DENIED;

  std::vector<Listed> shares = ListedShares(name);
  // The resume value is the index of the next share to report. With 5 shares and a batch of 2, the
  // calls leave it at 2, then 4, then 0, and only the last one returns success instead of
  // ERROR_MORE_DATA.
  DWORD first = resume ? *resume : 0;
  *total = static_cast<DWORD>(shares.size());
  // An index past the end gives an empty success and starts the next listing from the beginning.
  // total still holds the full number of shares.
  if (first >= shares.size()) {
    if (resume) *resume = 0;
    return NERR_Success;
  }
  const size_t record = RecordSize(level);
  DWORD limit = BatchLimit();
  // As many records as the preferred size holds, at least one.
  size_t bytes = 0;
  DWORD count = 0;
  for (size_t i = first; i < shares.size(); ++i) {
    size_t need = record + VariableSize(shares[i], level);
    // The test on count lets the first record through whatever its size, so a caller with a small
    // preferred size still moves forward. With records of 40 bytes, a preferred size of 100 gives
    // two and a size of 0 gives one.
    if (count > 0 && preferred != MAX_PREFERRED_LENGTH && bytes + need > preferred) break;
    // Applies even with MAX_PREFERRED_LENGTH, so a test can make a caller resume that asked for
    // everything at once.
    if (limit && count >= limit) break;
    bytes += need;
    ++count;
  }
  BYTE* block = Pack(shares, first, count, level);
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  *buffer = block;
  *read = count;
  bool more = first + count < shares.size();
  if (resume) *resume = more ? first + count : 0;
  return more ? ERROR_MORE_DATA : NERR_Success;
}

extern "C" NET_API_STATUS WINAPI NetShareGetInfo(LMSTR server, LMSTR share, DWORD level, BYTE** buffer) {
  if (!buffer) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  if (!KnownLevel(level)) return ERROR_INVALID_LEVEL;
  std::string computer;
  NET_API_STATUS status = ServerComputer(server, &computer);
  if (status != NERR_Success) return status;
  if (PrivilegedLevel(level) && !CallerIsAdministrator()) return ERROR_ACCESS_DENIED;
  Listed s;
  if (!FindListed(computer, share, &s)) return NERR_NetNameNotFound;
  // Pack takes a list, so the single share goes in as a list of one and comes back in the same
  // kind of block as from NetShareEnum.
  std::vector<Listed> one(1, s);
  BYTE* block = Pack(one, 0, 1, level);
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  *buffer = block;
  return NERR_Success;
}

// Disk shares of a folder that exists, at levels 2 and 502 (with its
// descriptor); the share keeps the name as the caller wrote it.
extern "C" NET_API_STATUS WINAPI NetShareAdd(LMSTR server, DWORD level, BYTE* buffer, DWORD* parm_err) {
  if (level != 2 && level != 502) return ERROR_INVALID_LEVEL;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  std::string computer;
  NET_API_STATUS status = ServerComputer(server, &computer);
  if (status != NERR_Success) return status;
  if (!CallerIsAdministrator()) return ERROR_ACCESS_DENIED;

  // Level 2 buffers are read through the longer structure too, since its first fields are the
  // same. The fields after them may be touched only at level 502.
  const SHARE_INFO_502* info = reinterpret_cast<const SHARE_INFO_502*>(buffer);
  if (!info->shi502_netname) {
    SetParmError(parm_err, SHARE_NETNAME_PARMNUM);
    return ERROR_INVALID_PARAMETER;
  }
  if (!ValidShareName(info->shi502_netname)) return ERROR_INVALID_NAME;
  // The special and temporary flags are masked out before the comparison, so a disk share with
  // either flag passes, while a printer, device or IPC type is refused.
  if ((info->shi502_type & ~(STYPE_SPECIAL | STYPE_TEMPORARY)) != STYPE_DISKTREE) {
    SetParmError(parm_err, SHARE_TYPE_PARMNUM);
    return ERROR_INVALID_PARAMETER;
  }
  if (info->shi502_remark && wcslen(info->shi502_remark) > MAXCOMMENTSZ) {
    SetParmError(parm_err, SHARE_REMARK_PARMNUM);
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<BYTE> security;
  // The level is tested first because a level 2 buffer ends before the descriptor field.
  if (level == 502 && info->shi502_security_descriptor && !SelfRelative(info->shi502_security_descriptor, &security)) {
    SetParmError(parm_err, SHARE_FILE_SD_PARMNUM);
    return ERROR_INVALID_PARAMETER;
  }
  const wchar_t* path = info->shi502_path;
  // A null or empty path is treated like a path that does not exist, and a path to a file is
  // refused as well.
  DWORD attributes = path && path[0] ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return NERR_UnknownDevDir;
  Listed existing;
  // The search ignores case and includes IPC$, so "data" is refused when "DATA" exists, and IPC$
  // can't be added even where nothing describes it.
  if (FindListed(computer, info->shi502_netname, &existing)) return NERR_DuplicateShare;

  std::string name = Narrow(info->shi502_netname);
  // This creates the key, so it comes after every check: a refused request leaves no share behind.
  StoredShare stored(computer, name, true);
  // The chain stops at the first write that fails. A null remark is stored as an empty text, and
  // Security is written only when the caller gave a descriptor.
  bool ok = stored && stored.Text("Path", path) && stored.Number("AdminOnly", 0) &&
            stored.Number("Type", info->shi502_type) &&
            stored.Text("Remark", info->shi502_remark ? info->shi502_remark : L"") &&
            stored.Number("MaxUses", info->shi502_max_uses) && stored.Number("Permissions", info->shi502_permissions) &&
            (security.empty() || stored.Security(security));
  return ok ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
}

extern "C" NET_API_STATUS WINAPI NetShareDel(LMSTR server, LMSTR share, DWORD reserved) {
  if (reserved != 0) return ERROR_INVALID_PARAMETER;
  std::string computer;
  NET_API_STATUS status = ServerComputer(server, &computer);
  if (status != NERR_Success) return status;
  if (!CallerIsAdministrator()) return ERROR_ACCESS_DENIED;
  Listed s;
  if (!FindListed(computer, share, &s)) return NERR_NetNameNotFound;
  // Uses the key found by FindListed, not the caller's spelling. An IPC$ that nothing describes
  // has no key, so it ends in the not-found case below.
  LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, ShareKey(computer, s.key).c_str());
  // IPC$ is every computer's; a server keeps it.
  if (rc == ERROR_FILE_NOT_FOUND) return NERR_NetNameNotFound;
  return rc == ERROR_SUCCESS ? NERR_Success : static_cast<NET_API_STATUS>(rc);
}

// The remark (1004), the maximum uses (1006), the descriptor (1501), or those
// of a level 2 or 502 record; the name, type and path of a share stay.
extern "C" NET_API_STATUS WINAPI NetShareSetInfo(LMSTR server, LMSTR share, DWORD level, BYTE* buffer,
                                                 DWORD* parm_err) {
  if (level != 2 && level != 502 && level != 1004 && level != 1006 && level != 1501) return ERROR_INVALID_LEVEL;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  std::string computer;
  NET_API_STATUS status = ServerComputer(server, &computer);
  if (status != NERR_Success) return status;
  if (!CallerIsAdministrator()) return ERROR_ACCESS_DENIED;
  Listed s;
  if (!FindListed(computer, share, &s)) return NERR_NetNameNotFound;

  // Null means that the request does not contain this part and the stored value stays. max_uses is
  // a pointer for that reason: 0 is a value a caller can set.
  const wchar_t* remark = nullptr;
  const DWORD* max_uses = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  switch (level) {
    case 1004:
      remark = reinterpret_cast<SHARE_INFO_1004*>(buffer)->shi1004_remark;
      // At level 1004 the remark is all there is to set, so null clears it. In a level 2 or 502
      // record a null remark leaves the stored one alone.
      if (!remark) remark = L"";
      break;
    case 1006:
      max_uses = &reinterpret_cast<SHARE_INFO_1006*>(buffer)->shi1006_max_uses;
      break;
    case 1501:
      sd = reinterpret_cast<SHARE_INFO_1501*>(buffer)->shi1501_security_descriptor;
      // A request for the descriptor alone must bring one; a null descriptor in a level 502 record
      // just keeps what is stored.
      if (!sd) {
        SetParmError(parm_err, SHARE_FILE_SD_PARMNUM);
        return ERROR_INVALID_PARAMETER;
      }
      break;
    default: {
      SHARE_INFO_502* info = reinterpret_cast<SHARE_INFO_502*>(buffer);
      remark = info->shi502_remark;
      max_uses = &info->shi502_max_uses;
      // The field exists only in the longer record, so at level 2 sd stays null.
      if (level == 502) sd = info->shi502_security_descriptor;
      break;
    }
  }
  if (remark && wcslen(remark) > MAXCOMMENTSZ) {
    SetParmError(parm_err, SHARE_REMARK_PARMNUM);
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<BYTE> security;
  if (sd && !SelfRelative(sd, &security)) {
    SetParmError(parm_err, SHARE_FILE_SD_PARMNUM);
    return ERROR_INVALID_PARAMETER;
  }
  // IPC$ is answered without a description: describe it on its first change.
  StoredShare stored(computer, s.key, true);
  // Writes only the parts that were given: level 1006 touches MaxUses alone, while level 2 writes
  // MaxUses and, if it is not null, the remark.
  bool ok = stored && (!remark || stored.Text("Remark", remark)) &&
            (!max_uses || stored.Number("MaxUses", *max_uses)) && (security.empty() || stored.Security(security));
  return ok ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
}
