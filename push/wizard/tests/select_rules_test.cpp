// The rules on computer names that every source of a name goes through.
#include <gtest/gtest.h>

#include <string>

#include "selection_rules.h"

using namespace pushwiz;

// The names are std::string rather than char pointers so that one row can carry a NUL in its
// middle, which a C string would cut to the valid name "A". Dots are refused at the end but
// allowed at the front or inside.
TEST(ComputerName, ValidationTable) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"SERVER1", true},
      {"a", true},
      {"ABCDEFGHIJKLMNO", true},    // 15
      {"ABCDEFGHIJKLMNOP", false},  // 16
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {"....", false},
      {"SERVER1.", false},  // the folder of SERVER1
      {"A..", false},
      {"SERVER1 ", false},
      {". .", false},
      {".A", true},
      {"A.B", true},
      {"MY PC", true},
      {"DOM\\SERVER1", false},
      {"..\\..\\WINDOWS", false},
      {"A/B", false},
      {"A:B", false},
      {"A*", false},
      {"A?", false},
      {"A\"B", false},
      {"<A>", false},
      {"A|B", false},
      {"A\tB", false},
      {"A\rB", false},
      {std::string("A\0B", 3), false},
      {"A\x7f", false},
      {"MY-PC_2", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid, IsValidComputerName(c.name)) << "[" << c.name << "]";
}

// Blanks go from both ends only; the one inside "MY PC" belongs to the name.
TEST(ComputerName, TrimRemovesBlanksAndLineEnds) {
  EXPECT_EQ("SERVER1", TrimName("SERVER1\r\n"));
  EXPECT_EQ("SERVER1", TrimName("  SERVER1 \t\r\n"));
  EXPECT_EQ("MY PC", TrimName(" MY PC "));
  EXPECT_EQ("", TrimName(" \r\n\t"));
  EXPECT_EQ("", TrimName(""));
}

// Equality needs the full length, so SERVER1 is not SERVER10. An empty prefix matches any name,
// which callers that complete a typed name have to handle themselves.
TEST(ComputerName, ComparisonsIgnoreCase) {
  EXPECT_TRUE(SameComputerName("server1", "SERVER1"));
  EXPECT_FALSE(SameComputerName("SERVER1", "SERVER10"));
  EXPECT_FALSE(SameComputerName("SERVER1", "SERVER2"));
  EXPECT_TRUE(StartsWithNoCase("SERVER1", "ser"));
  EXPECT_TRUE(StartsWithNoCase("SERVER1", ""));
  EXPECT_FALSE(StartsWithNoCase("SER", "SERVER"));
  EXPECT_EQ("Cannot connect to X.", FirstLine("Cannot connect to X.\nLogon failure"));
  EXPECT_EQ("one line", FirstLine("one line"));
}
