#pragma once
// The selection page's side of driving pushwiz.exe: computers described in the
// rig's network for as long as they are being added, and the logon dialog.
#include <windows.h>

#include <memory>
#include <string>

#include "rig/gui.h"
#include "rig/network.h"
#include "rig/paths.h"
#include "wizard_driver.h"

namespace wizsel {

constexpr char kLogonCaption[] = "Farpush - Logon Information";
constexpr char kDomain[] = "WIZDOM";
constexpr char kAdminPassword[] = "Secret1";

// A folder that stands for a computer's ADMIN$ share.
inline std::string ShareFolder(const std::string& computer) {
  std::string root = std::string(RIG_TEST_DIR) + "\\pushwiz_shares";
  CreateDirectoryA(root.c_str(), nullptr);
  std::string dir = root + "\\" + computer;
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// Computers of the test network, each with ADMIN$ and a local Administrator.
// The description goes with the object, so a later push finds none of them.
class Network {
 public:
  Network() { net_.AddDomain(kDomain); }
  Network& Computer(const std::string& name, bool browse = true) {
    net_.AddComputer(name, kDomain, browse);
    net_.AddShare(name, "ADMIN$", ShareFolder(name), /*admin_only=*/true);
    net_.AddAccount(name, "Administrator", kAdminPassword, /*admin=*/true);
    return *this;
  }
  rig::TestNetwork& net() { return net_; }

 private:
  rig::TestNetwork net_;
};

inline HWND LogonDialog(const wizdrv::Wizard& wizard) {
  for (HWND wnd : wizard.Windows())
    if (wizdrv::ClassOf(wnd) == "#32770" && wizdrv::TextOf(wnd) == kLogonCaption) return wnd;
  return nullptr;
}

// A message box: a dialog with the static 0xFFFF that is not the logon dialog
// (whose labels carry that identifier too).
inline HWND MessageBoxWindow(const wizdrv::Wizard& wizard) {
  for (HWND wnd : wizard.Windows())
    if (wizdrv::ClassOf(wnd) == "#32770" && GetDlgItem(wnd, 0xFFFF) != nullptr && wizdrv::TextOf(wnd) != kLogonCaption &&
        GetDlgItem(wnd, 0x3024) == nullptr)
      return wnd;
  return nullptr;
}

// A box is taken once its text is there: Wine shows it a moment before.
inline HWND WaitMessageBox(const wizdrv::Wizard& wizard, DWORD ms = 10000) {
  return wizard.WaitFor(
      [&]() -> HWND {
        HWND box = MessageBoxWindow(wizard);
        return box != nullptr && !wizdrv::Wizard::MessageText(box).empty() ? box : nullptr;
      },
      ms);
}

inline HWND WaitLogon(const wizdrv::Wizard& wizard, DWORD ms = 10000) {
  return wizard.WaitFor([&] { return LogonDialog(wizard); }, ms);
}

// Fills in the account and presses OK (posted: the page's next step may be modal).
inline void Logon(HWND dialog, const std::string& user, const std::string& password) {
  SendMessageA(GetDlgItem(dialog, 1036), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(user.c_str()));
  SendMessageA(GetDlgItem(dialog, 1034), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(password.c_str()));
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(1010, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1010)));
}

inline void CancelLogon(HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); }

// Waits for what follows an Add: the target's row, a message box or the logon
// dialog again. True when the list changed.
inline bool WaitAfterAdd(const wizdrv::Wizard& wizard, HWND list, int before, DWORD ms = 10000) {
  DWORD start = GetTickCount();
  // The logon dialog that was just answered goes first.
  while (LogonDialog(wizard) != nullptr && GetTickCount() - start < ms) Sleep(50);
  while (GetTickCount() - start < ms) {
    if (wizdrv::Wizard::ListCount(list) != before) return true;
    if (MessageBoxWindow(wizard) != nullptr || LogonDialog(wizard) != nullptr) return false;
    Sleep(50);
  }
  return false;
}

// Types a name, presses Add and logs on as the computer's Administrator, with
// the computer described only while it is added.
inline void AddTarget(const wizdrv::Wizard& wizard, HWND sheet, const char* name) {
  Network network;
  network.Computer(name);
  HWND page = wizdrv::Wizard::Page(sheet);
  HWND list = GetDlgItem(page, 1001);
  int before = wizdrv::Wizard::ListCount(list);
  wizdrv::Wizard::AddName(page, name);
  HWND logon = wizard.WaitFor(
      [&]() -> HWND {
        HWND found = LogonDialog(wizard);
        if (found == nullptr && MessageBoxWindow(wizard) != nullptr) return HWND(1);
        return found;
      },
      10000);
  if (logon == nullptr || logon == HWND(1)) return;
  Logon(logon, "Administrator", kAdminPassword);
  WaitAfterAdd(wizard, list, before);
  wizard.Settle(100);
}

}  // namespace wizsel
