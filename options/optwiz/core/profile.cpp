/*
 * Reads and writes INI values through the Windows profile functions, with buffers that double
 * until the text fits. CProfileSection lists a section's keys: First loads the names, and First
 * and Next fill in the file, section and key of a CProfileValue, whose text the caller then
 * fetches with Read.
 */
#include "profile.h"

#include <mbstring.h>

namespace {

CString OwnProfileName() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(NULL, buffer, sizeof(buffer));
  if (n == 0 || n >= sizeof(buffer)) return "SETUP.INI";
  CPathName path(buffer);
  CString name;
  path.Split(NULL, NULL, &name, NULL);
  return name + ".INI";  // a bare name: the Windows folder
}

// Profile values are at most 64 KB; the buffer grows until the value fits.
const DWORD kMaxProfileBuffer = 65536;

}  // namespace

CString ReadProfileText(LPCTSTR file, LPCTSTR section, LPCTSTR key, LPCTSTR defaultText) {
  CString out;
  // A cut value comes back as size - 1 characters: a text of 300 gives 255 at size 256, so the
  // loop goes on, and 300 at size 512, which ends it.
  for (DWORD size = 256;; size *= 2) {
    char* buffer = out.GetBuffer(static_cast<int>(size));
    DWORD n = GetPrivateProfileStringA(section, key, defaultText, buffer, size, file);
    out.ReleaseBuffer(static_cast<int>(n < size ? n : size - 1));
    if (n + 1 < size || size >= kMaxProfileBuffer) break;
  }
  return out;
}

CProfileValue::~CProfileValue() {
  if (m_writeBack && IsChanged()) Write();
}

CString CProfileValue::FileName() const { return m_file.IsEmpty() ? OwnProfileName() : m_file.GetText(); }

// Compares with the text last read, case included. Before the first Read that is empty, so a text
// given to the constructor counts as a change.
BOOL CProfileValue::IsChanged() const {
  return _mbscmp(reinterpret_cast<const unsigned char*>(static_cast<LPCTSTR>(m_text)),
                 reinterpret_cast<const unsigned char*>(static_cast<LPCTSTR>(m_readText))) != 0;
}

BOOL CProfileValue::Read() {
  m_text = ReadProfileText(FileName(), m_section, m_key, m_text);
  m_readText = m_text;
  return !m_text.IsEmpty();
}

BOOL CProfileValue::Write() { return WritePrivateProfileStringA(m_section, m_key, m_text, FileName()); }

void CProfileSection::FreeNames() {
  delete[] m_names;
  m_names = NULL;
  m_cursor = NULL;
}

BOOL CProfileSection::First(CProfileValue& value) {
  FreeNames();
  for (DWORD size = 256;; size *= 2) {
    m_names = new char[size];
    DWORD n = GetPrivateProfileStringA(m_section, NULL, "", m_names, size, m_file);
    // Fits when two bytes are to spare (the list ends in an empty name).
    if (n + 2 < size || size >= (1u << 24)) {
      // At the size cap the list may be cut; the two zeros still end it for Next.
      m_names[n < size ? n : size - 1] = 0;
      if (n + 1 < size) m_names[n + 1] = 0;
      break;
    }
    delete[] m_names;
    m_names = NULL;
  }
  m_cursor = m_names;
  return Next(value);
}

BOOL CProfileSection::Next(CProfileValue& value) {
  if (m_cursor == NULL || *m_cursor == 0) {
    FreeNames();
    return FALSE;
  }
  // The text stays as it was, and a following Read takes it as the default.
  value.m_file = m_file;
  value.m_section = m_section;
  value.m_key = m_cursor;
  m_cursor += strlen(m_cursor) + 1;
  return TRUE;
}
