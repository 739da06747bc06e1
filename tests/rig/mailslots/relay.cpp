// The mailslot relay (rig/mailslots.h). A datagram is the mailslot's name
// after "\mailslot\", a NUL and the message.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "rig/mailslots.h"
#include "rig/imports.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace rig {
namespace {

constexpr unsigned short kDefaultPort = 41530;
// Bounds the slot name, its NUL and the message together, so a longer name leaves less room for
// the message.
constexpr size_t kMaxDatagram = 65507;
constexpr char kSlotPart[] = "mailslot\\";

// ReadDescription stores name and domain in upper case. The address is in network byte order, as
// inet_addr returns it and sendto wants it.
struct Computer {
  std::string name, domain;
  in_addr address;
};

struct Relay {
  // Guards open, which the replaced calls reach from whatever threads the module runs.
  std::mutex lock;
  std::vector<Computer> computers;
  unsigned short port = kDefaultPort;
  std::string self, selfDomain;
  SOCKET sender = INVALID_SOCKET, receiver = INVALID_SOCKET;
  HANDLE thread = nullptr;
  // Set by StopMailslotRelay and polled by Receive between its waits on the socket.
  volatile LONG stop = 0;
  struct Open {
    std::string slot;
    // Resolved once, when the handle is made; each message on the handle goes to each of these
    // addresses.
    std::vector<in_addr> to;
  };
  std::map<HANDLE, Open> open;  // handles this relay gave out
};

Relay g_relay;

// The platform's own calls: the relay may be installed into the module it is
// linked into, whose import slots then lead back here.
using CreateFileFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);
CreateFileFn g_createFile = nullptr;
WriteFileFn g_writeFile = nullptr;
CloseHandleFn g_closeHandle = nullptr;

bool SameName(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so a char above 127 has to pass
  // through unsigned char.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Appends to r.computers, so the caller empties the list first. Reading stops at the first bad
// line, which leaves number at that line for the error text; blank and comment lines are counted
// too.
bool ReadDescription(const char* path, Relay& r, std::string* error) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  char line[512];
  int number = 0;
  bool ok = true;
  while (ok && std::fgets(line, sizeof line, f)) {
    ++number;
    if (char* hash = std::strchr(line, '#')) *hash = '\0';
    std::istringstream in(line);
    std::string first, second, third;
    if (!(in >> first)) continue;
    in >> second >> third;
    if (first == "port") {
      const unsigned long p = std::strtoul(second.c_str(), nullptr, 10);
      // strtoul gives 0 for text that is no number, so "port abc" is refused in the same way as
      // "port 0".
      if (p == 0 || p > 65535) ok = false;
      r.port = static_cast<unsigned short>(p);
      continue;
    }
    Computer c;
    c.name = Upper(first);
    c.domain = Upper(third);
    c.address.s_addr = inet_addr(second.c_str());
    if (second.empty() || c.address.s_addr == INADDR_NONE) ok = false;
    else r.computers.push_back(c);
  }
  std::fclose(f);
  if (!ok) *error = std::string(path) + ": line " + std::to_string(number) + " is not understood";
  return ok;
}

// Where a message to host goes; false when the name is none the relay knows.
bool Resolve(const std::string& host, std::vector<in_addr>* to) {
  // Domains come before computers: a name that is both reaches every computer of the domain. The
  // test for an empty domain below keeps "*" from matching computers without a domain when this
  // computer has none either.
  const std::string domain = host == "*" ? g_relay.selfDomain : host;
  for (const Computer& c : g_relay.computers)
    if (!domain.empty() && SameName(c.domain, domain)) to->push_back(c.address);
  if (!to->empty()) return true;
  for (const Computer& c : g_relay.computers)
    if (SameName(c.name, host)) {
      to->push_back(c.address);
      return true;
    }
  // "*" is no host name to look up, so a computer without a domain of its own gets false here,
  // which the caller turns into error 53.
  if (host == "*") return false;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // Only the first address found is used, so a host with several addresses is sent each message
  // once.
  to->push_back(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
  freeaddrinfo(found);
  return true;
}

// "\\host\mailslot\rest": host and rest; false for any other name.
bool SplitMailslot(const char* name, std::string* host, std::string* rest) {
  if (name == nullptr || name[0] != '\\' || name[1] != '\\') return false;
  const char* h = name + 2;
  const char* end = std::strchr(h, '\\');
  if (end == nullptr || end == h) return false;
  if (_strnicmp(end + 1, kSlotPart, sizeof kSlotPart - 1) != 0) return false;
  // sizeof counts the NUL, which makes up for the backslash at end: "mailslot\" has 9 characters,
  // so end + 10 is the first character of the slot name.
  const char* r = end + sizeof kSlotPart;
  if (*r == '\0') return false;
  host->assign(h, size_t(end - h));
  rest->assign(r);
  return true;
}

HANDLE WINAPI RelayCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                               DWORD flags, HANDLE templ) {
  std::string host, rest;
  // "\\.\mailslot\x" splits like any other name, with "." as host, and has to leave here before
  // Resolve would look for a computer called ".".
  if (!SplitMailslot(name, &host, &rest) || host == ".")
    return g_createFile(name, access, share, sa, disposition, flags, templ);
  if (SameName(host, g_relay.self)) {
    const std::string local = "\\\\.\\mailslot\\" + rest;
    return g_createFile(local.c_str(), access, share, sa, disposition, flags, templ);
  }
  Relay::Open entry;
  entry.slot = rest;
  std::lock_guard<std::mutex> guard(g_relay.lock);
  if (!Resolve(host, &entry.to)) {
    SetLastError(ERROR_BAD_NETPATH);
    return INVALID_HANDLE_VALUE;
  }
  // A real handle of no use of its own keeps the value unique until closed.
  HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (h == nullptr) return INVALID_HANDLE_VALUE;
  g_relay.open[h] = entry;
  SetLastError(0);
  return h;
}

// Builds the datagram and copies the addresses under the lock but sends after releasing it, so
// another thread may close the handle meanwhile without taking the data away.
BOOL WINAPI RelayWriteFile(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  std::vector<char> datagram;
  std::vector<in_addr> to;
  {
    std::lock_guard<std::mutex> guard(g_relay.lock);
    auto it = g_relay.open.find(h);
    if (it == g_relay.open.end()) return g_writeFile(h, data, size, written, overlapped);
    const std::string& slot = it->second.slot;
    // With the slot name "abc" a message may have 65503 bytes: 3 + 1 + 65503 = 65507. One byte
    // more is refused and nothing is sent.
    if (slot.size() + 1 + size > kMaxDatagram) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    datagram.assign(slot.begin(), slot.end());
    datagram.push_back('\0');
    const char* bytes = static_cast<const char*>(data);
    datagram.insert(datagram.end(), bytes, bytes + size);
    to = it->second.to;
  }
  for (const in_addr& a : to) {
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(g_relay.port);
    addr.sin_addr = a;
    // Datagram delivery: a computer that is not there loses the message.
    sendto(g_relay.sender, datagram.data(), int(datagram.size()), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  // Counts the message alone; the slot name and NUL in front of it are the relay's own addition.
  if (written) *written = size;
  return TRUE;
}

BOOL WINAPI RelayCloseHandle(HANDLE h) {
  {
    std::lock_guard<std::mutex> guard(g_relay.lock);
    // The entry goes before the handle is closed: the system may give a closed handle's value to
    // another thread at once, and that handle's writes would then go to the network. Erasing a
    // handle that is not in the map does nothing.
    g_relay.open.erase(h);
  }
  return g_closeHandle(h);
}

// A name from the network must stay a mailslot name of this computer.
bool AcceptableSlot(const char* slot, size_t length) {
  if (length == 0 || length > MAX_PATH - 16) return false;
  for (size_t i = 0; i < length; ++i)
    if (slot[i] == '/' || slot[i] == ':' || static_cast<unsigned char>(slot[i]) < 32) return false;
  // strstr reads up to a NUL, so slot must be terminated at slot[length]; Receive makes sure of
  // that with memchr. Backslashes inside the name are accepted, a leading one is not.
  return std::strstr(slot, "..") == nullptr && slot[0] != '\\';
}

DWORD WINAPI Receive(void*) {
  std::vector<char> buffer(kMaxDatagram + 1);
  while (!g_relay.stop) {
    // select overwrites the set, so it is filled again each round. The wait lasts 0.2 seconds at
    // most, which bounds how long a stop goes unnoticed on a quiet socket.
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(g_relay.receiver, &ready);
    timeval wait = {0, 200000};
    if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
    const int n = recvfrom(g_relay.receiver, buffer.data(), int(kMaxDatagram), 0, nullptr, nullptr);
    if (n <= 0) continue;
    const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', size_t(n)));
    if (end == nullptr || !AcceptableSlot(buffer.data(), size_t(end - buffer.data()))) continue;
    const std::string local = std::string("\\\\.\\mailslot\\") + buffer.data();
    HANDLE slot = g_createFile(local.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (slot == INVALID_HANDLE_VALUE) continue;  // nobody reads that mailslot here
    DWORD done = 0;
    const char* message = end + 1;
    // The message is what follows the NUL: for 8 bytes holding "abc", NUL and "ping", end is at
    // offset 3, message at 4, and 8 - 4 = 4 bytes are written.
    g_writeFile(slot, message, DWORD(buffer.data() + n - message), &done, nullptr);
    g_closeHandle(slot);
  }
  return 0;
}

// The callback answers null for each name but function, and a result above 0 from BindImports
// counts as success.
bool ReplaceImport(HMODULE module, const char* function, void* replacement) {
  return BindImports(
             module, "kernel32.dll",
             [&](const char* name) { return std::strcmp(name, function) == 0 ? replacement : nullptr; }) > 0;
}

std::string SocketError(const char* what) { return std::string(what) + " failed: " + std::to_string(WSAGetLastError()); }

}  // namespace

bool StartMailslotRelay(HMODULE module, const char* description, std::string* error) {
  std::string ignored;
  // Callers may pass no string; pointing error at a local one lets every failure below write its
  // text without a test.
  if (error == nullptr) error = &ignored;
  if (g_relay.thread != nullptr) {
    *error = "the relay already runs";
    return false;
  }
  Relay& r = g_relay;
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Looked up in kernel32 itself, not through an import slot, and before any import is replaced,
  // since the replacements call through these pointers.
  g_createFile = reinterpret_cast<CreateFileFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreateFileA")));
  g_writeFile = reinterpret_cast<WriteFileFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "WriteFile")));
  g_closeHandle = reinterpret_cast<CloseHandleFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "CloseHandle")));
  if (!g_createFile || !g_writeFile || !g_closeHandle) {
    *error = "kernel32 lacks CreateFileA, WriteFile or CloseHandle";
    return false;
  }
  r.computers.clear();
  r.port = kDefaultPort;
  if (!ReadDescription(description, r, error)) return false;
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  r.self = Upper(name);
  r.selfDomain.clear();
  // Both names are in upper case, so == is enough. If no line describes this computer, selfDomain
  // stays empty and "*" reaches nobody.
  for (const Computer& c : r.computers)
    if (c.name == r.self) r.selfDomain = c.domain;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    *error = "WSAStartup failed";
    return false;
  }
  // The sender outlives StopMailslotRelay, so handles already given out can still send, and a
  // later start uses it again.
  if (r.sender == INVALID_SOCKET) r.sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  r.receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (r.sender == INVALID_SOCKET || r.receiver == INVALID_SOCKET) {
    *error = SocketError("socket");
    return false;
  }
  sockaddr_in any = {};
  any.sin_family = AF_INET;
  any.sin_port = htons(r.port);
  // Binding comes before the imports are replaced, so a port that is taken leaves the module's
  // imports as they were.
  if (bind(r.receiver, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    *error = SocketError("bind");
    closesocket(r.receiver);
    r.receiver = INVALID_SOCKET;
    return false;
  }
  if (!ReplaceImport(module, "CreateFileA", reinterpret_cast<void*>(&RelayCreateFileA)) ||
      !ReplaceImport(module, "WriteFile", reinterpret_cast<void*>(&RelayWriteFile)) ||
      !ReplaceImport(module, "CloseHandle", reinterpret_cast<void*>(&RelayCloseHandle))) {
    *error = "the module does not import CreateFileA, WriteFile and CloseHandle from kernel32";
    closesocket(r.receiver);
    r.receiver = INVALID_SOCKET;
    return false;
  }
  // Must be cleared before the thread exists: Receive tests it first and would end at once after
  // an earlier stop.
  r.stop = 0;
  r.thread = CreateThread(nullptr, 0, Receive, nullptr, 0, nullptr);
  if (r.thread == nullptr) {
    *error = "CreateThread failed: " + std::to_string(GetLastError());
    closesocket(r.receiver);
    r.receiver = INVALID_SOCKET;
    return false;
  }
  return true;
}

void StopMailslotRelay() {
  if (g_relay.thread == nullptr) return;
  // The order matters: Receive uses the socket until it sees the flag, so the socket is closed
  // only after the thread has ended. Clearing thread is what allows another start.
  InterlockedExchange(&g_relay.stop, 1);
  WaitForSingleObject(g_relay.thread, INFINITE);
  CloseHandle(g_relay.thread);
  g_relay.thread = nullptr;
  closesocket(g_relay.receiver);
  g_relay.receiver = INVALID_SOCKET;
}

}  // namespace rig
