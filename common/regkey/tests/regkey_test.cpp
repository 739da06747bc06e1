// CRegistryKey against the real registry, in a key of this test's own.
#include <gtest/gtest.h>

#include <string>

#include "platform/handles.h"
#include "regkey/RegistryKey.h"

namespace {

const char kTestKey[] = "Software\\FamilyTests\\regkey_test";

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, const_cast<char*>("MWRData"), 0,
                              KEY_ALL_ACCESS, NULL, key_.put(), NULL),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    key_.reset();
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
  }
  void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExA(key_.get(), name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }
  void SetText(const char* name, const std::string& text) {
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
  EXPECT_EQ(key.GetSubKeyCount(), 1u);
  // Wine counts the longest value in UTF-16 bytes.
  EXPECT_GE(key.GetMaxValueDataLen(), 11u);
  EXPECT_EQ(key.GetMaxValueNameLen(), 2u);
  EXPECT_STREQ(key.GetClass(), "MWRData");
  EXPECT_EQ(key.GetAccess(), static_cast<REGSAM>(KEY_READ));

  CRegistryKey child(key, "child", KEY_READ);
  EXPECT_EQ(child.LastError(), 0);
  EXPECT_NE(child.GetKey(), nullptr);

  EXPECT_TRUE(key.Close());
  EXPECT_EQ(key.LastError(), -1);
  EXPECT_EQ(key.GetAccess(), 0u);
  EXPECT_TRUE(key.Close());
}

TEST_F(RegistryKeyTest, GetStringReadsTextValues) {
  const std::string longest(300, 'x');
  SetText("longest", longest);
  SetText("empty", "");
  SetRaw("cut", REG_SZ, "abc\0def", 8);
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
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(RegistryKeyTest, GetStringRefusesOtherTypes) {
  SetRaw("binary", REG_BINARY, "C:\\x.dll", 8);  // no NUL either
  DWORD number = 7;
  SetRaw("number", REG_DWORD, &number, sizeof number);

  CRegistryKey key(HKEY_CURRENT_USER, kTestKey, KEY_READ);
  CString text;
  DWORD type = 0;
  EXPECT_FALSE(key.GetString("binary", text, &type));
  EXPECT_EQ(key.LastError(), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_FALSE(key.GetString("number", text));
  EXPECT_EQ(key.LastError(), ERROR_UNSUPPORTED_TYPE);
}

TEST_F(RegistryKeyTest, GetStringReadsAValueThatGrewAfterTheQuery) {
  SetText("path", "short");
  CRegistryKey key(HKEY_CURRENT_USER, kTestKey, KEY_READ);
  const std::string longer(200, 'p');
  ASSERT_LT(key.GetMaxValueDataLen(), longer.size());
  SetText("path", longer);
  CString text;
  EXPECT_TRUE(key.GetString("path", text));
  EXPECT_EQ(std::string(text), longer);
}

}  // namespace
