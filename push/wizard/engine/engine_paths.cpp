/*
 * Turns copy errors into phases and builds the folder, share and command strings of a push from
 * the arguments alone, with no shared state. BuildRemotePaths gives drive-letter paths, which
 * MakeAdminSharePath rewrites for access from another computer and MakeSetupCommand joins with a
 * command line. Case is folded for ASCII letters only, so the locale plays no part.
 */
#include "engine/engine_paths.h"

#include <cstddef>

namespace pushwiz {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = Upper(c);
  return u;
}

bool SameText(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (Upper(*a) != Upper(*b)) return false;
  // The loop stops at the end of the shorter text, so this holds only when both ended together:
  // "ALPHA64" does not match "ALPHA".
  return *a == *b;
}

// A folder name from the settings that can only name one folder beside
// another: no separator, drive or parent reference.
bool IsPlainFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

int CopyErrorToPhase(unsigned long error) {
  if (error == 0) return 5;
  return error == kErrorDiskFull ? 7 : 6;
}

unsigned ArchitectureFromText(const char* text) {
  if (text == nullptr) return kArchitectureUnknown;
  if (SameText(text, "x86")) return kArchitectureX86;
  if (SameText(text, "MIPS")) return kArchitectureMips;
  if (SameText(text, "ALPHA")) return kArchitectureAlpha;
  if (SameText(text, "PPC")) return kArchitecturePpc;
  return kArchitectureUnknown;
}

std::string SourceFolderForArchitectures(const std::string& programFolder, unsigned localArchitecture,
                                         unsigned targetArchitecture, const std::string& x86Folder,
                                         const std::string& alphaFolder) {
  if (localArchitecture == targetArchitecture || localArchitecture == kArchitectureUnknown ||
      targetArchitecture == kArchitectureUnknown)
    return programFolder;
  const std::string& localName = localArchitecture == kArchitectureAlpha ? alphaFolder : x86Folder;
  const std::string& targetName = targetArchitecture == kArchitectureAlpha ? alphaFolder : x86Folder;
  if (!IsPlainFolderName(localName) || !IsPlainFolderName(targetName)) return programFolder;

  const std::string path = UpperText(programFolder);
  const std::string name = UpperText(localName);
  // Only a whole component counts: "USA" is not the folder "USAGE".
  for (std::size_t at = path.find(name); at != std::string::npos; at = path.find(name, at + 1)) {
    const bool startsComponent = at > 0 && (path[at - 1] == '\\' || path[at - 1] == '/');
    const std::size_t after = at + name.size();
    const bool endsComponent = after == path.size() || path[after] == '\\' || path[after] == '/';
    if (startsComponent && endsComponent) return path.substr(0, at) + UpperText(targetName) + "\\";
  }
  return programFolder;
}

bool BuildRemotePaths(char driveLetter, std::string* workFolder, std::string* sourcesFolder) {
  const char letter = Upper(driveLetter);
  // Checked before either output is written, so a refused letter leaves both strings as they were.
  if (letter < 'A' || letter > 'Z') return false;
  const std::string work = std::string(1, driveLetter) + ":\\" + kWorkFolderName;
  if (workFolder != nullptr) *workFolder = work;
  if (sourcesFolder != nullptr) *sourcesFolder = work + "\\" + kSourcesFolderName;
  return true;
}

std::string MakeAdminSharePath(const std::string& computer, const std::string& path, bool isLocalComputer) {
  if (computer.empty() || path.empty() || isLocalComputer) return path;
  if (path.size() < 2 || path[1] != ':') return path;
  // substr(2) drops only the letter and colon, so the path's own backslash follows the "$".
  return "\\\\" + computer + "\\" + path[0] + "$" + path.substr(2);
}

std::string MakeSetupCommand(const std::string& sourcesFolder, const std::string& silentCmdLine) {
  return sourcesFolder + "\\" + silentCmdLine;
}

}  // namespace pushwiz
