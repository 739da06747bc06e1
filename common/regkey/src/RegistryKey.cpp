/*
 * Opens, queries and closes a key. The constructors go through Open, which sets the starting
 * state, chooses the key and, for a subkey it opened, fills the information fields through
 * QueryInfo. Queries work on m_key and fail with ERROR_INVALID_HANDLE while it is NULL. Read
 * m_lastError before the next call, which overwrites it.
 */
#include "regkey/RegistryKey.h"

#include <climits>

namespace {

const DWORD kNameBufferSize = 256;   // characters allowed for an enumerated name
const DWORD kClassBufferSize = 256;  // characters allowed for a class text

// HKEY_PERFORMANCE_DATA is not in the list, so Open with that root and no subkey holds nothing and
// leaves the error at -1.
bool IsPredefinedRoot(HKEY root) {
  return root == HKEY_CLASSES_ROOT || root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE ||
         root == HKEY_USERS || root == HKEY_CURRENT_CONFIG || root == HKEY_DYN_DATA;
}

}  // namespace

CRegistryKey::CRegistryKey(HKEY root, LPCSTR subKey, REGSAM access) { Open(root, subKey, access); }

CRegistryKey::CRegistryKey(const CRegistryKey& parent, LPCSTR subKey, REGSAM access) {
  Open(parent.m_key, subKey, access);
}

CRegistryKey::~CRegistryKey() { Close(); }

void CRegistryKey::Open(HKEY root, LPCSTR subKey, REGSAM access) {
  m_lastError = -1;
  m_classLen = m_subKeyCount = m_maxSubKeyLen = m_maxClassLen = 0;
  m_valueCount = m_maxValueNameLen = m_maxValueDataLen = m_securityDescriptorLen = 0;
  m_lastWriteTime.dwLowDateTime = m_lastWriteTime.dwHighDateTime = 0;
  m_key = NULL;
  m_nameBufferSize = kNameBufferSize;
  m_classBufferSize = kClassBufferSize;
  m_access = access;

  if (IsPredefinedRoot(root)) {
    m_key = root;
    m_lastError = ERROR_SUCCESS;
  }
  // A predefined root is kept without a query, so its counts stay 0 until QueryInfo is called.
  if (subKey == NULL) return;
  if (root == NULL) {
    m_key = NULL;
    m_lastError = ERROR_INVALID_HANDLE;
    return;
  }
  HKEY key = NULL;
  m_lastError = RegOpenKeyExA(root, subKey, 0, access, &key);
  if (m_lastError != ERROR_SUCCESS) {
    // Drops the root stored above; otherwise a failed open would leave later calls working on the
    // root itself.
    m_key = NULL;
    return;
  }
  m_key = key;
  // Its result replaces m_lastError, while the key stays held whatever the query returns.
  QueryInfo();
}

BOOL CRegistryKey::Close() {
  if (m_key == NULL) return TRUE;
  LONG result = RegCloseKey(m_key);
  m_key = NULL;
  m_lastError = -1;
  m_access = 0;
  return result == ERROR_SUCCESS;
}

BOOL CRegistryKey::QueryInfo() {
  if (m_key == NULL) {
    m_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  // In and out: the capacity goes in and the class length comes back, so it is set anew for each
  // query.
  m_classLen = m_classBufferSize;
  LPSTR classText = m_class.GetBuffer((int)m_classBufferSize);
  m_lastError = RegQueryInfoKeyA(m_key, classText, &m_classLen, NULL, &m_subKeyCount, &m_maxSubKeyLen,
                                 &m_maxClassLen, &m_valueCount, &m_maxValueNameLen, &m_maxValueDataLen,
                                 &m_securityDescriptorLen, &m_lastWriteTime);
  // ReleaseBuffer measures the text up to its NUL, so the buffer must be terminated even after a
  // failure.
  if (m_lastError != ERROR_SUCCESS) classText[0] = '\0';
  m_class.ReleaseBuffer();
  return m_lastError == ERROR_SUCCESS;
}

BOOL CRegistryKey::QueryValue(LPCSTR valueName, DWORD* type, BYTE* data, DWORD* size) {
  if (m_key == NULL) {
    m_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  m_lastError = RegQueryValueExA(m_key, valueName, NULL, type, data, size);
  return m_lastError == ERROR_SUCCESS;
}

BOOL CRegistryKey::GetString(LPCSTR valueName, CString& text, DWORD* type) {
  text.Empty();
  // The value's own size, not the key's longest value from the last query: the
  // value may have grown since, and the buffer gets one byte more for a NUL the
  // stored text may lack. A value that grows between the two reads is read again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD valueType = REG_NONE;
    DWORD size = 0;
    // With no data buffer the call reports just the type and the size in bytes.
    if (!QueryValue(valueName, &valueType, NULL, &size)) return FALSE;
    if (type != NULL) *type = valueType;
    if (valueType != REG_SZ && valueType != REG_EXPAND_SZ) {
      m_lastError = ERROR_UNSUPPORTED_TYPE;
      return FALSE;
    }
    // Keeps size + 1 within an int: the largest size let through is INT_MAX - 1.
    if (size >= (DWORD)INT_MAX) {
      m_lastError = ERROR_INVALID_DATA;
      return FALSE;
    }
    LPSTR buffer = text.GetBuffer((int)size + 1);
    DWORD got = size;
    BOOL ok = QueryValue(valueName, &valueType, (BYTE*)buffer, &got);
    // The value may have been replaced between the two reads, so the type is checked again.
    if (ok && (valueType != REG_SZ && valueType != REG_EXPAND_SZ)) {
      if (type != NULL) *type = valueType;
      m_lastError = ERROR_UNSUPPORTED_TYPE;
      ok = FALSE;
    }
    if (!ok) {
      buffer[0] = '\0';
      text.ReleaseBuffer(0);
      // The value grew after it was measured, so it is measured afresh. After the fourth such
      // attempt the call fails with ERROR_MORE_DATA and an empty text.
      if (m_lastError == ERROR_MORE_DATA) continue;
      return FALSE;
    }
    if (got > size) got = size;
    buffer[got] = '\0';
    text.ReleaseBuffer();  // cut at the first NUL
    return TRUE;
  }
  return FALSE;
}
