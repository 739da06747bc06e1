/*
 * Pairs a program's window class name with its mutex name, so that one object can tell whether the
 * program runs and close its window. The static forms need no object and work from a name or text
 * passed in, and the CString constants hold a class and mutex name for each enumerator.
 */
#pragma once
// One of the product's GUI programs, named by its main window's class and the
// mutex it holds to stay single: is it running, and close it.
#include "instkit/instkit_api.h"

class INSTKIT_API CApplication {
 public:
  enum Application { Manager = 0, Admin = 1, CentralDBConfig = 2, Monitor = 3, DeviceConfig = 4 };

  CApplication(Application application);
  CApplication(const char* lpszClassName, const char* lpszMutexName);
  CApplication(const CApplication& other);
  CApplication& operator=(const CApplication& other);
  ~CApplication();

  const char* GetClassNameA() const { return m_sClassName; }
  BOOL IsRunning() const;
  BOOL CloseWindow() const;

  static BOOL IsRunning(const char* lpszMutexName);
  static HWND FindWindowA(const char* lpszText);
  static BOOL CloseWindow(const char* lpszClassName);
  static void CloseWindows(const char* lpszText);

  // These are filled at run time, so a global CApplication in another source file of the same
  // module may be constructed before they have their text.
  static const CString TidewellManagerClass;
  static const CString TidewellManagerMutex;
  static const CString TidewellrAdminClass;
  static const CString TidewellAdminMutex;
  static const CString TidewellCentralDBConfigClass;
  static const CString TidewellCentralDBConfigMutex;
  static const CString TidewellMonitorClass;
  static const CString TidewellMonitorMutex;
  static const CString TidewellDeviceConfigClass;
  static const CString TidewellDeviceConfigMutex;

 private:
  void Construct(const char* lpszClassName, const char* lpszMutexName);

  CString m_sClassName;
  CString m_sMutexName;
};
