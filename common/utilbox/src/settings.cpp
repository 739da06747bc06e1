// Settings under the Base key: DWORD, string and binary values in
// HKEY_LOCAL_MACHINE (Setting) or HKEY_CURRENT_USER (User), on this computer or on
// another one through a remote registry connection.
#include "settings.h"

#include <windows.h>

#include <cstring>

#include "platform/handles.h"
#include "utilbox/utilbox.h"

namespace utilbox {

using platform::UniqueKey;

// A null or empty name, a name that begins with '<', and this computer's own name in any case all
// count as local. The tests run in that order, so the name comparison is reached only with real
// text.
template <typename C>
bool is_local_machine(const C* machine) {
  return !machine || !machine[0] || machine[0] == C('<') || Sys<C>::CompareNoCase(machine, Sys<C>::LocalName()) == 0;
}
// The template bodies stand in this file while settings.h only declares them, so other source
// files link against these two instantiations.
template bool is_local_machine<char>(const char*);
template bool is_local_machine<wchar_t>(const wchar_t*);

namespace {

// A value counts as present only when the query succeeds into the 1024-byte buffer; its type and
// contents are ignored.
template <typename C>
bool HasValue(HKEY key, const C* name) {
  BYTE data[1024];
  DWORD size = sizeof data;
  return Sys<C>::Query(key, name, nullptr, data, &size) == ERROR_SUCCESS;
}

// A remote computer that still runs the older product keeps its settings under
// the former product key, unless TW65Off = 1 here switches the test off.
template <typename C>
UINT legacy_root_id(HKEY remote_hive) {
  // The switch is read from HKEY_LOCAL_MACHINE of this computer, even though the answer decides
  // which root is used on the remote one.
  C common[kMaxKeyPath + 1];
  if (LoadWhole(IDS_BASE_KEY, common, kMaxKeyPath + 1) && Append(common, kMaxKeyPath + 1, UBX_LIT(C, "\\Admin\\Common"))) {
    UniqueKey key;
    if (Sys<C>::Open(HKEY_LOCAL_MACHINE, common, KEY_READ, key.put()) == ERROR_SUCCESS) {
      // off starts at 0, so a missing value leaves the test on. Only a successful read of exactly
      // 1 skips the look at the remote hive.
      DWORD off = 0, size = sizeof off;
      if (Sys<C>::Query(key.get(), UBX_LIT(C, "TW65Off"), nullptr, reinterpret_cast<BYTE*>(&off), &size) ==
              ERROR_SUCCESS &&
          off == 1)
        return IDS_BASE_KEY;
    }
  }
  // The marks are sought in the hive the request is for, so a User setting looks in the remote
  // HKEY_CURRENT_USER. Either of the two values is enough.
  UniqueKey products;
  if (Sys<C>::Open(remote_hive, UBX_LIT(C, "SOFTWARE\\Morrowin\\Products"), KEY_READ, products.put()) ==
      ERROR_SUCCESS) {
    if (HasValue<C>(products.get(), UBX_LIT(C, "Tidewell")) ||
        HasValue<C>(products.get(), UBX_LIT(C, "Skyloom125Backup")))
      return IDS_FORMER_PRODUCT_KEY;
  }
  return IDS_BASE_KEY;
}

// A key or subkey made only of backslashes would resolve to its parent: a delete
// through it could remove the Base key itself.
template <typename C>
bool OnlyBackslashes(const C* s) {
  // Null and empty give false because a subkey may be left out; Resolve refuses an empty key by a
  // test of its own.
  if (!s || !*s) return false;
  for (; *s; ++s)
    if (*s != C('\\')) return false;
  return true;
}

// The hive to work on, connected when the machine is another computer, and the
// key path under the chosen root.
template <typename C>
class Location {
 public:
  // 0, or 1 when the computer cannot be reached or the path is refused.
  LONG Resolve(HKEY hive, const C* machine, const C* key, const C* subkey) {
    // Refused before any connection is made, so a bad path costs no network wait.
    if (!key || !*key || OnlyBackslashes(key) || OnlyBackslashes(subkey)) return 1;
    UINT root = IDS_BASE_KEY;
    if (is_local_machine(machine)) {
      // A predefined hive is borrowed, not owned: remote_ stays empty and nothing is closed for
      // it.
      hive_ = hive;
    } else {
      if (Sys<C>::Connect(machine, hive, remote_.put()) != ERROR_SUCCESS) return 1;
      // hive_ is only a copy of the handle that remote_ owns, so it is valid no longer than this
      // Location. Callers keep the Location alive until their key is open, created or deleted.
      hive_ = remote_.get();
      root = legacy_root_id<C>(hive_);
    }
    C root_text[256];
    if (!LoadWhole(root, root_text, 256)) return 1;
    // path_ has no initial value, and the appends below need a terminated text to extend.
    path_[0] = C(0);
    // The limit of 255 characters covers root, separators, key and subkey together. With a root of
    // 30 and a key of 10, the path is 41 long, which leaves 213 for a subkey after its own
    // backslash.
    if (!Append(path_, kMaxKeyPath + 1, root_text) || !Append(path_, kMaxKeyPath + 1, UBX_LIT(C, "\\")) ||
        !Append(path_, kMaxKeyPath + 1, key))
      return 1;
    // Without a subkey the path ends at the key itself, with no trailing backslash.
    if (subkey && *subkey &&
        (!Append(path_, kMaxKeyPath + 1, UBX_LIT(C, "\\")) || !Append(path_, kMaxKeyPath + 1, subkey)))
      return 1;
    return 0;
  }
  HKEY hive() const { return hive_; }
  const C* path() const { return path_; }

 private:
  // Holds the connection to the other computer's registry; empty for local work.
  UniqueKey remote_;
  HKEY hive_ = nullptr;
  C path_[kMaxKeyPath + 1];
};

}  // namespace

// Every failure, from a refused path to a buffer too small, comes back as the same false, so
// callers can only fall back to a default. The stored type is not reported either. On success
// *size holds the bytes read.
template <typename C>
bool reg_get_value(HKEY hive, const C* machine, const C* key, const C* subkey, const C* value_name, void* data,
                   DWORD* size) {
  Location<C> where;
  if (where.Resolve(hive, machine, key, subkey) != 0) return false;
  UniqueKey k;
  if (Sys<C>::Open(where.hive(), where.path(), KEY_READ, k.put()) != ERROR_SUCCESS) return false;
  return Sys<C>::Query(k.get(), value_name, nullptr, static_cast<BYTE*>(data), size) == ERROR_SUCCESS;
}
template bool reg_get_value<char>(HKEY, const char*, const char*, const char*, const char*, void*, DWORD*);
template bool reg_get_value<wchar_t>(HKEY, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, void*,
                                     DWORD*);

// Resolve gives the hive and path, then Create opens the key or makes it, and the value is written
// last. The result 1 covers both a failed Resolve and a failed Create; later steps return the
// system's own code.
template <typename C>
LONG reg_set_binary(HKEY hive, const C* machine, const C* key, const C* subkey, const C* value_name, DWORD type,
                    const void* data, DWORD size, SECURITY_DESCRIPTOR* sd) {
  Location<C> where;
  if (where.Resolve(hive, machine, key, subkey) != 0) return 1;
  // Passed to Create only when sd is given; otherwise a new key gets the default security.
  SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
  UniqueKey k;
  if (Sys<C>::Create(where.hive(), where.path(), UBX_LIT(C, "MWRData"), KEY_ALL_ACCESS, sd ? &sa : nullptr,
                     k.put()) != ERROR_SUCCESS)
    return 1;
  // An existing key keeps the security it was made with; a protected value must
  // not land under a key that others can read.
  if (sd) {
    // Only the access list is replaced, not the owner. It happens before the value is written, so
    // a failure here returns with no data stored under the key.
    LONG r = RegSetKeySecurity(k.get(), DACL_SECURITY_INFORMATION, sd);
    if (r != ERROR_SUCCESS) return r;
  }
  return Sys<C>::Set(k.get(), value_name, type, static_cast<const BYTE*>(data), size);
}
template LONG reg_set_binary<char>(HKEY, const char*, const char*, const char*, const char*, DWORD, const void*,
                                   DWORD, SECURITY_DESCRIPTOR*);
template LONG reg_set_binary<wchar_t>(HKEY, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, DWORD,
                                      const void*, DWORD, SECURITY_DESCRIPTOR*);

namespace {

// The type is not checked. value starts at 0, so a stored value shorter than four bytes fills the
// low bytes only: the two bytes 34 12 read as 0x1234. One longer than four bytes does not fit and
// gives def.
template <typename C>
DWORD GetInt(HKEY hive, const C* m, const C* k, const C* s, const C* v, DWORD def) {
  DWORD value = 0, size = sizeof value;
  return reg_get_value(hive, m, k, s, v, &value, &size) ? value : def;
}

// Returns the bytes the query reported (terminator included), or the default's
// length in characters. The buffer always ends terminated; a stored text or a
// default that does not fit is never handed out cut.
template <typename C>
DWORD GetString(HKEY hive, const C* m, const C* k, const C* s, const C* v, const C* def, C* buffer, DWORD size) {
  // size is in bytes, and a leftover odd byte is never used: 21 bytes for wchar_t give room for 10
  // characters and a query of 20 bytes.
  const DWORD room = size / sizeof(C);  // characters
  if (!buffer || room == 0) return 0;
  DWORD got = room * sizeof(C);
  if (reg_get_value(hive, m, k, s, v, buffer, &got)) {
    DWORD chars = got / sizeof(C);
    // The normal case: "abc" stored as wide text is 8 bytes, or 4 characters with the last one 0,
    // and 8 is returned.
    if (chars > 0 && buffer[chars - 1] == C(0) && got % sizeof(C) == 0) return got;
    // Stored without its terminator (or with a stray odd byte): terminate it
    // when there is room, else treat it as not readable.
    if (chars < room) {
      // "abc" stored in 6 wide bytes has chars = 3, so the 0 goes to index 3 and 8 is returned.
      // With a stray seventh byte the result is the same, as the terminator overwrites it. A value
      // of no bytes becomes an empty text.
      buffer[chars] = C(0);
      return (chars + 1) * sizeof(C);
    }
  }
  // Reached after a failed read and also when unterminated text fills the whole buffer; the
  // default then replaces what the query left there.
  return static_cast<DWORD>(CopyWhole(buffer, room, def));
}

// Returns 1 when the stored value was read and 0 when it was not, whether or not a default was
// copied. The number of bytes read is not passed on, so a stored value shorter than size leaves
// the rest of the buffer as it was.
template <typename C>
DWORD GetBinary(HKEY hive, const C* m, const C* k, const C* s, const C* v, const void* def, void* buffer,
                DWORD size) {
  if (!buffer) return 0;
  DWORD got = size;
  if (reg_get_value(hive, m, k, s, v, buffer, &got)) return 1;
  // def must point to at least size bytes. memmove allows it to overlap the buffer.
  if (def && size) memmove(buffer, def, size);
  return 0;
}

template <typename C>
LONG SetInt(HKEY hive, const C* m, const C* k, const C* s, const C* v, DWORD value) {
  return reg_set_binary(hive, m, k, s, v, REG_DWORD, &value, sizeof value);
}

// The terminator is stored too: wide "abc" is written as (3 + 1) * 2 = 8 bytes, the same count
// GetString later returns. An empty text is stored as a lone terminator.
template <typename C>
LONG SetString(HKEY hive, const C* m, const C* k, const C* s, const C* v, const C* text) {
  if (!text) return ERROR_INVALID_PARAMETER;
  return reg_set_binary(hive, m, k, s, v, REG_SZ, text, static_cast<DWORD>((Len(text) + 1) * sizeof(C)));
}

template <typename C>
LONG SetBinary(HKEY hive, const C* m, const C* k, const C* s, const C* v, const void* data, DWORD size) {
  // Null data is accepted with size 0, which writes an empty value.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  return reg_set_binary(hive, m, k, s, v, REG_BINARY, data, size);
}

// With a value name only that value goes; with a null or empty one the whole key at the path is
// deleted. A caller that passes an empty name by mistake therefore loses the key, not its default
// value.
template <typename C>
LONG Delete(HKEY hive, const C* m, const C* k, const C* s, const C* v) {
  Location<C> where;
  if (where.Resolve(hive, m, k, s) != 0) return 1;
  if (v && *v) {
    UniqueKey key;
    LONG r = Sys<C>::Open(where.hive(), where.path(), KEY_ALL_ACCESS, key.put());
    if (r != ERROR_SUCCESS) return r;
    return Sys<C>::DeleteValue(key.get(), v);
  }
  return Sys<C>::DeleteKey(where.hive(), where.path());
}

}  // namespace
}  // namespace utilbox

using namespace utilbox;

// The exports below rely on the parameter names these macros declare; the pointer type also
// selects the char or wchar_t templates.
#define UBX_ARGS_A const char *m, const char *k, const char *s, const char *v
#define UBX_ARGS_W const wchar_t *m, const wchar_t *k, const wchar_t *s, const wchar_t *v
#define UBX_LM HKEY_LOCAL_MACHINE
#define UBX_CU HKEY_CURRENT_USER

// The Int and Long forms run the same code, as both types are 32 bits wide on Windows.
DWORD WINAPI UbxGetSettingIntA(UBX_ARGS_A, DWORD def) { return GetInt(UBX_LM, m, k, s, v, def); }
DWORD WINAPI UbxGetSettingIntW(UBX_ARGS_W, DWORD def) { return GetInt(UBX_LM, m, k, s, v, def); }
DWORD WINAPI UbxGetSettingLongA(UBX_ARGS_A, DWORD def) { return GetInt(UBX_LM, m, k, s, v, def); }
DWORD WINAPI UbxGetSettingLongW(UBX_ARGS_W, DWORD def) { return GetInt(UBX_LM, m, k, s, v, def); }
DWORD WINAPI UbxGetUserIntA(UBX_ARGS_A, DWORD def) { return GetInt(UBX_CU, m, k, s, v, def); }
DWORD WINAPI UbxGetUserIntW(UBX_ARGS_W, DWORD def) { return GetInt(UBX_CU, m, k, s, v, def); }

// n is the buffer size in bytes for the wide forms as well, not in characters.
DWORD WINAPI UbxGetSettingStringA(UBX_ARGS_A, const char* def, char* b, DWORD n) {
  return GetString(UBX_LM, m, k, s, v, def, b, n);
}
DWORD WINAPI UbxGetSettingStringW(UBX_ARGS_W, const wchar_t* def, wchar_t* b, DWORD n) {
  return GetString(UBX_LM, m, k, s, v, def, b, n);
}
DWORD WINAPI UbxGetUserStringA(UBX_ARGS_A, const char* def, char* b, DWORD n) {
  return GetString(UBX_CU, m, k, s, v, def, b, n);
}
DWORD WINAPI UbxGetUserStringW(UBX_ARGS_W, const wchar_t* def, wchar_t* b, DWORD n) {
  return GetString(UBX_CU, m, k, s, v, def, b, n);
}

// n is both the size of the buffer and the number of bytes taken from def when the read fails.
DWORD WINAPI UbxGetSettingBinaryA(UBX_ARGS_A, const void* def, void* b, DWORD n) {
  return GetBinary(UBX_LM, m, k, s, v, def, b, n);
}
DWORD WINAPI UbxGetSettingBinaryW(UBX_ARGS_W, const void* def, void* b, DWORD n) {
  return GetBinary(UBX_LM, m, k, s, v, def, b, n);
}
DWORD WINAPI UbxGetUserBinaryA(UBX_ARGS_A, const void* def, void* b, DWORD n) {
  return GetBinary(UBX_CU, m, k, s, v, def, b, n);
}
DWORD WINAPI UbxGetUserBinaryW(UBX_ARGS_W, const void* def, void* b, DWORD n) {
  return GetBinary(UBX_CU, m, k, s, v, def, b, n);
}

// No setter here passes a security descriptor, so writing to an existing key leaves its security
// unchanged.
LONG WINAPI UbxSetSettingIntA(UBX_ARGS_A, DWORD x) { return SetInt(UBX_LM, m, k, s, v, x); }
LONG WINAPI UbxSetSettingIntW(UBX_ARGS_W, DWORD x) { return SetInt(UBX_LM, m, k, s, v, x); }
LONG WINAPI UbxSetSettingLongA(UBX_ARGS_A, DWORD x) { return SetInt(UBX_LM, m, k, s, v, x); }
LONG WINAPI UbxSetSettingLongW(UBX_ARGS_W, DWORD x) { return SetInt(UBX_LM, m, k, s, v, x); }
LONG WINAPI UbxSetUserIntA(UBX_ARGS_A, DWORD x) { return SetInt(UBX_CU, m, k, s, v, x); }
LONG WINAPI UbxSetUserIntW(UBX_ARGS_W, DWORD x) { return SetInt(UBX_CU, m, k, s, v, x); }

LONG WINAPI UbxSetSettingStringA(UBX_ARGS_A, const char* t) { return SetString(UBX_LM, m, k, s, v, t); }
LONG WINAPI UbxSetSettingStringW(UBX_ARGS_W, const wchar_t* t) { return SetString(UBX_LM, m, k, s, v, t); }
LONG WINAPI UbxSetUserStringA(UBX_ARGS_A, const char* t) { return SetString(UBX_CU, m, k, s, v, t); }
LONG WINAPI UbxSetUserStringW(UBX_ARGS_W, const wchar_t* t) { return SetString(UBX_CU, m, k, s, v, t); }

LONG WINAPI UbxSetSettingBinaryA(UBX_ARGS_A, const void* d, DWORD n) { return SetBinary(UBX_LM, m, k, s, v, d, n); }
LONG WINAPI UbxSetSettingBinaryW(UBX_ARGS_W, const void* d, DWORD n) { return SetBinary(UBX_LM, m, k, s, v, d, n); }
LONG WINAPI UbxSetUserBinaryA(UBX_ARGS_A, const void* d, DWORD n) { return SetBinary(UBX_CU, m, k, s, v, d, n); }
LONG WINAPI UbxSetUserBinaryW(UBX_ARGS_W, const void* d, DWORD n) { return SetBinary(UBX_CU, m, k, s, v, d, n); }

// An omitted value name deletes the key, see Delete.
LONG WINAPI UbxDelSettingA(UBX_ARGS_A) { return Delete(UBX_LM, m, k, s, v); }
LONG WINAPI UbxDelSettingW(UBX_ARGS_W) { return Delete(UBX_LM, m, k, s, v); }
LONG WINAPI UbxDelUserA(UBX_ARGS_A) { return Delete(UBX_CU, m, k, s, v); }
LONG WINAPI UbxDelUserW(UBX_ARGS_W) { return Delete(UBX_CU, m, k, s, v); }
