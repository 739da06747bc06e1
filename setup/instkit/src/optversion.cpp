#include "instkit/optversion.h"

#include <stdlib.h>
#include <string.h>

#include "text.h"

namespace {

typedef BOOL(WINAPI* VersionTextProc)(char*);

// The library writes its whole stamp and a NUL into the buffer, whatever its
// size: a stamp must fit the 256 bytes in which the library's own wide forms
// stage it, so that much room is given, and what comes back is read only up
// to the buffer's end.
const int kTextSize = 256;

CString ReadText(const CString& library, const char* exportName, bool alteredSearchPath) {
  char text[kTextSize];
  memset(text, 0, sizeof text);
  HMODULE module = alteredSearchPath ? LoadLibraryExA(library, NULL, LOAD_WITH_ALTERED_SEARCH_PATH)
                                     : LoadLibraryA(library);
  if (module == NULL) return CString();
  VersionTextProc read = reinterpret_cast<VersionTextProc>(GetProcAddress(module, exportName));
  if (read != NULL) read(text);
  FreeLibrary(module);
  return instkit::FieldText(text, sizeof text - 1);
}

}  // namespace

CString InstkitGetVersionString(CString sLibrary) { return ReadText(sLibrary, "TwvGetVersionA", true); }

CString InstkitGetBuildString(CString sLibrary) { return ReadText(sLibrary, "TwvGetBuildNumberA", false); }

WORD InstkitGetVersionNumber(CString sLibrary) {
  CString text = InstkitGetVersionString(sLibrary);
  if (text.IsEmpty()) return 0;
  BYTE major = (BYTE)atoi(text);
  BYTE minor = 0;
  int dot = text.Find('.');
  if (dot > 0) minor = (BYTE)atoi((const char*)text + dot + 1);
  return (WORD)((major << 8) | minor);
}

WORD InstkitGetBuildNumber(CString sLibrary) { return (WORD)atoi(InstkitGetBuildString(sLibrary)); }

DWORD InstkitGetVersionBuildNumber(CString sLibrary) {
  return ((DWORD)InstkitGetBuildNumber(sLibrary) << 16) | InstkitGetVersionNumber(sLibrary);
}
