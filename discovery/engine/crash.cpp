// The crash log: written by the process's unhandled-exception filter.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log.h"

namespace beaconet {

namespace {

char g_baseName[MAX_PATH];
char g_fileName[MAX_PATH + 8];
// Holds 1 while a report is being written, so another exception that reaches the filter meanwhile
// adds one line instead of starting a second report.
volatile LONG g_writing = 0;
bool g_fileChosen = false;
void (*g_routine)() = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous = nullptr;
bool g_installed = false;
const char kStars[] = "*****************************************************************";

// Appends one formatted line, cut at 1023 characters. The file is opened and closed for each line,
// so the lines already written survive if the process dies partway through the report.
void WriteLine(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  FILE* f = std::fopen(g_fileName, "ab");
  if (f == nullptr) {
    std::fputs("Cannot open file\n", stdout);
    return;
  }
  std::fputs(line, f);
  std::fputs("\r\n", f);
  std::fclose(f);
}

// Takes the first numbered name that does not exist: with base "beaconet.log" and 00 present, the
// result is "beaconet.log01.log". When 00 to 97 are all taken, the loop ends with n at 98, and
// that file is emptied and used again.
void ChooseFile() {
  int n = 0;
  for (; n < 98; ++n) {
    std::snprintf(g_fileName, sizeof g_fileName, "%s%.2d.log", g_baseName, n);
    if (GetFileAttributesA(g_fileName) == INVALID_FILE_ATTRIBUTES) break;
  }
  std::snprintf(g_fileName, sizeof g_fileName, "%s%.2d.log", g_baseName, n);
  FILE* f = std::fopen(g_fileName, "wb");  // the chosen file starts empty
  if (f) std::fclose(f);
  g_fileChosen = true;
}

const char* ExceptionName(const EXCEPTION_RECORD* r) {
  switch (r->ExceptionCode) {
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
    case EXCEPTION_SINGLE_STEP: return "EXCEPTION_SINGLE_STEP";
    // The first parameter of an access violation tells the kind of access: 0 is a read, and any
    // other value is reported as a write.
    case EXCEPTION_ACCESS_VIOLATION:
      if (r->NumberParameters < 1) return "EXCEPTION_ACCESS_VIOLATION (unknown access mode)";
      return r->ExceptionInformation[0] ? "EXCEPTION_ACCESS_VIOLATION (attempting to write)"
                                        : "EXCEPTION_ACCESS_VIOLATION (attempting to read)";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_FLT_DENORMAL_OPERAND: return "EXCEPTION_FLT_DENORMAL_OPERAND";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DEVIDE_BY_ZERO";
    case EXCEPTION_FLT_INEXACT_RESULT: return "EXCEPTION_FLT_INEXACT_RESULT";
    case EXCEPTION_FLT_INVALID_OPERATION: return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_FLT_OVERFLOW: return "EXCEPTION_FLT_OVERFLOW";
    case EXCEPTION_FLT_STACK_CHECK: return "EXCEPTION_FLT_STACK_CHECK";
    case EXCEPTION_FLT_UNDERFLOW: return "EXCEPTION_FLT_UNDERFLOW";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DEVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PREV_INSTRUCTION";
    default: return "UnKnown Exception Code";
  }
}

// Bytes readable from address on, in steps of 32, at most 8192.
DWORD ReadableLength(DWORD address) {
  DWORD length = 0;
  while (length < 8192) {
    MEMORY_BASIC_INFORMATION mbi;
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(address + length));
    if (VirtualQuery(p, &mbi, sizeof mbi) == 0 || mbi.State != MEM_COMMIT) break;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // Guard pages count as unreadable, since touching one would raise a further exception inside
    // the filter.
    if ((mbi.Protect & readable) == 0 || (mbi.Protect & PAGE_GUARD)) break;
    length += 32;
  }
  return length > 8192 ? 8192 : length;
}

// Writes hex rows of 16 bytes, or only the missing text when address is 0 or nothing there can be
// read.
void DumpMemory(const char* label, const char* missing, DWORD address) {
  const DWORD length = address ? ReadableLength(address) : 0;
  if (length == 0) {
    WriteLine("%s", missing);
    return;
  }
  WriteLine("%s", label);
  const BYTE* p = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(address));
  for (DWORD row = 0; row < length; row += 16) {
    // Two digits for the first byte and three characters for each of the other 15 make 47, so the
    // row and its terminator fit in 49.
    char line[16 * 3 + 1];
    int used = 0;
    for (DWORD i = row; i < row + 16 && i < length; ++i)
      used += std::snprintf(line + used, sizeof line - used, i == row ? "%02X" : " %02X", p[i]);
    line[used] = '\0';
    WriteLine("%s", line);
  }
}

// Both exits return EXCEPTION_CONTINUE_SEARCH, so the system's usual handling of the exception
// follows the report.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info) {
  if (InterlockedExchange(&g_writing, 1) != 0) {
    WriteLine("Nested exception");
    return EXCEPTION_CONTINUE_SEARCH;
  }
  if (!g_fileChosen) ChooseFile();
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  const CONTEXT* c = info->ContextRecord;
  time_t now = std::time(nullptr);
  char when[64] = "";
  if (const char* t = std::ctime(&now)) {
    std::snprintf(when, sizeof when, "%s", t);
    when[std::strcspn(when, "\n")] = '\0';
  }
  WriteLine("Siren Version %s,Exception Handler Ver 1.0", "1.0");
  WriteLine("Exception Time        : %s", when);
  WriteLine("Exception Cause       : %s", ExceptionName(r));
  WriteLine("Exception Flags       : %s",
            (r->ExceptionFlags & EXCEPTION_NONCONTINUABLE) ? "Noncontinuable exception" : "Continuable exception");
  WriteLine("Exception Address     : %08lxh", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(r->ExceptionAddress)));

  WriteLine("%s", kStars);
  WriteLine("                     M E M O R Y   M A P");
  WriteLine("%s", kStars);
  WriteLine("%-8s %10s", "BASEADDR", "MODULENAME");
  WriteLine("--------------------");
  MEMORY_BASIC_INFORMATION mbi;
  // Walks the address space region by region until VirtualQuery fails beyond the last user
  // address.
  for (uintptr_t a = 0; VirtualQuery(reinterpret_cast<const void*>(a), &mbi, sizeof mbi) != 0;) {
    // A module's image usually spans several regions; only the one starting at the allocation base
    // is listed, so a module appears once and that base serves as its handle.
    if (mbi.Type == MEM_IMAGE && mbi.BaseAddress == mbi.AllocationBase) {
      char module[MAX_PATH] = "";
      GetModuleFileNameA(static_cast<HMODULE>(mbi.AllocationBase), module, sizeof module);
      WriteLine("%08X %s", static_cast<unsigned>(a), module);
    }
    const uintptr_t next = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    // An end address that wraps round would restart the walk at the bottom and never finish.
    if (next <= a) break;
    a = next;
  }
  WriteLine("");

  WriteLine("%s", kStars);
  WriteLine("              S T A C K   &  R E G I S T E R   D U M P ");
  WriteLine("%s", kStars);
#if defined(__i386__)
  WriteLine("Eax - %08X Ebx - %08X Ecx - %08X Edx - %08X", c->Eax, c->Ebx, c->Ecx, c->Edx);
  WriteLine("Esi - %08X Edi - %08X", c->Esi, c->Edi);
  WriteLine("GS  - %08x FS  - %08X ES  - %08X DS  - %08X", c->SegGs, c->SegFs, c->SegEs, c->SegDs);
  WriteLine("Ebp - %08X Eip - %08X CS - %08X Flags - %08X Esp - %08X SegSs - %08X", c->Ebp, c->Eip, c->SegCs,
            c->EFlags, c->Esp, c->SegSs);
  WriteLine("");
  // CONTEXT_CONTROL also contains the processor bit, so the whole mask is compared; a test for any
  // common bit would accept a context without valid Esp and Ebp.
  if ((c->ContextFlags & CONTEXT_CONTROL) != CONTEXT_CONTROL) {
    WriteLine("STACK not accessible");
  } else {
    DumpMemory("SP:-", "STACK not accessible", c->Esp);
    DumpMemory("BP:-", "BASE POINTER Address NOT accessible", c->Ebp);
  }
#else
  (void)c;
  WriteLine("STACK not accessible");
#endif
  // Runs once the report is complete but with g_writing still set, so an exception in the routine
  // that comes back here is only noted.
  if (g_routine) g_routine();
  InterlockedExchange(&g_writing, 0);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallCrashFilter(const char* baseName, void (*routine)()) {
  // Name and routine are stored before the filter goes in, so a crash right after that finds both.
  std::snprintf(g_baseName, sizeof g_baseName, "%s", baseName ? baseName : "beaconet.log");
  g_routine = routine;
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(CrashFilter);
  // On a repeated install the system can hand back CrashFilter itself; keeping the first answer
  // stops g_previous from pointing at our own filter.
  if (!g_installed) g_previous = previous;
  g_installed = true;
}

void RemoveCrashFilter() {
  if (!g_installed) return;
  // Put the previous filter back only while ours is still the current one;
  // a filter installed after ours stays.
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(g_previous);
  if (current != CrashFilter) SetUnhandledExceptionFilter(current);
  g_installed = false;
}

}  // namespace beaconet
