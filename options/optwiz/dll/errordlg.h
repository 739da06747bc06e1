// The error dialog and the exports that show it, and the small window pieces
// the pages use: gauge, billboards and the setup's modal dialogs.
#ifndef OPTWIZ_DLL_ERRORDLG_H
#define OPTWIZ_DLL_ERRORDLG_H

#include <afxwin.h>

extern "C" void __cdecl Warning(int messageId, CException* exception, ...);
extern "C" int __cdecl WarningContinue(int messageId, CException* exception, ...);

class CExpandDialog : public CDialog {
 public:
  explicit CExpandDialog(UINT id, CWnd* parent = NULL) : CDialog(id, parent), m_expanded(TRUE) {
    SetRectEmpty(&m_fullRect);
  }
  void Expand(BOOL expand);
  BOOL m_expanded;
  RECT m_fullRect;

 protected:
  virtual BOOL OnInitDialog();
  afx_msg void OnMore();
  DECLARE_MESSAGE_MAP()
};

class CErrorDialog : public CExpandDialog {
 public:
  CErrorDialog() : CExpandDialog(1544), m_messageId(0), m_continueMode(FALSE), m_iconId(0) {}
  int m_messageId;
  CString m_messageText, m_shortText, m_longText, m_infoText;
  BOOL m_continueMode;
  LPCSTR m_iconId;
  CBrush m_brush;
  CFont m_font;

 protected:
  virtual BOOL OnInitDialog();
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  DECLARE_MESSAGE_MAP()
};

// Shows the error dialog for a message text and an exception; IDOK or IDCANCEL.
int ShowErrorDialog(int messageId, LPCTSTR messageText, CException* exception, BOOL continueMode);
// The short text the error dialog shows for the exception (empty for none).
CString ExceptionShortText(CException* exception);

// An unattended setup has nobody to answer the error dialog (on a pushed
// target it would wait on a desktop nobody watches): the message, with the
// exception's texts, goes to the setup log instead, and the caller takes the
// dialog's Cancel and notes the failure's cause for the status MIF. FALSE,
// doing nothing, when a person runs the setup. `insert` fills the message's %s.
class CSettings;
BOOL WarningUnattended(const CSettings& s, int messageId, CException* exception, LPCTSTR insert = NULL);

class CGauge : public CWnd {
 public:
  CGauge() : m_lower(0), m_upper(99), m_position(0) {}
  BOOL CreateInPlaceOf(CWnd* parent, int controlId);
  void SetRange(LONG lower, LONG upper) { m_lower = lower; m_upper = upper; }
  void SetPosition(LONG position, BOOL repaintNow);
  // The percentage the gauge shows; -1 when it shows nothing.
  int Percent() const;
  LONG m_lower, m_upper, m_position;

 protected:
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()
};

// The billboards shown while files are copied.
void BillboardStart(DWORD total);
void BillboardShowFor(DWORD done);
void BillboardClose();
int BillboardIndexFor(DWORD done, DWORD total);
int BillboardCurrentIndex();

class CInsertDiskDialog : public CDialog {
 public:
  CInsertDiskDialog(LPCTSTR folder, LPCTSTR fileName) : CDialog(4302), m_folder(folder), m_fileName(fileName) {}
  CString m_folder;
  CString m_fileName;

 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  afx_msg void OnBrowse();
  DECLARE_MESSAGE_MAP()
};

class CDiskSpaceDialog : public CDialog {
 public:
  explicit CDiskSpaceDialog(LPCTSTR optionName);
  CString m_text;

 protected:
  virtual BOOL OnInitDialog();
};

struct CAgentRow {
  DWORD kind;
  BOOL installed;
  UINT stringId;
};
extern CAgentRow g_agentTable[5];

class CAgentsDialog : public CDialog {
 public:
  CAgentsDialog() : CDialog(135), m_removeAgents(FALSE) {}
  CCheckListBox m_list;
  BOOL m_removeAgents;

 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
};

#endif
