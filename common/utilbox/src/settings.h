#pragma once
// The settings store under the Base key, shared by the setting exports, the
// directory getters and the account records.
#include <windows.h>

#include "internal.h"

namespace utilbox {

// The longest key path the store accepts (the system's own limit on key names).
constexpr size_t kMaxKeyPath = 255;

template <typename C>
bool is_local_machine(const C* machine);

// Reads a value into data (size bytes in, bytes read out). False on any failure.
template <typename C>
bool reg_get_value(HKEY hive, const C* machine, const C* key, const C* subkey, const C* value_name, void* data,
                   DWORD* size);

// Writes a value, creating missing keys with the class "MWRData". sa, when given,
// is the security of the last key, applied whether it is new or not. Returns 0,
// 1 when the computer or key cannot be reached, else the system's error.
template <typename C>
LONG reg_set_binary(HKEY hive, const C* machine, const C* key, const C* subkey, const C* value_name, DWORD type,
                    const void* data, DWORD size, SECURITY_DESCRIPTOR* sd = nullptr);

}  // namespace utilbox
