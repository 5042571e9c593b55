// The stand-in host's scene nodes.
//
// A node has a kind, a name, attributes addressed by GUID and, when its kind is a container,
// child nodes. Each attribute declares a value kind (a VARIANT type, and for objects the
// interface a value must answer) and holds a value of that kind:
//   - a write is converted to the declared type with VariantChangeType, and refused with that
//     call's code (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW) when it cannot be; an object that
//     does not answer the kind's interface is DISP_E_TYPEMISMATCH. A failed write leaves the
//     value as it was;
//   - matrices and vectors are values: a write copies the object's numbers in, a read hands
//     out a new object holding them. Meshes, images and camera parts are held by reference;
//   - a read hands out a VARIANT that the caller owns and clears;
//   - an attribute the node lacks is DISP_E_MEMBERNOTFOUND.
//
// Connectors stand behind attributes. Linking a source connector to a target makes the target
// read the source's value from then on (a later link replaces it); a linked target refuses
// writes (E_ACCESSDENIED). Links that would make a value depend on itself are refused
// (E_INVALIDARG), and a link does not keep its source alive: it reads as unlinked once the
// source node is gone.
//
// Placement. A node that carries the matrix connectors computes its world matrix on every read:
//   WldMatrix = ObjMatrix = Matrix · OwnerMatrix
// in the row-vector convention of matrix_math.h (a point goes through the node's own matrix
// first, then through its owner's world matrix; translations sit in elements 12 to 14).
// OwnerMatrix is linked to the parent's WldMatrix, so a child follows its parent down any
// chain. The two outputs accept a write of their type, as a new transform's set-up does, but
// the computation replaces it before every read.
//
// Publishing a connector of an inner object on a node (through the node editor) makes the
// node answer that GUID itself: reads, writes and GetConnector go to the inner object.
//
// A value is followed through at most kMaxLinkSteps links and computations (a world matrix
// takes two for each owner above it); a longer chain reads as kChainTooDeep.
//
// Names. SetName takes the name as given, except that a node never shares its name with a
// sibling: when the name is taken in the node's container, or a node is inserted into a
// container that has a child of its name already, it becomes the name followed by the
// smallest number from 1 that is free ("Box", "Box1", "Box2"). Callers read the name back.
// A container with many children keeps an index of their names, so naming a child and
// finding one by name take about the same time however many siblings it has.
// A mesh a shape holder holds takes the name of the node that shows it (the holder's
// container), and keeps up with renames: the mesh's own GetName answers with it.
//
// A material holder's "Material List" is computed too: the number of materials placed in it.
//
// Ownership. A container holds its children, a node holds the inner objects published on it
// and the nodes its attributes hold; none of these may form a cycle (E_INVALIDARG). A child
// knows its container without holding it, and links are weak, so releasing the scene root
// releases every node that nobody else holds.
//
// Every change that can alter which node shows which mesh or publishes what (children,
// attributes declared, objects written, links, publishing, a node going away) moves
// SceneGeneration(), so a lookup built over a scene can tell that it is out of date.
//
// Node containers, transforms and shape holders made through the object service (slot 3)
// need their two initialisation steps (IZsPendingObject slots 6 and 7, in this order, once
// each): step 1 lays out the kind's attributes, step 2 names the node and makes it ready.
// Until then every other call on it, and inserting it anywhere, is E_ILLEGAL_METHOD_CALL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modelora/matrix_math.h"
#include "modelora/object.h"
#include "platform/com/variant.h"
#include "platform/zephra/core.h"
#include "platform/zephra/material.h"
#include "platform/zephra/scene.h"

namespace modelora {

inline constexpr int kMaxLinkSteps = 2048;
// HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW).
inline constexpr HRESULT kChainTooDeep = HResultFromWin32(1001);

enum class NodeKind : uint8_t {
  Scene,           // the scene root; a container
  Group,           // a container; a mesh node when it shows a mesh (answers ATTR_Mesh)
  Transform,       // a node's matrices
  Shape,           // a node's shape holder
  MaterialHolder,  // a node's materials
  Camera,          // a container
  CameraPart,      // a camera's attributes (IZsCameraAttributes)
  Light,           // a container
};

// The type service's answers for nodes that are neither meshes, lights nor cameras.
inline constexpr GUID NODETYPE_Scene = MakeGuid("{2F4E69A2-F1C3-46D1-8463-CA1303BFCB4D}");
inline constexpr GUID NODETYPE_Group = MakeGuid("{DD6802F5-4131-4CA3-A06D-E0153CFB95EF}");
inline constexpr GUID NODETYPE_Transform = MakeGuid("{925A851B-847E-44FA-8DC9-884702F198C0}");
inline constexpr GUID NODETYPE_Shape = MakeGuid("{29075855-71ED-4040-89A2-D20BC155D4D6}");
inline constexpr GUID NODETYPE_MaterialHolder = MakeGuid("{2ECCECAF-9206-4135-8DEE-8AFBBF7002A9}");
inline constexpr GUID NODETYPE_CameraPart = MakeGuid("{EB48B130-AAB4-42BE-ACBA-596D1DF018D9}");

// What an attribute holds.
enum class ValueKind : uint8_t { R4, R8, I4, Bool, Bstr, Matrix, Vector, Mesh, Image, Camera };

struct ValueKindInfo {
  ValueKind kind;
  std::string_view keyword;  // in serialized objects and dumps
  VARTYPE type;
  const IID* object;  // for VT_UNKNOWN: the interface a value answers
};
const ValueKindInfo& KindInfo(ValueKind kind);

struct AttributeDecl {
  GUID id{};
  std::u16string name;
  std::u16string description;
  ValueKind kind = ValueKind::R4;
};

class Node;

// Moves on every change of the kinds named above, in any scene of the process.
uint64_t SceneGeneration();

// A node's place, held without keeping the node alive: empty once the node is gone.
struct NodeHandle {
  Node* node = nullptr;
};

// The source of a linked attribute.
struct Link {
  std::shared_ptr<NodeHandle> node;
  GUID attribute{};
  Node* Source() const { return node ? node->node : nullptr; }
};

struct Attribute {
  AttributeDecl decl;
  bool output = false;                   // computed on every read
  kola::ComVariant value;                // scalars, text and held objects, of the declared type
  Elements matrix = IdentityElements();  // ValueKind::Matrix
  Vec3 vector{0, 0, 0};                  // ValueKind::Vector
  Link source;
};

class Node final : public HostObject<IZsNode, IZsNodeContainer, IZsPendingObject, IZsTransform, IZsShapeHolder,
                                     IZsCameraAttributes> {
 public:
  // A node ready for use, with no attributes; empty when out of memory.
  static kola::ComPtr<Node> MakeReady(NodeKind kind, std::u16string name);
  // A node that waits for its two initialisation steps (Group, Transform or Shape).
  static kola::ComPtr<Node> MakePending(NodeKind kind);
  // Our node behind an interface pointer, or null for anything else.
  static Node* From(IUnknown* object);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  // IZsNode
  HRESULT GetAttribute(REFGUID attribute, VARIANT* value) override;
  HRESULT SetAttribute(REFGUID attribute, const VARIANT* value) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT SetName(BSTR name) override;
  HRESULT GetConnector(REFGUID attribute, IZsConnector** out) override;
  // IZsNodeContainer: a child found by name is handed out as IUnknown; S_FALSE when none.
  HRESULT InsertChild(IUnknown* child) override;
  HRESULT FindChild(const OLECHAR* name, IUnknown** out) override;
  // IZsPendingObject
  HRESULT InitializeStep1() override;
  HRESULT InitializeStep2() override;
  // IZsCameraAttributes, read from the part's own attributes: ClippingNear, ClippingFar,
  // Focus, and Perspective as projection mode 1 (perspective) or 2 (orthographic).
  HRESULT GetProjectionMode(LONG* mode) override;
  HRESULT GetNearPlane(float* distance) override { return ReadFloat(ATTR_ClippingNear, distance); }
  HRESULT GetFarPlane(float* distance) override { return ReadFloat(ATTR_ClippingFar, distance); }
  HRESULT GetFocusDistance(float* distance) override { return ReadFloat(ATTR_Focus, distance); }

  // ---- The host's side
  NodeKind Kind() const { return kind_; }
  bool IsReady() const { return stage_ == Stage::Ready; }
  bool IsContainer() const;
  // What the type service reports.
  GUID Type() const;
  const std::u16string& Name() const { return name_; }
  // Names the node, made unique among its siblings (see above).
  void Rename(std::u16string_view name);
  Node* Parent() const { return parent_; }
  const std::vector<kola::ComPtr<Node>>& Children() const { return children_; }
  const std::vector<Attribute>& Attributes() const { return attributes_; }
  const std::shared_ptr<NodeHandle>& Handle() const { return handle_; }

  // Adds an attribute holding its kind's zero (an identity matrix, no object), or null when
  // the node has one of that GUID already; the loader sets its default through the result.
  // Outputs are recognised here by GUID.
  Attribute* Declare(AttributeDecl decl);
  // The node's own attribute of that GUID (not a published one), or null.
  Attribute* FindOwn(const GUID& id);
  const Attribute* FindOwn(const GUID& id) const;
  // Appends a child as it is, without renaming (the loader checks names itself).
  HRESULT AppendChild(Node& child);

  // The node that owns the attribute this node answers for `id` (itself, or the inner object
  // a connector was published from), or null.
  Node* Resolve(const GUID& id);
  // A value through the node, as GetAttribute reads it.
  HRESULT Read(const GUID& id, kola::ComVariant& out);
  // A matrix attribute's numbers through the node.
  HRESULT ReadMatrix(const GUID& id, Elements& out);
  // Makes the node answer `id` through `owner`'s attribute of that GUID.
  HRESULT Publish(Node& owner, const GUID& id, LONG flag);

  // Whether `target` can be reached from this node through what nodes hold (children,
  // published inner objects, attribute values).
  bool Holds(const Node& target) const;
  // Whether this node's attribute `id` depends on `target`'s attribute `targetId`, through
  // links and computed values.
  bool DependsOn(const GUID& id, const Node& target, const GUID& targetId) const;

  // A material holder's materials, by position.
  std::vector<kola::ComPtr<IZsMaterial>>& Materials() { return materials_; }
  const std::vector<kola::ComPtr<IZsMaterial>>& Materials() const { return materials_; }

  Node(NodeKind kind, bool pending);
  ~Node() override;

 private:
  enum class Stage : uint8_t { Created, Declared, Ready };
  struct Published {
    GUID id;
    kola::ComPtr<Node> owner;
    LONG flag;
  };

  HRESULT ReadOwn(const Attribute& attribute, kola::ComVariant& out, int depth) const;
  HRESULT MatrixOf(const Attribute& attribute, Elements& out, int depth) const;
  HRESULT WriteOwn(Attribute& attribute, const VARIANT& value);
  HRESULT ReadFloat(const GUID& id, float* out);
  // The name a child `self` (or a node about to be inserted, when `self` is null) would get
  // here for `name`; `self`'s own name does not count as taken.
  std::u16string UniqueChildName(std::u16string_view name, const Node* self) const;
  // Appends a child, entering it in the name index.
  void PushChild(Node& child);
  // The index learns that `child` is named `name` now instead of its current name.
  void RenameChild(Node& child, const std::u16string& name);
  // Gives the meshes this node shows the name of the node that shows them.
  void NameMeshes();
  const Published* FindPublished(const GUID& id) const;

  NodeKind kind_;
  Stage stage_;
  std::u16string name_;
  Node* parent_ = nullptr;  // not held: the container holds us
  std::vector<kola::ComPtr<Node>> children_;
  class ChildNames;
  std::unique_ptr<ChildNames> childNames_;  // only for containers with many children
  std::vector<Attribute> attributes_;
  std::vector<Published> published_;
  std::vector<kola::ComPtr<IZsMaterial>> materials_;
  std::shared_ptr<NodeHandle> handle_;
};

// The connector behind one attribute of one node (the node that owns the attribute).
class Connector final : public HostObject<IZsConnector> {
 public:
  Connector(kola::ComPtr<Node> node, const GUID& attribute) : node_(std::move(node)), attribute_(attribute) {}
  // Our connector behind an interface pointer, or null for anything else.
  static Connector* From(IUnknown* object);
  // Makes `target` take its value from this connector. DISP_E_TYPEMISMATCH when the two
  // attributes hold different kinds, E_ACCESSDENIED when the target is computed, E_INVALIDARG
  // for a connector of another host or a link that would make a value depend on itself.
  HRESULT Connect(IZsConnector* target) override;

  Node& Owner() const { return *node_.Get(); }
  const GUID& AttributeId() const { return attribute_; }

 protected:
  void* QueryExtra(REFIID iid) override;

 private:
  kola::ComPtr<Node> node_;
  GUID attribute_;
};

// The attributes a new node of `kind` gets in its first initialisation step.
std::vector<AttributeDecl> StandardAttributes(NodeKind kind);
// The name a new node of `kind` gets in its second step.
std::u16string_view DefaultName(NodeKind kind);

}  // namespace modelora
