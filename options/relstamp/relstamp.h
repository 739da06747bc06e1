#pragma once
// The option version library: an option's version and build texts, kept as
// custom resources so that a release only restamps the resources.
#include <windows.h>

#include "resource.h"

extern "C" {
BOOL WINAPI OptionGetBuildNumber(char* buffer);
BOOL WINAPI OptionGetVersion(char* buffer);
WORD __cdecl OptionUninstall(void);
BOOL WINAPI TwvGetBuildNumberA(char* buffer);
BOOL WINAPI TwvGetVersionA(char* buffer);
WORD WINAPI TwvGetBuildNumberW(wchar_t* buffer);
WORD WINAPI TwvGetVersionW(wchar_t* buffer);
}
