/*
 * Applies the wizard's rules on file names, sub types and bitmap colours to plain values, without
 * touching the disk. Both path builders rely on FilePartStart to split a path into its folder and
 * file parts. They check the room in the output buffer before each copy and report a result that
 * does not fit as false.
 */
#include "names.h"

#include <cstring>

namespace pushwiz {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Index just past the last separator or drive colon, 0 when there is none.
std::size_t FilePartStart(const char* path) {
  std::size_t start = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    // A colon counts only at index 1, as a drive letter's. "C:\a\b.exe" gives 5 and "C:name" gives
    // 2.
    if (IsSeparator(path[i]) || (i == 1 && path[i] == ':')) start = i + 1;
  }
  return start;
}

}  // namespace

bool FolderOfPath(const char* path, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  if (path == nullptr) return false;
  std::size_t len = FilePartStart(path);
  if (len + 1 > size) return false;
  std::memcpy(out, path, len);
  out[len] = '\0';
  // "C:name" has a drive but no folder: keep the drive, add the backslash.
  if (len > 0 && !IsSeparator(out[len - 1])) {
    // The added backslash needs one character more than the first check allowed for: "C:name"
    // becomes "C:\", which takes a size of 4.
    if (len + 2 > size) return false;
    out[len] = '\\';
    out[len + 1] = '\0';
  }
  return true;
}

bool MakeProfileName(const char* modulePath, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  if (modulePath == nullptr || modulePath[0] == '\0') return false;
  std::size_t fileStart = FilePartStart(modulePath);
  std::size_t end = std::strlen(modulePath);
  // The search starts at the file part, so a dot in a folder name is not taken for an extension:
  // "C:\v1.2\push" gives "C:\v1.2\push.INI".
  const char* dot = std::strrchr(modulePath + fileStart, '.');
  std::size_t baseEnd = dot != nullptr ? static_cast<std::size_t>(dot - modulePath) : end;
  static const char kExt[] = ".INI";
  // sizeof(kExt) is 5 and includes the NUL, so the copy below also ends the string.
  // "C:\a\pushwiz.exe" keeps 12 characters and needs a size of 17.
  if (baseEnd + sizeof(kExt) > size) return false;
  std::memcpy(out, modulePath, baseEnd);
  std::memcpy(out + baseEnd, kExt, sizeof(kExt));
  return true;
}

bool IsBareConfigDllName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  // Two dots in a row are refused anywhere, so "a..dll" fails as well.
  if (std::strstr(name, "..") != nullptr) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (IsSeparator(*p) || *p == ':') return false;
  }
  return true;
}

int ProdSubTypeFromValue(bool fileFound, long value) {
  if (!fileFound || value < 0 || value > 4) return -1;
  return static_cast<int>(value);
}

// With no used-colour count, 8 bits give 256 entries and 24 bits give 0. A negative bit count
// gives 0, as shifting by it would be undefined.
unsigned long DibColourTableEntries(int bitCount, unsigned long clrUsed) {
  if (bitCount > 8) return clrUsed;
  if (clrUsed != 0) return clrUsed;
  return bitCount >= 0 ? 1ul << bitCount : 0;
}

// The colour count matters only at exactly 8 bits: 16 colours give false and 20 give true. Above 8
// bits the result is true whatever the count.
bool DisplayHasManyColours(int bitsTimesPlanes, int numColours) {
  return bitsTimesPlanes >= 8 && (numColours > 16 || numColours == -1 || bitsTimesPlanes > 8);
}

}  // namespace pushwiz
