#include "store.h"

#include <cctype>
#include <cstring>

namespace rig {
namespace store {
namespace {

class Key {
 public:
  explicit Key(const std::string& path) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }

  std::string Text(const char* name) const {
    char buf[1024];
    DWORD type = 0, size = sizeof buf - 1;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return std::string();
    buf[size] = 0;
    return buf;
  }
  DWORD Number(const char* name, DWORD fallback) const {
    DWORD v = 0, type = 0, size = sizeof v;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return fallback;
    return v;
  }
  bool Binary(const char* name, void* out, DWORD want) const {
    DWORD type = 0, size = want;
    return RegQueryValueExA(key_, name, nullptr, &type, static_cast<BYTE*>(out), &size) == ERROR_SUCCESS &&
           type == REG_BINARY && size == want;
  }
  std::vector<std::string> Subkeys() const {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof name;
      if (RegEnumKeyExA(key_, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.push_back(name);
    }
    return names;
  }

 private:
  HKEY key_ = nullptr;
};

// A name that would walk the registry path is never a rig name.
bool Plain(const std::string& s) { return !s.empty() && s.find('\\') == std::string::npos; }

std::string ComputerPath(const std::string& name) { return std::string(kRoot) + "\\Computers\\" + name; }

}  // namespace

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool FindComputer(const std::string& name, Computer* out) {
  if (!Plain(name)) return false;
  Key k(ComputerPath(name));
  if (!k) return false;
  if (out) {
    out->name = Upper(name);
    out->domain = k.Text("Domain");
    out->browse = k.Number("Browse", 1) != 0;
  }
  return true;
}

bool FindShare(const std::string& computer, const std::string& share, Share* out) {
  if (!Plain(computer) || !Plain(share)) return false;
  Key k(ComputerPath(computer) + "\\Shares\\" + share);
  if (!k) return false;
  if (out) {
    out->name = share;
    out->path = k.Text("Path");
    out->admin_only = k.Number("AdminOnly", 0) != 0;
    out->type = k.Number("Type", Share::kUndescribedType);
    out->remark = k.Text("Remark");
  }
  return true;
}

bool FindAccount(const std::string& computer, const std::string& authority, const std::string& user,
                 Account* out) {
  if (!Plain(computer) || !Plain(authority) || !Plain(user)) return false;
  Key k(ComputerPath(computer) + "\\Accounts\\" + authority + "\\" + user);
  if (!k) return false;
  Account a;
  if (!k.Binary("Verifier", a.verifier.bytes, sizeof a.verifier.bytes)) return false;
  a.admin = k.Number("Admin", 0) != 0;
  if (out) *out = a;
  return true;
}

std::vector<std::string> Domains() {
  Key k(std::string(kRoot) + "\\Domains");
  return k ? k.Subkeys() : std::vector<std::string>();
}

std::vector<Computer> Computers() {
  std::vector<Computer> list;
  Key k(std::string(kRoot) + "\\Computers");
  if (!k) return list;
  for (const std::string& name : k.Subkeys()) {
    Computer c;
    if (FindComputer(name, &c)) list.push_back(c);
  }
  return list;
}

std::vector<Share> Shares(const std::string& computer) {
  std::vector<Share> list;
  if (!Plain(computer)) return list;
  Key k(ComputerPath(computer) + "\\Shares");
  if (!k) return list;
  for (const std::string& name : k.Subkeys()) {
    Share s;
    if (FindShare(computer, name, &s)) list.push_back(s);
  }
  return list;
}

std::string LocalComputer() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return std::string();
  return name;
}

void SplitUser(const std::string& full, const std::string& fallback, std::string* authority,
               std::string* user) {
  size_t slash = full.find('\\');
  if (slash == std::string::npos) {
    *authority = fallback;
    *user = full;
  } else {
    *authority = full.substr(0, slash);
    *user = full.substr(slash + 1);
  }
  if (authority->empty()) *authority = fallback;
}

}  // namespace store
}  // namespace rig
