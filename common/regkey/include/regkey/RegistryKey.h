#pragma once
// One open registry key that keeps the result of its latest call instead of
// throwing, and the key's information from the latest key-information query.
#include <afx.h>

class CRegistryKey : public CObject {
 public:
  // Opens root\subKey; a predefined root with no subKey is held itself.
  CRegistryKey(HKEY root, LPCSTR subKey, REGSAM access);
  // Opens subKey below the parent's key.
  CRegistryKey(const CRegistryKey& parent, LPCSTR subKey, REGSAM access);
  virtual ~CRegistryKey();

  // TRUE also when no key was held.
  BOOL Close();
  // Refreshes the information fields.
  BOOL QueryInfo();
  BOOL QueryValue(LPCSTR valueName, DWORD* type, BYTE* data, DWORD* size);
  // Reads a REG_SZ or REG_EXPAND_SZ value (not expanded), cut at its first NUL;
  // the text is terminated even when the stored value is not. type, when given,
  // receives the value's type. Another type fails with ERROR_UNSUPPORTED_TYPE.
  BOOL GetString(LPCSTR valueName, CString& text, DWORD* type = NULL);

  LONG LastError() const { return m_lastError; }
  HKEY GetKey() const { return m_key; }
  REGSAM GetAccess() const { return m_access; }
  const CString& GetClass() const { return m_class; }
  DWORD GetSubKeyCount() const { return m_subKeyCount; }
  DWORD GetValueCount() const { return m_valueCount; }
  DWORD GetMaxValueNameLen() const { return m_maxValueNameLen; }
  DWORD GetMaxValueDataLen() const { return m_maxValueDataLen; }

 protected:
  void Open(HKEY root, LPCSTR subKey, REGSAM access);

  LONG m_lastError;  // -1: no key held
  CString m_class;
  DWORD m_classLen;
  DWORD m_subKeyCount;
  DWORD m_maxSubKeyLen;
  DWORD m_maxClassLen;
  DWORD m_valueCount;
  DWORD m_maxValueNameLen;
  DWORD m_maxValueDataLen;
  DWORD m_securityDescriptorLen;
  FILETIME m_lastWriteTime;
  HKEY m_key;
  DWORD m_nameBufferSize;
  DWORD m_classBufferSize;
  REGSAM m_access;
};
