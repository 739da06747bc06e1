#pragma once
// The selection page: the administrator builds the list of target computers
// from typed names, the offered list (a list file or discovery) or the
// network browse tree. Each target is logged on to, probed and approved by
// the configuration plug-in before it is listed.
#include <afxcmn.h>

#include "network_tree.h"
#include "records.h"
#include "sheet.h"

// The offered list is at most this long: more rows than a list box of the
// oldest systems holds are not read. Longer list-file lines are no names.
constexpr int kMaxOfferedComputers = 32767;
constexpr int kMaxListFileLine = 256;

// Fills the offered list with the servers that discovery knows for the
// product; returns the number of computers in the discovery table, whether or
// not any of them was added (0 when it cannot be read). Called only when
// discovery is usable (the plug-in uses it, its service is installed and the
// product's descriptor registered). The page drops rows that are no valid
// computer names.
int FillOfferedFromDiscovery(CListBox& offered);

class CRemoteListStep : public CWizardPage {
 public:
  CRemoteListStep();
  ~CRemoteListStep() override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;
  void OnCancel() override;

  afx_msg void OnAdd();
  afx_msg void OnRemove();
  afx_msg void OnOfferedSelChange();
  afx_msg void OnOfferedDblClk();
  afx_msg void OnNameChange();
  afx_msg void OnTreeSelChanged(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnTreeSetFocus(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnTreeDblClk(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void AddComputer();
  DWORD AddTarget();
  DWORD ConnectAndProbe(bool* pMadeConnection);
  int ReadServerList();
  void PruneOffered();
  void SaveTargets();
  void UpdateWizardButtons();
  void FreeItems();
  int FindRow(LPCTSTR computer) const;
  void TakeServerFromTree();
  void ClearAccount();
  void ShowConnectError(DWORD error);

  CEdit m_computerName;
  CListBox m_targets;
  CListBox m_offered;
  CNetworkTree m_tree;

  // The computer being added and the account of its last logon.
  char m_szComputer[16];
  char m_szUser[48];
  char m_szPassword[48];
  int m_nCompleted;  // offered row the edit completed to, -1 for none
};
