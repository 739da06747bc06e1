// The setup log, the status message and the MIF files, through instkit's
// exported classes as the setups use them.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "fakeclock.h"
#include "fixture.h"
#include "instkit/log.h"
#include "rig/paths.h"

using instkit_test::Lines;
using instkit_test::ReadAll;
using instkit_test::TempFolder;

namespace {

// Date, time and a tab, then the message as the one captured group. The dot does not match a
// carriage return or line feed, so a stray line end inside a line makes it a bad one.
const std::regex kStamp("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\t(.*)$");

// A line without a proper stamp comes back as marked text, not as an error, so a failed comparison
// shows the whole line.
std::string MessageOf(const std::string& line) {
  std::smatch m;
  if (!std::regex_match(line, m, kStamp)) return "<bad line: " + line + ">";
  return m[1];
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

// Covers the static call with a CLog::Path, the call on an object and the call on a copy of it.
// All three must add to the same file in the order they were made.
TEST(SetupLog, StaticAndInstanceFormsAppendStampedLines) {
  TempFolder dir("log-forms");
  std::string path = dir / "setup.log";
  ASSERT_TRUE(CLog::Write(CLog::Path(path.c_str()), "first %d", 1));
  CLog log(path.c_str());
  // Called through an object, a format with text arguments stays a format:
  // the line goes to the object's log, not to a file named by the format.
  ASSERT_TRUE(log.Write("second %s", "two"));
  CLog copy(log);
  // The text goes in as an argument, so its own percent signs must come out unchanged and not be
  // formatted a second time.
  ASSERT_TRUE(copy.Write("%s", "100% done %s %d"));

  std::string text = ReadAll(path);
  // Checked on the raw text, because Lines also accepts a last line that lacks its line end.
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(MessageOf(lines[0]), "first 1");
  EXPECT_EQ(MessageOf(lines[1]), "second two");
  EXPECT_EQ(MessageOf(lines[2]), "100% done %s %d");
  EXPECT_FALSE(instkit_test::Exists(dir / "second %s"));
}

TEST(SetupLog, LongMessageIsCutAt511Characters) {
  TempFolder dir("log-long");
  std::string path = dir / "setup.log";
  std::string big(2000, 'x');
  ASSERT_TRUE(CLog::Write(CLog::Path(path.c_str()), "%s", big.c_str()));
  std::vector<std::string> lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 1u);
  // The 511 characters are those of the message alone; the stamp comes on top. One line is
  // expected, so the rest of the 2000 is dropped and not carried over to a second line.
  EXPECT_EQ(MessageOf(lines[0]), std::string(511, 'x'));
}

TEST(SetupLog, UnwritableLogsReturnFalseAndWriteNothing) {
  TempFolder dir("log-fail");
  EXPECT_FALSE(CLog::Write(CLog::Path(""), "x"));
  EXPECT_FALSE(CLog::Write(CLog::Path((const char*)NULL), "x"));
  std::string missing = dir / "no-such-folder\\setup.log";
  EXPECT_FALSE(CLog::Write(CLog::Path(missing.c_str()), "x"));
  // A failed write must not have created the folder or the file on its way.
  EXPECT_FALSE(instkit_test::Exists(missing));
  // A log held open without sharing (tests run as root: read-only would not stop us).
  std::string held = dir / "held.log";
  // Share mode 0 makes every other open of the file fail while this handle lives.
  HANDLE h = CreateFileA(held.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CLog log(held.c_str());
  EXPECT_FALSE(log.Write("lost"));
  // The handle has to be closed before the check, since ReadAll could not open the file either and
  // would return "<missing>" instead of the empty text.
  CloseHandle(h);
  EXPECT_EQ(ReadAll(held), "");
}

// Another writer holding the append lock, on a log whose every lock request
// takes a round trip of the fake clock.
DWORD g_lockRoundTrip = 0;
DWORD g_lockRefusals = 0;
DWORD g_lockTries = 0;
using LockFileFunction = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, DWORD, DWORD);
LockFileFunction g_realLockFile = NULL;
BOOL WINAPI HeldLockFile(HANDLE file, DWORD low, DWORD high, DWORD lowCount, DWORD highCount) {
  instkit_test::FakeClock::Advance(g_lockRoundTrip);
  if (g_lockTries++ < g_lockRefusals) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  return g_realLockFile(file, low, high, lowCount, highCount);
}

// A writer waits for the lock about 15 s in all, however long each try takes
// and across the tick count's wrap; then the line is lost, not the setup hung.
TEST(SetupLog, WaitForTheAppendLockIsBoundedByTimePassed) {
  const DWORD kBound = 15000;
  TempFolder dir("log-lockwait");
  HMODULE instkit = GetModuleHandleA("instkit.dll");
  ASSERT_NE(instkit, (HMODULE)NULL);
  const struct {
    DWORD refusals;
    DWORD roundTrip;
    DWORD clockStart;
    bool written;
  } cases[] = {
      {3, 100, 1000, true},
      {0xFFFFFFFFu, 0, 1000, false},
      {0xFFFFFFFFu, 100, 1000, false},
      {0xFFFFFFFFu, 100, 0xFFFFFFFFu - 3000, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.refusals << " refusals, round trip " << c.roundTrip << ", clock from "
                                    << c.clockStart);
    std::string path = dir / ("held" + std::to_string(++n) + ".log");
    g_lockRoundTrip = c.roundTrip;
    g_lockRefusals = c.refusals;
    g_lockTries = 0;
    BOOL written = FALSE;
    DWORD elapsed = 0;
    {
      void* real = rig::ReplaceImport(instkit, "kernel32.dll", "LockFile", reinterpret_cast<void*>(&HeldLockFile));
      ASSERT_NE(real, (void*)NULL) << "the log takes no lock";
      g_realLockFile = reinterpret_cast<LockFileFunction>(real);
      instkit_test::FakeClock clock(c.clockStart);
      written = CLog::Write(CLog::Path(path.c_str()), "line");
      elapsed = instkit_test::FakeClock::Now() - c.clockStart;
      rig::ReplaceImport(instkit, "kernel32.dll", "LockFile", real);
    }
    EXPECT_EQ(written != FALSE, c.written);
    EXPECT_EQ(Lines(ReadAll(path)).size(), c.written ? 1u : 0u);
    if (!c.written) {
      EXPECT_GE(elapsed, kBound);
      EXPECT_LE(elapsed, kBound + c.roundTrip);
    }
  }
}

TEST(SetupLog, TwoProcessesAppendingLoseNoLine) {
  TempFolder dir("log-shared");
  std::string path = dir / "shared.log";
  std::string writer = std::string(RIG_TEST_DIR) + "\\instkit_logwriter.exe";
  const int kLines = 500;
  // Both writers are started before either is waited for, so that their writes can overlap. The
  // handles are kept for the second loop.
  PROCESS_INFORMATION pi[2];
  for (int i = 0; i < 2; ++i) {
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    // The writer gets the log's path, its letter and the number of lines, such as A and 500.
    std::string cmd = "\"" + writer + "\" \"" + path + "\" " + (i ? "B" : "A") + " " + std::to_string(kLines);
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    ASSERT_TRUE(CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi[i])) << GetLastError();
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(WaitForSingleObject(pi[i].hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(pi[i].hProcess, &code);
    EXPECT_EQ(code, 0u) << "writer " << i << " failed lines";
    CloseHandle(pi[i].hThread);
    CloseHandle(pi[i].hProcess);
  }
  std::set<std::string> seen;
  for (const std::string& line : Lines(ReadAll(path))) {
    std::string message = MessageOf(line);
    // insert reports false for a message already in the set, which catches a line written twice. A
    // damaged line enters under its "<bad line" text and so upsets the total below.
    EXPECT_TRUE(seen.insert(message).second) << message;
  }
  // 2 x 500 gives 1000 different messages. With the exact names checked after it, this rules out
  // lost, torn and foreign lines.
  EXPECT_EQ(seen.size(), 2u * kLines);
  for (int i = 0; i < kLines; ++i) {
    char a[32], b[32];
    snprintf(a, sizeof a, "A line %04d", i);
    snprintf(b, sizeof b, "B line %04d", i);
    EXPECT_EQ(seen.count(a), 1u) << a;
    EXPECT_EQ(seen.count(b), 1u) << b;
  }
}

// ---------------------------------------------------------------------------
class StatusMailslot : public ::testing::Test {
 protected:
  // The test plays the receiving side by owning the mailslot that status messages go to. Both
  // zeros matter: no limit on the message size, and reads that do not wait.
  void SetUp() override {
    slot_ = CreateMailslotA("\\\\.\\mailslot\\status", 0, 0, NULL);
    ASSERT_NE(slot_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override { CloseHandle(slot_); }
  std::string Next() {
    DWORD next = 0, count = 0;
    if (!GetMailslotInfo(slot_, NULL, &next, &count, NULL) || count == 0 || next == MAILSLOT_NO_MESSAGE)
      return "<none>";
    std::string text(next, '\0');
    DWORD got = 0;
    if (!ReadFile(slot_, &text[0], next, &got, NULL)) return "<read failed>";
    // The text keeps exactly the bytes received, so a terminating NUL sent along would show up as
    // a difference.
    text.resize(got);
    return text;
  }
  HANDLE slot_ = INVALID_HANDLE_VALUE;
};

TEST_F(StatusMailslot, ThisComputerGetsTheReportInItsLocalMailslot) {
  std::string self = ComputerName();
  // The name in lower case and with leading backslashes must still be recognised as this computer.
  // The message carries the name as the system spells it, not as the caller gave it.
  std::string lower = self;
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  ASSERT_TRUE(CRemoteMailslot::SendStatus(self.c_str(), 3, 2));
  EXPECT_EQ(Next(), self + "\\3\\2");  // no terminating NUL
  ASSERT_TRUE(CRemoteMailslot::SendStatus(("\\\\" + lower).c_str(), 7, 0));
  EXPECT_EQ(Next(), self + "\\7\\0");
  CRemoteMailslot wizard(self.c_str());
  CRemoteMailslot copy = wizard;
  ASSERT_TRUE(copy.SendStatus(0xFFFFFFFFu, 12));
  EXPECT_EQ(Next(), self + "\\-1\\12");  // written as signed numbers
  // An empty slot after three sends and three reads shows that each send delivered a single
  // message.
  EXPECT_EQ(Next(), "<none>");
}

TEST_F(StatusMailslot, OtherComputersAreAddressedByTheirUncName) {
  char name[MAX_PATH];
  ASSERT_TRUE(CRemoteMailslot::MailslotName("PUSHER", name, sizeof name));
  EXPECT_STREQ(name, "\\\\PUSHER\\mailslot\\status");
  // This computer's own name turns into the local form with a dot, which is the slot the fixture
  // opened.
  ASSERT_TRUE(CRemoteMailslot::MailslotName(ComputerName().c_str(), name, sizeof name));
  EXPECT_STREQ(name, "\\\\.\\mailslot\\status");
  // Refused are an empty name, backslashes with nothing after them, a name with a further path in
  // it, and 300 characters, which do not fit the 260 of the buffer.
  EXPECT_FALSE(CRemoteMailslot::MailslotName("", name, sizeof name));
  EXPECT_FALSE(CRemoteMailslot::MailslotName("\\\\", name, sizeof name));
  EXPECT_FALSE(CRemoteMailslot::MailslotName("HOST\\pipe\\x", name, sizeof name));
  EXPECT_FALSE(CRemoteMailslot::MailslotName(std::string(300, 'N').c_str(), name, sizeof name));
  EXPECT_FALSE(CRemoteMailslot::SendStatus("", 1, 1));
  EXPECT_FALSE(CRemoteMailslot::SendStatus("NOSUCHPUSHER", 1, 1));
  EXPECT_EQ(Next(), "<none>");
}

// ---------------------------------------------------------------------------
std::string ComponentAttribute(const char* name, int id, const char* type, const std::string& value) {
  // The expected bytes of one attribute in the component form: upper-case keywords, no
  // indentation, and ACCESS and STORAGE lines that the status form below does not have.
  return std::string("START ATTRIBUTE\r\nNAME = \"") + name + "\"\r\nID = " + std::to_string(id) +
         "\r\nACCESS = READ-ONLY\r\nSTORAGE = SPECIFIC\r\nTYPE = " + type + "\r\nVALUE = \"" + value +
         "\"\r\nEND ATTRIBUTE\r\n";
}

std::string StatusAttribute(const char* name, int id, const char* type, const std::string& value) {
  return std::string("\t\tStart Attribute\r\n\t\t\tName = \"") + name + "\"\r\n\t\t\tID = " + std::to_string(id) +
         "\r\n\t\t\tType = " + type + "\r\n\t\t\tValue = \"" + value + "\"\r\n\t\tEnd Attribute\r\n";
}

TEST(MifFiles, ComponentMifBytes) {
  TempFolder dir("mif-component");
  std::string path = dir / "setup.mif";
  CMIF mif(path.c_str(), "SN-0042");
  ASSERT_TRUE(mif.Create());
  // What Create alone writes. The group is still open at this point; WriteStatus adds the last two
  // attributes and closes it.
  std::string header =
      "START COMPONENT\r\nNAME = \"WORKSTATION\"\r\nSTART GROUP\r\nNAME = \"ComponentID\"\r\nID = 1\r\n"
      "CLASS = \"DMTF|ComponentID|1.0\"\r\n" +
      ComponentAttribute("Manufacturer", 1, "STRING(100)", "Morrowin Software Inc.") +
      ComponentAttribute("Product", 2, "STRING(100)", "TidewellXT for Windows NT") +
      ComponentAttribute("Version", 3, "STRING(15)", "6.6");
  EXPECT_EQ(ReadAll(path), header);

  ASSERT_TRUE(mif.WriteStatus(1, "Copy failed"));
  std::string text = ReadAll(path);
  // The installation time is the only variable part; take it from the file.
  size_t at = text.find("NAME = \"Installation\"");
  ASSERT_NE(at, std::string::npos);
  // 9 is the length of VALUE = " with its quote, so the position is that of the first character of
  // the time.
  size_t value = text.find("VALUE = \"", at) + 9;
  std::string stamp = text.substr(value, text.find('"', value) - value);
  EXPECT_TRUE(std::regex_match(stamp, std::regex("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"))) << stamp;
  // With the time taken from the file itself, everything else can be compared byte for byte.
  // Status 1 reads "Failed" in this form.
  std::string expected = header + ComponentAttribute("Serial Number", 4, "STRING(100)", "SN-0042") +
                         ComponentAttribute("Installation", 5, "STRING(100)", stamp) +
                         "END GROUP\r\nSTART GROUP\r\nNAME = \"InstallStatus\"\r\nID = 2\r\n"
                         "CLASS = \"MICROSOFT|JOBSTATUS|1.0\"\r\n" +
                         ComponentAttribute("Status", 1, "STRING(100)", "Failed") +
                         ComponentAttribute("Description", 2, "STRING(255)", "Copy failed") +
                         "END GROUP\r\nEND COMPONENT\r\n";
  EXPECT_EQ(text, expected);

  ASSERT_TRUE(CMIF::Create(path.c_str()));
  // The static form takes the serial number as an argument. An empty one still gets its attribute,
  // with an empty value, and status 0 reads "Success".
  ASSERT_TRUE(CMIF::WriteStatus(path.c_str(), "", 0, "Done"));
  EXPECT_NE(ReadAll(path).find(ComponentAttribute("Status", 1, "STRING(100)", "Success")), std::string::npos);
  EXPECT_NE(ReadAll(path).find(ComponentAttribute("Serial Number", 4, "STRING(100)", "")), std::string::npos);
}

TEST(MifFiles, StatusMifBytes) {
  TempFolder dir("mif-status");
  std::string path = dir / "status.mif";
  CMIF mif(path.c_str());
  ASSERT_TRUE(mif.Create(1));
  // The result codes run the other way round from the component form: here 1 is SUCCESS, and both
  // 0 and 2 come out as FAILED. The order of the arguments, text before number, is what selects
  // this form.
  ASSERT_TRUE(mif.WriteStatus("Files copied", 1));
  ASSERT_TRUE(CMIF::WriteStatus(path.c_str(), "Service not started", 0));
  ASSERT_TRUE(CMIF::WriteStatus(path.c_str(), "Odd result", 2));
  ASSERT_TRUE(mif.WriteEndOfMIF());
  // The group names are compared as they are written, spelling included, so a change on one side
  // alone fails here. The last line has no line end.
  std::string expected =
      "Start Component\r\n\tName = \"WorkStation\"\r\n\tStart Group Name = \"INSTALLSTAUTS\"\r\n\tID = 1\r\n"
      "\tClass = \"QUILLMARCH SYSTEMS|INSTALLSTAUTS|1.0\"\r\n" +
      StatusAttribute("Status", 1, "String(16)", "SUCCESS") +
      StatusAttribute("Description", 2, "String(128)", "Files copied") +
      StatusAttribute("Status", 1, "String(16)", "FAILED") +
      StatusAttribute("Description", 2, "String(128)", "Service not started") +
      StatusAttribute("Status", 1, "String(16)", "FAILED") +
      StatusAttribute("Description", 2, "String(128)", "Odd result") + "\tEnd Group\r\nEnd Component";
  EXPECT_EQ(ReadAll(path), expected);

  // Kind 2 starts an uninstall file, and the exact comparison shows that the earlier contents are
  // gone. Kind 3 also succeeds but leaves the file empty.
  ASSERT_TRUE(CMIF::Create(path.c_str(), 2));
  EXPECT_EQ(ReadAll(path),
            "Start Component\r\n\tName = \"WorkStation\"\r\n\tStart Group Name = \"UNINSTALLSTATUS\"\r\n\tID = 1\r\n"
            "\tClass = \"QUILLMARCH SYSTEMS|UNINSTALLSTATUS|1.0\"\r\n");
  ASSERT_TRUE(CMIF::Create(path.c_str(), 3));
  EXPECT_EQ(ReadAll(path), "");
}

TEST(MifFiles, WritersNeedAnExistingFileAndKeepTheirBlockWhole) {
  TempFolder dir("mif-edges");
  std::string never = dir / "never.mif";
  // Only Create may make the file. The writers add to an existing one, so they fail here and leave
  // nothing behind.
  EXPECT_FALSE(CMIF::WriteStatus(never.c_str(), "x", 1));
  EXPECT_FALSE(CMIF::WriteStatus(never.c_str(), "SN", 0, "x"));
  EXPECT_FALSE(CMIF::WriteEndOfMIF(never.c_str()));
  EXPECT_FALSE(instkit_test::Exists(never));
  EXPECT_FALSE(CMIF::Create((dir / "missing\\x.mif").c_str()));

  // A description longer than a block is cut so that the block still closes.
  std::string path = dir / "long.mif";
  ASSERT_TRUE(CMIF::Create(path.c_str(), 1));
  // The header's size marks where the block starts, so the limit below is measured on what
  // WriteStatus added.
  size_t header = ReadAll(path).size();
  ASSERT_TRUE(CMIF::WriteStatus(path.c_str(), std::string(3000, 'd').c_str(), 1));
  std::string block = ReadAll(path).substr(header);
  EXPECT_LE(block.size(), 1024u);
  // The leading d shows that the text was cut in the middle of the description and that the
  // closing quote and end line still follow it.
  const std::string close = "d\"\r\n\t\tEnd Attribute\r\n";
  EXPECT_EQ(block.substr(block.size() - close.size()), close);

  std::string component = dir / "component.mif";
  ASSERT_TRUE(CMIF::Create(component.c_str()));
  header = ReadAll(component).size();
  // Either text of 900 characters would fit into 1024 alone, but not the two together. Both have
  // to be held back enough for the group and component ends to be written.
  ASSERT_TRUE(CMIF::WriteStatus(component.c_str(), std::string(900, 's').c_str(), 1, std::string(900, 'd').c_str()));
  block = ReadAll(component).substr(header);
  EXPECT_LE(block.size(), 1024u);
  const std::string end = "END GROUP\r\nEND COMPONENT\r\n";
  EXPECT_EQ(block.substr(block.size() - end.size()), end);
}

}  // namespace
