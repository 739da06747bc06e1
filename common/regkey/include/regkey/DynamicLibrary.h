#pragma once
// One library bound at run time and the latest procedure looked up in it; the
// Win32 error of the latest load, look-up or free is kept instead of thrown.
#include <windows.h>

class CDynamicLibrary {
 public:
  explicit CDynamicLibrary(DWORD loadFlags = 0)
      : m_module(NULL), m_procedure(NULL), m_loadFlags(loadFlags), m_lastError(0) {}
  ~CDynamicLibrary() { Free(); }

  BOOL Load(LPCSTR fileName);
  FARPROC GetProcAddress(LPCSTR procName);
  // Frees a loaded library and resets the object (load flags included).
  void Free();

  HMODULE GetModule() const { return m_module; }
  FARPROC GetProcedure() const { return m_procedure; }
  DWORD GetLoadFlags() const { return m_loadFlags; }
  void SetLoadFlags(DWORD flags) { m_loadFlags = flags; }
  DWORD LastError() const { return m_lastError; }

 private:
  CDynamicLibrary(const CDynamicLibrary&);
  CDynamicLibrary& operator=(const CDynamicLibrary&);

  HMODULE m_module;
  FARPROC m_procedure;
  DWORD m_loadFlags;
  DWORD m_lastError;
};
