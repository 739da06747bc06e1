/*
 * Converts status messages of the form computer\phase\status to numbers and back, and maps phase
 * numbers to texts. The parser works on a pointer and a length, needs no terminating NUL, and
 * resets its output before checking the input, so a refused message leaves the defaults there. A
 * message without usable numbers is still valid and keeps those defaults. Phase numbers are not
 * checked while parsing; PhaseFor supplies a fallback entry for unknown ones.
 */
#include "status/status_report.h"

#include <climits>
#include <cstdio>

namespace pushwiz {

namespace {

// The numbers skip 21 and 22, so an entry must be searched by phase and not by index. PhaseFor's
// fallback is taken by position, which makes the order of the first five entries matter.
const PhaseEntry kPhases[] = {
    {1, 57416, "Initializing"},
    {2, 57417, "Copying Files"},
    {3, 57418, "Installing Service"},
    {4, 57419, "Installation Completed"},
    {5, 57420, "Installation in Progress"},
    {6, 57423, "Error Copying Files"},
    {7, 57424, "Not  Enough Space"},
    {8, 57425, "TidewellXT Client Agent for  Windows NT setup already running"},
    {9, 57413, "Failed to Start Remote Service"},
    {10, 57443, "Removing Existing Services"},
    {11, 57444, "Creating Registries"},
    {12, 57445, "Creating Icons and Folders"},
    {13, 57447, "Unable to load setup DLL files"},
    {14, 57448, "TidewellXT for Windows NT was not found"},
    {15, 57451, "TidewellXT Changer Option was not found"},
    {16, 57452, "Failed to Create Registry Entries"},
    {17, 57458, "Failed to create services"},
    {18, 57459, "SNABase service not found"},
    {19, 57464, "Failed to read configuration file "},
    {20, 57465, "QVK Service already running"},
    {23, 57469, "The related process is running"},
    {24, 57474, "Cannot continue because either a job or a session is detected."},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimTail(const char* begin, const char* end) {
  while (end > begin && IsBlank(end[-1])) --end;
  return std::string(begin, end);
}

// atoi without its undefined overflow: leading white space, a sign, digits.
int DecimalValue(const char* p, const char* end) {
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Clamping at each digit keeps long long from overflowing however long the text is. The limit
    // is one above INT_MAX so that a negative value can still reach INT_MIN: -99999999999999 gives
    // -2147483648.
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

const char* FindBackslash(const char* p, const char* end) {
  for (; p < end; ++p)
    if (*p == '\\') return p;
  return nullptr;
}

}  // namespace

bool ParseStatusReport(const char* data, std::size_t size, StatusReport* out) {
  if (out == nullptr) return false;
  *out = StatusReport();
  if (data == nullptr || size == 0 || size > kMaxStatusReportSize) return false;
  const char* end = data + size;
  for (const char* p = data; p < end; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 && *p != '\t') return false;

  const char* first = FindBackslash(data, end);
  if (first == nullptr || first == data) return false;
  out->computer = TrimTail(data, first);
  if (out->computer.empty() || out->computer.size() > kMaxStatusComputerName) {
    out->computer.clear();
    return false;
  }
  const char* rest = first + 1;
  const char* second = FindBackslash(rest, end);
  if (second != nullptr && second > rest) {
    const std::string phase = TrimTail(rest, second);
    out->phase = DecimalValue(phase.data(), phase.data() + phase.size());
    out->status = DecimalValue(second + 1, end);
  }
  return true;
}

std::string FormatStatusReport(const char* computer, int phase, int status) {
  // Two backslashes, two numbers of at most 11 characters and the NUL need 25 bytes.
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "\\%d\\%d", phase, status);
  return std::string(computer != nullptr ? computer : "") + numbers;
}

const PhaseEntry& PhaseFor(int phase) {
  for (const PhaseEntry& entry : kPhases)
    if (entry.phase == phase) return entry;
  // Index 4 is the entry for phase 5, "Installation in Progress".
  return kPhases[4];
}

const PhaseEntry* PhaseTable(std::size_t* count) {
  if (count != nullptr) *count = sizeof kPhases / sizeof kPhases[0];
  return kPhases;
}

}  // namespace pushwiz
