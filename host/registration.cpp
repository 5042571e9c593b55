// Registration of the library: its registry script and its type library. Both run under
// the system's default locale, and the caller's thread locale is given back on every path.
#include <string>

#include "host/module.h"
#include "platform/com/registrar.h"
#include "platform/com/registration.h"
#include "platform/com/typelib.h"
#include "platform/win/locale.h"

namespace {

// Sets the system default locale for its lifetime and gives the thread's own back after.
class SystemLocale {
 public:
  SystemLocale() : saved_(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~SystemLocale() { SetThreadLocale(saved_); }
  SystemLocale(const SystemLocale&) = delete;
  SystemLocale& operator=(const SystemLocale&) = delete;

 private:
  LCID saved_;
};

HRESULT LastErrorOr(HRESULT fallback) {
  const DWORD code = GetLastError();
  return code ? HResultFromWin32(code) : fallback;
}

HRESULT RunScript(HINSTANCE module, bool doRegister) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kolaBridgeDLL::kRegistryScript), u"REGISTRY");
  if (!found) return LastErrorOr(E_FAIL);
  const void* data = LockResource(LoadResource(module, found));
  if (!data) return LastErrorOr(E_FAIL);
  const std::string_view script(static_cast<const char*>(data), SizeofResource(module, found));
  return kola::RunRegistryScript(script, {{u"APPID", kAppId}}, doRegister);
}

// The library's own file, where its type library is loaded from.
HRESULT ModulePath(HINSTANCE module, std::u16string& path) {
  OLECHAR buffer[4096];
  const DWORD length = GetModuleFileNameW(module, buffer, 4096);
  if (length == 0 || length >= 4096) return LastErrorOr(E_FAIL);
  path.assign(buffer, length);
  return S_OK;
}

HRESULT LoadOwnTypeLib(HINSTANCE module, std::u16string& path, kola::ComPtr<ITypeLib>& typeLib) {
  HRESULT hr = ModulePath(module, path);
  if (FAILED(hr)) return hr;
  return LoadTypeLib(path.c_str(), &typeLib);
}

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

HRESULT kolaBridgeDLL::RegisterServer() {
  SystemLocale locale;
  const HINSTANCE module = Instance();
  HRESULT hr = RunScript(module, true);
  if (FAILED(hr)) return hr;
  // Each class's own registry update does nothing, and none is in a component category.
  std::u16string path;
  kola::ComPtr<ITypeLib> typeLib;
  hr = LoadOwnTypeLib(module, path, typeLib);
  if (FAILED(hr)) return hr;
  const std::u16string helpDir = FolderOf(path);
  if (kola::PerUserRegistration()) return RegisterTypeLibForUser(typeLib.Get(), path.c_str(), helpDir.c_str());
  return RegisterTypeLib(typeLib.Get(), path.c_str(), helpDir.c_str());
}

HRESULT kolaBridgeDLL::UnregisterServer() {
  SystemLocale locale;
  const HINSTANCE module = Instance();
  std::u16string path;
  kola::ComPtr<ITypeLib> typeLib;
  HRESULT hr = LoadOwnTypeLib(module, path, typeLib);
  if (FAILED(hr)) return hr;
  TLIBATTR* attributes = nullptr;
  hr = typeLib->GetLibAttr(&attributes);
  if (FAILED(hr)) return hr;
  const TLIBATTR attr = *attributes;
  typeLib->ReleaseTLibAttr(attributes);
  hr = kola::PerUserRegistration()
           ? UnRegisterTypeLibForUser(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind)
           : UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind);
  // The keys stay when the type library could not be unregistered.
  if (FAILED(hr)) return hr;
  return RunScript(module, false);
}
