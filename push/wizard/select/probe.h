#pragma once
// What the selection page asks of a computer besides its share: whether a
// connection already exists, and whether the account may write its registry.
#include <windows.h>
#include <winnetwk.h>

#include <functional>

namespace pushwiz {

// Bounds of one read of a WNet enumeration: a provider that keeps answering
// (entries without end, or "more data" without a larger size) is cut off.
constexpr DWORD kNetEnumBufferBytes = 16 * 1024;
constexpr DWORD kMaxNetEntryBytes = 64 * 1024;
constexpr DWORD kMaxNetEntries = 65536;

// Reads an open enumeration one entry at a time, starting with a buffer of
// kNetEnumBufferBytes, and hands each entry to `visit` until it answers false,
// the enumeration ends or fails, or kMaxNetEntries were read. An entry that
// needs a larger buffer is read again only when the provider names a larger
// size within maxEntryBytes; otherwise the read ends there.
void ReadNetEnumeration(HANDLE hEnum, DWORD maxEntryBytes, const std::function<bool(const NETRESOURCEA&)>& visit);

// Whether this process holds a connection to the remote name ("\\NAME\SHARE"),
// compared without regard to case. A connection found here was not made by the
// caller's next connect, so the caller must not cancel it afterwards.
bool HasConnection(const char* remoteName);

// Opens HKLM\SYSTEM of the computer for reading, creating sub-keys and setting
// values, and closes it again. Returns 0, the error of RegConnectRegistryA
// unchanged, or the error of the open. The IPC$ connection the registry call
// may leave is cancelled, unless it existed before.
DWORD ProbeRemoteRegistry(const char* computer);

}  // namespace pushwiz
