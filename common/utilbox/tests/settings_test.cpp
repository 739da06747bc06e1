// The settings under the Base key, both twins from one table: machine names,
// round trips, reads that fall back to the default, key paths, deletes, and the
// remote branch with the switch to the former product's root.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/handles.h"
#include "ubx_test.h"

namespace {

using platform::UniqueKey;
using ubxtest::Str;

// The local root of the settings. Tests write and read through the Api pointers, then look below
// this path with plain registry calls, so that a value stored in the wrong place is noticed even
// when the library reads it back correctly.
const char kBase[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Base";
// The root that the remote branch uses when the target computer carries a marker of the former
// product.
const char kFormer[] = "SOFTWARE\\Morrowin\\Tidewell\\CurrentVersion";

// One set of function pointers per character type, so each test body is written once for both
// twins. The four leading arguments are machine, key, subkey and value name; the data or the
// default follows. Buffer sizes are in bytes for the wide twin too. Reads return a DWORD result,
// while writes and deletes return 0 on success.
template <typename C>
struct Api {
  DWORD(WINAPI* get_int)(const C*, const C*, const C*, const C*, DWORD);
  DWORD(WINAPI* get_long)(const C*, const C*, const C*, const C*, DWORD);
  DWORD(WINAPI* get_user_int)(const C*, const C*, const C*, const C*, DWORD);
  DWORD(WINAPI* get_string)(const C*, const C*, const C*, const C*, const C*, C*, DWORD);
  DWORD(WINAPI* get_user_string)(const C*, const C*, const C*, const C*, const C*, C*, DWORD);
  DWORD(WINAPI* get_binary)(const C*, const C*, const C*, const C*, const void*, void*, DWORD);
  DWORD(WINAPI* get_user_binary)(const C*, const C*, const C*, const C*, const void*, void*, DWORD);
  LONG(WINAPI* set_int)(const C*, const C*, const C*, const C*, DWORD);
  LONG(WINAPI* set_long)(const C*, const C*, const C*, const C*, DWORD);
  LONG(WINAPI* set_user_int)(const C*, const C*, const C*, const C*, DWORD);
  LONG(WINAPI* set_string)(const C*, const C*, const C*, const C*, const C*);
  LONG(WINAPI* set_user_string)(const C*, const C*, const C*, const C*, const C*);
  LONG(WINAPI* set_binary)(const C*, const C*, const C*, const C*, const void*, DWORD);
  LONG(WINAPI* set_user_binary)(const C*, const C*, const C*, const C*, const void*, DWORD);
  LONG(WINAPI* del)(const C*, const C*, const C*, const C*);
  LONG(WINAPI* del_user)(const C*, const C*, const C*, const C*);
};

// The assignment depends on C, so if constexpr drops the twin with the other signature. With a
// plain if, both assignments would have to compile, and the one with the wrong character type
// would not. The macro ends in its own semicolon, so its uses carry none.
#define UBX_TWIN(field, name)                \
  if constexpr (std::is_same_v<C, char>)     \
    a.field = UBX(name##A);                  \
  else                                       \
    a.field = UBX(name##W);

// A new field in Api needs its own UBX_TWIN line here; without one it stays null from the zero
// initialisation and a test that calls it crashes.
template <typename C>
Api<C> LoadApi() {
  Api<C> a{};
  UBX_TWIN(get_int, UbxGetSettingInt)
  UBX_TWIN(get_long, UbxGetSettingLong)
  UBX_TWIN(get_user_int, UbxGetUserInt)
  UBX_TWIN(get_string, UbxGetSettingString)
  UBX_TWIN(get_user_string, UbxGetUserString)
  UBX_TWIN(get_binary, UbxGetSettingBinary)
  UBX_TWIN(get_user_binary, UbxGetUserBinary)
  UBX_TWIN(set_int, UbxSetSettingInt)
  UBX_TWIN(set_long, UbxSetSettingLong)
  UBX_TWIN(set_user_int, UbxSetUserInt)
  UBX_TWIN(set_string, UbxSetSettingString)
  UBX_TWIN(set_user_string, UbxSetUserString)
  UBX_TWIN(set_binary, UbxSetSettingBinary)
  UBX_TWIN(set_user_binary, UbxSetUserBinary)
  UBX_TWIN(del, UbxDelSetting)
  UBX_TWIN(del_user, UbxDelUser)
  return a;
}

// Direct registry access in ANSI, to see where a setting really went.
bool KeyExists(HKEY hive, const std::string& path) {
  // False stands for any failed open, a denied one included, not only for a key that is absent.
  UniqueKey k;
  return RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, k.put()) == ERROR_SUCCESS;
}
// Returns "<missing>" when the key cannot be opened, which keeps that case apart from a key with
// an empty class.
std::string KeyClass(HKEY hive, const std::string& path) {
  UniqueKey k;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS) return "<missing>";
  char cls[64] = {};
  DWORD n = sizeof cls;
  RegQueryInfoKeyA(k.get(), cls, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
  return cls;
}
// Accepts any value type but has room for 4 bytes only, so a longer value counts as a failure and
// gives false.
bool ReadDword(HKEY hive, const std::string& path, const char* name, DWORD* out) {
  DWORD size = sizeof *out;
  return RegGetValueA(hive, path.c_str(), name, RRF_RT_ANY, nullptr, out, &size) == ERROR_SUCCESS;
}
// Opens the key or creates it with any missing parents. The ASSERT macros return from this
// function only, which is why it is void; the calling test records the failure and runs on.
void WriteRaw(HKEY hive, const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
  UniqueKey k;
  ASSERT_EQ(RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, k.put(), nullptr), 0);
  ASSERT_EQ(RegSetValueExA(k.get(), name, 0, type, static_cast<const BYTE*>(data), size), 0);
}
// Removes the named key itself along with all below it. The result is dropped because a key that
// does not exist is the usual case before a test.
void DeleteTree(HKEY hive, const std::string& path) { RegDeleteTreeA(hive, path.c_str()); }

// Runs each typed test on an empty key of its own below the Base key. Cleaning happens before and
// after each test, so values left by a run that broke off cannot leak into the next one. Only the
// twin's own key is removed, in both hives; whatever a test writes elsewhere it must delete
// itself.
template <typename C>
class Settings : public ::testing::Test {
 protected:
  Api<C> api = LoadApi<C>();
  // Own keys per twin, so the two instances never see each other's values.
  Str<C> key = T(std::is_same_v<C, char> ? "SettingsA" : "SettingsW");
  // The same name in narrow form, for the direct registry helpers, which are ANSI for both twins.
  std::string key_a = std::is_same_v<C, char> ? "SettingsA" : "SettingsW";
  static Str<C> T(const char* s) { return ubxtest::Text<C>::Of(s); }
  // Path("Sub") in the narrow twin gives the Base path followed by \SettingsA\Sub; with no
  // argument it names the twin's key itself.
  std::string Path(const std::string& below = "") const {
    return std::string(kBase) + "\\" + key_a + (below.empty() ? "" : "\\" + below);
  }
  void SetUp() override {
    ASSERT_NE(ubxtest::Utilbox(), nullptr);
    DeleteTree(HKEY_LOCAL_MACHINE, Path());
    DeleteTree(HKEY_CURRENT_USER, Path());
  }
  void TearDown() override {
    DeleteTree(HKEY_LOCAL_MACHINE, Path());
    DeleteTree(HKEY_CURRENT_USER, Path());
  }
};

using CharTypes = ::testing::Types<char, wchar_t>;
// Instantiates every TYPED_TEST below twice, once with char and once with wchar_t.
TYPED_TEST_SUITE(Settings, CharTypes);

// Null, an empty name, the two bracketed forms and the computer's own name in two spellings must
// all reach the local registry.
TYPED_TEST(Settings, MachineNamesThatMeanThisComputer) {
  using C = TypeParam;
  // The base class depends on the type parameter, so its members are found only through this->.
  auto& api = this->api;
  const auto& T = this->T;
  const std::string local = ubxtest::LocalName();
  const Str<C> names[] = {T(""), T("<x>"), T("<this computer>"), T(local.c_str()),
                          T(ubxtest::Lower(local).c_str())};
  // Counts up with each name, so a write that went elsewhere leaves the previous number behind and
  // the read fails the comparison.
  DWORD n = 1;
  EXPECT_EQ(api.set_int(nullptr, this->key.c_str(), nullptr, T("Value").c_str(), 100), 0);
  EXPECT_EQ(api.get_int(nullptr, this->key.c_str(), nullptr, T("Value").c_str(), 0), 100u);
  for (const Str<C>& m : names) {
    EXPECT_EQ(api.set_int(m.c_str(), this->key.c_str(), nullptr, T("Value").c_str(), n), 0);
    EXPECT_EQ(api.get_int(nullptr, this->key.c_str(), nullptr, T("Value").c_str(), 0), n);
    EXPECT_EQ(api.get_int(m.c_str(), this->key.c_str(), nullptr, T("Value").c_str(), 0), n);
    ++n;
  }
  // Another computer that cannot be reached: writes give 1, reads the default.
  const Str<C> other = T("NOSUCHHOST17");
  EXPECT_EQ(api.set_int(other.c_str(), this->key.c_str(), nullptr, T("Value").c_str(), 9), 1);
  EXPECT_EQ(api.get_int(other.c_str(), this->key.c_str(), nullptr, T("Value").c_str(), 77), 77u);
  EXPECT_EQ(api.del(other.c_str(), this->key.c_str(), nullptr, T("Value").c_str()), 1);
  // The loop wrote 1 to 5 and left n at 6. Reading 5 here shows that the failed write and delete
  // did not fall back to the local key.
  EXPECT_EQ(api.get_int(nullptr, this->key.c_str(), nullptr, T("Value").c_str(), 0), n - 1);
}

// Values written through one function are read back through its partner, and in places by a direct
// registry call or by the other hive's function, to show where they landed.
TYPED_TEST(Settings, RoundTripsOfEveryTypeInBothHives) {
  using C = TypeParam;
  auto& api = this->api;
  const auto& T = this->T;
  const C* k = this->key.c_str();
  // Neither level exists yet, so the first write has to create both.
  const Str<C> sub = T("Sub\\Deeper");
  // The top bit is set, so a detour through a signed or narrower type would show.
  EXPECT_EQ(api.set_int(nullptr, k, sub.c_str(), T("Int").c_str(), 0xDEADBEEF), 0);
  EXPECT_EQ(api.get_int(nullptr, k, sub.c_str(), T("Int").c_str(), 0), 0xDEADBEEFu);
  EXPECT_EQ(api.get_long(nullptr, k, sub.c_str(), T("Int").c_str(), 0), 0xDEADBEEFu) << "Long is Int";
  EXPECT_EQ(api.set_long(nullptr, k, sub.c_str(), T("Long").c_str(), 5), 0);
  EXPECT_EQ(api.get_int(nullptr, k, sub.c_str(), T("Long").c_str(), 0), 5u);
  DWORD stored = 0;
  EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, this->Path("Sub\\Deeper"), "Int", &stored));
  EXPECT_EQ(stored, 0xDEADBEEFu);

  EXPECT_EQ(api.set_string(nullptr, k, nullptr, T("Text").c_str(), T("abc").c_str()), 0);
  C buffer[64];
  // Size and result are both bytes: "abc" and its terminator give 4 in the narrow twin and 8 in
  // the wide one.
  EXPECT_EQ(api.get_string(nullptr, k, nullptr, T("Text").c_str(), T("default").c_str(), buffer, sizeof buffer),
            4 * sizeof(C)) << "the bytes the query reported, terminator included";
  EXPECT_EQ(Str<C>(buffer), T("abc"));
  // Stored with its terminator counted.
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, this->Path().c_str(), "Text", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                         &size), 0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  // The zero in the middle would end a copy that treated the data as text.
  const BYTE blob[5] = {1, 2, 0, 4, 5};
  EXPECT_EQ(api.set_binary(nullptr, k, nullptr, T("Blob").c_str(), blob, sizeof blob), 0);
  BYTE back[8] = {};
  // Binary reads return 1 for a stored value and 0 for the default, not a byte count.
  EXPECT_EQ(api.get_binary(nullptr, k, nullptr, T("Blob").c_str(), nullptr, back, sizeof back), 1u);
  EXPECT_EQ(memcmp(back, blob, sizeof blob), 0);

  // The user family works on HKEY_CURRENT_USER only.
  EXPECT_EQ(api.set_user_int(nullptr, k, nullptr, T("Int").c_str(), 12), 0);
  EXPECT_EQ(api.get_user_int(nullptr, k, nullptr, T("Int").c_str(), 0), 12u);
  // The machine hive holds its Int under Sub\Deeper only, so this read would find 12 if the user
  // write had gone to the wrong hive.
  EXPECT_EQ(api.get_int(nullptr, k, nullptr, T("Int").c_str(), 99), 99u);
  EXPECT_EQ(api.set_user_string(nullptr, k, nullptr, T("Text").c_str(), T("user").c_str()), 0);
  EXPECT_EQ(api.get_user_string(nullptr, k, nullptr, T("Text").c_str(), T("").c_str(), buffer, sizeof buffer),
            5 * sizeof(C));
  EXPECT_EQ(Str<C>(buffer), T("user"));
  EXPECT_EQ(api.set_user_binary(nullptr, k, nullptr, T("Blob").c_str(), blob, 2), 0);
  EXPECT_EQ(api.get_user_binary(nullptr, k, nullptr, T("Blob").c_str(), nullptr, back, sizeof back), 1u);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, this->Path()));
  // Goes to the user hive as well: the following read can only give its default of 3 if the value
  // is gone.
  EXPECT_EQ(api.del_user(nullptr, k, nullptr, T("Int").c_str()), 0);
  EXPECT_EQ(api.get_user_int(nullptr, k, nullptr, T("Int").c_str(), 3), 3u);

  // Every key a write creates carries the class MWRData.
  EXPECT_EQ(KeyClass(HKEY_LOCAL_MACHINE, this->Path()), "MWRData");
  EXPECT_EQ(KeyClass(HKEY_LOCAL_MACHINE, this->Path("Sub")), "MWRData");
  EXPECT_EQ(KeyClass(HKEY_LOCAL_MACHINE, this->Path("Sub\\Deeper")), "MWRData");
  EXPECT_EQ(KeyClass(HKEY_CURRENT_USER, this->Path()), "MWRData");
}

// A read gives either the whole stored value or the whole default, never a part of one. Note the
// two units of the string result: bytes with terminator for a stored text, characters without it
// for a default.
TYPED_TEST(Settings, ReadsFallBackToTheDefaultWhole) {
  using C = TypeParam;
  auto& api = this->api;
  const auto& T = this->T;
  const C* k = this->key.c_str();
  C buffer[16];
  EXPECT_EQ(api.get_int(nullptr, k, nullptr, T("Missing").c_str(), 42), 42u);
  EXPECT_EQ(api.get_string(nullptr, k, nullptr, T("Missing").c_str(), T("fallback").c_str(), buffer, sizeof buffer),
            8u) << "the default's length in characters";
  EXPECT_EQ(Str<C>(buffer), T("fallback"));
  // A default that does not fit is not cut.
  EXPECT_EQ(api.get_string(nullptr, k, nullptr, T("Missing").c_str(), T("fallback").c_str(), buffer,
                           8 * sizeof(C)), 0u);
  EXPECT_EQ(buffer[0], C(0));
  EXPECT_EQ(api.get_string(nullptr, k, nullptr, T("Missing").c_str(), nullptr, buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], C(0));

  // An Int read of an 8-byte value counts it as missing.
  const BYTE eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(api.set_binary(nullptr, k, nullptr, T("Eight").c_str(), eight, 8), 0);
  EXPECT_EQ(api.get_int(nullptr, k, nullptr, T("Eight").c_str(), 7), 7u);

  // A stored text that does not fit the buffer gives the default.
  EXPECT_EQ(api.set_string(nullptr, k, nullptr, T("Long").c_str(), T("0123456789abcdefXYZ").c_str()), 0);
  EXPECT_EQ(api.get_string(nullptr, k, nullptr, T("Long").c_str(), T("dflt").c_str(), buffer, sizeof buffer), 4u);
  EXPECT_EQ(Str<C>(buffer), T("dflt"));

  // A text stored without its terminator still comes back terminated.
  const C raw[3] = {C('x'), C('y'), C('z')};
  {
    UniqueKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, this->Path().c_str(), 0, KEY_ALL_ACCESS, key.put()), 0);
    // The registry call must match the character type: the ANSI call converts REG_SZ data from the
    // code page, which would spoil wide characters.
    if constexpr (std::is_same_v<C, char>)
      ASSERT_EQ(RegSetValueExA(key.get(), "Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof raw), 0);
    else
      ASSERT_EQ(RegSetValueExW(key.get(), L"Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof raw), 0);
  }
  C wide_room[16];
  // Filler instead of zeros: if no terminator were added, a # would follow xyz and the comparison
  // would fail.
  for (C& c : wide_room) c = C('#');
  DWORD got = api.get_string(nullptr, k, nullptr, T("Raw").c_str(), T("d").c_str(), wide_room, sizeof wide_room);
  EXPECT_EQ(Str<C>(wide_room), T("xyz"));
  // A lower bound only, so the count may or may not include the terminator that was added.
  EXPECT_GE(got, 3 * sizeof(C));
  // Exactly the three characters of room: no room for a terminator, so the default.
  C tight[4];
  got = api.get_string(nullptr, k, nullptr, T("Raw").c_str(), T("").c_str(), tight, 3 * sizeof(C));
  EXPECT_EQ(tight[0], C(0));

  // A binary read that fails copies the default data.
  const BYTE def[4] = {9, 8, 7, 6};
  BYTE out[4] = {};
  // 0 marks the default even though its bytes were copied.
  EXPECT_EQ(api.get_binary(nullptr, k, nullptr, T("Missing").c_str(), def, out, sizeof out), 0u);
  EXPECT_EQ(memcmp(out, def, 4), 0);
}

// Covers how key and subkey form a path, where its length limit lies, and what a delete may
// remove. The Base key must outlive every call here.
TYPED_TEST(Settings, KeyPathsAndDeletes) {
  using C = TypeParam;
  auto& api = this->api;
  const auto& T = this->T;
  const C* k = this->key.c_str();
  // No subkey and an empty subkey name the same key.
  EXPECT_EQ(api.set_int(nullptr, k, T("").c_str(), T("V").c_str(), 1), 0);
  EXPECT_EQ(api.get_int(nullptr, k, nullptr, T("V").c_str(), 0), 1u);
  // The value name must not have ended up as a key of its own when the subkey was empty.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, this->Path("V")));

  // The default value of a key.
  EXPECT_EQ(api.set_string(nullptr, k, nullptr, nullptr, T("dv").c_str()), 0);
  C buffer[16];
  EXPECT_EQ(api.get_string(nullptr, k, nullptr, nullptr, T("").c_str(), buffer, sizeof buffer), 3 * sizeof(C));

  // Key paths over 255 characters are refused, not cut into another key's name.
  const size_t room = 255 - strlen(kBase) - 1 - this->key_a.size() - 1;
  Str<C> fits(room, C('f'));
  // Another letter than in fits, so that a shortened key could not be mistaken for the one just
  // written.
  Str<C> too_long(room + 1, C('g'));
  EXPECT_EQ(api.set_int(nullptr, k, fits.c_str(), T("V").c_str(), 3), 0);
  EXPECT_EQ(api.get_int(nullptr, k, fits.c_str(), T("V").c_str(), 0), 3u);
  EXPECT_EQ(api.set_int(nullptr, k, too_long.c_str(), T("V").c_str(), 4), 1);
  EXPECT_EQ(api.get_int(nullptr, k, too_long.c_str(), T("V").c_str(), 5), 5u);
  // 209 letters g is the name that cutting the path at 255 would have produced.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, this->Path(std::string(room, 'g').substr(0, room))));

  // No key, an empty key or one of backslashes only is refused: a delete through it
  // would otherwise take the Base key.
  const Str<C> bad_keys[] = {T(""), T("\\"), T("\\\\")};
  std::vector<const C*> bad = {nullptr};
  for (const Str<C>& b : bad_keys) bad.push_back(b.c_str());
  for (const C* arg : bad) {
    EXPECT_NE(api.del(nullptr, arg, nullptr, nullptr), 0);
    EXPECT_NE(api.set_int(nullptr, arg, nullptr, T("V").c_str(), 1), 0);
    // A read has no error result, so a refused key shows as the default.
    EXPECT_EQ(api.get_int(nullptr, arg, nullptr, T("V").c_str(), 6), 6u);
  }
  // The same rule holds for the subkey: with a valid key, a lone backslash must not turn into a
  // delete of that key.
  EXPECT_NE(api.del(nullptr, k, T("\\").c_str(), nullptr), 0);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kBase));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, this->Path()));

  // A delete with a value name removes only that value; without one the key,
  // and only when it has no subkeys.
  EXPECT_EQ(api.set_int(nullptr, k, T("Leaf").c_str(), T("A").c_str(), 1), 0);
  EXPECT_EQ(api.set_int(nullptr, k, T("Leaf").c_str(), T("B").c_str(), 2), 0);
  EXPECT_EQ(api.del(nullptr, k, T("Leaf").c_str(), T("A").c_str()), 0);
  EXPECT_EQ(api.get_int(nullptr, k, T("Leaf").c_str(), T("A").c_str(), 0), 0u);
  EXPECT_EQ(api.get_int(nullptr, k, T("Leaf").c_str(), T("B").c_str(), 0), 2u);
  EXPECT_NE(api.del(nullptr, k, T("Leaf").c_str(), T("A").c_str()), 0) << "already gone";
  // Leaf and the long subkey written above are both still there.
  EXPECT_NE(api.del(nullptr, k, nullptr, nullptr), 0) << "the key still has subkeys";
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, this->Path()));
  // An empty value name counts as none, so this deletes the key, although Leaf still holds the
  // value B.
  EXPECT_EQ(api.del(nullptr, k, T("Leaf").c_str(), T("").c_str()), 0);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, this->Path("Leaf")));
}

// Under Wine a remote registry connection works only to this computer, by any
// spelling of its name; "\\name" in lower case is not this computer's name to
// the machine test, so it goes through the remote branch.
TYPED_TEST(Settings, RemoteBranchAndFormerProductRoot) {
  using C = TypeParam;
  auto& api = this->api;
  const auto& T = this->T;
  const C* k = this->key.c_str();
  const std::string remote_a = "\\\\" + ubxtest::Lower(ubxtest::LocalName());
  const Str<C> remote = T(remote_a.c_str());
  const std::string former_path = std::string(kFormer) + "\\" + this->key_a;
  const std::string common = std::string(kBase) + "\\Admin\\Common";
  // Removes the whole SOFTWARE\Morrowin tree of this computer, not just the test's own key. A
  // marker or a switch value left from before would decide the branch in advance.
  DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin");
  RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, common.c_str(), "TW65Off");

  // No marker is present, so the write goes to the Base key and the local read sees it.
  EXPECT_EQ(api.set_int(remote.c_str(), k, nullptr, T("Where").c_str(), 1), 0);
  EXPECT_EQ(api.get_int(nullptr, k, nullptr, T("Where").c_str(), 0), 1u) << "the Base key over the connection";
  EXPECT_EQ(api.get_int(remote.c_str(), k, nullptr, T("Where").c_str(), 0), 1u);

  // A computer that runs the older product keeps its settings under the former key.
  for (const char* marker : {"Tidewell", "Skyloom125Backup"}) {
    DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin");
    const char mark[] = "1";
    WriteRaw(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin\\Products", marker, REG_SZ, mark, sizeof mark);
    EXPECT_EQ(api.set_int(remote.c_str(), k, nullptr, T("Where").c_str(), 2), 0) << marker;
    // Read directly from the registry, because a library read through the same connection would
    // agree with a write to either root.
    DWORD v = 0;
    EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, former_path, "Where", &v)) << marker;
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(KeyClass(HKEY_LOCAL_MACHINE, former_path), "MWRData");
    EXPECT_EQ(api.get_int(remote.c_str(), k, nullptr, T("Where").c_str(), 0), 2u);
    EXPECT_EQ(api.get_int(nullptr, k, nullptr, T("Where").c_str(), 0), 1u) << "the local root is unchanged";
    // The delete has to choose the former root as well; a Where left there would spoil the last
    // check of this test.
    EXPECT_EQ(api.del(remote.c_str(), k, nullptr, T("Where").c_str()), 0);
    EXPECT_FALSE(ReadDword(HKEY_LOCAL_MACHINE, former_path, "Where", &v));
  }

  // TW65Off = 1 here switches the test off: the Base key again.
  const DWORD one = 1;
  // The marker of the last round is still in place, so only the switch can bring the Base key
  // back.
  WriteRaw(HKEY_LOCAL_MACHINE, common, "TW65Off", REG_DWORD, &one, sizeof one);
  EXPECT_EQ(api.set_int(remote.c_str(), k, nullptr, T("Where").c_str(), 3), 0);
  EXPECT_EQ(api.get_int(nullptr, k, nullptr, T("Where").c_str(), 0), 3u);
  const DWORD two = 2;
  WriteRaw(HKEY_LOCAL_MACHINE, common, "TW65Off", REG_DWORD, &two, sizeof two);
  // With 2 the former root is used again. Its Where was deleted in the loop, so the read gives the
  // default 0; the Base key would give 3.
  EXPECT_EQ(api.get_int(remote.c_str(), k, nullptr, T("Where").c_str(), 0), 0u) << "only 1 switches it off";

  // TearDown does not reach these places, so they are cleaned up here.
  RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, common.c_str(), "TW65Off");
  DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morrowin");
}

}  // namespace
