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

// The service may look at who is calling, but never act as the caller: a
// process that created the pipe first could otherwise use the caller's token.
constexpr DWORD kPipeOpenFlags = FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

HANDLE OpenPipeOnce(const char* pipe) {
  return CreateFileA(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, kPipeOpenFlags, nullptr);
}
HANDLE OpenPipeOnce(const wchar_t* pipe) {
  return CreateFileW(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, kPipeOpenFlags, nullptr);
}
BOOL WaitForPipe(const char* pipe, DWORD timeout) { return WaitNamedPipeA(pipe, timeout); }
BOOL WaitForPipe(const wchar_t* pipe, DWORD timeout) { return WaitNamedPipeW(pipe, timeout); }

// What CallNamedPipe does, with the quality of service above: open, and when
// every instance is busy wait up to the time-out for one and open once more.
template <typename C>
HANDLE OpenPipe(const C* pipe, DWORD timeout) {
  HANDLE h = OpenPipeOnce(pipe);
  if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return h;
  if (!WaitForPipe(pipe, timeout)) return INVALID_HANDLE_VALUE;
  return OpenPipeOnce(pipe);
}

// One transaction: the request out, the answer in. Only the first 4 bytes of
// an answer count; a longer one (ERROR_MORE_DATA) is still the answer, never
// a reason to send the request again.
template <typename C>
bool Transact(const C* pipe, Request* r, DWORD* answer, DWORD timeout) {
  HANDLE h = OpenPipe(pipe, timeout);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD mode = PIPE_READMODE_MESSAGE, read = 0;
  bool answered = false;
  if (SetNamedPipeHandleState(h, &mode, nullptr, nullptr))
    answered = TransactNamedPipe(h, r->bytes, kRequestSize, answer, sizeof *answer, &read, nullptr) ||
               (GetLastError() == ERROR_MORE_DATA && read == sizeof *answer);
  CloseHandle(h);
  return answered;
}

template <typename C>
DWORD Send(const C* pipe, Request* r, const Attempts& a) {
  for (DWORD left = a.count;;) {
    DWORD answer = 0;
    if (Transact(pipe, r, &answer, a.timeout_ms)) return answer;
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
