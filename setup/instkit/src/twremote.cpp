/*
 * Holds one login to a computer and the network connection opened with it. The constructors and
 * the assignment go through Assign, which stores the texts and resets all connection state, so an
 * old connection has to be dropped before it runs. Connect opens what GetMachineRegKey requires
 * for a remote computer, and the registry key is then kept until Disconnect. EnumerateShares uses
 * only the machine name and does not check for a connection.
 */
#include "instkit/twremote.h"

#include <afxwin.h>

#include <stdio.h>
#include <string.h>

namespace {

// Copies text into a fixed field; false when it had to be cut.
bool CopyField(char* field, size_t size, const char* text) {
  if (text == NULL) text = "";
  lstrcpynA(field, text, (int)size);
  return strlen(text) < size;
}

char kComment[] = "Tidewell Remote Install Login";

}  // namespace

CTWRemote::CTWRemote(const char* lpszMachine, const char* lpszUser, const char* lpszPassword) {
  Assign(lpszMachine, lpszUser, lpszPassword);
}

CTWRemote::CTWRemote(const CTWRemote& other) {
  Assign(other.m_szMachine, other.m_szUser, other.m_szPassword);
  // The source's texts may already be cut, and a cut text fits on the second copy, so the mark is
  // taken over instead. The copy itself starts unconnected.
  m_bTextsFit = other.m_bTextsFit;
}

CTWRemote& CTWRemote::operator=(const CTWRemote& other) {
  if (this == &other) return *this;
  // Assign overwrites the key handle and the connected mark without releasing anything, so the old
  // connection must go first.
  Disconnect();
  char machine[16], user[21], password[15];
  lstrcpynA(machine, other.m_szMachine, sizeof machine);
  lstrcpynA(user, other.m_szUser, sizeof user);
  lstrcpynA(password, other.m_szPassword, sizeof password);
  BOOL fit = other.m_bTextsFit;
  Assign(machine, user, password);
  m_bTextsFit = fit;
  SecureZeroMemory(password, sizeof password);
  return *this;
}

CTWRemote::~CTWRemote() {
  Disconnect();
  SecureZeroMemory(m_szPassword, sizeof m_szPassword);
}

void CTWRemote::Assign(const char* lpszMachine, const char* lpszUser, const char* lpszPassword) {
  m_bTextsFit = TRUE;
  if (lpszMachine != NULL) {
    m_bTextsFit = CopyField(m_szMachine, sizeof m_szMachine, lpszMachine);
  } else if (!GetLocalMachineName(m_szMachine, sizeof m_szMachine)) {
    m_szMachine[0] = '\0';
  }
  if (!CopyField(m_szUser, sizeof m_szUser, lpszUser)) m_bTextsFit = FALSE;
  if (!CopyField(m_szPassword, sizeof m_szPassword, lpszPassword)) m_bTextsFit = FALSE;
  // Looks at the caller's pointer, not the stored field: NULL stands for this computer and makes
  // the object local.
  m_bRemote = !IsLocalMachine(lpszMachine);
  m_bConnected = FALSE;
  m_dwShareCount = 0;
  // Zeroing leaves lpLocalName NULL, so the connection gets no drive letter.
  ZeroMemory(&m_netResource, sizeof m_netResource);
  m_netResource.dwScope = RESOURCE_GLOBALNET;
  m_netResource.dwType = RESOURCETYPE_DISK;
  m_netResource.dwDisplayType = 0;
  m_netResource.dwUsage = RESOURCEUSAGE_CONNECTABLE;
  m_netResource.lpComment = kComment;
  m_pShares = NULL;
  m_hKey = NULL;
  m_szConnection[0] = '\0';
}

BOOL CTWRemote::GetLocalMachineName(char* lpszName, DWORD dwSize) {
  DWORD size = dwSize;
  return ::GetComputerNameA(lpszName, &size);
}

BOOL CTWRemote::IsLocalMachine(const char* lpszName) {
  if (lpszName == NULL) return TRUE;
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  if (!GetLocalMachineName(name, sizeof name)) return FALSE;
  return lstrcmpiA(lpszName, name) == 0;
}

DWORD CTWRemote::Connect(const char* lpszShare, BOOL bTestOnly) {
  // An open connection counts as success whatever share is asked for now; call Disconnect first to
  // reach another one.
  if (m_bConnected) return 0;
  if (!m_bTextsFit) return ERROR_INVALID_PARAMETER;
  char remote[MAX_PATH];
  int length = lpszShare != NULL ? snprintf(remote, sizeof remote, "\\\\%s\\%s", m_szMachine, lpszShare)
                                 : snprintf(remote, sizeof remote, "\\\\%s", m_szMachine);
  if (length < 0 || length >= (int)sizeof remote) return ERROR_INVALID_PARAMETER;
  char user[64];
  // A user with a backslash brings its own domain; any other is taken as an account of the target,
  // so USER on PC1 becomes PC1\USER.
  if (strchr(m_szUser, '\\') != NULL)
    lstrcpynA(user, m_szUser, sizeof user);
  else
    snprintf(user, sizeof user, "%s\\%s", m_szMachine, m_szUser);
  m_netResource.lpRemoteName = remote;
  DWORD error = WNetAddConnection2A(&m_netResource, m_szPassword, user, 0);
  // The array remote ends with this call, so the member must not keep pointing at it.
  m_netResource.lpRemoteName = NULL;
  if (error != NO_ERROR) return error;
  if (bTestOnly) {
    WNetCancelConnection2A(remote, 0, TRUE);
    return 0;
  }
  lstrcpynA(m_szConnection, remote, sizeof m_szConnection);
  m_bConnected = TRUE;
  return 0;
}

void CTWRemote::Disconnect() {
  if (!m_bConnected) return;
  if (m_hKey != NULL) RegCloseKey(m_hKey);
  m_hKey = NULL;
  if (m_pShares != NULL) NetApiBufferFree(m_pShares);
  m_pShares = NULL;
  m_dwShareCount = 0;
  // The connection this object made, and the computer's IPC$ session that a
  // registry connection opens beside it.
  WNetCancelConnection2A(m_szConnection, 0, TRUE);
  if (m_bRemote) {
    char ipc[MAX_PATH];
    snprintf(ipc, sizeof ipc, "\\\\%s\\ipc$", m_szMachine);
    // If the connection was to IPC$ itself, it has just been cancelled above.
    if (lstrcmpiA(ipc, m_szConnection) != 0) WNetCancelConnection2A(ipc, 0, TRUE);
  }
  m_szConnection[0] = '\0';
  m_bConnected = FALSE;
}

HKEY CTWRemote::GetMachineRegKey() {
  if (!m_bRemote) return m_hKey;
  if (!m_bConnected) {
    // No key: a NULL root must not be mistaken for this computer's registry
    // by a caller that forgot to connect, so say why.
    SetLastError(ERROR_NOT_CONNECTED);
    return NULL;
  }
  // The object owns the key and Disconnect closes it, so callers must not close it themselves.
  if (m_hKey != NULL) return m_hKey;
  LONG error = RegConnectRegistryA(m_szMachine, HKEY_LOCAL_MACHINE, &m_hKey);
  if (error != ERROR_SUCCESS) {
    m_hKey = NULL;
    SetLastError(error);
  }
  return m_hKey;
}

BOOL CTWRemote::EnumerateShares(CComboBox* pComboBox) {
  if (pComboBox == NULL || pComboBox->GetSafeHwnd() == NULL) return FALSE;
  wchar_t machine[32];
  if (MultiByteToWideChar(CP_ACP, 0, m_szMachine, -1, machine, 32) == 0) return FALSE;
  LPBYTE buffer = NULL;
  DWORD read = 0, total = 0;
  NET_API_STATUS status = NetShareEnum(machine, 2, &buffer, 0x4000, &read, &total, NULL);
  // Any status but success ends here, even a partial list with ERROR_MORE_DATA, whose buffer still
  // has to be freed.
  if (status != NERR_Success || read == 0) {
    if (buffer != NULL) NetApiBufferFree(buffer);
    return FALSE;
  }
  m_dwShareCount = read;
  SHARE_INFO_2* shares = reinterpret_cast<SHARE_INFO_2*>(buffer);
  for (DWORD i = 0; i < read; ++i) {
    // STYPE_DISKTREE is 0, so equality keeps administrative disk shares such as C$. IPC$ also
    // carries STYPE_IPC and is skipped, as are ordinary shares.
    if (shares[i].shi2_type != STYPE_SPECIAL || shares[i].shi2_netname == NULL) continue;
    char name[13] = "";
    WideCharToMultiByte(CP_ACP, 0, shares[i].shi2_netname, -1, name, sizeof name, NULL, NULL);
    name[sizeof name - 1] = '\0';
    if (lstrcmpA(name, "ADMIN$") == 0) continue;
    ::SendMessageA(pComboBox->GetSafeHwnd(), CB_INSERTSTRING, (WPARAM)-1, (LPARAM)name);
  }
  NetApiBufferFree(buffer);
  return TRUE;
}
