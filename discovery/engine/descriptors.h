#pragma once
// The exports through which setups and tools register products, exchange
// product configuration blocks, start a discovery pass and tune the mailslot
// receiver; and the path-string getters.
#include <windows.h>

namespace beaconet {

constexpr DWORD kConfigSlotSize = 450;

// This process's mailslot read interval in milliseconds; 0 means the default.
DWORD MailslotReadInterval();

}  // namespace beaconet

extern "C" {
DWORD WINAPI TWGetProductDescriptor(DWORD productCode, BYTE* out);
DWORD WINAPI TWSetProductDescriptor(const BYTE* descriptor);
DWORD WINAPI TWDelProductDescriptor(DWORD productCode);
DWORD WINAPI TWSetProductConfigInfo(const char* machine, DWORD productCode, const BYTE* data, DWORD* length);
DWORD WINAPI TWGetProductConfigInfo(const char* machine, DWORD productCode, BYTE* data, DWORD* length);
DWORD WINAPI TWDSSetMailSlotReadInterval(const char* machine, DWORD ms);
DWORD WINAPI TWDSGetMailSlotReadInterval(const char* machine);
DWORD WINAPI TWStartDiscovery(int start, int reserved);
DWORD WINAPI TWGetRegBaseString(char* buffer, WORD size);
DWORD WINAPI TWGetRegRootString(char* buffer, WORD size);
DWORD WINAPI TWGetDiscoveryTblString(char* buffer, WORD size);
DWORD WINAPI TWGetProductsString(char* buffer, WORD size);
}
