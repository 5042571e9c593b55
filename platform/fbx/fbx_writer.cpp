// The FBX 7.4 writers, binary (writer 0) and ASCII (writer 1). A scene is planned first:
// every object to write gets its id, nodes get the transforms they are written with, and
// each mesh's arrays are built with their indices checked. The plan is then emitted through
// FbxEmitter, which both encodings share and which refuses values that are not finite
// numbers, the one kind of bad input left for it.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/base/replace_file.h"
#include "platform/fbx/fbx_emitter.h"
#include "platform/fbx/formats.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/writer_support.h"
#include "platform/fbx/vector3.h"

namespace fbx {
namespace {

constexpr uint32_t kVersion = 7400;
constexpr std::string_view kEmbeddedOption = "Export|AdvOptGrp|Fbx|EMBEDDED";
// Fixed rather than the clock, so that the same scene gives the same bytes.
constexpr std::string_view kCreationTime = "2000-01-01 00:00:00:000";
constexpr std::string_view kCreator = "kolaBridge FBX 7.4 writer";
// Layered textures inside layered textures are flattened down to this depth.
constexpr int kMaxLayerDepth = 64;

// ---- The plan: what is written, with ids and checked arrays.

// One layer element as written: its modes, its values and its index array.
struct LayerArrays {
  std::string_view type;  // "LayerElementNormal", …
  int32_t layer = 0;
  std::string name;
  std::string_view mapping, reference;
  std::string_view valuesName;  // empty: no values array
  std::vector<double> values;
  bool boolean = false;  // the values are `flags`, a boolean array
  std::vector<uint8_t> flags;
  std::string_view indexName;  // empty: no index array
  std::vector<int32_t> index;
  bool texture = false;  // a texture element, with its blend mode and alpha
};

struct GeometryPlan {
  const Mesh* mesh;
  int64_t id;
  std::string owner;  // the node named in messages
  std::vector<double> vertices;
  std::vector<int32_t> polygonVertexIndex;
  std::vector<int32_t> edges;
  bool hasEdges = false;
  int32_t layers = 0;
  std::vector<LayerArrays> elements;
};

struct NodePlan {
  const Node* node;
  int64_t id;
  int64_t parent;  // 0: the file's root
  Double3 translation, rotation, scaling;
  std::string_view kind;  // "Mesh", "Camera", "Light" or "Null"
  int64_t attribute = 0;  // 0: none written
  std::vector<int64_t> materials;
};

struct AttributePlan {
  const NodeAttribute* attribute;
  int64_t id;
  std::string_view kind;  // "Camera" or "Light"
};

struct MaterialPlan {
  const SurfaceMaterial* material;
  int64_t id;
  std::vector<std::pair<int64_t, std::string>> textures;  // texture id, property
};

struct TexturePlan {
  const Texture* texture;
  int64_t id;
  std::string relative;  // the file name relative to the written file's folder
  int64_t video = 0;     // 0: no video object
};

struct LayeredPlan {
  const LayeredTexture* texture;
  int64_t id;
  std::vector<std::pair<int64_t, int32_t>> inputs;  // texture id, blend mode
};

struct Plan {
  std::vector<NodePlan> nodes;
  std::vector<AttributePlan> attributes;
  std::vector<GeometryPlan> geometries;
  std::vector<MaterialPlan> materials;
  std::vector<TexturePlan> textures;
  std::vector<LayeredPlan> layered;
  GlobalSettings frame;  // the scene's axes and unit, written as they are
};

std::string_view MappingName(MappingMode mapping) {
  switch (mapping) {
    case MappingMode::kByControlPoint:
      return "ByVertice";
    case MappingMode::kByPolygonVertex:
      return "ByPolygonVertex";
    case MappingMode::kByPolygon:
      return "ByPolygon";
    case MappingMode::kByEdge:
      return "ByEdge";
    case MappingMode::kAllSame:
      return "AllSame";
    case MappingMode::kNone:
      break;
  }
  return "NoMappingInformation";
}

// An index alone has nothing to point at; it is written as an index into the direct array.
std::string_view ReferenceName(ReferenceMode reference) {
  return reference == ReferenceMode::kDirect ? "Direct" : "IndexToDirect";
}

// The items of a mesh that layer elements map to, as the file holds them.
struct MeshItems {
  int controlPoints = 0;
  std::vector<int> polygons;  // the polygons written (those with corners), by number in the mesh
  int corners = 0;
  int edges = -1;  // -1: the edges are not built

  // How many values or indices an element with `mapping` has; `held` where the mesh does
  // not say (edges not built, no mapping).
  size_t Count(MappingMode mapping, size_t held) const {
    switch (mapping) {
      case MappingMode::kByControlPoint:
        return static_cast<size_t>(controlPoints);
      case MappingMode::kByPolygonVertex:
        return static_cast<size_t>(corners);
      case MappingMode::kByPolygon:
        return polygons.size();
      case MappingMode::kByEdge:
        return edges >= 0 ? static_cast<size_t>(edges) : held;
      case MappingMode::kAllSame:
        return 1;
      case MappingMode::kNone:
        break;
    }
    return held;
  }
  // The mesh's item behind written item `i`: polygons without corners are not written.
  int Source(MappingMode mapping, size_t i) const {
    return mapping == MappingMode::kByPolygon ? polygons[i] : static_cast<int>(i);
  }
};

// Values and indices of an element, one per mapped item; false when the element has
// nothing to write. Damaged elements follow one policy, so that readers (which drop a whole
// mesh for an index they cannot resolve) always take the file: a direct array is cut at
// the item count, never padded; an index that is missing or points outside the direct
// array is written as -1 (no value) by polygon vertex, where readers take -1 so, and as 0
// (the first value) in other mappings; an index with no values at all is not written.
template <typename T, typename Put>
bool FillArrays(const LayerElement<T>& e, const MeshItems& items, std::string_view indexName, LayerArrays& out,
                Put&& put) {
  out.name = e.name;
  out.mapping = MappingName(e.mapping);
  out.reference = ReferenceName(e.reference);
  if (e.reference == ReferenceMode::kDirect) {
    const size_t count = items.Count(e.mapping, e.direct.size());
    for (size_t i = 0; i < count; ++i) {
      T value;
      if (!e.GetDirect(items.Source(e.mapping, i), value)) break;
      put(value);
    }
    return true;
  }
  if (e.direct.empty()) return false;
  for (const T& value : e.direct) put(value);
  out.indexName = indexName;
  const int32_t none = e.mapping == MappingMode::kByPolygonVertex ? -1 : 0;
  const size_t count = items.Count(e.mapping, e.index.size());
  out.index.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    int32_t v;
    const bool inside = e.GetIndex(items.Source(e.mapping, i), v) && v >= 0 && static_cast<size_t>(v) < e.direct.size();
    out.index.push_back(inside ? v : none);
  }
  return true;
}

// How many values FillArrays puts for the element, so the caller can make room for them.
template <typename T>
size_t ValueCount(const LayerElement<T>& e, const MeshItems& items) {
  return e.reference == ReferenceMode::kDirect ? std::min(items.Count(e.mapping, e.direct.size()), e.direct.size())
                                               : e.direct.size();
}

// A camera's place in the world as an FBX camera node holds it: at "Position", looking
// down its +x towards "InterestPosition", +y up. Empty when the camera looks nowhere.
std::optional<Matrix> CameraFrame(const Camera& camera) {
  const Double3 position = camera.GetDouble3("Position");
  const Double3 view = Sub(camera.GetDouble3("InterestPosition"), position);
  const double distance = Length(view);
  if (!(distance > 0) || !std::isfinite(distance)) return std::nullopt;
  const Double3 x = Scaled(view, 1 / distance);
  Double3 up = camera.GetDouble3("UpVector");
  Double3 z = Cross(x, up);
  if (!(Length(z) > 1e-9 * Length(up))) {
    // No usable up vector: take the axis furthest from the viewing direction.
    up = std::abs(x[1]) < 0.9 ? Double3{0, 1, 0} : Double3{0, 0, 1};
    z = Cross(x, up);
  }
  z = Scaled(z, 1 / Length(z));
  const Double3 y = Cross(z, x);
  Matrix frame;
  for (int i = 0; i < 3; ++i) {
    const auto r = static_cast<size_t>(i);
    frame.m[i][0] = x[r], frame.m[i][1] = y[r], frame.m[i][2] = z[r], frame.m[i][3] = position[r];
  }
  return frame;
}

// A texture's file name relative to the folder of the file written at `target`; a name
// that is relative already stays as it is.
std::string RelativeFileName(const std::string& file, const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path path(file);
  if (file.empty() || !path.is_absolute()) return file;
  fs::path folder = fs::path(target).parent_path();
  if (!folder.is_absolute()) {
    std::error_code error;
    folder = fs::absolute(folder.empty() ? fs::path(".") : folder, error);
    if (error) return file;
  }
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return relative.empty() ? file : relative.generic_string();
}

class Planner {
 public:
  Planner(const std::string& target, bool videos) : target_(target), videos_(videos) {}

  // False with `reason` for a scene that cannot be written.
  bool Build(const Scene& scene, Plan& plan, std::string& reason);

 private:
  // What the scene's nodes are written with, and whether that differs from where the
  // scene puts them (cameras carry their view in their node).
  struct Placement {
    Matrix original;  // the scene's global transform
    Matrix written;   // the global transform the file gives
    bool moved;
  };

  int64_t NewId() { return nextId_++; }
  int64_t MaterialId(const SurfaceMaterial& material);
  int64_t TextureId(const Texture& texture);
  void FlattenInputs(const LayeredTexture& layered, int depth, std::set<const LayeredTexture*>& seen,
                     std::vector<std::pair<int64_t, int32_t>>& out);
  bool AddGeometry(const Node& node, const Mesh& mesh, const std::vector<int32_t>& materialIndex, int64_t& id,
                   std::string& reason);
  void AddLayer(const Node& node, const Layer& layer, int32_t number, const MeshItems& items,
                const std::vector<int32_t>& materialIndex, GeometryPlan& g);

  std::string target_;
  bool videos_;
  Plan* plan_ = nullptr;
  int64_t nextId_ = 1000;
  std::unordered_map<const Object*, int64_t> ids_;
};

bool Planner::Build(const Scene& scene, Plan& plan, std::string& reason) {
  plan_ = &plan;
  const Node* root = scene.GetRootNode();
  // The file's root has no transform: one the scene's root has is moved into its children.
  const Matrix rootLocal = NodeLocalTransform(*root);
  struct Pending {
    const Node* node;
    int64_t parentId;
    Placement parent;
  };
  std::vector<Pending> stack;
  const Placement rootPlacement{rootLocal, Matrix{}, !rootLocal.IsIdentity()};
  for (int i = root->GetChildCount() - 1; i >= 0; --i) stack.push_back({root->GetChild(i), 0, rootPlacement});

  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (!at.node) continue;
    const Node& node = *at.node;
    NodePlan n{&node,
               NewId(),
               at.parentId,
               node.GetDouble3("Lcl Translation"),
               node.GetDouble3("Lcl Rotation"),
               node.GetDouble3("Lcl Scaling"),
               "Null",
               0,
               {}};
    Placement placement{at.parent.original * NodeLocalTransform(node), {}, false};
    placement.written = placement.original;

    const NodeAttribute* attribute = node.GetNodeAttribute();
    const auto* camera = Cast<Camera>(attribute);
    const std::optional<Matrix> frame = camera ? CameraFrame(*camera) : std::nullopt;
    if (frame) {
      placement.written = *frame;
      placement.moved = true;
    }
    if (frame || at.parent.moved) {
      DecomposeTransform(at.parent.written.InverseAffine() * placement.written, n.translation, n.rotation, n.scaling);
    }

    // The node's materials, nulls left out; `materialIndex` maps the node's numbering to
    // the written one.
    std::vector<int32_t> materialIndex;
    for (int i = 0; i < node.GetMaterialCount(); ++i) {
      const SurfaceMaterial* material = node.GetMaterial(i);
      materialIndex.push_back(material ? static_cast<int32_t>(n.materials.size()) : -1);
      if (material) n.materials.push_back(MaterialId(*material));
    }

    if (const Mesh* mesh = Cast<Mesh>(attribute)) {
      n.kind = "Mesh";
      if (!AddGeometry(node, *mesh, materialIndex, n.attribute, reason)) return false;
    } else if (camera || Cast<Light>(attribute)) {
      n.kind = camera ? "Camera" : "Light";
      const auto found = ids_.find(attribute);
      if (found != ids_.end()) {
        n.attribute = found->second;
      } else {
        n.attribute = NewId();
        ids_.emplace(attribute, n.attribute);
        plan.attributes.push_back({attribute, n.attribute, n.kind});
      }
    }

    for (int i = node.GetChildCount() - 1; i >= 0; --i) stack.push_back({node.GetChild(i), n.id, placement});
    plan.nodes.push_back(std::move(n));
  }
  return true;
}

int64_t Planner::MaterialId(const SurfaceMaterial& material) {
  if (const auto found = ids_.find(&material); found != ids_.end()) return found->second;
  const int64_t id = NewId();
  ids_.emplace(&material, id);
  MaterialPlan m{&material, id, {}};
  for (const auto& property : material.Properties()) {
    for (const Object* source : property->sources) {
      if (const auto* texture = Cast<Texture>(source)) m.textures.emplace_back(TextureId(*texture), property->name);
    }
  }
  plan_->materials.push_back(std::move(m));
  return id;
}

int64_t Planner::TextureId(const Texture& texture) {
  if (const auto found = ids_.find(&texture); found != ids_.end()) return found->second;
  const int64_t id = NewId();
  ids_.emplace(&texture, id);
  if (const auto* layered = Cast<LayeredTexture>(&texture)) {
    std::vector<std::pair<int64_t, int32_t>> inputs;
    std::set<const LayeredTexture*> seen{layered};
    FlattenInputs(*layered, 0, seen, inputs);
    plan_->layered.push_back({layered, id, std::move(inputs)});
  } else {
    plan_->textures.push_back({&texture, id, RelativeFileName(texture.GetFileName(), target_), videos_ ? NewId() : 0});
  }
  return id;
}

// Readers take only file textures as the inputs of a layered texture (one reader
// dereferences anything else), so nested layered textures give their own inputs instead.
void Planner::FlattenInputs(const LayeredTexture& layered, int depth, std::set<const LayeredTexture*>& seen,
                            std::vector<std::pair<int64_t, int32_t>>& out) {
  for (int i = 0; i < layered.GetInputCount(); ++i) {
    const Texture* input = layered.GetInput(i);
    if (!input) continue;
    if (const auto* nested = Cast<LayeredTexture>(input)) {
      if (depth + 1 < kMaxLayerDepth && seen.insert(nested).second) FlattenInputs(*nested, depth + 1, seen, out);
      continue;
    }
    out.emplace_back(TextureId(*input), layered.GetBlendMode(i));
  }
}

// A mesh on several nodes is written once, its material numbers from the first node.
bool Planner::AddGeometry(const Node& node, const Mesh& mesh, const std::vector<int32_t>& materialIndex, int64_t& id,
                          std::string& reason) {
  if (const auto found = ids_.find(&mesh); found != ids_.end()) {
    id = found->second;
    return true;
  }
  id = NewId();
  ids_.emplace(&mesh, id);
  GeometryPlan g{&mesh, id, node.GetName(), {}, {}, {}, false, 0, {}};

  if (!CornersInside(node, mesh, reason)) return false;
  MeshItems items;
  items.controlPoints = mesh.GetControlPointsCount();
  items.corners = mesh.GetPolygonVertexCount();
  g.vertices.reserve(static_cast<size_t>(items.controlPoints) * 3);
  for (const Vector4& p : mesh.ControlPoints()) g.vertices.insert(g.vertices.end(), {p.x, p.y, p.z});

  // The last corner of each polygon is stored as -(index + 1), which marks the polygon's end.
  g.polygonVertexIndex.reserve(static_cast<size_t>(items.corners));
  items.polygons.reserve(static_cast<size_t>(mesh.GetPolygonCount()));
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    const int size = mesh.GetPolygonSize(p);
    if (size <= 0) continue;  // nothing to mark the end of
    items.polygons.push_back(p);
    for (int c = 0; c < size; ++c) {
      const int cp = mesh.GetPolygonVertex(p, c);
      g.polygonVertexIndex.push_back(c + 1 < size ? cp : -cp - 1);
    }
  }

  // Each edge is stored as the polygon corner it starts from, first meeting first.
  if (mesh.HasEdges()) {
    g.hasEdges = true;
    items.edges = mesh.GetMeshEdgeCount();
    g.edges.assign(static_cast<size_t>(items.edges), -1);
    for (const int p : items.polygons) {
      const int start = mesh.GetPolygonVertexIndex(p);
      for (int c = 0; c < mesh.GetPolygonSize(p); ++c) {
        const int edge = mesh.GetMeshEdgeIndexForPolygon(p, c);
        if (edge >= 0 && edge < items.edges && g.edges[static_cast<size_t>(edge)] < 0) {
          g.edges[static_cast<size_t>(edge)] = start + c;
        }
      }
    }
  }

  // A mesh without layers still gets layer 0, for its node's material.
  const Layer none;
  g.layers = std::max(static_cast<int32_t>(mesh.GetLayerCount()), int32_t{1});
  for (int32_t l = 0; l < g.layers; ++l) {
    const Layer* layer = mesh.GetLayer(l);
    AddLayer(node, layer ? *layer : none, l, items, materialIndex, g);
  }
  plan_->geometries.push_back(std::move(g));
  return true;
}

void Planner::AddLayer(const Node& node, const Layer& layer, int32_t number, const MeshItems& items,
                       const std::vector<int32_t>& materialIndex, GeometryPlan& g) {
  auto element = [&](std::string_view type) -> LayerArrays& {
    g.elements.push_back({});
    g.elements.back().type = type;
    g.elements.back().layer = number;
    return g.elements.back();
  };
  if (const NormalElement* e = layer.GetNormals()) {
    LayerArrays& out = element("LayerElementNormal");
    out.valuesName = "Normals";
    out.values.reserve(3 * ValueCount(*e, items));
    if (!FillArrays(*e, items, "NormalsIndex", out, [&](const Vector4& n) {
          out.values.insert(out.values.end(), {n.x, n.y, n.z});
        })) {
      g.elements.pop_back();
    }
  }
  if (const UVElement* e = layer.GetUVs(kDiffuseTextures)) {
    LayerArrays& out = element("LayerElementUV");
    out.valuesName = "UV";
    out.values.reserve(2 * ValueCount(*e, items));
    if (!FillArrays(*e, items, "UVIndex", out, [&](const Vector2& uv) {
          out.values.insert(out.values.end(), {uv.x, uv.y});
        })) {
      g.elements.pop_back();
    }
  }
  const MaterialElement* materials = layer.GetMaterials();
  if (!materials && number == 0 && !materialIndex.empty()) {
    // Without a material element every polygon has the node's first material; readers
    // need that said.
    LayerArrays& out = element("LayerElementMaterial");
    out.mapping = MappingName(MappingMode::kAllSame);
    out.reference = "IndexToDirect";
    out.indexName = "Materials";
    out.index = {materialIndex[0]};
  }
  if (const MaterialElement* e = materials) {
    // Materials are given by polygon or one for all, as readers take them: by corner or by
    // control point each polygon takes its first corner's; any other mapping is one for
    // all. The file gives each item the number of one of the node's materials, in the order
    // they are connected to it; a direct element's materials are looked up among them.
    LayerArrays& out = element("LayerElementMaterial");
    const bool byCorner = e->mapping == MappingMode::kByPolygonVertex || e->mapping == MappingMode::kByControlPoint;
    const MappingMode mapping =
        e->mapping == MappingMode::kByPolygon || byCorner ? MappingMode::kByPolygon : MappingMode::kAllSame;
    out.name = e->name;
    out.mapping = MappingName(mapping);
    out.reference = "IndexToDirect";
    out.indexName = "Materials";
    const bool direct = e->reference == ReferenceMode::kDirect;
    const size_t count = items.Count(mapping, direct ? e->direct.size() : e->index.size());
    out.index.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      int item = items.Source(mapping, i);
      if (byCorner) {
        item = e->mapping == MappingMode::kByPolygonVertex ? g.mesh->GetPolygonVertexIndex(item)
                                                            : g.mesh->GetPolygonVertex(item, 0);
      }
      int32_t nodeIndex = -1;
      if (direct) {
        SurfaceMaterial* material = nullptr;
        if (e->GetDirect(item, material) && material) {
          for (int m = 0; m < node.GetMaterialCount() && nodeIndex < 0; ++m) {
            if (node.GetMaterial(m) == material) nodeIndex = m;
          }
        }
      } else if (!e->GetIndex(item, nodeIndex)) {
        nodeIndex = -1;
      }
      const bool known = nodeIndex >= 0 && static_cast<size_t>(nodeIndex) < materialIndex.size();
      out.index.push_back(known ? materialIndex[static_cast<size_t>(nodeIndex)] : -1);
    }
  }
  if (const TextureElement* e = layer.GetTextures(kDiffuseTextures)) {
    // The texture ids number the element's own textures; the textures themselves reach the
    // file through the materials they are connected to.
    LayerArrays& out = element("LayerElementTexture");
    out.texture = true;
    out.name = e->name;
    out.mapping = MappingName(e->mapping);
    out.reference = ReferenceName(e->reference);
    out.indexName = "TextureId";
    const bool direct = e->reference == ReferenceMode::kDirect;
    const size_t count = items.Count(e->mapping, direct ? e->direct.size() : e->index.size());
    out.index.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const int item = items.Source(e->mapping, i);
      int32_t v = -1;
      Texture* texture = nullptr;
      if (direct) {
        v = e->GetDirect(item, texture) && texture ? item : -1;
      } else if (!e->GetIndex(item, v) || v < 0 || static_cast<size_t>(v) >= e->direct.size()) {
        v = -1;
      }
      out.index.push_back(v);
    }
  }
  if (const VisibilityElement* e = layer.GetVisibility()) {
    LayerArrays& out = element("LayerElementVisibility");
    out.valuesName = "Visibility";
    out.boolean = true;
    out.flags.reserve(ValueCount(*e, items));
    if (!FillArrays(*e, items, "VisibilityIndex", out, [&](bool visible) { out.flags.push_back(visible ? 1 : 0); })) {
      g.elements.pop_back();
    }
  }
}

// ---- Properties

enum class Shape { kBool, kInt, kDouble, kDouble3, kString };

Shape ShapeOf(const PropertyValue& value) {
  switch (value.index()) {
    case 0:
      return Shape::kBool;
    case 1:
      return Shape::kInt;
    case 2:
      return Shape::kDouble;
    case 3:
      return Shape::kDouble3;
    default:
      return Shape::kString;
  }
}

// How a property is stored: its name in the file, its type, subtype and flags.
struct StoredAs {
  std::string_view name;
  std::string_view fileName;
  Shape shape;
  std::string_view type, subtype, flags;
};

// The object model's properties with the types the file gives them. A value of another
// shape than the one listed is written with the generic type of its shape instead, so a
// reader never finds a colour with one number.
constexpr StoredAs kKnownProperties[] = {
    {"Lcl Translation", "Lcl Translation", Shape::kDouble3, "Lcl Translation", "", "A"},
    {"Lcl Rotation", "Lcl Rotation", Shape::kDouble3, "Lcl Rotation", "", "A"},
    {"Lcl Scaling", "Lcl Scaling", Shape::kDouble3, "Lcl Scaling", "", "A"},
    {"EmissiveColor", "EmissiveColor", Shape::kDouble3, "Color", "", "A"},
    {"EmissiveFactor", "EmissiveFactor", Shape::kDouble, "Number", "", "A"},
    {"AmbientColor", "AmbientColor", Shape::kDouble3, "Color", "", "A"},
    {"AmbientFactor", "AmbientFactor", Shape::kDouble, "Number", "", "A"},
    {"DiffuseColor", "DiffuseColor", Shape::kDouble3, "Color", "", "A"},
    {"DiffuseFactor", "DiffuseFactor", Shape::kDouble, "Number", "", "A"},
    {"Bump", "Bump", Shape::kDouble3, "Vector3D", "Vector", ""},
    {"NormalMap", "NormalMap", Shape::kDouble3, "Vector3D", "Vector", ""},
    {"BumpFactor", "BumpFactor", Shape::kDouble, "double", "Number", ""},
    {"TransparentColor", "TransparentColor", Shape::kDouble3, "Color", "", "A"},
    {"TransparencyFactor", "TransparencyFactor", Shape::kDouble, "Number", "", "A"},
    {"SpecularColor", "SpecularColor", Shape::kDouble3, "Color", "", "A"},
    {"SpecularFactor", "SpecularFactor", Shape::kDouble, "Number", "", "A"},
    {"ShininessExponent", "ShininessExponent", Shape::kDouble, "Number", "", "A"},
    {"ReflectionColor", "ReflectionColor", Shape::kDouble3, "Color", "", "A"},
    {"ReflectionFactor", "ReflectionFactor", Shape::kDouble, "Number", "", "A"},
    {"Position", "Position", Shape::kDouble3, "Vector", "", "A"},
    {"UpVector", "UpVector", Shape::kDouble3, "Vector", "", "A"},
    {"InterestPosition", "InterestPosition", Shape::kDouble3, "Vector", "", "A"},
    {"FieldOfView", "FieldOfView", Shape::kDouble, "FieldOfView", "", "A"},
    {"NearPlane", "NearPlane", Shape::kDouble, "double", "Number", ""},
    {"FarPlane", "FarPlane", Shape::kDouble, "double", "Number", ""},
    {"FocusDistance", "FocusDistance", Shape::kDouble, "double", "Number", ""},
    {"Roll", "Roll", Shape::kDouble, "Number", "", "A"},
    {"CameraProjectionType", "CameraProjectionType", Shape::kInt, "enum", "", ""},
    {"CameraFormat", "CameraFormat", Shape::kInt, "enum", "", ""},
    {"LightType", "LightType", Shape::kInt, "enum", "", ""},
    {"Color", "Color", Shape::kDouble3, "Color", "", "A"},
    {"Intensity", "Intensity", Shape::kDouble, "Number", "", "A"},
    // FBX 7 names the cone's full angle OuterAngle and the hot spot InnerAngle.
    {"Cone angle", "OuterAngle", Shape::kDouble, "Number", "", "A"},
    {"HotSpot", "InnerAngle", Shape::kDouble, "Number", "", "A"},
    {"FileName", "FileName", Shape::kString, "KString", "", ""},
    {"Translation", "Translation", Shape::kDouble3, "Vector", "", "A"},
    {"Rotation", "Rotation", Shape::kDouble3, "Vector", "", "A"},
    {"Scaling", "Scaling", Shape::kDouble3, "Vector", "", "A"},
    {"UVSwap", "UVSwap", Shape::kBool, "bool", "", ""},
    {"Texture alpha", "Texture alpha", Shape::kDouble, "Number", "", "A"},
    {"TextureTypeUse", "TextureTypeUse", Shape::kInt, "enum", "", ""},
    {"UseMaterial", "UseMaterial", Shape::kBool, "bool", "", ""},
};

StoredAs StorageOf(const Property& p) {
  const Shape shape = ShapeOf(p.value);
  for (const StoredAs& known : kKnownProperties) {
    if (known.name == p.name && known.shape == shape) return known;
  }
  switch (shape) {
    case Shape::kBool:
      return {p.name, p.name, shape, "bool", "", ""};
    case Shape::kInt:
      return {p.name, p.name, shape, "int", "Integer", ""};
    case Shape::kDouble:
      return {p.name, p.name, shape, "double", "Number", ""};
    case Shape::kDouble3:
      return {p.name, p.name, shape, "Vector3D", "Vector", ""};
    case Shape::kString:
      break;
  }
  return {p.name, p.name, shape, "KString", "", ""};
}

// One "P" record: name, type, subtype, flags, then the value.
void P(FbxEmitter& e, std::string_view name, std::string_view type, std::string_view subtype, std::string_view flags,
       const PropertyValue& value) {
  e.Open("P");
  e.Value(name);
  e.Value(type);
  e.Value(subtype);
  e.Value(flags);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          e.Value(int32_t{v ? 1 : 0});  // readers take a bool property as an integer
        } else if constexpr (std::is_same_v<T, Double3>) {
          for (const double c : v) e.Value(c);
        } else if constexpr (std::is_same_v<T, std::string>) {
          e.Value(std::string_view(v));
        } else {
          e.Value(v);
        }
      },
      value);
  e.Close();
}

// The object's properties in the order it holds them, less those in `skip`.
void ObjectProperties(FbxEmitter& e, const Object& object, std::initializer_list<std::string_view> skip = {}) {
  for (const auto& property : object.Properties()) {
    if (std::find(skip.begin(), skip.end(), property->name) != skip.end()) continue;
    const StoredAs s = StorageOf(*property);
    P(e, s.fileName, s.type, s.subtype, s.flags, property->value);
  }
}

// ---- Emission

void EmitHeader(FbxEmitter& e, const GlobalSettings& frame) {
  e.Open("FBXHeaderExtension");
  e.Record("FBXHeaderVersion", int32_t{1003});
  e.Record("FBXVersion", static_cast<int32_t>(kVersion));
  e.Record("EncryptionType", int32_t{0});
  e.Open("CreationTimeStamp");
  e.Record("Version", int32_t{1000});
  e.Record("Year", int32_t{2000});
  e.Record("Month", int32_t{1});
  e.Record("Day", int32_t{1});
  e.Record("Hour", int32_t{0});
  e.Record("Minute", int32_t{0});
  e.Record("Second", int32_t{0});
  e.Record("Millisecond", int32_t{0});
  e.Close();
  e.Record("Creator", kCreator);
  e.Close();
  e.Record("CreationTime", kCreationTime);
  e.Record("Creator", kCreator);

  // The axes and unit the scene's coordinates are in (Y up, Z front, X right, centimetres
  // unless it was read from a file that said otherwise).
  e.Open("GlobalSettings");
  e.Record("Version", int32_t{1000});
  e.Open("Properties70");
  const std::pair<std::string_view, int32_t> axes[] = {
      {"UpAxis", frame.upAxis},       {"UpAxisSign", frame.upAxisSign},       {"FrontAxis", frame.frontAxis},
      {"FrontAxisSign", frame.frontAxisSign}, {"CoordAxis", frame.coordAxis}, {"CoordAxisSign", frame.coordAxisSign},
      {"OriginalUpAxis", frame.upAxis}, {"OriginalUpAxisSign", frame.upAxisSign}};
  for (const auto& [name, value] : axes) P(e, name, "int", "Integer", "", value);
  P(e, "UnitScaleFactor", "double", "Number", "", frame.unitScaleFactor);
  P(e, "OriginalUnitScaleFactor", "double", "Number", "", frame.unitScaleFactor);
  e.Close();
  e.Close();
}

// The object counts by type, from the same lists the objects are written from.
void EmitDefinitions(FbxEmitter& e, const Plan& plan) {
  size_t videos = 0;
  for (const TexturePlan& t : plan.textures) videos += t.video ? 1 : 0;
  const std::pair<std::string_view, size_t> types[] = {{"GlobalSettings", 1},
                                                       {"Model", plan.nodes.size()},
                                                       {"NodeAttribute", plan.attributes.size()},
                                                       {"Geometry", plan.geometries.size()},
                                                       {"Material", plan.materials.size()},
                                                       {"Texture", plan.textures.size()},
                                                       {"LayeredTexture", plan.layered.size()},
                                                       {"Video", videos}};
  size_t total = 0;
  for (const auto& [type, count] : types) total += count;
  e.Open("Definitions");
  e.Record("Version", int32_t{100});
  e.Record("Count", static_cast<int32_t>(total));
  for (const auto& [type, count] : types) {
    if (count == 0) continue;
    e.Open("ObjectType");
    e.Value(type);
    e.Record("Count", static_cast<int32_t>(count));
    e.Close();
  }
  e.Close();
}

void EmitModel(FbxEmitter& e, const NodePlan& n) {
  e.SetOwner(n.node->GetName());
  e.Open("Model");
  e.Value(n.id);
  e.ObjectName(n.node->GetName(), "Model");
  e.Value(n.kind);
  e.Record("Version", int32_t{232});
  e.Open("Properties70");
  P(e, "Lcl Translation", "Lcl Translation", "", "A", n.translation);
  P(e, "Lcl Rotation", "Lcl Rotation", "", "A", n.rotation);
  P(e, "Lcl Scaling", "Lcl Scaling", "", "A", n.scaling);
  ObjectProperties(e, *n.node, {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"});
  e.Close();
  e.Record("Shading", true);
  e.Record("Culling", "CullingOff");
  e.Close();
}

void EmitAttribute(FbxEmitter& e, const AttributePlan& a, double unitScaleFactor) {
  e.SetOwner(a.attribute->GetName());
  e.Open("NodeAttribute");
  e.Value(a.id);
  e.ObjectName(a.attribute->GetName(), "NodeAttribute");
  e.Value(a.kind);
  e.Open("Properties70");
  ObjectProperties(e, *a.attribute);
  if (a.kind == "Camera") {
    // The field of view is the horizontal angle, as the object model holds it. Applications
    // that work the angle out from the lens get the same one: a film back of the usual size
    // and the focal length that spans the angle across its width.
    P(e, "ApertureMode", "enum", "", "", int32_t{kApertureHorizontal});
    P(e, "FilmWidth", "double", "Number", "", kFilmWidthInches);
    P(e, "FilmHeight", "double", "Number", "", kFilmHeightInches);
    const double fov = a.attribute->GetDouble("FieldOfView");
    if (fov > 0 && fov < 180) P(e, "FocalLength", "Number", "", "A", FocalLengthFor(fov, kFilmWidthInches));
    if (a.attribute->GetInt("CameraProjectionType") == 1) {
      // An orthographic camera's full width, which our field of view spans at the point of
      // interest (node.h); the reader turns it back into that angle.
      const double distance = Length(Sub(a.attribute->GetDouble3("InterestPosition"), a.attribute->GetDouble3("Position")));
      const double zoom = OrthoZoomForWidth(WidthForFieldOfView(std::clamp(fov, 0.0, 179.0), distance), unitScaleFactor);
      if (zoom > 0 && std::isfinite(zoom)) P(e, "OrthoZoom", "double", "Number", "", zoom);
    }
  }
  e.Close();
  e.Record("TypeFlags", a.kind);
  e.Record("GeometryVersion", int32_t{124});
  e.Close();
}

void EmitGeometry(FbxEmitter& e, const GeometryPlan& g) {
  e.SetOwner(g.owner);
  e.Open("Geometry");
  e.Value(g.id);
  e.ObjectName(g.mesh->GetName(), "Geometry");
  e.Value("Mesh");
  e.Record("GeometryVersion", int32_t{124});
  e.Open("Vertices");
  e.Array(std::span<const double>(g.vertices));
  e.Close();
  e.Open("PolygonVertexIndex");
  e.Array(std::span<const int32_t>(g.polygonVertexIndex));
  e.Close();
  if (g.hasEdges) {
    e.Open("Edges");
    e.Array(std::span<const int32_t>(g.edges));
    e.Close();
  }
  for (const LayerArrays& l : g.elements) {
    e.Open(l.type);
    e.Value(l.layer);
    e.Record("Version", int32_t{101});
    e.Record("Name", std::string_view(l.name));
    e.Record("MappingInformationType", l.mapping);
    e.Record("ReferenceInformationType", l.reference);
    if (l.texture) {
      e.Record("BlendMode", "Translucent");
      e.Record("TextureAlpha", 1.0);
    }
    if (!l.valuesName.empty()) {
      e.Open(l.valuesName);
      if (l.boolean) {
        e.BoolArray(std::span<const uint8_t>(l.flags));
      } else {
        e.Array(std::span<const double>(l.values));
      }
      e.Close();
    }
    if (!l.indexName.empty()) {
      e.Open(l.indexName);
      e.Array(std::span<const int32_t>(l.index));
      e.Close();
    }
    e.Close();
  }
  for (int32_t layer = 0; layer < g.layers; ++layer) {
    e.Open("Layer");
    e.Value(layer);
    e.Record("Version", int32_t{100});
    for (const LayerArrays& l : g.elements) {
      if (l.layer != layer) continue;
      e.Open("LayerElement");
      e.Record("Type", l.type);
      e.Record("TypedIndex", layer);
      e.Close();
    }
    e.Close();
  }
  e.Close();
}

void EmitMaterial(FbxEmitter& e, const MaterialPlan& m) {
  const SurfaceMaterial& material = *m.material;
  e.SetOwner(material.GetName());
  e.Open("Material");
  e.Value(m.id);
  e.ObjectName(material.GetName(), "Material");
  e.Value("");
  e.Record("Version", int32_t{102});
  e.Record("ShadingModel", material.Is(ClassId::kSurfacePhong) ? "phong" : "lambert");
  e.Record("MultiLayer", int32_t{0});
  e.Open("Properties70");
  // Readers that do not combine the transparent colour with its factor take the opacity;
  // it is written from the factor alone, so that the two never disagree.
  const bool surface = material.Is(ClassId::kSurfaceLambert);
  if (surface) ObjectProperties(e, material, {"Opacity"});
  else ObjectProperties(e, material);
  if (surface) P(e, "Opacity", "double", "Number", "", 1.0 - material.GetDouble("TransparencyFactor"));
  e.Close();
  e.Close();
}

void EmitTexture(FbxEmitter& e, const TexturePlan& t) {
  const Texture& texture = *t.texture;
  e.SetOwner(texture.GetName());
  e.Open("Texture");
  e.Value(t.id);
  e.ObjectName(texture.GetName(), "Texture");
  e.Value("");
  e.Record("Type", "TextureVideoClip");
  e.Record("Version", int32_t{202});
  e.Open("TextureName");
  e.ObjectName(texture.GetName(), "Texture");
  e.Close();
  e.Open("Properties70");
  ObjectProperties(e, texture);
  P(e, "CurrentMappingType", "enum", "", "", static_cast<int32_t>(texture.GetMappingType()));
  e.Close();
  if (t.video) {
    e.Open("Media");
    e.ObjectName(texture.GetName(), "Video");
    e.Close();
  }
  e.Record("FileName", std::string_view(texture.GetFileName()));
  e.Record("RelativeFilename", std::string_view(t.relative));
  e.Record("Texture_Alpha_Source", "None");
  const auto& crop = texture.GetCropping();
  e.Record("Cropping", crop[0], crop[1], crop[2], crop[3]);
  e.Close();
}

// Media are referred to by file name: the video holds no image bytes.
void EmitVideo(FbxEmitter& e, const TexturePlan& t) {
  const Texture& texture = *t.texture;
  e.Open("Video");
  e.Value(t.video);
  e.ObjectName(texture.GetName(), "Video");
  e.Value("Clip");
  e.Record("Type", "Clip");
  e.Open("Properties70");
  P(e, "Path", "KString", "XRefUrl", "", texture.GetFileName());
  e.Close();
  e.Record("UseMipMap", int32_t{0});
  e.Record("Filename", std::string_view(texture.GetFileName()));
  e.Record("RelativeFilename", std::string_view(t.relative));
  e.Close();
}

void EmitLayered(FbxEmitter& e, const LayeredPlan& l) {
  e.SetOwner(l.texture->GetName());
  e.Open("LayeredTexture");
  e.Value(l.id);
  e.ObjectName(l.texture->GetName(), "LayeredTexture");
  e.Value("");
  e.Record("LayeredTexture", int32_t{101});
  // Readers take a first value from both when they are present, so an empty stack has neither.
  if (!l.inputs.empty()) {
    e.Open("BlendModes");
    for (const auto& [id, mode] : l.inputs) e.Value(mode);
    e.Close();
    e.Open("Alphas");
    for (size_t i = 0; i < l.inputs.size(); ++i) e.Value(1.0);
    e.Close();
  }
  e.Close();
}

void Connect(FbxEmitter& e, std::string_view kind, int64_t from, int64_t to, std::string_view property = {}) {
  e.Open("C");
  e.Value(kind);
  e.Value(from);
  e.Value(to);
  if (!property.empty()) e.Value(property);
  e.Close();
}

void EmitDocument(FbxEmitter& e, const Plan& plan) {
  EmitHeader(e, plan.frame);
  EmitDefinitions(e, plan);

  e.Open("Objects");
  for (const NodePlan& n : plan.nodes) EmitModel(e, n);
  // The width is written in the unit readers take the file to be in: centimetres when the
  // written unit is no unit.
  const double unit = UsableUnitScale(plan.frame.unitScaleFactor);
  for (const AttributePlan& a : plan.attributes) EmitAttribute(e, a, unit);
  for (const GeometryPlan& g : plan.geometries) EmitGeometry(e, g);
  for (const MaterialPlan& m : plan.materials) EmitMaterial(e, m);
  for (const TexturePlan& t : plan.textures) EmitTexture(e, t);
  for (const TexturePlan& t : plan.textures) {
    if (t.video) EmitVideo(e, t);
  }
  for (const LayeredPlan& l : plan.layered) EmitLayered(e, l);
  e.Close();

  e.Open("Connections");
  for (const NodePlan& n : plan.nodes) Connect(e, "OO", n.id, n.parent);
  for (const NodePlan& n : plan.nodes) {
    if (n.attribute) Connect(e, "OO", n.attribute, n.id);
    // The node's materials in its own order: layer elements number them so.
    for (const int64_t m : n.materials) Connect(e, "OO", m, n.id);
  }
  for (const MaterialPlan& m : plan.materials) {
    for (const auto& [texture, property] : m.textures) Connect(e, "OP", texture, m.id, property);
  }
  for (const LayeredPlan& l : plan.layered) {
    for (const auto& [input, mode] : l.inputs) Connect(e, "OO", input, l.id);
  }
  for (const TexturePlan& t : plan.textures) {
    if (t.video) Connect(e, "OO", t.video, t.id);
  }
  e.Close();
}

bool WriteFbx(const Scene& scene, const std::string& path, const IOSettings& settings, bool binary,
              std::string& reason) {
  Plan plan;
  if (!Planner(path, settings.GetBoolProp(kEmbeddedOption, false)).Build(scene, plan, reason)) return false;
  plan.frame = scene.GetGlobalSettings();
  const FbxDocument document = [&plan](FbxEmitter& e) { EmitDocument(e, plan); };
  return kola::ReplaceFile(path, reason, [&](const std::string& temp, std::string& why) {
    return binary ? WriteBinaryFbx(temp, kVersion, document, why) : WriteAsciiFbx(temp, kVersion, document, why);
  });
}

}  // namespace

std::unique_ptr<Writer> MakeFbxBinaryWriter() {
  return MakeWriter("FBX binary (*.fbx)", true,
                    [](const Scene& scene, const std::string& path, const IOSettings& settings, std::string& reason) {
                      return WriteFbx(scene, path, settings, true, reason);
                    });
}

std::unique_ptr<Writer> MakeFbxAsciiWriter() {
  return MakeWriter("FBX ascii (*.fbx)", true,
                    [](const Scene& scene, const std::string& path, const IOSettings& settings, std::string& reason) {
                      return WriteFbx(scene, path, settings, false, reason);
                    });
}

}  // namespace fbx
