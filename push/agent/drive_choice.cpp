/*
 * Walks the letters A to Z and asks a DriveProbe about each root until a fixed drive has room
 * enough. The probe is a pair of function pointers, so the same search runs on the system calls or
 * on substitutes.
 */
#include "drive_choice.h"

namespace pushagent {
namespace {

UINT SystemDriveType(const char* root) { return GetDriveTypeA(root); }

BOOL SystemDiskFreeSpace(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                         DWORD* freeClusters, DWORD* totalClusters) {
  return GetDiskFreeSpaceA(root, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

const DriveProbe& SystemDriveProbe() {
  static const DriveProbe probe = {&SystemDriveType, &SystemDiskFreeSpace};
  return probe;
}

uint64_t FreeBytesOnDrive(const char* path, const DriveProbe& probe) {
  if (path == nullptr || !IsDriveLetter(path[0]) || path[1] != ':') return 0;
  // Only the letter counts: "d:\setup\x" is measured as "d:\".
  const char root[4] = {path[0], ':', '\\', '\0'};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!probe.diskFreeSpace(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
    return 0;
  // Each factor is 32 bits; their product is not.
  return static_cast<uint64_t>(freeClusters) * sectorsPerCluster * bytesPerSector;
}

DWORD FindFirstHardDrive(long requiredKB, char* driveLetter, const DriveProbe& probe) {
  *driveLetter = 0;
  // The step through uint32_t keeps a negative long from being sign-extended: -1 asks for
  // 4294967295 KB. The 64-bit product cannot overflow.
  const uint64_t required = static_cast<uint64_t>(static_cast<uint32_t>(requiredKB)) * 1024;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[4] = {letter, ':', '\\', '\0'};
    if (probe.driveType(root) != DRIVE_FIXED) continue;
    // A drive that cannot be read counts as 0 bytes and so fails even when requiredKB is 0.
    if (FreeBytesOnDrive(root, probe) > required) {
      *driveLetter = letter;
      return 0;
    }
  }
  return 1;
}

}  // namespace pushagent
