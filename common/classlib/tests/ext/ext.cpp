// A library on the layer, as an extension library of a host: its strings
// and dialogs come from its own module; CString values cross by value.
#include "afxwin.h"
#include "ext_res.h"

namespace {

class CExtDialog : public CDialog {
 public:
  CExtDialog(CWnd* pParent) : CDialog(IDD_EXT, pParent) {}
  CString m_text;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    GetDlgItemText(IDC_EXT_TEXT, m_text);
    PostMessage(WM_COMMAND, IDOK);
    return TRUE;
  }
};

}  // namespace

extern "C" __declspec(dllexport) int ExtLoadString(UINT nID, char* buf, int n) {
  CString s;
  if (!s.LoadString(nID)) return 0;
  lstrcpynA(buf, s, n);
  return s.GetLength();
}

extern "C" __declspec(dllexport) int ExtLoadStringFrom(HINSTANCE hInst, UINT nID, char* buf, int n) {
  HINSTANCE old = AfxGetResourceHandle();
  AfxSetResourceHandle(hInst);
  CString s;
  s.LoadString(nID);
  AfxSetResourceHandle(old);
  lstrcpynA(buf, s, n);
  return s.GetLength();
}

extern "C" __declspec(dllexport) HINSTANCE ExtResourceHandle() { return AfxGetResourceHandle(); }

extern "C" __declspec(dllexport) int ExtShowDialog(HWND hParent, char* buf, int n) {
  CExtDialog dlg(CWnd::FromHandle(hParent));
  int r = dlg.DoModal();
  lstrcpynA(buf, dlg.m_text, n);
  return r;
}

extern "C" __declspec(dllexport) HWND ExtMainWindow() { return AfxGetMainWnd()->GetSafeHwnd(); }

extern "C" __declspec(dllexport) void ExtAppend(CString* out, const CString* in) { *out = *in + " (ext)"; }

// By value: the caller makes the copy and ends it after the call, so a
// buffer this module allocates is freed by the caller's module.
extern "C" __declspec(dllexport) int ExtLengthByValue(CString s) {
  s += "!";
  return s.GetLength();
}

// An object of the library's own copy of the exception classes.
extern "C" __declspec(dllexport) CException* ExtMakeFileException(int cause) {
  return new CFileException(cause, 5, "C:\\made\\in\\library.txt");
}
