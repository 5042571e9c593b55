// The package's factories. The command factory makes the plug-in's commands by their
// interface IIDs and describes them to the host; the node and data-object factories offer
// nothing.
#pragma once

#include "host/module.h"
#include "platform/zephra/package.h"
#include "platform/zephra/tables.h"

// The commands as the host is told of them, ended by an all-zero row.
extern const ZsCommandTableRow CommandTable[4];

class ZsCommandFactory final : public PluginObject<IZsCmdFactory> {
 public:
  HRESULT CreateCommand(const GUID* id, IZsCommand** out) override;
  HRESULT Reserved4(ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg) override { return E_NOTIMPL; }
  HRESULT EnumCommands(IZsEnumCmdDesc** out) override;
  HRESULT EnumNamedItems(IZsEnumNamedItem** out) override;
};

class ZsDataObjectFactory final : public PluginObject<IZsDataObjFactory> {
 public:
  HRESULT Reserved3(ZsOpaqueArg, ZsOpaqueArg) override { return E_NOTIMPL; }
  HRESULT Reserved4(ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg) override { return E_NOTIMPL; }
  HRESULT EnumDataObjDescs(IZsEnumDataObjDesc** out) override;
};

class ZsNodeFactory final : public PluginObject<IZsNodeFactory> {
 public:
  HRESULT Reserved3(ZsOpaqueArg, ZsOpaqueArg) override { return E_NOTIMPL; }
  HRESULT Reserved4(ZsOpaqueArg, ZsOpaqueArg, ZsOpaqueArg) override { return E_NOTIMPL; }
  HRESULT EnumNodeDescs(IZsEnumNodeDesc** out) override;
  HRESULT EnumConDescs(IZsEnumConDesc** out) override;
};
