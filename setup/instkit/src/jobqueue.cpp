#include "instkit/jobqueue.h"

#include "instkit/computer.h"
#include "instkit/morrregistry.h"
#include "instkit/settings.h"

CJobQueue::CJobQueue() : m_bExists(QueueExists()) {}
CJobQueue::CJobQueue(const CJobQueue& other) : m_bExists(other.m_bExists) {}
CJobQueue& CJobQueue::operator=(const CJobQueue& other) {
  m_bExists = other.m_bExists;
  return *this;
}
CJobQueue::~CJobQueue() {}

CString CJobQueue::GetPath() {
  char home[261] = "";
  DWORD size = sizeof home - 1;
  if (!CMorrRegistry::GetTidewellHomeDir(home, &size, NULL) || home[0] == '\0') return CString();
  CString path(home);
  TrimTailBackSlash(path);
  return path + "\\00000001.QSD";
}

BOOL CJobQueue::QueueExists() {
  CString path = GetPath();
  // Without a registered home folder there is no queue (and "\00000001.QSD"
  // would name a folder in the current drive's root).
  return !path.IsEmpty() && CComputer::DirectoryExists(path);
}
