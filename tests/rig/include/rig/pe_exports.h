#pragma once
// Reads the export directory of a loaded module, for tests of a .def's exact
// ordinals, names and empty slots.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rig {

struct ExportTable {
  bool valid = false;
  uint32_t base = 0;
  uint32_t slots = 0;                         // NumberOfFunctions
  std::vector<uint32_t> rvas;                 // one per slot, 0 for an empty slot
  std::map<std::string, uint32_t> ordinals;   // name -> ordinal
};

inline ExportTable ReadExports(HMODULE module) {
  ExportTable t;
  auto base = reinterpret_cast<const uint8_t*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (!module || dos->e_magic != IMAGE_DOS_SIGNATURE) return t;
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.VirtualAddress == 0) return t;
  auto exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  t.base = exp->Base;
  t.slots = exp->NumberOfFunctions;
  auto functions = reinterpret_cast<const uint32_t*>(base + exp->AddressOfFunctions);
  t.rvas.assign(functions, functions + exp->NumberOfFunctions);
  auto names = reinterpret_cast<const uint32_t*>(base + exp->AddressOfNames);
  auto name_ordinals = reinterpret_cast<const uint16_t*>(base + exp->AddressOfNameOrdinals);
  for (uint32_t i = 0; i < exp->NumberOfNames; ++i)
    t.ordinals[reinterpret_cast<const char*>(base + names[i])] = exp->Base + name_ordinals[i];
  t.valid = true;
  return t;
}

}  // namespace rig
