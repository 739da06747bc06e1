#pragma once
// beaconlink: binds the discovery engine at run time and forwards each DS call
// to the engine's TW export of the same name. Bind once with MorrBeaconlink
// (go on only when it returns 0), release with MorrDSUnLoad before ending.
#include <windows.h>

// The engine's records; only pointers to them cross this library.
struct ServerRecord;      // 44 bytes
struct ProductRecord;     // 72 bytes
struct tagProductStruct;  // 49 bytes

extern "C" {

DWORD WINAPI MorrBeaconlink(int reserved);
DWORD WINAPI MorrDSUnLoad();

DWORD WINAPI DSInitEnumServer(HKEY* hEnum, int* count);
DWORD WINAPI DSTblEnumServer(HKEY hEnum, int index, ServerRecord* rec);
DWORD WINAPI DSTblEnumServerByProductId(HKEY hEnum, int* pIndex, DWORD productCode,
                                        ServerRecord* server, ProductRecord* product);
DWORD WINAPI DSDeInitEnumServer(HKEY hEnum);
DWORD WINAPI DSTblEnumProd(HKEY hEnum, int index, ProductRecord* rec);
DWORD WINAPI DSDeInitEnumProduct(HKEY hEnum);
DWORD WINAPI DSInitEnumProduct(const char* computer, HKEY* hEnum, int* count);
DWORD WINAPI DSGetProductDescriptor(DWORD productCode, tagProductStruct* out);
DWORD WINAPI DSSetProductDescriptor(const tagProductStruct* descriptor);
DWORD WINAPI DSCalcCRC(DWORD length, const BYTE* data);
DWORD WINAPI DSStartDiscovery(int start, int reserved);
DWORD WINAPI DSSetProductConfigInfo(const char* machine, DWORD productCode, const BYTE* data,
                                    DWORD* length);
DWORD WINAPI DSGetProductConfigInfo(const char* machine, DWORD productCode, BYTE* data,
                                    DWORD* length);
DWORD WINAPI DSDelProductDescriptor(DWORD productCode);

}  // extern "C"
