// The registry layer's registrations with Windows: the uninstall entry, the
// shell extension and script file type, event-log sources, the SNMP extension
// agent and the shared-file counts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "instkit/computer.h"
#include "instkit/morrregistry.h"
#include "instkit/service.h"
#include "morrregistry_entries.h"
#include "platform/handles.h"

using instkit::WriteRegDword;
using instkit::WriteRegText;

// Registers the product with parts of Windows that keep their lists in the registry, and takes
// most of these registrations back. Overloads without arguments ask MayWrite, take the folder from
// m_settings and pass it to those that do the work. The SNMP functions read the whole agent list
// before they change it, so that a new number is free and a removal finds each match. Folders are
// joined to file names without a separator and so have to end with a backslash. Shared-file counts
// are kept per full path, and a count that runs out is removed.
#define SHELL_EXTENSION_CLSID "{3b8f27d4-c91a-4e5b-a7c2-5f09d36e1b48}"

const CString CMorrRegistry::m_sTidewellShellExtension("Quillmarch TidewellXT Shell Extension");
const CString CMorrRegistry::m_sTidewellShellExtensionCLSID(SHELL_EXTENSION_CLSID);
// The class paths from here on are relative to HKEY_CLASSES_ROOT. Adjacent literals are joined at
// compile time, so the class identifier is spelled once and the keys that use it cannot drift
// apart.
const CString CMorrRegistry::m_sTidewellShellExtensionCLSIDKey("CLSID\\" SHELL_EXTENSION_CLSID);
const CString CMorrRegistry::m_sTidewellShellExtensionInProcServerKey("CLSID\\" SHELL_EXTENSION_CLSID
                                                                      "\\InProcServer32");
// Each of these handler keys carries the class identifier as its own name, so it needs no data.
// The parent keys belong to Windows and are shared with other programs' handlers.
const CString CMorrRegistry::m_sDrivePropertySheetHandler("Drive\\shellex\\PropertySheetHandlers\\" SHELL_EXTENSION_CLSID);
const CString CMorrRegistry::m_sDriveMenuHandler("Drive\\shellex\\ContextMenuHandlers\\" SHELL_EXTENSION_CLSID);
const CString CMorrRegistry::m_sDirMenuHandler("Directory\\shellex\\ContextMenuHandlers\\" SHELL_EXTENSION_CLSID);
const CString CMorrRegistry::m_sAllMenuHandler("*\\shellex\\ContextMenuHandlers\\" SHELL_EXTENSION_CLSID);
const CString CMorrRegistry::m_sTidewellScriptExtension(".twx");
const CString CMorrRegistry::m_sTidewellScriptFile("TidewellScriptFile");
const CString CMorrRegistry::m_sTidewellScriptDefaultIcon("TidewellScriptFile\\DefaultIcon");
const CString CMorrRegistry::m_sTidewellScriptFileShellExtension("TidewellScriptFile\\shellex");
// Unlike the menu and property-sheet handlers, a file type has a single icon handler, so the
// identifier is this key's default value and not the name of a sub-key.
const CString CMorrRegistry::m_sTidewellScriptIconHandler("TidewellScriptFile\\shellex\\IconHandler");
// This key and the next, without the identifier, serve the removal, which deletes them after the
// identifier's keys below them; registration creates them on the way to those keys.
const CString CMorrRegistry::m_sTidewellScriptPropertySheetHandler("TidewellScriptFile\\shellex\\PropertySheetHandlers");
const CString CMorrRegistry::m_sTidewellScriptMenuHandler("TidewellScriptFile\\shellex\\ContextMenuHandlers");
const CString CMorrRegistry::m_sTidewellScriptPropertySheetHandlerCLSID(
    "TidewellScriptFile\\shellex\\PropertySheetHandlers\\" SHELL_EXTENSION_CLSID);
const CString CMorrRegistry::m_sTidewellScriptMenuHandlerCLSID(
    "TidewellScriptFile\\shellex\\ContextMenuHandlers\\" SHELL_EXTENSION_CLSID);

namespace {

// When this holds, the uninstall entry and the shell extension are not written and their functions
// still return TRUE, so a setup on such a system does not fail over them.
BOOL OlderThanNT4() { return !CComputer::IsNT4xOrLater(NULL); }

// One value of the agent list: the name is usually a number, the data the registry path of an
// agent's key. Data that is not text stays empty.
struct AgentListing {
  std::string name;
  std::string data;
};

// Every value of the ExtensionAgents key, read whole: buffers are sized from
// the key itself, so a long listing is never mistaken for the end of the list.
BOOL ReadAgentListings(HKEY key, std::vector<AgentListing>* listings) {
  DWORD count = 0, maxName = 0, maxData = 0;
  if (RegQueryInfoKeyA(key, NULL, NULL, NULL, NULL, NULL, NULL, &count, &maxName, &maxData, NULL, NULL) !=
      ERROR_SUCCESS)
    return FALSE;
  // The lengths reported leave out the name's NUL, so the extra room takes it; it also keeps both
  // buffers non-empty, as &name[0] and &data[0] require, when the key has no values.
  std::vector<char> name(maxName + 2);
  std::vector<BYTE> data(maxData + 2);
  for (DWORD index = 0;; ++index) {
    DWORD nameSize = (DWORD)name.size();
    // One byte is held back for the terminator set below. With a largest value of 10 bytes the
    // buffer has 12 and 11 are offered, so data[dataSize] is at most index 11.
    DWORD dataSize = (DWORD)data.size() - 1;
    DWORD type = 0;
    LONG status = RegEnumValueA(key, index, &name[0], &nameSize, NULL, &type, &data[0], &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) {
      // Grown since the key was asked: ask again with room for the largest.
      RegQueryInfoKeyA(key, NULL, NULL, NULL, NULL, NULL, NULL, &count, &maxName, &maxData, NULL, NULL);
      // If the key reports nothing larger than the buffers already hold, another try would end the
      // same way; giving up here keeps the loop from running forever.
      if (maxName + 2 <= name.size() && maxData + 2 <= data.size()) return FALSE;
      name.resize(maxName + 2);
      data.resize(maxData + 2);
      // Undoes the loop's increment so that the same value is read again. At index 0 the unsigned
      // value wraps round, and the increment brings it back to 0.
      --index;
      continue;
    }
    // The vector may be partly filled at this point, so a caller may use it only after TRUE.
    if (status != ERROR_SUCCESS) return FALSE;
    AgentListing listing;
    listing.name.assign(&name[0], nameSize);
    // The registry does not promise a NUL at the end of text data, and the assignment below reads
    // up to one.
    data[dataSize] = 0;
    if (type == REG_SZ || type == REG_EXPAND_SZ) listing.data = (const char*)&data[0];
    // A value that is not text is kept as well: its name still occupies a number that a new
    // listing must not take.
    listings->push_back(listing);
  }
  return TRUE;
}

// A listing's name read as a decimal number; any other name counts as 0.
unsigned long ListingNumber(const std::string& name) {
  // The check comes first because strtoul alone would read "3abc" as 3. Here "12" gives 12, while
  // "3abc", "-1" and an empty name give 0.
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return 0;
  return strtoul(name.c_str(), NULL, 10);
}

}  // namespace

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::CreateUninstallKey(const char* lpszEntry, const char* lpszDisplayName, const char* lpszCommand) {
  if (OlderThanNT4()) return TRUE;
  if (lpszEntry == NULL || *lpszEntry == '\0') return FALSE;  // would name the list itself
  CString path = m_sUninstallKey + "\\" + lpszEntry;
  // The command is written only if the display name was; a failure in between leaves the entry
  // with its name alone.
  return WriteRegText(HKEY_LOCAL_MACHINE, path, m_sDisplayName, lpszDisplayName) &&
         WriteRegText(HKEY_LOCAL_MACHINE, path, m_sUninstallString, lpszCommand);
}

// An empty entry is refused here too, since the deletion would then be aimed at the list. An entry
// that has sub-keys stays, as DeleteRegSubKey does not clear them.
void CMorrRegistry::DeleteUninstallKey(const char* lpszEntry) {
  if (OlderThanNT4() || lpszEntry == NULL || *lpszEntry == '\0') return;
  instkit::DeleteRegSubKey(HKEY_LOCAL_MACHINE, m_sUninstallKey, lpszEntry);
}

BOOL CMorrRegistry::CreateTidewellUninstallKey() {
  // "C:\Tidewell\" gives C:\Tidewell\SWEEPOUT.EXE -U. For a path with a blank, only the program is
  // put in quotes; -U stays outside them, or it would become part of the file name.
  CString command;
  command.Format("%sSWEEPOUT.EXE -U", m_settings.TidewellPath());
  // A program path with a blank is quoted, so the entry cannot start another
  // program ("C:\Program.exe" for "C:\Program Files\...").
  if (CString(m_settings.TidewellPath()).FindOneOf(" \t") >= 0)
    command.Format("\"%sSWEEPOUT.EXE\" -U", m_settings.TidewellPath());
  return CreateUninstallKey(m_sTidewellUninstallKey, m_settings.ProductName(), command);
}

void CMorrRegistry::DeleteTidewellUninstallKey() { DeleteUninstallKey(m_sTidewellUninstallKey); }

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::SetTidewellShellExtension(const char* lpszFolder) {
  if (OlderThanNT4()) return TRUE;
  // The name follows the folder directly. A NULL folder leaves the bare file name, for Windows to
  // look up in its search order.
  CString server = CString(lpszFolder != NULL ? lpszFolder : "") + "CONTEXTOR.DLL";
  // The order of the rows does not matter, as each write creates the missing keys above its own.
  // Rows with empty data exist to create the key; the .twx row ties that extension to the script
  // file type, whose keys follow it.
  const struct {
    HKEY hive;
    const CString* key;
    const char* value;  // NULL: the key's default value
    // Points into the static strings, a literal or server, so the table must not outlive this
    // call.
    const char* data;
  } rows[] = {
      {HKEY_LOCAL_MACHINE, &m_sShellExtApprovedKey, SHELL_EXTENSION_CLSID, m_sTidewellShellExtension},
      {HKEY_CLASSES_ROOT, &m_sTidewellShellExtensionCLSIDKey, NULL, m_sTidewellShellExtension},
      {HKEY_CLASSES_ROOT, &m_sTidewellShellExtensionInProcServerKey, NULL, server},
      {HKEY_CLASSES_ROOT, &m_sTidewellShellExtensionInProcServerKey, m_sThreadingModel, "Apartment"},
      {HKEY_CLASSES_ROOT, &m_sDrivePropertySheetHandler, NULL, ""},
      {HKEY_CLASSES_ROOT, &m_sDriveMenuHandler, NULL, ""},
      {HKEY_CLASSES_ROOT, &m_sDirMenuHandler, NULL, ""},
      {HKEY_CLASSES_ROOT, &m_sAllMenuHandler, NULL, ""},
      {HKEY_CLASSES_ROOT, &m_sTidewellScriptExtension, NULL, m_sTidewellScriptFile},
      {HKEY_CLASSES_ROOT, &m_sTidewellScriptFile, NULL, m_sTidewellScriptFile},
      {HKEY_CLASSES_ROOT, &m_sTidewellScriptDefaultIcon, NULL, ""},
      {HKEY_CLASSES_ROOT, &m_sTidewellScriptIconHandler, NULL, SHELL_EXTENSION_CLSID},
      {HKEY_CLASSES_ROOT, &m_sTidewellScriptPropertySheetHandlerCLSID, NULL, ""},
      {HKEY_CLASSES_ROOT, &m_sTidewellScriptMenuHandlerCLSID, NULL, ""},
  };
  // A row that cannot be written is passed over; the registration reports TRUE.
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
    WriteRegText(rows[i].hive, *rows[i].key, rows[i].value, rows[i].data);
  return TRUE;
}

// Needs no folder, because the names of all keys are fixed. Failures are passed over, so the
// removal can be repeated on a half-cleared registry.
void CMorrRegistry::DeleteTidewellShellExtension(const char*) {
  instkit::DeleteRegValue(HKEY_LOCAL_MACHINE, m_sShellExtApprovedKey, SHELL_EXTENSION_CLSID);
  // InProcServer32 goes before the class key above it, as RegDeleteKeyA refuses a key with
  // sub-keys. Only the handler keys named by the identifier are deleted, not the shared lists
  // around them.
  const CString* classKeys[] = {&m_sTidewellShellExtensionInProcServerKey, &m_sTidewellShellExtensionCLSIDKey,
                                &m_sDrivePropertySheetHandler, &m_sDriveMenuHandler, &m_sDirMenuHandler,
                                &m_sAllMenuHandler};
  for (size_t i = 0; i < sizeof classKeys / sizeof classKeys[0]; ++i) RegDeleteKeyA(HKEY_CLASSES_ROOT, *classKeys[i]);
  // The extension's key may carry other programs' entries: only its default goes.
  instkit::DeleteRegValue(HKEY_CLASSES_ROOT, m_sTidewellScriptExtension, NULL);
  // Children before their parents.
  const CString* scriptKeys[] = {&m_sTidewellScriptDefaultIcon,
                                 &m_sTidewellScriptIconHandler,
                                 &m_sTidewellScriptPropertySheetHandlerCLSID,
                                 &m_sTidewellScriptPropertySheetHandler,
                                 &m_sTidewellScriptMenuHandlerCLSID,
                                 &m_sTidewellScriptMenuHandler,
                                 &m_sTidewellScriptFileShellExtension,
                                 &m_sTidewellScriptFile};
  // If another program has put a handler below the script file type, its key remains, and the
  // deletions of the keys above it fail, so that handler keeps its whole path.
  for (size_t i = 0; i < sizeof scriptKeys / sizeof scriptKeys[0]; ++i)
    RegDeleteKeyA(HKEY_CLASSES_ROOT, *scriptKeys[i]);
}

BOOL CMorrRegistry::SetTidewellShellExtension() {
  return MayWrite() && SetTidewellShellExtension(m_settings.TidewellPath());
}

// FALSE means only that writing is not allowed; TRUE says that the removal ran, not that each key
// was there or went.
BOOL CMorrRegistry::DeleteTidewellShellExtension() {
  if (!MayWrite()) return FALSE;
  DeleteTidewellShellExtension(m_settings.TidewellPath());
  return TRUE;
}

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::SetEventLogApplication(const char* lpszSource, const char* lpszMessageFile, DWORD dwTypes) {
  if (lpszSource == NULL || *lpszSource == '\0') return FALSE;  // would name the log itself
  CString path = m_sEventLogKey + "\\" + lpszSource;
  platform::UniqueKey key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, key.put(),
                      NULL) != ERROR_SUCCESS)
    return FALSE;
  const char* file = lpszMessageFile != NULL ? lpszMessageFile : "";
  // Both values are attempted even if the first fails, and the result is TRUE only when both were
  // stored.
  BOOL file_set = RegSetValueExA(key.get(), m_sEventMessageFile, 0, REG_SZ, (const BYTE*)file,
                                 (DWORD)strlen(file) + 1) == ERROR_SUCCESS;
  BOOL types_set =
      RegSetValueExA(key.get(), m_sTypesSupported, 0, REG_DWORD, (const BYTE*)&dwTypes, sizeof dwTypes) ==
      ERROR_SUCCESS;
  return file_set && types_set;
}

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::SetSNMPRegistry(const char* lpszAgentKey) {
  if (lpszAgentKey == NULL) return FALSE;
  platform::UniqueKey key;
  // No ExtensionAgents key: the SNMP service is not installed, nothing to do.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_sSNMPExtensionAgentsKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS)
    return TRUE;
  std::vector<AgentListing> listings;
  // A list that cannot be read whole could hide the number a new listing
  // takes, and setting it would replace another agent's listing.
  if (!ReadAgentListings(key.get(), &listings)) return FALSE;
  unsigned long largest = 0;
  for (size_t i = 0; i < listings.size(); ++i) {
    // An exact comparison, case included. A path already listed is a success, so repeated setups
    // do not add it twice.
    if (listings[i].data == lpszAgentKey) return TRUE;
    unsigned long number = ListingNumber(listings[i].name);
    if (number > largest) largest = number;
  }
  char name[16];
  // With listings "1", "3" and "x" the largest number is 3 and the new name is "4"; the gap at 2
  // is not filled. An empty list starts at "1".
  snprintf(name, sizeof name, "%lu", largest + 1);
  BOOL set = RegSetValueExA(key.get(), name, 0, REG_SZ, (const BYTE*)lpszAgentKey, (DWORD)strlen(lpszAgentKey) + 1) ==
             ERROR_SUCCESS;
  // Has the change written to disk at once, without waiting for the registry's own delayed flush;
  // its outcome does not alter the result.
  RegFlushKey(key.get());
  return set;
}

BOOL CMorrRegistry::DeleteSNMPRegistry(const char* lpszAgentKey) {
  if (lpszAgentKey == NULL) return FALSE;
  platform::UniqueKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_sSNMPExtensionAgentsKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS)
    return TRUE;
  std::vector<AgentListing> listings;
  if (!ReadAgentListings(key.get(), &listings)) return FALSE;
  // The same path may be listed under several names, so all matches are gathered before any value
  // is deleted.
  std::vector<std::string> matches;
  for (size_t i = 0; i < listings.size(); ++i)
    if (listings[i].data == lpszAgentKey) matches.push_back(listings[i].name);
  // An agent that is not listed is a success, and the service is left undisturbed.
  if (matches.empty()) return TRUE;

  // The service reads its agents when it starts: stop it while the listing
  // goes and start it again afterwards.
  BOOL restart = FALSE;
  // Without the service restart stays FALSE, and the listings are deleted with no attempt to start
  // anything.
  if (CService::ServiceExists("SNMP")) {
    if (CService::IsStarted("SNMP"))
      restart = CService::StopService("SNMP", TRUE, TRUE);
    else
      restart = TRUE;
  }
  // One value that cannot be deleted does not stop the others; it only turns the result to FALSE.
  BOOL result = TRUE;
  for (size_t i = 0; i < matches.size(); ++i)
    if (RegDeleteValueA(key.get(), matches[i].c_str()) != ERROR_SUCCESS) result = FALSE;
  if (restart) CService::StartServiceA("SNMP", FALSE);
  return result;
}

// The agent's path is set before its key is listed, so the list does not point to a key without a
// library path. If the path cannot be set, nothing is listed.
BOOL CMorrRegistry::CreateTidewellSNMPKey() {
  // The former product's agent goes first; whether it was listed does not matter.
  DeleteSNMPRegistry(m_sOldTidewellBaseKey + m_sSNMPSubKey);
  if (!SetTidewellSNMPPath(CString(m_settings.TidewellPath()) + "tasnmp")) return FALSE;
  return SetSNMPRegistry(m_sTidewellBaseKey + m_sSNMPSubKey);
}

// Takes only the listing away; the agent's own key below the product's base key is not touched
// here.
BOOL CMorrRegistry::DeleteTidewellSNMPKey() { return DeleteSNMPRegistry(m_sTidewellBaseKey + m_sSNMPSubKey); }

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::IncrementSharedDLLCount(const char* lpszPath, int nKeep) {
  if (lpszPath == NULL || *lpszPath == '\0') return FALSE;
  platform::UniqueKey key;
  // The key is the system's: it is never created here.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_sSharedDLLKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return FALSE;
  DWORD count = 0;
  DWORD size = sizeof count;
  // The full path is the value's name. A file not counted yet, or one whose data is not four
  // bytes, starts at 1 even with nKeep set. A stored 2 becomes 3, or stays 2 with nKeep.
  if (RegQueryValueExA(key.get(), lpszPath, NULL, NULL, (LPBYTE)&count, &size) != ERROR_SUCCESS ||
      size != sizeof count)
    count = 1;
  else if (!nKeep)
    ++count;
  return RegSetValueExA(key.get(), lpszPath, 0, REG_DWORD, (const BYTE*)&count, sizeof count) == ERROR_SUCCESS;
}

// Returns the count that remains. A 0 means that no further user is recorded, and is also the
// answer when the file was never counted or the key does not open.
DWORD CMorrRegistry::DecrementSharedDLLCount(const char* lpszPath) {
  if (lpszPath == NULL || *lpszPath == '\0') return 0;
  platform::UniqueKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_sSharedDLLKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return 0;
  DWORD count = 0;
  DWORD size = sizeof count;
  if (RegQueryValueExA(key.get(), lpszPath, NULL, NULL, (LPBYTE)&count, &size) != ERROR_SUCCESS ||
      size != sizeof count)
    return 0;
  // A stored 1 is the last user, so the value is removed instead of being left at 0. A stored 0 is
  // caught here as well, which keeps the decrement below from wrapping round. From 3 the count
  // goes to 2 and the value stays.
  if (count <= 1) {
    RegDeleteValueA(key.get(), lpszPath);
    return 0;
  }
  --count;
  RegSetValueExA(key.get(), lpszPath, 0, REG_DWORD, (const BYTE*)&count, sizeof count);
  return count;
}
