/*
 * Exercises the small helpers beneath the installer one at a time: string and field functions,
 * path names, ini values, registry access, file versions and the exception classes with their
 * texts. Many tests run a table of inputs and expected results. Others work on real files,
 * registry keys and system folders, so they depend on the rights and the state of the machine. The
 * ini and registry value objects are put in inner blocks where a test needs their changes stored
 * before it looks again.
 */
#include <gtest/gtest.h>

#include <string>

#include "core_test_util.h"
#include "expected_texts.h"
#include "fileversion.h"
#include "pathname.h"
#include "profile.h"
#include "registry.h"
#include "support.h"
#include "xexception.h"

TEST(StringHelpers, Table) {
  // A lone backslash survives both strip functions, since without it nothing would be left of the
  // path. AddTrailingBackslash turns an empty string into a backslash and does not double one that
  // is there.
  const struct {
    const char* in;
    void (*op)(CString&);
    const char* out;
  } cases[] = {
      {"\\a", StripLeadingBackslash, "a"},
      {"\\", StripLeadingBackslash, "\\"},
      {"a\\", StripTrailingBackslash, "a"},
      {"\\", StripTrailingBackslash, "\\"},
      {"", AddTrailingBackslash, "\\"},
      {"C:\\x", AddTrailingBackslash, "C:\\x\\"},
      {"C:\\x\\", AddTrailingBackslash, "C:\\x\\"},
  };
  for (const auto& c : cases) {
    CString s = c.in;
    c.op(s);
    EXPECT_STREQ(s, c.out) << c.in;
  }
  CString s = "abcdef";
  SetLength(s, 3);
  EXPECT_STREQ(s, "abc");
  // SetLength can shorten a string but not lengthen it.
  SetLength(s, 10);
  EXPECT_STREQ(s, "abc");
  s = "xxa";
  // One call takes off one character, so the second 'x' stays.
  StripLeadingChar(s, 'x');
  EXPECT_STREQ(s, "xa");
  StripTrailingChar(s, 'a');
  EXPECT_STREQ(s, "x");
}

TEST(StringHelpers, FormatTextIsBounded) {
  CString s;
  std::string longText(2000, 'q');
  int n = FormatText(s, "%s-%d", longText.c_str(), 5);
  // The result stops at 511 characters, which here cuts off the "-5" as well; the return value is
  // the length after the cut.
  EXPECT_EQ(n, 511);
  EXPECT_EQ(s.GetLength(), 511);
  EXPECT_EQ(FormatText(s, "%d|%s", 7, "x"), 3);
  EXPECT_STREQ(s, "7|x");
}

TEST(StringHelpers, RandomHexName) {
  CString a = RandomHexName(8), b = RandomHexName(8);
  EXPECT_EQ(a.GetLength(), 8);
  // SpanIncluding returns the leading run of characters from the set, so a length of 8 proves that
  // the whole name is lower-case hex.
  EXPECT_EQ(a.SpanIncluding("0123456789abcdef").GetLength(), 8);
  // Eight hex digits allow 16^8, about 4.3 billion, names, so two equal ones in a row are very
  // unlikely.
  EXPECT_STRNE(a, b);
  EXPECT_EQ(RandomHexName(3).GetLength(), 3);
}

TEST(FieldExtractors, Table) {
  // Six fields, numbered 0 to 5, of which field 4 is empty. The return value says whether the
  // field exists, not whether it holds a number.
  const char* text = "12|abc|-1|70000||0";
  WORD w = 99;
  LONG l = 99;
  BOOL b = 99;
  EXPECT_TRUE(GetFieldWord(w, text, 0));
  EXPECT_EQ(w, 12);
  EXPECT_TRUE(GetFieldWord(w, text, 1));
  EXPECT_EQ(w, 0);  // no number
  EXPECT_TRUE(GetFieldWord(w, text, 2));
  // The WORD holds 65535; read as a signed short, that is -1 again.
  EXPECT_EQ(static_cast<short>(w), -1);
  EXPECT_TRUE(GetFieldWord(w, text, 3));
  // A WORD keeps the low 16 bits: 70000 - 65536 = 4464. GetFieldLong returns the full number for
  // the same field.
  EXPECT_EQ(w, static_cast<WORD>(70000));
  EXPECT_TRUE(GetFieldLong(l, text, 3));
  EXPECT_EQ(l, 70000);
  EXPECT_TRUE(GetFieldBool(b, text, 2));
  // A number other than 0 becomes exactly 1, not the -1 that stands in the text.
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(GetFieldBool(b, text, 5));
  EXPECT_EQ(b, 0);
  w = 5;
  EXPECT_FALSE(GetFieldWord(w, text, 6));
  EXPECT_EQ(w, 5);  // unchanged
  EXPECT_TRUE(GetFieldLong(l, "a,b,42", 2, ','));
  EXPECT_EQ(l, 42);
}

TEST(PathName, SplitAndParts) {
  CPathName p("C:\\dir\\sub\\file.txt");
  CString d, f, n, e;
  // The parts come without their separators: no colon after the drive, no backslash at the end of
  // the folder, and no dot before the extension.
  p.Split(&d, &f, &n, &e);
  EXPECT_STREQ(d, "C");
  EXPECT_STREQ(f, "\\dir\\sub");
  EXPECT_STREQ(n, "file");
  EXPECT_STREQ(e, "txt");
  CString out;
  p.GetDriveFolder(out);
  EXPECT_STREQ(out, "C:\\dir\\sub");
  p.GetNameExt(out);
  EXPECT_STREQ(out, "file.txt");
  // A network path has no drive letter, so the drive folder is empty, and the functions that
  // change to or remove the folder return FALSE.
  CPathName unc("\\\\server\\share\\x.dat");
  unc.GetDriveFolder(out);
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(unc.ChangeToFolder());
  EXPECT_FALSE(unc.RemoveFolder());

  const struct {
    const char* start;
    // Selects the function in the switch below: 0 SetFolder, 1 SetName, 2 SetNameExt, 3
    // AppendFolder. SetName keeps the extension, while SetNameExt replaces it too.
    int op;
    const char* arg;
    const char* out;
  } cases[] = {
      {"C:\\a\\f.txt", 0, "D:\\b", "D:\\b\\f.txt"},
      {"C:\\a\\f.txt", 1, "g", "C:\\a\\g.txt"},
      {"C:\\a\\f.txt", 2, "h.dll", "C:\\a\\h.dll"},
      {"C:\\a\\f.txt", 3, "\\sub", "C:\\a\\sub\\f.txt"},
      {"C:\\a\\", 3, "name", "C:\\a\\name\\"},
      {"C:\\a\\", 3, "", "C:\\a\\"},
  };
  for (const auto& c : cases) {
    CPathName q(c.start);
    switch (c.op) {
      case 0: q.SetFolder(c.arg); break;
      case 1: q.SetName(c.arg); break;
      case 2: q.SetNameExt(c.arg); break;
      case 3: q.AppendFolder(c.arg); break;
    }
    EXPECT_STREQ(q, c.out) << c.start << " " << c.op << " " << c.arg;
  }
  CPathName made;
  // Make adds the colon and the dot, and does not double the backslash that the folder already
  // ends in.
  made.Make("C", "\\x\\", "y", "z");
  EXPECT_STREQ(made, "C:\\x\\y.z");
}

TEST(PathName, Folders) {
  for (CPathName::Folder k : {CPathName::kCurrentFolder, CPathName::kWindowsFolder, CPathName::kSystemFolder,
                              CPathName::kModuleFolder, CPathName::kTempFolder}) {
    CPathName p(k);
    ASSERT_FALSE(p.IsEmpty()) << k;
    EXPECT_TRUE(EndsInBackslash(p)) << k;
    // Exists must accept folders, even with a backslash at the end of the path.
    EXPECT_TRUE(p.Exists()) << k;
  }
}

TEST(PathName, FileOperations) {
  CTempFolder tmp("path");
  CPathName folder((tmp / "one\\two\\three\\").c_str());
  // With FALSE just the last folder is made, which fails while "one" and "two" are missing; TRUE
  // makes the whole chain.
  EXPECT_FALSE(folder.CreateFolder(FALSE));
  EXPECT_TRUE(folder.CreateFolder(TRUE));
  EXPECT_TRUE(folder.CreateFolder(FALSE));  // already there
  CPathName file((tmp / "one\\two\\three\\f.txt").c_str());
  EXPECT_FALSE(file.Exists());
  // 0 stands for a file that is not there.
  EXPECT_EQ(file.GetModifiedTime(), 0);
  WriteAll(static_cast<LPCTSTR>(file), "x");
  EXPECT_TRUE(file.Exists());
  EXPECT_NE(file.GetModifiedTime(), 0);
  CPathName unique(file);
  // Finds a free name and keeps the extension but creates no file, so the name is still unused on
  // the next line and can serve as the target of Rename.
  EXPECT_TRUE(unique.MakeUniqueName(TRUE, 5));
  EXPECT_FALSE(unique.Exists());
  CString ext;
  unique.Split(NULL, NULL, NULL, &ext);
  EXPECT_STREQ(ext, "txt");
  EXPECT_TRUE(file.Rename(unique));
  EXPECT_TRUE(unique.Delete());
  EXPECT_FALSE(unique.Delete());
  // The test expects a machine that has no drive Q.
  CPathName bad("Q:\\no\\such\\drive\\");
  bool thrown = false;
  try {
    bad.CreateFolderOrThrow(FALSE);
  } catch (CFileException* e) {
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
}

TEST(Profile, ValuesAndSections) {
  CTempFolder tmp("ini");
  std::string ini = tmp / "t.ini";
  std::string longValue(3000, 'L');
  // The ending shows that the tail of the value arrives too, not just a long first part.
  longValue += "|end";
  WriteAll(ini, "[s]\r\nk=v\r\nempty=\r\nlong=" + longValue + "\r\n");

  CProfileValue missing(ini.c_str(), "s", "nokey", "default");
  // A missing key still counts as read when there is a default to return; with an empty default,
  // Read gives FALSE.
  EXPECT_TRUE(missing.Read());
  EXPECT_STREQ(missing.GetText(), "default");
  CProfileValue missingEmpty(ini.c_str(), "s", "nokey", "");
  EXPECT_FALSE(missingEmpty.Read());
  CProfileValue longRead(ini.c_str(), "s", "long");
  EXPECT_TRUE(longRead.Read());
  EXPECT_EQ(std::string(longRead.GetText()), longValue);  // never cut
  {
    // The last argument asks for write-back, which has happened by the time the block ends and the
    // object is destroyed.
    CProfileValue v(ini.c_str(), "s", "k", "", TRUE);
    EXPECT_TRUE(v.Read());
    EXPECT_FALSE(v.IsChanged());
    v.SetText("changed");
    EXPECT_TRUE(v.IsChanged());
  }  // written back
  CProfileValue again(ini.c_str(), "s", "k");
  again.Read();
  EXPECT_STREQ(again.GetText(), "changed");

  // Enough keys that the names need more than 256 bytes.
  for (int i = 0; i < 60; ++i) {
    char key[32];
    snprintf(key, sizeof(key), "key_number_%02d", i);
    WritePrivateProfileStringA("many", key, "1", ini.c_str());
  }
  CProfileSection section(ini.c_str(), "many");
  CProfileValue v;
  int count = 0;
  for (BOOL ok = section.First(v); ok; ok = section.Next(v)) {
    EXPECT_STREQ(v.m_section, "many");
    ++count;
  }
  EXPECT_EQ(count, 60);
  CProfileSection none(ini.c_str(), "nosection");
  EXPECT_FALSE(none.First(v));
}

TEST(Registry, DwordValues) {
  const char* path = "Software\\OptwizCoreTest";
  // Removes what an interrupted earlier run may have left; if the key does not exist the call
  // fails, and that is ignored.
  RegDeleteKeyA(HKEY_CURRENT_USER, path);
  CRegistryAccess key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, path, kOptwizKeyClass, KEY_ALL_ACCESS));
  // The size of 3 counts the terminating zero of "12".
  RegSetValueExA(key.m_hKey, "text", 0, REG_SZ, reinterpret_cast<const BYTE*>("12"), 3);
  DWORD v = 77;
  // The type is checked as well as the name: a string is not converted, and v keeps its 77.
  EXPECT_FALSE(key.QueryDword("text", v));
  EXPECT_EQ(key.m_lastError, ERROR_INVALID_DATATYPE);
  EXPECT_EQ(v, 77u);
  EXPECT_FALSE(key.QueryDword("missing", v));
  EXPECT_EQ(key.m_lastError, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(key.SetDword("n", 5));
  EXPECT_TRUE(key.QueryDword("n", v));
  EXPECT_EQ(v, 5u);
  EXPECT_TRUE(key.Close());
  // Closing a key that is already closed counts as success.
  EXPECT_TRUE(key.Close());
  {
    CRegistryDword d(HKEY_CURRENT_USER, path, "text", 9, TRUE, TRUE);
    EXPECT_EQ(d.GetValue(), 9u);  // REG_SZ: stays at the default
    CRegistryDword n(HKEY_CURRENT_USER, path, "n", 0, TRUE, TRUE);
    EXPECT_EQ(n.GetValue(), 5u);
    n.SetValue(6);
  }
  CRegistryDword n(HKEY_CURRENT_USER, path, "n", 0, TRUE, FALSE);
  EXPECT_EQ(n.GetValue(), 6u);
  // A key with open handles is merely marked for deletion until they are closed, so the handle is
  // given up first.
  n.Close();
  RegDeleteKeyA(HKEY_CURRENT_USER, path);
}

// Counts under HKEY_LOCAL_MACHINE, so the test needs the right to write there.
TEST(Registry, SharedDllCount) {
  char name[64];
  // The process id keeps test runs that go on at the same time from sharing one value.
  snprintf(name, sizeof(name), "C:\\optwiz-test-%lu.dll", GetCurrentProcessId());
  // Reads the count straight from the registry, so the checks do not rely on the class under test.
  // It returns false both when the key cannot be opened and when the value is missing.
  auto query = [&](DWORD* out) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDllsPath, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD size = sizeof(*out), type;
    LONG r = RegQueryValueExA(k, name, NULL, &type, reinterpret_cast<BYTE*>(out), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
  };
  {
    CSharedDllCount c(name);
    EXPECT_FALSE(c.IsUsed());
    c.Increment();
  }
  DWORD v = 0;
  ASSERT_TRUE(query(&v));
  EXPECT_EQ(v, 1u);
  {
    CSharedDllCount c(name);
    EXPECT_TRUE(c.IsUsed());
    c.Decrement();
    // The count is unsigned, so going below 0 would wrap it to 4294967295.
    c.Decrement();  // not below 0
    EXPECT_EQ(c.GetValue(), 0u);
  }
  // A count of 0 is not stored; the value itself is removed.
  EXPECT_FALSE(query(&v));
}

TEST(FileVersion, LoadAndCompare) {
  CTempFolder tmp("ver");
  std::string plain = tmp / "plain.txt";
  WriteAll(plain, "no version here");
  CFileVersion none;
  EXPECT_FALSE(none.Load(plain.c_str()));
  WORD major = 1, minor = 1;
  EXPECT_FALSE(none.GetVersion(major, minor));
  char sys[MAX_PATH];
  GetSystemDirectoryA(sys, sizeof(sys));
  std::string kernel = std::string(sys) + "\\kernel32.dll";
  CFileVersion a, b;
  ASSERT_TRUE(a.Load(kernel.c_str()));
  ASSERT_TRUE(b.Load(kernel.c_str()));
  EXPECT_TRUE(a.GetVersion(major, minor));
  EXPECT_FALSE(a.IsNewerThan(b));  // equal
  // A file with a version counts as newer than one without.
  EXPECT_TRUE(a.IsNewerThan(none));
}

TEST(FileVersion, NewerByParts) {
  char exe[MAX_PATH];
  GetModuleFileNameA(NULL, exe, sizeof(exe));
  std::string dir(exe);
  // The + 1 keeps the backslash, so the names of the two libraries, which must lie beside the test
  // program, can be appended directly.
  dir.resize(dir.rfind('\\') + 1);
  CFileVersion a, b;
  ASSERT_TRUE(a.Load((dir + "optwiz_version_a.dll").c_str()));
  ASSERT_TRUE(b.Load((dir + "optwiz_version_b.dll").c_str()));
  WORD v[4] = {};
  ASSERT_TRUE(a.GetVersion(v[0], v[1], &v[2], &v[3]));
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 1);
  // Both parts are unsigned, so a sum of 0 means that each is 0.
  EXPECT_EQ(v[2] + v[3], 0);
  ASSERT_TRUE(b.GetVersion(v[0], v[1]));  // build and revision may be left out
  // The minor number decides before build and revision are looked at, so the two nines of the
  // older file do not count.
  EXPECT_TRUE(a.IsNewerThan(b));  // 2.1.0.0 over 2.0.9.9
  EXPECT_FALSE(b.IsNewerThan(a));
  EXPECT_FALSE(a.IsNewerThan(a));
}

TEST(Exceptions, StringTableHoldsEveryText) {
  for (const auto& t : kExpectedTexts) EXPECT_STREQ(LoadText(t.id), t.text) << t.id;
}

TEST(Exceptions, ResolvedTexts) {
  const struct {
    CXException* e;
    const char* className;
    UINT shortId;
    UINT longId;
  } cases[] = {
      {new CXException(7), "CXException", 24576, 24577},
      {new CXMemoryException, "CXMemoryException", 24578, 24579},
      {new CXFileException(1), "CXFileException", 24580, 24581},
      {new CXFileException(2), "CXFileException", 24590, 24591},
      {new CXFileException(6), "CXFileException", 24598, 24581},
      {new CXFileException(14), "CXFileException", 24611, 24581},
      {new CXArchiveException(3), "CXArchiveException", 24582, 24583},
      {new CXResourceException, "CXResourceException", 24584, 24585},
      {new CXUserException, "CXUserException", 24586, 24587},
      {new CXNotSupportedException, "CXNotSupportedException", 24588, 24589},
      {new CMultiFileException(1), "CMultiFileException", 27648, 27649},
      {new CMultiFileException(5), "CMultiFileException", 27656, 27657},
      {new CMultiFileException(9), "CMultiFileException", 24576, 24577},
      {new CZLibException(2), "CZLibException", 27660, 27659},
      {new CZLibException(4), "CZLibException", 27662, 27659},
      {new CInstallProfileException(1), "CInstallProfileException", 10, 13},
  };
  // ResolveTexts puts its result in static members shared by the exception classes, so each case
  // is compared before the next one overwrites them. CMultiFileException takes a pair of texts per
  // code: 27648 for code 1 and 27656 for code 5. Code 9 has none of its own and falls back to the
  // general pair 24576 and 24577.
  for (const auto& c : cases) {
    c.e->ResolveTexts();
    EXPECT_STREQ(c.e->GetRuntimeClass()->m_lpszClassName, c.className);
    EXPECT_STREQ(CXException::s_shortText, LoadText(c.shortId)) << c.className << " " << c.e->m_code;
    EXPECT_STREQ(CXException::s_longText, LoadText(c.longId)) << c.className << " " << c.e->m_code;
    EXPECT_EQ(CXException::s_helpId, 0u);
    c.e->Delete();
  }
}

TEST(Exceptions, FromMfcException) {
  const struct {
    CException* e;
    const char* className;
    DWORD code;
  } cases[] = {
      {new CMemoryException, "CXMemoryException", 0},
      {new CFileException(CFileException::accessDenied), "CXFileException", 5},
      {new CArchiveException(CArchiveException::badClass), "CXArchiveException", 6},
      {new CNotSupportedException, "CXNotSupportedException", 0},
      {new CResourceException, "CXResourceException", 0},
      {new CUserException, "CXUserException", 0},
      {new CException, "CXException", 1},
      {new CMultiFileException(4), "CMultiFileException", 4},
  };
  for (const auto& c : cases) {
    // Returns an object of its own even when the argument already is a CXException. Both are
    // deleted below, so handing back the same pointer would delete it twice. For file and archive
    // exceptions the MFC cause becomes the code: accessDenied is 5 and badClass is 6.
    CXException* x = CXException::FromMfcException(c.e);
    EXPECT_STREQ(x->GetRuntimeClass()->m_lpszClassName, c.className);
    EXPECT_EQ(x->m_code, c.code) << c.className;
    x->Delete();
    c.e->Delete();
  }
}
