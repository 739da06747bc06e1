#pragma once
// instkit exports plain classes; the setups built with the same compiler link
// them through the import table.
#include <afx.h>

#if defined(INSTKIT_BUILD)
#define INSTKIT_API __declspec(dllexport)
#elif defined(INSTKIT_STATIC)
#define INSTKIT_API
#else
#define INSTKIT_API __declspec(dllimport)
#endif
