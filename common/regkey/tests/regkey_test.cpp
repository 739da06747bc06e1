// CRegistryKey against the real registry, in a key of this test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/handles.h"
#include "regkey/DynamicLibrary.h"
#include "regkey/RegistryKey.h"

namespace {

const char kTestKey[] = "Software\\FamilyTests\\regkey_test";

// Each test starts with a fresh key under HKEY_CURRENT_USER. Values are planted through key_ with
// plain registry calls, so the class under test is checked against data it did not write itself.
class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes what an interrupted run may have left. The result is ignored because the key is
    // normally absent.
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, const_cast<char*>("MWRData"), 0,
                              KEY_ALL_ACCESS, NULL, key_.put(), NULL),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // Closed before the delete, since a key with an open handle is not fully gone until that
    // handle is closed.
    key_.reset();
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
  }
  void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(RegSetValueExA(key_.get(), name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }
  void SetText(const char* name, const std::string& text) {
    // Counts the NUL: "12345" is stored as 6 bytes.
    SetRaw(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
  }
  platform::UniqueKey key_;
};

TEST_F(RegistryKeyTest, PredefinedRootWithoutSubkeyIsHeldItself) {
  CRegistryKey root(HKEY_LOCAL_MACHINE, NULL, KEY_READ);
  EXPECT_EQ(root.LastError(), 0);
  EXPECT_EQ(root.GetKey(), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(root.GetValueCount(), 0u) << "no key information without a query";
  EXPECT_EQ(root.GetMaxValueDataLen(), 0u);

  // This root is not one that Open accepts by itself, so the object ends up holding no key, and
  // Close still succeeds.
  CRegistryKey perf(HKEY_PERFORMANCE_DATA, NULL, KEY_READ);
  EXPECT_EQ(perf.LastError(), -1);
  EXPECT_EQ(perf.GetKey(), nullptr);
  EXPECT_TRUE(perf.Close());
}

TEST_F(RegistryKeyTest, MissingKeyKeepsTheOpenErrorAndClosesTwice) {
  std::string path = std::string(kTestKey) + "\\absent";
  CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), KEY_READ);
  EXPECT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.GetKey(), nullptr);
  CString text;
  // With no key held the read fails before it reaches the registry.
  EXPECT_FALSE(key.GetString("ImagePath", text));
  EXPECT_TRUE(key.Close());
  EXPECT_TRUE(key.Close());
}

TEST_F(RegistryKeyTest, OpenQueriesTheKeyInformation) {
  SetText("a", "12345");
  SetText("bb", "1234567890");
  HKEY sub = NULL;
  ASSERT_EQ(RegCreateKeyA(key_.get(), "child", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);

  CRegistryKey key(HKEY_CURRENT_USER, kTestKey, KEY_READ);
  ASSERT_EQ(key.LastError(), 0);
  EXPECT_EQ(key.GetValueCount(), 2u);
  // "1234567890" and its NUL make 11 bytes, the least that can be reported.
  EXPECT_EQ(key.GetSubKeyCount(), 1u);
  // Wine counts the longest value in UTF-16 bytes.
  EXPECT_GE(key.GetMaxValueDataLen(), 11u);
  EXPECT_EQ(key.GetMaxValueNameLen(), 2u);
  EXPECT_STREQ(key.GetClass(), "MWRData");
  EXPECT_EQ(key.GetAccess(), static_cast<REGSAM>(KEY_READ));

  // Opens relative to the key held by the parent object, not to a root.
  CRegistryKey child(key, "child", KEY_READ);
  EXPECT_EQ(child.LastError(), 0);
  EXPECT_NE(child.GetKey(), nullptr);

  EXPECT_TRUE(key.Close());
  // Close puts the error back to -1 and the access to 0, so a closed object looks like one that
  // never held a key.
  EXPECT_EQ(key.LastError(), -1);
  EXPECT_EQ(key.GetAccess(), 0u);
  EXPECT_TRUE(key.Close());
}

TEST_F(RegistryKeyTest, GetStringReadsTextValues) {
  // Takes 301 bytes with its NUL, which makes it the longest value in the key.
  const std::string longest(300, 'x');
  SetText("longest", longest);
  SetText("empty", "");
  // The 8 bytes are abc, NUL, def, NUL; the first NUL ends the text that is read.
  SetRaw("cut", REG_SZ, "abc\0def", 8);
  // 14 characters and the NUL.
  SetRaw("expand", REG_EXPAND_SZ, "%SystemRoot%\\x", 15);

  CRegistryKey key(HKEY_CURRENT_USER, kTestKey, KEY_READ);
  ASSERT_EQ(key.LastError(), 0);
  ASSERT_GE(key.GetMaxValueDataLen(), longest.size() + 1);

  CString text;
  DWORD type = 0;
  EXPECT_TRUE(key.GetString("longest", text, &type));
  EXPECT_EQ(std::string(text), longest) << "a value as long as the key's longest is read whole";
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  EXPECT_TRUE(key.GetString("empty", text));
  EXPECT_TRUE(text.IsEmpty());

  EXPECT_TRUE(key.GetString("cut", text));
  EXPECT_STREQ(text, "abc");

  EXPECT_TRUE(key.GetString("expand", text, &type));
  EXPECT_STREQ(text, "%SystemRoot%\\x") << "read as stored, not expanded";
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));

  EXPECT_FALSE(key.GetString("absent", text));
  EXPECT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);
  // GetString empties the text before it reads, so the result of the previous call does not
  // survive the failure.
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(RegistryKeyTest, GetStringRefusesOtherTypes) {
  // Exactly the 8 characters of the path, so reading it as text would depend on a NUL that is not
  // stored.
  SetRaw("binary", REG_BINARY, "C:\\x.dll", 8);  // no NUL either
  DWORD number = 7;
  SetRaw("number", REG_DWORD, &number, sizeof number);

  CRegistryKey key(HKEY_CURRENT_USER, kTestKey, KEY_READ);
  CString text;
  DWORD type = 0;
  EXPECT_FALSE(key.GetString("binary", text, &type));
  EXPECT_EQ(key.LastError(), ERROR_UNSUPPORTED_TYPE);
  // The type is reported even though the read is refused, so a caller can see what was found.
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_FALSE(key.GetString("number", text));
  EXPECT_EQ(key.LastError(), ERROR_UNSUPPORTED_TYPE);
}

TEST_F(RegistryKeyTest, GetStringReadsAValueThatGrewAfterTheQuery) {
  SetText("path", "short");
  CRegistryKey key(HKEY_CURRENT_USER, kTestKey, KEY_READ);
  const std::string longer(200, 'p');
  // Shows that the recorded maximum is out of date: a buffer sized by it could not hold the 200
  // characters written next.
  ASSERT_LT(key.GetMaxValueDataLen(), longer.size());
  SetText("path", longer);
  CString text;
  EXPECT_TRUE(key.GetString("path", text));
  EXPECT_EQ(std::string(text), longer);
}


TEST_F(RegistryKeyTest, WritesReadBackWithTypesAndSizes) {
  CRegistryKey key(HKEY_CURRENT_USER, kTestKey, KEY_ALL_ACCESS);
  ASSERT_EQ(key.LastError(), 0);
  EXPECT_TRUE(key.SetString("text", "C:\\Beacon"));
  EXPECT_TRUE(key.SetDword("count", 7));
  const BYTE blob[3] = {1, 2, 3};
  EXPECT_TRUE(key.SetValue("blob", REG_BINARY, blob, sizeof blob));

  DWORD type = 0, size = 64;
  char raw[64] = {};
  // Read through the fixture's own handle, so that SetString is not checked by the class that
  // wrote the value.
  ASSERT_EQ(RegQueryValueExA(key_.get(), "text", NULL, &type, reinterpret_cast<BYTE*>(raw), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // C:\Beacon has 9 characters, and the NUL makes 10.
  EXPECT_EQ(size, 10u) << "the NUL is counted";
  DWORD number = 0;
  EXPECT_TRUE(key.GetDword("count", number));
  EXPECT_EQ(number, 7u);
  EXPECT_FALSE(key.GetDword("blob-absent", number));
  EXPECT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);
  // The 7 from the earlier read is replaced by 0, so a failed read cannot pass for an old value.
  EXPECT_EQ(number, 0u);

  EXPECT_TRUE(key.DeleteValue("blob"));
  // The value is already gone, so the second delete reports it as missing.
  EXPECT_FALSE(key.DeleteValue("blob"));
  EXPECT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);

  CRegistryKey closed(HKEY_CURRENT_USER, "Software\\FamilyTests\\regkey_test\\absent", KEY_ALL_ACCESS);
  EXPECT_FALSE(closed.SetDword("x", 1));
  // The write replaces the error of the failed open with its own.
  EXPECT_EQ(closed.LastError(), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeyTest, CreateSubKeyHandsTheKeyToTheTarget) {
  CRegistryKey parent(HKEY_CURRENT_USER, kTestKey, KEY_ALL_ACCESS);
  // Starts without a key, so the first CreateSubKey has nothing to close in the target.
  CRegistryKey child(HKEY_PERFORMANCE_DATA, NULL, 0);
  DWORD disposition = 0;
  // RegCreateKeyEx makes the missing parents too, so this one call creates both made and deeper.
  ASSERT_TRUE(parent.CreateSubKey("made\\deeper", "MWRData", 0, KEY_ALL_ACCESS, child, &disposition));
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(child.LastError(), 0);
  EXPECT_EQ(child.GetAccess(), static_cast<REGSAM>(KEY_ALL_ACCESS));
  EXPECT_TRUE(child.SetString("HomePath", "C:\\x"));
  // CreateSubKey leaves the target's class empty, so it must be queried before it can be compared.
  ASSERT_TRUE(child.QueryInfo());
  EXPECT_STREQ(child.GetClass(), "MWRData");

  // The child still holds the key from the first call, which is closed as the new one is stored.
  // The key now exists, so it is opened, not created.
  ASSERT_TRUE(parent.CreateSubKey("made\\deeper", "MWRData", 0, KEY_READ, child, &disposition));
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  // The object itself as the target: it holds the new key afterwards.
  ASSERT_TRUE(parent.CreateSubKey("made", NULL, 0, KEY_ALL_ACCESS, parent, &disposition));
  CString text;
  EXPECT_FALSE(parent.GetString("HomePath", text)) << "now holds ...\\made, not the test key";
  // Proves the switch: deeper exists below made, not below the test key, so this opens just when
  // parent holds made.
  CRegistryKey deeper(parent, "deeper", KEY_READ);
  EXPECT_TRUE(deeper.GetString("HomePath", text));
  EXPECT_STREQ(text, "C:\\x");

  CRegistryKey absent(HKEY_CURRENT_USER, "Software\\FamilyTests\\regkey_test\\absent", KEY_ALL_ACCESS);
  EXPECT_FALSE(absent.CreateSubKey("x", NULL, 0, KEY_ALL_ACCESS, child, &disposition));
  // The error belongs to the object the call was made on, not to the target.
  EXPECT_EQ(absent.LastError(), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeyTest, EnumeratesSubkeysAndValuesWithAGrowingIndex) {
  // Listed in sorted order, the order in which the walk below is expected to return them.
  for (const char* name : {"18", "1b", "20"}) {
    HKEY sub = NULL;
    ASSERT_EQ(RegCreateKeyExA(key_.get(), name, 0, const_cast<char*>("MWRData"), 0, KEY_ALL_ACCESS, NULL, &sub, NULL),
              ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  // The first byte is set and the other 48 are zero, so data[0] alone tells the two values apart.
  const BYTE one[49] = {24};
  const BYTE two[49] = {27};
  SetRaw("Tidewell", REG_BINARY, one, sizeof one);
  SetRaw("TidewellKLV", REG_BINARY, two, sizeof two);

  CRegistryKey key(HKEY_CURRENT_USER, kTestKey, KEY_READ);
  DWORD index = 0;
  CString name, classText;
  CTime written;
  std::vector<std::string> names;
  while (key.EnumKey(&index, name, classText, written)) {
    names.push_back(std::string(name));
    EXPECT_STREQ(classText, "MWRData");
    EXPECT_NE(written.GetTime(), 0);
  }
  EXPECT_EQ(key.LastError(), ERROR_NO_MORE_ITEMS);
  // Three successes raise the index from 0 to 3; the fourth call fails at index 3 and leaves it
  // there.
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(names, (std::vector<std::string>{"18", "1b", "20"}));

  index = 0;
  std::vector<BYTE> codes;
  for (;;) {
    BYTE data[49] = {};
    // Set again in each round because the call overwrites size with the length it found.
    DWORD size = sizeof data, type = 0;
    if (!key.EnumValue(&index, name, &type, data, &size)) break;
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 49u);
    codes.push_back(data[0]);
  }
  EXPECT_EQ(key.LastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(codes, (std::vector<BYTE>{24, 27}));

  // Too small a data buffer: the index stays where it was.
  index = 0;
  // 4 bytes for a value of 49, so the call must fail with ERROR_MORE_DATA.
  BYTE small[4];
  DWORD size = sizeof small, type = 0;
  EXPECT_FALSE(key.EnumValue(&index, name, &type, small, &size));
  EXPECT_EQ(key.LastError(), ERROR_MORE_DATA);
  EXPECT_EQ(index, 0u);
}

TEST(DynamicLibrary, LoadsLooksUpAndFrees) {
  CDynamicLibrary none;
  EXPECT_EQ(none.GetProcAddress("GetVersion"), nullptr);
  EXPECT_EQ(none.LastError(), 0u) << "no module: NULL without an error";

  // A flag other than 0, so the check after Free proves that the flags were reset.
  CDynamicLibrary library(LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_TRUE(library.Load("kernel32.dll"));
  EXPECT_NE(library.GetModule(), nullptr);
  EXPECT_NE(library.GetProcAddress("GetVersion"), nullptr);
  // A failed look-up leaves the module loaded; just the stored procedure becomes NULL.
  EXPECT_EQ(library.GetProcAddress("NoSuchExport"), nullptr);
  EXPECT_EQ(library.LastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  library.Free();
  EXPECT_EQ(library.GetModule(), nullptr);
  EXPECT_EQ(library.GetLoadFlags(), 0u);
  EXPECT_EQ(library.LastError(), 0u);

  // The same object can load again after Free, now with load flags 0, and a failed load leaves it
  // without a module.
  EXPECT_FALSE(library.Load("C:\\no\\such\\library.dll"));
  EXPECT_NE(library.LastError(), 0u);
  EXPECT_EQ(library.GetModule(), nullptr);
}

}  // namespace
