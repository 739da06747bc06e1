// The disk shares of a server one at a time, and network connections counted by
// a named semaphore so that several users share one connection.
#include <windows.h>
#include <lm.h>
#include <winnetwk.h>

#include <cstring>
#include <cwchar>

#include "internal.h"
#include "utilbox/utilbox.h"

using namespace utilbox;

namespace {

// The preferred size of one answer from NetShareEnum; a longer list arrives in several batches.
constexpr DWORD kBatchBytes = 204800;
// Returned by the enumeration and close calls for a null handle.
constexpr DWORD kBadHandle = 0xFFFFFFFF;
constexpr DWORD kDiskShare = STYPE_DISKTREE;
// STYPE_DISKTREE is 0, so a hidden disk share such as C$ has the special bit and nothing else.
// Enum compares whole values, which keeps out IPC$, whose type has further bits set.
constexpr DWORD kSpecialDiskShare = STYPE_SPECIAL;
// The semaphore's maximum count: a twenty-first user of one connection is refused.
constexpr LONG kMaxUsers = 20;

// One heap block per enumeration. server is the tail of the block, which Open allocates long
// enough for the whole name, so the struct must not be copied by value and server must stay last.
struct ShareEnumHandle {
  DWORD position;   // in the current batch
  DWORD read;       // entries in the current batch
  DWORD total;      // entries the server reports
  DWORD returned;   // entries handed out so far
  DWORD resume;     // resume handle of the system's enumeration
  DWORD status;     // of the last batch request; 0 also for "more data"
  // Owned by the handle and released through FreeBatch.
  SHARE_INFO_1* batch;
  wchar_t server[1];  // the server name, empty for this computer
};

// Continues from h->resume, which the system updates on every call. A success overwrites h->batch,
// so the previous batch has to be freed first; a failure changes neither batch nor the counters.
bool RequestBatch(ShareEnumHandle* h) {
  BYTE* batch = nullptr;
  DWORD read = 0, total = 0;
  // NetShareEnum takes a null server name for this computer.
  NET_API_STATUS rc = NetShareEnum(h->server[0] ? h->server : nullptr, 1, &batch, kBatchBytes, &read, &total,
                                   &h->resume);
  // ERROR_MORE_DATA still delivers a usable batch, so it counts as success.
  if (rc != NERR_Success && rc != ERROR_MORE_DATA) {
    if (batch) NetApiBufferFree(batch);
    h->status = rc;
    return false;
  }
  h->status = 0;
  h->batch = reinterpret_cast<SHARE_INFO_1*>(batch);
  h->position = 0;
  h->read = read;
  h->total = total;
  return true;
}

// Clearing the pointer and both counters makes a second call harmless, and makes Enum ask for a
// new batch instead of reading freed entries.
void FreeBatch(ShareEnumHandle* h) {
  if (h->batch) NetApiBufferFree(h->batch);
  h->batch = nullptr;
  h->read = 0;
  h->position = 0;
}

// Returns a handle that already holds its first batch, so an unreachable server is reported here
// and not by the first Enum. On failure the block is released and null is returned.
ShareEnumHandle* Open(const wchar_t* server, DWORD* error) {
  size_t n = server ? wcslen(server) : 0;
  // The struct already has room for the terminator, so only the n characters are added. The first
  // request needs resume to be 0, hence the cleared allocation.
  auto* h = static_cast<ShareEnumHandle*>(ubxcalloc(1, sizeof(ShareEnumHandle) + n * sizeof(wchar_t)));
  if (!h) {
    if (error) *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  if (n) memcpy(h->server, server, n * sizeof(wchar_t));
  h->server[n] = L'\0';
  if (!RequestBatch(h)) {
    // The status lives in the block and has to be read before the block is freed.
    if (error) *error = h->status;
    ubxfree(h);
    return nullptr;
  }
  if (error) *error = 0;
  return h;
}

// Text that does not fit is cut to size - 1 characters and still terminated: "DATA" into 3
// characters gives "DA". Null text gives an empty string, and a null buffer or size 0 is left
// alone.
void CopyOut(const wchar_t* text, wchar_t* out, DWORD size) {
  if (!out || size == 0) return;
  size_t n = text ? wcslen(text) : 0;
  if (n > size - 1) n = size - 1;
  if (n) memcpy(out, text, n * sizeof(wchar_t));
  out[n] = L'\0';
}

void CopyOut(const wchar_t* text, char* out, DWORD size) {
  if (!out || size == 0) return;
  // Leaves an empty string when there is no text to convert.
  out[0] = '\0';
  if (text) UnicodeToAnsi(text, out, static_cast<int>(size));
}

// Each call moves on to the next disk share other than ADMIN$. For IPC$, C$, ADMIN$, Data the
// first call returns C$, the second Data, and the third ERROR_NO_MORE_ITEMS.
template <typename C>
DWORD Enum(void* handle, DWORD* type, C* name, DWORD size, C* remark, DWORD remark_size) {
  auto* h = static_cast<ShareEnumHandle*>(handle);
  if (!h) return kBadHandle;
  if (!type || !name) return ERROR_INVALID_PARAMETER;
  while (h->returned < h->total) {
    if (h->position >= h->read) {
      FreeBatch(h);
      // A batch that fails, or brings nothing, ends the enumeration.
      if (!RequestBatch(h) || h->read == 0) break;
    }
    // Points into the batch, so the texts are copied out before a later pass can free it.
    const SHARE_INFO_1& share = h->batch[h->position];
    *type = share.shi1_type;
    // The outputs are filled before the share is judged, so after ERROR_NO_MORE_ITEMS they may
    // hold a share that was skipped.
    CopyOut(share.shi1_netname, name, size);
    CopyOut(share.shi1_remark, remark, remark_size);
    ++h->position;
    ++h->returned;
    bool disk = share.shi1_type == kDiskShare || share.shi1_type == kSpecialDiskShare;
    // The comparison ignores case. A disk share without a name is still returned.
    if (disk && !(share.shi1_netname && lstrcmpiW(share.shi1_netname, L"ADMIN$") == 0)) return 0;
  }
  return ERROR_NO_MORE_ITEMS;
}

// --- counted connections -----------------------------------------------------------

// Every user may count itself in and out; only administrators and the system may
// change the semaphore's security. (A NULL DACL would let any user take it over.)
class SharedSecurity {
 public:
  // Stops at the first failing step and keeps its error; the destructor then frees whatever had
  // been made, as the pointers start out null. Check error() before using attributes().
  SharedSecurity() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY, nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone_) ||
        !AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system_) ||
        !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins_)) {
      error_ = GetLastError();
      return;
    }
    // An upper bound for three entries, each with the largest possible SID.
    DWORD acl_size = sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
    acl_ = static_cast<ACL*>(LocalAlloc(LPTR, acl_size));
    // For everyone, the right to release the semaphore is counting in and the right to wait on it
    // is counting out.
    if (!acl_ || !InitializeAcl(acl_, acl_size, ACL_REVISION) ||
        !AddAccessAllowedAce(acl_, ACL_REVISION, SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, everyone_) ||
        !AddAccessAllowedAce(acl_, ACL_REVISION, SEMAPHORE_ALL_ACCESS, system_) ||
        !AddAccessAllowedAce(acl_, ACL_REVISION, SEMAPHORE_ALL_ACCESS, admins_) ||
        !InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd_, TRUE, acl_, FALSE)) {
      error_ = acl_ ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
      return;
    }
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = &sd_;
    // Child processes started with handle inheritance receive the counter's handle too.
    sa_.bInheritHandle = TRUE;
  }
  ~SharedSecurity() {
    if (acl_) LocalFree(acl_);
    if (everyone_) FreeSid(everyone_);
    if (system_) FreeSid(system_);
    if (admins_) FreeSid(admins_);
  }
  // sa_ points to sd_, and sd_ to acl_: a copy would point into the original and free its memory
  // twice.
  SharedSecurity(const SharedSecurity&) = delete;
  SharedSecurity& operator=(const SharedSecurity&) = delete;
  DWORD error() const { return error_; }
  SECURITY_ATTRIBUTES* attributes() { return &sa_; }

 private:
  PSID everyone_ = nullptr, system_ = nullptr, admins_ = nullptr;
  ACL* acl_ = nullptr;
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES sa_{};
  DWORD error_ = 0;
};

template <typename C>
struct Net;
template <>
struct Net<char> {
  using Resource = NETRESOURCEA;
  static DWORD Add(Resource* r, const char* pw, const char* user, DWORD flags) {
    return WNetAddConnection2A(r, pw, user, flags);
  }
  static DWORD Cancel(const char* name, DWORD flags, BOOL force) { return WNetCancelConnection2A(name, flags, force); }
};
template <>
struct Net<wchar_t> {
  using Resource = NETRESOURCEW;
  static DWORD Add(Resource* r, const wchar_t* pw, const wchar_t* user, DWORD flags) {
    return WNetAddConnection2W(r, pw, user, flags);
  }
  static DWORD Cancel(const wchar_t* name, DWORD flags, BOOL force) {
    return WNetCancelConnection2W(name, flags, force);
  }
};

// The connection's remote name and local name, backslashes made "_", in upper
// case: Windows compares server, share and device names without regard to
// case, so every spelling of one connection is counted by one counter. A name
// too long for a kernel object is refused: a cut one could count two
// connections together.
bool CounterName(const wchar_t* remote, const wchar_t* local, wchar_t (&out)[MAX_PATH]) {
  wchar_t joined[MAX_PATH];
  joined[0] = L'\0';
  if (!Append(joined, MAX_PATH, remote ? remote : L"") || !Append(joined, MAX_PATH, local ? local : L""))
    return false;
  for (wchar_t* p = joined; *p; ++p)
    if (*p == L'\\') *p = L'_';
  return LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, joined, -1, out, MAX_PATH) > 0;
}

// The ANSI names as the system's ANSI calls would pass them on, so that both
// twins count one connection together.
bool CounterName(const char* remote, const char* local, wchar_t (&out)[MAX_PATH]) {
  wchar_t wide_remote[MAX_PATH], wide_local[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, remote ? remote : "", -1, wide_remote, MAX_PATH) <= 0 ||
      MultiByteToWideChar(CP_ACP, 0, local ? local : "", -1, wide_local, MAX_PATH) <= 0)
    return false;
  return CounterName(wide_remote, wide_local, out);
}

HANDLE OpenCounter(const wchar_t* name) { return OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, TRUE, name); }

HANDLE CreateCounter(SECURITY_ATTRIBUTES* sa, const wchar_t* name) { return CreateSemaphoreW(sa, 0, kMaxUsers, name); }

template <typename C>
DWORD AddCounted(typename Net<C>::Resource* resource, const C* password, const C* user, DWORD flags,
                 HANDLE* counter) {
  if (!counter) return Net<C>::Add(resource, password, user, flags);
  *counter = nullptr;
  if (!resource) return ERROR_INVALID_PARAMETER;
  wchar_t name[MAX_PATH];
  if (!CounterName(resource->lpRemoteName, resource->lpLocalName, name)) return ERROR_FILENAME_EXCED_RANGE;
  HANDLE semaphore = OpenCounter(name);
  if (!semaphore) {
    SharedSecurity security;
    if (security.error()) return security.error();
    semaphore = CreateCounter(security.attributes(), name);
    if (!semaphore) return GetLastError();
  }
  DWORD rc = Net<C>::Add(resource, password, user, flags);
  if (rc != NO_ERROR) {
    CloseHandle(semaphore);
    return rc;
  }
  // Counted in only once connected: an add still on its way is nobody's use
  // yet, so the last user's cancel meanwhile does drop the connection. A user
  // the count cannot hold is refused, or the last counted cancel would drop a
  // connection still in use; the connection stays for the users counted.
  if (!ReleaseSemaphore(semaphore, 1, nullptr)) {
    CloseHandle(semaphore);
    return ERROR_REQ_NOT_ACCEP;
  }
  *counter = semaphore;
  return NO_ERROR;
}

// Takes the caller's count back, then probes for others. With two users the first cancel goes from
// 2 to 1, the probe succeeds and is given back; the second goes from 1 to 0, the probe times out
// and the connection is cancelled. A counter handle is closed on every path and must not be used
// again.
template <typename C>
DWORD CancelCounted(HANDLE counter, const C* name, DWORD flags, BOOL force) {
  if (!counter) return Net<C>::Cancel(name, flags, force);
  // The count was already 0, so there is nothing to take back and the connection is left alone.
  if (WaitForSingleObject(counter, 0) != WAIT_OBJECT_0) {
    CloseHandle(counter);
    return NO_ERROR;
  }
  // A semaphore's count cannot be read directly, so a second wait tests whether it is still above
  // 0.
  DWORD probe = WaitForSingleObject(counter, 0);
  DWORD rc = NO_ERROR;
  if (probe == WAIT_OBJECT_0) {
    ReleaseSemaphore(counter, 1, nullptr);  // others still use the connection
  } else if (probe == WAIT_TIMEOUT) {
    rc = Net<C>::Cancel(name, flags, force);  // the last user
  }
  CloseHandle(counter);
  return rc;
}

}  // namespace

UbxShareEnum WINAPI UbxNetShareOpenW(const wchar_t* server, DWORD* error) { return Open(server, error); }
// The handle keeps the name as wide text, so one opened here works with the A and W enumeration
// calls alike.
UbxShareEnum WINAPI UbxNetShareOpenA(const char* server, DWORD* error) {
  wchar_t wide[MAX_PATH];
  AnsiToUnicode(server, wide, MAX_PATH);
  return Open(wide, error);
}
// The null remark makes CopyOut skip it.
DWORD WINAPI UbxNetShareEnumA(UbxShareEnum h, DWORD* type, char* name, DWORD size) {
  return Enum<char>(h, type, name, size, nullptr, 0);
}
DWORD WINAPI UbxNetShareEnumW(UbxShareEnum h, DWORD* type, wchar_t* name, DWORD size) {
  return Enum<wchar_t>(h, type, name, size, nullptr, 0);
}
DWORD WINAPI UbxNetShareEnum2A(UbxShareEnum h, DWORD* type, char* name, DWORD size, char* remark,
                               DWORD remark_size) {
  return Enum(h, type, name, size, remark, remark_size);
}
DWORD WINAPI UbxNetShareEnum2W(UbxShareEnum h, DWORD* type, wchar_t* name, DWORD size, wchar_t* remark,
                               DWORD remark_size) {
  return Enum(h, type, name, size, remark, remark_size);
}
// Serves handles from both open calls, as nothing in them depends on the character type. The batch
// goes first because its pointer lies in the block.
DWORD WINAPI UbxNetShareCloseA(UbxShareEnum handle) {
  auto* h = static_cast<ShareEnumHandle*>(handle);
  if (!h) return kBadHandle;
  FreeBatch(h);
  ubxfree(h);
  return 0;
}

DWORD __cdecl UbxWNetAddConnection2A(NETRESOURCEA* resource, const char* password, const char* user, DWORD flags,
                                     HANDLE* counter) {
  return AddCounted<char>(resource, password, user, flags, counter);
}
DWORD __cdecl UbxWNetAddConnection2W(NETRESOURCEW* resource, const wchar_t* password, const wchar_t* user,
                                     DWORD flags, HANDLE* counter) {
  return AddCounted<wchar_t>(resource, password, user, flags, counter);
}
// counter is the handle that the add call stored; null cancels without counting.
DWORD __cdecl UbxWNetCancelConnection2A(HANDLE counter, const char* name, DWORD flags, BOOL force) {
  return CancelCounted<char>(counter, name, flags, force);
}
DWORD __cdecl UbxWNetCancelConnection2W(HANDLE counter, const wchar_t* name, DWORD flags, BOOL force) {
  return CancelCounted<wchar_t>(counter, name, flags, force);
}
