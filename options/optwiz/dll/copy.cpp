#include "copy.h"

#include <string.h>

#include "fileversion.h"
#include "instkit/computer.h"
#include "instkit/log.h"
#include "instkit/morrregistry.h"
#include "optwiz_resource.h"
#include "registry.h"
#include "support.h"
#include "wizard_common.h"
#include "xexception.h"

// Points at the engine that is local to DoWork, from just before the copy until it is reset to
// NULL. OnBlockBoundary compares against it, so an engine used outside DoWork gets no progress
// steps.
CCopyEngine* g_runningCopy = NULL;

namespace {

CString FileNameOf(LPCTSTR path) {
  CString name;
  CPathName(path).GetNameExt(name);
  return name;
}

CString FolderWithName(CPathName::Folder kind, LPCTSTR name) {
  CPathName folder(kind);
  CString path = folder.GetText();
  AddTrailingBackslash(path);
  return path + name;
}

BOOL FileExists(LPCTSTR path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The copy that runs, for the archive reader's hooks: ended on every way out
// of the work step, an exception's too, so no later hook reaches an engine
// that is gone and no billboard stays on the screen.
class CRunningCopy {
 public:
  CRunningCopy(CCopyEngine* engine, BOOL billboards) : m_billboards(billboards) { g_runningCopy = engine; }
  ~CRunningCopy() { End(); }
  void End() {
    if (m_billboards) BillboardClose();
    m_billboards = FALSE;
    g_runningCopy = NULL;
  }

 private:
  BOOL m_billboards;
};

// A temporary file carries the archive's attributes once extracted; read-only
// would keep it from going.
BOOL DeleteTemporary(const CPathName& path) {
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  return path.Delete();
}

}  // namespace

// --- Replace decision -------------------------------------------------------------

BOOL ShouldReplace(LPCTSTR existing, LPCTSTR newFile) {
  // The version decides first and the time only breaks ties. An existing file with a version is
  // kept against a new one without; the reverse case replaces it.
  CFileVersion oldVersion, newVersion;
  BOOL oldHas = oldVersion.Load(existing);
  BOOL newHas = newVersion.Load(newFile);
  time_t oldTime = CPathName(existing).GetModifiedTime();
  time_t newTime = CPathName(newFile).GetModifiedTime();
  if (oldHas && !newHas) return FALSE;
  if (!oldHas && !newHas) return newTime >= oldTime;
  if (!oldHas && newHas) return TRUE;
  if (newVersion.IsNewerThan(oldVersion)) return TRUE;
  if (oldVersion.IsNewerThan(newVersion)) return FALSE;
  // With equal versions an equal time still replaces, so running the setup again puts the same
  // file in again.
  return newTime >= oldTime;
}

// --- Source files ------------------------------------------------------------------

DWORD CSourceArchive::SpaceEstimate(const CSourceFile& record, DWORD cluster) {
  DWORD size = static_cast<DWORD>(record.m_size);
  if (cluster == 0) return size;
  // A record that stands for several files adds half a cluster of waste for each: 5000 bytes in 10
  // files with 4096-byte clusters give 5000 + 20480 = 25480.
  if (record.m_count > 1) return size + cluster * record.m_count / 2;
  // A single file is rounded up to whole clusters: 5000 bytes with 4096-byte clusters give 2
  // clusters, or 8192.
  return (size + cluster - 1) / cluster * cluster;
}

void CSourceArchive::OnBlockBoundary() {
  if (g_runningCopy == &m_engine && !m_engine.m_settings.Aborted()) m_engine.ProgressStep();
}

// Returns FALSE only after the next volume has been opened and its header read, so that the
// entry's data can go on there. An entry that does not continue, a cancelled media request or a
// failed switch gives TRUE.
BOOL CSourceArchive::OnEndOfData() {
  if (m_pEntry == NULL || m_pEntry->m_header.continues == 0) return TRUE;
  CString name = GetFileName();
  NextVolumeName(name);
  if (!m_engine.CheckSource(name)) return TRUE;
  // The path is built after CheckSource because that call may have changed the source folder.
  if (!SwitchFile(g_optwiz.sourceFolder.GetText() + name)) return TRUE;
  ReadVolumeHeader();
  return FALSE;
}

// --- The engine --------------------------------------------------------------------

BOOL CCopyEngine::CheckSource(LPCTSTR fileName) {
  CString path = g_optwiz.sourceFolder.GetText() + fileName;
  if (FileExists(path)) return TRUE;
  // Unattended, nobody can point to other media: the copy fails.
  if (WarningUnattended(m_settings, IDS_CANNOT_INSTALL_FROM, NULL, path)) {
    CString cause;
    cause.Format(LoadText(IDS_CANNOT_INSTALL_FROM), static_cast<LPCTSTR>(path));
    NoteFailure(cause);
    ReportStatus(m_settings, 6, 3);
    m_settings.Abort();
    return FALSE;
  }
  CInsertDiskDialog dialog(g_optwiz.sourceFolder, fileName);
  if (dialog.DoModal() != IDOK) {
    NoteFailure(CancelledCause());
    m_settings.Abort();
    return FALSE;
  }
  CString folder = dialog.m_folder;
  AddTrailingBackslash(folder);
  g_optwiz.sourceFolder = folder;  // for this and every later file
  return TRUE;
}

void CCopyEngine::ProgressStep() {
  // Pumping comes first: it lets a click on Cancel reach OnCancel, whose flag is tested just
  // below. The copy runs inside DoWork, so without it the window would not react.
  PumpMessages();
  CCopyPage* page = m_pPage;
  if (page == NULL) return;
  CSourceArchive* source = m_pCurrentEntry != NULL ? m_pCurrentEntry->m_pSource : NULL;
  if (page->m_cancelRequested) {
    if (page->ConfirmExit()) {
      NoteFailure(CancelledCause());
      // Stops the read in progress as well as the settings, so a large entry need not be finished
      // first.
      if (source != NULL) source->Abort();
      m_settings.Abort();
      page->m_settings.Abort();
      page->m_nextId = IDD_FAILURE;
      return;
    }
    // The user chose to go on; without the reset the question would return at the next block.
    page->m_cancelRequested = 0;
  }
  if (m_pCurrentEntry == NULL) return;
  DWORD done = m_pCurrentEntry->m_writeCount;
  page->m_gauge.SetPosition(GaugeUnits(m_copiedTotal + done), TRUE);
  DWORD original = m_pCurrentEntry->m_header.originalSize;
  // An empty file counts as complete, which also avoids dividing by zero. The product needs 64
  // bits, since done * 100 passes 32 bits at about 43 million bytes.
  unsigned long long percent = original == 0 ? 100 : static_cast<unsigned long long>(done) * 100 / original;
  if (percent > 100) percent = 100;
  CString text;
  text.Format("%s (%d%%)", static_cast<LPCTSTR>(m_pCurrentEntry->m_target.GetText()), static_cast<int>(percent));
  page->SetDlgItemText(IDC_PROGRESS_TEXT, text);
  if (!m_settings.BatchOperation()) BillboardShowFor(static_cast<DWORD>(GaugeUnits(m_copiedTotal + done)));
}

// Finds the smallest shift that brings the total into a positive LONG. A total of 6442450944 bytes
// gives shift 2 and 1610612736 units. Call it before GaugeUnits, which uses the same shift for
// positions and range.
void CCopyEngine::SetGaugeTotal(ULONGLONG total) {
  // The gauge and the billboards count in 31 bits: larger totals are scaled down.
  m_gaugeShift = 0;
  while ((total >> m_gaugeShift) > 0x7FFFFFFFull) ++m_gaugeShift;
}

LONG CCopyEngine::GaugeUnits(ULONGLONG bytes) const {
  ULONGLONG units = bytes >> m_gaugeShift;
  // The bytes really copied can exceed the total, which comes from the records' estimates, so the
  // result is capped.
  return units > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<LONG>(units);
}

BOOL CCopyEngine::CheckFreeSpace(DWORD freeSpace) {
  CSettings& s = m_settings;
  // Exactly the threshold, 3145728 bytes, is enough.
  if (freeSpace >= kCopyMinimumFreeSpace) return TRUE;
  CString text = LoadInsert(IDS_NO_DISK_SPACE, s.ProductShortName());
  if (s.BatchOperation()) {
    ReportLog(s, text);
    ReportFailure(s, text);
    ReportStatus(s, 7, 3);
    return FALSE;
  }
  CDiskSpaceDialog dialog(s.ProductShortName());
  // OK lets the copy go on despite the low space; any other answer stops it with the reason noted.
  if (dialog.DoModal() == IDOK) return TRUE;
  NoteFailure(text);
  return FALSE;
}

void CCopyEngine::InstallEntry(CInstallEntry& entry, LPCTSTR trace, BOOL counted) {
  entry.m_installed = entry.m_replaced = 0;
  int id = static_cast<short>(entry.m_header.destinationId);
  if (id == -1) return;
  CString folder;
  // A destination the profile does not name has nowhere to go.
  if (!m_profile.LookupDestinationPath(id, folder) || folder.IsEmpty()) return;
  CPathName(folder).CreateFolderOrThrow(TRUE);
  AddTrailingBackslash(folder);
  if (!entry.MakeTargetPath(folder)) return;  // a stored name that is no file name
  entry.m_target = entry.m_targetPath;
  CString fileName = FileNameOf(entry.m_target);
  entry.m_temporary = entry.m_target;
  if (!entry.m_temporary.MakeUniqueName(TRUE, 1000)) AfxThrowFileException(CFileException::generic, -1, folder);
  entry.SetTargetPath(entry.m_temporary);

  m_pCurrentEntry = &entry;
  try {
    entry.m_pSource->Extract(entry);
  } catch (...) {
    // No record names a temporary file: left here, nothing would ever remove it.
    m_pCurrentEntry = NULL;
    DeleteTemporary(entry.m_temporary);
    throw;
  }
  m_pCurrentEntry = NULL;

  CString existing;
  if (id == CInstallProfile::kDestinationWindows || id == CInstallProfile::kDestinationSystem) {
    existing = FolderWithName(CPathName::kWindowsFolder, fileName);
    if (!FileExists(existing)) existing = FolderWithName(CPathName::kSystemFolder, fileName);
  } else {
    existing = entry.m_target.GetText();
  }
  BOOL goesIn = TRUE;
  CString aside;  // the replaced file, when it could only be moved out of the way
  if (FileExists(existing)) {
    if (ShouldReplace(existing, entry.m_temporary)) {
      entry.m_replaced = 1;
      if (!CPathName(existing).Delete()) {
        CPathName other(existing);
        if (other.MakeUniqueName(TRUE, 1000) && CPathName(existing).Rename(other))
          aside = other.GetText();
        else
          goesIn = FALSE;
      }
      // In use: the new file takes its place at the next restart. Replaced with
      // installed 0 in the record means exactly that, so a replacement that
      // could not be scheduled counts as none.
      if (!goesIn &&
          !MoveFileExA(entry.m_temporary, entry.m_target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
        entry.m_replaced = 0;
        DeleteTemporary(entry.m_temporary);
      }
    } else {
      DeleteTemporary(entry.m_temporary);
      goesIn = FALSE;
    }
  }
  if (goesIn) {
    if (entry.m_temporary.Rename(entry.m_target)) {
      entry.m_installed = 1;
      if (!aside.IsEmpty()) MoveFileExA(aside, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);  // the old file, once free
    } else {
      DWORD error = GetLastError();
      DeleteTemporary(entry.m_temporary);
      if (!aside.IsEmpty() && CPathName(aside).Rename(existing)) entry.m_replaced = 0;  // the old file is back
      // The file is not there: a copy error, never a file reported as installed.
      CFileException* e = new CFileException(CFileException::OsErrorToException(error), error, entry.m_target);
      if (e->m_cause == CFileException::none) e->m_cause = CFileException::generic;
      CString text;
      text.Format(LoadText(IDS_FILE_NOT_IN_PLACE), static_cast<LPCTSTR>(entry.m_target.GetText()));
      text += " " + ExceptionShortText(e);
      ReportLog(m_settings, text);
      ReportMif(m_settings, text, 0);
      throw e;
    }
  }

  if (trace != NULL && *trace != 0) {
    char keywords[NArchive::kEntryKeywordsSize + 1];
    memcpy(keywords, entry.m_header.keywords, NArchive::kEntryKeywordsSize);
    keywords[NArchive::kEntryKeywordsSize] = 0;
    BOOL shared = strstr(keywords, "shared") != NULL;
    LPCTSTR group = entry.m_pSource->m_record.m_pGroup != NULL ? (LPCTSTR)entry.m_pSource->m_record.m_pGroup->m_name : "";
    CInstallProfile::WriteInstalledFile(trace, group, fileName, id, entry.m_installed, entry.m_replaced, shared);
    if (shared) {
      CMorrRegistry::IncrementSharedDLLCount(entry.m_target, counted);
    } else if (id == CInstallProfile::kDestinationSystem) {
      CSharedDllCount count(entry.m_target);
      count.Increment();
    }
  }

  CString key = fileName;
  key.MakeLower();
  CProgramItem* item = m_profile.LookupProgramItem(key);
  if (item != NULL) item->m_path = entry.m_target;
}

// Handles one record of the profile: kind 0 is a single file, kind 1 an archive volume with many
// entries. Class-library exceptions end here, where they become a warning and, depending on the
// answer, an abort.
void CCopyEngine::CopySourceFile(CSourceFile& file, LPCTSTR trace, BOOL counted) {
  if (!CheckSource(file.m_name)) return;
  CString path = g_optwiz.sourceFolder.GetText() + file.m_name;
  CSourceArchive source(*this, file);
  try {
    if (file.m_kind == 0) {
      if (file.m_destinationId == -1) {
        // Nothing is installed, but the size was part of the gauge's total, so it still has to
        // move the gauge.
        m_copiedTotal += static_cast<DWORD>(file.m_size);
      } else {
        // On the heap because it is thrown by pointer; the handler below deletes it. After a
        // successful open it is deleted right away.
        CFileException* error = new CFileException;
        if (!source.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary, error)) {
          error->SetFileName(path);
          throw error;
        }
        error->Delete();
        // The file as it is, whatever size its record names: the record only
        // estimates the space.
        ULONGLONG length = source.GetLength();
        // The entry header holds sizes in 32 bits, so a file of 4 GB or more is refused instead of
        // having its length cut.
        if (length > 0xFFFFFFFFull) AfxThrowFileException(CFileException::generic, -1, path);
        CInstallEntry entry;
        entry.m_pSource = &source;
        entry.SetName(path);
        entry.TakeFileStatus();
        entry.m_header.originalSize = static_cast<uint32_t>(length);
        entry.m_header.packedSize = static_cast<uint32_t>(length);
        // The file is described as a stored entry with equal packed and original sizes, so
        // InstallEntry can treat it like one from an archive.
        entry.m_header.method = NArchive::kMethodStored;
        entry.m_header.methodParameter = 0;
        entry.m_header.checksum = 0;
        entry.m_header.destinationId = static_cast<uint16_t>(file.m_destinationId);
        entry.m_streamOffset = entry.m_header.packedSize;
        source.m_pEntry = &entry;
        InstallEntry(entry, trace, counted);
        // The entry is about to go out of scope while source lives on until the end of the method.
        source.m_pEntry = NULL;
        m_copiedTotal += entry.m_header.originalSize;
      }
    } else if (file.m_kind == 1) {
      source.OpenVolume(path);
      CInstallEntry entry;
      entry.m_pSource = &source;
      while (source.NextEntry(entry, TRUE)) {
        PumpMessages();
        // The user may have cancelled during the last entry or while messages were pumped, so this
        // is tested before another file is touched.
        if (m_settings.Aborted()) break;
        InstallEntry(entry, trace, counted);
        m_copiedTotal += entry.m_header.originalSize;
      }
      source.m_pEntry = NULL;
    }
  } catch (CUserException* e) {
    // Stops the setup without a further message. This handler must precede the one for CException,
    // its base class, or it would never be reached.
    e->Delete();
    m_settings.Abort();
  } catch (CException* e) {
    source.m_pEntry = NULL;
    CString nameExt = FileNameOf(path);
    CString cause;
    cause.Format(LoadText(IDS_CANNOT_INSTALL_FROM), static_cast<LPCTSTR>(nameExt));
    cause += " " + ExceptionShortText(e);
    // Unattended the answer is Cancel Operation: an option with files missing
    // must not be registered as installed.
    if (WarningUnattended(m_settings, IDS_CANNOT_INSTALL_FROM, e, nameExt)) {
      NoteFailure(cause);
      ReportStatus(m_settings, 6, 3);
      m_settings.Abort();
    } else if (!WarningContinue(IDS_CANNOT_INSTALL_FROM, e, static_cast<LPCTSTR>(nameExt))) {
      NoteFailure(cause);
      m_settings.Abort();
    }
    // Deleted last, because the warnings above still use it.
    e->Delete();
  }
  if (source.IsOpen()) source.Close();
}

// --- Former releases ---------------------------------------------------------------

void DeleteFormerFiles(LPCTSTR home) {
  static const char* const kFiles[] = {"tierview.dll", "optlegacy.dll", "reeltune.cfg", "auxrun.exe"};
  static const char* const kFolders[] = {"morropt", "morrtape", "dmclient", "hsmunins", "migrator", "ntvolume"};
  CString base = home ? home : "";
  AddTrailingBackslash(base);
  for (const char* f : kFiles) {
    CString path = base + f;
    // The result is not checked: a file that cannot be removed stays and does not stop the setup.
    if (FileExists(path)) DeleteFileA(path);
  }
  for (const char* f : kFolders) {
    CString path = base + f;
    if (CComputer::DirectoryExists(path)) CComputer::DeleteTree(path);
  }
}

// --- The page ----------------------------------------------------------------------

CCopyPage::CCopyPage(const CSettings& s)
    : CWizardPage(s, IDD_COPY, IDD_REGISTER), m_cancelRequested(0), m_setupError(NULL) {}

CCopyPage::~CCopyPage() {
  if (m_setupError != NULL) m_setupError->Delete();
}

void CCopyPage::PlaceWindow() { PlaceRelative(this, 1, 2, 3, 4, NULL); }

BOOL CCopyPage::OnInitDialog() {
  CWizardPage::OnInitDialog();
  SetWindowText(LoadInsert(IDS_SETUP_TITLE, m_settings.ProductShortName()));
  m_gauge.CreateInPlaceOf(this, IDC_GAUGE);
  CInstallProfile& profile = *g_optwiz.profile;
  CDestination* home = profile.LookupDestination(0);
  if (home != NULL) home->m_path = m_settings.TidewellPath();
  try {
    profile.ResolveDestinations();
  } catch (CException* e) {
    // Aborted at once; the error is shown by the work step, as a failed step
    // is: a dialog shown from here would run the page's start inside it.
    m_setupError = e;
    m_settings.Abort();
  }
  POSITION at = profile.m_groups.GetStartPosition();
  while (at != NULL) {
    CString name;
    CFileGroup* group = NULL;
    profile.m_groups.GetNextAssoc(at, name, group);
    if (group != NULL) group->m_selected = 1;
  }
  return TRUE;
}

// Only notes the wish and leaves the dialog open. ProgressStep asks for confirmation at its next
// call, when the engine can stop in an orderly way.
void CCopyPage::OnCancel() { m_cancelRequested = 1; }

int CCopyPage::DoWork() {
  CSettings& s = m_settings;
  if (m_setupError != NULL) {
    CException* e = m_setupError;  // the destinations could not be resolved
    m_setupError = NULL;
    throw e;
  }
  if (s.Aborted()) return IDD_FAILURE;
  DWORD freeSpace = CComputer::DriveFreeSpaceBytes(s.TidewellPath());
  CString home;
  if (HomeFolder(s, home)) DeleteFormerFiles(home);
  ReportLog(s, LoadText(IDS_COPYING_FILES));
  ReportStatus(s, 2, 1);
  CInstallProfile& profile = *g_optwiz.profile;
  CCopyEngine engine(s, profile, this);
  if (!engine.CheckFreeSpace(freeSpace)) return IDD_FAILURE;
  ULONGLONG total = 0;
  for (POSITION p = profile.m_sourceFiles.GetHeadPosition(); p != NULL;) {
    CSourceFile* f = profile.m_sourceFiles.GetNext(p);
    if (f->m_pGroup != NULL && f->m_pGroup->m_selected) total += CSourceArchive::SpaceEstimate(*f, 0);
  }
  engine.SetGaugeTotal(total);
  m_gauge.SetRange(1, engine.GaugeUnits(total));
  m_gauge.SetPosition(1, TRUE);
  CRunningCopy running(&engine, !s.BatchOperation());
  if (!s.BatchOperation()) BillboardStart(static_cast<DWORD>(engine.GaugeUnits(total)));
  CString trace = s.Trace() ? s.TraceFile() : "";
  BOOL stopped = FALSE;
  for (POSITION p = profile.m_sourceFiles.GetHeadPosition(); p != NULL;) {
    CSourceFile* f = profile.m_sourceFiles.GetNext(p);
    if (s.Aborted()) {
      stopped = TRUE;
      break;
    }
    if (f->m_pGroup == NULL || !f->m_pGroup->m_selected) continue;
    BOOL counted = f->m_pGroup->m_name == "Group6" ? s.SirenExists() : s.TidewellExists();
    engine.CopySourceFile(*f, trace.IsEmpty() ? NULL : (LPCTSTR)trace, counted);
  }
  running.End();
  if (!stopped && s.Trace()) {
    profile.WriteDestinations(s.TraceFile());
    profile.WriteGroups(s.TraceFile());
    profile.WriteTargets(s.TraceFile());
  }
  return s.Aborted() ? IDD_FAILURE : m_nextId;
}
