// Where the product lives on a computer, who the caller is, the host server,
// the machine test for callers and temporary file names.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "internal.h"
#include "platform/handles.h"
#include "settings.h"
#include "utilbox/utilbox.h"

namespace utilbox {
namespace {

using platform::UniqueKey;

// The Windows calls below report a cut or refused path as a length of kPathRoom or more, so each
// caller treats that as failure.
constexpr size_t kPathRoom = 1024;  // working buffers, larger than any result handed out

// The library's own folder: its path cut at the last backslash, else at the first
// ':'; empty when neither or when the path cannot be had whole.
template <typename C>
void ProgramDirectory(C (&out)[kPathRoom]) {
  // Emptied first so that every failure leaves a terminated, empty text, which callers read as
  // "unknown".
  out[0] = C(0);
  DWORD n = Sys<C>::ModuleFileName(out, kPathRoom);
  if (n == 0 || n >= kPathRoom) {
    out[0] = C(0);
    return;
  }
  C* last = nullptr;
  C* colon = nullptr;
  // Steps by whole characters through Next, so the second byte of a double-byte character is not
  // mistaken for a backslash.
  for (C* p = out; *p; p = const_cast<C*>(Sys<C>::Next(p))) {
    if (*p == C('\\')) last = p;
    if (*p == C(':') && !colon) colon = p;
  }
  // The cut removes the separator too: "C:\App\box.dll" becomes "C:\App" and "C:\box.dll" becomes
  // "C:", so callers must add a backslash before appending.
  if (last)
    *last = C(0);
  else if (colon)
    *colon = C(0);
  else
    out[0] = C(0);
}

// Leaves the product's folder in out, or the empty text on failure. This computer uses its
// registry value and then the library's folder; another one gets a share path built from its name,
// without contacting it here.
template <typename C>
void HomeDirectory(const C* machine, C (&out)[kPathRoom]) {
  out[0] = C(0);
  if (is_local_machine(machine)) {
    // The Home value of Path under the Base key, through the setting reader.
    C home[MAX_PATH];
    // Counts bytes, not characters: the room on the way in, the stored length on the way out.
    // Hence the divisions by sizeof(C) below; a value filling all MAX_PATH characters without a
    // terminator is dropped as a whole.
    DWORD size = sizeof home;
    if (!reg_get_value(HKEY_LOCAL_MACHINE, static_cast<const C*>(nullptr), UBX_LIT(C, "Path"),
                       static_cast<const C*>(nullptr), UBX_LIT(C, "Home"), home, &size) ||
        size < sizeof(C))
      home[0] = C(0);
    else if (home[size / sizeof(C) - 1] != C(0))  // stored without its terminator
      home[size / sizeof(C) < MAX_PATH ? size / sizeof(C) : 0] = C(0);
    if (home[0])
      CopyWhole(out, kPathRoom, static_cast<const C*>(home));
    else
      ProgramDirectory(out);
    return;
  }
  // Another computer: the product's administrative share there.
  C share[64];
  if (!LoadWhole(IDS_ADMIN_SHARE, share, 64)) return;
  // Builds \\machine\share. If a piece does not fit, the whole text is cleared, since a shortened
  // path would name another place.
  if (!Append(out, kPathRoom, UBX_LIT(C, "\\\\")) || !Append(out, kPathRoom, machine) ||
      !Append(out, kPathRoom, UBX_LIT(C, "\\")) || !Append(out, kPathRoom, static_cast<const C*>(share)))
    out[0] = C(0);
}

// The home directory with a folder name appended; the empty text when the home
// directory is unknown or the whole path does not fit.
template <typename C>
WORD FolderUnderHome(const C* machine, const C* folder, C* buffer, WORD size) {
  // The return value is 0 in every case, so callers can judge success only by whether the buffer
  // holds text. A null folder asks for the home directory itself.
  if (!buffer || size == 0) return 0;
  C path[kPathRoom];
  HomeDirectory(machine, path);
  if (path[0] && folder) {
    // The check avoids a doubled separator when the home directory already ends in one: "C:\App"
    // with "LOG" gives "C:\App\LOG", and "C:\" gives "C:\LOG".
    if (!EndsInBackslash(path) && !Append(path, kPathRoom, UBX_LIT(C, "\\"))) path[0] = C(0);
    if (path[0] && !Append(path, kPathRoom, folder)) path[0] = C(0);
  }
  CopyWhole(buffer, size, static_cast<const C*>(path));
  return 0;
}

// Finds SYSTEM32\CONFIG under the Windows directory, here or on a named machine. Unlike the folder
// functions it returns the result of the final copy; every earlier failure returns 0 with the
// buffer empty.
template <typename C>
WORD RegistryDirectory(const C* machine, C* buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = C(0);
  C path[kPathRoom];
  path[0] = C(0);
  if (!machine) {
    UINT n = Sys<C>::WindowsDirectory(path, kPathRoom);
    if (n == 0 || n >= kPathRoom) return 0;
  } else {
    // Only NULL means this computer here; an empty name names none.
    if (!machine[0]) return 0;
    if (!(machine[0] == C('\\') && machine[1] == C('\\'))) Append(path, kPathRoom, UBX_LIT(C, "\\\\"));
    // The smaller limit of 128 bounds the leading backslashes and the machine name together,
    // leaving most of path for the directory read below.
    if (!Append(path, 128, machine) || !Append(path, kPathRoom, UBX_LIT(C, "\\"))) return 0;
    UniqueKey hive, version;
    if (Sys<C>::Connect(machine, HKEY_LOCAL_MACHINE, hive.put()) != ERROR_SUCCESS) return 0;
    C key[256];
    if (!LoadWhole(IDS_SYSTEM_VERSION_KEY, key, 256)) return 0;
    if (Sys<C>::Open(hive.get(), key, KEY_READ, version.put()) != ERROR_SUCCESS) return 0;
    size_t have = Len(path);
    // One character is held back so that the terminator written at have + bytes / sizeof(C) stays
    // inside path, even if the value fills the room and was stored without one.
    DWORD bytes = static_cast<DWORD>((kPathRoom - have - 1) * sizeof(C));
    if (Sys<C>::Query(version.get(), UBX_LIT(C, "SystemRoot"), nullptr, reinterpret_cast<BYTE*>(path + have),
                      &bytes) != ERROR_SUCCESS)
      return 0;
    path[have + bytes / sizeof(C)] = C(0);
    C* colon = nullptr;
    // Turns the remote drive into its administrative share by replacing the first colon:
    // \\SRV\C:\WINNT becomes \\SRV\C$\WINNT. A value without a drive cannot be reached this way
    // and fails.
    for (C* p = path; *p; p = const_cast<C*>(Sys<C>::Next(p)))
      if (*p == C(':')) {
        colon = p;
        break;
      }
    if (!colon) return 0;
    *colon = C('$');
  }
  if (!EndsInBackslash(path) && !Append(path, kPathRoom, UBX_LIT(C, "\\"))) return 0;
  if (!Append(path, kPathRoom, UBX_LIT(C, "SYSTEM32\\CONFIG"))) return 0;
  return static_cast<WORD>(CopyWhole(buffer, size, static_cast<const C*>(path)));
}

template <typename C>
WORD UserName(C* buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  // The call takes a DWORD count that it may change, so the WORD size is widened into a local.
  // Failure shows only as an empty buffer, as the return value is 0 either way.
  DWORD n = size;
  if (!Sys<C>::UserName(buffer, &n)) buffer[0] = C(0);
  return 0;
}

template <typename C>
BOOL IsRemoteServer(const C* name) {
  // A null or empty name, or one starting with '<', counts as this computer; otherwise the name is
  // remote when it differs from LocalName.
  return name && name[0] && name[0] != C('<') && Sys<C>::Compare(name, Sys<C>::LocalName()) != 0 ? 1 : 0;
}

// Characters no temporary name may carry: the refused set, and in the prefix also
// path separators, drive colons and wildcards, which would move the file elsewhere.
template <typename C>
bool HasRefused(const C* s, bool is_prefix) {
  static const char kRefused[] = ",/;<>{}[]|+=()&^%$#@!`*?";
  for (; *s; s = Sys<C>::Next(s)) {
    // The range test must precede the cast: the wide character 0x012C would otherwise narrow to
    // 0x2C, a comma, and be refused.
    if (*s > 0 && *s < 0x80 && strchr(kRefused, static_cast<char>(*s))) return true;
    if (is_prefix && (*s == C('\\') || *s == C(':'))) return true;
    // Nor a quote or a control character, which no file name may hold.
    if (is_prefix && (*s == C('"') || (*s > 0 && *s < 0x20))) return true;
  }
  return false;
}

// Appends lower-case digits without padding, so 255 adds "ff" and 7 adds "7". The digits are
// ASCII, so widening them one by one is exact.
template <typename C>
void AppendHex(C* out, size_t room, unsigned value) {
  char hex[16];
  snprintf(hex, sizeof hex, "%x", value);
  C wide[16];
  size_t i = 0;
  for (; hex[i]; ++i) wide[i] = C(hex[i]);
  wide[i] = C(0);
  Append(out, room, static_cast<const C*>(wide));
}

// Builds directory\prefix+digits.tmp and returns 1, or 0 when an argument is refused, the path is
// too long or the name is taken. It makes one attempt and creates no file.
template <typename C>
UINT TempFileName(const C* directory, const C* prefix, UINT unique, C* out) {
  if (!directory || !prefix || !out) return 0;
  if (HasRefused(directory, false) || HasRefused(prefix, true)) return 0;
  C name[64];
  size_t n = 0;
  const C* p = prefix;
  // Takes up to three characters, not three array elements: a double-byte character is copied
  // whole, so n may exceed 3.
  for (int i = 0; i < 3 && *p; ++i) {
    const C* next = Sys<C>::Next(p);
    while (p != next) name[n++] = *p++;
  }
  name[n] = C(0);
  C digits[64];
  digits[0] = C(0);
  size_t keep;
  if (unique) {
    AppendHex(digits, 64, unique);
    // Leading digits survive the cut: 0x1234567 gives "12345".
    keep = 5;
  } else {
    SYSTEMTIME t;
    GetSystemTime(&t);
    // The fastest-changing part comes first so that the cut to eight drops the slowest. 500 ms, 30
    // s, 15 min, 10 h, day 7, month 3 give "1f41efa73", cut to "1f41efa7".
    for (unsigned part : {unsigned(t.wMilliseconds), unsigned(t.wSecond), unsigned(t.wMinute), unsigned(t.wHour),
                          unsigned(t.wDay), unsigned(t.wMonth)})
      AppendHex(digits, 64, part);
    keep = 8;
  }
  if (Len(static_cast<const C*>(digits)) > keep) digits[keep] = C(0);
  C path[kPathRoom];
  path[0] = C(0);
  if (!Append(path, kPathRoom, directory) || !Append(path, kPathRoom, UBX_LIT(C, "\\")) ||
      !Append(path, kPathRoom, static_cast<const C*>(name)) || !Append(path, kPathRoom, static_cast<const C*>(digits)) ||
      !Append(path, kPathRoom, UBX_LIT(C, ".tmp")))
    return 0;
  // The caller's buffer must hold MAX_PATH characters, terminator included, so the longest
  // accepted path is MAX_PATH - 1.
  if (Len(static_cast<const C*>(path)) >= MAX_PATH) return 0;
  if (Sys<C>::Attributes(path) != INVALID_FILE_ATTRIBUTES) return 0;
  CopyWhole(out, MAX_PATH, static_cast<const C*>(path));
  return 1;
}

// Takes no size: the buffer must have room for the host name and its terminator. Returns the
// length without the terminator, or 0 for a null buffer.
template <typename C>
int HostServer(C* buffer) {
  if (!buffer) return 0;
  const C* host = Sys<C>::HostName();
  size_t n = Len(host);
  memcpy(buffer, host, (n + 1) * sizeof(C));
  return static_cast<int>(n);
}

}  // namespace
}  // namespace utilbox

using namespace utilbox;

WORD WINAPI UbxGetProgramDirectoryA(char* b, WORD n) {
  char path[kPathRoom];
  ProgramDirectory(path);
  CopyWhole(b, n, static_cast<const char*>(path));
  return 0;
}
WORD WINAPI UbxGetProgramDirectoryW(wchar_t* b, WORD n) {
  wchar_t path[kPathRoom];
  ProgramDirectory(path);
  CopyWhole(b, n, static_cast<const wchar_t*>(path));
  return 0;
}
// The character type is spelled out because a nullptr folder gives the compiler nothing to deduce
// it from.
WORD WINAPI UbxGetHomeDirectoryA(const char* m, char* b, WORD n) { return FolderUnderHome<char>(m, nullptr, b, n); }
WORD WINAPI UbxGetHomeDirectoryW(const wchar_t* m, wchar_t* b, WORD n) {
  return FolderUnderHome<wchar_t>(m, nullptr, b, n);
}
// Gives the same result as the home directory.
WORD WINAPI UbxGetSystemDirectoryA(const char* m, char* b, WORD n) { return FolderUnderHome<char>(m, nullptr, b, n); }
WORD WINAPI UbxGetSystemDirectoryW(const wchar_t* m, wchar_t* b, WORD n) {
  return FolderUnderHome<wchar_t>(m, nullptr, b, n);
}
WORD WINAPI UbxGetDatabaseDirectoryA(const char* m, char* b, WORD n) { return FolderUnderHome(m, "DATABASE", b, n); }
WORD WINAPI UbxGetDatabaseDirectoryW(const wchar_t* m, wchar_t* b, WORD n) {
  return FolderUnderHome(m, L"DATABASE", b, n);
}
WORD WINAPI UbxGetLogDirectoryA(const char* m, char* b, WORD n) { return FolderUnderHome(m, "LOG", b, n); }
WORD WINAPI UbxGetLogDirectoryW(const wchar_t* m, wchar_t* b, WORD n) { return FolderUnderHome(m, L"LOG", b, n); }
WORD WINAPI UbxGetTempDirectoryA(const char* m, char* b, WORD n) { return FolderUnderHome(m, "TEMP", b, n); }
WORD WINAPI UbxGetTempDirectoryW(const wchar_t* m, wchar_t* b, WORD n) { return FolderUnderHome(m, L"TEMP", b, n); }
WORD WINAPI UbxGetUserDirectoryA(const char* m, char* b, WORD n) { return FolderUnderHome(m, "USER", b, n); }
WORD WINAPI UbxGetUserDirectoryW(const wchar_t* m, wchar_t* b, WORD n) { return FolderUnderHome(m, L"USER", b, n); }
WORD WINAPI UbxGetRegistryDirectoryA(const char* m, char* b, WORD n) { return RegistryDirectory(m, b, n); }
WORD WINAPI UbxGetRegistryDirectoryW(const wchar_t* m, wchar_t* b, WORD n) { return RegistryDirectory(m, b, n); }
// The machine argument is ignored; the answer is the user of the calling thread.
WORD WINAPI UbxGetUserNameA(const char*, char* b, WORD n) { return UserName(b, n); }
WORD WINAPI UbxGetUserNameW(const wchar_t*, wchar_t* b, WORD n) { return UserName(b, n); }
int WINAPI UbxGetHostServerA(char* b) { return HostServer(b); }
int WINAPI UbxGetHostServerW(wchar_t* b) { return HostServer(b); }
BOOL WINAPI IsRemoteServerA(const char* name) { return IsRemoteServer(name); }
BOOL WINAPI IsRemoteServerW(const wchar_t* name) { return IsRemoteServer(name); }
UINT WINAPI UbxGetTempFileNameA(const char* d, const char* p, UINT u, char* out) { return TempFileName(d, p, u, out); }
UINT WINAPI UbxGetTempFileNameW(const wchar_t* d, const wchar_t* p, UINT u, wchar_t* out) {
  return TempFileName(d, p, u, out);
}
