// beaconinst.dll as a setup sees it: loaded from a setup source folder,
// its exports called by name and by ordinal through measured calls, and what
// they leave in the registry, the service control manager and the folders.
// The event log is watched at the library's import table (Wine stores no
// events), and so is the platform version for the Windows 95 road.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles.h"
#include "rig/callconv.h"
#include "rig/files.h"
#include "rig/gui.h"
#include "rig/imports.h"
#include "rig/paths.h"
#include "rig/pe_exports.h"

namespace {

// Equal to the built-in defaults of setup.cpp, so the same keys can be checked with the engine
// library loadable or hidden.
const char kRoot[] = "SOFTWARE\\Quillmarch\\TidewellXT";
const char kImplementation[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET";
const char kImplementationList[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList";
const char kProducts[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Products";
const char kDiscoveryTable[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable";
const char kComponents[] = "SOFTWARE\\Quillmarch\\TidewellXT\\InstalledComponents";
// CleanAll deletes this whole tree and kRoot below HKEY_LOCAL_MACHINE around each test, so the
// tests need a registry that they may empty.
const char kFormer[] = "SOFTWARE\\Morrowin";
const char kFormerProducts[] = "SOFTWARE\\Morrowin\\Products";
const char kFormerImplementation[] = "SOFTWARE\\Morrowin\\DiscoveryImplementationList\\BEACONET";
const char kEventSource[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\MorrDiscovery";
// The former release's discovery service has the same name; the tests tell the two apart by
// program path and display name.
const char kService[] = "TWDiscoverySvc";

// The order matters: kSource and kDest are built from kScratch during static initialisation, which
// runs from top to bottom within one source file.
const std::string kScratch = RIG_TEST_DIR "\\beaconinst_scratch";
const std::string kSource = kScratch + "\\source";
const std::string kDest = kScratch + "\\dest";

// ------------------------------------------------------------------ helpers

bool WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps the CR LF pairs of the INI texts as they are; text mode would write a second
  // carriage return before each line feed.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return bool(f);
}

// A missing file reads as "", the same as an empty one. Tests rely on that to show that a stop
// library or a service left no record of a call.
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A program of the prefix, waited for (a minute at most); its exit code, or
// 0xFFFFFFFF when it did not start or end.
DWORD RunProgram(const std::string& command) {
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessA takes the command line as a writable buffer, so the constant string is copied
  // and terminated by hand.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFF;
  // After a timeout the code keeps its initial 0xFFFFFFFF, and the program is left running.
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

using rig::Exists;
using rig::RemoveTree;

// Answers 0 both for a missing file and for one without version information; a caller that must
// tell them apart asks Exists as well.
ULONGLONG FileVersion(const std::string& path) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return 0;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return 0;
  // VerQueryValueA points info into block, so the values are read while block is still alive.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length)) return 0;
  return ULONGLONG(info->dwFileVersionMS) << 32 | info->dwFileVersionLS;
}

// Packs four numbers the way FileVersion does. Each is widened to 64 bits before it is shifted,
// since a shift by 32 or 48 would overflow an int.
ULONGLONG Version(WORD a, WORD b, WORD c, WORD d) {
  return ULONGLONG(a) << 48 | ULONGLONG(b) << 32 | ULONGLONG(c) << 16 | d;
}

// A key that exists but cannot be opened for reading counts as absent too.
bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool ReadString(const char* path, const char* name, std::string* out) {
  char buffer[2048] = {};
  // One byte less than the zeroed buffer is offered, so that registry text stored without a
  // terminator still ends inside it.
  DWORD size = sizeof buffer - 1, type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // Another value type, such as REG_EXPAND_SZ, is treated as missing, so the tests pin the type
  // along with the text.
  if (r != ERROR_SUCCESS || type != REG_SZ) return false;
  *out = buffer;
  return true;
}

std::string String(const char* path, const char* name) {
  // The marker separates an absent value from an empty one and shows up readably in a failed
  // comparison.
  std::string s = "<missing>";
  ReadString(path, name, &s);
  return s;
}

// A missing key, a missing value and a value that is not a REG_DWORD all give the marker, which
// cannot be confused with the small counters compared here.
DWORD Dword(const char* path, const char* name, DWORD missing = 0xdeadbeef) {
  DWORD value = 0, size = sizeof value, type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return missing;
  LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_DWORD ? value : missing;
}

void SetString(const char* path, const char* name, const std::string& text) {
  HKEY key = nullptr;
  // Missing parent keys are created on the way. A failed assertion leaves this helper only, and
  // the test that called it runs on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  // The size includes the terminating zero, as REG_SZ data should.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  RegCloseKey(key);
}

void SetDword(const char* path, const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

#pragma pack(push, 1)
// The packed layout adds up to 4+4+2+2+1+3+4+9+4+16 = 49 bytes. Without packing, crc would move
// from offset 29 to 32 and the whole would take 52 bytes.
struct Descriptor {
  DWORD code;
  DWORD mask;
  WORD version;
  WORD build;
  BYTE subType;
  BYTE reserved1[3];
  DWORD userLevel;
  char info[9];
  DWORD crc;
  BYTE reserved2[16];
};
#pragma pack(pop)
static_assert(sizeof(Descriptor) == 49, "descriptor layout");

// Descriptors differ in their code alone. Code 0 is what the exports refuse with 13, and 99 serves
// as a code that the engine does not know.
Descriptor MakeDescriptor(DWORD code) {
  Descriptor d = {};
  d.code = code;
  d.mask = 2;
  d.version = 0x0600;
  d.build = 77;
  d.subType = 1;
  return d;
}

// Writes the value directly, without the library or the engine, to stage products that were
// registered earlier. The crc field stays 0.
void SetDescriptor(const char* path, const char* name, DWORD code) {
  Descriptor d = MakeDescriptor(code);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&d), sizeof d);
  RegCloseKey(key);
}

// Lists the product codes of a key's values. A missing key gives an empty list, so an empty result
// does not prove that the key exists.
std::vector<DWORD> DescriptorCodes(const char* path) {
  std::vector<DWORD> codes;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return codes;
  for (DWORD i = 0;; ++i) {
    char name[256];
    BYTE data[64];
    // Both sizes are in-out arguments that the call overwrites, so they are set anew in each
    // round. The 64 data bytes hold a 49-byte descriptor; a longer value would end the walk.
    DWORD nameLen = sizeof name, size = sizeof data, type = 0;
    if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    DWORD code = 0;
    // A value too short for a code is listed as 0 instead of being passed over, so a damaged entry
    // shows up in the comparison.
    if (size >= 4) std::memcpy(&code, data, 4);
    codes.push_back(code);
  }
  RegCloseKey(key);
  // Sorted because the order of enumeration is not part of what the tests promise.
  std::sort(codes.begin(), codes.end());
  return codes;
}

// -------------------------------------------------------------- services

struct ServiceFacts {
  // The defaults describe an absent service. State 0 is none of the SERVICE_ states, which begin
  // at 1, so a wait for a real state cannot succeed on a missing service.
  bool exists = false;
  DWORD state = 0;
  DWORD type = 0, start = 0;
  std::string binary, display, dependencies;
};

// The handles are opened and closed within each call. One that stayed open would keep a deleted
// service in the database, and the waits for its disappearance would run out.
ServiceFacts QueryDiscoveryService() {
  ServiceFacts facts;
  platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  platform::UniqueService service(OpenServiceA(manager.get(), kService, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
  if (!service) return facts;
  facts.exists = true;
  SERVICE_STATUS status = {};
  if (QueryServiceStatus(service.get(), &status)) facts.state = status.dwCurrentState;
  // 8192 bytes is the largest configuration that QueryServiceConfigA returns, so no second call
  // with a larger buffer is needed.
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  if (QueryServiceConfigA(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data()), DWORD(buffer.size()),
                          &needed)) {
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    facts.type = config->dwServiceType;
    facts.start = config->dwStartType;
    // The strings lie inside buffer and are copied before it goes; a null pointer is turned into
    // an empty text.
    facts.binary = config->lpBinaryPathName ? config->lpBinaryPathName : "";
    facts.display = config->lpDisplayName ? config->lpDisplayName : "";
    facts.dependencies = config->lpDependencies ? config->lpDependencies : "";
  }
  return facts;
}

// Looks every 200 ms, so 60000 gives up to 300 looks. The state must last long enough to be seen:
// one that passes between two looks is missed.
bool WaitForState(DWORD state, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 200) {
    if (QueryDiscoveryService().state == state) return true;
    Sleep(200);
  }
  return false;
}

// Stops and deletes the discovery service, and waits until it is gone.
void RemoveDiscoveryService() {
  {
    // The inner block closes both handles before the wait below, because a service marked for
    // deletion disappears only after its last handle is closed.
    platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    platform::UniqueService service(OpenServiceA(manager.get(), kService, SERVICE_ALL_ACCESS));
    if (!service) return;
    // A service still starting refuses the stop control.
    for (int i = 0; i < 100 && QueryDiscoveryService().state == SERVICE_START_PENDING; ++i) Sleep(100);
    SERVICE_STATUS status = {};
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    // The result is ignored on purpose: a service that does not stop within 30 seconds is still
    // marked for deletion.
    WaitForState(SERVICE_STOPPED, 30000);
    DeleteService(service.get());
  }
  // Waits ten seconds at most; a service that another handle still holds is then left marked for
  // deletion.
  for (int i = 0; i < 100 && QueryDiscoveryService().exists; ++i) Sleep(100);
}

// ---------------------------------------------------- import-table watches

using rig::ReplaceImport;

// One line that the library meant for the event log. The prefix carries the library's name and the
// text is the message itself.
struct Event {
  WORD type;
  std::string prefix;
  std::string text;
};
// The replacement functions have fixed Windows signatures with no room for an object, so what they
// record and the faults they act on live in globals. There is no lock: the tests read the events
// after the library call has returned.
std::vector<Event> g_events;
std::string g_eventSource;
bool g_windows95 = false;
// Set when the library logs g_signalText.
HANDLE g_signal = nullptr;
// Compared with the whole message, including a line feed where the message ends with one.
std::string g_signalText;

// Platform failures a test asks for, at the library's own imports.
bool g_hideEngine = false;          // BEACONET.dll cannot be loaded (126)
// Matched exactly, upper and lower case included; empty switches the fault off.
std::string g_refuseValueDelete;    // RegDeleteValueA of this value name: 5
// Matched against the end of the path without regard to case, so it works for a relative and for a
// full path.
std::string g_stuckKey;             // RegDeleteKeyA of a path ending so: 5
// Counted down by one for each refusal, after which stop controls reach the real service again.
int g_stopsRefused = 0;             // so many stop controls refused (1061)
// One choice at a time: the copy to the temporary file fails, or the copy works and scheduling the
// move fails.
enum { kReplaceWorks, kTempCopyFails, kDelayedMoveFails } g_replaceFault = kReplaceWorks;
// The library's wait for a deleted service to go passes at once: from the
// line that the service was removed to the line that it is still there.
bool g_hurryGoneWait = false;
// True between the two log lines; FakeReportEvent switches it and FakeSleep reads it.
bool g_inGoneWait = false;

// The length is checked first, because the subtraction would wrap round for a text shorter than
// the ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && lstrcmpiA(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

// The replacements call the real functions through the test program's own imports, which stay
// untouched, so they cannot end up calling themselves.
HMODULE WINAPI FakeLoadLibraryEx(LPCSTR name, HANDLE file, DWORD flags) {
  if (g_hideEngine && name != nullptr && lstrcmpiA(name, "BEACONET.dll") == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadLibraryExA(name, file, flags);
}
LONG WINAPI FakeRegDeleteValue(HKEY key, LPCSTR name) {
  // Registry functions hand back their error as the result, so the last error is not set here,
  // unlike in the replacements that answer FALSE.
  if (!g_refuseValueDelete.empty() && name != nullptr && g_refuseValueDelete == name) return ERROR_ACCESS_DENIED;
  return RegDeleteValueA(key, name);
}
LONG WINAPI FakeRegDeleteKey(HKEY key, LPCSTR path) {
  if (!g_stuckKey.empty() && path != nullptr && EndsWith(path, g_stuckKey)) return ERROR_ACCESS_DENIED;
  return RegDeleteKeyA(key, path);
}
BOOL WINAPI FakeControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
  // Other controls pass through, so the library can still query or continue the service while
  // stops are refused.
  if (control == SERVICE_CONTROL_STOP && g_stopsRefused > 0) {
    --g_stopsRefused;
    SetLastError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    return FALSE;
  }
  return ControlService(service, control, status);
}
BOOL WINAPI FakeCopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  // Only the copy to the temporary file fails. The direct copy to the locked file still meets the
  // real sharing violation that leads the library to that step.
  if (g_replaceFault == kTempCopyFails && to != nullptr && EndsWith(to, ".tmp")) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return CopyFileA(from, to, failIfExists);
}
BOOL WINAPI FakeMoveFileEx(LPCSTR from, LPCSTR to, DWORD flags) {
  // A null target means a delayed deletion, which still goes through, so the library can tidy up
  // after the refused move.
  if (g_replaceFault == kDelayedMoveFails && to != nullptr && (flags & MOVEFILE_DELAY_UNTIL_REBOOT)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExA(from, to, flags);
}

// A sleep of 0 merely yields, so a wait that counts its rounds runs through them without taking
// real time.
void WINAPI FakeSleep(DWORD ms) { Sleep(g_inGoneWait ? 0 : ms); }

HANDLE WINAPI FakeRegisterEventSource(LPCSTR, LPCSTR source) {
  g_eventSource = source ? source : "";
  // The handle is a mere marker: reporting and deregistering are replaced as well, so it does not
  // reach Windows.
  return reinterpret_cast<HANDLE>(0x4321);
}
BOOL WINAPI FakeReportEvent(HANDLE, WORD type, WORD category, DWORD id, PSID sid, WORD count, DWORD, LPCSTR* strings,
                            LPVOID) {
  Event e{type, "", ""};
  // The shape of the call is checked here once for all tests. A wrong source, category, id or
  // number of strings yields a text that no expected message equals.
  if (count == 2 && category == 0 && id == 0 && sid == nullptr && g_eventSource == "beaconinst.dll") {
    e.prefix = strings[0];
    e.text = strings[1];
  } else {
    e.text = "<malformed event>";
  }
  g_events.push_back(e);
  // Signalled after the event has been stored; another thread uses it to act at a known point
  // inside the library call.
  if (g_signal != nullptr && e.text == g_signalText) SetEvent(g_signal);
  // The window opens and closes on exact log texts, so a changed message would leave the waits at
  // full length.
  if (g_hurryGoneWait && e.text == "TidewellXT Discovery Service removed.") g_inGoneWait = true;
  if (e.text == "TidewellXT Discovery Service is still marked for deletion") g_inGoneWait = false;
  return TRUE;
}
BOOL WINAPI FakeDeregisterEventSource(HANDLE) { return TRUE; }
BOOL WINAPI FakeGetVersionEx(OSVERSIONINFOA* info) {
  // The real call comes first and fills the structure, so a wrong structure size still fails as it
  // would without the replacement.
  BOOL ok = GetVersionExA(info);
  if (ok && g_windows95) {
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 10;
  }
  return ok;
}

// Type 0 stands for any type. It equals EVENTLOG_SUCCESS, so events of that type cannot be asked
// for separately.
size_t CountEvents(const std::string& text, WORD type = 0) {
  return size_t(std::count_if(g_events.begin(), g_events.end(),
                              [&](const Event& e) { return e.text == text && (type == 0 || e.type == type); }));
}

bool HasEventStarting(const std::string& start) {
  // A text shorter than the beginning asked for compares unequal, so no length check is needed.
  return std::any_of(g_events.begin(), g_events.end(),
                     [&](const Event& e) { return e.text.compare(0, start.size(), start) == 0; });
}

// Joins the log into one text that goes with failed expectations, where it shows how far the
// library got.
std::string AllEvents() {
  std::string all;
  for (const Event& e : g_events) all += std::to_string(e.type) + " [" + e.prefix + "] " + e.text + "|";
  return all;
}

// ------------------------------------------------------------ the library

class Installer {
 public:
  // The library takes its own folder as the default source, so it is copied into the folder under
  // test and loaded from there by full path. Expectations are used because a fatal assertion
  // cannot return from a constructor.
  explicit Installer(const std::string& folder) {
    path_ = folder + "\\beaconinst.dll";
    EXPECT_TRUE(CopyFileA(RIG_BIN_DIR "\\beaconinst.dll", path_.c_str(), FALSE)) << GetLastError();
    module_ = LoadLibraryA(path_.c_str());
    EXPECT_NE(module_, nullptr) << GetLastError();
    if (!module_) return;
    // The replacements apply to this loaded module only, so they are put in again for each
    // Installer, and before the first export is called.
    ReplaceImport(module_, "advapi32.dll", "RegisterEventSourceA", reinterpret_cast<void*>(FakeRegisterEventSource));
    ReplaceImport(module_, "advapi32.dll", "ReportEventA", reinterpret_cast<void*>(FakeReportEvent));
    ReplaceImport(module_, "advapi32.dll", "DeregisterEventSource",
                  reinterpret_cast<void*>(FakeDeregisterEventSource));
    ReplaceImport(module_, "kernel32.dll", "GetVersionExA", reinterpret_cast<void*>(FakeGetVersionEx));
    ReplaceImport(module_, "kernel32.dll", "LoadLibraryExA", reinterpret_cast<void*>(FakeLoadLibraryEx));
    ReplaceImport(module_, "kernel32.dll", "CopyFileA", reinterpret_cast<void*>(FakeCopyFile));
    ReplaceImport(module_, "kernel32.dll", "MoveFileExA", reinterpret_cast<void*>(FakeMoveFileEx));
    ReplaceImport(module_, "advapi32.dll", "RegDeleteValueA", reinterpret_cast<void*>(FakeRegDeleteValue));
    ReplaceImport(module_, "advapi32.dll", "RegDeleteKeyA", reinterpret_cast<void*>(FakeRegDeleteKey));
    ReplaceImport(module_, "advapi32.dll", "ControlService", reinterpret_cast<void*>(FakeControlService));
    ReplaceImport(module_, "kernel32.dll", "Sleep", reinterpret_cast<void*>(FakeSleep));
  }
  ~Installer() {
    // Unloading frees the library file, which matters to tests that delete or refill the folder
    // afterwards.
    if (module_) FreeLibrary(module_);
  }
  FARPROC Export(const char* name) const { return GetProcAddress(module_, name); }
  // The ordinal takes the place of the name pointer, as GetProcAddress expects it.
  FARPROC Export(WORD ordinal) const { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }

  // Calls by name, checking that exactly the stdcall argument bytes were popped.
  DWORD Call(const char* name, std::initializer_list<uint32_t> args) const {
    FARPROC fn = Export(name);
    EXPECT_NE(fn, nullptr) << name;
    if (!fn) return ~0u;
    rig::MeasuredCall r = rig::CallMeasured(reinterpret_cast<const void*>(fn), args);
    // With stdcall the called function removes its arguments: four of them make 16 bytes. A wrong
    // parameter count in an export would show here even if the result were right.
    EXPECT_EQ(r.popped, 4 * args.size()) << name;
    return r.result;
  }

  DWORD Install(DWORD code, const char* source, const char* destination, int noNewUser = 0) const {
    // A null folder is passed on as 0 and an empty one as a pointer to "". The library treats the
    // two differently, as the tests of default folders show.
    return Call("MorrDSInstall", {code, rig::Arg(source), rig::Arg(destination), uint32_t(noNewUser)});
  }
  DWORD AddProduct(const Descriptor* d, const char* source, const char* destination, int noNewUser = 0) const {
    return Call("MorrDSAddProduct", {rig::Arg(d), rig::Arg(source), rig::Arg(destination), uint32_t(noNewUser)});
  }
  DWORD AddProductEx(const Descriptor* d, const char* source, const char* destination, int noNewUser, HWND owner,
                     const char* stopLib, int* quiet) const {
    return Call("MorrDSAddProductEx", {rig::Arg(d), rig::Arg(source), rig::Arg(destination), uint32_t(noNewUser),
                                       rig::Arg(owner), rig::Arg(stopLib), rig::Arg(quiet)});
  }
  // The second argument is passed as 0 throughout these tests.
  DWORD Register(const Descriptor* d) const { return Call("MorrDSRegisterProduct", {rig::Arg(d), 0}); }
  DWORD Patch(const char* source, const char* destination) const {
    // The first and last arguments are passed as 0; the folders keep the places they have in the
    // install call.
    return Call("MorrDSPatch", {0, rig::Arg(source), rig::Arg(destination), 0});
  }
  DWORD UnInstall() const { return Call("MorrDSUnInstall", {}); }
  DWORD Remove(DWORD code) const { return Call("MorrDSRemove", {code}); }

  HMODULE module() const { return module_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  HMODULE module_ = nullptr;
};

// A setup source folder with the four fixed shared files and beaconinst.ini.
void MakeSource(const std::string& folder, const std::string& ini) {
  // Fails harmlessly when the folder exists. It creates one level only, so the parent folder must
  // be there already.
  CreateDirectoryA(folder.c_str(), nullptr);
  const char* files[][2] = {{"beaconet.dll", "BEACONET.DLL"},
                            {"beaconhost.exe", "BEACONHOST.EXE"},
                            {"utilbox.dll", "UTILBOX.DLL"},
                            {"wareindex.dll", "wareindex.dll"}};
  // The copies take the spelling of the fixed names in CheckVersions, not that of the built files.
  for (auto& f : files) {
    std::string from = std::string(RIG_BIN_DIR "\\") + f[0];
    std::string to = folder + "\\" + f[1];
    EXPECT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE)) << from << " " << GetLastError();
  }
  // An empty text writes no INI file at all, which is not the same as an INI file without entries.
  if (!ini.empty()) {
    EXPECT_TRUE(WriteText(folder + "\\beaconinst.ini", ini));
  }
}

// With these sources gone, a following call finds nothing newer to copy and can be checked as an
// upgrade that leaves files and service alone. Files that are already missing are passed over.
void RemoveFixedFiles(const std::string& folder) {
  for (const char* name : {"BEACONET.DLL", "BEACONHOST.EXE", "UTILBOX.DLL", "wareindex.dll"})
    DeleteFileA((folder + "\\" + name).c_str());
}

// The three lists of [Configuration] end up together in RemoveNames, in this order. Neither shared
// library exists in the source unless a test puts it there.
const char kIni[] =
    "[Configuration]\r\n"
    "FileList=product.txt\r\n"
    "FileListIf=shared1.dll|shared2.dll\r\n"
    "OutputFiles=beaconet.log|table.dat\r\n"
    "[Installation]\r\n"
    "SvcListToStop=\r\n";

class BeaconInst : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The engine, utilbox and the catalogue are found by name, as on a
    // computer where the product's folder is on the path.
    char path[8192] = {};
    GetEnvironmentVariableA("PATH", path, sizeof path);
    std::string with = std::string(RIG_BIN_DIR) + ";" + path;
    // Changes the environment of the whole test program, and the services manager is not affected
    // by it. The folder goes in front so that these builds are found before others on the path.
    SetEnvironmentVariableA("PATH", with.c_str());
  }

  void SetUp() override {
    // Cleans before the test as well as after it, since an aborted run may have left a service,
    // keys or files behind.
    CleanAll();
    CreateDirectoryA(kScratch.c_str(), nullptr);
    CreateDirectoryA(kDest.c_str(), nullptr);
    g_events.clear();
    ResetFaults();
  }
  void TearDown() override {
    ResetFaults();
    CleanAll();
  }
  static void ResetFaults() {
    g_windows95 = false;
    g_hideEngine = false;
    g_refuseValueDelete.clear();
    g_stuckKey.clear();
    g_stopsRefused = 0;
    g_replaceFault = kReplaceWorks;
    g_hurryGoneWait = false;
    g_inGoneWait = false;
    // The event belongs to the test that set it and is closed there; just the pointer is dropped
    // here.
    g_signal = nullptr;
    g_signalText.clear();
  }
  static void CleanAll() {
    // The service goes first, because its running program keeps files in the scratch folder open
    // and the folder could not be removed.
    RemoveDiscoveryService();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kFormer);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEventSource);
    // A service just stopped may hold its files a moment longer.
    for (int i = 0; i < 20 && Exists(kScratch); ++i) {
      // Tried up to 20 times with a quarter of a second between, so about five seconds in all.
      RemoveTree(kScratch);
      if (Exists(kScratch)) Sleep(250);
    }
  }

  // Installs from a fresh source folder into kDest with product 24's descriptor.
  void InstallBase(Installer& inst) {
    // Adding the product writes its descriptor before the installation counts them, so a clean
    // registry ends with UsersCounter 1. A failed assertion here ends this helper, not the test.
    Descriptor d = MakeDescriptor(24);
    ASSERT_EQ(inst.AddProduct(&d, kSource.c_str(), kDest.c_str()), 0u) << AllEvents();
  }
};

// ------------------------------------------------------------------ tests

TEST_F(BeaconInst, ExportTableAndArgumentChecksByNameAndOrdinal) {
  // The folder holds the library alone, without shared files or an INI file, so that the calls
  // below have nothing to install.
  CreateDirectoryA(kSource.c_str(), nullptr);
  Installer inst(kSource);  // no beaconinst.ini beside it
  ASSERT_NE(inst.module(), nullptr);
  rig::ExportTable table = rig::ReadExports(inst.module());
  ASSERT_TRUE(table.valid);
  EXPECT_EQ(table.base, 100u);
  // Nine slots from base 100 cover the ordinals 100 to 108; two of them are gaps, so seven
  // functions are exported.
  ASSERT_EQ(table.slots, 9u);
  EXPECT_EQ(table.rvas[2], 0u) << "ordinal 102 is not assigned";
  EXPECT_EQ(table.rvas[7], 0u) << "ordinal 107 is not assigned";
  // Setups may import by ordinal, so the numbers are compared as strictly as the names.
  const std::map<std::string, uint32_t> expected = {
      {"MorrDSInstall", 100},         {"MorrDSUnInstall", 101}, {"MorrDSRemove", 103}, {"MorrDSAddProduct", 104},
      {"MorrDSRegisterProduct", 105}, {"MorrDSPatch", 106},     {"MorrDSAddProductEx", 108}};
  EXPECT_EQ(table.ordinals, expected);

  // Bad arguments: 13 and nothing written, by name and by ordinal alike.
  Descriptor zero = MakeDescriptor(0);
  // A valid descriptor shows that the extended call refuses it because of another argument: a null
  // or empty stop library, or a null quiet pointer.
  Descriptor good = MakeDescriptor(24);
  int notQuiet = 0;
  struct Case {
    const char* name;
    WORD ordinal;
    std::vector<uint32_t> args;
  };
  const std::vector<Case> cases = {
      {"MorrDSInstall", 100, {0, rig::Arg(kSource.c_str()), rig::Arg(kDest.c_str()), 0}},
      {"MorrDSInstall", 100, {24, rig::Arg(kSource.c_str()), rig::Arg(kDest.c_str()), 0}},  // no INI
      {"MorrDSRemove", 103, {0}},
      {"MorrDSAddProduct", 104, {0, 0, 0, 0}},
      {"MorrDSAddProduct", 104, {rig::Arg(&zero), 0, 0, 0}},
      {"MorrDSRegisterProduct", 105, {0, 0}},
      {"MorrDSRegisterProduct", 105, {rig::Arg(&zero), 0}},
      {"MorrDSPatch", 106, {0, 0, rig::Arg(kDest.c_str()), 0}},  // no INI beside the library
      {"MorrDSAddProductEx", 108, {0, 0, 0, 0, 0, rig::Arg("C:\\stop.dll"), rig::Arg(&notQuiet)}},
      {"MorrDSAddProductEx", 108, {rig::Arg(&good), 0, 0, 0, 0, 0, rig::Arg(&notQuiet)}},
      {"MorrDSAddProductEx", 108, {rig::Arg(&good), 0, 0, 0, 0, rig::Arg(""), rig::Arg(&notQuiet)}},
      {"MorrDSAddProductEx", 108, {rig::Arg(&good), 0, 0, uint32_t(-1), 0, rig::Arg("C:\\stop.dll"), 0}},
  };
  for (const Case& c : cases) {
    // Both ways of looking up the function run the same arguments, which catches an ordinal that
    // leads to another export.
    for (FARPROC fn : {inst.Export(c.name), inst.Export(c.ordinal)}) {
      ASSERT_NE(fn, nullptr) << c.name;
      std::vector<uint32_t> args = c.args;
      uint32_t popped = 0;
      // The measuring function is called directly, because the argument count differs from case to
      // case and a braced list cannot be built at run time.
      uint32_t result = rig_call_measure(reinterpret_cast<const void*>(fn), args.data(), uint32_t(args.size()), &popped);
      // 13 is ERROR_INVALID_DATA, the one answer for a bad argument and for a missing INI file.
      EXPECT_EQ(result, 13u) << c.name << " ordinal " << c.ordinal;
      EXPECT_EQ(popped, 4 * args.size()) << c.name;
    }
  }
  // At least two, since the install case without an INI file runs once by name and once by
  // ordinal.
  EXPECT_GE(CountEvents("No INI file found\n", EVENTLOG_ERROR_TYPE), 2u) << AllEvents();
  EXPECT_FALSE(KeyExists(kImplementation));
  EXPECT_FALSE(KeyExists(kComponents)) << "a bad argument writes nothing";
  EXPECT_FALSE(QueryDiscoveryService().exists);

  // Nothing installed: the uninstall reports the missing key.
  EXPECT_EQ(inst.Call("MorrDSUnInstall", {}), 2u);
  rig::MeasuredCall r = rig::CallMeasured(reinterpret_cast<const void*>(inst.Export(WORD(101))), {});
  EXPECT_EQ(r.result, 2u);
  EXPECT_EQ(r.popped, 0u);
}

TEST_F(BeaconInst, FirstInstallationRegistersCopiesAndStartsTheService) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  // Present before the call, so that the counter has to include a product that this installation
  // did not add.
  SetDescriptor(kProducts, "Other", 25);  // one product already present
  Descriptor d = MakeDescriptor(24);
  ASSERT_EQ(inst.AddProduct(&d, kSource.c_str(), kDest.c_str()), 0u) << AllEvents();

  EXPECT_EQ(String(kImplementation, "HomePath"), kDest);
  EXPECT_EQ(String(kImplementation, "ImagePath"), kDest + "\\beaconet.dll");
  EXPECT_EQ(Dword(kImplementation, "Mode"), 0u);
  // The existing product 25 and the product 24 that this call registers make 2.
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 2u) << "the descriptors present at the first installation";
  // The order is FileList, FileListIf, OutputFiles, with a bar after the last name too. Names are
  // recorded whether or not their files exist.
  EXPECT_EQ(String(kImplementation, "RemoveNames"), "product.txt|shared1.dll|shared2.dll|beaconet.log|table.dat|");
  EXPECT_EQ(String(kEventSource, "EventMessageFile"), kDest + "\\beaconet.dll");
  EXPECT_EQ(String(kEventSource, "CategoryMessageFile"), kDest + "\\beaconet.dll");
  EXPECT_EQ(Dword(kEventSource, "TypesSupported"), 31u);
  EXPECT_EQ(Dword(kEventSource, "CategoryCount"), 100u);
  EXPECT_EQ(DescriptorCodes(kProducts), (std::vector<DWORD>{24, 25}));

  for (const char* name : {"BEACONET.DLL", "BEACONHOST.EXE", "UTILBOX.DLL", "wareindex.dll"})
    EXPECT_TRUE(Exists(kDest + "\\" + name)) << name;
  EXPECT_EQ(CountEvents(kSource + "\\shared1.dll was not found\n", EVENTLOG_ERROR_TYPE), 1u)
      << "a FileListIf entry without a source is skipped";
  // A missing source is logged and does not fail the installation, which answered 0 above.
  EXPECT_FALSE(Exists(kDest + "\\shared1.dll"));

  ServiceFacts svc = QueryDiscoveryService();
  ASSERT_TRUE(svc.exists);
  EXPECT_EQ(svc.type, DWORD(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS));
  EXPECT_EQ(svc.start, DWORD(SERVICE_AUTO_START));
  // The quotation marks belong to the stored path; without them a folder name with a blank would
  // split the command.
  EXPECT_EQ(svc.binary, "\"" + kDest + "\\beaconhost.exe\"");
  EXPECT_EQ(svc.display, "TidewellXT Discovery Service");
  EXPECT_TRUE(WaitForState(SERVICE_RUNNING, 60000)) << svc.state;
  EXPECT_EQ(CountEvents("Start Svc: 0 \n", EVENTLOG_INFORMATION_TYPE), 1u) << AllEvents();

  // Every line is an event of the library with the last result in front.
  ASSERT_FALSE(g_events.empty());
  // The 16 characters compared are the library's name, the colon and the blank; what follows
  // varies with the last result.
  for (const Event& e : g_events) EXPECT_EQ(e.prefix.compare(0, 16, "beaconinst.dll: "), 0) << e.prefix;
  // State 0, because the implementation key did not exist when the versions were checked.
  EXPECT_EQ(CountEvents("Version check returns: 0 \n"), 1u) << AllEvents();
}

TEST_F(BeaconInst, UpgradeCountsAUserAndKeepsARunningService) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  InstallBase(inst);
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  ASSERT_EQ(Dword(kImplementation, "UsersCounter"), 1u);
  // The binaries already in kDest stay there; just the source copies go.
  RemoveFixedFiles(kSource);  // the binaries carry no version: only a missing source is never copied
  g_events.clear();

  // Same files: nothing copied, the service is neither deleted nor restarted.
  EXPECT_EQ(inst.Install(27, kSource.c_str(), kDest.c_str(), 0), 0u) << AllEvents();
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 2u);
  // 1 is the upgrade state: QueryImplementation found a complete registration with a counter above
  // 0.
  EXPECT_EQ(CountEvents("Version check returns: 1 \n"), 1u) << AllEvents();
  // UpgradeInstall removes the service only when a file was copied, so the absence of this line
  // shows that the old service was kept.
  EXPECT_FALSE(HasEventStarting("Remove Svc")) << AllEvents();
  EXPECT_FALSE(HasEventStarting("TidewellXT Discovery Service stop returned")) << "nothing to copy, nothing stopped";
  // The create step still runs, finds the service and reports it as a warning with error 0.
  EXPECT_EQ(CountEvents("Service exists TidewellXT Discovery Service - 0\n", EVENTLOG_WARNING_TYPE), 1u);
  EXPECT_EQ(QueryDiscoveryService().state, DWORD(SERVICE_RUNNING));

  // No new user: the counter stays.
  EXPECT_EQ(inst.Install(27, kSource.c_str(), kDest.c_str(), 1), 0u);
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 2u);
}

TEST_F(BeaconInst, PausedServiceIsContinuedAndAnExistingServiceKept) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  InstallBase(inst);
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  // Without sources nothing is copied. The service is therefore not replaced, and its paused state
  // has to be handled by the start step.
  RemoveFixedFiles(kSource);
  {
    platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    platform::UniqueService service(OpenServiceA(manager.get(), kService, SERVICE_ALL_ACCESS));
    SERVICE_STATUS status = {};
    // The handles are closed at the end of the block, before the library works on the service.
    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_PAUSE, &status)) << GetLastError();
    ASSERT_TRUE(WaitForState(SERVICE_PAUSED, 20000));
    // An administrator's own binary path stays as it is.
    ASSERT_TRUE(ChangeServiceConfigA(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                     ("\"" + kDest + "\\beaconhost.exe\" ").c_str(), nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(inst.Install(24, kSource.c_str(), kDest.c_str(), 1), 0u) << AllEvents();
  EXPECT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  // The blank after the closing quotation mark serves as a marker: a service created anew would
  // have lost it.
  EXPECT_EQ(QueryDiscoveryService().binary, "\"" + kDest + "\\beaconhost.exe\" ");
}

TEST_F(BeaconInst, SharedFilesAreComparedByFileVersion) {
  // destination file (or none) and source file per FileListIf name
  struct Case {
    const char* name;
    const char* source;       // test library, or nullptr: no source file
    const char* destination;  // test library, or nullptr: none in the destination
    bool readOnly;
    ULONGLONG after;  // destination's version afterwards; 0: none, ~0: no version info
  };
  // A marker for a file that exists without version information; 0 is kept for a file that does
  // not exist.
  const ULONGLONG kNoInfo = ~0ull;
  const Case cases[] = {
      {"higher.dll", "inst_ver_6_0_0_1.dll", "inst_ver_5_9_65535_65535.dll", false, Version(6, 0, 0, 1)},
      {"lower.dll", "inst_ver_1_2_3_4.dll", "inst_ver_2_0_0_0.dll", false, Version(2, 0, 0, 0)},
      {"same.dll", "inst_ver_1_2_3_4.dll", "inst_ver_1_2_3_4.dll", false, Version(1, 2, 3, 4)},
      {"noinfo.dll", "inst_ver_1_2_3_4.dll", "inst_ver_none.dll", false, Version(1, 2, 3, 4)},
      {"fresh.dll", "inst_ver_2_0_0_0.dll", nullptr, false, Version(2, 0, 0, 0)},
      {"nosourceinfo.dll", "inst_ver_none.dll", "inst_ver_1_2_3_4.dll", false, Version(1, 2, 3, 4)},
      {"nosource.dll", nullptr, "inst_ver_1_2_3_4.dll", false, Version(1, 2, 3, 4)},
      {"readonly.dll", "inst_ver_6_0_0_1.dll", "inst_ver_2_0_0_0.dll", true, Version(6, 0, 0, 1)},
  };
  std::string list;
  CreateDirectoryA(kSource.c_str(), nullptr);
  for (const Case& c : cases) {
    list += std::string(list.empty() ? "" : "|") + c.name;
    if (c.source) {
      ASSERT_TRUE(CopyFileA((std::string(RIG_TEST_DIR "\\") + c.source).c_str(), (kSource + "\\" + c.name).c_str(),
                            FALSE));
    }
    if (c.destination) {
      std::string to = kDest + "\\" + c.name;
      ASSERT_TRUE(CopyFileA((std::string(RIG_TEST_DIR "\\") + c.destination).c_str(), to.c_str(), FALSE));
      // The replacement has to get past the read-only attribute, and the new file must not inherit
      // either attribute, which is checked further down.
      if (c.readOnly) SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    }
  }
  // The folder exists already with the test libraries in it; this adds the four fixed files and
  // the INI file that names all the cases.
  MakeSource(kSource, "[Configuration]\r\nFileListIf=" + list + "\r\n");
  Installer inst(kSource);
  EXPECT_EQ(inst.Install(24, kSource.c_str(), kDest.c_str()), 0u) << AllEvents();
  for (const Case& c : cases) {
    std::string at = kDest + "\\" + c.name;
    ULONGLONG version = Exists(at) ? FileVersion(at) : 0;
    // FileVersion gives 0 in both situations, so a file that exists is given the separate marker.
    if (Exists(at) && version == 0) version = kNoInfo;
    EXPECT_EQ(version, c.after) << c.name;
  }
  EXPECT_EQ(GetFileAttributesA((kDest + "\\readonly.dll").c_str()) &
                (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            0u);
  // Source and destination are logged differently: a missing source is an error, a missing
  // destination mere information, since it is the normal first copy.
  EXPECT_EQ(CountEvents(kSource + "\\nosource.dll was not found\n", EVENTLOG_ERROR_TYPE), 1u);
  EXPECT_EQ(CountEvents(kDest + "\\fresh.dll was not found\n", EVENTLOG_INFORMATION_TYPE), 1u);
  EXPECT_EQ(CountEvents("Cannot obtain version info for " + kDest + "\\noinfo.dll\n", EVENTLOG_WARNING_TYPE), 1u);
  EXPECT_EQ(CountEvents(kDest + "\\higher.dll has been updated during installation\n"), 1u);
  EXPECT_EQ(CountEvents(kDest + "\\lower.dll has been updated during installation\n"), 0u);
}

TEST_F(BeaconInst, LockedFileInAQuietCallIsReplacedAtRestart) {
  CreateDirectoryA(kSource.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_6_0_0_1.dll", (kSource + "\\locked.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_2_0_0_0.dll", (kDest + "\\locked.dll").c_str(), FALSE));
  MakeSource(kSource, "[Configuration]\r\nFileListIf=locked.dll\r\n");
  // Another product that could stop its components: a quiet call never asks.
  std::string stopLib = kScratch + "\\otherstop.dll";
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_stoplib.dll", stopLib.c_str(), FALSE));
  SetString((std::string(kComponents) + "\\19").c_str(), "StopDllPath", stopLib);
  SetString((std::string(kComponents) + "\\19").c_str(), "DisplayName", "TidewellExchange");
  HKEY session = nullptr;
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_ALL_ACCESS, &session);
  // Entries left by an earlier test or program would otherwise be carried out at the restart, or
  // be mistaken for the one looked for below.
  RegDeleteValueA(session, "PendingFileRenameOperations");

  Installer inst(kSource);
  // Opened with no sharing, so another attempt to open or replace the file fails with 32,
  // ERROR_SHARING_VIOLATION.
  platform::UniqueFile held(CreateFileA((kDest + "\\locked.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        0, nullptr));
  ASSERT_TRUE(held);
  // Nonzero means quiet, passed by pointer.
  int quiet = 1;
  Descriptor d = MakeDescriptor(24);
  DWORD result = inst.AddProductEx(&d, kSource.c_str(), kDest.c_str(), 0, nullptr, "NONAME", &quiet);
  // The copy error is returned although the replacement has been scheduled, so the caller can see
  // that a restart is needed.
  EXPECT_EQ(result, DWORD(ERROR_SHARING_VIOLATION)) << AllEvents();
  held.reset();

  EXPECT_EQ(CountEvents("Failed to copy to " + kDest + "\\locked.dll (EC=32)\n", EVENTLOG_ERROR_TYPE), 1u);
  // The copy is tried a second time after the point where components would be stopped, even though
  // a quiet call stops none.
  EXPECT_EQ(CountEvents("Failed to copy to " + kDest + "\\locked.dll (EC=32) after stopping components\n"), 1u);
  EXPECT_EQ(FileVersion(kDest + "\\locked.dll"), Version(2, 0, 0, 0)) << "replaced only at the restart";

  // The replacement waits in the session manager's list: a DS*.tmp beside it.
  std::vector<char> pending(16384);
  DWORD size = DWORD(pending.size()), type = 0;
  ASSERT_EQ(RegQueryValueExA(session, "PendingFileRenameOperations", nullptr, &type,
                             reinterpret_cast<BYTE*>(pending.data()), &size),
            ERROR_SUCCESS);
  RegCloseKey(session);
  // Read through the ANSI call: a multi-string of ANSI texts.
  std::vector<std::string> entries;
  // Each text ends with a zero and an empty one ends the list, so the walk stops at the first
  // empty entry or at the size returned.
  for (size_t at = 0; at < size && pending[at] != '\0';) {
    std::string entry(pending.data() + at);
    entries.push_back(entry);
    at += entry.size() + 1;
  }
  bool found = false;
  // Compares neighbours instead of strict pairs, so the check does not depend on where in the list
  // the pair begins.
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    std::string from = entries[i], to = entries[i + 1];
    if (to.find("locked.dll") != std::string::npos && from.find("\\DS") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found) << ::testing::PrintToString(entries);

  // The restart carries the list out: the new file in place, no DS*.tmp left.
  ASSERT_EQ(RunProgram("wineboot.exe -r"), 0u);
  EXPECT_EQ(FileVersion(kDest + "\\locked.dll"), Version(6, 0, 0, 1));
  WIN32_FIND_DATAA stray;
  HANDLE find = FindFirstFileA((kDest + "\\DS*.tmp").c_str(), &stray);
  // The name is printed only when the search found a file, and stray has been filled in that case.
  EXPECT_EQ(find, INVALID_HANDLE_VALUE) << stray.cFileName;
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
  // The test stop library notes its calls in a file beside itself, so an empty text means that it
  // was not called.
  EXPECT_EQ(ReadText(stopLib + ".calls"), "") << "quiet: no component stopped or started";
  // The subkey is the product code in hexadecimal: 24 is 18.
  EXPECT_EQ(String((std::string(kComponents) + "\\18").c_str(), "StopDllPath"), "NONAME");
  EXPECT_EQ(String((std::string(kComponents) + "\\18").c_str(), "DisplayName"), "Tidewell");
  EXPECT_TRUE(KeyExists((std::string(kComponents) + "\\18\\TDWSRV").c_str())) << "the component code's subkey";
}

// The user's answer to the stop-components dialog.
class StopDialog : public BeaconInst, public ::testing::WithParamInterface<bool> {};

TEST_P(StopDialog, InteractiveCallOffersToStopOtherComponents) {
  // The same scene runs twice, once with OK and once with Cancel; the locked file leads to the
  // restart notice both times.
  const bool consent = GetParam();
  CreateDirectoryA(kSource.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_6_0_0_1.dll", (kSource + "\\locked.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_2_0_0_0.dll", (kDest + "\\locked.dll").c_str(), FALSE));
  MakeSource(kSource, "[Configuration]\r\nFileListIf=locked.dll\r\n");
  // Registered products: one that stops, one that refuses, one without a
  // library, one with none by name, the caller itself, and a stray subkey.
  const std::string stopper = kScratch + "\\stopper.dll";
  const std::string refuser = kScratch + "\\refuser.dll";
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_stoplib.dll", stopper.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_stoplib.dll", refuser.c_str(), FALSE));
  const std::string c = kComponents;
  // Subkey names are hexadecimal codes: 19 is product 25, 20 is 32, 24 is 36 and 28 is 40.
  SetString((c + "\\19").c_str(), "StopDllPath", stopper);
  SetString((c + "\\19").c_str(), "DisplayName", "Exchange agent");
  SetString((c + "\\20").c_str(), "StopDllPath", refuser);
  SetString((c + "\\20").c_str(), "DisplayName", "NetWare agent");
  SetString((c + "\\24").c_str(), "StopDllPath", "");
  SetString((c + "\\24").c_str(), "DisplayName", "Agent without library");
  // Lower case on purpose: the marker for "no library" has to be recognised however it is spelled,
  // and such a product is not listed.
  SetString((c + "\\28").c_str(), "StopDllPath", "noname");
  SetString((c + "\\28").c_str(), "DisplayName", "Not listed");
  // The caller's own entry names a working library, so it would appear in the list if the caller
  // were not left out.
  SetString((c + "\\18").c_str(), "StopDllPath", stopper);  // the caller itself
  SetString((c + "\\notacode").c_str(), "StopDllPath", stopper);
  // Names the C library would read as codes: none is a product's key.
  for (const char* name : {"-1", " 2a", "0x2b", "+2c", "00000002d"}) {
    SetString((c + "\\" + name).c_str(), "StopDllPath", stopper);
    SetString((c + "\\" + name).c_str(), "DisplayName", std::string("Not a code ") + name);
  }

  Installer inst(kSource);
  // Held until the call has returned, so the second copy fails too and the file is left for the
  // restart.
  HANDLE held = CreateFileA((kDest + "\\locked.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  // The user's side: read the list, press OK, and answer the restart notice.
  std::vector<std::string> rows, statuses;
  std::string caption;
  bool noticeSeen = false;
  // The library call blocks while its dialog is open, so a second thread has to play the user.
  // What it writes is read after the join, which makes the access orderly.
  std::thread user([&] {
    HWND dialog = rig::gui::FindTopWindow("Install shared modules", nullptr, 30000);
    if (!dialog) return;
    HWND list = rig::gui::Control(dialog, 9985);
    // Read before the button is pressed, because the dialog and its list go away afterwards.
    rows = rig::gui::Rows(list);
    char title[64] = {};
    GetWindowTextA(dialog, title, sizeof title);
    caption = title;
    rig::gui::PressButton(dialog, consent ? "OK" : "Cancel");
    // "#32770" is the window class of standard Windows dialogs, which also covers message boxes.
    HWND notice = rig::gui::FindTopWindow("Setup", "#32770", 30000);
    if (!notice) return;
    noticeSeen = true;
    rig::gui::PressButton(notice, "OK");
  });
  int quiet = 0;
  Descriptor d = MakeDescriptor(24);
  DWORD result = inst.AddProductEx(&d, kSource.c_str(), kDest.c_str(), 0, nullptr, (kScratch + "\\own.dll").c_str(),
                                   &quiet);
  user.join();
  CloseHandle(held);
  EXPECT_EQ(result, DWORD(ERROR_SHARING_VIOLATION)) << AllEvents();
  // The components come out of a hash map, so the order of the rows is not fixed.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"Agent without library", "Exchange agent", "NetWare agent"}));
  EXPECT_EQ(caption, "Install shared modules");
  EXPECT_TRUE(noticeSeen);
  if (consent) {
    // Each stop call sees its own row "Stopping..." and the earlier one's outcome.
    const std::string stopperCalls = ReadText(stopper + ".calls");
    const std::string refuserCalls = ReadText(refuser + ".calls");
    // The order of the two stops is not fixed either. If the refusing agent's row was still blank
    // when the first library was called, that library came first; otherwise the row would read
    // "Failed".
    const bool stopperFirst = stopperCalls.find("NetWare agent=\n") != std::string::npos;
    const std::string first = stopperFirst ? "  Agent without library=\n  Exchange agent=Stopping...\n  NetWare agent=\n"
                                           : "  Agent without library=\n  Exchange agent=\n  NetWare agent=Stopping...\n";
    const std::string second = stopperFirst
                                   ? "  Agent without library=\n  Exchange agent=Succeeded\n  NetWare agent=Stopping...\n"
                                   : "  Agent without library=\n  Exchange agent=Stopping...\n  NetWare agent=Failed\n";
    // Each library records the rows it sees while it is being stopped, so the second one also
    // proves that the outcome of the first was shown in between.
    EXPECT_EQ(stopperCalls, "stop\n" + (stopperFirst ? first : second) + "start\n");
    EXPECT_EQ(refuserCalls, "stop\n" + (stopperFirst ? second : first) + "start\n") << "a refusal still gets its start";
    // The caller, the product marked "noname" and the keys that are not codes are left out, which
    // leaves three.
    EXPECT_EQ(CountEvents("Map has  3 components\n", EVENTLOG_WARNING_TYPE), 1u) << AllEvents();
  } else {
    // The start step runs for the listed products even when nothing was stopped.
    EXPECT_EQ(ReadText(stopper + ".calls"), "start\n") << "Cancel stops nothing but every listed product starts";
    EXPECT_EQ(ReadText(refuser + ".calls"), "start\n");
    EXPECT_EQ(CountEvents("Map has  3 components\n"), 0u);
  }
  // The product without a library: "%s  %d" with the empty path and the
  // load's own error (87), not the look-up's; once to stop, once to start.
  EXPECT_EQ(CountEvents("  87\n", EVENTLOG_WARNING_TYPE), consent ? 2u : 1u) << AllEvents();
  // The caller's own entry is replaced by the library given in this call.
  EXPECT_EQ(String((c + "\\18").c_str(), "StopDllPath"), kScratch + "\\own.dll");
}

// The lambda gives the two runs readable names in the test report instead of index numbers.
INSTANTIATE_TEST_SUITE_P(Answers, StopDialog, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Ok" : "Cancel"; });

// Services of SvcListToStop, each a copy of the test service under its own name.
class ListedServices {
 public:
  // Services left by an aborted run are removed first, since creating one under an existing name
  // fails. The scratch folder must exist, because the programs are copied into it.
  explicit ListedServices(std::vector<std::string> names) : names_(std::move(names)) {
    platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    for (const std::string& name : names_) {
      Remove(manager.get(), name);
      // A program file of its own for each service keeps the records of their starts apart.
      std::string program = kScratch + "\\" + name + ".exe";
      EXPECT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_testsvc.exe", program.c_str(), FALSE));
      std::string command = "\"" + program + "\" " + name;
      // The display name has "Listed " in front, so the log shows whether the library reports the
      // display name or the service name. Demand start means that nothing but a call starts it.
      platform::UniqueService service(CreateServiceA(manager.get(), name.c_str(), ("Listed " + name).c_str(),
                                                     SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr));
      EXPECT_TRUE(service) << GetLastError();
    }
  }
  ~ListedServices() {
    // Runs at the end of the test body, before TearDown deletes the folder that holds the
    // programs.
    platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    for (const std::string& name : names_) Remove(manager.get(), name);
  }
  DWORD State(const std::string& name) const {
    platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    platform::UniqueService service(OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status = {};
    // 0 covers a service that does not exist and a failed query; it equals none of the real
    // states.
    return service && QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
  }
  bool WaitState(const std::string& name, DWORD state) const {
    // Ten seconds at most, with a look every 100 ms.
    for (int i = 0; i < 100; ++i) {
      if (State(name) == state) return true;
      Sleep(100);
    }
    return false;
  }
  void Start(const std::string& name) const {
    platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    platform::UniqueService service(OpenServiceA(manager.get(), name.c_str(), SERVICE_START));
    EXPECT_TRUE(StartServiceA(service.get(), 0, nullptr)) << GetLastError();
    // Returns after the service is running, so a test can stop it without meeting the
    // start-pending state.
    EXPECT_TRUE(WaitState(name, SERVICE_RUNNING));
  }
  // The test service adds a line for each start to a file named after its program and its own
  // name.
  std::string Starts(const std::string& name) const { return ReadText(kScratch + "\\" + name + ".exe." + name + ".starts"); }

 private:
  static void Remove(SC_HANDLE manager, const std::string& name) {
    platform::UniqueService service(OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS));
    if (!service) return;
    SERVICE_STATUS status = {};
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    // The loop ends on a stopped service, on a failed query or after about five seconds; the
    // deletion follows in each case.
    for (int i = 0; i < 50 && QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
      Sleep(100);
    DeleteService(service.get());
  }
  std::vector<std::string> names_;
};

TEST_F(BeaconInst, ListedServicesAreStoppedAroundTheCopyOnly) {
  MakeSource(kSource, "[Configuration]\r\nFileList=x\r\n[Installation]\r\nSvcListToStop=InstListedA|InstListedB\r\n");
  ListedServices services({"InstListedA", "InstListedB"});
  // One running and one stopped service show that the library remembers what it stopped itself and
  // does not start the rest.
  services.Start("InstListedA");  // B is not running

  Installer inst(kSource);
  Descriptor d = MakeDescriptor(24);
  ASSERT_EQ(inst.AddProduct(&d, kSource.c_str(), kDest.c_str()), 0u) << AllEvents();
  EXPECT_EQ(CountEvents("Listed InstListedA stopped", EVENTLOG_INFORMATION_TYPE), 1u) << AllEvents();
  EXPECT_EQ(CountEvents("Listed InstListedA stop returned: 0 \n"), 1u);
  EXPECT_EQ(CountEvents("Listed InstListedB stop returned: 0 \n"), 1u) << "already stopped: nothing else";
  EXPECT_EQ(CountEvents("Listed InstListedB stopped"), 0u);
  EXPECT_EQ(CountEvents("Start Listed InstListedA: 0 \n"), 1u) << AllEvents();
  EXPECT_FALSE(HasEventStarting("Start Listed InstListedB")) << "only what this call stopped is started again";
  EXPECT_TRUE(services.WaitState("InstListedA", SERVICE_RUNNING));
  EXPECT_EQ(services.State("InstListedB"), DWORD(SERVICE_STOPPED));
  // The first line comes from the test's own start, the second from the library's restart after
  // the copy.
  EXPECT_EQ(services.Starts("InstListedA"), "start\nstart\n");
  EXPECT_EQ(services.Starts("InstListedB"), "");

  // Every file current: no listed service is touched.
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  // With no copy due, the stop and start of the listed services has to be skipped altogether.
  RemoveFixedFiles(kSource);
  g_events.clear();
  EXPECT_EQ(inst.Install(24, kSource.c_str(), kDest.c_str(), 1), 0u) << AllEvents();
  EXPECT_FALSE(HasEventStarting("Listed ")) << AllEvents();
  EXPECT_FALSE(HasEventStarting("Start Listed")) << AllEvents();
  EXPECT_EQ(services.Starts("InstListedA"), "start\nstart\n");
}

TEST_F(BeaconInst, MissingIniAfterTheDescriptorWasWritten) {
  CreateDirectoryA(kSource.c_str(), nullptr);
  Installer inst(kSource);
  Descriptor d = MakeDescriptor(27);
  // 13 comes from the missing INI file; the descriptor is valid and the engine has accepted it by
  // then.
  EXPECT_EQ(inst.AddProduct(&d, kSource.c_str(), kDest.c_str()), 13u);
  EXPECT_EQ(DescriptorCodes(kProducts), (std::vector<DWORD>{27})) << "written before the INI file is looked for";
  EXPECT_EQ(CountEvents("No INI file found\n", EVENTLOG_ERROR_TYPE), 1u);
  Descriptor unknown = MakeDescriptor(99);  // not in the catalogue: the engine refuses it
  // The engine's refusal 6 is reported and not the 13 of the missing INI file, although both apply
  // to this call.
  EXPECT_EQ(inst.AddProduct(&unknown, kSource.c_str(), kDest.c_str()), 6u);
  EXPECT_EQ(CountEvents("TWSetProductDescriptor  6\n", EVENTLOG_WARNING_TYPE), 1u) << AllEvents();
}

TEST_F(BeaconInst, RemoveNamesFileInUseIsTriedElevenTimes) {
  // A library loaded from the home folder cannot be deleted (5) until freed.
  SetString(kImplementation, "HomePath", kDest);
  SetString(kImplementation, "ImagePath", kDest + "\\beaconet.dll");
  SetDword(kImplementation, "UsersCounter", 1);
  // The file that stays stands between two others, so a failure on it must not end the walk
  // through the list.
  SetString(kImplementation, "RemoveNames", "open.txt|inuse.dll|gone.txt|");
  const std::string inUse = kDest + "\\inuse.dll";
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_1_2_3_4.dll", inUse.c_str(), FALSE));
  ASSERT_TRUE(WriteText(kDest + "\\gone.txt", "x"));
  // A mapped library cannot be deleted; Windows answers 5, ERROR_ACCESS_DENIED.
  HMODULE held = LoadLibraryA(inUse.c_str());
  ASSERT_NE(held, nullptr);
  // A file another program holds without sharing (32) is tried again the
  // same way, until that program lets it go.
  ASSERT_TRUE(WriteText(kDest + "\\open.txt", "x"));
  HANDLE open = CreateFileA((kDest + "\\open.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  std::thread closer([open] {
    // Long enough for the first tries to fail, and well short of the last one.
    Sleep(2500);
    CloseHandle(open);
  });
  CreateDirectoryA(kSource.c_str(), nullptr);
  Installer inst(kSource);
  const DWORD start = GetTickCount();
  EXPECT_EQ(inst.UnInstall(), 0u) << AllEvents();
  const DWORD took = GetTickCount() - start;
  closer.join();
  FreeLibrary(held);
  // Deleted by a later try, so no error was logged for it.
  EXPECT_FALSE(Exists(kDest + "\\open.txt")) << AllEvents();
  EXPECT_FALSE(HasEventStarting("Delete: " + kDest + "\\open.txt")) << AllEvents();
  // Eleven tries have ten pauses of a second between them, hence at least 10000 ms for the file
  // that never becomes free.
  EXPECT_GE(took, 10000u) << "11 tries a second apart";
  EXPECT_EQ(CountEvents("Delete: " + inUse + " (EC=5)\n", EVENTLOG_ERROR_TYPE), 1u) << AllEvents();
  EXPECT_TRUE(Exists(inUse));
  EXPECT_FALSE(Exists(kDest + "\\gone.txt"));
  EXPECT_FALSE(KeyExists(kImplementation)) << "the keys go even when a file stays";
}

TEST_F(BeaconInst, RegisterProductCountsOnlyNewProducts) {
  // No source folder and no INI file are needed: registering a product copies nothing.
  Installer inst(kScratch);
  // No engine installed: nothing registered or counted, but the entry is written.
  SetDescriptor(kFormerProducts, "OldServer", 25);
  Descriptor d = MakeDescriptor(24);
  // 2 is ERROR_FILE_NOT_FOUND from the missing implementation key; the clean-up and the component
  // entry happen all the same.
  EXPECT_EQ(inst.Register(&d), 2u) << AllEvents();
  EXPECT_TRUE(DescriptorCodes(kProducts).empty());
  EXPECT_TRUE(DescriptorCodes(kFormerProducts).empty()) << "the former family's registration goes";
  EXPECT_FALSE(KeyExists(kFormerProducts));
  EXPECT_EQ(String((std::string(kComponents) + "\\18").c_str(), "StopDllPath"), "NONAME");

  // Installed and in use.
  SetString(kImplementation, "HomePath", kDest);
  SetString(kImplementation, "ImagePath", kDest + "\\beaconet.dll");
  SetDword(kImplementation, "UsersCounter", 1);
  // Written before the call, so that product 24 is already known when it registers itself.
  SetDescriptor(kProducts, "Tidewell", 24);
  EXPECT_EQ(inst.Register(&d), 0u) << AllEvents();
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 1u) << "a known product is no new user";
  // Code 27 is new, so the counter goes from 1 to 2; its component key is 1b, 27 in hexadecimal.
  Descriptor klv = MakeDescriptor(27);
  EXPECT_EQ(inst.Register(&klv), 0u) << AllEvents();
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 2u);
  EXPECT_EQ(DescriptorCodes(kProducts), (std::vector<DWORD>{24, 27}));
  EXPECT_EQ(String((std::string(kComponents) + "\\1b").c_str(), "DisplayName"), "TidewellKLV");
}

TEST_F(BeaconInst, RemovingTheLastProductCleansEverythingUp) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  int quiet = 1;
  Descriptor d = MakeDescriptor(24);
  ASSERT_EQ(inst.AddProductEx(&d, kSource.c_str(), kDest.c_str(), 0, nullptr, "C:\\stop.dll", &quiet), 0u)
      << AllEvents();
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  ASSERT_TRUE(WriteText(kDest + "\\product.txt", "x"));
  ASSERT_TRUE(WriteText(kDest + "\\table.dat", "x"));
  // DeleteFileA refuses a read-only file, so the attribute has to be cleared by the library.
  SetFileAttributesA((kDest + "\\table.dat").c_str(), FILE_ATTRIBUTE_READONLY);
  SetString(kDiscoveryTable, "SERVER1", "x");
  // A registry key with subkeys cannot be deleted in one call, so the nested keys test the walk
  // from the inside out.
  SetString((std::string(kDiscoveryTable) + "\\Deeper\\Still").c_str(), "v", "x");
  g_events.clear();

  EXPECT_EQ(inst.Remove(24), 0u) << AllEvents();
  EXPECT_FALSE(QueryDiscoveryService().exists);
  EXPECT_FALSE(Exists(kDest + "\\product.txt"));
  EXPECT_FALSE(Exists(kDest + "\\table.dat")) << "read-only files go too";
  // The fixed files are not in RemoveNames, so they stay in the home folder.
  EXPECT_TRUE(Exists(kDest + "\\BEACONET.DLL")) << "only RemoveNames are deleted";
  for (const char* key : {kImplementation, kImplementationList, kProducts, kDiscoveryTable, kEventSource, kComponents})
    EXPECT_FALSE(KeyExists(key)) << key;
  // The service went down before the descriptor.
  auto stop = std::find_if(g_events.begin(), g_events.end(), [](const Event& e) {
    return e.text == "TidewellXT Discovery Service stop returned: 0 \n";
  });
  // Shows that the service was stopped with result 0 in the course of the removal.
  EXPECT_NE(stop, g_events.end()) << AllEvents();
  EXPECT_EQ(CountEvents("Uninstall counter: 1\n"), 1u);
}

TEST_F(BeaconInst, FormerReleaseRegistrationsHoldTheCleanUpBack) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  InstallBase(inst);
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  // Two products of the former release, which has its own key and its own counter.
  SetDescriptor(kFormerProducts, "OldOption", 27);
  SetDescriptor(kFormerProducts, "OldOther", 36);
  SetDword(kFormerImplementation, "UsersCounter", 5);
  g_events.clear();

  EXPECT_EQ(inst.Remove(24), 0u) << AllEvents();
  EXPECT_TRUE(DescriptorCodes(kProducts).empty());
  EXPECT_TRUE(KeyExists(kImplementation)) << "kept while the former release is registered";
  EXPECT_TRUE(QueryDiscoveryService().exists);
  // The last user of this release is gone, yet the registration stays, because the former release
  // still depends on discovery.
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 0u);
  // One user less than the 5 written above: the removal also counts down on the former release's
  // side.
  EXPECT_EQ(Dword(kFormerImplementation, "UsersCounter"), 4u);
  EXPECT_EQ(CountEvents("Morrowin registry keys check returns: 1\n"), 1u) << AllEvents();

  // UsersCounter 0 with descriptors present: the uninstall changes nothing.
  SetDescriptor(kProducts, "Tidewell", 24);
  EXPECT_EQ(inst.UnInstall(), 0u);
  // A counter of 0 must not be counted down further, since it would wrap round to the largest
  // DWORD.
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 0u);
  EXPECT_TRUE(QueryDiscoveryService().exists);
}

TEST_F(BeaconInst, FormerFamilyDescriptorsGoTogether) {
  // Two of the former server family side by side, and an unrelated one.
  SetDescriptor(kFormerProducts, "A", 25);
  SetDescriptor(kFormerProducts, "B", 32);
  SetDescriptor(kFormerProducts, "C", 36);
  SetDword(kFormerImplementation, "UsersCounter", 3);
  CreateDirectoryA(kSource.c_str(), nullptr);
  Installer inst(kSource);
  Descriptor d = MakeDescriptor(24);
  // 2 because no engine is registered here; the former release is cleaned up before that answer.
  EXPECT_EQ(inst.Register(&d), 2u);
  EXPECT_EQ(DescriptorCodes(kFormerProducts), (std::vector<DWORD>{36}));
  // Two descriptors were removed, so the counter goes from 3 to 1.
  EXPECT_EQ(Dword(kFormerImplementation, "UsersCounter"), 1u);
  EXPECT_TRUE(KeyExists(kFormerProducts));
}

TEST_F(BeaconInst, StateOfAnIncompleteRegistrationGivesAFirstInstallation) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  // HomePath alone makes QueryImplementation answer -1, and the incomplete registration is written
  // anew as in a first installation.
  SetString(kImplementation, "HomePath", kDest);  // no ImagePath
  EXPECT_EQ(inst.Install(24, kSource.c_str(), kDest.c_str()), 0u) << AllEvents();
  EXPECT_EQ(CountEvents("No Image path found for implementation\n", EVENTLOG_INFORMATION_TYPE), 1u);
  EXPECT_EQ(CountEvents("Version check returns: -1 \n"), 1u);
  EXPECT_EQ(String(kImplementation, "ImagePath"), kDest + "\\beaconet.dll");
  // The install call receives a product code but no descriptor, and a first installation counts
  // the descriptors it finds.
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 0u) << "no descriptor present";

  // A service still starting refuses the stop control and keeps its files.
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  g_events.clear();
  // The counter is still 0, so this call takes the first-installation road again and replaces the
  // running service.
  EXPECT_EQ(inst.Install(24, kSource.c_str(), kDest.c_str()), 0u) << AllEvents();
  EXPECT_EQ(CountEvents("UsersCounter is 0\n"), 1u);
  EXPECT_EQ(CountEvents("Version check returns: 0 \n"), 1u) << "a counter of 0 is a first installation again";
}

TEST_F(BeaconInst, DefaultFoldersAndThePatchSource) {
  // A patch copies from the library's own folder whatever source it is given.
  const std::string own = kScratch + "\\own";
  MakeSource(own, "[Configuration]\r\nFileList=product.txt\r\n");
  Installer inst(own);
  // The source passed here does not exist, so success shows that it was not used.
  EXPECT_EQ(inst.Patch((kScratch + "\\elsewhere").c_str(), kDest.c_str()), 0u) << AllEvents();
  EXPECT_TRUE(Exists(kDest + "\\BEACONHOST.EXE"));
  EXPECT_EQ(String(kImplementation, "RemoveNames"), "product.txt|");
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 0u);
  // Service and keys are removed so that the next call starts from nothing and writes the home
  // folder afresh.
  RemoveDiscoveryService();
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot);

  // "" for both: the library's folder is source and destination.
  EXPECT_EQ(inst.Install(24, "", ""), 0u) << AllEvents();
  EXPECT_EQ(String(kImplementation, "HomePath"), own);
  EXPECT_EQ(QueryDiscoveryService().binary, "\"" + own + "\\beaconhost.exe\"");
}

TEST_F(BeaconInst, NullFoldersInstallFromTheLibraryIntoTheWindowsFolder) {
  char windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
  const std::string own = kScratch + "\\own";
  MakeSource(own, "[Configuration]\r\nFileList=x\r\n");
  {
    // The block unloads the library before the clean-up of the Windows folder begins.
    Installer inst(own);
    EXPECT_EQ(inst.Install(24, nullptr, nullptr), 0u) << AllEvents();
    EXPECT_EQ(String(kImplementation, "HomePath"), windows);
    EXPECT_EQ(QueryDiscoveryService().binary, "\"" + std::string(windows) + "\\beaconhost.exe\"");
    EXPECT_TRUE(Exists(std::string(windows) + "\\BEACONHOST.EXE"));
  }
  // The Windows folder comes before the path when libraries are found by
  // name: nothing of this test may stay there.
  WaitForState(SERVICE_RUNNING, 60000);
  RemoveDiscoveryService();
  for (const char* name : {"BEACONET.DLL", "BEACONHOST.EXE", "UTILBOX.DLL", "wareindex.dll"}) {
    std::string path = std::string(windows) + "\\" + name;
    // Ten seconds for each file at most, as the program may hold its files for a moment after the
    // service has stopped.
    for (int i = 0; i < 40 && Exists(path) && !DeleteFileA(path.c_str()); ++i) Sleep(250);
    EXPECT_FALSE(Exists(path)) << path;
  }
}

TEST_F(BeaconInst, DuplicateCatalogueInTheHomeFolderGoesWhenTheSystemHasOne) {
  char system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
  const std::string inSystem = std::string(system) + "\\wareindex.dll";
  const std::string home = kScratch + "\\home";
  CreateDirectoryA(home.c_str(), nullptr);
  MakeSource(kSource, "[Configuration]\r\nFileList=x\r\n");
  // Placed in the real system folder, so it has to be removed at the end of the test, or later
  // tests would load it from there.
  ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\wareindex.dll", inSystem.c_str(), FALSE));
  char path[8192] = {};
  GetEnvironmentVariableA("PATH", path, sizeof path);
  const std::string saved = path;

  struct Case {
    const char* what;
    bool utilboxInHome;  // utilbox found in the home folder itself
    bool removed;
  };
  // The second case is the exception: with utilbox loaded from the home folder, the copy of the
  // catalogue beside it is kept.
  for (const Case& c : {Case{"utilbox elsewhere", false, true}, Case{"utilbox in the home folder", true, false}}) {
    SetString((std::string(kRoot) + "\\Base\\Path").c_str(), "Home", home);
    // Copied anew in each round, because the first round is expected to delete it.
    ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\wareindex.dll", (home + "\\wareindex.dll").c_str(), FALSE));
    if (c.utilboxInHome) {
      ASSERT_TRUE(CopyFileA(RIG_BIN_DIR "\\utilbox.dll", (home + "\\utilbox.dll").c_str(), FALSE));
      // The home folder goes in front of the path, so the search by name finds this utilbox first.
      SetEnvironmentVariableA("PATH", (home + ";" + saved).c_str());
    }
    {
      Installer inst(kSource);
      inst.Install(24, kSource.c_str(), kDest.c_str(), 1);
    }
    WaitForState(SERVICE_RUNNING, 60000);  // before the next installation stops it
    // Restored before the checks, so a failure does not leave the changed path to the next case or
    // test.
    SetEnvironmentVariableA("PATH", saved.c_str());
    EXPECT_EQ(Exists(home + "\\wareindex.dll"), !c.removed) << c.what;
    EXPECT_TRUE(Exists(inSystem)) << c.what;
  }
  DeleteFileA(inSystem.c_str());
  EXPECT_FALSE(Exists(inSystem));
}

TEST_F(BeaconInst, Windows95LogsToTheFirstFixedDriveAndSignalsTheEvent) {
  // Set before the first call; the replaced version function reads it whenever the library asks.
  g_windows95 = true;
  char drive = 0;
  // Takes the first fixed drive in alphabetical order, which is where the library is expected to
  // write its log.
  for (char letter = 'A'; letter <= 'Z' && !drive; ++letter) {
    char root[4] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) == DRIVE_FIXED) drive = letter;
  }
  ASSERT_NE(drive, 0);
  const std::string log = std::string(1, drive) + ":\\beaconinst.log";
  // An old log would put foreign lines in front of the ones compared below.
  DeleteFileA(log.c_str());
  CreateDirectoryA(kSource.c_str(), nullptr);
  Installer inst(kSource);
  EXPECT_EQ(inst.Install(24, kSource.c_str(), kDest.c_str()), 13u);  // no INI
  // The uninstall of an installed engine signals the service's event instead
  // of using a service control manager.
  SetString(kImplementation, "HomePath", kDest);
  SetString(kImplementation, "ImagePath", kDest + "\\beaconet.dll");
  SetDword(kImplementation, "UsersCounter", 1);
  EXPECT_EQ(inst.UnInstall(), 0u);
  EXPECT_TRUE(g_events.empty()) << "no event log on Windows 95: " << AllEvents();

  std::string text = ReadText(log);
  DeleteFileA(log.c_str());
  EXPECT_FALSE(text.empty()) << log;
  std::vector<std::string> lines;
  std::stringstream s(text);
  // Text mode: each line feed was written as CR LF.
  for (std::string line; std::getline(s, line);) {
    EXPECT_EQ(line.empty() ? ' ' : line.back(), '\r') << line;
    // getline removes the line feed and leaves the carriage return, which is checked above and
    // then taken off.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // "[tid] No INI file found\n-(2) : <ctime>": the message's own newline
  // splits the line before the result and the time.
  const std::string tid = "[" + std::to_string(GetCurrentThreadId()) + "]";
  ASSERT_GE(lines.size(), 2u) << text;
  EXPECT_EQ(lines[0], tid + " No INI file found");
  EXPECT_EQ(lines[1].substr(0, 7), "-(0) : ") << lines[1];
  // Seven characters of result and 24 of date and time; the line feed that ctime adds ends the
  // line.
  EXPECT_EQ(lines[1].size(), 7u + 24u) << "the 24-character ctime form";
  // 2 is ERROR_FILE_NOT_FOUND: no service has created the event, and the uninstall carries on
  // without it.
  EXPECT_NE(text.find(tid + " Failed to open Event: MorrowinDscSvcShutDown 2-(0) : "), std::string::npos) << text;
  EXPECT_FALSE(KeyExists(kImplementation));

  // With the service's event present: set, then 15 s for the engine to end.
  platform::UniqueHandle shutdown(CreateEventA(nullptr, TRUE, FALSE, "MorrowinDscSvcShutDown"));
  ASSERT_TRUE(shutdown);
  // Written again because the first uninstall removed the registration.
  SetString(kImplementation, "HomePath", kDest);
  SetString(kImplementation, "ImagePath", kDest + "\\beaconet.dll");
  SetDword(kImplementation, "UsersCounter", 1);
  const DWORD start = GetTickCount();
  EXPECT_EQ(inst.UnInstall(), 0u);
  // Half a second less than the 15 allows for the coarse steps of the tick count.
  EXPECT_GE(GetTickCount() - start, 14500u);
  EXPECT_EQ(WaitForSingleObject(shutdown.get(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(KeyExists(kImplementation));
  DeleteFileA(log.c_str());
}

// ------------------------------------- failures are never reported as success

// An engine installed and in use, written by hand: product 24 registered.
void RegisterByHand(DWORD users) {
  // Writes registry values only: there are no engine files in kDest and no service behind this
  // registration.
  SetString(kImplementation, "HomePath", kDest);
  SetString(kImplementation, "ImagePath", kDest + "\\beaconet.dll");
  SetDword(kImplementation, "UsersCounter", users);
  SetDescriptor(kProducts, "Tidewell", 24);
}

TEST_F(BeaconInst, RegisterProductThatRegistersNothingNeverAnswers0) {
  Installer inst(kScratch);
  Descriptor klv = MakeDescriptor(27);
  struct Case {
    const char* what;
    // Builds the registry and the faults for one case after everything has been reset, so the
    // cases do not depend on their order.
    std::function<void()> arrange;
    DWORD result;
    const char* logged;  // a warning that must be there, or nullptr
  };
  const Case cases[] = {
      {"no engine registered", [] {}, 2, nullptr},
      {"registration without users", [] { RegisterByHand(0); }, DWORD(ERROR_SERVICE_NOT_ACTIVE), nullptr},
      {"registration without ImagePath",
       [] {
         RegisterByHand(1);
         HKEY key = nullptr;
         RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImplementation, 0, KEY_ALL_ACCESS, &key);
         // Takes away one value of an otherwise complete registration, which makes the state -1.
         RegDeleteValueA(key, "ImagePath");
         RegCloseKey(key);
       },
       13, nullptr},
      // The load's own error, not the look-up's 0.
      {"engine library missing",
       [] {
         RegisterByHand(1);
         g_hideEngine = true;
       },
       126, "TWSetProductDescriptor  126\n"},
  };
  for (const Case& c : cases) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot);
    g_events.clear();
    // Has to come before arrange, which may switch a fault on.
    ResetFaults();
    c.arrange();
    // Read after arrange and compared after the call. Where no registration exists, both reads
    // give the marker for a missing value, so the comparison holds too.
    const DWORD users = Dword(kImplementation, "UsersCounter");
    EXPECT_EQ(inst.Register(&klv), c.result) << c.what << ": " << AllEvents();
    EXPECT_EQ(Dword(kImplementation, "UsersCounter"), users) << c.what << ": nothing registered, no user counted";
    const std::vector<DWORD> codes = DescriptorCodes(kProducts);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 27u), 0) << c.what;
    if (c.logged) {
      EXPECT_EQ(CountEvents(c.logged, EVENTLOG_WARNING_TYPE), 1u) << c.what << ": " << AllEvents();
      // The engine is needed twice, to look the product up and to write it; each step logs the
      // load error 126 itself.
      EXPECT_EQ(CountEvents("TWGetProductDescriptor  126\n", EVENTLOG_WARNING_TYPE), 1u) << AllEvents();
    }
  }
}

TEST_F(BeaconInst, AddProductWithoutTheEngineInstallsButReportsTheLoadError) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  // Set after the library has been loaded; it takes effect when the library next tries to load the
  // engine. The library then uses its built-in registry paths, which are the ones checked here.
  g_hideEngine = true;
  Descriptor d = MakeDescriptor(24);
  // The error of the descriptor outlives the successful installation that follows it, so the
  // caller does not read 0 for a product that was not registered.
  EXPECT_EQ(inst.AddProduct(&d, kSource.c_str(), kDest.c_str()), 126u) << AllEvents();
  EXPECT_EQ(CountEvents("TWSetProductDescriptor  126\n", EVENTLOG_WARNING_TYPE), 1u) << AllEvents();
  EXPECT_TRUE(DescriptorCodes(kProducts).empty());
  EXPECT_TRUE(Exists(kDest + "\\BEACONHOST.EXE")) << "the installation still goes on";
  EXPECT_EQ(String(kImplementation, "HomePath"), kDest);
  // Removing a service that is still starting would be refused, so the test waits for it to run.
  WaitForState(SERVICE_RUNNING, 60000);  // before the clean-up stops it
}

TEST_F(BeaconInst, RemoveReportsADescriptorThatCouldNotBeDeleted) {
  // Two users, so that removing one is not the final uninstall and the registration stays to be
  // checked.
  RegisterByHand(2);
  SetDescriptor(kProducts, "Other", 25);
  CreateDirectoryA(kSource.c_str(), nullptr);
  Installer inst(kSource);
  // The value name that RegisterByHand gives to product 24.
  g_refuseValueDelete = "Tidewell";
  EXPECT_EQ(inst.Remove(24), DWORD(ERROR_ACCESS_DENIED)) << AllEvents();
  EXPECT_EQ(CountEvents("DS failed to remove Product Dscr: 24 (EC=5)\n", EVENTLOG_ERROR_TYPE), 1u) << AllEvents();
  EXPECT_EQ(DescriptorCodes(kProducts), (std::vector<DWORD>{24, 25}));
  // Counted down from 2 although the descriptor stayed; the error is returned after that.
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 1u) << "the uninstall itself still ran";
}

TEST_F(BeaconInst, LastDescriptorThatStaysKeepsDiscoveryRunning) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  InstallBase(inst);
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  HKEY products = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProducts, 0, KEY_READ, &products), 0);
  char name[64] = {};
  DWORD length = sizeof name;
  // The engine chose the value's name when it registered the product, so the test reads it from
  // the registry and does not assume it.
  ASSERT_EQ(RegEnumValueA(products, 0, name, &length, nullptr, nullptr, nullptr, nullptr), 0);
  RegCloseKey(products);
  g_refuseValueDelete = name;
  EXPECT_EQ(inst.Remove(24), DWORD(ERROR_ACCESS_DENIED)) << AllEvents();
  EXPECT_EQ(DescriptorCodes(kProducts), (std::vector<DWORD>{24}));
  // The service had to stop before the removal was tried. Since the product is still registered,
  // it must run again afterwards.
  EXPECT_TRUE(WaitForState(SERVICE_RUNNING, 60000)) << "stopped for a removal that did not happen: " << AllEvents();
}

// --------------------------------------------- names of beaconinst.ini

TEST_F(BeaconInst, NamesThatLeaveTheirFolderAreSkipped) {
  // The setup media one level below the scratch folder, so that "..\x" of
  // the source exists and "..\x" of the destination is beside it.
  const std::string media = kScratch + "\\media";
  const std::string disk = media + "\\disk";
  CreateDirectoryA(media.c_str(), nullptr);
  // Lies beside the setup disk, so "..\outside.dll" names a source that exists; a missing source
  // cannot be the reason why it is not copied.
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_1_2_3_4.dll", (media + "\\outside.dll").c_str(), FALSE));
  // Covers the rules of IsBareFileName: both slashes, drive letters with and without a backslash,
  // names made of dots, a wildcard and a stream.
  const char* bad[] = {"..\\outside.dll", "sub\\x.dll", "/x.dll", "C:x.dll", "C:\\x.dll", "..", ".", "...", "a*.dll",
                       "x.dll:stream"};
  std::string badList;
  for (const char* name : bad) badList += std::string("|") + name;
  // OutputFiles longer than the 255 characters a key holds: whole names only.
  std::string outputs = "table.dat";
  for (int i = 0; outputs.size() < 300; ++i) outputs += "|output" + std::to_string(i) + ".log";
  // Works out what may be kept. Here the 256th character falls inside "output19.log", so the list
  // is cut back to 246 characters and ends with "output18.log".
  std::string fitting = outputs.substr(0, 255);
  if (outputs[255] != '|') fitting = fitting.substr(0, fitting.rfind('|'));
  MakeSource(disk, "[Configuration]\r\nFileList=product.txt" + badList + "\r\nFileListIf=ok.dll" + badList +
                       "\r\nOutputFiles=" + outputs + "\r\n");
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_1_2_3_4.dll", (disk + "\\ok.dll").c_str(), FALSE));
  Installer inst(disk);
  EXPECT_EQ(inst.Install(24, disk.c_str(), kDest.c_str()), 0u) << AllEvents();
  EXPECT_TRUE(Exists(kDest + "\\ok.dll"));
  // The destination's parent is the scratch folder, so a followed "..\" would have put the file
  // here.
  EXPECT_FALSE(Exists(kScratch + "\\outside.dll")) << "a FileListIf name wrote outside the destination";
  EXPECT_EQ(String(kImplementation, "RemoveNames"), "product.txt|ok.dll|" + fitting + "|");
  for (const char* name : bad) {
    // At least once and not exactly once, because CheckVersions and ReadFileLists both read
    // FileListIf.
    EXPECT_GE(CountEvents(std::string("[Configuration] FileListIf: ") + name + " is not a file name, skipped\n",
                          EVENTLOG_WARNING_TYPE),
              1u)
        << name << ": " << AllEvents();
    EXPECT_GE(CountEvents(std::string("[Configuration] FileList: ") + name + " is not a file name, skipped\n"), 1u)
        << name;
  }
  EXPECT_GE(CountEvents("[Configuration] OutputFiles of beaconinst.ini is longer than 255 characters: the rest is "
                        "ignored\n",
                        EVENTLOG_WARNING_TYPE),
            1u)
      << AllEvents();

  // RemoveNames as another release may have left them: only the home
  // folder's own files go at the final uninstall.
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  ASSERT_TRUE(WriteText(kScratch + "\\victim.txt", "keep"));
  ASSERT_TRUE(WriteText(kDest + "\\product.txt", "x"));
  // Names in the registry are not taken on trust either: the uninstall has to apply the same rule
  // to them as to the INI file.
  SetString(kImplementation, "RemoveNames", "..\\victim.txt|C:victim.txt|..|product.txt|");
  g_events.clear();
  EXPECT_EQ(inst.UnInstall(), 0u) << AllEvents();
  EXPECT_TRUE(Exists(kScratch + "\\victim.txt"));
  // The valid name comes last, so this also shows that the refused names did not end the walk.
  EXPECT_FALSE(Exists(kDest + "\\product.txt"));
  EXPECT_EQ(CountEvents("RemoveNames: ..\\victim.txt is not a file name, skipped\n", EVENTLOG_WARNING_TYPE), 1u)
      << AllEvents();
  EXPECT_FALSE(KeyExists(kImplementation));
}

// Names joined by bars to exactly `length` characters (at least 8); the names
// go to *names.
std::string ListOf(size_t length, std::vector<std::string>* names) {
  std::string text;
  // A name takes 10 characters and its bar 1; the loop stops while at least 8 are left for the
  // last name. For 255 that makes 22 names, or 242 characters.
  for (int i = 0; text.size() + 11 + 8 <= length; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "name%02d.txt", i);
    text += std::string(name) + "|";
    names->push_back(name);
  }
  std::string last = "last";
  // Padding brings the text to the exact length: with 255 wanted and 242 used, "last" is followed
  // by nine x and has 13 characters.
  last.append(length - text.size() - last.size(), 'x');
  names->push_back(last);
  return text + last;
}

TEST_F(BeaconInst, AListOf255CharactersIsReadWholeAndALongerOneToItsLastWholeName) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  InstallBase(inst);
  RemoveFixedFiles(kSource);  // the upgrades below copy nothing
  struct Case {
    const char* what;
    size_t whole;       // characters of whole names
    std::string after;  // what follows them
    bool lastCut;       // the last whole name goes on past the 255th character
  };
  // The limit is met from four sides. With a bar as the 256th character, all 255 before it are
  // kept. With a bar as the 255th, cutting at the last bar leaves 254 characters, which are again
  // whole names.
  const Case table[] = {
      {"exactly 255 characters", 255, "", false},
      {"cut at a bar", 255, "|more.txt", false},
      {"cut inside a name", 255, "more.txt", true},
      {"a bar as the 255th character", 254, "|more.txt", false},
  };
  for (const Case& c : table) {
    std::vector<std::string> names;  // what is read
    const std::string list = ListOf(c.whole, &names) + c.after;
    // The text after the limit belongs to this name, so the reader must drop it and not record a
    // shortened one.
    if (c.lastCut) names.pop_back();
    const bool cut = !c.after.empty();
    ASSERT_TRUE(WriteText(kSource + "\\beaconinst.ini", "[Configuration]\r\nFileList=" + list + "\r\n"));
    g_events.clear();
    // An upgrade without a new user and without copies, so RemoveNames is the value of interest
    // and the service is left alone.
    EXPECT_EQ(inst.Install(24, kSource.c_str(), kDest.c_str(), 1), 0u) << c.what << ": " << AllEvents();
    std::string expected;
    // RemoveNames is written with a bar after each name, the last included.
    for (const std::string& name : names) expected += name + "|";
    EXPECT_EQ(String(kImplementation, "RemoveNames"), expected) << c.what;
    // Compares whether the warning appeared with whether the list was too long, so a warning for
    // exactly 255 characters would fail too.
    EXPECT_EQ(CountEvents("[Configuration] FileList of beaconinst.ini is longer than 255 characters: the rest is "
                          "ignored\n",
                          EVENTLOG_WARNING_TYPE) != 0,
              cut)
        << c.what << ": " << AllEvents();
  }
}

// ------------------------------------------------------------ services

TEST_F(BeaconInst, FormerReleaseCleanUpStartsDiscoveryAgainOnlyWhenItRan) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  InstallBase(inst);
  // The running case comes first, while the service that InstallBase started is still up; the
  // second round stops it itself.
  for (bool running : {true, false}) {
    if (running) {
      ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
    } else {
      platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
      platform::UniqueService service(OpenServiceA(manager.get(), kService, SERVICE_ALL_ACCESS));
      SERVICE_STATUS status = {};
      ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
      ASSERT_TRUE(WaitForState(SERVICE_STOPPED, 30000));
    }
    // A product of the former family makes the registration clean up, and the clean-up stops
    // discovery.
    SetDescriptor(kFormerProducts, "OldServer", 25);
    Descriptor d = MakeDescriptor(24);
    EXPECT_EQ(inst.Register(&d), 0u) << AllEvents();
    EXPECT_FALSE(KeyExists(kFormerProducts));
    if (running) {
      EXPECT_TRUE(WaitForState(SERVICE_RUNNING, 60000)) << "the clean-up stopped discovery: it runs again";
    } else {
      // Gives a mistaken start a second to become visible before the state is read.
      Sleep(1000);
      EXPECT_EQ(QueryDiscoveryService().state, DWORD(SERVICE_STOPPED)) << "a stopped service stays stopped";
    }
  }
}

TEST_F(BeaconInst, FreshInstallWaitsForTheOldServiceToGo) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  InstallBase(inst);
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  // A counter of 0 makes QueryImplementation answer 0, so FreshInstall runs although the service
  // and its files exist.
  SetDword(kImplementation, "UsersCounter", 0);  // a first installation again
  // Another program's handle keeps the deleted service until it lets go.
  platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  // Kept as a plain handle because the other thread closes it in the middle of the library call.
  SC_HANDLE holder = OpenServiceA(manager.get(), kService, SERVICE_QUERY_STATUS);
  ASSERT_NE(holder, nullptr);
  platform::UniqueHandle removed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  g_signal = removed.get();
  g_signalText = "TidewellXT Discovery Service removed.";
  std::thread other([&] {
    // The limit lets the thread end and close its handle even if the log line does not appear, so
    // the join cannot hang.
    WaitForSingleObject(removed.get(), 120000);
    // The service stays marked for deletion for another second and a half, so creating the new one
    // at once would fail.
    Sleep(1500);
    CloseServiceHandle(holder);
  });
  g_events.clear();
  const DWORD result = inst.Install(24, kSource.c_str(), kDest.c_str());
  other.join();
  EXPECT_EQ(result, 0u) << AllEvents();
  // A new service could be created only after the old one had gone, so this line shows that the
  // library waited.
  EXPECT_EQ(CountEvents("TidewellXT Discovery Service installed.\n", EVENTLOG_INFORMATION_TYPE), 1u) << AllEvents();
  EXPECT_TRUE(QueryDiscoveryService().exists);
  EXPECT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
}

TEST_F(BeaconInst, FreshInstallKeepsTheErrorOfAServiceThatDoesNotGo) {
  MakeSource(kSource, kIni);
  Installer inst(kSource);
  InstallBase(inst);
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  SetDword(kImplementation, "UsersCounter", 0);  // a first installation again
  // Another program holds the service for longer than the library waits.
  platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  platform::UniqueService holder(OpenServiceA(manager.get(), kService, SERVICE_QUERY_STATUS));
  ASSERT_TRUE(holder);
  // Without it the test would take as long as the library's full wait for the deletion.
  g_hurryGoneWait = true;
  g_events.clear();
  // KeepServiceResult puts 1072 back after the later steps have written their own results, so the
  // caller learns that no new service exists.
  EXPECT_EQ(inst.Install(24, kSource.c_str(), kDest.c_str()), DWORD(ERROR_SERVICE_MARKED_FOR_DELETE)) << AllEvents();
  EXPECT_EQ(CountEvents("TidewellXT Discovery Service is still marked for deletion", EVENTLOG_WARNING_TYPE), 1u)
      << AllEvents();
  EXPECT_EQ(CountEvents("Remove Svc: 1072 \n"), 1u) << AllEvents();
  // Lets the marked service go, and the loop then waits for it, so the clean-up does not meet a
  // service that is half deleted.
  holder.reset();
  for (int i = 0; i < 100 && QueryDiscoveryService().exists; ++i) Sleep(100);
}

TEST_F(BeaconInst, UpgradeIntoAnotherFolderKeepsDiscoveryInItsHomeFolder) {
  MakeSource(kSource, kIni);
  // A newer shared file in the source: the first installation copies it, and the older version put
  // into the home folder below gives the upgrade something to replace.
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_6_0_0_1.dll", (kSource + "\\shared2.dll").c_str(), FALSE));
  Installer inst(kSource);
  InstallBase(inst);
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000));
  const std::string other = kScratch + "\\other";
  CreateDirectoryA(other.c_str(), nullptr);
  // An older shared file in the home folder, and the fixed files (without a
  // version) are copied again: the service is replaced.
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_2_0_0_0.dll", (kDest + "\\shared2.dll").c_str(), FALSE));
  g_events.clear();

  // The call names another destination, but CheckVersions replaces it with the registered home
  // folder before it builds the list of files.
  EXPECT_EQ(inst.Install(27, kSource.c_str(), other.c_str()), 0u) << AllEvents();
  EXPECT_EQ(CountEvents("Version check returns: 1 \n"), 1u) << AllEvents();
  EXPECT_TRUE(HasEventStarting("Discovery is installed in " + kDest + ": ")) << AllEvents();
  for (const char* name : {"BEACONET.DLL", "BEACONHOST.EXE", "UTILBOX.DLL", "wareindex.dll", "shared2.dll"})
    EXPECT_FALSE(Exists(other + "\\" + name)) << name;
  EXPECT_EQ(FileVersion(kDest + "\\shared2.dll"), Version(6, 0, 0, 1)) << "the home folder's copy is updated";
  // The registration must not move, since service, engine and the files for the final uninstall
  // have to stay in one folder.
  EXPECT_EQ(String(kImplementation, "HomePath"), kDest);
  EXPECT_EQ(Dword(kImplementation, "UsersCounter"), 2u);
  // Files were copied, so the old service was removed; the new one again points to the home
  // folder.
  EXPECT_TRUE(HasEventStarting("Remove Svc: 0")) << AllEvents();
  EXPECT_EQ(QueryDiscoveryService().binary, "\"" + kDest + "\\beaconhost.exe\"");
  EXPECT_EQ(QueryDiscoveryService().state, DWORD(SERVICE_RUNNING)) << AllEvents();
}

TEST_F(BeaconInst, ADiscoveryServiceThatEndsInItsStartIsAFailure) {
  // No engine beside the service's program: the service ends while it starts.
  MakeSource(kSource, kIni);
  // The source is incomplete, so the engine is not copied and the service's program cannot find it
  // at its side.
  ASSERT_TRUE(DeleteFileA((kSource + "\\BEACONET.DLL").c_str()));
  Installer inst(kSource);
  const DWORD result = inst.Install(24, kSource.c_str(), kDest.c_str());
  EXPECT_NE(result, 0u) << AllEvents();
  // 126 is handed on from the service's exit code, where a mere check that the start was accepted
  // would have answered 0.
  EXPECT_EQ(result, DWORD(ERROR_MOD_NOT_FOUND)) << "the service's own exit code: " << AllEvents();
  EXPECT_EQ(QueryDiscoveryService().state, DWORD(SERVICE_STOPPED));
  EXPECT_TRUE(HasEventStarting("TidewellXT Discovery Service is not running: state 1 (EC=126)")) << AllEvents();
  EXPECT_EQ(CountEvents("Start Svc: 126 \n", EVENTLOG_INFORMATION_TYPE), 1u) << AllEvents();
}

TEST_F(BeaconInst, ThePreviousReleasesOwnServiceStaysStoppedAfterItsCleanUp) {
  // The previous release's discovery service has the same name and runs
  // from that release's folder (a service that only runs and stops stands
  // in for it).
  const std::string former = kScratch + "\\former";
  CreateDirectoryA(former.c_str(), nullptr);
  // The program has the same file name as this release's service, so only the folder tells them
  // apart.
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_testsvc.exe", (former + "\\beaconhost.exe").c_str(), FALSE));
  {
    platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    platform::UniqueService service(CreateServiceA(
        manager.get(), kService, "Morrowin Discovery Service", SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
        ("\"" + former + "\\beaconhost.exe\" " + kService).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service) << GetLastError();
  }
  CreateDirectoryA(kSource.c_str(), nullptr);  // no beaconinst.ini
  Installer inst(kSource);
  struct Case {
    const char* what;
    bool ownRegistration;  // this release's engine registered, in another folder
    // A function in place of a fixed call, since the cases use different exports with different
    // arguments.
    std::function<DWORD()> call;
    DWORD result;
  };
  const Descriptor d = MakeDescriptor(24);
  const Case cases[] = {
      {"register", false, [&] { return inst.Register(&d); }, 2},
      {"add without INI", false, [&] { return inst.AddProduct(&d, kSource.c_str(), kDest.c_str()); }, 13},
      {"register beside an engine of another folder", true, [&] { return inst.Register(&d); }, 0},
  };
  for (const Case& c : cases) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot);
    // Registers this release with kDest as its home, while the service runs from the former folder
    // and is therefore not its own.
    if (c.ownRegistration) RegisterByHand(1);
    SetDescriptor(kFormerProducts, "OldServer", 25);
    SetDword(kFormerImplementation, "UsersCounter", 1);
    {
      platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
      platform::UniqueService service(OpenServiceA(manager.get(), kService, SERVICE_ALL_ACCESS));
      // Started anew in each round, because the clean-up of the round before has stopped it.
      ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr)) << c.what << ": " << GetLastError();
    }
    ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 60000)) << c.what;
    g_events.clear();
    EXPECT_EQ(c.call(), c.result) << c.what << ": " << AllEvents();
    EXPECT_FALSE(KeyExists(kFormerProducts)) << c.what;
    EXPECT_FALSE(KeyExists(kFormerImplementation)) << c.what;
    EXPECT_EQ(CountEvents("Morrowin Discovery Service stopped", EVENTLOG_INFORMATION_TYPE), 1u)
        << c.what << ": " << AllEvents();
    EXPECT_EQ(QueryDiscoveryService().state, DWORD(SERVICE_STOPPED)) << c.what << ": " << AllEvents();
    // No start was even tried: restarting the former release's program would bring back what the
    // clean-up had just removed.
    EXPECT_FALSE(HasEventStarting("Start ")) << c.what << ": " << AllEvents();
  }
}

TEST_F(BeaconInst, FinalUninstallEndsWithAKeyAndAServiceThatStay) {
  RegisterByHand(1);
  HKEY products = nullptr;
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProducts, 0, KEY_ALL_ACCESS, &products);
  // Takes out the product, so the uninstall finds the last user and no descriptor and goes through
  // to the end.
  RegDeleteValueA(products, "Tidewell");
  RegCloseKey(products);
  // Two branches, one of which cannot be deleted: a walk that kept asking for the first subkey
  // would not get past it.
  SetString((std::string(kDiscoveryTable) + "\\Stuck").c_str(), "v", "x");
  SetString((std::string(kDiscoveryTable) + "\\Other\\Deeper").c_str(), "v", "x");
  // A discovery service that refuses the first stop control and stays
  // stop-pending after the second for longer than the bound of the wait
  // (Wine delivers one stop control only: the refusal is made here).
  const std::string program = kScratch + "\\stuck.exe";
  ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_testsvc.exe", program.c_str(), FALSE));
  {
    platform::UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    platform::UniqueService service(CreateServiceA(
        manager.get(), kService, "TidewellXT Discovery Service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
        SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, ("\"" + program + "\" " + kService + " stuck").c_str(), nullptr,
        nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service) << GetLastError();
    ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr)) << GetLastError();
  }
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 30000));
  CreateDirectoryA(kSource.c_str(), nullptr);
  Installer inst(kSource);
  // RegDeleteKeyA answers 5 for paths with this ending, whichever way the library reaches the key.
  g_stuckKey = "\\Stuck";
  g_stopsRefused = 1;
  // Answers 0 although a key and the service stay behind; both are visible in the log and the
  // registry only.
  EXPECT_EQ(inst.UnInstall(), 0u) << AllEvents();
  // Not stopped within the bound: a timeout, not 0, and the service is kept.
  EXPECT_EQ(CountEvents("TidewellXT Discovery Service failed to stop 1053", EVENTLOG_WARNING_TYPE), 1u) << AllEvents();
  // 1053 is ERROR_SERVICE_REQUEST_TIMEOUT: the removal passes on the failed stop and does not
  // delete a service that is still running.
  EXPECT_EQ(CountEvents("Remove Svc: 1053 \n"), 1u) << AllEvents();
  EXPECT_TRUE(QueryDiscoveryService().exists);
  // The walk passes over the subkey that stays and ends.
  EXPECT_TRUE(KeyExists((std::string(kDiscoveryTable) + "\\Stuck").c_str()));
  EXPECT_FALSE(KeyExists((std::string(kDiscoveryTable) + "\\Other").c_str()));
  EXPECT_FALSE(KeyExists(kImplementation));
}

TEST_F(BeaconInst, FailedReplaceAtRestartLeavesNoTemporaryFile) {
  struct Case {
    const char* what;
    decltype(g_replaceFault) fault;
    std::string logged;
  };
  // The error numbers belong to the faults: 112 is ERROR_DISK_FULL and 5 is ERROR_ACCESS_DENIED.
  const Case cases[] = {
      {"copy to the temporary file fails", kTempCopyFails, "CopyFile()(EC=112) Source: "},
      {"scheduling the move fails", kDelayedMoveFails, "MoveFileEx()(EC=5) Source: "},
  };
  for (const Case& c : cases) {
    // Each case starts as a first installation. The service goes first, because its program lies
    // in the folder that is removed next.
    RemoveDiscoveryService();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot);
    RemoveTree(kSource);
    RemoveTree(kDest);
    CreateDirectoryA(kDest.c_str(), nullptr);
    g_events.clear();
    CreateDirectoryA(kSource.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_6_0_0_1.dll", (kSource + "\\locked.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(RIG_TEST_DIR "\\inst_ver_2_0_0_0.dll", (kDest + "\\locked.dll").c_str(), FALSE));
    MakeSource(kSource, "[Configuration]\r\nFileListIf=locked.dll\r\n");
    Installer inst(kSource);
    // Kept open during the call, so the direct copy fails and the library turns to the replacement
    // at restart.
    platform::UniqueFile held(
        CreateFileA((kDest + "\\locked.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    g_replaceFault = c.fault;
    // The answer is still the sharing violation of the copy; the failure of the fallback appears
    // in the log alone.
    EXPECT_EQ(inst.Install(24, kSource.c_str(), kDest.c_str()), DWORD(ERROR_SHARING_VIOLATION)) << AllEvents();
    g_replaceFault = kReplaceWorks;
    held.reset();
    // Tells which of the two steps failed, which the returned error does not show.
    EXPECT_TRUE(HasEventStarting(c.logged)) << c.what << ": " << AllEvents();
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((kDest + "\\DS*.tmp").c_str(), &found);
    // In the second case the temporary file had already been written, so the library has to delete
    // it again when the move cannot be scheduled.
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << c.what << ": " << found.cFileName;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    // The next round, or the clean-up, removes the service, and one that is still starting would
    // refuse to stop.
    WaitForState(SERVICE_RUNNING, 60000);
  }
}

}  // namespace
