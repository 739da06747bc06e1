#pragma once
// The test network: computers, their shares, accounts and the browse tree,
// served by the rig's network provider (WNet) and security package (RPC).
// Use one prefix of the test's own (rig_add_gtest ... PREFIX) and register the
// rig's services in it (rig_use_network in CMake) before the test starts.
#include <windows.h>

#include <string>
#include <vector>

namespace rig {

// This prefix's own computer name, as GetComputerNameA gives it.
std::string ThisComputer();

// The prefix's dosdevices folder as a Windows path (Z:\...\dosdevices).
std::string DosDevicesFolder();

// Runs a host program (a Unix path such as /bin/ln) with arguments through
// /bin/sh and waits for it; true when it ran and exited with 0.
bool RunHost(const std::string& program, const std::vector<std::string>& args, DWORD timeout_ms = 30000);

// The Unix path of a Windows path, or empty.
std::string UnixPath(const std::string& windows_path);

class TestNetwork {
 public:
  // Starts from an empty description: no computers, no shares, no accounts.
  TestNetwork();
  // Removes the description and every share mapping it made.
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  // A domain (or workgroup) shown under the Microsoft Windows Network.
  TestNetwork& AddDomain(const std::string& domain);
  // A computer that exists; browse=false keeps it out of the tree.
  TestNetwork& AddComputer(const std::string& computer, const std::string& domain, bool browse = true);
  // \\computer\share maps to folder (a Windows path; it must exist).
  // admin_only: only administrators of the computer may connect.
  TestNetwork& AddShare(const std::string& computer, const std::string& share, const std::string& folder,
                        bool admin_only = false);
  // The type and remark that NetShareEnum (the rig's netapi32, rig_use_netapi)
  // reports for a share; makes the share when it is not described (a printer
  // needs no folder). Undescribed types: disk, special for names ending in $.
  TestNetwork& SetShareInfo(const std::string& computer, const std::string& share, DWORD type,
                            const std::string& remark);
  // At most this many shares per NetShareEnum answer (0: as many as fit), so a
  // caller's resume path runs.
  TestNetwork& SetShareBatch(DWORD entries);
  // ADMIN$ -> C:\windows and C$ -> C:\, for administrators only.
  TestNetwork& AddAdminShares(const std::string& computer);
  // An account that the computer's logons accept. authority is the account's
  // domain, or empty for a local account of the computer.
  TestNetwork& AddAccount(const std::string& computer, const std::string& user, const std::string& password,
                          bool admin, const std::string& authority = std::string());

  // The Windows path of the UNC mapping folder of a computer.
  static std::string UncFolder(const std::string& computer);

 private:
  std::vector<std::string> mapped_;  // computers with a folder under dosdevices\unc
};

// Registers the rig's network provider and security package in this prefix.
// dll_folder holds rignetprov.dll and rigsspi.dll. Processes started after it
// see them; a process that already loaded mpr or secur32 does not. Returns 0
// or the first Win32 error.
DWORD RegisterRigServices(const std::string& dll_folder);

}  // namespace rig
