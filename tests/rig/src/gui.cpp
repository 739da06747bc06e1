#include "rig/gui.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "rig/network.h"

namespace rig {
namespace gui {
namespace {

// Filters and result of one top-level search. A null title, a null class or a zero pid leaves that
// filter out.
struct TopSearch {
  const char* title;
  const char* window_class;
  bool exact;
  DWORD pid;
  HWND found;
};

// Compares without regard to case. A handle whose class name cannot be read matches nothing.
bool ClassIs(HWND w, const char* name) {
  char cls[256];
  return GetClassNameA(w, cls, sizeof cls) && lstrcmpiA(cls, name) == 0;
}

// TRUE moves the enumeration on to the next window, FALSE ends it at the first match. Process and
// class are tested before the text because Text sends messages to the window and may have to wait
// for it.
BOOL CALLBACK TopProc(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<TopSearch*>(lp);
  if (s->pid) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != s->pid) return TRUE;
  }
  if (s->window_class && !ClassIs(w, s->window_class)) return TRUE;
  if (s->title) {
    std::string t = Text(w);
    // With exact false the title is a substring: "Setup" matches "Setup - Step 1". With exact true
    // only "Setup" itself does.
    if (s->exact ? t != s->title : t.find(s->title) == std::string::npos) return TRUE;
  }
  s->found = w;
  return FALSE;
}

// Filters and result of one search below a parent window. An id of 0 or more is the only criterion
// used; with -1 the class and text decide, and a null one is left out.
struct ChildSearch {
  const char* window_class;
  const char* text;
  int id;
  HWND found;
};

BOOL CALLBACK ChildProc(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<ChildSearch*>(lp);
  if (s->id >= 0) {
    if (GetDlgCtrlID(w) != s->id) return TRUE;
  } else {
    if (s->window_class && !ClassIs(w, s->window_class)) return TRUE;
    // The whole text must be equal, case and any '&' mnemonic included, so "Next" does not match
    // "&Next" here.
    if (s->text && Text(w) != s->text) return TRUE;
  }
  s->found = w;
  return FALSE;
}

// Memory in the process that owns a control, for messages whose pointers the
// system does not carry across processes (list and tree views).
class RemoteBuffer {
 public:
  // If either the process or the memory cannot be had, address_ stays null and ok() is false.
  // Callers must test ok() before they use at(), Write or Read.
  RemoteBuffer(HWND w, size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  }
  ~RemoteBuffer() {
    // MEM_RELEASE needs a size of 0 and frees the whole block. It has to come before CloseHandle
    // because it works through the process handle.
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  bool ok() const { return address_ != nullptr; }
  // The address is valid only in the other process: hand it to messages or to Read and Write, but
  // do not dereference it here.
  BYTE* at(size_t offset) const { return static_cast<BYTE*>(address_) + offset; }
  bool Write(size_t offset, const void* data, size_t n) {
    SIZE_T done = 0;
    // A copy that would pass the end of the block is refused, and a partial copy counts as
    // failure.
    return offset + n <= size_ && WriteProcessMemory(process_, at(offset), data, n, &done) && done == n;
  }
  bool Read(size_t offset, void* data, size_t n) {
    SIZE_T done = 0;
    return offset + n <= size_ && ReadProcessMemory(process_, at(offset), data, n, &done) && done == n;
  }

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
  size_t size_;
};

// Bytes of text fetched per row, terminator included: longer texts are cut to 1023 bytes.
constexpr size_t kTextMax = 1024;

// One remote block serves all rows: the LVITEMA lies at offset 0 and the text right behind it. For
// each row the item is written over, the control fills in the text, and the text is read back. The
// item has this process's layout, so both processes need the same pointer size.
std::vector<std::string> ListViewRows(HWND w, int column) {
  std::vector<std::string> rows;
  RemoteBuffer buf(w, sizeof(LVITEMA) + kTextMax);
  if (!buf.ok()) return rows;
  int n = int(SendMessageA(w, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.iSubItem = column;
    // This pointer is followed by the control, so it must be the address in the control's process
    // and not that of the local text array.
    item.pszText = reinterpret_cast<char*>(buf.at(sizeof item));
    item.cchTextMax = int(kTextMax);
    char text[kTextMax] = {};
    // Empties the remote text first. If the control writes nothing for this row, it then reads
    // back as empty and not as the text of the row before.
    buf.Write(sizeof item, text, 1);
    buf.Write(0, &item, sizeof item);
    SendMessageA(w, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(buf.at(0)));
    buf.Read(sizeof item, text, kTextMax);
    text[kTextMax - 1] = 0;
    rows.push_back(text);
  }
  return rows;
}

// Walks the tree in display order: the loop follows siblings and the recursion goes down into
// children. An expanded A with child B, followed by sibling C, gives A, B, C; with A collapsed, B
// is left out. All levels can share one buffer because an item's data is copied out before the
// recursion reuses it.
void TreeRows(HWND w, HTREEITEM item, RemoteBuffer& buf, std::vector<std::string>* rows) {
  for (; item; item = reinterpret_cast<HTREEITEM>(
                   SendMessageA(w, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    TVITEMA tv{};
    tv.mask = TVIF_TEXT | TVIF_STATE;
    tv.hItem = item;
    tv.stateMask = TVIS_EXPANDED;
    tv.pszText = reinterpret_cast<char*>(buf.at(sizeof tv));
    tv.cchTextMax = int(kTextMax);
    buf.Write(0, &tv, sizeof tv);
    SendMessageA(w, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(buf.at(0)));
    char text[kTextMax] = {};
    // The control put the state bits into the remote copy, so the structure has to be read back
    // before the expanded bit is tested below.
    buf.Read(0, &tv, sizeof tv);
    buf.Read(sizeof tv, text, kTextMax);
    text[kTextMax - 1] = 0;
    rows->push_back(text);
    if (tv.state & TVIS_EXPANDED) {
      auto child = reinterpret_cast<HTREEITEM>(
          SendMessageA(w, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
      TreeRows(w, child, buf, rows);
    }
  }
}

}  // namespace

// Enumerates again and again until a window matches or the time is up, then returns null. Even a
// timeout of 0 makes one full pass, because WaitFor tests its condition before the clock.
HWND FindTopWindow(const char* title, const char* window_class, DWORD timeout_ms, bool exact, DWORD pid) {
  TopSearch s{title, window_class, exact, pid, nullptr};
  WaitFor(
      [&] {
        EnumWindows(TopProc, reinterpret_cast<LPARAM>(&s));
        return s.found != nullptr;
      },
      timeout_ms);
  return s.found;
}

HWND FindChild(HWND parent, const char* window_class, const char* text) {
  ChildSearch s{window_class, text, -1, nullptr};
  // A null parent must not reach EnumChildWindows, which would then enumerate the top-level
  // windows instead.
  if (parent) EnumChildWindows(parent, ChildProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND Control(HWND parent, int id) {
  if (!parent) return nullptr;
  HWND direct = GetDlgItem(parent, id);
  if (direct) return direct;
  // GetDlgItem sees direct children only. This second search also reaches controls nested deeper,
  // such as those on a page inside a dialog.
  ChildSearch s{nullptr, nullptr, id, nullptr};
  EnumChildWindows(parent, ChildProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The system carries WM_GETTEXT across processes, so a local buffer is enough. The sends have a
// time limit so that a hung window gives an empty string and does not block the caller for good.
std::string Text(HWND w) {
  if (!w) return std::string();
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return std::string();
  // The length leaves out the terminator, for which one byte is added. For "OK" the length is 2,
  // the buffer has 3 bytes, and the resize to the 2 characters copied drops the terminator again.
  std::string s(len + 1, '\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutA(w, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(&s[0]), SMTO_ABORTIFHUNG, 5000, &got);
  s.resize(got);
  return s;
}

bool SetText(HWND w, const std::string& text) {
  return w && SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Type(HWND w, const std::string& text) {
  // The cast keeps bytes above 127 from being sign-extended: 0xE9 arrives as 233. Only WM_CHAR is
  // sent, with a repeat count of 1 and no key-down or key-up around it.
  for (char c : text) SendMessageA(w, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// Without post the call returns only after the click has been handled, so a handler that opens a
// modal dialog holds the caller until that dialog closes. With post it returns at once.
void Click(HWND button, bool post) {
  if (!post) {
    SendMessageA(button, BM_CLICK, 0, 0);
    return;
  }
  // A posted BM_CLICK waits for Wine's focus round trips (about 2 s): post
  // the notification that a click ends in instead.
  HWND parent = GetParent(button);
  // The notification goes straight to the parent and so passes by the button's own refusal of
  // clicks while disabled; that state is tested here instead.
  if (parent && IsWindowEnabled(button))
    PostMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void MouseClick(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  // Mouse messages carry client coordinates: a client area of 80 by 24 is clicked at (40, 12). The
  // real cursor does not move.
  LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
  PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(w, WM_LBUTTONUP, 0, at);
}

bool IsEnabled(HWND w) { return w && IsWindowEnabled(w); }
bool IsVisible(HWND w) { return w && IsWindowVisible(w); }
int CheckState(HWND button) { return int(SendMessageA(button, BM_GETCHECK, 0, 0)); }

namespace {

struct ChildList {
  const char* window_class;
  std::vector<HWND> found;
};

// Returns TRUE throughout, so that every match is gathered and not just the first. Callers send
// their messages after the enumeration has ended.
BOOL CALLBACK ListProc(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<ChildList*>(lp);
  if (ClassIs(w, s->window_class)) s->found.push_back(w);
  return TRUE;
}

// Drops each '&' and takes the character after it as it is: "&Yes" becomes "Yes" and "A && B"
// becomes "A & B". A single '&' at the very end stays.
std::string WithoutMnemonic(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> StaticTexts(HWND w) {
  ChildList list{"Static", {}};
  std::vector<std::string> texts;
  if (!w) return texts;
  EnumChildWindows(w, ListProc, reinterpret_cast<LPARAM>(&list));
  for (HWND c : list.found) {
    std::string t = Text(c);
    // Statics without text are left out, so a position in the result is not the position of the
    // control.
    if (!t.empty()) texts.push_back(t);
  }
  return texts;
}

// Mnemonics are dropped on both sides, so "Next" finds "&Next". The first button with the text
// decides: if it is disabled the result is false, with no look at later ones. The click is posted,
// so true does not mean that it has been handled yet.
bool PressButton(HWND w, const char* text) {
  ChildList list{"Button", {}};
  if (!w || !text) return false;
  EnumChildWindows(w, ListProc, reinterpret_cast<LPARAM>(&list));
  for (HWND b : list.found)
    if (WithoutMnemonic(Text(b)) == WithoutMnemonic(text)) {
      if (!IsWindowEnabled(b)) return false;
      Click(b, true);
      return true;
    }
  return false;
}

// The window class picks the messages to use. The column matters for list views only, and a class
// not handled here gives no rows.
std::vector<std::string> Rows(HWND w, int column) {
  std::vector<std::string> rows;
  if (!w) return rows;
  if (ClassIs(w, "ListBox") || ClassIs(w, "ComboBox") || ClassIs(w, "ComboLBox")) {
    bool combo = ClassIs(w, "ComboBox");
    int n = int(SendMessageA(w, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      int len = int(SendMessageA(w, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i, 0));
      // The text length excludes the terminator and is negative on error, so there is room for at
      // least one byte. A row that is empty or fails is still added as "", which keeps positions
      // in the result equal to row numbers.
      std::string s(len > 0 ? len + 1 : 1, '\0');
      int got = int(SendMessageA(w, combo ? CB_GETLBTEXT : LB_GETTEXT, i, reinterpret_cast<LPARAM>(&s[0])));
      s.resize(got > 0 ? got : 0);
      rows.push_back(s);
    }
  } else if (ClassIs(w, WC_LISTVIEWA)) {
    rows = ListViewRows(w, column);
  } else if (ClassIs(w, WC_TREEVIEWA)) {
    RemoteBuffer buf(w, sizeof(TVITEMA) + kTextMax);
    // An empty tree has a null root item, which ends the loop in TreeRows at once.
    if (buf.ok())
      TreeRows(w, reinterpret_cast<HTREEITEM>(SendMessageA(w, TVM_GETNEXTITEM, TVGN_ROOT, 0)), buf, &rows);
  }
  return rows;
}

// Gives -1 when nothing is selected and for classes not handled here, tree views included. The
// list view search starts at -1, before the first item, so with several rows selected the lowest
// one is returned.
int SelectedRow(HWND w) {
  if (ClassIs(w, "ListBox")) return int(SendMessageA(w, LB_GETCURSEL, 0, 0));
  if (ClassIs(w, "ComboBox")) return int(SendMessageA(w, CB_GETCURSEL, 0, 0));
  if (ClassIs(w, WC_LISTVIEWA)) return int(SendMessageA(w, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  return -1;
}

bool SelectRow(HWND w, int row) {
  // Selection set by message sends no notification: tell the parent as a
  // user's click would.
  int id = GetDlgCtrlID(w);
  HWND parent = GetParent(w);
  if (ClassIs(w, "ListBox")) {
    // A row of -1 clears the selection, and the control answers LB_ERR even though that worked.
    // The error therefore counts only for rows of 0 and up; the combo box below behaves the same
    // way.
    if (SendMessageA(w, LB_SETCURSEL, row, 0) == LB_ERR && row >= 0) return false;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(w));
    return true;
  }
  if (ClassIs(w, "ComboBox")) {
    if (SendMessageA(w, CB_SETCURSEL, row, 0) == CB_ERR && row >= 0) return false;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(w));
    return true;
  }
  // A list view reports the state change to its parent itself, so this branch sends nothing more.
  if (ClassIs(w, WC_LISTVIEWA)) {
    RemoteBuffer buf(w, sizeof(LVITEMA));
    if (!buf.ok()) return false;
    LVITEMA item{};
    // The mask names the bits to change and state gives their new values. Other rows are not
    // touched, so a list that allows several selections keeps its earlier ones.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    buf.Write(0, &item, sizeof item);
    return SendMessageA(w, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(buf.at(0))) != 0;
  }
  return false;
}

// Runs this thread's messages for about ms milliseconds, and with 0 still empties the queue once.
// The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
// ms.
void Pump(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (GetTickCount() - start >= ms) break;
    // Wakes early when input arrives and otherwise after 10 ms, so messages are handled promptly
    // and the deadline is overrun only slightly.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  } while (GetTickCount() - start < ms);
}

// The condition is tested before the clock, so it runs at least once and also once more after the
// last pump. Pumping between tests keeps this thread's own windows answering while it waits.
bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start >= timeout_ms) return false;
    Pump(20);
  }
}

namespace {

// The X window that Wine's X11 driver made for a window (it keeps the id as a
// property of the window); 0 when none.
unsigned long XWindowOf(HWND wnd) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetPropA(wnd, "__wine_x11_whole_window")));
}

// The screen as a PNG: `base` (shell lines that make $t/shot.png), then the
// image of each window that `ids` lists (back to front) laid over it at its
// place. In a virtual desktop Wine draws every frame itself inside one X window
// of this prefix: that window is the computer's screen, without the windows
// of other prefixes on the same display; otherwise the screen is the root.
bool Shoot(const std::string& png_path, const std::string& base, const std::string& ids) {
  char display[64];
  if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display)) return false;
  // The target folder must exist; the file is made on the host side.
  DeleteFileA(png_path.c_str());
  std::string slash = png_path.substr(0, png_path.find_last_of('\\'));
  std::string unix_folder = UnixPath(slash.empty() ? png_path : slash);
  if (unix_folder.empty()) return false;
  std::string unix_file = unix_folder + png_path.substr(png_path.find_last_of('\\')).replace(0, 1, "/");
  // Without a virtual desktop the desktop's window names the root, or nothing.
  const unsigned long own = XWindowOf(GetDesktopWindow());
  // The screen's image alone can lack a window that holds its pixels: Xvfb
  // gave black for a modal dialog over its enabled owner while the dialog's
  // own window read back its fields. So each window's own image is laid over.
  // RunHost passes the script inside one Windows command-line argument: no
  // double quotes in it.
  std::string script =
      "d='" + std::string(display) + "'; own=" + std::to_string(own) + "; t=$(mktemp -d) || exit 1; "
      "top=$(xwininfo -display $d -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'); "
      "[ $own -ne 0 ] && top=$(printf 0x%x $own); "
      "xwininfo -display $d -id $top > $t/info || { rm -rf $t; exit 1; }; "
      "ox=$(sed -n 's/.*Absolute upper-left X: *//p' $t/info); oy=$(sed -n 's/.*Absolute upper-left Y: *//p' $t/info); "
      "sw=$(sed -n 's/.*Width: *//p' $t/info); sh=$(sed -n 's/.*Height: *//p' $t/info); " +
      base + " || { rm -rf $t; exit 1; }; "
      "for id in " + ids + "; do "
      "  xwininfo -display $d -id $id 2>/dev/null | grep -q 'Map State: IsViewable' || continue; "
      "  xwininfo -display $d -id $id > $t/info; "
      "  x=$(sed -n 's/.*Absolute upper-left X: *//p' $t/info); y=$(sed -n 's/.*Absolute upper-left Y: *//p' $t/info); "
      "  w=$(sed -n 's/.*Width: *//p' $t/info); [ ${w:-0} -gt 1 ] || continue; "
      "  xwd -silent -display $d -id $id 2>/dev/null | convert xwd:- $t/w.png 2>/dev/null || continue; "
      "  convert $t/shot.png $t/w.png -geometry +$((x - ox))+$((y - oy)) -composite $t/shot.png; "
      "done; "
      "mv $t/shot.png '" + unix_file + "'; rc=$?; rm -rf $t; exit $rc";
  if (!RunHost("/bin/sh", {"-c", script})) return false;
  HANDLE h = CreateFileA(png_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  unsigned char magic[8] = {};
  DWORD got = 0;
  ReadFile(h, magic, sizeof magic, &got, nullptr);
  CloseHandle(h);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return got == sizeof magic && memcmp(magic, kPng, sizeof kPng) == 0;
}

}  // namespace

bool Screenshot(const std::string& png_path) {
  // The screen's own image, and every window on it, bottom to top.
  return Shoot(png_path, "xwd -silent -display $d -id $top | convert xwd:- $t/shot.png",
               "$(xwininfo -display $d -id $top -children | sed -n 's/^ *\\(0x[0-9a-f]*\\) .*/\\1/p' | tac)");
}

bool Screenshot(const std::string& png_path, const std::vector<HWND>& windows) {
  // The desktop's colour, then these windows alone: what lies between them on
  // the display is not drawn.
  const COLORREF c = GetSysColor(COLOR_DESKTOP);
  char base[96];
  std::snprintf(base, sizeof base, "convert -size ${sw}x${sh} xc:#%02x%02x%02x $t/shot.png", GetRValue(c),
                GetGValue(c), GetBValue(c));
  std::string ids;
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    const unsigned long id = XWindowOf(*w);
    if (id != 0) ids += " " + std::to_string(id);
  }
  if (ids.empty()) ids = " none";  // an empty list is no shell syntax
  return Shoot(png_path, base, ids);
}

}  // namespace gui
}  // namespace rig
