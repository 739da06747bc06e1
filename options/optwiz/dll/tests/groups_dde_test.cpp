// Program Manager groups on the shells before NT 4: the library's DDE
// commands, received by a Program Manager of the test's own. Wine reports
// NT 6.1, so the test reports NT 3.51 to the library's objects.
#include <windows.h>
#include <ddeml.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "groups.h"
#include "rig/imports.h"

namespace {

// --- a Program Manager that records what it is told ---------------------------
class RecordingProgman {
 public:
  // Returns once the new thread has signalled that it has tried to register, or after ten seconds,
  // so a test can send commands straight after construction. registered() tells whether the
  // registration worked.
  explicit RecordingProgman(bool acknowledge = true) : acknowledge_(acknowledge) {
    InitializeCriticalSection(&lock_);
    ready_ = CreateEventA(NULL, TRUE, FALSE, NULL);
    thread_ = CreateThread(NULL, 0, Run, this, 0, &threadId_);
    WaitForSingleObject(ready_, 10000);
  }
  // WM_QUIT ends the message loop, and the thread then undoes its own DDE registration. The wait
  // comes before the lock is deleted because the callback on that thread uses it.
  ~RecordingProgman() {
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(ready_);
    DeleteCriticalSection(&lock_);
  }
  // Returns a copy made under the lock, since the callback appends on the other thread.
  std::vector<std::string> Commands() {
    EnterCriticalSection(&lock_);
    std::vector<std::string> copy = commands_;
    LeaveCriticalSection(&lock_);
    return copy;
  }
  bool registered() const { return registered_; }

 private:
  // A DDEML callback gets no pointer of the caller's, so it finds its object here. Only one
  // RecordingProgman may therefore exist at a time.
  static RecordingProgman* self_;

  static HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    RecordingProgman* me = self_;
    switch (type) {
      case XTYP_CONNECT:
        // DdeCmpStringHandles gives 0 for equal names, so a nonzero result accepts conversations
        // on the PROGMAN topic and zero refuses others.
        return (HDDEDATA)(ULONG_PTR)(DdeCmpStringHandles(topic, me->progman_) == 0);
      case XTYP_EXECUTE: {
        // With no buffer, DdeGetData only reports the size, which sizes the string for the second
        // call.
        DWORD size = DdeGetData(data, NULL, 0, 0);
        std::string text(size, '\0');
        if (size) DdeGetData(data, (LPBYTE)&text[0], size, 0);
        // Cuts at the first null: the data may carry its terminator, and a std::string keeping it
        // would not equal the expected literals.
        text.resize(strlen(text.c_str()));
        EnterCriticalSection(&me->lock_);
        me->commands_.push_back(text);
        LeaveCriticalSection(&me->lock_);
        // The command is recorded before this answer, so refused commands show up in Commands()
        // too.
        return (HDDEDATA)(ULONG_PTR)(me->acknowledge_ ? DDE_FACK : DDE_FNOTPROCESSED);
      }
      default:
        return NULL;
    }
  }

  static DWORD WINAPI Run(void* p) {
    RecordingProgman* me = static_cast<RecordingProgman*>(p);
    self_ = me;
    // DDEML calls back on the thread that initialized it while that thread handles messages, so
    // setup, message loop and cleanup all stay in Run.
    if (DdeInitializeA(&me->instance_, Callback, APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_REQUESTS | CBF_SKIP_ALLNOTIFICATIONS, 0) ==
        DMLERR_NO_ERROR) {
      me->progman_ = DdeCreateStringHandleA(me->instance_, "PROGMAN", CP_WINANSI);
      me->registered_ = DdeNameService(me->instance_, me->progman_, 0, DNS_REGISTER) != 0;
    }
    MSG msg;
    // Makes sure the thread has a message queue before ready_ is set; without one the destructor's
    // PostThreadMessageA would fail.
    PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);
    SetEvent(me->ready_);
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (me->instance_) {
      DdeNameService(me->instance_, me->progman_, 0, DNS_UNREGISTER);
      DdeFreeStringHandle(me->instance_, me->progman_);
      DdeUninitialize(me->instance_);
    }
    return 0;
  }

  bool acknowledge_;
  bool registered_ = false;
  HANDLE ready_ = NULL, thread_ = NULL;
  DWORD threadId_ = 0;
  DWORD instance_ = 0;
  HSZ progman_ = NULL;
  CRITICAL_SECTION lock_;
  std::vector<std::string> commands_;
};
RecordingProgman* RecordingProgman::self_ = NULL;

// Replaces GetVersionExA and fills in 3.51. A larger structure is accepted too, but only the
// OSVERSIONINFOA fields are written.
BOOL WINAPI Nt351(OSVERSIONINFOA* info) {
  if (info == NULL || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
  info->dwMajorVersion = 3;
  info->dwMinorVersion = 51;
  info->dwBuildNumber = 1057;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = 0;
  return TRUE;
}

// Nobody else may answer: the recording one is then the only Program Manager.
HDDEDATA CALLBACK Ignore(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return NULL; }

// A failed DDEML start counts as an answer, so the caller's ASSERT_FALSE cannot pass without a
// real connection attempt.
bool SomeoneAnswersProgman() {
  DWORD instance = 0;
  if (DdeInitializeA(&instance, Ignore, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return true;
  HSZ name = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
  HCONV conversation = DdeConnect(instance, name, name, NULL);
  if (conversation) DdeDisconnect(conversation);
  DdeFreeStringHandle(instance, name);
  DdeUninitialize(instance);
  return conversation != NULL;
}

const char kGroup[] = "TidewellXT for Windows NT";

class Progman : public ::testing::Test {
 protected:
  void SetUp() override {
    // The import must be replaced before IsNewShell() is asked; the next assertion checks that the
    // library now takes the path for the old shell.
    ASSERT_NE(rig::ReplaceImport(GetModuleHandleA(NULL), "kernel32.dll", "GetVersionExA", (void*)Nt351), nullptr);
    ASSERT_FALSE(IsNewShell());
    // The items differ on purpose: a path with spaces and no icon, a path without spaces but with
    // arguments, an icon and hot key -1, and an item with no path.
    Add("tierdesk.exe", "Tier Desk", "C:\\Program Files\\TW\\tierdesk.exe", "", "", 0, 0, 0);
    Add("sirenpanel.exe", "Siren Panel", "C:\\TW\\sirenpanel.exe", "/admin", "siren.ico", 2, -1, 1);
    Add("never.exe", "Never Copied", "", "", "", 0, 0, 0);
  }
  void TearDown() override {
    for (POSITION p = items_.GetStartPosition(); p != NULL;) {
      CString key;
      CProgramItem* item = NULL;
      // GetNextAssoc moves p on before the item is deleted. The map holds plain pointers, so the
      // test frees them.
      items_.GetNextAssoc(p, key, item);
      delete item;
    }
  }
  void Add(const char* key, const char* name, const char* path, const char* arguments, const char* icon, int index,
           int hotKey, int minimized) {
    CProgramItem* p = new CProgramItem;
    p->m_key = key;
    p->m_itemName = name;
    p->m_path = path;
    p->m_arguments = arguments;
    p->m_iconFile = icon;
    p->m_iconIndex = index;
    p->m_hotKey = hotKey;
    p->m_minimized = minimized;
    items_.SetAt(key, p);
  }
  CProgramItemMap items_;
};

typedef std::vector<std::string> Commands;

// `all` is `head`, then each block once in either order.
bool IsHeadThenBlocks(const Commands& all, const Commands& head, const Commands& a, const Commands& b) {
  // The order in which the map yields its items is not relied on, but the commands of one item
  // must stay together.
  Commands ab = head, ba = head;
  ab.insert(ab.end(), a.begin(), a.end());
  ab.insert(ab.end(), b.begin(), b.end());
  ba.insert(ba.end(), b.begin(), b.end());
  ba.insert(ba.end(), a.begin(), a.end());
  return all == ab || all == ba;
}

TEST_F(Progman, InstallSendsTheGroupAndEachHandledItem) {
  RecordingProgman progman;
  ASSERT_TRUE(progman.registered());
  CreateProgramItems(items_, kGroup, TRUE, "C:\\TW");
  const std::string show = "[ShowGroup (\"TidewellXT for Windows NT\",3,1)]";
  // The spaces put the path in quotes, and with no icon file the program itself supplies the icon.
  Commands desk = {show, "[ReplaceItem (Tier Desk)]",
                   "[AddItem (\"C:\\Program Files\\TW\\tierdesk.exe\" ,\"Tier Desk\","
                   "\"C:\\Program Files\\TW\\tierdesk.exe\" ,0,-1,-1,,0,0)]"};
  // No spaces, so no quotes. The icon name gets the C:\TW folder, and hot key -1 becomes an empty
  // field where Tier Desk's 0 is sent as 0.
  Commands siren = {show, "[ReplaceItem (Siren Panel)]",
                    "[AddItem (C:\\TW\\sirenpanel.exe /admin,\"Siren Panel\",C:\\TW\\siren.ico,2,-1,-1,,,1)]"};
  Commands all = progman.Commands();
  EXPECT_TRUE(IsHeadThenBlocks(all, {"[CreateGroup (\"TidewellXT for Windows NT\",1)]"}, desk, siren))
      << ::testing::PrintToString(all);
}

TEST_F(Progman, UnattendedInstallDoesNotShowTheGroup) {
  RecordingProgman progman;
  CreateProgramItems(items_, kGroup, FALSE, "C:\\TW");
  for (const std::string& c : progman.Commands()) EXPECT_EQ(c.find("[ShowGroup"), std::string::npos) << c;
  // One CreateGroup plus ReplaceItem and AddItem for two items makes 1 + 2 * 2 = 5; the item
  // without a path adds nothing.
  EXPECT_EQ(progman.Commands().size(), 5u);
}

TEST_F(Progman, RemovalDeletesTheSelectedItemsAndTheGroup) {
  RecordingProgman progman;
  RemoveProgramItems(items_, kGroup, TRUE, FALSE, TRUE);
  // With these flags Siren Panel stays out of the deletions. CreateGroup comes first because it
  // makes an existing group the active one, which DeleteItem works on.
  EXPECT_EQ(progman.Commands(), Commands({"[CreateGroup (\"TidewellXT for Windows NT\",1)]", "[DeleteItem (Tier Desk)]",
                                          "[DeleteGroup(\"TidewellXT for Windows NT\",1)]"}));
}

TEST_F(Progman, AGroupProgramManagerRefusesGetsNoItems) {
  RecordingProgman progman(/*acknowledge=*/false);
  CreateProgramItems(items_, kGroup, TRUE, "C:\\TW");
  EXPECT_EQ(progman.Commands(), Commands({"[CreateGroup (\"TidewellXT for Windows NT\",1)]"}));
  RemoveProgramItems(items_, kGroup, TRUE, TRUE, FALSE);
  // The record is cumulative: one refused CreateGroup from the install and one from the removal.
  EXPECT_EQ(progman.Commands().size(), 2u) << "only the selecting CreateGroup";
}

// Wine's desktop answers PROGMAN itself; a computer where nobody does is
// given to the library through its DdeConnect.
HCONV WINAPI NoConversation(DWORD, HSZ, HSZ, PCONVCONTEXT) { return NULL; }

TEST_F(Progman, WithoutAProgramManagerNothingIsSentAndTheSetupGoesOn) {
  // The progman.exe beside this program marks its start and ends without
  // answering.
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, MAX_PATH);
  std::string marker = std::string(self).substr(0, std::string(self).rfind('\\')) + "\\progman.started";
  // Removes a marker left by an earlier run, so finding one at the end proves a start during this
  // test.
  DeleteFileA(marker.c_str());
  // ReplaceImport hands back the previous function, kept to restore DdeConnect for later tests.
  void* connect = rig::ReplaceImport(GetModuleHandleA(NULL), "user32.dll", "DdeConnect", (void*)NoConversation);
  ASSERT_NE(connect, nullptr);
  // The probe calls DdeConnect through the same replaced import, so this confirms that the
  // replacement is in effect.
  ASSERT_FALSE(SomeoneAnswersProgman());
  RecordingProgman progman;  // never reached
  CreateProgramItems(items_, kGroup, TRUE, "C:\\TW");
  RemoveProgramItems(items_, kGroup, TRUE, TRUE, TRUE);
  rig::ReplaceImport(GetModuleHandleA(NULL), "user32.dll", "DdeConnect", connect);
  EXPECT_TRUE(progman.Commands().empty());
  EXPECT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "Program Manager was started";
  DeleteFileA(marker.c_str());
}

}  // namespace
