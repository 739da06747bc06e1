#pragma once
// The records of the core library's job queue calls, as the stand-in keeps
// them. Callers that only pass them through need no more than the names.
#include <windows.h>

struct tagQJOBITEM {
  DWORD dwJobId;
  WORD wType;
  char szJob[64];
  char szOwner[32];
};

struct tagQUEUEINFO {
  DWORD dwJobs;
  char szQueue[32];
};
