/*
 * Exercises the helpers of names.h and records.h through plain calls, without starting the wizard.
 * Tables pair an input with its expected result, and most checks print the failing input, so one
 * run shows which rows are wrong. The tests share no state: each sets up its own buffers and
 * records, and where leftovers matter it fills them with junk first. Rejected input is part of the
 * contract throughout, be it a null pointer, a short buffer or a number out of range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "names.h"
#include "records.h"

using namespace pushwiz;

TEST(MakeProfileName, FolderAndBaseNameWithIni) {
  struct Case {
    const char* module;
    const char* profile;
  } cases[] = {
      {"C:\\PROGRA~1\\Farpush\\pushwiz.exe", "C:\\PROGRA~1\\Farpush\\pushwiz.INI"},
      {"C:\\Tools\\farwiz.EXE", "C:\\Tools\\farwiz.INI"},
      {"D:\\a.b\\wiz", "D:\\a.b\\wiz.INI"},  // a dot in the folder is no extension
      {"D:\\x\\my.wiz.exe", "D:\\x\\my.wiz.INI"},
      {"\\\\server\\share\\pushwiz.exe", "\\\\server\\share\\pushwiz.INI"},
  };
  for (const auto& c : cases) {
    char out[260];
    ASSERT_TRUE(MakeProfileName(c.module, out, sizeof(out))) << c.module;
    EXPECT_STREQ(c.profile, out);
  }
}

// The long name needs 21 bytes with its NUL and gets 12. The buffer starts uninitialised, so
// reading "" from it shows that a refusal still leaves a terminated, empty string.
TEST(MakeProfileName, RefusesWhatDoesNotFit) {
  char small[12];
  EXPECT_FALSE(MakeProfileName("C:\\Tools\\pushwiz.exe", small, sizeof(small)));
  EXPECT_STREQ("", small);
  // sizeof counts the NUL, so this is 9 bytes for 8 characters: the smallest buffer that must
  // still be accepted.
  char exact[sizeof("C:\\w.INI")];
  EXPECT_TRUE(MakeProfileName("C:\\w.exe", exact, sizeof(exact)));
  EXPECT_STREQ("C:\\w.INI", exact);
  char out[32];
  EXPECT_FALSE(MakeProfileName("", out, sizeof(out)));
  EXPECT_FALSE(MakeProfileName(nullptr, out, sizeof(out)));
}

// A path with a drive but no folder gets a backslash added, and a bare file name gives an empty
// folder yet still counts as success.
TEST(FolderOfPath, KeepsDriveAndFolderWithBackslash) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\Tools\\pushwiz.exe", "C:\\Tools\\"},
      {"C:\\pushwiz.exe", "C:\\"},
      {"C:pushwiz.exe", "C:\\"},
      {"pushwiz.exe", ""},
      {"Z:/build/bin/pushwiz.exe", "Z:/build/bin/"},
  };
  for (const auto& c : cases) {
    char out[260];
    ASSERT_TRUE(FolderOfPath(c.path, out, sizeof(out))) << c.path;
    EXPECT_STREQ(c.folder, out) << c.path;
  }
}

// Separators, a drive colon and two dots in a row each refuse a name, even in "a..dll" where no
// folder is involved. An extension is not required.
TEST(ConfigDllName, OnlyBareFileNamesAreJoinedToTheProgramFolder) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {
      {"baseplug.dll", true},     {"optwiz.dll", true},         {"plug", true},
      {"", false},                {"..\\evil.dll", false},      {"sub\\plug.dll", false},
      {"sub/plug.dll", false},    {"C:\\Windows\\x.dll", false}, {"C:x.dll", false},
      {"\\\\srv\\s\\x.dll", false}, {"..", false},              {"a..dll", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.accepted, IsBareConfigDllName(c.name)) << c.name;
  EXPECT_FALSE(IsBareConfigDllName(nullptr));
}

TEST(ProdSubType, MissingFileOrOutOfRangeIsMinusOne) {
  // The value 3 would be valid by itself, so the -1 here comes from the missing file alone.
  EXPECT_EQ(-1, ProdSubTypeFromValue(false, 3));
  for (long v = 0; v <= 4; ++v) EXPECT_EQ(v, ProdSubTypeFromValue(true, v));
  for (long v : {-1L, -3L, 5L, 7L, 0x7fffffffL}) EXPECT_EQ(-1, ProdSubTypeFromValue(true, v)) << v;
  EXPECT_TRUE(SubTypeWantsAgreement(3));
  EXPECT_TRUE(SubTypeWantsAgreement(4));
  for (int v : {-1, 0, 1, 2, 5}) EXPECT_FALSE(SubTypeWantsAgreement(v)) << v;
}

TEST(TargetRecord, StatusUpdatesAcceptOneToFourAndOutsideReadsFour) {
  TargetRecord targets[2] = {};
  SetTargetStatusAt(targets, 2, 0, 2);
  EXPECT_EQ(2, TargetStatusAt(targets, 2, 0));
  for (int bad : {0, 5, -1, 99}) {
    SetTargetStatusAt(targets, 2, 0, bad);
    EXPECT_EQ(2, targets[0].Status) << bad;
  }
  SetTargetStatusAt(targets, 2, 1, 4);
  EXPECT_EQ(4, targets[1].Status);
  SetTargetStatusAt(targets, 2, 2, 1);  // outside: nothing written
  EXPECT_EQ(4, TargetStatusAt(targets, 2, 2));
  EXPECT_EQ(4, TargetStatusAt(targets, 2, -1));
  EXPECT_EQ(4, TargetStatusAt(nullptr, 0, 0));
}

TEST(ConfigProductInfo, CallBlockCarriesTitleAndFlagsOnly) {
  ConfigProductInfo own;
  // Two different fill bytes tell a copied field from an untouched one: OptionInstalled must read
  // 0, neither 0x5a from the source nor 0x33 from the target.
  std::memset(&own, 0x5a, sizeof(own));
  std::strcpy(own.ProductTitle, "TidewellXT");
  own.UsesDiscovery = 1;
  own.HasSettings = 1;
  ConfigProductInfo block;
  std::memset(&block, 0x33, sizeof(block));
  MakeCallBlock(own, &block);
  EXPECT_STREQ("TidewellXT", block.ProductTitle);
  EXPECT_EQ(1, block.UsesDiscovery);
  EXPECT_EQ(1, block.HasSettings);
  EXPECT_EQ(0, block.OptionInstalled);
  for (char c : block.InstallationPath) ASSERT_EQ(0, c);
  // A title without its NUL still ends inside the block.
  std::memset(own.ProductTitle, 'T', sizeof(own.ProductTitle));
  MakeCallBlock(own, &block);
  EXPECT_EQ(99u, std::strlen(block.ProductTitle));
}

// A used count of 0 means the full table, 2 to the power of the bit count: 8 bits give 256
// entries. Any other count is taken as it is.
TEST(WelcomeBitmap, ColourTableFollowsTheRealBitCount) {
  struct Case {
    int bits;
    unsigned long used;
    unsigned long entries;
  } cases[] = {
      {1, 0, 2}, {4, 0, 16}, {8, 0, 256}, {8, 20, 20}, {4, 3, 3},
      {16, 0, 0}, {24, 0, 0}, {32, 0, 0}, {24, 12, 12},  // no table but the optional one
  };
  for (const auto& c : cases) EXPECT_EQ(c.entries, DibColourTableEntries(c.bits, c.used)) << c.bits << "/" << c.used;
}

// At 8 bits the colour count decides, 16 being few and 20 many. Deeper displays report -1, which
// must not be read as a small number.
TEST(WelcomeBitmap, TrueColourDisplaysTakeTheBitmapForManyColours) {
  struct Case {
    int bits;
    int colours;
    bool many;
  } cases[] = {
      {4, 16, false}, {8, 16, false}, {8, 20, true}, {8, 256, true},
      {16, -1, true}, {24, -1, true}, {32, -1, true}, {1, 2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.many, DisplayHasManyColours(c.bits, c.colours)) << c.bits << "/" << c.colours;
}
