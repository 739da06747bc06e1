#pragma once
// The status message every pushed setup writes into the pushing computer's
// mailslot "status": "computer\phase\status" in ANSI, without a NUL. Free of
// Windows calls: the same code parses here, in the fuzzer and in the tests.
#include <cstddef>
#include <string>

namespace pushwiz {

constexpr const char kStatusMailslotName[] = "\\\\.\\mailslot\\status";

// A NetBIOS computer name: longer names never belong to a target.
constexpr std::size_t kMaxStatusComputerName = 15;
// A well-formed message is at most 15 + 2 + 2 * 11 characters; anything much
// longer is not a status message and is not looked at.
constexpr std::size_t kMaxStatusReportSize = 128;

// Phase numbers the wizard itself reports and the one a row starts with.
constexpr int kPhaseInProgress = 5;
constexpr int kPhaseCopyError = 6;
constexpr int kPhaseNoSpace = 7;
constexpr int kPhaseServiceFailed = 9;

// The string-table id of the message shown when the mailslot cannot be made.
constexpr unsigned kStringNoMailslot = 57426;
constexpr const char kTextNoMailslot[] = "Unable to monitor the status of the remote instalation!";

struct StatusReport {
  std::string computer;
  int phase = kPhaseInProgress;
  int status = 1;
};

// Splits one message. "NAME\7" keeps phase 5 and status 1; numbers are read as
// atoi reads them (leading blanks, sign, digits), saturating instead of
// overflowing. False for a message that names no computer, a name longer than
// 15 characters, a NUL or other control character, or a message longer than
// kMaxStatusReportSize: those are dropped.
bool ParseStatusReport(const char* data, std::size_t size, StatusReport* out);

// "%s\%d\%d" of the three values (the bytes to write, no NUL).
std::string FormatStatusReport(const char* computer, int phase, int status);

// The phase table: the string-table id and text of a phase; a phase without a
// row gives those of phase 5.
struct PhaseEntry {
  int phase;
  unsigned stringId;
  const char* text;
};
const PhaseEntry& PhaseFor(int phase);
inline const char* PhaseText(int phase) { return PhaseFor(phase).text; }
const PhaseEntry* PhaseTable(std::size_t* count);

}  // namespace pushwiz
