// Backslashes in paths under a double-byte ANSI code page (932), where the
// second byte of a character can be 0x5C, the backslash.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "instkit/settings.h"

namespace {

// U+8868 in code page 932: lead 0x95, trail 0x5C.
const char kTable[] = "\x95\x5C";
// U+FF1D in code page 932: lead 0x81, trail 0x81 (a trail that is also a lead byte).
const char kEquals[] = "\x81\x81";

TEST(DbcsPaths, CodePageIs932) { ASSERT_EQ(GetACP(), 932u) << "the test needs the Japanese ANSI code page"; }

TEST(DbcsPaths, TrimAndAppendFindTheLastCharacter) {
  if (GetACP() != 932) GTEST_SKIP();
  struct {
    std::string in, trimmed, appended;
  } const cases[] = {
      {std::string("C:\\") + kTable, std::string("C:\\") + kTable, std::string("C:\\") + kTable + "\\"},
      {std::string("C:\\") + kTable + "\\", std::string("C:\\") + kTable, std::string("C:\\") + kTable + "\\"},
      {std::string("C:\\") + kEquals + "\\", std::string("C:\\") + kEquals, std::string("C:\\") + kEquals + "\\"},
      {std::string(kEquals) + kEquals + "\\\\", std::string(kEquals) + kEquals, std::string(kEquals) + kEquals + "\\"},
      {kTable, kTable, std::string(kTable) + "\\"},
  };
  for (const auto& c : cases) {
    CString t(c.in.c_str()), a(c.in.c_str());
    EXPECT_EQ(TrimTailBackSlash(t), (int)c.trimmed.size());
    EXPECT_EQ(std::string((const char*)t), c.trimmed);
    EXPECT_EQ(AppendBackSlash(a), (int)c.appended.size());
    EXPECT_EQ(std::string((const char*)a), c.appended);
  }
  CSettings s;
  s.TidewellPath((std::string("D:\\") + kTable).c_str());
  EXPECT_EQ(std::string(s.TidewellPath()), std::string("D:\\") + kTable + "\\");
}

}  // namespace
