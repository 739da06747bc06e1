// Stand-in for the option's setup host: fills the setup record, loads
// optwiz.dll from its own folder, starts the wizard, keeps the message loop
// running, and ends when the wizard reports its end. The exit code and the
// report file carry the wizard's result.
//
//   opthost install|uninstall|-U [out=<report>] [batch=0|1] [config=0|1] [mif=0|1]
//           [ignore=0|1] [trace=0|1] [profile=..] [tracefile=..] [miffile=..]
//           [logfile=..] [name=..] [batchfile=..] [as=COMPUTER]
//
// "-U" is "uninstall": installed as the option's uninstaller OPTPURGE.EXE in
// the product's folder, the host is what the option's uninstall entry runs.
//
// "as=COMPUTER": in the test network every described computer runs in one
// prefix; a setup pushed to another name for this computer says which
// computer it stands for, and the setup library then sees that name
// (rig/alias.h).
#include <afxwin.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "rig/alias.h"

namespace {

// The host's own view of the setup record (2104 bytes, fixed offsets).
struct HostSetupRecord {
  char productName[256];
  char profile[261];
  char traceFile[261];
  char sourcePath[261];
  char batchFile[261];
  char mifFile[261];
  char programGroup[256];
  char logFile[263];
  LONG productType;
  BOOL ignoreErrors;
  BOOL trace;
  BOOL batchOperation;
  BOOL mif;
  BOOL configurationOnly;
};
static_assert(offsetof(HostSetupRecord, logFile) == 1817, "record");
static_assert(offsetof(HostSetupRecord, productType) == 2080, "record");
static_assert(sizeof(HostSetupRecord) == 2104, "record");

const UINT kWizardDone = WM_USER + 100;
typedef void(__cdecl* SetupEntry)(HostSetupRecord*);

void Put(char* field, size_t size, const char* value) {
  strncpy(field, value ? value : "", size - 1);
  field[size - 1] = 0;
}

class CHostWindow : public CWnd {
 public:
  CString m_report;
  int m_result = -1;

 protected:
  afx_msg LRESULT OnWizardDone(WPARAM wParam, LPARAM lParam) {
    m_result = static_cast<int>(wParam);
    if (!m_report.IsEmpty()) {
      FILE* f = fopen(m_report, "wb");
      if (f) {
        fprintf(f, "done=%d\r\nlparam=%ld\r\n", m_result, static_cast<long>(lParam));
        fclose(f);
      }
    }
    // The last page stays until the host ends the wizard; this host ends at once.
    DestroyWindow();
    return 0;
  }
  virtual void PostNcDestroy() {}
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHostWindow, CWnd)
  ON_MESSAGE(kWizardDone, OnWizardDone)
END_MESSAGE_MAP()

class CHostApp : public CWinApp {
 public:
  virtual BOOL InitInstance();
  virtual int ExitInstance() { return m_window.m_result; }
  CString Arg(const char* key, const char* def = "") const;
  CHostWindow m_window;
  HMODULE m_optwiz = NULL;
};

CHostApp theApp;

CString CHostApp::Arg(const char* key, const char* def) const {
  CString line = m_lpCmdLine;
  CString prefix = CString(key) + "=";
  int start = 0;
  while (start < line.GetLength()) {
    int end = line.Find(' ', start);
    if (end < 0) end = line.GetLength();
    CString word = line.Mid(start, end - start);
    if (word.Left(prefix.GetLength()) == prefix) return word.Mid(prefix.GetLength());
    start = end + 1;
  }
  return def;
}

BOOL CHostApp::InitInstance() {
  CString line = m_lpCmdLine;
  BOOL uninstall = line.Left(9) == "uninstall" || line.Left(2) == "-U";
  char program[MAX_PATH];
  GetModuleFileNameA(NULL, program, MAX_PATH);
  CString folder = program;
  folder = folder.Left(folder.ReverseFind('\\') + 1);

  static HostSetupRecord record;
  memset(&record, 0, sizeof record);
  Put(record.productName, sizeof record.productName, Arg("name", "TidewellXT KLV Option"));
  Put(record.profile, sizeof record.profile, Arg("profile", folder + "OPTION.INI"));
  Put(record.traceFile, sizeof record.traceFile, Arg("tracefile"));
  Put(record.sourcePath, sizeof record.sourcePath, folder);
  Put(record.batchFile, sizeof record.batchFile, Arg("batchfile"));
  Put(record.mifFile, sizeof record.mifFile, Arg("miffile"));
  Put(record.logFile, sizeof record.logFile, Arg("logfile"));
  record.productType = 27;
  record.ignoreErrors = Arg("ignore", "0") == "1";
  record.trace = Arg("trace", "0") == "1";
  record.batchOperation = Arg("batch", "0") == "1";
  record.mif = Arg("mif", "0") == "1";
  record.configurationOnly = Arg("config", "0") == "1";

  m_window.m_report = Arg("out");
  if (!m_window.CreateEx(0, AfxRegisterWndClass(0), "Option Setup Host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL,
                         NULL))
    return FALSE;
  m_pMainWnd = &m_window;
  m_window.ShowWindow(SW_SHOWMINNOACTIVE);

  m_optwiz = LoadLibraryA(folder + "optwiz.dll");
  const CString as = Arg("as");
  if (m_optwiz != NULL && !as.IsEmpty()) {
    if (rig::ComputerAlias(GetModuleHandleA("instkit.dll"), as) <= 0) {
      m_window.m_result = -4;
      m_window.DestroyWindow();
      return FALSE;
    }
    rig::ComputerAlias(m_optwiz, as);
  }
  SetupEntry entry = m_optwiz ? reinterpret_cast<SetupEntry>(
                                    GetProcAddress(m_optwiz, MAKEINTRESOURCEA(uninstall ? 5 : 4)))
                              : NULL;
  if (entry == NULL) {
    m_window.m_result = -3;
    m_window.DestroyWindow();
    return FALSE;
  }
  entry(&record);
  return TRUE;
}

}  // namespace

extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  return AfxWinMain(instance, previous, commandLine, show);
}
