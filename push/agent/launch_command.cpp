#include "launch_command.h"

#include <cstring>

namespace pushagent {

const char kLauncherFile[] = "wipelaunch.exe";

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// An absolute folder on one of the target's own drives. Anything that could
// leave the folder ("..") or change how the command line is split (quotes,
// control characters) is refused; so are the characters no file name holds.
bool IsLocalSetupFolder(const char* dir) {
  const size_t length = std::strlen(dir);
  if (length < 3 || !IsDriveLetter(dir[0]) || dir[1] != ':' || dir[2] != '\\') return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(dir[i]);
    if (IsControl(c) || std::strchr("\"*?<>|", c) != nullptr) return false;
    if (c == ':' && i != 1) return false;
  }
  for (size_t start = 3; start <= length;) {
    size_t end = start;
    while (end < length && !IsSeparator(dir[end])) ++end;
    if (end - start == 2 && dir[start] == '.' && dir[start + 1] == '.') return false;
    start = end + 1;
  }
  return true;
}

bool IsPlainArgument(const char* text) {
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (IsControl(c) || c == '"') return false;
  }
  return true;
}

}  // namespace

uint32_t BuildLauncherCommand(const char* setupDir, const char* setupCommand,
                              std::string* applicationName, std::string* commandLine) {
  if (setupDir == nullptr || !IsLocalSetupFolder(setupDir)) return kErrorBadPathname;
  if (setupCommand != nullptr && !IsPlainArgument(setupCommand)) return kErrorInvalidParameter;

  std::string launcher = setupDir;
  if (launcher.back() != '\\') launcher += '\\';
  launcher += kLauncherFile;

  std::string line = "\"" + launcher + "\" -1 \"";
  if (setupCommand != nullptr) {
    line += setupCommand;
    // Backslashes right before the closing quote would escape it (the
    // launcher would read \" as a quote inside its argument); doubled, they
    // read as the backslashes that were sent. Others stand for themselves.
    size_t trailing = 0;
    for (size_t end = std::strlen(setupCommand); end > 0 && setupCommand[end - 1] == '\\'; --end)
      ++trailing;
    line.append(trailing, '\\');
  }
  line += "\" ";
  // Refused rather than cut: a cut line would start another command.
  if (line.size() >= kCommandLineSize || launcher.size() >= kMaxPath) return kErrorFilenameExcedRange;
  *applicationName = launcher;
  *commandLine = line;
  return 0;
}

}  // namespace pushagent
