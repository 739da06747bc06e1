// The launcher stand-in as the push agent starts it: the setup command it
// starts is the one the agent meant, whatever backslashes it ends in. A copy of
// the stand-in under another name is the "setup": its log shows the command
// line it was started with.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "rig/paths.h"

namespace {

const std::string kFolder = std::string(RIG_TEST_DIR) + "\\wipelaunch_cmd";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// Runs the launcher with the command line given and answers the setup's first
// log line, or "(no setup)" when the setup never wrote one.
std::string SetupStartedBy(const std::string& line, DWORD* exitCode) {
  const std::string setupLog = kFolder + "\\setupcmd.log";
  DeleteFileA(setupLog.c_str());
  const std::string launcher = kFolder + "\\wipelaunch.exe";
  std::string commandLine = line;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(launcher.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, kFolder.c_str(), &si,
                      &pi))
    return "(launcher not started)";
  WaitForSingleObject(pi.hProcess, 20000);
  GetExitCodeProcess(pi.hProcess, exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The setup runs on after the launcher has ended; its log is renamed into place whole.
  for (int i = 0; i < 200; ++i) {
    if (GetFileAttributesA(setupLog.c_str()) != INVALID_FILE_ATTRIBUTES) return FirstLine(ReadText(setupLog));
    Sleep(50);
  }
  return "(no setup)";
}

}  // namespace

TEST(LauncherStandIn, StartsTheSetupCommandAsTheRuntimeReadsIt) {
  CreateDirectoryA(kFolder.c_str(), nullptr);
  const std::string built = std::string(RIG_BIN_DIR) + "\\wipelaunch.exe";
  ASSERT_TRUE(CopyFileA(built.c_str(), (kFolder + "\\wipelaunch.exe").c_str(), FALSE)) << GetLastError();
  ASSERT_TRUE(CopyFileA(built.c_str(), (kFolder + "\\setupcmd.exe").c_str(), FALSE)) << GetLastError();
  const std::string launcher = "\"" + kFolder + "\\wipelaunch.exe\" -1 \"";
  const std::string setup = kFolder + "\\setupcmd.exe";
  const struct {
    const char* sent;      // the setup command on the launcher's line, as the agent writes it
    const char* expected;  // what the setup is started with, after its own path
  } cases[] = {
      {" -s", " -s"},
      // Backslashes before the closing quote come doubled and count once.
      {" -pC:\\dest\\\\", " -pC:\\dest\\"},
      {" x\\\\\\\\", " x\\\\"},
      // Others stand for themselves, doubled or not.
      {" -p\\\\srv\\share\\\\", " -p\\\\srv\\share\\"},
      {" a\\\\b\\c", " a\\\\b\\c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    DWORD exitCode = 99;
    EXPECT_EQ(setup + c.expected, SetupStartedBy(launcher + setup + c.sent + "\" ", &exitCode));
    EXPECT_EQ(0u, exitCode);
    // The launcher's own log keeps its command line exactly.
    EXPECT_EQ(launcher + setup + c.sent + "\" ", FirstLine(ReadText(kFolder + "\\wipelaunch.log")));
  }
  // Without a command after -1 nothing is started.
  DWORD exitCode = 99;
  EXPECT_EQ("(no setup)", SetupStartedBy("\"" + kFolder + "\\wipelaunch.exe\" -1 \"\" ", &exitCode));
  EXPECT_EQ(0u, exitCode);
}
