#pragma once
// What the stand-in engine records of the latest call it received.
#include <windows.h>

struct FakeCall {
  char name[40];   // the export that was called
  DWORD argc;      // how many arguments it takes
  DWORD args[5];   // their raw 32-bit values, in order
  DWORD calls;     // calls received since load
};

// Each export returns this plus its index in kFakeExports, so a result shows
// which export answered.
const DWORD kFakeResultBase = 0x5EED0000;

struct FakeExport {
  const char* name;
  DWORD argc;
};

const FakeExport kFakeExports[] = {
    {"TWInitEnumServer", 2},       {"TWTblEnumServer", 3},         {"TWTblEnumServerByProductId", 5},
    {"TWDeInitEnumServer", 1},     {"TWTblEnumProd", 3},           {"TWDeInitEnumProduct", 1},
    {"TWInitEnumProduct", 3},      {"TWGetProductDescriptor", 2},  {"TWSetProductDescriptor", 1},
    {"TWCalcCRC", 2},              {"TWStartDiscovery", 2},        {"TWSetProductConfigInfo", 4},
    {"TWGetProductConfigInfo", 4}, {"TWDelProductDescriptor", 1},
};

typedef const FakeCall*(WINAPI* FakeEngineLastCallFn)();
