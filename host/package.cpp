#include "host/package.h"

#include "host/factories.h"
#include "host/host_connection.h"

ZpKOLAPlugin::ZpKOLAPlugin() {
  if (!g_package) g_package = this;
}

ZpKOLAPlugin::~ZpKOLAPlugin() {
  // Another package may be the recorded one (a library listed twice); it stays recorded.
  if (g_package == this) g_package = nullptr;
  dataObjFactory_.Reset();
  nodeFactory_.Reset();
  cmdFactory_.Reset();
}

void* ZpKOLAPlugin::QueryExtra(REFIID iid) {
  return iid == IID_IZsObject ? static_cast<IZsUnknownPackage*>(this) : nullptr;
}

HRESULT ZpKOLAPlugin::GetGuid(GUID* id) {
  if (!id) return E_POINTER;
  *id = CLSID_ZpKOLAPlugin;
  return S_OK;
}

HRESULT ZpKOLAPlugin::GetName(BSTR* name) { return CopyName(kName, name); }
HRESULT ZpKOLAPlugin::GetDescription(BSTR* description) { return CopyName(kDescription, description); }

HRESULT ZpKOLAPlugin::GetVersion(INT* version) {
  if (!version) return E_POINTER;
  *version = kVersion;
  return S_OK;
}

// The handle keeps its full width: a 64-bit load address does not fit 32 bits.
HRESULT ZpKOLAPlugin::GetModuleInstance(int64_t* module) {
  if (!module) return E_INVALIDARG;
  *module = static_cast<int64_t>(reinterpret_cast<intptr_t>(Module().Instance()));
  return S_OK;
}

HRESULT ZpKOLAPlugin::GetResourceInstance(int64_t* module) { return GetModuleInstance(module); }

HRESULT ZpKOLAPlugin::Initialize(IUnknown* host) {
  if (!host) return E_POINTER;
  // A package is connected once; a second call keeps the first connection and factories.
  if (initialized_) return E_UNEXPECTED;
  kola::ComPtr<IZsHost> zsHost;
  HRESULT hr = host->QueryInterface(IID_IZsHost, zsHost.AsVoidOut());
  if (FAILED(hr)) return hr;
  if (!zsHost) return E_NOINTERFACE;
  g_host = zsHost;
  kola::ComPtr<IZsObjectService> objects;
  hr = g_host->GetObjectService(&objects);
  if (FAILED(hr)) return hr;
  g_objectService = std::move(objects);
  // A host without a command service is still served; running commands checks for it.
  kola::ComPtr<IZsCommandService> commands;
  if (SUCCEEDED(g_host->GetCommandService(&commands))) g_commandService = std::move(commands);

  // A factory that cannot be made leaves its getter failing; the package still starts.
  kola::ComPtr<ZsNodeFactory> nodes;
  if (SUCCEEDED(kola::CreateComObject(nodes))) Ignore(nodes.As(nodeFactory_));
  kola::ComPtr<ZsDataObjectFactory> data;
  if (SUCCEEDED(kola::CreateComObject(data))) Ignore(data.As(dataObjFactory_));
  kola::ComPtr<ZsCommandFactory> cmds;
  if (SUCCEEDED(kola::CreateComObject(cmds))) Ignore(cmds.As(cmdFactory_));
  initialized_ = true;
  return S_OK;
}

HRESULT ZpKOLAPlugin::OnEvent(GUID event, LONG) {
  if (event == kStartEvent) {
    Ignore(RunToolbarCommand());
    Ignore(InstallSettingsNode());
  }
  return S_OK;
}

namespace {
template <typename I>
HRESULT HandOutFactory(const kola::ComPtr<I>& factory, I** out) {
  if (!factory) {
    if (out) *out = nullptr;
    return E_FAIL;
  }
  const HRESULT hr = factory->QueryInterface(InterfaceId<I>::value, reinterpret_cast<void**>(out));
  return FAILED(hr) ? hr : S_OK;
}
}  // namespace

HRESULT ZpKOLAPlugin::GetNodeFactory(IZsNodeFactory** out) { return HandOutFactory(nodeFactory_, out); }
HRESULT ZpKOLAPlugin::GetCmdFactory(IZsCmdFactory** out) { return HandOutFactory(cmdFactory_, out); }
HRESULT ZpKOLAPlugin::GetDataObjFactory(IZsDataObjFactory** out) { return HandOutFactory(dataObjFactory_, out); }

