// The folder chooser: an old-style save dialog whose file name is a dummy;
// the user picks a folder in its list and may name a new sub-folder.
#ifndef OPTWIZ_DLL_DIRDIALOG_H
#define OPTWIZ_DLL_DIRDIALOG_H

#include <afxdlgs.h>

class CDirDialog : public CFileDialog {
 public:
  CDirDialog(CWnd* parent = NULL);
  // 1 and the resulting path when the user chose OK.
  BOOL Run(LPCTSTR startPath, CString& result);
  // The folder the dialog starts in and the sub-folder text it starts with.
  static void StartingPoint(LPCTSTR startPath, CString& folder, CString& subFolder);

  CString m_newSubFolder;
  CString m_resultPath;
  CString m_currentFolder;
  BOOL m_ready;

 protected:
  static UINT_PTR CALLBACK DirHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void Refresh(HWND dialog);
};

#endif
