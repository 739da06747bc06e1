#pragma once
// The KLV option's setup media as the build lays it out, and the state of a
// target computer before the option is pushed to it: the base product
// installed as its own setup leaves it (home folder, descriptor 24, server
// component, the discovery engine installed through beaconinst).
#include <windows.h>

#include <string>
#include <vector>

namespace demo {

// Where the option's setup puts its files and what the archive holds.
extern const char kHome[];           // the base product's home folder, with a backslash
extern const char kSetupLog[];       // the pushed setup's log on the target
extern const char kSetupMif[];       // its status MIF
extern const char kUninstallLog[];   // the uninstallation's log
extern const char kArchive[];        // the MultiFile archive on the media
struct OptionFile {
  const char* name;
  const char* folder;  // below kHome ("" for the home folder itself)
  unsigned destination;
  unsigned method;     // of the archive entry
  size_t size;
};
extern const std::vector<OptionFile> kOptionFiles;

struct MediaOptions {
  std::string target;       // the computer the pushed setup stands for
  bool damaged = false;     // the archive's second entry is corrupt
};

// Lays out the setup media in `media` (emptied first); false and a text on failure.
bool LayOutOptionMedia(const std::string& media, const MediaOptions& options, std::string* error);

// The base product as its setup leaves it, at `version` ((major << 8) | minor),
// with the discovery engine installed from `media` by beaconinst when `engine`
// is set (its protocol on `port`, its echo service on `port` - 1).
bool InstallBaseProduct(const std::string& media, WORD version, bool engine, WORD port, std::string* error);

// Servers that the discovery engine heard, as it records them in its table:
// each with one product of the given code.
struct HeardServer {
  const char* computer;
  DWORD productCode;
  const char* product;  // the product's catalogue name
};
bool WriteDiscoveryTable(const std::vector<HeardServer>& servers, const char* domain, std::string* error);
// Whether the discovery table holds an entry of `computer`.
bool DiscoveryTableHolds(const char* computer);

// Removes what the base product, the option and the push left on this
// computer (registry branch, folders, the discovery service, the uninstall
// entry); false when a folder stays (a program of an earlier run holds it).
bool CleanTarget(std::string* error);

// The checks of the installed option; each failure as one line.
std::vector<std::string> CheckInstalledOption();
// Runs the option's uninstall entry's command (unattended) and waits at most
// `ms`; its exit code (the wizard's end), or -1. *command: what ran.
int RunUninstallEntry(DWORD ms, std::string* command);

// After the uninstallation: the option's files and entries are gone, and the
// base product's and the engine's are not.
std::vector<std::string> CheckRemovedOption();

}  // namespace demo
