// The timed message box on the display: its buttons per set, the answer of a
// press and of the time-out, what does not end it, its size and place.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "rig/gui.h"
#include "ubx_test.h"

namespace {

namespace gui = rig::gui;

// One box shown on a thread of its own, as a program's worker would.
class Box {
 public:
  // with_owner: the box gets an owner window of its thread, away from the
  // screen's corner.
  Box(const std::string& caption, const std::string& text, UINT type, UINT timeout, int def, bool with_owner = false,
      bool wide = false)
      : caption_(caption) {
    // The thread starts in the constructor body because result_ and done_ are declared after
    // thread_ and must exist before the worker writes them. The arguments are captured by copy,
    // since the worker can outlive the constructor call.
    thread_ = std::thread([=] {
      // A window belongs to the thread that creates it, and DestroyWindow works just from that
      // thread, so the owner is both made and destroyed in the worker.
      HWND owner = with_owner ? CreateWindowExA(0, "STATIC", "UbxBoxOwner", WS_POPUP | WS_VISIBLE, 300, 200, 100,
                                                50, nullptr, nullptr, nullptr, nullptr)
                              : nullptr;
      if (wide)
        result_ = UBX(UbxMsgBoxW)(owner, ubxtest::Wide(text).c_str(), ubxtest::Wide(caption).c_str(), type,
                                  timeout, def);
      else
        result_ = UBX(UbxMsgBoxA)(owner, text.c_str(), caption.c_str(), type, timeout, def);
      if (owner) DestroyWindow(owner);
      done_ = true;
    });
    // The box is found by its caption, so each Box needs a caption of its own. window_ can stay
    // null, which the tests check before they use it.
    window_ = gui::FindTopWindow(caption.c_str(), "#32770", 15000);
    // The title is set before the dialog shows: wait until its layout is done.
    if (window_) gui::WaitFor([this] { return IsWindowVisible(window_) != FALSE; }, 15000);
  }
  ~Box() {
    // A test that stops early leaves its box open, and the join would then wait out the time-out,
    // 600 in several tests. The timer message is posted to end the box sooner.
    if (!done_ && window_) PostMessageA(window_, WM_TIMER, 52060, 0);
    thread_.join();
  }
  HWND window() const { return window_; }
  // Blocks until the box has closed. The finished thread is replaced by an empty one because the
  // destructor joins again, and joining a thread twice throws.
  int Result() {
    thread_.join();
    thread_ = std::thread([] {});
    return result_;
  }
  bool Done() const { return done_; }

  // The visible buttons by id with their labels.
  std::vector<std::pair<int, std::string>> Buttons() const {
    std::vector<std::pair<int, std::string>> out;
    for (int id = 101; id <= 105; ++id) {
      HWND b = gui::Control(window_, id);
      // The style bit tells whether the button itself is shown; IsWindowVisible would also depend
      // on its parents.
      if (b && (GetWindowLongA(b, GWL_STYLE) & WS_VISIBLE)) out.push_back({id, gui::Text(b)});
    }
    return out;
  }

 private:
  std::string caption_;
  std::thread thread_;
  HWND window_ = nullptr;
  std::atomic<int> result_{0};
  std::atomic<bool> done_{false};
};

using Buttons = std::vector<std::pair<int, std::string>>;

TEST(TimedMsgBox, EachSetShowsItsButtonsAndMapsThePress) {
  // The time-out of 600 used below is far longer than a press takes, so the pressed button decides
  // the result.
  const struct {
    UINT type;
    Buttons buttons;
    int press;
    int result;
  } cases[] = {
      {MB_OK, {{102, "OK"}}, 102, IDOK},
      {MB_OKCANCEL, {{104, "OK"}, {105, "Cancel"}}, 105, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {{101, "&Abort"}, {102, "&Retry"}, {103, "&Ignore"}}, 102, IDRETRY},
      {MB_YESNOCANCEL, {{101, "&Yes"}, {102, "&No"}, {103, "Cancel"}}, 101, IDYES},
      {MB_YESNO, {{104, "&Yes"}, {105, "&No"}}, 105, IDNO},
      {MB_RETRYCANCEL, {{104, "&Retry"}, {105, "Cancel"}}, 104, IDRETRY},
      {MB_ICONHAND | 7, {{102, "OK"}}, 102, IDOK},  // an unknown set shows OK alone
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string caption = "UbxBoxSet" + std::to_string(n++);
    // n has already been raised here, so the first row runs the ANSI function, the second the wide
    // one, and so on in turn.
    Box box(caption, "Proceed?", c.type, 600, 0, false, n % 2 == 0);
    ASSERT_NE(box.window(), nullptr) << caption;
    EXPECT_EQ(box.Buttons(), c.buttons) << caption;
    EXPECT_EQ(gui::Text(gui::Control(box.window(), 100)), "Proceed?");
    gui::Click(gui::Control(box.window(), c.press), /*post=*/true);
    EXPECT_EQ(box.Result(), c.result) << caption;
  }
}

TEST(TimedMsgBox, TheTimeOutAnswersWithTheDefaultOrTheFocusedButton) {
  // A def of 0 leaves the answer to the MB_DEFBUTTON choice in type; otherwise def is the answer.
  // In the last row 0x8000 | IDCANCEL is 0x8002, and without the high bit it is 2, IDCANCEL.
  const struct {
    UINT type;
    int def;
    int result;
  } cases[] = {
      {MB_YESNO | MB_DEFBUTTON2, 0, IDNO},
      {MB_YESNO, 0, IDYES},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, 0, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, 0, IDNO},
      {MB_OK, IDCANCEL, IDCANCEL},  // the default need not be a button of the box
      {MB_OKCANCEL, 0x8000 | IDCANCEL, IDCANCEL},  // the beep bit is cleared
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string caption = "UbxBoxTimeout" + std::to_string(n++);
    Box box(caption, "Waiting", c.type, 1, c.def);
    ASSERT_NE(box.window(), nullptr) << caption;
    EXPECT_EQ(box.Result(), c.result) << caption;
  }
}

TEST(TimedMsgBox, EscapeAndTheCloseCommandDoNotEndIt) {
  Box box("UbxBoxStays", "Stay", MB_OKCANCEL, 600, 0);
  ASSERT_NE(box.window(), nullptr);
  // In a dialog Escape arrives as the command IDCANCEL and Enter as IDOK. Neither number is the id
  // of a button here, which are 104 and 105.
  SendMessageA(box.window(), WM_COMMAND, IDCANCEL, 0);
  SendMessageA(box.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  SendMessageA(box.window(), WM_COMMAND, IDOK, 0);
  // Leaves time for a box that was wrongly ended to close and for the worker to set done_;
  // checking at once could miss it.
  gui::Pump(200);
  EXPECT_FALSE(box.Done());
  EXPECT_TRUE(IsWindow(box.window()));
  gui::Click(gui::Control(box.window(), 104), true);
  EXPECT_EQ(box.Result(), IDOK);
}

RECT WindowRect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

TEST(TimedMsgBox, ItFitsTheTextAndSitsInTheMiddleOfTheScreen) {
  // With an owner away from the screen's corner the box is still centred on the screen.
  RECT small_rect{}, big_rect{};
  {
    Box box("UbxBoxShort", "Hi", MB_YESNOCANCEL, 600, 0, true);
    ASSERT_NE(box.window(), nullptr);
    small_rect = WindowRect(box.window());
    // The owner's middle is at (350, 225), so a box centred on its owner would miss the screen's
    // middle. The 2 pixels allow for halving odd sizes.
    EXPECT_NEAR((small_rect.left + small_rect.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 2);
    EXPECT_NEAR((small_rect.top + small_rect.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 2);
    RECT client{};
    GetClientRect(box.window(), &client);
    // The RECT is converted as two points to screen coordinates, the ones WindowRect gives for the
    // buttons.
    MapWindowPoints(box.window(), nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT text = WindowRect(gui::Control(box.window(), 100));
    for (int id = 101; id <= 103; ++id) {
      RECT b = WindowRect(gui::Control(box.window(), id));
      EXPECT_GE(b.left, client.left) << id;
      EXPECT_LE(b.right, client.right) << id;
      EXPECT_LE(b.bottom, client.bottom) << id;
      // The buttons must lie below the text; one pixel of overlap is tolerated.
      EXPECT_GE(b.top, text.bottom - 1) << id;
    }
    gui::Click(gui::Control(box.window(), 103), true);
    EXPECT_EQ(box.Result(), IDCANCEL);
  }
  {
    std::string lines;
    for (int i = 0; i < 4; ++i) lines += "A line of text long enough to fill the box from side to side.\r\n";
    Box box("UbxBoxLong", lines, MB_YESNOCANCEL, 600, 0, true);
    ASSERT_NE(box.window(), nullptr);
    big_rect = WindowRect(box.window());
    gui::Click(gui::Control(box.window(), 101), true);
    EXPECT_EQ(box.Result(), IDYES);
  }
  EXPECT_LT(small_rect.right - small_rect.left, big_rect.right - big_rect.left);
  EXPECT_LT(small_rect.bottom - small_rect.top, big_rect.bottom - big_rect.top);
}

TEST(TimedMsgBox, WithoutACaptionTheTitleIsTheDialogsOwn) {
  std::atomic<int> result{0};
  std::thread t([&] { result = UBX(UbxMsgBoxW)(nullptr, nullptr, nullptr, MB_OK, 1, 0); });
  HWND box = gui::FindTopWindow("Message", "#32770", 15000);
  // EXPECT lets the test go on to the join; destroying a thread that is still joinable ends the
  // program.
  EXPECT_NE(box, nullptr);
  if (box) {
    EXPECT_EQ(gui::Text(gui::Control(box, 100)), "");
  }
  t.join();
  EXPECT_EQ(result.load(), IDOK);
}

TEST(TimedMsgBox, WithoutATimeOutItIsTheSystemBox) {
  std::atomic<int> result{0};
  // With a time-out of 0 the beep bit in the last argument must not bring up the library's own
  // dialog, whose OK button would have the id 104.
  std::thread t([&] { result = UBX(UbxMsgBoxA)(nullptr, "Plain", "UbxBoxPlain", MB_OKCANCEL, 0, 0x8000); });
  HWND box = gui::FindTopWindow("UbxBoxPlain", "#32770", 15000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(gui::Control(box, 104), nullptr) << "not the library's own dialog";
  EXPECT_TRUE(gui::PressButton(box, "Cancel"));
  t.join();
  EXPECT_EQ(result.load(), IDCANCEL);
}

}  // namespace
