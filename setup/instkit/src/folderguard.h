#pragma once
// The guard in front of DeleteTree: which folders it may take, and in what
// form it walks them.
#include <afx.h>

namespace instkit {

// What a folder is compared with: the system's folders (each refused with
// everything above it) and the names this computer answers to (its
// administrative shares are its own drives and Windows folder).
struct GuardFacts {
  enum { kMaxFolders = 4, kMaxNames = 5 };
  CString windows;  // what ADMIN$ shares; also the first of the folders
  CString folders[kMaxFolders];
  int folderCount;
  CString names[kMaxNames];
  int nameCount;
  GuardFacts() : folderCount(0), nameCount(0) {}
};

// This system's facts; false when a folder that must be compared is unknown.
bool ReadGuardFacts(GuardFacts& facts);

// The folder DeleteTree may walk for `given`, in the form the guard judged:
// device prefixes taken off, this computer's administrative shares read as
// its own paths, "." and ".." resolved, no trailing backslash. False when the
// guard refuses it.
bool GuardedFolder(const char* given, const GuardFacts& facts, CString& folder);

enum LinkPlace { kNoLink, kFolderIsLink, kLinkOnPath };

// Where a reparse point (a junction, a symbolic link, a mounted volume) sits
// on a folder's path below its root, the folder itself included.
LinkPlace FindLink(const CString& folder);

}  // namespace instkit
