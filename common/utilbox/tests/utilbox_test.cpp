// utilbox.dll as its callers see it: the export scheme, the error texts, the
// root strings and the small helpers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "rig/callconv.h"
#include "rig/pe_exports.h"
#include "ubx_test.h"

namespace {

using ubxtest::Utilbox;

// One row of the export contract. args counts 4-byte stack slots, so 7 means a standard call must
// remove 28 bytes. conv picks the check in ByNameAndByOrdinalAreOneCallOfItsConvention, where 'n'
// rows get the name and ordinal checks but are not called.
struct ExportCase {
  const char* name;
  WORD ordinal;
  int args;         // 4-byte arguments
  char conv = 's';  // 's' standard call, 'c' C call, 'n' C call not made with zeros
};

// The first test compares the size of this table with the DLL's own export count, so an export
// added or dropped without a change here fails. Names must be unique, because by_name is keyed on
// them.
const ExportCase kExports[] = {
    {"_dos_packdate", 101, 3}, {"_dos_packtime", 102, 3}, {"_dos_unpackdate", 103, 4},
    {"_dos_unpacktime", 104, 4}, {"FileTimeToPackedTime", 105, 1}, {"PackedTimeToFileTime", 106, 2},
    {"ubxstrdifa", 201, 2}, {"ubxstrenda", 202, 1}, {"ubxstrfilla", 203, 3}, {"ubxstrrpla", 204, 3},
    {"ubxstrchra", 205, 2}, {"ubxstrrchra", 206, 2}, {"ubxstrreva", 207, 1}, {"ubxstrstra", 208, 2},
    {"ubxstrlena", 209, 1}, {"ubxmemlena", 210, 2},
    {"ubxstrdifw", 251, 2}, {"ubxstrendw", 252, 1}, {"ubxstrfillw", 253, 3}, {"ubxstrrplw", 254, 3},
    {"ubxstrchrw", 255, 2}, {"ubxstrrchrw", 256, 2}, {"ubxstrrevw", 257, 1}, {"ubxstrstrw", 258, 2},
    {"ubxstrlenw", 259, 1}, {"ubxmemlenw", 260, 2},
    {"_intl_setupa", 301, 0}, {"_intl_reseta", 302, 1}, {"_intl_dttosa", 303, 4}, {"_intl_etmtosa", 304, 2},
    {"_intl_fatosa", 305, 2}, {"_intl_fdttosa", 306, 2}, {"_intl_ftmtosa", 307, 2}, {"_intl_ltosa", 308, 2},
    {"_intl_tmtosa", 309, 4}, {"_intl_kbtosa", 310, 2}, {"_intl_kbtos2a", 311, 2}, {"_intl_dectosa", 312, 2},
    {"_intl_lltosa", 313, 3}, {"_intl_default_setupa", 314, 0}, {"_intl_default_dttosa", 315, 4},
    {"_intl_default_tmtosa", 316, 4},
    {"_intl_setupw", 351, 0}, {"_intl_resetw", 352, 1}, {"_intl_dttosw", 353, 4}, {"_intl_etmtosw", 354, 2},
    {"_intl_fatosw", 355, 2}, {"_intl_fdttosw", 356, 2}, {"_intl_ftmtosw", 357, 2}, {"_intl_ltosw", 358, 2},
    {"_intl_tmtosw", 359, 4}, {"_intl_kbtosw", 360, 2}, {"_intl_kbtos2w", 361, 2}, {"_intl_dectosw", 362, 2},
    {"_intl_lltosw", 363, 3}, {"_intl_default_setupw", 364, 0}, {"_intl_default_dttosw", 365, 4},
    {"_intl_default_tmtosw", 366, 4},
    {"UbxGetSettingIntA", 401, 5}, {"UbxGetSettingStringA", 402, 7}, {"UbxSetSettingIntA", 403, 5},
    {"UbxSetSettingStringA", 404, 5}, {"UbxDelSettingA", 405, 4}, {"UbxGetSettingBinaryA", 406, 7},
    {"UbxSetSettingBinaryA", 407, 6}, {"UbxDelUserA", 411, 4}, {"UbxGetUserBinaryA", 412, 7},
    {"UbxGetUserIntA", 413, 5}, {"UbxGetUserStringA", 414, 7}, {"UbxSetUserBinaryA", 415, 6},
    {"UbxSetUserIntA", 416, 5}, {"UbxSetUserStringA", 417, 5}, {"UbxSetSettingLongA", 418, 5},
    {"UbxGetSettingLongA", 419, 5}, {"UbxGetTempFileNameA", 420, 4},
    {"UbxGetSettingIntW", 451, 5}, {"UbxGetSettingStringW", 452, 7}, {"UbxSetSettingIntW", 453, 5},
    {"UbxSetSettingStringW", 454, 5}, {"UbxDelSettingW", 455, 4}, {"UbxGetSettingBinaryW", 456, 7},
    {"UbxSetSettingBinaryW", 457, 6}, {"UbxDelUserW", 461, 4}, {"UbxGetUserBinaryW", 462, 7},
    {"UbxGetUserIntW", 463, 5}, {"UbxGetUserStringW", 464, 7}, {"UbxSetUserBinaryW", 465, 6},
    {"UbxSetUserIntW", 466, 5}, {"UbxSetUserStringW", 467, 5}, {"UbxSetSettingLongW", 468, 5},
    {"UbxGetSettingLongW", 469, 5}, {"UbxGetTempFileNameW", 470, 4},
    {"UbxGetStringA", 500, 3}, {"UbxGetProgramDirectoryA", 502, 2}, {"UbxGetHomeDirectoryA", 503, 3},
    {"UbxGetDatabaseDirectoryA", 504, 3}, {"UbxGetLogDirectoryA", 505, 3}, {"UbxGetTempDirectoryA", 506, 3},
    {"UbxGetUserDirectoryA", 507, 3}, {"UbxGetUserNameA", 508, 3}, {"UbxGetRegistryDirectoryA", 509, 3},
    {"UbxGetHostServerA", 510, 1}, {"UbxGetUserAccountA", 514, 2}, {"UbxSetUserAccountA", 515, 2},
    {"UbxGetSystemDirectoryA", 518, 3}, {"UbxGetSQLAccountA", 519, 2}, {"UbxSetSQLAccountA", 520, 2},
    {"UbxGetStringW", 550, 3}, {"UbxGetProgramDirectoryW", 552, 2}, {"UbxGetHomeDirectoryW", 553, 3},
    {"UbxGetDatabaseDirectoryW", 554, 3}, {"UbxGetLogDirectoryW", 555, 3}, {"UbxGetTempDirectoryW", 556, 3},
    {"UbxGetUserDirectoryW", 557, 3}, {"UbxGetUserNameW", 558, 3}, {"UbxGetRegistryDirectoryW", 559, 3},
    {"UbxGetHostServerW", 560, 1}, {"UbxGetUserAccountW", 564, 2}, {"UbxSetUserAccountW", 565, 2},
    {"UbxGetSystemDirectoryW", 568, 3}, {"UbxGetSQLAccountW", 569, 2}, {"UbxSetSQLAccountW", 570, 2},
    {"UbxGetErrorTextA", 601, 3}, {"UbxGetErrorTextW", 651, 3},
    {"UbxMsgBoxA", 701, 6, 'n'}, {"UbxSvcMsgBoxA", 702, 6, 'c'}, {"UbxSvcExecCmdLineA", 703, 1, 'c'},
    {"UbxSvcMsgBoxExA", 704, 10, 'c'},
    {"UbxMsgBoxW", 751, 6, 'n'}, {"UbxSvcMsgBoxW", 752, 6, 'c'}, {"UbxSvcExecCmdLineW", 753, 1, 'c'},
    {"UbxSvcMsgBoxExW", 754, 10, 'c'},
    {"UbxNetShareOpenA", 801, 2}, {"UbxNetShareEnumA", 802, 4}, {"UbxNetShareCloseA", 803, 1},
    {"UbxNetShareEnum2A", 804, 6}, {"UbxWNetAddConnection2A", 805, 5, 'n'},
    {"UbxWNetCancelConnection2A", 806, 4, 'n'},
    {"UbxNetShareOpenW", 851, 2}, {"UbxNetShareEnumW", 852, 4}, {"UbxNetShareCloseW", 853, 1},
    {"UbxNetShareEnum2W", 854, 6}, {"UbxWNetAddConnection2W", 855, 5, 'n'},
    {"UbxWNetCancelConnection2W", 856, 4, 'n'},
    {"_nw_longswap", 901, 1}, {"_nw_attr_to_stringa", 902, 2}, {"_nw_path_to_unca", 903, 2},
    {"_nw_attr_to_stringw", 952, 2}, {"_nw_path_to_uncw", 953, 2},
    {"AnsiToUnicode", 1001, 3}, {"UnicodeToAnsi", 1002, 3}, {"FileExistsA", 1003, 1},
    {"IsThreadActive", 1004, 1}, {"IsRemoteServerA", 1005, 1}, {"FileExistsW", 1053, 1},
    {"IsRemoteServerW", 1055, 1},
    {"ubxmalloc", 1101, 1}, {"ubxcalloc", 1102, 2}, {"ubxfree", 1103, 1},
    {"MorrRegisterForStopA", 1201, 4}, {"MorrUnRegisterForStopA", 1202, 1}, {"MorrStopAppsA", 1203, 2},
    {"MorrForceStopAppsA", 1204, 1},
    {"MorrRegisterForStopW", 1251, 4}, {"MorrUnRegisterForStopW", 1252, 1}, {"MorrStopAppsW", 1253, 2},
    {"MorrForceStopAppsW", 1254, 1},
    {"UbxGetRegBaseStringA", 1260, 2}, {"UbxGetRegRootStringA", 1261, 2}, {"UbxGetDiscoveryTblStringA", 1262, 2},
    {"UbxGetProductsStringA", 1263, 2}, {"UbxGetRegBaseStringW", 1264, 2}, {"UbxGetRegRootStringW", 1265, 2},
    {"UbxGetDiscoveryTblStringW", 1266, 2}, {"UbxGetProductsStringW", 1267, 2},
    {"UbxGetBrandNameStringA", 1268, 2}, {"UbxGetBrandNameStringW", 1269, 2},
};

// The wide twin's ordinal: ANSI + 50, except the root-string getters.
WORD TwinOrdinal(WORD ansi) {
  // The four getters at 1260 to 1263 are followed by their four wide twins, so 1260 pairs with
  // 1264 and 1263 with 1267. 1268 and 1269 are neighbours. Elsewhere 201 pairs with 251.
  if (ansi >= 1260 && ansi <= 1263) return ansi + 4;
  if (ansi == 1268) return 1269;
  return ansi + 50;
}

// Equal counts plus every listed name being present leave no room for an unlisted export. Both
// halves are needed: the loop alone would miss extra names.
TEST(ExportScheme, EveryNameAtItsOrdinalAndNothingElse) {
  ASSERT_NE(Utilbox(), nullptr) << GetLastError();
  rig::ExportTable t = rig::ReadExports(Utilbox());
  ASSERT_TRUE(t.valid);
  EXPECT_EQ(t.ordinals.size(), sizeof kExports / sizeof kExports[0]);
  for (const ExportCase& e : kExports) {
    // The presence check must stop the test here, since the index operator on the next line would
    // insert a missing name with ordinal 0 and blur the failure.
    ASSERT_EQ(t.ordinals.count(e.name), 1u) << e.name;
    EXPECT_EQ(t.ordinals[e.name], e.ordinal) << e.name;
  }
  // Close has one function under both names.
  EXPECT_EQ(GetProcAddress(Utilbox(), "UbxNetShareCloseA"), GetProcAddress(Utilbox(), "UbxNetShareCloseW"));
}

// Derives each wide name from its ANSI name and checks the distance between the two ordinals. Only
// the table is read, so this holds the table to the numbering scheme, while the test above ties
// the table to the DLL.
TEST(ExportScheme, WideTwinsSitAtTheAnsiOrdinalPlusFifty) {
  std::map<std::string, WORD> by_name;
  // The map is filled before the pairing loop, so a twin is found wherever its row stands.
  for (const ExportCase& e : kExports) by_name[e.name] = e.ordinal;
  int pairs = 0;
  for (const ExportCase& e : kExports) {
    std::string n = e.name;
    char last = n.back();
    if (n == "AnsiToUnicode" || n == "UnicodeToAnsi") continue;
    if (last != 'A' && last != 'a') continue;
    // The suffix keeps its case: ubxstrlena gives ubxstrlenw, and FileExistsA gives FileExistsW.
    std::string twin = n.substr(0, n.size() - 1) + (last == 'A' ? 'W' : 'w');
    if (!by_name.count(twin)) continue;
    EXPECT_EQ(by_name[twin], TwinOrdinal(e.ordinal)) << twin;
    ++pairs;
  }
  // A misspelt twin would simply be skipped by the lookup above, so the total is pinned. By
  // ordinal hundreds from 200 up to 1200 it is 10 + 16 + 17 + 15 + 1 + 4 + 6 + 2 + 2 + 4 + 5 = 82.
  // Adding a pair means raising it.
  EXPECT_EQ(pairs, 82);
}

// Calls each export with zeros and measures how many bytes the callee took off the stack. A wrong
// argument count or convention shows up there even when the call itself returns normally.
TEST(ExportScheme, ByNameAndByOrdinalAreOneCallOfItsConvention) {
  for (const ExportCase& e : kExports) {
    FARPROC by_name = GetProcAddress(Utilbox(), e.name);
    ASSERT_NE(by_name, nullptr) << e.name;
    // MAKEINTRESOURCEA carries the ordinal in the low word of the name pointer, which makes
    // GetProcAddress look up by number.
    EXPECT_EQ(by_name, GetProcAddress(Utilbox(), MAKEINTRESOURCEA(e.ordinal))) << e.name;
    // Zero arguments are safe for every export but the message box (which would
    // show the system's box) and the connection calls: NULL buffers, texts and
    // handles are refused.
    if (e.conv == 'n') continue;
    // An export without arguments gets an empty vector, and the expected count is then 0 bytes
    // under either convention.
    std::vector<uint32_t> zeros(e.args, 0);
    uint32_t popped = 0;
    uint32_t result = rig_call_measure(reinterpret_cast<const void*>(by_name), zeros.data(),
                                       static_cast<uint32_t>(zeros.size()), &popped);
    // In a C call the caller clears the arguments, so the callee removes nothing. A standard call
    // removes all its slots, for example 4 * 5 = 20 bytes for UbxGetSettingIntA.
    if (e.conv == 'c')
      EXPECT_EQ(popped, 0u) << e.name << " is not a C call";
    else
      EXPECT_EQ(popped, 4u * e.args) << e.name << " is not a standard call of " << e.args << " arguments";
    // An allocation of zero bytes can still return a block, so these two results are given back.
    // Plain free fits only while the DLL and the test share one C runtime heap.
    if (std::string(e.name) == "ubxmalloc" || std::string(e.name) == "ubxcalloc")
      free(reinterpret_cast<void*>(static_cast<uintptr_t>(result)));
  }
}

// Covers the four rows marked 'n' that take connection arguments. They get a real resource or name
// instead of zeros, and must both fail and leave the stack to the caller.
TEST(ExportScheme, TheConnectionCallsAreCCalls) {
  char remote[] = "\\\\UBXNOBODY\\X";
  NETRESOURCEA ra{};
  ra.dwType = RESOURCETYPE_DISK;
  ra.lpRemoteName = remote;
  wchar_t wremote[] = L"\\\\UBXNOBODY\\X";
  NETRESOURCEW rw{};
  rw.dwType = RESOURCETYPE_DISK;
  rw.lpRemoteName = wremote;
  // Without a counter these are the system's calls, which fail here.
  for (const char* name : {"UbxWNetAddConnection2A", "UbxWNetAddConnection2W"}) {
    // The last letter of the export name picks the structure, because the wide call reads
    // lpRemoteName as wide text.
    void* resource = name[strlen(name) - 1] == 'A' ? static_cast<void*>(&ra) : static_cast<void*>(&rw);
    rig::MeasuredCall c =
        rig::CallMeasured(reinterpret_cast<const void*>(GetProcAddress(Utilbox(), name)), {rig::Arg(resource), 0, 0, 0, 0});
    EXPECT_EQ(c.popped, 0u) << name;
    EXPECT_NE(c.result, 0u) << name;
  }
  // The cancel calls take the remote name in the second of four slots, unlike the add calls, which
  // take their resource first.
  for (const char* name : {"UbxWNetCancelConnection2A", "UbxWNetCancelConnection2W"}) {
    void* text = name[strlen(name) - 1] == 'A' ? static_cast<void*>(remote) : static_cast<void*>(wremote);
    rig::MeasuredCall c =
        rig::CallMeasured(reinterpret_cast<const void*>(GetProcAddress(Utilbox(), name)), {0, rig::Arg(text), 0, 0});
    EXPECT_EQ(c.popped, 0u) << name;
    EXPECT_NE(c.result, 0u) << name;
  }
}

// --- error texts -------------------------------------------------------------------

TEST(ErrorTexts, AreThePublishedNames) {
  auto text_a = UBX(UbxGetErrorTextA);
  auto text_w = UBX(UbxGetErrorTextW);
  // The third row works out as 0x80070005 & 0x7FFF = 5, so it reads like plain code 5. Rows with
  // an empty text are codes without an entry: they must give length 0 and an empty string, not
  // leave the buffer alone.
  const struct {
    DWORD code;
    const char* text;
  } cases[] = {
      {0, "NO ERROR"},
      {2, "FILE NOT FOUND"},
      {5, "ACCESS DENIED"},
      {0x80070005, "ACCESS DENIED"},  // only the low 15 bits count
      {259, "NO MORE ITEMS"},
      {1244, "ERROR NOT AUTHENTICATED"},
      {1722, "RPC S SERVER UNAVAILABLE"},
      {3000, "ERROR UNKNOWN PRINT MONITOR"},
      {4000, "WINS INTERNAL"},
      {6118, "NO BROWSER SERVERS FOUND"},
      {194, "ITERATED DATA EXCEEDS 64k"},
      {35, ""},
      {1729, ""},
      {9999, ""},
  };
  for (const auto& c : cases) {
    char a[128];
    // The filler makes sure that the terminator found below was written by the call, which matters
    // most for the empty texts.
    memset(a, 'x', sizeof a);
    EXPECT_EQ(text_a(c.code, a, sizeof a), static_cast<int>(strlen(c.text))) << c.code;
    EXPECT_STREQ(a, c.text) << c.code;
    wchar_t w[128];
    // The wide size is a count of characters, so 128 is passed and not sizeof w. The returned
    // length leaves out the terminator in both twins.
    EXPECT_EQ(text_w(c.code, w, 128), static_cast<int>(strlen(c.text))) << c.code;
    EXPECT_EQ(std::wstring(w), ubxtest::Wide(c.text)) << c.code;
  }
}

// Compares the codes that give a text with a fixed list, in both directions, and checks the
// spelling rules of each text on the way.
TEST(ErrorTexts, ExactlyTheListedCodesHaveOne) {
  const int ranges[][2] = {
      {0, 34}, {36, 36}, {38, 39}, {50, 72}, {80, 80}, {82, 89}, {100, 114}, {117, 162}, {164, 164},
      {167, 167}, {170, 170}, {173, 174}, {180, 180}, {182, 183}, {186, 203}, {205, 210}, {212, 212},
      {214, 215}, {230, 234}, {240, 240}, {254, 255}, {259, 259}, {266, 267}, {275, 278}, {282, 282},
      {288, 288}, {298, 298}, {317, 317}, {487, 487}, {534, 536}, {994, 999}, {1001, 1022}, {1051, 1078},
      {1100, 1132}, {1140, 1141}, {1151, 1157}, {1200, 1248}, {1300, 1338}, {1340, 1395}, {1400, 1456},
      {1500, 1503}, {1700, 1728}, {1730, 1730}, {1732, 1737}, {1739, 1775}, {1777, 1829}, {1898, 1909},
      {2000, 2005}, {2202, 2202}, {2250, 2250}, {2401, 2402}, {2404, 2404}, {3000, 3006}, {4000, 4006},
      {6118, 6118}};
  // The pairs are inclusive at both ends, so {36, 36} is the single code 36.
  std::set<int> listed;
  for (const auto& r : ranges)
    for (int c = r[0]; c <= r[1]; ++c) listed.insert(c);
  // Guards the list itself: a mistyped or overlapping range changes the total and stops the test
  // before the DLL is blamed for it.
  ASSERT_EQ(listed.size(), 656u);
  auto text_a = UBX(UbxGetErrorTextA);
  std::set<int> found;
  // Going up to 0x7FFF covers every distinct code, as higher bits are dropped before the lookup.
  for (int code = 0; code <= 0x7FFF; ++code) {
    char a[128];
    if (text_a(code, a, sizeof a) > 0) {
      found.insert(code);
      EXPECT_EQ(strchr(a, '_'), nullptr) << code;
      // Only these three ranges keep a leading ERROR word, as in 1244, "ERROR NOT AUTHENTICATED".
      // Code 5 reads just "ACCESS DENIED", and "NO ERROR" for code 0 does not begin with the word.
      bool keeps = (code >= 1244 && code <= 1248) || (code >= 2000 && code <= 2005) || (code >= 3000 && code <= 3006);
      EXPECT_EQ(strncmp(a, "ERROR ", 6) == 0, keeps) << code << " " << a;
    }
  }
  // Comparing whole sets reports a text that is missing as well as one that should not exist.
  EXPECT_EQ(found, listed);
}

TEST(ErrorTexts, SmallBuffersAreCutAndTerminated) {
  auto text_a = UBX(UbxGetErrorTextA);
  char a[8];
  memset(a, 'x', sizeof a);
  // The size includes the terminator: 5 leaves room for the four letters of "FILE" and the zero at
  // a[4], and a[5] must stay untouched.
  EXPECT_EQ(text_a(2, a, 5), 4);
  EXPECT_STREQ(a, "FILE");
  EXPECT_EQ(a[5], 'x');
  // With no room even for a terminator, or no buffer at all, the call reports 0 characters.
  EXPECT_EQ(text_a(2, a, 0), 0);
  EXPECT_EQ(text_a(2, nullptr, 8), 0);
}

// --- root strings ----------------------------------------------------------------------

const struct {
  // Number of the entry in the DLL's string table. 910 is present with an empty text, so its
  // expected length is 0.
  WORD id;
  const char* text;
} kRootStrings[] = {
    {901, "SOFTWARE\\Morrowin\\Tidewell\\CurrentVersion"},
    {902, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"},
    {903, "SOFTWARE\\Morrowin\\SIREN\\CurrentVersion"},
    {904, "SOFTWARE\\Quillmarch\\TidewellXT\\Base"},
    {905, "SOFTWARE\\Quillmarch\\TidewellXT"},
    {906, "SOFTWARE\\Quillmarch\\SIREN\\CurrentVersion"},
    {907, "SOFTWARE\\Quillmarch\\SIREN"},
    {908, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable"},
    {909, "SOFTWARE\\Quillmarch\\TidewellXT\\Products"},
    {910, ""},
    {911, "Tidewell$"},
    {912, "SOFTWARE\\Morrowin"},
    {913, "SOFTWARE\\Morrowin\\DiscoveryTable"},
    {914, "SOFTWARE\\Quillmarch"},
};

// Reads each entry through both twins with ample room. What happens when the room is short is
// tested in GettersGiveTheWholePathOrNothing.
TEST(RootStrings, TableStringsInBothTwins) {
  auto get_a = UBX(UbxGetStringA);
  auto get_w = UBX(UbxGetStringW);
  for (const auto& s : kRootStrings) {
    char a[128];
    EXPECT_EQ(get_a(s.id, a, sizeof a), static_cast<int>(strlen(s.text))) << s.id;
    EXPECT_STREQ(a, s.text);
    wchar_t w[128];
    EXPECT_EQ(get_w(s.id, w, 128), static_cast<int>(strlen(s.text))) << s.id;
    EXPECT_EQ(std::wstring(w), ubxtest::Wide(s.text));
  }
  char a[32];
  // Entry 1002 is error code 2 moved up by 1000, and 14 is the length of its text without the
  // terminator.
  EXPECT_EQ(get_a(1002, a, sizeof a), 14);  // the error texts are in the same table
  EXPECT_STREQ(a, "FILE NOT FOUND");
}

// These getters differ from the error texts, which are cut to fit. A path is copied in full or the
// result is 0 and an empty string.
TEST(RootStrings, GettersGiveTheWholePathOrNothing) {
  const struct {
    // WINAPI has to be part of the pointer type, because the callee removes the arguments and a
    // plain C pointer would unbalance the stack.
    int (WINAPI* a)(char*, WORD);
    int (WINAPI* w)(wchar_t*, WORD);
    const char* text;
  } getters[] = {
      {UBX(UbxGetRegBaseStringA), UBX(UbxGetRegBaseStringW), "SOFTWARE\\Quillmarch\\TidewellXT\\Base"},
      {UBX(UbxGetRegRootStringA), UBX(UbxGetRegRootStringW), "SOFTWARE\\Quillmarch\\TidewellXT"},
      {UBX(UbxGetDiscoveryTblStringA), UBX(UbxGetDiscoveryTblStringW),
       "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable"},
      {UBX(UbxGetProductsStringA), UBX(UbxGetProductsStringW), "SOFTWARE\\Quillmarch\\TidewellXT\\Products"},
      {UBX(UbxGetBrandNameStringA), UBX(UbxGetBrandNameStringW), "SOFTWARE\\Quillmarch"},
  };
  auto get_a = UBX(UbxGetStringA);
  for (const auto& g : getters) {
    // The smallest size that works, terminator included. "SOFTWARE\\Quillmarch" has 19 characters,
    // so fit is 20, the call returns 19, and a size of 19 must give nothing.
    const WORD fit = static_cast<WORD>(strlen(g.text) + 1);
    char a[128];
    memset(a, 'x', sizeof a);
    EXPECT_EQ(g.a(a, fit), fit - 1) << g.text;
    EXPECT_STREQ(a, g.text);
    // The byte just past the stated size shows that the call writes no further than it was told.
    EXPECT_EQ(a[fit], 'x');
    // One too small: a cut path would name the parent key, so nothing at all.
    memset(a, 'x', sizeof a);
    EXPECT_EQ(g.a(a, fit - 1), 0) << g.text;
    EXPECT_EQ(a[0], '\0');
    // The general getter follows the same rule for paths: ten characters cannot hold entry 904, so
    // it returns 0 instead of a shortened key.
    EXPECT_EQ(get_a(904, a, 10), 0);
    wchar_t w[128];
    EXPECT_EQ(g.w(w, fit), fit - 1) << g.text;
    EXPECT_EQ(std::wstring(w), ubxtest::Wide(g.text));
    EXPECT_EQ(g.w(w, fit - 1), 0) << g.text;
    EXPECT_EQ(w[0], L'\0');
  }
}

// --- packed DOS dates and times -----------------------------------------------------------

TEST(DosTimes, PackUnpackAndFileTimeRoundTrips) {
  // A packed date holds the years since 1980 above bit 9, the month above bit 5 and the day below:
  // 19 * 512 + 12 * 32 + 31 = 10143.
  EXPECT_EQ(UBX(_dos_packdate)(1999, 12, 31), 10143);
  // A packed time holds hours above bit 11, minutes above bit 5 and seconds in steps of two: 15 *
  // 2048 + 29 * 32 + 29 = 31677. An even second is used because an odd one would not survive the
  // round trip.
  EXPECT_EQ(UBX(_dos_packtime)(15, 29, 58), 31677);
  WORD h = 0, m = 0, s = 0;
  UBX(_dos_unpacktime)(31677, &h, &m, &s);
  EXPECT_EQ(h, 15);
  EXPECT_EQ(m, 29);
  EXPECT_EQ(s, 58);
  WORD y = 0, mo = 0, d = 0;
  // Any output the caller does not want may be null. The two calls together cover a null in each
  // of the three places.
  UBX(_dos_unpackdate)(10143, &y, nullptr, &d);
  EXPECT_EQ(y, 1999);
  EXPECT_EQ(d, 31);
  UBX(_dos_unpackdate)(10143, nullptr, &mo, nullptr);
  EXPECT_EQ(mo, 12);

  auto to_packed = UBX(FileTimeToPackedTime);
  auto to_file = UBX(PackedTimeToFileTime);
  // The combined form has the date in the high word and the time in the low word.
  const DWORD packed = (static_cast<DWORD>(10143) << 16) | 31677;
  FILETIME utc;
  ASSERT_TRUE(to_file(packed, &utc));
  EXPECT_EQ(to_packed(&utc), packed);
  // The fallback for a null or unconvertible time is the earliest DOS date: the high word 0x0021
  // is 1 * 32 + 1, which is 1 January 1980 at midnight.
  EXPECT_EQ(to_packed(nullptr), 0x00210000u);
  FILETIME huge = {0xFFFFFFFF, 0xFFFFFFFF};
  EXPECT_EQ(to_packed(&huge), 0x00210000u);
  EXPECT_FALSE(to_file(packed, nullptr));
  // Month 13 still fits the four month bits, so the value has the shape of a date and the refusal
  // has to come from the conversion.
  EXPECT_FALSE(to_file((static_cast<DWORD>(UBX(_dos_packdate)(2000, 13, 1)) << 16), &utc)) << "month 13";
}

// --- NetWare helpers ----------------------------------------------------------------------

TEST(NetWare, PathsAttributesAndSwaps) {
  // The rewrite happens in the caller's buffer and can lengthen the text: here 20 characters
  // become 22. The slash and the colon both turn into backslashes, after a leading pair.
  char path[64] = "SYS1/DATA:APPS\\TOOLS";
  UBX(_nw_path_to_unca)(path, sizeof path);
  EXPECT_STREQ(path, "\\\\SYS1\\DATA\\APPS\\TOOLS");
  // With nothing behind the colon there is no trailing backslash.
  char bare[64] = "SYS1/DATA:";
  UBX(_nw_path_to_unca)(bare, sizeof bare);
  EXPECT_STREQ(bare, "\\\\SYS1\\DATA");
  wchar_t wide[64] = L"SYS1/DATA:APPS\\TOOLS";
  UBX(_nw_path_to_uncw)(wide, 64);
  EXPECT_STREQ(wide, L"\\\\SYS1\\DATA\\APPS\\TOOLS");
  // The result needs 11 characters and a terminator, 12 in all. The array could hold that, but the
  // stated size of 11 is one short, so the text must come back unchanged.
  char tight[12] = "SYS1/DATA:";
  UBX(_nw_path_to_unca)(tight, 11);
  EXPECT_STREQ(tight, "SYS1/DATA:") << "a UNC form that does not fit is not cut";

  char a[33];
  // 0x21 is the bits 0x01 and 0x20, whose names are joined with a dash. The returned pointer is at
  // the last character written, not at the terminator.
  char* last = UBX(_nw_attr_to_stringa)(a, 0x21);
  EXPECT_STREQ(a, "Ro-A");
  EXPECT_EQ(last, a + 3);
  // A bit without a name adds nothing, so the buffer ends up as an empty string.
  UBX(_nw_attr_to_stringa)(a, 0x10);
  EXPECT_STREQ(a, "");
  wchar_t w[33];
  UBX(_nw_attr_to_stringw)(w, 0x21);
  EXPECT_STREQ(w, L"Ro-A");
  EXPECT_EQ(UBX(_nw_longswap)(0x11223344), 0x44332211u);
}

// --- string helpers -------------------------------------------------------------------------

TEST(StringHelpers, AnsiTwins) {
  // A named array gives the results a fixed base, so each expected pointer can be written as an
  // offset into it.
  const char text[] = "abcdef";
  // The result points into the first string at the first difference. It is also set when the
  // second string ends early, but is null when the strings are equal or the first one ends.
  EXPECT_EQ(UBX(ubxstrdifa)(text, "abcxyz"), text + 3);
  EXPECT_EQ(UBX(ubxstrdifa)(text, "abc"), text + 3);
  EXPECT_EQ(UBX(ubxstrdifa)(text, "abcdef"), nullptr);
  EXPECT_EQ(UBX(ubxstrdifa)("ab", "abcdef"), nullptr) << "a ends first";
  EXPECT_EQ(UBX(ubxstrdifa)(nullptr, "a"), nullptr);
  // Points at the last character, not at the terminator, which is why an empty string has no
  // answer and gives null.
  EXPECT_EQ(UBX(ubxstrenda)(text), text + 5);
  EXPECT_EQ(UBX(ubxstrenda)(""), nullptr);
  char fill[8];
  // The count leaves out the terminator, so the buffer must hold one more. The result points at
  // the terminator, and a count of 0 still writes one.
  EXPECT_EQ(UBX(ubxstrfilla)(fill, '*', 3), fill + 3);
  EXPECT_STREQ(fill, "***");
  UBX(ubxstrfilla)(fill, '*', 0);
  EXPECT_STREQ(fill, "");
  char rpl[] = "a/b/c";
  // The result is the end of the text, here offset 5, and not the first or last replacement.
  EXPECT_EQ(UBX(ubxstrrpla)(rpl, '/', '\\'), rpl + 5);
  EXPECT_STREQ(rpl, "a\\b\\c");
  EXPECT_EQ(UBX(ubxstrchra)(text, 'c'), text + 2);
  const char abca[] = "abca";
  EXPECT_EQ(UBX(ubxstrrchra)(abca, 'a'), abca + 3);
  char rev[] = "abc";
  EXPECT_STREQ(UBX(ubxstrreva)(rev), "cba");
  EXPECT_EQ(UBX(ubxstrstra)(text, "de"), text + 3);
  EXPECT_EQ(UBX(ubxstrlena)(text), 6u);
  EXPECT_EQ(UBX(ubxmemlena)(text, text + 4), 4);
}

// Repeats the main cases on wide text. Offsets and lengths are in characters, so ubxmemlenw must
// give 4 here and not 8 bytes.
TEST(StringHelpers, WideTwins) {
  const wchar_t text[] = L"abcdef";
  EXPECT_EQ(UBX(ubxstrdifw)(text, L"abcxyz"), text + 3);
  EXPECT_EQ(UBX(ubxstrdifw)(text, L"abcdef"), nullptr);
  EXPECT_EQ(UBX(ubxstrendw)(text), text + 5);
  EXPECT_EQ(UBX(ubxstrendw)(L""), nullptr);
  wchar_t fill[8];
  // A character above 255 would expose a fill that narrows its argument to a byte.
  EXPECT_EQ(UBX(ubxstrfillw)(fill, 0x263A, 2), fill + 2);
  EXPECT_STREQ(fill, L"\x263A\x263A");
  wchar_t rpl[] = L"a/b/c";
  EXPECT_EQ(UBX(ubxstrrplw)(rpl, L'/', L'\\'), rpl + 5);
  EXPECT_STREQ(rpl, L"a\\b\\c");
  EXPECT_EQ(UBX(ubxstrchrw)(text, L'c'), text + 2);
  const wchar_t abca[] = L"abca";
  EXPECT_EQ(UBX(ubxstrrchrw)(abca, L'a'), abca + 3);
  wchar_t rev[] = L"abc";
  EXPECT_STREQ(UBX(ubxstrrevw)(rev), L"cba");
  EXPECT_EQ(UBX(ubxstrstrw)(text, L"de"), text + 3);
  EXPECT_EQ(UBX(ubxstrlenw)(text), 6u);
  EXPECT_EQ(UBX(ubxmemlenw)(text, text + 4), 4);
}

// --- conversions --------------------------------------------------------------------------------

TEST(Conversions, ByteForByteOutsideFarEastSystems) {
  auto to_w = UBX(AnsiToUnicode);
  auto to_a = UBX(UnicodeToAnsi);
  wchar_t w[16];
  wmemset(w, L'x', 16);
  // A size of 0 means no limit was given, so the whole text is converted. The result is the
  // destination pointer.
  EXPECT_EQ(to_w("caf\xE9", w, 0), w);
  EXPECT_STREQ(w, L"caf\x00E9");
  wmemset(w, L'x', 16);
  to_w("", w, 0);
  EXPECT_EQ(w[0], L'\0');
  wmemset(w, L'x', 16);
  // A null source counts as an empty text and still terminates the buffer, while a null
  // destination gives null back.
  to_w(nullptr, w, 16);
  EXPECT_EQ(w[0], L'\0');
  EXPECT_EQ(to_w("abc", nullptr, 4), nullptr);
  // A size other than 0 includes the terminator, so 4 leaves three characters.
  to_w("abcdef", w, 4);
  EXPECT_STREQ(w, L"abc") << "terminated within n";

  char a[16];
  memset(a, 'x', sizeof a);
  EXPECT_EQ(to_a(L"caf\x00E9", a, 0), a);
  EXPECT_STREQ(a, "caf\xE9");
  // 0x0141 & 0xFF is 0x41, the letter A, so the result reads "AAZ". No replacement character is
  // put in.
  to_a(L"A\x0141Z", a, 16);  // a character above 255 keeps its low byte
  EXPECT_STREQ(a, "A\x41Z");
  to_a(L"abcdef", a, 3);
  EXPECT_STREQ(a, "ab");
  to_a(nullptr, a, 16);
  EXPECT_STREQ(a, "");
}

// --- file, thread and memory ------------------------------------------------------------------------

DWORD WINAPI ExitWith(void* code) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(code)); }
// Keeps a thread alive until the test sets the event, so the first IsThreadActive check cannot
// race with the thread's end.
DWORD WINAPI WaitFor(void* event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

TEST(FilesThreadsMemory, TestsAndAllocator) {
  auto exists_a = UBX(FileExistsA);
  auto exists_w = UBX(FileExistsW);
  EXPECT_EQ(exists_a(RIG_BIN_DIR "\\utilbox.dll"), 1);
  // A pattern counts as existing when something matches it.
  EXPECT_EQ(exists_a(RIG_BIN_DIR "\\utilbox.*"), 1);
  EXPECT_EQ(exists_a(RIG_BIN_DIR), 1) << "a folder counts";
  EXPECT_EQ(exists_a(RIG_BIN_DIR "\\no-such-file.dll"), 0);
  EXPECT_EQ(exists_w(ubxtest::Wide(RIG_BIN_DIR "\\utilbox.dll").c_str()), 1);
  EXPECT_EQ(exists_w(L""), 0);

  auto active = UBX(IsThreadActive);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE running = CreateThread(nullptr, 0, WaitFor, event, 0, nullptr);
  EXPECT_EQ(active(running), 1);
  SetEvent(event);
  // Setting the event only lets the thread go on. Without this wait it could still be running when
  // the next check expects 0.
  WaitForSingleObject(running, INFINITE);
  EXPECT_EQ(active(running), 0);
  // A thread that ended with exit code 259 still reads as active: that is the test.
  HANDLE odd = CreateThread(nullptr, 0, ExitWith, reinterpret_cast<void*>(STILL_ACTIVE), 0, nullptr);
  // The wait proves the thread is over, so the 1 expected next comes from the exit code alone.
  WaitForSingleObject(odd, INFINITE);
  EXPECT_EQ(active(odd), 1);
  CloseHandle(odd);
  CloseHandle(running);
  CloseHandle(event);
  EXPECT_EQ(active(nullptr), 0);

  auto p = static_cast<unsigned char*>(UBX(ubxcalloc)(16, 4));
  ASSERT_NE(p, nullptr);
  // 16 items of 4 bytes make 64, and each of them must be zero.
  EXPECT_EQ(std::count(p, p + 64, 0), 64);
  EXPECT_EQ(UBX(ubxfree)(p), 0);
  void* q = UBX(ubxmalloc)(100);
  EXPECT_NE(q, nullptr);
  EXPECT_EQ(UBX(ubxfree)(q), 0);
  EXPECT_EQ(UBX(ubxfree)(nullptr), 0);
  // 0x40000000 * 16 is 2 to the power 34, which wraps to 0 in 32 bits. Without the check the
  // caller would get a tiny block for a huge request.
  EXPECT_EQ(UBX(ubxcalloc)(0x40000000, 16), nullptr) << "an overflowing count is refused";
}

}  // namespace
