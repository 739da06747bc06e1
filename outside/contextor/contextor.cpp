// The shell extension's in-process server: hands out a class factory for the
// extension's class; the factory makes no objects (the shell's interfaces are
// the real library's business).
#include <windows.h>
#include <unknwn.h>

namespace {

// {3b8f27d4-c91a-4e5b-a7c2-5f09d36e1b48}
const CLSID kExtensionClass = {0x3b8f27d4, 0xc91a, 0x4e5b, {0xa7, 0xc2, 0x5f, 0x09, 0xd3, 0x6e, 0x1b, 0x48}};

// One counter holds both the references handed out on the factory and the LockServer locks, so
// DllCanUnloadNow needs to test only this.
LONG g_locks = 0;

// The single instance is static, so Release only lowers the shared count and never deletes the
// object. Reaching zero means that the library may unload, not that the factory is gone.
class Factory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == NULL) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      // The caller owns this reference and must release it. Until then g_locks stays above zero
      // and DllCanUnloadNow answers S_FALSE.
      AddRef();
      return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&g_locks); }
  STDMETHODIMP_(ULONG) Release() override { return (ULONG)InterlockedDecrement(&g_locks); }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** out) override {
    if (out != NULL) *out = NULL;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&g_locks);
    else
      InterlockedDecrement(&g_locks);
    return S_OK;
  }
};

Factory g_factory;

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == NULL) return E_POINTER;
  *out = NULL;
  if (!IsEqualCLSID(clsid, kExtensionClass)) return CLASS_E_CLASSNOTAVAILABLE;
  // QueryInterface takes the reference for the caller, so a second AddRef here would keep the
  // library loaded for good.
  return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return g_locks == 0 ? S_OK : S_FALSE; }
