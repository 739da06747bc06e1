/*
 * Wraps the Win32 calls the tests need to stage files, start programs and look at what those left
 * behind. Failures come back as ordinary values ("<missing>", false or -1), so a test can compare
 * them directly. A TempFolder owns one folder by name, which its callers fill through paths built
 * with its / operator.
 */
#pragma once
// Small helpers of instkit's tests: private folders, whole-file reads and
// writes, and child processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig/files.h"

namespace instkit_test {

// An empty file gives "", so "<missing>" tells a file that could not be opened from one with
// nothing in it.
inline std::string ReadAll(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return std::string("<missing>");
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, NULL) && got > 0) text.append(buffer, got);
  CloseHandle(h);
  return text;
}

inline bool WriteAll(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(h, text.data(), (DWORD)text.size(), &written, NULL) && written == text.size();
  CloseHandle(h);
  return ok;
}

using rig::Exists;
using rig::RemoveTree;

// A fresh folder in this prefix's temporary folder, removed again at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp) + "instkit-" + name;
    // Remains of a run that ended before its destructor would otherwise count as this test's
    // files.
    RemoveTree(path_);
    CreateDirectoryA(path_.c_str(), NULL);
  }
  ~TempFolder() { RemoveTree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// Starts a program and waits for it; its exit code, or -1.
inline int Run(const std::string& commandLine, DWORD timeoutMs = 60000, const char* folder = NULL) {
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  // CreateProcessA takes a non-const command line, so it gets a writable copy with its own NUL.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, folder, &si, &pi)) return -1;
  DWORD code = (DWORD)-1;
  // On a timeout the code keeps its -1, the same result as a program that did not start.
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (int)code;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\r\nb\r\n" gives "a" and "b" with no empty third line; a last line without its line end is
  // still returned.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace instkit_test
