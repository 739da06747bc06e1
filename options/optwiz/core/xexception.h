// The setup's exception family: every failure becomes a short and a long
// text from the string table, the most specific class's row winning.
#ifndef OPTWIZ_CORE_XEXCEPTION_H
#define OPTWIZ_CORE_XEXCEPTION_H

#include <afx.h>

struct XTextRow {
  LONG code;  // -1: any code
  UINT shortTextId;
  UINT longTextId;
  DWORD helpId;
};

class CXException : public CException {
  DECLARE_DYNAMIC(CXException)
 public:
  explicit CXException(DWORD code = 0) : m_code(code) {}

  // Empties the process-wide texts and help id, then loads this one's.
  virtual void ResolveTexts();
  virtual void LoadTexts();

  // The matching X class for a class-layer exception (a new object; the
  // caller still owns and deletes the original).
  static CXException* FromMfcException(CException* e);

  DWORD m_code;

  static CString s_shortText;
  static CString s_longText;
  static DWORD s_helpId;

 protected:
  void LoadFromTable(const XTextRow* rows, int count);
};

#define OPTWIZ_DECLARE_XEXCEPTION(name)                         \
  class name : public CXException {                           \
    DECLARE_DYNAMIC(name)                                     \
   public:                                                    \
    explicit name(DWORD code = 0) : CXException(code) {}      \
    virtual void LoadTexts();                                 \
  };

OPTWIZ_DECLARE_XEXCEPTION(CXMemoryException)
OPTWIZ_DECLARE_XEXCEPTION(CXFileException)
OPTWIZ_DECLARE_XEXCEPTION(CXArchiveException)
OPTWIZ_DECLARE_XEXCEPTION(CXResourceException)
OPTWIZ_DECLARE_XEXCEPTION(CXUserException)
OPTWIZ_DECLARE_XEXCEPTION(CXNotSupportedException)
OPTWIZ_DECLARE_XEXCEPTION(CMultiFileException)
OPTWIZ_DECLARE_XEXCEPTION(CZLibException)
OPTWIZ_DECLARE_XEXCEPTION(CInstallProfileException)

#endif
