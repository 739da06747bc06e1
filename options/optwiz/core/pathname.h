// A path over CString with the C runtime's splitter and maker, and the few
// file-system operations the setup needs on it.
#ifndef OPTWIZ_CORE_PATHNAME_H
#define OPTWIZ_CORE_PATHNAME_H

#include <afx.h>

class CPathName {
 public:
  enum Folder { kCurrentFolder = 0, kWindowsFolder = 1, kSystemFolder = 2, kModuleFolder = 3, kTempFolder = 4 };

  CPathName() : m_userWord(0), m_hFind(INVALID_HANDLE_VALUE) {}
  CPathName(LPCTSTR text) : m_path(text ? text : ""), m_userWord(0), m_hFind(INVALID_HANDLE_VALUE) {}
  CPathName(const CPathName& other) : m_path(other.m_path), m_userWord(other.m_userWord), m_hFind(INVALID_HANDLE_VALUE) {}
  explicit CPathName(Folder kind);
  ~CPathName();

  CPathName& operator=(const CPathName& other) {
    m_path = other.m_path;
    m_userWord = other.m_userWord;
    return *this;
  }
  CPathName& operator=(LPCTSTR text) {
    m_path = text ? text : "";
    return *this;
  }
  operator LPCTSTR() const { return m_path; }
  const CString& GetText() const { return m_path; }
  BOOL IsEmpty() const { return m_path.IsEmpty(); }

  void Split(CString* drive, CString* folder, CString* name, CString* extension) const;
  void GetDriveFolder(CString& out) const;
  void GetNameExt(CString& out) const;
  BOOL GetFullPath(CString& out) const;
  void Make(LPCTSTR drive, LPCTSTR folder, LPCTSTR name, LPCTSTR extension);
  void SetFolder(LPCTSTR folder);
  void SetName(LPCTSTR name);
  void SetNameExt(LPCTSTR nameExt);
  void AppendFolder(LPCTSTR subFolder);

  BOOL MakeUniqueName(BOOL retry, int tries);
  BOOL Exists() const;
  BOOL Delete() const;
  BOOL Rename(LPCTSTR to) const;
  time_t GetModifiedTime() const;
  BOOL ChangeToFolder() const;
  BOOL RemoveFolder() const;
  BOOL CreateFolder(BOOL recursive) const;
  void CreateFolderOrThrow(BOOL recursive) const;

  // An absolute path: a drive letter with ":\" or a UNC path.
  BOOL IsAbsolute() const;

  CString m_path;
  DWORD m_userWord;  // kept for the caller

 private:
  HANDLE m_hFind;
};

#endif
