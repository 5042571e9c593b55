// Meshes: control points, polygons, layers of per-item data, and edges.
#pragma once

#include <map>

#include "platform/fbx/node.h"

namespace fbx {

class SurfaceMaterial;
class Texture;

struct Vector4 {
  double x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const Vector4&, const Vector4&) = default;
};
struct Vector2 {
  double x = 0, y = 0;
  friend bool operator==(const Vector2&, const Vector2&) = default;
};

// What a layer element's values are mapped to.
enum class MappingMode : int32_t {
  kNone = 0,
  kByControlPoint = 1,   // "ByVertice"
  kByPolygonVertex = 2,  // "ByPolygonVertex"
  kByPolygon = 3,        // "ByPolygon"
  kByEdge = 4,           // "ByEdge"
  kAllSame = 5,          // "AllSame"
};

// How a mapped item finds its value.
enum class ReferenceMode : int32_t {
  kDirect = 0,         // the direct array, at the item's position
  kIndex = 1,          // the index array alone
  kIndexToDirect = 2,  // the index array gives the position in the direct array
};

// Layer element type codes; the texture channels start at kDiffuseTextures.
enum LayerElementType : int32_t {
  kNormalElement = 1,
  kMaterialElement = 4,
  kUVElement = 6,
  kVisibilityElement = 12,
  kDiffuseTextures = 13,
};

// One kind of per-item data on a layer: its modes, its values and its indices.
template <typename T>
struct LayerElement {
  std::string name;
  MappingMode mapping = MappingMode::kByControlPoint;
  ReferenceMode reference = ReferenceMode::kDirect;
  std::vector<T> direct;
  std::vector<int32_t> index;

  // Reads outside an array give the type's zero and false.
  bool GetDirect(int position, T& out) const {
    out = T{};
    if (position < 0 || static_cast<size_t>(position) >= direct.size()) return false;
    out = direct[static_cast<size_t>(position)];
    return true;
  }
  bool GetIndex(int position, int32_t& out) const {
    out = 0;
    if (position < 0 || static_cast<size_t>(position) >= index.size()) return false;
    out = index[static_cast<size_t>(position)];
    return true;
  }
  // Writes outside the index array do nothing.
  void SetIndexAt(int position, int32_t value) {
    if (position >= 0 && static_cast<size_t>(position) < index.size()) index[static_cast<size_t>(position)] = value;
  }
};

using NormalElement = LayerElement<Vector4>;
using UVElement = LayerElement<Vector2>;
using MaterialElement = LayerElement<SurfaceMaterial*>;  // values are the node's materials
using TextureElement = LayerElement<Texture*>;
using VisibilityElement = LayerElement<bool>;

class Layer {
 public:
  NormalElement* GetNormals() const { return normals_.get(); }
  void SetNormals(std::unique_ptr<NormalElement> e) { normals_ = std::move(e); }
  // The UV set of a texture channel (kDiffuseTextures and up).
  UVElement* GetUVs(int32_t channel = kDiffuseTextures) const;
  void SetUVs(std::unique_ptr<UVElement> e, int32_t channel = kDiffuseTextures);
  MaterialElement* GetMaterials() const { return materials_.get(); }
  void SetMaterials(std::unique_ptr<MaterialElement> e) { materials_ = std::move(e); }
  TextureElement* GetTextures(int32_t channel = kDiffuseTextures) const;
  void SetTextures(std::unique_ptr<TextureElement> e, int32_t channel = kDiffuseTextures);
  VisibilityElement* GetVisibility() const { return visibility_.get(); }
  void SetVisibility(std::unique_ptr<VisibilityElement> e) { visibility_ = std::move(e); }

  Layer() = default;
  Layer(const Layer& other);  // deep copy, for the converter
  Layer(Layer&&) = default;
  Layer& operator=(Layer&&) = default;

  // Calls `f` with every element the layer holds (normals, each UV set, materials, each
  // texture set, visibility).
  template <typename F>
  void ForEachElement(F&& f) {
    if (normals_) f(*normals_);
    for (auto& [channel, e] : uvs_) f(*e);
    if (materials_) f(*materials_);
    for (auto& [channel, e] : textures_) f(*e);
    if (visibility_) f(*visibility_);
  }

 private:
  std::unique_ptr<NormalElement> normals_;
  std::map<int32_t, std::unique_ptr<UVElement>> uvs_;
  std::unique_ptr<MaterialElement> materials_;
  std::map<int32_t, std::unique_ptr<TextureElement>> textures_;
  std::unique_ptr<VisibilityElement> visibility_;
};

class Mesh : public NodeAttribute {
 public:
  static constexpr ClassId kClassId = ClassId::kMesh;
  Mesh(Scene& scene, std::string name);

  // Takes `other`'s points, polygons, layers and edges, replacing its own.
  void CopyGeometry(const Mesh& other);

  // Control points: positions, x, y, z used, w 1.
  void InitControlPoints(int count);
  int GetControlPointsCount() const { return static_cast<int>(controlPoints_.size()); }
  Vector4* GetControlPoints() { return controlPoints_.data(); }
  const std::vector<Vector4>& ControlPoints() const { return controlPoints_; }
  void SetControlPointAt(const Vector4& point, int index);

  // Polygons are built one at a time: Begin, then one AddPolygon per corner, then End.
  // A material (or texture) index other than -1 is recorded for the polygon in layer 0's
  // material (texture) element when that element maps by polygon.
  void BeginPolygon(int32_t material = -1, int32_t texture = -1, int32_t group = -1);
  void AddPolygon(int32_t controlPoint, int32_t textureUVIndex = -1);
  void EndPolygon();
  // Room for this many polygons and corners in all, for a builder that knows its counts.
  void ReservePolygons(size_t polygons, size_t corners) {
    polygonStarts_.reserve(polygons);
    polygonVertices_.reserve(corners);
  }
  int GetPolygonCount() const { return static_cast<int>(polygonStarts_.size()); }
  // -1 outside the mesh.
  int GetPolygonSize(int polygon) const;
  int GetPolygonVertex(int polygon, int corner) const;
  // The polygon's first position in the list of all polygon corners; -1 outside.
  int GetPolygonVertexIndex(int polygon) const;
  int GetPolygonVertexCount() const { return static_cast<int>(polygonVertices_.size()); }
  const std::vector<int32_t>& PolygonVertices() const { return polygonVertices_; }

  int GetLayerCount() const { return static_cast<int>(layers_.size()); }
  Layer* GetLayer(int index) const;
  // Appends a layer and returns its number.
  int CreateLayer();

  // Numbers the mesh's edges, each pair of control points once, in the order in which
  // the polygons' corners first meet them.
  void BuildMeshEdgeArray();
  int GetMeshEdgeCount() const { return static_cast<int>(edges_.size()); }
  // Whether the edges are numbered for the polygons as they are now.
  bool HasEdges() const { return !polygonVertices_.empty() && cornerEdges_.size() == polygonVertices_.size(); }
  // The edge from `corner` to the next corner (the last wraps to corner 0); -1 when the
  // edges are not built or the position is outside the mesh.
  int GetMeshEdgeIndexForPolygon(int polygon, int corner) const;
  const std::vector<std::array<int32_t, 2>>& Edges() const { return edges_; }

  // Layer 0's UV index of a polygon corner for a texture channel, when that layer's UV set
  // maps by polygon vertex through an index; -1 otherwise.
  int GetTextureUVIndex(int polygon, int corner, int32_t channel = kDiffuseTextures) const;

 private:
  std::vector<Vector4> controlPoints_;
  std::vector<int32_t> polygonStarts_;
  std::vector<int32_t> polygonVertices_;
  bool inPolygon_ = false;
  std::vector<std::unique_ptr<Layer>> layers_;
  std::vector<std::array<int32_t, 2>> edges_;
  std::vector<int32_t> cornerEdges_;  // per polygon corner, its edge
};

}  // namespace fbx
