/*
 * Writes small ini files and checks how CInstallProfile turns them into destinations, groups,
 * source files, program items and diskettes, and how it writes them out again. Destinations name
 * their parent by number, and ResolveDestinations follows these links to full paths, so the
 * sections must be read and the path of destination 0 set before it is called. Other tests cover
 * the failures of that step, the trace file that repeats a resolved profile, and the records of
 * installed files.
 */
#include <gtest/gtest.h>

#include <string>

#include "core_test_util.h"
#include "install_profile.h"
#include "profile.h"
#include "xexception.h"

namespace {

// Returns 0xEEEE when f throws nothing. Exceptions of other classes are not caught here and go on
// to the test framework.
DWORD ProfileCode(const std::function<void()>& f) {
  try {
    f();
  } catch (CInstallProfileException* e) {
    DWORD code = e->m_code;
    e->Delete();
    return code;
  }
  return 0xEEEE;
}

// A destination line holds name, parent number and path. Destination 5 stands before its parent 4,
// so resolving cannot depend on the order of the lines.
const char kProfile[] =
    "[diskettes]\r\n"
    "1=Disk one|\\DISK1\r\n"
    "3=Disk three|\\DISK3\r\n"
    "[destinations]\r\n"
    "5=deep|4|\r\n"
    "4=bin|0|\r\n"
    "0=home|-1|\r\n"
    "6=fonts|-2|\r\n"
    "[groups]\r\n"
    "Group1=Program files|Main|1|0|1\r\n"
    "Shared=Shared files|Libs|0|1|0\r\n"
    "[Group1]\r\n"
    "b.exe=100|0|1|-2|4|x\r\n"
    "a.dll=200|1|1|2|5|\r\n"
    "c.txt=50|0|1|1|0|\r\n"
    "[Shared]\r\n"
    "s.dll=10|0|1|3|-1|\r\n"
    "[targets]\r\n"
    "Tool.EXE=2|-1|1|The Tool|/x|tool.ico|\r\n";

}  // namespace

TEST(InstallProfile, ReadAndResolve) {
  CTempFolder tmp("prof");
  std::string ini = tmp / "profile.ini";
  WriteAll(ini, kProfile);
  CInstallProfile p;
  p.ReadDestinations(ini.c_str());
  p.ReadGroups(ini.c_str());
  p.ReadSourceFiles(ini.c_str());
  p.ReadTargets(ini.c_str());
  p.ReadDiskettes(ini.c_str());

  // The four destinations of the section are joined by three built-in ones.
  EXPECT_EQ(p.m_destinations.GetCount(), 4 + 3);
  // Destination 0 without its trailing backslash still is a folder.
  p.LookupDestination(0)->m_path = "C:\\TIDEWELLXT";
  p.ResolveDestinations();
  CString path;
  ASSERT_TRUE(p.LookupDestinationPath(4, path));
  EXPECT_STREQ(path, "C:\\TIDEWELLXT\\bin\\");
  ASSERT_TRUE(p.LookupDestinationPath(5, path));
  // Resolved through two parents: 5 hangs under 4, and 4 under 0.
  EXPECT_STREQ(path, "C:\\TIDEWELLXT\\bin\\deep\\");
  CString windows;
  ASSERT_TRUE(p.LookupDestinationPath(CInstallProfile::kDestinationWindows, windows));
  ASSERT_TRUE(p.LookupDestinationPath(6, path));
  // Parent -2 is the built-in Windows folder, whose path already ends in a backslash.
  EXPECT_STREQ(path, windows + "fonts\\");

  // Ordered by disk, unmarked before marked on the same disk.
  const char* order[] = {"c.txt", "a.dll", "b.exe", "s.dll"};
  POSITION pos = p.m_sourceFiles.GetHeadPosition();
  for (const char* name : order) {
    ASSERT_TRUE(pos != NULL);
    CSourceFile* f = p.m_sourceFiles.GetNext(pos);
    EXPECT_STREQ(f->m_name, name);
  }
  CSourceFile* b = p.m_sourceFiles.GetAt(p.m_sourceFiles.FindIndex(2));
  EXPECT_EQ(b->m_disk, 2);
  EXPECT_TRUE(b->m_marked);
  EXPECT_EQ(b->m_size, 100);
  EXPECT_EQ(b->m_destinationId, 4);
  EXPECT_STREQ(b->m_text, "x");
  EXPECT_STREQ(b->m_pGroup->m_name, "Group1");

  // The profile spells the key "Tool.EXE"; it is kept in lower case, and lookups ignore case.
  CProgramItem* item = p.LookupProgramItem("tool.exe");
  ASSERT_TRUE(item != NULL);
  EXPECT_STREQ(item->m_key, "tool.exe");
  EXPECT_EQ(item->m_iconIndex, 2);
  EXPECT_EQ(item->m_hotKey, -1);
  EXPECT_EQ(item->m_minimized, 1);
  EXPECT_STREQ(item->m_itemName, "The Tool");
  EXPECT_TRUE(p.LookupProgramItem("TOOL.exe") == item);
  EXPECT_TRUE(p.LookupProgramItem("other.exe") == NULL);

  // The array is indexed by disk number, so disks 1 and 3 need four places, and 0 and 2 are gaps.
  ASSERT_EQ(p.m_diskettes.GetSize(), 4);
  EXPECT_STREQ(p.m_diskettes[3].m_label, "Disk three");
  EXPECT_STREQ(p.m_diskettes[1].m_path, "\\DISK1");
}

TEST(InstallProfile, ResolutionFailures) {
  CTempFolder tmp("res");
  std::string ini = tmp / "p.ini";
  // Code 0 stands for a section without entries, code 1 for a destination that cannot be resolved,
  // and 0xEEEE for no exception. In the loop case 7 and 8 are each other's parent, so following
  // the links must come to an end by itself.
  const struct {
    const char* what;
    const char* destinations;
    const char* homePath;
    DWORD code;
  } cases[] = {
      {"missing section", "", "C:\\T\\", 0},
      {"parent missing", "0=home|-1|\r\n7=x|9|\r\n", "C:\\T\\", 1},
      {"parent loop", "0=home|-1|\r\n7=x|8|\r\n8=y|7|\r\n", "C:\\T\\", 1},
      {"home empty", "0=home|-1|\r\n7=x|0|\r\n", "", 1},
      {"home relative", "0=home|-1|\r\n7=x|0|\r\n", "relative\\dir", 1},
      {"fine", "0=home|-1|\r\n7=x|0|\r\n8=y|7|C:\\own\\\r\n", "C:\\T\\", 0xEEEE},
  };
  for (const auto& c : cases) {
    WriteAll(ini, std::string("[destinations]\r\n") + c.destinations);
    // A new profile per case, so that no destination is carried over from the one before.
    CInstallProfile p;
    DWORD code = ProfileCode([&] {
      p.ReadDestinations(ini.c_str());
      p.LookupDestination(0)->m_path = c.homePath;
      p.ResolveDestinations();
    });
    EXPECT_EQ(code, c.code) << c.what;
  }
}

TEST(InstallProfile, WritersRoundTrip) {
  CTempFolder tmp("write");
  std::string ini = tmp / "profile.ini";
  std::string trace = tmp / "trace.ini";
  WriteAll(ini, kProfile);
  CInstallProfile p;
  p.ReadDestinations(ini.c_str());
  p.ReadGroups(ini.c_str());
  p.ReadTargets(ini.c_str());
  p.LookupDestination(0)->m_path = "C:\\TIDEWELLXT\\";
  p.ResolveDestinations();
  // Also beyond the 511 characters at which FormatText stops, so a target line of this length
  // cannot come from it uncut.
  std::string longArgs(700, 'a');  // longer than any fixed buffer
  p.LookupProgramItem("tool.exe")->m_arguments = longArgs.c_str();
  p.LookupProgramItem("tool.exe")->m_path = "C:\\TIDEWELLXT\\bin\\tool.exe";
  EXPECT_TRUE(p.WriteDestinations(trace.c_str()));
  EXPECT_TRUE(p.WriteGroups(trace.c_str()));
  EXPECT_TRUE(p.WriteTargets(trace.c_str()));

  EXPECT_STREQ(ReadProfileText(trace.c_str(), "destinations", "4"), "bin|0|C:\\TIDEWELLXT\\bin\\");
  // The Windows folder has a path in memory, but the default "none" comes back because no line was
  // written for it.
  EXPECT_STREQ(ReadProfileText(trace.c_str(), "destinations", "-2", "none"), "none");  // built-ins stay out
  EXPECT_STREQ(ReadProfileText(trace.c_str(), "groups", "Group1"), "Program files|Main|1|0|1");
  CString target = ReadProfileText(trace.c_str(), "targets", "tool.exe");
  // The item's path follows as a new last field behind those the profile had.
  EXPECT_STREQ(target, ("2|-1|1|The Tool|" + longArgs + "|tool.ico|C:\\TIDEWELLXT\\bin\\tool.exe").c_str());

  CInstallProfile back;
  back.ReadDestinations(trace.c_str());
  // Works without setting the path of destination 0 first, as the trace file already holds the
  // resolved paths.
  back.ResolveDestinations();
  CString path;
  ASSERT_TRUE(back.LookupDestinationPath(5, path));
  EXPECT_STREQ(path, "C:\\TIDEWELLXT\\bin\\deep\\");
}

// A file name may be recorded once per destination. The first record uses the plain name as its
// key, and further destinations get ":1", ":2" and so on; writing to a known destination replaces
// its record.
TEST(InstallProfile, InstalledFileRecords) {
  CTempFolder tmp("inst");
  std::string trace = tmp / "trace.ini";
  EXPECT_TRUE(CInstallProfile::WriteInstalledFile(trace.c_str(), "Group1", "x.dll", 4, TRUE, FALSE, TRUE));
  EXPECT_TRUE(CInstallProfile::WriteInstalledFile(trace.c_str(), "Group1", "x.dll", 5, TRUE, TRUE, FALSE));
  EXPECT_TRUE(CInstallProfile::WriteInstalledFile(trace.c_str(), "Group1", "x.dll", 6, FALSE, FALSE, FALSE));
  EXPECT_TRUE(CInstallProfile::WriteInstalledFile(trace.c_str(), "Group1", "x.dll", 5, FALSE, FALSE, FALSE));
  EXPECT_STREQ(ReadProfileText(trace.c_str(), "Group1", "x.dll"), "4|1|0|1");
  EXPECT_STREQ(ReadProfileText(trace.c_str(), "Group1", "x.dll:1"), "5|0|0|0");  // overwritten
  EXPECT_STREQ(ReadProfileText(trace.c_str(), "Group1", "x.dll:2"), "6|0|0|0");
  CArray<CInstalledFile, const CInstalledFile&> files;
  CInstallProfile::ReadInstalledFiles(trace.c_str(), "Group1", files);
  ASSERT_EQ(files.GetSize(), 3);
  // The ":1" and ":2" endings belong to the keys and are taken off again on reading.
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(files[i].m_name, "x.dll");
  // The sum 4 + 5 + 6 = 15 holds in whatever order the records come back.
  EXPECT_EQ(files[0].m_destinationId + files[1].m_destinationId + files[2].m_destinationId, 15);
}
