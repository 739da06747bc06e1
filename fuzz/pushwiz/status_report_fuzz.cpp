// Status messages as any sender on the network may write them, applied to a
// small target array the way the status dialog applies them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "status/status_model.h"
#include "status/status_report.h"

namespace {

// List of rows held as strings, where the text before the first tab is the computer name. FindRow
// compares that part exactly; a row without a tab is compared whole.
class Rows : public pushwiz::StatusRowList {
 public:
  int FindRow(const char* computer) override {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].substr(0, rows[i].find('\t')) == computer) return static_cast<int>(i);
    return -1;
  }
  void DeleteRow(int index) override { rows.erase(rows.begin() + index); }
  void InsertRow(int index, const std::string& text) override {
    // An index equal to the row count appends. Anything outside 0..size would form an invalid
    // iterator, so it traps and the fuzzer reports it.
    if (index < 0 || index > static_cast<int>(rows.size())) __builtin_trap();
    rows.insert(rows.begin() + index, text);
  }
  std::vector<std::string> rows;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pushwiz::StatusReport report;
  const char* text = reinterpret_cast<const char*>(data);
  if (pushwiz::ParseStatusReport(text, size, &report) &&
      (report.computer.empty() || report.computer.size() > pushwiz::kMaxStatusComputerName))
    __builtin_trap();
  TargetRecord targets[2] = {};
  std::strcpy(targets[0].ComputerName, "SERVER1");
  // Filling the whole array leaves no terminator, which makes the model cope with a name it must
  // bound by the array size.
  std::memset(targets[1].ComputerName, 'A', sizeof targets[1].ComputerName);  // no NUL
  pushwiz::StatusModel model(targets, 2);
  Rows rows;
  model.FillRows(rows);
  model.HandleMessage(text, size, rows);
  // A message may change a row but must leave one row per target.
  if (rows.rows.size() != 2) __builtin_trap();
  return 0;
}
