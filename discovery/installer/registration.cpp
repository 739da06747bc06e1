// Discovery's registration: the implementation key and its user count, the
// event source, product descriptors, InstalledComponents and the uninstall.
#include <new>

#include "regkey/DynamicLibrary.h"
#include "regkey/RegistryKey.h"
#include "setup.h"

namespace {

// Keeps the registry's account of who uses discovery and removes discovery when nobody is left.
// Two records matter: the descriptor values under the Products key, one walk over which finds a
// product's entries, and UsersCounter under the implementation key. Registering writes the
// descriptor through the engine before the counter changes; removing deletes the descriptor and
// then runs Uninstall, which lowers the counter and cleans up once no descriptor is left. The keys
// of the former release are handled beside these, and while they hold descriptors the clean-up is
// held back.
const char kKeyClass[] = "MWRData";
const char kEventSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\MorrDiscovery";
const char kFormerProducts[] = "SOFTWARE\\Morrowin\\Products";
const char kFormerImplementationList[] = "SOFTWARE\\Morrowin\\DiscoveryImplementationList";
const char kFormerImplementation[] = "SOFTWARE\\Morrowin\\DiscoveryImplementationList\\BEACONET";
const char kServiceName[] = "TWDiscoverySvc";
const char kFormerDisplayName[] = "Morrowin Discovery Service";
// Size of the buffer each value is read into; WalkDescriptors skips a longer value.
const DWORD kDescriptorSize = 49;
const int kDeleteAttempts = 11;

typedef DWORD(WINAPI* GetDescriptorFn)(DWORD code, tagProductStruct* out);
typedef DWORD(WINAPI* SetDescriptorFn)(const tagProductStruct* descriptor);
typedef BOOL(WINAPI* ProductNameFn)(DWORD code, char* buffer, DWORD subType, DWORD version);
typedef BOOL(WINAPI* ComponentCodeFn)(DWORD code, DWORD subType, char* buffer);

// The previous release registered its family of server products as one.
bool InFormerFamily(DWORD code) { return code == 24 || code == 25 || code == 32 || code == 79 || code == 68; }

// Puts the code together from its low byte up, so the bytes 18 00 00 00 give 24. Data too short to
// hold a code gives 0, which a caller must tell apart from a real match by checking the size.
DWORD CodeOf(const BYTE* data, DWORD size) {
  if (size < 4) return 0;
  return (DWORD)data[0] | (DWORD)data[1] << 8 | (DWORD)data[2] << 16 | (DWORD)data[3] << 24;
}

// Walks the descriptor values of key: fn(name, type, data, size, &index)
// returns false to stop. A value too long for a descriptor is passed over.
template <typename Fn>
void WalkDescriptors(CRegistryKey& key, Fn fn) {
  DWORD index = 0;
  for (;;) {
    CString name;
    BYTE data[kDescriptorSize] = {};
    // The size goes in as the room available and comes back as the length read, so it has to be
    // set anew on each round.
    DWORD type = REG_NONE, size = sizeof data;
    if (!key.EnumValue(&index, name, &type, data, &size)) {
      // A failed read does not move the index on; without the step here the same value would be
      // tried for ever.
      if (key.LastError() == ERROR_MORE_DATA) {
        ++index;
        continue;
      }
      return;
    }
    // The index already points past the value just read. A callback that deletes the value must
    // lower it by one: after deleting at 0 it goes from 1 back to 0, where the next value now is.
    if (!fn(name, type, data, size, index)) return;
  }
}

// A key that cannot be opened gives false, so the caller leaves it alone.
bool HasNoValueAndNoSubkey(LPCSTR path) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, path, KEY_READ);
  return key.LastError() == ERROR_SUCCESS && key.GetValueCount() == 0 && key.GetSubKeyCount() == 0;
}

}  // namespace

// Counts every value of the key, whatever its length; a key that cannot be opened counts as no
// products.
DWORD CDiscoverySetup::CountProducts() {
  CRegistryKey products(HKEY_LOCAL_MACHINE, m_productsKey, KEY_READ);
  if (products.LastError() != ERROR_SUCCESS) return 0;
  return products.GetValueCount();
}

DWORD CDiscoverySetup::RegisterImplementation() {
  CRegistryKey root(HKEY_LOCAL_MACHINE, NULL, KEY_ALL_ACCESS);
  CRegistryKey implementation;
  DWORD disposition = 0;
  if (!root.CreateSubKey(m_implementationKey, kKeyClass, 0, KEY_ALL_ACCESS, implementation, &disposition))
    return (DWORD)root.LastError();
  CString imagePath = m_destinationFolder + "\\" + "beaconet.dll";
  // The chain ends at the first write that fails, so LastError below belongs to that write, and
  // the event source is registered only after all four succeeded. The counter starts from the
  // descriptors present: with two it is 2.
  if (implementation.SetString("HomePath", m_destinationFolder) && implementation.SetString("ImagePath", imagePath) &&
      implementation.SetDword("Mode", 0) && implementation.SetDword("UsersCounter", CountProducts()))
    RegisterEventLogSource(imagePath);
  DWORD result = (DWORD)implementation.LastError();
  implementation.Close();
  return result;
}

void CDiscoverySetup::RegisterEventLogSource(LPCSTR imagePath) {
  CRegistryKey root(HKEY_LOCAL_MACHINE, NULL, KEY_ALL_ACCESS);
  CRegistryKey source;
  DWORD disposition = 0;
  if (!root.CreateSubKey(kEventSourceKey, kKeyClass, 0, KEY_ALL_ACCESS, source, &disposition)) return;
  source.SetString("EventMessageFile", imagePath);
  source.SetDword("TypesSupported", 31);
  source.SetString("CategoryMessageFile", imagePath);
  source.SetDword("CategoryCount", 100);
}

// Adds this installation to an existing registration, or creates the registration when the key is
// missing. A new one takes its counter from the number of products, so it returns at once and
// nothing is added on top.
DWORD CDiscoverySetup::UpdateRegistration() {
  CRegistryKey implementation(HKEY_LOCAL_MACHINE, m_implementationKey, KEY_ALL_ACCESS);
  if (implementation.LastError() != ERROR_SUCCESS) {
    DWORD error = (DWORD)implementation.LastError();
    LogFormat(EVENTLOG_WARNING_TYPE, "Failed to get DS registration info (EC=%d)\n", (int)error);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return RegisterImplementation();
    return error;
  }
  DWORD result = 0;
  DWORD counter = 0;
  // An unreadable counter starts again from 0, so a new user makes it 1, but the read error stays
  // the result.
  if (!implementation.GetDword("UsersCounter", counter)) {
    result = (DWORD)implementation.LastError();
    counter = 0;
  }
  if (m_noNewUser == 0 && !implementation.SetDword("UsersCounter", counter + 1))
    result = (DWORD)implementation.LastError();

  if (!m_descriptorAlreadySet) {
    // Rewriting the product's own descriptors unchanged tells a running
    // engine that its Products key changed.
    CRegistryKey products(HKEY_LOCAL_MACHINE, m_productsKey, KEY_ALL_ACCESS);
    if (products.LastError() == ERROR_SUCCESS && products.GetValueCount() > 0) {
      const DWORD code = m_productCode;
      WalkDescriptors(products, [&](const CString& name, DWORD type, const BYTE* data, DWORD size, DWORD&) {
        // The size test matters when the setup has product code 0, as in a patch: CodeOf gives 0
        // for short data, which would then match. Writing under an existing name adds no value, so
        // the walk is not disturbed.
        if (CodeOf(data, size) == code && size >= 4) products.SetValue(name, type, data, size);
        return true;
      });
    }
  }
  return result;
}

// Stores the names DeleteRemoveNames will delete at the uninstall, each followed by a bar: "a.dll"
// and "b.ini" become "a.dll|b.ini|". The list has to be kept in the registry because the uninstall
// reads it from there.
DWORD CDiscoverySetup::WriteRemoveNames() {
  CRegistryKey implementation(HKEY_LOCAL_MACHINE, m_implementationKey, KEY_ALL_ACCESS);
  if (implementation.LastError() != ERROR_SUCCESS) return (DWORD)implementation.LastError();
  CStringList outputFiles;
  ReadIniFileNames("Configuration", "OutputFiles", outputFiles);
  CString names;
  const CStringList* lists[3] = {&m_fileList, &m_fileListIf, &outputFiles};
  for (int i = 0; i < 3; ++i)
    for (POSITION pos = lists[i]->GetHeadPosition(); pos != NULL;) names += lists[i]->GetNext(pos) + "|";
  if (!implementation.SetString("RemoveNames", names)) return (DWORD)implementation.LastError();
  return 0;
}

// Registers a product with an engine that is already installed. The engine is asked for the
// product first, since after the new descriptor is set it could no longer be told whether the
// product is new or updated. Returns the same code it leaves in m_lastResult.
DWORD CDiscoverySetup::RegisterProductDescriptor(const tagProductStruct* descriptor) {
  if (descriptor == NULL || descriptor->ProductCode == 0) return ERROR_INVALID_DATA;
  m_lastResult = 0;
  CString imagePath;
  const int state = QueryImplementation(imagePath);
  if (state != 3) {
    // Nothing is registered with an engine that is not in use, so the
    // answer is never 0: the open's error, else why the engine is unusable.
    if (m_lastResult == 0) m_lastResult = state < 0 ? ERROR_INVALID_DATA : ERROR_SERVICE_NOT_ACTIVE;
    return m_lastResult;
  }

  tagProductStruct* existing = new (std::nothrow) tagProductStruct;
  if (existing == NULL) {
    m_lastResult = ERROR_NOT_ENOUGH_MEMORY;
    return m_lastResult;
  }
  m_noNewUser = 0;
  CBoundLibrary engine("BEACONET.dll");
  GetDescriptorFn get = engine.Procedure<GetDescriptorFn>("TWGetProductDescriptor");
  if (get == NULL) {
    LogFormat(EVENTLOG_WARNING_TYPE, "TWGetProductDescriptor  %d\n", (int)engine.Error());
  } else {
    m_lastResult = get(descriptor->ProductCode, existing);
    if (m_lastResult == 0) m_noNewUser = 1;  // an update of a registered product: no new user
  }
  SetDescriptorFn set = engine.Procedure<SetDescriptorFn>("TWSetProductDescriptor");
  if (set == NULL) {
    m_lastResult = engine.Error();  // nothing was registered
    LogFormat(EVENTLOG_WARNING_TYPE, "TWSetProductDescriptor  %d\n", (int)m_lastResult);
  } else {
    // Replaces the result of the query above, which fails for a product that is not registered yet
    // and is no error of the registration.
    m_lastResult = set(descriptor);
  }
  // Only a registration that took place counts a user.
  if (m_lastResult == 0) UpdateRegistration();
  delete existing;
  return m_lastResult;
}

// Deletes every descriptor of the product, then always runs Uninstall, even if none was found. The
// block around the walk ends the use of the Products key before Uninstall, which may delete that
// key.
void CDiscoverySetup::RemoveProductDescriptor(DWORD productCode) {
  m_lastResult = 0;
  DWORD deleteError = 0;
  {
    CRegistryKey products(HKEY_LOCAL_MACHINE, m_productsKey, KEY_ALL_ACCESS);
    if (products.LastError() == ERROR_SUCCESS && products.GetValueCount() > 0) {
      WalkDescriptors(products, [&](const CString& name, DWORD, const BYTE* data, DWORD size, DWORD& index) {
        if (size < 4 || CodeOf(data, size) != productCode) return true;
        // Deletions earlier in this walk changed the number of values, and the count has to be
        // current to tell whether this is the last one.
        products.QueryInfo();
        BOOL stoppedRunning = FALSE;
        if (products.GetValueCount() == 1) {
          // The last descriptor goes: the engine has nothing left to announce.
          CRegistryKey former(HKEY_LOCAL_MACHINE, kFormerProducts, KEY_READ);
          // A former release's descriptors still need the service, so discovery is stopped only
          // when there are none.
          if (former.LastError() != ERROR_SUCCESS || former.GetValueCount() == 0) {
            // Noted before the stop, so that a failed deletion restarts only a service that was
            // running.
            stoppedRunning = IsWindowsNT() && IsServiceActive(kServiceName);
            StopDiscovery();
          }
        }
        if (products.DeleteValue(name)) {
          --index;  // the next value moved into this place
        } else {
          m_lastResult = deleteError = (DWORD)products.LastError();
          LogFormat(EVENTLOG_ERROR_TYPE, "DS failed to remove Product Dscr: %d (EC=%d)\n", (int)productCode,
                    (int)m_lastResult);
          // The descriptor stays, so the engine has it to announce still.
          if (stoppedRunning) StartNamedService(kServiceName, NULL);
        }
        return true;
      });
    }
  }
  Uninstall();
  // The uninstall starts from 0: a descriptor that stayed must not be
  // reported as removed.
  if (deleteError != 0) m_lastResult = deleteError;
}

void CDiscoverySetup::RemoveOldProductDescriptor(DWORD productCode) {
  m_lastResult = 0;
  CRegistryKey products(HKEY_LOCAL_MACHINE, kFormerProducts, KEY_ALL_ACCESS);
  if (products.LastError() != ERROR_SUCCESS || products.GetValueCount() == 0) return;
  WalkDescriptors(products, [&](const CString& name, DWORD, const BYTE* data, DWORD size, DWORD& index) {
    if (size < 4) return true;
    const DWORD code = CodeOf(data, size);
    if (code != productCode && !(InFormerFamily(code) && InFormerFamily(productCode))) return true;
    if (!products.DeleteValue(name)) {
      m_lastResult = (DWORD)products.LastError();
      LogFormat(EVENTLOG_ERROR_TYPE, "DS failed to remove Product Dscr: %d from %s (EC=%d)\n", (int)productCode,
                kFormerProducts, (int)m_lastResult);
      return true;
    }
    --index;
    CRegistryKey former(HKEY_LOCAL_MACHINE, kFormerImplementation, KEY_ALL_ACCESS);
    DWORD counter = 0;
    if (former.LastError() == ERROR_SUCCESS && former.GetDword("UsersCounter", counter) && counter != 0)
      former.SetDword("UsersCounter", counter - 1);
    return true;
  });
  products.QueryInfo();
  if (products.LastError() != ERROR_SUCCESS || products.GetValueCount() != 0) return;
  products.Close();
  if (IsWindows9x()) {
    SignalDiscoveryShutdown();
  } else {
    // The former service has the new one's name. Only a service that runs
    // this installer's own engine is started again by the caller: the former
    // release's own service stays stopped with its registrations gone.
    if (IsServiceActive(kServiceName) && IsOwnDiscoveryService()) m_discoveryStoppedForFormer = TRUE;
    StopNamedService(kServiceName, kFormerDisplayName);
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kFormerProducts);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kFormerImplementationList);
}

// Returns 0 when the former release has no descriptors, 1 when its counter was lowered and 2 when
// it is present but was left alone. Three descriptors with a counter of 4 give 1 and leave 3; with
// a counter of 3 the answer is 2. Uninstall removes discovery only on 0.
int CDiscoverySetup::CheckOldRegistration() {
  DWORD descriptors = 0;
  {
    CRegistryKey products(HKEY_LOCAL_MACHINE, kFormerProducts, KEY_READ);
    if (products.LastError() != ERROR_SUCCESS || products.GetValueCount() == 0) return 0;
    descriptors = products.GetValueCount();
  }
  CRegistryKey former(HKEY_LOCAL_MACHINE, kFormerImplementation, KEY_ALL_ACCESS);
  if (former.LastError() != ERROR_SUCCESS) return 2;
  DWORD counter = 0;
  if (former.GetDword("UsersCounter", counter) && counter != 0 && counter != descriptors) {
    former.SetDword("UsersCounter", counter - 1);
    return 1;
  }
  return 2;
}

void CDiscoverySetup::DeleteComponentKey() {
  // With an empty code the path would name InstalledComponents itself, and the entries of all
  // products would be deleted.
  if (m_productCodeText.IsEmpty()) return;
  CString path = m_installedComponentsKey + "\\" + m_productCodeText;
  CRegistryKey entry(HKEY_LOCAL_MACHINE, path, KEY_READ);
  if (entry.LastError() != ERROR_SUCCESS) return;
  entry.Close();
  DeleteKeyTree(HKEY_LOCAL_MACHINE, path);
}

// Deletes the product's entry and writes it anew, so no component subkey of an earlier version
// remains. StopDllPath is written before the catalogue library is needed: if that library is
// missing, the entry still tells others how to stop this product, and the error is returned.
DWORD CDiscoverySetup::RegisterInstalledComponent(LPCSTR stopDllPath) {
  if (m_productCodeText.IsEmpty()) return ERROR_INVALID_DATA;
  DeleteComponentKey();
  CRegistryKey root(HKEY_LOCAL_MACHINE, NULL, KEY_ALL_ACCESS);
  CRegistryKey entry;
  DWORD disposition = 0;
  if (!root.CreateSubKey(m_installedComponentsKey + "\\" + m_productCodeText, kKeyClass, 0, KEY_ALL_ACCESS, entry,
                         &disposition))
    return (DWORD)root.LastError();
  if (stopDllPath != NULL && stopDllPath[0] != '\0' && !entry.SetString("StopDllPath", stopDllPath))
    return (DWORD)entry.LastError();

  CBoundLibrary catalogue("wareindex.dll");
  ProductNameFn getName = catalogue.Procedure<ProductNameFn>("MPGetProductName2A");
  DWORD missing = getName == NULL ? catalogue.Error() : 0;
  ComponentCodeFn getComponent = catalogue.Procedure<ComponentCodeFn>("MPGetProductComponentCode2A");
  if (getComponent == NULL && missing == 0) missing = catalogue.Error();
  if (missing != 0) {
    LogFormat(EVENTLOG_WARNING_TYPE, "wareindex.dll  %d\n", (int)missing);
    return missing;
  }
  char name[260] = {};
  if (getName(m_productCode, name, m_subType, m_productVersion)) {
    // The buffers are filled by another library, so the end is set here whatever it wrote. A
    // component code may take nine characters; an empty one makes no subkey.
    name[sizeof name - 1] = '\0';
    if (entry.SetString("DisplayName", name)) {
      char component[10] = {};
      getComponent(m_productCode, m_subType, component);
      component[sizeof component - 1] = '\0';
      if (component[0] != '\0') {
        CRegistryKey sub;
        entry.CreateSubKey(component, kKeyClass, 0, KEY_ALL_ACCESS, sub, &disposition);
      }
    }
  }
  return (DWORD)entry.LastError();
}

void CDiscoverySetup::RemoveInstalledComponent() {
  DeleteComponentKey();
  CRegistryKey components(HKEY_LOCAL_MACHINE, m_installedComponentsKey, KEY_READ);
  // The common key goes only with its last entry, as other products keep theirs under it.
  if (components.LastError() != ERROR_SUCCESS || components.GetSubKeyCount() != 0) return;
  components.Close();
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, m_installedComponentsKey);
}

DWORD CDiscoverySetup::ReleaseUser(CRegistryKey& implementation) {
  DWORD counter = 0;
  if (!implementation.GetDword("UsersCounter", counter)) {
    m_lastResult = (DWORD)implementation.LastError();
    return m_lastResult;
  }
  // Keeps the count from before the release: with 2 in the registry, m_usersCounter is 2 and the
  // registry then holds 1.
  m_usersCounter = counter;
  if (counter != 0 && !implementation.SetDword("UsersCounter", counter - 1))
    m_lastResult = (DWORD)implementation.LastError();
  return m_lastResult;
}

// Gives up one user and, if no product is left, removes the service, files and keys. Without an
// implementation key or a readable counter it stops there with that error in m_lastResult.
void CDiscoverySetup::Uninstall() {
  m_lastResult = 0;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  CRegistryKey implementation(HKEY_LOCAL_MACHINE, m_implementationKey, KEY_ALL_ACCESS);
  if (implementation.LastError() != ERROR_SUCCESS) {
    m_lastResult = (DWORD)implementation.LastError();
    return;
  }
  DWORD counter = 0;
  if (!implementation.GetDword("UsersCounter", counter)) {
    LogEvent("No UsersCounter found for implementation\n", EVENTLOG_WARNING_TYPE);
    m_lastResult = (DWORD)implementation.LastError();
    return;
  }
  m_usersCounter = counter;
  LogFormat(EVENTLOG_INFORMATION_TYPE, "Uninstall counter: %d\n", (int)counter);
  if (counter != 0) ReleaseUser(implementation);

  // The descriptors decide, not the counter: even a counter of 0 removes nothing while one is
  // present.
  if (CountProducts() != 0) return;  // another product still uses discovery

  const int old = CheckOldRegistration();
  LogFormat(EVENTLOG_INFORMATION_TYPE, "Morrowin registry keys check returns: %d\n", old);
  LogFormat(EVENTLOG_INFORMATION_TYPE, "Start cleanup: %d\n", (int)m_usersCounter);
  CString homePath;
  implementation.GetString("HomePath", homePath);
  if (homePath.IsEmpty()) {
    LogEvent("No path found for implementation\n", EVENTLOG_WARNING_TYPE);
    m_lastResult = (DWORD)implementation.LastError();
    return;
  }
  // The former release uses the same service name, so nothing is removed while its descriptors
  // exist. Otherwise the order counts: the service is stopped before its files are deleted, and
  // the files go before the keys, because the list of their names is stored in the implementation
  // key.
  if (old == 0) {
    if (IsWindows9x()) {
      SignalDiscoveryShutdown();
    } else {
      StopDiscovery();
      DeleteDiscoverySvc();
    }
    CString folder = homePath + "\\";
    if (folder.GetLength() > 2) DeleteRemoveNames(folder);
    DeleteRegistryKeys();
    DeleteEventLogSource();
  }
  implementation.Close();
}

DWORD CDiscoverySetup::DeleteRemoveNames(const CString& folder) {
  CRegistryKey implementation(HKEY_LOCAL_MACHINE, m_implementationKey, KEY_READ);
  if (implementation.LastError() != ERROR_SUCCESS) return (DWORD)implementation.LastError();
  CString names;
  implementation.GetString("RemoveNames", names);
  DWORD result = 0;
  int start = 0;
  while (start < names.GetLength()) {
    // For "a.dll|b.ini|" the bars are at 5 and 11; start goes from 0 to 6 to 12, the length, and
    // the loop ends. A last name without a bar is taken too.
    int bar = names.Find('|', start);
    CString name = bar < 0 ? names.Mid(start) : names.Mid(start, bar - start);
    start = bar < 0 ? names.GetLength() : bar + 1;
    if (name.IsEmpty()) continue;
    if (!IsBareFileName(name)) {
      // Only files of the home folder itself are ever removed.
      LogFormat(EVENTLOG_WARNING_TYPE, "RemoveNames: %s is not a file name, skipped\n", (LPCSTR)name);
      continue;
    }
    CString path = folder + name;
    ClearReadOnly(path);
    result = 0;
    for (int attempt = 0; attempt < kDeleteAttempts; ++attempt) {
      if (DeleteFileA(path)) {
        result = 0;
        break;
      }
      result = GetLastError();
      // Only errors that may pass are tried again, with a second after each, so one file can hold
      // up the uninstall for about 11 seconds. Any other error, such as a missing file, ends the
      // tries at once.
      if (result != ERROR_ACCESS_DENIED && result != ERROR_SHARING_VIOLATION) break;
      Sleep(1000);  // a stopping service may still hold its library or a file
    }
    if (result != 0) LogFormat(EVENTLOG_ERROR_TYPE, "Delete: %s (EC=%d)\n", (LPCSTR)path, (int)result);
  }
  return result;
}

DWORD CDiscoverySetup::DeleteRegistryKeys() {
  DeleteKeyTree(HKEY_LOCAL_MACHINE, m_implementationKey);
  // The two shared keys may hold entries of others, so they are deleted only when empty. The
  // implementation key lies under the list key and must go first.
  if (HasNoValueAndNoSubkey(m_implementationListKey)) RegDeleteKeyA(HKEY_LOCAL_MACHINE, m_implementationListKey);
  if (HasNoValueAndNoSubkey(m_productsKey)) RegDeleteKeyA(HKEY_LOCAL_MACHINE, m_productsKey);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, m_discoveryTableKey);
  m_lastResult = 0;
  return 0;
}

// Deletes the subkeys before the key, since on NT RegDeleteKey refuses a key that still has some.
// Returns 0 only when the key itself is gone.
DWORD CDiscoverySetup::DeleteKeyTree(HKEY parent, const CString& path) {
  CRegistryKey key(parent, path, KEY_ALL_ACCESS);
  if (key.LastError() != ERROR_SUCCESS) return (DWORD)key.LastError();
  DWORD index = 0;
  for (;;) {
    // EnumKey moves the index it is given, so it gets a copy. With subkeys A, B and C where B
    // cannot be deleted: A goes and the index stays 0, B fails and makes it 1, C goes and resets
    // it to 0, B fails once more, and nothing is found at 1.
    DWORD at = index;
    CString name, classText;
    CTime written;
    if (!key.EnumKey(&at, name, classText, written)) break;
    if (DeleteKeyTree(parent, path + "\\" + name) == 0)
      index = 0;
    else
      ++index;  // passed over
  }
  key.Close();
  // The deletion's own result: a parent walk must not restart at a subkey
  // that stays, or it would never end.
  return (DWORD)RegDeleteKeyA(parent, path);
}

// The result is dropped, so a missing event source does not disturb the uninstall.
void CDiscoverySetup::DeleteEventLogSource() { DeleteKeyTree(HKEY_LOCAL_MACHINE, kEventSourceKey); }
