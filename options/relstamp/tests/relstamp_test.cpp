// relstamp.dll as its callers see it: loaded by path, every export called by
// name and by ordinal through a measured call that checks its convention.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "rig/callconv.h"
#include "rig/paths.h"
#include "rig/pe_exports.h"

namespace {

// Pins down the library's binary contract: its export table, who pops the arguments, the exact
// bytes written and the resources they come from. The case tables drive the checks, Library holds
// the module for a test's lifetime, and CallWithBuffer adds the convention check to each call that
// takes a buffer. Many buffers are filled with 'x' first, so that a missing terminator or a write
// too far shows. The last two tests load fixture libraries, one without a VERSION resource and two
// with very long stamps.
const char kRelstamp[] = RIG_BIN_DIR "\\relstamp.dll";
const char kNoVersion[] = RIG_TEST_DIR "\\relstamp_noversion.dll";

// With kStd the callee pops its arguments, with kC the caller does.
enum Convention { kStd, kC };

struct ExportCase {
  const char* name;
  WORD ordinal;
  Convention convention;
};

const ExportCase kExports[] = {
    {"OptionGetBuildNumber", 2, kStd}, {"OptionGetVersion", 3, kStd},
    {"OptionUninstall", 4, kC},        {"TwvGetBuildNumberA", 109, kStd},
    {"TwvGetVersionA", 115, kStd},     {"TwvGetBuildNumberW", 159, kStd},
    {"TwvGetVersionW", 165, kStd},
};

class Library {
 public:
  explicit Library(const char* path) : module_(LoadLibraryA(path)) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same module handle a second time.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE get() const { return module_; }
  FARPROC Export(const char* name) const { return GetProcAddress(module_, name); }
  // GetProcAddress accepts an ordinal in place of the name pointer. A literal 0 would be ambiguous
  // between the two overloads.
  FARPROC Export(WORD ordinal) const { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }

 private:
  HMODULE module_;
};

// Calls a one-buffer export and checks that it popped its argument itself.
uint32_t CallWithBuffer(FARPROC fn, void* buffer) {
  // The one argument is a 32-bit pointer, hence 4 bytes popped.
  rig::MeasuredCall call = rig::CallMeasured(reinterpret_cast<const void*>(fn), {rig::Arg(buffer)});
  EXPECT_EQ(call.popped, 4u) << "not a standard call";
  return call.result;
}

class RelstampTest : public ::testing::Test {
 protected:
  Library lib_{kRelstamp};
  void SetUp() override { ASSERT_NE(lib_.get(), nullptr) << kRelstamp << " error " << GetLastError(); }
};

TEST_F(RelstampTest, ExportTableHasBaseTwoAndSevenNamedSlots) {
  rig::ExportTable t = rig::ReadExports(lib_.get());
  ASSERT_TRUE(t.valid);
  EXPECT_EQ(t.base, 2u);
  // Slots cover every ordinal from 2 to 165, so 165 - 2 + 1 = 164, though just seven are used.
  EXPECT_EQ(t.slots, 164u);
  EXPECT_EQ(t.ordinals.size(), 7u);
  int filled = 0;
  for (uint32_t rva : t.rvas) filled += rva != 0;
  EXPECT_EQ(filled, 7) << "every other ordinal is an empty slot";
  for (const ExportCase& e : kExports) {
    // Checked before the lookup below, because operator[] would add a missing name with a default
    // value.
    ASSERT_EQ(t.ordinals.count(e.name), 1u) << e.name;
    EXPECT_EQ(t.ordinals[e.name], e.ordinal) << e.name;
  }
  // 5 and 108 are the two ends of the gap between ordinals 4 and 109.
  EXPECT_EQ(lib_.Export(5), nullptr);
  EXPECT_EQ(lib_.Export(108), nullptr);
}

TEST_F(RelstampTest, ByNameAndByOrdinalAreTheSameFunctionWithItsConvention) {
  for (const ExportCase& e : kExports) {
    FARPROC by_name = lib_.Export(e.name);
    ASSERT_NE(by_name, nullptr) << e.name;
    EXPECT_EQ(by_name, lib_.Export(e.ordinal)) << e.name;
    if (e.convention == kC) {
      // The function takes no arguments, so the extra value must still be on the stack after the
      // call.
      rig::MeasuredCall call = rig::CallMeasured(reinterpret_cast<const void*>(by_name), {0xDEADBEEF});
      EXPECT_EQ(call.popped, 0u) << e.name << " must leave its caller's stack alone";
    } else {
      char buffer[32] = {};
      CallWithBuffer(by_name, buffer);
    }
  }
}

struct TextCase {
  const char* name;
  WORD ordinal;
  const char* text;
  // VERSION holds 3 bytes without a NUL, which makes 4 written; BUILD holds 5 with its own NUL,
  // which makes 6.
  size_t written;  // bytes of text: the resource and the appended NUL
};

const TextCase kAnsiTexts[] = {
    {"TwvGetVersionA", 115, "9.0\0", 4},
    {"OptionGetVersion", 3, "9.0\0", 4},
    {"TwvGetBuildNumberA", 109, "2000\0\0", 6},
    {"OptionGetBuildNumber", 2, "2000\0\0", 6},
};

TEST_F(RelstampTest, AnsiFormsCopyTheStampWithItsNul) {
  for (const TextCase& c : kAnsiTexts) {
    for (FARPROC fn : {lib_.Export(c.name), lib_.Export(c.ordinal)}) {
      char buffer[32];
      memset(buffer, 'x', sizeof buffer);
      EXPECT_EQ(CallWithBuffer(fn, buffer), 1u) << c.name;
      // Built with an explicit length, so the NULs are compared too and do not end the strings.
      EXPECT_EQ(std::string(buffer, c.written), std::string(c.text, c.written)) << c.name;
      EXPECT_EQ(buffer[c.written], 'x') << c.name << " wrote past the stamp";
    }
  }
}

TEST_F(RelstampTest, WideFormsConvertTheStampWithItsNul) {
  const struct {
    const char* name;
    WORD ordinal;
    const wchar_t* text;
  } cases[] = {{"TwvGetVersionW", 165, L"9.0"}, {"TwvGetBuildNumberW", 159, L"2000"}};
  for (const auto& c : cases) {
    for (FARPROC fn : {lib_.Export(c.name), lib_.Export(c.ordinal)}) {
      wchar_t buffer[16];
      wmemset(buffer, L'x', 16);
      // The wide forms return a 16-bit WORD, so just the low half of the 32-bit result has
      // meaning.
      EXPECT_EQ(CallWithBuffer(fn, buffer) & 0xFFFF, 1u) << c.name;
      size_t n = wcslen(c.text);
      EXPECT_EQ(std::wstring(buffer, n + 1), std::wstring(c.text, n + 1)) << c.name;
      // The conversion stops at the first NUL, so the build text takes 5 wide characters here, not
      // the 6 bytes of the A form.
      EXPECT_EQ(buffer[n + 1], L'x') << c.name;
    }
  }
}

TEST_F(RelstampTest, OptionUninstallReturnsOneAndDoesNothing) {
  rig::MeasuredCall call = rig::CallMeasured(reinterpret_cast<const void*>(lib_.Export(4)), {});
  EXPECT_EQ(call.result & 0xFFFF, 1u);
  EXPECT_EQ(call.popped, 0u);
  char buffer[32] = {};
  // A version read after the uninstall call shows that the library still works.
  EXPECT_EQ(CallWithBuffer(lib_.Export("TwvGetVersionA"), buffer), 1u);
  EXPECT_STREQ(buffer, "9.0");
}

BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR out) {
  auto types = reinterpret_cast<std::vector<std::string>*>(out);
  // Numbered types arrive as small integers, not string pointers, and must not be read as text; a
  // string table would be listed as "#6".
  types->push_back(IS_INTRESOURCE(type) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(type)) : type);
  return TRUE;
}

TEST_F(RelstampTest, ResourcesAreTheThreeStampsInUsEnglishOnly) {
  const struct {
    const char* type;
    WORD id;
    const char* bytes;
    DWORD size;
  } stamps[] = {{"VERSION", 102, "9.0", 3}, {"BUILD", 106, "2000", 5}, {"BUILDLONG", 107, "Build 2000", 11}};
  const WORD us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  for (const auto& s : stamps) {
    HRSRC info = FindResourceExA(lib_.get(), s.type, MAKEINTRESOURCEA(s.id), us);
    ASSERT_NE(info, nullptr) << s.type;
    // Sizes are exact: "9.0" is stored without a NUL, while the two build texts include theirs.
    ASSERT_EQ(SizeofResource(lib_.get(), info), s.size) << s.type;
    const void* data = LockResource(LoadResource(lib_.get(), info));
    EXPECT_EQ(memcmp(data, s.bytes, s.size), 0) << s.type;
  }
  std::vector<std::string> types;
  EnumResourceTypesA(lib_.get(), CollectType, reinterpret_cast<LONG_PTR>(&types));
  // Sorted so that the comparison does not depend on the enumeration order.
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<std::string>{"BUILD", "BUILDLONG", "VERSION"}))
      << "no string table, no version block";
}

TEST(RelstampWithoutVersion, VersionReadsFailAndLeaveTheBufferAlone) {
  Library lib(kNoVersion);
  ASSERT_NE(lib.get(), nullptr) << kNoVersion;
  for (const char* name : {"TwvGetVersionA", "OptionGetVersion"}) {
    char buffer[32];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(CallWithBuffer(lib.Export(name), buffer), 0u) << name;
    // The resource lookup fails before anything is copied, so all 32 bytes keep their fill.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x')) << name;
  }
  wchar_t wide[16];
  wmemset(wide, L'x', 16);
  EXPECT_EQ(CallWithBuffer(lib.Export("TwvGetVersionW"), wide) & 0xFFFF, 0u);
  EXPECT_EQ(std::wstring(wide, 16), std::wstring(16, L'x'));
  char build[32] = {};
  // The BUILD stamp is still present, so the failure is confined to the version.
  EXPECT_EQ(CallWithBuffer(lib.Export("TwvGetBuildNumberA"), build), 1u);
  EXPECT_STREQ(build, "2000");
}

TEST(RelstampStampSizes, StampsUpTo255BytesAreCopiedLongerOnesRefusedByEveryForm) {
  // A stamp takes at most 256 bytes with its NUL, so a caller's 256-byte
  // buffer always holds what the A forms copy.
  Library longest(RIG_TEST_DIR "\\relstamp_longstamp.dll");
  ASSERT_NE(longest.get(), nullptr);
  struct Case {
    const char* name;
    const char* start;
    // A VERSION of 255 bytes has no NUL, so strlen gives 255; BUILD's own NUL is its last byte, so
    // strlen gives 254. Both write 256 bytes with the appended NUL.
    size_t length;  // BUILD's 255 bytes hold its own NUL
  } const accepted[] = {{"TwvGetVersionA", "9.1 ", 255}, {"OptionGetVersion", "9.1 ", 255},
                        {"TwvGetBuildNumberA", "2001 ", 254}};
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.name);
    // The 44 spare bytes past the 256 allowed make an overrun visible instead of corrupting
    // memory.
    std::vector<char> buffer(300, 'x');
    EXPECT_EQ(CallWithBuffer(longest.Export(c.name), buffer.data()), 1u);
    EXPECT_EQ(strlen(buffer.data()), c.length) << "all 255 bytes and a NUL";
    EXPECT_EQ(std::string(buffer.data(), strlen(c.start)), c.start);
    EXPECT_EQ(buffer[256], 'x') << "nothing beyond the 256 bytes";
  }
  std::vector<wchar_t> wide(300, L'x');
  EXPECT_EQ(CallWithBuffer(longest.Export("TwvGetVersionW"), wide.data()) & 0xFFFF, 1u);
  EXPECT_EQ(wcslen(wide.data()), 255u);

  Library overlong(RIG_TEST_DIR "\\relstamp_overlong.dll");
  ASSERT_NE(overlong.get(), nullptr);
  for (const char* name : {"TwvGetVersionA", "OptionGetVersion"}) {
    std::vector<char> buffer(300, 'x');
    // A resource of 256 bytes or more leaves no room for the NUL and is refused before the copy.
    EXPECT_EQ(CallWithBuffer(overlong.Export(name), buffer.data()), 0u) << name;
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(300, 'x')) << name << ": untouched";
  }
  std::vector<wchar_t> refused(300, L'x');
  EXPECT_EQ(CallWithBuffer(overlong.Export("TwvGetVersionW"), refused.data()) & 0xFFFF, 0u);
  char build[32] = {};
  EXPECT_EQ(CallWithBuffer(overlong.Export("TwvGetBuildNumberA"), build), 1u);
  EXPECT_STREQ(build, "2000");
}

}  // namespace
