#pragma once
// The product's job queue folder.
#include "instkit/instkit_api.h"

// Records of the product's core library; they are only passed through.
struct tagQJOBITEM;
struct tagQUEUEINFO;

class INSTKIT_API CJobQueue {
 public:
  CJobQueue();
  CJobQueue(const CJobQueue& other);
  CJobQueue& operator=(const CJobQueue& other);
  ~CJobQueue();

  BOOL Exists() const { return m_bExists; }

  // The queue folder: the product's home folder + "\00000001.QSD"; empty when
  // the home folder is not registered.
  static CString GetPath();
  static BOOL QueueExists();
  static BOOL DeleteQueue();

  // Through the product's core library MAINSPRING.DLL, loaded for each call.
  static BOOL CreateQueue(char* lpszFolder);
  static BOOL GetQueueJobs(char* lpszQueue, DWORD dwFlags, tagQJOBITEM* pItems, DWORD dwCount, DWORD* pdwReturned,
                           tagQUEUEINFO* pInfo);
  static DWORD GetQueueJobStatus(DWORD dwStatus, DWORD dwFlags);
  static BOOL AddQueueJob(char* lpszQueue, char* lpszJob, WORD wType, char* lpszOwner, DWORD dwFlags, DWORD* pdwJobId);
  static BOOL DeleteQueueJob(char* lpszQueue, DWORD dwJobId, DWORD dwFlags);
  static BOOL GetDefaultQueue(char* lpszServer, char* lpszQueue, DWORD* pdwFlags);

 private:
  BOOL m_bExists;
};
