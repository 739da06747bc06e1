/*
 * Connects Windows code running under Wine with the Unix host. Paths are translated through a
 * function that Wine exports from kernel32, and host programs are run through /bin/sh. As such a
 * process cannot be waited on directly, RunHost builds a quoted script that leaves the exit code
 * in a marker file and polls for that file.
 */
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "rig/network.h"

namespace rig {
namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Relies on Z: standing for the host's root folder: "/tmp/a" becomes "Z:\tmp\a".
std::string WindowsFromUnix(const std::string& unix_path) {
  std::string w = "Z:" + unix_path;
  std::replace(w.begin(), w.end(), '/', '\\');
  return w;
}

}  // namespace

std::string UnixPath(const std::string& windows_path) {
  using Fn = char*(CDECL*)(LPCWSTR);
  // Looked up at run time because only Wine has this export; elsewhere the result is an empty
  // string.
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return std::string();
  int n = MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, &w[0], n);
  char* unix_path = fn(w.c_str());
  if (!unix_path) return std::string();
  std::string out(unix_path);
  // The string returned by Wine belongs to the caller and lives in the process heap.
  HeapFree(GetProcessHeap(), 0, unix_path);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string DosDevicesFolder() {
  // C: is a link inside the prefix's dosdevices folder.
  std::string c = UnixPath("C:\\");
  // UnixPath has already dropped the trailing slash, so ".../dosdevices/c:" is cut at its last
  // slash to ".../dosdevices".
  size_t slash = c.rfind('/');
  if (c.empty() || slash == std::string::npos) return std::string();
  return WindowsFromUnix(c.substr(0, slash));
}

namespace {

// Inside single quotes the shell expands nothing. A single quote has to close the string, stand
// escaped, and open it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// True only if the program ended with exit code 0 in time. After a timeout the program is not
// stopped and may still be running.
bool RunHost(const std::string& program, const std::vector<std::string>& args, DWORD timeout_ms) {
  // Wine gives no waitable handle or exit code for a host process: the shell
  // leaves the exit code in a file of ours, which is waited for.
  static volatile LONG counter;
  char temp[MAX_PATH];
  if (!GetTempPathA(MAX_PATH, temp)) return false;
  // Process id and counter keep the markers of parallel calls apart.
  std::string marker = std::string(temp) + "rig_host_" + std::to_string(GetCurrentProcessId()) + "_" +
                       std::to_string(InterlockedIncrement(&counter)) + ".rc";
  DeleteFileA(marker.c_str());
  std::string unix_temp = UnixPath(temp);
  if (unix_temp.empty()) return false;
  std::string unix_marker = unix_temp + marker.substr(marker.find_last_of('\\')).replace(0, 1, "/");
  std::string script = ShellQuote(program);
  for (const std::string& a : args) script += " " + ShellQuote(a);
  // The code is written to a .tmp file and then renamed, so the marker never shows up before its
  // content is complete.
  script += " </dev/null >/dev/null 2>&1; echo $? >" + ShellQuote(unix_marker + ".tmp") + "; mv " +
            ShellQuote(unix_marker + ".tmp") + " " + ShellQuote(unix_marker);
  std::string cmd = Quote("Z:\\bin\\sh") + " -c " + Quote(script);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DWORD start = GetTickCount();
  while (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(10);
  }
  char rc[16] = {};
  HANDLE h = CreateFileA(marker.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    DWORD got = 0;
    ReadFile(h, rc, sizeof rc - 1, &got, nullptr);
    CloseHandle(h);
  }
  DeleteFileA(marker.c_str());
  // atoi gives 0 for an empty text too, so the first character must be a digit for the code to
  // count.
  return atoi(rc) == 0 && rc[0] >= '0' && rc[0] <= '9';
}

}  // namespace rig
