// Program groups and shortcuts: a folder of shell links on newer shells,
// Program Manager's DDE commands on older ones.
#ifndef OPTWIZ_DLL_GROUPS_H
#define OPTWIZ_DLL_GROUPS_H

#include <afxwin.h>
#include <ddeml.h>

#include "install_profile.h"

BOOL IsNewShell();

// An item name from the profile as a link's file name: one component, no
// folder separators, wildcards or device syntax, not "." or "..".
BOOL IsLinkName(LPCTSTR name);
// A text that can go into a Program Manager command: no brackets,
// parentheses, quotes, commas or control characters.
BOOL IsProgmanText(LPCTSTR text);

class CShellFolder {
 public:
  CShellFolder() { m_programs[0] = m_startup[0] = 0; }
  BOOL Init();
  BOOL CreateGroup(LPCTSTR name);
  BOOL DeleteGroup(LPCTSTR name, BOOL withContents);
  BOOL GetProgramsFolder(LPTSTR buffer);
  BOOL CreateLink(LPCTSTR itemName, LPCTSTR path, LPCTSTR arguments, LPCTSTR workingFolder, LPCTSTR iconFile,
                  int iconIndex);
  BOOL DeleteItem(LPCTSTR groupName, LPCTSTR itemName);
  char m_programs[MAX_PATH];
  char m_startup[MAX_PATH];
  CString m_group;
};

class CProgmanDde {
 public:
  CProgmanDde() : m_connected(FALSE), m_instance(0), m_initialised(FALSE), m_conversation(NULL) {}
  ~CProgmanDde();
  BOOL Connect(BOOL mayStart);
  BOOL Disconnect();
  BOOL Execute(LPCTSTR format, ...);
  BOOL ShowGroup(LPCTSTR name, int showCommand, int common);
  BOOL CreateGroup(LPCTSTR name, int common, LPCTSTR groupFile = NULL);
  BOOL DeleteGroup(LPCTSTR name, int common);
  BOOL ReplaceItem(LPCTSTR name);
  BOOL DeleteItem(LPCTSTR name);
  BOOL AddItem(LPCTSTR commandLine, LPCTSTR name, LPCTSTR iconPath, int iconIndex, int x, int y,
               LPCTSTR defaultFolder, int hotKey, int minimized);
  BOOL m_connected;
  DWORD m_instance;
  BOOL m_initialised;
  HCONV m_conversation;
};

typedef CMap<CString, LPCTSTR, CProgramItem*, CProgramItem*> CProgramItemMap;

// The Program Manager command line of an item: the path, quoted when it holds
// a blank or a tab, a blank and the arguments.
CString ProgmanCommandLine(LPCTSTR path, LPCTSTR arguments);
void CreateProgramItems(CProgramItemMap& items, LPCTSTR groupName, BOOL openGroup, LPCTSTR iconFolder);
void RemoveProgramItems(CProgramItemMap& items, LPCTSTR groupName, BOOL otherItems, BOOL sirenItem,
                        BOOL deleteGroup);

#endif
