/*
 * Turns failures into user-readable texts held in process-wide statics. FromMfcException maps a
 * class-layer exception to one of the classes here, and ResolveTexts then clears the statics and
 * calls the virtual LoadTexts. Each derived LoadTexts searches its own row table first and the
 * general table afterwards, and LoadFromTable fills only what is still empty, so the more specific
 * text wins. The texts belong to the exception resolved last, so use or copy them before resolving
 * another.
 */
#include "xexception.h"

#include "optwiz_res.h"
#include "support.h"

// The run-time class data behind IsKindOf, which FromMfcException relies on to tell the classes
// apart.
IMPLEMENT_DYNAMIC(CXException, CException)
IMPLEMENT_DYNAMIC(CXMemoryException, CXException)
IMPLEMENT_DYNAMIC(CXFileException, CXException)
IMPLEMENT_DYNAMIC(CXArchiveException, CXException)
IMPLEMENT_DYNAMIC(CXResourceException, CXException)
IMPLEMENT_DYNAMIC(CXUserException, CXException)
IMPLEMENT_DYNAMIC(CXNotSupportedException, CXException)
IMPLEMENT_DYNAMIC(CMultiFileException, CXException)
IMPLEMENT_DYNAMIC(CZLibException, CXException)
IMPLEMENT_DYNAMIC(CInstallProfileException, CXException)

CString CXException::s_shortText;
// Shared by all exception objects, not kept per object.
CString CXException::s_longText;
DWORD CXException::s_helpId = 0;

namespace {

const XTextRow kXRows[] = {{-1, IDS_X_ERROR, IDS_X_ERROR_LONG, 0}};
const XTextRow kMemoryRows[] = {{-1, IDS_X_MEMORY, IDS_X_MEMORY_LONG, 0}};
// The codes are CFileException causes, passed on unchanged by FromMfcException. The search stops
// at the first match, so the -1 row must stay last; it catches causes without a row, such as 0 and
// 1.
const XTextRow kFileRows[] = {
    {2, IDS_X_FILE_NOT_FOUND, IDS_X_FILE_NOT_FOUND_LONG, 0},
    {3, IDS_X_FILE_BAD_PATH, IDS_X_FILE_BAD_PATH_LONG, 0},
    {4, IDS_X_FILE_TOO_MANY, IDS_X_FILE_TOO_MANY_LONG, 0},
    {5, IDS_X_FILE_ACCESS, IDS_X_FILE_ACCESS_LONG, 0},
    {6, IDS_X_FILE_INVALID, IDS_X_FILE_LONG, 0},
    {7, IDS_X_FILE_REMOVE_CURRENT, IDS_X_FILE_LONG, 0},
    {8, IDS_X_FILE_DIR_FULL, IDS_X_FILE_DIR_FULL_LONG, 0},
    {9, IDS_X_FILE_BAD_SEEK, IDS_X_FILE_LONG, 0},
    {10, IDS_X_FILE_HARDWARE, IDS_X_FILE_HARDWARE_LONG, 0},
    {11, IDS_X_FILE_SHARING, IDS_X_FILE_SHARING_LONG, 0},
    {12, IDS_X_FILE_LOCKING, IDS_X_FILE_LOCKING_LONG, 0},
    {13, IDS_X_FILE_DISK_FULL, IDS_X_FILE_DISK_FULL_LONG, 0},
    {14, IDS_X_FILE_EOF, IDS_X_FILE_LONG, 0},
    {-1, IDS_X_FILE, IDS_X_FILE_LONG, 0},
};
const XTextRow kArchiveRows[] = {{-1, IDS_X_ARCHIVE, IDS_X_ARCHIVE_LONG, 0}};
const XTextRow kResourceRows[] = {{-1, IDS_X_RESOURCE, IDS_X_RESOURCE_LONG, 0}};
const XTextRow kUserRows[] = {{-1, IDS_X_USER, IDS_X_USER_LONG, 0}};
const XTextRow kNotSupportedRows[] = {{-1, IDS_X_NOT_SUPPORTED, IDS_X_NOT_SUPPORTED_LONG, 0}};
// There is no -1 row here: a code outside 1 to 5 finds nothing and gets the general texts from the
// base class.
const XTextRow kMultiFileRows[] = {
    {1, IDS_MF_UNKNOWN_METHOD, IDS_MF_UNKNOWN_METHOD_LONG, 0},
    {2, IDS_MF_NOT_ARCHIVE, IDS_MF_NOT_ARCHIVE_LONG, 0},
    {3, IDS_MF_NO_ENTRY_HEADER, IDS_MF_NO_ENTRY_HEADER_LONG, 0},
    {4, IDS_MF_CORRUPT_TABLE, IDS_MF_CORRUPT_TABLE_LONG, 0},
    {5, IDS_MF_CRC, IDS_MF_CRC_LONG, 0},
};
const XTextRow kZLibRows[] = {
    {1, IDS_ZLIB_UNKNOWN, IDS_ZLIB_LONG, 0},
    {2, IDS_ZLIB_STREAM, IDS_ZLIB_LONG, 0},
    {3, IDS_ZLIB_DATA, IDS_ZLIB_LONG, 0},
    {4, IDS_ZLIB_BUFFER, IDS_ZLIB_LONG, 0},
};
const XTextRow kInstallProfileRows[] = {{-1, IDS_PROFILE_BAD, IDS_PROFILE_BAD_LONG, 0}};

// Works only on a real array; with a pointer the sizeof division would yield a wrong count.
#define OPTWIZ_ROWS(t) t, static_cast<int>(sizeof(t) / sizeof(t[0]))

}  // namespace

// The clearing has to come first. LoadFromTable skips anything already filled, so texts of an
// earlier exception would otherwise survive.
void CXException::ResolveTexts() {
  s_shortText.Empty();
  s_longText.Empty();
  s_helpId = 0;
  LoadTexts();
}

void CXException::LoadTexts() { LoadFromTable(OPTWIZ_ROWS(kXRows)); }

// Uses the first row that matches m_code or accepts any code, then stops. A CZLibException with
// code 3 takes IDS_ZLIB_DATA, and the later pass over the general table changes neither text. With
// code 9 no row matches, and the general table supplies both.
void CXException::LoadFromTable(const XTextRow* rows, int count) {
  for (int i = 0; i < count; ++i) {
    if (rows[i].code != -1 && static_cast<DWORD>(rows[i].code) != m_code) continue;
    // Each value is tested separately, so a text that came back empty can still be supplied by the
    // base class's table.
    if (s_shortText.IsEmpty()) s_shortText = LoadText(rows[i].shortTextId);
    if (s_longText.IsEmpty()) s_longText = LoadText(rows[i].longTextId);
    if (s_helpId == 0) s_helpId = rows[i].helpId;
    return;
  }
}

// The order gives the specific table priority. The base call is qualified, because a plain virtual
// call would come straight back here.
#define OPTWIZ_IMPLEMENT_LOADTEXTS(name, rows) \
  void name::LoadTexts() {                     \
    LoadFromTable(OPTWIZ_ROWS(rows));          \
    CXException::LoadTexts();                  \
  }

OPTWIZ_IMPLEMENT_LOADTEXTS(CXMemoryException, kMemoryRows)
OPTWIZ_IMPLEMENT_LOADTEXTS(CXFileException, kFileRows)
OPTWIZ_IMPLEMENT_LOADTEXTS(CXArchiveException, kArchiveRows)
OPTWIZ_IMPLEMENT_LOADTEXTS(CXResourceException, kResourceRows)
OPTWIZ_IMPLEMENT_LOADTEXTS(CXUserException, kUserRows)
OPTWIZ_IMPLEMENT_LOADTEXTS(CXNotSupportedException, kNotSupportedRows)
OPTWIZ_IMPLEMENT_LOADTEXTS(CMultiFileException, kMultiFileRows)
OPTWIZ_IMPLEMENT_LOADTEXTS(CZLibException, kZLibRows)
OPTWIZ_IMPLEMENT_LOADTEXTS(CInstallProfileException, kInstallProfileRows)

CXException* CXException::FromMfcException(CException* e) {
  // The result is a new heap object that belongs to the caller, and it is never NULL, even when no
  // exception was passed.
  if (e == NULL) return new CXException(1);
  if (e->IsKindOf(RUNTIME_CLASS(CXException))) {
    CXException* x = static_cast<CXException*>(e);
    // A copy of the same class, so the caller may delete the original.
    if (x->IsKindOf(RUNTIME_CLASS(CMultiFileException))) return new CMultiFileException(x->m_code);
    if (x->IsKindOf(RUNTIME_CLASS(CZLibException))) return new CZLibException(x->m_code);
    if (x->IsKindOf(RUNTIME_CLASS(CInstallProfileException))) return new CInstallProfileException(x->m_code);
  }
  if (e->IsKindOf(RUNTIME_CLASS(CMemoryException))) return new CXMemoryException;
  // The cause becomes the code that kFileRows is searched for: a sharing violation, cause 11, ends
  // up as IDS_X_FILE_SHARING.
  if (e->IsKindOf(RUNTIME_CLASS(CFileException)))
    return new CXFileException(static_cast<DWORD>(static_cast<CFileException*>(e)->m_cause));
  if (e->IsKindOf(RUNTIME_CLASS(CArchiveException)))
    return new CXArchiveException(static_cast<DWORD>(static_cast<CArchiveException*>(e)->m_cause));
  if (e->IsKindOf(RUNTIME_CLASS(CNotSupportedException))) return new CXNotSupportedException;
  if (e->IsKindOf(RUNTIME_CLASS(CResourceException))) return new CXResourceException;
  if (e->IsKindOf(RUNTIME_CLASS(CUserException))) return new CXUserException;
  return new CXException(1);
}
