/*
 * Exercises the status mailslot with real messages sent and received in one process. The fixture
 * creates the mailslot once for its whole suite and empties it before each test, so no test sees
 * messages left by an earlier one. Messages go in through PostLocalStatus or a raw write and come
 * out through a drain with a limit, or through HandleStatusTick, which also updates a model and
 * its rows. The last test stands outside the fixture because it needs the mailslot closed.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "status/mailslot.h"
#include "status/status_report.h"

namespace pushwiz {
namespace {

// Builds the string from the length, so a stray NUL at the end would show up in the comparisons.
void Collect(void* context, const char* data, std::size_t size) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(data, size);
}

class MailslotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(0u, CreateStatusMailslot()); }
  static void TearDownTestSuite() { CloseStatusMailslot(); }
  void SetUp() override { Drain(1000); }
  std::vector<std::string> Drain(int max) {
    std::vector<std::string> got;
    DrainStatusMailslot(StatusMailslot(), max, Collect, &got);
    return got;
  }
  // Writes to the mailslot as a plain client, which lets a test send zero bytes or text that
  // FormatStatusReport would not produce. A failed ASSERT_NE leaves only this helper; the calling
  // test goes on.
  static void WriteRaw(const char* data, DWORD size) {
    HANDLE h = CreateFileA(kStatusMailslotName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, data, size, &written, nullptr));
    CloseHandle(h);
  }
};

TEST_F(MailslotTest, SecondCreateSucceedsWithTheSameHandle) {
  HANDLE first = StatusMailslot();
  EXPECT_EQ(0u, CreateStatusMailslot());
  EXPECT_EQ(first, StatusMailslot());
}

TEST_F(MailslotTest, PostedStatusArrivesWithoutNul) {
  ASSERT_TRUE(PostLocalStatus("PC1", 7, 3));
  const std::vector<std::string> got = Drain(10);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(std::string("PC1\\7\\3"), got[0]);
  EXPECT_TRUE(Drain(10).empty());
}

TEST_F(MailslotTest, TenQueuedMessagesInOneTickInOrder) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(PostLocalStatus("PC", i + 1, 1));
  const std::vector<std::string> got = Drain(256);
  ASSERT_EQ(10u, got.size());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(FormatStatusReport("PC", i + 1, 1), got[i]);
}

// With 30 messages and a limit of 20, the first drain stops at 20 and the second finds the other
// 10, so the limit delays messages but loses none.
TEST_F(MailslotTest, FloodIsBoundedPerTick) {
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(PostLocalStatus("PC", 1, 1));
  EXPECT_EQ(20u, Drain(20).size());
  EXPECT_EQ(10u, Drain(20).size());
}

TEST_F(MailslotTest, EmptyMessageDoesNotHoldBackLaterOnes) {
  WriteRaw("", 0);
  ASSERT_TRUE(PostLocalStatus("PC2", 4, 2));
  const std::string big(5000, 'x');
  WriteRaw(big.data(), static_cast<DWORD>(big.size()));
  const std::vector<std::string> got = Drain(10);
  // Three messages were written but two arrive: the empty one never reaches the callback, yet it
  // does not end the drain either.
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("PC2\\4\\2", got[0]);
  EXPECT_EQ(big, got[1]);  // read whole, never in part
}

// In-memory row list that compares the first column exactly. InsertRow needs an index no greater
// than the row count, which holds here because the two target names differ.
class Rows : public StatusRowList {
 public:
  int FindRow(const char* computer) override {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].substr(0, rows[i].find('\t')) == computer) return static_cast<int>(i);
    return -1;
  }
  void DeleteRow(int index) override { rows.erase(rows.begin() + index); }
  void InsertRow(int index, const std::string& text) override { rows.insert(rows.begin() + index, text); }
  std::vector<std::string> rows;
};

void Finished(void* context, int target) { static_cast<std::vector<int>*>(context)->push_back(target); }

TEST_F(MailslotTest, TickAppliesEveryWaitingMessageInOrder) {
  TargetRecord targets[2] = {};
  std::strcpy(targets[0].ComputerName, "SERVER1");
  std::strcpy(targets[1].ComputerName, "SERVER2");
  targets[0].Status = targets[1].Status = kStatusInProgress;
  StatusModel model(targets, 2);
  Rows rows;
  model.FillRows(rows);
  // The unknown NOBODY still counts towards the ten handled messages. SERVER2 fails at the fifth
  // message and SERVER1 completes at the tenth, sent in lower case, so the finished targets arrive
  // as 1, then 0.
  const char* burst[] = {"SERVER1\\1\\1", "SERVER2\\2\\1", "NOBODY\\4\\2", "SERVER1\\2\\1",
                         "SERVER2\\6\\3", "SERVER1\\3\\1", "SERVER1\\10\\1", "SERVER1\\11\\1",
                         "SERVER1\\12\\1", "server1\\4\\2"};
  for (const char* m : burst) WriteRaw(m, static_cast<DWORD>(std::strlen(m)));
  std::vector<int> finished;
  EXPECT_EQ(10, HandleStatusTick(StatusMailslot(), model, rows, Finished, &finished));
  EXPECT_EQ((std::vector<int>{1, 0}), finished);
  // User name and path are empty in the zeroed records, which leaves three tabs in a row.
  EXPECT_EQ("SERVER1\t\t\tInstallation Completed", rows.rows[0]);
  EXPECT_EQ("SERVER2\t\t\tError Copying Files", rows.rows[1]);
  EXPECT_EQ(kStatusCompleted, targets[0].Status);
  EXPECT_EQ(kStatusFailed, targets[1].Status);
  EXPECT_FALSE(model.AnyInProgress());
  // Without targets a tick leaves the messages waiting.
  WriteRaw("SERVER1\\4\\2", 11);
  StatusModel none(targets, 0);
  EXPECT_EQ(0, HandleStatusTick(StatusMailslot(), none, rows, Finished, &finished));
  EXPECT_EQ(1u, Drain(10).size());
}

TEST(MailslotNone, PostFailsWithoutTheMailslotAndDrainOfNothing) {
  // Whichever tests ran before, this process holds no mailslot now (the
  // prefix is this program's own).
  CloseStatusMailslot();
  ASSERT_EQ(INVALID_HANDLE_VALUE, StatusMailslot());
  EXPECT_FALSE(PostLocalStatus("PC", 1, 1));
  // The null context is never used, because an invalid handle delivers no message to Collect.
  EXPECT_EQ(0, DrainStatusMailslot(INVALID_HANDLE_VALUE, 10, Collect, nullptr));
  // The close gave the name back: it can be created again.
  ASSERT_EQ(0u, CreateStatusMailslot());
  EXPECT_TRUE(PostLocalStatus("PC", 1, 1));
  CloseStatusMailslot();
}

}  // namespace
}  // namespace pushwiz
