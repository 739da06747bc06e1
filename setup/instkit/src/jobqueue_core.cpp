// The job queue operations that the product's core library carries out.
#include "instkit/computer.h"
#include "instkit/jobqueue.h"
#include "instkit/morrregistry.h"
#include "instkit/settings.h"

namespace {

// GetProcAddress gives an untyped address, so nothing checks these signatures against the library.
// A wrong parameter list or calling convention compiles and fails only at the call.
typedef DWORD(__cdecl* CreateQueueProc)(DWORD, char*, DWORD, char*, DWORD*);
typedef DWORD(__cdecl* GetQJobItemListProc)(char*, DWORD, tagQJOBITEM*, DWORD, DWORD*, tagQUEUEINFO*);
typedef DWORD(__cdecl* MapJobStatusProc)(DWORD, DWORD);
typedef DWORD(__cdecl* AddQueueJobProc)(char*, char*, WORD, char*, DWORD, DWORD*);
typedef DWORD(__cdecl* DeleteJobProc)(char*, DWORD, DWORD);
typedef DWORD(__cdecl* GetDefaultQueueProc)(char*, char*, DWORD*);

// GetQueueJobStatus returns this when the library or its export cannot be had; a caller cannot
// tell it from a 2 that the library itself returned.
const DWORD kStatusWithoutLibrary = 2;

// The core library of the registered home folder; NULL when no home folder is
// registered (the bare name would name a file in the current drive's root).
HMODULE LoadCoreLibrary() {
  char home[261] = "";
  // One byte less than the buffer, so the zero it was initialised with remains as terminator even
  // if all 260 characters are filled.
  DWORD size = sizeof home - 1;
  if (!CMorrRegistry::GetTidewellHomeDir(home, &size, NULL) || home[0] == '\0') return NULL;
  CString folder(home);
  TrimTailBackSlash(folder);
  CString path;
  path.Format("%s\\MAINSPRING.DLL", (const char*)folder);
  // Its own dependencies sit beside it.
  return LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Proc appears only in the return type, so callers must name it; the result is NULL when the
// export is missing.
template <typename Proc>
Proc Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(GetProcAddress(module, name));
}

}  // namespace

BOOL CJobQueue::DeleteQueue() {
  CString path = GetPath();
  // An empty path means no home folder is registered, and it must not reach a call that deletes a
  // whole tree.
  if (path.IsEmpty()) return FALSE;
  return CComputer::DeleteTree(path);
}

BOOL CJobQueue::CreateQueue(char* lpszFolder) {
  if (lpszFolder == NULL) return FALSE;
  CString path;
  // No separator is added, so the folder must end in a backslash: "C:\App\" gives
  // "C:\App\MAINSPRING.DLL", while "C:\App" would give "C:\AppMAINSPRING.DLL". The library comes
  // from the caller's folder and not the registered home, so this works before any home folder is
  // registered.
  path.Format("%sMAINSPRING.DLL", lpszFolder);
  HMODULE module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == NULL) return FALSE;
  BOOL result = FALSE;
  CreateQueueProc create = Lookup<CreateQueueProc>(module, "QSICreateQueue");
  if (create != NULL) {
    // A writable array, because the export takes a non-const char*.
    char name[] = "AQ_MORR";
    DWORD unused = 0;
    DWORD status = create(0, name, 0, lpszFolder, &unused);
    // Both 0 and -1 leave a usable queue in the folder.
    result = status == 0 || status == 0xFFFFFFFF;
  }
  FreeLibrary(module);
  return result;
}

// The library is loaded and released within each call, as in the methods below. A status of 0
// becomes TRUE; any other status, a missing library and a missing export all become FALSE, and in
// the last two cases the output arguments are left untouched.
BOOL CJobQueue::GetQueueJobs(char* lpszQueue, DWORD dwFlags, tagQJOBITEM* pItems, DWORD dwCount, DWORD* pdwReturned,
                             tagQUEUEINFO* pInfo) {
  HMODULE module = LoadCoreLibrary();
  if (module == NULL) return FALSE;
  BOOL result = FALSE;
  GetQJobItemListProc list = Lookup<GetQJobItemListProc>(module, "QSIGetQJobItemList");
  if (list != NULL) result = list(lpszQueue, dwFlags, pItems, dwCount, pdwReturned, pInfo) == 0;
  FreeLibrary(module);
  return result;
}

DWORD CJobQueue::GetQueueJobStatus(DWORD dwStatus, DWORD dwFlags) {
  HMODULE module = LoadCoreLibrary();
  if (module == NULL) return kStatusWithoutLibrary;
  DWORD result = kStatusWithoutLibrary;
  MapJobStatusProc map = Lookup<MapJobStatusProc>(module, "QSIMapJobStatus");
  // The mapped value is returned as it is, not turned into success or failure as in the
  // neighbouring methods.
  if (map != NULL) result = map(dwStatus, dwFlags);
  FreeLibrary(module);
  return result;
}

BOOL CJobQueue::AddQueueJob(char* lpszQueue, char* lpszJob, WORD wType, char* lpszOwner, DWORD dwFlags,
                            DWORD* pdwJobId) {
  HMODULE module = LoadCoreLibrary();
  if (module == NULL) return FALSE;
  BOOL result = FALSE;
  AddQueueJobProc add = Lookup<AddQueueJobProc>(module, "TWAddQueueJob");
  if (add != NULL) result = add(lpszQueue, lpszJob, wType, lpszOwner, dwFlags, pdwJobId) == 0;
  // Released only after the call has returned, since the address in add is valid only while the
  // module is mapped.
  FreeLibrary(module);
  return result;
}

BOOL CJobQueue::DeleteQueueJob(char* lpszQueue, DWORD dwJobId, DWORD dwFlags) {
  HMODULE module = LoadCoreLibrary();
  if (module == NULL) return FALSE;
  BOOL result = FALSE;
  DeleteJobProc remove = Lookup<DeleteJobProc>(module, "QSIDeleteJob");
  if (remove != NULL) result = remove(lpszQueue, dwJobId, dwFlags) == 0;
  FreeLibrary(module);
  return result;
}

BOOL CJobQueue::GetDefaultQueue(char* lpszServer, char* lpszQueue, DWORD* pdwFlags) {
  HMODULE module = LoadCoreLibrary();
  if (module == NULL) return FALSE;
  BOOL result = FALSE;
  GetDefaultQueueProc get = Lookup<GetDefaultQueueProc>(module, "TWGetDefaultQueue");
  // The buffer lpszQueue is passed on without a size, so the caller must provide enough room for
  // whatever the library writes.
  if (get != NULL) result = get(lpszServer, lpszQueue, pdwFlags) == 0;
  FreeLibrary(module);
  return result;
}
