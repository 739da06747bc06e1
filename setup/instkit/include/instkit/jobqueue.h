#pragma once
// The product's job queue folder.
#include "instkit/instkit_api.h"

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

 private:
  BOOL m_bExists;
};
