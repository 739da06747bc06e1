#pragma once
// Setup log, status message to the pushing computer, and the MIF files.
#include "instkit/instkit_api.h"

// Appends time-stamped lines to the setup log. Several setups, in several
// processes, may share one log: each line is appended under a lock.
class INSTKIT_API CLog {
 public:
  // The static form takes the log's path wrapped in CLog::Path, so that a call
  // through an object can never take the format for the path.
  struct Path {
    explicit Path(const char* text) : m_lpszText(text) {}
    explicit Path(const CString& text) : m_lpszText(text) {}
    const char* m_lpszText;
  };

  CLog(const char* lpszLogFile);
  CLog(const CLog& other);
  CLog& operator=(const CLog& other);
  ~CLog();

  static BOOL Write(Path logFile, const char* lpszFormat, ...);
  BOOL Write(const char* lpszFormat, ...);

  const char* GetLogFile() const { return m_sLogFile; }

  // Appends one finished line (date, time, tab, text, CR LF); the text is
  // written unchanged, never used as a format.
  static BOOL AppendText(const char* lpszLogFile, const char* lpszText);

 private:
  CString m_sLogFile;
};

// Sends StatusReport messages to the mailslot "status" of the pushing computer.
class INSTKIT_API CRemoteMailslot {
 public:
  CRemoteMailslot(const char* lpszComputer);
  CRemoteMailslot(const CRemoteMailslot& other);
  CRemoteMailslot& operator=(const CRemoteMailslot& other);
  ~CRemoteMailslot();

  static BOOL SendStatus(const char* lpszComputer, unsigned int nPhase, unsigned int nStatus);
  BOOL SendStatus(unsigned int nPhase, unsigned int nStatus);

  // The mailslot name that SendStatus opens for a computer: the local form
  // when the computer is this one. FALSE when the name does not fit.
  static BOOL MailslotName(const char* lpszComputer, char* lpszName, size_t cchName);

 private:
  CString m_sComputer;
};

// The component MIF (Create(path), WriteStatus(path, serial, failed, text)) and
// the status MIF (Create(path, type), WriteStatus(path, text, result),
// WriteEndOfMIF(path)) for software-distribution systems.
class INSTKIT_API CMIF {
 public:
  CMIF(const char* lpszFile);
  CMIF(const char* lpszFile, const char* lpszSerialNumber);
  CMIF(const CMIF& other);
  CMIF& operator=(const CMIF& other);
  ~CMIF();

  static BOOL Create(const char* lpszFile);
  static BOOL Create(const char* lpszFile, int nType);
  static BOOL WriteStatus(const char* lpszFile, const char* lpszSerialNumber, int nFailed,
                          const char* lpszDescription);
  static BOOL WriteStatus(const char* lpszFile, const char* lpszDescription, int nResult);
  static BOOL WriteEndOfMIF(const char* lpszFile);

  BOOL Create();
  BOOL Create(int nType);
  BOOL WriteStatus(int nFailed, const char* lpszDescription);
  BOOL WriteStatus(const char* lpszDescription, int nResult);
  BOOL WriteEndOfMIF();

 private:
  CString m_sFile;
  CString m_sSerialNumber;
};
