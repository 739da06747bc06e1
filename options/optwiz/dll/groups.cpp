#include "groups.h"

#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>
#include <stdarg.h>
#include <string.h>

#include "instkit/computer.h"
#include "support.h"
#include "wizard_common.h"

BOOL IsNewShell() {
  OSVERSIONINFOA v;
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v)) return FALSE;
  return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 3;
}

// --- Item names -------------------------------------------------------------------

BOOL IsLinkName(LPCTSTR name) {
  if (name == NULL || *name == 0) return FALSE;
  BOOL onlyDots = TRUE;
  for (LPCTSTR p = name; *p; p = CharNextA(p)) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || strchr("\\/:*?\"<>|", c) != NULL) return FALSE;
    if (c != '.') onlyDots = FALSE;
  }
  // "." and ".." name folders; a trailing dot or blank is dropped by the file system.
  char last = name[lstrlenA(name) - 1];
  return !onlyDots && last != '.' && last != ' ';
}

BOOL IsProgmanText(LPCTSTR text) {
  for (LPCTSTR p = text ? text : ""; *p; p = CharNextA(p)) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || strchr("[]()\",", c) != NULL) return FALSE;
  }
  return TRUE;
}

// --- CShellFolder --------------------------------------------------------------

static BOOL SpecialFolder(int csidl, char* out) {
  out[0] = 0;
  LPITEMIDLIST list = NULL;
  if (FAILED(SHGetSpecialFolderLocation(NULL, csidl, &list)) || list == NULL) return FALSE;
  BOOL ok = SHGetPathFromIDListA(list, out);
  IMalloc* malloc = NULL;
  if (SUCCEEDED(SHGetMalloc(&malloc)) && malloc != NULL) {
    malloc->Free(list);
    malloc->Release();
  }
  return ok;
}

BOOL CShellFolder::Init() {
  if (!IsNewShell()) return FALSE;
  SpecialFolder(CSIDL_COMMON_PROGRAMS, m_programs);
  SpecialFolder(CSIDL_COMMON_STARTUP, m_startup);
  return m_programs[0] != 0 && m_startup[0] != 0;
}

BOOL CShellFolder::CreateGroup(LPCTSTR name) {
  if (name == NULL || *name == 0 || !Init()) return FALSE;
  m_group = CString(m_programs) + "\\" + name;
  CreateDirectoryA(m_group, NULL);
  return TRUE;
}

BOOL CShellFolder::DeleteGroup(LPCTSTR name, BOOL withContents) {
  if (name == NULL || *name == 0 || !Init()) return FALSE;
  m_group = CString(m_programs) + "\\" + name;
  if (withContents) return CComputer::DeleteTree(m_group);
  return RemoveDirectoryA(m_group);  // only an empty folder goes
}

BOOL CShellFolder::GetProgramsFolder(LPTSTR buffer) {
  if (!Init()) return FALSE;
  lstrcpyA(buffer, m_programs);
  return TRUE;
}

BOOL CShellFolder::CreateLink(LPCTSTR itemName, LPCTSTR path, LPCTSTR arguments, LPCTSTR workingFolder,
                              LPCTSTR iconFile, int iconIndex) {
  // The name comes from the profile: it must stay one file inside the group folder.
  if (m_group.IsEmpty() || !IsLinkName(itemName)) return FALSE;
  CString file = m_group + "\\" + itemName + ".LNK";
  WCHAR wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH) == 0) return FALSE;  // too long for a link
  IShellLinkA* link = NULL;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))) ||
      link == NULL)
    return 1;
  link->SetPath(path);
  link->SetArguments(arguments ? arguments : "");
  link->SetDescription(itemName);
  link->SetWorkingDirectory(workingFolder ? workingFolder : "");
  if (iconFile != NULL && *iconFile != 0)
    link->SetIconLocation(iconFile, iconIndex);
  else if (iconIndex != 0)
    link->SetIconLocation(path, iconIndex);
  IPersistFile* persist = NULL;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) && persist != NULL) {
    persist->Save(wide, TRUE);
    persist->Release();
  }
  link->Release();
  return 1;
}

BOOL CShellFolder::DeleteItem(LPCTSTR groupName, LPCTSTR itemName) {
  if (IsNewShell()) {
    if (groupName == NULL || *groupName == 0 || !IsLinkName(itemName) || !Init()) return FALSE;
    CString file = CString(m_programs) + "\\" + groupName + "\\" + itemName + ".LNK";
    return DeleteFileA(file);
  }
  if (!IsProgmanText(itemName)) return FALSE;
  CProgmanDde dde;
  dde.Connect(TRUE);
  dde.CreateGroup(groupName, 1);
  BOOL ok = dde.DeleteItem(itemName);
  PumpMessages();
  dde.Disconnect();
  return ok;
}

// --- CProgmanDde -----------------------------------------------------------------

static HDDEDATA CALLBACK DdeAnswer(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
  return reinterpret_cast<HDDEDATA>(1);
}

CProgmanDde::~CProgmanDde() {
  if (m_connected) Disconnect();
  if (m_initialised) DdeUninitialize(m_instance);
}

BOOL CProgmanDde::Connect(BOOL mayStart) {
  if (m_connected) return TRUE;
  if (!m_initialised) {
    if (DdeInitializeA(&m_instance, DdeAnswer, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return FALSE;
    m_initialised = TRUE;
  }
  HSZ service = DdeCreateStringHandleA(m_instance, "PROGMAN", CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(m_instance, "PROGMAN", CP_WINANSI);
  m_conversation = DdeConnect(m_instance, service, topic, NULL);
  DdeFreeStringHandle(m_instance, service);
  DdeFreeStringHandle(m_instance, topic);
  m_connected = m_conversation != NULL;
  if (m_connected) return TRUE;
  if (!mayStart) return FALSE;
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  char command[] = "progman.exe";
  if (CreateProcessA(NULL, command, NULL, NULL, TRUE, DETACHED_PROCESS, NULL, NULL, &si, &pi)) {
    WaitForInputIdle(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  return Connect(FALSE);
}

BOOL CProgmanDde::Disconnect() {
  if (!m_connected) return TRUE;
  if (DdeDisconnect(m_conversation)) {
    m_connected = FALSE;
    m_conversation = NULL;
  }
  return !m_connected;
}

BOOL CProgmanDde::Execute(LPCTSTR format, ...) {
  if (!m_connected) return FALSE;
  char command[512];
  va_list args;
  va_start(args, format);
  vsnprintf(command, sizeof command, format, args);
  va_end(args);
  HSZ item = DdeCreateStringHandleA(m_instance, "", CP_WINANSI);
  HDDEDATA result = DdeClientTransaction(reinterpret_cast<LPBYTE>(command), lstrlenA(command) + 1, m_conversation,
                                         item, CF_TEXT, XTYP_EXECUTE, 1000, NULL);
  DdeFreeStringHandle(m_instance, item);
  return result != NULL;
}

BOOL CProgmanDde::ShowGroup(LPCTSTR name, int showCommand, int common) {
  return Execute("[ShowGroup (\"%s\",%d,%d)]", name, showCommand, common);
}

BOOL CProgmanDde::CreateGroup(LPCTSTR name, int common, LPCTSTR groupFile) {
  Connect(TRUE);
  if (groupFile != NULL && *groupFile != 0) return Execute("[CreateGroup (\"%s\", \"%s\")]", name, groupFile);
  return Execute("[CreateGroup (\"%s\",%d)]", name, common);
}

BOOL CProgmanDde::DeleteGroup(LPCTSTR name, int common) {
  Connect(TRUE);
  return Execute("[DeleteGroup(\"%s\",%d)]", name, common);
}

BOOL CProgmanDde::ReplaceItem(LPCTSTR name) { return Execute("[ReplaceItem (%s)]", name); }

BOOL CProgmanDde::DeleteItem(LPCTSTR name) { return Execute("[DeleteItem (%s)]", name); }

BOOL CProgmanDde::AddItem(LPCTSTR commandLine, LPCTSTR name, LPCTSTR iconPath, int iconIndex, int x, int y,
                          LPCTSTR defaultFolder, int hotKey, int minimized) {
  Connect(TRUE);
  char hot[16] = "";
  if (hotKey != -1) wsprintfA(hot, "%d", hotKey);
  LPCTSTR icon = iconPath != NULL && *iconPath != 0 ? iconPath : commandLine;
  return Execute("[AddItem (%s,\"%s\",%s,%d,%d,%d,%s,%s,%d)]", commandLine, name, icon, iconIndex, x, y,
                 defaultFolder ? defaultFolder : "", hot, minimized ? 1 : 0);
}

// --- Creating and removing the items -------------------------------------------------

CString ProgmanCommandLine(LPCTSTR path, LPCTSTR arguments) {
  CString line = path;
  if (line.FindOneOf(" \t") >= 0) line = "\"" + line + "\"";
  return line + " " + (arguments ? arguments : "");
}

// The profile's texts of an item go into Program Manager's commands unquoted
// or in quotes: none may end a field or a command.
static BOOL IsProgmanItem(const CProgramItem& item) {
  return IsLinkName(item.m_itemName) && IsProgmanText(item.m_itemName) && IsProgmanText(item.m_arguments) &&
         IsProgmanText(item.m_iconFile);
}

static void RaiseHostWindow() {
  CWnd* main = HostMainWindow();
  if (main == NULL || main->GetSafeHwnd() == NULL) return;
  ::BringWindowToTop(main->GetSafeHwnd());
  main->UpdateWindow();
}

void CreateProgramItems(CProgramItemMap& items, LPCTSTR groupName, BOOL openGroup, LPCTSTR iconFolder) {
  if (IsNewShell()) {
    CShellFolder folder;
    folder.CreateGroup(groupName);
    HRESULT com = CoInitialize(NULL);
    for (POSITION p = items.GetStartPosition(); p != NULL;) {
      CString key;
      CProgramItem* item = NULL;
      items.GetNextAssoc(p, key, item);
      if (item == NULL || item->m_path.IsEmpty()) continue;
      CString path = item->m_path.GetText();
      int slash = path.ReverseFind('\\');
      CString working = slash >= 0 ? path.Left(slash) : CString();
      folder.CreateLink(item->m_itemName, path, item->m_arguments, working, item->m_iconFile, item->m_iconIndex);
    }
    if (openGroup) {
      CString target = CString(folder.m_programs) + "\\" + groupName;
      CWnd* main = HostMainWindow();
      ShellExecuteA(main ? main->GetSafeHwnd() : NULL, "open", target, NULL, NULL, SW_MINIMIZE);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return;
  }
  CProgmanDde dde;
  dde.Connect(TRUE);
  if (dde.CreateGroup(groupName, 1)) {
    for (POSITION p = items.GetStartPosition(); p != NULL;) {
      CString key;
      CProgramItem* item = NULL;
      items.GetNextAssoc(p, key, item);
      if (item == NULL || item->m_path.IsEmpty() || !IsProgmanItem(*item)) continue;
      CString line = ProgmanCommandLine(item->m_path, item->m_arguments);
      CString icon;
      if (!item->m_iconFile.IsEmpty()) {
        icon = iconFolder ? iconFolder : "";
        AddTrailingBackslash(icon);
        icon += item->m_iconFile;
      }
      if (openGroup && !CComputer::IsWindows95(NULL)) dde.ShowGroup(groupName, 3, 1);
      dde.ReplaceItem(item->m_itemName);
      dde.AddItem(line, item->m_itemName, icon, item->m_iconIndex, -1, -1, NULL, item->m_hotKey, item->m_minimized);
      PumpMessages();
    }
  }
  dde.Disconnect();
  RaiseHostWindow();
}

static BOOL IsSelected(const CString& key, BOOL otherItems, BOOL sirenItem) {
  return key == "sirenpanel.exe" ? sirenItem : otherItems;
}

void RemoveProgramItems(CProgramItemMap& items, LPCTSTR groupName, BOOL otherItems, BOOL sirenItem,
                        BOOL deleteGroup) {
  if (IsNewShell()) {
    HRESULT com = CoInitialize(NULL);
    CShellFolder folder;
    for (POSITION p = items.GetStartPosition(); p != NULL;) {
      CString key;
      CProgramItem* item = NULL;
      items.GetNextAssoc(p, key, item);
      if (item != NULL && IsSelected(key, otherItems, sirenItem)) folder.DeleteItem(groupName, item->m_itemName);
    }
    folder.DeleteGroup(groupName, FALSE);
    if (SUCCEEDED(com)) CoUninitialize();
    return;
  }
  CProgmanDde dde;
  dde.Connect(TRUE);
  if (dde.CreateGroup(groupName, 1)) {
    for (POSITION p = items.GetStartPosition(); p != NULL;) {
      CString key;
      CProgramItem* item = NULL;
      items.GetNextAssoc(p, key, item);
      if (item == NULL || item->m_path.IsEmpty() || !IsSelected(key, otherItems, sirenItem) || !IsProgmanItem(*item))
        continue;
      dde.DeleteItem(item->m_itemName);
      PumpMessages();
    }
  }
  if (deleteGroup) dde.DeleteGroup(groupName, 1);
  PumpMessages();
  dde.Disconnect();
  RaiseHostWindow();
}
