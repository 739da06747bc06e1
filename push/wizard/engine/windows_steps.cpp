#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>

#include "engine/push_engine.h"
#include "folders.h"
#include "launcher/launcher_client.h"
#include "names.h"
#include "platform/handles.h"
#include "profile.h"
#include "remote/remote.h"
#include "status/mailslot.h"

namespace pushwiz {

namespace {

// An empty string becomes "\", the root of the current drive, which is why CopyTree turns empty
// paths away before coming here.
std::string WithBackslash(const char* folder) {
  std::string s = folder;
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

// Every folder below a root lists these two; following them would copy a folder into itself
// without end.
bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Both paths must end in a backslash and the destination must exist. The first error is kept while
// the remaining entries are still copied, so one locked file does not cost the others. A full disk
// is different: it replaces an earlier error and stops every level, so access denied followed by
// disk full returns disk full.
DWORD CopyTreeInto(const std::string& from, const std::string& to) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((from + "*.*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty folder is nothing to copy; a folder that cannot be read is an
    // error, or the setup would start with its files missing.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : error;
  }
  DWORD result = 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // In a do loop, continue still evaluates the condition, so the search moves on to the next
      // entry.
      if (IsDots(found.cFileName)) continue;
      // A junction or link may lead anywhere, also back into this tree.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      const std::string target = to + found.cFileName;
      if (!CreateDirectoryA(target.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        // A folder left by an earlier push is used again and its files are overwritten. Any other
        // failure ends this level, as the files would have nowhere to go.
        if (error != ERROR_ALREADY_EXISTS) {
          if (result == 0) result = error;
          break;
        }
      }
      const DWORD sub = CopyTreeInto(from + found.cFileName + "\\", target + "\\");
      if (sub == kErrorDiskFull) {
        result = sub;
        break;
      }
      if (result == 0) result = sub;
    } else {
      const std::string source = from + found.cFileName;
      const std::string target = to + found.cFileName;
      if (CopyFileA(source.c_str(), target.c_str(), FALSE)) {
        // CopyFileA carries the read-only attribute over, and a read-only copy could not be
        // overwritten by the next push.
        pushwiz::ClearReadOnly(target.c_str());
      } else {
        const DWORD error = GetLastError();
        if (error == kErrorDiskFull) {
          result = error;
          break;
        }
        if (result == 0) result = error;
      }
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return result;
}

// The result points into the caller's buffer, which must live as long as the SID is used; null
// means failure.
PSID WellKnown(WELL_KNOWN_SID_TYPE type, BYTE* buffer, DWORD size) {
  return CreateWellKnownSid(type, nullptr, buffer, &size) ? buffer : nullptr;
}

// The account this wizard runs as (an administrator of the target, or it
// would not have got this far).
bool GetOwnUserSid(BYTE* buffer, DWORD size) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // The call puts the SID right behind the structure that points to it, so one fixed buffer with
  // room for the largest SID is enough.
  BYTE info[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD needed = 0;
  const BOOL ok = GetTokenInformation(token, TokenUser, info, sizeof info, &needed);
  CloseHandle(token);
  if (!ok) return false;
  // Copied because the pointer leads into the local buffer, which ends with this function.
  return CopySid(size, buffer, reinterpret_cast<TOKEN_USER*>(info)->User.Sid) != FALSE;
}

bool IsProtectedFolder(const char* path) {
  const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  // The first call is meant to fail and only reports the size needed; a size still at 0 means the
  // folder's security could not be read, which counts as not protected.
  GetFileSecurityA(path, parts, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::string buffer(needed, '\0');
  auto* sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(&buffer[0]);
  if (!GetFileSecurityA(path, parts, sd, needed, &needed)) return false;
  BYTE own[SECURITY_MAX_SID_SIZE];
  // Without the own SID the check is only stricter: folders owned by this account are then
  // refused.
  return IsProtectedDescriptor(sd, GetOwnUserSid(own, sizeof own) ? own : nullptr);
}

// The descriptor takes effect only if the folder is new; an existing one keeps its own and gives
// ERROR_ALREADY_EXISTS.
DWORD CreateFolderWith(const char* path, const char* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr))
    return GetLastError();
  SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
  // The error is fetched before LocalFree, which could change it.
  const DWORD error = CreateDirectoryA(path, &sa) ? 0 : GetLastError();
  LocalFree(sd);
  return error;
}

}  // namespace

DWORD CopyTree(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr || source[0] == '\0' || destination[0] == '\0')
    return ERROR_OPEN_FAILED;
  return CopyTreeInto(WithBackslash(source), WithBackslash(destination));
}

// True only if the owner and every allow entry is Administrators, the system or the given account,
// which may be null. The rights in an entry do not matter: one that lets Users merely read is
// enough for false.
bool IsProtectedDescriptor(PSECURITY_DESCRIPTOR sd, PSID own) {
  if (sd == nullptr || !IsValidSecurityDescriptor(sd)) return false;
  BYTE admins[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE];
  PSID adminSid = WellKnown(WinBuiltinAdministratorsSid, admins, sizeof admins);
  PSID systemSid = WellKnown(WinLocalSystemSid, system, sizeof system);
  if (adminSid == nullptr || systemSid == nullptr) return false;
  if (own != nullptr && !IsValidSid(own)) own = nullptr;
  auto trusted = [&](PSID sid) {
    return EqualSid(sid, adminSid) || EqualSid(sid, systemSid) || (own != nullptr && EqualSid(sid, own));
  };
  // The owner may always rewrite the DACL, whatever it says.
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr || !IsValidSid(owner) ||
      !trusted(owner))
    return false;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  // No DACL, or a null one, gives everyone full access. An empty DACL is the opposite, granting
  // nothing, and passes the loop below.
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || dacl == nullptr) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) return false;
    // A deny entry only takes rights away, so it does not matter whom it names.
    if (ace->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // Other entry types may lay out their data differently, so the SID could not be read from the
    // place used below.
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    if (!trusted(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart)) return false;
  }
  return true;
}

DWORD CreateProtectedFolder(const char* path) {
  if (path == nullptr || path[0] == '\0') return ERROR_INVALID_PARAMETER;
  // Owned by Administrators, so that the next push finds it acceptable whichever
  // administrator account it uses; an account that may not name that owner
  // gets the folder with its own as owner.
  DWORD error = CreateFolderWith(path, "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
  // P keeps the parent folder's entries out, and OICI passes these two on to the files and folders
  // created inside.
  if (error == ERROR_INVALID_OWNER) error = CreateFolderWith(path, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
  // The folder may be left from an earlier push, or made beforehand by someone else. It is
  // accepted only as a real folder, not a file or a link, with an acceptable owner and DACL. Its
  // contents stay as they are.
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsProtectedFolder(path))
      return ERROR_ACCESS_DENIED;
    return 0;
  }
  return error;
}

// Ignores case but knows only the NetBIOS name: an address, "localhost" or a name with leading
// backslashes counts as remote.
bool IsLocalComputer(const char* computer) {
  char local[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof local;
  if (computer == nullptr || !GetComputerNameA(local, &size)) return false;
  return lstrcmpiA(computer, local) == 0;
}

// Reads the architecture from the machine's environment key, directly here or through the remote
// registry. Every failure gives kArchitectureUnknown, which makes GetSourceFolderFor keep the
// program folder.
unsigned GetProcessorArchitecture(const char* computer) {
  if (computer == nullptr) return kArchitectureUnknown;
  const bool local = IsLocalComputer(computer);
  HKEY machine = HKEY_LOCAL_MACHINE;
  platform::UniqueKey remote;
  if (!local) {
    const std::string name = std::string("\\\\") + computer;
    HKEY key = nullptr;
    const LONG connected = RegConnectRegistryA(name.c_str(), HKEY_LOCAL_MACHINE, &key);
    remote.reset(key);
    if (connected != ERROR_SUCCESS) {
      // The registry call may have opened a session to ipc$ even though it failed, so it is
      // dropped here too.
      CancelConnection(computer, "ipc$");
      return kArchitectureUnknown;
    }
    machine = key;
  }
  unsigned result = kArchitectureUnknown;
  HKEY environment = nullptr;
  if (RegOpenKeyExA(machine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                    KEY_QUERY_VALUE, &environment) == ERROR_SUCCESS) {
    platform::UniqueKey held(environment);
    // One byte more than the query is told about, which leaves room for the terminator.
    char value[257] = "";
    DWORD type = 0, size = 256;
    if (RegQueryValueExA(environment, "PROCESSOR_ARCHITECTURE", nullptr, &type, reinterpret_cast<BYTE*>(value),
                         &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // Registry strings need not end in a zero. An "x86" stored without one comes back with size
      // 3, and the zero goes to index 3.
      value[size < 256 ? size : 256] = '\0';
      result = ArchitectureFromText(value);
    }
  }
  // Closed before the connection beneath it is cancelled; the environment key was already closed
  // at the end of its block.
  remote.reset();
  if (!local) CancelConnection(computer, "ipc$");
  return result;
}

std::string GetSourceFolderFor(const char* computer, const char* profilePath) {
  char folder[MAX_PATH] = "";
  GetProgramFolder(folder);
  char local[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof local;
  GetComputerNameA(local, &size);
  // Asked by its own name, this computer takes the local branch and needs no connection.
  const unsigned localArchitecture = GetProcessorArchitecture(local);
  const unsigned targetArchitecture = GetProcessorArchitecture(computer);
  // Another folder is chosen only when both architectures are known and differ; the profile is not
  // read otherwise.
  if (localArchitecture == targetArchitecture || localArchitecture == kArchitectureUnknown ||
      targetArchitecture == kArchitectureUnknown)
    return folder;
  WizardProfile profile;
  profile.SetPath(profilePath != nullptr ? profilePath : "");
  return SourceFolderForArchitectures(folder, localArchitecture, targetArchitecture, profile.X86Folder(),
                                      profile.AlphaFolder());
}

// Null for the profile path or the host counts as an empty string; the product must be given.
PushSettings MakePushSettings(const char* profilePath, const ConfigProductInfo& product, const char* hostComputer) {
  WizardProfile profile;
  profile.SetPath(profilePath != nullptr ? profilePath : "");
  PushSettings settings;
  settings.hostComputer = hostComputer != nullptr ? hostComputer : "";
  settings.sizeKB = profile.SizeKB();
  settings.silentCmdLine = profile.SilentCmdLine();
  settings.hasSettings = product.HasSettings != 0;
  return settings;
}

DWORD WindowsPushSteps::ConnectAdminShare(const TargetRecord& target) {
  return ConnectRemoteShare(target.ComputerName, "", target.UserName, target.Password, "ADMIN$", FALSE, FALSE);
}

void WindowsPushSteps::CancelAdminShare(const char* computer) { CancelConnection(computer, "ADMIN$"); }

bool WindowsPushSteps::IsLocal(const char* computer) { return IsLocalComputer(computer); }

std::string WindowsPushSteps::SourceFolderFor(const char* computer) {
  return GetSourceFolderFor(computer, profilePath_.c_str());
}

// FALSE lets the copy replace an existing file.
DWORD WindowsPushSteps::CopyOneFile(const char* from, const char* to) {
  return CopyFileA(from, to, FALSE) ? 0 : GetLastError();
}

// The qualifier is needed: inside the class the bare name means this method, which would call
// itself. The same holds for CopyTree and DeleteTree below.
void WindowsPushSteps::ClearReadOnly(const char* file) { pushwiz::ClearReadOnly(file); }

BOOL WindowsPushSteps::StartService(const char* computer) { return StartRemoteService(computer, ""); }

DWORD WindowsPushSteps::RemoveService(const char* computer) {
  return RemoveRemoteService(computer, kAgentServiceName);
}

int WindowsPushSteps::FindDrive(const TargetRecord& target, long requiredKB, char* letter) {
  return RpcFindFirstHardDriveOn(target.ComputerName, requiredKB, letter, &target);
}

DWORD WindowsPushSteps::CreateWorkFolder(const char* path) { return CreateProtectedFolder(path); }

DWORD WindowsPushSteps::CopyTree(const char* from, const char* to) { return pushwiz::CopyTree(from, to); }

std::string WindowsPushSteps::ConfigDir(const char* computer) {
  char folder[MAX_PATH] = "";
  if (!GetOwnTargetConfigDir(computer, folder)) return std::string();
  return folder;
}

// Looks at the top level only: a folder holding nothing but subfolders gives false, as does one
// that cannot be read. The search ends at the first file.
bool WindowsPushSteps::HasAnyFile(const char* folder) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((WithBackslash(folder) + "*.*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) any = true;
  } while (!any && FindNextFileA(find, &found));
  FindClose(find);
  return any;
}

void WindowsPushSteps::DeleteTree(const char* folder) { pushwiz::DeleteTree(folder); }

int WindowsPushSteps::Launch(const char* host, const char* setupDir, const char* setupCommand,
                             const TargetRecord& target) {
  // The account lives only for this call, while the target record is passed along as well.
  TargetAccount account;
  PackTargetAccount(&account, &target);
  return RpcLaunchSetupOn(host, setupDir, setupCommand, &account, &target);
}

BOOL WindowsPushSteps::PostStatus(const char* computer, int phase, int status) {
  return PostLocalStatus(computer, phase, status);
}

}  // namespace pushwiz
