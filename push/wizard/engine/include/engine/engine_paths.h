#pragma once
// The push engine's rules on names and paths: phases of a copy result, the
// source folder for another processor, the work folder on a target's drive.
// Free of Windows calls.
#include <cstdint>
#include <string>

namespace pushwiz {

constexpr const char kWorkFolderName[] = "TWOPTEMP";
constexpr const char kSourcesFolderName[] = "Sources";

constexpr unsigned kArchitectureX86 = 0;
constexpr unsigned kArchitectureMips = 1;
constexpr unsigned kArchitectureAlpha = 2;
constexpr unsigned kArchitecturePpc = 3;
constexpr unsigned kArchitectureUnknown = 0xFFFF;

constexpr unsigned long kErrorDiskFull = 112;

// The phases the engine posts itself (texts in the status mailslot's table).
constexpr int kPhaseInProgressValue = 5;
constexpr int kPhaseCopyErrorValue = 6;
constexpr int kPhaseNoSpaceValue = 7;
constexpr int kPhaseServiceFailedValue = 9;

// 0 gives phase 5, a full disk 7, every other error 6.
int CopyErrorToPhase(unsigned long error);

// "x86", "MIPS", "ALPHA", "PPC" (any case) to 0 to 3; anything else 0xFFFF.
unsigned ArchitectureFromText(const char* text);

// The setup sources for a target: the program folder itself when both
// processors are equal or either is unknown; otherwise the folder with the
// local processor's folder name (a whole path component, any case) replaced
// by the target's, upper case, ending in "\", and what followed dropped.
// Folder names from the settings that are not a single plain component leave
// the program folder as it is.
std::string SourceFolderForArchitectures(const std::string& programFolder, unsigned localArchitecture,
                                         unsigned targetArchitecture, const std::string& x86Folder,
                                         const std::string& alphaFolder);

// The work and sources folders in the target's own form, "X:\TWOPTEMP" and
// "X:\TWOPTEMP\Sources". False when the letter is no drive letter.
bool BuildRemotePaths(char driveLetter, std::string* workFolder, std::string* sourcesFolder);

// "\\computer\X$\folder" for a path X:\folder of another computer; the path
// itself for this computer, an empty name or a path without a drive.
std::string MakeAdminSharePath(const std::string& computer, const std::string& path, bool isLocalComputer);

// The launch command: "%s\%s" of the sources folder and [Product] SilentCmdLine.
std::string MakeSetupCommand(const std::string& sourcesFolder, const std::string& silentCmdLine);

}  // namespace pushwiz
