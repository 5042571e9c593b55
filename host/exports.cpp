// The library's exports: exactly these six names leave the library (kolaBridge.map hides
// everything else).
#include "host/module.h"
#include "host/package.h"

#define KOLA_EXPORT extern "C" __attribute__((visibility("default")))

KOLA_EXPORT HRESULT DllCanUnloadNow() { return Module().LockCount() == 0 ? S_OK : S_FALSE; }

// No class of the library is made through COM: the object map has no class objects.
KOLA_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Static construction has run before the loader calls this; the only way to refuse is a
// module that could not make its critical section.
KOLA_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH && Module().InitFailed()) return FALSE;
  return TRUE;
}

KOLA_EXPORT HRESULT DllRegisterServer() { return Module().RegisterServer(); }
KOLA_EXPORT HRESULT DllUnregisterServer() { return Module().UnregisterServer(); }

KOLA_EXPORT HRESULT GetZephraPackage(IZsUnknownPackage** out) {
  kola::ComPtr<ZpKOLAPlugin> package;
  const HRESULT hr = kola::CreateComObject(package);
  if (FAILED(hr)) return hr;
  if (!out) return E_POINTER;
  *out = static_cast<IZsUnknownPackage*>(package.Get());
  (*out)->AddRef();
  return S_OK;
}
