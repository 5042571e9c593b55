// The stand-in host: the host object the plug-in is initialised with, its services and its
// object-creation service. It grows with the system; each kind of host object is made by a
// factory registered under its IID.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "modelora/object.h"
#include "modelora/scene_services.h"
#include "modelora/script.h"
#include "modelora/ui.h"
#include "platform/zephra/core.h"

namespace modelora {

using ObjectFactory = std::function<HRESULT(IUnknown** out)>;
// Makes an object that waits for its two initialisation steps.
using PendingFactory = std::function<HRESULT(IZsPendingObject** out)>;

// What a slot the stand-in host does not provide yet answers: nothing, and E_NOTIMPL.
template <typename T>
HRESULT NotYet(T** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

class ObjectService final : public HostObject<IZsObjectService> {
 public:
  ObjectService();
  // Node containers, transforms and shape holders (scene_node.h).
  HRESULT CreateUninitialized(const IID* iid, IZsPendingObject** out) override;
  HRESULT CreateCommand(const IID* iid, IUnknown** out) override;
  HRESULT CreateObject(const IID* iid, IUnknown** out) override;
  HRESULT CreateCommandDescriptor(IZsCmdDesc** out) override;

  // Kinds of objects by IID; a later registration replaces an earlier one.
  void RegisterObject(const IID& iid, ObjectFactory factory) { objects_[iid] = std::move(factory); }
  void RegisterCommand(const IID& iid, ObjectFactory factory) { commands_[iid] = std::move(factory); }
  void RegisterPending(const IID& iid, PendingFactory factory) { pending_[iid] = std::move(factory); }
  // A package's commands come and go with the package.
  bool HasCommand(const IID& iid) const { return commands_.count(iid) != 0; }
  void UnregisterCommand(const IID& iid) { commands_.erase(iid); }

 private:
  static HRESULT Make(const std::map<IID, ObjectFactory>& factories, const IID* iid, IUnknown** out);
  std::map<IID, ObjectFactory> objects_;
  std::map<IID, ObjectFactory> commands_;
  std::map<IID, PendingFactory> pending_;
};

// Create() makes a host with its object service and nothing else: no scene and no services
// in its enumeration, so a test can add exactly the services it wants. CreateWithScene()
// adds the scene: a root (slot 23), the node list (slot 28), the node editor (slot 39), and
// the scene service and the loader service in the enumeration, in that order. Releasing
// the host releases the scene with it.
class Host final : public HostObject<IZsHost> {
 public:
  // Null when out of memory.
  static kola::ComPtr<Host> Create();
  static kola::ComPtr<Host> CreateWithScene();

  HRESULT EnumServices(IEnumUnknown** out) override;
  HRESULT GetObjectService(IZsObjectService** out) override;
  HRESULT GetCommandService(IZsCommandService** out) override;
  // The three scene slots answer E_NOTIMPL for a host without a scene.
  HRESULT GetSceneRoot(IUnknown** out) override;
  // `flags` must be 0; a new list of the nodes as they are now (SceneNodes).
  HRESULT GetNodeList(LONG flags, IZsNodeList** out) override;
  HRESULT CreateInnerObject(IUnknown* outer, IUnknown** inner) override;
  HRESULT GetNodeEditor(IZsNodeEditor** out) override;

  ObjectService& Objects() { return *objects_.Get(); }
  // The scene root, or null for a host without a scene.
  Node* SceneRoot() const { return root_.Get(); }
  // Services are enumerated in the order they were added.
  void AddService(kola::ComPtr<IUnknown> service) { services_.push_back(std::move(service)); }
  void SetCommandService(kola::ComPtr<IZsCommandService> service) { commandService_ = std::move(service); }

  // The UI service (enumerated after the scene and loader services), null for a host made
  // without a scene; and the script engine with the host's named items ("UserInterface",
  // with a scene, and those of loaded packages).
  UIService* UI() const { return ui_.Get(); }
  ScriptEngine& Scripts() { return scripts_; }
  // Runs the click script, or the settings script, of the first toolbar button with that
  // caption; kScriptNotFound, reported to the output, when there is none.
  HRESULT ClickButton(std::string_view caption);
  HRESULT OpenButtonSettings(std::string_view caption);
  // The toolbars as text (UIService::Describe); empty without a UI service.
  std::string ToolbarsText() const;

  Host(kola::ComPtr<ObjectService> objects) : objects_(std::move(objects)) {}

 private:
  kola::ComPtr<ObjectService> objects_;
  kola::ComPtr<IZsCommandService> commandService_;
  std::vector<kola::ComPtr<IUnknown>> services_;
  kola::ComPtr<Node> root_;
  kola::ComPtr<NodeEditor> editor_;
  kola::ComPtr<UIService> ui_;
  ScriptEngine scripts_;
};

// An enumerator over a snapshot of interface pointers, each holding its own reference.
class UnknownEnumerator final : public HostObject<IEnumUnknown> {
 public:
  explicit UnknownEnumerator(std::vector<kola::ComPtr<IUnknown>> items) : items_(std::move(items)) {}
  HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumUnknown** out) override;

 private:
  std::vector<kola::ComPtr<IUnknown>> items_;
  size_t position_ = 0;
};

}  // namespace modelora
