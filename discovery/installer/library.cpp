// The library's application object and its seven exports. Every export
// builds one setup engine, runs one sequence on it and destroys it.
#include "setup.h"

namespace {

// Turns the arguments of each export into settings on a CDiscoverySetup, runs a sequence and hands
// back its error code, 0 for success. The exports that install share InstallSequence; those that
// add a product reach it through AddProductSequence, which first gives the descriptor to the
// engine. Bad arguments are refused before a setup object exists. The application object switches
// MFC's resource lookup to this library while it is loaded.
class CDiscoverySetupApp : public CWinApp {
 public:
  CDiscoverySetupApp() : CWinApp("beaconinst"), m_previousResources(NULL) {}
  BOOL InitInstance() override {
    // Dialog 9983 and the restart notice's strings come from this library.
    m_previousResources = AfxGetResourceHandle();
    AfxSetResourceHandle(AfxGetInstanceHandle());
    return TRUE;
  }
  int ExitInstance() override {
    if (m_previousResources != NULL) AfxSetResourceHandle(m_previousResources);
    return CWinApp::ExitInstance();
  }

 private:
  HINSTANCE m_previousResources;
};

CDiscoverySetupApp theApp;

typedef DWORD(WINAPI* SetDescriptorFn)(const tagProductStruct* descriptor);

// Source: a given text, else this library's folder. Destination: a given
// text, "" this library's folder, NULL the Windows folder.
DWORD SetFolders(CDiscoverySetup& setup, LPCSTR source, LPCSTR destination) {
  const int sourceMode = source != NULL && source[0] != '\0' ? 1 : 0;
  // NULL has to be tested before the first character is read. A source of "" with a destination of
  // NULL gives modes 0 and 2.
  const int destinationMode = destination == NULL ? 2 : destination[0] == '\0' ? 0 : 1;
  return setup.SetDirectories(sourceMode, source, destinationMode, destination);
}

// Only the answer 1 means an upgrade; any other takes the fresh install. Neither path returns a
// value, so InstallSequence reads the outcome from m_lastResult.
void Dispatch(CDiscoverySetup& setup) {
  if (setup.CheckVersions() == 1)
    setup.UpgradeInstall();
  else
    setup.FreshInstall();
}

// The install after the folders are set: INI file, versions, dispatch.
DWORD InstallSequence(CDiscoverySetup& setup, LPCSTR source, LPCSTR destination, bool duplicateCleanUp) {
  DWORD result = SetFolders(setup, source, destination);
  if (result != 0) return result;
  if (!setup.CheckIniFile()) return ERROR_INVALID_DATA;
  Dispatch(setup);
  // Its return code is dropped: a duplicate that stays does not make the installation fail.
  if (duplicateCleanUp) RemoveDuplicateProductDll("wareindex.dll");
  return setup.m_lastResult;
}

DWORD AddProductSequence(CDiscoverySetup& setup, const tagProductStruct* descriptor, LPCSTR source,
                         LPCSTR destination) {
  setup.RemoveOldProductDescriptor(descriptor->ProductCode);
  // Carries the engine's error past the installation. If it is 126 and InstallSequence returns 0,
  // the caller gets 126; if InstallSequence fails too, its own error wins.
  DWORD notWritten = 0;
  {
    // Freed before any file is copied: a loaded engine could not be replaced.
    CBoundLibrary engine("BEACONET.dll");
    SetDescriptorFn set = engine.Procedure<SetDescriptorFn>("TWSetProductDescriptor");
    if (set == NULL) {
      notWritten = engine.Error();
      setup.LogFormat(EVENTLOG_WARNING_TYPE, "TWSetProductDescriptor  %d\n", (int)notWritten);
    } else {
      const DWORD written = set(descriptor);
      // An engine that refuses the descriptor ends the sequence before any folder is set or file
      // copied, unlike an engine that could not be called.
      if (written != 0) {
        setup.LogFormat(EVENTLOG_WARNING_TYPE, "TWSetProductDescriptor  %d\n", (int)written);
        return written;
      }
      // UpdateRegistration would otherwise write the product's descriptors again to notify the
      // engine, which has just been given this one.
      setup.SetDescriptorAlreadySet(TRUE);
    }
  }
  // Needed before InstallSequence: LoadComponents uses the code to pass over the product itself,
  // and UpdateRegistration uses it to find the product's descriptors. MorrDSAddProduct sets it
  // nowhere else.
  setup.SetProductCode(descriptor->ProductCode);
  const DWORD installed = InstallSequence(setup, source, destination, true);
  // The installation goes on without the engine, but the product is not
  // registered: that is no success.
  return installed != 0 ? installed : notWritten;
}

// The build number goes above bit 16: version 5 with build 2 gives 131077.
DWORD VersionOf(const tagProductStruct* descriptor) {
  return (DWORD)descriptor->VersionNumber | (DWORD)descriptor->BuildNumber << 16;
}

// No exception leaves an export: the layer's allocations throw.
template <typename Fn>
DWORD Guarded(Fn fn) {
  // CMemoryException derives from CException, so its handler has to come first. MFC throws
  // pointers, which the handler must free with Delete.
  try {
    return fn();
  } catch (CMemoryException* e) {
    e->Delete();
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (CException* e) {
    e->Delete();
    return ERROR_INVALID_DATA;
  } catch (...) {
    return ERROR_INVALID_DATA;
  }
}

}  // namespace

extern "C" DWORD WINAPI MorrDSInstall(DWORD productCode, LPCSTR source, LPCSTR destination, int noNewUser) {
  if (productCode == 0) return ERROR_INVALID_DATA;
  return Guarded([&]() -> DWORD {
    CDiscoverySetup setup;
    setup.SetProductCode(productCode);
    setup.SetNoNewUser(noNewUser);
    return InstallSequence(setup, source, destination, true);
  });
}

extern "C" DWORD WINAPI MorrDSUnInstall() {
  return Guarded([&]() -> DWORD {
    CDiscoverySetup setup;
    setup.Uninstall();
    return setup.m_lastResult;
  });
}

extern "C" DWORD WINAPI MorrDSRemove(DWORD productCode) {
  if (productCode == 0) return ERROR_INVALID_DATA;
  return Guarded([&]() -> DWORD {
    CDiscoverySetup setup;
    setup.SetProductCode(productCode);
    setup.RemoveProductDescriptor(productCode);
    // Taken before the component's key is removed, so the result speaks for the descriptor alone.
    DWORD result = setup.m_lastResult;
    setup.RemoveInstalledComponent();
    return result;
  });
}

extern "C" DWORD WINAPI MorrDSAddProduct(const tagProductStruct* descriptor, LPCSTR source, LPCSTR destination,
                                         int noNewUser) {
  if (descriptor == NULL || descriptor->ProductCode == 0) return ERROR_INVALID_DATA;
  return Guarded([&]() -> DWORD {
    CDiscoverySetup setup;
    setup.SetNoNewUser(noNewUser);
    const DWORD result = AddProductSequence(setup, descriptor, source, destination);
    // RemoveOldProductDescriptor may have stopped the service along with the former registration,
    // so this runs even when the sequence failed.
    setup.RestartStoppedDiscovery();
    return result;
  });
}

extern "C" DWORD WINAPI MorrDSRegisterProduct(const tagProductStruct* descriptor, DWORD /*reserved*/) {
  if (descriptor == NULL || descriptor->ProductCode == 0) return ERROR_INVALID_DATA;
  return Guarded([&]() -> DWORD {
    CDiscoverySetup setup;
    setup.SetProduct(descriptor->ProductCode, descriptor->SubType, VersionOf(descriptor));
    setup.RemoveOldProductDescriptor(descriptor->ProductCode);
    const DWORD result = setup.RegisterProductDescriptor(descriptor);
    // The marker tells LoadComponents that this product has no stop library.
    setup.RegisterInstalledComponent("NONAME");
    setup.RestartStoppedDiscovery();
    return result;
  });
}

extern "C" DWORD WINAPI MorrDSPatch(DWORD /*reserved*/, LPCSTR /*source*/, LPCSTR destination, DWORD /*reserved2*/) {
  return Guarded([&]() -> DWORD {
    CDiscoverySetup setup;
    setup.SetProductCode(0);
    // A patch adds no product, so the user count must stay as it is.
    setup.SetNoNewUser(1);
    // A patch always takes the files that came with this library.
    return InstallSequence(setup, NULL, destination, false);
  });
}

extern "C" DWORD WINAPI MorrDSAddProductEx(const tagProductStruct* descriptor, LPCSTR source, LPCSTR destination,
                                           int noNewUser, HWND owner, LPCSTR stopDllPath, int* quiet) {
  if (descriptor == NULL || descriptor->ProductCode == 0 || stopDllPath == NULL || stopDllPath[0] == '\0' ||
      noNewUser < 0)
    return ERROR_INVALID_DATA;
  return Guarded([&]() -> DWORD {
    CDiscoverySetup setup;
    setup.SetNoNewUser(noNewUser);
    setup.SetProduct(descriptor->ProductCode, descriptor->SubType, VersionOf(descriptor));
    // The flag behind quiet is read when CopySharedFiles begins, so the caller's int must stay
    // valid during the call.
    setup.SetInteractive(owner, quiet);
    const DWORD result = AddProductSequence(setup, descriptor, source, destination);
    setup.RegisterInstalledComponent(stopDllPath);
    setup.RestartStoppedDiscovery();
    return result;
  });
}
