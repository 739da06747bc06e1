/*
 * Checks the path and phase rules with tables of inputs and literal results, touching neither
 * files nor the network. Expected phases and processors are written as plain numbers, so a changed
 * constant in the header shows up here as a failure. The loops stream their input into the failure
 * message to tell which row broke.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_paths.h"

namespace pushwiz {
namespace {

TEST(EnginePaths, CopyErrorToPhase) {
  const struct {
    unsigned long error;
    // Only 0 and 112 have a phase of their own; the other codes, up to the largest 32-bit value,
    // must all fall to 6.
    int phase;
  } cases[] = {{0, 5}, {112, 7}, {32, 6}, {5, 6}, {3, 6}, {53, 6}, {39, 6}, {0xFFFFFFFF, 6}};
  for (const auto& c : cases) EXPECT_EQ(c.phase, CopyErrorToPhase(c.error)) << c.error;
}

TEST(EnginePaths, ArchitectureFromText) {
  EXPECT_EQ(0u, ArchitectureFromText("x86"));
  EXPECT_EQ(0u, ArchitectureFromText("X86"));
  EXPECT_EQ(1u, ArchitectureFromText("mips"));
  EXPECT_EQ(2u, ArchitectureFromText("Alpha"));
  EXPECT_EQ(3u, ArchitectureFromText("PPC"));
  // "x86 " and "ALPHA64" begin with a known name but go on after it, which proves that the whole
  // text has to match.
  for (const char* other : {"AMD64", "IA64", "", "x86 ", "ALPHA64"})
    EXPECT_EQ(0xFFFFu, ArchitectureFromText(other)) << other;
  EXPECT_EQ(0xFFFFu, ArchitectureFromText(nullptr));
}

TEST(EnginePaths, SourceFolderForArchitectures) {
  // In local and target, 0 is x86, 1 MIPS, 2 Alpha and 0xFFFF unknown. A replaced path comes back
  // in upper case even from lower-case input, while a path left alone is returned exactly as
  // given.
  const struct {
    const char* program;
    unsigned local, target;
    const char *x86, *alpha, *expected;
  } cases[] = {
      {"D:\\SETUP\\I386\\USA\\", 0, 2, "I386", "ALPHA", "D:\\SETUP\\ALPHA\\"},
      {"d:\\setup\\i386\\usa\\", 0, 2, "i386", "alpha", "D:\\SETUP\\ALPHA\\"},
      {"D:\\SETUP\\ALPHA\\", 2, 0, "I386", "ALPHA", "D:\\SETUP\\I386\\"},
      {"D:\\SETUP\\I386\\USA\\", 0, 0, "I386", "ALPHA", "D:\\SETUP\\I386\\USA\\"},   // same processor
      {"D:\\SETUP\\I386\\USA\\", 0, 0xFFFF, "I386", "ALPHA", "D:\\SETUP\\I386\\USA\\"},
      {"D:\\SETUP\\I386\\USA\\", 0xFFFF, 2, "I386", "ALPHA", "D:\\SETUP\\I386\\USA\\"},
      {"D:\\SETUP\\X\\", 0, 2, "I386", "ALPHA", "D:\\SETUP\\X\\"},                   // not found
      // whole components only: "USA" is no part of "USAGE"
      {"D:\\USAGE\\USA\\", 0, 2, "usa", "ALPHA", "D:\\USAGE\\ALPHA\\"},
      {"D:\\USAGE\\", 0, 2, "usa", "ALPHA", "D:\\USAGE\\"},
      {"D:\\DISK1\\I386", 0, 2, "I386", "ALPHA", "D:\\DISK1\\ALPHA\\"},
      // MIPS and PPC share the x86 folder name
      {"D:\\SETUP\\I386\\", 0, 1, "I386", "ALPHA", "D:\\SETUP\\I386\\"},
      // names from the settings that are no single folder
      {"D:\\SETUP\\I386\\", 0, 2, "I386", "..\\..\\EVIL", "D:\\SETUP\\I386\\"},
      {"D:\\SETUP\\I386\\", 0, 2, "I386", "C:\\EVIL", "D:\\SETUP\\I386\\"},
      {"D:\\SETUP\\I386\\", 0, 2, "I386", "..", "D:\\SETUP\\I386\\"},
      {"D:\\SETUP\\I386\\", 0, 2, "I386", "", "D:\\SETUP\\I386\\"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, SourceFolderForArchitectures(c.program, c.local, c.target, c.x86, c.alpha))
        << c.program << " " << c.local << "->" << c.target;
}

TEST(EnginePaths, RemotePaths) {
  std::string work, sources;
  ASSERT_TRUE(BuildRemotePaths('X', &work, &sources));
  EXPECT_EQ("X:\\TWOPTEMP", work);
  EXPECT_EQ("X:\\TWOPTEMP\\Sources", sources);
  // 0xC4 lies outside A to Z whether char is signed or not, so it is refused like the other
  // characters.
  for (char bad : {'\0', '1', ':', '\\', '.', static_cast<char>(0xC4)}) {
    // Set anew in each round, so the check below proves that a refused letter writes nothing.
    work = "unchanged";
    EXPECT_FALSE(BuildRemotePaths(bad, &work, &sources)) << static_cast<int>(bad);
    EXPECT_EQ("unchanged", work);
  }
  EXPECT_EQ("\\\\PC1\\X$\\TWOPTEMP\\Sources", MakeAdminSharePath("PC1", "X:\\TWOPTEMP\\Sources", false));
  EXPECT_EQ("X:\\TWOPTEMP", MakeAdminSharePath("PC1", "X:\\TWOPTEMP", true));
  EXPECT_EQ("X:\\TWOPTEMP", MakeAdminSharePath("", "X:\\TWOPTEMP", false));
  // An empty path has to return early, before its second character is looked at.
  EXPECT_EQ("", MakeAdminSharePath("PC1", "", false));
  // The command line is appended as it stands, arguments included and without quotes.
  EXPECT_EQ("X:\\TWOPTEMP\\Sources\\setup.exe /s", MakeSetupCommand("X:\\TWOPTEMP\\Sources", "setup.exe /s"));
}

}  // namespace
}  // namespace pushwiz
