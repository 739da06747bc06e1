#pragma once
// The exported enumeration of the discovery table: its servers, the products
// of one server, and the next server that runs a given product.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace beaconet {

#pragma pack(push, 1)
struct ServerRecord {
  char ComputerName[16];  // in and out
  char DomainName[16];
  uint32_t TimeStamp;
  uint32_t ProductCode;
  uint32_t IPAddress;  // network order
};
struct ProductRecord {
  char ProductName[20];  // in and out
  uint8_t Descriptor[49];
  uint8_t Unused[3];  // never written
};
#pragma pack(pop)
static_assert(sizeof(ServerRecord) == 44, "ServerRecord crosses the library boundary");
static_assert(offsetof(ServerRecord, TimeStamp) == 32, "layout");
static_assert(sizeof(ProductRecord) == 72, "ProductRecord crosses the library boundary");
static_assert(offsetof(ProductRecord, Descriptor) == 20, "layout");

}  // namespace beaconet

extern "C" {
DWORD WINAPI TWInitEnumServer(HKEY* hEnum, int* count);
DWORD WINAPI TWTblEnumServer(HKEY hEnum, int index, beaconet::ServerRecord* rec);
DWORD WINAPI TWDeInitEnumServer(HKEY hEnum);
DWORD WINAPI TWInitEnumProduct(const char* computer, HKEY* hEnum, int* count);
DWORD WINAPI TWTblEnumProd(HKEY hEnum, int index, beaconet::ProductRecord* rec);
DWORD WINAPI TWDeInitEnumProduct(HKEY hEnum);
DWORD WINAPI TWTblEnumServerByProductId(HKEY hEnum, int* pIndex, DWORD productCode, beaconet::ServerRecord* server,
                                        beaconet::ProductRecord* product);
}
