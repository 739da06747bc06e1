// Computer facts and file helpers.
#include "instkit/computer.h"

#include <direct.h>
#include <io.h>
#include <lm.h>
#include <ntsecapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "folderguard.h"
#include "instkit/settings.h"
#include "platform/handles.h"
#include "text.h"

namespace {

// NetBIOS names are at most 15 characters; the wide form gets room for 32.
void WideComputerName(const char* computer, wchar_t* out, int room) {
  out[0] = L'\0';
  if (computer == NULL || *computer == '\0') return;
  int n = MultiByteToWideChar(CP_ACP, 0, computer, -1, out, room);
  if (n == 0) out[room - 1] = L'\0';
}

// A failed query gives type 0 and *ok FALSE, so a caller that tests just a type bit reads an
// unreachable computer as not having that role. The network library allocates info, which is why
// it is freed here.
DWORD ServerType(const char* computer, BOOL* ok) {
  wchar_t name[33];
  WideComputerName(computer, name, 33);
  SERVER_INFO_101* info = NULL;
  *ok = NetServerGetInfo(name[0] ? name : NULL, 101, (LPBYTE*)&info) == NERR_Success && info != NULL;
  DWORD type = *ok ? info->sv101_type : 0;
  if (info != NULL) NetApiBufferFree(info);
  return type;
}

// The folder with a trailing backslash, unless its last character already is
// one (not the second byte of a double-byte character).
CString WithBackslash(const char* folder) {
  CString text(folder != NULL ? folder : "");
  int last = instkit::LastCharIndex(text, text.GetLength());
  // The second test catches a backslash byte that ends a double-byte character: that character
  // starts before the last byte, so its index differs from length - 1 and a real backslash is
  // still added.
  if (last < 0 || text[last] != '\\' || last != text.GetLength() - 1) text += '\\';
  return text;
}

// A folder listing names the folder itself and its parent. Without this test DeleteTreeBelow would
// descend into them, and PathEmpty would find content in an empty folder.
bool IsDots(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Empties the folder depth first and then removes it, because a folder can be removed only when
// nothing is left in it. It makes no checks of its own: DeleteTree must have approved the top
// folder before the first call.
BOOL DeleteTreeBelow(const CString& folder) {
  CString pattern;
  pattern.Format("%s\\%s", (const char*)folder, "*.*");
  WIN32_FIND_DATAA data;
  platform::UniqueFind find(FindFirstFileA(pattern, &data));
  BOOL result = TRUE;
  if (find) {
    do {
      if (IsDots(data.cFileName)) continue;
      CString path;
      path.Format("%s\\%s", (const char*)folder, data.cFileName);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A junction is removed as a link; what it points to is not ours.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          ::RemoveDirectoryA(path);
          continue;
        }
        if (!DeleteTreeBelow(path)) result = FALSE;
      } else {
        // DeleteFileA refuses a read-only file, so the attribute is taken off first and the others
        // are kept.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
          SetFileAttributesA(path, data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        ::DeleteFileA(path);
      }
    } while (FindNextFileA(find.get(), &data));
  }
  // The search holds the folder open, so it must be closed before the folder can be removed.
  find.reset();
  ::RemoveDirectoryA(folder);
  return result;
}

// --- trusted domains -------------------------------------------------------
const int kMaxTrustedDomains = 64;
// Working list of one DisplayTrustedDomains call, which allocates it, has BuildTrustList fill it
// and frees it again. Nothing locks it, so two such calls must not overlap.
wchar_t** g_trustList = NULL;
int g_trustCount = 0;

void AddTrustName(const LSA_UNICODE_STRING& name) {
  // Names beyond the 64th are dropped without an error, as the array has no room for more.
  if (g_trustCount >= kMaxTrustedDomains || name.Buffer == NULL) return;
  // Length counts bytes and the text need not be terminated, so the copy gets room for a
  // terminator. A Length of 12 means 6 characters and 14 bytes to allocate.
  size_t chars = name.Length / sizeof(wchar_t);
  wchar_t* copy = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (chars + 1) * sizeof(wchar_t));
  if (copy == NULL) return;
  memcpy(copy, name.Buffer, chars * sizeof(wchar_t));
  copy[chars] = L'\0';
  g_trustList[g_trustCount++] = copy;
}

void InitLsaString(LSA_UNICODE_STRING& s, const wchar_t* text) {
  if (text == NULL) {
    s.Buffer = NULL;
    s.Length = s.MaximumLength = 0;
    return;
  }
  size_t length = wcslen(text);
  // Both sizes are 16-bit byte counts. 0x7FFE characters give a Length of 65532 and a
  // MaximumLength of 65534; one character more would make the latter 65536, which wraps to 0.
  if (length > 0x7FFE) length = 0x7FFE;
  // The string borrows the caller's text, which must stay alive as long as the string is used.
  s.Buffer = const_cast<wchar_t*>(text);
  s.Length = (USHORT)(length * sizeof(wchar_t));
  s.MaximumLength = (USHORT)((length + 1) * sizeof(wchar_t));
}

NTSTATUS OpenPolicy(const wchar_t* server, ACCESS_MASK access, LSA_HANDLE* policy) {
  LSA_OBJECT_ATTRIBUTES attributes;
  ZeroMemory(&attributes, sizeof attributes);
  LSA_UNICODE_STRING name;
  InitLsaString(name, server);
  // A NULL server opens the policy of this computer. After a success the caller owns the handle
  // and must close it with LsaClose.
  return LsaOpenPolicy(server != NULL ? &name : NULL, &attributes, access, policy);
}

const NTSTATUS kStatusSuccess = 0;
const NTSTATUS kStatusMoreEntries = 0x00000105;
const NTSTATUS kStatusNoMoreEntries = (NTSTATUS)0x8000001A;

BOOL EnumerateTrustedDomains(LSA_HANDLE policy) {
  // Starts at 0 and is moved on by the system, so each call continues where the last batch ended.
  LSA_ENUMERATION_HANDLE context = 0;
  for (;;) {
    PLSA_TRUST_INFORMATION info = NULL;
    ULONG count = 0;
    NTSTATUS status = LsaEnumerateTrustedDomains(policy, &context, (PVOID*)&info, 32000, &count);
    if (status == kStatusNoMoreEntries) return TRUE;
    if (status != kStatusSuccess && status != kStatusMoreEntries) {
      // LSA functions return an NTSTATUS; it is translated because BuildTrustList's caller reads a
      // Win32 code from GetLastError.
      SetLastError(LsaNtStatusToWinError(status));
      return FALSE;
    }
    for (ULONG i = 0; i < count; ++i) AddTrustName(info[i].Name);
    if (info != NULL) LsaFreeMemory(info);
    // An empty batch ends the walk: some systems never report the end.
    if (count == 0) return TRUE;
  }
}

// Collects the account domain first and then the trusted domains, which a domain controller has to
// supply. A controller is asked directly, and a domain member finds its controller through the
// primary domain. On failure the reason is in GetLastError, and names found before it stay in the
// list.
BOOL BuildTrustList(const wchar_t* server) {
  LSA_HANDLE policy = NULL;
  NTSTATUS status = OpenPolicy(server, POLICY_VIEW_LOCAL_INFORMATION, &policy);
  if (status != kStatusSuccess) {
    SetLastError(LsaNtStatusToWinError(status));
    return FALSE;
  }
  BOOL ok = FALSE;
  LSA_HANDLE dcPolicy = NULL;
  // A loop that runs once: break leaves it from any step, so both policy handles are closed in one
  // place.
  do {
    PPOLICY_ACCOUNT_DOMAIN_INFO account = NULL;
    status = LsaQueryInformationPolicy(policy, PolicyAccountDomainInformation, (PVOID*)&account);
    if (status != kStatusSuccess) {
      SetLastError(LsaNtStatusToWinError(status));
      break;
    }
    // On a domain controller this is the name of the domain, on other computers the computer's own
    // name.
    AddTrustName(account->DomainName);
    LsaFreeMemory(account);

    SERVER_INFO_101* info = NULL;
    NET_API_STATUS net = NetServerGetInfo(const_cast<wchar_t*>(server), 101, (LPBYTE*)&info);
    if (net != NERR_Success) {
      SetLastError(net);
      break;
    }
    BOOL controller = (info->sv101_type & (SV_TYPE_DOMAIN_CTRL | SV_TYPE_DOMAIN_BAKCTRL)) != 0;
    NetApiBufferFree(info);
    if (controller) {
      ok = EnumerateTrustedDomains(policy);
      break;
    }
    PPOLICY_PRIMARY_DOMAIN_INFO primary = NULL;
    status = LsaQueryInformationPolicy(policy, PolicyPrimaryDomainInformation, (PVOID*)&primary);
    if (status != kStatusSuccess) {
      SetLastError(LsaNtStatusToWinError(status));
      break;
    }
    if (primary->Sid == NULL) {  // a workgroup computer
      LsaFreeMemory(primary);
      // A workgroup has no controller to ask, so the account domain alone is the complete answer.
      ok = TRUE;
      break;
    }
    AddTrustName(primary->Name);
    LPBYTE dc = NULL;
    // The primary domain's name lives in the LSA buffer, so that buffer may be freed only after
    // this call.
    net = NetGetDCName(const_cast<wchar_t*>(server), primary->Name.Buffer, &dc);
    LsaFreeMemory(primary);
    if (net != NERR_Success) {
      SetLastError(net);
      break;
    }
    status = OpenPolicy((const wchar_t*)dc, POLICY_VIEW_LOCAL_INFORMATION, &dcPolicy);
    NetApiBufferFree(dc);
    if (status != kStatusSuccess) {
      SetLastError(LsaNtStatusToWinError(status));
      break;
    }
    ok = EnumerateTrustedDomains(dcPolicy);
  } while (false);
  // Closing the handles may change the last error, so the reason for a failure is kept across it.
  DWORD error = GetLastError();
  if (dcPolicy != NULL) LsaClose(dcPolicy);
  LsaClose(policy);
  SetLastError(error);
  return ok;
}

void ReportNetError(const char* text, DWORD code) {
  fprintf(stderr, "%s error! (rc=%lu)\n", text, (unsigned long)code);
  HMODULE messages = NULL;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  // Codes 2100 to 2999 belong to the network library, whose texts are in netmsg.dll and not in the
  // system's table. The library is loaded as data, so none of its code runs. If it cannot be
  // loaded, the system table alone is searched.
  if (code >= 2100 && code <= 2999) {
    messages = LoadLibraryExA("netmsg.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (messages != NULL) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  char* message = NULL;
  DWORD length = FormatMessageA(flags, messages, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&message, 0,
                                NULL);
  if (length > 0 && message != NULL) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, length, &written, NULL);
  }
  if (message != NULL) LocalFree(message);
  if (messages != NULL) FreeLibrary(messages);
}

}  // namespace

// ---------------------------------------------------------------------------
CComputer::CComputer(const char* lpszComputer)
    : m_bPrimaryDomainController(FALSE), m_bBackupDomainController(FALSE), m_bServer(FALSE), m_bLocal(FALSE),
      m_dwNTVersion(0) {
  // This comes first because it decides the name and the target of the queries below. NULL counts
  // as local, so the else branch does not see it.
  m_bLocal = IsLocalMachine(lpszComputer);
  if (m_bLocal) {
    char name[16] = "";
    DWORD size = sizeof name;
    if (GetComputerNameA(name, &size)) m_sName = name;
  } else {
    m_sName = lpszComputer;
  }
  // NULL makes the queries ask this computer directly instead of going through its network name.
  const char* query = m_bLocal ? NULL : (const char*)m_sName;
  char domain[256] = "";
  DWORD length = 0;
  if (GetDomain(domain, &length, query)) m_sDomain = domain;
  m_bPrimaryDomainController = IsPrimaryDomainController(query);
  m_bBackupDomainController = IsBackupDomainController(query);
  m_bServer = IsServer(query);
  m_dwNTVersion = GetNTVersion(query);
}

CComputer::CComputer(const CComputer& other)
    : m_sName(other.m_sName), m_sDomain(other.m_sDomain), m_bPrimaryDomainController(other.m_bPrimaryDomainController),
      m_bBackupDomainController(other.m_bBackupDomainController), m_bServer(other.m_bServer),
      m_bLocal(other.m_bLocal), m_dwNTVersion(other.m_dwNTVersion) {}

CComputer& CComputer::operator=(const CComputer& other) {
  m_sName = other.m_sName;
  m_sDomain = other.m_sDomain;
  m_bPrimaryDomainController = other.m_bPrimaryDomainController;
  m_bBackupDomainController = other.m_bBackupDomainController;
  m_bServer = other.m_bServer;
  m_bLocal = other.m_bLocal;
  m_dwNTVersion = other.m_dwNTVersion;
  return *this;
}

CComputer::~CComputer() {}

BOOL CComputer::GetComputerNameA(char* lpszBuffer, DWORD* pnSize) { return ::GetComputerNameA(lpszBuffer, pnSize); }

// The buffer must have room for 256 bytes: the conversion is told that size and byte 255 is
// written in any case. *pnLength is output only, so what the caller put there does not limit
// anything. For a workgroup computer the text is the workgroup's name.
BOOL CComputer::GetDomain(char* lpszBuffer, DWORD* pnLength, const char* lpszComputer) {
  if (lpszBuffer == NULL) return FALSE;
  wchar_t name[33];
  WideComputerName(lpszComputer, name, 33);
  WKSTA_INFO_100* info = NULL;
  if (NetWkstaGetInfo(name[0] ? name : NULL, 100, (LPBYTE*)&info) != NERR_Success || info == NULL) return FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, info->wki100_langroup, -1, lpszBuffer, 256, NULL, NULL);
  if (n == 0) lpszBuffer[0] = '\0';
  lpszBuffer[255] = '\0';
  if (pnLength != NULL) *pnLength = (DWORD)strlen(lpszBuffer);
  NetApiBufferFree(info);
  return TRUE;
}

BOOL CComputer::IsPrimaryDomainController(const char* lpszComputer) {
  BOOL ok;
  return (ServerType(lpszComputer, &ok) & SV_TYPE_DOMAIN_CTRL) != 0;
}

BOOL CComputer::IsBackupDomainController(const char* lpszComputer) {
  BOOL ok;
  return (ServerType(lpszComputer, &ok) & SV_TYPE_DOMAIN_BAKCTRL) != 0;
}

BOOL CComputer::IsLocalMachine(const char* lpszComputer) {
  // NULL means this computer, but an empty name does not. Only the computer name is compared,
  // ignoring case, so an address or "localhost" is not recognized.
  if (lpszComputer == NULL) return TRUE;
  char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof name;
  if (!::GetComputerNameA(name, &size)) return FALSE;
  return lstrcmpiA(lpszComputer, name) == 0;
}

DWORD CComputer::GetNTVersion(const char*) {
  OSVERSIONINFOA info;
  // The call fails unless the structure states its own size. A failure gives 0, which
  // IsNT4xOrLater reads as too old.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return 0;
  return info.dwMajorVersion;
}

BOOL CComputer::IsNT4xOrLater(const char* lpszComputer) { return GetNTVersion(lpszComputer) > 3; }

BOOL CComputer::IsServer(const char* lpszComputer) {
  platform::UniqueKey remote;
  HKEY hive = HKEY_LOCAL_MACHINE;
  if (lpszComputer != NULL && *lpszComputer != '\0') {
    HKEY connected = NULL;
    if (RegConnectRegistryA(lpszComputer, HKEY_LOCAL_MACHINE, &connected) == ERROR_SUCCESS) {
      // The wrapper closes the connected key, and hive only borrows it. HKEY_LOCAL_MACHINE itself
      // is never given to a wrapper.
      remote.reset(connected);
      hive = connected;
    }
  }
  platform::UniqueKey options;
  if (RegOpenKeyExA(hive, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_READ, options.put()) !=
      ERROR_SUCCESS)
    return FALSE;
  char type[257] = "";
  DWORD size = sizeof type - 1;
  if (RegQueryValueExA(options.get(), "ProductType", NULL, NULL, (LPBYTE)type, &size) != ERROR_SUCCESS) return FALSE;
  // A registry string may be stored without a terminator. The query may fill 256 of the 257 bytes,
  // so there is room to add one after whatever was read.
  type[size < sizeof type ? size : sizeof type - 1] = '\0';
  // LANMANNT marks a domain controller and SERVERNT any other server; a workstation has a
  // different type and gives FALSE.
  return lstrcmpiA(type, "LANMANNT") == 0 || lstrcmpiA(type, "SERVERNT") == 0;
}

BOOL CComputer::IsWindows95(const char*) {
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

char CComputer::FindFirstHardDrive() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char root[4] = {letter, ':', '\\', '\0'};
    if (::GetDriveTypeA(root) == DRIVE_FIXED) return letter;
  }
  // 'Z' is also the answer when no drive is a fixed disk.
  return 'Z';
}

DWORD CComputer::DriveFreeSpaceBytes(const char* lpszPath) {
  if (lpszPath == NULL) return 0;
  char drive[_MAX_DRIVE] = "";
  _splitpath(lpszPath, drive, NULL, NULL, NULL);
  char root[_MAX_DRIVE + 2];
  // "C:\Temp\a.txt" becomes "C:\". A path without a drive letter becomes "\", the root of the
  // current drive.
  snprintf(root, sizeof root, "%s\\", drive);
  // The 64-bit count, capped to what a DWORD can say: the product of the
  // cluster counts wraps on large disks.
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return 0;
  // With 6 GB available the result is 0xFFFFFFFF, the largest value a DWORD holds. The count is
  // what the calling user may use, which a quota can make smaller than the free space.
  return available.QuadPart > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)available.QuadPart;
}

UINT CComputer::GetDriveTypeA(const char* lpszPath) {
  char drive[_MAX_DRIVE] = "";
  if (lpszPath != NULL) _splitpath(lpszPath, drive, NULL, NULL, NULL);
  char root[_MAX_DRIVE + 2];
  snprintf(root, sizeof root, "%s\\", drive);
  // The leading :: is needed: without it the method would call itself.
  return ::GetDriveTypeA(root);
}

BOOL CComputer::DirectoryExists(const char* lpszFolder) {
  if (lpszFolder == NULL) return FALSE;
  CString pattern;
  // Below a drive root even an empty folder lists ".", so it is found; a file of that name has
  // nothing below it and gives FALSE.
  pattern.Format("%s\\*.*", lpszFolder);
  WIN32_FIND_DATAA data;
  platform::UniqueFind find(FindFirstFileA(pattern, &data));
  return find ? TRUE : FALSE;
}

BOOL CComputer::CreateDirectoryA(const char* lpszPath, int) {
  if (lpszPath == NULL || *lpszPath == '\0') return FALSE;
  CString path(lpszPath);
  AppendBackSlash(path);
  const char* text = path;
  int length = path.GetLength();
  bool trail = false;  // the byte at i is the second byte of a double-byte character
  // Creates the folders from the top down, one at each backslash. In "C:\a\b\" the backslash after
  // the colon is skipped, index 4 gives "C:\a" and index 6 gives "C:\a\b". If a later folder
  // fails, the ones already made stay.
  for (int i = 1; i < length; ++i) {
    // A lead byte makes the next byte a trail byte, unless it is itself a trail byte. In some code
    // pages a trail byte has the value of a backslash and must not split the name.
    trail = !trail && IsDBCSLeadByte((BYTE)text[i - 1]);
    if (text[i] == '\\' && !trail && text[i - 1] != ':') {
      CString folder = path.Left(i);
      if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) {
        // Another program may create the folder between the check and this call, and that counts
        // as success.
        if (!::CreateDirectoryA(folder, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
      }
    }
  }
  return TRUE;
}

BOOL CComputer::ChangeDirectory(const char* lpszFolder) { return lpszFolder != NULL && _chdir(lpszFolder) == 0; }
BOOL CComputer::RemoveDirectoryA(const char* lpszFolder) { return lpszFolder != NULL && _rmdir(lpszFolder) == 0; }
BOOL CComputer::PathExists(const char* lpszPath) { return lpszPath != NULL && _access(lpszPath, 0) == 0; }

BOOL CComputer::DeleteTree(const char* lpszFolder) {
  instkit::GuardFacts facts;
  CString folder;
  if (!instkit::ReadGuardFacts(facts) || !instkit::GuardedFolder(lpszFolder, facts, folder)) return FALSE;
  // A link is never walked through: what it points to is not ours. A link
  // named as the folder goes as a link; one above it would have to go with
  // more than the caller named, so the folder is refused.
  switch (instkit::FindLink(folder)) {
    case instkit::kLinkOnPath:
      return FALSE;
    case instkit::kFolderIsLink: {
      DWORD attributes = GetFileAttributesA(folder);
      if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        ::RemoveDirectoryA(folder);
      else
        ::DeleteFileA(folder);
      return GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES;
    }
    case instkit::kNoLink:
      break;
  }
  if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) return TRUE;
  BOOL result = DeleteTreeBelow(folder);
  if (GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES) result = FALSE;
  return result;
}

BOOL CComputer::DeleteFiles(const char* lpszFolder, const char* lpszPattern) {
  // An empty folder would name the root of the current drive.
  if (lpszFolder == NULL || *lpszFolder == '\0' || lpszPattern == NULL) return TRUE;
  CString folder = WithBackslash(lpszFolder);
  CString pattern = folder + lpszPattern;
  WIN32_FIND_DATAA data;
  platform::UniqueFind find(FindFirstFileA(pattern, &data));
  if (!find) return TRUE;
  do {
    // Subfolders that match the pattern are left alone.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    ::DeleteFileA(folder + data.cFileName);
  } while (FindNextFileA(find.get(), &data));
  return TRUE;
}

// TRUE also for a missing folder, or when nothing fits the pattern; NULL stands for "*.*".
// Subfolders count as content.
BOOL CComputer::PathEmpty(const char* lpszFolder, const char* lpszPattern) {
  if (lpszFolder == NULL || *lpszFolder == '\0') return TRUE;
  CString pattern = WithBackslash(lpszFolder) + (lpszPattern != NULL ? lpszPattern : "*.*");
  WIN32_FIND_DATAA data;
  platform::UniqueFind find(FindFirstFileA(pattern, &data));
  if (!find) return TRUE;
  do {
    if (!IsDots(data.cFileName)) return FALSE;
  } while (FindNextFileA(find.get(), &data));
  return TRUE;
}

// Returns 0 even when the domains cannot be listed; that failure goes to the error output and the
// combo box gets no names. A nonzero result means that the list itself could not be allocated.
int CComputer::DisplayTrustedDomains(const wchar_t* lpszServer, HWND hComboBox) {
  g_trustList = (wchar_t**)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kMaxTrustedDomains * sizeof(wchar_t*));
  if (g_trustList == NULL) {
    printf("HeapAlloc error!\n");
    return ERROR_INVALID_DATA;
  }
  g_trustCount = 0;
  if (BuildTrustList(lpszServer)) {
    for (int i = 0; i < g_trustCount; ++i) {
      char name[256] = "";
      if (WideCharToMultiByte(CP_ACP, 0, g_trustList[i], -1, name, sizeof name, NULL, NULL) == 0) name[255] = '\0';
      SendMessageA(hComboBox, CB_ADDSTRING, 0, (LPARAM)name);
    }
  } else {
    ReportNetError("BuildTrustList", GetLastError());
  }
  // Runs after a failure as well, since BuildTrustList may have added names before it stopped.
  for (int i = 0; i < g_trustCount; ++i) HeapFree(GetProcessHeap(), 0, g_trustList[i]);
  HeapFree(GetProcessHeap(), 0, g_trustList);
  g_trustList = NULL;
  g_trustCount = 0;
  return 0;
}
