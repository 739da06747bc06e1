/*
 * Wraps registry keys so that an object has at most one key open and keeps the result code of its
 * last call. CRegistryDword can load a number on construction and write it back when destroyed.
 * CSharedDllCount uses this for the count that Windows keeps per file path under SharedDLLs.
 */
#include "registry.h"

const char kOptwizKeyClass[] = "MWRData";
const char kSharedDllsPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

BOOL CRegistryAccess::Open(HKEY root, LPCTSTR path, REGSAM access) {
  Close();
  m_lastError = RegOpenKeyExA(root, path, 0, access, &m_hKey);
  if (m_lastError != ERROR_SUCCESS) m_hKey = NULL;
  return m_lastError == ERROR_SUCCESS;
}

BOOL CRegistryAccess::Create(HKEY root, LPCTSTR path, LPCTSTR keyClass, REGSAM access) {
  Close();
  DWORD disposition;
  m_lastError = RegCreateKeyExA(root, path, 0, const_cast<LPSTR>(keyClass), REG_OPTION_NON_VOLATILE, access, NULL,
                                &m_hKey, &disposition);
  if (m_lastError != ERROR_SUCCESS) m_hKey = NULL;
  return m_lastError == ERROR_SUCCESS;
}

BOOL CRegistryAccess::Close() {
  if (m_hKey == NULL) return TRUE;
  m_lastError = RegCloseKey(m_hKey);
  m_hKey = NULL;
  return m_lastError == ERROR_SUCCESS;
}

BOOL CRegistryAccess::DeleteValue(LPCTSTR name) {
  m_lastError = RegDeleteValueA(m_hKey, name);
  return m_lastError == ERROR_SUCCESS;
}

BOOL CRegistryAccess::QueryDword(LPCTSTR name, DWORD& out) {
  DWORD type = 0, value = 0, size = sizeof(value);
  m_lastError = RegQueryValueExA(m_hKey, name, NULL, &type, reinterpret_cast<BYTE*>(&value), &size);
  // A value of another type or size is reported as ERROR_INVALID_DATATYPE and out stays as it was,
  // so the default given to the CRegistryDword constructor survives.
  if (m_lastError == ERROR_MORE_DATA || (m_lastError == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof(value))))
    m_lastError = ERROR_INVALID_DATATYPE;
  if (m_lastError != ERROR_SUCCESS) return FALSE;
  out = value;
  return TRUE;
}

BOOL CRegistryAccess::SetDword(LPCTSTR name, DWORD value) {
  m_lastError = RegSetValueExA(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  return m_lastError == ERROR_SUCCESS;
}

CRegistryDword::CRegistryDword(HKEY root, LPCTSTR path, LPCTSTR valueName, DWORD defaultValue, BOOL load,
                               BOOL writeBack)
    : m_root(root), m_path(path), m_valueName(valueName), m_value(defaultValue), m_changed(FALSE),
      m_writeBack(writeBack) {
  if (load && Open(root, path, KEY_ALL_ACCESS)) QueryDword(m_valueName, m_value);
}

CRegistryDword::~CRegistryDword() {
  if (m_changed && m_writeBack) Save();
  Close();
}

BOOL CRegistryDword::Save() {
  // Creates the key when the constructor did not open it. After a failure m_changed stays set.
  if (!IsOpen() && !Create(m_root, m_path, kOptwizKeyClass, KEY_ALL_ACCESS)) return FALSE;
  if (!SetDword(m_valueName, m_value)) return FALSE;
  m_changed = FALSE;
  return TRUE;
}

CSharedDllCount::CSharedDllCount(LPCTSTR filePath)
    : CRegistryDword(HKEY_LOCAL_MACHINE, kSharedDllsPath, filePath, 0, TRUE, FALSE) {}

// Writes the count without asking m_changed; a count that went from 1 to 0 removes the value
// instead of storing 0. The base destructor does not save again, as writeBack is FALSE here.
CSharedDllCount::~CSharedDllCount() {
  if (m_value != 0)
    Save();
  else if (IsOpen())
    DeleteValue(m_valueName);
  Close();
}
