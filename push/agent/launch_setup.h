#pragma once
// HOST.INI and the start of the setup media's launcher.
#include <windows.h>

#include <string>

#include "launch_command.h"

namespace pushagent {

// "<Windows folder>\HOST.INI"; empty when the folder cannot be read.
std::string HostIniPath();
bool WriteHostIni(const char* hostComputer);
void DeleteHostIni();

// The launch after the caller check: HOST.INI, then the launcher. Returns 0
// when the launcher started; otherwise its error, with HOST.INI removed.
DWORD LaunchSetup(const char* hostComputer, const char* setupDir, const char* setupCommand);

}  // namespace pushagent
