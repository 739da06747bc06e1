// A program for the forced-stop tests: "window TITLE" shows a captioned
// top-level window and ends when it is closed; "sleep" runs until it is killed;
// "register UTILBOX NAME" registers NAME for a stop, and unregisters and ends
// with 7 when asked to stop; without arguments it is a service that ends when
// it is stopped.
#include <windows.h>

#include <cstring>

// A close request reaches DefWindowProcA, which destroys the window. WM_DESTROY then posts the
// quit message that ends the loop in main with exit code 0.
static LRESULT CALLBACK PeerProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

static SERVICE_STATUS_HANDLE g_status;
// Created in main before the dispatcher starts, since both Control and ServiceMain use it.
static HANDLE g_stopped;

static void Report(DWORD state) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  // Stop is accepted only while running, so no second stop arrives once the first is pending.
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_status, &s);
}

static DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP) {
    // Reported before the event is set; the other way round, ServiceMain could report stopped
    // first and this would overwrite it with pending.
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stopped);
  }
  return NO_ERROR;
}

static void WINAPI ServiceMain(DWORD, char**) {
  g_status = RegisterServiceCtrlHandlerExA("UbxStopSvc", Control, nullptr);
  if (!g_status) return;
  Report(SERVICE_RUNNING);
  // Control only signals, and the final state is reported from here.
  WaitForSingleObject(g_stopped, INFINITE);
  Report(SERVICE_STOPPED);
}

static HANDLE g_asked;
// The datum is 32 bits wide and carries the event handle, which fits because Windows handles have
// only 32 significant bits.
static void WINAPI AskedToStop(DWORD datum) { SetEvent(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(datum))); }

// The exit code tells how far it got: 4 library not loaded, 5 function missing, 6 registration
// refused, 7 stopped and unregistered, 8 unregistering failed.
static int RegisterAndWait(const char* utilbox, const char* name) {
  HMODULE lib = LoadLibraryA(utilbox);
  if (!lib) return 4;
  using Register = DWORD(WINAPI*)(DWORD, const char*, void(WINAPI*)(DWORD), DWORD);
  using Unregister = DWORD(WINAPI*)(const char*);
  auto reg = reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(lib, "MorrRegisterForStopA")));
  auto unreg = reinterpret_cast<Unregister>(reinterpret_cast<void*>(GetProcAddress(lib, "MorrUnRegisterForStopA")));
  if (!reg || !unreg) return 5;
  // Must exist before the registration, which passes it on as the datum.
  g_asked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (reg(0, name, AskedToStop, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(g_asked))) != 0) return 6;
  WaitForSingleObject(g_asked, INFINITE);
  return unreg(name) == 0 ? 7 : 8;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "register") == 0) return RegisterAndWait(argv[2], argv[3]);
  if (argc == 1) {
    g_stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>("UbxStopSvc"), ServiceMain}, {nullptr, nullptr}};
    // Blocks until the service has stopped; it fails, giving 3, when the program was not started
    // as a service.
    return StartServiceCtrlDispatcherA(table) ? 0 : 3;
  }
  if (argc >= 3 && strcmp(argv[1], "window") == 0) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PeerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "UbxStopPeer";
    RegisterClassA(&wc);
    if (!CreateWindowExA(0, "UbxStopPeer", argv[2], WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                         wc.hInstance, nullptr))
      return 2;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
  }
  // Reached by "sleep" and by any other arguments not matched above.
  Sleep(INFINITE);
  return 0;
}
