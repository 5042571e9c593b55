// The plug-in library's module object, its object map and its registration. One module
// object exists per loaded library; every COM object of the library holds a lock on it.
#pragma once

#include <array>

#include "host/interfaces.h"
#include "platform/com/atl.h"
#include "platform/win/module.h"

// The library's module: ATL's state (lock count, critical section, a flag for a failed
// start-up), the library identifier of its type library and the application identifier of
// its registry script.
class kolaBridgeDLL : public kola::AtlModule {
 public:
  static constexpr const GUID& kLibId = LIBID_kolaBridge;
  static constexpr int kRegistryScript = 101;
  static constexpr int kTypeLibrary = 1;

  // The library's own module handle; its resources are loaded from it as well.
  HINSTANCE Instance() const noexcept;

  HRESULT RegisterServer();
  HRESULT UnregisterServer();
};

kolaBridgeDLL& Module();
kola::AtlModule& ModuleBase();

// A COM object of the plug-in library: it holds one module lock while it lives.
template <typename... Is>
using PluginObject = kola::LibraryObject<&ModuleBase, Is...>;

// The object map: every class of the library, none creatable through COM.
struct ObjectMapEntry {
  const CLSID* clsid;
  const char* name;
};
extern const std::array<ObjectMapEntry, 8> kObjectMap;
