#pragma once
// The wizard's texts: the string table and message boxes with its caption.
#include <afxwin.h>

// A string of the table ("" when it is missing).
CString LoadStr(UINT id);
// A string of the table formatted with one text argument (taken as text only).
CString FormatStr(UINT id, LPCTSTR arg);
// A message box with the wizard's caption (string 57408); no owner when pOwner is NULL.
int WizardMessageBox(CWnd* pOwner, LPCTSTR text, UINT type);
int WizardMessageBox(CWnd* pOwner, UINT textId, UINT type);
