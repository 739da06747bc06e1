/*
 * Tests the message parser, writer and phase table on their own, then the model that applies
 * messages to targets and rows. The parser tests cover refused input as well as accepted input and
 * check the output fields in both cases. The model tests use a row list held in memory and send
 * message texts straight to HandleMessage, so they need no mailslot. Since the model writes into
 * the test's own record array, the tests read the resulting status there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "status/status_model.h"
#include "status/status_report.h"

namespace pushwiz {
namespace {

// For refused texts the last three fields hold the defaults, an empty name with 5 and 1, because
// the parser must not leave half-read values behind.
struct ParseCase {
  const char* text;
  bool valid;
  const char* computer;
  int phase;
  int status;
};

TEST(StatusReport, ParsesTheTable) {
  const ParseCase cases[] = {
      {"SERVER1\\4\\2", true, "SERVER1", 4, 2},
      {"server1\\4\\2", true, "server1", 4, 2},
      {"SERVER1  \\ 6 \\3", true, "SERVER1", 6, 3},
      {"SERVER1\\7", true, "SERVER1", 5, 1},           // one backslash: 5 and 1 stay
      {"SERVER1\\", true, "SERVER1", 5, 1},
      {"SERVER1\\\\3", true, "SERVER1", 5, 1},         // empty phase: nothing read
      {"SERVER1\\4\\", true, "SERVER1", 4, 0},         // empty status gives 0
      {"SERVER1\\99\\1", true, "SERVER1", 99, 1},
      {"SERVER1\\x\\2abc", true, "SERVER1", 0, 2},     // atoi reading
      {"SERVER1\\4\\2\\9", true, "SERVER1", 4, 2},
      {"SERVER1\\99999999999999\\-99999999999999", true, "SERVER1", 2147483647, -2147483647 - 1},
      {"ABCDEFGHIJKLMNO\\4\\2", true, "ABCDEFGHIJKLMNO", 4, 2},  // 15 characters
      {"ABCDEFGHIJKLMNOP\\4\\2", false, "", 5, 1},              // 16
      {"\\4\\2", false, "", 5, 1},
      {"   \\4\\2", false, "", 5, 1},
      {"SERVER1", false, "", 5, 1},
      {"", false, "", 5, 1},
      {"SERV\001R\\4\\2", false, "", 5, 1},
  };
  for (const ParseCase& c : cases) {
    StatusReport r;
    EXPECT_EQ(c.valid, ParseStatusReport(c.text, std::strlen(c.text), &r)) << c.text;
    EXPECT_EQ(c.computer, r.computer) << c.text;
    EXPECT_EQ(c.phase, r.phase) << c.text;
    EXPECT_EQ(c.status, r.status) << c.text;
  }
}

TEST(StatusReport, TakesExactlyTheBytesGiven) {
  // No NUL on the wire: what follows the message in the buffer is not part of it.
  const char buffer[] = "SERVER1\\4\\2999";
  StatusReport r;
  // The name takes 7 bytes and "\4\2" takes 4, so a length of 11 stops before "999". Reading on to
  // the NUL would give status 2999.
  ASSERT_TRUE(ParseStatusReport(buffer, 11, &r));
  EXPECT_EQ(2, r.status);
  // A NUL inside the message is not a status message.
  const char embedded[] = {'S', 'V', '\\', '4', '\0', '\\', '2'};
  EXPECT_FALSE(ParseStatusReport(embedded, sizeof embedded, &r));
  // Ten characters of valid prefix plus kMaxStatusReportSize digits: the text is well formed and
  // only its length makes it fail.
  const std::string longMessage = "SERVER1\\4\\" + std::string(kMaxStatusReportSize, '2');
  EXPECT_FALSE(ParseStatusReport(longMessage.data(), longMessage.size(), &r));
  EXPECT_FALSE(ParseStatusReport(nullptr, 5, &r));
}

TEST(StatusReport, WriterAndParserAgree) {
  const std::string m = FormatStatusReport("PC7", 9, 3);
  EXPECT_EQ("PC7\\9\\3", m);
  StatusReport r;
  ASSERT_TRUE(ParseStatusReport(m.data(), m.size(), &r));
  EXPECT_EQ("PC7", r.computer);
  EXPECT_EQ(9, r.phase);
  EXPECT_EQ(3, r.status);
  // A null computer is written as an empty name. The parser would refuse such a message, since
  // nothing stands before its first backslash.
  EXPECT_EQ("\\-1\\0", FormatStatusReport(nullptr, -1, 0));
}

TEST(StatusReport, PhaseTable) {
  EXPECT_STREQ("Installation Completed", PhaseText(4));
  EXPECT_STREQ("Not  Enough Space", PhaseText(7));
  EXPECT_STREQ("TidewellXT Client Agent for  Windows NT setup already running", PhaseText(8));
  EXPECT_STREQ("Failed to read configuration file ", PhaseText(19));
  EXPECT_EQ(57413u, PhaseFor(9).stringId);
  EXPECT_EQ(57474u, PhaseFor(24).stringId);
  // 21 and 22 are gaps inside the table, the others lie outside it; all of them fall back to the
  // entry for phase 5.
  for (int missing : {0, 21, 22, 25, 99, -1})
    EXPECT_STREQ("Installation in Progress", PhaseText(missing)) << missing;
  std::size_t count = 0;
  const PhaseEntry* table = PhaseTable(&count);
  EXPECT_EQ(22u, count);
  // Comparing addresses shows that PhaseFor returns the table's own entry, and also that no phase
  // number occurs twice, since the later one would find the earlier.
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(&table[i], &PhaseFor(table[i].phase));
}

// The list as the dialog's column list keeps it: rows by index, first column
// up to the first tab.
class VectorRows : public StatusRowList {
 public:
  int FindRow(const char* computer) override {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].substr(0, rows[i].find('\t')) == computer) return static_cast<int>(i);
    return -1;
  }
  void DeleteRow(int index) override { rows.erase(rows.begin() + index); }
  void InsertRow(int index, const std::string& text) override {
    // FillRows passes the target index, which exceeds the row count once a duplicate name was
    // skipped; such a row is appended.
    if (index > static_cast<int>(rows.size())) index = static_cast<int>(rows.size());
    rows.insert(rows.begin() + index, text);
  }
  std::vector<std::string> rows;
};

// Copying at most one byte less than each array into a zeroed record keeps the final NUL, so a
// longer text is cut and not left open.
TargetRecord Target(const char* name, const char* user, const char* path) {
  TargetRecord t = {};
  std::strncpy(t.ComputerName, name, sizeof t.ComputerName - 1);
  std::strncpy(t.UserName, user, sizeof t.UserName - 1);
  std::strncpy(t.InstallationPath, path, sizeof t.InstallationPath - 1);
  t.Status = kStatusInProgress;
  return t;
}

// Three targets in progress with their rows already filled. The model is constructed before SetUp
// writes the records, which works because it refers to the array and reads it when called.
class StatusModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    targets[0] = Target("SERVER1", "RIG\\admin", "C:\\TDW");
    targets[1] = Target("SERVER2", "admin", "D:\\TDW");
    targets[2] = Target("ALIAS", "admin", "E:\\TDW");
    model.FillRows(rows);
  }
  void Send(const char* text, StatusUpdate* update = nullptr) {
    const StatusUpdate u = model.HandleMessage(text, std::strlen(text), rows);
    if (update != nullptr) *update = u;
  }
  TargetRecord targets[3];
  StatusModel model{targets, 3};
  VectorRows rows;
};

TEST_F(StatusModelTest, RowsStartInProgress) {
  ASSERT_EQ(3u, rows.rows.size());
  EXPECT_EQ("SERVER1\tRIG\\admin\tC:\\TDW\tInstallation in Progress", rows.rows[0]);
  EXPECT_EQ("ALIAS\tadmin\tE:\\TDW\tInstallation in Progress", rows.rows[2]);
}

// The message spells the name in lower case, but the new row shows the record's "SERVER1".
// AnyInProgress stays true until the last of the three targets has completed or failed.
TEST_F(StatusModelTest, CompletedMessageUpdatesRowStatusAndAsksForCancel) {
  StatusUpdate u;
  Send("server1\\4\\2", &u);
  EXPECT_EQ(0, u.target);
  EXPECT_TRUE(u.finished);
  EXPECT_EQ("SERVER1\tRIG\\admin\tC:\\TDW\tInstallation Completed", rows.rows[0]);
  EXPECT_EQ(kStatusCompleted, targets[0].Status);
  EXPECT_TRUE(model.AnyInProgress());
  Send("SERVER2\\6\\3");
  EXPECT_EQ(kStatusFailed, targets[1].Status);
  EXPECT_EQ("SERVER2\tadmin\tD:\\TDW\tError Copying Files", rows.rows[1]);
  EXPECT_TRUE(model.AnyInProgress());  // ALIAS never hears of itself
  Send("ALIAS\\4\\2");
  EXPECT_FALSE(model.AnyInProgress());
}

TEST_F(StatusModelTest, DroppedAndNeutralMessages) {
  const std::vector<std::string> before = rows.rows;
  StatusUpdate u;
  // The texts fail in different ways: a name without a target, no text, no name, no backslash, and
  // a name of 17 characters.
  for (const char* text : {"OTHER\\4\\2", "", "\\4\\2", "SERVER1", "ABCDEFGHIJKLMNOPQ\\4\\2"}) {
    Send(text, &u);
    EXPECT_EQ(-1, u.target) << text;
    EXPECT_FALSE(u.finished) << text;
  }
  EXPECT_EQ(before, rows.rows);
  Send("SERVER1\\99\\7", &u);  // unknown phase, status out of range
  EXPECT_EQ(0, u.target);
  EXPECT_FALSE(u.finished);
  EXPECT_EQ(kStatusInProgress, targets[0].Status);
  // Phase 99 falls back to the text the row already had, so the row is replaced by an equal one.
  // Status 7 neither changes the record nor counts as finished.
  EXPECT_EQ(before[0], rows.rows[0]);
  // With a single backslash the 7 is not read as a phase, so the text is that of the default phase
  // 5.
  Send("SERVER1\\7", &u);
  EXPECT_STREQ("Installation in Progress", u.phaseText);
}

// Messages of two targets are mixed, and each target must end with its own last one: phase 4 for
// SERVER1, phase 7 for SERVER2. Three rows at the end show that replacing a row adds none.
TEST_F(StatusModelTest, LastMessageOfABurstDecides) {
  const char* burst[] = {"SERVER1\\1\\1", "SERVER2\\2\\1", "SERVER1\\2\\1", "SERVER1\\3\\1", "SERVER2\\3\\1",
                         "SERVER1\\10\\1", "SERVER1\\11\\1", "SERVER2\\7\\3", "SERVER1\\12\\1", "SERVER1\\4\\2"};
  for (const char* text : burst) Send(text);
  EXPECT_EQ("SERVER1\tRIG\\admin\tC:\\TDW\tInstallation Completed", rows.rows[0]);
  EXPECT_EQ("SERVER2\tadmin\tD:\\TDW\tNot  Enough Space", rows.rows[1]);
  EXPECT_EQ(3u, rows.rows.size());
  EXPECT_EQ(kStatusCompleted, targets[0].Status);
  EXPECT_EQ(kStatusFailed, targets[1].Status);
}

// Rows match by exact text but targets match without regard to case, so "PC" and "pc" get two rows
// while a message for either name reaches the first target only.
TEST(StatusModel, DuplicateNamesGetOneRowAndTheFirstTarget) {
  TargetRecord targets[2] = {Target("PC", "a", "C:\\A"), Target("pc", "b", "C:\\B")};
  StatusModel model(targets, 2);
  VectorRows rows;
  model.FillRows(rows);
  EXPECT_EQ(2u, rows.rows.size());  // first columns differ in case: the list matches exact text
  TargetRecord same[2] = {Target("PC", "a", "C:\\A"), Target("PC", "b", "C:\\B")};
  StatusModel model2(same, 2);
  VectorRows rows2;
  model2.FillRows(rows2);
  EXPECT_EQ(1u, rows2.rows.size());
  const char m[] = "PC\\4\\2";
  // The length leaves out the literal's NUL, which the parser would refuse as a control character.
  EXPECT_EQ(0, model2.HandleMessage(m, sizeof m - 1, rows2).target);
  EXPECT_EQ(kStatusCompleted, same[0].Status);
  EXPECT_EQ(kStatusInProgress, same[1].Status);
  // A null array counts as no targets whatever count is passed, so lookups never touch it.
  StatusModel empty(nullptr, 5);
  EXPECT_EQ(0, empty.count());
  EXPECT_EQ(-1, empty.HandleMessage(m, sizeof m - 1, rows2).target);
}

TEST(StatusModel, DetailText) {
  EXPECT_EQ("Status for the remote computer PC:\n\nNot  Enough Space", FormatStatusDetail("PC", PhaseText(7)));
}

}  // namespace
}  // namespace pushwiz
