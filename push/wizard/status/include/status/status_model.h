#pragma once
// What the status dialog does with its rows, apart from the window: the first
// rows, and the row and target status that each message changes. The dialog
// gives its list through StatusRowList; tests give a vector. No Windows calls.
#include <cstddef>
#include <string>

#include "records.h"
#include "status/status_report.h"

namespace pushwiz {

// The list the rows live in, addressed by the target's index.
class StatusRowList {
 public:
  virtual ~StatusRowList() = default;
  // Index of the first row whose first column is exactly `computer`, or -1.
  virtual int FindRow(const char* computer) = 0;
  virtual void DeleteRow(int index) = 0;
  // `text` holds the four columns separated by tabs.
  virtual void InsertRow(int index, const std::string& text) = 0;
};

// What one message changed.
struct StatusUpdate {
  int target = -1;           // index of the target it named, -1 when dropped
  bool finished = false;     // status 2 or 3: the caller cancels that computer's connections
  const char* phaseText = nullptr;
};

class StatusModel {
 public:
  StatusModel(TargetRecord* targets, int count) : targets_(targets), count_(targets != nullptr ? count : 0) {}

  // "computer\tuser\tinstallation path\tphase text".
  static std::string MakeRow(const TargetRecord& target, const char* phaseText);

  // One row per distinct computer name, at its target's index, "Installation
  // in Progress".
  void FillRows(StatusRowList& rows) const;

  // Parses one message and applies it to the first target of that name
  // (letter case ignored): its row is replaced and its status set (1 to 4
  // only). A malformed message, or one naming no target, changes nothing.
  StatusUpdate HandleMessage(const char* data, std::size_t size, StatusRowList& rows);

  int FindTarget(const std::string& computer) const;
  // True while any target has status 1: closing then asks first.
  bool AnyInProgress() const;
  int count() const { return count_; }

 private:
  TargetRecord* targets_;
  int count_;
};

// The text of the double-click box (string 57475) for a row's first and fourth
// columns, and whether it carries the error icon (the target failed).
std::string FormatStatusDetail(const std::string& computer, const std::string& statusText);
constexpr unsigned kStringStatusDetail = 57475;
constexpr unsigned kStringCloseQuestion = 57404;
constexpr const char kTextCloseQuestion[] =
    "If you close this window before installation is complete, you will not be able to know the complete "
    "status. Do you want to close?";

// The dialog drains the mailslot every 3 s and handles at most this many
// messages per tick, so that a flood cannot hold the GUI thread; the rest wait
// for the next tick.
constexpr unsigned kStatusTimerMs = 3000;
constexpr int kMaxMessagesPerTick = 256;

}  // namespace pushwiz
