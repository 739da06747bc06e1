// The version-information block of one file.
#ifndef OPTWIZ_CORE_FILEVERSION_H
#define OPTWIZ_CORE_FILEVERSION_H

#include <afx.h>

// Owns the loaded block; copying is private because two objects would delete the same memory.
class CFileVersion {
 public:
  CFileVersion() : m_block(NULL) {}
  ~CFileVersion() { Free(); }

  BOOL Load(LPCTSTR path);
  BOOL GetVersion(WORD& major, WORD& minor, WORD* build = NULL, WORD* revision = NULL) const;
  BOOL IsNewerThan(const CFileVersion& other) const;

 private:
  // Resetting to NULL allows repeated calls and marks the object as unloaded.
  void Free() {
    delete[] m_block;
    m_block = NULL;
  }
  BYTE* m_block;
  CFileVersion(const CFileVersion&);
  void operator=(const CFileVersion&);
};

#endif
