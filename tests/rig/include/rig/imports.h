#pragma once
// Rebinding a module's imports: where Wine lacks a platform service (or stores
// nothing a test could read back), the rig or a test points one module's
// import slots at its own functions; the module itself is unchanged.
#include <windows.h>

#include <cstring>
#include <functional>

namespace rig {

// Binds every by-name import of `dll` in `module` for which `replacement`
// gives a function; answers how many slots were bound, or -1 for a module
// that is not an image. The first slot's former function goes to *previous.
inline int BindImports(HMODULE module, const char* dll, const std::function<void*(const char*)>& replacement,
                       void** previous = nullptr) {
  if (module == nullptr) return -1;
  auto base = reinterpret_cast<BYTE*>(module);
  auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return -1;
  auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return -1;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int bound = 0;
  for (auto d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + d->Name), dll) != 0) continue;
    auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      void* function = replacement(reinterpret_cast<const char*>(byName->Name));
      if (function == nullptr) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return -1;
      if (bound == 0 && previous != nullptr) *previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(function);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      ++bound;
    }
  }
  return bound;
}

// One function of `dll`; answers the slot's former function, or nullptr when
// the module does not import it.
inline void* ReplaceImport(HMODULE module, const char* dll, const char* function, void* replacement) {
  void* previous = nullptr;
  int bound = BindImports(
      module, dll, [&](const char* name) { return std::strcmp(name, function) == 0 ? replacement : nullptr; },
      &previous);
  return bound > 0 ? previous : nullptr;
}

}  // namespace rig
