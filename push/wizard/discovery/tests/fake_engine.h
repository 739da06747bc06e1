#pragma once
// The stand-in engine's fixture tables and its two controls.
#include <windows.h>

enum FakeTable {
  kTableEmpty = 0,
  kTableMixed = 1,         // five computers, three of them push targets
  kTableNoTargets = 2,     // five computers, none a push target
  kTableUnreadable = 3,    // the table cannot be opened
  kTableBrokenEntry = 4,   // the third computer has no ServerInfo
  kTableEndless = 5,       // a computer at each of a million indexes, and a count of -1
};

// The fixture a newly loaded engine serves: DWORDs Table and Descriptor24, and
// Refusal: 0, or 1 + a wizdisc::Refusal that the engine, once loaded, makes
// the program that loaded it meet as a user who is no administrator.
const char kFakeEngineSettingsKey[] = "SOFTWARE\\WizDiscFakeEngine";

typedef void(WINAPI* FakeSelectFn)(int table, BOOL descriptor24Known);
typedef LONG(WINAPI* FakeOpenHandlesFn)();
