#pragma once
// Drives a running pushwiz.exe from the test process: stages a program folder,
// starts the wizard, finds its sheet, pages and message boxes, presses buttons.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "rig/files.h"
#include "rig/gui.h"
#include "rig/paths.h"

namespace wizdrv {

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using rig::Exists;
using rig::RemoveTree;

inline std::string TextOf(HWND wnd) {
  char buf[4096] = {};
  SendMessageTimeoutA(wnd, WM_GETTEXT, sizeof(buf), reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, nullptr);
  return buf;
}

inline std::string ClassOf(HWND wnd) {
  char buf[64] = {};
  GetClassNameA(wnd, buf, sizeof(buf));
  return buf;
}

// A program folder of its own for one case.
struct Stage {
  std::string dir;
  std::string exe = "pushwiz.exe";

  explicit Stage(const std::string& name) {
    std::string root = std::string(RIG_TEST_DIR) + "\\pushwiz_cases";
    CreateDirectoryA(root.c_str(), nullptr);
    dir = root + "\\" + name;
    RemoveTree(dir);
    CreateDirectoryA(dir.c_str(), nullptr);
  }
  std::string Path(const std::string& file) const { return dir + "\\" + file; }
  // The folder as the wizard sees it: in short form.
  std::string ShortDir() const {
    char buf[MAX_PATH] = {};
    GetShortPathNameA(dir.c_str(), buf, MAX_PATH);
    return buf;
  }
  void Program(const std::string& as = "pushwiz.exe") {
    exe = as;
    CopyFileA((std::string(RIG_BIN_DIR) + "\\pushwiz.exe").c_str(), Path(as).c_str(), FALSE);
  }
  void Plugin(const std::string& variant, const std::string& as) const {
    CopyFileA((std::string(RIG_TEST_DIR) + "\\" + variant + ".dll").c_str(), Path(as).c_str(), FALSE);
  }
  void Ini(const std::string& name, const std::string& text) const { WriteText(Path(name), text); }
  void Answers(const std::string& text) const { WriteText(Path("testplug.ini"), "[Answers]\r\n" + text); }
  void Fixture(const std::string& name) const {
    CopyFileA((std::string(PUSHWIZ_FIXTURES) + "\\" + name).c_str(), Path(name).c_str(), FALSE);
  }
  std::string Log() const { return ReadText(Path("testplug.log")); }
};

class Wizard {
 public:
  ~Wizard() { Kill(); }

  bool Start(const Stage& stage) {
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    std::string cmd = "\"" + stage.Path(stage.exe) + "\"";
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, stage.dir.c_str(), &si, &pi_))
      return false;
    WaitForInputIdle(pi_.hProcess, 5000);
    return true;
  }

  DWORD pid() const { return pi_.dwProcessId; }
  HANDLE process() const { return pi_.hProcess; }

  // Exit code after the process ended within `ms`; STILL_ACTIVE otherwise.
  DWORD WaitExit(DWORD ms = 10000) const {
    if (pi_.hProcess == nullptr) return STILL_ACTIVE;
    if (WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

  void Kill() {
    if (pi_.hProcess != nullptr) {
      if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, 5000);
      }
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
    pi_ = {};
  }

  // Visible top-level windows of the process.
  std::vector<HWND> Windows(bool visibleOnly = true) const {
    struct Ctx {
      DWORD pid;
      bool visible;
      std::vector<HWND> found;
    } ctx{pi_.dwProcessId, visibleOnly, {}};
    struct Enum {
      static BOOL CALLBACK Proc(HWND wnd, LPARAM lp) {
        auto* c = reinterpret_cast<Ctx*>(lp);
        DWORD pid = 0;
        GetWindowThreadProcessId(wnd, &pid);
        if (pid == c->pid && (!c->visible || IsWindowVisible(wnd))) c->found.push_back(wnd);
        return TRUE;
      }
    };
    EnumWindows(Enum::Proc, reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
  }

  HWND WaitFor(const std::function<HWND()>& probe, DWORD ms = 10000) const {
    DWORD start = GetTickCount();
    do {
      HWND found = probe();
      if (found != nullptr) return found;
      if (WaitForSingleObject(pi_.hProcess, 50) == WAIT_OBJECT_0) return probe();
    } while (GetTickCount() - start < ms);
    return nullptr;
  }

  // A message box: a dialog with the static text 0xFFFF.
  HWND MessageBoxWindow() const {
    for (HWND wnd : Windows())
      if (ClassOf(wnd) == "#32770" && GetDlgItem(wnd, 0xFFFF) != nullptr) return wnd;
    return nullptr;
  }
  HWND WaitMessageBox(DWORD ms = 10000) const {
    return WaitFor([this] { return MessageBoxWindow(); }, ms);
  }
  static std::string MessageText(HWND box) { return TextOf(GetDlgItem(box, 0xFFFF)); }
  static void Answer(HWND box, int button) { PostMessageA(box, WM_COMMAND, button, 0); }

  HWND Sheet(bool visibleOnly = true) const {
    for (HWND wnd : Windows(visibleOnly)) {
      if (ClassOf(wnd) != "#32770") continue;
      HWND page = reinterpret_cast<HWND>(SendMessageA(wnd, PSM_GETCURRENTPAGEHWND, 0, 0));
      if (page != nullptr && GetDlgItem(wnd, 0x3024) != nullptr) return wnd;
    }
    return nullptr;
  }
  HWND WaitSheet(DWORD ms = 10000) const {
    return WaitFor([this] { return Sheet(); }, ms);
  }

  static HWND Page(HWND sheet) { return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

  // Which page is showing, by the controls it has.
  static std::string PageKind(HWND page) {
    if (page == nullptr) return "none";
    if (GetDlgItem(page, 1011) != nullptr) return "welcome";
    if (GetDlgItem(page, 1055) != nullptr) return "agreement";
    if (GetDlgItem(page, 1063) != nullptr) return "selection";
    if (GetDlgItem(page, 5) != nullptr) return "settings";
    return "other";
  }

  std::string WaitPageKind(HWND sheet, const std::string& kind, DWORD ms = 5000) const {
    DWORD start = GetTickCount();
    std::string now;
    do {
      now = PageKind(Page(sheet));
      if (now == kind) return now;
      Sleep(50);
    } while (GetTickCount() - start < ms);
    return now;
  }

  static void Press(HWND sheet, int button) { PostMessageA(sheet, PSM_PRESSBUTTON, button, 0); }

  static int PageCount(HWND sheet) {
    HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    return tab != nullptr ? static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0)) : -1;
  }

  // Types a name on the selection page and presses Add.
  static void AddName(HWND page, const char* name) {
    SendMessageA(GetDlgItem(page, 3094), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
    PostMessageA(page, WM_COMMAND, MAKEWPARAM(1063, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1063)));
  }

  // The wizard's column lists keep their rows in a list box (child 7), one
  // tab-separated field per column.
  static HWND RowsOf(HWND list) { return ClassOf(list) == "ColList" ? GetDlgItem(list, 7) : list; }
  static int ListCount(HWND list) { return static_cast<int>(SendMessageA(RowsOf(list), LB_GETCOUNT, 0, 0)); }
  // Across processes the list box hands its text over in UTF-16.
  static std::string ListText(HWND list, int index) {
    list = RowsOf(list);
    wchar_t wide[1024] = {};
    if (SendMessageW(list, LB_GETTEXTLEN, index, 0) >= 1024) return "(too long)";
    SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(wide));
    char buf[2048] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, buf, sizeof(buf), nullptr, nullptr);
    return buf;
  }

  // The status dialog after Finish: the dialog with the list placeholder and Close.
  HWND StatusDialog() const {
    for (HWND wnd : Windows())
      if (ClassOf(wnd) == "#32770" && GetDlgItem(wnd, 1072) != nullptr && GetDlgItem(wnd, 100) != nullptr &&
          GetDlgItem(wnd, 0x3024) == nullptr)
        return wnd;
    return nullptr;
  }
  HWND WaitStatusDialog(DWORD ms = 20000) const {
    return WaitFor([this] { return StatusDialog(); }, ms);
  }
  // The status rows as "computer|user|path|status".
  static std::vector<std::string> StatusRows(HWND dialog) {
    HWND list = GetDlgItem(dialog, 100);
    std::vector<std::string> rows;
    for (int i = 0; i < ListCount(list); ++i) {
      std::string row = ListText(list, i);
      for (char& ch : row)
        if (ch == '\t') ch = '|';
      rows.push_back(row);
    }
    return rows;
  }
  // Presses Close; answers Yes when the dialog asks first (a target still in
  // progress). Returns the question's text, "" when none came.
  // A message box over the status dialog, which has a static 0xFFFF of its own.
  HWND BoxOver(HWND dialog, DWORD ms) const {
    return WaitFor(
        [&]() -> HWND {
          for (HWND wnd : Windows())
            if (wnd != dialog && ClassOf(wnd) == "#32770" && GetDlgItem(wnd, 0xFFFF) != nullptr &&
                GetDlgItem(wnd, 100) == nullptr && GetDlgItem(wnd, 0x3024) == nullptr)
              return wnd;
          return nullptr;
        },
        ms);
  }
  // A double-click on the first status row, as the mouse gives it.
  static void DoubleClickFirstRow(HWND dialog) {
    HWND list = RowsOf(GetDlgItem(dialog, 100));
    LPARAM at = MAKELPARAM(12, 6);
    PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
    PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
  }
  std::string CloseStatus(HWND dialog) const {
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    HWND box = BoxOver(dialog, 1500);
    if (box == nullptr) return "";
    std::string text = MessageText(box);
    Answer(box, IDYES);
    return text;
  }

  // Waits until the wizard's thread has nothing left to do.
  void Settle(DWORD ms = 300) const {
    WaitForInputIdle(pi_.hProcess, 2000);
    Sleep(ms);
  }

 private:
  PROCESS_INFORMATION pi_ = {};
};

// With PUSHWIZ_SNAPSHOTS naming a folder, saves the screen there as <name>.bmp,
// so the pages can be looked at after a run.
inline void Snapshot(const char* name) {
  char dir[MAX_PATH] = {};
  if (GetEnvironmentVariableA("PUSHWIZ_SNAPSHOTS", dir, MAX_PATH) == 0) return;
  Sleep(300);
  HDC screen = GetDC(nullptr);
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  DWORD size = static_cast<DWORD>(((w * 3 + 3) / 4) * 4 * h);
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
  fh.bfSize = fh.bfOffBits + size;
  std::ofstream f(std::string(dir) + "\\" + name + ".bmp", std::ios::binary);
  f.write(reinterpret_cast<const char*>(&fh), sizeof(fh));
  f.write(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof(bi.bmiHeader));
  f.write(static_cast<const char*>(bits), size);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  ReleaseDC(nullptr, screen);
}

}  // namespace wizdrv
