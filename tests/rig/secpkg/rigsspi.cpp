// The rig's security package for RPC's Windows NT authentication service
// (RPC id 10). It checks the caller's account against the rig's account store
// at bind time and signs and verifies every packet with keys derived from the
// account's verifier and two nonces, so a wrong password fails the bind and a
// changed packet fails verification. Loaded by secur32 through the
// SecurityProviders value; secur32 loads, enumerates, unloads and loads the DLL
// again, so no state lives outside the handles.
#define SECURITY_WIN32
#include <windows.h>
#include <rpc.h>
#include <security.h>
#include <sspi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "sha256.h"
#include "store.h"

namespace {

constexpr wchar_t kNameW[] = L"RigNTLM";
constexpr char kNameA[] = "RigNTLM";
constexpr wchar_t kCommentW[] = L"Test rig NT authentication";
constexpr char kCommentA[] = "Test rig NT authentication";
constexpr USHORT kRpcId = 10;  // RPC_C_AUTHN_WINNT
constexpr ULONG kMaxToken = 1024;
// Made up of the 4-byte kSig tag and the first 12 bytes of the packet's MAC. Sign, Verify and the
// sizes reported by QueryAttributes must agree on it.
constexpr ULONG kSignatureSize = 16;
constexpr ULONG kNonceSize = 16;
constexpr ULONG kMacSize = 32;
// Wine's RPC server hands every client token over this many bytes short.
constexpr ULONG kClientTokenPad = 8;
constexpr ULONG kCredMagic = 0x52474352;  // "RCGR"
constexpr ULONG kCtxMagic = 0x52474358;   // "XCGR"
// Each leg starts with its own tag, and the tags of the first two legs also enter their MACs, so
// an answer cannot pass for an opening token.
constexpr char kLeg1[4] = {'R', 'I', 'G', '1'};
constexpr char kLeg2[4] = {'R', 'I', 'G', '2'};
constexpr char kLeg3[4] = {'R', 'I', 'G', '3'};
constexpr char kSig[4] = {'R', 'I', 'G', 'S'};

// secur32 keeps its own word in dwUpper of the handles it passes: the
// objects carry their own mark.
struct Credential {
  // CredOf compares this before it returns the object, and FreeCred clears it before the delete.
  ULONG magic = kCredMagic;
  bool outbound = false;
  // Set when the caller supplied a name and password. A credential without them can accept
  // connections but not start one.
  bool has_identity = false;
  std::string authority;
  std::string user;
  rig::Digest verifier{};  // kept instead of the password
};

// One end of one connection. Initialize and Accept create it, the caller's handle owns it, and
// DeleteCtx wipes and frees it. Sign and Verify refuse it until complete is set.
struct Context {
  ULONG magic = kCtxMagic;
  bool server = false;
  bool complete = false;
  bool admin = false;
  // Set by the first packet that verifies; until then the server's Sign does not use its counter.
  bool verified_any = false;
  std::string authority;
  std::string user;
  uint8_t client_nonce[kNonceSize];
  // A copy, so the credential may be freed while the context lives on.
  rig::Digest verifier;
  rig::Digest send_key, receive_key;
  // The counters are not sent: each end supplies its own to the MAC, so the two ends must count
  // the same packets, in the same order.
  uint32_t send_seq = 0, receive_seq = 0;
};

// Takes the length from the caller, because identity strings come with a length and need not be
// terminated.
std::string Narrow(const wchar_t* s, ULONG length) {
  if (!s || !length) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, s, int(length), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, s, int(length), &out[0], n, nullptr, nullptr);
  return out;
}

// RIG_SSPI_TRACE=<file> makes the package log its calls (for rig debugging).
void Trace(const char* format, ...) {
  char path[MAX_PATH];
  if (!GetEnvironmentVariableA("RIG_SSPI_TRACE", path, sizeof path)) return;
  char line[512];
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(line, sizeof line - 2, format, args);
  va_end(args);
  // A negative result means the line was cut: the first 510 characters are kept, and the two bytes
  // held back above leave room for the newline.
  if (n < 0) n = sizeof line - 2;
  line[n++] = '\n';
  HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(h, line, DWORD(n), &written, nullptr);
  CloseHandle(h);
}

// Turns a handle into its object: a null handle, an empty one, or one whose object carries another
// mark gives null. CtxOf does the same for contexts, and Initialize uses that null to recognise a
// first call.
Credential* CredOf(PCredHandle h) {
  if (!h || !h->dwLower) return nullptr;
  auto* c = reinterpret_cast<Credential*>(h->dwLower);
  return c->magic == kCredMagic ? c : nullptr;
}

Context* CtxOf(PCtxtHandle h) {
  if (!h || !h->dwLower) return nullptr;
  auto* c = reinterpret_cast<Context*>(h->dwLower);
  return c->magic == kCtxMagic ? c : nullptr;
}

void Random(uint8_t* out, size_t n) {
  // Nonces need only be fresh, not secret: counter, time and address mixed.
  static volatile LONG counter;
  // The counter sets two calls apart even when the clock has not moved between them; the process
  // and thread ids separate callers that start with equal counters.
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  struct {
    LONG c;
    LARGE_INTEGER t;
    DWORD pid, tid, tick;
    void* p;
  } seed{InterlockedIncrement(&counter), now, GetCurrentProcessId(), GetCurrentThreadId(), GetTickCount(), out};
  rig::Digest d = rig::Sha256(&seed, sizeof seed);
  // One digest supplies at most 32 bytes; a longer request would leave the rest of the buffer
  // untouched, so callers must not ask for more.
  memcpy(out, d.bytes, n < 32 ? n : 32);
}

// Hashes the parts back to back without marking where each ends. Callers therefore use
// fixed-length parts or put a separator between variable ones, as the two legs do with the
// backslash between authority and user.
rig::Digest Mac(const rig::Digest& key, std::initializer_list<std::pair<const void*, size_t>> parts) {
  rig::HmacSha256 h(key.bytes, sizeof key.bytes);
  for (auto& p : parts) h.Update(p.first, p.second);
  return h.Final();
}

// Derives one key per direction from the verifier and both nonces. The two ends compute the same
// pair and take them crosswise, so what one sends with is what the other receives with. The
// context's verifier, client_nonce and server flag must be set before the call.
void MakeKeys(Context* c, const uint8_t* server_nonce) {
  rig::Digest session = Mac(c->verifier, {{"SESSION", 7}, {c->client_nonce, kNonceSize}, {server_nonce, kNonceSize}});
  rig::Digest c2s = Mac(session, {{"C2S", 3}});
  rig::Digest s2c = Mac(session, {{"S2C", 3}});
  c->send_key = c->server ? s2c : c2s;
  c->receive_key = c->server ? c2s : s2c;
}

// Token writer/reader with bounds on every field.
class Writer {
 public:
  void Bytes(const void* p, size_t n) { data.append(static_cast<const char*>(p), n); }
  // Writes a 16-bit length and then the bytes, without a terminator; Reader::Text undoes it.
  void Text(const std::string& s) {
    uint16_t n = uint16_t(s.size());
    Bytes(&n, 2);
    Bytes(s.data(), n);
  }
  std::string data;
};

class Reader {
 public:
  Reader(const void* p, size_t n) : p_(static_cast<const uint8_t*>(p)), n_(n) {}
  bool Bytes(void* out, size_t n) {
    // Comparing with what is left, rather than adding n to at_, cannot overflow, since at_ does
    // not pass n_. A failed read leaves the position where it was.
    if (n > n_ - at_) return false;
    memcpy(out, p_ + at_, n);
    at_ += n;
    return true;
  }
  bool Text(std::string* s) {
    uint16_t n;
    // Names are limited to 256 bytes. With 10 bytes left, a claimed length of 12 is refused before
    // anything is copied.
    if (!Bytes(&n, 2) || n > 256 || n > n_ - at_) return false;
    s->assign(reinterpret_cast<const char*>(p_ + at_), n);
    at_ += n;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
};

// Returns the first buffer of the type. The attribute bits share the field with the type and must
// be masked off, or a read-only token buffer would not be found.
PSecBuffer FindBuffer(PSecBufferDesc desc, ULONG type) {
  if (!desc || !desc->pBuffers) return nullptr;
  for (ULONG i = 0; i < desc->cBuffers; ++i)
    if ((desc->pBuffers[i].BufferType & ~SECBUFFER_ATTRMASK) == type) return &desc->pBuffers[i];
  return nullptr;
}

SECURITY_STATUS PutToken(PSecBufferDesc out, const std::string& token, bool allocate_flag) {
  PSecBuffer b = FindBuffer(out, SECBUFFER_TOKEN);
  if (!b) return SEC_E_BUFFER_TOO_SMALL;
  // When the caller asked for allocation, the block comes from the process heap and is released
  // through FreeBuffer; otherwise the caller's buffer must already be large enough.
  if (allocate_flag) {
    b->pvBuffer = HeapAlloc(GetProcessHeap(), 0, token.size() ? token.size() : 1);
    if (!b->pvBuffer) return SEC_E_INSUFFICIENT_MEMORY;
  } else if (!b->pvBuffer || b->cbBuffer < token.size()) {
    return SEC_E_BUFFER_TOO_SMALL;
  }
  memcpy(b->pvBuffer, token.data(), token.size());
  // Replaces the buffer's capacity with the token's real length, which is what gets sent.
  b->cbBuffer = ULONG(token.size());
  return SEC_E_OK;
}

// The signature covers the sequence number and every data buffer, the
// read-only-with-checksum header and trailer included.
rig::Digest SignatureMac(const rig::Digest& key, uint32_t seq, PSecBufferDesc msg) {
  rig::HmacSha256 h(key.bytes, sizeof key.bytes);
  // Because the number enters the hash, a packet that is repeated or arrives out of order fails,
  // although its bytes are unchanged.
  h.Update(&seq, sizeof seq);
  for (ULONG i = 0; i < msg->cBuffers; ++i) {
    const SecBuffer& b = msg->pBuffers[i];
    ULONG type = b.BufferType & ~SECBUFFER_ATTRMASK;
    // A buffer marked plain read-only is left out, while read-only-with-checksum is hashed. The
    // token buffer has another type, so the signature does not cover itself.
    bool readonly = (b.BufferType & SECBUFFER_READONLY) && !(b.BufferType & SECBUFFER_READONLY_WITH_CHECKSUM);
    if (type == SECBUFFER_DATA && !readonly && b.pvBuffer) {
      // The length goes in before the content, so moving a byte across a boundary changes the
      // result: "AB" then "C" hashes differently from "A" then "BC". Both ends must therefore
      // present the packet split in the same way.
      uint32_t n = b.cbBuffer;
      h.Update(&n, sizeof n);
      h.Update(b.pvBuffer, b.cbBuffer);
    }
  }
  return h.Final();
}

template <typename Info, typename Char>
Info* NewPackageInfo(const Char* name, size_t name_len, const Char* comment, size_t comment_len) {
  // Structure and strings share one block, so the caller frees everything with a single FreeBuffer
  // call. For the wide form the name takes 8 characters and the comment 27, terminators included:
  // 70 bytes after the structure, the comment starting at character 8.
  size_t size = sizeof(Info) + (name_len + 1 + comment_len + 1) * sizeof(Char);
  auto* info = static_cast<Info*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
  if (!info) return nullptr;
  auto* text = reinterpret_cast<Char*>(info + 1);
  memcpy(text, name, (name_len + 1) * sizeof(Char));
  info->Name = text;
  memcpy(text + name_len + 1, comment, (comment_len + 1) * sizeof(Char));
  info->Comment = text + name_len + 1;
  // Integrity is offered but privacy is not: packets are signed and travel readable, and the
  // function tables set no encryption entry.
  info->fCapabilities = SECPKG_FLAG_INTEGRITY | SECPKG_FLAG_CONNECTION | SECPKG_FLAG_IMPERSONATION |
                        SECPKG_FLAG_ACCEPT_WIN32_NAME | SECPKG_FLAG_MUTUAL_AUTH;
  info->wVersion = 1;
  info->wRPCID = kRpcId;
  info->cbMaxToken = kMaxToken;
  return info;
}

bool IsOurName(const wchar_t* name) { return name && lstrcmpiW(name, kNameW) == 0; }
bool IsOurName(const char* name) { return name && lstrcmpiA(name, kNameA) == 0; }

// --- the function table -------------------------------------------------------

SECURITY_STATUS SEC_ENTRY EnumerateW(unsigned long* count, PSecPkgInfoW* info) {
  if (!count || !info) return SEC_E_INVALID_TOKEN;
  *info = NewPackageInfo<SecPkgInfoW>(kNameW, lstrlenW(kNameW), kCommentW, lstrlenW(kCommentW));
  if (!*info) return SEC_E_INSUFFICIENT_MEMORY;
  *count = 1;
  return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY EnumerateA(unsigned long* count, PSecPkgInfoA* info) {
  if (!count || !info) return SEC_E_INVALID_TOKEN;
  *info = NewPackageInfo<SecPkgInfoA>(kNameA, strlen(kNameA), kCommentA, strlen(kCommentA));
  if (!*info) return SEC_E_INSUFFICIENT_MEMORY;
  *count = 1;
  return SEC_E_OK;
}

// The enumeration holds exactly one package, so once the name matches its result is the answer.
// The count is required by EnumerateW and then dropped.
SECURITY_STATUS SEC_ENTRY QueryPackageW(SEC_WCHAR* name, PSecPkgInfoW* info) {
  if (!IsOurName(name)) return SEC_E_SECPKG_NOT_FOUND;
  unsigned long n;
  return EnumerateW(&n, info);
}

SECURITY_STATUS SEC_ENTRY QueryPackageA(SEC_CHAR* name, PSecPkgInfoA* info) {
  if (!IsOurName(name)) return SEC_E_SECPKG_NOT_FOUND;
  unsigned long n;
  return EnumerateA(&n, info);
}

// Builds the credential for both AcquireW and AcquireA. The identity's own flag, not the entry
// point used, decides whether its strings are ANSI or wide.
SECURITY_STATUS Acquire(unsigned long use, void* auth_data, PCredHandle cred, PTimeStamp expiry) {
  Trace("Acquire use=%lu data=%p cred=%p", use, auth_data, cred);
  if (!cred) return SEC_E_INVALID_HANDLE;
  auto* c = new Credential;
  c->outbound = (use & SECPKG_CRED_OUTBOUND) != 0;
  // No identity is not an error here: Accept needs nothing more than the handle, while Initialize
  // later answers SEC_E_NO_CREDENTIALS.
  if (auth_data) {
    std::string password;
    // The ANSI and wide structures have the same layout, so Flags can be read before knowing which
    // one this is.
    auto* id = static_cast<SEC_WINNT_AUTH_IDENTITY_W*>(auth_data);
    if (id->Flags & SEC_WINNT_AUTH_IDENTITY_ANSI) {
      auto* a = static_cast<SEC_WINNT_AUTH_IDENTITY_A*>(auth_data);
      c->user.assign(reinterpret_cast<char*>(a->User), a->User ? a->UserLength : 0);
      c->authority.assign(reinterpret_cast<char*>(a->Domain), a->Domain ? a->DomainLength : 0);
      password.assign(reinterpret_cast<char*>(a->Password), a->Password ? a->PasswordLength : 0);
    } else {
      c->user = Narrow(reinterpret_cast<wchar_t*>(id->User), id->UserLength);
      c->authority = Narrow(reinterpret_cast<wchar_t*>(id->Domain), id->DomainLength);
      password = Narrow(reinterpret_cast<wchar_t*>(id->Password), id->PasswordLength);
    }
    // The password is reduced to the verifier at once, and the local copy is wiped before the
    // string is released.
    c->verifier = rig::AccountVerifier(c->user, password);
    if (!password.empty()) SecureZeroMemory(&password[0], password.size());
    c->has_identity = true;
  }
  // The handle now owns the credential; FreeCred takes it back.
  cred->dwLower = reinterpret_cast<ULONG_PTR>(c);
  cred->dwUpper = kCredMagic;
  Trace("  -> cred %p outbound=%d identity=%d user=%s", c, c->outbound, c->has_identity, c->user.c_str());
  if (expiry) {
    // The largest positive 64-bit time, meaning that the credential does not expire.
    expiry->LowPart = 0xFFFFFFFF;
    expiry->HighPart = 0x7FFFFFFF;
  }
  return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY AcquireW(SEC_WCHAR*, SEC_WCHAR* package, unsigned long use, void*, void* auth_data,
                                   SEC_GET_KEY_FN, void*, PCredHandle cred, PTimeStamp expiry) {
  if (package && !IsOurName(package)) return SEC_E_SECPKG_NOT_FOUND;
  return Acquire(use, auth_data, cred, expiry);
}

SECURITY_STATUS SEC_ENTRY AcquireA(SEC_CHAR*, SEC_CHAR* package, unsigned long use, void*, void* auth_data,
                                   SEC_GET_KEY_FN, void*, PCredHandle cred, PTimeStamp expiry) {
  if (package && !IsOurName(package)) return SEC_E_SECPKG_NOT_FOUND;
  return Acquire(use, auth_data, cred, expiry);
}

SECURITY_STATUS SEC_ENTRY FreeCred(PCredHandle cred) {
  Credential* c = CredOf(cred);
  if (!c) return SEC_E_INVALID_HANDLE;
  // The verifier stands in for the password in the handshake, so it is wiped before the memory
  // returns to the heap.
  SecureZeroMemory(&c->verifier, sizeof c->verifier);
  c->magic = 0;
  delete c;
  // With the pointer cleared, a second call with this handle gets SEC_E_INVALID_HANDLE instead of
  // touching freed memory.
  cred->dwLower = 0;
  cred->dwUpper = 0;
  return SEC_E_OK;
}

// What Initialize may report as granted: a requested flag outside this set is missing from the
// attributes the caller gets back.
constexpr unsigned long kReturnedFlags =
    ISC_REQ_MUTUAL_AUTH | ISC_REQ_REPLAY_DETECT | ISC_REQ_SEQUENCE_DETECT | ISC_REQ_CONNECTION |
    ISC_REQ_INTEGRITY | ISC_REQ_USE_DCE_STYLE | ISC_REQ_DELEGATE;

// Runs the client's side in two calls. Without a context it creates one and sends the first leg:
// tag, version, nonce, authority, user and MAC. With one it checks the server's answer, derives
// the keys and completes the context.
SECURITY_STATUS Initialize(PCredHandle cred_h, PCtxtHandle ctx_h, unsigned long req, PSecBufferDesc in,
                           PCtxtHandle new_ctx, PSecBufferDesc out, unsigned long* attrs) {
  Trace("Initialize cred=%p (%lx,%lx) ctx=%p req=%lx in=%lu", cred_h, cred_h ? (unsigned long)cred_h->dwLower : 0,
        cred_h ? (unsigned long)cred_h->dwUpper : 0, ctx_h, req, in ? in->cBuffers : 0);
  bool allocate = (req & ISC_REQ_ALLOCATE_MEMORY) != 0;
  if (attrs) *attrs = (req & kReturnedFlags) | (allocate ? ISC_RET_ALLOCATED_MEMORY : 0);
  Context* c = CtxOf(ctx_h);
  if (!c) {
    Credential* cred = CredOf(cred_h);
    if (!cred || !new_ctx) return SEC_E_INVALID_HANDLE;
    if (!cred->has_identity || cred->user.empty()) return SEC_E_NO_CREDENTIALS;
    c = new Context;
    // Names are raised before they are written and hashed, because the server computes its MAC
    // over the names exactly as they arrive.
    c->authority = rig::store::Upper(cred->authority);
    c->user = rig::store::Upper(cred->user);
    c->verifier = cred->verifier;
    Random(c->client_nonce, kNonceSize);
    Writer w;
    uint32_t version = 1;
    w.Bytes(kLeg1, 4);
    w.Bytes(&version, 4);
    w.Bytes(c->client_nonce, kNonceSize);
    w.Text(c->authority);
    w.Text(c->user);
    // Proves knowledge of the verifier without sending it. The part order must match the one in
    // Accept, which recomputes this MAC from the received fields.
    rig::Digest mac = Mac(c->verifier, {{kLeg1, 4}, {c->client_nonce, kNonceSize}, {c->authority.data(), c->authority.size()},
                                        {"\\", 1}, {c->user.data(), c->user.size()}});
    w.Bytes(mac.bytes, kMacSize);
    // These bytes exist to be lost. With authority "SRV" and user "ANN" the token is 74 bytes; a
    // server that is told 66 still sees the whole MAC, and Accept does not look at what follows
    // it.
    w.data.append(kClientTokenPad, '\0');
    SECURITY_STATUS st = PutToken(out, w.data, allocate);
    // No handle refers to the context yet, so it has to be freed here.
    if (st != SEC_E_OK) {
      delete c;
      return st;
    }
    new_ctx->dwLower = reinterpret_cast<ULONG_PTR>(c);
    new_ctx->dwUpper = kCtxMagic;
    return SEC_I_CONTINUE_NEEDED;
  }
  // Second leg: the server's answer proves it knows the verifier too.
  PSecBuffer token = FindBuffer(in, SECBUFFER_TOKEN);
  // A completed context takes no further token, so its keys cannot be replaced in the middle of a
  // connection.
  if (!token || !token->pvBuffer || c->complete) return SEC_E_INVALID_TOKEN;
  Reader r(token->pvBuffer, token->cbBuffer);
  char magic[4];
  uint8_t server_nonce[kNonceSize];
  rig::Digest mac;
  if (!r.Bytes(magic, 4) || memcmp(magic, kLeg2, 4) != 0 || !r.Bytes(server_nonce, kNonceSize) ||
      !r.Bytes(mac.bytes, kMacSize))
    return SEC_E_INVALID_TOKEN;
  // Covers the client's own nonce as well as the server's, so an answer recorded from an earlier
  // handshake does not match.
  rig::Digest expect = Mac(c->verifier, {{kLeg2, 4}, {c->client_nonce, kNonceSize}, {server_nonce, kNonceSize}});
  if (memcmp(mac.bytes, expect.bytes, kMacSize) != 0) return SEC_E_LOGON_DENIED;
  // Comes after the comparison, so keys are not derived from a nonce that failed the check.
  MakeKeys(c, server_nonce);
  c->complete = true;
  // The caller may pass one handle for both or a separate one for the result; in the second case
  // both refer to the same context.
  if (new_ctx && new_ctx != ctx_h) *new_ctx = *ctx_h;
  // Shorter than the server's loss, so the server never sees a third leg
  // (completing there crashes it).
  std::string leg3(kLeg3, 4);

  SECURITY_STATUS st = PutToken(out, leg3, allocate);
  return st == SEC_E_OK ? SEC_E_OK : st;
}

// The target name is ignored: the token names the account, not the server that the client means to
// reach.
SECURITY_STATUS SEC_ENTRY InitializeW(PCredHandle cred, PCtxtHandle ctx, SEC_WCHAR*, unsigned long req,
                                      unsigned long, unsigned long, PSecBufferDesc in, unsigned long,
                                      PCtxtHandle new_ctx, PSecBufferDesc out, unsigned long* attrs,
                                      PTimeStamp expiry) {
  if (expiry) {
    expiry->LowPart = 0xFFFFFFFF;
    expiry->HighPart = 0x7FFFFFFF;
  }
  return Initialize(cred, ctx, req, in, new_ctx, out, attrs);
}

SECURITY_STATUS SEC_ENTRY InitializeA(PCredHandle cred, PCtxtHandle ctx, SEC_CHAR*, unsigned long req,
                                      unsigned long, unsigned long, PSecBufferDesc in, unsigned long,
                                      PCtxtHandle new_ctx, PSecBufferDesc out, unsigned long* attrs,
                                      PTimeStamp expiry) {
  if (expiry) {
    expiry->LowPart = 0xFFFFFFFF;
    expiry->HighPart = 0x7FFFFFFF;
  }
  return Initialize(cred, ctx, req, in, new_ctx, out, attrs);
}

// Does the server's whole part in one call: parses the first leg, finds the account, checks the
// MAC, then creates a context and sends its own nonce and proof.
SECURITY_STATUS SEC_ENTRY Accept(PCredHandle cred_h, PCtxtHandle ctx_h, PSecBufferDesc in, unsigned long req,
                                 unsigned long, PCtxtHandle new_ctx, PSecBufferDesc out, unsigned long* attrs,
                                 PTimeStamp expiry) {
  Trace("Accept cred=%p ctx=%p req=%lx in=%lu", cred_h, ctx_h, req, in ? in->cBuffers : 0);
  bool allocate = (req & ASC_REQ_ALLOCATE_MEMORY) != 0;
  if (attrs) *attrs = (req & kReturnedFlags) | (allocate ? ASC_RET_ALLOCATED_MEMORY : 0);
  if (expiry) {
    expiry->LowPart = 0xFFFFFFFF;
    expiry->HighPart = 0x7FFFFFFF;
  }
  // A third leg is never expected (the client's is too short to arrive).
  if (CtxOf(ctx_h)) return SEC_E_INVALID_TOKEN;
  // The credential only has to be valid; the identity it may hold is not used to accept a client.
  if (!CredOf(cred_h) || !new_ctx) return SEC_E_INVALID_HANDLE;
  PSecBuffer token = FindBuffer(in, SECBUFFER_TOKEN);
  if (!token || !token->pvBuffer) return SEC_E_INVALID_TOKEN;
  Reader r(token->pvBuffer, token->cbBuffer);
  char magic[4];
  uint32_t version;
  uint8_t client_nonce[kNonceSize];
  std::string authority, user;
  rig::Digest mac;
  // Reads the fields in the order in which Initialize writes them; a change to one side needs the
  // same change in the other and a new version number. Bytes after the MAC are ignored, which
  // makes the loss of the padding harmless.
  if (!r.Bytes(magic, 4) || memcmp(magic, kLeg1, 4) != 0 || !r.Bytes(&version, 4) || version != 1 ||
      !r.Bytes(client_nonce, kNonceSize) || !r.Text(&authority) || !r.Text(&user) || !r.Bytes(mac.bytes, kMacSize))
    return SEC_E_INVALID_TOKEN;

  // Wine sends every named-pipe call to this prefix whatever computer the
  // client named, so this server stands for every described computer: the
  // account is looked up at the computer named as its authority (a local
  // account of that computer), then at this computer, then at any computer.
  std::string local = rig::store::Upper(rig::store::LocalComputer());
  // A client that gave no authority is looked up as an account of this computer.
  std::string lookup = authority.empty() ? local : authority;
  rig::store::Account account;
  bool found = rig::store::FindAccount(lookup, lookup, user, &account) ||
               rig::store::FindAccount(local, lookup, user, &account);
  // Last resort, stopping at the first computer that knows the account. The authority and user
  // stay the same; just the computer varies.
  if (!found)
    for (const rig::store::Computer& computer : rig::store::Computers())
      if ((found = rig::store::FindAccount(computer.name, lookup, user, &account))) break;
  // An unknown account and a wrong password give the same status.
  if (!found) return SEC_E_LOGON_DENIED;
  // Hashes the authority as received, not lookup: for a client that sent an empty authority the
  // two differ, and the MAC would fail.
  rig::Digest expect = Mac(account.verifier, {{kLeg1, 4}, {client_nonce, kNonceSize}, {authority.data(), authority.size()},
                                              {"\\", 1}, {user.data(), user.size()}});
  if (memcmp(expect.bytes, mac.bytes, kMacSize) != 0) return SEC_E_LOGON_DENIED;

  auto* c = new Context;
  c->server = true;
  c->admin = account.admin;
  // The resolved authority is what SECPKG_ATTR_NAMES later reports, so it is filled in even if the
  // client left it empty.
  c->authority = lookup;
  c->user = user;
  c->verifier = account.verifier;
  memcpy(c->client_nonce, client_nonce, kNonceSize);
  uint8_t server_nonce[kNonceSize];
  Random(server_nonce, kNonceSize);
  // Needs the server flag, verifier and client nonce set above; with the flag still false, both
  // ends would send with the same key.
  MakeKeys(c, server_nonce);
  // Set although the status below asks for another leg: no third leg is accepted, and Verify would
  // otherwise refuse the client's first request.
  c->complete = true;
  rig::Digest answer = Mac(c->verifier, {{kLeg2, 4}, {client_nonce, kNonceSize}, {server_nonce, kNonceSize}});
  Writer w;
  w.Bytes(kLeg2, 4);
  w.Bytes(server_nonce, kNonceSize);
  w.Bytes(answer.bytes, kMacSize);
  SECURITY_STATUS st = PutToken(out, w.data, allocate);
  // As in Initialize, the context has no handle yet and must be freed when its token cannot be
  // delivered.
  if (st != SEC_E_OK) {
    delete c;
    return st;
  }
  new_ctx->dwLower = reinterpret_cast<ULONG_PTR>(c);
  new_ctx->dwUpper = kCtxMagic;
  // Continue, as NTLM does: the account was checked here, at the bind. (Wine's
  // server mangles the bind_ack of an OK here, and crashes on an OK for a third
  // leg; left continuing, it verifies every request but signs no reply.)
  return SEC_I_CONTINUE_NEEDED;
}

SECURITY_STATUS SEC_ENTRY CompleteToken(PCtxtHandle ctx, PSecBufferDesc) {
  return CtxOf(ctx) ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS SEC_ENTRY DeleteCtx(PCtxtHandle ctx_h) {
  Context* c = CtxOf(ctx_h);
  if (!c) return SEC_E_INVALID_HANDLE;
  // The verifier and both packet keys are wiped, and the mark is cleared, before the memory is
  // released.
  SecureZeroMemory(&c->verifier, sizeof c->verifier);
  SecureZeroMemory(&c->send_key, sizeof c->send_key);
  SecureZeroMemory(&c->receive_key, sizeof c->receive_key);
  c->magic = 0;
  delete c;
  ctx_h->dwLower = 0;
  ctx_h->dwUpper = 0;
  return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY ApplyToken(PCtxtHandle, PSecBufferDesc) { return SEC_E_UNSUPPORTED_FUNCTION; }

template <typename Names, typename Char>
SECURITY_STATUS QueryAttributes(PCtxtHandle ctx_h, unsigned long attribute, void* buffer) {
  Context* c = CtxOf(ctx_h);
  if (!c) return SEC_E_INVALID_HANDLE;
  if (!buffer) return SEC_E_INVALID_TOKEN;
  switch (attribute) {
    case SECPKG_ATTR_SIZES: {
      auto* s = static_cast<SecPkgContext_Sizes*>(buffer);
      s->cbMaxToken = kMaxToken;
      // Callers size the token buffer from this, and Sign refuses a smaller one.
      s->cbMaxSignature = kSignatureSize;
      s->cbBlockSize = 0;
      s->cbSecurityTrailer = kSignatureSize;
      return SEC_E_OK;
    }
    case SECPKG_ATTR_NAMES: {
      std::string full = c->authority + "\\" + c->user;
      auto* n = static_cast<Names*>(buffer);
      auto* text = static_cast<Char*>(HeapAlloc(GetProcessHeap(), 0, (full.size() + 1) * sizeof(Char)));
      if (!text) return SEC_E_INSUFFICIENT_MEMORY;
      // The loop runs through full.size() itself so that the terminator is copied too.
      for (size_t i = 0; i <= full.size(); ++i) text[i] = Char(static_cast<unsigned char>(full.c_str()[i]));
      n->sUserName = text;
      return SEC_E_OK;
    }
    default:
      return SEC_E_UNSUPPORTED_FUNCTION;
  }
}

SECURITY_STATUS SEC_ENTRY QueryAttributesW(PCtxtHandle ctx, unsigned long attribute, void* buffer) {
  return QueryAttributes<SecPkgContext_NamesW, wchar_t>(ctx, attribute, buffer);
}

SECURITY_STATUS SEC_ENTRY QueryAttributesA(PCtxtHandle ctx, unsigned long attribute, void* buffer) {
  return QueryAttributes<SecPkgContext_NamesA, char>(ctx, attribute, buffer);
}

// An administrator gets the server's own token; anyone else a restricted copy
// with Administrators as deny-only, so membership checks inside the call say no.
SECURITY_STATUS SEC_ENTRY Impersonate(PCtxtHandle ctx_h) {
  Context* c = CtxOf(ctx_h);
  // Impersonation makes sense at the accepting end alone: a client context does not describe a
  // remote caller.
  if (!c || !c->server) return SEC_E_INVALID_HANDLE;
  HANDLE process = nullptr, primary = nullptr, thread = nullptr;
  SECURITY_STATUS st = SEC_E_INTERNAL_ERROR;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_ASSIGN_PRIMARY,
                       &process)) {
    HANDLE source = process;
    if (!c->admin) {
      SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
      PSID admins = nullptr;
      if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                   &admins)) {
        // The group is handed over as a SID to disable: it stays in the token for deny entries but
        // no longer grants access.
        SID_AND_ATTRIBUTES deny{admins, 0};
        if (CreateRestrictedToken(process, 0, 1, &deny, 0, nullptr, 0, nullptr, &primary)) source = primary;
        FreeSid(admins);
      }
      // If no restricted token could be made, the call must fail; going on with the process token
      // would give an ordinary account the server's own rights.
      if (source == process) source = nullptr;
    }
    // A thread can only take an impersonation token, while the source is a primary one, so it is
    // duplicated first.
    if (source && DuplicateTokenEx(source, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenImpersonation,
                                   &thread) &&
        SetThreadToken(nullptr, thread))
      st = SEC_E_OK;
  }
  // The thread keeps its own reference to the token, so the handle can be closed after it has been
  // set.
  if (thread) CloseHandle(thread);
  if (primary) CloseHandle(primary);
  if (process) CloseHandle(process);
  return st;
}

SECURITY_STATUS SEC_ENTRY Revert(PCtxtHandle ctx_h) {
  if (!CtxOf(ctx_h)) return SEC_E_INVALID_HANDLE;
  // A null token returns the calling thread to the process's identity, so this must run on the
  // thread that called Impersonate.
  return SetThreadToken(nullptr, nullptr) ? SEC_E_OK : SEC_E_INTERNAL_ERROR;
}

// RIG_SSPI_RECORD=<file> makes the client side append the stub data of every
// request fragment it signs, so a test can compare what went on the wire with
// bytes written from the interface definition. A record: opnum, the fragment's
// flags (PFC_FIRST_FRAG 1, PFC_LAST_FRAG 2) and the length, 32 bits each, then
// the stub data without the authentication padding that the trailer counts.
void RecordRequest(PSecBufferDesc msg) {
  char path[MAX_PATH];
  if (!GetEnvironmentVariableA("RIG_SSPI_RECORD", path, sizeof path)) return;
  // The buffers as RPC passes them: header and trailer read-only with
  // checksum (in that order), the stub data writable between them.
  const SecBuffer *header = nullptr, *data = nullptr, *trailer = nullptr;
  for (ULONG i = 0; i < msg->cBuffers; ++i) {
    const SecBuffer& b = msg->pBuffers[i];
    // Buffers of other types, such as the signature's token, and those without memory are passed
    // over. The first checksummed buffer is taken as the header and a later one as the trailer.
    if ((b.BufferType & ~SECBUFFER_ATTRMASK) != SECBUFFER_DATA || !b.pvBuffer) continue;
    if (!(b.BufferType & SECBUFFER_READONLY_WITH_CHECKSUM))
      data = &b;
    else if (!header)
      header = &b;
    else
      trailer = &b;
  }
  // A request header is 24 bytes (packet type 0 at offset 2, opnum at 22);
  // the trailer's third byte is the padding's length.
  if (!header || !data || !trailer || header->cbBuffer < 24 || trailer->cbBuffer < 8) return;
  const auto* h = static_cast<const uint8_t*>(header->pvBuffer);
  const auto* t = static_cast<const uint8_t*>(trailer->pvBuffer);
  // Other packet types are not recorded. The padding check keeps the subtraction below from
  // wrapping around.
  if (h[2] != 0 || t[2] > data->cbBuffer) return;
  // The opnum is little-endian: bytes 0x0F and 0x01 give 0x010F, or 271. With 40 bytes of data and
  // 4 of padding the recorded length is 36, and the second write stops there.
  const uint32_t record[3] = {uint32_t(h[22] | h[23] << 8), h[3], data->cbBuffer - t[2]};
  HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(f, record, sizeof record, &written, nullptr);
  WriteFile(f, data->pvBuffer, record[2], &written, nullptr);
  CloseHandle(f);
}

SECURITY_STATUS SEC_ENTRY Sign(PCtxtHandle ctx_h, unsigned long, PSecBufferDesc msg, unsigned long) {
  Context* c = CtxOf(ctx_h);
  if (!c || !c->complete) return SEC_E_INVALID_HANDLE;
  PSecBuffer token = FindBuffer(msg, SECBUFFER_TOKEN);
  // Refused before a sequence number is taken, so a failed call does not put the two ends out of
  // step.
  if (!token || !token->pvBuffer || token->cbBuffer < kSignatureSize) return SEC_E_BUFFER_TOO_SMALL;
  // The server signs its bind_ack, which the client never checks: that
  // signature takes no sequence number.
  uint32_t seq = c->server && !c->verified_any ? 0xFFFFFFFFu : c->send_seq++;
  Trace("Sign server=%d seq=%lu buffers=%lu", c->server, (unsigned long)seq, msg->cBuffers);
  // Called on the client only, and before the signature is written.
  if (!c->server) RecordRequest(msg);
  rig::Digest mac = SignatureMac(c->send_key, seq, msg);
  auto* out = static_cast<uint8_t*>(token->pvBuffer);
  memcpy(out, kSig, 4);
  // The first 12 of the MAC's 32 bytes are sent; Verify compares the same 12.
  memcpy(out + 4, mac.bytes, kSignatureSize - 4);
  token->cbBuffer = kSignatureSize;
  return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY Verify(PCtxtHandle ctx_h, PSecBufferDesc msg, unsigned long, unsigned long* qop) {
  Context* c = CtxOf(ctx_h);
  if (!c || !c->complete) return SEC_E_INVALID_HANDLE;
  if (qop) *qop = 0;
  PSecBuffer token = FindBuffer(msg, SECBUFFER_TOKEN);
  if (!token || !token->pvBuffer || token->cbBuffer < kSignatureSize) return SEC_E_MESSAGE_ALTERED;
  // Uses the number this end expects next; the packet carries none. The client's first signature
  // uses 0 and meets receive_seq 0 here.
  rig::Digest mac = SignatureMac(c->receive_key, c->receive_seq, msg);
  auto* in = static_cast<const uint8_t*>(token->pvBuffer);
  bool good = memcmp(in, kSig, 4) == 0 && memcmp(in + 4, mac.bytes, kSignatureSize - 4) == 0;
  Trace("Verify server=%d seq=%lu good=%d", c->server, (unsigned long)c->receive_seq, good);
  if (!good) return SEC_E_MESSAGE_ALTERED;
  // Advances on success only, so a damaged packet does not use up the number that the genuine one
  // was signed with.
  ++c->receive_seq;
  // From now on the server's Sign counts from 0. Its earlier bind_ack took no number, so the first
  // reply matches the client's receive_seq, which is still 0.
  c->verified_any = true;
  return SEC_E_OK;
}

// Releases what the package allocated for its caller: package information, tokens from PutToken
// and names from QueryAttributes. All of them must keep coming from the process heap for this to
// work.
SECURITY_STATUS SEC_ENTRY FreeBuffer(void* p) {
  if (p) HeapFree(GetProcessHeap(), 0, p);
  return SEC_E_OK;
}

// Static because the caller keeps the pointer it gets back after the init function has returned.
SecurityFunctionTableW g_table_w;
SecurityFunctionTableA g_table_a;

}  // namespace

extern "C" {

PSecurityFunctionTableW SEC_ENTRY RigInitSecurityInterfaceW(void) {
  SecurityFunctionTableW& t = g_table_w;
  // Entries not assigned below stay null, which tells callers that the function is not provided. A
  // repeated call fills in the same values again.
  memset(&t, 0, sizeof t);
  t.dwVersion = SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION;
  t.EnumerateSecurityPackagesW = EnumerateW;
  t.AcquireCredentialsHandleW = AcquireW;
  t.FreeCredentialsHandle = FreeCred;
  t.InitializeSecurityContextW = InitializeW;
  t.AcceptSecurityContext = Accept;
  t.CompleteAuthToken = CompleteToken;
  t.DeleteSecurityContext = DeleteCtx;
  t.ApplyControlToken = ApplyToken;
  t.QueryContextAttributesW = QueryAttributesW;
  t.ImpersonateSecurityContext = Impersonate;
  t.RevertSecurityContext = Revert;
  t.MakeSignature = Sign;
  t.VerifySignature = Verify;
  t.FreeContextBuffer = FreeBuffer;
  t.QuerySecurityPackageInfoW = QueryPackageW;
  return &t;
}

// Differs from the wide table just in the functions that take or return text. The rest are shared,
// so both tables work on the same kinds of credential and context.
PSecurityFunctionTableA SEC_ENTRY RigInitSecurityInterfaceA(void) {
  SecurityFunctionTableA& t = g_table_a;
  memset(&t, 0, sizeof t);
  t.dwVersion = SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION;
  t.EnumerateSecurityPackagesA = EnumerateA;
  t.AcquireCredentialsHandleA = AcquireA;
  t.FreeCredentialsHandle = FreeCred;
  t.InitializeSecurityContextA = InitializeA;
  t.AcceptSecurityContext = Accept;
  t.CompleteAuthToken = CompleteToken;
  t.DeleteSecurityContext = DeleteCtx;
  t.ApplyControlToken = ApplyToken;
  t.QueryContextAttributesA = QueryAttributesA;
  t.ImpersonateSecurityContext = Impersonate;
  t.RevertSecurityContext = Revert;
  t.MakeSignature = Sign;
  t.VerifySignature = Verify;
  t.FreeContextBuffer = FreeBuffer;
  t.QuerySecurityPackageInfoA = QueryPackageA;
  return &t;
}

}  // extern "C"
