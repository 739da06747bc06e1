#pragma once
// The setup media launcher's command line, built from what the caller sent.
// Free of platform calls, so it also builds natively for fuzzing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/computer_name.h"

namespace pushagent {

extern const char kLauncherFile[];  // "wipelaunch.exe", in the setup folder

// The system's error codes these checks answer with.
constexpr uint32_t kErrorInvalidParameter = 87;    // ERROR_INVALID_PARAMETER
constexpr uint32_t kErrorBadPathname = 161;        // ERROR_BAD_PATHNAME
constexpr uint32_t kErrorFilenameExcedRange = 206;  // ERROR_FILENAME_EXCED_RANGE

// The launcher has always been handed at most 255 characters and the NUL.
constexpr size_t kCommandLineSize = 256;
constexpr size_t kMaxPath = 260;

using platform::IsValidComputerName;

// The launcher's full path and its command line:
//   "<setupDir>\wipelaunch.exe" -1 "<setupCommand>" 
// setupDir must be an absolute local folder ("X:\..."), without "..", quotes
// or control characters; setupCommand (may be null) without quotes or control
// characters. Backslashes that end setupCommand are doubled, so that the
// launcher's argument reads as the text sent (standard argument rules). Returns 0, kErrorBadPathname, kErrorInvalidParameter, or
// kErrorFilenameExcedRange when the line would not fit; the outputs are set
// only on 0.
uint32_t BuildLauncherCommand(const char* setupDir, const char* setupCommand,
                              std::string* applicationName, std::string* commandLine);

}  // namespace pushagent
