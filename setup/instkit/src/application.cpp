#include "instkit/application.h"

#include <afxwin.h>

#include <string.h>

#include <vector>

const CString CApplication::TidewellManagerClass("TidewellManager");
const CString CApplication::TidewellManagerMutex("TidewellManagerAppInstMutex");
const CString CApplication::TidewellrAdminClass("TidewellAdmin");
const CString CApplication::TidewellAdminMutex("TidewellAdminAppInstMutex");
const CString CApplication::TidewellCentralDBConfigClass("TDWCentralDBConfig");
const CString CApplication::TidewellCentralDBConfigMutex("TDWCentralDBConfigAppInstMutex");
const CString CApplication::TidewellMonitorClass("TWDM32WClass");
const CString CApplication::TidewellMonitorMutex("TWDM32Mutex");
const CString CApplication::TidewellDeviceConfigClass("Device Configuration");
const CString CApplication::TidewellDeviceConfigMutex("TidewellDeviceConfigurationMutex");

namespace {

// The manager program's own close request.
const UINT kManagerCloseMessage = WM_USER + 0x237;

// CloseWindows gives up on a window that is still there after this many
// rounds (one that asks a question first may never go).
const int kCloseRounds = 50;
const DWORD kClosePauseMs = 100;
// And the whole call ends after about a minute, measured as time passed: a
// program that answers each close with a new window (a question whose title
// holds the text, another main window) is never the same window twice.
const DWORD kCloseWindowsBoundMs = 60000;

// Carries one search through the LPARAM of EnumWindows. The text and the skip list are borrowed
// from the caller, and found stays NULL when no title matches.
struct FindState {
  const char* text;
  HWND self;
  const std::vector<HWND>* skip;
  HWND found;
};

BOOL CALLBACK FindByTitle(HWND hWnd, LPARAM lParam) {
  FindState* state = reinterpret_cast<FindState*>(lParam);
  // TRUE moves the enumeration on to the next window. The program's own main window is passed
  // over, so a setup whose title holds the text does not close itself.
  if (!::IsWindow(hWnd) || hWnd == state->self) return TRUE;
  if (state->skip != NULL)
    for (size_t i = 0; i < state->skip->size(); ++i)
      if ((*state->skip)[i] == hWnd) return TRUE;
  char title[256] = "";
  ::GetWindowTextA(hWnd, title, sizeof title);
  // The match is case-sensitive, may start anywhere in the title and sees its first 255 bytes.
  if (strstr(title, state->text) == NULL) return TRUE;
  state->found = hWnd;
  return FALSE;
}

HWND FindTopWindowWithText(const char* lpszText, const std::vector<HWND>* skip) {
  // Every title contains the empty text: matching it would close the whole
  // desktop for a caller whose name came back empty.
  if (lpszText == NULL || lpszText[0] == '\0') return NULL;
  FindState state = {lpszText, NULL, skip, NULL};
  CWnd* mainWnd = AfxGetMainWnd();
  if (mainWnd != NULL) state.self = mainWnd->GetSafeHwnd();
  ::EnumWindows(FindByTitle, reinterpret_cast<LPARAM>(&state));
  return state.found;
}

// Lets windows of the calling thread handle the close they were sent.
void PumpFor(DWORD ms) {
  DWORD start = ::GetTickCount();
  for (;;) {
    MSG msg;
    while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage((int)msg.wParam);
        // The quit message has been taken off the queue, so it is posted again for the program's
        // main loop and the wait ends early.
        return;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    DWORD spent = ::GetTickCount() - start;
    if (spent >= ms) return;
    ::MsgWaitForMultipleObjects(0, NULL, FALSE, ms - spent, QS_ALLINPUT);
  }
}

}  // namespace

CApplication::CApplication(Application application) {
  switch (application) {
    case Manager: Construct(TidewellManagerClass, TidewellManagerMutex); break;
    case Admin: Construct(TidewellrAdminClass, TidewellAdminMutex); break;
    case CentralDBConfig: Construct(TidewellCentralDBConfigClass, TidewellCentralDBConfigMutex); break;
    case Monitor: Construct(TidewellMonitorClass, TidewellMonitorMutex); break;
    case DeviceConfig: Construct(TidewellDeviceConfigClass, TidewellDeviceConfigMutex); break;
    default: Construct("", ""); break;
  }
}

CApplication::CApplication(const char* lpszClassName, const char* lpszMutexName) {
  Construct(lpszClassName, lpszMutexName);
}

CApplication::CApplication(const CApplication& other)
    : m_sClassName(other.m_sClassName), m_sMutexName(other.m_sMutexName) {}

CApplication& CApplication::operator=(const CApplication& other) {
  m_sClassName = other.m_sClassName;
  m_sMutexName = other.m_sMutexName;
  return *this;
}

CApplication::~CApplication() {}

void CApplication::Construct(const char* lpszClassName, const char* lpszMutexName) {
  m_sClassName = lpszClassName != NULL ? lpszClassName : "";
  m_sMutexName = lpszMutexName != NULL ? lpszMutexName : "";
}

BOOL CApplication::IsRunning() const { return IsRunning(m_sMutexName); }

BOOL CApplication::CloseWindow() const { return CloseWindow(m_sClassName); }

BOOL CApplication::IsRunning(const char* lpszMutexName) {
  HANDLE mutex = ::CreateMutexA(NULL, TRUE, lpszMutexName);
  if (mutex == NULL) return FALSE;
  // A new mutex is ours from its creation; an existing one is not.
  bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  // For a new mutex this adds a second ownership to the one from its creation. A mutex that
  // another thread holds makes the wait time out at once, which is read as running.
  DWORD wait = ::WaitForSingleObject(mutex, 0);
  // Give back every ownership taken here, so that a program that opens the
  // name meanwhile never finds it held by this thread.
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ::ReleaseMutex(mutex);
  // Ownerships are counted, so a mutex created here needs this second release.
  if (created) ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  return wait != WAIT_OBJECT_0;
}

HWND CApplication::FindWindowA(const char* lpszText) { return FindTopWindowWithText(lpszText, NULL); }

BOOL CApplication::CloseWindow(const char* lpszClassName) {
  HWND window = ::FindWindowA(lpszClassName, NULL);
  if (window == NULL) return FALSE;
  ::ShowWindow(window, SW_HIDE);
  UINT message = (lpszClassName != NULL && strcmp(lpszClassName, "TidewellManager") == 0) ? kManagerCloseMessage : WM_CLOSE;
  ::PostMessageA(window, message, 0, 0);
  // TRUE means that a window was found and the request posted, not that the window has gone.
  return TRUE;
}

void CApplication::CloseWindows(const char* lpszText) {
  std::vector<HWND> givenUp;
  HWND last = NULL;
  int rounds = 0;
  const DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < kCloseWindowsBoundMs) {
    HWND window = FindTopWindowWithText(lpszText, &givenUp);
    if (window == NULL) return;
    if (window == last) {
      if (++rounds >= kCloseRounds) {
        givenUp.push_back(window);
        last = NULL;
        rounds = 0;
        continue;
      }
    } else {
      last = window;
      rounds = 0;
    }
    ::ShowWindow(window, SW_HIDE);
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    PumpFor(kClosePauseMs);
  }
}
