/*
 * Load drops the held module before it checks the name, so after a failed load neither a module
 * nor a procedure remains. Free also clears the load flags, which must be set again before a Load
 * that needs them.
 */
#include "regkey/DynamicLibrary.h"

BOOL CDynamicLibrary::Load(LPCSTR fileName) {
  m_lastError = 0;
  m_procedure = NULL;
  // A second load would leak the first module's reference.
  if (m_module != NULL) {
    FreeLibrary(m_module);
    m_module = NULL;
  }
  if (fileName == NULL || fileName[0] == '\0') {
    m_lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  m_module = LoadLibraryExA(fileName, NULL, m_loadFlags);
  if (m_module == NULL) {
    m_lastError = GetLastError();
    // Keeps a failed load from reporting error 0.
    if (m_lastError == 0) m_lastError = ERROR_MOD_NOT_FOUND;
    return FALSE;
  }
  return TRUE;
}

FARPROC CDynamicLibrary::GetProcAddress(LPCSTR procName) {
  m_lastError = 0;
  // NULL with error 0 tells "nothing loaded" from a failed look-up.
  if (m_module == NULL) return NULL;
  m_procedure = ::GetProcAddress(m_module, procName);
  if (m_procedure == NULL) {
    m_lastError = GetLastError();
    if (m_lastError == 0) m_lastError = ERROR_PROC_NOT_FOUND;
  }
  return m_procedure;
}

void CDynamicLibrary::Free() {
  if (m_module != NULL) {
    if (!FreeLibrary(m_module)) m_lastError = GetLastError();
    m_module = NULL;
  }
  m_procedure = NULL;
  m_loadFlags = 0;
  m_lastError = 0;
}
