/*
 * Lets the tests run a child program and collect its output, read a file back whole, check that a
 * path exists and name the local computer. The helpers are independent and share no state. A child
 * that cannot be started shows as exit code 0xFFFFFFFF with no output, and a file that cannot be
 * opened as an empty string.
 */
#pragma once
// Small helpers shared by the agent's tests: child programs, files, waits.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace agenttest {

struct ChildResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};

// Runs a command line with stdout and stderr into one pipe, up to a bound.
inline ChildResult RunChild(const std::string& commandLine, DWORD timeoutMs = 60000) {
  ChildResult result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  // Both ends were created inheritable; the read end is taken out so that the child gets only the
  // write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  std::string line = commandLine;
  const BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  // The parent's copy has to be closed before reading: ReadFile reports the end of the pipe only
  // once no write handle is left open.
  CloseHandle(writeEnd);
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
      result.output.append(buffer, got);
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0)
      GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return result;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string ThisComputer() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

}  // namespace agenttest
