/*
 * Reads the setup's profile into owned objects and writes parts of it back, each record being a
 * key whose value holds fields split by '|'. ReadGroups has to run before ReadSourceFiles, because
 * the group names are the sections that list the files. ReadDestinations likewise comes before
 * ResolveDestinations, which turns parent ids and folder names into absolute paths.
 * WriteInstalledFile and ReadInstalledFiles handle a separate record of what was installed and
 * leave the loaded objects alone.
 */
#include "install_profile.h"

#include <stdlib.h>

#include "profile.h"
#include "support.h"
#include "xexception.h"

namespace {

const char kDestinations[] = "destinations";
const char kGroups[] = "groups";
const char kTargets[] = "targets";
const char kDiskettes[] = "diskettes";

// Diskette numbers index an array: a number beyond any real set of media is
// a damaged record, not a reason to allocate gigabytes.
const int kMaxDiskette = 999;
// Same-named installed files in different folders: name, name:1, name:2 ...
const int kMaxInstalledAlias = 10000;

CString Field(LPCTSTR text, int index) {
  CString f;
  // A record with too few fields is accepted; the absent ones read as empty.
  if (!AfxExtractSubString(f, text, index, '|')) f.Empty();
  return f;
}

short FieldShort(LPCTSTR text, int index, short defaultValue) {
  // The value passes through a WORD and back, so negative numbers survive: -1 becomes 0xFFFF and
  // then -1 again.
  WORD w = static_cast<WORD>(defaultValue);
  GetFieldWord(w, text, index, '|');
  return static_cast<short>(w);
}

LONG FieldLong(LPCTSTR text, int index) {
  LONG v = 0;
  GetFieldLong(v, text, index, '|');
  return v;
}

BOOL FieldFlag(LPCTSTR text, int index) {
  BOOL v = 0;
  GetFieldBool(v, text, index, '|');
  return v;
}

// Every key of a section with its whole value; FALSE when there is none.
template <class F>
BOOL ForEachKey(LPCTSTR profile, LPCTSTR section, F f) {
  CProfileSection s(profile, section);
  CProfileValue v;
  if (!s.First(v)) return FALSE;
  do {
    v.m_text.Empty();
    v.Read();
    f(v.m_key, v.m_text);
  } while (s.Next(v));
  return TRUE;
}

// Deletes the objects a map owns and empties it.
template <class KEY, class ARG_KEY, class VALUE>
void DeleteValues(CMap<KEY, ARG_KEY, VALUE*, VALUE*>& map) {
  POSITION pos = map.GetStartPosition();
  while (pos) {
    KEY key;
    VALUE* value;
    // Moves pos on before the object is deleted. The map still holds the dead pointers until
    // RemoveAll below.
    map.GetNextAssoc(pos, key, value);
    delete value;
  }
  map.RemoveAll();
}

}  // namespace

CInstallProfile::CInstallProfile() { AddBuiltInDestinations(); }

CInstallProfile::~CInstallProfile() { RemoveAll(); }

// Built-in destinations go too and are not put back here; only the constructor adds them.
void CInstallProfile::RemoveAll() {
  DeleteValues(m_destinations);
  DeleteValues(m_groups);
  DeleteValues(m_programItems);
  POSITION pos = m_sourceFiles.GetHeadPosition();
  while (pos) delete m_sourceFiles.GetNext(pos);
  m_sourceFiles.RemoveAll();
  m_diskettes.RemoveAll();
}

// Takes ownership of d. An entry with the same id is deleted, so pointers obtained earlier for
// that id become invalid; this also lets a profile record replace a built-in folder.
void CInstallProfile::SetDestination(CDestination* d) {
  CDestination* old = NULL;
  if (m_destinations.Lookup(d->m_id, old)) delete old;
  d->m_pMap = &m_destinations;
  m_destinations.SetAt(d->m_id, d);
}

void CInstallProfile::AddBuiltInDestinations() {
  const struct {
    int id;
    CPathName::Folder folder;
  } builtIns[] = {{kDestinationWindows, CPathName::kWindowsFolder},
                  {kDestinationSystem, CPathName::kSystemFolder},
                  {kDestinationTemp, CPathName::kTempFolder}};
  for (const auto& b : builtIns) {
    CDestination* d = new CDestination;
    d->m_id = static_cast<short>(b.id);
    d->m_path = CPathName(b.folder);
    SetDestination(d);
  }
}

void CInstallProfile::ReadDestinations(LPCTSTR profile) {
  BOOL any = ForEachKey(profile, kDestinations, [&](const CString& key, const CString& value) {
    CDestination* d = new CDestination;
    d->m_id = static_cast<short>(atoi(key));
    d->m_name = Field(value, 0);
    // A parent id of -1, also used when the field is absent, means that there is no parent.
    d->m_parentId = FieldShort(value, 1, -1);
    d->m_path = Field(value, 2);
    SetDestination(d);
  });
  // Destinations are the one section that must exist; the other readers accept an empty or absent
  // one.
  if (!any) throw new CInstallProfileException(0);
}

void CInstallProfile::ReadGroups(LPCTSTR profile) {
  ForEachKey(profile, kGroups, [&](const CString& key, const CString& value) {
    CFileGroup* g = NULL;
    // An existing group is updated in place, not replaced, because source files point to it
    // through m_pGroup.
    if (!m_groups.Lookup(key, g)) {
      g = new CFileGroup;
      m_groups.SetAt(key, g);
    }
    g->m_name = key;
    g->m_text1 = Field(value, 0);
    g->m_text2 = Field(value, 1);
    g->m_selected = 0;
    g->m_flag1 = FieldFlag(value, 2);
    g->m_flag2 = FieldFlag(value, 3);
    g->m_flag3 = FieldFlag(value, 4);
  });
}

void CInstallProfile::ReadTargets(LPCTSTR profile) {
  ForEachKey(profile, kTargets, [&](const CString& keyIn, const CString& value) {
    CString key = keyIn;
    // Lower-cased here and in LookupProgramItem, so the match ignores case; both sides have to
    // stay the same.
    key.MakeLower();
    CProgramItem* p = NULL;
    if (!m_programItems.Lookup(key, p)) {
      p = new CProgramItem;
      m_programItems.SetAt(key, p);
    }
    p->m_key = key;
    p->m_iconIndex = FieldShort(value, 0, 0);
    p->m_hotKey = FieldShort(value, 1, 0);
    p->m_minimized = FieldFlag(value, 2);
    p->m_itemName = Field(value, 3);
    p->m_arguments = Field(value, 4);
    p->m_iconFile = Field(value, 5);
    p->m_path = Field(value, 6);
  });
}

void CInstallProfile::ReadDiskettes(LPCTSTR profile) {
  ForEachKey(profile, kDiskettes, [&](const CString& key, const CString& value) {
    int n = atoi(key);
    // Leaves only this record out; the loop goes on with the next key.
    if (n < 0 || n > kMaxDiskette) return;
    CDiskette d;
    d.m_label = Field(value, 0);
    d.m_path = Field(value, 1);
    // The number is the array index, so gaps are filled with default entries: a lone diskette 3
    // gives an array of four.
    m_diskettes.SetAtGrow(n, d);
  });
}

// Keeps the list sorted by disk, with unmarked files before marked ones on the same disk, and
// equals in the order read. With disks 1, 1 marked and 2 in the list, a new unmarked file of disk
// 1 lands between the first two. Takes ownership of the file.
void CInstallProfile::InsertSourceFile(CSourceFile* file) {
  POSITION pos = m_sourceFiles.GetHeadPosition();
  while (pos) {
    POSITION at = pos;
    CSourceFile* other = m_sourceFiles.GetNext(pos);
    if (other->m_disk > file->m_disk || (other->m_disk == file->m_disk && other->m_marked && !file->m_marked)) {
      m_sourceFiles.InsertBefore(at, file);
      return;
    }
  }
  m_sourceFiles.AddTail(file);
}

// Adds to the list without clearing it, so a second call would enter the files twice.
void CInstallProfile::ReadSourceFiles(LPCTSTR profile) {
  POSITION pos = m_groups.GetStartPosition();
  while (pos) {
    CString name;
    CFileGroup* g;
    m_groups.GetNextAssoc(pos, name, g);
    ForEachKey(profile, name, [&](const CString& key, const CString& value) {
      CSourceFile* f = new CSourceFile;
      f->m_pGroup = g;
      f->m_name = key;
      f->m_size = FieldLong(value, 0);
      f->m_kind = FieldShort(value, 1, 0);
      f->m_count = FieldShort(value, 2, 0);
      short disk = FieldShort(value, 3, 0);
      // The sign of the disk field carries the mark: -3 is disk 3, marked. Disk 0 can therefore
      // not be marked.
      f->m_marked = disk < 0;
      f->m_disk = static_cast<short>(disk < 0 ? -disk : disk);
      f->m_destinationId = FieldShort(value, 4, 0);
      f->m_text = Field(value, 5);
      InsertSourceFile(f);
    });
  }
}

void CInstallProfile::ResolveDestinations() {
  // The map gives no useful order, so a child may be visited before its parent and has to wait for
  // another pass. If B lies under A and A under an absolute folder, visiting B first resolves A in
  // pass one and B in pass two. Each useful pass settles at least one entry, so as many passes as
  // entries suffice for any chain.
  int passes = m_destinations.GetCount();
  for (int pass = 0; pass < passes; ++pass) {
    BOOL allResolved = TRUE;
    POSITION pos = m_destinations.GetStartPosition();
    while (pos) {
      int id;
      CDestination* d;
      m_destinations.GetNextAssoc(pos, id, d);
      // Only an absolute path counts: an empty or relative one would put the
      // files wherever the setup's current folder happens to be.
      if (d->m_path.IsAbsolute()) continue;
      CDestination* parent = NULL;
      // The parent must already be absolute, otherwise the child waits. An entry naming itself as
      // parent is ruled out at once.
      if (d->m_parentId != -1 && m_destinations.Lookup(d->m_parentId, parent) && parent != d &&
          parent->m_path.IsAbsolute()) {
        CPathName path(parent->m_path);
        AddTrailingBackslash(path.m_path);  // the parent is a folder
        path.AppendFolder(d->m_name);
        if (path.IsAbsolute()) {
          d->m_path = path;
          continue;
        }
      }
      allResolved = FALSE;
    }
    if (allResolved) return;
  }
  // Reached when an entry has no usable parent, or when parents form a circle, which no number of
  // passes can settle.
  throw new CInstallProfileException(1);
}

// The returned object still belongs to the map.
CDestination* CInstallProfile::LookupDestination(int id) const {
  CDestination* d = NULL;
  return m_destinations.Lookup(id, d) ? d : NULL;
}

BOOL CInstallProfile::LookupDestinationPath(int id, CString& path) const {
  CDestination* d = LookupDestination(id);
  if (d == NULL) return FALSE;
  path = d->m_path.GetText();
  return TRUE;
}

CProgramItem* CInstallProfile::LookupProgramItem(LPCTSTR fileName) const {
  CString key = fileName;
  key.MakeLower();
  CProgramItem* p = NULL;
  return m_programItems.Lookup(key, p) ? p : NULL;
}

// Records are formatted without a length bound: a long path is never cut.
BOOL CInstallProfile::WriteDestinations(LPCTSTR file) const {
  BOOL ok = TRUE;
  POSITION pos = m_destinations.GetStartPosition();
  while (pos) {
    int id;
    CDestination* d;
    m_destinations.GetNextAssoc(pos, id, d);
    // Entries with a negative id are not written.
    if (d->m_id < 0) continue;
    CString key, value;
    key.Format("%d", d->m_id);
    // The path goes out as it stands, so once resolved it is absolute, and a later read needs no
    // parent to find it.
    value.Format("%s|%d|%s", (LPCTSTR)d->m_name, d->m_parentId, (LPCTSTR)d->m_path.GetText());
    // The write comes before "&& ok", so one failure is remembered without keeping the remaining
    // records from being written.
    ok = WritePrivateProfileStringA(kDestinations, key, value, file) && ok;
  }
  return ok;
}

BOOL CInstallProfile::WriteGroups(LPCTSTR file) const {
  BOOL ok = TRUE;
  POSITION pos = m_groups.GetStartPosition();
  while (pos) {
    CString name;
    CFileGroup* g;
    m_groups.GetNextAssoc(pos, name, g);
    CString value;
    value.Format("%s|%s|%d|%d|%d", (LPCTSTR)g->m_text1, (LPCTSTR)g->m_text2, g->m_flag1, g->m_flag2, g->m_flag3);
    ok = WritePrivateProfileStringA(kGroups, g->m_name, value, file) && ok;
  }
  return ok;
}

BOOL CInstallProfile::WriteTargets(LPCTSTR file) const {
  BOOL ok = TRUE;
  POSITION pos = m_programItems.GetStartPosition();
  while (pos) {
    CString key;
    CProgramItem* p;
    m_programItems.GetNextAssoc(pos, key, p);
    // An item without a path is skipped, and that does not count as a failure.
    if (p->m_path.IsEmpty()) continue;
    CString value;
    value.Format("%d|%d|%d|%s|%s|%s|%s", p->m_iconIndex, p->m_hotKey, p->m_minimized, (LPCTSTR)p->m_itemName,
                 (LPCTSTR)p->m_arguments, (LPCTSTR)p->m_iconFile, (LPCTSTR)p->m_path.GetText());
    ok = WritePrivateProfileStringA(kTargets, p->m_key, value, file) && ok;
  }
  return ok;
}

BOOL CInstallProfile::WriteInstalledFile(LPCTSTR file, LPCTSTR group, LPCTSTR fileName, int destinationId,
                                         BOOL installed, BOOL replaced, BOOL shared) {
  const char kMissing[] = "\x01";  // no record value starts so
  CString value;
  value.Format("%d|%d|%d|%d", destinationId, installed ? 1 : 0, replaced ? 1 : 0, shared ? 1 : 0);
  // Tries the plain name and then the numbered ones until a key is free or already belongs to this
  // destination. If "a.dll" is recorded for destination 5, destination 7 gets "a.dll:1", and a
  // later call for 7 finds that key again and overwrites it instead of adding another.
  for (int n = 0; n <= kMaxInstalledAlias; ++n) {
    CString key;
    if (n == 0)
      key = fileName;
    else
      key.Format("%s:%d", fileName, n);
    CString existing = ReadProfileText(file, group, key, kMissing);
    // The id is narrowed to a short because FieldShort returns the stored one that way.
    if (existing == kMissing || FieldShort(existing, 0, 0) == static_cast<short>(destinationId))
      return WritePrivateProfileStringA(group, key, value, file);
  }
  // Every alias up to the limit belongs to another destination, so nothing is written.
  return FALSE;
}

void CInstallProfile::ReadInstalledFiles(LPCTSTR file, LPCTSTR group,
                                         CArray<CInstalledFile, const CInstalledFile&>& out) {
  ForEachKey(file, group, [&](const CString& key, const CString& value) {
    CInstalledFile f;
    // Cuts off the alias number added by WriteInstalledFile: "a.dll:1" becomes "a.dll" again, so
    // the same name can appear several times in out, told apart by destination id.
    int colon = key.Find(':');
    f.m_name = colon >= 0 ? key.Left(colon) : key;
    f.m_destinationId = FieldShort(value, 0, 0);
    f.m_installed = FieldFlag(value, 1);
    f.m_replaced = FieldFlag(value, 2);
    f.m_shared = FieldFlag(value, 3);
    // Appends to out, so entries already there are kept.
    out.Add(f);
  });
}
