// Typed access to values and sections of INI files.
#ifndef OPTWIZ_CORE_PROFILE_H
#define OPTWIZ_CORE_PROFILE_H

#include <afx.h>

#include "pathname.h"

class CProfileValue {
 public:
  CProfileValue() : m_writeBack(FALSE) {}
  CProfileValue(LPCTSTR file, LPCTSTR section, LPCTSTR key, LPCTSTR text = "", BOOL writeBack = FALSE)
      : m_section(section), m_key(key), m_file(file), m_writeBack(writeBack), m_text(text) {}
  virtual ~CProfileValue();

  virtual BOOL IsChanged() const;
  // Reads section/key with the current text as default; the whole value,
  // however long. TRUE when the text read is not empty.
  virtual BOOL Read();
  virtual BOOL Write();

  const CString& GetText() const { return m_text; }
  void SetText(LPCTSTR text) { m_text = text; }

  CString m_section;
  CString m_key;
  CPathName m_file;  // empty: the program's own profile file
  BOOL m_writeBack;
  CString m_text;
  CString m_readText;

 protected:
  CString FileName() const;
};

class CProfileSection {
 public:
  CProfileSection(LPCTSTR file, LPCTSTR section) : m_file(file), m_section(section), m_cursor(NULL) {}
  ~CProfileSection() { FreeNames(); }

  BOOL First(CProfileValue& value);
  BOOL Next(CProfileValue& value);

  CPathName m_file;
  CString m_section;

 private:
  void FreeNames();
  char* m_names = NULL;
  const char* m_cursor;
};

// The whole text of section/key (no length limit); default when missing.
CString ReadProfileText(LPCTSTR file, LPCTSTR section, LPCTSTR key, LPCTSTR defaultText = "");

#endif
