/*
 * Keeps an array of target records and a displayed row list in step with incoming status messages.
 * FillRows runs first and gives each distinct name a row; HandleMessage then parses one message,
 * finds its target, replaces that target's row and stores the new status. The records are changed
 * in place, so whoever owns the array sees the result. Rows are looked up by name, not by target
 * index, because duplicate names share a row and the two numberings can drift apart.
 */
#include "status/status_model.h"

#include <cstring>

namespace pushwiz {

namespace {

// The record's fields are fixed arrays; never read past one that lost its NUL.
std::string Field(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Folds only a to z, independent of locale: "server1" matches "SERVER1", while bytes outside that
// range must be equal.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string StatusModel::MakeRow(const TargetRecord& target, const char* phaseText) {
  std::string row = Field(target.ComputerName, sizeof target.ComputerName);
  row += '\t';
  row += Field(target.UserName, sizeof target.UserName);
  row += '\t';
  row += Field(target.InstallationPath, sizeof target.InstallationPath);
  row += '\t';
  row += phaseText != nullptr ? phaseText : "";
  return row;
}

void StatusModel::FillRows(StatusRowList& rows) const {
  for (int i = 0; i < count_; ++i) {
    const std::string name = Field(targets_[i].ComputerName, sizeof targets_[i].ComputerName);
    // After a skipped duplicate, i runs ahead of the row count: for PC, PC, X the last insert asks
    // for index 2 with one row present.
    if (rows.FindRow(name.c_str()) < 0) rows.InsertRow(i, MakeRow(targets_[i], PhaseText(kPhaseInProgress)));
  }
}

int StatusModel::FindTarget(const std::string& computer) const {
  if (computer.empty()) return -1;
  for (int i = 0; i < count_; ++i)
    if (SameName(Field(targets_[i].ComputerName, sizeof targets_[i].ComputerName), computer)) return i;
  return -1;
}

StatusUpdate StatusModel::HandleMessage(const char* data, std::size_t size, StatusRowList& rows) {
  StatusUpdate update;
  StatusReport report;
  if (!ParseStatusReport(data, size, &report)) return update;
  const int index = FindTarget(report.computer);
  if (index < 0) return update;
  TargetRecord& target = targets_[index];
  update.target = index;
  update.phaseText = PhaseText(report.phase);
  // Uses the record's spelling, not the message's, since the list may match exact text.
  const std::string name = Field(target.ComputerName, sizeof target.ComputerName);
  const int row = rows.FindRow(name.c_str());
  // Reinserting at the same index keeps the order of the list; without a row the status below is
  // still recorded.
  if (row >= 0) {
    rows.DeleteRow(row);
    rows.InsertRow(row, MakeRow(target, update.phaseText));
  }
  SetTargetStatusAt(targets_, count_, index, report.status);
  update.finished = report.status == kStatusCompleted || report.status == kStatusFailed;
  return update;
}

bool StatusModel::AnyInProgress() const {
  for (int i = 0; i < count_; ++i)
    if (targets_[i].Status == kStatusInProgress) return true;
  return false;
}

std::string FormatStatusDetail(const std::string& computer, const std::string& statusText) {
  return "Status for the remote computer " + computer + ":\n\n" + statusText;
}

}  // namespace pushwiz
