/*
 * Builds the package's commands and the enumerators it gives the host. CreateCommand maps an
 * interface IID from CommandTable to its command class. EnumCommands has the host's object service
 * make one descriptor per table row, then hands out all but the last. EnumNamedItems hands out one
 * new scriptable object, and the node and data-object factories hand out empty enumerators; every
 * enumerator comes from HandOutEnum, which moves the collected pointers into a new enumerator.
 */
#include "host/factories.h"

#include <vector>

#include "host/commands.h"
#include "host/host_connection.h"
#include "host/script_object.h"
#include "platform/zephra/ui.h"

namespace {

constexpr GUID kNoCommand{};

// Enumerators of the library hold a module lock like every other object of it.
template <typename EnumI, typename Element>
using PluginEnum = kola::ComEnum<PluginObject<EnumI>, EnumI, Element>;

template <typename Command>
HRESULT MakeCommand(IZsCommand** out) {
  kola::ComPtr<Command> command;
  // Any failure to create the object is reported as E_INVALIDARG, the same result CreateCommand
  // gives for an unknown id.
  if (FAILED(kola::CreateComObject(command))) return E_INVALIDARG;
  return command->QueryInterface(IID_IZsCommand, reinterpret_cast<void**>(out));
}

// An enumerator over `items`, handed out through `out`.
template <typename EnumI, typename Element>
HRESULT HandOutEnum(std::vector<kola::ComPtr<Element>> items, EnumI** out) {
  kola::ComPtr<PluginEnum<EnumI, Element>> e;
  const HRESULT hr = kola::CreateComObject(e, std::move(items));
  if (FAILED(hr)) return hr;
  // Any success of the query is returned as plain S_OK; a failure is passed on unchanged.
  const HRESULT query = e->QueryInterface(InterfaceId<EnumI>::value, reinterpret_cast<void**>(out));
  return FAILED(query) ? query : S_OK;
}

}  // namespace

const ZsCommandTableRow CommandTable[4] = {
    {&IID_IZcKOLACreateToolbar, &CLSID_ZcKOLACreateToolbar, 0, 2, 0},
    {&IID_IZcKOLAExport, &CLSID_ZcKOLAExport, 0, 0, 0},
    {&IID_IZcKOLAImport, &CLSID_ZcKOLAImport, 0, 0, 0},
    {&kNoCommand, &kNoCommand, 0, 0, 0},
};

// Only the ids of the table's first three rows make a command; a null id or any other id gives
// E_INVALIDARG.
HRESULT ZsCommandFactory::CreateCommand(const GUID* id, IZsCommand** out) {
  if (!id) return E_INVALIDARG;
  if (*id == IID_IZcKOLACreateToolbar) return MakeCommand<ZcKOLACreateToolbar>(out);
  if (*id == IID_IZcKOLAExport) return MakeCommand<ZcKOLAExport>(out);
  if (*id == IID_IZcKOLAImport) return MakeCommand<ZcKOLAImport>(out);
  return E_INVALIDARG;
}

HRESULT ZsCommandFactory::EnumCommands(IZsEnumCmdDesc** out) {
  std::vector<kola::ComPtr<IZsCmdDesc>> descriptors;
  kola::ComPtr<IZsObjectService> objects = GetObjectService();
  // The object service is empty until the package is initialised, so enumerating before then gives
  // E_FAIL.
  if (!objects) return E_FAIL;
  try {
    for (const ZsCommandTableRow& row : CommandTable) {
      kola::ComPtr<IZsCmdDesc> descriptor;
      HRESULT hr = objects->CreateCommandDescriptor(&descriptor);
      // A failure part way returns at once, and the descriptors already made are released with the
      // vector.
      if (FAILED(hr)) return hr;
      if (!descriptor) return E_FAIL;
      hr = descriptor->FillFromRow(&row);
      if (FAILED(hr)) return hr;
      descriptors.push_back(std::move(descriptor));
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The descriptor of the closing all-zero row is made for the host but not enumerated.
  descriptors.pop_back();
  return HandOutEnum(std::move(descriptors), out);
}

HRESULT ZsCommandFactory::EnumNamedItems(IZsEnumNamedItem** out) {
  // A new scriptable object for every enumeration.
  kola::ComPtr<ZiKOLAPlugin> script;
  HRESULT hr = kola::CreateComObject(script);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNamedItem> item;
  hr = script.As(item);
  if (FAILED(hr)) return hr;
  try {
    return HandOutEnum<IZsEnumNamedItem, IZsNamedItem>({item}, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ZsDataObjectFactory::EnumDataObjDescs(IZsEnumDataObjDesc** out) {
  return HandOutEnum<IZsEnumDataObjDesc, IZsDataObjDesc>({}, out);
}

HRESULT ZsNodeFactory::EnumNodeDescs(IZsEnumNodeDesc** out) {
  return HandOutEnum<IZsEnumNodeDesc, IZsNodeDesc>({}, out);
}

HRESULT ZsNodeFactory::EnumConDescs(IZsEnumConDesc** out) {
  return HandOutEnum<IZsEnumConDesc, IZsConDescriptor>({}, out);
}
