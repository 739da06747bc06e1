// The timed message box: the library's own dialog with the buttons of the
// requested set, fitted to its text, that answers by itself when the time-out
// passes; without a time-out, the system's message box.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "internal.h"
#include "utilbox/utilbox.h"

using namespace utilbox;

namespace {

// Checked again when WM_TIMER arrives, so another timer's message does not end the box.
constexpr UINT_PTR kTimerId = 52060;
constexpr UINT kMaxTimeoutSeconds = 65535;
// The dialog result that means the time ran out. It must stay outside the range of button ids, so
// that it cannot be taken for a pressed button.
constexpr int kEndedByTimeout = IDC_MSGBOX_TEXT;
// Travels inside the def argument and is removed before def is used as an answer.
constexpr int kBeepBit = 0x8000;
constexpr size_t kTextChars = 4096;
constexpr int kLabelChars = 32;

// One box's arguments. Each call has its own record, so a second box opened
// from the first one's message loop cannot change the first one's answer.
template <typename C>
struct MsgBoxParams {
  // The pointers are borrowed and must outlive the dialog. A null caption leaves the dialog
  // template's title in place.
  const C* caption;
  const C* text;
  UINT type;
  // In seconds.
  UINT timeout;
  // The answer given on time-out. Zero asks for the result of the button that gets the focus;
  // StartDialog then writes that result here.
  int def;
};

// The result a button id gives for the type's button set.
int ResultOf(UINT type, int id) {
  // The low four bits name the button set. The ids must agree with LayoutOf: with MB_YESNO, 104 is
  // Yes and anything else is No. An id that matches no button, such as 0, falls to the last choice
  // of its set, which MsgBox relies on when the dialog fails.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return id == 104 ? IDOK : IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return id == 101 ? IDABORT : id == 102 ? IDRETRY : IDIGNORE;
    case MB_YESNOCANCEL:
      return id == 101 ? IDYES : id == 102 ? IDNO : IDCANCEL;
    case MB_YESNO:
      return id == 104 ? IDYES : IDNO;
    case MB_RETRYCANCEL:
      return id == 104 ? IDRETRY : IDCANCEL;
    default:
      return IDOK;
  }
}

// Which buttons a set shows, from left to right in the arrays. An id of 0 marks an unused slot.
struct Layout {
  int ids[3];
  int labels[3];  // string 800 + n
  int focus;
};

Layout LayoutOf(UINT type) {
  // These bits choose the default button. MB_YESNO with MB_DEFBUTTON2 has 0x100 here, so the focus
  // goes to 105, which ResultOf turns into IDNO. In a two-button set any nonzero value means the
  // second button.
  UINT def_bits = type & 0xF00;
  int focus_two = def_bits ? 105 : 104;
  int focus_three = def_bits == 0x100 ? 102 : def_bits == 0x200 ? 103 : 101;
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {{104, 105, 0}, {1, 2, 0}, focus_two};
    case MB_ABORTRETRYIGNORE:
      return {{101, 102, 103}, {3, 4, 5}, focus_three};
    case MB_YESNOCANCEL:
      return {{101, 102, 103}, {6, 7, 2}, focus_three};
    case MB_YESNO:
      return {{104, 105, 0}, {6, 7, 0}, focus_two};
    case MB_RETRYCANCEL:
      return {{104, 105, 0}, {4, 2, 0}, focus_two};
    default:
      return {{102, 0, 0}, {1, 0, 0}, 102};
  }
}

template <typename C>
void SetLabel(HWND button, int n) {
  C label[kLabelChars];
  // A missing string gives an empty label instead of uninitialised characters.
  if (Sys<C>::LoadText(IDS_BUTTON_BASE + n, label, kLabelChars) <= 0) label[0] = C(0);
  if constexpr (sizeof(C) == 1)
    SetWindowTextA(button, label);
  else
    SetWindowTextW(button, label);
}

// Converts from screen coordinates to the dialog's client area, the system in which SetWindowPos
// places child controls. The rectangle is mapped as two points.
RECT RectIn(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

SIZE Extent(HDC dc, const char* s, int n) {
  SIZE size{};
  GetTextExtentPoint32A(dc, s, n, &size);
  return size;
}
SIZE Extent(HDC dc, const wchar_t* s, int n) {
  SIZE size{};
  GetTextExtentPoint32W(dc, s, n, &size);
  return size;
}

// Shrinks the text control, the buttons' row and the dialog around the text.
template <typename C>
void FitToText(HWND dialog, const C* text) {
  HWND control = GetDlgItem(dialog, IDC_MSGBOX_TEXT);
  HWND icon = GetDlgItem(dialog, IDC_MSGBOX_ICON);
  HWND first_button = GetDlgItem(dialog, IDC_MSGBOX_BUTTON1);
  // All three controls serve as measures; without one of them the dialog keeps its template size.
  if (!control || !icon || !first_button) return;
  RECT icon_rect = RectIn(dialog, icon), button_rect = RectIn(dialog, first_button), text_rect = RectIn(dialog, control);
  const int icon_height = icon_rect.bottom - icon_rect.top;
  // Three button widths, the least width the text area is shrunk to.
  const int button_span = 3 * (button_rect.right - button_rect.left);
  const int widest = GetSystemMetrics(SM_CXSCREEN) - button_span;

  HDC dc = GetDC(control);
  if (!dc) return;
  // A fresh device context has the system font, so the control's own font must be selected or the
  // measurements would not match what is drawn.
  HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  int text_width = 0, text_height = 0;
  // Measures line by line, taking the widest line and the sum of the heights. An empty line is
  // measured as one space so that its height still counts.
  for (const C* line = text;;) {
    const C* end = line;
    while (*end && *end != C('\n')) ++end;
    int n = static_cast<int>(end - line);
    if (*end == C('\n') && n > 1 && line[n - 1] == C('\r')) --n;  // the CR of a CR LF pair
    static const C kOne[] = {C(' '), 0};
    SIZE size = n > 0 ? Extent(dc, line, n) : Extent(dc, kOne, 1);
    // A line wider than the screen allows wraps into several.
    while (size.cx > widest && widest > 0) {
      // Halves the width and doubles the height until it fits: with a limit of 1000, a line of
      // 2500 by 16 becomes 1250 by 32, then 625 by 64.
      size.cx /= 2;
      size.cy *= 2;
    }
    text_width = std::max<int>(text_width, size.cx);
    text_height += size.cy;
    if (!*end) break;
    line = end + 1;
  }
  static const C kA[] = {C('A'), 0};
  SIZE a = Extent(dc, kA, 1);
  // The old font goes back before the context is released.
  SelectObject(dc, old_font);
  ReleaseDC(control, dc);
  // One letter's width and height are added as slack around the text.
  text_width += a.cx;
  text_height += a.cy;

  const int w = text_rect.right - text_rect.left, h = text_rect.bottom - text_rect.top;
  int dx = 0, dy = 0;
  // Needs room to spare in at least one direction, but then adjusts both, and a negative
  // difference enlarges. With a 300 by 100 control, text of 200 by 130, a button span of 225 and a
  // lower icon, dx is 75 and dy is -30: narrower but taller.
  if ((button_span < w && text_width < w) || (icon_height < h && text_height < h)) {
    dx = w - std::max(text_width, button_span);
    dy = h - std::max(text_height, icon_height);
  }
  if (dx == 0 && dy == 0) return;
  SetWindowPos(control, nullptr, 0, 0, w - dx, h - dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int id = IDC_MSGBOX_BUTTON1; id <= IDC_MSGBOX_BUTTON5; ++id) {
    HWND button = GetDlgItem(dialog, id);
    if (!button) continue;
    RECT r = RectIn(dialog, button);
    // Half of dx keeps the row centred in a dialog that loses dx in width; the full dy keeps its
    // distance from the bottom.
    SetWindowPos(button, nullptr, r.left - dx / 2, r.top - dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT d{};
  GetWindowRect(dialog, &d);
  SetWindowPos(dialog, nullptr, 0, 0, (d.right - d.left) - dx, (d.bottom - d.top) - dy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Prepares the dialog in a fixed order: the text is fitted before centring, which needs the final
// size, and the focus is known before the default answer is worked out.
template <typename C>
void StartDialog(HWND dialog, MsgBoxParams<C>* p) {
  if (p->caption) {
    if constexpr (sizeof(C) == 1)
      SetWindowTextA(dialog, p->caption);
    else
      SetWindowTextW(dialog, p->caption);
  }
  if (p->text) {
    if constexpr (sizeof(C) == 1)
      SetDlgItemTextA(dialog, IDC_MSGBOX_TEXT, p->text);
    else
      SetDlgItemTextW(dialog, IDC_MSGBOX_TEXT, p->text);
    FitToText(dialog, p->text);
  }
  Layout layout = LayoutOf(p->type);
  for (int id = IDC_MSGBOX_BUTTON1; id <= IDC_MSGBOX_BUTTON5; ++id) {
    HWND button = GetDlgItem(dialog, id);
    int slot = -1;
    for (int i = 0; i < 3; ++i)
      if (layout.ids[i] == id) slot = i;
    // A button outside the chosen set is hidden, not destroyed.
    if (slot < 0)
      ShowWindow(button, SW_HIDE);
    else
      SetLabel<C>(button, layout.labels[slot]);
  }
  // Written into the caller's record, where MsgBox reads it after a time-out.
  if (p->def == 0) p->def = ResultOf(p->type, layout.focus);
  // Without the limit, more than 4294967 seconds would overflow the 32-bit millisecond count.
  if (p->timeout) SetTimer(dialog, kTimerId, std::min(p->timeout, kMaxTimeoutSeconds) * 1000u, nullptr);
  if (p->type & MB_SETFOREGROUND) {
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
  }
  // Centred on the screen: the dialog is a popup, so its position is in screen
  // coordinates whether or not it has an owner.
  RECT d{};
  GetWindowRect(dialog, &d);
  int width = d.right - d.left, height = d.bottom - d.top;
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Goes with the FALSE returned for WM_INITDIALOG; TRUE would let the system move the focus to
  // its own choice.
  SetFocus(GetDlgItem(dialog, layout.focus));
}

// The record is reachable just in WM_INITDIALOG, so the procedure ends the box with a button id or
// the time-out mark and leaves the translation to MsgBox.
template <typename C>
INT_PTR CALLBACK MsgBoxProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      StartDialog(dialog, reinterpret_cast<MsgBoxParams<C>*>(lparam));
      return FALSE;  // the focus is set
    case WM_COMMAND: {
      int id = LOWORD(wparam);
      // Only the buttons end the box: Escape and the close command do nothing.
      if (id >= IDC_MSGBOX_BUTTON1 && id <= IDC_MSGBOX_BUTTON5) {
        KillTimer(dialog, kTimerId);
        EndDialog(dialog, id);
      }
      return TRUE;
    }
    case WM_TIMER:
      if (wparam == kTimerId) {
        KillTimer(dialog, kTimerId);
        EndDialog(dialog, kEndedByTimeout);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// Runs modally and returns after EndDialog, which is why the record can live on the caller's
// stack.
INT_PTR RunDialog(HWND owner, MsgBoxParams<char>* p) {
  return DialogBoxParamA(g_module, "MsgBox", owner, MsgBoxProc<char>, reinterpret_cast<LPARAM>(p));
}
INT_PTR RunDialog(HWND owner, MsgBoxParams<wchar_t>* p) {
  return DialogBoxParamW(g_module, L"MsgBox", owner, MsgBoxProc<wchar_t>, reinterpret_cast<LPARAM>(p));
}
int SystemBox(HWND owner, const char* text, const char* caption, UINT type) {
  return MessageBoxA(owner, text, caption, type);
}
int SystemBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}

template <typename C>
int MsgBox(HWND owner, const C* text, const C* caption, UINT type, UINT timeout, int def) {
  if (def & kBeepBit) {
    // The icon bits of type choose the sound. A def of 0x8006 beeps and leaves 6, which is IDYES.
    MessageBeep(type & 0xF0);
    def &= ~kBeepBit;
  }
  // Here def has no further effect, and the system's box gets the text uncut.
  if (timeout == 0) return SystemBox(owner, text, caption, type);
  // The dialog shows a copy of at most 4095 characters.
  C copy[kTextChars];
  if (text) {
    size_t n = std::min(Len(text), kTextChars - 1);
    memcpy(copy, text, n * sizeof(C));
    copy[n] = C(0);
  }
  // A null text is passed on as null, since the copy was not filled.
  MsgBoxParams<C> p{caption, text ? copy : nullptr, type, timeout, def};
  INT_PTR ended = RunDialog(owner, &p);
  if (ended == kEndedByTimeout) return p.def;
  // Reached when the dialog could not be run, for example with -1. Id 0 then gives the set's last
  // choice: Cancel, Ignore, No or OK.
  if (ended < IDC_MSGBOX_BUTTON1 || ended > IDC_MSGBOX_BUTTON5) return ResultOf(type, 0);
  return ResultOf(type, static_cast<int>(ended));
}

}  // namespace

int __cdecl UbxMsgBoxA(HWND owner, const char* text, const char* caption, UINT type, UINT timeout, int def) {
  return MsgBox(owner, text, caption, type, timeout, def);
}
int __cdecl UbxMsgBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type, UINT timeout,
                       int def) {
  return MsgBox(owner, text, caption, type, timeout, def);
}
