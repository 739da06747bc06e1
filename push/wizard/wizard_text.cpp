#include "wizard_text.h"

#include "resource.h"

CString LoadStr(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

CString FormatStr(UINT id, LPCTSTR arg) {
  // The template is our own; what the user or a plug-in gave is only ever an argument.
  CString text;
  text.Format(id, arg != NULL ? arg : "");
  return text;
}

int WizardMessageBox(CWnd* pOwner, LPCTSTR text, UINT type) {
  return ::MessageBoxA(pOwner->GetSafeHwnd(), text, LoadStr(IDS_CAPTION), type);
}

int WizardMessageBox(CWnd* pOwner, UINT textId, UINT type) { return WizardMessageBox(pOwner, LoadStr(textId), type); }
