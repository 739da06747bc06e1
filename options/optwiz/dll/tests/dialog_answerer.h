// Answers the modal dialogs that the code under test opens on this thread:
// a second thread finds each top-level dialog of this process by its title,
// records it with its static texts, and acts on it as the test asked.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DialogAnswerer {
 public:
  // The action gets the dialog and returns true once it has answered it.
  using Action = std::function<bool(HWND)>;

  explicit DialogAnswerer(Action action) : action_(std::move(action)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~DialogAnswerer() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> Titles() {
    std::lock_guard<std::mutex> lock(mutex_);
    return titles_;
  }
  std::vector<std::vector<std::string>> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

  static std::string TextOf(HWND w) {
    char buf[2048] = "";
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
  }
  static void Press(HWND dialog, int id) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

 private:
  struct Found {
    DWORD pid;
    HWND hwnd;
  };
  static BOOL CALLBACK Each(HWND w, LPARAM p) {
    Found* f = reinterpret_cast<Found*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[32] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (pid == f->pid && IsWindowVisible(w) && strcmp(cls, "#32770") == 0 &&
        (GetWindowLongA(w, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) {
      f->hwnd = w;
      return FALSE;
    }
    return TRUE;
  }
  void Run() {
    HWND last = NULL;
    while (!stop_) {
      Found f = {GetCurrentProcessId(), NULL};
      EnumWindows(Each, reinterpret_cast<LPARAM>(&f));
      if (f.hwnd != NULL && f.hwnd != last) {
        std::vector<std::string> texts;
        for (HWND c = GetWindow(f.hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) texts.push_back(TextOf(c));
        {
          std::lock_guard<std::mutex> lock(mutex_);
          titles_.push_back(TextOf(f.hwnd));
          texts_.push_back(texts);
        }
        Sleep(100);
        if (action_(f.hwnd)) last = f.hwnd;
      }
      Sleep(20);
    }
  }
  Action action_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> titles_;
  std::vector<std::vector<std::string>> texts_;
};
