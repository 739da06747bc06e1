// Stand-in product catalogue: a small fixed table of the family's product codes.
// Names are the ones the products are registered under in the Products key, so
// a product is known by one name everywhere.
#include <windows.h>

#include <cstring>

namespace {

struct CatalogEntry {
  DWORD code;
  const char* name;       // at most 23 characters (bytes 4..27 of the record)
  WORD typeWord;          // nonzero for the family's server products
  const char* component;  // at most 7 characters, "" when the product has none
};

// 40 has a name longer than the 20-byte buffers of the engine, to show the cut;
// 36 is a client product with type word 0.
const CatalogEntry kCatalog[] = {
    {24, "Tidewell", 1, "TDWSRV"},
    {25, "TidewellExchange", 1, "TDWEXC"},
    {27, "TidewellKLV", 1, "TDWKLV"},
    {32, "TidewellNetWare", 2, "TDWNW"},
    {36, "TidewellAgent", 0, "TDWAGT"},
    {40, "TidewellReportServer", 0, ""},
    // Names over 20 characters run across the type word's bytes (so their type
    // word is 0); a name of 20 characters with a type word has no NUL of its own.
    {41, "TidewellArchiveConsole", 0, ""},   // 22 characters
    {42, "TidewellVaultServerNTXY", 0, ""},  // 23
    {44, "TidewellMediaServerX", 3, ""},     // 20, ended by the type word
};

const CatalogEntry* Find(DWORD code) {
  for (const CatalogEntry& e : kCatalog)
    if (e.code == code) return &e;
  return nullptr;
}

void CopyBounded(char* out, size_t size, const char* text) {
  if (out == nullptr || size == 0) return;
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

// Fills the caller's 28-byte record: the name from byte 4, then the type word
// at bytes 24..25 (a name of 20 characters ends on it). Nonzero when the code is known.
extern "C" BOOL WINAPI MPGetProductMapInfo(DWORD code, BYTE* record) {
  const CatalogEntry* e = Find(code);
  if (e == nullptr || record == nullptr) return FALSE;
  std::memset(record, 0, 28);
  std::memcpy(record, &e->code, 4);
  CopyBounded(reinterpret_cast<char*>(record + 4), 24, e->name);
  if (e->typeWord != 0) std::memcpy(record + 24, &e->typeWord, 2);
  return TRUE;
}

extern "C" BOOL WINAPI MPGetProductName2A(DWORD code, char* buffer, DWORD /*subType*/, DWORD /*version*/) {
  const CatalogEntry* e = Find(code);
  if (e == nullptr || buffer == nullptr) return FALSE;
  CopyBounded(buffer, 260, e->name);
  return TRUE;
}

extern "C" BOOL WINAPI MPGetProductComponentCode2A(DWORD code, DWORD /*subType*/, char* buffer) {
  if (buffer == nullptr) return FALSE;
  const CatalogEntry* e = Find(code);
  CopyBounded(buffer, 8, e ? e->component : "");
  return e != nullptr;
}
