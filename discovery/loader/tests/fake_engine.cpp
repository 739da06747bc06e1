// A stand-in for the engine library: each export records its name and raw
// arguments and answers with a result of its own.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "fake_engine.h"

namespace {

// Records the latest call to any TW export in one shared record and answers with a number that
// names the export. Every export passes its index and raw arguments to Record, and a test reads
// the outcome through FakeEngineLastCall. The record starts zeroed, holds one call at a time and
// has no lock, so calls must come one after another.
FakeCall g_last;

// index must be the export's place in kFakeExports, since both name and result come from it. args
// may hold at most five values, the size of the record's array.
DWORD Record(DWORD index, std::initializer_list<DWORD> args) {
  memset(&g_last.name, 0, sizeof g_last.name);
  strncpy(g_last.name, kFakeExports[index].name, sizeof g_last.name - 1);
  g_last.argc = static_cast<DWORD>(args.size());
  // Without this, a call with one argument would still show the previous call's others.
  memset(g_last.args, 0, sizeof g_last.args);
  DWORD n = 0;
  for (DWORD a : args) g_last.args[n++] = a;
  ++g_last.calls;
  return kFakeResultBase + index;
}

template <typename T>
DWORD Raw(T value) {
  // The C-style cast takes pointers and integers alike; an int of -1 is recorded as 0xFFFFFFFF.
  return static_cast<DWORD>((uintptr_t)(value));
}

}  // namespace

extern "C" {

const FakeCall* WINAPI FakeEngineLastCall() { return &g_last; }

DWORD WINAPI TWInitEnumServer(void* a, void* b) { return Record(0, {Raw(a), Raw(b)}); }
DWORD WINAPI TWTblEnumServer(void* a, int b, void* c) { return Record(1, {Raw(a), Raw(b), Raw(c)}); }
DWORD WINAPI TWTblEnumServerByProductId(void* a, void* b, DWORD c, void* d, void* e) {
  return Record(2, {Raw(a), Raw(b), c, Raw(d), Raw(e)});
}
DWORD WINAPI TWDeInitEnumServer(void* a) { return Record(3, {Raw(a)}); }
DWORD WINAPI TWTblEnumProd(void* a, int b, void* c) { return Record(4, {Raw(a), Raw(b), Raw(c)}); }
DWORD WINAPI TWDeInitEnumProduct(void* a) { return Record(5, {Raw(a)}); }
DWORD WINAPI TWInitEnumProduct(void* a, void* b, void* c) { return Record(6, {Raw(a), Raw(b), Raw(c)}); }
DWORD WINAPI TWGetProductDescriptor(DWORD a, void* b) { return Record(7, {a, Raw(b)}); }
DWORD WINAPI TWSetProductDescriptor(void* a) { return Record(8, {Raw(a)}); }
DWORD WINAPI TWCalcCRC(DWORD a, void* b) { return Record(9, {a, Raw(b)}); }
DWORD WINAPI TWStartDiscovery(int a, int b) { return Record(10, {Raw(a), Raw(b)}); }
DWORD WINAPI TWSetProductConfigInfo(void* a, DWORD b, void* c, void* d) {
  return Record(11, {Raw(a), b, Raw(c), Raw(d)});
}
DWORD WINAPI TWGetProductConfigInfo(void* a, DWORD b, void* c, void* d) {
  return Record(12, {Raw(a), b, Raw(c), Raw(d)});
}
DWORD WINAPI TWDelProductDescriptor(DWORD a) { return Record(13, {a}); }

}  // extern "C"

#ifndef FAKE_ENGINE_IN_PROGRAM
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
#endif
