// The engine binding and the DS forwarders.
#include "beaconlink.h"

#include "regkey/RegistryKey.h"

namespace {

const char kEngineKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET";
const char kFormerEngineKey[] = "SOFTWARE\\Morrowin\\DiscoveryImplementationList\\BEACONET";
const char kEngineFileName[] = "BEACONET.DLL";

// Written only by the two binding functions; callers bind before they start
// other threads that call the forwarders.
HMODULE g_engine = NULL;
HMODULE g_self = NULL;

// The engine that the installer registered under key, or NULL. A missing key, a
// missing or empty ImagePath, one that is not a REG_SZ, and a library that does
// not load all count as absent.
HMODULE LoadRegisteredEngine(const char* key) {
  try {
    CRegistryKey entry(HKEY_LOCAL_MACHINE, key, KEY_READ);
    if (entry.LastError() != ERROR_SUCCESS) return NULL;
    CString path;
    DWORD type = REG_NONE;
    if (!entry.GetString("ImagePath", path, &type) || type != REG_SZ || path.IsEmpty()) return NULL;
    return LoadLibraryA(path);
  } catch (CException* e) {
    // Only the path's allocation can throw; the search goes on without this key.
    e->Delete();
    return NULL;
  }
}

// BEACONET.DLL beside this library, by its full path: the search path would
// also look in the current folder, where anyone may have put a library of that name.
HMODULE LoadEngineBesideLoader(DWORD* error) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(g_self, path, sizeof path);
  if (length == 0) {
    *error = GetLastError();
    return NULL;
  }
  if (length >= sizeof path) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return NULL;
  }
  char* slash = strrchr(path, '\\');
  if (slash == NULL) {  // never a bare name, which the search path would resolve
    *error = ERROR_BAD_PATHNAME;
    return NULL;
  }
  size_t folder = static_cast<size_t>(slash - path + 1);
  if (folder + sizeof kEngineFileName > sizeof path) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return NULL;
  }
  memcpy(path + folder, kEngineFileName, sizeof kEngineFileName);
  HMODULE engine = LoadLibraryA(path);
  if (engine == NULL) {
    *error = GetLastError();
    if (*error == ERROR_SUCCESS) *error = ERROR_MOD_NOT_FOUND;
  }
  return engine;
}

// The engine's export, looked up at every call. With no engine bound there is
// nothing to look in: GetProcAddress(NULL, ...) would search the program itself.
FARPROC FindEngineExport(const char* name, DWORD* error) {
  HMODULE engine = g_engine;
  if (engine == NULL) {
    *error = ERROR_PROC_NOT_FOUND;
    return NULL;
  }
  FARPROC proc = GetProcAddress(engine, name);
  if (proc == NULL) {
    *error = GetLastError();
    if (*error == ERROR_SUCCESS) *error = ERROR_PROC_NOT_FOUND;
  }
  return proc;
}

// Passes the arguments unchanged to the engine's export of that name and
// returns its result as it is, or the error of the failed look-up.
template <typename... Args>
DWORD Forward(const char* name, Args... args) {
  typedef DWORD(WINAPI * EngineFunction)(Args...);
  DWORD error = ERROR_SUCCESS;
  FARPROC proc = FindEngineExport(name, &error);
  if (proc == NULL) return error;
  return reinterpret_cast<EngineFunction>(reinterpret_cast<void*>(proc))(args...);
}

}  // namespace

extern "C" {

DWORD WINAPI MorrBeaconlink(int /*reserved*/) {
  DWORD error = ERROR_SUCCESS;
  HMODULE engine = LoadRegisteredEngine(kEngineKey);
  if (engine == NULL) engine = LoadRegisteredEngine(kFormerEngineKey);
  if (engine == NULL) engine = LoadEngineBesideLoader(&error);
  // An earlier bind is not freed: each successful call adds one load.
  g_engine = engine;
  return engine != NULL ? ERROR_SUCCESS : error;
}

DWORD WINAPI MorrDSUnLoad() {
  HMODULE engine = g_engine;
  if (engine == NULL) return ERROR_SUCCESS;
  g_engine = NULL;
  if (FreeLibrary(engine)) return ERROR_SUCCESS;
  return GetLastError();
}

DWORD WINAPI DSInitEnumServer(HKEY* hEnum, int* count) {
  return Forward("TWInitEnumServer", hEnum, count);
}

DWORD WINAPI DSTblEnumServer(HKEY hEnum, int index, ServerRecord* rec) {
  return Forward("TWTblEnumServer", hEnum, index, rec);
}

DWORD WINAPI DSTblEnumServerByProductId(HKEY hEnum, int* pIndex, DWORD productCode,
                                        ServerRecord* server, ProductRecord* product) {
  return Forward("TWTblEnumServerByProductId", hEnum, pIndex, productCode, server, product);
}

DWORD WINAPI DSDeInitEnumServer(HKEY hEnum) { return Forward("TWDeInitEnumServer", hEnum); }

DWORD WINAPI DSTblEnumProd(HKEY hEnum, int index, ProductRecord* rec) {
  return Forward("TWTblEnumProd", hEnum, index, rec);
}

DWORD WINAPI DSDeInitEnumProduct(HKEY hEnum) { return Forward("TWDeInitEnumProduct", hEnum); }

DWORD WINAPI DSInitEnumProduct(const char* computer, HKEY* hEnum, int* count) {
  return Forward("TWInitEnumProduct", computer, hEnum, count);
}

DWORD WINAPI DSGetProductDescriptor(DWORD productCode, tagProductStruct* out) {
  return Forward("TWGetProductDescriptor", productCode, out);
}

DWORD WINAPI DSSetProductDescriptor(const tagProductStruct* descriptor) {
  return Forward("TWSetProductDescriptor", descriptor);
}

// Unbound, the look-up's error stands where the checksum would be.
DWORD WINAPI DSCalcCRC(DWORD length, const BYTE* data) { return Forward("TWCalcCRC", length, data); }

DWORD WINAPI DSStartDiscovery(int start, int reserved) {
  return Forward("TWStartDiscovery", start, reserved);
}

DWORD WINAPI DSSetProductConfigInfo(const char* machine, DWORD productCode, const BYTE* data,
                                    DWORD* length) {
  return Forward("TWSetProductConfigInfo", machine, productCode, data, length);
}

DWORD WINAPI DSGetProductConfigInfo(const char* machine, DWORD productCode, BYTE* data,
                                    DWORD* length) {
  return Forward("TWGetProductConfigInfo", machine, productCode, data, length);
}

DWORD WINAPI DSDelProductDescriptor(DWORD productCode) {
  return Forward("TWDelProductDescriptor", productCode);
}

}  // extern "C"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_self = instance;
    DisableThreadLibraryCalls(instance);
  }
  // At detach an engine still bound stays loaded until the process ends.
  return TRUE;
}
