// The registry layer's static readers: the values CSettings::Initialize and
// the object's caches read, on this computer or through a remote hive.
#include "instkit/morrregistry.h"

#include <stdlib.h>
#include <string.h>

#include "platform/handles.h"
#include "text.h"

namespace {

// Reads folders, names, product records and component flags from the registry, in the hive passed
// in or, for NULL, in HKEY_LOCAL_MACHINE. Text readers pass through QueryText and record readers
// through QueryDescriptor; several try a current key first and a former one second. For texts the
// size is the buffer's room on entry and the registry's byte count afterwards, so it has to be
// reset before a second try. One check looks at files in the Windows folder instead.
HKEY Hive(HKEY hive) { return hive != NULL ? hive : HKEY_LOCAL_MACHINE; }

// Reads a text value into out (at most *size bytes), always terminated.
BOOL QueryText(HKEY hive, const CString& path, const char* value, char* out, DWORD* size) {
  platform::UniqueKey key;
  if (RegOpenKeyExA(Hive(hive), path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return FALSE;
  // RegQueryValueExA overwrites *size, so the room is kept for the termination below.
  DWORD room = *size;
  DWORD type = 0;
  LONG status = RegQueryValueExA(key.get(), value, NULL, &type, (LPBYTE)out, size);
  // With ERROR_MORE_DATA *size now holds the bytes needed, not the room, which is why callers with
  // a second key restore it.
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    out[0] = '\0';
    return FALSE;
  }
  // A value stored without its NUL, or filling the buffer exactly, is cut and terminated.
  DWORD length = *size < room ? *size : room - 1;
  // With room 4, "abc" stored without a NUL has size 3 and is terminated at index 3; "abcd"
  // without one has size 4 and is cut to "abc".
  out[length] = '\0';
  return TRUE;
}

// Base\Path first, then the former product's key, with the caller's room each time.
BOOL ReadFolder(const char* value, char* out, DWORD* size, HKEY hive) {
  if (out == NULL || size == NULL || *size == 0) return FALSE;
  out[0] = '\0';
  DWORD room = *size;
  // A missing key, a missing value, a wrong type and a text that is too long all lead on to the
  // former key.
  if (QueryText(hive, CMorrRegistry::m_sTidewellBaseKey + CMorrRegistry::m_sPathSubKey, value, out, size)) return TRUE;
  *size = room;
  return QueryText(hive, CMorrRegistry::m_sOldTidewellBaseKey + CMorrRegistry::m_sPathSubKey, value, out, size);
}

// Tells through opened whether the key was there, so that a caller can separate a missing key from
// a missing record.
BOOL QueryDescriptor(HKEY hive, const CString& path, const char* name, tagProductStruct* out, bool* opened) {
  platform::UniqueKey key;
  *opened = RegOpenKeyExA(Hive(hive), path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  if (!*opened) return FALSE;
  // Read into a local buffer first, so a failed query leaves the caller's structure as it was. A
  // record larger than the structure fails with ERROR_MORE_DATA.
  BYTE record[sizeof(tagProductStruct)];
  DWORD size = sizeof record;
  if (RegQueryValueExA(key.get(), name, NULL, NULL, record, &size) != ERROR_SUCCESS) return FALSE;
  // A shorter record fills only its own length; the bytes of out behind it keep what the caller
  // had there.
  memcpy(out, record, size);
  return TRUE;
}

}  // namespace

BOOL CMorrRegistry::GetRegisteredOwner(char* lpszOut, DWORD* pnSize, HKEY hHive) {
  if (lpszOut == NULL || pnSize == NULL || *pnSize == 0) return FALSE;
  lpszOut[0] = '\0';
  return QueryText(hHive, m_sMicrosoftKey, m_sRegisteredOwner, lpszOut, pnSize);
}

BOOL CMorrRegistry::GetRegisteredOrganization(char* lpszOut, DWORD* pnSize, HKEY hHive) {
  if (lpszOut == NULL || pnSize == NULL || *pnSize == 0) return FALSE;
  lpszOut[0] = '\0';
  return QueryText(hHive, m_sMicrosoftKey, m_sRegisteredOrganization, lpszOut, pnSize);
}

// This and the next three readers differ only in the value's name; ReadFolder checks the arguments
// and falls back to the former product's key.
BOOL CMorrRegistry::GetTidewellHomeDir(char* lpszOut, DWORD* pnSize, HKEY hHive) {
  return ReadFolder(m_sHome, lpszOut, pnSize, hHive);
}
BOOL CMorrRegistry::GetTidewellDBDir(char* lpszOut, DWORD* pnSize, HKEY hHive) {
  return ReadFolder(m_sDatabase, lpszOut, pnSize, hHive);
}
BOOL CMorrRegistry::GetTidewellLogDir(char* lpszOut, DWORD* pnSize, HKEY hHive) {
  return ReadFolder(m_sLog, lpszOut, pnSize, hHive);
}
BOOL CMorrRegistry::GetTidewellTempDir(char* lpszOut, DWORD* pnSize, HKEY hHive) {
  return ReadFolder(m_sTemp, lpszOut, pnSize, hHive);
}

// Chooses between the keys by whether they open, not by the value: a current key without the
// folder value gives FALSE, and the former key is not asked, unlike in ReadFolder.
BOOL CMorrRegistry::GetSirenHomeDir(char* lpszOut, DWORD* pnSize, HKEY hHive) {
  if (lpszOut == NULL || pnSize == NULL || *pnSize == 0) return FALSE;
  lpszOut[0] = '\0';
  platform::UniqueKey probe;
  CString path = m_sSirenKey + m_sPathSubKey;
  // The former key is tried only when the current one does not open.
  if (RegOpenKeyExA(Hive(hHive), path, 0, KEY_READ, probe.put()) != ERROR_SUCCESS)
    path = CString("SOFTWARE\\Morrowin\\SIREN\\CurrentVersion") + m_sPathSubKey;
  probe.reset();
  return QueryText(hHive, path, m_sHome, lpszOut, pnSize);
}

BOOL CMorrRegistry::GetSirenBuildNumber(WORD* pwOut, HKEY hHive) {
  if (pwOut == NULL) return FALSE;
  *pwOut = 0;
  CString path = m_sSirenKey;
  platform::UniqueKey probe;
  // As with the home folder, the former key is used only if the current one does not open; a key
  // that opens but lacks the number ends in FALSE.
  if (RegOpenKeyExA(Hive(hHive), path, 0, KEY_READ, probe.put()) != ERROR_SUCCESS) {
    path = "SOFTWARE\\Morrowin\\SIREN\\CurrentVersion";
    if (RegOpenKeyExA(Hive(hHive), path, 0, KEY_READ, probe.put()) != ERROR_SUCCESS) return FALSE;
  }
  probe.reset();
  char text[256];
  DWORD size = sizeof text;
  // atoi stops at the first character that is no digit: "2195 beta" gives 2195, and a text without
  // a leading number gives 0, still with TRUE.
  if (!QueryText(hHive, path, m_sCurrentBuildNumber, text, &size)) return FALSE;
  *pwOut = (WORD)atoi(text);
  return TRUE;
}

BOOL CMorrRegistry::GetAgentHomeDir(char* lpszOut, DWORD* pnSize, HKEY hHive) {
  if (lpszOut == NULL || pnSize == NULL || *pnSize == 0) return FALSE;
  lpszOut[0] = '\0';
  // The first query changes *pnSize even when it fails, so the room is set back before the former
  // agent key is tried.
  DWORD room = *pnSize;
  if (QueryText(hHive, m_sAgentKey, m_sPath, lpszOut, pnSize)) return TRUE;
  *pnSize = room;
  return QueryText(hHive, m_sOldAgentKey, m_sPath, lpszOut, pnSize);
}

BOOL CMorrRegistry::GetTidewellProductInfo(tagProductStruct* pOut, HKEY hHive) {
  if (pOut == NULL) return FALSE;
  bool opened = false;
  if (QueryDescriptor(hHive, m_sProductsKey, m_sProductTidewell, pOut, &opened)) return TRUE;
  if (QueryDescriptor(hHive, m_sOldProductsKey, m_sProductTidewell, pOut, &opened)) return TRUE;
  // The second call has overwritten opened, so it speaks of the former products key alone. If that
  // key is absent, a third query under another name there would be pointless.
  if (!opened) return FALSE;
  return QueryDescriptor(hHive, m_sOldProductsKey, "Skyloom125Backup", pOut, &opened);
}

BOOL CMorrRegistry::GetProductInfo(const char* lpszName, tagProductStruct* pOut, HKEY hHive) {
  if (lpszName == NULL || pOut == NULL) return FALSE;
  bool opened = false;
  if (QueryDescriptor(hHive, m_sProductsKey, lpszName, pOut, &opened)) return TRUE;
  return QueryDescriptor(hHive, m_sOldProductsKey, lpszName, pOut, &opened);
}

// Asks only the current products key: a product recorded only under the former one does not count,
// though GetProductInfo would find it.
BOOL CMorrRegistry::IsProductInstalled(const char* lpszName, HKEY hHive) {
  if (lpszName == NULL) return FALSE;
  tagProductStruct record;
  bool opened = false;
  return QueryDescriptor(hHive, m_sProductsKey, lpszName, &record, &opened);
}

BOOL CMorrRegistry::IsTidewellComponentInstalled(const char* lpszValue, HKEY hHive) {
  platform::UniqueKey key;
  if (RegOpenKeyExA(Hive(hHive), m_sTidewellBaseKey + m_sComponentsSubKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return FALSE;
  // Starts at 0 because the query may store fewer than four bytes. Only the number 1 counts as
  // installed; 0, 2 or data of more than four bytes gives FALSE.
  DWORD value = 0;
  DWORD size = sizeof value;
  return RegQueryValueExA(key.get(), lpszValue, NULL, NULL, (LPBYTE)&value, &size) == ERROR_SUCCESS && value == 1;
}

BOOL CMorrRegistry::IsTidewellServerInstalled(HKEY hHive) { return IsTidewellComponentInstalled(m_sServer, hHive); }
BOOL CMorrRegistry::IsTidewellManagerInstalled(HKEY hHive) { return IsTidewellComponentInstalled(m_sManager, hHive); }
BOOL CMorrRegistry::IsTidewellAdminInstalled(HKEY hHive) { return IsTidewellComponentInstalled(m_sAdmin, hHive); }

// Answers for this computer: it searches the local Windows folder for .ALT files and returns TRUE
// at the first one not named TIDEWELL.ALT.
BOOL CMorrRegistry::GermscanExists(HKEY) {
  char windows[MAX_PATH] = "";
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  if (length == 0 || length >= sizeof windows) return FALSE;
  CString pattern(windows);
  AppendBackSlash(pattern);
  pattern += "*.ALT";
  WIN32_FIND_DATAA data;
  platform::UniqueFind find(FindFirstFileA(pattern, &data));
  if (!find) return FALSE;
  do {
    // The pattern also matches through a file's 8.3 alias ("notes.altx" is
    // NOTES~1.ALT): only a long name whose extension is .ALT counts.
    const char* dot = strrchr(data.cFileName, '.');
    // In a do-while loop continue goes on to the condition, so FindNextFileA still moves to the
    // next file.
    if (dot == NULL || lstrcmpiA(dot, ".ALT") != 0) continue;
    // The comparison ignores case. With only "Tidewell.alt" in the folder the loop runs out and
    // the answer is FALSE; a "notes.alt" beside it makes it TRUE.
    if (lstrcmpiA(data.cFileName, "TIDEWELL.ALT") != 0) return TRUE;
  } while (FindNextFileA(find.get(), &data));
  return FALSE;
}
