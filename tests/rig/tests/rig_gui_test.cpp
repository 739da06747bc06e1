// The GUI driver on a plain dialog run by a thread of its own, as a wizard's
// window runs beside the test: find, type, click, read rows, screenshot.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "rig/gui.h"
#include "rig/network.h"

namespace {

INT_PTR CALLBACK PlainProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      SendDlgItemMessageA(dlg, 100, EM_LIMITTEXT, 5, 0);
      for (const char* s : {"alpha", "beta", "gamma"})
        SendDlgItemMessageA(dlg, 103, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      HWND lv = GetDlgItem(dlg, 104);
      LVCOLUMNA col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 80;
      col.pszText = const_cast<char*>("Computer");
      SendMessageA(lv, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
      col.pszText = const_cast<char*>("Status");
      SendMessageA(lv, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&col));
      const char* rows[][2] = {{"SERVER1", "Installed"}, {"SERVER2", "Failed"}};
      for (int i = 0; i < 2; ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<char*>(rows[i][0]);
        SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = const_cast<char*>(rows[i][1]);
        SendMessageA(lv, LVM_SETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
      }
      HWND tv = GetDlgItem(dlg, 105);
      TVINSERTSTRUCTA ins{};
      ins.hParent = TVI_ROOT;
      ins.hInsertAfter = TVI_LAST;
      ins.item.mask = TVIF_TEXT;
      ins.item.pszText = const_cast<char*>("Microsoft Windows Network");
      auto root = reinterpret_cast<HTREEITEM>(SendMessageA(tv, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
      ins.hParent = root;
      ins.item.pszText = const_cast<char*>("RIGDOM");
      auto domain = reinterpret_cast<HTREEITEM>(SendMessageA(tv, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
      ins.hParent = domain;
      ins.item.pszText = const_cast<char*>("SERVER1");  // under a collapsed item: not listed
      SendMessageA(tv, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins));
      SendMessageA(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == 101) {
        char text[64];
        GetDlgItemTextA(dlg, 100, text, sizeof text);
        SetDlgItemTextA(dlg, 102, text);
        return TRUE;
      }
      if (LOWORD(wp) == 103 && HIWORD(wp) == LBN_SELCHANGE) {
        char text[64] = {};
        int row = int(SendDlgItemMessageA(dlg, 103, LB_GETCURSEL, 0, 0));
        SendDlgItemMessageA(dlg, 103, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text));
        SetDlgItemTextA(dlg, 102, text);
        return TRUE;
      }
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        DestroyWindow(dlg);
        return TRUE;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
  }
  return FALSE;
}

DWORD WINAPI DialogThread(LPVOID) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  HWND dlg = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(200), nullptr, PlainProc, 0);
  if (!dlg) return 1;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageA(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return 0;
}

// One dialog for the suite: under Xvfb without a window manager, hiding or
// destroying a top-level window takes Wine about 2 s.
class PlainDialog {
 public:
  PlainDialog() {
    thread = CreateThread(nullptr, 0, DialogThread, nullptr, 0, nullptr);
    if (thread) dlg = rig::gui::FindTopWindow("Rig Plain Dialog", "#32770", 10000, true, GetCurrentProcessId());
  }
  ~PlainDialog() {
    if (dlg && IsWindow(dlg)) rig::gui::Click(rig::gui::Control(dlg, IDCANCEL), true);
    if (thread) {
      WaitForSingleObject(thread, 10000);
      CloseHandle(thread);
    }
  }
  HANDLE thread = nullptr;
  HWND dlg = nullptr;
};

class RigGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plain = new PlainDialog; }
  static void TearDownTestSuite() { delete plain; }
  void SetUp() override {
    dlg = plain->dlg;
    ASSERT_NE(nullptr, dlg);
  }
  static PlainDialog* plain;
  HWND dlg = nullptr;
};

PlainDialog* RigGuiTest::plain;

TEST_F(RigGuiTest, FindTypeClickRead) {
  EXPECT_EQ(dlg, rig::gui::FindTopWindow("Plain", nullptr, 1000, false));
  EXPECT_EQ(nullptr, rig::gui::FindTopWindow("No Such Window", nullptr, 200));
  HWND edit = rig::gui::Control(dlg, 100);
  ASSERT_NE(nullptr, edit);
  rig::gui::SetText(edit, "");
  rig::gui::Type(edit, "hello world");
  EXPECT_EQ("hello", rig::gui::Text(edit));  // the control's limit applies
  rig::gui::Click(rig::gui::Control(dlg, 101));
  EXPECT_EQ("hello", rig::gui::Text(rig::gui::Control(dlg, 102)));
  EXPECT_TRUE(rig::gui::SetText(edit, "abc"));
  EXPECT_EQ("abc", rig::gui::Text(edit));
  EXPECT_EQ(rig::gui::Control(dlg, 101), rig::gui::FindChild(dlg, "Button", "&Copy"));
  EXPECT_FALSE(rig::gui::IsEnabled(rig::gui::Control(dlg, 107)));
  EXPECT_TRUE(rig::gui::IsVisible(rig::gui::Control(dlg, 107)));
  HWND check = rig::gui::Control(dlg, 106);
  EXPECT_EQ(BST_UNCHECKED, rig::gui::CheckState(check));
  rig::gui::Click(check);
  EXPECT_EQ(BST_CHECKED, rig::gui::CheckState(check));
  EXPECT_EQ(nullptr, rig::gui::Control(dlg, 999));
}

TEST_F(RigGuiTest, ListRows) {
  HWND list = rig::gui::Control(dlg, 103);
  EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma"}), rig::gui::Rows(list));
  EXPECT_EQ(-1, rig::gui::SelectedRow(list));
  ASSERT_TRUE(rig::gui::SelectRow(list, 2));
  EXPECT_EQ(2, rig::gui::SelectedRow(list));
  EXPECT_EQ("gamma", rig::gui::Text(rig::gui::Control(dlg, 102)));  // the parent was told

  HWND view = rig::gui::Control(dlg, 104);
  EXPECT_EQ((std::vector<std::string>{"SERVER1", "SERVER2"}), rig::gui::Rows(view));
  EXPECT_EQ((std::vector<std::string>{"Installed", "Failed"}), rig::gui::Rows(view, 1));
  ASSERT_TRUE(rig::gui::SelectRow(view, 1));
  EXPECT_EQ(1, rig::gui::SelectedRow(view));

  HWND tree = rig::gui::Control(dlg, 105);
  EXPECT_EQ((std::vector<std::string>{"Microsoft Windows Network", "RIGDOM"}), rig::gui::Rows(tree));
}

DWORD WINAPI AskThread(LPVOID result) {
  *static_cast<int*>(result) =
      MessageBoxA(nullptr, "Do you really want to exit?", "Rig Question", MB_YESNO | MB_ICONQUESTION);
  return 0;
}

TEST(RigGuiMessageBox, ReadAndAnswer) {
  int answer = 0;
  HANDLE t = CreateThread(nullptr, 0, AskThread, &answer, 0, nullptr);
  ASSERT_NE(nullptr, t);
  HWND box = rig::gui::FindTopWindow("Rig Question", "#32770", 10000, true, GetCurrentProcessId());
  ASSERT_NE(nullptr, box);
  std::vector<std::string> texts = rig::gui::StaticTexts(box);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Do you really want to exit?"), texts.end());
  EXPECT_FALSE(rig::gui::PressButton(box, "Maybe"));
  EXPECT_TRUE(rig::gui::PressButton(box, "No"));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 10000));
  CloseHandle(t);
  EXPECT_EQ(IDNO, answer);
}

TEST(RigGuiClose, ClosesThroughItsButtons) {
  PlainDialog p;
  ASSERT_NE(nullptr, p.dlg);
  rig::gui::Click(rig::gui::Control(p.dlg, IDOK), true);
  EXPECT_TRUE(rig::gui::WaitFor([&] { return !IsWindow(p.dlg); }, 5000));
}

TEST_F(RigGuiTest, Screenshot) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string png = std::string(temp) + "rig_gui_test.png";
  ASSERT_TRUE(rig::gui::Screenshot(png));
  WIN32_FILE_ATTRIBUTE_DATA info{};
  ASSERT_TRUE(GetFileAttributesExA(png.c_str(), GetFileExInfoStandard, &info));
  EXPECT_GT(info.nFileSizeLow, 1000u);
  DeleteFileA(png.c_str());
}

// The colour of the screenshot's pixel at x, y as RRGGBB (ImageMagick reads it).
std::string PixelAt(const std::string& png, int x, int y) {
  const std::string txt = png + ".txt";
  DeleteFileA(txt.c_str());
  const std::string script = "convert '" + rig::UnixPath(png) + "' -format '%[hex:p{" + std::to_string(x) + "," +
                             std::to_string(y) + "}]' info: > '" + rig::UnixPath(txt) + "'";
  if (!rig::RunHost("/bin/sh", {"-c", script})) return "";
  char text[32] = "";
  HANDLE h = CreateFileA(txt.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD got = 0;
  if (h != INVALID_HANDLE_VALUE) {
    ReadFile(h, text, sizeof text - 1, &got, nullptr);
    CloseHandle(h);
  }
  DeleteFileA(txt.c_str());
  return std::string(text, got).substr(0, 6);
}

// A screenshot of chosen windows leaves out a window that is not among them
// (another computer's program in the same prefix) and shows the desktop's
// colour there; the whole screen shows it.
TEST_F(RigGuiTest, ScreenshotOfChosenWindowsLeavesOthersOut) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 0));
  wc.lpszClassName = "RigShotSwatch";
  RegisterClassA(&wc);
  HWND swatch = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "RigShotSwatch", "", WS_POPUP | WS_VISIBLE, 7, 690,
                                40, 40, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(nullptr, swatch);
  UpdateWindow(swatch);
  rig::gui::Pump(200);
  RECT r{};
  GetWindowRect(dlg, &r);
  ASSERT_FALSE(r.left < 47 && r.right > 7 && r.top < 730 && r.bottom > 690) << "the dialog lies over the swatch";

  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string png = std::string(temp) + "rig_gui_chosen.png";
  char desktop[8];
  const COLORREF c = GetSysColor(COLOR_DESKTOP);
  std::snprintf(desktop, sizeof desktop, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  struct Case {
    bool chosen;
    std::string at_swatch;
  } cases[] = {{true, desktop}, {false, "FF0000"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.chosen ? "the dialog alone" : "the whole screen");
    ASSERT_TRUE(k.chosen ? rig::gui::Screenshot(png, {dlg}) : rig::gui::Screenshot(png));
    EXPECT_EQ(k.at_swatch, PixelAt(png, 27, 710));
    DeleteFileA(png.c_str());
  }
  DestroyWindow(swatch);
  DeleteObject(wc.hbrBackground);
  UnregisterClassA("RigShotSwatch", wc.hInstance);
}

}  // namespace
