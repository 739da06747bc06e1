#pragma once
#include <windows.h>

namespace instkit {

// TRUE when the caller's own token is granted full access to a descriptor
// whose DACL allows only `group`: the membership test of the current user.
BOOL AccessCheckForGroup(PSID group);

}  // namespace instkit
