#pragma once
// The rig's description of the test network, as the test wrote it into the
// prefix's registry. Read afresh on every call: the test may change it while
// a provider or a security package is loaded.
//
//   HKLM\SOFTWARE\RigNet                              ShareBatch (DWORD, optional)
//   HKLM\SOFTWARE\RigNet\Domains\<DOMAIN>
//   HKLM\SOFTWARE\RigNet\Computers\<NAME>            Domain (SZ), Browse (DWORD)
//   ...\Computers\<NAME>\Shares\<SHARE>              Path (SZ), AdminOnly (DWORD),
//                                                   Type (DWORD), Remark (SZ) (optional)
//   ...\Computers\<NAME>\Accounts\<AUTHORITY>\<USER> Verifier (BINARY 32), Admin (DWORD)
// A computer's accounts are the ones its logons accept: its own (authority =
// its name) and any domain account it was given.
#include <windows.h>

#include <string>
#include <vector>

#include "sha256.h"

namespace rig {
namespace store {

constexpr const char* kRoot = "SOFTWARE\\RigNet";

struct Computer {
  std::string name;
  std::string domain;
  bool browse = true;
};

struct Share {
  std::string name;
  std::string path;
  bool admin_only = false;
  DWORD type = kUndescribedType;  // the share type that NetShareEnum reports
  std::string remark;
  static constexpr DWORD kUndescribedType = 0xFFFFFFFF;
};

struct Account {
  Digest verifier{};
  bool admin = false;
};

std::string Upper(std::string s);
bool FindComputer(const std::string& name, Computer* out);
bool FindShare(const std::string& computer, const std::string& share, Share* out);
bool FindAccount(const std::string& computer, const std::string& authority, const std::string& user,
                 Account* out);
std::vector<std::string> Domains();
std::vector<Computer> Computers();
std::vector<Share> Shares(const std::string& computer);
// This computer's name as GetComputerNameA gives it.
std::string LocalComputer();

// Splits "AUTHORITY\user" (or "user", the authority then being fallback).
void SplitUser(const std::string& full, const std::string& fallback, std::string* authority,
               std::string* user);

}  // namespace store
}  // namespace rig
