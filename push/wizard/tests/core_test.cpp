#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "folders.h"
#include "names.h"
#include "plugin.h"
#include "rig/network.h"
#include "rig/hostlinks.h"
#include "rig/paths.h"

using namespace pushwiz;

namespace {

// Creating a folder that already exists fails without harm, so the result is ignored. The returned
// path ends in a backslash and callers append names directly.
std::string WorkDir() {
  std::string dir = std::string(RIG_TEST_DIR) + "\\pushwiz_core_work\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// Binary mode writes the "\r\n" in the INI texts as given; text mode would turn it into "\r\r\n".
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// search and not as an error here.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Copies a test plug-in variant into the work folder with its answers.
std::string StagePlugin(const char* variant, const char* as, const std::string& answers) {
  // The folder and the DLL both take the name given in "as", so one variant can be staged several
  // times without the copies meeting.
  std::string dir = WorkDir() + as + "\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string from = std::string(RIG_TEST_DIR) + "\\" + variant + ".dll";
  EXPECT_TRUE(CopyFileA(from.c_str(), (dir + as + ".dll").c_str(), FALSE)) << from;
  // The section header is added here; callers pass only the key lines.
  WriteFile(dir + "testplug.ini", "[Answers]\r\n" + answers);
  // An old log could satisfy a later search for a call that was not made in this run.
  DeleteFileA((dir + "testplug.log").c_str());
  return dir;
}

}  // namespace

TEST(Folders, TempFolderFallsBackToTheWindowsFolder) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  char old[MAX_PATH] = {};
  // TMP and TEMP belong to the whole process, so both are saved here and put back at the end for
  // the tests that follow.
  GetEnvironmentVariableA("TMP", old, MAX_PATH);
  char oldTemp[MAX_PATH] = {};
  GetEnvironmentVariableA("TEMP", oldTemp, MAX_PATH);

  // This folder is never created. With both variables pointing at it, GetTempFolder has to notice
  // that it is missing and choose the Windows folder.
  std::string gone = WorkDir() + "no-such-temp";
  SetEnvironmentVariableA("TMP", gone.c_str());
  SetEnvironmentVariableA("TEMP", gone.c_str());
  char temp[MAX_PATH];
  GetTempFolder(temp);
  EXPECT_STREQ((std::string(windows) + "\\").c_str(), temp);
  char dir[MAX_PATH];
  GetTargetConfigDir("SERVER1", dir);
  EXPECT_STREQ((std::string(windows) + "\\Farpush\\SERVER1").c_str(), dir);

  std::string here = WorkDir() + "tmp";
  CreateDirectoryA(here.c_str(), nullptr);
  SetEnvironmentVariableA("TMP", here.c_str());
  SetEnvironmentVariableA("TEMP", here.c_str());
  GetTempFolder(temp);
  EXPECT_EQ('\\', temp[strlen(temp) - 1]);
  EXPECT_NE(nullptr, strstr(temp, "tmp")) << temp;
  // An empty or null computer name gives the common Farpush folder itself, without a trailing
  // backslash.
  GetTargetConfigDir("", dir);
  EXPECT_STREQ((std::string(temp) + "Farpush").c_str(), dir);
  GetTargetConfigDir(nullptr, dir);
  EXPECT_STREQ((std::string(temp) + "Farpush").c_str(), dir);

  // An empty buffer means the variable was not set before, and passing null removes it again.
  SetEnvironmentVariableA("TMP", old[0] ? old : nullptr);
  SetEnvironmentVariableA("TEMP", oldTemp[0] ? oldTemp : nullptr);
}

// A target's folder is its own only when the path reaches nothing else: the
// short name of another target's folder is no folder of its own.
TEST(Folders, TargetFolderIsOwnOnlyUnderItsOwnName) {
  char old[MAX_PATH] = {};
  GetEnvironmentVariableA("TMP", old, MAX_PATH);
  char oldTemp[MAX_PATH] = {};
  GetEnvironmentVariableA("TEMP", oldTemp, MAX_PATH);
  std::string here = WorkDir() + "owntmp";
  CreateDirectoryA(here.c_str(), nullptr);
  SetEnvironmentVariableA("TMP", here.c_str());
  SetEnvironmentVariableA("TEMP", here.c_str());

  char dir[MAX_PATH];
  GetTargetConfigDir("", dir);
  CreateDirectoryA(dir, nullptr);
  GetTargetConfigDir("FILESERVERLONG1", dir);
  ASSERT_TRUE(CreateDirectoryA(dir, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  char shortPath[MAX_PATH] = {};
  ASSERT_NE(0u, GetShortPathNameA(dir, shortPath, MAX_PATH));
  const std::string shortName = strrchr(shortPath, '\\') + 1;
  ASSERT_NE(std::string::npos, shortName.find('~')) << shortPath;

  const struct {
    std::string name;
    bool own;
  } cases[] = {
      {"FILESERVERLONG1", true},
      {"fileserverlong1", true},
      {"NOTHINGHERE", true},
      {shortName, false},
      {"", false},
  };
  for (const auto& c : cases) {
    char out[MAX_PATH] = {};
    EXPECT_EQ(c.own, GetOwnTargetConfigDir(c.name.c_str(), out)) << c.name;
    GetTargetConfigDir(c.name.c_str(), dir);
    EXPECT_STREQ(dir, out) << c.name;
  }
  char out[MAX_PATH] = {};
  EXPECT_FALSE(GetOwnTargetConfigDir(nullptr, out));

  GetTargetConfigDir("", dir);
  DeleteTree(dir);
  SetEnvironmentVariableA("TMP", old[0] ? old : nullptr);
  SetEnvironmentVariableA("TEMP", oldTemp[0] ? oldTemp : nullptr);
}

TEST(Folders, ProgramFolderIsShortAndEndsInBackslash) {
  char folder[MAX_PATH];
  GetProgramFolder(folder);
  // Must hold before the next line, which would index before the buffer if the string were empty.
  // A bare drive root such as "C:\" has 3 characters and fails too.
  ASSERT_GT(strlen(folder), 3u);
  EXPECT_EQ('\\', folder[strlen(folder) - 1]);
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  char shortModule[MAX_PATH];
  GetShortPathNameA(module, shortModule, MAX_PATH);
  // The folder has to be the leading part of the program's own short path; case is ignored.
  EXPECT_EQ(0, _strnicmp(folder, shortModule, strlen(folder))) << folder << " / " << shortModule;
}

TEST(Folders, DeleteTreeRemovesReadOnlyFilesAndSubFolders) {
  std::string root = WorkDir() + "tree";
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA((root + "\\SERVER1").c_str(), nullptr);
  CreateDirectoryA((root + "\\SERVER1\\deep").c_str(), nullptr);
  WriteFile(root + "\\SERVER1\\answer.ini", "x");
  WriteFile(root + "\\SERVER1\\deep\\ro.txt", "y");
  // Windows refuses to delete a read-only file, so DeleteTree has to clear the attribute first.
  // The file lies two levels down to cover the descent as well.
  SetFileAttributesA((root + "\\SERVER1\\deep\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(DeleteTree(root.c_str()));
  EXPECT_FALSE(Exists(root));
  // A folder that is not there is no error.
  EXPECT_TRUE(DeleteTree(root.c_str()));
}

using rig::HostLinks;

TEST(Folders, DeleteTreeDoesNotDescendIntoALink) {
  HostLinks links;
  // What the links point to: a folder with a file and a subfolder of its own.
  const std::string outside = WorkDir() + "keep";
  // Each case starts from a whole folder, so each shows its own fault.
  auto fillOutside = [&]() {
    CreateDirectoryA(outside.c_str(), nullptr);
    CreateDirectoryA((outside + "\\SERVER1").c_str(), nullptr);
    WriteFile(outside + "\\precious.txt", "keep me");
    WriteFile(outside + "\\SERVER1\\answer.ini", "keep me too");
  };
  fillOutside();
  auto outsideKept = [&]() {
    return ReadFile(outside + "\\precious.txt") == "keep me" &&
           ReadFile(outside + "\\SERVER1\\answer.ini") == "keep me too";
  };

  // A link inside the tree goes as a link; the tree's own files go.
  const std::string root = WorkDir() + "linktree";
  CreateDirectoryA(root.c_str(), nullptr);
  WriteFile(root + "\\own.txt", "x");
  ASSERT_TRUE(links.Make(root + "\\link", outside));
  const DWORD attrs = GetFileAttributesA((root + "\\link").c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, attrs);
  ASSERT_NE(0u, attrs & FILE_ATTRIBUTE_REPARSE_POINT) << std::hex << attrs;
  EXPECT_TRUE(DeleteTree(root.c_str()));
  EXPECT_FALSE(Exists(root + "\\own.txt"));
  EXPECT_TRUE(outsideKept());

  // The tree itself a link (a planted temp\Farpush): only the link may go.
  const std::string planted = WorkDir() + "plantedtree";
  ASSERT_TRUE(links.Make(planted, outside));
  for (const std::string& path : {planted, planted + "\\"}) {
    fillOutside();
    EXPECT_TRUE(DeleteTree(path.c_str())) << path;
    EXPECT_TRUE(outsideKept()) << path;
  }

  // A link on the folder's path: nothing is touched, however the path is written.
  const std::string linkedTree = WorkDir() + "linkedtree";
  ASSERT_TRUE(links.Make(linkedTree, outside));
  const std::string throughLink[] = {linkedTree + "\\SERVER1", linkedTree + "\\SERVER1\\",
                                     linkedTree + "/SERVER1", linkedTree + "\\SERVER1\\..\\SERVER1",
                                     linkedTree + "\\SERVER1\\answer.ini"};
  for (const std::string& path : throughLink) {
    fillOutside();
    EXPECT_TRUE(DeleteTree(path.c_str())) << path;
    EXPECT_TRUE(outsideKept()) << path;
  }
}

TEST(SetupMedia, ProdSubTypeFollowsTheMediaDescription) {
  std::string dir = WorkDir() + "media\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string inf = dir + "tdwsetup.inf";
  DeleteFileA(inf.c_str());
  // Without the description file the result is -1, the same value as for an unusable entry.
  EXPECT_EQ(-1, ReadProdSubTypeIn(dir.c_str()));
  // The values 0, 3 and 4 come back as they are. 7, -3, a missing key and a key in another section
  // all give -1.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"[QMLicenseInfo]\r\nProdSubType=3\r\n", 3},
      {"[QMLicenseInfo]\r\nProdSubType=4\r\n", 4},
      {"[QMLicenseInfo]\r\nProdSubType=0\r\n", 0},
      {"[QMLicenseInfo]\r\nProdSubType=7\r\n", -1},
      {"[QMLicenseInfo]\r\nProdSubType=-3\r\n", -1},
      {"[QMLicenseInfo]\r\nLicenseTextFile=License.TXT\r\n", -1},
      {"[Other]\r\nProdSubType=3\r\n", -1},
  };
  for (const auto& c : cases) {
    // Rewrites the same file for each case, so a value remembered from the case before would fail
    // the test.
    WriteFile(inf, c.text);
    EXPECT_EQ(c.expected, ReadProdSubTypeIn(dir.c_str())) << c.text;
  }
}

TEST(Plugin, FullPluginAnswersAndGetsTheContractSizes) {
  std::string dir = StagePlugin("testplug", "fullplug",
                                "Title=Test Product\r\nHasSettings=1\r\nAllowInstallation=0\r\n"
                                "AllowErrText=No licence on %s%s%n\r\nIsConfigIniValid=0\r\n");
  ConfigPlugin plugin;
  char tried[MAX_PATH];
  ASSERT_TRUE(plugin.Load(dir.c_str(), "fullplug.dll", tried, sizeof(tried)));
  EXPECT_STREQ((dir + "fullplug.dll").c_str(), tried);

  ConfigProductInfo info = {};
  EXPECT_EQ(1, plugin.GetProductInfo(&info));
  EXPECT_STREQ("Test Product", info.ProductTitle);
  EXPECT_EQ(1, info.HasSettings);

  char errText[kErrTextChars];
  ConfigProductInfo block;
  // Builds the block handed to the later calls from the product info; the log line checked below
  // shows the title and the settings flag carried over.
  MakeCallBlock(info, &block);
  EXPECT_EQ(0, plugin.AllowInstallation("SERVER1", "DOM\\admin", "pw", errText, &block));
  // The percent signs must arrive unchanged, which shows that the plug-in's text is passed on as
  // data and not used as a format string.
  EXPECT_STREQ("No licence on %s%s%n", errText);
  EXPECT_EQ(0, plugin.IsConfigIniValid("C:\\t\\Farpush\\SERVER1", errText));
  char configDir[kConfigDirChars] = "C:\\t\\Farpush\\SERVER1\\";
  EXPECT_EQ(0, plugin.CreateSilentConfigIni("SERVER1", "u", "p", nullptr, configDir, &block));
  plugin.GetSilentConfigDefaults(configDir, "SERVER1", "u", "p");

  std::string log = ReadFile(dir + "testplug.log");
  // The 255 in the logged call is one less than the 256 characters of the error buffer, which
  // leaves room for the final NUL.
  EXPECT_NE(std::string::npos, log.find("AllowInstallation|SERVER1|DOM\\admin|pw|255|Test Product|1|0|0"))
      << log;
  EXPECT_NE(std::string::npos, log.find("IsConfigIniValid|C:\\t\\Farpush\\SERVER1|255")) << log;
  EXPECT_NE(std::string::npos, log.find("CreateSilentConfigIni|SERVER1|u|p|0|C:\\t\\Farpush\\SERVER1\\|"))
      << log;
  EXPECT_NE(std::string::npos, log.find("GetSilentConfigDefaults|C:\\t\\Farpush\\SERVER1\\|SERVER1|u|p"))
      << log;
}

TEST(Plugin, ErrorTextEndsInsideItsBufferWhateverThePluginWrote) {
  std::string dir = StagePlugin("testplug", "longplug",
                                "AllowInstallation=0\r\nIsConfigIniValid=0\r\nOverlongErrText=1\r\n");
  ConfigPlugin plugin;
  char tried[MAX_PATH];
  ASSERT_TRUE(plugin.Load(dir.c_str(), "longplug.dll", tried, sizeof(tried)));
  // Eight extra characters filled with 'Z' stand behind the buffer proper, so a write past its end
  // becomes visible.
  char errText[kErrTextChars + 8];
  memset(errText, 'Z', sizeof(errText));
  ConfigProductInfo block = {};
  EXPECT_EQ(0, plugin.AllowInstallation("S", "u", "p", errText, &block));
  // 255 characters put the NUL at index 255, the last one that belongs to the buffer; index 256
  // must still hold 'Z'.
  EXPECT_EQ(255u, strlen(errText));
  EXPECT_EQ('Z', errText[kErrTextChars]);  // nothing beyond the 256 characters
  EXPECT_EQ(0, plugin.IsConfigIniValid("C:\\x", errText));
  EXPECT_EQ(255u, strlen(errText));
}

TEST(Plugin, MissingFunctionsGiveTheirFixedDefaults) {
  std::string dir = StagePlugin("testplug_minimal", "minplug", "AllowInstallation=1\r\n");
  ConfigPlugin minimal;
  char tried[MAX_PATH];
  ASSERT_TRUE(minimal.Load(dir.c_str(), "minplug.dll", tried, sizeof(tried)));
  char errText[kErrTextChars];
  char configDir[kConfigDirChars] = "C:\\x\\";
  ConfigProductInfo block = {};
  // A missing IsConfigIniValid counts as valid and sets the error text to empty, so callers may
  // read the buffer in either case.
  EXPECT_EQ(1, minimal.IsConfigIniValid("C:\\x", errText));
  EXPECT_STREQ("", errText);
  EXPECT_EQ(1, minimal.CreateSilentConfigIni("S", "u", "p", nullptr, configDir, &block));
  minimal.GetSilentConfigDefaults(configDir, "S", "u", "p");  // no call, no crash

  dir = StagePlugin("testplug_noinfo", "noinfo", "AllowInstallation=1\r\n");
  ConfigPlugin noinfo;
  ASSERT_TRUE(noinfo.Load(dir.c_str(), "noinfo.dll", tried, sizeof(tried)));
  // Here 0 says that no product info was delivered, although the DLL itself loaded.
  EXPECT_EQ(0, noinfo.GetProductInfo(&block));

  ConfigPlugin none;  // nothing loaded: every default
  EXPECT_EQ(0, none.GetProductInfo(&block));
  // Unlike the two calls below, which give 1 when nothing is loaded, AllowInstallation gives 0,
  // the same value as a plug-in's refusal.
  EXPECT_EQ(0, none.AllowInstallation("S", "u", "p", errText, &block));
  EXPECT_EQ(1, none.IsConfigIniValid("C:\\x", errText));
  EXPECT_EQ(1, none.CreateSilentConfigIni("S", "u", "p", nullptr, configDir, &block));
}

TEST(Plugin, LooksEachFunctionUpAtEveryCall) {
  // The module handed out is the one loaded; a look-up by name finds each export.
  std::string dir = StagePlugin("testplug", "lookup", "");
  ConfigPlugin plugin;
  char tried[MAX_PATH];
  ASSERT_TRUE(plugin.Load(dir.c_str(), "lookup.dll", tried, sizeof(tried)));
  for (const char* name : {"GetProductInfo", "AllowInstallation", "IsConfigIniValid",
                           "CreateSilentConfigIni", "GetSilentConfigDefaults"})
    EXPECT_NE(nullptr, GetProcAddress(plugin.module(), name)) << name;
  // After Free the object stays usable: module() is null and calls give the same defaults as for a
  // plug-in that was never loaded.
  plugin.Free();
  EXPECT_EQ(nullptr, plugin.module());
  ConfigProductInfo info = {};
  EXPECT_EQ(0, plugin.GetProductInfo(&info));
}

TEST(Plugin, NamesWithAPathAreRefusedAndTheTriedPathReported) {
  std::string dir = StagePlugin("testplug", "pathplug", "");
  ConfigPlugin plugin;
  char tried[MAX_PATH];
  // The first name leads back to the DLL just staged, so it is refused for the path in it and not
  // because the file is missing.
  for (const char* name : {"..\\pathplug\\pathplug.dll", "pathplug\\pathplug.dll", "C:\\x.dll", ""}) {
    EXPECT_FALSE(plugin.Load(dir.c_str(), name, tried, sizeof(tried))) << name;
    // The tried path is filled in on refusal too, as the folder and the name simply joined.
    EXPECT_STREQ((dir + name).c_str(), tried);
    EXPECT_EQ(nullptr, plugin.module());
  }
  // A plain name passes the check on names and fails because there is no such file; the tried path
  // is reported in the same way.
  EXPECT_FALSE(plugin.Load(dir.c_str(), "absent.dll", tried, sizeof(tried)));
  EXPECT_STREQ((dir + "absent.dll").c_str(), tried);
}

#include "profile.h"

// The file is deleted first, so the values must come from the profile's built-in defaults.
TEST(Profile, NoIniGivesEveryDefault) {
  WizardProfile profile;
  std::string ini = WorkDir() + "absent.INI";
  DeleteFileA(ini.c_str());
  profile.SetPath(ini.c_str());
  EXPECT_EQ("baseplug.dll", profile.ConfigDll());
  EXPECT_EQ("", profile.SilentCmdLine());
  EXPECT_EQ(24204, profile.SizeKB());
  // ServerFileForTest shows the bare setting, empty when there is none, while ServerFile puts the
  // default name in its place.
  EXPECT_EQ("", profile.ServerFileForTest());
  EXPECT_EQ("computerList.txt", profile.ServerFile());
  EXPECT_EQ("usa", profile.X86Folder());
  EXPECT_EQ("usa", profile.AlphaFolder());
}

TEST(Profile, ReadsEveryKeyOfItsOwnFile) {
  std::string ini = WorkDir() + "given.INI";
  WriteFile(ini,
            "[Product]\r\nConfigDLL=optwiz.dll\r\nSilentCmdLine=setup.exe -s\r\nSizeKB=50000\r\n"
            "[Servers]\r\nFileName=  servers.txt  \r\n[x86_path]\r\nusa=i386\r\n[alpha_path]\r\nusa=alpha\r\n");
  WizardProfile profile;
  profile.SetPath(ini.c_str());
  EXPECT_EQ("optwiz.dll", profile.ConfigDll());
  EXPECT_EQ("setup.exe -s", profile.SilentCmdLine());
  EXPECT_EQ(50000, profile.SizeKB());
  // The blanks around the name in the file are dropped.
  EXPECT_EQ("servers.txt", profile.ServerFileForTest());
  EXPECT_EQ("i386", profile.X86Folder());
  EXPECT_EQ("alpha", profile.AlphaFolder());
  // 3000 characters must come back complete, so the value may not be cut at a smaller fixed
  // buffer. The same profile object returned "setup.exe -s" before, so this also shows that the
  // file is read again after a change.
  std::string longValue(3000, 'v');
  WriteFile(ini, "[Product]\r\nSilentCmdLine=" + longValue + "\r\n");
  EXPECT_EQ(longValue, profile.SilentCmdLine());

  char own[MAX_PATH];
  // A null module stands for the running program, whose INI name is its own base name with the new
  // extension.
  ASSERT_TRUE(MakeModuleProfileName(nullptr, own));
  EXPECT_NE(nullptr, strstr(own, "pushwiz_core_test.INI")) << own;
}
