// The rig's network provider: WNet connections and browsing for the test
// network described in the prefix's registry (see src/store.h). Loaded by mpr
// in each process, so the connection table below is per process, as a
// redirector's table is per logon session.
#include <windows.h>
#include <winnetwk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rig/network.h"
#include "store.h"

namespace {

// npapi.h values (its prototypes take LPTSTR, which does not fit a wide provider).
constexpr DWORD kCapSpecVersion = 0x01, kCapNetType = 0x02, kCapDriverVersion = 0x03,
                kCapUser = 0x04, kCapConnection = 0x06, kCapDialog = 0x08, kCapAdminister = 0x09,
                kCapEnumeration = 0x0B, kCapStart = 0x0C, kCapConnectionFlags = 0x0D;
constexpr DWORD kSpecVersion51 = 0x00050001;
constexpr DWORD kNetLanman = 0x00020000;
constexpr DWORD kConAdd = 0x01, kConCancel = 0x02, kConGet = 0x04, kConAdd3 = 0x08;
constexpr DWORD kEnumGlobal = 0x01, kEnumLocal = 0x02;

// Entries written by EntryWriter carry this name, and Children takes it, in any case, as a name
// for the root of the network.
constexpr wchar_t kProviderName[] = L"Microsoft Windows Network";

// One row of the connection table. Connect stores the names in upper case so that later lookups
// can compare them with plain ==. Rows for the same computer share one authority and user, because
// Connect refuses a second identity while such a row exists.
struct Connection {
  std::string local;      // "X:" for a drive, else empty
  std::string remote;     // "\\COMPUTER\SHARE", upper case
  std::string computer;   // upper case
  std::string authority;  // upper case
  std::string user;       // upper case
  int uses = 0;
};

// Guards g_connections. Both are set up in DllMain at process attach, before an NP function can
// use them.
CRITICAL_SECTION g_lock;
std::vector<Connection>* g_connections;

// Holds g_lock for a scope, so the early returns in Connect, NPCancelConnection and
// NPGetConnection all release it.
class Locked {
 public:
  Locked() { EnterCriticalSection(&g_lock); }
  ~Locked() { LeaveCriticalSection(&g_lock); }
};

// Null gives an empty string, which callers rely on for a missing local name or password. With
// length -1 the returned count includes the terminator, hence n - 1 characters: for L"X:" n is 3
// and the string holds 2.
std::string Narrow(const wchar_t* s) {
  if (!s) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(n - 1, '\0');
  WideCharToMultiByte(CP_ACP, 0, s, -1, &out[0], n, nullptr, nullptr);
  return out;
}

// The reverse of Narrow, with the same terminator arithmetic; a failed conversion gives an empty
// string.
std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(n - 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &out[0], n);
  return out;
}

// "\\COMPUTER" or "\\COMPUTER\SHARE[\...]"; a bare computer means its IPC$.
bool ParseRemote(const std::string& remote, std::string* computer, std::string* share) {
  // Three characters are the least that can name a computer after the two backslashes.
  if (remote.size() < 3 || remote[0] != '\\' || remote[1] != '\\') return false;
  std::string rest = remote.substr(2);
  size_t slash = rest.find('\\');
  *computer = rest.substr(0, slash);
  *share = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  // Anything below the share is dropped: "\\SRV\DATA\SUB" first splits into "SRV" and "DATA\SUB",
  // and the resize leaves "DATA".
  size_t more = share->find('\\');
  if (more != std::string::npos) share->resize(more);
  if (share->empty()) *share = "IPC$";
  // The name "\\\DATA" passes the first check but has an empty computer part, so it is refused
  // here.
  return !computer->empty();
}

// The canonical form kept in Connection::remote: "srv" and "data" give "\\SRV\DATA". Connect and
// NPCancelConnection must both build their keys here, or a connection could not be found again.
std::string RemoteKey(const std::string& computer, const std::string& share) {
  return "\\\\" + rig::store::Upper(computer) + "\\" + rig::store::Upper(share);
}

// A drive letter is a link in the prefix's dosdevices folder, shared by the
// prefix's processes as a logon session's drives are; the links the rig made
// are listed in the description so that the test's teardown removes them.
bool LinkDrive(const std::string& local, const std::string& folder) {
  std::string dos = rig::UnixPath(rig::DosDevicesFolder());
  std::string target = rig::UnixPath(folder);
  // An empty path means there is nowhere to put the link or nothing to point it at; Connect
  // reports this as ERROR_BAD_DEVICE.
  if (dos.empty() || target.empty()) return false;
  // The table holds "X:" in upper case, but links in the dosdevices folder have lower-case names
  // such as "x:".
  std::string letter(1, char(tolower(static_cast<unsigned char>(local[0]))));
  // The -n matters when the link already exists and points at a folder: without it ln would follow
  // the link and create the new one inside that folder instead of replacing it.
  if (!rig::RunHost("/bin/ln", {"-sfn", target, dos + "/" + letter + ":"})) return false;
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(rig::store::kRoot) + "\\Drives").c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    // The value is named after the drive, for example "X:", and holds the link's target; the size
    // counts the terminator, as REG_SZ data should. Failure to record it does not fail the
    // connection.
    RegSetValueExA(key, local.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                   DWORD(target.size() + 1));
    RegCloseKey(key);
  }
  return true;
}

// Undoes LinkDrive: removes the link, then its value under Drives. The letter is lowered the same
// way, so both functions name the same link.
void UnlinkDrive(const std::string& local) {
  std::string dos = rig::UnixPath(rig::DosDevicesFolder());
  if (dos.empty()) return;
  std::string letter(1, char(tolower(static_cast<unsigned char>(local[0]))));
  rig::RunHost("/bin/rm", {"-f", dos + "/" + letter + ":"});
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(rig::store::kRoot) + "\\Drives").c_str(), 0, KEY_SET_VALUE,
                    &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, local.c_str());
    RegCloseKey(key);
  }
}

// Accepts exactly a letter and a colon, so "X:" passes while "X:\" and "X" do not. The cast keeps
// isalpha from receiving a negative char.
bool IsDriveName(const std::string& s) {
  return s.size() == 2 && s[1] == ':' && isalpha(static_cast<unsigned char>(s[0]));
}

// Adds a connection in a fixed order: check the names, settle the identity, check the password and
// the share's access, then change the table. Nothing is linked or stored until every check has
// passed, so a refused call leaves no trace in the table.
DWORD Connect(const std::string& local_in, const std::string& remote, const wchar_t* password_w,
              const wchar_t* user_w) {
  std::string local = rig::store::Upper(local_in);
  if (!local.empty() && !IsDriveName(local)) return ERROR_BAD_DEVICE;
  std::string computer, share;
  if (!ParseRemote(remote, &computer, &share)) return ERROR_BAD_NET_NAME;
  rig::store::Computer c;
  if (!rig::store::FindComputer(computer, &c)) return ERROR_BAD_NETPATH;
  rig::store::Share s;
  // IPC$ exists on every described computer without being listed as a share, so s stays unfilled
  // for it and must not be read without testing ipc first.
  bool ipc = rig::store::Upper(share) == "IPC$";
  if (!ipc && !rig::store::FindShare(computer, share, &s)) return ERROR_BAD_NET_NAME;

  std::string key = RemoteKey(computer, share);
  std::string upper_computer = rig::store::Upper(computer);
  // Held to the end, so that the search for a session or a taken drive and the insertion that
  // follows are one step for other threads.
  Locked lock;
  // Points into the vector, so it must not be used after a push_back, which may move the elements.
  // Any row for the computer will do, since they share one identity.
  const Connection* session = nullptr;
  for (const Connection& e : *g_connections)
    if (e.computer == upper_computer) session = &e;

  std::string authority, user;
  if (user_w) {
    rig::store::SplitUser(Narrow(user_w), computer, &authority, &user);
    authority = rig::store::Upper(authority);
    user = rig::store::Upper(user);
  } else if (session) {
    // No user named: the session that already exists is used.
    authority = session->authority;
    user = session->user;
  } else {
    return ERROR_LOGON_FAILURE;
  }
  // One computer is used under one identity at a time: with a row for SRV as RIG\ANN, a request
  // for SRV as RIG\BOB is refused even if Bob's password is right. The row has to be cancelled
  // first.
  if (session && (session->authority != authority || session->user != user))
    return ERROR_SESSION_CREDENTIAL_CONFLICT;

  rig::store::Account account;
  if (!rig::store::FindAccount(computer, authority, user, &account)) return ERROR_LOGON_FAILURE;
  // A null password with a live session is the session's own; otherwise it is checked.
  if (password_w || !session) {
    // Narrow turns a null password into an empty one, so a first connection without a password
    // succeeds only for an account whose verifier matches the empty password.
    rig::Digest v = rig::AccountVerifier(user, Narrow(password_w));
    if (memcmp(v.bytes, account.verifier.bytes, sizeof v.bytes) != 0) return ERROR_LOGON_FAILURE;
  }
  if (!ipc && s.admin_only && !account.admin) return ERROR_ACCESS_DENIED;

  if (!local.empty()) {
    // IPC$ has no folder behind it for a drive to link to.
    if (ipc) return ERROR_BAD_DEV_TYPE;
    for (const Connection& e : *g_connections)
      if (e.local == local) return ERROR_ALREADY_ASSIGNED;
    // The table knows just this process's drives; the system's mask also shows letters in use
    // elsewhere. Bit 0 is A, so "X:" tests bit 23. The letter must already be upper case for the
    // shift to be right.
    if (GetLogicalDrives() & (1u << (local[0] - 'A'))) return ERROR_ALREADY_ASSIGNED;
    if (!LinkDrive(local, s.path)) return ERROR_BAD_DEVICE;
    g_connections->push_back(Connection{local, key, upper_computer, authority, user, 1});
    return NO_ERROR;
  }
  // Deviceless connections to one share are kept as a single row, whereas each drive gets its own.
  for (Connection& e : *g_connections)
    if (e.local.empty() && e.remote == key) {
      ++e.uses;
      return NO_ERROR;
    }
  g_connections->push_back(Connection{std::string(), key, upper_computer, authority, user, 1});
  return NO_ERROR;
}

// Strings of NETRESOURCEW entries go at the end of the caller's buffer.
class EntryWriter {
 public:
  // Fixed-size structures grow up from the start of the buffer while their strings grow down from
  // its end. The space between head_ and tail_ is what remains.
  EntryWriter(void* buffer, DWORD size)
      : base_(static_cast<BYTE*>(buffer)), size_(size), tail_(size) {}

  // Connected entries carry a local name, empty for a deviceless connection
  // (Wine's mpr reads it unchecked).
  bool Add(DWORD scope, DWORD type, DWORD display, DWORD usage, const std::wstring& remote,
           const std::wstring& comment, const std::wstring& local_name) {
    bool local = scope == RESOURCE_CONNECTED;
    DWORD strings = DWORD((remote.size() + 1 + kProviderLen + 1 + (comment.empty() ? 0 : comment.size() + 1) +
                           (local ? local_name.size() + 1 : 0)) *
                          sizeof(wchar_t));
    DWORD need = sizeof(NETRESOURCEW) + strings;
    // Both parts come out of the same gap, so they are checked together before anything is
    // written. A 64-bit entry for "\\A\B" needs 48 bytes plus 64 of strings, 112 in all; in a
    // 200-byte buffer the first leaves head_ 48 and tail_ 136, and a second does not fit.
    if (head_ + need > tail_) {
      needed_ = need;
      return false;
    }
    auto* r = reinterpret_cast<NETRESOURCEW*>(base_ + head_);
    head_ += sizeof(NETRESOURCEW);
    r->dwScope = scope;
    r->dwType = type;
    r->dwDisplayType = display;
    r->dwUsage = usage;
    r->lpLocalName = local ? Put(local_name) : nullptr;
    r->lpRemoteName = Put(remote);
    r->lpComment = comment.empty() ? nullptr : Put(comment);
    r->lpProvider = Put(kProviderName);
    ++count_;
    return true;
  }
  DWORD count() const { return count_; }
  DWORD needed() const { return needed_; }

 private:
  static constexpr size_t kProviderLen = sizeof kProviderName / sizeof(wchar_t) - 1;
  // Does no check of its own: Add must have reserved the room, terminator included, and its size
  // sum must change whenever a string is added to the entry.
  wchar_t* Put(const std::wstring& s) {
    DWORD bytes = DWORD((s.size() + 1) * sizeof(wchar_t));
    tail_ -= bytes;
    memcpy(base_ + tail_, s.c_str(), bytes);
    return reinterpret_cast<wchar_t*>(base_ + tail_);
  }
  BYTE* base_;
  DWORD size_;
  DWORD head_ = 0;
  DWORD tail_;
  DWORD count_ = 0;
  DWORD needed_ = 0;
};

struct Entry {
  DWORD scope, type, display, usage;
  std::wstring remote, comment, local;
};

// The object behind an enumeration handle: a snapshot taken by NPOpenEnum and the index of the
// next entry to hand out. Connections made later do not appear in it.
struct Enumeration {
  std::vector<Entry> entries;
  size_t next = 0;
};

std::vector<Entry> Children(DWORD scope, const NETRESOURCEW* parent) {
  std::vector<Entry> list;
  // The parent plays no part here, and the rows keep the table's order because this branch returns
  // before the sort.
  if (scope == RESOURCE_CONNECTED) {
    Locked lock;
    for (const Connection& c : *g_connections)
      list.push_back(Entry{RESOURCE_CONNECTED, RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE,
                           RESOURCEUSAGE_CONNECTABLE, Wide(c.remote), L"", Wide(c.local)});
    return list;
  }
  std::string remote = parent && parent->lpRemoteName ? Narrow(parent->lpRemoteName) : std::string();
  DWORD display = parent ? parent->dwDisplayType : RESOURCEDISPLAYTYPE_NETWORK;
  // No parent, an unnamed one, or one naming the network or this provider all mean the root, whose
  // children are the domains. Below it the display type selects the level: domain, then server,
  // then share. Another type gives an empty list.
  if (!parent || display == RESOURCEDISPLAYTYPE_NETWORK || remote.empty() ||
      rig::store::Upper(remote) == rig::store::Upper(Narrow(kProviderName))) {
    for (const std::string& d : rig::store::Domains())
      list.push_back(Entry{RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN,
                           RESOURCEUSAGE_CONTAINER, Wide(d), L"", L""});
  } else if (display == RESOURCEDISPLAYTYPE_DOMAIN) {
    std::string domain = rig::store::Upper(remote);
    for (const rig::store::Computer& c : rig::store::Computers())
      if (c.browse && rig::store::Upper(c.domain) == domain)
        list.push_back(Entry{RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER,
                             RESOURCEUSAGE_CONTAINER, Wide("\\\\" + c.name), L"", L""});
  } else if (display == RESOURCEDISPLAYTYPE_SERVER) {
    std::string computer, share;
    if (ParseRemote(remote, &computer, &share))
      for (const rig::store::Share& s : rig::store::Shares(computer))
        if (s.name.empty() || s.name.back() != '$')  // hidden shares are not browsed
          list.push_back(Entry{RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE,
                               RESOURCEUSAGE_CONNECTABLE, Wide("\\\\" + rig::store::Upper(computer) + "\\" + s.name),
                               L"", L""});
  }
  std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.remote < b.remote; });
  return list;
}

}  // namespace

extern "C" {

// Each index answers with a bit mask or a value of its own; 0 tells the caller that the provider
// does not offer the feature.
DWORD WINAPI NPGetCaps(DWORD index) {
  switch (index) {
    case kCapSpecVersion: return kSpecVersion51;
    case kCapNetType: return kNetLanman;
    case kCapDriverVersion: return 1;
    case kCapConnection: return kConAdd | kConCancel | kConGet | kConAdd3;
    case kCapEnumeration: return kEnumGlobal | kEnumLocal;
    case kCapStart: return 1;  // started
    case kCapUser: case kCapDialog: case kCapAdminister: case kCapConnectionFlags: default: return 0;
  }
}

// A null local name becomes an empty string and so asks for a deviceless connection. The window
// and the flags are ignored.
DWORD WINAPI NPAddConnection3(HWND, LPNETRESOURCEW resource, LPWSTR password, LPWSTR user, DWORD) {
  if (!resource || !resource->lpRemoteName) return ERROR_INVALID_PARAMETER;
  return Connect(Narrow(resource->lpLocalName), Narrow(resource->lpRemoteName), password, user);
}

DWORD WINAPI NPAddConnection(LPNETRESOURCEW resource, LPWSTR password, LPWSTR user) {
  return NPAddConnection3(nullptr, resource, password, user, 0);
}

DWORD WINAPI NPCancelConnection(LPWSTR name_w, BOOL) {
  // Upper case matches the form in which Connect stores drives and keys.
  std::string name = rig::store::Upper(Narrow(name_w));
  Locked lock;
  // A drive is cancelled by its letter and a deviceless connection by its remote name; the search
  // below skips rows with a drive, so "\\SRV\DATA" does not release an "X:" connected to it.
  if (IsDriveName(name)) {
    for (auto it = g_connections->begin(); it != g_connections->end(); ++it)
      if (it->local == name) {
        // The link goes while the lock is still held, so another thread of this process cannot
        // connect the same letter between the two steps. The loop must end after the erase, which
        // invalidates the iterator.
        UnlinkDrive(name);
        g_connections->erase(it);
        return NO_ERROR;
      }
    return ERROR_NOT_CONNECTED;
  }
  std::string computer, share;
  if (!ParseRemote(name, &computer, &share)) return ERROR_NOT_CONNECTED;
  std::string key = RemoteKey(computer, share);
  for (auto it = g_connections->begin(); it != g_connections->end(); ++it)
    if (it->local.empty() && it->remote == key) {
      g_connections->erase(it);
      return NO_ERROR;
    }
  return ERROR_NOT_CONNECTED;
}

DWORD WINAPI NPGetConnection(LPWSTR local_w, LPWSTR remote, LPDWORD size) {
  std::string local = rig::store::Upper(Narrow(local_w));
  if (!size) return ERROR_INVALID_PARAMETER;
  Locked lock;
  // Deviceless rows have an empty local name too, so an empty request must be kept from matching
  // them.
  for (const Connection& e : *g_connections)
    if (!local.empty() && e.local == local) {
      std::wstring w = Wide(e.remote);
      // Counted in characters with the terminator, not bytes: "\\SRV\DATA" needs 11. A null buffer
      // is a way to ask for the size.
      DWORD need = DWORD(w.size() + 1);
      if (!remote || *size < need) {
        *size = need;
        return ERROR_MORE_DATA;
      }
      memcpy(remote, w.c_str(), need * sizeof(wchar_t));
      return NO_ERROR;
    }
  return ERROR_NOT_CONNECTED;
}

DWORD WINAPI NPOpenEnum(DWORD scope, DWORD, DWORD, LPNETRESOURCEW resource, LPHANDLE handle) {
  if (!handle) return ERROR_INVALID_PARAMETER;
  if (scope != RESOURCE_CONNECTED && scope != RESOURCE_GLOBALNET) return ERROR_NOT_SUPPORTED;
  // The handle owns this object until NPCloseEnum deletes it.
  auto* e = new Enumeration;
  e->entries = Children(scope, resource);
  *handle = e;
  return NO_ERROR;
}

DWORD WINAPI NPEnumResource(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD size) {
  auto* e = static_cast<Enumeration*>(handle);
  // A null buffer is allowed with size 0: the first entry then fails to fit and the needed size
  // comes back.
  if (!e || !count || !size || (!buffer && *size)) return ERROR_INVALID_PARAMETER;
  if (e->next >= e->entries.size()) return ERROR_NO_MORE_ITEMS;
  EntryWriter w(buffer, *size);
  DWORD want = *count;  // 0xFFFFFFFF: as many as fit
  while (e->next < e->entries.size() && w.count() < want) {
    const Entry& x = e->entries[e->next];
    // The index moves on only after the entry was written, so one that did not fit is offered
    // first on the next call.
    if (!w.Add(x.scope, x.type, x.display, x.usage, x.remote, x.comment, x.local)) break;
    ++e->next;
  }
  // Running out of room after at least one entry is success with a smaller count. Just a first
  // entry that does not fit gives ERROR_MORE_DATA, with the bytes that entry needs in *size.
  if (w.count() == 0) {
    *size = w.needed();
    return ERROR_MORE_DATA;
  }
  *count = w.count();
  return NO_ERROR;
}

DWORD WINAPI NPCloseEnum(HANDLE handle) {
  delete static_cast<Enumeration*>(handle);
  return NO_ERROR;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&g_lock);
    g_connections = new std::vector<Connection>;
  }
  return TRUE;
}

}  // extern "C"
