// The registry layer's agents, the copy of the former descriptor and the
// removal of branches: of the product, the maker, the former maker, the users'
// hives and the profiles loaded under HKEY_USERS.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "instkit/morrregistry.h"
#include "regfixture.h"

using instkit_test::TempFolder;
using regtest::KeyExists;
using regtest::MakeKey;
using regtest::Read;
using regtest::SetText;
using regtest::Text;
using regtest::ValueExists;

namespace {

const std::string kMaker = "SOFTWARE\\Quillmarch";
const std::string kProduct = "SOFTWARE\\Quillmarch\\TidewellXT";
const std::string kOldMaker = "SOFTWARE\\Morrowin";
const std::string kRpc = "SYSTEM\\CurrentControlSet\\Services\\DbaRpcService";
const std::string kProfileList = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// The tests make a plain key of this name under HKEY_USERS, which looks like the hive of a loaded
// profile to code that walks the profile list.
const char kProfileSid[] = "S-1-5-21-7007-7007-7007-1001";

class RegistryBranch : public ::testing::Test {
 protected:
  // The local object is built only for what its constructor does: it loads the class-wide root
  // keys that the static methods work from.
  void SetUp() override {
    Clean();
    CMorrRegistry roots(0, NULL);
  }
  void TearDown() override { Clean(); }
  // Runs before and after each test, so that keys left by an interrupted run do not count. Results
  // are ignored because a missing key is the usual case. Keys staged outside these branches are
  // removed by the tests that stage them.
  static void Clean() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kMaker.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kOldMaker.c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, kMaker.c_str());
    RegDeleteTreeA(HKEY_USERS, kProfileSid);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (kProfileList + "\\" + kProfileSid).c_str());
  }
};

// A write-mode object whose settings name the base product ("Tidewell").
CSettings ProductSettings() {
  CSettings settings = regtest::SettingsFor(24);
  settings.Initialize();
  return settings;
}

TEST_F(RegistryBranch, ClientAgentFolder) {
  const std::string common = kProduct + "\\ClientAgent\\Common";
  // Only the former maker's key holds a folder at this point, so the lookup has to fall back to
  // it.
  SetText("SOFTWARE\\Morrowin\\TidewellAgent\\CurrentVersion\\Common", "Path", "D:\\OLDAGENT");
  char out[64];
  DWORD size = sizeof out;
  EXPECT_TRUE(CMorrRegistry::GetAgentHomeDir(out, &size));
  EXPECT_STREQ(out, "D:\\OLDAGENT");

  CSettings settings = regtest::SettingsFor(36);
  // Given with a trailing backslash; the registry value and the getter must both show it without
  // one.
  settings.ClientAgentPath("D:\\AGENT\\");
  CMorrRegistry writer(settings, 0, NULL);
  EXPECT_TRUE(writer.SetClientAgentHomeDir());
  EXPECT_EQ(Text(common, "Path"), "D:\\AGENT");
  EXPECT_STREQ(writer.GetClientAgentHomeDir(), "D:\\AGENT");
  EXPECT_TRUE(CMorrRegistry::SetAgentHomeDir("E:\\AGENT"));
  EXPECT_EQ(Text(common, "Path"), "E:\\AGENT");
  // An object built without settings has no folder to store, so the call reports failure.
  CMorrRegistry none(0, NULL);
  EXPECT_FALSE(none.SetClientAgentHomeDir());
}

// Database agents below Product\DBAgents: the SQL agent (its name holds the
// fragment "dbasql"), the Oracle agent and the Exchange helper key.
void StageAgents(const std::string& parent) {
  // Each agent is a key with a "dll" value. The folder lookups answer with that path less its file
  // name.
  SetText(parent + "\\dbasql7", "dll", "C:\\TW\\SQLAGENT\\DBASQL.DLL");
  SetText(parent + "\\dbaexch", "dll", "C:\\TW\\EXCH\\DBAEXCH.DLL");
  SetText(parent + "\\dbaora", "dll", "C:\\TW\\ORA\\DBAORA.DLL");
}

TEST_F(RegistryBranch, DatabaseAgents) {
  const std::string parent = kProduct + "\\DBAgents";
  StageAgents(parent);
  char out[64];
  DWORD size = sizeof out;
  // The last part of the name is a fragment to find in the sub-key names, so "dbasql" matches
  // dbasql7. The final 1 selects the product's own key and 0 the former maker's.
  EXPECT_TRUE(CMorrRegistry::GetDBAgentHomeDir("DBAgents\\dbasql", out, &size, 1));
  EXPECT_STREQ(out, "C:\\TW\\SQLAGENT");
  // The size is passed by address and may come back changed, so it is set to the whole buffer
  // again before the next call.
  size = sizeof out;
  EXPECT_TRUE(CMorrRegistry::GetDBAgentHomeDir("\\DBAgents\\dbasql", out, &size, 1)) << "a leading backslash";
  size = sizeof out;
  EXPECT_FALSE(CMorrRegistry::GetDBAgentHomeDir("DBAgents\\dbainf", out, &size, 1));
  // The buffer still held a folder from the calls above, so an empty text shows that the failing
  // lookup clears it.
  EXPECT_STREQ(out, "");
  size = sizeof out;
  EXPECT_FALSE(CMorrRegistry::GetDBAgentHomeDir("DBAgents\\dbasql", out, &size, 0)) << "the former maker's key";

  CString folder("unchanged");
  // Looks for an agent other than the named one. The Oracle agent is the answer; the Exchange
  // helper key does not count, as the check after its removal shows.
  EXPECT_TRUE(CMorrRegistry::ExistOther_DBAgents("DBAgents\\dbasql", 1, folder));
  EXPECT_STREQ((const char*)folder, "C:\\TW\\ORA");

  CMorrRegistry::DeleteAgentSubKeys("DBAgents\\dbasql", 1);
  EXPECT_FALSE(KeyExists(parent + "\\dbasql7"));
  EXPECT_TRUE(KeyExists(parent + "\\dbaora"));
  EXPECT_TRUE(KeyExists(parent + "\\dbaexch"));
  CMorrRegistry::DeleteAgentSubKeys("DBAgents\\dbaora", 1);
  // Only the Exchange helper is left: no other agent.
  folder = "unchanged";
  EXPECT_FALSE(CMorrRegistry::ExistOther_DBAgents("DBAgents\\dbasql", 1, folder));
  // With no other agent found, the caller's text is left as it was, unlike the buffer of
  // GetDBAgentHomeDir.
  EXPECT_STREQ((const char*)folder, "unchanged");
  // An agent path that ends in a backslash names no agent, never all of them.
  CMorrRegistry::DeleteAgentSubKeys("DBAgents\\", 1);
  EXPECT_TRUE(KeyExists(parent + "\\dbaexch"));

  // The second Exchange agent takes the helper key with it; the former maker's root.
  const std::string old = kOldMaker + "\\Agents";
  SetText(old + "\\dbaxchg2", "dll", "C:\\OLD\\DBAXCHG2.DLL");
  SetText(old + "\\dbaexch", "dll", "C:\\OLD\\DBAEXCH.DLL");
  SetText(old + "\\dbaora", "dll", "C:\\OLD\\DBAORA.DLL");
  size = sizeof out;
  // "xchg" occurs in dbaxchg2 but not in dbaexch, so the helper key is not matched by the fragment
  // and its removal below is a rule of its own.
  EXPECT_TRUE(CMorrRegistry::GetDBAgentHomeDir("Agents\\xchg", out, &size, 0));
  EXPECT_STREQ(out, "C:\\OLD");
  CMorrRegistry::DeleteAgentSubKeys("Agents\\xchg", 0);
  EXPECT_FALSE(KeyExists(old + "\\dbaxchg2"));
  EXPECT_FALSE(KeyExists(old + "\\dbaexch"));
  EXPECT_TRUE(KeyExists(old + "\\dbaora"));
}

TEST_F(RegistryBranch, RpcServiceImagePath) {
  TempFolder dir("regbranch-rpc");
  std::string image = dir / "DBARPC.EXE";
  ASSERT_TRUE(instkit_test::WriteAll(image, "MZ"));
  const char stored[] = "C:\\OLD\\DBARPC.EXE";
  regtest::SetValue(HKEY_LOCAL_MACHINE, kRpc, "ImagePath", REG_EXPAND_SZ, stored, sizeof stored);

  // The rows share one registry value and run in order: the first two must leave the old path
  // alone, and only the third, a file that exists under a different path, replaces it.
  const struct {
    std::string given;
    std::string after;
  } cases[] = {
      {dir / "MISSING.EXE", "C:\\OLD\\DBARPC.EXE"},  // no such file
      {"c:\\old\\dbarpc.exe", "C:\\OLD\\DBARPC.EXE"},  // the same path in other letters
      {image, image},
  };
  for (const auto& c : cases) {
    CMorrRegistry::UpdateRPCImagePath(c.given.c_str());
    regtest::Value v = Read(kRpc, "ImagePath");
    EXPECT_EQ(v.Text(), c.after) << c.given;
    // An update must keep the value expandable and store the terminating NUL, which the size check
    // on the next line counts.
    EXPECT_EQ(v.type, (DWORD)REG_EXPAND_SZ) << c.given;
    EXPECT_EQ(v.bytes.size(), c.after.size() + 1) << c.given;
  }
  // This service key is not among those that Clean removes.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRpc.c_str());
}

TEST_F(RegistryBranch, FormerDescriptorCopy) {
  // Two fillings, so that the bytes of the copy tell which source it came from.
  BYTE older[49], newer[49];
  memset(older, 0x11, sizeof older);
  memset(newer, 0x22, sizeof newer);
  regtest::SetValue(HKEY_LOCAL_MACHINE, kOldMaker + "\\Products", "Tidewell", REG_BINARY, older, 49);
  CMorrRegistry writer(ProductSettings(), 0, NULL);
  // The product name from the settings is also the value name looked up and written below, so
  // nothing after this would make sense with another one.
  ASSERT_STREQ(writer.Settings().Product(), "Tidewell");
  const std::string copies = kProduct + "\\OldDBAgents";
  writer.CreateOldProdDscrpt();
  EXPECT_EQ(Read(copies, "Tidewell").bytes, std::string((const char*)older, 49));
  EXPECT_EQ(Read(copies, "Tidewell").type, (DWORD)REG_BINARY);
  // The former database agents' products key comes first.
  regtest::SetValue(HKEY_LOCAL_MACHINE, kOldMaker + "\\VUDaraz\\CurrentVersion\\Products", "Tidewell", REG_BINARY,
                    newer, 49);
  // A second call replaces the copy already there instead of keeping it.
  writer.CreateOldProdDscrpt();
  EXPECT_EQ(Read(copies, "Tidewell").bytes, std::string((const char*)newer, 49));

  // A second value under the same key, so that removing the product's own copy cannot take the key
  // along.
  SetText(copies, "TidewellExchange", "x");
  writer.DeleteOldProdDscrpt();
  EXPECT_FALSE(ValueExists(copies, "Tidewell"));
  EXPECT_TRUE(KeyExists(copies)) << "another product's copy remains";
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, copies.c_str());
  writer.CreateOldProdDscrpt();
  // The key was deleted just above, so this also shows that the copy creates it when needed.
  EXPECT_EQ(Read(copies, "Tidewell").bytes.size(), 49u);
  writer.DeleteOldProdDscrpt();
  EXPECT_FALSE(KeyExists(copies)) << "its last value went";
}

TEST_F(RegistryBranch, ProductAndMakerBranches) {
  SetText(kProduct + "\\Base\\Path", "HOME", "C:\\TW");
  SetText(kProduct + "\\SwiftRemedy\\Disks\\0", "Boot", "x");
  SetText(kMaker + "\\OtherProduct\\Settings", "A", "x");
  CMorrRegistry writer(ProductSettings(), 0, NULL);
  writer.DeleteTidewellBaseBranch();
  EXPECT_FALSE(KeyExists(kProduct + "\\Base"));
  CMorrRegistry::DeleteSwiftRemedyBranch();
  EXPECT_FALSE(KeyExists(kProduct + "\\SwiftRemedy"));
  // Both of its staged sub-keys are gone, yet the product key stays: these two removers do not
  // tidy up the parent.
  EXPECT_TRUE(KeyExists(kProduct));

  SetText(kProduct + "\\Jobs", "Last", "x");
  // With 0 the branch goes only if it is empty; with 1 it goes with everything below it. The
  // maker's remover follows the same rule.
  CMorrRegistry::DeleteTidewellBranch(0);
  EXPECT_TRUE(KeyExists(kProduct + "\\Jobs")) << "not empty, not asked to empty it";
  CMorrRegistry::DeleteTidewellBranch(1);
  EXPECT_FALSE(KeyExists(kProduct));

  CMorrRegistry::DeleteMorrowinBranch(0);
  EXPECT_TRUE(KeyExists(kMaker + "\\OtherProduct\\Settings"));
  CMorrRegistry::DeleteMorrowinBranch(1);
  EXPECT_FALSE(KeyExists(kMaker));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Microsoft"));
}

TEST_F(RegistryBranch, FormerMakersKeys) {
  SetText(kOldMaker + "\\Tidewell\\CurrentVersion\\Path", "HOME", "C:\\OLD");
  SetText(kOldMaker + "\\SIREN\\CurrentVersion", "CurrentBuild", "x");
  // The sibling key still stands afterwards, so the former maker key is not empty and must stay as
  // well.
  CMorrRegistry::DeleteOldTidewellKey("Tidewell");
  EXPECT_FALSE(KeyExists(kOldMaker + "\\Tidewell"));
  EXPECT_TRUE(KeyExists(kOldMaker + "\\SIREN\\CurrentVersion"));
  // An empty key would name the former maker key itself.
  CMorrRegistry::DeleteOldTidewellKey("");
  CMorrRegistry::DeleteOldTidewellKey("\\");
  EXPECT_TRUE(KeyExists(kOldMaker + "\\SIREN\\CurrentVersion"));
  // A leading backslash is accepted. This was the last sub-key, so the emptied parent goes too.
  CMorrRegistry::DeleteOldTidewellKey("\\SIREN");
  EXPECT_FALSE(KeyExists(kOldMaker)) << "emptied, the former maker key goes";
}

TEST_F(RegistryBranch, UsersBranchesInTheCurrentUserAndTheLoadedProfiles) {
  const std::string profileHive = std::string(kProfileSid);
  SetText(kProfileList + "\\" + kProfileSid, "ProfileImagePath", "C:\\users\\operator");
  // A profile listed without a loaded hive is passed over.
  SetText(kProfileList + "\\S-1-5-21-7007-7007-7007-1999", "ProfileImagePath", "C:\\users\\gone");
  // The same keys are staged in both places; below HKEY_USERS each path starts with the profile's
  // SID.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_USERS}) {
    std::string root = hive == HKEY_USERS ? profileHive + "\\" : "";
    SetText(hive, root + kProduct + "\\Jobs\\Recent", "Last", "x");
    SetText(hive, root + kMaker + "\\OtherProduct", "A", "x");
  }
  CMorrRegistry writer(ProductSettings(), 0, NULL);
  writer.DeleteTidewellUserBranches();
  // Called with 0 after the product branch has gone: the maker key still holds another product, so
  // it must survive in both hives.
  writer.DeleteMorrowinUserBranches(0);
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_USERS}) {
    std::string root = hive == HKEY_USERS ? profileHive + "\\" : "";
    EXPECT_FALSE(KeyExists(hive, root + kProduct)) << root;
    EXPECT_TRUE(KeyExists(hive, root + kMaker + "\\OtherProduct")) << root;
  }
  writer.DeleteMorrowinUserBranches(1);
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_USERS}) {
    std::string root = hive == HKEY_USERS ? profileHive + "\\" : "";
    EXPECT_FALSE(KeyExists(hive, root + kMaker)) << root;
    // The removal must end at the maker key and not climb to its parent.
    EXPECT_TRUE(KeyExists(hive, root + "SOFTWARE")) << root;
  }
  // Clean does not know this second profile, so it is removed here.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, (kProfileList + "\\S-1-5-21-7007-7007-7007-1999").c_str());
}

// The roots are class-wide and can be empty (no object built yet, or a caller
// cleared them): the removers then touch nothing rather than a whole hive.
TEST_F(RegistryBranch, EmptyRootsNeverStandForTheHive) {
  SetText(kMaker + "\\Keep", "A", "x");
  SetText(HKEY_CURRENT_USER, "SOFTWARE\\TwTestKeep", "A", "x");
  // Saved and put back because the roots are shared by the whole class, and put back before the
  // checks run.
  CString maker = CMorrRegistry::m_sMorrowinKey, product = CMorrRegistry::m_sTidewellKey,
          base = CMorrRegistry::m_sTidewellBaseKey;
  CMorrRegistry::m_sMorrowinKey = "";
  CMorrRegistry::m_sTidewellKey = "";
  CMorrRegistry::m_sTidewellBaseKey = "";
  CMorrRegistry writer(0, NULL);  // construction loads them again: clear after it
  CMorrRegistry::m_sMorrowinKey = "";
  CMorrRegistry::m_sTidewellKey = "";
  CMorrRegistry::m_sTidewellBaseKey = "";
  // The removers that take a flag get 1, the form that deletes a full branch. If an empty root
  // were used as a path, it would name the hive itself.
  CMorrRegistry::DeleteMorrowinBranch(1);
  CMorrRegistry::DeleteTidewellBranch(1);
  CMorrRegistry::DeleteSwiftRemedyBranch();
  writer.DeleteTidewellBaseBranch();
  writer.DeleteMorrowinUserBranches(1);
  writer.DeleteTidewellUserBranches();
  writer.DeleteSirenBranch();
  CMorrRegistry::m_sMorrowinKey = maker;
  CMorrRegistry::m_sTidewellKey = product;
  CMorrRegistry::m_sTidewellBaseKey = base;
  // One staged key and two that Windows itself needs stand for the machine hive, and one staged
  // key for the user's.
  EXPECT_TRUE(KeyExists(kMaker + "\\Keep"));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
  EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\TwTestKeep"));
  // This key lies outside the maker's branch, so Clean would leave it behind.
  RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\TwTestKeep");
}

}  // namespace
