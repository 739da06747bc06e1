#include "wizard_common.h"

#include "instkit/log.h"
#include "optwiz_res.h"
#include "optwiz_resource.h"
#include "support.h"

COptwizState g_optwiz = {NULL, CPathName(), NULL, NULL, FALSE, CString(), 0, FALSE};

BOOL OptwizAttach() {
  if (g_optwiz.profile == NULL) g_optwiz.profile = new CInstallProfile;
  CString folder = ProgramFolder();
  if (folder.IsEmpty()) return FALSE;
  g_optwiz.sourceFolder = folder;
  g_optwiz.currentPage = g_optwiz.previousPage = NULL;
  ResetRunState();
  return TRUE;
}

void ResetRunState() {
  g_optwiz.mifOpen = FALSE;
  g_optwiz.failureCause.Empty();
  g_optwiz.lastStatus = 0;
  g_optwiz.settingsRead = FALSE;
}

void OptwizDetach() {
  delete g_optwiz.profile;
  g_optwiz.profile = NULL;
  g_optwiz.sourceFolder = "";
}

// The module folder keeps a UNC share's folder, where the drive and folder
// of the path would be empty.
CString ProgramFolder() { return CPathName(CPathName::kModuleFolder).GetText(); }

BOOL HomeFolder(const CSettings& s, CString& folder) {
  folder = s.TidewellPath();
  folder.TrimLeft();
  folder.TrimRight();
  if (folder.IsEmpty() || !CPathName(folder).IsAbsolute()) {
    folder.Empty();
    return FALSE;
  }
  AddTrailingBackslash(folder);
  return TRUE;
}

// Scans the text once, so a %2 inside insert1 is copied as it stands. With "A" and "B", "%1 of
// %2%3" becomes "A of B%3"; a NULL insert leaves nothing in its place.
CString InsertTexts(LPCTSTR text, LPCTSTR insert1, LPCTSTR insert2) {
  CString out;
  for (LPCTSTR p = text ? text : ""; *p; ++p) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      LPCTSTR insert = p[1] == '1' ? insert1 : insert2;
      out += insert ? insert : "";
      ++p;
      continue;
    }
    out += *p;
  }
  return out;
}

CString LoadInsert(UINT id, LPCTSTR insert1, LPCTSTR insert2) { return InsertTexts(LoadText(id), insert1, insert2); }

CWnd* HostMainWindow() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : AfxGetMainWnd();
}

// The text goes in as an argument of "%s", so percent signs in it are not read as formatting.
void ReportLog(const CSettings& s, LPCTSTR text) { CLog::Write(CLog::Path(s.LogFile()), "%s", text); }

void ReportMif(const CSettings& s, LPCTSTR text, int result) {
  if (!s.MIF()) return;
  // A value is one quoted string on one line: line breaks and quotes in a
  // message would end it early.
  CString value;
  // A run of breaks becomes one space and leading ones vanish: Disk "A", CR, LF, full is written
  // as Disk 'A' full.
  for (LPCTSTR p = text ? text : ""; *p; ++p) {
    char c = *p;
    if (c == '\r' || c == '\n' || c == '\t') {
      if (!value.IsEmpty() && value[value.GetLength() - 1] != ' ') value += ' ';
      continue;
    }
    value += c == '"' ? '\'' : c;
  }
  value.TrimRight();
  CMIF::WriteStatus(s.MIFFile(), value, result);
}

void CreateStatusMif(const CSettings& s, int type) {
  if (s.MIF()) g_optwiz.mifOpen = CMIF::Create(s.MIFFile(), type);
}

void CloseStatusMif(const CSettings& s) {
  if (!g_optwiz.mifOpen) return;
  // Cleared before writing, so a repeated call does nothing.
  g_optwiz.mifOpen = FALSE;
  if (s.MIF()) CMIF::WriteEndOfMIF(s.MIFFile());
}

void ReportFailure(const CSettings& s, LPCTSTR cause) {
  ReportMif(s, cause, 0);  // any value but 1 is FAILED
  NoteFailure(cause);
}

void NoteFailure(LPCTSTR cause) { g_optwiz.failureCause = cause ? cause : ""; }

CString TakeFailureCause() {
  // Copied before the field is emptied; a second call therefore gets the general text.
  CString cause = g_optwiz.failureCause;
  g_optwiz.failureCause.Empty();
  return cause.IsEmpty() ? LoadText(IDS_CANNOT_CONTINUE) : cause;
}

CString CancelledCause() { return LoadText(IDS_X_USER); }

void ReportStatus(const CSettings& s, unsigned phase, unsigned status) {
  if (s.RemoteSetup() && CRemoteMailslot::SendStatus(s.RemoteHostServer(), phase, status)) g_optwiz.lastStatus = status;
}

unsigned FailurePhaseFor(int pageId) {
  switch (pageId) {
    case IDD_CONDITIONS:
      return 14;  // "TidewellXT for Windows NT was not found"
    case IDD_SERVICES:
      return 23;  // "The related process is running": services or agents that stay
    case IDD_COPY:
      return 6;  // "Error Copying Files"
    case IDD_REGISTER:
    case IDD_CONFIGURE:
    case IDD_FINISH:
      return 16;  // "Failed to Create Registry Entries"
    default:
      return 19;  // "Failed to read configuration file ": the setup's settings and profile
  }
}

void ReadSettingsForFailure(CSettings& s) {
  if (g_optwiz.settingsRead) return;
  g_optwiz.settingsRead = TRUE;
  try {
    s.Initialize();
  } catch (CException* e) {
    e->Delete();
  }
}

void ReportFinalFailure(const CSettings& s, int pageId) {
  if (g_optwiz.lastStatus == 3) return;
  ReportStatus(s, FailurePhaseFor(pageId), 3);
}

int SetupMessageBox(const CSettings& s, LPCTSTR text, UINT type, int unattendedResult) {
  if (s.BatchOperation()) return unattendedResult;
  return AfxMessageBox(text, type);
}

// Drains the queue without waiting. Handlers run inside the caller's step, so a button may be
// pressed before this returns.
void PumpMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      // The quit message is put back for the outer loop. Staying in this loop would fetch it again
      // and again.
      return;
    }
    if (!AfxPreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
}

// Centres the window on the fraction num/den of the reference, then keeps it inside: 1/2 of 1024
// with a width of 400 gives 512 - 200 = 312, while 1/1 gives 824, cut to 624. The lower limit
// comes last, so a window larger than the reference starts at 0.
int PlaceRelativeAxis(int num, int den, int referenceExtent, int windowExtent) {
  int v = den != 0 ? num * referenceExtent / den - windowExtent / 2 : 0;
  if (v > referenceExtent - windowExtent) v = referenceExtent - windowExtent;
  if (v < 0) v = 0;
  return v;
}

void PlaceRelative(CWnd* window, int xNum, int xDen, int yNum, int yDen, CWnd* reference) {
  if (window == NULL || window->GetSafeHwnd() == NULL) return;
  RECT r;
  if (reference != NULL && reference->GetSafeHwnd() != NULL) {
    ::GetWindowRect(reference->GetSafeHwnd(), &r);
  } else {
    // Without a reference window the primary screen serves as one.
    r.left = r.top = 0;
    r.right = ::GetSystemMetrics(SM_CXSCREEN);
    r.bottom = ::GetSystemMetrics(SM_CYSCREEN);
  }
  RECT w;
  ::GetWindowRect(window->GetSafeHwnd(), &w);
  int width = w.right - w.left, height = w.bottom - w.top;
  int x = PlaceRelativeAxis(xNum, xDen, r.right - r.left, width);
  int y = PlaceRelativeAxis(yNum, yDen, r.bottom - r.top, height);
  ::SetWindowPos(window->GetSafeHwnd(), NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}
