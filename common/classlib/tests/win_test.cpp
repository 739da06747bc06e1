// Windows, message maps, dialogs, data exchange, wizard sheets and an
// extension library, driven from inside the test (timers, posted messages).
#include "afxwin.h"
#include "afxdlgs.h"
#include "afxcmn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rig/paths.h"
#include "win_test_res.h"

namespace {

// Runs the thread's messages (through the layer's pre-translation) until
// done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10000) {
  DWORD start = GetTickCount();
  while (!done()) {
    // The unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
    // reading of 0x10 give 32 ms.
    if (GetTickCount() - start > ms) return false;
    MSG msg;
    if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      // A message that pre-translation has used up, such as a dialog key, must not be dispatched a
      // second time.
      if (!AfxPreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else {
      // Waits at most 20 ms for new input, so done() and the time limit are still checked on an
      // idle queue without spinning.
      MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    }
  }
  return true;
}

// Answers every message box of this thread with OK and keeps its text.
std::vector<std::string> g_boxTexts;
// Called for each top-level window of the thread. Only a visible window of the dialog class
// "#32770" that has a child with the text id is taken for a message box. Returning TRUE keeps the
// enumeration going.
BOOL CALLBACK DismissBox(HWND hWnd, LPARAM) {
  char cls[32];
  GetClassNameA(hWnd, cls, sizeof cls);
  HWND hText = GetDlgItem(hWnd, 0xFFFF);
  if (strcmp(cls, "#32770") == 0 && hText != NULL && IsWindowVisible(hWnd)) {
    char text[256];
    GetWindowTextA(hText, text, sizeof text);
    g_boxTexts.push_back(text);
    // Posted rather than sent, so the box closes from its own message loop and not in the middle
    // of the enumeration.
    PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
  }
  return TRUE;
}
// A message box runs its own loop, which also dispatches this thread's timers. That is how a box
// gets answered while the code that opened it is still blocked.
void CALLBACK DismissTimer(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), DismissBox, 0); }

// ----- creation, message maps, commands and timers

struct Log {
  // Kept in order of arrival. The tests compare the joined text, so a missing, extra or misplaced
  // event all show up.
  std::vector<std::string> events;
  void Add(const std::string& e) { events.push_back(e); }
  std::string Join() const {
    std::string s;
    for (const std::string& e : events) s += (s.empty() ? "" : " ") + e;
    return s;
  }
};

// Logs its life from WM_NCCREATE to PostNcDestroy. It never deletes itself, so it can live on the
// stack and its counters can be read after the window is gone.
class CMapWnd : public CWnd {
 public:
  Log* m_log;
  explicit CMapWnd(Log* log) : m_log(log) {}
  int m_nTimers = 0;

 protected:
  afx_msg BOOL OnNcCreate(LPCREATESTRUCT cs) {
    // Tells whether the object was already tied to its handle while CreateWindowEx was still
    // running. If it were attached only after creation, this message could not find m_hWnd set.
    m_log->Add(m_hWnd != NULL ? "nccreate-attached" : "nccreate-unattached");
    return CWnd::OnNcCreate(cs);
  }
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    m_log->Add("create");
    return CWnd::OnCreate(cs);
  }
  afx_msg void OnTimer(UINT nIDEvent) {
    // Ticks of other timers are not counted, because the id is tested before the increment. The
    // second tick kills the timer, so "timer" is logged once.
    if (nIDEvent == 7 && ++m_nTimers == 2) {
      KillTimer(7);
      m_log->Add("timer");
    }
  }
  afx_msg LRESULT OnApp(WPARAM w, LPARAM l) { return (LRESULT)(w + l); }
  afx_msg void OnCommand42() { m_log->Add("command42"); }
  // One handler serves the ids 50 to 59 and receives the id itself, so command 55 is logged as
  // "range55".
  afx_msg void OnRange(UINT nID) { m_log->Add("range" + std::to_string(nID)); }
  afx_msg void OnDestroy() {
    m_log->Add("destroy");
    CWnd::OnDestroy();
  }
  // Comes after the handle has been detached, which makes it the last event in the log.
  void PostNcDestroy() override { m_log->Add("postncdestroy"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMapWnd, CWnd)
  ON_WM_NCCREATE()
  ON_WM_CREATE()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_APP + 1, OnApp)
  ON_COMMAND(42, OnCommand42)
  ON_COMMAND_RANGE(50, 59, OnRange)
END_MESSAGE_MAP()

TEST(WindowTest, AttachedDuringCreationAndMapped) {
  Log log;
  CMapWnd wnd(&log);
  ASSERT_TRUE(wnd.CreateEx(0, NULL, "map", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL));
  EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(wnd.m_hWnd));
  EXPECT_EQ(&wnd, CWnd::FromHandle(wnd.m_hWnd));
  // OnApp adds its two parameters, so 10 and 20 must come back as 30. This shows that both
  // parameters and the result pass through the map.
  EXPECT_EQ(30, wnd.SendMessage(WM_APP + 1, 10, 20));
  // A command with zero in the high word and no control handle looks like a menu choice; the low
  // word is the id that the map searches for.
  wnd.SendMessage(WM_COMMAND, 42);
  wnd.SendMessage(WM_COMMAND, 55);
  wnd.SendMessage(WM_COMMAND, 60);  // nobody's
  wnd.SetTimer(7, 10);
  ASSERT_TRUE(PumpUntil([&] { return wnd.m_nTimers >= 2; }));
  // DestroyWindow clears m_hWnd, so the handle is copied first for the lookup that follows.
  HWND hWnd = wnd.m_hWnd;
  wnd.DestroyWindow();
  EXPECT_EQ(nullptr, wnd.m_hWnd);
  EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
  // Command 60 lies outside 50 to 59 and leaves no trace here.
  EXPECT_EQ("nccreate-attached create command42 range55 timer destroy postncdestroy", log.Join());

  // A temporary wrapper for a foreign window lives until the idle time.
  CWnd* pDesktop = CWnd::FromHandle(GetDesktopWindow());
  EXPECT_EQ(pDesktop, CWnd::GetDesktopWindow());
  // FromHandle made a wrapper for the desktop, yet the permanent map must not know it: only
  // objects that own their window belong there.
  EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(GetDesktopWindow()));
  // Frees the temporary wrappers at once; pDesktop must not be used after this.
  AfxDeleteTempMaps();
}

// A window that deletes itself in its own message, two ways.
int g_selfDeleted = 0;
// Ends its own life in three ways: deleted directly in a message handler, deleted in a mouse
// handler, or through DestroyWindow and PostNcDestroy. It must be created with new, and no handler
// may touch a member once the object is gone.
class CSelfDeleting : public CWnd {
 public:
  ~CSelfDeleting() override { g_selfDeleted++; }

 protected:
  afx_msg LRESULT OnDeleteNow(WPARAM, LPARAM) {
    // The window still exists at this point. While the base destructor runs, virtual calls no
    // longer reach this class, so the delete in PostNcDestroy cannot happen a second time.
    delete this;
    return 42;
  }
  afx_msg LRESULT OnDestroyNow(WPARAM, LPARAM) {
    // The object is deleted inside this call by way of PostNcDestroy, so the return below uses a
    // constant and no member.
    DestroyWindow();
    return 43;
  }
  afx_msg void OnLButtonDown(UINT, CPoint) { delete this; }
  void PostNcDestroy() override { delete this; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSelfDeleting, CWnd)
  ON_MESSAGE(WM_APP + 2, OnDeleteNow)
  ON_MESSAGE(WM_APP + 3, OnDestroyNow)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TEST(WindowTest, DeletedDuringItsOwnMessage) {
  g_selfDeleted = 0;
  for (UINT msg : {(UINT)(WM_APP + 2), (UINT)(WM_APP + 3), (UINT)WM_LBUTTONDOWN}) {
    CSelfDeleting* p = new CSelfDeleting;
    ASSERT_TRUE(p->CreateEx(0, NULL, "self", WS_POPUP, 0, 0, 50, 50, NULL, NULL));
    // After the message p points to freed memory; everything below works with this copy of the
    // handle.
    HWND hWnd = p->m_hWnd;
    // Sent to the raw handle, because a member call through p would still be running on an object
    // that deletes itself. The window procedure must carry the handler's result out without
    // touching the object.
    LRESULT r = SendMessageA(hWnd, msg, 0, 0);
    if (msg == WM_APP + 2) {
      EXPECT_EQ(42, r);
    }
    if (msg == WM_APP + 3) {
      EXPECT_EQ(43, r);
    }
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
  }
  // One destructor run for each of the three rounds; a higher count would mean a double delete.
  EXPECT_EQ(3, g_selfDeleted);
}

// ----- reflection and owner-drawn list boxes

class CReflectButton : public CButton {
 public:
  int m_clicks = 0;
  // Chooses the result of OnClicked: while FALSE the click ends at the button, when TRUE it goes
  // on to the parent's map as well.
  BOOL m_bPassOn = FALSE;

 protected:
  afx_msg BOOL OnClicked() {
    m_clicks++;
    return !m_bPassOn;  // FALSE lets the parent see it too
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CReflectButton, CButton)
  ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

struct ItemRecord {
  // The records are made with new and handed to the list box, which gives them back through
  // DeleteItem to be freed. The counter that deleted points to belongs to the test and must
  // outlive the list's window.
  int id;
  int* deleted;
};

// Counts the owner-draw requests that reach it. The messages go to the parent window, which has to
// pass them on to this object.
class CCountingList : public CListBox {
 public:
  int m_measured = 0;
  int m_drawn = 0;
  int m_compared = 0;
  std::vector<int> m_deletedIds;

  void MeasureItem(LPMEASUREITEMSTRUCT lpMIS) override {
    m_measured++;
    lpMIS->itemHeight = 18;
  }
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override {
    // An empty list box asks for its focus to be drawn with item id -1. The cast makes that
    // negative, so only real items are counted.
    if ((int)lpDIS->itemID >= 0) m_drawn++;
  }
  int CompareItem(LPCOMPAREITEMSTRUCT lpCIS) override {
    m_compared++;
    // The list has no LBS_HASSTRINGS, so the item data are the very pointers that were given to
    // AddString.
    int a = ((ItemRecord*)lpCIS->itemData1)->id, b = ((ItemRecord*)lpCIS->itemData2)->id;
    // The sign gives the sort order: -1 puts the first item ahead, 1 puts it behind, 0 means equal
    // ids.
    return a < b ? -1 : a > b ? 1 : 0;
  }
  void DeleteItem(LPDELETEITEMSTRUCT lpDIS) override {
    ItemRecord* rec = (ItemRecord*)lpDIS->itemData;
    // The id and the counter are read through rec, so both steps have to come before the delete.
    m_deletedIds.push_back(rec->id);
    (*rec->deleted)++;
    delete rec;
  }
};

class CHostWnd : public CWnd {
 public:
  int m_parentClicks = 0;
  // The controls are members, so their counters and lists stay readable after the windows have
  // been destroyed.
  CReflectButton m_button;
  CCountingList m_list;

 protected:
  afx_msg void OnButton() { m_parentClicks++; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHostWnd, CWnd)
  ON_BN_CLICKED(100, OnButton)
END_MESSAGE_MAP()

TEST(ControlsTest, ReflectedNotificationsAndOwnerDrawItems) {
  CHostWnd host;
  ASSERT_TRUE(host.CreateEx(0, NULL, "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, NULL, NULL));
  ASSERT_TRUE(host.m_button.Create("Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(5, 5, 80, 30), &host, 100));
  // BM_CLICK makes the button notify its parent with BN_CLICKED. The parent sends that back to the
  // button first, and OnClicked returns TRUE here, so OnButton does not run.
  host.m_button.SendMessage(BM_CLICK);
  EXPECT_EQ(1, host.m_button.m_clicks);
  EXPECT_EQ(0, host.m_parentClicks);
  host.m_button.m_bPassOn = TRUE;
  // Now OnClicked returns FALSE, and the same click is counted on both sides: 2 for the button, 1
  // for the parent.
  host.m_button.SendMessage(BM_CLICK);
  EXPECT_EQ(2, host.m_button.m_clicks);
  EXPECT_EQ(1, host.m_parentClicks);

  // The list box asks for its item height while CreateWindowEx runs.
  ASSERT_TRUE(host.m_list.Create(WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_SORT | WS_VSCROLL,
                                 CRect(5, 40, 200, 250), &host, 101));
  // This can only hold if the list object was already attached when WM_MEASUREITEM arrived during
  // Create.
  EXPECT_GE(host.m_list.m_measured, 1);
  int deleted = 0;
  // The list box stores the pointer itself in place of a string. LBS_SORT then asks CompareItem
  // where to put each new record.
  for (int id : {3, 1, 2, 5, 4}) host.m_list.AddString((LPCTSTR) new ItemRecord{id, &deleted});
  EXPECT_EQ(5, host.m_list.GetCount());
  EXPECT_GT(host.m_list.m_compared, 0);
  EXPECT_EQ(1, ((ItemRecord*)host.m_list.GetItemData(0))->id);  // sorted by the compare
  host.m_list.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
  // The result is not checked here, since the count expected below fails by itself if the five
  // items were not drawn within 3 seconds.
  PumpUntil([&] { return host.m_list.m_drawn >= 5; }, 3000);
  EXPECT_GE(host.m_list.m_drawn, 5);
  host.m_list.DeleteString(1);  // the item with id 2
  ASSERT_EQ(1u, host.m_list.m_deletedIds.size());
  EXPECT_EQ(2, host.m_list.m_deletedIds[0]);
  // Destroying the parent deletes the rest, each exactly once.
  host.DestroyWindow();
  // One record went with DeleteString and four go with the window, which makes 5.
  EXPECT_EQ(5, deleted);
  std::vector<int> ids = host.m_list.m_deletedIds;
  // The order in which the remaining items are deleted does not matter, so the ids are sorted in a
  // copy before comparing.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), ids);
}

TEST(ControlsTest, CommonControlsWrapTheirMessages) {
  // Registers the control classes; the Create calls below need them.
  AfxInitCommonControls();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, NULL, "cc", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, NULL, NULL));
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &host, 10));
  EXPECT_EQ(0, list.InsertColumn(0, "Name", LVCFMT_LEFT, 100));
  EXPECT_EQ(0, list.InsertItem(0, "first"));
  // The insert calls return the index of the new row, so the second row must report 1.
  EXPECT_EQ(1, list.InsertItem(1, "second"));
  // The data goes to row 1 only and is read back from the same row, which shows that the index is
  // passed on.
  list.SetItemData(1, 77);
  EXPECT_EQ(77u, list.GetItemData(1));
  EXPECT_STREQ("second", list.GetItemText(1, 0));
  CProgressCtrl progress;
  ASSERT_TRUE(progress.Create(WS_CHILD, CRect(0, 210, 300, 230), &host, 11));
  progress.SetRange(0, 99);
  progress.SetPos(40);
  EXPECT_EQ(40, progress.GetPos());
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | TVS_HASLINES, CRect(0, 0, 100, 100), &host, 12));
  HTREEITEM root = tree.InsertItem("root");
  HTREEITEM child = tree.InsertItem("child", root);
  // The tree is asked for the first child of root, which proves that the parent given to
  // InsertItem was used.
  EXPECT_EQ(child, tree.GetChildItem(root));
  EXPECT_STREQ("child", tree.GetItemText(child));
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 2));
  // Add returns the index of the new image; room was reserved for two, but only the added one
  // counts below.
  EXPECT_EQ(0, images.Add(LoadIconA(NULL, IDI_APPLICATION)));
  EXPECT_EQ(1, images.GetImageCount());
  host.DestroyWindow();
}

// ----- dialogs and data exchange

class CDataDialog : public CDialog {
 public:
  CDataDialog() : CDialog(IDD_DATA) {}
  CString m_name = "hello";
  int m_count = 5;
  int m_flag = 1;
  CString m_choice = "beta";
  CComboBox m_combo;
  // Runs from OnScript once the dialog is up, so a test can act as the user. It may be left empty.
  std::function<void(CDataDialog*)> m_script;
  CString m_shownName;
  int m_shownFlag = -1;

  // Serves both directions: members to controls when the dialog opens, controls to members on OK.
  // Each check directly follows the exchange of its own value, and a failed check stops the rest.
  // The name comes before the count, so a bad count leaves the name already copied.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_CHOICE, m_combo);
    DDX_Text(pDX, IDC_NAME, m_name);
    DDV_MaxChars(pDX, m_name, 8);
    DDX_Text(pDX, IDC_COUNT, m_count);
    DDV_MinMaxInt(pDX, m_count, 0, 100);
    DDX_Check(pDX, IDC_FLAG, m_flag);
    DDX_CBString(pDX, IDC_CHOICE, m_choice);
  }
  BOOL OnInitDialog() override {
    // The combo box is attached and filled before the base class runs, because the base call moves
    // the members into the controls and "beta" can only be selected once it is in the list.
    m_combo.SubclassDlgItem(IDC_CHOICE, this);
    m_combo.AddString("alpha");
    m_combo.AddString("beta");
    m_combo.AddString("gamma");
    CDialog::OnInitDialog();
    // Read after the base call, to record what the exchange has put into the controls before the
    // script changes them.
    GetDlgItemText(IDC_NAME, m_shownName);
    m_shownFlag = (int)IsDlgButtonChecked(IDC_FLAG);
    // Posted, so the script runs from the dialog's message loop after initialisation has finished.
    PostMessage(WM_APP);
    return TRUE;
  }

 protected:
  afx_msg LRESULT OnScript(WPARAM, LPARAM) {
    if (m_script) m_script(this);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDataDialog, CDialog)
  ON_MESSAGE(WM_APP, OnScript)
END_MESSAGE_MAP()

TEST(DialogTest, ModalRoundTripThroughDataExchange) {
  CDataDialog dlg;
  dlg.m_script = [](CDataDialog* d) {
    EXPECT_EQ(d, CWnd::FromHandlePermanent(d->m_hWnd));
    d->CenterWindow();
    d->SetDlgItemText(IDC_NAME, "world");
    // The blanks around the number must be accepted; m_count is expected to be 42.
    d->SetDlgItemText(IDC_COUNT, " 42 ");
    d->CheckDlgButton(IDC_FLAG, BST_UNCHECKED);
    // Index 2 is "gamma", both in the order added and in sorted order.
    d->m_combo.SetCurSel(2);
    // Posted, so the script returns before the dialog starts to close.
    d->PostMessage(WM_COMMAND, IDOK);
  };
  EXPECT_EQ(IDOK, dlg.DoModal());
  EXPECT_EQ(nullptr, dlg.m_hWnd);
  EXPECT_STREQ("hello", dlg.m_shownName);  // members went to the controls first
  EXPECT_EQ(1, dlg.m_shownFlag);
  EXPECT_STREQ("world", dlg.m_name);
  EXPECT_EQ(42, dlg.m_count);
  EXPECT_EQ(0, dlg.m_flag);
  EXPECT_STREQ("gamma", dlg.m_choice);
}

TEST(DialogTest, FailedValidationKeepsTheDialogAndTheMembers) {
  g_boxTexts.clear();
  // A timer without a window gets its id from the system, so the returned value is needed to kill
  // it. It must run before the first refusal, or the message box would wait for a user.
  UINT_PTR timer = SetTimer(NULL, 0, 50, DismissTimer);
  CDataDialog dlg;
  int step = 0;
  dlg.m_script = [&step](CDataDialog* d) {
    // Only the first call does anything; a later one would find no case and leave the dialog
    // alone.
    switch (step++) {
      case 0:
        d->SetDlgItemText(IDC_COUNT, "12x");
        // SendMessage returns only after the message box has been shown and answered, so the lines
        // below see the state after the refusal.
        d->SendMessage(WM_COMMAND, IDOK);  // refused: not a number
        EXPECT_TRUE(IsWindow(d->m_hWnd));
        d->SetDlgItemText(IDC_COUNT, "7");
        d->SetDlgItemText(IDC_NAME, "far too long");
        // The 12 characters fail at the name, which is exchanged first, so the valid count of 7 is
        // not reached.
        d->SendMessage(WM_COMMAND, IDOK);  // refused: longer than 8
        EXPECT_TRUE(IsWindow(d->m_hWnd));
        // The refusal must put the focus back on the control with the bad value.
        EXPECT_EQ(GetDlgItem(d->m_hWnd, IDC_NAME), GetFocus());
        d->SetDlgItemText(IDC_COUNT, "101");
        d->SetDlgItemText(IDC_NAME, "short");
        // "short" has 5 characters and passes, so this time the exchange gets as far as the count,
        // and 101 fails its range.
        d->SendMessage(WM_COMMAND, IDOK);  // refused: above 100
        d->PostMessage(WM_COMMAND, IDCANCEL);
        break;
    }
  };
  EXPECT_EQ(IDCANCEL, dlg.DoModal());
  KillTimer(NULL, timer);
  // One box for each refused OK, in the order of the steps above.
  ASSERT_EQ(3u, g_boxTexts.size());
  EXPECT_EQ("Please enter an integer.", g_boxTexts[0]);
  EXPECT_EQ("Please enter no more than 8 characters.", g_boxTexts[1]);
  EXPECT_EQ("Please enter an integer between 0 and 100.", g_boxTexts[2]);
  // Members exchanged before the refused control keep what was typed, as
  // they always did; the refused value's own check came after it.
  EXPECT_STREQ("short", dlg.m_name);
}

int g_modelessGone = 0;
// A dialog that belongs to itself: OK and Cancel both destroy the window instead of ending a modal
// loop, and PostNcDestroy then frees the object. It has to be created with new.
class CModelessDialog : public CDialog {
 public:
  CString m_result;
  ~CModelessDialog() override { g_modelessGone++; }

 protected:
  void OnOK() override {
    GetDlgItemText(IDC_NAME, m_result);
    *m_pOut = m_result;
    // The object is deleted inside this call, so the text is copied out beforehand and nothing may
    // follow.
    DestroyWindow();
  }
  void OnCancel() override { DestroyWindow(); }
  void PostNcDestroy() override { delete this; }

 public:
  // Must be set before OK is pressed, since OnOK writes through it without a test, and the string
  // must outlive the dialog.
  CString* m_pOut = NULL;
};

TEST(DialogTest, ModelessRunsInTheCallersLoopAndDeletesItself) {
  g_modelessGone = 0;
  CString out;
  CModelessDialog* p = new CModelessDialog;
  p->m_pOut = &out;
  ASSERT_TRUE(p->Create(IDD_MODELESS));
  HWND hWnd = p->m_hWnd;
  ASSERT_TRUE(IsWindow(hWnd));
  SetDlgItemTextA(hWnd, IDC_NAME, "typed");
  SetFocus(GetDlgItem(hWnd, IDC_NAME));
  // Return in the edit reaches the default button through the dialog keys.
  PostMessageA(GetDlgItem(hWnd, IDC_NAME), WM_KEYDOWN, VK_RETURN, 0);
  // PumpUntil's pre-translation turns the Return key into a press of the default button; a plain
  // dispatch would leave it to the edit control.
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hWnd); }));
  EXPECT_EQ(1, g_modelessGone);
  EXPECT_STREQ("typed", out);
}

// ----- wizard sheets

Log* g_wizardLog = NULL;
std::vector<int> g_script;  // the button each activation presses next

// A wizard page that works the wizard by itself: each activation logs its number, takes the next
// button from g_script and presses it. g_wizardLog must point to a live log for as long as the
// pages get notifications.
class CScriptPage : public CPropertyPage {
 public:
  int m_n;
  CString m_text;
  CScriptPage(UINT nID, int n) : CPropertyPage(nID), m_n(n) {}

  BOOL OnSetActive() override {
    g_wizardLog->Add("set" + std::to_string(m_n));
    CPropertySheet* pSheet = (CPropertySheet*)GetParent();
    // The sheet must already count this page as active while the page is being told so.
    EXPECT_EQ(this, pSheet->GetActivePage());
    // Page 1 has nothing before it and gets Next only, page 3 gets Back and Finish, and any other
    // number gets Back and Next.
    pSheet->SetWizardButtons(m_n == 1 ? PSWIZB_NEXT : m_n == 3 ? (PSWIZB_BACK | PSWIZB_FINISH) : (PSWIZB_BACK | PSWIZB_NEXT));
    // With the script used up the page presses nothing, and the sheet stays where it is.
    if (!g_script.empty()) {
      int button = g_script.front();
      g_script.erase(g_script.begin());
      // Posted, so the press is handled after this activation is complete; sent directly, it would
      // change the page from inside the page change.
      pSheet->PostMessage(PSM_PRESSBUTTON, button);
    }
    return CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    g_wizardLog->Add("kill" + std::to_string(m_n));
    return CPropertyPage::OnKillActive();
  }
  LRESULT OnWizardNext() override {
    g_wizardLog->Add("next" + std::to_string(m_n));
    return CPropertyPage::OnWizardNext();
  }
  LRESULT OnWizardBack() override {
    g_wizardLog->Add("back" + std::to_string(m_n));
    return CPropertyPage::OnWizardBack();
  }
  BOOL OnWizardFinish() override {
    g_wizardLog->Add("finish" + std::to_string(m_n));
    return CPropertyPage::OnWizardFinish();
  }
  BOOL OnQueryCancel() override {
    // TRUE lets the cancel go through.
    g_wizardLog->Add("querycancel" + std::to_string(m_n));
    return TRUE;
  }
  void DoDataExchange(CDataExchange* pDX) override {
    // Only page 2 exchanges the edit control; the other pages have nothing to move.
    if (m_n == 2) DDX_Text(pDX, IDC_PAGE_EDIT, m_text);
  }
};

// Leaves out the "kill" events, so the expected texts pin down only the activations and the button
// notices.
std::string WithoutKills(const Log& log) {
  std::string s;
  for (const std::string& e : log.events)
    if (e.compare(0, 4, "kill") != 0) s += (s.empty() ? "" : " ") + e;
  return s;
}

int g_sheetsGone = 0;
// Holds its three pages as members, so they live exactly as long as the sheet. It must be created
// with new, because PostNcDestroy deletes it together with them.
class CSelfDeletingSheet : public CPropertySheet {
 public:
  CScriptPage p1{IDD_PAGE1, 1}, p2{IDD_PAGE2, 2}, p3{IDD_PAGE3, 3};
  CSelfDeletingSheet() : CPropertySheet("Wizard") {
    AddPage(&p1);
    AddPage(&p2);
    AddPage(&p3);
    SetWizardMode();
  }
  ~CSelfDeletingSheet() override { g_sheetsGone++; }
  void PostNcDestroy() override { delete this; }
};

TEST(WizardTest, ModalWalkedNextBackFinish) {
  Log log;
  g_wizardLog = &log;
  // One press is used per activation: page 1 Next, page 2 Next, page 3 Back, page 2 Next, page 3
  // Finish. That gives the five "set" events expected below.
  g_script = {PSBTN_NEXT, PSBTN_NEXT, PSBTN_BACK, PSBTN_NEXT, PSBTN_FINISH};
  CPropertySheet sheet("Wizard");
  CScriptPage p1(IDD_PAGE1, 1), p2(IDD_PAGE2, 2), p3(IDD_PAGE3, 3);
  p2.m_text = "page two";
  sheet.AddPage(&p1);
  sheet.AddPage(&p2);
  sheet.AddPage(&p3);
  sheet.SetWizardMode();
  EXPECT_EQ(3, sheet.GetPageCount());
  // Before the window exists, the first page added counts as the active one.
  EXPECT_EQ(&p1, sheet.GetActivePage());
  EXPECT_EQ(ID_WIZFINISH, sheet.DoModal());
  EXPECT_EQ("set1 next1 set2 next2 set3 back3 set2 next2 set3 finish3", WithoutKills(log));
  EXPECT_NE(std::string::npos, log.Join().find("kill2"));
  // The text went into the edit and back on each visit to page 2 and must come out unchanged.
  EXPECT_STREQ("page two", p2.m_text);
  EXPECT_EQ(nullptr, sheet.m_hWnd);
  // The log is a local of this test, so the global pointer must not outlive it.
  g_wizardLog = NULL;
}

TEST(WizardTest, ModalCancelled) {
  Log log;
  g_wizardLog = &log;
  g_script = {PSBTN_NEXT, PSBTN_CANCEL};
  CPropertySheet sheet("Wizard");
  CScriptPage p1(IDD_PAGE1, 1), p2(IDD_PAGE2, 2);
  sheet.AddPage(&p1);
  sheet.AddPage(&p2);
  sheet.SetWizardMode();
  EXPECT_EQ(IDCANCEL, sheet.DoModal());
  // Page 2 is asked before the sheet closes, and neither "next2" nor a finish may appear.
  EXPECT_EQ("set1 next1 set2 querycancel2", WithoutKills(log));
  g_wizardLog = NULL;
}

TEST(WizardTest, ModelessClosesAndDeletesItself) {
  for (int button : {PSBTN_FINISH, PSBTN_CANCEL}) {
    Log log;
    g_wizardLog = &log;
    g_script = {PSBTN_NEXT, PSBTN_NEXT, button};
    g_sheetsGone = 0;
    CSelfDeletingSheet* pSheet = new CSelfDeletingSheet;
    ASSERT_TRUE(pSheet->Create());
    HWND hWnd = pSheet->m_hWnd;
    EXPECT_EQ(pSheet, CWnd::FromHandlePermanent(hWnd));
    // The sheet closes through posted messages alone. If it does not, the log so far shows how far
    // the wizard got.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hWnd); })) << log.Join();
    // pSheet is dangling by now, so the destructor's counter is the only way to see that it was
    // deleted once.
    EXPECT_EQ(1, g_sheetsGone);
    EXPECT_EQ(button == PSBTN_FINISH ? "set1 next1 set2 next2 set3 finish3" : "set1 next1 set2 next2 set3 querycancel3",
              WithoutKills(log));
    g_wizardLog = NULL;
  }
}

std::vector<UINT> g_callerCallbacks;
int CALLBACK CallerCallback(HWND, UINT uMsg, LPARAM) {
  g_callerCallbacks.push_back(uMsg);
  return 0;
}

// Create's styles reach the sheet's template, and a callback the caller put
// into the header still runs beside the layer's own.
TEST(WizardTest, ModelessCreateAppliesItsStylesAndKeepsTheCallersCallback) {
  Log log;
  g_wizardLog = &log;
  // With no presses queued, the sheet stays open on page 1 for the checks.
  g_script.clear();
  g_callerCallbacks.clear();
  CPropertySheet sheet("Styled");
  CScriptPage p1(IDD_PAGE1, 1);
  sheet.AddPage(&p1);
  sheet.SetWizardMode();
  // The flag makes the callback pointer count; it is or-ed in so that the flags already in the
  // header are kept.
  sheet.m_psh.dwFlags |= PSH_USECALLBACK;
  sheet.m_psh.pfnCallback = CallerCallback;
  ASSERT_TRUE(sheet.Create(NULL, WS_SYSMENU | WS_CAPTION | WS_MINIMIZEBOX, WS_EX_TOOLWINDOW));
  HWND hWnd = sheet.m_hWnd;
  DWORD style = (DWORD)GetWindowLongA(hWnd, GWL_STYLE);
  // WS_POPUP is expected although it was not passed to Create. WS_CHILD is in the mask only to
  // show that it is not set.
  EXPECT_EQ((DWORD)(WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_MINIMIZEBOX),
            style & (WS_POPUP | WS_CHILD | WS_SYSMENU | WS_CAPTION | WS_MINIMIZEBOX));
  EXPECT_FALSE(IsWindowVisible(hWnd)) << "no WS_VISIBLE asked";
  EXPECT_NE(0u, (DWORD)GetWindowLongA(hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  // One notice comes before the sheet's window is created and one after, each passed on once and
  // in this order.
  EXPECT_EQ((std::vector<UINT>{PSCB_PRECREATE, PSCB_INITIALIZED}), g_callerCallbacks);
  EXPECT_EQ(&sheet, CWnd::FromHandlePermanent(hWnd));
  // This sheet lives on the stack and does not delete itself, so its window is closed by hand
  // before the pages go.
  sheet.DestroyWindow();
  g_wizardLog = NULL;
}

// ----- an extension library

class ExtLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_hLib = LoadLibraryA(RIG_TEST_DIR "\\classlib_testext.dll");
    // A failed assertion here makes the test body be skipped, so the bodies can rely on a loaded
    // library.
    ASSERT_NE(nullptr, m_hLib);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, hence the test. Whatever the library's code has to
    // clean up must be gone before this unloads it.
    if (m_hLib != NULL) FreeLibrary(m_hLib);
  }
  template <class F>
  F Get(const char* name) {
    F f = (F)(void*)GetProcAddress(m_hLib, name);
    // An EXPECT and not an ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_NE(nullptr, (void*)f) << name;
    return f;
  }
  HMODULE m_hLib = NULL;
};

TEST_F(ExtLibraryTest, OwnStringsAndDialogsWhileTheHostRuns) {
  // The host's main window, published for the library.
  CWnd frame;
  CWinThread* pThread = AfxGetThread();
  ASSERT_NE(nullptr, pThread);
  pThread->m_pMainWnd = &frame;
  ASSERT_TRUE(frame.CreateEx(0, NULL, "host frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, NULL, NULL));

  CString host;
  // Host and library both have a string with the id IDS_SHARED but with different text, so the
  // text tells which module it was loaded from.
  ASSERT_TRUE(host.LoadString(IDS_SHARED));
  EXPECT_STREQ("from the host", host);

  auto loadString = Get<int (*)(UINT, char*, int)>("ExtLoadString");
  auto loadFrom = Get<int (*)(HINSTANCE, UINT, char*, int)>("ExtLoadStringFrom");
  auto resourceHandle = Get<HINSTANCE (*)()>("ExtResourceHandle");
  auto showDialog = Get<int (*)(HWND, char*, int)>("ExtShowDialog");
  auto mainWindow = Get<HWND (*)()>("ExtMainWindow");
  char buf[128];
  ASSERT_GT(loadString(IDS_SHARED, buf, sizeof buf), 0);
  EXPECT_STREQ("from the library", buf);
  EXPECT_EQ((HINSTANCE)m_hLib, resourceHandle());
  // Swapping the library's resource handle reaches the host's table.
  loadFrom(GetModuleHandleA(NULL), IDS_SHARED, buf, sizeof buf);
  EXPECT_STREQ("from the host", buf);
  // The swap made by the call above must have been undone, and the host's own handle must not have
  // changed.
  EXPECT_EQ((HINSTANCE)m_hLib, resourceHandle());
  EXPECT_EQ(GetModuleHandleA(NULL), (HMODULE)AfxGetResourceHandle());

  EXPECT_EQ(IDOK, showDialog(frame.m_hWnd, buf, sizeof buf));
  EXPECT_STREQ("library dialog text", buf);
  // The owner is disabled while a modal dialog is open and must be enabled again afterwards.
  EXPECT_TRUE(frame.IsWindowEnabled());
  // The library must see the same main window that was set on the host's thread above.
  EXPECT_EQ(frame.m_hWnd, mainWindow());

  // frame is a local, so the thread must let go of it before it disappears.
  pThread->m_pMainWnd = NULL;
  frame.DestroyWindow();
}

TEST_F(ExtLibraryTest, ObjectsOfTheLibraryKnowTheirClassesHere) {
  auto make = Get<CException* (*)(int)>("ExtMakeFileException");
  CException* e = make(CFileException::accessDenied);
  ASSERT_NE(nullptr, e);
  // The exception was made in the library but is tested against the host's class objects; this
  // works only if both modules share the same runtime class data.
  EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
  EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CFileException)));
  EXPECT_FALSE(e->IsKindOf(RUNTIME_CLASS(CMemoryException)));
  CFileException* fe = DYNAMIC_DOWNCAST(CFileException, e);
  // The downcast gives a null pointer for an object of another class, so this must hold before
  // m_cause is read.
  ASSERT_NE(nullptr, fe);
  EXPECT_EQ(CFileException::accessDenied, fe->m_cause);
  char buf[256];
  EXPECT_TRUE(e->GetErrorMessage(buf, sizeof buf));
  EXPECT_STREQ("Access to C:\\made\\in\\library.txt was denied.", buf);
  e->Delete();  // the library's own destructor and heap
}

TEST_F(ExtLibraryTest, CStringCrossesByValue) {
  auto append = Get<void (*)(CString*, const CString*)>("ExtAppend");
  auto lengthByValue = Get<int (*)(CString)>("ExtLengthByValue");
  CString in("value");
  CString out;
  append(&out, &in);
  EXPECT_STREQ("value (ext)", out);  // made by the library, freed here
  // The host now changes and may enlarge a string that the library filled, so both sides have to
  // agree on the heap and the string layout.
  out += " and more";
  EXPECT_STREQ("value (ext) and more", out);
  CString shared = in;
  // "value" has 5 characters and the library answers 6; the two checks below show that the
  // caller's strings are not touched by the call.
  EXPECT_EQ(6, lengthByValue(shared));
  EXPECT_STREQ("value", shared);
  EXPECT_STREQ("value", in);
  for (int i = 0; i < 1000; i++) lengthByValue(in);  // no block is lost or freed twice
  out.Empty();
}

}  // namespace

namespace {

// Every ON_WM_ entry against the handler of the same name: the compiler
// checks each signature a module's map will use.
class CAllMapped : public CWnd {
 public:
  afx_msg HBRUSH CtlColor(CDC*, UINT) { return NULL; }
  afx_msg void OnNotifyReflect(NMHDR*, LRESULT*) {}
  afx_msg void OnNotifyHandler(NMHDR*, LRESULT*) {}
  afx_msg void OnNotifyRange(UINT, NMHDR*, LRESULT*) {}
  afx_msg void OnControlReflect() {}
  afx_msg void OnCommandUI(CCmdUI*) {}
  // Doubles its first parameter, so sending 21 must return 42.
  afx_msg LRESULT OnRegistered(WPARAM w, LPARAM) { return (LRESULT)w * 2; }
  DECLARE_MESSAGE_MAP()
};

// The system hands out this number at run time, so the map cannot use a constant and has to refer
// to this variable.
UINT g_registered = RegisterWindowMessageA("ClasslibWinTest.Registered");

BEGIN_MESSAGE_MAP(CAllMapped, CWnd)
  ON_WM_CREATE()
  ON_WM_NCCREATE()
  ON_WM_DESTROY()
  ON_WM_NCDESTROY()
  ON_WM_CLOSE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
  ON_WM_SIZE()
  ON_WM_MOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_RBUTTONDOWN()
  ON_WM_RBUTTONUP()
  ON_WM_RBUTTONDBLCLK()
  ON_WM_MOUSEMOVE()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_CHAR()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_CTLCOLOR()
  ON_WM_DRAWITEM()
  ON_WM_MEASUREITEM()
  ON_WM_COMPAREITEM()
  ON_WM_DELETEITEM()
  ON_WM_SYSCOLORCHANGE()
  ON_WM_SETCURSOR()
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_GETMINMAXINFO()
  ON_WM_SHOWWINDOW()
  ON_WM_ACTIVATE()
  ON_WM_QUERYDRAGICON()
  ON_WM_SYSCOMMAND()
  ON_WM_NCHITTEST()
  ON_WM_GETDLGCODE()
  ON_WM_ENABLE()
  ON_WM_CONTEXTMENU()
  ON_WM_HELPINFO()
  ON_WM_INITMENUPOPUP()
  ON_WM_QUERYNEWPALETTE()
  ON_WM_PALETTECHANGED()
  ON_WM_DROPFILES()
  ON_WM_WININICHANGE()
  ON_WM_VKEYTOITEM()
  ON_WM_CHARTOITEM()
  ON_WM_WINDOWPOSCHANGED()
  ON_WM_WINDOWPOSCHANGING()
  ON_WM_QUERYENDSESSION()
  ON_WM_ENDSESSION()
  ON_WM_CTLCOLOR_REFLECT()
  ON_NOTIFY_REFLECT(NM_CLICK, OnNotifyReflect)
  ON_NOTIFY(NM_DBLCLK, 5, OnNotifyHandler)
  ON_NOTIFY_RANGE(NM_RCLICK, 6, 9, OnNotifyRange)
  ON_CONTROL_REFLECT(EN_CHANGE, OnControlReflect)
  ON_UPDATE_COMMAND_UI(77, OnCommandUI)
  ON_REGISTERED_MESSAGE(g_registered, OnRegistered)
END_MESSAGE_MAP()

}  // namespace

namespace {

TEST(WindowTest, RegisteredMessagesAndTheFullMap) {
  CAllMapped wnd;
  ASSERT_TRUE(wnd.CreateEx(0, NULL, "all", WS_POPUP, 0, 0, 50, 50, NULL, NULL));
  // Besides the signatures checked by the compiler, this proves that the number is looked up at
  // run time in a map full of other entries.
  EXPECT_EQ(42, wnd.SendMessage(g_registered, 21));
  wnd.DestroyWindow();
}

TEST(AppTest, ProfileInFileAndRegistry) {
  CWinApp app("ClasslibWinTest");
  EXPECT_EQ(&app, AfxGetApp());
  EXPECT_STREQ("ClasslibWinTest", AfxGetAppName());
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  CString ini = CString(dir) + "classlib_win_test.ini";
  // A file left behind by an earlier run would spoil the test of the default value.
  DeleteFileA(ini);
  app.m_pszProfileName = ini;
  EXPECT_STREQ("dflt", app.GetProfileString("Sec", "Key", "dflt"));
  EXPECT_TRUE(app.WriteProfileString("Sec", "Key", CString('v', 1000)));
  EXPECT_EQ(1000, app.GetProfileString("Sec", "Key").GetLength());  // longer than one read
  EXPECT_TRUE(app.WriteProfileInt("Sec", "Num", -12));
  // The value comes back unsigned: -12 reads as 4294967284, the same 32 bits.
  EXPECT_EQ((UINT)-12, app.GetProfileInt("Sec", "Num", 0));
  DeleteFileA(ini);

  // From here on the same calls go to the registry instead of the file.
  app.SetRegistryKey("ClasslibWinTest");
  EXPECT_TRUE(app.WriteProfileString("Sec", "Key", "reg value"));
  EXPECT_STREQ("reg value", app.GetProfileString("Sec", "Key"));
  EXPECT_TRUE(app.WriteProfileInt("Sec", "Num", 7));
  EXPECT_EQ(7u, app.GetProfileInt("Sec", "Num", 0));
  EXPECT_EQ(3u, app.GetProfileInt("Sec", "Missing", 3));
  // A null key name removes the whole section, so the read below falls back to its default.
  EXPECT_TRUE(app.WriteProfileString("Sec", NULL, NULL));
  EXPECT_STREQ("gone", app.GetProfileString("Sec", "Key", "gone"));
  // The inner key goes first, because RegDeleteKey refuses a key that still has subkeys.
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ClasslibWinTest\\ClasslibWinTest");
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ClasslibWinTest");
}

}  // namespace

namespace {

// Ends a loop that hangs; 99 can be told apart from the normal exit code 0.
void CALLBACK QuitTimer(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); }

// The program model of a wizard program: a modeless sheet as the main
// window of the application; its end ends the message loop.
TEST(WizardTest, ModelessMainWindowEndsTheRunLoop) {
  Log log;
  g_wizardLog = &log;
  g_script = {PSBTN_NEXT, PSBTN_NEXT, PSBTN_FINISH};
  g_sheetsGone = 0;
  CWinApp app("ClasslibWizardApp");
  CSelfDeletingSheet* pSheet = new CSelfDeletingSheet;
  // Set before Create, so the application knows its main window before the first page is
  // activated.
  app.m_pMainWnd = pSheet;
  ASSERT_TRUE(pSheet->Create());
  EXPECT_EQ(pSheet, AfxGetMainWnd());
  UINT_PTR guard = SetTimer(NULL, 0, 15000, QuitTimer);
  int code = app.Run();
  KillTimer(NULL, guard);
  EXPECT_EQ(0, code);  // not the guard's quit
  EXPECT_EQ(1, g_sheetsGone);
  // The sheet has deleted itself, so the application must not keep a pointer to it.
  EXPECT_EQ(nullptr, app.m_pMainWnd);
  EXPECT_EQ("set1 next1 set2 next2 set3 finish3", WithoutKills(log));
  g_wizardLog = NULL;
}

}  // namespace

namespace {

// A page that is not wanted passes the activation on and refuses its own.
class CSkippedPage : public CScriptPage {
 public:
  CSkippedPage() : CScriptPage(IDD_PAGE2, 2) {}
  // Leaves out the base version, so no press is taken from g_script and the next one is kept for
  // page 3.
  BOOL OnSetActive() override {
    g_wizardLog->Add("skip2");
    CPropertySheet* pSheet = (CPropertySheet*)GetParent();
    // Page indexes start at 0, so 2 is the third page.
    pSheet->SetActivePage(2);
    return FALSE;
  }
};

TEST(WizardTest, PageSkippedFromItsOwnActivation) {
  Log log;
  g_wizardLog = &log;
  // Two presses are enough: Next on page 1 and Finish on page 3. A second activation of page 3
  // finds the script empty and presses nothing.
  g_script = {PSBTN_NEXT, PSBTN_FINISH};
  CPropertySheet sheet("Wizard");
  CScriptPage p1(IDD_PAGE1, 1), p3(IDD_PAGE3, 3);
  CSkippedPage p2;
  sheet.AddPage(&p1);
  sheet.AddPage(&p2);
  sheet.AddPage(&p3);
  sheet.SetWizardMode();
  EXPECT_EQ(ID_WIZFINISH, sheet.DoModal());
  // The sheet itself may also move on past the refused page (it does so on
  // Next), so page 3 can see a second activation.
  std::string seen = WithoutKills(log);
  EXPECT_EQ(0u, seen.find("set1 next1 skip2 set3")) << seen;
  // "finish3" has 7 characters, so finding it at size minus 7 means that the log ends with it.
  EXPECT_EQ(seen.size() - 7, seen.rfind("finish3")) << seen;
  EXPECT_EQ(std::string::npos, seen.find("set2")) << seen;
  g_wizardLog = NULL;
}

TEST(DialogTest, MissingTemplateFails) {
  CDialog modal(9999);
  // A missing template gives -1, which cannot be mistaken for a button id.
  EXPECT_EQ(-1, modal.DoModal());
  CDialog modeless;
  EXPECT_FALSE(modeless.Create(9999));
  EXPECT_EQ(nullptr, modeless.m_hWnd);
}

}  // namespace

namespace {

// A sheet that ends through a close sequence of its own (hiding, waiting,
// then destroying itself), as a wizard program's main sheet does: finished or
// cancelled, it is told once and keeps its window.
int g_endedCalls = 0;
class CKeptSheet : public CSelfDeletingSheet {
 protected:
  // Does not call the base version, and that keeps the window: without this override the same
  // presses destroy the sheet, as ModelessClosesAndDeletesItself shows.
  void OnModelessEnded() override { g_endedCalls++; }
};

TEST(WizardTest, ModelessSheetThatEndsItselfKeepsItsWindow) {
  for (int button : {PSBTN_FINISH, PSBTN_CANCEL}) {
    Log log;
    g_wizardLog = &log;
    g_script = {PSBTN_NEXT, PSBTN_NEXT, button};
    g_sheetsGone = 0;
    g_endedCalls = 0;
    CKeptSheet* pSheet = new CKeptSheet;
    ASSERT_TRUE(pSheet->Create());
    HWND hWnd = pSheet->m_hWnd;
    // Waits for the notice and not for the window to vanish, since the window is meant to stay.
    ASSERT_TRUE(PumpUntil([&] { return g_endedCalls > 0; })) << log.Join();
    // What came after the end (the program's own close request, a command)
    // leaves the window to the program.
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
    PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
    // The condition is never true, so this pumps for the full 300 ms and gives both posted
    // messages time to be handled.
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(IsWindow(hWnd));
    EXPECT_EQ(1, g_endedCalls);
    EXPECT_EQ(0, g_sheetsGone);
    // A null page window is how a modeless sheet says that it has ended and may be destroyed.
    EXPECT_EQ(nullptr, (void*)::SendMessageA(hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
    pSheet->DestroyWindow();  // deletes it
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(1, g_sheetsGone);
    g_wizardLog = NULL;
  }
}

// A GUI program with no WinMain of its own links and runs on the layer's.
TEST(ProgramTest, TheLayersWinMainRunsTheApplication) {
  // Each pair holds the text added to the command line and the exit code expected for it: " seven"
  // gives 7, no argument gives 3. The leading blank separates the argument from the quoted path.
  for (const auto& c : {std::make_pair(std::string(" seven"), DWORD(7)), std::make_pair(std::string(""), DWORD(3))}) {
    std::string command = "\"" RIG_TEST_DIR "\\classlib_testapp.exe\"" + c.first;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcess takes a writable command line, so it is given the string's own buffer.
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    // A program that hangs fails this check after 20 seconds instead of blocking the run.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 20000));
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(c.second, code) << c.first;
    // Both handles belong to the caller, and closing them does not end the process.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

}  // namespace
