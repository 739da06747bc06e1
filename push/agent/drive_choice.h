#pragma once
// The first fixed drive with more free space than the wizard asked for.
#include <windows.h>

#include <cstdint>

namespace pushagent {

// The two platform calls the choice depends on, replaceable by tests.
struct DriveProbe {
  UINT (*driveType)(const char* root);
  BOOL (*diskFreeSpace)(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                        DWORD* freeClusters, DWORD* totalClusters);
};

const DriveProbe& SystemDriveProbe();

// Free bytes of the drive that path lies on; 0 when they cannot be read.
uint64_t FreeBytesOnDrive(const char* path, const DriveProbe& probe);

// 0 and the letter when a fixed drive has strictly more than requiredKB * 1024
// free bytes (requiredKB taken as unsigned); 1 and letter 0 when none has.
DWORD FindFirstHardDrive(long requiredKB, char* driveLetter, const DriveProbe& probe);

}  // namespace pushagent
