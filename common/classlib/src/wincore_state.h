// Internal state of the window layer: one per module, one per thread.
#ifndef CLASSLIB_WINCORE_STATE_H
#define CLASSLIB_WINCORE_STATE_H

#include "afxwin.h"

#include <map>
#include <vector>

LRESULT AFXAPI AfxCallWndProcDirect(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

namespace classlib {

class CriticalSection {
 public:
  CriticalSection() { ::InitializeCriticalSection(&m_cs); }
  ~CriticalSection() { ::DeleteCriticalSection(&m_cs); }
  CRITICAL_SECTION m_cs;
};

class Lock {
 public:
  explicit Lock(CriticalSection& cs) : m_cs(cs) { ::EnterCriticalSection(&m_cs.m_cs); }
  ~Lock() { ::LeaveCriticalSection(&m_cs.m_cs); }

 private:
  CriticalSection& m_cs;
};

struct ModuleState {
  CriticalSection cs;
  std::map<HWND, CWnd*> permanent;  // windows of this module's C++ objects
  CStringList classNames;           // window classes this module registered
  CWinApp* pApp = NULL;
  BOOL bDll = FALSE;                // the module is a library
  CWinThread* pProxyThread = NULL;  // stands for the host's thread in a library
};

struct ThreadState {
  MSG msgCur = {};
  CWnd* pWndInit = NULL;
  HHOOK hHookCbt = NULL;
  int nHookDepth = 0;
  std::vector<CWnd*> creating;
  std::map<HWND, CWnd*> tempWnd;
  std::map<HDC, CDC*> tempDC;
  std::map<HGDIOBJ, CGdiObject*> tempGdi;
  std::map<HMENU, CMenu*> tempMenu;
  HWND hWndLockoutNotify = NULL;
  HCURSOR hCursorWaitSaved = NULL;
};

ModuleState& Module();
ThreadState& Thread();
UINT PreTranslateMsg();
// Marks hWnd as this thread's main window for libraries on the layer.
void PublishMainWindow(HWND hWnd);
HWND FindPublishedMainWindow();
// TRUE in a library (the module is not the process's executable).
BOOL IsDllModule();

}  // namespace classlib

#endif
