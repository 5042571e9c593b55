/*
 * Loads a package library, wires its commands and named items into the host, and tears them down
 * again. LoadPackage calls the module's GetZephraPackage export, initializes the package with the
 * host, takes its three factories, registers the commands and named items it enumerates, and
 * finally sends the ready event. Any failure records a reason and calls Unload on the partly
 * filled LoadedPackage. Unload removes what was registered, releases the package objects, then
 * asks DllCanUnloadNow before freeing the library, so it can run on an empty or half-loaded
 * package.
 */
#include "modelora/package_loader.h"

#include <new>
#include <utility>

#include "modelora/commands.h"
#include "platform/com/guid.h"
#include "platform/win/codepage.h"

namespace modelora {
namespace {

using GetPackageFunction = HRESULT (*)(IZsUnknownPackage** out);
using CanUnloadFunction = HRESULT (*)();

constexpr HRESULT kAlreadyExists = HResultFromWin32(183);

// Every element of a standard enumerator, each with the reference Next gave it; stops at
// kMaxPackageItems.
template <typename Enumerator, typename Element>
HRESULT Drain(Enumerator& enumerator, std::vector<kola::ComPtr<Element>>& out) {
  // Elements are fetched one at a time; if kMaxPackageItems come without the enumerator reporting
  // its end, Drain answers E_UNEXPECTED, leaving those already fetched in out.
  for (size_t n = 0; n < kMaxPackageItems; ++n) {
    Element* item = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = enumerator.Next(1, &item, &fetched);
    if (FAILED(hr)) return hr;
    // S_FALSE, nothing fetched or a null item ends the list; a reference handed back alongside
    // such an end is released rather than leaked.
    if (hr != S_OK || fetched != 1 || !item) {
      if (item && fetched == 1) item->Release();
      return S_OK;
    }
    // Takes over the reference Next gave, without adding one.
    auto held = kola::ComPtr<Element>::Adopt(item);
    out.push_back(std::move(held));
  }
  return E_UNEXPECTED;
}

}  // namespace

HRESULT LoadedPackage::Unload() {
  if (host_) {
    // Host registrations are removed while host_ is still held, before anything else is released.
    for (const auto& name : namedItems_) host_->Scripts().RemoveNamedItem(name);
    for (const IID& iid : commands_) host_->Objects().UnregisterCommand(iid);
  }
  namedItems_.clear();
  commands_.clear();
  descriptors_.clear();
  dataObjFactory_.Reset();
  cmdFactory_.Reset();
  nodeFactory_.Reset();
  package_.Reset();
  HRESULT canUnload = S_OK;
  if (module_) {
    // Asked only after every package object is released and before FreeLibrary; its answer becomes
    // the result, S_OK when there is no module or no export.
    if (auto ask = reinterpret_cast<CanUnloadFunction>(GetProcAddress(module_, "DllCanUnloadNow"))) canUnload = ask();
    FreeLibrary(module_);
    module_ = nullptr;
  }
  host_.Reset();
  name_.clear();
  namedItemsNotImplemented_ = false;
  return canUnload;
}

HRESULT LoadPackage(Host& host, const std::u16string& path, LoadedPackage& out, std::string& reason) {
  // Starts from an empty LoadedPackage, so a reused one drops its earlier package first.
  Ignore(out.Unload());
  reason.clear();
  try {
    const std::string where = kola::WideToAnsi(path);
    // Builds the reason as path, step and HRESULT name, then unloads everything registered so far.
    const auto fail = [&](HRESULT hr, const std::string& what) {
      reason = where + ": " + what + ": " + HResultName(hr);
      Ignore(out.Unload());
      return hr;
    };

    out.host_ = kola::ComPtr<Host>(&host);
    // Cleared so that a failed load with no error set falls back to ERROR_MOD_NOT_FOUND.
    SetLastError(0);
    out.module_ = LoadLibraryW(path.c_str());
    if (!out.module_) {
      const DWORD error = GetLastError();
      std::string what = "cannot be loaded";
      const std::string loader = kola::LastLoaderMessage();
      if (!loader.empty()) what += " (" + loader + ")";
      return fail(HResultFromWin32(error != 0 ? error : ERROR_MOD_NOT_FOUND), what);
    }
    const auto get = reinterpret_cast<GetPackageFunction>(GetProcAddress(out.module_, "GetZephraPackage"));
    if (!get) return fail(HResultFromWin32(ERROR_PROC_NOT_FOUND), "has no GetZephraPackage export");
    HRESULT hr = get(&out.package_);
    if (FAILED(hr) || !out.package_) return fail(FAILED(hr) ? hr : E_POINTER, "GetZephraPackage gave no package");
    {
      kola::ComBstr name;
      // A failed GetName is not fatal; the name stays empty.
      if (SUCCEEDED(out.package_->GetName(&name))) out.name_ = name.View();
    }

    // The package is initialized with the host before any factory is requested.
    hr = out.package_->Initialize(static_cast<IZsHost*>(&host));
    if (FAILED(hr)) return fail(hr, "Initialize failed");
    hr = out.package_->GetNodeFactory(&out.nodeFactory_);
    if (FAILED(hr) || !out.nodeFactory_) return fail(FAILED(hr) ? hr : E_POINTER, "no node factory");
    hr = out.package_->GetCmdFactory(&out.cmdFactory_);
    if (FAILED(hr) || !out.cmdFactory_) return fail(FAILED(hr) ? hr : E_POINTER, "no command factory");
    hr = out.package_->GetDataObjFactory(&out.dataObjFactory_);
    if (FAILED(hr) || !out.dataObjFactory_) return fail(FAILED(hr) ? hr : E_POINTER, "no data-object factory");

    // Commands: the descriptors are the host's own, filled by the package.
    kola::ComPtr<IZsEnumCmdDesc> commandEnum;
    hr = out.cmdFactory_->EnumCommands(&commandEnum);
    if (FAILED(hr) || !commandEnum) return fail(FAILED(hr) ? hr : E_POINTER, "EnumCommands failed");
    hr = Drain(*commandEnum.Get(), out.descriptors_);
    commandEnum.Reset();
    if (FAILED(hr)) return fail(hr, "the command enumeration failed");
    for (const auto& descriptor : out.descriptors_) {
      // Only the object service makes descriptors, so anything else did not come from it.
      const auto* ours = dynamic_cast<const CommandDescriptor*>(descriptor.Get());
      if (!ours) return fail(E_INVALIDARG, "a command descriptor the host did not make");
      if (!ours->Filled()) return fail(E_INVALIDARG, "a command descriptor left empty");
      // The end-of-table descriptor carries no command and is skipped.
      if (ours->EndOfTable()) continue;
      const IID iid = ours->CommandId();
      // Earlier commands of the same package are already registered, so a command listed twice
      // fails here too.
      if (host.Objects().HasCommand(iid)) return fail(kAlreadyExists, "command " + GuidToString(iid) + " is taken");
      // Room is reserved before registering, so the push_back after it cannot throw and leave a
      // registered command that Unload would not remove.
      out.commands_.reserve(out.commands_.size() + 1);
      // The callback holds its own reference to the command factory and a copy of the IID, so it
      // can still create commands after this function returns.
      host.Objects().RegisterCommand(iid, [factory = out.cmdFactory_, iid](IUnknown** made) -> HRESULT {
        if (!made) return E_POINTER;
        *made = nullptr;
        kola::ComPtr<IZsCommand> command;
        const HRESULT created = factory->CreateCommand(&iid, &command);
        if (FAILED(created)) return created;
        if (!command) return E_POINTER;
        return command->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(made));
      });
      out.commands_.push_back(iid);
    }

    // Named items: E_NOTIMPL is a package that offers none.
    kola::ComPtr<IZsEnumNamedItem> itemEnum;
    hr = out.cmdFactory_->EnumNamedItems(&itemEnum);
    // A package without named items is recorded as such rather than failed.
    if (hr == E_NOTIMPL) {
      out.namedItemsNotImplemented_ = true;
    } else if (FAILED(hr) || !itemEnum) {
      return fail(FAILED(hr) ? hr : E_POINTER, "EnumNamedItems failed");
    } else {
      std::vector<kola::ComPtr<IZsNamedItem>> items;
      hr = Drain(*itemEnum.Get(), items);
      itemEnum.Reset();
      if (FAILED(hr)) return fail(hr, "the named-item enumeration failed");
      for (const auto& item : items) {
        kola::ComBstr name;
        hr = item->GetItemName(&name);
        if (FAILED(hr)) return fail(hr, "GetItemName failed");
        const std::string shown = kola::WideToAnsi(name.View());
        kola::ComPtr<IDispatch> dispatch;
        hr = item.As(dispatch);
        if (FAILED(hr)) return fail(hr, "named item " + shown + " does not answer IDispatch");
        // Made and room reserved before it is registered, so that it is always tracked.
        std::u16string itemName(name.View());
        out.namedItems_.reserve(out.namedItems_.size() + 1);
        hr = host.Scripts().AddNamedItem(itemName, dispatch.Get());
        if (FAILED(hr)) return fail(hr, "named item " + shown + " cannot be registered");
        out.namedItems_.push_back(std::move(itemName));
      }
    }

    // The ready event is sent last, once every command and named item is registered; its failure
    // unloads them all.
    hr = out.package_->OnEvent(EVENT_UserInterfaceReady, 0);
    if (FAILED(hr)) return fail(hr, "the start event failed");
    return S_OK;
  } catch (const std::bad_alloc&) {
    // Replaces any partial reason, and the unload undoes whatever was registered before memory ran
    // out.
    reason = "out of memory";
    Ignore(out.Unload());
    return E_OUTOFMEMORY;
  }
}

}  // namespace modelora
