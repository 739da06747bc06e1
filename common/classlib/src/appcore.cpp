// CWinThread, CWinApp, the module's application and message boxes.
#include "afxwin.h"
#include "wincore_state.h"

using classlib::Module;
using classlib::Thread;

namespace classlib {

// Runs an application from startup to exit and gives the module its shared services. Constructing
// a CWinApp registers it in the module state, so the object must exist before AfxWinMain or
// AfxDllInit looks for it. AfxWinMain stores the startup arguments in it, calls InitApplication
// and InitInstance, then hands control to Run, which alternates OnIdle with PumpMessage until
// WM_QUIT arrives. The pump marks the main window with a property so that code without its own
// application object can find it. Settings go to an INI file until SetRegistryKey switches them to
// the registry. Resource lookups end in a lock-guarded chain of extension modules.
const char kMainWndProp[] = "Classlib.MainWnd";

// The property's value is only a non-null marker. Testing for it first keeps the repeated calls
// from PumpMessage from setting it again.
void PublishMainWindow(HWND hWnd) {
  if (hWnd != NULL && ::GetPropA(hWnd, kMainWndProp) == NULL) ::SetPropA(hWnd, kMainWndProp, (HANDLE)1);
}

// Returning FALSE stops the enumeration, so the first marked window is the one left in the
// caller's HWND.
BOOL CALLBACK FindMainProc(HWND hWnd, LPARAM lParam) {
  if (::GetPropA(hWnd, kMainWndProp) != NULL) {
    *(HWND*)lParam = hWnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindUnownedProc(HWND hWnd, LPARAM lParam) {
  if (::IsWindowVisible(hWnd) && ::GetWindow(hWnd, GW_OWNER) == NULL && !(::GetWindowLongA(hWnd, GWL_STYLE) & WS_CHILD)) {
    *(HWND*)lParam = hWnd;
    return FALSE;
  }
  return TRUE;
}

// Both passes look only at the calling thread's windows, so a window published on another thread
// is not found. The result is NULL when neither pass matches.
HWND FindPublishedMainWindow() {
  HWND hWnd = NULL;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindMainProc, (LPARAM)&hWnd);
  // A host not built on the layer publishes nothing: its visible unowned
  // top-level window stands for it.
  if (hWnd == NULL) ::EnumThreadWindows(::GetCurrentThreadId(), FindUnownedProc, (LPARAM)&hWnd);
  return hWnd;
}

}  // namespace classlib

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinThread::CWinThread()
    : m_pMainWnd(NULL), m_pActiveWnd(NULL), m_bAutoDelete(FALSE), m_hThread(NULL), m_nThreadID(0), m_nMsgLast(0) {
  m_msgCur = MSG();
  m_ptCursorLast.x = m_ptCursorLast.y = -1;
}

CWinThread::~CWinThread() {}

// A window found by searching is not stored in m_pMainWnd, so each call without one searches
// afresh and follows a host that changes its window.
CWnd* CWinThread::GetMainWnd() {
  if (m_pMainWnd != NULL) return m_pMainWnd;
  // A library's windows live in its host: find the window the host published.
  HWND hWnd = classlib::FindPublishedMainWindow();
  return hWnd != NULL ? CWnd::FromHandle(hWnd) : NULL;
}

BOOL CWinThread::InitInstance() { return FALSE; }
// GetMessage leaves WM_QUIT in m_msgCur, so wParam here is the code given to PostQuitMessage.
int CWinThread::ExitInstance() { return (int)m_msgCur.wParam; }

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) { return AfxPreTranslateMessage(pMsg); }

BOOL CWinThread::PumpMessage() {
  // GetMessage gives zero for WM_QUIT, which is how the loop in Run learns that it must end.
  if (!::GetMessageA(&m_msgCur, NULL, 0, 0)) return FALSE;
  // Repeated for each message because m_pMainWnd can be set at any time. Doing it before the
  // dispatch means a handler that calls into a library already finds the window marked.
  if (m_pMainWnd != NULL) classlib::PublishMainWindow(m_pMainWnd->GetSafeHwnd());
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageA(&m_msgCur);
  }
  return TRUE;
}

// Tells Run whether a message should restart idle work. A mouse message that repeats the last
// position and kind does not: of two WM_MOUSEMOVE messages at (10,20), the first returns TRUE and
// is remembered, the second returns FALSE. m_nMsgLast starts at 0, which matches neither mouse
// message, so the first move always counts.
BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
  if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) {
    if (m_ptCursorLast.x == pMsg->pt.x && m_ptCursorLast.y == pMsg->pt.y && pMsg->message == m_nMsgLast) return FALSE;
    m_ptCursorLast = pMsg->pt;
    m_nMsgLast = pMsg->message;
    return TRUE;
  }
  // Painting and the caret timer recur without user action. If they counted, a blinking caret
  // would keep restarting the idle work.
  return pMsg->message != WM_PAINT && pMsg->message != 0x0118;  // WM_SYSTIMER (caret blink)
}

// Count 0 asks for another call, and count 1 frees the temporary wrappers and ends the idle phase.
// Pointers to temporary wrappers must therefore not be kept across idle time.
BOOL CWinThread::OnIdle(LONG lCount) {
  if (lCount <= 0) return TRUE;
  AfxDeleteTempMaps();
  return FALSE;
}

int CWinThread::Run() {
  BOOL bIdle = TRUE;
  LONG lIdleCount = 0;
  MSG msg;
  for (;;) {
    // PM_NOREMOVE leaves the message queued for PumpMessage to fetch. Once OnIdle returns FALSE
    // this loop is skipped, and GetMessage blocks until something arrives.
    while (bIdle && !::PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(lIdleCount++)) bIdle = FALSE;
    }
    // Drains the queue before going idle again. The count restarts at 0 after a message that
    // counts, so the next idle phase runs from its first step.
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        bIdle = TRUE;
        lIdleCount = 0;
      }
    } while (::PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
  }
}

// Turns an exception from a message handler into a result for Windows. For WM_CREATE, -1 makes the
// window creation fail and nothing is reported here; otherwise the user is told, except for a
// CUserException. The exception is not deleted here, so it stays with the caller.
LRESULT CWinThread::ProcessWndProcException(CException* e, const MSG* pMsg) {
  if (pMsg != NULL && pMsg->message == WM_CREATE) return -1;  // the window is not made
  if (!e->IsKindOf(RUNTIME_CLASS(CUserException))) e->ReportError(MB_ICONEXCLAMATION);
  return 0;
}

BOOL CWinThread::ProcessMessageFilter(int, LPMSG) { return FALSE; }

// ----- the application

CWinApp::CWinApp(LPCTSTR lpszAppName)
    : m_pszAppName(lpszAppName),
      m_hInstance(AfxGetInstanceHandle()),
      m_hPrevInstance(NULL),
      m_lpCmdLine(NULL),
      m_nCmdShow(SW_SHOWNORMAL),
      m_pszExeName(NULL),
      m_pszHelpFilePath(NULL),
      m_pszProfileName(NULL),
      m_pszRegistryKey(NULL),
      m_pstrOwnedProfile(NULL) {
  // The application constructed last becomes the module's application.
  Module().pApp = this;
  m_hThread = ::GetCurrentThread();
  m_nThreadID = ::GetCurrentThreadId();
}

CWinApp::~CWinApp() {
  // Clears the registration only if it is still this object's, so destroying one application does
  // not unregister another that replaced it.
  if (Module().pApp == this) Module().pApp = NULL;
  delete m_pstrOwnedProfile;
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return (int)m_msgCur.wParam; }

int CWinApp::Run() {
  // Without a main window nothing might ever end the loop. The posted WM_QUIT lets messages
  // already queued be handled first, then makes Run return through ExitInstance.
  if (m_pMainWnd == NULL) ::PostQuitMessage(0);  // nothing to run
  return CWinThread::Run();
}

BOOL CWinApp::OnIdle(LONG lCount) { return CWinThread::OnIdle(lCount); }

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
  if (m_pszHelpFilePath != NULL) ::WinHelpA(m_pMainWnd->GetSafeHwnd(), m_pszHelpFilePath, nCmd, dwData);
}

namespace {

// Picks the owner for a message box: the thread's active window, else the main window. It then
// climbs from a child to its top-level window, since that is the one a modal box has to disable.
HWND SafeOwner() {
  HWND hWnd = ::GetActiveWindow();
  if (hWnd == NULL) {
    CWnd* pMain = AfxGetMainWnd();
    hWnd = pMain->GetSafeHwnd();
  }
  if (hWnd != NULL) {
    HWND hTop = hWnd;
    while ((::GetWindowLongA(hTop, GWL_STYLE) & WS_CHILD) && ::GetParent(hTop) != NULL) hTop = ::GetParent(hTop);
    // If the top-level window already has a dialog open, that dialog becomes the owner, so the box
    // appears above it and not behind it.
    HWND hPopup = ::GetLastActivePopup(hTop);
    hWnd = hPopup != NULL ? hPopup : hTop;
  }
  return hWnd;
}

// Adds an icon only when the caller chose none. MB_YESNO alone gains the question mark, MB_OK |
// MB_ICONSTOP stays as it is, and types such as MB_RETRYCANCEL get no icon.
UINT DefaultIcon(UINT nType) {
  if ((nType & MB_ICONMASK) == 0) {
    switch (nType & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL: nType |= MB_ICONEXCLAMATION; break;
      case MB_YESNO:
      case MB_YESNOCANCEL: nType |= MB_ICONQUESTION; break;
      default: break;
    }
  }
  return nType;
}

}  // namespace

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT) {
  return ::MessageBoxA(SafeOwner(), lpszPrompt, AfxGetAppName(), DefaultIcon(nType));
}

HCURSOR CWinApp::LoadCursor(LPCTSTR lpszResourceName) const {
  return ::LoadCursorA(AfxGetResourceHandle(), lpszResourceName);
}

HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const { return ::LoadIconA(AfxGetResourceHandle(), lpszResourceName); }

// A non-null m_pszRegistryKey is what makes the profile methods use the registry, so call this
// before reading or writing settings. The name is duplicated because the caller's string may be
// short-lived, like the local CString in the overload below.
void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
  m_pszRegistryKey = _strdup(lpszRegistryKey);
  // Under a registry key the profile is the application's name.
  m_pszProfileName = AfxGetAppName();
}

void CWinApp::SetRegistryKey(UINT nIDRegistryKey) {
  CString s;
  s.LoadString(nIDRegistryKey);
  SetRegistryKey(s);
}

// Opens Software, the registry key and the profile name under HKEY_CURRENT_USER, creating the last
// two if missing. It returns NULL if a level fails; otherwise the caller must close the key.
HKEY CWinApp::GetAppRegistryKey() {
  HKEY hSoftKey = NULL, hCompanyKey = NULL, hAppKey = NULL;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_WRITE | KEY_READ, &hSoftKey) == ERROR_SUCCESS) {
    DWORD dw;
    if (::RegCreateKeyExA(hSoftKey, m_pszRegistryKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, NULL,
                          &hCompanyKey, &dw) == ERROR_SUCCESS) {
      ::RegCreateKeyExA(hCompanyKey, m_pszProfileName, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, NULL,
                        &hAppKey, &dw);
    }
  }
  // An opened subkey does not depend on its parents' handles, so these can be closed while hAppKey
  // stays valid.
  if (hSoftKey != NULL) ::RegCloseKey(hSoftKey);
  if (hCompanyKey != NULL) ::RegCloseKey(hCompanyKey);
  return hAppKey;
}

// The section key is created when missing, so even a read can leave an empty section behind. The
// caller closes the returned key.
HKEY CWinApp::GetSectionKey(LPCTSTR lpszSection) {
  HKEY hSectionKey = NULL;
  HKEY hAppKey = GetAppRegistryKey();
  if (hAppKey == NULL) return NULL;
  DWORD dw;
  ::RegCreateKeyExA(hAppKey, lpszSection, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, NULL, &hSectionKey, &dw);
  ::RegCloseKey(hAppKey);
  return hSectionKey;
}

namespace {
LPCTSTR ProfileName(CWinApp* pApp) {
  if (pApp->m_pszProfileName == NULL) {
    // The program's own INI file: its title with .INI (in the Windows folder).
    char path[MAX_PATH];
    ::GetModuleFileNameA(AfxGetInstanceHandle(), path, MAX_PATH);
    char title[MAX_PATH];
    AfxGetFileTitle(path, title, MAX_PATH);
    // The name is built once and kept. It is duplicated because the temporary CString is gone at
    // the end of this statement.
    pApp->m_pszProfileName = _strdup((CString(title) + ".INI"));
    return pApp->m_pszProfileName;
  }
  return pApp->m_pszProfileName;
}
}  // namespace

UINT CWinApp::GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault) {
  if (m_pszRegistryKey != NULL) {
    HKEY hSecKey = GetSectionKey(lpszSection);
    if (hSecKey == NULL) return (UINT)nDefault;
    DWORD dwValue, dwType, dwCount = sizeof(DWORD);
    LONG lResult = ::RegQueryValueExA(hSecKey, lpszEntry, NULL, &dwType, (LPBYTE)&dwValue, &dwCount);
    ::RegCloseKey(hSecKey);
    // Only a four-byte REG_DWORD is accepted. A number stored as registry text gives the default,
    // whereas the INI route below parses its number from text.
    if (lResult == ERROR_SUCCESS && dwType == REG_DWORD && dwCount == sizeof(DWORD)) return (UINT)dwValue;
    return (UINT)nDefault;
  }
  return ::GetPrivateProfileIntA(lpszSection, lpszEntry, nDefault, ProfileName(this));
}

CString CWinApp::GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszDefault) {
  if (lpszDefault == NULL) lpszDefault = "";
  if (m_pszRegistryKey != NULL) {
    HKEY hSecKey = GetSectionKey(lpszSection);
    if (hSecKey == NULL) return lpszDefault;
    CString strValue;
    DWORD dwType, dwCount = 0;
    // With no buffer this call only reports the type and the size in bytes, counting the
    // terminator: "abc" gives 4. The second call then fetches the text into a buffer of that size.
    LONG lResult = ::RegQueryValueExA(hSecKey, lpszEntry, NULL, &dwType, NULL, &dwCount);
    if (lResult == ERROR_SUCCESS && dwType == REG_SZ) {
      lResult = ::RegQueryValueExA(hSecKey, lpszEntry, NULL, &dwType, (LPBYTE)strValue.GetBuffer((int)dwCount), &dwCount);
      strValue.ReleaseBuffer();
    }
    ::RegCloseKey(hSecKey);
    if (lResult == ERROR_SUCCESS && dwType == REG_SZ) return strValue;
    return lpszDefault;
  }
  // Grow until the value fits: the profile call cuts without telling.
  for (DWORD nSize = 256;; nSize *= 4) {
    CString s;
    DWORD n = ::GetPrivateProfileStringA(lpszSection, lpszEntry, lpszDefault, s.GetBuffer((int)nSize), nSize,
                                         ProfileName(this));
    s.ReleaseBuffer((int)n);
    // A cut value comes back with a length of nSize - 1, so 255 from the 256-byte buffer causes a
    // retry with 1024. The sizes go on through 4096 and 16384 to 65536, where the result is
    // returned even if it fills the buffer.
    if (n < nSize - 1 || nSize >= 65536) return s;
  }
}

BOOL CWinApp::WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue) {
  if (m_pszRegistryKey != NULL) {
    HKEY hSecKey = GetSectionKey(lpszSection);
    if (hSecKey == NULL) return FALSE;
    LONG lResult = ::RegSetValueExA(hSecKey, lpszEntry, 0, REG_DWORD, (LPBYTE)&nValue, sizeof(nValue));
    ::RegCloseKey(hSecKey);
    return lResult == ERROR_SUCCESS;
  }
  // The longest int, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
  char szT[16];
  snprintf(szT, sizeof szT, "%d", nValue);
  return ::WritePrivateProfileStringA(lpszSection, lpszEntry, szT, ProfileName(this));
}

// Follows the convention of WritePrivateProfileString on both routes: a NULL entry removes the
// whole section, and a NULL value removes just the entry.
BOOL CWinApp::WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue) {
  if (m_pszRegistryKey != NULL) {
    LONG lResult;
    if (lpszEntry == NULL) {
      HKEY hAppKey = GetAppRegistryKey();
      if (hAppKey == NULL) return FALSE;
      // A key is deleted by name through its parent, so this branch opens the application key and
      // not the section, which GetSectionKey would create.
      lResult = ::RegDeleteKeyA(hAppKey, lpszSection);
      ::RegCloseKey(hAppKey);
    } else if (lpszValue == NULL) {
      HKEY hSecKey = GetSectionKey(lpszSection);
      if (hSecKey == NULL) return FALSE;
      lResult = ::RegDeleteValueA(hSecKey, lpszEntry);
      ::RegCloseKey(hSecKey);
    } else {
      HKEY hSecKey = GetSectionKey(lpszSection);
      if (hSecKey == NULL) return FALSE;
      // The stored size includes the terminator, so "abc" is written as 4 bytes.
      lResult = ::RegSetValueExA(hSecKey, lpszEntry, 0, REG_SZ, (const BYTE*)lpszValue, (DWORD)lstrlenA(lpszValue) + 1);
      ::RegCloseKey(hSecKey);
    }
    return lResult == ERROR_SUCCESS;
  }
  return ::WritePrivateProfileStringA(lpszSection, lpszEntry, lpszValue, ProfileName(this));
}

// ----- module-wide access

CWinApp* AFXAPI AfxGetApp() { return Module().pApp; }

CWinThread* AFXAPI AfxGetThread() {
  CWinApp* pApp = Module().pApp;
  if (pApp != NULL && pApp->m_nThreadID == ::GetCurrentThreadId()) return pApp;
  // Another thread, or a library without an application of its own: a
  // stand-in whose main window is the one the host published.
  classlib::ModuleState& m = Module();
  // In a program, a secondary thread is given the application object itself, although m_nThreadID
  // names a different thread.
  if (pApp != NULL && !classlib::IsDllModule()) return pApp;
  classlib::Lock lock(m.cs);
  if (m.pProxyThread == NULL) m.pProxyThread = new CWinThread;
  return m.pProxyThread;
}

CWnd* AFXAPI AfxGetMainWnd() {
  CWinThread* pThread = AfxGetThread();
  return pThread != NULL ? pThread->GetMainWnd() : NULL;
}

// Without an application name this falls back to the title of the process's executable, so a
// library gets its host's name. The static buffer is filled once and keeps the returned pointer
// valid.
LPCTSTR AFXAPI AfxGetAppName() {
  CWinApp* pApp = AfxGetApp();
  if (pApp != NULL && pApp->m_pszAppName != NULL) return pApp->m_pszAppName;
  static char s_name[MAX_PATH];
  if (s_name[0] == '\0') {
    char path[MAX_PATH];
    ::GetModuleFileNameA(NULL, path, MAX_PATH);
    AfxGetFileTitle(path, s_name, MAX_PATH);
  }
  return s_name;
}

int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp) {
  CWinApp* pApp = AfxGetApp();
  if (pApp != NULL) return pApp->DoMessageBox(lpszText, nType, nIDHelp);
  return ::MessageBoxA(SafeOwner(), lpszText, AfxGetAppName(), DefaultIcon(nType));
}

int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString string;
  string.LoadString(nIDPrompt);
  // A help ID of -1 means none was given, so the prompt's own ID stands in.
  if (nIDHelp == (UINT)-1) nIDHelp = nIDPrompt;
  return AfxMessageBox(string, nType, nIDHelp);
}

BOOL AFXAPI AfxInitCommonControls() {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
  return ::InitCommonControlsEx(&icc);
}

BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
  AfxSetInstanceHandle(hInstance);
  AfxInitCommonControls();
  CWinApp* pApp = AfxGetApp();
  if (pApp != NULL) {
    pApp->m_hInstance = hInstance;
    pApp->m_hPrevInstance = hPrevInstance;
    pApp->m_lpCmdLine = lpCmdLine;
    pApp->m_nCmdShow = nCmdShow;
    // AfxGetThread compares callers with this ID, so it must name the thread that will run the
    // message loop.
    pApp->m_hThread = ::GetCurrentThread();
    pApp->m_nThreadID = ::GetCurrentThreadId();
    // A name passed to the constructor wins. In the last fallback AfxGetAppName still sees a null
    // m_pszAppName, so it returns the executable's title.
    if (pApp->m_pszAppName == NULL) {
      // The program's title string (AFX_IDS_APP_TITLE), else its file title.
      CString title;
      if (title.LoadString(AFX_IDS_APP_TITLE))
        pApp->m_pszAppName = _strdup(title);
      else
        pApp->m_pszAppName = _strdup(AfxGetAppName());
    }
    if (pApp->m_pszExeName == NULL) pApp->m_pszExeName = pApp->m_pszAppName;
  }
  return TRUE;
}

void AFXAPI AfxWinTerm() {
  AfxDeleteTempMaps();
}

// The result is -1 if there is no application, if InitApplication refuses, or if an exception ends
// the run before a return code is assigned. When InitInstance returns FALSE, Run is skipped, and
// the code comes from ExitInstance.
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
  int nReturnCode = -1;
  CWinApp* pApp = AfxGetApp();
  if (pApp == NULL || !AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow)) return nReturnCode;
  try {
    if (!pApp->InitApplication()) {
      AfxWinTerm();
      return nReturnCode;
    }
    if (!pApp->InitInstance()) {
      // InitInstance may have created its window before giving up, so the window is destroyed
      // before ExitInstance runs.
      if (pApp->m_pMainWnd != NULL) pApp->m_pMainWnd->DestroyWindow();
      nReturnCode = pApp->ExitInstance();
    } else {
      nReturnCode = pApp->Run();
    }
  } catch (CException* e) {
    e->ReportError(MB_ICONSTOP);
    e->Delete();
  }
  AfxWinTerm();
  return nReturnCode;
}

BOOL AFXAPI AfxDllInit(HINSTANCE hInstance) {
  classlib::ModuleState& m = Module();
  m.bDll = TRUE;
  AfxSetInstanceHandle(hInstance);
  CWinApp* pApp = m.pApp;
  // A library without an application object has nothing more to set up, and that counts as
  // success.
  if (pApp == NULL) return TRUE;
  pApp->m_hInstance = hInstance;
  // The name comes from the library's own file, not from the host executable as in AfxGetAppName.
  if (pApp->m_pszAppName == NULL) {
    char path[MAX_PATH], title[MAX_PATH];
    ::GetModuleFileNameA(hInstance, path, MAX_PATH);
    AfxGetFileTitle(path, title, MAX_PATH);
    pApp->m_pszAppName = _strdup(title);
  }
  BOOL bOk = FALSE;
  try {
    // An exception leaves bOk FALSE, so the caller sees it as a failed start, with no message
    // shown here.
    bOk = pApp->InitInstance();
  } catch (CException* e) {
    e->Delete();
  }
  return bOk;
}

void AFXAPI AfxDllTerm() {
  CWinApp* pApp = Module().pApp;
  if (pApp != NULL) {
    // Exceptions stop here so that the temporary maps are still freed.
    try {
      pApp->ExitInstance();
    } catch (CException* e) {
      e->Delete();
    }
  }
  AfxDeleteTempMaps();
}

// ----- extension modules

IMPLEMENT_DYNAMIC(CDynLinkLibrary, CCmdTarget)

namespace {
// A static inside a function is built on first use, so a CDynLinkLibrary constructed during static
// initialization finds the list ready. The list holds plain pointers and does not own them.
CPtrList& ResourceChain() {
  static CPtrList s_chain;
  return s_chain;
}
}  // namespace

BOOL AFXAPI AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule) {
  // A repeated call succeeds and keeps the handles from the first one.
  if (state.bInitialized) return TRUE;
  state.hModule = hModule;
  state.hResource = hModule;
  state.bInitialized = TRUE;
  return TRUE;
}

void AFXAPI AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL) {
  state.bInitialized = FALSE;
  AfxDeleteTempMaps();
}

// Copies the handles out of state, so AfxInitExtensionModule must have filled it first. New
// entries go to the tail, which makes construction order the search order in
// AfxFindResourceHandle.
CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem)
    : m_hModule(state.hModule), m_hResource(state.hResource), m_bSystem(bSystem) {
  classlib::Lock lock(Module().cs);
  ResourceChain().AddTail(this);
}

CDynLinkLibrary::CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource)
    : m_hModule(hModule), m_hResource(hResource), m_bSystem(FALSE) {
  classlib::Lock lock(Module().cs);
  ResourceChain().AddTail(this);
}

// Leaving the chain here keeps AfxFindResourceHandle from following a pointer to a destroyed
// object.
CDynLinkLibrary::~CDynLinkLibrary() {
  classlib::Lock lock(Module().cs);
  POSITION pos = ResourceChain().Find(this);
  if (pos != NULL) ResourceChain().RemoveAt(pos);
}

// Searches the resource module, then the instance if it is a different module, then the extension
// modules; the first match wins. With no match it returns the resource handle, so the caller's own
// load is what fails.
HINSTANCE AFXAPI AfxFindResourceHandle(LPCTSTR lpszName, LPCTSTR lpszType) {
  HINSTANCE hResource = AfxGetResourceHandle();
  if (::FindResourceA(hResource, lpszName, lpszType) != NULL) return hResource;
  HINSTANCE hInstance = AfxGetInstanceHandle();
  if (hInstance != hResource && ::FindResourceA(hInstance, lpszName, lpszType) != NULL) return hInstance;
  classlib::Lock lock(Module().cs);
  for (POSITION pos = ResourceChain().GetHeadPosition(); pos != NULL;) {
    CDynLinkLibrary* pDLL = (CDynLinkLibrary*)ResourceChain().GetNext(pos);
    if (pDLL->m_hResource != NULL && ::FindResourceA(pDLL->m_hResource, lpszName, lpszType) != NULL)
      return pDLL->m_hResource;
  }
  return hResource;
}
