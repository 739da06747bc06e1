// The registry layer's product descriptors (register, unregister), the entry
// among the maker's installed products, and the Siren notification service's keys.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "instkit/morrregistry.h"
#include "morrregistry_entries.h"
#include "platform/handles.h"

using instkit::WriteRegDword;
using instkit::WriteRegText;

namespace {

// Records products, one installed-product entry and a set of service values in the registry, and
// takes them out again. Apart from the event-log source, the service setters come in pairs: the
// one without an argument asks MayWrite, gets its value from m_settings, a file, the clock or
// Windows, and passes it to the one with an argument, which writes without asking. Deletion works
// from the contents up to the key, because RegDeleteKeyA refuses a key that still has sub-keys.
const char kInstalledProducts[] = "QM-InstalledITProducts";
const char kProductCodeValue[] = "ProductCode";

// The calling convention has to match the library's export, since GetProcAddress gives an untyped
// address and the compiler cannot check the cast.
typedef BOOL(WINAPI* SirenBuildFn)(char* buffer);

// The sub-key is appended without a separator, so it is either empty, for the key itself, or
// begins with its own backslash. A NULL text is stored as an empty one.
BOOL WriteSiren(const CString& subKey, const char* value, const char* text) {
  return WriteRegText(HKEY_LOCAL_MACHINE, CMorrRegistry::m_sSirenKey + subKey, value, text);
}

// The folder has to end with a backslash: "D:\Siren\" and "SIREN.EXE" give "D:\Siren\SIREN.EXE",
// while "D:\Siren" would give "D:\SirenSIREN.EXE".
CString Below(const char* folder, const char* name) { return CString(folder) + name; }

// Cuts the last character whatever it is, so the text is expected to end with a backslash:
// "D:\Siren\" becomes "D:\Siren". An empty text stays empty.
CString WithoutLastCharacter(const char* text) {
  CString folder(text);
  if (!folder.IsEmpty()) folder = folder.Left(folder.GetLength() - 1);
  return folder;
}

}  // namespace

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::RegisterProduct(const char* lpszName, const tagProductStruct* pRecord) {
  if (lpszName == NULL || pRecord == NULL) return FALSE;
  platform::UniqueKey key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_sProductsKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                      key.put(), NULL) != ERROR_SUCCESS)
    return FALSE;
  // The structure is stored byte for byte under the product's name. A change to its layout
  // therefore changes what readers of existing records get; registering the same name again
  // replaces the record.
  return RegSetValueExA(key.get(), lpszName, 0, REG_BINARY, (const BYTE*)pRecord, sizeof *pRecord) == ERROR_SUCCESS;
}

void CMorrRegistry::UnregisterProduct(const char* lpszName) {
  if (lpszName == NULL) return;
  platform::UniqueKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_sProductsKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return;
  RegDeleteValueA(key.get(), lpszName);
  // The name itself is not used; the call only tells whether index 0 exists. A name too long for
  // the buffer gives ERROR_MORE_DATA, which also keeps the key.
  char name[256];
  DWORD size = sizeof name;
  LONG status = RegEnumValueA(key.get(), 0, name, &size, NULL, NULL, NULL, NULL);
  // Closed before the deletion below, because Windows keeps a deleted key until its last handle is
  // closed.
  key.reset();
  // Only a key left without any value goes; one with sub-keys stays as well.
  if (status == ERROR_NO_MORE_ITEMS) instkit::DeleteRegSubKey(HKEY_LOCAL_MACHINE, m_sTidewellKey, m_sProducts);
}

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::SetQMITProduct() {
  // For sub-types 0 and 1 there is no entry to make, and that counts as success.
  int subType = m_settings.ProductSubType();
  if (subType == 0 || subType == 1) return TRUE;
  CString entry = CString(kInstalledProducts) + "\\" + m_sTidewell;
  // The list comes before the entry inside it. The results of these steps are not looked at, so
  // TRUE does not prove that the entry was written.
  AddMorrowinKey(kInstalledProducts);
  AddMorrowinKey(entry);
  const char* code = m_settings.ComponentCode();
  SetMorrowinKeyValue(entry, m_sDisplayName, REG_SZ, (const BYTE*)(const char*)m_sTidewell,
                      (DWORD)m_sTidewell.GetLength() + 1);
  SetMorrowinKeyValue(entry, kProductCodeValue, REG_SZ, (const BYTE*)code, (DWORD)strlen(code) + 1);
  return TRUE;
}

// The two values are deleted one by one, so they are gone even if a sub-key keeps the entry's key
// in place. The list above the entry stays, as it can name other products.
void CMorrRegistry::DeleteQMITProductBranch() {
  if (m_sMorrowinKey.IsEmpty()) return;
  CString list = m_sMorrowinKey + "\\" + kInstalledProducts;
  CString entry = list + "\\" + m_sTidewell;
  instkit::DeleteRegValue(HKEY_LOCAL_MACHINE, entry, m_sDisplayName);
  instkit::DeleteRegValue(HKEY_LOCAL_MACHINE, entry, kProductCodeValue);
  instkit::DeleteRegSubKey(HKEY_LOCAL_MACHINE, list, m_sTidewell);
}

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::SetSirenCurrentBuild(const char* lpszText) { return WriteSiren("", m_sCurrentBuild, lpszText); }
BOOL CMorrRegistry::SetSirenCurrentBuildNumber(const char* lpszText) {
  return WriteSiren("", m_sCurrentBuildNumber, lpszText);
}
BOOL CMorrRegistry::SetSirenInstallDate(DWORD dwSeconds) {
  return WriteRegDword(HKEY_LOCAL_MACHINE, m_sSirenKey, m_sInstallDate, dwSeconds);
}
BOOL CMorrRegistry::SetSirenRegisteredOwner(const char* lpszText) {
  return WriteSiren("", m_sRegisteredOwner, lpszText);
}
BOOL CMorrRegistry::SetSirenRegisteredOrganization(const char* lpszText) {
  return WriteSiren("", m_sRegisteredOrganization, lpszText);
}
BOOL CMorrRegistry::SetSirenHomeDir(const char* lpszFolder) { return WriteSiren(m_sPathSubKey, m_sHome, lpszFolder); }
BOOL CMorrRegistry::SetSirenLogDir(const char* lpszFolder) { return WriteSiren(m_sPathSubKey, m_sLog, lpszFolder); }
BOOL CMorrRegistry::SetSirenControlDir(const char* lpszFolder) {
  return WriteSiren(m_sPathSubKey, m_sControl, lpszFolder);
}
BOOL CMorrRegistry::SetSirenEventLogDir(const char* lpszFolder) {
  return WriteSiren(m_sPathSubKey, m_sEventLog, lpszFolder);
}
BOOL CMorrRegistry::SetSirenCompany(const char* lpszText) {
  return WriteSiren(m_sUserSubKey, m_sRegisteredCompany, lpszText);
}
BOOL CMorrRegistry::SetSirenLocation(const char* lpszText) {
  return WriteSiren(m_sUserSubKey, m_sRegisteredLocation, lpszText);
}

// The caller's buffer needs at least 128 bytes, because index 127 is written after the export has
// run. A library that does not load, or lacks the export, leaves an empty text.
void CMorrRegistry::QuerySirenBuildNumber(const char* lpszFolder, char* lpszOut) {
  if (lpszOut == NULL) return;
  lpszOut[0] = '\0';
  char path[260];
  // A folder too long for the path would load another library than the one asked for.
  int length = snprintf(path, sizeof path, "%sSIRENPROBE.DLL", lpszFolder != NULL ? lpszFolder : "");
  if (length < 0 || length >= (int)sizeof path) return;
  HMODULE probe = LoadLibraryA(path);
  if (probe == NULL) return;
  SirenBuildFn get = (SirenBuildFn)(void*)GetProcAddress(probe, "SrGetBuildNumberA");
  if (get != NULL) {
    get(lpszOut);
    lpszOut[127] = '\0';
  }
  // Released only after the text is in the caller's buffer; the address in get is invalid from
  // here on.
  FreeLibrary(probe);
}

// The build text is the local date of the program file's last write, not a version read from the
// file. A missing file, or a folder of that name, writes nothing.
BOOL CMorrRegistry::SetSirenCurrentBuild() {
  if (!MayWrite()) return FALSE;
  CString exe;
  exe.Format("%sSIREN.EXE", m_settings.SirenPath());
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(exe, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return FALSE;
  FILETIME local;
  SYSTEMTIME when;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &when)) return FALSE;
  struct tm parts;
  memset(&parts, 0, sizeof parts);
  // struct tm counts years from 1900 and months from 0, so March 2004 becomes 104 and 2. Both
  // structures count weekdays from Sunday as 0.
  parts.tm_year = when.wYear - 1900;
  parts.tm_mon = when.wMonth - 1;
  parts.tm_mday = when.wDay;
  parts.tm_wday = when.wDayOfWeek;
  parts.tm_hour = when.wHour;
  parts.tm_min = when.wMinute;
  parts.tm_sec = when.wSecond;
  parts.tm_isdst = -1;
  char text[64];
  // The form of %x follows the C locale in force: 9 March 2004 is "03/09/04" in the default "C"
  // locale. A result of 0 means that the text did not fit.
  if (strftime(text, sizeof text, "%x", &parts) == 0) return FALSE;
  return SetSirenCurrentBuild(text);
}

BOOL CMorrRegistry::SetSirenCurrentBuildNumber() {
  if (!MayWrite()) return FALSE;
  // Matches the 128 bytes that QuerySirenBuildNumber requires. When no number is found, the empty
  // text is written.
  char build[128];
  QuerySirenBuildNumber(m_settings.SirenPath(), build);
  return SetSirenCurrentBuildNumber(build);
}

BOOL CMorrRegistry::SetSirenInstallDate() { return MayWrite() && SetSirenInstallDate((DWORD)time(NULL)); }
BOOL CMorrRegistry::SetSirenRegisteredOwner() {
  return MayWrite() && SetSirenRegisteredOwner(m_settings.RegisteredUser());
}
BOOL CMorrRegistry::SetSirenRegisteredOrganization() {
  return MayWrite() && SetSirenRegisteredOrganization(m_settings.RegisteredCompany());
}
BOOL CMorrRegistry::SetSirenHomeDir() {
  return MayWrite() && SetSirenHomeDir((const char*)WithoutLastCharacter(m_settings.SirenPath()));
}
BOOL CMorrRegistry::SetSirenLogDir() {
  return MayWrite() && SetSirenLogDir((const char*)Below(m_settings.SirenPath(), m_sLog));
}
BOOL CMorrRegistry::SetSirenControlDir() {
  if (!MayWrite()) return FALSE;
  char windows[261];
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  // On success the length leaves out the NUL; a length of at least the buffer's size is the room
  // needed, and nothing usable was copied.
  if (length == 0 || length >= sizeof windows) return FALSE;
  return SetSirenControlDir(windows);
}
BOOL CMorrRegistry::SetSirenEventLogDir() {
  return MayWrite() && SetSirenEventLogDir((const char*)Below(m_settings.SirenPath(), m_sEventLog));
}
BOOL CMorrRegistry::SetSirenCompany() { return MayWrite() && SetSirenCompany(m_settings.RegisteredCompany()); }
BOOL CMorrRegistry::SetSirenLocation() { return MayWrite() && SetSirenLocation(m_settings.RegisteredCompany()); }

BOOL CMorrRegistry::SetSirenEventLog() {
  return MayWrite() && SetEventLogApplication(m_sSiren, Below(m_settings.SirenPath(), "SIREN.EXE"), 7);
}

void CMorrRegistry::DeleteSirenBranch() {
  if (m_sMorrowinKey.IsEmpty()) return;  // would empty the hive's root
  // The contents go first, since the key itself can only be deleted once it has no sub-keys.
  DeleteSubKeys(HKEY_LOCAL_MACHINE, m_sMorrowinKey + "\\" + m_sSIREN);
  instkit::DeleteRegSubKey(HKEY_LOCAL_MACHINE, m_sMorrowinKey, m_sSIREN);
}
