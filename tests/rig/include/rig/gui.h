#pragma once
// Driving windows from a test: find a window by title or class, a control by
// id, click, type, read texts and rows of list boxes, combo boxes, list views
// and tree views (also in another process), and take a screenshot of the
// display. Every call sends real window messages, as a user's input would.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace rig {
namespace gui {

// A top-level window whose title (exactly, or containing title_part when
// exact is false) and class (any when null) match, waiting up to timeout_ms.
// pid 0: any process. Returns nullptr when none appeared.
HWND FindTopWindow(const char* title, const char* window_class = nullptr, DWORD timeout_ms = 5000,
                   bool exact = true, DWORD pid = 0);
// A descendant window of the given class and/or text (either may be null).
HWND FindChild(HWND parent, const char* window_class, const char* text = nullptr);
// A control by its id, searched among all descendants (property-sheet pages
// are children of the sheet); nullptr when absent.
HWND Control(HWND parent, int id);

std::string Text(HWND window);
bool SetText(HWND window, const std::string& text);
// Types text into a control one character at a time (WM_CHAR), so limits and
// filters of the control apply as they do for a user.
void Type(HWND window, const std::string& text);
// Presses a button (BM_CLICK). Post: returns at once, for a button that opens
// a modal window in the thread that owns it.
void Click(HWND button, bool post = false);
// A mouse click at the window's centre (button down and up).
void MouseClick(HWND window);
bool IsEnabled(HWND window);
bool IsVisible(HWND window);
// The state of a check box or radio button (BST_CHECKED, ...).
int CheckState(HWND button);

// The texts of a window's static controls in child order: the message of a
// message box, the labels of a dialog.
std::vector<std::string> StaticTexts(HWND window);
// Presses the button whose text is text (the & of a mnemonic ignored), by a
// posted click; false when there is none or it is disabled.
bool PressButton(HWND window, const char* text);

// Rows of a list box, combo box, list view (first column, or the given
// column) or the visible levels of a tree view (depth-first, expanded items'
// children included), by the control's class.
std::vector<std::string> Rows(HWND control, int column = 0);
int SelectedRow(HWND control);
bool SelectRow(HWND control, int row);

// Waits until condition() is true, processing this thread's messages; false
// at the time-out.
bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = 5000);
// Processes this thread's messages for ms milliseconds.
void Pump(DWORD ms);

// The whole display (Xvfb's root window) as a PNG file at a Windows path; in
// a Wine virtual desktop, that desktop alone.
// Returns false when the display, xwd or ImageMagick is missing.
bool Screenshot(const std::string& png_path);
// The same screen with only these top-level windows (the one in front first)
// on the desktop's colour: windows of other programs are left out. Those must
// not lie over these: their pixels would show through.
bool Screenshot(const std::string& png_path, const std::vector<HWND>& windows);

}  // namespace gui
}  // namespace rig
