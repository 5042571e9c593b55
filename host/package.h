// The package: the one object the host asks the library for. Its Initialize connects the
// library to the host and makes the three factories, which it hands out on request.
#pragma once

#include "host/module.h"
#include "platform/zephra/package.h"

class ZpKOLAPlugin final
    : public PluginObject<IZpKOLAPlugin, IZsPackageDesc, IZsModulePackage, IZsUnknownPackage> {
 public:
  static constexpr const OLECHAR* kName = u"KOLABridge";
  static constexpr const OLECHAR* kDescription = u"kolaBridge";
  static constexpr INT kVersion = 0x00190001;
  static constexpr GUID kStartEvent = MakeGuid("{8B4344CC-4096-4926-8DE6-6F409D1105FC}");

  ZpKOLAPlugin();

  HRESULT GetGuid(GUID* id) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetDescription(BSTR* description) override;
  HRESULT GetVersion(INT* version) override;
  HRESULT GetModuleInstance(int64_t* module) override;
  HRESULT GetResourceInstance(int64_t* module) override;
  HRESULT Initialize(IUnknown* host) override;
  HRESULT Reserved6() override { return S_OK; }
  HRESULT OnEvent(GUID event, LONG value) override;
  HRESULT GetNodeFactory(IZsNodeFactory** out) override;
  HRESULT GetCmdFactory(IZsCmdFactory** out) override;
  HRESULT GetDataObjFactory(IZsDataObjFactory** out) override;

  // What the start event runs: the toolbar command, then the settings node.
  virtual HRESULT InstallSettingsNode();
  virtual HRESULT RunToolbarCommand();

 protected:
  ~ZpKOLAPlugin() override;
  void* QueryExtra(REFIID iid) override;

 private:
  kola::ComPtr<IZsCmdFactory> cmdFactory_;
  kola::ComPtr<IZsNodeFactory> nodeFactory_;
  kola::ComPtr<IZsDataObjFactory> dataObjFactory_;
  bool initialized_ = false;
};
