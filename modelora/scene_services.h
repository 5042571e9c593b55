// The services around the stand-in host's scene: the node list, the node editor, the type
// service, the scene service with its scene context, and the loader of serialized objects.
// Each holds what it works on; none holds the host, so releasing the host releases them.
#pragma once

#include <memory>
#include <vector>

#include "modelora/material.h"
#include "modelora/scene_node.h"
#include "platform/zephra/core.h"
#include "platform/zephra/scene.h"

namespace modelora {

// Every node under `root` (not the root itself), depth first, each container's children in
// the order they were inserted.
std::vector<kola::ComPtr<Node>> SceneNodes(Node& root);

// The scene's nodes as they were when the list was made.
class NodeList final : public HostObject<IZsNodeList> {
 public:
  explicit NodeList(std::vector<kola::ComPtr<Node>> nodes) : nodes_(std::move(nodes)) {}
  LONG Count() override;
  // DISP_E_BADINDEX outside 0 to Count() - 1.
  HRESULT GetNode(LONG index, IZsNode** out) override;

 private:
  std::vector<kola::ComPtr<Node>> nodes_;
};

// Selects one node at a time and publishes inner objects' connectors on it. Arguments 2, 4
// and 5 of PublishConnector and the flag are kept with the published connector; nothing
// here depends on them. Without a selection PublishConnector is E_ILLEGAL_METHOD_CALL.
class NodeEditor final : public HostObject<IZsNodeEditor> {
 public:
  HRESULT SelectNode(IZsNode* node) override;
  HRESULT PublishConnector(IZsConnector* connector, LONG arg2, LONG publish, LONG arg4, LONG arg5) override;

  Node* Selected() const { return selected_.Get(); }

 private:
  kola::ComPtr<Node> selected_;
};

// The type of a node of this host (E_INVALIDARG for any other object): NODETYPE_Mesh,
// NODETYPE_Light, NODETYPE_Camera, or one of the host's own (scene_node.h).
class TypeService final : public HostObject<IZsTypeService> {
 public:
  HRESULT GetNodeType(IZsNode* node, GUID* type) override;
};

// Where new top-level objects go: the scene root.
class SceneContext final : public HostObject<IZsSceneContext> {
 public:
  explicit SceneContext(kola::ComPtr<Node> insertion) : insertion_(std::move(insertion)) {}
  HRESULT GetInsertionObject(IUnknown** out) override;

 private:
  kola::ComPtr<Node> insertion_;
};

// Hands out a new scene context and a new material list each call, and its one type service.
// The lists share one lookup of the scene's meshes.
class SceneService final : public HostObject<IZsSceneService> {
 public:
  SceneService(kola::ComPtr<Node> root, kola::ComPtr<TypeService> types)
      : root_(std::move(root)), types_(std::move(types)), meshHolders_(std::make_shared<MeshHolders>()) {}
  HRESULT GetSceneContext(IZsSceneContext** out) override;
  HRESULT GetMaterialList(IZsMaterialList** out) override;
  HRESULT GetTypeService(IZsTypeService** out) override;

 private:
  kola::ComPtr<Node> root_;
  kola::ComPtr<TypeService> types_;
  std::shared_ptr<MeshHolders> meshHolders_;
};

// Builds nodes from serialized objects (object_format.h) kept as "BINARY" resources.
class ObjectLoader final : public HostObject<IZsObjectLoader> {
 public:
  // `module` is a module handle (null: the program); `resourceId` 1 to 65535. The resource's
  // absence gives FindResource's error as an HRESULT; a damaged resource kDamagedHostObject.
  // The new node is ready, unplaced and handed out as IZsNode.
  HRESULT LoadFromResource(void* module, LONG resourceId, IZsNode** out) override;
};

class LoaderService final : public HostObject<IZsLoaderService> {
 public:
  HRESULT GetObjectLoader(IZsObjectLoader** out) override;
};

}  // namespace modelora
