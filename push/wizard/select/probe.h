#pragma once
// What the selection page asks of a computer besides its share: whether a
// connection already exists, and whether the account may write its registry.
#include <windows.h>

namespace pushwiz {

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
