// Shared files: version comparison, copying with a retry after other
// products' components were stopped, and replacement at the next restart.
#include <vector>

#include "resource.h"
#include "setup.h"
#include "regkey/DynamicLibrary.h"

namespace {

// Decides whether a shared file needs replacing, replaces it, and leaves the replacement to the
// next restart when the file stays in use. CompareFileVersions gives a verdict of the kind
// CopySharedFiles finds in each entry of m_files, so the verdicts have to be there before the
// copying starts. The first file that needs a copy causes discovery and the listed services to be
// stopped; the listed ones that were running are started again at the end.
// RemoveDuplicateProductDll stands apart and works without a setup object.
bool FileExists(LPCSTR path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Compares the absolute forms without regard to case, so "C:\a\..\b\x.dll" and "c:\b\X.DLL" are
// the same file. GetFullPathName returns 0 on failure and the needed size when the buffer is too
// short; in both cases the texts are compared as given.
bool SamePath(LPCSTR a, LPCSTR b) {
  char fullA[MAX_PATH * 2], fullB[MAX_PATH * 2];
  DWORD na = GetFullPathNameA(a, sizeof fullA, fullA, NULL);
  DWORD nb = GetFullPathNameA(b, sizeof fullB, fullB, NULL);
  if (na == 0 || na >= sizeof fullA || nb == 0 || nb >= sizeof fullB) return lstrcmpiA(a, b) == 0;
  return lstrcmpiA(fullA, fullB) == 0;
}

// The fixed file version of a version block as one 64-bit number.
bool FixedVersion(std::vector<BYTE>& block, ULONGLONG* version) {
  // The high half has to be widened before the shift, which would be undefined on 32 bits. Parts
  // 2.5 (0x00020005) and 1.10 (0x0001000A) give 0x000200050001000A, so a plain number comparison
  // orders versions by their leftmost part first. The pointer received here points into the block.
  VS_FIXEDFILEINFO* info = NULL;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || info == NULL ||
      length < sizeof(VS_FIXEDFILEINFO))
    return false;
  *version = (ULONGLONG)info->dwFileVersionMS << 32 | info->dwFileVersionLS;
  return true;
}

}  // namespace

// Verdicts are from the source's side. The destination is examined before the source, so when
// neither has version information the answer is kVersionNoDestinationInfo, which CopySharedFiles
// copies. A source without version information against a destination that has it counts as missing
// and is not copied.
int CDiscoverySetup::CompareFileVersions(const CString& source, const CString& destination) {
  const bool sourceExists = FileExists(source);
  if (!FileExists(destination)) {
    LogFormat(EVENTLOG_INFORMATION_TYPE, "%s was not found\n", (LPCSTR)destination);
    m_lastResult = ERROR_FILE_NOT_FOUND;
    // A missing source is never copied, whether or not the destination exists.
    if (sourceExists) return kVersionNoDestination;
  }
  if (!sourceExists) {
    LogFormat(EVENTLOG_ERROR_TYPE, "%s was not found\n", (LPCSTR)source);
    m_lastResult = ERROR_FILE_NOT_FOUND;
    return kVersionSourceMissing;
  }
  DWORD handle = 0;
  DWORD destinationSize = GetFileVersionInfoSizeA(destination, &handle);
  if (destinationSize == 0) {
    m_lastResult = GetLastError();
    LogFormat(EVENTLOG_WARNING_TYPE, "Cannot obtain version info for %s\n", (LPCSTR)destination);
    return kVersionNoDestinationInfo;
  }
  DWORD sourceSize = GetFileVersionInfoSizeA(source, &handle);
  if (sourceSize == 0) {
    m_lastResult = GetLastError();
    LogFormat(EVENTLOG_WARNING_TYPE, "Cannot obtain version info for %s\n", (LPCSTR)source);
    return kVersionSourceMissing;
  }
  std::vector<BYTE> destinationBlock(destinationSize), sourceBlock(sourceSize);
  if (!GetFileVersionInfoA(destination, 0, destinationSize, destinationBlock.data())) {
    m_lastResult = GetLastError();
    return kVersionNoDestinationInfo;
  }
  if (!GetFileVersionInfoA(source, 0, sourceSize, sourceBlock.data())) {
    m_lastResult = GetLastError();
    return kVersionSourceMissing;
  }
  ULONGLONG sourceVersion = 0, destinationVersion = 0;
  if (!FixedVersion(destinationBlock, &destinationVersion) || !FixedVersion(sourceBlock, &sourceVersion))
    return kVersionNoDestinationInfo;
  if (sourceVersion > destinationVersion) return kVersionSourceHigher;
  if (sourceVersion == destinationVersion) return kVersionSame;
  return kVersionSourceLower;
}

DWORD CDiscoverySetup::ClearReadOnly(LPCSTR path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return 0;
  // Hidden and system go along with read-only, but a file that is not read-only keeps them,
  // because of the return above. Example: 0x23 becomes 0x20; 0x01 becomes 0, which is replaced by
  // the value for "no attributes".
  attributes &= ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesA(path, attributes)) return GetLastError();
  return 0;
}

void CDiscoverySetup::ShowRestartNotice() {
  CString text, caption;
  if (!text.LoadString(IDS_RESTART_NOTICE) || !caption.LoadString(IDS_SETUP_CAPTION)) return;
  MessageBoxA(m_ownerWindow, text, caption, MB_OK | MB_ICONWARNING);
  if (m_ownerWindow != NULL) RedrawWindow(m_ownerWindow, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

BOOL CDiscoverySetup::CopySharedFiles() {
  m_lastResult = 0;
  const int quiet = m_quiet != NULL ? *m_quiet : 0;
  const bool mayAsk = m_interactive && quiet == 0;
  BOOL anyToCopy = FALSE;
  bool retryFailed = false;
  bool noticeShown = false;
  CStringList services;
  CStringList stopped;  // the listed services this call stopped

  POSITION pos = m_files.GetStartPosition();
  while (pos != NULL) {
    CString destination;
    CFileVersionEntry* entry = NULL;
    m_files.GetNextAssoc(pos, destination, entry);
    const int version = entry->m_versionResult;
    // What remains is a missing destination, one without version information, or an older one.
    if (version == kVersionSourceLower || version == kVersionSame || version == kVersionSourceMissing) continue;
    // Installing into the source folder: the file is already in place.
    if (SamePath(entry->m_sourcePath, destination)) continue;

    // Done once, and only when a file really is to be copied, so an installation with nothing to
    // replace stops no service.
    if (!anyToCopy) {
      anyToCopy = TRUE;
      StopDiscovery();
      ReadIniList("Installation", "SvcListToStop", services);
      for (POSITION s = services.GetHeadPosition(); s != NULL;) {
        const CString& service = services.GetNext(s);
        const BOOL wasActive = IsServiceActive(service);
        StopNamedService(service, NULL);
        if (wasActive) stopped.AddTail(service);
      }
    }

    // CopyFile cannot overwrite a read-only file.
    ClearReadOnly(destination);
    BOOL copied = CopyFileA(entry->m_sourcePath, destination, FALSE);
    if (!copied) {
      LogFormat(EVENTLOG_ERROR_TYPE, "Failed to copy to %s (EC=%d)\n", (LPCSTR)destination, (int)GetLastError());
      // The question is asked before the second try, so that the stopped components have let go of
      // the file. Once a second try has failed, later files are still tried twice but the dialog
      // is not shown again.
      if (!retryFailed && mayAsk) AskToStopComponents();
      copied = CopyFileA(entry->m_sourcePath, destination, FALSE);
      if (!copied) {
        m_lastResult = GetLastError();
        LogFormat(EVENTLOG_ERROR_TYPE, "Failed to copy to %s (EC=%d) after stopping components\n",
                  (LPCSTR)destination, (int)m_lastResult);
        if (!noticeShown && mayAsk) ShowRestartNotice();
        noticeShown = true;
        const DWORD copyError = m_lastResult;
        DWORD moved = ReplaceOnReboot(entry->m_sourcePath, destination);
        if (moved != 0)
          LogFormat(EVENTLOG_ERROR_TYPE, "Failed to move to %s (EC=%d) \n", (LPCSTR)destination, (int)moved);
        m_lastResult = copyError;  // the copy's error stays the result
        retryFailed = true;
      }
    }
    if (copied) {
      // CopyFile carries the source's attributes over, so a read-only source would leave a
      // read-only file for the next update.
      ClearReadOnly(destination);
      LogFormat(EVENTLOG_INFORMATION_TYPE, "%s has been updated during installation\n", (LPCSTR)destination);
    }
  }
  // Only what was running before: a service an administrator keeps stopped stays so.
  for (POSITION s = stopped.GetHeadPosition(); s != NULL;) StartNamedService(stopped.GetNext(s), NULL);
  StartComponents();
  return anyToCopy;
}

// Puts a copy beside the destination under a temporary name and has the system rename it at the
// next start. The copy has to be in the same folder because a delayed move cannot cross volumes.
// Returns 0 or the error of the step that failed.
DWORD CDiscoverySetup::ReplaceOnReboot(const CString& source, const CString& destination) {
  CString folder = destination;
  int slash = folder.ReverseFind('\\');
  folder = slash >= 0 ? folder.Left(slash) : CString(".");
  // A root needs its backslash back: "C:\x.dll" is cut to "C:", which alone would mean the current
  // folder of that drive. "\x.dll" is cut to an empty text and becomes "\".
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] == ':') folder += "\\";
  char temporary[MAX_PATH] = {};
  if (GetTempFileNameA(folder, "DS", 0, temporary) == 0) {
    DWORD error = GetLastError();
    LogFormat(EVENTLOG_ERROR_TYPE, "GetTempFileName() (EC=%d)", (int)error);
    return error;
  }
  if (!CopyFileA(source, temporary, FALSE)) {
    DWORD error = GetLastError();
    LogFormat(EVENTLOG_ERROR_TYPE, "CopyFile()(EC=%d) Source: %s Destin: %s ", (int)error, (LPCSTR)source, temporary);
    DeleteFileA(temporary);  // no stray DS*.tmp left behind
    return error;
  }
  ClearReadOnly(temporary);
  if (!MoveFileExA(temporary, destination, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
    DWORD error = GetLastError();
    LogFormat(EVENTLOG_ERROR_TYPE, "MoveFileEx()(EC=%d) Source: %s Destin: %s ", (int)error, temporary,
              (LPCSTR)destination);
    DeleteFileA(temporary);
    return error;
  }
  return 0;
}

typedef WORD(WINAPI* HomeDirectoryFn)(LPCSTR machine, LPSTR buffer, WORD size);
typedef WORD(WINAPI* ProgramDirectoryFn)(LPSTR buffer, WORD size);

// Deletes fileName from the home folder when the system folder holds it too. Returns 0 when done
// or when there is nothing to do, 2 when the system folder is unknown, 3 when the file is not
// there, 4 when the deletion fails, and 5 when the Windows version cannot be read.
DWORD RemoveDuplicateProductDll(LPCSTR fileName) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return 5;
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;

  char home[1024] = {}, program[1024] = {};
  {
    CDynamicLibrary utilbox;
    if (!utilbox.Load("utilbox.dll")) return 0;
    HomeDirectoryFn getHome =
        reinterpret_cast<HomeDirectoryFn>(reinterpret_cast<void*>(utilbox.GetProcAddress("UbxGetHomeDirectoryA")));
    if (getHome == NULL) return 0;
    if (getHome(NULL, home, 1023) != 0 || home[0] == '\0') return 0;
    ProgramDirectoryFn getProgram = reinterpret_cast<ProgramDirectoryFn>(
        reinterpret_cast<void*>(utilbox.GetProcAddress("UbxGetProgramDirectoryA")));
    if (getProgram == NULL) return 0;
    getProgram(program, 1023);
    // When both folders are the same, the file in the home folder is no duplicate, so it stays.
    if (program[0] == '\0' || lstrcmpiA(program, home) == 0) return 0;
  }
  char system[1024] = {};
  UINT length = GetSystemDirectoryA(system, 1023);
  if (length == 0 || length >= 1023) return 2;
  CString inSystem = CString(system) + "\\" + fileName;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(inSystem, &found);
  if (find == INVALID_HANDLE_VALUE) return 3;
  FindClose(find);
  CString duplicate = CString(home) + "\\" + fileName;
  if (!DeleteFileA(duplicate)) {
    DWORD error = GetLastError();
    // A file already absent is a success; one that cannot be deleted now is marked for deletion at
    // the next restart.
    if (error != ERROR_FILE_NOT_FOUND && !MoveFileExA(duplicate, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) return 4;
  }
  return 0;
}
