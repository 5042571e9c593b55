// The built plug-in library, loaded through the platform's loader as the host loads it,
// and a host that records what the library does to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelora/host.h"
#include "modelora/object.h"
#include "platform/win/module.h"
#include "platform/zephra/package.h"

inline constexpr HRESULT kRefusedRow = MakeHResult(0x80070057u);

// The library's exports, found by name.
struct PluginExports {
  HRESULT (*DllCanUnloadNow)() = nullptr;
  HRESULT (*DllGetClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*DllRegisterServer)() = nullptr;
  HRESULT (*DllUnregisterServer)() = nullptr;
  HRESULT (*GetZephraPackage)(IZsUnknownPackage**) = nullptr;
};

// Loads the library for its lifetime; Unload may end that sooner.
class LoadedPlugin {
 public:
  LoadedPlugin();
  ~LoadedPlugin() { Unload(); }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  HMODULE Handle() const { return module_; }
  const PluginExports& Exports() const { return exports_; }
  void Unload();

 private:
  HMODULE module_ = nullptr;
  PluginExports exports_;
};

std::u16string PluginPath();
// Whether a library of this path is mapped in the process at all.
bool PluginMapped();

// What the library did to the recording host's objects, in order.
using CallLog = std::vector<std::string>;

// A host over the stand-in host that records every Release of itself and of the two
// services the package keeps, and can refuse to make inner objects.
class RecordingHost final : public modelora::HostObject<IZsHost> {
 public:
  explicit RecordingHost(CallLog& log);
  ULONG Release() override {
    log_.push_back("release host");
    return modelora::HostObject<IZsHost>::Release();
  }
  HRESULT EnumServices(IEnumUnknown** out) override { return host_->EnumServices(out); }
  HRESULT GetObjectService(IZsObjectService** out) override { return HandOut(objects_.Get(), out); }
  HRESULT GetCommandService(IZsCommandService** out) override { return HandOut(commands_.Get(), out); }
  HRESULT GetSceneRoot(IUnknown** out) override { return host_->GetSceneRoot(out); }
  HRESULT GetNodeList(LONG flags, IZsNodeList** out) override { return host_->GetNodeList(flags, out); }
  HRESULT CreateInnerObject(IUnknown* outer, IUnknown** inner) override {
    if (refuseInner) {
      if (inner) *inner = nullptr;
      return E_FAIL;
    }
    return host_->CreateInnerObject(outer, inner);
  }
  HRESULT GetNodeEditor(IZsNodeEditor** out) override { return host_->GetNodeEditor(out); }

  bool refuseInner = false;
  // Descriptors refuse the all-zero row that closes a command table (with kRefusedRow).
  bool refuseClosingRow = false;

 private:
  template <typename I>
  static HRESULT HandOut(I* object, I** out) {
    if (!out) return E_POINTER;
    *out = object;
    object->AddRef();
    return S_OK;
  }
  CallLog& log_;
  kola::ComPtr<modelora::Host> host_;
  kola::ComPtr<IZsObjectService> objects_;
  kola::ComPtr<IZsCommandService> commands_;
};

kola::ComPtr<RecordingHost> MakeRecordingHost(CallLog& log);
void RefuseInnerObjects(RecordingHost& host, bool refuse);
IUnknown* AsUnknown(RecordingHost& host);

// A package from `plugin`, initialised with `host`.
kola::ComPtr<IZsUnknownPackage> StartPackage(const LoadedPlugin& plugin, IUnknown* host);
