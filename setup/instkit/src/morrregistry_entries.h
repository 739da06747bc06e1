#pragma once
// Small steps that the registry layer's writers and removers share.
#include <afx.h>

#include <string>
#include <vector>

namespace instkit {

// Creates (or opens) hive\path, non-volatile, with no class, and sets one value.
BOOL WriteRegText(HKEY hive, const char* path, const char* value, const char* text);
BOOL WriteRegDword(HKEY hive, const char* path, const char* value, DWORD data);

// Deletes one value of hive\path; the key is opened, never created.
BOOL DeleteRegValue(HKEY hive, const char* path, const char* value);

// Deletes the sub-key name of hive\parent (only a key without sub-keys goes).
void DeleteRegSubKey(HKEY hive, const char* parent, const char* name);

// The names of a key's sub-keys, read in full before anything is changed.
std::vector<std::string> SubKeyNames(HKEY key);

// A text value of at most room - 1 characters, always terminated; FALSE when
// the value is missing, not text or longer.
BOOL ReadRegText(HKEY key, const char* value, char* out, DWORD room);

// The part of a path before its last backslash ("" when there is none).
CString FolderOf(const CString& path);

}  // namespace instkit
