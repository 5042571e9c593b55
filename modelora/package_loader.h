// Loading a package into the stand-in host, the way the host does it:
//   1. LoadLibraryW the file, find GetZephraPackage and call it;
//   2. Initialize the package with the host object;
//   3. take its node, command and data-object factories (IZsUnknownPackage slots 8, 9, 10);
//   4. enumerate its command descriptors (made by the host's object service, filled by the
//      package) and register each command IID in the object service, with a factory that
//      asks the package's command factory for the command;
//   5. enumerate its named items and register each, as IDispatch, under the name it gives;
//   6. send the package the event that the host's user interface is ready.
// A failing step undoes the earlier ones: nothing of the package stays loaded.
//
// Unloading releases everything of the package the host holds (named items, registered
// command factories, descriptors, factories, the package) and only then frees the library,
// since the package's code runs those objects' last Release.
#pragma once

#include <string>
#include <vector>

#include "modelora/host.h"
#include "platform/win/module.h"
#include "platform/zephra/package.h"

namespace modelora {

// Enumerations stop here, so that a package that never ends one cannot hang the host.
inline constexpr size_t kMaxPackageItems = 1024;

class LoadedPackage {
 public:
  LoadedPackage() = default;
  LoadedPackage(const LoadedPackage&) = delete;
  LoadedPackage& operator=(const LoadedPackage&) = delete;
  ~LoadedPackage() { Ignore(Unload()); }

  bool IsLoaded() const { return module_ != nullptr; }
  // What the package's GetName gave.
  const std::u16string& Name() const { return name_; }
  HMODULE Module() const { return module_; }
  IZsUnknownPackage* Package() const { return package_.Get(); }
  // The command IIDs registered in the host, in the order the package described them.
  const std::vector<IID>& Commands() const { return commands_; }
  // The names of the named items registered in the host.
  const std::vector<std::u16string>& NamedItems() const { return namedItems_; }
  // Whether the package's EnumNamedItems said E_NOTIMPL (taken as having none).
  bool NamedItemsNotImplemented() const { return namedItemsNotImplemented_; }

  // Releases all of the package in the order above and frees the library. What the
  // library's DllCanUnloadNow said right before (S_OK, S_FALSE), or S_OK when it has no such
  // export or nothing was loaded.
  HRESULT Unload();

 private:
  friend HRESULT LoadPackage(Host& host, const std::u16string& path, LoadedPackage& out, std::string& reason);

  kola::ComPtr<Host> host_;
  HMODULE module_ = nullptr;
  kola::ComPtr<IZsUnknownPackage> package_;
  kola::ComPtr<IZsNodeFactory> nodeFactory_;
  kola::ComPtr<IZsCmdFactory> cmdFactory_;
  kola::ComPtr<IZsDataObjFactory> dataObjFactory_;
  std::vector<kola::ComPtr<IZsCmdDesc>> descriptors_;
  std::vector<IID> commands_;
  std::vector<std::u16string> namedItems_;
  std::u16string name_;
  bool namedItemsNotImplemented_ = false;
};

// Loads the package at `path` into `host` (see above); `out` is unloaded first if it holds a
// package. S_OK; or the failing step's HRESULT with `reason` naming the path and the step
// (a missing file: ERROR_MOD_NOT_FOUND; no GetZephraPackage: ERROR_PROC_NOT_FOUND; a command
// IID or named item another package has taken: ERROR_ALREADY_EXISTS).
HRESULT LoadPackage(Host& host, const std::u16string& path, LoadedPackage& out, std::string& reason);

}  // namespace modelora
