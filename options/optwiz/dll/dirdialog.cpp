/*
 * Lets the user choose a folder by means of the system's Save As dialog with its own template. Run
 * splits the start path into an existing folder and a remainder not yet created, then shows the
 * dialog. DirHook finds its object through a window property and calls Refresh whenever the folder
 * or the typed subfolder changes. Refresh rebuilds m_resultPath, which Run hands out after OK.
 */
#include "dirdialog.h"

#include <commdlg.h>
#include <dlgs.h>

#include "optwiz_resource.h"
#include "support.h"

namespace {
const UINT kRefresh = WM_USER + 301;
const char kDummyName[] = "jet31415.926";  // never used as a file
const char kSelf[] = "Optwiz.DirDialog";
// The system titles the dialog "Save As" unless told otherwise, whatever the
// template's caption says.
const char kTitle[] = "Choose Directory";
}  // namespace


CDirDialog::CDirDialog(CWnd* parent)
    : CFileDialog(FALSE, NULL, kDummyName, OFN_HIDEREADONLY | OFN_NOTESTFILECREATE | OFN_SHOWHELP | OFN_NONETWORKBUTTON,
                  NULL, parent),
      m_ready(FALSE) {
  m_ofn.Flags |= OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
  m_ofn.hInstance = AfxGetResourceHandle();
  m_ofn.lpTemplateName = MAKEINTRESOURCEA(IDD_DIRDIALOG);
  // The old-style dialog is driven through its hook alone: the dialog keeps
  // its own window procedure.
  m_ofn.lpfnHook = DirHook;
  m_ofn.lpstrTitle = kTitle;
}

// Moves trailing parts from folder to subFolder until folder can be entered. If only C:\Apps
// exists, "C:\Apps\New\Sub" gives "C:\Apps" and "New\Sub".
void CDirDialog::StartingPoint(LPCTSTR startPath, CString& folder, CString& subFolder) {
  folder = startPath ? startPath : "";
  StripTrailingBackslash(folder);
  subFolder = "";
  char saved[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof saved, saved);
  for (;;) {
    CString probe = folder;
    if (probe.GetLength() == 2 && probe[1] == ':') probe += "\\";  // "C:" is the drive's root here
    if (!probe.IsEmpty() && SetCurrentDirectoryA(probe)) {
      folder = probe;
      break;
    }
    int cut = folder.ReverseFind('\\');
    // No parent is left to try; the remaining text stays in folder although it could not be
    // entered.
    if (cut < 0) break;
    CString last = folder.Mid(cut + 1);
    subFolder = subFolder.IsEmpty() ? last : last + "\\" + subFolder;
    folder = folder.Left(cut);
  }
  // Entering a folder serves as the test for its existence, but it changes the whole process's
  // current folder, so the old one is put back.
  if (saved[0] != 0) SetCurrentDirectoryA(saved);
}

BOOL CDirDialog::Run(LPCTSTR startPath, CString& result) {
  m_resultPath = startPath ? startPath : "";
  StartingPoint(startPath, m_currentFolder, m_newSubFolder);
  m_ofn.lpstrInitialDir = m_currentFolder;
  m_ofn.hwndOwner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : NULL;
  lstrcpynA(m_szFileName, kDummyName, sizeof m_szFileName);
  m_ready = FALSE;
  // Calling the system function directly keeps DirHook as the hook. On cancel or error, result is
  // left unchanged.
  if (!::GetSaveFileNameA(&m_ofn)) return 0;
  result = m_resultPath;
  return 1;
}

UINT_PTR CALLBACK CDirDialog::DirHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    OPENFILENAMEA* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
    CDirDialog* self = reinterpret_cast<CDirDialog*>(ofn->lCustData);
    // Later messages do not carry the structure, so the object travels with the window.
    SetPropA(dialog, kSelf, self);
    ::SetDlgItemTextA(dialog, IDC_TEXT3, self->m_newSubFolder);
    // Set only after the edit field is filled: filling it sends EN_CHANGE, which must not trigger
    // a refresh yet.
    self->m_ready = TRUE;
    self->Refresh(dialog);
    return TRUE;
  }
  CDirDialog* self = static_cast<CDirDialog*>(GetPropA(dialog, kSelf));
  if (self == NULL || !self->m_ready) return 0;
  if (message == WM_COMMAND) {
    if (LOWORD(wParam) == IDC_TEXT3 && HIWORD(wParam) == EN_CHANGE) self->Refresh(dialog);
    // The folder list changes the folder itself; read the controls once it has.
    if (LOWORD(wParam) == lst2 && (HIWORD(wParam) == LBN_SELCHANGE || HIWORD(wParam) == LBN_DBLCLK))
      ::PostMessageA(dialog, kRefresh, 0, 0);
  } else if (message == kRefresh) {
    self->Refresh(dialog);
    return TRUE;
  } else if (message == WM_DESTROY) {
    // Properties have to be removed before their window is gone.
    RemovePropA(dialog, kSelf);
  }
  return 0;
}

void CDirDialog::Refresh(HWND dialog) {
  char text[MAX_PATH] = "";
  ::GetDlgItemTextA(dialog, IDC_TEXT3, text, sizeof text);
  m_newSubFolder = text;
  ::GetDlgItemTextA(dialog, IDC_DIR_CURRENT, text, sizeof text);
  m_currentFolder = text;
  int room = 33 - m_currentFolder.GetLength();
  if (room >= 0) ::SendDlgItemMessageA(dialog, IDC_TEXT3, EM_LIMITTEXT, room, 0);
  CString path = m_currentFolder;
  AddTrailingBackslash(path);
  if (!m_newSubFolder.IsEmpty()) {
    path += m_newSubFolder;
    AddTrailingBackslash(path);
  }
  // Ends in a backslash in either case: "C:\Apps" with "New" gives "C:\Apps\New\", and with no
  // subfolder "C:\Apps\".
  m_resultPath = path;
  ::SetDlgItemTextA(dialog, IDC_TEXT2, m_resultPath);
}
