// The product's user and SQL account records, kept in a protected form.
//
// Protection: AES-256 in CBC mode through the system's crypto provider
// (PROV_RSA_AES), a fresh random IV per record. The plain text is the 192-byte
// record followed by its SHA-256, so a damaged record or a wrong key is found.
// The key is 32 bytes from the system's random source, kept as the REG_BINARY
// value AccountKey of Admin\Secrets under the Base key of the computer that holds
// the record, reached like the record itself (remote computers and the former
// product's root included), under a key that only SYSTEM and Administrators can
// open. A record thus reads back on every computer that can reach the one
// holding it, and never holds the password in the clear.
//
// Stored value: "UBX1", the 16-byte IV, then 240 bytes of cipher text.
#include <windows.h>
#include <sddl.h>
#include <wincrypt.h>

#include <cstring>

#include "internal.h"
#include "settings.h"
#include "utilbox/utilbox.h"

namespace utilbox {
namespace {

constexpr DWORD kKeyBytes = 32;
constexpr DWORD kIvBytes = 16;
constexpr DWORD kRecordBytes = sizeof(AccountRecord);
constexpr DWORD kHashBytes = 32;
constexpr DWORD kPlainBytes = kRecordBytes + kHashBytes;
constexpr DWORD kCipherBytes = (kPlainBytes / 16 + 1) * 16;  // PKCS#7 always pads
constexpr BYTE kMagic[4] = {'U', 'B', 'X', '1'};
constexpr DWORD kStoredBytes = sizeof kMagic + kIvBytes + kCipherBytes;

enum class Kind { kUser, kSql };

template <typename C>
const C* RecordKey(Kind kind) {
  return kind == Kind::kUser ? UBX_LIT(C, "User") : UBX_LIT(C, "Database\\MSSQL");
}

// Scrubs a buffer that held a password or a key on every path.
template <size_t N>
struct Secret {
  BYTE bytes[N] = {};
  ~Secret() { SecureZeroMemory(bytes, N); }
};

class Provider {
 public:
  Provider() {
    if (!CryptAcquireContextW(&prov_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
      prov_ = 0;
  }
  ~Provider() {
    if (key_) CryptDestroyKey(key_);
    if (prov_) CryptReleaseContext(prov_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  explicit operator bool() const { return prov_ != 0; }

  bool Random(BYTE* out, DWORD n) { return CryptGenRandom(prov_, n, out) != FALSE; }

  bool UseKey(const BYTE* key, const BYTE* iv) {
    if (key_) CryptDestroyKey(key_);
    key_ = 0;
    struct {
      BLOBHEADER header;
      DWORD size;
      BYTE key[kKeyBytes];
    } blob = {{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_AES_256}, kKeyBytes, {}};
    memcpy(blob.key, key, kKeyBytes);
    BOOL ok = CryptImportKey(prov_, reinterpret_cast<BYTE*>(&blob), sizeof blob, 0, 0, &key_);
    SecureZeroMemory(&blob, sizeof blob);
    if (!ok) {
      key_ = 0;
      return false;
    }
    DWORD mode = CRYPT_MODE_CBC;
    return CryptSetKeyParam(key_, KP_MODE, reinterpret_cast<BYTE*>(&mode), 0) &&
           CryptSetKeyParam(key_, KP_IV, const_cast<BYTE*>(iv), 0);
  }

  bool Sha256(const BYTE* data, DWORD n, BYTE* out) {
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(prov_, CALG_SHA_256, 0, 0, &hash)) return false;
    DWORD size = kHashBytes;
    bool ok = CryptHashData(hash, data, n, 0) && CryptGetHashParam(hash, HP_HASHVAL, out, &size, 0) &&
              size == kHashBytes;
    CryptDestroyHash(hash);
    return ok;
  }

  bool Encrypt(BYTE* data, DWORD plain, DWORD room) {
    DWORD n = plain;
    return CryptEncrypt(key_, 0, TRUE, 0, data, &n, room) && n == room;
  }
  bool Decrypt(BYTE* data, DWORD cipher, DWORD* plain) {
    *plain = cipher;
    return CryptDecrypt(key_, 0, TRUE, 0, data, plain) != FALSE;
  }

 private:
  HCRYPTPROV prov_ = 0;
  HCRYPTKEY key_ = 0;
};

template <typename C>
bool ReadKey(const C* machine, BYTE* key) {
  DWORD size = kKeyBytes;
  return reg_get_value(HKEY_LOCAL_MACHINE, machine, UBX_LIT(C, "Admin\\Secrets"), static_cast<const C*>(nullptr),
                       UBX_LIT(C, "AccountKey"), key, &size) &&
         size == kKeyBytes;
}

// The computer's key, made on first use. Two first uses at once may both write a
// key; the one read back afterwards is the one used (see SetAccount).
template <typename C>
bool ObtainKey(const C* machine, Provider& prov, BYTE* key) {
  // An existing key is written back unchanged, which puts the key's security
  // right again should it have been loosened since.
  Secret<kKeyBytes> fresh;
  if (ReadKey(machine, key))
    memcpy(fresh.bytes, key, kKeyBytes);
  else if (!prov.Random(fresh.bytes, kKeyBytes))
    return false;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // SYSTEM and Administrators only, not inherited from the parent.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)",
                                                            SDDL_REVISION_1, &sd, nullptr))
    return false;
  LONG r = reg_set_binary(HKEY_LOCAL_MACHINE, machine, UBX_LIT(C, "Admin\\Secrets"), static_cast<const C*>(nullptr),
                          UBX_LIT(C, "AccountKey"), REG_BINARY, fresh.bytes, kKeyBytes,
                          static_cast<SECURITY_DESCRIPTOR*>(sd));
  LocalFree(sd);
  return r == ERROR_SUCCESS && ReadKey(machine, key);
}

// Copies a field of 64 characters that must end within them; false when it does not.
bool CopyField(char* to, const char* from) {
  size_t n = 0;
  while (n < 64 && from[n]) ++n;
  if (n == 64) return false;
  memcpy(to, from, n);
  return true;
}

template <typename C>
bool StoreWithKey(const C* machine, Kind kind, Provider& prov, const BYTE* key, const BYTE* record) {
  BYTE stored[kStoredBytes];
  memcpy(stored, kMagic, sizeof kMagic);
  BYTE* iv = stored + sizeof kMagic;
  Secret<kCipherBytes> work;
  memcpy(work.bytes, record, kRecordBytes);
  if (!prov.Random(iv, kIvBytes) || !prov.Sha256(record, kRecordBytes, work.bytes + kRecordBytes) ||
      !prov.UseKey(key, iv) || !prov.Encrypt(work.bytes, kPlainBytes, kCipherBytes))
    return false;
  memcpy(iv + kIvBytes, work.bytes, kCipherBytes);
  return reg_set_binary(HKEY_LOCAL_MACHINE, machine, RecordKey<C>(kind), static_cast<const C*>(nullptr),
                        UBX_LIT(C, "Account"), REG_BINARY, stored, kStoredBytes) == ERROR_SUCCESS;
}

template <typename C>
BOOL SetAccount(const C* machine, Kind kind, const AccountRecord& record) {
  Secret<kRecordBytes> plain_record;
  AccountRecord* r = reinterpret_cast<AccountRecord*>(plain_record.bytes);
  if (!CopyField(r->domain, record.domain) || !CopyField(r->user, record.user) ||
      !CopyField(r->password, record.password))
    return 0;
  Provider prov;
  if (!prov) return 0;
  Secret<kKeyBytes> key;
  if (!ObtainKey(machine, prov, key.bytes)) return 0;
  // When another set made the computer's key at the same moment, the key read
  // back afterwards may differ from the one used: store again with that one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!StoreWithKey(machine, kind, prov, key.bytes, plain_record.bytes)) return 0;
    Secret<kKeyBytes> now;
    if (!ReadKey(machine, now.bytes)) return 0;
    if (memcmp(now.bytes, key.bytes, kKeyBytes) == 0) return 1;
    memcpy(key.bytes, now.bytes, kKeyBytes);
  }
  return 0;
}

template <typename C>
BOOL GetAccount(const C* machine, Kind kind, AccountRecord* out) {
  memset(out, 0, sizeof *out);
  BYTE stored[kStoredBytes + 1];
  DWORD size = sizeof stored;
  if (!reg_get_value(HKEY_LOCAL_MACHINE, machine, RecordKey<C>(kind), static_cast<const C*>(nullptr),
                     UBX_LIT(C, "Account"), stored, &size) ||
      size != kStoredBytes || memcmp(stored, kMagic, sizeof kMagic) != 0)
    return 0;
  Provider prov;
  Secret<kKeyBytes> key;
  if (!prov || !ReadKey(machine, key.bytes) || !prov.UseKey(key.bytes, stored + sizeof kMagic)) return 0;
  Secret<kCipherBytes> work;
  memcpy(work.bytes, stored + sizeof kMagic + kIvBytes, kCipherBytes);
  DWORD plain = 0;
  BYTE hash[kHashBytes];
  if (!prov.Decrypt(work.bytes, kCipherBytes, &plain) || plain != kPlainBytes ||
      !prov.Sha256(work.bytes, kRecordBytes, hash) || memcmp(hash, work.bytes + kRecordBytes, kHashBytes) != 0)
    return 0;
  const AccountRecord* r = reinterpret_cast<const AccountRecord*>(work.bytes);
  AccountRecord checked = {};
  if (!CopyField(checked.domain, r->domain) || !CopyField(checked.user, r->user) ||
      !CopyField(checked.password, r->password))
    return 0;
  memcpy(out, &checked, sizeof checked);
  SecureZeroMemory(&checked, sizeof checked);
  return 1;
}

BOOL GetA(const char* machine, Kind kind, AccountRecord* record) {
  if (!record) return 0;
  return GetAccount(machine, kind, record);
}

BOOL SetA(const char* machine, Kind kind, const AccountRecord* record) {
  return record ? SetAccount(machine, kind, *record) : 0;
}

// A wide field must end within its 64 characters and its ANSI form within 63 bytes.
bool NarrowField(char* to, const wchar_t* from) {
  size_t n = 0;
  while (n < 64 && from[n]) ++n;
  if (n == 64) return false;
  char wide_room[2 * 64 + 1];
  UnicodeToAnsi(from, wide_room, sizeof wide_room);
  size_t len = strlen(wide_room);
  bool ok = len < 64;
  if (ok) memcpy(to, wide_room, len + 1);
  SecureZeroMemory(wide_room, sizeof wide_room);
  return ok;
}

BOOL GetW(const wchar_t* machine, Kind kind, AccountRecordW* record) {
  if (!record) return 0;
  memset(record, 0, sizeof *record);
  AccountRecord a;
  BOOL ok = GetAccount(machine, kind, &a);
  if (ok) {
    AnsiToUnicode(a.domain, record->domain, 64);
    AnsiToUnicode(a.user, record->user, 64);
    AnsiToUnicode(a.password, record->password, 64);
  }
  SecureZeroMemory(&a, sizeof a);
  return ok;
}

BOOL SetW(const wchar_t* machine, Kind kind, const AccountRecordW* record) {
  if (!record) return 0;
  AccountRecord a = {};
  BOOL ok = NarrowField(a.domain, record->domain) && NarrowField(a.user, record->user) &&
            NarrowField(a.password, record->password) && SetAccount(machine, kind, a);
  SecureZeroMemory(&a, sizeof a);
  return ok ? 1 : 0;
}

}  // namespace
}  // namespace utilbox

using namespace utilbox;

BOOL WINAPI UbxGetUserAccountA(const char* m, AccountRecord* r) { return GetA(m, Kind::kUser, r); }
BOOL WINAPI UbxSetUserAccountA(const char* m, const AccountRecord* r) { return SetA(m, Kind::kUser, r); }
BOOL WINAPI UbxGetSQLAccountA(const char* m, AccountRecord* r) { return GetA(m, Kind::kSql, r); }
BOOL WINAPI UbxSetSQLAccountA(const char* m, const AccountRecord* r) { return SetA(m, Kind::kSql, r); }
BOOL WINAPI UbxGetUserAccountW(const wchar_t* m, AccountRecordW* r) { return GetW(m, Kind::kUser, r); }
BOOL WINAPI UbxSetUserAccountW(const wchar_t* m, const AccountRecordW* r) { return SetW(m, Kind::kUser, r); }
BOOL WINAPI UbxGetSQLAccountW(const wchar_t* m, AccountRecordW* r) { return GetW(m, Kind::kSql, r); }
BOOL WINAPI UbxSetSQLAccountW(const wchar_t* m, const AccountRecordW* r) { return SetW(m, Kind::kSql, r); }
