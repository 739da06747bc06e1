// Setup log, status message and MIF files.
#include "instkit/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/handles.h"
#include "text.h"

namespace {

// The message of one log line, and a line: date, time, tab, message, CR LF.
const size_t kMessageRoom = 512;
const size_t kLineRoom = kMessageRoom + 32;

// Every appending writer takes this one byte, far beyond any log's end, for the
// whole of its seek-to-end and write: a lock on the line's own range would not
// keep a second writer from seeking to the same end and overwriting the line.
const DWORD kAppendLockLow = 0xFFFFFFFEu;
const DWORD kAppendLockHigh = 0x7FFFFFFFu;
// A writer that finds the lock taken retries; a log held for longer than this
// loses the line rather than hanging the setup.
const DWORD kAppendLockWaitMs = 15000;

// The bound is time passed, not time slept: on a log on a share every try is
// a round trip. Differences of the tick count are right across its wrap.
BOOL LockForAppend(HANDLE file) {
  const DWORD start = GetTickCount();
  DWORD pause = 1;
  while (!LockFile(file, kAppendLockLow, kAppendLockHigh, 1, 0)) {
    DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION) return FALSE;
    const DWORD waited = GetTickCount() - start;
    if (waited >= kAppendLockWaitMs) return FALSE;
    Sleep(pause < kAppendLockWaitMs - waited ? pause : kAppendLockWaitMs - waited);
    if (pause < 16) pause *= 2;
  }
  return TRUE;
}

// Writes the whole block at the file's end under the append lock.
BOOL AppendBytes(HANDLE file, const char* data, DWORD size) {
  if (!LockForAppend(file)) return FALSE;
  BOOL ok = SetFilePointer(file, 0, NULL, FILE_END) != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
  DWORD written = 0;
  if (ok) ok = WriteFile(file, data, size, &written, NULL) && written == size;
  DWORD error = GetLastError();
  UnlockFile(file, kAppendLockLow, kAppendLockHigh, 1, 0);
  SetLastError(error);
  return ok;
}

void LocalDateTime(char* out, size_t room) {
  char date[16];
  char time[16];
  _strdate(date);
  _strtime(time);
  snprintf(out, room, "%s %s", date, time);
}

// MIF files: Create empties or makes the file; the writers append to an
// existing one only.
BOOL WriteMifBlock(const char* file, const char* text, bool create) {
  if (file == NULL || *file == '\0') return FALSE;
  platform::UniqueFile handle(CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          NULL, create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
  if (!handle) return FALSE;
  DWORD size = (DWORD)strlen(text);
  if (!create && SetFilePointer(handle.get(), 0, NULL, FILE_END) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return FALSE;
  if (size == 0) return TRUE;
  DWORD written = 0;
  return WriteFile(handle.get(), text, size, &written, NULL) && written == size;
}

// A MIF block is at most this long; values are cut so that the block's own
// closing lines always fit.
const size_t kMifBlockRoom = 1024;

void ComponentAttribute(instkit::TextBuilder& out, const char* name, int id, const char* type, const char* value) {
  out.Append("START ATTRIBUTE\r\nNAME = \"").Append(name).Append("\"\r\nID = ").AppendInt(id);
  out.Append("\r\nACCESS = READ-ONLY\r\nSTORAGE = SPECIFIC\r\nTYPE = ").Append(type);
  out.Append("\r\nVALUE = \"").Append(value).Append("\"\r\nEND ATTRIBUTE\r\n");
}

void StatusAttribute(instkit::TextBuilder& out, const char* name, int id, const char* type, const char* value) {
  out.Append("\t\tStart Attribute\r\n\t\t\tName = \"").Append(name).Append("\"\r\n\t\t\tID = ").AppendInt(id);
  out.Append("\r\n\t\t\tType = ").Append(type).Append("\r\n\t\t\tValue = \"").Append(value);
  out.Append("\"\r\n\t\tEnd Attribute\r\n");
}

}  // namespace

// ---------------------------------------------------------------------------
CLog::CLog(const char* lpszLogFile) : m_sLogFile(lpszLogFile) {}
CLog::CLog(const CLog& other) : m_sLogFile(other.m_sLogFile) {}
CLog& CLog::operator=(const CLog& other) {
  m_sLogFile = other.m_sLogFile;
  return *this;
}
CLog::~CLog() {}

BOOL CLog::AppendText(const char* lpszLogFile, const char* lpszText) {
  if (lpszLogFile == NULL || *lpszLogFile == '\0' || lpszText == NULL) return FALSE;
  char stamp[48];
  LocalDateTime(stamp, sizeof stamp);
  char line[kLineRoom];
  // The message is at most 511 characters, so the line always fits.
  int length = snprintf(line, sizeof line, "%s\t%.511s\r\n", stamp, lpszText);
  if (length < 0 || (size_t)length >= sizeof line) return FALSE;

  platform::UniqueFile file(CreateFileA(lpszLogFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
  if (!file) return FALSE;
  return AppendBytes(file.get(), line, (DWORD)length);
}

BOOL CLog::Write(Path logFile, const char* lpszFormat, ...) {
  if (lpszFormat == NULL) return FALSE;
  char message[kMessageRoom];
  va_list args;
  va_start(args, lpszFormat);
  vsnprintf(message, sizeof message, lpszFormat, args);
  va_end(args);
  return AppendText(logFile.m_lpszText, message);
}

BOOL CLog::Write(const char* lpszFormat, ...) {
  if (lpszFormat == NULL) return FALSE;
  char message[kMessageRoom];
  va_list args;
  va_start(args, lpszFormat);
  vsnprintf(message, sizeof message, lpszFormat, args);
  va_end(args);
  return AppendText(m_sLogFile, message);
}

// ---------------------------------------------------------------------------
CRemoteMailslot::CRemoteMailslot(const char* lpszComputer) : m_sComputer(lpszComputer) {}
CRemoteMailslot::CRemoteMailslot(const CRemoteMailslot& other) : m_sComputer(other.m_sComputer) {}
CRemoteMailslot& CRemoteMailslot::operator=(const CRemoteMailslot& other) {
  m_sComputer = other.m_sComputer;
  return *this;
}
CRemoteMailslot::~CRemoteMailslot() {}

BOOL CRemoteMailslot::MailslotName(const char* lpszComputer, char* lpszName, size_t cchName) {
  if (lpszComputer == NULL || lpszName == NULL || cchName == 0) return FALSE;
  const char* bare = lpszComputer;
  while (*bare == '\\') ++bare;
  // A computer name, not a path: anything else would name another object.
  if (*bare == '\0' || strpbrk(bare, "\\/:*?\"<>|") != NULL) return FALSE;
  char self[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof self;
  // This computer's own mailslot is reached by its local name: the UNC form of
  // one's own name is the same mailslot on Windows but fails under some
  // network layers, and the report must reach the wizard that pushed us.
  if (::GetComputerNameA(self, &size) && lstrcmpiA(bare, self) == 0) bare = ".";
  int length = snprintf(lpszName, cchName, "\\\\%s\\mailslot\\status", bare);
  return length > 0 && (size_t)length < cchName;
}

BOOL CRemoteMailslot::SendStatus(const char* lpszComputer, unsigned int nPhase, unsigned int nStatus) {
  char self[16] = "";
  DWORD size = sizeof self;
  if (!::GetComputerNameA(self, &size)) self[0] = '\0';
  char message[256];
  int length = snprintf(message, sizeof message, "%s\\%d\\%d", self, (int)nPhase, (int)nStatus);
  if (length <= 0 || (size_t)length >= sizeof message) return FALSE;

  char name[MAX_PATH];
  if (!MailslotName(lpszComputer, name, sizeof name)) return FALSE;
  platform::UniqueFile slot(
      CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
  if (!slot) return FALSE;
  DWORD written = 0;
  return WriteFile(slot.get(), message, (DWORD)length, &written, NULL) && written == (DWORD)length;
}

BOOL CRemoteMailslot::SendStatus(unsigned int nPhase, unsigned int nStatus) {
  return SendStatus(m_sComputer, nPhase, nStatus);
}

// ---------------------------------------------------------------------------
CMIF::CMIF(const char* lpszFile) : m_sFile(lpszFile) {}
CMIF::CMIF(const char* lpszFile, const char* lpszSerialNumber) : m_sFile(lpszFile), m_sSerialNumber(lpszSerialNumber) {}
CMIF::CMIF(const CMIF& other) : m_sFile(other.m_sFile), m_sSerialNumber(other.m_sSerialNumber) {}
CMIF& CMIF::operator=(const CMIF& other) {
  m_sFile = other.m_sFile;
  m_sSerialNumber = other.m_sSerialNumber;
  return *this;
}
CMIF::~CMIF() {}

BOOL CMIF::Create(const char* lpszFile) {
  instkit::TextBuilder out(kMifBlockRoom);
  out.Append(
      "START COMPONENT\r\nNAME = \"WORKSTATION\"\r\nSTART GROUP\r\nNAME = \"ComponentID\"\r\nID = 1\r\n"
      "CLASS = \"DMTF|ComponentID|1.0\"\r\n");
  ComponentAttribute(out, "Manufacturer", 1, "STRING(100)", "Morrowin Software Inc.");
  ComponentAttribute(out, "Product", 2, "STRING(100)", "TidewellXT for Windows NT");
  ComponentAttribute(out, "Version", 3, "STRING(15)", "6.6");
  return WriteMifBlock(lpszFile, out.Text(), true);
}

BOOL CMIF::Create(const char* lpszFile, int nType) {
  const char* group = nType == 1 ? "INSTALLSTAUTS" : nType == 2 ? "UNINSTALLSTATUS" : NULL;
  instkit::TextBuilder out(kMifBlockRoom);
  if (group != NULL) {
    out.Append("Start Component\r\n\tName = \"WorkStation\"\r\n\tStart Group Name = \"").Append(group);
    out.Append("\"\r\n\tID = 1\r\n\tClass = \"QUILLMARCH SYSTEMS|").Append(group).Append("|1.0\"\r\n");
  }
  return WriteMifBlock(lpszFile, out.Text(), true);
}

BOOL CMIF::WriteStatus(const char* lpszFile, const char* lpszSerialNumber, int nFailed, const char* lpszDescription) {
  char stamp[48];
  LocalDateTime(stamp, sizeof stamp);
  const char* status = nFailed == 0 ? "Success" : "Failed";
  // Lay the block out with empty values first, then give the values what room
  // is left, the serial number before the description.
  instkit::TextBuilder frame(kMifBlockRoom * 2);
  ComponentAttribute(frame, "Serial Number", 4, "STRING(100)", "");
  ComponentAttribute(frame, "Installation", 5, "STRING(100)", stamp);
  frame.Append("END GROUP\r\nSTART GROUP\r\nNAME = \"InstallStatus\"\r\nID = 2\r\nCLASS = \"MICROSOFT|JOBSTATUS|1.0\"\r\n");
  ComponentAttribute(frame, "Status", 1, "STRING(100)", status);
  ComponentAttribute(frame, "Description", 2, "STRING(255)", "");
  frame.Append("END GROUP\r\nEND COMPONENT\r\n");
  size_t room = kMifBlockRoom > frame.Length() ? kMifBlockRoom - frame.Length() : 0;
  CString serial = instkit::CutText(lpszSerialNumber, room);
  room -= serial.GetLength();
  CString description = instkit::CutText(lpszDescription, room);

  instkit::TextBuilder out(kMifBlockRoom);
  ComponentAttribute(out, "Serial Number", 4, "STRING(100)", serial);
  ComponentAttribute(out, "Installation", 5, "STRING(100)", stamp);
  out.Append("END GROUP\r\nSTART GROUP\r\nNAME = \"InstallStatus\"\r\nID = 2\r\nCLASS = \"MICROSOFT|JOBSTATUS|1.0\"\r\n");
  ComponentAttribute(out, "Status", 1, "STRING(100)", status);
  ComponentAttribute(out, "Description", 2, "STRING(255)", description);
  out.Append("END GROUP\r\nEND COMPONENT\r\n");
  return WriteMifBlock(lpszFile, out.Text(), false);
}

BOOL CMIF::WriteStatus(const char* lpszFile, const char* lpszDescription, int nResult) {
  const char* status = nResult == 1 ? "SUCCESS" : "FAILED";
  instkit::TextBuilder frame(kMifBlockRoom * 2);
  StatusAttribute(frame, "Status", 1, "String(16)", status);
  StatusAttribute(frame, "Description", 2, "String(128)", "");
  size_t room = kMifBlockRoom > frame.Length() ? kMifBlockRoom - frame.Length() : 0;
  CString description = instkit::CutText(lpszDescription, room);

  instkit::TextBuilder out(kMifBlockRoom);
  StatusAttribute(out, "Status", 1, "String(16)", status);
  StatusAttribute(out, "Description", 2, "String(128)", description);
  return WriteMifBlock(lpszFile, out.Text(), false);
}

BOOL CMIF::WriteEndOfMIF(const char* lpszFile) { return WriteMifBlock(lpszFile, "\tEnd Group\r\nEnd Component", false); }

BOOL CMIF::Create() { return Create(m_sFile); }
BOOL CMIF::Create(int nType) { return Create(m_sFile, nType); }
BOOL CMIF::WriteStatus(int nFailed, const char* lpszDescription) {
  return WriteStatus(m_sFile, m_sSerialNumber, nFailed, lpszDescription);
}
BOOL CMIF::WriteStatus(const char* lpszDescription, int nResult) { return WriteStatus(m_sFile, lpszDescription, nResult); }
BOOL CMIF::WriteEndOfMIF() { return WriteEndOfMIF(m_sFile); }
