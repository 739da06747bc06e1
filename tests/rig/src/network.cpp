#include "rig/network.h"

#include <algorithm>
#include <cstring>

#include "sha256.h"
#include "store.h"

namespace rig {
namespace {

// Owns one registry key, creating it if it is missing, so building a Key is by itself enough to
// make an empty entry. If the key could not be opened, the writers return ERROR_INVALID_HANDLE and
// ReadText returns an empty string.
class Key {
 public:
  Key(HKEY root, const std::string& path) {
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  DWORD Text(const char* name, const std::string& value, DWORD type = REG_SZ) {
    if (!key_) return ERROR_INVALID_HANDLE;
    // The size stored for a registry string includes its terminator, hence the extra byte.
    return RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  }
  DWORD Number(const char* name, DWORD value) {
    if (!key_) return ERROR_INVALID_HANDLE;
    return RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  DWORD Binary(const char* name, const void* data, DWORD size) {
    if (!key_) return ERROR_INVALID_HANDLE;
    return RegSetValueExA(key_, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  }
  std::string ReadText(const char* name) {
    char buf[2048];
    // One byte is held back for the zero set below, because registry strings need not be stored
    // with a terminator. A value that does not fit in 2047 bytes reads as empty.
    DWORD type = 0, size = sizeof buf - 1;
    if (!key_ || RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
      return std::string();
    buf[size] = 0;
    return buf;
  }

 private:
  HKEY key_ = nullptr;
};

// "A,B,C" with item added once (compared without regard to case).
std::string AddToList(const std::string& list, const std::string& item, bool front) {
  // The item is dropped wherever it stands and then put at the end asked for, so repeated calls do
  // not pile it up. "A,rignet, B" with "RigNet" in front gives "RigNet,A,B"; spaces around parts
  // and empty parts go too.
  std::vector<std::string> items;
  size_t start = 0;
  // A start equal to the size is still valid for substr and gives an empty part, as after a
  // trailing comma.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty() && lstrcmpiA(part.c_str(), item.c_str()) != 0) items.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (front)
    items.insert(items.begin(), item);
  else
    items.push_back(item);
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::string FileContent(const std::string& path) {
  std::string data;
  // Shares all access, so that a file other processes have open can still be read. A file that
  // cannot be opened gives the same empty string as an empty one.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return data;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) data.append(buf, got);
  CloseHandle(h);
  return data;
}

bool SameContent(const std::string& a, const std::string& b) {
  std::string x = FileContent(a);
  // Two unreadable files would both read as empty, so empty content never counts as the same.
  return !x.empty() && x == FileContent(b);
}

}  // namespace

std::string ThisComputer() { return store::LocalComputer(); }

std::string TestNetwork::UncFolder(const std::string& computer) {
  return DosDevicesFolder() + "\\unc\\" + store::Upper(computer);
}

namespace {

// Drive links the provider made (see rignetprov.cpp), left by processes that
// ended without cancelling them.
void RemoveDriveLinks() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(store::kRoot) + "\\Drives").c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return;
  // Each value name below Drives is a drive such as "X:", and its link is "x:" in the dosdevices
  // folder.
  std::string dos = UnixPath(DosDevicesFolder());
  char name[16];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Only names of the form "X:" are acted on. An empty folder must be excluded as well, or the
    // path handed to rm would start at the host's root.
    if (size == 2 && name[1] == ':' && !dos.empty())
      RunHost("/bin/rm", {"-f", dos + "/" + std::string(1, char(tolower(static_cast<unsigned char>(name[0])))) + ":"});
  }
  RegCloseKey(key);
}

}  // namespace

TestNetwork::TestNetwork() {
  // Has to come before the tree is deleted, because the names of the links to remove are stored in
  // it. The tree is then made anew and empty. All instances share it, so building a second one
  // wipes the first one's entries.
  RemoveDriveLinks();
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, store::kRoot);
  Key root(HKEY_LOCAL_MACHINE, store::kRoot);
}

TestNetwork::~TestNetwork() {
  for (const std::string& computer : mapped_) {
    std::string unix_folder = UnixPath(UncFolder(computer));
    // This path goes to rm -rf, so it must lie inside a dosdevices/unc folder. The shares in it
    // are links, and rm removes the links without touching the folders they point to.
    if (!unix_folder.empty() && unix_folder.find("/dosdevices/unc/") != std::string::npos)
      RunHost("/bin/rm", {"-rf", unix_folder});
  }
  RemoveDriveLinks();
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, store::kRoot);
}

TestNetwork& TestNetwork::AddDomain(const std::string& domain) {
  // The key itself is the whole record of a domain; it needs no values.
  Key k(HKEY_LOCAL_MACHINE, std::string(store::kRoot) + "\\Domains\\" + store::Upper(domain));
  return *this;
}

TestNetwork& TestNetwork::AddComputer(const std::string& computer, const std::string& domain, bool browse) {
  Key k(HKEY_LOCAL_MACHINE, std::string(store::kRoot) + "\\Computers\\" + store::Upper(computer));
  k.Text("Domain", store::Upper(domain));
  k.Number("Browse", browse ? 1 : 0);
  // Both subkeys are made even when empty, so they exist for a computer that gets no shares or
  // accounts.
  Key shares(HKEY_LOCAL_MACHINE, std::string(store::kRoot) + "\\Computers\\" + store::Upper(computer) + "\\Shares");
  Key accounts(HKEY_LOCAL_MACHINE,
               std::string(store::kRoot) + "\\Computers\\" + store::Upper(computer) + "\\Accounts");
  return *this;
}

// Records the share twice: in the registry, and as a link from unc/COMPUTER/SHARE to the real
// folder. The folder should exist already, and a computer not added before gets its key here
// without the values that AddComputer sets.
TestNetwork& TestNetwork::AddShare(const std::string& computer, const std::string& share, const std::string& folder,
                                   bool admin_only) {
  Key k(HKEY_LOCAL_MACHINE,
        std::string(store::kRoot) + "\\Computers\\" + store::Upper(computer) + "\\Shares\\" + store::Upper(share));
  k.Text("Path", folder);
  k.Number("AdminOnly", admin_only ? 1 : 0);

  std::string unc = DosDevicesFolder() + "\\unc";
  // The results are ignored because the folders usually exist after the first share.
  CreateDirectoryA(unc.c_str(), nullptr);
  std::string host = UncFolder(computer);
  CreateDirectoryA(host.c_str(), nullptr);
  // Each computer is noted once, so the destructor knows which folders to remove.
  if (std::find(mapped_.begin(), mapped_.end(), store::Upper(computer)) == mapped_.end())
    mapped_.push_back(store::Upper(computer));
  std::string target = UnixPath(folder);
  std::string link = UnixPath(host) + "/" + store::Upper(share);
  // With -n and -f an existing link of that name is replaced. Without -n, ln would follow it and
  // put the new link inside the folder it points to.
  if (!target.empty() && !link.empty()) RunHost("/bin/ln", {"-sfn", target, link});
  return *this;
}

TestNetwork& TestNetwork::SetShareInfo(const std::string& computer, const std::string& share, DWORD type,
                                       const std::string& remark) {
  // The same key that AddShare uses, but with other values, so the two calls may come in either
  // order. On its own this call makes no link and sets no path.
  Key k(HKEY_LOCAL_MACHINE,
        std::string(store::kRoot) + "\\Computers\\" + store::Upper(computer) + "\\Shares\\" + store::Upper(share));
  k.Number("Type", type);
  k.Text("Remark", remark);
  return *this;
}

TestNetwork& TestNetwork::SetShareBatch(DWORD entries) {
  // Stored at the root of the tree, so it is one setting for the whole network and goes when the
  // tree is wiped.
  Key k(HKEY_LOCAL_MACHINE, store::kRoot);
  k.Number("ShareBatch", entries);
  return *this;
}

TestNetwork& TestNetwork::AddAdminShares(const std::string& computer) {
  char windows[MAX_PATH];
  UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  std::string win(windows, n ? n : 0);
  AddShare(computer, "ADMIN$", win, true);
  // The drive root comes from the first two characters of the Windows folder: "C:\windows" gives
  // "C:\".
  AddShare(computer, "C$", win.substr(0, 2) + "\\", true);
  return *this;
}

TestNetwork& TestNetwork::AddAccount(const std::string& computer, const std::string& user,
                                     const std::string& password, bool admin, const std::string& authority) {
  // An empty authority means an account of the computer itself, so its name takes that place in
  // the key path.
  std::string auth = store::Upper(authority.empty() ? computer : authority);
  Key k(HKEY_LOCAL_MACHINE, std::string(store::kRoot) + "\\Computers\\" + store::Upper(computer) + "\\Accounts\\" +
                                auth + "\\" + store::Upper(user));
  // The registry gets the digest made from user and password, not the password itself.
  Digest v = AccountVerifier(user, password);
  k.Binary("Verifier", v.bytes, sizeof v.bytes);
  k.Number("Admin", admin ? 1 : 0);
  return *this;
}

// Returns 0 or the first error that is checked. Steps done before an error are not undone, but the
// whole call can be repeated because each step overwrites its values or adds to a list just once.
DWORD RegisterRigServices(const std::string& dll_folder) {
  std::string folder = dll_folder;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();

  // Network provider: its service key, then first place in the provider order.
  {
    Key k(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\RigNet\\NetworkProvider");
    DWORD e = k.Text("ProviderPath", folder + "\\rignetprov.dll", REG_EXPAND_SZ);
    if (e) return e;
    k.Text("Name", "Microsoft Windows Network");
    k.Number("Class", 1);  // WN_NETWORK_CLASS
  }
  {
    Key k(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\NetworkProvider\\Order");
    std::string order = AddToList(k.ReadText("ProviderOrder"), "RigNet", true);
    if (DWORD e = k.Text("ProviderOrder", order)) return e;
  }

  // Security package: secur32 takes it from the system folder.
  char system[MAX_PATH];
  UINT n = GetSystemDirectoryA(system, MAX_PATH);
  if (!n || n >= MAX_PATH) return GetLastError();
  std::string source = folder + "\\rigsspi.dll";
  std::string dest = std::string(system) + "\\rigsspi.dll";
  if (!CopyFileA(source.c_str(), dest.c_str(), FALSE)) {
    DWORD e = GetLastError();
    // In use by a running process: fine only when that copy is this build's.
    if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) return e;
    // A copy that cannot be replaced is accepted if its bytes equal the new file's; otherwise the
    // copy error is returned.
    if (!SameContent(source, dest)) return e;
  }
  // Wine's own NTLM (msv1_0) is listed before the rig's package and takes RPC
  // id 10 whenever ntlm_auth is on PATH: keep it out of this prefix.
  {
    Key k(HKEY_CURRENT_USER, "Software\\Wine\\DllOverrides");
    if (DWORD e = k.Text("msv1_0", "")) return e;
  }
  {
    Key k(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\SecurityProviders");
    // Added at the end, so packages already listed keep their order and their places before it.
    std::string list = AddToList(k.ReadText("SecurityProviders"), "rigsspi.dll", false);
    if (DWORD e = k.Text("SecurityProviders", list)) return e;
  }
  return 0;
}

}  // namespace rig
