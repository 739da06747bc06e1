// The install profile: diskettes, destination folders, file groups with their
// source files, and program items, read from and written to its INI file.
#ifndef OPTWIZ_CORE_INSTALL_PROFILE_H
#define OPTWIZ_CORE_INSTALL_PROFILE_H

#include <afx.h>
#include <afxtempl.h>

#include "pathname.h"

class CDestination;
typedef CMap<int, int, CDestination*, CDestination*> CDestinationMap;

class CDestination {
 public:
  CDestination() : m_id(0), m_parentId(-1), m_pMap(NULL) {}
  short m_id;
  CString m_name;
  int m_parentId;  // -1: none
  CPathName m_path;
  CDestinationMap* m_pMap;
};

class CFileGroup {
 public:
  CFileGroup() : m_selected(0), m_flag1(0), m_flag2(0), m_flag3(0) {}
  CString m_name;
  CString m_text1;
  CString m_text2;
  int m_selected;
  BOOL m_flag1;
  BOOL m_flag2;
  BOOL m_flag3;
};

class CProgramItem {
 public:
  CProgramItem() : m_iconIndex(0), m_hotKey(0), m_minimized(0) {}
  CString m_key;
  int m_iconIndex;
  CString m_itemName;
  CString m_arguments;
  int m_hotKey;
  int m_minimized;
  CString m_iconFile;
  CPathName m_path;
};

// One source-file record of a group (the copy engine works from these).
class CSourceFile {
 public:
  CSourceFile() : m_pGroup(NULL), m_size(0), m_kind(0), m_count(0), m_disk(0), m_marked(FALSE), m_destinationId(0) {}
  CFileGroup* m_pGroup;
  CString m_name;
  LONG m_size;
  short m_kind;  // 0 a plain file, 1 a MultiFile archive
  short m_count;
  short m_disk;  // the diskette number (a negative record value marks the file)
  BOOL m_marked;
  short m_destinationId;  // -1: only counted
  CString m_text;
};

struct CDiskette {
  CString m_label;
  CString m_path;
};

// An installed-file record as the uninstallation reads it back.
struct CInstalledFile {
  CString m_name;  // the key up to its first ':'
  short m_destinationId;
  BOOL m_installed;
  BOOL m_replaced;
  BOOL m_shared;
  // The file at the path is this setup's: put in place, or replaced (the
  // replacement then waits for the restart, as installed is 0). Installed and
  // replaced both 0: the file found there was kept.
  BOOL IsSetupsFile() const { return m_installed || m_replaced; }
};

class CInstallProfile {
 public:
  enum { kDestinationWindows = -2, kDestinationSystem = -3, kDestinationTemp = -4 };

  CInstallProfile();
  ~CInstallProfile();

  void ReadDestinations(LPCTSTR profile);  // CInstallProfileException 0 when missing or empty
  void ReadGroups(LPCTSTR profile);
  void ReadTargets(LPCTSTR profile);
  void ReadDiskettes(LPCTSTR profile);
  void ReadSourceFiles(LPCTSTR profile);
  void ResolveDestinations();  // CInstallProfileException 1 when some destination gets no path

  BOOL LookupDestinationPath(int id, CString& path) const;
  CDestination* LookupDestination(int id) const;
  CProgramItem* LookupProgramItem(LPCTSTR fileName) const;

  BOOL WriteDestinations(LPCTSTR file) const;
  BOOL WriteGroups(LPCTSTR file) const;
  BOOL WriteTargets(LPCTSTR file) const;
  static BOOL WriteInstalledFile(LPCTSTR file, LPCTSTR group, LPCTSTR fileName, int destinationId, BOOL installed,
                                 BOOL replaced, BOOL shared);
  static void ReadInstalledFiles(LPCTSTR file, LPCTSTR group, CArray<CInstalledFile, const CInstalledFile&>& out);

  void InsertSourceFile(CSourceFile* file);
  void RemoveAll();

  CDestinationMap m_destinations;
  CMap<CString, LPCTSTR, CFileGroup*, CFileGroup*> m_groups;
  CMap<CString, LPCTSTR, CProgramItem*, CProgramItem*> m_programItems;
  CList<CSourceFile*, CSourceFile*> m_sourceFiles;
  CArray<CDiskette, const CDiskette&> m_diskettes;

 private:
  void AddBuiltInDestinations();
  void SetDestination(CDestination* d);
  CInstallProfile(const CInstallProfile&);
  void operator=(const CInstallProfile&);
};

#endif
