#pragma once
// The wizard's settings file, its keys and defaults, and the pure rules on names
// that the start-up applies. Free of Windows calls.
#include <cstddef>

namespace pushwiz {

// pushwiz.INI: sections, keys and the defaults a missing key gives.
constexpr const char kSectionProduct[] = "Product";
constexpr const char kKeyConfigDll[] = "ConfigDLL";
constexpr const char kDefaultConfigDll[] = "baseplug.dll";
constexpr const char kKeySilentCmdLine[] = "SilentCmdLine";
constexpr const char kDefaultSilentCmdLine[] = "";
constexpr const char kKeySizeKB[] = "SizeKB";
constexpr int kDefaultSizeKB = 24204;
constexpr const char kSectionServers[] = "Servers";
constexpr const char kKeyFileName[] = "FileName";
constexpr const char kDefaultServerFileTest[] = "";  // for the presence test
constexpr const char kDefaultServerFile[] = "computerList.txt";  // for the read
constexpr const char kSectionX86Path[] = "x86_path";
constexpr const char kSectionAlphaPath[] = "alpha_path";
constexpr const char kKeyUsa[] = "usa";
constexpr const char kDefaultUsa[] = "usa";

// The setup media description beside the program.
constexpr const char kSetupInfName[] = "tdwsetup.inf";
constexpr const char kSectionLicenseInfo[] = "QMLicenseInfo";
constexpr const char kKeyProdSubType[] = "ProdSubType";
constexpr const char kKeyLicenseTextFile[] = "LicenseTextFile";
constexpr const char kDefaultLicenseTextFile[] = "License.TXT";

constexpr const char kTempTreeName[] = "Farpush";
constexpr const char kInstanceMutexName[] = "PreventSecondInstance";

// The profile path for a module file name: its drive and folder, then its base
// name (the text before the last dot of the file part) and ".INI".
// Returns false when the result does not fit in `size` characters with the NUL.
bool MakeProfileName(const char* modulePath, char* out, std::size_t size);

// Drive and folder of a path, ending in a backslash ("" when it has none).
bool FolderOfPath(const char* path, char* out, std::size_t size);

// The configuration plug-in is named relative to the program folder: only a bare
// file name may be joined to it; a path separator, a drive or ".." is refused.
bool IsBareConfigDllName(const char* name);

// The sub-type rule of the setup media description: -1 when the file is missing
// or the value lies outside 0 to 4.
int ProdSubTypeFromValue(bool fileFound, long value);

// The agreement page is added for sub types 3 and 4 only.
inline bool SubTypeWantsAgreement(int subType) { return subType == 3 || subType == 4; }

// Colour-table entries that follow a bitmap header: the used-colour count, or
// 1 << bit count when that is 0; above 8 bits there is only the optional table
// of the used-colour count.
unsigned long DibColourTableEntries(int bitCount, unsigned long clrUsed);

// Whether the display takes the bitmap for many colours: at least 8 bits per
// pixel and more than 16 colours, where a display above 8 bits reports -1.
bool DisplayHasManyColours(int bitsTimesPlanes, int numColours);

}  // namespace pushwiz
