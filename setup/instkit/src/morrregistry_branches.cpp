// The registry layer's client and database agents, the copy of the product's
// former descriptor, and the removal of whole branches at uninstall.
#include <string.h>

#include <string>
#include <vector>

#include "instkit/morrregistry.h"
#include "morrregistry_entries.h"
#include "platform/handles.h"

using instkit::FolderOf;
using instkit::SubKeyNames;

namespace {

const char kOldDBAgentsParent[] = "SOFTWARE\\Quillmarch\\TidewellXT";
const char kOldDBAgents[] = "OldDBAgents";
const char kOldDBAgentsKey[] = "SOFTWARE\\Quillmarch\\TidewellXT\\OldDBAgents";
const char kOldVUDarazProducts[] = "SOFTWARE\\Morrowin\\VUDaraz\\CurrentVersion\\Products";
const char kRpcServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\DbaRpcService";
const char kImagePath[] = "ImagePath";
const char kAgentLibrary[] = "dll";
const char kExchangeAgent[] = "dbaexch";
const char kExchangeAgent2[] = "dbaxchg2";

HKEY Hive(HKEY hive) { return hive != NULL ? hive : HKEY_LOCAL_MACHINE; }

// An agent path names its parent key and, as its last component, the fragment
// that the agents' sub-key names contain.
struct AgentPath {
  CString parent;
  CString fragment;
};

bool SplitAgentPath(const CString& agentPath, int newKey, AgentPath* split) {
  CString root = newKey ? CMorrRegistry::m_sTidewellKey : CMorrRegistry::m_sOldMorrowinKey;
  if (root.IsEmpty()) return false;
  CString full = !agentPath.IsEmpty() && agentPath[0] == '\\' ? root + agentPath : root + "\\" + agentPath;
  int slash = full.ReverseFind('\\');
  split->parent = full.Left(slash);
  split->fragment = full.Mid(slash + 1);
  // An empty fragment is in every name: it would stand for all agents at once.
  return !split->fragment.IsEmpty();
}

bool Contains(const std::string& name, const CString& fragment) { return name.find((const char*)fragment) != std::string::npos; }

// The folder of the agent's library, from its "dll" value.
BOOL AgentFolder(HKEY parent, const std::string& name, REGSAM access, CString* folder) {
  platform::UniqueKey agent;
  if (RegOpenKeyExA(parent, name.c_str(), 0, access, agent.put()) != ERROR_SUCCESS) return FALSE;
  char library[261];
  if (!instkit::ReadRegText(agent.get(), kAgentLibrary, library, sizeof library)) return FALSE;
  *folder = FolderOf(library);
  return TRUE;
}

// Both removals below a hive: the branch with its contents, then its key.
void RemoveBranch(HKEY hive, const CString& parent, const char* name, bool emptyFirst) {
  if (emptyFirst) CMorrRegistry::DeleteSubKeys(hive, parent + "\\" + name);
  instkit::DeleteRegSubKey(hive, parent, name);
}

// The loaded hives of the computer's user profiles (one ProfileList sub-key
// each, named by the user's SID). A profile whose hive is not loaded is passed
// over: its hive file belongs to a user who is not logged on.
template <typename Step>
void ForEachProfileHive(Step step) {
  platform::UniqueKey list;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CMorrRegistry::m_sProfileListKey, 0, KEY_READ, list.put()) != ERROR_SUCCESS)
    return;
  std::vector<std::string> profiles = SubKeyNames(list.get());
  list.reset();
  for (size_t i = 0; i < profiles.size(); ++i) {
    platform::UniqueKey hive;
    if (RegOpenKeyExA(HKEY_USERS, profiles[i].c_str(), 0, KEY_ALL_ACCESS, hive.put()) != ERROR_SUCCESS) continue;
    step(hive.get());
  }
}

}  // namespace

// ---------------------------------------------------------------------------
BOOL CMorrRegistry::SetAgentHomeDir(const char* lpszFolder) {
  if (m_sAgentKey.IsEmpty()) return FALSE;
  return instkit::WriteRegText(HKEY_LOCAL_MACHINE, m_sAgentKey, m_sPath, lpszFolder);
}

BOOL CMorrRegistry::SetClientAgentHomeDir() {
  if (!MayWrite()) return FALSE;
  CString folder(m_settings.ClientAgentPath());
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] == '\\') folder = folder.Left(folder.GetLength() - 1);
  return SetAgentHomeDir(folder);
}

BOOL CMorrRegistry::GetDBAgentHomeDir(CString sAgentPath, char* lpszOut, DWORD* pnSize, int nNewKey, HKEY hHive) {
  if (lpszOut == NULL || pnSize == NULL || *pnSize == 0) return FALSE;
  lpszOut[0] = '\0';
  AgentPath split;
  if (!SplitAgentPath(sAgentPath, nNewKey, &split)) return FALSE;
  platform::UniqueKey parent;
  if (RegOpenKeyExA(Hive(hHive), split.parent, 0, KEY_ALL_ACCESS, parent.put()) != ERROR_SUCCESS) return FALSE;
  std::vector<std::string> agents = SubKeyNames(parent.get());
  for (size_t i = 0; i < agents.size(); ++i) {
    CString folder;
    // An agent that does not open, or names no library, tells no folder.
    if (!Contains(agents[i], split.fragment) || !AgentFolder(parent.get(), agents[i], KEY_READ, &folder)) continue;
    lstrcpynA(lpszOut, folder, (int)*pnSize);
    return TRUE;
  }
  return FALSE;
}

BOOL CMorrRegistry::ExistOther_DBAgents(CString sAgentPath, int nNewKey, CString& sFolder) {
  AgentPath split;
  if (!SplitAgentPath(sAgentPath, nNewKey, &split)) return FALSE;
  platform::UniqueKey parent;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, split.parent, 0, KEY_ALL_ACCESS, parent.put()) != ERROR_SUCCESS) return FALSE;
  std::vector<std::string> agents = SubKeyNames(parent.get());
  for (size_t i = 0; i < agents.size(); ++i) {
    if (Contains(agents[i], split.fragment) || agents[i] == kExchangeAgent) continue;
    // Another agent is there even when its key or library cannot be read;
    // the folder then keeps its earlier text.
    CString folder;
    if (AgentFolder(parent.get(), agents[i], KEY_ALL_ACCESS, &folder)) sFolder = folder;
    return TRUE;
  }
  return FALSE;
}

void CMorrRegistry::DeleteAgentSubKeys(CString sAgentPath, int nNewKey) {
  AgentPath split;
  if (!SplitAgentPath(sAgentPath, nNewKey, &split)) return;
  platform::UniqueKey parent;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, split.parent, 0, KEY_ALL_ACCESS, parent.put()) != ERROR_SUCCESS) return;
  // All names first: deleting while walking would shift the indices.
  std::vector<std::string> agents = SubKeyNames(parent.get());
  for (size_t i = 0; i < agents.size(); ++i) {
    if (agents[i].empty() || !Contains(agents[i], split.fragment)) continue;
    RegDeleteKeyA(parent.get(), agents[i].c_str());
    if (lstrcmpiA(agents[i].c_str(), kExchangeAgent2) == 0) RegDeleteKeyA(parent.get(), kExchangeAgent);
  }
}

void CMorrRegistry::UpdateRPCImagePath(CString sImagePath) {
  if (sImagePath.IsEmpty()) return;
  platform::UniqueKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRpcServiceKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return;
  char current[261];
  // An image path that cannot be read counts as another one.
  BOOL known = instkit::ReadRegText(key.get(), kImagePath, current, sizeof current);
  if (known && lstrcmpiA(current, sImagePath) == 0) return;
  DWORD attributes = GetFileAttributesA(sImagePath);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  RegSetValueExA(key.get(), kImagePath, 0, REG_EXPAND_SZ, (const BYTE*)(const char*)sImagePath,
                 (DWORD)sImagePath.GetLength() + 1);
}

// ---------------------------------------------------------------------------
void CMorrRegistry::CreateOldProdDscrpt() {
  CString product(m_settings.Product());
  // No name would read and write the keys' unnamed values.
  if (product.IsEmpty()) return;
  platform::UniqueKey source;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOldVUDarazProducts, 0, KEY_ALL_ACCESS, source.put()) != ERROR_SUCCESS &&
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_sOldProductsKey, 0, KEY_ALL_ACCESS, source.put()) != ERROR_SUCCESS)
    return;
  tagProductStruct record;
  memset(&record, 0, sizeof record);
  DWORD size = sizeof record;
  if (RegQueryValueExA(source.get(), product, NULL, NULL, (LPBYTE)&record, &size) != ERROR_SUCCESS) return;
  platform::UniqueKey copy;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOldDBAgentsKey, 0, KEY_ALL_ACCESS, copy.put()) != ERROR_SUCCESS &&
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, kOldDBAgentsKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                      copy.put(), NULL) != ERROR_SUCCESS)
    return;
  RegSetValueExA(copy.get(), product, 0, REG_BINARY, (const BYTE*)&record, sizeof record);
}

void CMorrRegistry::DeleteOldProdDscrpt() {
  CString product(m_settings.Product());
  if (product.IsEmpty()) return;
  platform::UniqueKey copy;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOldDBAgentsKey, 0, KEY_ALL_ACCESS, copy.put()) != ERROR_SUCCESS) return;
  tagProductStruct record;
  DWORD size = sizeof record;
  if (RegQueryValueExA(copy.get(), product, NULL, NULL, (LPBYTE)&record, &size) == ERROR_SUCCESS)
    RegDeleteValueA(copy.get(), product);
  DWORD values = 0;
  LONG counted = RegQueryInfoKeyA(copy.get(), NULL, NULL, NULL, NULL, NULL, NULL, &values, NULL, NULL, NULL, NULL);
  copy.reset();
  if (counted == ERROR_SUCCESS && values == 0)
    instkit::DeleteRegSubKey(HKEY_LOCAL_MACHINE, kOldDBAgentsParent, kOldDBAgents);
}

// ---------------------------------------------------------------------------
void CMorrRegistry::DeleteOldTidewellKey(CString sKey) {
  while (!sKey.IsEmpty() && sKey[0] == '\\') sKey = sKey.Mid(1);
  while (!sKey.IsEmpty() && sKey[sKey.GetLength() - 1] == '\\') sKey = sKey.Left(sKey.GetLength() - 1);
  // An empty key would name the former maker key itself.
  if (sKey.IsEmpty()) return;
  DeleteSubKeys(HKEY_LOCAL_MACHINE, m_sOldMorrowinKey + "\\" + sKey);
  platform::UniqueKey maker;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_sOldMorrowinKey, 0, KEY_ALL_ACCESS, maker.put()) != ERROR_SUCCESS) return;
  RegDeleteKeyA(maker.get(), sKey);
  maker.reset();
  // The former maker key goes only when nothing else is left in it.
  instkit::DeleteRegSubKey(HKEY_LOCAL_MACHINE, m_sSoftwareKey, "Morrowin");
}

// The branch removers never run on an empty root: it would stand for the
// whole hive.
void CMorrRegistry::DeleteMorrowinBranch(int nAll) {
  if (m_sMorrowinKey.IsEmpty()) return;
  if (nAll) DeleteSubKeys(HKEY_LOCAL_MACHINE, m_sMorrowinKey);
  instkit::DeleteRegSubKey(HKEY_LOCAL_MACHINE, m_sSoftwareKey, m_sMorrowin);
}

void CMorrRegistry::DeleteTidewellBranch(int nAll) {
  if (m_sTidewellKey.IsEmpty() || m_sMorrowinKey.IsEmpty()) return;
  if (nAll) DeleteSubKeys(HKEY_LOCAL_MACHINE, m_sTidewellKey);
  instkit::DeleteRegSubKey(HKEY_LOCAL_MACHINE, m_sMorrowinKey, m_sTidewell);
}

void CMorrRegistry::DeleteTidewellBaseBranch() {
  int slash = m_sTidewellBaseKey.ReverseFind('\\');
  if (slash <= 0 || slash == m_sTidewellBaseKey.GetLength() - 1) return;
  CString parent = m_sTidewellBaseKey.Left(slash);
  CString name = m_sTidewellBaseKey.Mid(slash + 1);
  RemoveBranch(HKEY_LOCAL_MACHINE, parent, name, true);
}

void CMorrRegistry::DeleteSwiftRemedyBranch() {
  if (m_sTidewellKey.IsEmpty()) return;
  RemoveBranch(HKEY_LOCAL_MACHINE, m_sTidewellKey, m_sSwiftRemedy, true);
}

void CMorrRegistry::DeleteTidewellUserBranches() {
  if (m_sMorrowinKey.IsEmpty()) return;
  const CString maker(m_sMorrowinKey);
  RemoveBranch(HKEY_CURRENT_USER, maker, m_sTidewell, true);
  ForEachProfileHive([&maker](HKEY hive) { RemoveBranch(hive, maker, m_sTidewell, true); });
}

void CMorrRegistry::DeleteMorrowinUserBranches(int nAll) {
  if (m_sMorrowinKey.IsEmpty()) return;
  const CString maker(m_sMorrowinKey);
  const bool all = nAll != 0;
  if (all) DeleteSubKeys(HKEY_CURRENT_USER, maker);
  instkit::DeleteRegSubKey(HKEY_CURRENT_USER, m_sSoftwareKey, m_sMorrowin);
  ForEachProfileHive([&maker, all](HKEY hive) {
    if (all) DeleteSubKeys(hive, maker);
    instkit::DeleteRegSubKey(hive, m_sSoftwareKey, m_sMorrowin);
  });
}
