// Directories, names, temporary file names and the account records.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/handles.h"
#include "rig/imports.h"
#include "ubx_test.h"

namespace {

using platform::UniqueKey;
using ubxtest::Str;

const char kBase[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Base";

// The exports for one character type. Tests written against this table run unchanged for the ANSI
// and the wide functions.
template <typename C>
struct Dirs {
  // Takes no machine name, unlike the directory getters below, so the test wraps it in a lambda to
  // share ExpectWholeOrEmpty with them.
  WORD(WINAPI* program)(C*, WORD);
  WORD(WINAPI* home)(const C*, C*, WORD);
  WORD(WINAPI* database)(const C*, C*, WORD);
  WORD(WINAPI* log)(const C*, C*, WORD);
  WORD(WINAPI* temp)(const C*, C*, WORD);
  WORD(WINAPI* user)(const C*, C*, WORD);
  WORD(WINAPI* system)(const C*, C*, WORD);
  WORD(WINAPI* registry)(const C*, C*, WORD);
  WORD(WINAPI* user_name)(const C*, C*, WORD);
  // No size is passed, so the caller must bring enough room; the tests use 80 characters.
  int(WINAPI* host)(C*);
  BOOL(WINAPI* is_remote)(const C*);
  UINT(WINAPI* temp_name)(const C*, const C*, UINT, C*);
  LONG(WINAPI* set_string)(const C*, const C*, const C*, const C*, const C*);
  LONG(WINAPI* del)(const C*, const C*, const C*, const C*);
};

// Picks the A or W export by C. It must stay inside a template, where if constexpr drops the
// branch whose pointer type does not match, and it relies on the names C and a at the place of
// use.
#define UBX_TWIN(field, name)            \
  if constexpr (std::is_same_v<C, char>) \
    a.field = UBX(name##A);              \
  else                                   \
    a.field = UBX(name##W);

template <typename C>
Dirs<C> LoadDirs() {
  Dirs<C> a{};
  UBX_TWIN(program, UbxGetProgramDirectory)
  UBX_TWIN(home, UbxGetHomeDirectory)
  UBX_TWIN(database, UbxGetDatabaseDirectory)
  UBX_TWIN(log, UbxGetLogDirectory)
  UBX_TWIN(temp, UbxGetTempDirectory)
  UBX_TWIN(user, UbxGetUserDirectory)
  UBX_TWIN(system, UbxGetSystemDirectory)
  UBX_TWIN(registry, UbxGetRegistryDirectory)
  UBX_TWIN(user_name, UbxGetUserName)
  UBX_TWIN(host, UbxGetHostServer)
  UBX_TWIN(is_remote, IsRemoteServer)
  UBX_TWIN(temp_name, UbxGetTempFileName)
  UBX_TWIN(set_string, UbxSetSettingString)
  UBX_TWIN(del, UbxDelSetting)
  return a;
}

template <typename C>
class Names : public ::testing::Test {
 protected:
  Dirs<C> api = LoadDirs<C>();
  static Str<C> T(const char* s) { return ubxtest::Text<C>::Of(s); }
  static Str<C> T(const std::string& s) { return ubxtest::Text<C>::Of(s.c_str()); }
  // Writes the Home value under Path for this computer, which moves the directories away from the
  // library's folder. The ASSERT leaves just this helper when it fails, not the calling test.
  void SetHome(const char* home) {
    ASSERT_EQ(api.set_string(nullptr, T("Path").c_str(), nullptr, T("Home").c_str(), T(home).c_str()), 0);
  }
  // The result is ignored because the value often does not exist yet.
  void ClearHome() { api.del(nullptr, T("Path").c_str(), nullptr, T("Home").c_str()); }
  // Home is cleared before as well as after each test, so a value left by an interrupted run
  // cannot change the expected paths.
  void SetUp() override {
    ASSERT_NE(ubxtest::Utilbox(), nullptr);
    ClearHome();
  }
  void TearDown() override { ClearHome(); }

  // The getter's result with a buffer of exactly the room the expected text needs,
  // and checks that one character less gives the empty text.
  template <typename F>
  void ExpectWholeOrEmpty(F get, const C* machine, const std::string& expected, const char* what) {
    // The buffer is larger than the size told to the getter, and the '#' filling shows which
    // characters were written.
    std::vector<C> buffer(expected.size() + 8, C('#'));
    // Room for the text and its terminator: "C:\Prod\TEMP" has 12 characters, so fit is 13 and the
    // second call passes 12.
    const WORD fit = static_cast<WORD>(expected.size() + 1);
    get(machine, buffer.data(), fit);
    EXPECT_EQ(Str<C>(buffer.data()), T(expected)) << what;
    std::fill(buffer.begin(), buffer.end(), C('#'));
    get(machine, buffer.data(), fit - 1);
    // The getter has to write the terminator at the start, not merely leave the buffer alone, as
    // the '#' put there would remain.
    EXPECT_EQ(buffer[0], C(0)) << what << ": one too small must not give a cut path";
    // This is the first character past the size told in the second call, index 12 in the example,
    // so a write beyond the given room shows up here.
    EXPECT_EQ(buffer[fit - 1], C('#')) << what;
  }
};

using CharTypes = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(Names, CharTypes);

TYPED_TEST(Names, DirectoriesFromTheLibraryFolderAndFromHome) {
  using C = TypeParam;
  auto& api = this->api;
  const std::string program = RIG_BIN_DIR;
  C buffer[MAX_PATH];
  EXPECT_EQ(api.program(buffer, MAX_PATH), 0);
  EXPECT_EQ(Str<C>(buffer), this->T(program));
  // Drops the unused machine argument so that the program directory passes through the same check
  // as the others.
  auto program_as_getter = [&](const C*, C* b, WORD n) { return api.program(b, n); };
  this->ExpectWholeOrEmpty(program_as_getter, nullptr, program, "program");

  // No Path\Home: everything is built from the library's own folder.
  const struct {
    WORD(WINAPI* get)(const C*, C*, WORD);
    const char* tail;
  } getters[] = {{api.home, ""},          {api.system, ""},     {api.database, "\\DATABASE"},
                 {api.log, "\\LOG"},      {api.temp, "\\TEMP"}, {api.user, "\\USER"}};
  for (const auto& g : getters) {
    // Success is 0 for these getters, while the registry getter in the next test returns the
    // length of the path.
    EXPECT_EQ(g.get(nullptr, buffer, MAX_PATH), 0);
    EXPECT_EQ(Str<C>(buffer), this->T(program + g.tail));
    this->ExpectWholeOrEmpty(g.get, nullptr, program + g.tail, g.tail);
  }

  // A Home value with or without its trailing backslash: never a doubled one.
  this->SetHome("C:\\Prod\\");
  // Home ends in a backslash here and TEMP is joined without adding one; the home getter below
  // still returns the value exactly as stored.
  api.temp(nullptr, buffer, MAX_PATH);
  EXPECT_EQ(Str<C>(buffer), this->T("C:\\Prod\\TEMP"));
  api.home(nullptr, buffer, MAX_PATH);
  EXPECT_EQ(Str<C>(buffer), this->T("C:\\Prod\\"));
  this->SetHome("C:\\Prod");
  this->ExpectWholeOrEmpty(api.temp, nullptr, "C:\\Prod\\TEMP", "temp under Home");
  this->ExpectWholeOrEmpty(api.home, nullptr, "C:\\Prod", "Home");
  // The directory getters compare the computer name without regard to case, so the lower-case name
  // still leads to the local Home and not to a share.
  const std::string local = ubxtest::LocalName();
  this->ExpectWholeOrEmpty(api.database, this->T(ubxtest::Lower(local)).c_str(), "C:\\Prod\\DATABASE",
                           "this computer in lower case");

  // Another computer: its administrative share.
  this->ExpectWholeOrEmpty(api.log, this->T("SRV1").c_str(), "\\\\SRV1\\Tidewell$\\LOG", "remote log");
  // The local Home is still C:\Prod at this point, so the result shows that it has no influence on
  // the path for another computer.
  this->ExpectWholeOrEmpty(api.home, this->T("SRV1").c_str(), "\\\\SRV1\\Tidewell$", "remote home");
}

TYPED_TEST(Names, RegistryDirectory) {
  using C = TypeParam;
  auto& api = this->api;
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  const std::string local_dir = std::string(windows) + "\\SYSTEM32\\CONFIG";
  C buffer[MAX_PATH];
  // The return value is the length without the terminator.
  EXPECT_EQ(api.registry(nullptr, buffer, MAX_PATH), local_dir.size());
  EXPECT_EQ(Str<C>(buffer), this->T(local_dir));
  this->ExpectWholeOrEmpty(api.registry, nullptr, local_dir, "local registry folder");

  // A name of this computer counts as another computer: its SystemRoot through the
  // remote registry, the drive colon made a share dollar.
  const std::string name = ubxtest::LocalName();
  std::string root = std::string(windows);
  root[1] = '$';
  const std::string remote_dir = "\\\\" + name + "\\" + root + "\\SYSTEM32\\CONFIG";
  EXPECT_EQ(api.registry(this->T(name).c_str(), buffer, MAX_PATH), remote_dir.size());
  EXPECT_EQ(Str<C>(buffer), this->T(remote_dir));
  this->ExpectWholeOrEmpty(api.registry, this->T(name).c_str(), remote_dir, "remote registry folder");
  EXPECT_EQ(api.registry(this->T("\\\\" + name).c_str(), buffer, MAX_PATH), remote_dir.size())
      << "a leading \\\\ is not doubled";
  EXPECT_EQ(Str<C>(buffer), this->T(remote_dir));

  // An unknown host and an empty name both give 0 and an empty text. An empty name is thus not the
  // same as null, which means this computer.
  for (const char* bad : {"NOSUCHHOST17", ""}) {
    // The mark proves that the failing call wrote the terminator itself and that it was not left
    // from the call before.
    buffer[0] = C('#');
    EXPECT_EQ(api.registry(this->T(bad).c_str(), buffer, MAX_PATH), 0) << bad;
    EXPECT_EQ(buffer[0], C(0)) << bad;
  }
}

TYPED_TEST(Names, UserHostAndMachineTest) {
  using C = TypeParam;
  auto& api = this->api;
  char user[256];
  DWORD n = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &n));
  this->ExpectWholeOrEmpty(api.user_name, nullptr, user, "user name");

  const std::string local = ubxtest::LocalName();
  C host[80];
  // The returned length leaves out the terminator.
  EXPECT_EQ(api.host(host), static_cast<int>(local.size())) << "loaded from a local folder";
  EXPECT_EQ(Str<C>(host), this->T(local));

  // Null, an empty name, "<x>" and the exact computer name count as local. Other names count as
  // remote, with or without leading backslashes.
  const struct {
    const char* name;
    BOOL remote;
  } cases[] = {{"", 0}, {"<x>", 0}, {local.c_str(), 0}, {"SRV1", 1}, {"\\\\SRV1", 1}};
  EXPECT_EQ(api.is_remote(nullptr), 0);
  for (const auto& c : cases) EXPECT_EQ(api.is_remote(this->T(c.name).c_str()), c.remote) << c.name;
  // Only the library's own test ignores case; for callers another spelling is remote.
  if (ubxtest::Lower(local) != local) {
    EXPECT_EQ(api.is_remote(this->T(ubxtest::Lower(local)).c_str()), 1);
  }
}

TYPED_TEST(Names, TemporaryFileNames) {
  using C = TypeParam;
  auto& api = this->api;
  // Each character type gets its own folder, so the files of one run cannot make a name look taken
  // in the other.
  const std::string dir = std::string(RIG_TEST_DIR) + (std::is_same_v<C, char> ? "\\ubxtmpA" : "\\ubxtmpW");
  CreateDirectoryA(dir.c_str(), nullptr);
  // The prefix "abcd" counts with its first three characters and 0x123456 with its first five
  // hexadecimal digits, which gives abc12345.
  const std::string expected = dir + "\\abc12345.tmp";
  // A file left from an earlier run would make the first call below refuse the name.
  DeleteFileA(expected.c_str());
  C out[MAX_PATH];
  EXPECT_EQ(api.temp_name(this->T(dir).c_str(), this->T("abcd").c_str(), 0x123456, out), 1u);
  EXPECT_EQ(Str<C>(out), this->T(expected));
  EXPECT_EQ(GetFileAttributesA(expected.c_str()), INVALID_FILE_ATTRIBUTES) << "no file is made";
  // The file is made by the test itself, to show that the same arguments are refused once the name
  // exists.
  HANDLE f = CreateFileA(expected.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(f);
  EXPECT_EQ(api.temp_name(this->T(dir).c_str(), this->T("abcd").c_str(), 0x123456, out), 0u) << "taken";
  DeleteFileA(expected.c_str());
  // Short parts are not padded: "ab" and 0xA give aba.tmp, with the digit in lower case.
  EXPECT_EQ(api.temp_name(this->T(dir).c_str(), this->T("ab").c_str(), 0xA, out), 1u);
  EXPECT_EQ(Str<C>(out), this->T(dir + "\\aba.tmp"));

  // With 0 the name comes from the clock: up to 8 hexadecimal digits.
  ASSERT_EQ(api.temp_name(this->T(dir).c_str(), this->T("tmp").c_str(), 0, out), 1u);
  // Skips the folder and the backslash after it, leaving the bare file name.
  Str<C> name = Str<C>(out).substr(dir.size() + 1);
  // Three characters of prefix and four of ".tmp" make 7, so a longer name has at least one digit.
  // The check comes first because the substr calls below rely on this length.
  ASSERT_GT(name.size(), 7u);
  EXPECT_EQ(name.substr(0, 3), this->T("tmp"));
  EXPECT_EQ(name.substr(name.size() - 4), this->T(".tmp"));
  Str<C> digits = name.substr(3, name.size() - 7);
  EXPECT_LE(digits.size(), 8u);
  for (C c : digits) EXPECT_TRUE((c >= C('0') && c <= C('9')) || (c >= C('a') && c <= C('f')));

  // Each row has one character or sequence that must be refused, in the folder or in the prefix.
  // The last literal is split in two because "\x1fab" would be read as a single longer hexadecimal
  // escape.
  const struct {
    const char* dir;
    const char* prefix;
  } refused[] = {{"C:\\TE$T", "abc"}, {"C:\\TEMP", "a!b"}, {"C:\\TEMP", "..\\x"}, {"C:\\TEMP", "a/b"},
                 {"C:\\TEMP", "c:x"}, {"C:\\TEMP", "a*"},  {"C:\\TEMP", "a?"},    {"C:\\TEMP", "a,b"},
                 {"C:\\T(1)", "abc"},   {"C:\\TEMP", "a\"b"}, {"C:\\TEMP", "a\tb"},  {"C:\\TEMP", "\x1f" "ab"}};
  for (const auto& r : refused)
    EXPECT_EQ(api.temp_name(this->T(r.dir).c_str(), this->T(r.prefix).c_str(), 1, out), 0u) << r.dir << " " << r.prefix;
  // Null for the folder, the prefix or the output buffer gives 0 as well.
  EXPECT_EQ(api.temp_name(nullptr, this->T("abc").c_str(), 1, out), 0u);
  EXPECT_EQ(api.temp_name(this->T(dir).c_str(), nullptr, 1, out), 0u);
  EXPECT_EQ(api.temp_name(this->T(dir).c_str(), this->T("abc").c_str(), 1, nullptr), 0u);
  // A path that would not fit in 260 characters is refused, not cut.
  const std::string deep = "C:\\" + std::string(250, 'd');
  // The folder has 3 + 250 = 253 characters and "\abc1.tmp" adds 9, which makes 262.
  EXPECT_EQ(api.temp_name(this->T(deep).c_str(), this->T("abc").c_str(), 1, out), 0u);
}

// --- account records ----------------------------------------------------------------

const std::string kUserKey = std::string(kBase) + "\\User";
const std::string kSqlKey = std::string(kBase) + "\\Database\\MSSQL";
const std::string kSecretKey = std::string(kBase) + "\\Admin\\Secrets";

// Reads a value's bytes past the library, the first call for the size and the second for the data.
// A missing key or value gives an empty vector, which the tests take as nothing stored.
std::vector<BYTE> RawValue(const std::string& path, const char* name) {
  DWORD size = 0;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_ANY, nullptr, nullptr, &size) != 0) return {};
  std::vector<BYTE> data(size);
  RegGetValueA(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_ANY, nullptr, data.data(), &size);
  return data;
}
// Searches the raw bytes, so it finds text stored in a single-byte form, at any position.
bool Contains(const std::vector<BYTE>& data, const std::string& part) {
  return std::search(data.begin(), data.end(), part.begin(), part.end()) != data.end();
}
// Each field takes at most 63 characters, and string::copy adds no terminator; the zeroed record
// supplies it. The zeros behind the text also let the tests compare whole records with memcmp.
AccountRecord Record(const std::string& domain, const std::string& user, const std::string& password) {
  AccountRecord r = {};
  domain.copy(r.domain, 63);
  user.copy(r.user, 63);
  password.copy(r.password, 63);
  return r;
}

class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ubxtest::Utilbox(), nullptr);
    // The two account records go before each test, but the key under Admin\Secrets stays, so tests
    // must not count on a new one.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUserKey.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSqlKey.c_str());
  }
};

TEST_F(Accounts, NeverStoredGivesZeroAndAZeroedRecord) {
  AccountRecord r;
  // The filling makes the count of zero bytes below meaningful: each one must have been written by
  // the getter.
  memset(&r, 'x', sizeof r);
  EXPECT_EQ(UBX(UbxGetUserAccountA)(nullptr, &r), 0);
  // Three fields of 64 characters make 192 bytes, and twice that, 384, in the wide record.
  EXPECT_EQ(std::count(reinterpret_cast<char*>(&r), reinterpret_cast<char*>(&r) + sizeof r, 0), 192);
  AccountRecordW w;
  memset(&w, 'x', sizeof w);
  EXPECT_EQ(UBX(UbxGetSQLAccountW)(nullptr, &w), 0);
  EXPECT_EQ(std::count(reinterpret_cast<char*>(&w), reinterpret_cast<char*>(&w) + sizeof w, 0), 384);
  // A null record is answered with 0 by both the getter and the setter.
  EXPECT_EQ(UBX(UbxGetUserAccountA)(nullptr, nullptr), 0);
  EXPECT_EQ(UBX(UbxSetUserAccountA)(nullptr, nullptr), 0);
}

TEST_F(Accounts, RoundTripsWholeAndNeverInTheClear) {
  // 63 characters are the longest password that leaves room for the terminator in a field of 64.
  const std::string password(63, 'P');
  const AccountRecord user = Record("CORP", "svc-backup", password);
  ASSERT_EQ(UBX(UbxSetUserAccountA)(nullptr, &user), 1);
  AccountRecord back;
  memset(&back, 'x', sizeof back);
  ASSERT_EQ(UBX(UbxGetUserAccountA)(nullptr, &back), 1);
  // Compares the bytes after the terminators too, so the getter has to return the zeros there and
  // not leave the 'x' filling.
  EXPECT_EQ(memcmp(&back, &user, sizeof user), 0) << "a 63-character password reads back unchanged";

  const AccountRecord sql = Record("", "sa", "Sql$ecret-1");
  ASSERT_EQ(UBX(UbxSetSQLAccountA)(nullptr, &sql), 1);
  ASSERT_EQ(UBX(UbxGetSQLAccountA)(nullptr, &back), 1);
  EXPECT_EQ(memcmp(&back, &sql, sizeof sql), 0);
  // Read after the SQL record was stored, so one record overwriting the other would show here.
  ASSERT_EQ(UBX(UbxGetUserAccountA)(nullptr, &back), 1) << "the two records are apart";
  EXPECT_STREQ(back.user, "svc-backup");

  // What is stored holds neither the password nor the names in the clear.
  for (const std::string* key : {&kUserKey, &kSqlKey}) {
    std::vector<BYTE> stored = RawValue(*key, "Account");
    ASSERT_FALSE(stored.empty()) << *key;
    // Eight characters of the run are enough to find the password even if it were stored in
    // pieces.
    EXPECT_FALSE(Contains(stored, "PPPPPPPP"));
    EXPECT_FALSE(Contains(stored, "Sql$ecret"));
    EXPECT_FALSE(Contains(stored, "svc-backup"));
    // The size is the same for both records although their texts differ in length, so it does not
    // tell how long a password is.
    EXPECT_EQ(stored.size(), 260u);
  }
  // Two stores of one record differ (a fresh IV each time).
  std::vector<BYTE> first = RawValue(kSqlKey, "Account");
  ASSERT_EQ(UBX(UbxSetSQLAccountA)(nullptr, &sql), 1);
  // The record and the computer are the same as before, so equal bytes would mean that the
  // encryption repeats itself.
  EXPECT_NE(RawValue(kSqlKey, "Account"), first);

  // The wide twins store the same ANSI record.
  AccountRecordW w = {};
  wcscpy(w.domain, L"CORP");
  wcscpy(w.user, L"wide-user");
  wcscpy(w.password, std::wstring(63, L'q').c_str());
  ASSERT_EQ(UBX(UbxSetUserAccountW)(nullptr, &w), 1);
  // Reading with the ANSI getter what the wide setter stored shows that both work on one stored
  // value.
  ASSERT_EQ(UBX(UbxGetUserAccountA)(nullptr, &back), 1);
  EXPECT_STREQ(back.user, "wide-user");
  EXPECT_EQ(std::string(back.password), std::string(63, 'q'));
  AccountRecordW wback;
  ASSERT_EQ(UBX(UbxGetUserAccountW)(nullptr, &wback), 1);
  // wback was not cleared beforehand, so the match also needs the getter to fill the wide record
  // to its end.
  EXPECT_EQ(memcmp(&wback, &w, sizeof w), 0);
}

TEST_F(Accounts, FieldsWithoutTheirTerminatorAreRefused) {
  AccountRecord r = Record("D", "U", "");
  memset(r.password, 'p', 64);  // 64 characters and no terminator
  EXPECT_EQ(UBX(UbxSetUserAccountA)(nullptr, &r), 0);
  // SetUp removed the key, so an empty value shows that the refusal came before anything was
  // written.
  EXPECT_TRUE(RawValue(kUserKey, "Account").empty());
  AccountRecordW w = {};
  // One unterminated field is enough for a refusal; the user and the password are properly empty
  // here.
  wmemset(w.domain, L'd', 64);
  EXPECT_EQ(UBX(UbxSetUserAccountW)(nullptr, &w), 0);
}

TEST_F(Accounts, DamageOrAWrongKeyReadsAsNoRecord) {
  const AccountRecord r = Record("D", "U", "secret");
  ASSERT_EQ(UBX(UbxSetUserAccountA)(nullptr, &r), 1);
  std::vector<BYTE> stored = RawValue(kUserKey, "Account");
  ASSERT_EQ(stored.size(), 260u);
  // A single changed bit has to be noticed. Reading must then fail as a whole and not hand back a
  // partly wrong record.
  stored[100] ^= 0x01;
  {
    // The inner block ends the life of the key handle before the library reads the changed value.
    UniqueKey k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUserKey.c_str(), 0, KEY_ALL_ACCESS, k.put()), 0);
    ASSERT_EQ(RegSetValueExA(k.get(), "Account", 0, REG_BINARY, stored.data(), static_cast<DWORD>(stored.size())), 0);
  }
  AccountRecord back;
  EXPECT_EQ(UBX(UbxGetUserAccountA)(nullptr, &back), 0);
  // back was never initialised, so the zero shows that the getter clears the record on this
  // failure too.
  EXPECT_EQ(back.password[0], '\0');

  // A new computer key: the old record no longer opens, a new one does.
  ASSERT_EQ(UBX(UbxSetUserAccountA)(nullptr, &r), 1);
  std::vector<BYTE> key = RawValue(kSecretKey, "AccountKey");
  ASSERT_EQ(key.size(), 32u);
  // Inverting the bits guarantees a different byte whatever the key held. The length stays at 32,
  // so the failure below comes from the key's content and not from its size.
  key[0] ^= 0xFF;
  {
    UniqueKey k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecretKey.c_str(), 0, KEY_ALL_ACCESS, k.put()), 0);
    ASSERT_EQ(RegSetValueExA(k.get(), "AccountKey", 0, REG_BINARY, key.data(), 32), 0);
  }
  EXPECT_EQ(UBX(UbxGetUserAccountA)(nullptr, &back), 0);
  // Storing again uses the key now in the registry and does not need the old one, which is how an
  // unreadable record is replaced.
  ASSERT_EQ(UBX(UbxSetUserAccountA)(nullptr, &r), 1);
  EXPECT_EQ(UBX(UbxGetUserAccountA)(nullptr, &back), 1);
}

TEST_F(Accounts, TheKeyIsForSystemAndAdministratorsOnly) {
  const AccountRecord r = Record("D", "U", "secret");
  // Storing a record first makes sure that the secrets key exists before its access list is read.
  ASSERT_EQ(UBX(UbxSetUserAccountA)(nullptr, &r), 1);
  UniqueKey k;
  // READ_CONTROL is the right needed to read the owner and the access list; the values are not
  // touched.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecretKey.c_str(), 0, READ_CONTROL, k.put()), 0);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // dacl points into the memory of sd and is not freed by itself, so sd must live until the last
  // entry has been looked at.
  ASSERT_EQ(GetSecurityInfo(k.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd), 0u);
  // A missing access list would grant everyone full access, so null is a failure and not an empty
  // list.
  ASSERT_NE(dacl, nullptr);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the Base key";
  PSID system = nullptr, admins = nullptr;
  ConvertStringSidToSidA("SY", &system);
  ConvertStringSidToSidA("BA", &admins);
  // With exactly two entries, each for one of the two accounts, no other account can have been let
  // in.
  EXPECT_EQ(dacl->AceCount, 2);
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // SidStart is the first part of a SID that lies inside the entry itself, so its address serves
    // as the PSID and must not be freed.
    PSID sid = &ace->SidStart;
    EXPECT_TRUE(EqualSid(sid, system) || EqualSid(sid, admins)) << "ACE " << i;
  }
  LocalFree(system);
  LocalFree(admins);
  LocalFree(sd);
}

// Through the remote branch (this computer by another spelling): record and key
// are reached the same way, former product root included.
TEST_F(Accounts, RemoteComputerAndFormerProductRoot) {
  // Leading backslashes and lower case make a name that still reaches this computer but does not
  // match its own spelling.
  const std::string remote = "\\\\" + ubxtest::Lower(ubxtest::LocalName());
  const AccountRecord r = Record("REMOTE", "far", "pw-remote");
  ASSERT_EQ(UBX(UbxSetSQLAccountA)(remote.c_str(), &r), 1);
  AccountRecord back;
  // Reads without a machine name what was stored with one, so the record and its key must have
  // landed where the local calls look.
  ASSERT_EQ(UBX(UbxGetSQLAccountA)(nullptr, &back), 1) << "the same registry seen locally";
  EXPECT_EQ(memcmp(&back, &r, sizeof r), 0);

  // Starts without the former root, so that nothing left from an earlier run takes part.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin");
  UniqueKey products;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin\\Products", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, products.put(), nullptr), 0);
  // This value under Products is what makes the calls with a machine name switch to the former
  // root. The size 2 is the digit and its terminator.
  ASSERT_EQ(RegSetValueExA(products.get(), "Tidewell", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
  const AccountRecord old = Record("OLD", "former", "pw-former");
  ASSERT_EQ(UBX(UbxSetSQLAccountA)(remote.c_str(), &old), 1);
  const std::string former = "SOFTWARE\\Morrowin\\Tidewell\\CurrentVersion";
  // The record and the key that opens it must both move; a record stored apart from its key could
  // not be read back.
  EXPECT_EQ(RawValue(former + "\\Database\\MSSQL", "Account").size(), 260u);
  EXPECT_EQ(RawValue(former + "\\Admin\\Secrets", "AccountKey").size(), 32u);
  AccountRecordW wide;
  ASSERT_EQ(UBX(UbxGetSQLAccountW)(ubxtest::Wide(remote).c_str(), &wide), 1);
  EXPECT_STREQ(wide.password, L"pw-former");
  // The call without a machine name still finds the earlier record, so the marker did not redirect
  // it in this test.
  ASSERT_EQ(UBX(UbxGetSQLAccountA)(nullptr, &back), 1) << "the local record is untouched";
  EXPECT_STREQ(back.password, "pw-remote");
  // The handle is closed before the tree that contains its key is deleted.
  products.reset();
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin");
}

}  // namespace

namespace {

// Wine 8 gives a module loaded from \\SERVER\SHARE the path "UNC\SERVER\SHARE\..."
// (its NT name without the "\??\"). The path Windows gives is handed to the
// copy's GetModuleFileName, and its attach is run again to read it.
HMODULE g_uncCopy = nullptr;
typedef DWORD(WINAPI* ModuleNameA)(HMODULE, LPSTR, DWORD);
typedef DWORD(WINAPI* ModuleNameW)(HMODULE, LPWSTR, DWORD);
// The real functions are kept here so that the replacements below can call them and then adjust
// the answer.
ModuleNameA g_moduleNameA = GetModuleFileNameA;
ModuleNameW g_moduleNameW = GetModuleFileNameW;

template <typename C, typename F>
DWORD UncModuleName(F real, HMODULE module, C* out, DWORD size) {
  DWORD n = real(module, out, size);
  const C kNtForm[] = {C('U'), C('N'), C('C'), C('\\')};
  // Other modules, short names and cut results pass through unchanged; n >= size means that the
  // path did not fit. The comparison counts bytes, so it covers the prefix in both character
  // widths.
  if (module != g_uncCopy || n < 4 || n >= size || memcmp(out, kNtForm, sizeof kNtForm) != 0) return n;
  out[0] = out[1] = C('\\');
  memmove(out + 2, out + 4, (n - 3) * sizeof(C));
  return n - 2;
}
DWORD WINAPI UncModuleNameA(HMODULE m, LPSTR out, DWORD size) { return UncModuleName(g_moduleNameA, m, out, size); }
DWORD WINAPI UncModuleNameW(HMODULE m, LPWSTR out, DWORD size) { return UncModuleName(g_moduleNameW, m, out, size); }

bool ReattachWithUncPath(HMODULE copy) {
  // Must be set before the entry point runs, because UncModuleName changes the path for this
  // module alone.
  g_uncCopy = copy;
  // Both replacements have to be in place before the attach below, since that is when the library
  // is to read its path again.
  if (!rig::ReplaceImport(copy, "kernel32.dll", "GetModuleFileNameA", (void*)UncModuleNameA) ||
      !rig::ReplaceImport(copy, "kernel32.dll", "GetModuleFileNameW", (void*)UncModuleNameW))
    return false;
  auto base = reinterpret_cast<BYTE*>(copy);
  // A module handle is the address where the image is loaded. The DOS header there gives the
  // offset of the NT headers, and these give the entry point relative to the same base.
  auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  auto entry = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(base + nt->OptionalHeader.AddressOfEntryPoint);
  // The entry point is called directly because LoadLibrary on a module that is already loaded just
  // raises its count and runs no attach.
  return entry(copy, DLL_PROCESS_ATTACH, nullptr) != FALSE;
}

// A copy of the library loaded from a UNC folder names that folder's server as
// its host server. Wine maps \\SERVER\SHARE to the prefix's dosdevices\unc.
TEST(HostServer, IsTheServerTheLibraryWasLoadedFrom) {
  // The variable tells where Wine keeps its drives and the unc folder; without it there is no
  // place for the server's folder, and the test is skipped.
  const char* prefix = getenv("WINEPREFIX");
  if (!prefix) GTEST_SKIP() << "needs the prefix's UNC folder";
  // Wine shows the Unix root as drive Z:, so a prefix of /home/x becomes Z:\home\x once the
  // slashes are turned.
  std::string unc = std::string("Z:") + prefix + "\\dosdevices\\unc";
  std::replace(unc.begin(), unc.end(), '/', '\\');
  CreateDirectoryA(unc.c_str(), nullptr);
  CreateDirectoryA((unc + "\\HOSTSRV9").c_str(), nullptr);
  CreateDirectoryA((unc + "\\HOSTSRV9\\share").c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\utilbox.dll", (unc + "\\HOSTSRV9\\share\\utilbox.dll").c_str(), FALSE))
      << GetLastError();
  HMODULE copy = LoadLibraryA("\\\\HOSTSRV9\\share\\utilbox.dll");
  ASSERT_NE(copy, nullptr) << GetLastError();
  // If the loader gave back the module already in use, the checks below would ask the library from
  // the local folder.
  ASSERT_NE(copy, ubxtest::Utilbox()) << "a second copy from another folder";
  char loaded[MAX_PATH];
  GetModuleFileNameA(copy, loaded, MAX_PATH);
  // A path that already starts with two backslashes needs no help. Otherwise the 19 characters of
  // "UNC\HOSTSRV9\share\" must match before the imports are touched.
  if (strncmp(loaded, "\\\\", 2) != 0) {
    ASSERT_EQ(strncmp(loaded, "UNC\\HOSTSRV9\\share\\", 19), 0) << loaded;
    ASSERT_TRUE(ReattachWithUncPath(copy));
  }
  // The functions are looked up in the copy itself, as the answer depends on the folder that this
  // module was loaded from.
  auto host_a = reinterpret_cast<int(WINAPI*)(char*)>(reinterpret_cast<void*>(GetProcAddress(copy, "UbxGetHostServerA")));
  auto host_w =
      reinterpret_cast<int(WINAPI*)(wchar_t*)>(reinterpret_cast<void*>(GetProcAddress(copy, "UbxGetHostServerW")));
  char a[80];
  // The length of HOSTSRV9 without its terminator; neither the leading backslashes nor the share
  // belong to the name.
  EXPECT_EQ(host_a(a), 8);
  EXPECT_STREQ(a, "HOSTSRV9");
  wchar_t w[80];
  EXPECT_EQ(host_w(w), 8);
  EXPECT_STREQ(w, L"HOSTSRV9");
  auto program = reinterpret_cast<WORD(WINAPI*)(char*, WORD)>(
      reinterpret_cast<void*>(GetProcAddress(copy, "UbxGetProgramDirectoryA")));
  char dir[MAX_PATH];
  program(dir, MAX_PATH);
  // The program directory is the UNC folder without the file name and without a backslash at the
  // end.
  EXPECT_STREQ(dir, "\\\\HOSTSRV9\\share");
  FreeLibrary(copy);
}

}  // namespace
