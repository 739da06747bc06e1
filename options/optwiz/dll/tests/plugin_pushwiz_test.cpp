// optwiz.dll bound the way the push wizard binds its configuration plug-in:
// loaded from the wizard's own folder and called through the wizard's binding.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "plugin.h"
#include "rig/paths.h"

namespace {

std::string Folder() {
  char path[MAX_PATH];
  GetModuleFileNameA(NULL, path, MAX_PATH);
  std::string s = path;
  return s.substr(0, s.rfind('\\') + 1);
}

TEST(PushWizardBinding, OptwizServesAsTheConfigurationPlugin) {
  const std::string folder = Folder();
  ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\optwiz.dll", (folder + "optwiz.dll").c_str(), FALSE));
  {
    std::ofstream inf(folder + "TDWSETUP.INF", std::ios::binary | std::ios::trunc);
    inf << "[QMLicenseInfo]\r\nProdSubType=4\r\n";
  }
  {
    pushwiz::ConfigPlugin plugin;
    char tried[MAX_PATH] = "";
    ASSERT_TRUE(plugin.Load(folder.c_str(), "optwiz.dll", tried, sizeof tried)) << tried;
    ConfigProductInfo info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(plugin.GetProductInfo(&info), 1);
    EXPECT_STREQ(info.ProductTitle, "TidewellXT KLV Option");
    EXPECT_EQ(info.UsesDiscovery, 1);
    EXPECT_EQ(info.HasSettings, 0);
    // The functions optwiz leaves out get the wizard's defaults.
    char errText[pushwiz::kErrTextChars] = "";
    EXPECT_EQ(plugin.IsConfigIniValid(folder.c_str(), errText), 1);
    // A target without the base product is refused with the text for it.
    ConfigProductInfo block;
    memset(&block, 0, sizeof block);
    EXPECT_EQ(plugin.AllowInstallation("NOSUCHHOST", "admin", "pw", errText, &block), 0);
    EXPECT_NE(std::string(errText).find("was not found on remote machine NOSUCHHOST."), std::string::npos) << errText;
  }
  DeleteFileA((folder + "TDWSETUP.INF").c_str());
  DeleteFileA((folder + "optwiz.dll").c_str());
}

}  // namespace
