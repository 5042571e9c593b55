// The plug-in's user interface in the host: its toolbar, made by the toolbar command, and
// its settings node, loaded from the library's resources into the scene root.
#include "host/commands.h"
#include "host/host_connection.h"
#include "host/package.h"
#include "platform/zephra/ui.h"

namespace {

constexpr char kEmpty[] = "";

// The first script of each button calls the scripting object with an empty file, which makes it
// open the file dialog; the second opens a settings panel view.
const ZsToolbarButton kButtons[2] = {
    {"Import file", "Import from file", "ZiKOLAPlugin.Import('', '', 0)",
     "UserInterface.OpenToolPanelViewEx2('', '', '/KOLABridge/Import OBJ Settings', 1, 1, 0)", &CLSID_ZpKOLAPlugin,
     211, 0, kEmpty, 0, 0},
    {"Export file", "Export to file", "ZiKOLAPlugin.Export('', '', 0)",
     "UserInterface.OpenToolPanelViewEx2('', '', '/KOLABridge/Export OBJ Settings', 1, 1, 0)", &CLSID_ZpKOLAPlugin,
     209, 0, kEmpty, 0, 0},
};

constexpr int32_t kSettingsNode = 207;

}  // namespace

// What the host reads to build the toolbar.
extern const ZsToolbarTable ToolbarTable;
// The count 2 matches the two entries of kButtons.
const ZsToolbarTable ToolbarTable = {0, u"Import / export file", 2, kButtons};

// All three names are allocated before the host is touched, so a failed allocation changes
// nothing.
HRESULT ZcKOLACreateToolbar::Execute() {
  const kola::ComBstr frameName(u"KOLABridge frame");
  const kola::ComBstr toolbarName(u"KOLABridge toolbar");
  const kola::ComBstr identifier(u"{92113637-0E8D-48dc-8C7E-ABFD105FB6C6}");
  if (frameName.IsNull() || toolbarName.IsNull() || identifier.IsNull()) return E_OUTOFMEMORY;

  kola::ComPtr<IZsUIService> ui;
  // The panel stack and the window manager are both needed; failing to get either stops the
  // command before any toolbar is looked for.
  HRESULT hr = FindHostService(&ui);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IUnknown> panels;
  hr = ui->GetPanelStack(&panels);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IUnknown> windows;
  hr = ui->GetWindowManager(&windows);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsWindowManager> manager;
  if (!windows || FAILED(windows.As(manager)) || !manager) return E_FAIL;

  // A toolbar made before is only brought forward.
  {
    const kola::ComBstr lookFor(identifier.View());
    if (lookFor.IsNull()) return E_OUTOFMEMORY;
    kola::ComPtr<IZsToolbarWindow> existing;
    Ignore(manager->FindToolbar(lookFor.Get(), &existing));
    if (existing) {
      kola::ComPtr<IUnknown> frame;
      Ignore(existing->GetFrame(&frame));
      kola::ComPtr<IZsFrame> shown;
      if (frame && SUCCEEDED(frame.As(shown)) && shown) {
        Ignore(shown->Show());
        return S_OK;
      }
    }
  }

  kola::ComPtr<IZsToolbarManager> toolbars;
  hr = ui->GetToolbarManager(&toolbars);
  if (FAILED(hr)) return hr;
  if (!toolbars) return E_FAIL;
  kola::ComPtr<IUnknown> frame;
  hr = toolbars->CreateFrame(frameName.Get(), &frame);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNodeContainer> container;
  if (!frame || FAILED(frame.As(container)) || !container) return E_FAIL;
  kola::ComPtr<IUnknown> made;
  hr = toolbars->CreateToolbar(toolbarName.Get(), container.Get(), &ToolbarTable, 1, &made);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsToolbar> toolbar;
  if (!made || FAILED(made.As(toolbar)) || !toolbar) return E_FAIL;
  const kola::ComBstr name(identifier.View());
  if (name.IsNull()) return E_OUTOFMEMORY;
  // Tagging the toolbar with the identifier is what lets a later run find and show it instead of
  // making another; a failure to tag is ignored.
  Ignore(toolbar->SetIdentifier(name.Get()));
  return S_OK;
}

// Makes the toolbar command through the host and runs it as a command node through the command
// service.
HRESULT ZpKOLAPlugin::RunToolbarCommand() {
  kola::ComPtr<IZcKOLACreateToolbar> command;
  HRESULT hr = CreateHostCommand(&command);
  if (FAILED(hr)) return hr;
  if (!command) return E_FAIL;
  kola::ComPtr<IZsCommandNode> node;
  hr = command.As(node);
  if (FAILED(hr)) return hr;
  if (!node) return E_FAIL;
  // Without a command service the node is run directly, yet the result is still reported as
  // E_FAIL.
  if (!g_commandService) {
    Ignore(node->Run());
    return E_FAIL;
  }
  hr = g_commandService->RunCommandNode(node.Get());
  return FAILED(hr) ? hr : S_OK;
}

// Loads the settings node from the library's resources and adds it under the scene root, once.
HRESULT ZpKOLAPlugin::InstallSettingsNode() {
  kola::ComPtr<IZsHost> host = GetHost();
  if (!host) return E_FAIL;
  kola::ComPtr<IUnknown> root;
  HRESULT hr = host->GetSceneRoot(&root);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsNodeContainer> container;
  if (!root || FAILED(root.As(container)) || !container) return E_FAIL;
  kola::ComPtr<IZsLoaderService> loaders;
  hr = FindHostService(&loaders);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsObjectLoader> loader;
  hr = loaders->GetObjectLoader(&loader);
  if (FAILED(hr)) return hr;
  if (!loader) return E_FAIL;
  // Installed once: a root child of this name, whoever put it there, is kept.
  kola::ComPtr<IUnknown> existing;
  // The lookup's own failure is ignored: an error counts as no child, and the node is loaded.
  Ignore(container->FindChild(kName, &existing));
  if (existing) return S_OK;
  kola::ComPtr<IZsNode> node;
  hr = loader->LoadFromResource(Module().Instance(), kSettingsNode, &node);
  if (FAILED(hr)) return hr;
  if (!node) return E_FAIL;
  hr = container->InsertChild(node.Get());
  return FAILED(hr) ? hr : S_OK;
}
