#pragma once
// The local descriptor list from the two Products keys, and the product
// catalogue wareindex.dll, bound at run time by ordinal.
#include <windows.h>

namespace beaconet {

constexpr DWORD kCatalogRecordSize = 28;
constexpr DWORD kProductNameSize = 20;

BOOL LookupCatalogProduct(DWORD productCode, char* name, DWORD size, WORD* typeWord);
int ReadLocalProducts(const char* computerName, DWORD* serverProductCode, DWORD* localMask, HANDLE* watchEvents);
void CloseProductsKeys();
bool ProductsKeyOpen();
const char* OwnComputerName();
void ReleaseCatalog();

}  // namespace beaconet

// TRUE when the catalogue knows the code and gives it a nonzero type word.
extern "C" BOOL WINAPI IsProductTidewell(DWORD productCode);
