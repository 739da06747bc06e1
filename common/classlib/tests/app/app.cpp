// A GUI program on the layer with no entry of its own: the layer's WinMain runs
// its application. InitInstance refuses, so the exit code is ExitInstance's,
// which tells the command line it was given.
#include <afxwin.h>

#include <cstring>

class CTestApp : public CWinApp {
 public:
  BOOL InitInstance() override { return FALSE; }
  int ExitInstance() override { return m_lpCmdLine != NULL && std::strcmp(m_lpCmdLine, "seven") == 0 ? 7 : 3; }
};

CTestApp theApp;
