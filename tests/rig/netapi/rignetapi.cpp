// netapi32 for the test network: the share enumeration of the described
// computers, which Wine's own netapi32 lacks (it answers 50). Loaded as a
// native override of netapi32 only by the tests that ask for it
// (rig_use_netapi), from their own program folder.
#include <windows.h>
#include <lm.h>

#include <string>
#include <vector>

#include "store.h"

namespace {

using rig::store::Share;

std::string Narrow(const wchar_t* w) {
  std::string out;
  if (!w) return out;
  int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return out;
  out.resize(n - 1);
  WideCharToMultiByte(CP_ACP, 0, w, -1, &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &out[0], n);
  return out;
}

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

// The shares as the server lists them: the described ones, and IPC$, which
// every computer has.
std::vector<Share> ListedShares(const std::string& computer) {
  std::vector<Share> shares = rig::store::Shares(computer);
  bool ipc = false;
  for (Share& s : shares) {
    if (rig::store::Upper(s.name) == "IPC$") ipc = true;
    if (s.type == Share::kUndescribedType) {
      bool special = !s.name.empty() && s.name.back() == '$';
      s.type = rig::store::Upper(s.name) == "IPC$" ? (STYPE_IPC | STYPE_SPECIAL)
                                                   : (STYPE_DISKTREE | (special ? STYPE_SPECIAL : 0));
    }
  }
  if (!ipc) {
    Share s;
    s.name = "IPC$";
    s.type = STYPE_IPC | STYPE_SPECIAL;
    s.remark = "Remote IPC";
    shares.push_back(s);
  }
  return shares;
}

}  // namespace

extern "C" NET_API_STATUS WINAPI NetApiBufferFree(void* buffer) {
  if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
  return NERR_Success;
}

extern "C" NET_API_STATUS WINAPI NetShareEnum(LMSTR server, DWORD level, BYTE** buffer, DWORD preferred,
                                              DWORD* read, DWORD* total, DWORD* resume) {
  if (!buffer || !read || !total) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  *read = 0;
  *total = 0;
  if (level != 0 && level != 1) return ERROR_INVALID_LEVEL;
  std::string name = Narrow(server);
  while (!name.empty() && name[0] == '\\') name.erase(0, 1);
  if (name.empty()) name = rig::store::LocalComputer();
  name = rig::store::Upper(name);
  if (!rig::store::FindComputer(name, nullptr)) return ERROR_BAD_NETPATH;

  std::vector<Share> shares = ListedShares(name);
  DWORD first = resume ? *resume : 0;
  *total = static_cast<DWORD>(shares.size());
  if (first >= shares.size()) {
    if (resume) *resume = 0;
    return NERR_Success;
  }
  const size_t record = level == 0 ? sizeof(SHARE_INFO_0) : sizeof(SHARE_INFO_1);
  DWORD limit = BatchLimit();
  // As many records as the preferred size holds, at least one.
  std::vector<std::wstring> names, remarks;
  size_t bytes = 0;
  DWORD count = 0;
  for (size_t i = first; i < shares.size(); ++i) {
    std::wstring n = Wide(shares[i].name), r = Wide(shares[i].remark);
    size_t need = record + (n.size() + 1 + (level == 1 ? r.size() + 1 : 0)) * sizeof(wchar_t);
    if (count > 0 && preferred != MAX_PREFERRED_LENGTH && bytes + need > preferred) break;
    if (limit && count >= limit) break;
    names.push_back(n);
    remarks.push_back(r);
    bytes += need;
    ++count;
  }
  BYTE* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  wchar_t* text = reinterpret_cast<wchar_t*>(block + record * count);
  auto put = [&text](const std::wstring& s) {
    wchar_t* at = text;
    memcpy(at, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    text += s.size() + 1;
    return at;
  };
  for (DWORD i = 0; i < count; ++i) {
    if (level == 0) {
      reinterpret_cast<SHARE_INFO_0*>(block)[i].shi0_netname = put(names[i]);
    } else {
      SHARE_INFO_1& info = reinterpret_cast<SHARE_INFO_1*>(block)[i];
      info.shi1_netname = put(names[i]);
      info.shi1_type = shares[first + i].type;
      info.shi1_remark = put(remarks[i]);
    }
  }
  *buffer = block;
  *read = count;
  bool more = first + count < shares.size();
  if (resume) *resume = more ? first + count : 0;
  return more ? ERROR_MORE_DATA : NERR_Success;
}
