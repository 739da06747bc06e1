#pragma once
// A logon to another computer over the network with an administrator's
// account: its registry and its administrative disk shares.
#include "instkit/instkit_api.h"

#include <lm.h>
#include <winnetwk.h>

class CComboBox;

class INSTKIT_API CTWRemote {
 public:
  // NULL: this computer.
  CTWRemote(const char* lpszMachine = NULL, const char* lpszUser = "Administrator", const char* lpszPassword = "");
  // A copy takes the computer and the account, never the other object's
  // connection, key or share list: each would close them once.
  CTWRemote(const CTWRemote& other);
  CTWRemote& operator=(const CTWRemote& other);
  ~CTWRemote();

  // A Win32 error; with bTestOnly the connection is cancelled again at once.
  DWORD Connect(const char* lpszShare = NULL, BOOL bTestOnly = FALSE);
  void Disconnect();
  HKEY GetMachineRegKey();
  BOOL EnumerateShares(CComboBox* pComboBox);
  static BOOL IsLocalMachine(const char* lpszName);

  BOOL IsConnect() const { return m_bConnected; }
  BOOL IsRemoteMachine() const { return m_bRemote; }
  const char* MachineName() const { return m_szMachine; }
  const char* UserName() const { return m_szUser; }
  const char* Password() const { return m_szPassword; }
  DWORD GetShareCount() const { return m_dwShareCount; }
  SHARE_INFO_1* GetAllSahres() const { return m_pShares; }

 private:
  static BOOL GetLocalMachineName(char* lpszName, DWORD dwSize);
  void Assign(const char* lpszMachine, const char* lpszUser, const char* lpszPassword);

  char m_szMachine[16];
  char m_szUser[21];
  char m_szPassword[15];
  BOOL m_bRemote;
  BOOL m_bConnected;
  DWORD m_dwShareCount;
  NETRESOURCEA m_netResource;
  SHARE_INFO_1* m_pShares;
  HKEY m_hKey;
  // A text longer than its field is refused at Connect rather than cut into
  // another computer's or account's name.
  BOOL m_bTextsFit;
  char m_szConnection[MAX_PATH];
};
