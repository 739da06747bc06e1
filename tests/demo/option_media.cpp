#include "option_media.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "archive_writer.h"
#include "rig/files.h"
#include "rig/paths.h"

namespace demo {

const char kHome[] = "C:\\TidewellXT\\";
const char kSetupLog[] = "C:\\TWOPTEMP\\klv.log";
const char kSetupMif[] = "C:\\TWOPTEMP\\klv.mif";
const char kUninstallLog[] = "C:\\TWOPTEMP\\klvun.log";
const char kArchive[] = "KLVOPT.Z";

// The archive's entries: the option's program in its bin folder, a library
// and a readme in the home folder; LZH and deflate both.
const std::vector<OptionFile> kOptionFiles = {{"tierdesk.exe", "bin", 1, NArchive::kMethodDeflate, 20000},
                                              {"klvmover.dll", "", 0, NArchive::kMethodLzh, 30000},
                                              {"klvread.txt", "", 0, NArchive::kMethodLzh, 3000}};

namespace {

const char kRoot[] = "SOFTWARE\\Quillmarch\\TidewellXT";
const char kBaseKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Base";
const char kProductsKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\Products";
const char kSettingsKey[] =
    "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET\\MorrDiscoverySetting";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TidewellXT KLV Option";
const char kService[] = "TWDiscoverySvc";

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

bool WriteBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}
bool WriteText(const std::string& path, const std::string& text) { return WriteBytes(path, text.data(), text.size()); }

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Repetitive enough to compress, varied enough to need real codes.
std::vector<uint8_t> Content(const char* name, size_t size) {
  std::string text;
  for (unsigned i = 0; text.size() < size; ++i)
    text += std::string(name) + " line " + std::to_string(i * 7919u % 1000u) + " of the KLV option\r\n";
  text.resize(size);
  return Bytes(text);
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A 49-byte product descriptor with its checksum over bytes 0..28.
std::vector<uint8_t> Descriptor(DWORD code, WORD version) {
  std::vector<uint8_t> d(49, 0);
  std::memcpy(&d[0], &code, 4);
  const DWORD behaviour = 2 | 8;  // a server product that announces itself
  std::memcpy(&d[4], &behaviour, 4);
  std::memcpy(&d[8], &version, 2);
  const DWORD level = 5;
  std::memcpy(&d[16], &level, 4);
  std::memcpy(&d[20], "00000001", 8);
  const uint32_t crc = Crc32(d.data(), 29);
  std::memcpy(&d[29], &crc, 4);
  return d;
}

LONG SetValue(const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc;
}

bool Copy(const std::string& from, const std::string& to, std::string* error) {
  if (CopyFileA(from.c_str(), to.c_str(), FALSE)) return true;
  return Fail(error, "cannot copy " + from + " to " + to + ": error " + std::to_string(GetLastError()));
}

void StopAndDeleteService(const char* name) {
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (scm == nullptr) return;
  SC_HANDLE svc = OpenServiceA(scm, name, SERVICE_ALL_ACCESS);
  if (svc != nullptr) {
    SERVICE_STATUS st = {};
    ControlService(svc, SERVICE_CONTROL_STOP, &st);
    for (int i = 0; i < 40 && QueryServiceStatus(svc, &st) && st.dwCurrentState != SERVICE_STOPPED; ++i) Sleep(100);
    DeleteService(svc);
    CloseServiceHandle(svc);
  }
  CloseServiceHandle(scm);
}

std::string CommonPrograms() {
  char programs[MAX_PATH] = "";
  if (!SHGetSpecialFolderPathA(nullptr, programs, CSIDL_COMMON_PROGRAMS, FALSE)) return std::string();
  return programs;
}

// What the option installs beside its archive's files so that its uninstall
// entry works: the uninstaller and the libraries it loads from its folder.
const char* const kUninstallerFiles[] = {"OPTPURGE.EXE", "optwiz.dll", "instkit.dll", "beaconinst.dll", "tierfinder.dll"};

// The profile's records of plain files for the home folder (destination 0).
template <size_t N>
std::string PlainFiles(const std::string& media, const char* const (&names)[N]) {
  std::string records;
  for (const char* name : names) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA((media + "\\" + name).c_str(), GetFileExInfoStandard, &data);
    records += std::string(name) + "=" + std::to_string(data.nFileSizeLow) + "|0|1|1|0|\r\n";
  }
  return records;
}

}  // namespace

bool LayOutOptionMedia(const std::string& media, const MediaOptions& options, std::string* error) {
  rig::RemoveTree(media);
  if (!CreateDirectoryA(media.c_str(), nullptr))
    return Fail(error, "cannot create " + media + ": error " + std::to_string(GetLastError()));
  const std::string bin = RIG_BIN_DIR, tests = RIG_TEST_DIR;
  // The deliverables, the engine's files, and the stand-ins for the programs
  // outside the family (launcher, setup host, product catalogue).
  const char* const deliverables[] = {"pushwiz.exe",    "pushagent.exe", "optwiz.dll",    "instkit.dll",
                                      "utilbox.dll",    "relstamp.dll",  "beaconinst.dll", "beaconet.dll",
                                      "beaconlink.dll", "beaconhost.exe", "wipelaunch.exe", "opthost.exe",
                                      "wareindex.dll"};
  for (const char* file : deliverables)
    if (!Copy(bin + "\\" + file, media + "\\" + file, error)) return false;
  // The option's version library is the release stamp under the option's name.
  if (!Copy(bin + "\\relstamp.dll", media + "\\migstamp.dll", error)) return false;
  // The option's uninstaller (the setup host) and its agent finder, which the
  // option installs into the product's folder beside the libraries it needs.
  if (!Copy(bin + "\\opthost.exe", media + "\\OPTPURGE.EXE", error) ||
      !Copy(bin + "\\tierfinder.dll", media + "\\tierfinder.dll", error))
    return false;

  // The wizard's settings: optwiz is the plug-in; the setup command starts the
  // setup host unattended, with a log and a status MIF.
  // The trace of what the setup installed is the uninstallation's profile.
  std::string command = "opthost.exe install batch=1 mif=1 logfile=" + std::string(kSetupLog) +
                        " miffile=" + kSetupMif + " trace=1 tracefile=" + kHome + "OPTION.INI";
  if (!options.target.empty()) command += " as=" + options.target;
  // The agent's launch command has 256 bytes: launcher, quotes and all.
  const std::string launch = "C:\\TWOPTEMP\\Sources\\wipelaunch.exe -1 \"C:\\TWOPTEMP\\Sources\\" + command + "\" ";
  if (launch.size() >= 256) return Fail(error, "the setup command is too long for the agent: " + launch);
  if (!WriteText(media + "\\pushwiz.INI",
                 "[Product]\r\nConfigDLL=optwiz.dll\r\nSizeKB=4096\r\nSilentCmdLine=" + command + "\r\n"))
    return Fail(error, "cannot write pushwiz.INI");
  // The setup media description: product sub type 2, the option's own title.
  if (!WriteText(media + "\\TDWSETUP.INF", "[QMLicenseInfo]\r\nProdSubType=2\r\n"))
    return Fail(error, "cannot write TDWSETUP.INF");
  // The default answer file: an unattended setup takes the product folder from it.
  std::string home = kHome;
  home.pop_back();
  if (!WriteText(media + "\\TIDEWELL.ICF", "[InstallPath]\r\nTidewellPath=" + home + "\r\n"))
    return Fail(error, "cannot write TIDEWELL.ICF");
  // The engine's setup INI: the files the engine writes while it runs.
  if (!WriteText(media + "\\beaconinst.ini",
                 "[Configuration]\r\nFileList=\r\nFileListIf=\r\nOutputFiles=beaconet.log\r\n"
                 "[Installation]\r\nSvcListToStop=\r\n"))
    return Fail(error, "cannot write beaconinst.ini");

  // The archive, written by the project's own archive writer.
  std::vector<NArchiveTest::ArchiveFile> files;
  for (const OptionFile& f : kOptionFiles) {
    NArchiveTest::ArchiveFile entry;
    entry.name = f.name;
    entry.data = Content(f.name, f.size);
    entry.method = f.method;
    entry.destinationId = static_cast<uint16_t>(f.destination);
    files.push_back(entry);
  }
  std::vector<NArchiveTest::Volume> volumes;
  try {
    volumes = NArchiveTest::WriteArchive(files, kArchive);
  } catch (const std::exception& e) {
    return Fail(error, std::string("cannot write the archive: ") + e.what());
  }
  if (volumes.size() != 1) return Fail(error, "the archive is not one volume");
  std::vector<uint8_t>& archive = volumes[0].bytes;
  if (options.damaged) {
    // The second entry's packed data: garbage in the middle of the archive.
    const size_t from = archive.size() / 2;
    for (size_t i = from; i < from + 64 && i < archive.size(); ++i) archive[i] ^= 0x5A;
  }
  if (!WriteBytes(media + "\\" + kArchive, archive.data(), archive.size()))
    return Fail(error, "cannot write the archive");

  // The install profile: the home folder and its bin folder, one group with
  // the archive, and the program item of the option's program.
  const std::string profile = std::string("[destinations]\r\n0=home|-1|\r\n1=bin|0|bin\\\r\n") +
                              "[groups]\r\nGroup1=Program files|Main|1|0|1\r\n"
                              "[Group1]\r\n" + kArchive + "=" + std::to_string(archive.size()) + "|1|1|1|0|\r\n" +
                              PlainFiles(media, kUninstallerFiles) + "[targets]\r\ntierdesk.exe=0|-1|0|Tier Desk||||\r\n";
  if (!WriteText(media + "\\OPTION.INI", profile)) return Fail(error, "cannot write OPTION.INI");
  return true;
}

bool InstallBaseProduct(const std::string& media, WORD version, bool engine, WORD port, std::string* error) {
  std::string home = kHome;
  if (!CreateDirectoryA(home.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return Fail(error, "cannot create " + home);
  if (SetValue(std::string(kBaseKey) + "\\Path", "HOME", REG_SZ, home.c_str(), static_cast<DWORD>(home.size() + 1)) != 0)
    return Fail(error, "cannot write the home folder");
  std::vector<uint8_t> d = Descriptor(24, version);
  if (SetValue(kProductsKey, "Tidewell", REG_BINARY, d.data(), static_cast<DWORD>(d.size())) != 0)
    return Fail(error, "cannot write the base product's descriptor");
  DWORD one = 1;
  if (SetValue(std::string(kBaseKey) + "\\Components", "SERVER", REG_DWORD, &one, sizeof one) != 0)
    return Fail(error, "cannot write the server component");
  if (!engine) return true;

  // The engine's ports, before its service first reads them.
  DWORD udp = port, echo = port - 1u;
  SetValue(kSettingsKey, "Port", REG_DWORD, &udp, sizeof udp);
  SetValue(kSettingsKey, "EchoPort", REG_DWORD, &echo, sizeof echo);
  // The base product's setup installs the engine with its descriptor; like a
  // setup program on its media, it finds the engine beside the installer.
  SetDllDirectoryA(media.c_str());
  HMODULE inst = LoadLibraryA((media + "\\beaconinst.dll").c_str());
  if (inst == nullptr) return Fail(error, "cannot load beaconinst.dll: error " + std::to_string(GetLastError()));
  typedef DWORD(WINAPI * AddProduct)(const void*, LPCSTR, LPCSTR, int);
  AddProduct add = reinterpret_cast<AddProduct>(GetProcAddress(inst, "MorrDSAddProduct"));
  DWORD rc = add != nullptr ? add(d.data(), media.c_str(), home.c_str(), 0) : ERROR_PROC_NOT_FOUND;
  FreeLibrary(inst);
  SetDllDirectoryA(nullptr);
  if (rc != 0) return Fail(error, "MorrDSAddProduct gave " + std::to_string(rc));
  return true;
}

bool WriteDiscoveryTable(const std::vector<HeardServer>& servers, const char* domain, std::string* error) {
  const std::string table = std::string(kRoot) + "\\DiscoveryTable\\";
  DWORD address = 0x0A01000A;  // 10.1.0.10 in network order, one more per server
  for (const HeardServer& server : servers) {
    uint8_t info[34] = {};
    std::memcpy(&info[0], &server.productCode, 4);
    std::memcpy(&info[4], &address, 4);
    address += 0x01000000;
    lstrcpynA(reinterpret_cast<char*>(&info[8]), domain, 16);
    const DWORD now = static_cast<DWORD>(time(nullptr));
    std::memcpy(&info[24], &now, 4);
    const WORD count = 1;
    std::memcpy(&info[28], &count, 2);
    if (SetValue(table + server.computer, "ServerInfo", REG_BINARY, info, sizeof info) != 0)
      return Fail(error, std::string("cannot write the table entry of ") + server.computer);
    std::vector<uint8_t> d = Descriptor(server.productCode, 0x0606);
    if (SetValue(table + server.computer + "\\" + server.product, "ProductInfo", REG_BINARY, d.data(),
                 static_cast<DWORD>(d.size())) != 0)
      return Fail(error, std::string("cannot write the product of ") + server.computer);
  }
  return true;
}

bool DiscoveryTableHolds(const char* computer) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "\\DiscoveryTable\\" + computer).c_str(), 0, KEY_READ,
                    &key) != 0)
    return false;
  RegCloseKey(key);
  return true;
}

bool CleanTarget(std::string* error) {
  StopAndDeleteService(kService);
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot);
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUninstallKey);
  const std::string programs = CommonPrograms();
  if (!programs.empty()) rig::RemoveTree(programs + "\\TidewellXT for Windows NT");
  // A service just stopped may hold its files a moment longer.
  for (int i = 0; i < 20 && rig::Exists(kHome); ++i) {
    rig::RemoveTree(std::string(kHome, sizeof kHome - 2));
    if (rig::Exists(kHome)) Sleep(250);
  }
  rig::RemoveTree("C:\\TWOPTEMP");
  char windows[MAX_PATH] = "";
  GetWindowsDirectoryA(windows, MAX_PATH);
  DeleteFileA((std::string(windows) + "\\HOST.INI").c_str());
  for (const char* folder : {"C:\\TWOPTEMP", kHome})
    if (rig::Exists(folder)) return Fail(error, std::string("cannot remove ") + folder + ": a program of an earlier run holds it");
  return true;
}

std::vector<std::string> CheckInstalledOption() {
  std::vector<std::string> faults;
  for (const OptionFile& f : kOptionFiles) {
    const std::string path = std::string(kHome) + (f.folder[0] ? std::string(f.folder) + "\\" : "") + f.name;
    const std::vector<uint8_t> want = Content(f.name, f.size);
    if (!rig::Exists(path))
      faults.push_back("missing " + path);
    else if (ReadText(path) != std::string(want.begin(), want.end()))
      faults.push_back(path + " differs from the archive's entry");
  }
  // The option's descriptor, registered through beaconinst: code 27, the
  // media's sub type 2, the version of its version library, a good checksum.
  HKEY products;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductsKey, 0, KEY_READ, &products) != 0) {
    faults.push_back("no Products key");
  } else {
    bool found = false;
    char name[64];
    BYTE d[64];
    for (DWORD i = 0;; ++i) {
      DWORD nameSize = sizeof name, size = sizeof d, type = 0;
      if (RegEnumValueA(products, i, name, &nameSize, nullptr, &type, d, &size) != 0) break;
      DWORD code = 0, crc = 0;
      std::memcpy(&code, d, 4);
      std::memcpy(&crc, d + 29, 4);
      if (type != REG_BINARY || size != 49 || code != 27) continue;
      found = true;
      if (d[12] != 2) faults.push_back("descriptor 27 has sub type " + std::to_string(d[12]));
      if (crc != Crc32(d, 29)) faults.push_back("descriptor 27 has a wrong checksum");
    }
    if (!found) faults.push_back("no descriptor 27 under Products");
    RegCloseKey(products);
  }
  // The engine as beaconinst installed it for the base product.
  char image[MAX_PATH] = "";
  DWORD imageSize = sizeof image;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmarch\\TidewellXT\\DiscoveryImplementationList\\BEACONET",
                   "ImagePath", RRF_RT_REG_SZ, nullptr, image, &imageSize) != 0)
    faults.push_back("the discovery engine is not registered");
  else if (!rig::Exists(image))
    faults.push_back(std::string("the discovery engine's library is missing: ") + image);
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != 0) {
    faults.push_back("no uninstall entry");
  } else {
    char command[MAX_PATH] = "";
    DWORD size = sizeof command;
    if (RegQueryValueExA(key, "UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(command), &size) != 0)
      faults.push_back("the uninstall entry has no command");
    else if (std::string(command) != std::string(kHome) + "OPTPURGE.EXE -U")
      faults.push_back(std::string("the uninstall entry's command is ") + command);
    RegCloseKey(key);
  }
  const std::string mif = ReadText(kSetupMif);
  if (mif.find("SUCCESS") == std::string::npos) faults.push_back("the status MIF does not say SUCCESS");
  const std::string log = ReadText(kSetupLog);
  if (log.find("Installation Completed.") == std::string::npos) faults.push_back("the setup log has no completion");
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE svc = scm ? OpenServiceA(scm, kService, SERVICE_QUERY_STATUS) : nullptr;
  if (svc == nullptr) faults.push_back("no discovery service " + std::string(kService));
  if (svc) CloseServiceHandle(svc);
  if (scm) CloseServiceHandle(scm);
  return faults;
}

int RunUninstallEntry(DWORD ms, std::string* command) {
  char text[MAX_PATH] = "";
  DWORD size = sizeof text;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", RRF_RT_REG_SZ, nullptr, text, &size) != 0)
    return -1;
  // Unattended, with a log of its own: nobody clicks through its pages.
  *command = std::string(text) + " batch=1 logfile=" + kUninstallLog;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::vector<char> line(command->begin(), command->end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, kHome, &si, &pi)) return -1;
  CloseHandle(pi.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0)
    TerminateProcess(pi.hProcess, 99);
  else
    GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

std::vector<std::string> CheckRemovedOption() {
  std::vector<std::string> faults;
  for (const OptionFile& f : kOptionFiles) {
    const std::string path = std::string(kHome) + (f.folder[0] ? std::string(f.folder) + "\\" : "") + f.name;
    if (rig::Exists(path)) faults.push_back("still there: " + path);
  }
  if (rig::Exists(std::string(kHome) + "bin")) faults.push_back("the option's emptied bin folder stays");
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == 0) {
    faults.push_back("the uninstall entry stays");
    RegCloseKey(key);
  }
  BYTE d[64];
  DWORD size = sizeof d;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kProductsKey, "TidewellKLV", RRF_RT_REG_BINARY, nullptr, d, &size) == 0)
    faults.push_back("descriptor 27 stays");
  // Nothing else: the base product and the engine it uses stay.
  size = sizeof d;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kProductsKey, "Tidewell", RRF_RT_REG_BINARY, nullptr, d, &size) != 0)
    faults.push_back("the base product's descriptor is gone");
  char home[MAX_PATH] = "";
  size = sizeof home;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, (std::string(kBaseKey) + "\\Path").c_str(), "HOME", RRF_RT_REG_SZ, nullptr, home,
                   &size) != 0)
    faults.push_back("the base product's home folder entry is gone");
  for (const char* file : {"BEACONET.DLL", "BEACONHOST.EXE", "UTILBOX.DLL"})
    if (!rig::Exists(std::string(kHome) + file)) faults.push_back(std::string("the engine's ") + file + " is gone");
  return faults;
}

}  // namespace demo
