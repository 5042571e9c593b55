#include "modelora/host.h"

#include <algorithm>
#include <new>
#include <utility>

#include "modelora/command_node.h"
#include "modelora/commands.h"
#include "modelora/image.h"
#include "modelora/material.h"
#include "modelora/math_objects.h"
#include "modelora/mesh.h"

namespace modelora {
namespace {

template <typename T>
ObjectFactory FactoryOf() {
  // QueryInterface adds the caller's reference, and the local pointer drops its own on return, so
  // the object lives on only through out.
  return [](IUnknown** out) -> HRESULT {
    auto object = kola::MakeObject<T>();
    if (!object) return E_OUTOFMEMORY;
    return object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  };
}

template <typename I>
HRESULT HandOut(const kola::ComPtr<I>& held, I** out) {
  // An empty slot gives E_FAIL with *out null; otherwise the caller gets its own reference.
  if (!out) return E_POINTER;
  *out = held.Get();
  if (!*out) return E_FAIL;
  (*out)->AddRef();
  return S_OK;
}

}  // namespace

ObjectService::ObjectService() {
  RegisterObject(IID_IZsMatrix, FactoryOf<Matrix>());
  RegisterObject(IID_IZsVector, FactoryOf<Vector>());
  RegisterObject(IID_IZsVector3, FactoryOf<Vector3>());
  RegisterObject(IID_IZsMesh, FactoryOf<Mesh>());
  RegisterObject(IID_IZsMeshPositions, FactoryOf<MeshPositions>());
  RegisterObject(IID_IZsMeshNormals, FactoryOf<MeshNormals>());
  RegisterObject(IID_IZsUVArray, FactoryOf<MeshUVArray>());
  RegisterObject(IID_IZsFaceArray, FactoryOf<MeshFaces>());
  RegisterObject(IID_IZsUVFaceArray, FactoryOf<MeshUVFaces>());
  RegisterObject(IID_IZsEdgeFlagArray, FactoryOf<MeshEdgeFlags>());
  RegisterObject(IID_IZsFaceMaterialArray, FactoryOf<MeshFaceMaterials>());
  RegisterObject(IID_IZsImage, FactoryOf<Image>());
  RegisterObject(IID_IZsMaterial, FactoryOf<Material>());
  for (const auto& [iid, kind] : {std::pair{IID_IZsNodeContainer, NodeKind::Group},
                                  std::pair{IID_IZsTransform, NodeKind::Transform},
                                  std::pair{IID_IZsShapeHolder, NodeKind::Shape}}) {
    // kind is copied into each factory, so the three registered lambdas make a group, a transform
    // and a shape holder respectively.
    RegisterPending(iid, [kind = kind](IZsPendingObject** out) -> HRESULT {
      auto node = Node::MakePending(kind);
      if (!node) return E_OUTOFMEMORY;
      *out = node.Detach();
      return S_OK;
    });
  }
}

HRESULT ObjectService::CreateUninitialized(const IID* iid, IZsPendingObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!iid) return E_INVALIDARG;
  const auto it = pending_.find(*iid);
  // Only the three kinds registered in the constructor answer; any other IID gives E_NOINTERFACE.
  if (it == pending_.end()) return E_NOINTERFACE;
  return it->second(out);
}

HRESULT ObjectService::Make(const std::map<IID, ObjectFactory>& factories, const IID* iid, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!iid) return E_INVALIDARG;
  const auto it = factories.find(*iid);
  // The commands map starts empty, so CreateCommand fails this way until RegisterCommand adds the
  // IID.
  if (it == factories.end()) return E_NOINTERFACE;
  return it->second(out);
}

HRESULT ObjectService::CreateCommand(const IID* iid, IUnknown** out) { return Make(commands_, iid, out); }

HRESULT ObjectService::CreateCommandDescriptor(IZsCmdDesc** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto descriptor = kola::MakeObject<CommandDescriptor>();
  if (!descriptor) return E_OUTOFMEMORY;
  *out = descriptor.Detach();
  return S_OK;
}
HRESULT ObjectService::CreateObject(const IID* iid, IUnknown** out) { return Make(objects_, iid, out); }

kola::ComPtr<Host> Host::Create() {
  auto objects = kola::MakeObject<ObjectService>();
  if (!objects) return {};
  return kola::MakeObject<Host>(std::move(objects));
}

kola::ComPtr<Host> Host::CreateWithScene() {
  auto host = Create();
  if (!host) return {};
  auto root = Node::MakeReady(NodeKind::Scene, std::u16string(DefaultName(NodeKind::Scene)));
  auto editor = kola::MakeObject<NodeEditor>();
  auto types = kola::MakeObject<TypeService>();
  if (!root || !editor || !types) return {};
  auto scene = kola::MakeObject<SceneService>(root, types);
  auto loader = kola::MakeObject<LoaderService>();
  if (!scene || !loader) return {};
  // The scene and loader services are added first, so they are enumerated before the UI service
  // added below.
  try {
    host->AddService(kola::ComPtr<IUnknown>(static_cast<IZsSceneService*>(scene.Get())));
    host->AddService(kola::ComPtr<IUnknown>(static_cast<IZsLoaderService*>(loader.Get())));
  } catch (const std::bad_alloc&) {
    return {};
  }
  auto commands = kola::MakeObject<CommandService>();
  if (!commands) return {};
  host->SetCommandService(kola::ComPtr<IZsCommandService>(commands.Get()));
  // root_ must be set before the UI item is made from it.
  host->root_ = std::move(root);
  host->editor_ = std::move(editor);
  auto ui = kola::MakeObject<UIService>();
  kola::ComPtr<IDispatch> userInterface;
  if (!ui || FAILED(MakeUserInterfaceItem(host->root_, ui, host->scripts_.Output(), userInterface)) ||
      FAILED(host->scripts_.AddNamedItem(u"UserInterface", userInterface.Get()))) {
    // On any failure the function returns null, and the partly built host is released with the
    // local pointer.
    return {};
  }
  try {
    host->AddService(kola::ComPtr<IUnknown>(static_cast<IZsUIService*>(ui.Get())));
  } catch (const std::bad_alloc&) {
    return {};
  }
  host->ui_ = std::move(ui);
  return host;
}

HRESULT Host::GetSceneRoot(IUnknown** out) {
  // The missing-scene check comes first, so a host without a scene answers E_NOTIMPL even for a
  // null out.
  if (!root_) return NotYet(out);
  if (!out) return E_POINTER;
  return root_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT Host::GetNodeList(LONG flags, IZsNodeList** out) {
  if (!root_) return NotYet(out);
  if (!out) return E_POINTER;
  *out = nullptr;
  // out is already null when nonzero flags are refused.
  if (flags != 0) return E_INVALIDARG;
  try {
    auto list = kola::MakeObject<NodeList>(SceneNodes(*root_.Get()));
    if (!list) return E_OUTOFMEMORY;
    *out = list.Detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT Host::GetNodeEditor(IZsNodeEditor** out) {
  if (!editor_) return NotYet(out);
  return HandOut(kola::ComPtr<IZsNodeEditor>(editor_.Get()), out);
}

HRESULT Host::EnumServices(IEnumUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // services_ is copied into the enumerator, so services added later do not appear in it.
  auto e = kola::MakeObject<UnknownEnumerator>(services_);
  if (!e) return E_OUTOFMEMORY;
  *out = e.Detach();
  return S_OK;
}

HRESULT Host::GetObjectService(IZsObjectService** out) {
  if (!out) return E_POINTER;
  *out = objects_.Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT Host::GetCommandService(IZsCommandService** out) { return HandOut(commandService_, out); }

HRESULT Host::CreateInnerObject(IUnknown* outer, IUnknown** inner) { return CreateCommandNode(outer, inner); }

HRESULT UnknownEnumerator::Next(ULONG count, IUnknown** items, ULONG* fetched) {
  // fetched may be null only when exactly one item is asked for.
  if (!items || (!fetched && count != 1)) return E_POINTER;
  ULONG n = 0;
  for (; n < count && position_ < items_.size(); ++n, ++position_) {
    items[n] = items_[position_].Get();
    items[n]->AddRef();
  }
  if (fetched) *fetched = n;
  // With three items at position 1, Next(5) hands out two, sets fetched to 2 and returns S_FALSE.
  return n == count ? S_OK : S_FALSE;
}

HRESULT UnknownEnumerator::Skip(ULONG count) {
  const size_t left = items_.size() - position_;
  // Skipping past the end stops at the end: with two items left, Skip(5) moves two and returns
  // S_FALSE.
  position_ += std::min<size_t>(count, left);
  return count <= left ? S_OK : S_FALSE;
}

HRESULT UnknownEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT UnknownEnumerator::Clone(IEnumUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The clone gets its own copy of the list and the current position, so the two advance
  // independently.
  auto copy = kola::MakeObject<UnknownEnumerator>(items_);
  if (!copy) return E_OUTOFMEMORY;
  copy->position_ = position_;
  *out = copy.Detach();
  return S_OK;
}

}  // namespace modelora
