// The object host scripts reach as "ZiKOLAPlugin": import and export through the host's
// commands, called by late binding. It keeps no state between calls.
#pragma once

#include "host/module.h"
#include "platform/com/dispatch.h"
#include "platform/zephra/package.h"

// The scripting interface: IDispatch, then the four methods the type library declares.
struct IZiKolaPlugin : IDispatch {
  virtual HRESULT ShowImportOBJSettings() = 0;
  virtual HRESULT ShowExportOBJSettings() = 0;
  virtual HRESULT Import(BSTR object, BSTR file, INT useSettings) = 0;
  virtual HRESULT Export(BSTR object, BSTR file, INT useSettings) = 0;
};
ZS_INTERFACE_ID(IZiKolaPlugin, IID_IZiKolaPlugin)

class ZiKOLAPlugin final : public PluginObject<IZiKolaPlugin, IZsNamedItem, IZsObject> {
 public:
  static constexpr const OLECHAR* kName = u"KOLABridge interface";
  static constexpr const OLECHAR* kItemName = u"ZiKOLAPlugin";

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  HRESULT ShowImportOBJSettings() override;
  HRESULT ShowExportOBJSettings() override { return S_OK; }
  HRESULT Import(BSTR object, BSTR file, INT useSettings) override;
  HRESULT Export(BSTR object, BSTR file, INT useSettings) override;
  // The meshes of a file straight into the host, without a command, materials, cameras or
  // lights. Not reachable through Invoke.
  virtual HRESULT ImportObj(BSTR object, BSTR file, INT useSettings);

  HRESULT GetItemName(BSTR* name) override;
  HRESULT GetGuid(GUID* id) override;
  HRESULT GetName(BSTR* name) override;

 protected:
  void* QueryExtra(REFIID iid) override;
};
