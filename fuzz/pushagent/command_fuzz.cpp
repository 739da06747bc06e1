// Input: folder, a NUL, then the setup command (no NUL: no command at all).
// Whatever comes in, an accepted line must keep the launcher's shape: the
// quoted launcher path, -1, one quoted argument, within 255 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launch_command.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool HasParentStep(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string dir = input.substr(0, nul);
  const bool hasCommand = nul != std::string::npos;
  std::string command = hasCommand ? input.substr(nul + 1) : std::string();
  command = command.substr(0, command.find('\0'));

  std::string application = "unset", line = "unset";
  const uint32_t error = pushagent::BuildLauncherCommand(
      dir.c_str(), hasCommand ? command.c_str() : nullptr, &application, &line);
  if (error != 0) {
    Check(error == pushagent::kErrorBadPathname || error == pushagent::kErrorInvalidParameter ||
          error == pushagent::kErrorFilenameExcedRange);
    Check(application == "unset" && line == "unset");
    return 0;
  }
  Check(line.size() < pushagent::kCommandLineSize);
  Check(application.size() < pushagent::kMaxPath);
  Check(application.size() > 3 && application[1] == ':' && application[2] == '\\');
  Check(!HasParentStep(application));
  const std::string head = "\"" + application + "\" -1 \"";
  Check(line.compare(0, head.size(), head) == 0);
  Check(line.size() >= head.size() + 2 && line.compare(line.size() - 2, 2, "\" ") == 0);
  // The command as sent, its trailing backslashes doubled: the closing quote
  // stays a quote for the launcher.
  const size_t kept = command.find_last_not_of('\\');
  const size_t trailing = command.size() - (kept == std::string::npos ? 0 : kept + 1);
  Check(line.substr(head.size(), line.size() - head.size() - 2) == command + std::string(trailing, '\\'));
  size_t quotes = 0;
  for (unsigned char c : line) {
    Check(c >= 0x20 && c != 0x7F);
    if (c == '"') ++quotes;
  }
  Check(quotes == 4);
  return 0;
}
