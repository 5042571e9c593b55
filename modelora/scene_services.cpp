/*
 * Gives the host's scene services their behaviour: listing a scene's nodes, a node editor that
 * publishes connectors on a selected node, a type service, scene contexts and material lists built
 * over the scene root, and a loader that turns a binary resource into a node. Selection must come
 * before publishing. Loading runs parse, then build. Each getter here either hands out a fresh
 * object or adds a reference to a shared one.
 */
#include "modelora/scene_services.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "modelora/material.h"
#include "modelora/object_format.h"
#include "platform/win/module.h"

namespace modelora {

// Walks depth first in pre-order, leaving the root itself out. With root children A and B, and C
// under A, the stack goes B,A, then pop A and push C, pop C, pop B, giving A, C, B.
std::vector<kola::ComPtr<Node>> SceneNodes(Node& root) {
  std::vector<kola::ComPtr<Node>> nodes;
  // Children pushed last first, so they come off in insertion order.
  std::vector<Node*> pending;
  for (auto it = root.Children().rbegin(); it != root.Children().rend(); ++it) pending.push_back(it->Get());
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    nodes.emplace_back(node);
    for (auto it = node->Children().rbegin(); it != node->Children().rend(); ++it) pending.push_back(it->Get());
  }
  return nodes;
}

// Clamped so the cast to LONG cannot overflow; GetNode bounds indexes against this same clamped
// count.
LONG NodeList::Count() { return static_cast<LONG>(std::min<size_t>(nodes_.size(), INT32_MAX)); }

HRESULT NodeList::GetNode(LONG index, IZsNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index < 0 || index >= Count()) return DISP_E_BADINDEX;
  *out = nodes_[static_cast<size_t>(index)].Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT NodeEditor::SelectNode(IZsNode* node) {
  if (!node) return E_POINTER;
  Node* ours = Node::From(node);
  if (!ours) return E_INVALIDARG;
  if (!ours->IsReady()) return E_ILLEGAL_METHOD_CALL;
  // Holding a reference keeps the selection alive until the next SelectNode replaces it.
  selected_ = kola::ComPtr<Node>(ours);
  return S_OK;
}

HRESULT NodeEditor::PublishConnector(IZsConnector* connector, LONG, LONG publish, LONG, LONG) {
  if (!connector) return E_POINTER;
  if (!selected_) return E_ILLEGAL_METHOD_CALL;
  Connector* ours = Connector::From(connector);
  if (!ours) return E_INVALIDARG;
  // Only the publish flag is passed on; the other three numbers are ignored. The owner's attribute
  // becomes answerable through the selected node.
  return selected_->Publish(ours->Owner(), ours->AttributeId(), publish);
}

HRESULT TypeService::GetNodeType(IZsNode* node, GUID* type) {
  if (!node || !type) return E_POINTER;
  const Node* ours = Node::From(node);
  if (!ours) return E_INVALIDARG;
  if (!ours->IsReady()) return E_ILLEGAL_METHOD_CALL;
  *type = ours->Type();
  return S_OK;
}

HRESULT SceneContext::GetInsertionObject(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return insertion_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT SceneService::GetSceneContext(IZsSceneContext** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Every call builds a new context over the same root.
  auto context = kola::MakeObject<SceneContext>(root_);
  if (!context) return E_OUTOFMEMORY;
  *out = context.Detach();
  return S_OK;
}

HRESULT SceneService::GetMaterialList(IZsMaterialList** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto list = kola::MakeObject<MaterialList>(root_, meshHolders_);
  if (!list) return E_OUTOFMEMORY;
  *out = list.Detach();
  return S_OK;
}

HRESULT SceneService::GetTypeService(IZsTypeService** out) {
  // The one type service is shared, with a reference added for the caller.
  if (!out) return E_POINTER;
  *out = types_.Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT ObjectLoader::LoadFromResource(void* module, LONG resourceId, IZsNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // MAKEINTRESOURCEW carries only 16 bits, so ids outside 1 to 0xFFFF are refused.
  if (resourceId < 1 || resourceId > 0xFFFF) return E_INVALIDARG;
  const auto handle = static_cast<HMODULE>(module);
  HRSRC found = FindResourceW(handle, MAKEINTRESOURCEW(resourceId), u"BINARY");
  if (!found) return HResultFromWin32(GetLastError());
  const void* data = LockResource(LoadResource(handle, found));
  const DWORD size = SizeofResource(handle, found);
  // A null pointer counts as an error only when the resource has bytes; an empty resource reaches
  // the parser as an empty span.
  if (!data && size != 0) return HResultFromWin32(GetLastError());
  NodeDesc desc;
  HRESULT hr = ParseHostObject({static_cast<const std::byte*>(data), size}, &desc);
  if (FAILED(hr)) return hr;
  kola::ComPtr<Node> node;
  // The output is set only when parsing and building both succeed; on any failure it stays null.
  hr = BuildHostObject(desc, node);
  if (FAILED(hr)) return hr;
  *out = node.Detach();
  return S_OK;
}

HRESULT LoaderService::GetObjectLoader(IZsObjectLoader** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto loader = kola::MakeObject<ObjectLoader>();
  if (!loader) return E_OUTOFMEMORY;
  *out = loader.Detach();
  return S_OK;
}

}  // namespace modelora
