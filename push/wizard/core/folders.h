#pragma once
// Folder helpers of the wizard: the program folder, the temporary tree in which
// each target's answer file is prepared, and its removal.
#include <windows.h>

#include "records.h"

namespace pushwiz {

// Drive and folder of the running program in short (8.3) form, ending in "\".
// `out` holds MAX_PATH characters.
void GetProgramFolder(char* out);

// GetTempPathA, or the Windows folder and "\" when that fails or names a folder
// that does not exist. Always ends in "\". `out` holds MAX_PATH characters.
void GetTempFolder(char* out);

// GetTempFolder + "Farpush", then "\" and the computer name when it is not empty.
// `out` holds MAX_PATH characters; a name that would not fit is cut.
void GetTargetConfigDir(const char* computer, char* out);

// GetTargetConfigDir of the computer into `out`; true when that folder is the
// computer's own to create, fill or delete: nothing is there yet, or what is
// there bears the computer's name (without regard to case). False for an empty
// name (the root of every target's folder) and for a path that answers for
// another entry: a short name such as FILESE~1 (a computer name may hold '~')
// names the folder of FILESERVER01 wherever short names are made.
bool GetOwnTargetConfigDir(const char* computer, char* out);

// Deletes a folder with everything under it. Reparse points (junctions, symbolic
// links) are never walked through: one found inside, or the folder itself, is
// removed as a link; a folder with one on its path is left alone. Always
// succeeds.
BOOL DeleteTree(const char* folder);

void ClearReadOnly(const char* file);

// Cancels \\name\ADMIN$ and \\name\IPC$ of every target (forced, profile kept).
void CancelTargetConnections(const TargetRecord* targets, int count);
void CancelConnection(const char* computer, const char* share);

// The setup media's product sub type: [QMLicenseInfo] ProdSubType of tdwsetup.inf
// in the program folder; -1 when the file is missing or the value is out of range.
int ReadProdSubType();
int ReadProdSubTypeIn(const char* folder);

// The agreement text file: program folder + [QMLicenseInfo] LicenseTextFile of
// tdwsetup.inf (default "License.TXT"). `out` holds MAX_PATH characters.
void GetLicenseTextPath(char* out);

}  // namespace pushwiz
