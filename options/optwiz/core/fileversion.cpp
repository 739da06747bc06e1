/*
 * Loads a file's version resource and compares two files by their four-part version numbers. Load
 * has to succeed before GetVersion can return anything.
 */
#include "fileversion.h"

BOOL CFileVersion::Load(LPCTSTR path) {
  // Dropped first, so a failed Load leaves no block of an earlier file behind.
  Free();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return FALSE;
  m_block = new BYTE[size + 1];
  if (!GetFileVersionInfoA(path, 0, size, m_block)) {
    Free();
    return FALSE;
  }
  return TRUE;
}

BOOL CFileVersion::GetVersion(WORD& major, WORD& minor, WORD* build, WORD* revision) const {
  if (m_block == NULL) return FALSE;
  VS_FIXEDFILEINFO* info = NULL;
  UINT len = 0;
  if (!VerQueryValueA(m_block, "\\", reinterpret_cast<void**>(&info), &len) || info == NULL ||
      len < sizeof(VS_FIXEDFILEINFO))
    return FALSE;
  // Each DWORD packs two parts: 0x0004000A is major 4, minor 10.
  major = HIWORD(info->dwFileVersionMS);
  minor = LOWORD(info->dwFileVersionMS);
  if (build) *build = HIWORD(info->dwFileVersionLS);
  if (revision) *revision = LOWORD(info->dwFileVersionLS);
  return TRUE;
}

BOOL CFileVersion::IsNewerThan(const CFileVersion& other) const {
  WORD a[4] = {}, b[4] = {};
  if (!GetVersion(a[0], a[1], &a[2], &a[3])) return FALSE;
  // A file without version information counts as 0.0.0.0.
  if (!other.GetVersion(b[0], b[1], &b[2], &b[3])) b[0] = b[1] = b[2] = b[3] = 0;
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  return FALSE;
}
