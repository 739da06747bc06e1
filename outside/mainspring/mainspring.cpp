// Stand-in for the product's core library MAINSPRING.DLL: a job queue kept as
// one file per job in the folder 00000001.QSD beside the library itself.
#include "mainspring.h"

#include <stdio.h>
#include <string.h>

namespace {

const DWORD kNoQueue = 2;
// Distinct from 0, which QSICreateQueue returns when it has just made the folder, and from the
// Windows error codes it passes through.
const DWORD kQueueThere = 0xFFFFFFFF;

HMODULE g_self = NULL;

// Builds the folder path from the library's own location, not the current directory. g_self must
// already be set, since a NULL module would name the running program instead.
bool QueueFolder(char* out, DWORD size) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(g_self, path, sizeof path);
  // A path that does not fit comes back cut with the full buffer size as its length, so the upper
  // test rejects it.
  if (length == 0 || length >= sizeof path) return false;
  char* slash = strrchr(path, '\\');
  if (slash == NULL) return false;
  *slash = '\0';
  // snprintf returns the length the whole text needs, so a result of size or more means that it
  // was cut.
  return snprintf(out, size, "%s\\00000001.QSD", path) < (int)size;
}

// Pads the id to eight digits: job 42 becomes 00000042.job in the queue folder.
bool JobFile(DWORD id, char* out, DWORD size) {
  char folder[MAX_PATH];
  if (!QueueFolder(folder, sizeof folder)) return false;
  return snprintf(out, size, "%s\\%08lu.job", folder, (unsigned long)id) < (int)size;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

// Creates the queue folder in `folder` (which ends in a backslash).
extern "C" DWORD __cdecl QSICreateQueue(DWORD, char* name, DWORD, char* folder, DWORD* out) {
  if (name == NULL || folder == NULL) return 87;
  char path[MAX_PATH];
  if (snprintf(path, sizeof path, "%s00000001.QSD", folder) >= (int)sizeof path) return 206;
  // Set before the folder is made, so the caller gets the id also when the queue was already
  // there.
  if (out != NULL) *out = 1;
  if (CreateDirectoryA(path, NULL)) return 0;
  DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS ? kQueueThere : error;
}

// Takes the lowest free id from 1 to 9999 by trying to create each job's file in turn. With jobs 1
// and 3 on disk the new job becomes 2, so the id of a deleted job is used again. When all are
// taken the result is 8.
extern "C" DWORD __cdecl TWAddQueueJob(char* queue, char* job, WORD type, char* owner, DWORD, DWORD* id) {
  if (queue == NULL || job == NULL || id == NULL) return 87;
  for (DWORD next = 1; next < 10000; ++next) {
    char path[MAX_PATH];
    if (!JobFile(next, path, sizeof path)) return kNoQueue;
    // CREATE_NEW tests and claims the name in one step, so two callers adding at once cannot get
    // the same id.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return kNoQueue;
    }
    tagQJOBITEM item;
    // The whole structure goes to disk, padding included. Zeroing it keeps stack bytes out of the
    // file and leaves the owner empty when none is given.
    ZeroMemory(&item, sizeof item);
    item.dwJobId = next;
    item.wType = type;
    lstrcpynA(item.szJob, job, sizeof item.szJob);
    if (owner != NULL) lstrcpynA(item.szOwner, owner, sizeof item.szOwner);
    DWORD written = 0;
    WriteFile(h, &item, sizeof item, &written, NULL);
    CloseHandle(h);
    *id = next;
    return 0;
  }
  return 8;
}

extern "C" DWORD __cdecl QSIDeleteJob(char* queue, DWORD id, DWORD) {
  char path[MAX_PATH];
  if (queue == NULL || !JobFile(id, path, sizeof path)) return 87;
  return DeleteFileA(path) ? 0 : GetLastError();
}

// Copies up to count records but goes on counting to the end of the folder. With five jobs and
// room for three, returned is 3, info->dwJobs is 5 and the result is ERROR_MORE_DATA.
extern "C" DWORD __cdecl QSIGetQJobItemList(char* queue, DWORD, tagQJOBITEM* items, DWORD count, DWORD* returned,
                                            tagQUEUEINFO* info) {
  if (queue == NULL || returned == NULL) return 87;
  *returned = 0;
  char folder[MAX_PATH];
  char pattern[MAX_PATH];
  if (!QueueFolder(folder, sizeof folder)) return kNoQueue;
  snprintf(pattern, sizeof pattern, "%s\\*.job", folder);
  // FindFirstFileA fails both for an empty folder and for one that is not there. This test tells
  // them apart, so an empty queue gives 0 jobs and success.
  if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) return kNoQueue;
  DWORD jobs = 0;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern, &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (items != NULL && jobs < count) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s\\%s", folder, data.cFileName);
        HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (h != INVALID_HANDLE_VALUE) {
          DWORD got = 0;
          ReadFile(h, &items[jobs], sizeof items[jobs], &got, NULL);
          CloseHandle(h);
        }
      }
      ++jobs;
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  *returned = jobs < count ? jobs : count;
  if (info != NULL) {
    info->dwJobs = jobs;
    lstrcpynA(info->szQueue, queue, sizeof info->szQueue);
  }
  return jobs > count ? ERROR_MORE_DATA : 0;
}

// States above 2 read as 1 (waiting).
extern "C" DWORD __cdecl QSIMapJobStatus(DWORD status, DWORD) { return status < 3 ? status : 1; }

extern "C" DWORD __cdecl TWGetDefaultQueue(char* server, char* queue, DWORD* flags) {
  if (queue == NULL) return 87;
  // The copy has no length limit: the caller's buffer must hold at least 8 bytes, seven characters
  // and the NUL.
  lstrcpyA(queue, "AQ_MORR");
  if (flags != NULL) *flags = server != NULL && server[0] != '\0' ? 1 : 0;
  return 0;
}
