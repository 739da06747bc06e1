#include "instkit/optversion.h"

#include <stdlib.h>
#include <string.h>

namespace {

typedef BOOL(WINAPI* VersionTextProc)(char*);

// The stamp exports take no size; a stamp library keeps its texts within 256
// bytes, NUL included.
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
  // A text that fills the whole buffer is cut rather than read past its end.
  text[kTextSize - 1] = '\0';
  return CString(text);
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
