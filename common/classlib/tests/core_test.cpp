// The core of the class layer: strings, exceptions, collections, times, files.
#include "afx.h"
#include "afxcoll.h"
#include "afxtempl.h"

#include <gtest/gtest.h>
#include <mbctype.h>

#include <string>
#include <vector>

namespace {

// ----- CString against the documented behaviour

struct FindCase {
  const char* text;
  const char* sub;
  int start;
  // Offset from the start of the text, not from start, or -1 when there is no match. Searching
  // "abcabc" for "b" from 2 gives 4.
  int expected;
};

// Runs each row through the string overload of Find and repeats the one-character rows through the
// character overload, so the two must agree. An empty needle matches at the start offset, and a
// start of 6, the length of the text, or of -1 yields -1 instead of reading outside the string.
TEST(CStringTest, FindTable) {
  const FindCase cases[] = {
      {"abcabc", "b", 0, 1},  {"abcabc", "b", 2, 4},   {"abcabc", "bc", 0, 1}, {"abcabc", "x", 0, -1},
      {"abcabc", "", 0, 0},   {"", "a", 0, -1},        {"abcabc", "c", 6, -1}, {"abcabc", "c", -1, -1},
      {"abcabc", "abc", 3, 3}, {"abcabc", "abcd", 0, -1},
  };
  for (const FindCase& c : cases) {
    CString s(c.text);
    EXPECT_EQ(c.expected, s.Find(c.sub, c.start)) << c.text << " / " << c.sub << " @" << c.start;
    // The first test keeps the empty needle out and, by short-circuiting, stops sub[1] from being
    // read past its terminator.
    if (c.sub[0] != '\0' && c.sub[1] == '\0') {
      EXPECT_EQ(c.expected, s.Find(c.sub[0], c.start)) << c.text << " / char " << c.sub;
    }
  }
  EXPECT_EQ(4, CString("abcabc").ReverseFind('b'));
  EXPECT_EQ(-1, CString("abcabc").ReverseFind('x'));
  // The result is the lowest position of a character from the set, whatever the set's order: 'x'
  // is absent, so 'c' at 2 wins.
  EXPECT_EQ(2, CString("abcabc").FindOneOf("xc"));
  EXPECT_EQ(-1, CString("abcabc").FindOneOf("xyz"));
}

struct ExtractCase {
  const char* text;
  int first;
  int count;  // -1: the one-argument form
  const char* mid;
};

// Out-of-range arguments are clamped and raise no error. A first of -2 becomes 0 without
// shortening the count, so (-2, 2) gives "He", while a first of 9 on five characters gives an
// empty string.
TEST(CStringTest, ExtractionClampsToTheString) {
  const ExtractCase cases[] = {
      {"Hello", 1, 3, "ell"}, {"Hello", 0, 99, "Hello"}, {"Hello", 4, 5, "o"}, {"Hello", 5, 1, ""},
      {"Hello", 9, 1, ""},    {"Hello", -2, 2, "He"},    {"Hello", 1, -1, "ello"}, {"Hello", 2, 0, ""},
  };
  for (const ExtractCase& c : cases) {
    CString s(c.text);
    CString m = c.count < 0 ? s.Mid(c.first) : s.Mid(c.first, c.count);
    EXPECT_STREQ(c.mid, m) << c.text << " " << c.first << "," << c.count;
  }
  CString s("Hello");
  EXPECT_STREQ("He", s.Left(2));
  EXPECT_STREQ("", s.Left(-1));
  EXPECT_STREQ("Hello", s.Left(10));
  EXPECT_STREQ("lo", s.Right(2));
  EXPECT_STREQ("Hello", s.Right(10));
  EXPECT_STREQ("", s.Right(0));
  // The span stops at the first character outside the set: H, e, l, l are in it and 'o' ends the
  // run.
  EXPECT_STREQ("Hell", s.SpanIncluding("lHe"));
  EXPECT_STREQ("", s.SpanIncluding("x"));
  EXPECT_STREQ("He", s.SpanExcluding("l"));
}

TEST(CStringTest, CompareAndOperators) {
  CString a("apple"), b("Banana");
  // The expected bound comes first in these macros, so this asks for a positive result: 'a' has a
  // higher code than 'A'.
  EXPECT_LT(0, a.Compare("Apple"));
  EXPECT_EQ(0, a.CompareNoCase("APPLE"));
  EXPECT_GT(0, a.CompareNoCase(b));
  EXPECT_TRUE(a == "apple");
  EXPECT_TRUE("apple" == a);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(b < a);  // 'B' sorts before 'a'
  EXPECT_TRUE(a >= "apple");
  CString c = a + "-" + b + '!';
  EXPECT_STREQ("apple-Banana!", c);
  CString d = 'x' + a;
  EXPECT_STREQ("xapple", d);
  // Source and destination are the same object, so the append must still read the old six
  // characters correctly if it has to move the buffer to grow.
  d += d;
  EXPECT_STREQ("xapplexapple", d);
  d += 'z';
  d += CString();
  // Twelve characters plus 'z' make 13; appending an empty string adds nothing.
  EXPECT_EQ(13, d.GetLength());
  EXPECT_TRUE(CString().IsEmpty());
  EXPECT_STREQ("", (LPCTSTR)CString((LPCSTR)NULL));
  EXPECT_STREQ("---", CString('-', 3));
  EXPECT_STREQ("ab", CString("abc", 2));
}

// Copying shares one buffer, and the first write through either string must detach it. The pointer
// comparison proves the sharing, which comparing the contents could not.
TEST(CStringTest, CopiesShareUntilWritten) {
  CString a("shared text");
  CString b = a;
  EXPECT_EQ((LPCTSTR)a, (LPCTSTR)b);  // one buffer, counted
  b.SetAt(0, 'S');
  EXPECT_STREQ("shared text", a);
  EXPECT_STREQ("Shared text", b);
  CString c = a;
  c.MakeUpper();
  EXPECT_STREQ("shared text", a);
  EXPECT_STREQ("SHARED TEXT", c);
  // Assigning a part of itself.
  CString d("0123456789");
  // The source points into the buffer being assigned to, so that buffer must not be released or
  // overwritten before the tail has been copied.
  d = (LPCTSTR)d + 5;
  EXPECT_STREQ("56789", d);
  CString e("abc");
  CString f = e;
  // The same self-assignment with a buffer that f also holds: e must move to its own storage and
  // leave f's text alone.
  e = (LPCTSTR)e + 1;
  EXPECT_STREQ("bc", e);
  EXPECT_STREQ("abc", f);
}

// Direct writing goes in pairs: GetBuffer hands out writable room and ReleaseBuffer sets the
// length again. Between the two the stored length may not match the text.
TEST(CStringTest, BufferProtocol) {
  CString s("abc");
  CString shared = s;
  // Eleven is the text length without the terminator, exactly what "hello world" needs. The buffer
  // is shared with another string at this point, so the call must also detach it.
  LPTSTR p = s.GetBuffer(11);
  strcpy(p, "hello world");
  s.ReleaseBuffer();
  EXPECT_STREQ("hello world", s);
  EXPECT_STREQ("abc", shared);
  p = s.GetBuffer(0);
  // Writing a terminator inside the text shortens it: ReleaseBuffer without an argument measures
  // up to the first null and finds 5.
  p[5] = '\0';
  s.ReleaseBuffer();
  EXPECT_EQ(5, s.GetLength());
  // Sets the length itself, so no ReleaseBuffer call follows.
  s.GetBufferSetLength(2);
  EXPECT_STREQ("he", s);
  p = s.GetBuffer(20);
  memcpy(p, "12345", 5);
  // memcpy wrote no terminator, so the length is passed explicitly; only the first three of the
  // five bytes are kept.
  s.ReleaseBuffer(3);
  EXPECT_STREQ("123", s);
  CString e;
  e.GetBuffer(0);
  e.ReleaseBuffer();
  EXPECT_TRUE(e.IsEmpty());
  // A locked buffer is never shared.
  CString l("locked");
  // While the lock is held, a copy has to get its own buffer; otherwise the write through lp below
  // would change the copy too.
  LPTSTR lp = l.LockBuffer();
  CString copy = l;
  EXPECT_NE((LPCTSTR)copy, (LPCTSTR)lp);
  lp[0] = 'L';
  EXPECT_STREQ("locked", copy);
  l.UnlockBuffer();
  EXPECT_STREQ("Locked", l);
}

TEST(CStringTest, TrimReplaceRemoveInsertDelete) {
  CString s("  \t padded \r\n");
  s.TrimLeft();
  EXPECT_STREQ("padded \r\n", s);
  s.TrimRight();
  EXPECT_STREQ("padded", s);
  CString t("xxmidxx");
  t.TrimLeft('x');
  t.TrimRight("x");
  EXPECT_STREQ("mid", t);
  CString r("a.b.c");
  EXPECT_EQ(2, r.Replace('.', '\\'));
  EXPECT_STREQ("a\\b\\c", r);
  // The replacement is longer than the text it replaces, so the string has to grow from 5 to 7
  // characters.
  EXPECT_EQ(2, r.Replace("\\", "::"));
  EXPECT_STREQ("a::b::c", r);
  // An empty search text counts as no match and leaves the string unchanged.
  EXPECT_EQ(0, r.Replace("", "x"));
  EXPECT_EQ(4, r.Remove(':'));
  EXPECT_STREQ("abc", r);
  // Insert returns the new length, 3 + 2, not the position.
  EXPECT_EQ(5, r.Insert(1, "XY"));
  EXPECT_STREQ("aXYbc", r);
  // An index past the end is treated as the end, so the character is appended.
  r.Insert(99, '!');
  EXPECT_STREQ("aXYbc!", r);
  r.Delete(1, 2);
  EXPECT_STREQ("abc!", r);
  // The count is cut to what is left: two characters go, although 99 were asked for.
  r.Delete(2, 99);
  EXPECT_STREQ("ab", r);
  r.MakeReverse();
  EXPECT_STREQ("ba", r);
}

TEST(CStringTest, FormatGrowsAsNeeded) {
  CString s;
  s.Format("%s=%d (%04X)", "value", 42, 0xBEEF);
  EXPECT_STREQ("value=42 (BEEF)", s);
  std::string big(5000, 'q');
  s.Format("[%s]", big.c_str());
  EXPECT_EQ(5002, s.GetLength());
  // The argument is built from the string being formatted. Left returns a separate temporary that
  // lives until the statement ends, so its text stays readable while s is rewritten. The cast is
  // there because a variable argument list does no conversion.
  s.Format("%s", (LPCTSTR)s.Left(3));
  EXPECT_STREQ("[qq", s);
  CString m;
  // Inserts are numbered and taken as strings unless a printf-style type stands between
  // exclamation marks, as for the integer here.
  m.FormatMessage("%1 and %2!d!", "one", 2);
  EXPECT_STREQ("one and 2", m);
}

TEST(CStringTest, ExtractSubStringAndFormatStrings) {
  CString f;
  EXPECT_TRUE(AfxExtractSubString(f, "a|bb||d", 1, '|'));
  EXPECT_STREQ("bb", f);
  // Two adjacent separators enclose an empty field, which still counts as found; the return value,
  // not the text, tells it from a missing one.
  EXPECT_TRUE(AfxExtractSubString(f, "a|bb||d", 2, '|'));
  EXPECT_STREQ("", f);
  EXPECT_TRUE(AfxExtractSubString(f, "a|bb||d", 3, '|'));
  EXPECT_STREQ("d", f);
  // The text has fields 0 to 3. Asking for field 4 fails and also clears the output, which still
  // held "d".
  EXPECT_FALSE(AfxExtractSubString(f, "a|bb||d", 4, '|'));
  EXPECT_STREQ("", f);
  EXPECT_TRUE(AfxExtractSubString(f, "line1\nline2", 0));
  EXPECT_STREQ("line1", f);
  LPCTSTR args[] = {"first", "second"};
  // Only %1 and %2 have arguments. %3 is dropped because it lies beyond the count of 2, while "%%"
  // and the percent sign before '>' are copied unchanged.
  AfxFormatStrings(f, "<%2|%1|%3|%%|100%>", args, 2);
  EXPECT_STREQ("<second|first||%%|100%>", f);
}

// Double-byte text under code page 932: lead byte 0x83, trail 0x5C ('\\') and
// 0x41 ('A') must never match as single characters.
class CStringDbcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the switch because TearDown runs even after a skip and must have the real code
    // page to restore.
    m_oldCp = _getmbcp();
    if (_setmbcp(932) != 0) GTEST_SKIP() << "code page 932 unavailable";
  }
  void TearDown() override { _setmbcp(m_oldCp); }
  int m_oldCp = 0;
};

TEST_F(CStringDbcsTest, SearchesSkipTrailBytes) {
  // "\x83\x5C" is one character (katakana SO) whose trail byte is a backslash.
  CString s("C:\\\x83\x5C\\a\x83\x41");
  // Byte offsets: C 0, colon 1, backslash 2, double-byte character 3-4, backslash 5, 'a' 6,
  // double-byte character 7-8. The real backslashes are at 2 and 5; the 0x5C at 4 and the 0x41 at
  // 8 are trail bytes.
  EXPECT_EQ(2, s.Find('\\'));
  EXPECT_EQ(2, s.Find('\\', 0));
  EXPECT_EQ(5, s.Find('\\', 3));
  EXPECT_EQ(5, s.ReverseFind('\\'));
  EXPECT_EQ(-1, s.Find('A'));
  EXPECT_EQ(-1, s.Find("A"));
  EXPECT_EQ(3, s.Find("\x83\x5C"));
  EXPECT_EQ(2, s.FindOneOf("\\A"));
  CString t("\x83\x5C");
  EXPECT_EQ(-1, t.ReverseFind('\\'));
  CString u("ab\x83\x41");
  u.MakeLower();
  EXPECT_STREQ("ab\x83\x41", u);  // the trail byte 'A' stays
  u.MakeUpper();
  EXPECT_STREQ("AB\x83\x41", u);
  EXPECT_EQ(0, CString("x\x83\x41").CompareNoCase("X\x83\x41"));
  // Folding case byte by byte would turn 0x61 into 0x41 and make these two different characters
  // equal.
  EXPECT_NE(0, CString("x\x83\x41").CompareNoCase("X\x83\x61"));
  CString w("\x83\x5C\\\\");
  // The text ends in three 0x5C bytes, but the first is a trail byte. Trimming must stop there, or
  // it would leave half a character.
  w.TrimRight('\\');
  EXPECT_STREQ("\x83\x5C", w);
  CString r("\x83\x5C\\");
  EXPECT_EQ(1, r.Replace('\\', '/'));
  EXPECT_STREQ("\x83\x5C/", r);
  EXPECT_EQ(0, r.Remove('\\'));
  // Counts are bytes.
  EXPECT_STREQ("\x83", CString("\x83\x5C").Left(1));
}

TEST(CStringTest, LoadStringFromTheResourceModule) {
  CString s;
  // No string table in the test program: a failed load leaves it empty.
  EXPECT_FALSE(s.LoadString(1234));
  EXPECT_TRUE(s.IsEmpty());
  HMODULE user32 = GetModuleHandleA("user32.dll");
  HINSTANCE old = AfxGetResourceHandle();
  EXPECT_EQ((HINSTANCE)GetModuleHandleA(NULL), old);
  AfxSetResourceHandle(user32);
  EXPECT_EQ(user32, AfxGetResourceHandle());
  // The resource handle outlives this test, so it is put back for whatever loads resources later.
  AfxSetResourceHandle(old);
}

TEST(CStringTest, WideConversion) {
  CString s(L"wide text");
  EXPECT_STREQ("wide text", s);
  BSTR b = s.AllocSysString();
  EXPECT_STREQ(L"wide text", b);
  // AllocSysString hands over a separate string that the caller has to free.
  SysFreeString(b);
}

// ----- run-time classes and exceptions

class CBase : public CObject {
  DECLARE_DYNCREATE(CBase)
 public:
  int m_n = 7;
};
class CDerived : public CBase {
  // Declared without dynamic creation, unlike its base, so its runtime class has a name and a
  // parent but CreateObject on it returns null.
  DECLARE_DYNAMIC(CDerived)
};
IMPLEMENT_DYNCREATE(CBase, CObject)
IMPLEMENT_DYNAMIC(CDerived, CBase)

TEST(CObjectTest, RuntimeClasses) {
  CDerived d;
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CBase)));
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CDerived)));
  CBase b;
  EXPECT_FALSE(b.IsKindOf(RUNTIME_CLASS(CDerived)));
  EXPECT_STREQ("CDerived", d.GetRuntimeClass()->m_lpszClassName);
  CObject* p = RUNTIME_CLASS(CBase)->CreateObject();
  ASSERT_NE(nullptr, p);
  // The value 7 comes from the member initializer, which shows that the constructor ran.
  EXPECT_EQ(7, static_cast<CBase*>(p)->m_n);
  delete p;
  EXPECT_EQ(nullptr, RUNTIME_CLASS(CDerived)->CreateObject());
  EXPECT_TRUE(RUNTIME_CLASS(CFileException)->IsDerivedFrom(RUNTIME_CLASS(CException)));
}

// Counts destructor runs of CCountedException. Each scenario resets it first, so a leak shows as 0
// and a double deletion as 2.
int g_deleted = 0;
class CCountedException : public CUserException {
 public:
  ~CCountedException() override { g_deleted++; }
};

// Checks who deletes a thrown exception: the macros do it when the handler ends, a rethrow passes
// the live object outward, and a plain catch leaves it to the handler.
TEST(CExceptionTest, CatchMacrosDeleteAtTheEnd) {
  g_deleted = 0;
  int which = 0;
  TRY { throw new CCountedException; }
  // The thrown type does not derive from CFileException, so this handler must be passed over;
  // which would be 1 if it ran.
  CATCH(CFileException, e) { which = 1; (void)e; }
  AND_CATCH(CUserException, e) {
    which = 2;
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CUserException)));
    e->Delete();  // harmless inside the handler
  }
  END_CATCH
  EXPECT_EQ(2, which);
  EXPECT_EQ(1, g_deleted);

  // Thrown on: the outer handler gets the same, live object.
  g_deleted = 0;
  CException* seen = NULL;
  TRY {
    TRY { throw new CCountedException; }
    CATCH_ALL(e) { seen = e; THROW_LAST(); }
    END_CATCH_ALL
  }
  CATCH(CUserException, e) {
    EXPECT_EQ(seen, e);
    // The inner handler has ended by now, yet its cleanup must not have deleted the object that
    // was thrown on.
    EXPECT_EQ(0, g_deleted);
  }
  END_CATCH
  EXPECT_EQ(1, g_deleted);

  // The C++ keywords leave the deletion to the catcher.
  g_deleted = 0;
  try {
    throw new CCountedException;
  } catch (CException* e) {
    EXPECT_EQ(0, g_deleted);
    e->Delete();
  }
  EXPECT_EQ(1, g_deleted);
}

TEST(CExceptionTest, FileExceptionsAndMessages) {
  EXPECT_EQ(CFileException::fileNotFound, CFileException::OsErrorToException(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CFileException::badPath, CFileException::OsErrorToException(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(CFileException::accessDenied, CFileException::OsErrorToException(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CFileException::sharingViolation, CFileException::OsErrorToException(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(CFileException::diskFull, CFileException::OsErrorToException(ERROR_DISK_FULL));
  // A code without a mapping of its own falls back to the generic cause.
  EXPECT_EQ(CFileException::generic, CFileException::OsErrorToException(12345));
  int cause = -1;
  CString msg;
  TRY { CFileException::ThrowOsError(ERROR_FILE_NOT_FOUND, "C:\\nope.txt"); }
  CATCH(CFileException, e) {
    // Cause and message are copied out because the exception is gone after END_CATCH.
    cause = e->m_cause;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, e->m_lOsError);
    char buf[256];
    EXPECT_TRUE(e->GetErrorMessage(buf, sizeof buf));
    msg = buf;
  }
  END_CATCH
  EXPECT_EQ(CFileException::fileNotFound, cause);
  EXPECT_STREQ("C:\\nope.txt was not found.", msg);

  bool memory = false;
  TRY { AfxThrowMemoryException(); }
  CATCH(CMemoryException, e) {
    memory = true;
    e->Delete();
  }
  END_CATCH
  EXPECT_TRUE(memory);
  // The static memory exception survives for the next throw.
  memory = false;
  try {
    AfxThrowMemoryException();
  } catch (CMemoryException* e) {
    memory = true;
    e->Delete();
  }
  EXPECT_TRUE(memory);
}

// ----- collections

TEST(CollectionsTest, Arrays) {
  CStringArray a;
  EXPECT_EQ(0, a.Add("zero"));
  a.Add("one");
  // Writing at index 4 of a two-element array grows it to five; the gap at 2 and 3 is filled with
  // empty strings.
  a.SetAtGrow(4, "four");
  EXPECT_EQ(5, a.GetSize());
  EXPECT_STREQ("", a[2]);
  // The last argument is a repeat count: "half" fills 1 and 2, and "one" moves from 1 to 3.
  a.InsertAt(1, "half", 2);
  EXPECT_EQ(7, a.GetSize());
  EXPECT_STREQ("half", a[2]);
  EXPECT_STREQ("one", a[3]);
  a.RemoveAt(1, 2);
  EXPECT_STREQ("one", a[1]);
  a.RemoveAt(3, 99);
  EXPECT_EQ(3, a.GetSize());
  // The value refers to an element inside the array, so growth must not free the old storage
  // before the value has been copied.
  a.SetAtGrow(10, a[0]);  // an element of itself while growing
  EXPECT_STREQ("zero", a[10]);
  CStringArray b;
  b.Copy(a);
  // Appending to itself must use the size from before the growth: 11 elements become 22, and
  // element 11 repeats element 0.
  b.Append(b);
  EXPECT_EQ(22, b.GetSize());
  a.RemoveAll();
  EXPECT_EQ(0, a.GetSize());
  EXPECT_STREQ("zero", b[11]);

  CUIntArray u;
  for (UINT i = 0; i < 1000; i++) u.Add(i * 3);
  EXPECT_EQ(999u * 3, u[999]);
  u.SetSize(10);
  u.FreeExtra();
  EXPECT_EQ(9, u.GetUpperBound());

  CObArray o;
  CBase x;
  o.Add(&x);
  EXPECT_EQ(&x, o[0]);
  CPtrArray p;
  p.Add(&x);
  p.InsertAt(0, (void*)NULL);
  EXPECT_EQ(&x, p.GetAt(1));
}

TEST(CollectionsTest, Lists) {
  CStringList l;
  l.AddTail("b");
  l.AddHead("a");
  // The position belongs to the node, not to an index, so it stays usable while neighbours are
  // inserted on both sides.
  POSITION pc = l.AddTail("c");
  l.InsertBefore(pc, "b2");
  l.InsertAfter(pc, "d");
  std::string all;
  for (POSITION pos = l.GetHeadPosition(); pos != NULL;) all += (LPCTSTR)l.GetNext(pos);
  EXPECT_EQ("abb2cd", all);
  EXPECT_EQ(pc, l.Find("c"));
  // The search starts after the given position, so the element at pc does not find itself.
  EXPECT_EQ(nullptr, l.Find("c", pc));
  EXPECT_EQ(pc, l.FindIndex(3));
  EXPECT_EQ(nullptr, l.FindIndex(5));
  l.RemoveAt(pc);
  EXPECT_STREQ("a", l.RemoveHead());
  EXPECT_STREQ("d", l.RemoveTail());
  EXPECT_EQ(2, l.GetCount());
  all.clear();
  for (POSITION pos = l.GetTailPosition(); pos != NULL;) all += (LPCTSTR)l.GetPrev(pos);
  EXPECT_EQ("b2b", all);

  CPtrList pl;
  int v[3];
  for (int& i : v) pl.AddTail(&i);
  pl.RemoveAt(pl.Find(&v[1]));
  EXPECT_EQ(&v[2], pl.GetTail());
}

TEST(CollectionsTest, MapsIterateBucketsInOrder) {
  CMapStringToOb m;
  m.InitHashTable(17);
  CBase objs[4];
  m["alpha"] = &objs[0];
  m.SetAt("beta", &objs[1]);
  m["gamma"] = &objs[2];
  m["alpha"] = &objs[3];  // replaces
  EXPECT_EQ(3, m.GetCount());
  CObject* found = NULL;
  EXPECT_TRUE(m.Lookup("alpha", found));
  EXPECT_EQ(&objs[3], found);
  EXPECT_FALSE(m.Lookup("ALPHA", found));
  int seen = 0;
  UINT lastBucket = 0;
  for (POSITION pos = m.GetStartPosition(); pos != NULL;) {
    CString key;
    CObject* value;
    m.GetNextAssoc(pos, key, value);
    // Recomputes the bucket with the same hash and table size as the map. Iteration must visit
    // buckets in rising order, so this value may repeat but not fall.
    UINT bucket = HashKey<LPCTSTR>(key) % 17;
    EXPECT_GE(bucket, lastBucket);
    lastBucket = bucket;
    seen++;
  }
  EXPECT_EQ(3, seen);
  EXPECT_TRUE(m.RemoveKey("beta"));
  EXPECT_FALSE(m.RemoveKey("beta"));
  EXPECT_EQ(2, m.GetCount());

  // Keys of one bucket come back newest first: 1, 18 and 35 share bucket 1
  // when the hash is the key >> 4... so use keys 16, 16+17*16, 16+34*16.
  CMap<DWORD, DWORD, int, int> d;
  d.InitHashTable(17);
  d[16] = 1;
  d[16 + 17 * 16] = 2;
  d[16 + 34 * 16] = 3;
  d[0] = 0;
  std::vector<int> order;
  for (POSITION pos = d.GetStartPosition(); pos != NULL;) {
    DWORD k;
    int val;
    d.GetNextAssoc(pos, k, val);
    order.push_back(val);
  }
  // The shifted keys are 1, 18, 35 and 0; modulo 17 the first three land in bucket 1 and the last
  // in bucket 0. Bucket 0 comes first with value 0, then bucket 1 from newest to oldest: 3, 2, 1.
  EXPECT_EQ((std::vector<int>{0, 3, 2, 1}), order);
  // The table size changes only while the map is empty.
  d.InitHashTable(101);
  EXPECT_EQ(17u, d.GetHashTableSize());
  d.RemoveAll();
  d.InitHashTable(101);
  EXPECT_EQ(101u, d.GetHashTableSize());
  EXPECT_EQ(0, d.GetCount());
  EXPECT_EQ(nullptr, d.GetStartPosition());

  CMap<CString, LPCTSTR, CString, LPCTSTR> ss;
  ss["k"] = "v";
  CString out;
  EXPECT_TRUE(ss.Lookup("k", out));
  EXPECT_STREQ("v", out);
}

// ----- times

TEST(CTimeTest, PartsSpansAndFormat) {
  CTime t(1999, 12, 31, 23, 59, 58);
  EXPECT_EQ(1999, t.GetYear());
  EXPECT_EQ(12, t.GetMonth());
  EXPECT_EQ(31, t.GetDay());
  EXPECT_EQ(23, t.GetHour());
  EXPECT_EQ(59, t.GetMinute());
  EXPECT_EQ(58, t.GetSecond());
  EXPECT_EQ(6, t.GetDayOfWeek());  // a Friday
  // Three seconds after 23:59:58 is 00:00:01 on 1 January 2000, so the carry runs through every
  // part up to the year.
  CTime u = t + CTimeSpan(0, 0, 0, 3);
  EXPECT_EQ(2000, u.GetYear());
  EXPECT_EQ(1, u.GetDay());
  EXPECT_EQ(3, (u - t).GetTotalSeconds());
  EXPECT_STREQ("1999-12-31 23:59:58", t.Format("%Y-%m-%d %H:%M:%S"));
  EXPECT_STREQ("1 02:03:04 %", CTimeSpan(1, 2, 3, 4).Format("%D %H:%M:%S %%"));
  SYSTEMTIME st = {};
  ASSERT_TRUE(t.GetAsSystemTime(st));
  EXPECT_EQ(1999, st.wYear);
  EXPECT_EQ(t, CTime(st));
  FILETIME ftLocal, ft;
  SystemTimeToFileTime(&st, &ftLocal);
  // st holds local time, while a FILETIME passed to CTime counts as UTC; without this conversion
  // the result would be off by the zone's offset.
  LocalFileTimeToFileTime(&ftLocal, &ft);
  EXPECT_EQ(t, CTime(ft));
  EXPECT_LE(CTime(2020, 1, 1, 0, 0, 0), CTime::GetCurrentTime());
}

// ----- files

std::string TempPath(const char* name) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  // The system returns the directory with a trailing backslash, so the name is appended directly.
  return std::string(dir) + name;
}

TEST(CFileTest, ReadWriteSeekAndStatus) {
  std::string path = TempPath("classlib_core_file.bin");
  {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    f.Write("0123456789", 10);
    EXPECT_EQ(10u, f.GetLength());
    EXPECT_STREQ("classlib_core_file.bin", f.GetFileName());
    EXPECT_STREQ("classlib_core_file", f.GetFileTitle());
  }
  CFile f;
  CFileException e;
  ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &e));
  char buf[16] = {};
  EXPECT_EQ(4, f.Seek(4, CFile::begin));
  EXPECT_EQ(3u, f.Read(buf, 3));
  // The buffer was zeroed, so the three bytes read are followed by a terminator.
  EXPECT_STREQ("456", buf);
  EXPECT_EQ(7u, f.GetPosition());
  // Only 10 - 7 = 3 bytes remain. A short read returns what there is, and the next one returns 0
  // without an exception.
  EXPECT_EQ(3u, f.Read(buf, sizeof buf));
  EXPECT_EQ(0u, f.Read(buf, sizeof buf));
  CFileStatus st;
  EXPECT_TRUE(f.GetStatus(st));
  EXPECT_EQ(10, st.m_size);
  // A second writer is refused by the share mode.
  CFile g;
  CFileException ge;
  // Open reports failure through its return value and the exception object passed in, whereas the
  // constructor used further down throws.
  EXPECT_FALSE(g.Open(path.c_str(), CFile::modeWrite, &ge));
  EXPECT_EQ(CFileException::sharingViolation, ge.m_cause);
  f.Close();
  EXPECT_EQ((UINT)CFile::hFileNull, f.m_hFile);
  EXPECT_TRUE(CFile::GetStatus(path.c_str(), st));
  CFile::Remove(path.c_str());
  EXPECT_FALSE(CFile::GetStatus(path.c_str(), st));

  int cause = -1;
  TRY { CFile missing(TempPath("classlib_no_such_dir\\x.bin").c_str(), CFile::modeRead); }
  CATCH(CFileException, ex) { cause = ex->m_cause; }
  END_CATCH
  EXPECT_EQ(CFileException::badPath, cause);
  cause = -1;
  TRY { CFile::Remove(path.c_str()); }
  CATCH(CFileException, ex) { cause = ex->m_cause; }
  END_CATCH
  EXPECT_EQ(CFileException::fileNotFound, cause);
}

TEST(CFileTest, StdioLines) {
  std::string path = TempPath("classlib_core_lines.txt");
  {
    CStdioFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    f.WriteString("first\n");
    f.WriteString(std::string(300, 'L').c_str());
    // Ends the long line, adds an empty one and leaves the last line without a newline, three
    // cases the reading half depends on.
    f.WriteString("\n\nlast");
  }
  {
    // Text mode wrote CR LF.
    CFile raw(path.c_str(), CFile::modeRead);
    EXPECT_EQ(6u + 1 + 300 + 2 + 2 + 4, raw.GetLength());
  }
  CStdioFile f;
  ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead | CFile::typeText));
  CString line;
  ASSERT_TRUE(f.ReadString(line));
  EXPECT_STREQ("first", line);
  ASSERT_TRUE(f.ReadString(line));
  EXPECT_EQ(300, line.GetLength());
  ASSERT_TRUE(f.ReadString(line));
  EXPECT_TRUE(line.IsEmpty());
  // A final line without a newline still counts as a line; only the read after it reports the end.
  ASSERT_TRUE(f.ReadString(line));
  EXPECT_STREQ("last", line);
  EXPECT_FALSE(f.ReadString(line));
  f.SeekToBegin();
  char buf[4];
  // The size includes the terminator, so four bytes hold three characters of "first".
  EXPECT_STREQ("fir", f.ReadString(buf, sizeof buf));
  f.Close();
  CFile::Remove(path.c_str());
}

}  // namespace
