#pragma once
// An option's version and build, read from its option version library (the
// path the caller gives), as texts and as numbers.
#include "instkit/instkit_api.h"

INSTKIT_API CString InstkitGetVersionString(CString sLibrary);
INSTKIT_API CString InstkitGetBuildString(CString sLibrary);
// (major << 8) | minor, each part kept in one byte.
INSTKIT_API WORD InstkitGetVersionNumber(CString sLibrary);
INSTKIT_API WORD InstkitGetBuildNumber(CString sLibrary);
// (build << 16) | version.
INSTKIT_API DWORD InstkitGetVersionBuildNumber(CString sLibrary);
