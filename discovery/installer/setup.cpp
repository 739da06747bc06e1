// The setup engine's state: folders, the setup INI file, the installation
// state and the first-installation and upgrade sequences.
#include "setup.h"

#include "regkey/DynamicLibrary.h"
#include "regkey/RegistryKey.h"

namespace {

const char kDefaultRoot[] = "SOFTWARE\\Quillmarch\\TidewellXT";
const char kDefaultDiscoveryTable[] = "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryTable";
const char kDefaultProducts[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Products";
const char kIniName[] = "beaconinst.ini";
// GetPrivateProfileStringA counts the terminating zero in its buffer size, so 256 bytes leave room
// for 255 characters.
const DWORD kIniValueSize = 256;  // at most 255 characters a key
const DWORD kPathStringSize = 260;
const DWORD kFolderSize = 1024;

// The buffer size travels as a WORD, so a buffer passed here must stay below 65536 bytes;
// kPathStringSize is 260.
typedef DWORD(WINAPI* PathStringFn)(char* buffer, WORD size);

// A path string of beaconet, or the built-in default when beaconet, the
// getter or its text is missing.
CString EnginePathString(CDynamicLibrary& engine, LPCSTR getter, LPCSTR fallback) {
  PathStringFn get = reinterpret_cast<PathStringFn>(reinterpret_cast<void*>(engine.GetProcAddress(getter)));
  if (get == NULL) return fallback;
  // Zeroed first: a getter that writes nothing leaves an empty text, and the fallback is taken.
  // The getter's result is not looked at.
  char text[kPathStringSize] = {};
  get(text, (WORD)sizeof text);
  // Ends a text that fills all 260 bytes without a terminator.
  text[sizeof text - 1] = '\0';
  return text[0] != '\0' ? CString(text) : CString(fallback);
}

}  // namespace

CDiscoverySetup::CDiscoverySetup()
    : m_lastResult(0),
      m_ownerWindow(NULL),
      m_quiet(NULL),
      m_usersCounter(0),
      m_iniPresent(FALSE),
      m_productCode(0),
      m_subType(0),
      m_productVersion(0),
      m_noNewUser(-1),
      m_descriptorAlreadySet(FALSE),
      m_interactive(FALSE),
      m_stopDialogWindow(NULL),
      m_discoveryStoppedForFormer(FALSE) {
  // The bucket count has to be set before the first component is inserted.
  m_components.InitHashTable(17);

  ZeroMemory(&m_version, sizeof m_version);
  m_version.dwOSVersionInfoSize = sizeof m_version;
  // A failed query leaves platform 0, for which IsWindowsNT and IsWindows9x both answer FALSE.
  if (!GetVersionExA(&m_version)) ZeroMemory(&m_version, sizeof m_version);

  CString root = kDefaultRoot;
  m_discoveryTableKey = kDefaultDiscoveryTable;
  m_productsKey = kDefaultProducts;
  {
    // The texts are copied into CStrings before engine goes out of scope, so nothing here points
    // into the library later.
    CDynamicLibrary engine;
    if (engine.Load("BEACONET.dll")) {
      root = EnginePathString(engine, "TWGetRegRootString", kDefaultRoot);
      m_discoveryTableKey = EnginePathString(engine, "TWGetDiscoveryTblString", kDefaultDiscoveryTable);
      m_productsKey = EnginePathString(engine, "TWGetProductsString", kDefaultProducts);
    }
  }
  // These keys hang below the root the engine reported; the discovery table and the products have
  // getters of their own.
  m_installedComponentsKey = root + "\\InstalledComponents";
  m_implementationListKey = root + "\\DiscoveryImplementationList";
  m_implementationKey = m_implementationListKey + "\\BEACONET";

  // This module's own handle: a copy of the library loaded under another
  // name is still found.
  char path[kFolderSize];
  DWORD length = GetModuleFileNameA(AfxGetInstanceHandle(), path, sizeof path);
  // A path that does not fit is reported as a length equal to the buffer size. The module folder
  // then stays empty, and the error has to be read before SetDirectories sets m_lastResult back to
  // 0.
  if (length == 0 || length >= sizeof path) {
    m_lastResult = length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
  } else {
    m_moduleFolder = path;
    int slash = m_moduleFolder.ReverseFind('\\');
    // Kept without a trailing backslash, because the callers add one before a file name.
    if (slash >= 0) m_moduleFolder = m_moduleFolder.Left(slash);
  }
}

CDiscoverySetup::~CDiscoverySetup() { ClearFileMap(); }

// The map owns its entries through plain pointers: they are deleted here first, then the map
// forgets them.
void CDiscoverySetup::ClearFileMap() {
  POSITION pos = m_files.GetStartPosition();
  while (pos != NULL) {
    CString key;
    CFileVersionEntry* entry = NULL;
    m_files.GetNextAssoc(pos, key, entry);
    delete entry;
  }
  m_files.RemoveAll();
}

void CDiscoverySetup::SetProductCode(DWORD code) {
  m_productCode = code;
  // Lower-case hexadecimal without a prefix: code 24 becomes "18" and 27 becomes "1b".
  m_productCodeText.Format("%lx", (unsigned long)code);
}

void CDiscoverySetup::SetProduct(DWORD code, BYTE subType, DWORD version) {
  SetProductCode(code);
  m_subType = subType;
  m_productVersion = version;
}

// Mode 0 takes this module's folder and mode 1 the caller's text, where NULL counts as empty. Mode
// 2, the Windows folder, exists for the destination alone. When the destination fails, the source
// folder has already been changed.
DWORD CDiscoverySetup::SetDirectories(int sourceMode, LPCSTR source, int destinationMode, LPCSTR destination) {
  m_lastResult = 0;
  switch (sourceMode) {
    case 0: m_sourceFolder = m_moduleFolder; break;
    case 1: m_sourceFolder = source != NULL ? source : ""; break;
    default: m_lastResult = ERROR_INVALID_DATA; return m_lastResult;
  }
  switch (destinationMode) {
    case 0: m_destinationFolder = m_moduleFolder; break;
    case 1: m_destinationFolder = destination != NULL ? destination : ""; break;
    case 2: {
      char folder[kFolderSize] = {};
      UINT length = GetWindowsDirectoryA(folder, sizeof folder);
      if (length == 0 || length >= sizeof folder) {
        m_lastResult = length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        return m_lastResult;
      }
      m_windowsFolder = folder;
      m_destinationFolder = m_windowsFolder;
      break;
    }
    default: m_lastResult = ERROR_INVALID_DATA; return m_lastResult;
  }
  return m_lastResult;
}

BOOL CDiscoverySetup::CheckIniFile() {
  m_iniPath = m_sourceFolder + "\\" + kIniName;
  DWORD attributes = GetFileAttributesA(m_iniPath);
  // A folder that happens to bear the INI file's name does not count as present.
  m_iniPresent = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (!m_iniPresent) {
    LogEvent("No INI file found\n", EVENTLOG_ERROR_TYPE);
    m_lastResult = ERROR_FILE_NOT_FOUND;
  }
  return m_iniPresent;
}

DWORD CDiscoverySetup::ReadIniList(LPCSTR section, LPCSTR key, CStringList& names) {
  names.RemoveAll();
  // One character more than a key may hold tells a cut list from one of
  // exactly 255 characters.
  char text[kIniValueSize + 1] = {};
  DWORD length = 0;
  // A cut value returns the buffer size less one. With 257 bytes, a list of 255 characters returns
  // 255 and a longer one 256, which is the test below.
  if (!m_iniPath.IsEmpty()) length = GetPrivateProfileStringA(section, key, "", text, sizeof text, m_iniPath);
  CString all = text;
  if (length > kIniValueSize - 1) {
    // Only 255 characters are read: the text after the last bar may be the
    // start of a longer name, and acting on it could touch another file.
    LogFormat(EVENTLOG_WARNING_TYPE, "[%s] %s of %s is longer than %d characters: the rest is ignored\n", section, key,
              kIniName, (int)(kIniValueSize - 1));
    // Index 255 is the 256th character. A bar there means that the first 255 characters end with a
    // whole name, so nothing needs to be dropped.
    const bool cutAtBar = text[kIniValueSize - 1] == '|';
    all = all.Left(kIniValueSize - 1);
    const int bar = all.ReverseFind('|');
    if (!cutAtBar) all = bar >= 0 ? all.Left(bar) : CString();
  }
  int start = 0;
  // Running up to and including the length lets a final bar yield one empty name, which is dropped
  // like the one in "a||b".
  while (start <= all.GetLength()) {
    int bar = all.Find('|', start);
    CString name = bar < 0 ? all.Mid(start) : all.Mid(start, bar - start);
    name.TrimLeft();
    name.TrimRight();
    if (!name.IsEmpty()) names.AddTail(name);
    if (bar < 0) break;
    start = bar + 1;
  }
  return names.IsEmpty() ? ERROR_INVALID_DATA : 0;
}

bool CDiscoverySetup::IsBareFileName(const CString& name) {
  // The colon shuts out drive-relative names such as "C:x.dll" and stream names such as
  // "x.dll:stream"; the slashes shut out paths.
  if (name.IsEmpty() || name.FindOneOf("\\/:*?\"<>|") >= 0) return false;
  // Without the unsigned cast, characters from 128 up would be negative and pass for control
  // characters.
  for (int i = 0; i < name.GetLength(); ++i)
    if ((unsigned char)name[i] < 32) return false;
  // Only dots and blanks ("." , "..", "...") name the folder or its parent.
  CString rest = name;
  rest.Remove('.');
  rest.Remove(' ');
  return !rest.IsEmpty();
}

DWORD CDiscoverySetup::ReadIniFileNames(LPCSTR section, LPCSTR key, CStringList& names) {
  ReadIniList(section, key, names);
  for (POSITION pos = names.GetHeadPosition(); pos != NULL;) {
    // GetNext moves pos on before the removal, so taking out the node at the saved position leaves
    // the walk intact. The name is a copy, because its node may go.
    POSITION at = pos;
    const CString name = names.GetNext(pos);
    if (IsBareFileName(name)) continue;
    LogFormat(EVENTLOG_WARNING_TYPE, "[%s] %s: %s is not a file name, skipped\n", section, key, (LPCSTR)name);
    names.RemoveAt(at);
  }
  return names.IsEmpty() ? ERROR_INVALID_DATA : 0;
}

void CDiscoverySetup::ReadFileLists() {
  ReadIniFileNames("Configuration", "FileList", m_fileList);
  ReadIniFileNames("Configuration", "FileListIf", m_fileListIf);
}

// Returns 0 without a key or with a counter of 0, -1 for an incomplete registration, and 3 for an
// engine in use. The home path is handed out even when a later value is missing.
int CDiscoverySetup::QueryImplementation(CString& imagePath, CString* homePathOut) {
  imagePath.Empty();
  if (homePathOut != NULL) homePathOut->Empty();
  CRegistryKey key(HKEY_LOCAL_MACHINE, m_implementationKey, KEY_READ);
  if (key.LastError() != ERROR_SUCCESS) {
    m_lastResult = (DWORD)key.LastError();
    return 0;
  }
  CString homePath;
  key.GetString("HomePath", homePath);
  if (homePathOut != NULL) *homePathOut = homePath;
  if (homePath.IsEmpty()) {
    LogEvent("No path found for implementation\n", EVENTLOG_INFORMATION_TYPE);
    return -1;
  }
  key.GetString("ImagePath", imagePath);
  if (imagePath.IsEmpty()) {
    LogEvent("No Image path found for implementation\n", EVENTLOG_INFORMATION_TYPE);
    return -1;
  }
  DWORD type = REG_NONE, counter = 0, size = sizeof counter;
  if (!key.QueryValue("UsersCounter", &type, reinterpret_cast<BYTE*>(&counter), &size)) {
    LogEvent("No UsersCounter found for implementation\n", EVENTLOG_INFORMATION_TYPE);
    m_usersCounter = 0;
    return -1;
  }
  m_usersCounter = counter;
  if (type == REG_DWORD && counter == 0) {
    LogEvent("UsersCounter is 0\n", EVENTLOG_INFORMATION_TYPE);
    return 0;
  }
  return 3;
}

void CDiscoverySetup::AddFile(const CString& destination, const CString& source) {
  // The comparison runs here, before anything is copied, and its result is stored for the copying
  // step.
  int result = CompareFileVersions(source, destination);
  CFileVersionEntry* earlier = NULL;
  if (m_files.Lookup(destination, earlier)) delete earlier;  // the later entry wins
  m_files[destination] = new CFileVersionEntry(result, source);
}

int CDiscoverySetup::CheckVersions() {
  CString imagePath, homePath;
  int state = QueryImplementation(imagePath, &homePath);
  // 3 becomes 1, the state that means upgrade to the callers.
  if (state == 3) state = 1;
  if (state == 1) {
    // Discovery runs from one folder: its service, its engine and the files
    // the final uninstall removes are all in the home folder, so an upgrade
    // that names another destination still replaces them there.
    CString given = m_destinationFolder, home = homePath;
    // Copies are trimmed, so that "C:\x\" equals "c:\x" while the log shows the original texts.
    given.TrimRight('\\');
    home.TrimRight('\\');
    if (given.CompareNoCase(home) != 0)
      LogFormat(EVENTLOG_WARNING_TYPE, "Discovery is installed in %s: its shared files are updated there, not in %s\n",
                (LPCSTR)homePath, (LPCSTR)m_destinationFolder);
    m_destinationFolder = home;
  }

  ClearFileMap();
  static const char* const kFixed[] = {"\\BEACONET.DLL", "\\BEACONHOST.EXE", "\\UTILBOX.DLL", "\\wareindex.dll"};
  for (size_t i = 0; i < sizeof kFixed / sizeof kFixed[0]; ++i) {
    CString destination = m_destinationFolder + kFixed[i];
    // The engine is replaced where ImagePath says it is, which need not be the fixed name in the
    // home folder.
    if (i == 0 && state == 1) destination = imagePath;
    AddFile(destination, m_sourceFolder + kFixed[i]);
  }
  CStringList extra;
  ReadIniFileNames("Configuration", "FileListIf", extra);
  for (POSITION pos = extra.GetHeadPosition(); pos != NULL;) {
    const CString& name = extra.GetNext(pos);
    AddFile(m_destinationFolder + "\\" + name, m_sourceFolder + "\\" + name);
  }
  LogFormat(EVENTLOG_INFORMATION_TYPE, "Version check returns: %d \n", state);
  return state;
}

// Discovery stops first. A failed registration ends the sequence before a file is copied. Later
// steps overwrite m_lastResult, so the copy error is saved and put back last, ahead of a service
// error.
void CDiscoverySetup::FreshInstall() {
  StopDiscovery();
  m_lastResult = RegisterImplementation();
  if (m_lastResult != 0) return;
  CopySharedFiles();
  DWORD copyResult = m_lastResult;
  ReadFileLists();
  WriteRemoveNames();
  const DWORD deleteResult = DeleteDiscoverySvc();
  CreateDiscoverySvc();
  StartDiscoverySvc();
  KeepServiceResult(deleteResult);
  if (copyResult != 0) m_lastResult = copyResult;
}

void CDiscoverySetup::UpgradeInstall() {
  UpdateRegistration();
  BOOL anyCopied = CopySharedFiles();
  DWORD copyResult = m_lastResult;
  ReadFileLists();
  WriteRemoveNames();
  // The service is removed only when a file was replaced; otherwise the create step meets the
  // existing service and leaves it.
  const DWORD deleteResult = anyCopied ? DeleteDiscoverySvc() : 0;
  CreateDiscoverySvc();
  StartDiscoverySvc();
  KeepServiceResult(deleteResult);
  if (copyResult != 0) m_lastResult = copyResult;
}

void CDiscoverySetup::KeepServiceResult(DWORD deleteResult) {
  // The old service could not be removed in time: the new one was never
  // created, whatever the start of the old one answered.
  if (deleteResult == ERROR_SERVICE_MARKED_FOR_DELETE) m_lastResult = deleteResult;
}
