/*
 * Implements the host's scene nodes and the connectors that link one node's attribute to
 * another's. A node keeps its declared attributes (plain values, copied matrices and vectors,
 * objects held by reference), attributes published to it by owner nodes, counted references to its
 * children, a raw pointer to its parent and, in large containers, a name index. Reads resolve an
 * attribute to its owner, follow links and compute output matrices from Matrix and OwnerMatrix;
 * writes go to the owner. Nodes made by a package answer most calls only after InitializeStep1 and
 * then InitializeStep2, and structural changes bump a global generation count.
 */
#include "modelora/scene_node.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "modelora/math_objects.h"
#include "modelora/mesh.h"
#include "platform/zephra/math.h"
#include "platform/zephra/mesh.h"

namespace modelora {
namespace {

// Private identities, so the host recognises its own nodes and connectors behind any
// interface pointer without trusting the object's type.
constexpr IID kNodeIdentity = MakeGuid("{3F88500A-9523-421A-978B-0957C8AF08BF}");
constexpr IID kConnectorIdentity = MakeGuid("{371ED1AC-D0BF-4C9E-A580-10FAB79E722D}");

// KindInfo indexes this table by the numeric value of ValueKind, so the rows must stay in the
// enum's order. For object kinds, the last field names the interface a held object must answer.
constexpr std::array<ValueKindInfo, 10> kKinds = {{
    {ValueKind::R4, "r4", VT_R4, nullptr},
    {ValueKind::R8, "r8", VT_R8, nullptr},
    {ValueKind::I4, "i4", VT_I4, nullptr},
    {ValueKind::Bool, "bool", VT_BOOL, nullptr},
    {ValueKind::Bstr, "bstr", VT_BSTR, nullptr},
    {ValueKind::Matrix, "matrix", VT_UNKNOWN, &IID_IZsMatrix},
    {ValueKind::Vector, "vector", VT_UNKNOWN, &IID_IZsVector},
    {ValueKind::Mesh, "mesh", VT_UNKNOWN, &IID_IZsMesh},
    {ValueKind::Image, "image", VT_UNKNOWN, &IID_IZsImage},
    {ValueKind::Camera, "camera", VT_UNKNOWN, &IID_IZsCameraAttributes},
}};

bool IsObjectKind(ValueKind kind) { return KindInfo(kind).object != nullptr; }

// Bumped when children, attributes, held objects, links or publications change. Readers compare
// SceneGeneration values to notice a change. Relaxed ordering is used because the counter orders
// no other memory.
std::atomic<uint64_t> g_sceneGeneration{0};
void SceneChanged() { g_sceneGeneration.fetch_add(1, std::memory_order_relaxed); }

// From this many children on, a container keeps an index of their names; below it a scan
// costs less than the index would.
constexpr size_t kIndexedChildren = 16;

// Appends n in decimal, so ("Box", 12) gives "Box12".
std::u16string Numbered(std::u16string_view name, size_t n) {
  std::u16string candidate(name);
  for (char c : std::to_string(n)) candidate.push_back(static_cast<char16_t>(c));
  return candidate;
}

// n when `name` is `base` followed by n as Numbered writes it (from 1, no leading zero);
// otherwise 0.
size_t NumberAfter(std::u16string_view name, std::u16string_view base) {
  // At most 18 digits are accepted, which fit in a 64-bit size_t. "Box012" and "Box" itself both
  // give 0.
  if (name.size() <= base.size() || name.size() - base.size() > 18 || !name.starts_with(base)) return 0;
  const std::u16string_view digits = name.substr(base.size());
  if (digits.front() == u'0') return 0;
  size_t n = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + static_cast<size_t>(c - u'0');
  }
  return n;
}

// A value that is empty for its kind: zero, false, the empty text, no object.
kola::ComVariant ZeroOf(ValueKind kind) {
  VARIANT v;
  VariantInit(&v);
  v.vt = KindInfo(kind).type;
  v.llVal = 0;  // every member at once: 0, 0.0, VARIANT_FALSE, a null BSTR or object
  kola::ComVariant zero;
  zero.Attach(v);
  return zero;
}

// Always succeeds; from here on the variant owns the reference and releases it.
HRESULT HandOutObject(IUnknown* object, kola::ComVariant& out) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = object;  // the caller's reference moves into the variant
  out.Attach(v);
  return S_OK;
}

HRESULT NewMatrixValue(const Elements& values, kola::ComVariant& out) {
  auto matrix = kola::MakeObject<Matrix>();
  if (!matrix) return E_OUTOFMEMORY;
  float* elements = nullptr;
  Ignore(matrix->LockElements(&elements));
  std::copy(values.begin(), values.end(), elements);
  Ignore(matrix->UnlockElements());
  return HandOutObject(static_cast<IZsMatrix*>(matrix.Detach()), out);
}

HRESULT NewVectorValue(const Vec3& values, kola::ComVariant& out) {
  auto vector = kola::MakeObject<Vector>();
  if (!vector) return E_OUTOFMEMORY;
  Ignore(vector->SetX(values[0]));
  Ignore(vector->SetY(values[1]));
  Ignore(vector->SetZ(values[2]));
  return HandOutObject(static_cast<IZsVector*>(vector.Detach()), out);
}

}  // namespace

const ValueKindInfo& KindInfo(ValueKind kind) { return kKinds[static_cast<size_t>(kind)]; }

// Only transforms, shapes and material holders start with standard attributes. Other kinds gain
// attributes only through Declare.
std::vector<AttributeDecl> StandardAttributes(NodeKind kind) {
  switch (kind) {
    case NodeKind::Transform:
      return {{ATTR_Matrix, u"Matrix", u"Object's input matrix", ValueKind::Matrix},
              {ATTR_OwnerMatrix, u"OwnerMatrix", u"Owner's matrix", ValueKind::Matrix},
              {ATTR_ObjMatrix, u"ObjMatrix", u"Object's matrix", ValueKind::Matrix},
              {ATTR_WldMatrix, u"WldMatrix", u"World matrix", ValueKind::Matrix}};
    case NodeKind::Shape:
      return {{ATTR_Mesh, u"Mesh", u"Ouput Shape Mesh", ValueKind::Mesh},
              {ATTR_InputMesh, u"Input Mesh", u"Input Mesh for Shape", ValueKind::Mesh}};
    case NodeKind::MaterialHolder:
      return {{ATTR_MaterialList, u"Material List", u"Material List", ValueKind::I4}};
    default:
      return {};
  }
}

std::u16string_view DefaultName(NodeKind kind) {
  switch (kind) {
    case NodeKind::Scene:
      return u"Scene";
    case NodeKind::Group:
      return u"Node";
    case NodeKind::Transform:
      return u"Transform";
    case NodeKind::Shape:
      return u"Shape";
    case NodeKind::MaterialHolder:
      return u"Material";
    case NodeKind::Camera:
      return u"Camera";
    case NodeKind::CameraPart:
      return u"Camera";
    case NodeKind::Light:
      return u"Light";
  }
  return u"Node";
}

uint64_t SceneGeneration() { return g_sceneGeneration.load(std::memory_order_relaxed); }

// The names of a container's children: how many bear each name and the first of them in
// the container's order, and for each name that was asked for with numbers the smallest
// number that may still be free after it (every "Box1" up to "Box(n-1)" is taken).
class Node::ChildNames {
 public:
  size_t Count(std::u16string_view name) const {
    const auto it = names_.find(name);
    return it == names_.end() ? 0 : it->second.count;
  }
  Node* First(std::u16string_view name) const {
    const auto it = names_.find(name);
    return it == names_.end() ? nullptr : it->second.first;
  }
  // A base never asked for with numbers starts at 1.
  size_t NextNumber(std::u16string_view base) const {
    const auto it = next_.find(base);
    return it == next_.end() ? 1 : it->second;
  }
  void SetNextNumber(std::u16string_view base, size_t n) {
    if (const auto it = next_.find(base); it != next_.end()) {
      it->second = n;
    } else {
      next_.emplace(base, n);
    }
  }

  // `child` bears `name` now, after every earlier child that bears it.
  void Add(Node& child, const std::u16string& name) {
    auto it = names_.find(name);
    if (it == names_.end()) it = names_.emplace(name, Entry{}).first;
    // Only the first child to bear a name becomes `first`; later ones just raise the count.
    if (it->second.count++ == 0) it->second.first = &child;
  }
  // `child` no longer bears `name`; `children` are the container's, `child` among them.
  void Remove(const Node& child, const std::u16string& name, const std::vector<kola::ComPtr<Node>>& children) noexcept {
    // When the count reaches zero the entry goes and Freed hands its number back. When the
    // departing child was `first`, the next child in container order bearing the name takes over.
    // That scan skips `child` by identity, so it works whether or not child.name_ has changed yet.
    const auto it = names_.find(name);
    if (it == names_.end()) return;
    if (--it->second.count == 0) {
      names_.erase(it);
      Freed(name);
      return;
    }
    if (it->second.first != &child) return;
    for (const auto& c : children) {
      if (c.Get() != &child && c->name_ == name) {
        it->second.first = c.Get();
        return;
      }
    }
  }

 private:
  struct Entry {
    size_t count = 0;
    Node* first = nullptr;
  };
  // Looked up by view, so finding a name makes no copy of it.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::u16string_view name) const noexcept { return std::hash<std::u16string_view>{}(name); }
  };

  // A name nobody bears any more: where it is a base name followed by a number, that number
  // is free again.
  void Freed(std::u16string_view name) noexcept {
    // Every split of the trailing digits is tried: for "Box12", base "Box" frees 12 and base
    // "Box1" frees 2. Each lowers that base's hint only if the hint is above the number, and bases
    // without a hint are left alone.
    size_t at = name.size();
    while (at > 0 && name[at - 1] >= u'0' && name[at - 1] <= u'9') --at;
    for (; at < name.size(); ++at) {
      const std::u16string_view base = name.substr(0, at);
      const size_t n = NumberAfter(name, base);
      if (n == 0) continue;
      const auto it = next_.find(base);
      if (it != next_.end() && it->second > n) it->second = n;
    }
  }

  std::unordered_map<std::u16string, Entry, Hash, std::equal_to<>> names_;
  // These are hints only: a number at or above the hint may still be taken, so UniqueChildName
  // keeps testing from it.
  std::unordered_map<std::u16string, size_t, Hash, std::equal_to<>> next_;
};

// ---- Making and recognising nodes

Node::Node(NodeKind kind, bool pending)
    : kind_(kind), stage_(pending ? Stage::Created : Stage::Ready), handle_(std::make_shared<NodeHandle>()) {
  // The handle is shared with links made to this node and points back to it until the destructor
  // clears it.
  handle_->node = this;
}

Node::~Node() {
  // Clearing the handle lets links that outlive this node see it gone. Children also lose their
  // raw parent pointer rather than keep one that would dangle.
  handle_->node = nullptr;
  for (auto& child : children_) child->parent_ = nullptr;
  SceneChanged();
}

// Host-made nodes start Ready under the given name and skip both initialisation steps; MakePending
// nodes must go through them.
kola::ComPtr<Node> Node::MakeReady(NodeKind kind, std::u16string name) {
  auto node = kola::MakeObject<Node>(kind, false);
  if (node) node->name_ = std::move(name);
  return node;
}

kola::ComPtr<Node> Node::MakePending(NodeKind kind) { return kola::MakeObject<Node>(kind, true); }

// The identity query adds a reference, which is released at once. The returned pointer is borrowed
// and stays valid only while `object` is held.
Node* Node::From(IUnknown* object) {
  if (!object) return nullptr;
  void* identity = nullptr;
  if (FAILED(object->QueryInterface(kNodeIdentity, &identity)) || !identity) return nullptr;
  auto* node = static_cast<Node*>(static_cast<IZsNode*>(identity));
  node->Release();
  return node;
}

HRESULT Node::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Kind-specific interfaces are refused for other kinds before the generic lookup. The private
  // identity IID is answered by every node, ready or not.
  bool answers = true;
  if (iid == IID_IZsNodeContainer) answers = IsContainer();
  if (iid == IID_IZsTransform) answers = kind_ == NodeKind::Transform;
  if (iid == IID_IZsShapeHolder) answers = kind_ == NodeKind::Shape;
  if (iid == IID_IZsCameraAttributes) answers = kind_ == NodeKind::CameraPart;
  if (iid == kNodeIdentity) {
    *out = static_cast<IZsNode*>(this);
    AddRef();
    return S_OK;
  }
  if (!answers) return E_NOINTERFACE;
  return HostObject::QueryInterface(iid, out);
}

bool Node::IsContainer() const {
  return kind_ == NodeKind::Scene || kind_ == NodeKind::Group || kind_ == NodeKind::Camera || kind_ == NodeKind::Light;
}

GUID Node::Type() const {
  switch (kind_) {
    case NodeKind::Scene:
      return NODETYPE_Scene;
    case NodeKind::Group:
      // A group reports a mesh type once it has a Mesh attribute, whether declared or published to
      // it.
      return FindOwn(ATTR_Mesh) || FindPublished(ATTR_Mesh) ? NODETYPE_Mesh : NODETYPE_Group;
    case NodeKind::Transform:
      return NODETYPE_Transform;
    case NodeKind::Shape:
      return NODETYPE_Shape;
    case NodeKind::MaterialHolder:
      return NODETYPE_MaterialHolder;
    case NodeKind::Camera:
      return NODETYPE_Camera;
    case NodeKind::CameraPart:
      return NODETYPE_CameraPart;
    case NodeKind::Light:
      return NODETYPE_Light;
  }
  return NODETYPE_Group;
}

// ---- Initialisation

HRESULT Node::InitializeStep1() {
  // The steps must come in order and once each; a repeat or a skipped step gives
  // E_ILLEGAL_METHOD_CALL. On allocation failure the partly declared attributes are removed and
  // the stage stays Created, so Step1 can be called again.
  if (stage_ != Stage::Created) return E_ILLEGAL_METHOD_CALL;
  try {
    for (AttributeDecl& decl : StandardAttributes(kind_)) Declare(std::move(decl));
  } catch (const std::bad_alloc&) {
    attributes_.clear();
    return E_OUTOFMEMORY;
  }
  stage_ = Stage::Declared;
  return S_OK;
}

HRESULT Node::InitializeStep2() {
  if (stage_ != Stage::Declared) return E_ILLEGAL_METHOD_CALL;
  try {
    std::u16string name(DefaultName(kind_));
    // A pending node may already sit in a container through AppendChild. The container's index
    // moves to the default name before name_ changes, so the two always agree.
    if (parent_) parent_->RenameChild(*this, name);  // appended by the host before it was ready
    name_ = std::move(name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  stage_ = Stage::Ready;
  return S_OK;
}

// ---- Attributes

Attribute* Node::Declare(AttributeDecl decl) {
  // A second declaration of the same id gives nullptr. The returned pointer points into
  // attributes_ and stays valid only until the next Declare. Output attributes are the computed
  // ones: the WldMatrix and ObjMatrix matrices, and a material holder's MaterialList, which
  // ReadOwn answers with the material count.
  if (FindOwn(decl.id)) return nullptr;
  Attribute attribute;
  attribute.output = (decl.kind == ValueKind::Matrix && (decl.id == ATTR_WldMatrix || decl.id == ATTR_ObjMatrix)) ||
                     (decl.kind == ValueKind::I4 && decl.id == ATTR_MaterialList && kind_ == NodeKind::MaterialHolder);
  attribute.value = ZeroOf(decl.kind);
  attribute.decl = std::move(decl);
  attributes_.push_back(std::move(attribute));
  SceneChanged();
  return &attributes_.back();
}

Attribute* Node::FindOwn(const GUID& id) {
  for (Attribute& a : attributes_) {
    if (a.decl.id == id) return &a;
  }
  return nullptr;
}

const Attribute* Node::FindOwn(const GUID& id) const { return const_cast<Node*>(this)->FindOwn(id); }

const Node::Published* Node::FindPublished(const GUID& id) const {
  for (const Published& p : published_) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// An own attribute hides a published one of the same id. The node returned is the one that stores
// the value.
Node* Node::Resolve(const GUID& id) {
  if (FindOwn(id)) return this;
  if (const Published* p = FindPublished(id)) return p->owner.Get();
  return nullptr;
}

HRESULT Node::Read(const GUID& id, kola::ComVariant& out) {
  Node* owner = Resolve(id);
  if (!owner) return DISP_E_MEMBERNOTFOUND;
  // Publish records only an owner that declares the attribute, so FindOwn here finds it.
  return owner->ReadOwn(*owner->FindOwn(id), out, 0);
}

HRESULT Node::ReadMatrix(const GUID& id, Elements& out) {
  Node* owner = Resolve(id);
  if (!owner) return DISP_E_MEMBERNOTFOUND;
  const Attribute& attribute = *owner->FindOwn(id);
  if (attribute.decl.kind != ValueKind::Matrix) return DISP_E_TYPEMISMATCH;
  return owner->MatrixOf(attribute, out, 0);
}

HRESULT Node::ReadOwn(const Attribute& attribute, kola::ComVariant& out, int depth) const {
  // Past kMaxLinkSteps the read gives kChainTooDeep instead of recursing further. A link whose
  // source node is gone or lacks the attribute is ignored, and the attribute's own value is read.
  if (depth > kMaxLinkSteps) return kChainTooDeep;
  if (const Node* source = attribute.source.Source()) {
    if (const Attribute* from = source->FindOwn(attribute.source.attribute))
      return source->ReadOwn(*from, out, depth + 1);
  }
  switch (attribute.decl.kind) {
    case ValueKind::Matrix: {
      Elements m;
      const HRESULT hr = MatrixOf(attribute, m, depth);
      if (FAILED(hr)) return hr;
      return NewMatrixValue(m, out);
    }
    case ValueKind::Vector:
      return NewVectorValue(attribute.vector, out);
    default:
      if (attribute.output) {  // a material holder's count
        // The count is clamped to INT32_MAX so it fits VT_I4.
        out = kola::ComVariant(static_cast<int32_t>(std::min<size_t>(materials_.size(), INT32_MAX)));
        return S_OK;
      }
      return out.CopyFrom(attribute.value.Get());
  }
}

HRESULT Node::MatrixOf(const Attribute& attribute, Elements& out, int depth) const {
  if (depth > kMaxLinkSteps) return kChainTooDeep;
  if (const Node* source = attribute.source.Source()) {
    if (const Attribute* from = source->FindOwn(attribute.source.attribute))
      return source->MatrixOf(*from, out, depth + 1);
  }
  // A stored matrix is returned as is; only output matrices are computed below.
  if (!attribute.output) {
    out = attribute.matrix;
    return S_OK;
  }
  // World placement: the node's own matrix, then its owner's world matrix.
  Elements local = IdentityElements();
  Elements owner = IdentityElements();
  // Matrix and OwnerMatrix are each read through their own links and multiplied local first, owner
  // second. A node lacking either uses identity in its place.
  if (const Attribute* a = FindOwn(ATTR_Matrix); a && a->decl.kind == ValueKind::Matrix) {
    const HRESULT hr = MatrixOf(*a, local, depth + 1);
    if (FAILED(hr)) return hr;
  }
  if (const Attribute* a = FindOwn(ATTR_OwnerMatrix); a && a->decl.kind == ValueKind::Matrix) {
    const HRESULT hr = MatrixOf(*a, owner, depth + 1);
    if (FAILED(hr)) return hr;
  }
  out = Multiply(local, owner);
  return S_OK;
}

HRESULT Node::WriteOwn(Attribute& attribute, const VARIANT& value) {
  // A linked attribute takes its value from its link, so writing it directly is refused.
  if (attribute.source.Source()) return E_ACCESSDENIED;
  const ValueKindInfo& info = KindInfo(attribute.decl.kind);
  kola::ComVariant converted;
  // The value is first converted to the kind's VARIANT type, so a VT_I4 2 written to an R4
  // attribute is stored as 2.0f. A conversion failure is returned as is.
  HRESULT hr = VariantChangeType(converted.Ptr(), &value, 0, info.type);
  if (FAILED(hr)) return hr;
  if (!IsObjectKind(attribute.decl.kind)) {
    attribute.value = std::move(converted);
    return S_OK;
  }
  IUnknown* object = converted->punkVal;
  switch (attribute.decl.kind) {
    case ValueKind::Matrix: {
      kola::ComPtr<IZsMatrix> matrix;
      if (!object || FAILED(object->QueryInterface(IID_IZsMatrix, matrix.AsVoidOut())) || !matrix)
        return DISP_E_TYPEMISMATCH;
      // Matrix and vector values are copied out of the given object, so later changes to that
      // object do not reach the attribute.
      float* elements = nullptr;
      hr = matrix->LockElements(&elements);
      if (FAILED(hr)) return hr;
      Elements copy{};
      if (elements) std::copy(elements, elements + 16, copy.begin());
      // The unlock happens before the pointer check, so a lock that yielded no elements is still
      // released.
      Ignore(matrix->UnlockElements());
      if (!elements) return E_POINTER;
      attribute.matrix = copy;
      return S_OK;
    }
    case ValueKind::Vector: {
      kola::ComPtr<IZsVector> vector;
      if (!object || FAILED(object->QueryInterface(IID_IZsVector, vector.AsVoidOut())) || !vector)
        return DISP_E_TYPEMISMATCH;
      Vec3 copy{};
      if (FAILED(hr = vector->GetX(&copy[0])) || FAILED(hr = vector->GetY(&copy[1])) ||
          FAILED(hr = vector->GetZ(&copy[2])))
        return hr;
      attribute.vector = copy;
      return S_OK;
    }
    default: {
      // Held by reference (no object at all is allowed); a node held so must not hold this one.
      if (object) {
        kola::ComPtr<IUnknown> answer;
        if (FAILED(object->QueryInterface(*info.object, answer.AsVoidOut())) || !answer) return DISP_E_TYPEMISMATCH;
        // Refusing a node that is this one or holds it keeps the edges Holds follows free of
        // cycles.
        if (const Node* held = From(object); held && (held == this || held->Holds(*this))) return E_INVALIDARG;
      }
      attribute.value = std::move(converted);
      SceneChanged();
      // A new mesh takes the name of the node that shows it.
      if (attribute.decl.kind == ValueKind::Mesh) NameMeshes();
      return S_OK;
    }
  }
}

HRESULT Node::GetAttribute(REFGUID id, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  // A node still being initialised fails, with *value already set to VT_EMPTY.
  if (!IsReady()) return E_ILLEGAL_METHOD_CALL;
  kola::ComVariant out;
  const HRESULT hr = Read(id, out);
  if (FAILED(hr)) return hr;
  *value = out.Detach();
  return S_OK;
}

HRESULT Node::SetAttribute(REFGUID id, const VARIANT* value) {
  if (!value) return E_POINTER;
  if (!IsReady()) return E_ILLEGAL_METHOD_CALL;
  Node* owner = Resolve(id);
  if (!owner) return DISP_E_MEMBERNOTFOUND;
  // Writes go to the owner, so writing a published attribute changes the value every node it is
  // published to reads.
  return owner->WriteOwn(*owner->FindOwn(id), *value);
}

HRESULT Node::GetConnector(REFGUID id, IZsConnector** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsReady()) return E_ILLEGAL_METHOD_CALL;
  Node* owner = Resolve(id);
  if (!owner) return DISP_E_MEMBERNOTFOUND;
  // The connector keeps a reference to the owner, not to this node, so it names the place where
  // the value is stored.
  auto connector = kola::MakeObject<Connector>(kola::ComPtr<Node>(owner), id);
  if (!connector) return E_OUTOFMEMORY;
  *out = connector.Detach();
  return S_OK;
}

HRESULT Node::ReadFloat(const GUID& id, float* out) {
  if (!out) return E_POINTER;
  if (!IsReady()) return E_ILLEGAL_METHOD_CALL;
  kola::ComVariant value;
  HRESULT hr = Read(id, value);
  if (SUCCEEDED(hr)) hr = value.ChangeType(VT_R4);
  if (FAILED(hr)) return hr;
  *out = value->fltVal;
  return S_OK;
}

HRESULT Node::GetProjectionMode(LONG* mode) {
  if (!mode) return E_POINTER;
  if (!IsReady()) return E_ILLEGAL_METHOD_CALL;
  kola::ComVariant value;
  HRESULT hr = Read(ATTR_Perspective, value);
  if (SUCCEEDED(hr)) hr = value.ChangeType(VT_BOOL);
  if (FAILED(hr)) return hr;
  *mode = value->boolVal ? 1 : 2;
  return S_OK;
}

HRESULT Node::Publish(Node& owner, const GUID& id, LONG flag) {
  if (!IsReady() || !owner.IsReady()) return E_ILLEGAL_METHOD_CALL;
  if (!owner.FindOwn(id)) return DISP_E_MEMBERNOTFOUND;
  // A node answers its own attributes already, and publishing must not make it hold itself.
  if (&owner == this || FindOwn(id) || owner.Holds(*this)) return E_INVALIDARG;
  try {
    SceneChanged();
    // Publishing an id again replaces its owner and flag instead of adding a second entry. The
    // generation is bumped before any allocation, so it also moves when the push fails.
    for (Published& p : published_) {
      if (p.id == id) {
        p.owner = kola::ComPtr<Node>(&owner);
        p.flag = flag;
        return S_OK;
      }
    }
    published_.push_back({id, kola::ComPtr<Node>(&owner), flag});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---- Names

HRESULT Node::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (!IsReady()) return E_ILLEGAL_METHOD_CALL;
  *name = kola::AllocBstr(name_);
  // A null result from AllocBstr is taken as out of memory.
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT Node::SetName(BSTR name) {
  if (!IsReady()) return E_ILLEGAL_METHOD_CALL;
  try {
    Rename(kola::BstrView(name));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void Node::Rename(std::u16string_view name) {
  // Without a parent, the name is taken as given. In a container it is first made unique among
  // siblings and the index updated, and only then is name_ set. The node's meshes follow the new
  // name.
  if (!parent_) {
    name_ = name;
  } else {
    std::u16string unique = parent_->UniqueChildName(name, this);
    parent_->RenameChild(*this, unique);
    name_ = std::move(unique);
  }
  NameMeshes();
}

// Without an index, the siblings are scanned for "Box", then "Box1", "Box2" and so on until one is
// free. With the index, numbering starts at the base's hint: with "Box", "Box1" and "Box2" present
// and no hint, a new "Box" gets "Box3", and the hint becomes 3.
std::u16string Node::UniqueChildName(std::u16string_view name, const Node* self) const {
  if (!childNames_) {
    const auto taken = [&](std::u16string_view candidate) {
      return std::any_of(children_.begin(), children_.end(),
                         [&](const kola::ComPtr<Node>& c) { return c.Get() != self && c->name_ == candidate; });
    };
    std::u16string candidate(name);
    // At most one number per sibling can be taken, so this ends.
    for (size_t n = 1; taken(candidate); ++n) candidate = Numbered(name, n);
    return candidate;
  }
  const auto taken = [&](std::u16string_view candidate) {
    // `self` does not count against a name it already bears, so renaming a node to its own name
    // keeps it.
    return childNames_->Count(candidate) > (self && self->name_ == candidate ? 1u : 0u);
  };
  if (!taken(name)) return std::u16string(name);
  const size_t from = childNames_->NextNumber(name);
  // Every number below `from` is taken; when `self` alone holds one of them, that one is
  // the smallest free to it.
  if (self && childNames_->Count(self->name_) == 1) {
    // For example, the only "Box2" renamed to "Box" while the hint is 3 keeps "Box2" rather than
    // moving to a higher number.
    if (const size_t own = NumberAfter(self->name_, name); own != 0 && own < from) return self->name_;
  }
  size_t n = from;
  std::u16string candidate = Numbered(name, n);
  while (taken(candidate)) candidate = Numbered(name, ++n);
  // The hint records the number about to be taken; the next request tests it first and moves past
  // it.
  childNames_->SetNextNumber(name, n);
  return candidate;
}

void Node::PushChild(Node& child) {
  // If indexing runs out of memory, the push is undone and the exception rethrown, so children_
  // and the index always list the same children. The index is built once a container reaches
  // kIndexedChildren children and is kept from then on.
  children_.push_back(kola::ComPtr<Node>(&child));
  try {
    if (childNames_) {
      childNames_->Add(child, child.name_);
    } else if (children_.size() >= kIndexedChildren) {
      auto names = std::make_unique<ChildNames>();
      for (const auto& c : children_) names->Add(*c.Get(), c->name_);
      childNames_ = std::move(names);
    }
  } catch (const std::bad_alloc&) {
    children_.pop_back();
    throw;
  }
  SceneChanged();
}

void Node::RenameChild(Node& child, const std::u16string& name) {
  // Add runs before Remove because Add may throw while Remove is noexcept, so a failure leaves the
  // index unchanged. The caller sets child.name_ afterwards.
  if (!childNames_ || child.name_ == name) return;
  childNames_->Add(child, name);
  childNames_->Remove(child, child.name_, children_);
}

void Node::NameMeshes() {
  // A shape's meshes are named after its parent, the node it is part of, so renaming a node also
  // renames the meshes of its shape children. Only the host's own Mesh objects take a name.
  const Node& shower = kind_ == NodeKind::Shape && parent_ ? *parent_ : *this;
  for (Attribute& a : attributes_) {
    if (a.decl.kind != ValueKind::Mesh || !a.value->punkVal) continue;
    if (auto* mesh = dynamic_cast<Mesh*>(a.value->punkVal)) mesh->SetName(shower.name_);
  }
  for (auto& child : children_) {
    if (child->kind_ == NodeKind::Shape) child->NameMeshes();
  }
}

// ---- Children

HRESULT Node::InsertChild(IUnknown* child) {
  if (!IsReady()) return E_ILLEGAL_METHOD_CALL;
  if (!child) return E_POINTER;
  Node* node = From(child);
  if (!node) return E_INVALIDARG;
  if (!node->IsReady()) return E_ILLEGAL_METHOD_CALL;
  // Scenes, nodes that already have a parent, this node itself and nodes that hold it are refused,
  // so children stay a tree without cycles.
  if (node->kind_ == NodeKind::Scene || node->parent_ || node == this || node->Holds(*this)) return E_INVALIDARG;
  try {
    std::u16string unique = UniqueChildName(node->name_, nullptr);
    // The index takes the child under its new name; a failure leaves it as it came.
    std::swap(node->name_, unique);
    try {
      PushChild(*node);
    } catch (const std::bad_alloc&) {
      std::swap(node->name_, unique);
      throw;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // parent_ is set only after the push has succeeded.
  node->parent_ = this;
  node->NameMeshes();
  return S_OK;
}

HRESULT Node::AppendChild(Node& child) {
  // Unlike InsertChild, this accepts nodes that are not yet ready and keeps the child's name as it
  // is. Only containers accept children.
  if (!IsContainer() || child.kind_ == NodeKind::Scene || child.parent_ || &child == this || child.Holds(*this))
    return E_INVALIDARG;
  try {
    PushChild(child);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  child.parent_ = this;
  return S_OK;
}

HRESULT Node::FindChild(const OLECHAR* name, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsReady()) return E_ILLEGAL_METHOD_CALL;
  if (!name) return E_POINTER;
  const std::u16string_view wanted(name);
  if (childNames_) {
    Node* found = childNames_->First(wanted);
    // S_FALSE, with *out null, when no child bears the name. With duplicate names, the first in
    // container order is returned, through the index and through the scan alike.
    return found ? found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out)) : S_FALSE;
  }
  for (auto& child : children_) {
    if (child->name_ == wanted) return child->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  }
  return S_FALSE;
}

// ---- Graph checks, without recursion so no scene is too deep for them

bool Node::Holds(const Node& target) const {
  // Follows children, publication owners and nodes held in object attributes without recursion.
  // The seen set means a node reached by several paths is expanded only once.
  std::vector<const Node*> pending;
  const auto pushHeld = [&pending](const Node& n) {
    for (const auto& c : n.children_) pending.push_back(c.Get());
    for (const auto& p : n.published_) pending.push_back(p.owner.Get());
    for (const auto& a : n.attributes_) {
      if (IsObjectKind(a.decl.kind) && a.value.Type() == VT_UNKNOWN) {
        if (const Node* held = From(a.value->punkVal)) pending.push_back(held);
      }
    }
  };
  std::unordered_set<const Node*> seen;
  pushHeld(*this);
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    if (n == &target) return true;
    if (!seen.insert(n).second) continue;
    pushHeld(*n);
  }
  return false;
}

// Walks everything a read of (this, id) would read: the link source, and for a computed matrix the
// same node's Matrix and OwnerMatrix. Reaching (target, targetId) means that linking the target to
// this place would make its reads loop.
bool Node::DependsOn(const GUID& id, const Node& target, const GUID& targetId) const {
  using Place = std::pair<const Node*, GUID>;
  std::vector<Place> pending{{this, id}};
  std::set<Place> seen;
  while (!pending.empty()) {
    const Place place = pending.back();
    pending.pop_back();
    if (place.first == &target && place.second == targetId) return true;
    if (!seen.insert(place).second) continue;
    const Attribute* a = place.first->FindOwn(place.second);
    if (!a) continue;
    if (const Node* source = a->source.Source()) pending.emplace_back(source, a->source.attribute);
    if (a->output && a->decl.kind == ValueKind::Matrix) {
      pending.emplace_back(place.first, ATTR_Matrix);
      pending.emplace_back(place.first, ATTR_OwnerMatrix);
    }
  }
  return false;
}

// ---- Connectors

Connector* Connector::From(IUnknown* object) {
  if (!object) return nullptr;
  void* identity = nullptr;
  if (FAILED(object->QueryInterface(kConnectorIdentity, &identity)) || !identity) return nullptr;
  auto* connector = static_cast<Connector*>(static_cast<IZsConnector*>(identity));
  // Like Node::From, the pointer is borrowed once the added reference is released.
  connector->Release();
  return connector;
}

void* Connector::QueryExtra(REFIID iid) {
  return iid == kConnectorIdentity ? static_cast<IZsConnector*>(this) : nullptr;
}

// This connector is the source and `target` is the attribute that gets linked. Both must exist and
// have the same kind, the target must not be computed, and the source must not already depend on
// the target. A new link replaces any earlier one on the target.
HRESULT Connector::Connect(IZsConnector* target) {
  if (!target) return E_POINTER;
  Connector* to = From(target);
  if (!to) return E_INVALIDARG;
  const Attribute* from = node_->FindOwn(attribute_);
  Attribute* into = to->node_->FindOwn(to->attribute_);
  if (!from || !into) return DISP_E_MEMBERNOTFOUND;
  if (from->decl.kind != into->decl.kind) return DISP_E_TYPEMISMATCH;
  if (into->output) return E_ACCESSDENIED;
  if (node_->DependsOn(attribute_, *to->node_.Get(), to->attribute_)) return E_INVALIDARG;
  into->source = Link{node_->Handle(), attribute_};
  SceneChanged();
  return S_OK;
}

}  // namespace modelora
