// The setup media description: read only, through the private-profile calls.
#include "instkit/setupinf.h"

#include <io.h>
#include <stdlib.h>

#include "text.h"

const CString CSetupInf::m_sTDWSETUP_INF("TDWSETUP.INF");
const CString CSetupInf::m_sComponents("Components");
const CString CSetupInf::m_sDataMigration("DataMigration");
const CString CSetupInf::m_sKVXFrameWork("KVXFrameWork");
const CString CSetupInf::m_sKVXFrameWorkSetupFileName("KVXFrameWorkSetupFileName");
const CString CSetupInf::m_sProductInfo("ProductInfo");
const CString CSetupInf::m_sProductName("ProductName");
const CString CSetupInf::m_sSetupFileName("SetupFileName");
const CString CSetupInf::m_sQMLicenseInfo("QMLicenseInfo");
const CString CSetupInf::m_sProdSubType("ProdSubType");
const CString CSetupInf::m_sLicenseTextFile("LicenseTextFile");

// FindFile also fills m_sFileName, so it runs in the body, once that member is constructed.
// Without the file the readers fall back to 0, empty text or -1.
CSetupInf::CSetupInf() : m_nHSMAvailable(0), m_nKVXFWAvailable(0), m_bExists(FALSE) { m_bExists = FindFile(); }

// Takes over the other object's search result and cached values; the disk is not searched again. A
// new member has to be added here and in operator= alike.
CSetupInf::CSetupInf(const CSetupInf& other)
    : m_sFileName(other.m_sFileName),
      m_nHSMAvailable(other.m_nHSMAvailable),
      m_nKVXFWAvailable(other.m_nKVXFWAvailable),
      m_sKVXFWSetupFileName(other.m_sKVXFWSetupFileName),
      m_sSetupProductName(other.m_sSetupProductName),
      m_sSetupFileNameValue(other.m_sSetupFileNameValue),
      m_bExists(other.m_bExists),
      m_sLicenseTextFileName(other.m_sLicenseTextFileName) {}

CSetupInf& CSetupInf::operator=(const CSetupInf& other) {
  m_sFileName = other.m_sFileName;
  m_nHSMAvailable = other.m_nHSMAvailable;
  m_nKVXFWAvailable = other.m_nKVXFWAvailable;
  m_sKVXFWSetupFileName = other.m_sKVXFWSetupFileName;
  m_sSetupProductName = other.m_sSetupProductName;
  m_sSetupFileNameValue = other.m_sSetupFileNameValue;
  m_bExists = other.m_bExists;
  m_sLicenseTextFileName = other.m_sLicenseTextFileName;
  return *this;
}

CSetupInf::~CSetupInf() {}

BOOL CSetupInf::FindFile() {
  CString folder = instkit::ModuleFolder();
  if (folder.IsEmpty()) return FALSE;
  // Relative paths of the whole setup resolve against the setup's folder from here on.
  SetCurrentDirectoryA(folder);
  // The name is appended without a separator, so the folder must end in one. The full path matters
  // because the private-profile calls look for a bare file name in the Windows directory.
  m_sFileName = folder + m_sTDWSETUP_INF;
  return _access(m_sFileName, 0) == 0;
}

int CSetupInf::IsHSMAvailable() {
  if (m_bExists) m_nHSMAvailable = (int)GetPrivateProfileIntA(m_sComponents, m_sDataMigration, 0, m_sFileName);
  return m_nHSMAvailable;
}

int CSetupInf::IsKVXFWAvailable() {
  if (m_bExists) m_nKVXFWAvailable = (int)GetPrivateProfileIntA(m_sComponents, m_sKVXFrameWork, 0, m_sFileName);
  return m_nKVXFWAvailable;
}

// Refreshes the member from the file and returns the member's own text, so the pointer lasts only
// until that member changes or the object goes. A missing or empty key keeps the earlier value.
// The room includes the terminator: 255 gives at most 254 characters.
const char* CSetupInf::ReadText(const CString& section, const CString& key, DWORD room, CString& member) {
  if (m_bExists) {
    char buffer[261];
    if (room > sizeof buffer) room = sizeof buffer;
    if (GetPrivateProfileStringA(section, key, "", buffer, room, m_sFileName) > 0) member = buffer;
  }
  return member;
}

const char* CSetupInf::GetKVXFWSetupFileName() {
  return ReadText(m_sComponents, m_sKVXFrameWorkSetupFileName, 261, m_sKVXFWSetupFileName);
}
const char* CSetupInf::GetSetupProductName() { return ReadText(m_sProductInfo, m_sProductName, 255, m_sSetupProductName); }
const char* CSetupInf::GetSetupFileName() { return ReadText(m_sProductInfo, m_sSetupFileName, 261, m_sSetupFileNameValue); }

int CSetupInf::GetProductSubType() {
  if (!m_bExists) return -1;
  // The default of -1 makes an absent key look like a value out of range: 3 is returned as 3,
  // while 5 or no entry gives -1.
  int value = (int)GetPrivateProfileIntA(m_sQMLicenseInfo, m_sProdSubType, -1, m_sFileName);
  return value >= 0 && value <= 4 ? value : -1;
}

const char* CSetupInf::GetLicenseTextFileName() {
  if (m_bExists) {
    char text[261];
    if (GetPrivateProfileStringA(m_sQMLicenseInfo, m_sLicenseTextFile, "", text, sizeof text, m_sFileName) > 0) {
      char full[MAX_PATH];
      // A relative entry is resolved against the current directory, which FindFile set to the
      // setup's folder; had it changed since, the result would point elsewhere.
      if (_fullpath(full, text, sizeof full) != NULL) m_sLicenseTextFileName = full;
    }
  }
  return m_sLicenseTextFileName;
}
