#pragma once
// One open registry key that keeps the result of its latest call instead of
// throwing, and the key's information from the latest key-information query.
#include <afx.h>

class CRegistryKey : public CObject {
 public:
  // Holds no key (last error -1), e.g. as the target of CreateSubKey.
  CRegistryKey() { Open(NULL, NULL, 0); }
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
  // Reads a value of at most 4 bytes; value is 0 when the read fails.
  BOOL GetDword(LPCSTR valueName, DWORD& value);

  // Creates or opens subKey below this key and hands it to target (which may
  // be this object); the key target held before is closed.
  BOOL CreateSubKey(LPCSTR subKey, LPCSTR classText, DWORD options, REGSAM access, CRegistryKey& target,
                    DWORD* disposition);
  BOOL DeleteValue(LPCSTR valueName);
  // The subkey or value at *index; *index grows by one on success. EnumValue's
  // *size is in and out: reset it before each call of a walk.
  BOOL EnumKey(DWORD* index, CString& name, CString& classText, CTime& lastWrite);
  BOOL EnumValue(DWORD* index, CString& name, DWORD* type, BYTE* data, DWORD* size);
  BOOL SetValue(LPCSTR valueName, DWORD type, const BYTE* data, DWORD size);
  // REG_SZ with its NUL counted.
  BOOL SetString(LPCSTR valueName, LPCSTR text);
  BOOL SetDword(LPCSTR valueName, DWORD value);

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
  void ResetInfo();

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
