#pragma once
// Private object security for a module under test. Wine 8's advapi32 keeps no
// DACL in a private object descriptor: CreatePrivateObjectSecurity drops it and
// SetPrivateObjectSecurity changes nothing, while answering TRUE. The rig's
// own four calls take their place in one module's import table (the platform
// boundary of that module); the module calls them exactly as on Windows.
//
//   rig::UsePrivateObjectSecurity(GetModuleHandleA("instkit.dll"));
//
// Create: the creator's DACL and SACL (generic rights mapped), its owner and
// group or else the token's user and primary group. Set: the parts that the
// information names are replaced. Get: the parts asked for, self-relative,
// 122 with the size needed when the buffer is short. Destroy frees it.
#include <windows.h>

namespace rig {

// Number of import slots bound to the rig's calls (4 when the module imports
// all of them), or -1 when the module cannot be read.
int UsePrivateObjectSecurity(HMODULE module);

}  // namespace rig
