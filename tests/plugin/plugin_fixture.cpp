/*
 * Loads the built library with LoadLibraryW and looks up its exports by name, and checks through
 * dlopen whether it is still mapped. It also builds a RecordingHost over a modelora host: the
 * object and command services it hands out are wrapped in Recorded, so each of their Release calls
 * lands in the shared CallLog. The object service passes every creation on to the modelora host's
 * own service. While the host's refuseClosingRow flag is set, it also wraps each new command
 * descriptor so that the descriptor rejects the row whose command id is GUID_NULL. StartPackage
 * calls GetZephraPackage and then Initialize, which the package needs before it hands out
 * factories.
 */
#include "tests/plugin/plugin_fixture.h"

#include <dlfcn.h>

#include "modelora/object.h"
#include "platform/win/codepage.h"

// Converts the build path to UTF-16 with AnsiToWide, for LoadLibraryW and the version APIs.
std::u16string PluginPath() { return kola::AnsiToWide(KOLA_PLUGIN_PATH); }

bool PluginMapped() {
  // RTLD_NOLOAD returns a handle only if the library is already mapped, and adds a reference,
  // which dlclose gives back.
  void* handle = dlopen(KOLA_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

LoadedPlugin::LoadedPlugin() {
  module_ = LoadLibraryW(PluginPath().c_str());
  if (!module_) return;
  // Casts each GetProcAddress result to the field's own pointer type; a missing export leaves that
  // field null.
  auto find = [this](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(GetProcAddress(module_, name));
  };
  find(exports_.DllCanUnloadNow, "DllCanUnloadNow");
  find(exports_.DllGetClassObject, "DllGetClassObject");
  find(exports_.DllRegisterServer, "DllRegisterServer");
  find(exports_.DllUnregisterServer, "DllUnregisterServer");
  find(exports_.GetZephraPackage, "GetZephraPackage");
}

void LoadedPlugin::Unload() {
  // The destructor calls this again; clearing module_ stops a second FreeLibrary, and clearing
  // exports_ stops calls through stale pointers.
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  exports_ = {};
}

namespace {

// Counts and records the Release calls it gets.
template <typename Base>
class Recorded : public Base {
 public:
  template <typename... Args>
  explicit Recorded(CallLog& log, const char* name, Args&&... args)
      : Base(std::forward<Args>(args)...), log_(log), name_(name) {}
  ULONG Release() override {
    // Logs before forwarding, so the final Release that frees the object is recorded too.
    log_.push_back(std::string("release ") + name_);
    return Base::Release();
  }

 private:
  CallLog& log_;
  const char* name_;
};

// The command service the package keeps; it runs nothing yet.
class CommandServiceImpl : public modelora::HostObject<IZsCommandService> {
 public:
  HRESULT RunCommandNode(IZsCommandNode*) override { return E_NOTIMPL; }
  // Runs the command directly; a null command gives E_POINTER.
  HRESULT ExecuteCommand(IZsCommand* command) override { return command ? command->Execute() : E_POINTER; }
};

// A descriptor that refuses the all-zero row closing a command table, as a stricter host
// might; every other row goes to the stand-in host's own descriptor.
class StrictDescriptor : public modelora::HostObject<IZsCmdDesc> {
 public:
  explicit StrictDescriptor(kola::ComPtr<IZsCmdDesc> inner) : inner_(std::move(inner)) {}
  HRESULT FillFromRow(const ZsCommandTableRow* row) override {
    // Only a row whose command id is GUID_NULL is refused; a null row or a null id goes on to the
    // inner descriptor.
    if (row && row->commandId && *row->commandId == GUID_NULL) return kRefusedRow;
    return inner_->FillFromRow(row);
  }

 private:
  kola::ComPtr<IZsCmdDesc> inner_;
};

// Forwards object creation to the stand-in host's object service.
class ObjectServiceImpl : public modelora::HostObject<IZsObjectService> {
 public:
  // strict binds to the owning host's refuseClosingRow, so later changes to that flag take effect
  // on the next descriptor.
  explicit ObjectServiceImpl(kola::ComPtr<IZsObjectService> inner, const bool& strict)
      : inner_(std::move(inner)), strict_(strict) {}
  HRESULT CreateUninitialized(const IID* iid, IZsPendingObject** out) override {
    return inner_->CreateUninitialized(iid, out);
  }
  HRESULT CreateCommand(const IID* iid, IUnknown** out) override { return inner_->CreateCommand(iid, out); }
  HRESULT CreateObject(const IID* iid, IUnknown** out) override { return inner_->CreateObject(iid, out); }
  HRESULT CreateCommandDescriptor(IZsCmdDesc** out) override {
    const HRESULT hr = inner_->CreateCommandDescriptor(out);
    if (FAILED(hr) || !strict_) return hr;
    // Adopt takes over the reference the inner service put in *out, and Detach hands the wrapper's
    // reference to the caller; an empty wrapper gives E_OUTOFMEMORY with *out null.
    auto strict = kola::MakeObject<StrictDescriptor>(kola::ComPtr<IZsCmdDesc>::Adopt(*out));
    *out = strict.Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  kola::ComPtr<IZsObjectService> inner_;
  const bool& strict_;
};

}  // namespace

RecordingHost::RecordingHost(CallLog& log) : log_(log), host_(modelora::Host::Create()) {
  kola::ComPtr<IZsObjectService> objects;
  host_->GetObjectService(&objects);
  // The host's own object service is wrapped so its releases are logged as "object service";
  // refuseClosingRow goes in by reference and lives as long as this host, which owns objects_.
  objects_ = kola::ComPtr<IZsObjectService>(
      kola::MakeObject<Recorded<ObjectServiceImpl>>(log, "object service", std::move(objects), refuseClosingRow).Get());
  commands_ = kola::ComPtr<IZsCommandService>(kola::MakeObject<Recorded<CommandServiceImpl>>(log, "command service").Get());
}

kola::ComPtr<RecordingHost> MakeRecordingHost(CallLog& log) { return kola::MakeObject<RecordingHost>(log); }
void RefuseInnerObjects(RecordingHost& host, bool refuse) { host.refuseInner = refuse; }
// The IUnknown is taken through the IZsHost base, the interface the package is initialised with.
IUnknown* AsUnknown(RecordingHost& host) { return static_cast<IZsHost*>(&host); }

kola::ComPtr<IZsUnknownPackage> StartPackage(const LoadedPlugin& plugin, IUnknown* host) {
  kola::ComPtr<IZsUnknownPackage> package;
  // Returns empty when the export is missing or GetZephraPackage fails.
  if (!plugin.Exports().GetZephraPackage || FAILED(plugin.Exports().GetZephraPackage(&package))) return {};
  // A failed Initialize returns empty; the uninitialised package is released with the local
  // pointer.
  if (FAILED(package->Initialize(host))) return {};
  return package;
}
