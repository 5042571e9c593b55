/*
 * Stores each material's parameter values and binds a material list to the holder whose materials
 * it edits. Parameters() gives each set's declarations, and a Material keeps one ComVariant per
 * declaration in the same order, so a name is found by linear search and its position picks the
 * stored slot. MaterialList::Bind resolves an owner to a holder node: directly for a node, or for
 * a mesh through a MeshHolders table built by one depth-first walk of the scene. The count,
 * placement, entry and binding-object calls need that binding and work on the holder's Materials()
 * vector.
 */
#include "modelora/material.h"

#include <new>

namespace modelora {
namespace {

// Fifteen colour entries; the last seven, from "type" on, are also the whole texture set, so their
// order here is the texture sets' order too.
constexpr ParameterDecl kColour[] = {
    {u"diffuse_r", ValueKind::R4},  {u"diffuse_g", ValueKind::R4},  {u"diffuse_b", ValueKind::R4},
    {u"specular_r", ValueKind::R4}, {u"specular_g", ValueKind::R4}, {u"specular_b", ValueKind::R4},
    {u"trans_a", ValueKind::R4},    {u"ref_shine", ValueKind::R4},  {u"type", ValueKind::I4},
    {u"image", ValueKind::Image},   {u"file", ValueKind::Bstr},     {u"scale_u", ValueKind::R4},
    {u"scale_v", ValueKind::R4},    {u"ofs_u", ValueKind::R4},      {u"ofs_v", ValueKind::R4},
};
// The texture parameters every set has; the colour set has them after its colours.
constexpr std::span<const ParameterDecl> kTexture = std::span<const ParameterDecl>(kColour).subspan(8);

}  // namespace

std::span<const ParameterDecl> Parameters(ParameterSet set) {
  switch (set) {
    case ParameterSet::Colour:
      return kColour;
    case ParameterSet::Transparency:
    case ParameterSet::Reflectance:
    case ParameterSet::Displacement:
      return kTexture;
  }
  return {};
}

std::string_view ParameterSetName(ParameterSet set) {
  switch (set) {
    case ParameterSet::Colour:
      return "colour";
    case ParameterSet::Transparency:
      return "transparency";
    case ParameterSet::Reflectance:
      return "reflectance";
    case ParameterSet::Displacement:
      return "displacement";
  }
  return "?";
}

// ---- Material

Material::Material() {
  // Sizes each set's slots to its declaration count (15 for colours, 7 for each texture set); each
  // slot starts as an empty variant, which Get reports as unwritten.
  for (size_t s = 0; s < kParameterSets; ++s) values_[s].resize(Parameters(static_cast<ParameterSet>(s)).size());
}

HRESULT Material::Prepare() {
  if (prepared_) return S_FALSE;
  prepared_ = true;
  return S_OK;
}

namespace {

// The position of `name` in the set, or the set's size.
size_t Find(std::span<const ParameterDecl> decls, std::u16string_view name) {
  // Exact-name linear search; returning decls.size() lets callers test for absence with one
  // comparison. Example: "scale_u" is at 3 in a texture set and at 11 in the colour set.
  size_t i = 0;
  while (i < decls.size() && decls[i].name != name) ++i;
  return i;
}

}  // namespace

HRESULT Material::Get(ParameterSet set, const OLECHAR* name, VARIANT* value) {
  if (!value) return E_POINTER;
  // Runs before the other checks, so the caller always gets an initialised variant, even when name
  // is null or the material is unprepared.
  VariantInit(value);
  if (!name) return E_POINTER;
  if (!prepared_) return E_ILLEGAL_METHOD_CALL;
  const auto decls = Parameters(set);
  const size_t at = Find(decls, name);
  if (at == decls.size()) return DISP_E_MEMBERNOTFOUND;
  const kola::ComVariant& held = values_[static_cast<size_t>(set)][at];
  if (held.Type() == VT_EMPTY) return S_FALSE;
  return VariantCopy(value, &held.Get());
}

HRESULT Material::Set(ParameterSet set, const OLECHAR* name, const VARIANT* value) {
  if (!name || !value) return E_POINTER;
  if (!prepared_) return E_ILLEGAL_METHOD_CALL;
  const auto decls = Parameters(set);
  const size_t at = Find(decls, name);
  if (at == decls.size()) return DISP_E_MEMBERNOTFOUND;
  const ValueKindInfo& info = KindInfo(decls[at].kind);
  kola::ComVariant converted;
  // Converts into a temporary, so a failed conversion returns its code and leaves the stored value
  // as it was.
  const HRESULT hr = VariantChangeType(converted.Ptr(), value, 0, info.type);
  if (FAILED(hr)) return hr;
  if (info.object) {
    IUnknown* object = converted->punkVal;
    kola::ComPtr<IUnknown> answer;
    // The interface is only probed; the stored variant keeps the caller's original pointer.
    if (object && (FAILED(object->QueryInterface(*info.object, answer.AsVoidOut())) || !answer))
      return DISP_E_TYPEMISMATCH;
    // A null object is stored as an empty variant, so a later Get answers S_FALSE as if it were
    // never written.
    if (!object) converted.Clear();  // no image: the parameter is gone
  }
  values_[static_cast<size_t>(set)][at] = std::move(converted);
  return S_OK;
}

HRESULT MaterialEntry::GetMaterial(IZsMaterial** out) {
  if (!out) return E_POINTER;
  *out = material_.Get();
  if (*out) (*out)->AddRef();
  return *out ? S_OK : E_FAIL;
}

// ---- Material list

HRESULT MaterialList::Bind(IUnknown* owner) {
  if (!owner) return E_POINTER;
  // A node binds through its material-list attribute, which must resolve to a material holder; any
  // other object is then tried as a mesh.
  if (Node* node = Node::From(owner)) {
    if (!node->IsReady()) return E_ILLEGAL_METHOD_CALL;
    Node* holder = node->Resolve(ATTR_MaterialList);
    if (!holder || holder->Kind() != NodeKind::MaterialHolder) return TYPE_E_ELEMENTNOTFOUND;
    holder_ = kola::ComPtr<Node>(holder);
    return S_OK;
  }
  kola::ComPtr<IUnknown> mesh;
  if (FAILED(owner->QueryInterface(IID_IZsMesh, mesh.AsVoidOut())) || !mesh) return E_INVALIDARG;
  kola::ComPtr<IUnknown> identity;
  // The IUnknown pointer is the object's COM identity, and MeshHolders keys its table by the
  // identity of each shown mesh, so any interface pointer to the same mesh finds the same holder.
  if (FAILED(owner->QueryInterface(IID_IUnknown, identity.AsVoidOut()))) return E_INVALIDARG;
  if (!scene_) return TYPE_E_ELEMENTNOTFOUND;
  try {
    if (!holders_) holders_ = std::make_shared<MeshHolders>();
    Node* holder = holders_->Find(*scene_.Get(), identity.Get());
    if (!holder) return TYPE_E_ELEMENTNOTFOUND;
    holder_ = kola::ComPtr<Node>(holder);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

Node* MeshHolders::Find(Node& scene, IUnknown* mesh) {
  if (scene_ != &scene || generation_ != SceneGeneration()) {
    holders_.clear();
    // Cleared before the walk so that, if the walk throws, the next call rebuilds instead of using
    // a half-filled table.
    scene_ = nullptr;
    // Every node that shows a mesh and publishes a material list, depth first; the first to
    // show a mesh keeps it.
    std::vector<Node*> pending{&scene};
    while (!pending.empty()) {
      Node* node = pending.back();
      pending.pop_back();
      // Children are pushed in reverse so the first child is popped next, giving a pre-order walk
      // in child order.
      for (auto it = node->Children().rbegin(); it != node->Children().rend(); ++it) pending.push_back(it->Get());
      Node* holder = node->Resolve(ATTR_MaterialList);
      if (!holder || holder->Kind() != NodeKind::MaterialHolder || !node->Resolve(ATTR_Mesh)) continue;
      kola::ComVariant shown;
      if (FAILED(node->Read(ATTR_Mesh, shown)) || shown.Type() != VT_UNKNOWN || !shown->punkVal) continue;
      kola::ComPtr<IUnknown> shownIdentity;
      if (FAILED(shown->punkVal->QueryInterface(IID_IUnknown, shownIdentity.AsVoidOut()))) continue;
      // The value keeps the mesh alive, so its address names it until the scene changes.
      holders_.emplace(shownIdentity.Get(), holder);
    }
    scene_ = &scene;
    generation_ = SceneGeneration();
  }
  const auto it = holders_.find(mesh);
  return it == holders_.end() ? nullptr : it->second;
}

HRESULT MaterialList::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  if (!holder_) return E_ILLEGAL_METHOD_CALL;
  *count = static_cast<LONG>(holder_->Materials().size());
  return S_OK;
}

HRESULT MaterialList::SetMaterial(LONG index, IZsMaterial* material) {
  if (!material) return E_POINTER;
  if (!holder_) return E_ILLEGAL_METHOD_CALL;
  auto& materials = holder_->Materials();
  // Positions 0 to the count inclusive are accepted, and the count itself appends. Example: with 2
  // materials, index 2 appends and index 3 is DISP_E_BADINDEX.
  if (index < 0 || static_cast<size_t>(index) > materials.size()) return DISP_E_BADINDEX;
  try {
    if (static_cast<size_t>(index) == materials.size()) {
      materials.emplace_back(material);
    } else {
      materials[static_cast<size_t>(index)] = kola::ComPtr<IZsMaterial>(material);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MaterialList::GetEntry(LONG index, IZsMaterialEntry** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!holder_) return E_ILLEGAL_METHOD_CALL;
  const auto& materials = holder_->Materials();
  if (index < 0 || static_cast<size_t>(index) >= materials.size()) return DISP_E_BADINDEX;
  // The entry takes its own ComPtr copy of the slot, so replacing that slot later does not change
  // an entry already handed out.
  auto entry = kola::MakeObject<MaterialEntry>(materials[static_cast<size_t>(index)]);
  if (!entry) return E_OUTOFMEMORY;
  *out = entry.Detach();
  return S_OK;
}

HRESULT MaterialList::GetBindingObject(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!holder_) return E_ILLEGAL_METHOD_CALL;
  return holder_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT MaterialList::CreateHolder(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto holder = Node::MakePending(NodeKind::MaterialHolder);
  if (!holder) return E_OUTOFMEMORY;
  // The two initialisation steps run in order and the second is skipped when the first fails; on
  // failure out stays null.
  HRESULT hr = holder->InitializeStep1();
  if (SUCCEEDED(hr)) hr = holder->InitializeStep2();
  if (FAILED(hr)) return hr;
  return holder->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

}  // namespace modelora
