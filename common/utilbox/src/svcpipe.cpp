// Requests to the message-engine service: one fixed-size request per named-pipe
// transaction, answered by one DWORD, retried a few times when the pipe cannot
// be reached.
#include <windows.h>

#include <cstring>

#include "internal.h"
#include "utilbox/utilbox.h"

using namespace utilbox;

namespace {

constexpr DWORD kRequestSize = 2048;
constexpr DWORD kTextOffset = 32;
constexpr DWORD kTextRoom = kRequestSize - kTextOffset;  // both texts with their terminators
constexpr DWORD kCommandMessageBox = 0;
constexpr DWORD kCommandRunCommandLine = 1;
constexpr DWORD kMaxRetries = 255;
const char kEmpty[] = "";

struct Request {
  BYTE bytes[kRequestSize];
  void Put(DWORD offset, DWORD value) { memcpy(bytes + offset, &value, sizeof value); }
};

struct Attempts {
  DWORD count;
  DWORD timeout_ms;
  DWORD pause_ms;
};

// The header: command, the two text addresses (an empty text's for NULL) and the
// four parameters.
void PutHeader(Request* r, DWORD command, const void* first, const void* second, const DWORD (&params)[4]) {
  memset(r->bytes, 0, sizeof r->bytes);
  r->Put(0, command);
  r->Put(8, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(first ? first : kEmpty)));
  r->Put(12, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(second ? second : kEmpty)));
  for (int i = 0; i < 4; ++i) r->Put(16 + 4 * i, params[i]);
}

// Copies the ANSI texts into the text area, the first cut so that both
// terminators still fit, the second into what the first leaves.
void PutTexts(Request* r, const char* first, const char* second) {
  char* area = reinterpret_cast<char*>(r->bytes + kTextOffset);
  size_t first_len = 0;
  if (first && *first) {
    first_len = strnlen(first, kTextRoom - 2);
    memcpy(area, first, first_len);
  }
  if (second && *second) {
    size_t room = kTextRoom - 2 - first_len;
    memcpy(area + first_len + 1, second, strnlen(second, room));
  }
}

void PutTexts(Request* r, const wchar_t* first, const wchar_t* second) {
  char* area = reinterpret_cast<char*>(r->bytes + kTextOffset);
  size_t first_len = 0;
  if (first && *first) {
    UnicodeToAnsi(first, area, kTextRoom - 1);  // leaves the second terminator
    first_len = strlen(area);
  }
  if (second && *second) UnicodeToAnsi(second, area + first_len + 1, static_cast<int>(kTextRoom - 1 - first_len));
}

template <typename C>
BOOL Transact(const C* pipe, Request* r, DWORD* answer, DWORD* read, DWORD timeout);
template <>
BOOL Transact<char>(const char* pipe, Request* r, DWORD* answer, DWORD* read, DWORD timeout) {
  return CallNamedPipeA(pipe, r->bytes, kRequestSize, answer, sizeof *answer, read, timeout);
}
template <>
BOOL Transact<wchar_t>(const wchar_t* pipe, Request* r, DWORD* answer, DWORD* read, DWORD timeout) {
  return CallNamedPipeW(pipe, r->bytes, kRequestSize, answer, sizeof *answer, read, timeout);
}

template <typename C>
DWORD Send(const C* pipe, Request* r, const Attempts& a) {
  for (DWORD left = a.count;;) {
    DWORD answer = 0, read = 0;
    if (Transact(pipe, r, &answer, &read, a.timeout_ms)) return answer;
    if (--left == 0) return 0;
    Sleep(a.pause_ms);
  }
}

template <typename C>
DWORD MessageBoxRequest(const C* pipe, const C* text, const C* caption, const DWORD (&params)[4],
                        const Attempts& a) {
  Request r;
  PutHeader(&r, kCommandMessageBox, text, caption, params);
  PutTexts(&r, text, caption);
  return Send(pipe, &r, a);
}

template <typename C>
DWORD CommandLineRequest(const C* command_line) {
  Request r;
  const DWORD none[4] = {};
  PutHeader(&r, kCommandRunCommandLine, command_line, nullptr, none);
  PutTexts(&r, command_line, static_cast<const C*>(nullptr));
  return Send(UBX_LIT(C, "\\\\.\\PIPE\\TWMsgEng"), &r, Attempts{6, NMPWAIT_WAIT_FOREVER, 200});
}

// "\\.\PIPE\" + name. No name, one with a path separator (which would lead the
// open out of the pipe namespace) or one too long for a pipe gives no pipe.
template <typename C>
bool PipePath(const C* name, C (&out)[MAX_PATH]) {
  const C* prefix = UBX_LIT(C, "\\\\.\\PIPE\\");
  size_t n = Len(name);
  if (n == 0 || Len(prefix) + n >= 256) return false;
  for (const C* p = name; *p; ++p)
    if (*p == C('\\') || *p == C('/')) return false;
  out[0] = C(0);
  return Append(out, MAX_PATH, prefix) && Append(out, MAX_PATH, name);
}

template <typename C>
DWORD MessageBoxExRequest(const C* text, const C* caption, const DWORD (&params)[4], const C* pipe,
                          DWORD timeout_ms, DWORD retries, DWORD pause_ms) {
  C path[MAX_PATH];
  if (!PipePath(pipe, path)) return 0;
  if (retries == 0) retries = 3;
  if (retries > kMaxRetries) retries = kMaxRetries;
  return MessageBoxRequest(path, text, caption, params, Attempts{retries + 1, timeout_ms, pause_ms});
}

}  // namespace

DWORD __cdecl UbxSvcMsgBoxA(const char* text, const char* caption, DWORD p1, DWORD p2, DWORD p3, DWORD p4) {
  return MessageBoxRequest("\\\\.\\PIPE\\TWMsgEng", text, caption, {p1, p2, p3, p4}, Attempts{4, 500, 200});
}
DWORD __cdecl UbxSvcMsgBoxW(const wchar_t* text, const wchar_t* caption, DWORD p1, DWORD p2, DWORD p3, DWORD p4) {
  return MessageBoxRequest(L"\\\\.\\PIPE\\TWMsgEng", text, caption, {p1, p2, p3, p4}, Attempts{4, 500, 200});
}
DWORD __cdecl UbxSvcExecCmdLineA(const char* command_line) { return CommandLineRequest(command_line); }
DWORD __cdecl UbxSvcExecCmdLineW(const wchar_t* command_line) { return CommandLineRequest(command_line); }
DWORD __cdecl UbxSvcMsgBoxExA(const char* text, const char* caption, DWORD p1, DWORD p2, DWORD p3, DWORD p4,
                              const char* pipe, DWORD timeout_ms, DWORD retries, DWORD pause_ms) {
  return MessageBoxExRequest(text, caption, {p1, p2, p3, p4}, pipe, timeout_ms, retries, pause_ms);
}
DWORD __cdecl UbxSvcMsgBoxExW(const wchar_t* text, const wchar_t* caption, DWORD p1, DWORD p2, DWORD p3, DWORD p4,
                              const wchar_t* pipe, DWORD timeout_ms, DWORD retries, DWORD pause_ms) {
  return MessageBoxExRequest(text, caption, {p1, p2, p3, p4}, pipe, timeout_ms, retries, pause_ms);
}
