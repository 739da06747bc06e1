// A registry key with its last error, a self-saving DWORD value, and the
// shared-DLL reference count.
#ifndef OPTWIZ_CORE_REGISTRY_H
#define OPTWIZ_CORE_REGISTRY_H

#include <afx.h>

// Layers three classes: an open key with its last error, a number under it that remembers changes,
// and a reference count for one file. A count is used by making the object, calling Increment or
// Decrement, which change only memory, and letting it go out of scope, as its destructor writes
// the result.
class CRegistryAccess {
 public:
  CRegistryAccess() : m_lastError(ERROR_SUCCESS), m_hKey(NULL), m_spare(0) {}
  virtual ~CRegistryAccess() { Close(); }

  BOOL Open(HKEY root, LPCTSTR path, REGSAM access);
  BOOL Create(HKEY root, LPCTSTR path, LPCTSTR keyClass, REGSAM access);
  BOOL Close();
  BOOL DeleteValue(LPCTSTR name);
  BOOL QueryDword(LPCTSTR name, DWORD& out);
  BOOL SetDword(LPCTSTR name, DWORD value);
  BOOL IsOpen() const { return m_hKey != NULL; }

  LONG m_lastError;
  // NULL while no key is open; Open, Create and Close keep it so, and IsOpen relies on it.
  HKEY m_hKey;
  DWORD m_spare;
};

class CRegistryDword : public CRegistryAccess {
 public:
  CRegistryDword(HKEY root, LPCTSTR path, LPCTSTR valueName, DWORD defaultValue, BOOL load, BOOL writeBack);
  virtual ~CRegistryDword();

  BOOL Save();
  DWORD GetValue() const { return m_value; }
  void SetValue(DWORD value) {
    m_value = value;
    m_changed = TRUE;
  }

  HKEY m_root;
  CString m_path;
  CString m_valueName;
  DWORD m_value;
  BOOL m_changed;
  BOOL m_writeBack;
};

class CSharedDllCount : public CRegistryDword {
 public:
  explicit CSharedDllCount(LPCTSTR filePath);
  virtual ~CSharedDllCount();

  void Increment() { SetValue(m_value + 1); }
  // Stays at 0, where subtracting would wrap the DWORD to 0xFFFFFFFF.
  void Decrement() {
    if (m_value != 0) SetValue(m_value - 1);
  }
  BOOL IsUsed() const { return m_value != 0; }
};

extern const char kOptwizKeyClass[];
extern const char kSharedDllsPath[];

#endif
