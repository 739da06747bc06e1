// The writing, enumerating and creating half of CRegistryKey.
#include "regkey/RegistryKey.h"

namespace {

// Unlike the list that Open uses, this one includes HKEY_PERFORMANCE_DATA. It decides which keys
// CreateSubKey must not close in its target.
bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS ||
         key == HKEY_CURRENT_CONFIG || key == HKEY_DYN_DATA || key == HKEY_PERFORMANCE_DATA;
}

}  // namespace

// Clears the counts, lengths and write time that belonged to an earlier key; the class text is
// left to the caller.
void CRegistryKey::ResetInfo() {
  m_classLen = m_subKeyCount = m_maxSubKeyLen = m_maxClassLen = 0;
  m_valueCount = m_maxValueNameLen = m_maxValueDataLen = m_securityDescriptorLen = 0;
  m_lastWriteTime.dwLowDateTime = m_lastWriteTime.dwHighDateTime = 0;
}

BOOL CRegistryKey::GetDword(LPCSTR valueName, DWORD& value) {
  // Zeroed first because a shorter value fills just the low bytes: a stored single byte 5 reads as
  // 5. The type is not checked, and a value longer than 4 bytes fails with ERROR_MORE_DATA.
  DWORD data = 0;
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  BOOL ok = QueryValue(valueName, &type, reinterpret_cast<BYTE*>(&data), &size);
  value = ok ? data : 0;
  return ok;
}

BOOL CRegistryKey::CreateSubKey(LPCSTR subKey, LPCSTR classText, DWORD options, REGSAM access,
                                CRegistryKey& target, DWORD* disposition) {
  if (m_key == NULL) {
    m_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  HKEY created = NULL;
  DWORD dummy = 0;
  m_lastError = RegCreateKeyExA(m_key, subKey, 0, const_cast<LPSTR>(classText), options, access, NULL, &created,
                                disposition != NULL ? disposition : &dummy);
  // On failure the target keeps its earlier key and state; the error is recorded in this object,
  // not in the target.
  if (m_lastError != ERROR_SUCCESS) return FALSE;
  // The target's earlier key would otherwise leak; when the target is this
  // object the new key is already open, so closing the parent is safe.
  if (target.m_key != NULL && target.m_key != created && !IsPredefined(target.m_key)) RegCloseKey(target.m_key);
  target.m_key = created;
  target.m_lastError = ERROR_SUCCESS;
  target.m_nameBufferSize = 256;
  target.m_classBufferSize = 256;
  target.m_access = access;
  // The new key is not queried here: counts and class stay empty until the caller runs QueryInfo
  // on the target.
  target.ResetInfo();
  target.m_class.Empty();
  return TRUE;
}

BOOL CRegistryKey::DeleteValue(LPCSTR valueName) {
  if (m_key == NULL) {
    m_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  m_lastError = RegDeleteValueA(m_key, valueName);
  return m_lastError == ERROR_SUCCESS;
}

BOOL CRegistryKey::EnumKey(DWORD* index, CString& name, CString& classText, CTime& lastWrite) {
  if (m_key == NULL || index == NULL) {
    m_lastError = m_key == NULL ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // The capacity counts the NUL, so 256 leaves room for 255 characters, the registry's limit for a
  // key name. The call overwrites it with the actual length.
  DWORD nameLen = m_nameBufferSize;
  DWORD classLen = m_nameBufferSize;
  FILETIME written = {0, 0};
  // name and classText must be different objects, since both buffers are in use at once.
  LPSTR nameText = name.GetBuffer((int)nameLen + 1);
  LPSTR classBuffer = classText.GetBuffer((int)classLen + 1);
  nameText[0] = classBuffer[0] = '\0';
  m_lastError = RegEnumKeyExA(m_key, *index, nameText, &nameLen, NULL, classBuffer, &classLen, &written);
  // Gives ReleaseBuffer a terminated text to measure and hands back empty strings on failure.
  if (m_lastError != ERROR_SUCCESS) nameText[0] = classBuffer[0] = '\0';
  name.ReleaseBuffer();
  classText.ReleaseBuffer();
  if (m_lastError != ERROR_SUCCESS) return FALSE;
  // A zero FILETIME means the year 1601, before the range of CTime, so it becomes an empty CTime
  // instead of being converted.
  lastWrite = (written.dwLowDateTime | written.dwHighDateTime) != 0 ? CTime(written) : CTime();
  ++*index;
  return TRUE;
}

BOOL CRegistryKey::EnumValue(DWORD* index, CString& name, DWORD* type, BYTE* data, DWORD* size) {
  if (m_key == NULL || index == NULL) {
    m_lastError = m_key == NULL ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // Value names may be longer than the 255 characters that fit here; such a name fails with
  // ERROR_MORE_DATA.
  DWORD nameLen = m_nameBufferSize;
  LPSTR nameText = name.GetBuffer((int)nameLen + 1);
  nameText[0] = '\0';
  m_lastError = RegEnumValueA(m_key, *index, nameText, &nameLen, NULL, type, data, size);
  if (m_lastError != ERROR_SUCCESS) nameText[0] = '\0';
  name.ReleaseBuffer();
  if (m_lastError != ERROR_SUCCESS) return FALSE;
  // Moves on just after a success, so a caller can repeat the same index with a larger buffer
  // after ERROR_MORE_DATA.
  ++*index;
  return TRUE;
}

BOOL CRegistryKey::SetValue(LPCSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  if (m_key == NULL) {
    m_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  // size is in bytes, and for text types it must include the terminating NUL.
  m_lastError = RegSetValueExA(m_key, valueName, 0, type, data, size);
  return m_lastError == ERROR_SUCCESS;
}

BOOL CRegistryKey::SetString(LPCSTR valueName, LPCSTR text) {
  // A null text is stored as an empty string of one byte, its NUL.
  if (text == NULL) text = "";
  return SetValue(valueName, REG_SZ, reinterpret_cast<const BYTE*>(text), (DWORD)lstrlenA(text) + 1);
}

BOOL CRegistryKey::SetDword(LPCSTR valueName, DWORD value) {
  return SetValue(valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
