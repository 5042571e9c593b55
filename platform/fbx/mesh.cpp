/*
 * Stores a mesh as flat arrays: control points, each polygon's start offset into one shared list
 * of corner control-point numbers, and layers of per-item data. Polygons are built with
 * BeginPolygon, one AddPolygon per corner, then EndPolygon. Along the way these calls write
 * material, texture and UV indices into layer 0's elements when those elements' modes take them,
 * so that layer must exist before building. A polygon's size comes from the next polygon's start
 * or from the end of the corner list. BuildMeshEdgeArray numbers unordered control-point pairs as
 * edges and maps each corner to one, and it must run again after the polygons change.
 */
#include "platform/fbx/mesh.h"

#include <algorithm>

namespace fbx {
namespace {

// A deep copy of an optional element; an empty pointer stays empty.
template <typename E>
std::unique_ptr<E> CopyOf(const std::unique_ptr<E>& e) {
  return e ? std::make_unique<E>(*e) : nullptr;
}

template <typename E>
E* Find(const std::map<int32_t, std::unique_ptr<E>>& m, int32_t channel) {
  const auto it = m.find(channel);
  return it == m.end() ? nullptr : it->second.get();
}

// Records a per-polygon index in an element that maps by polygon through an index.
template <typename E>
void RecordPolygonIndex(E* e, int polygon, int32_t value) {
  // Only an element that maps by polygon through an index takes the value, and a negative value
  // means no index, so nothing is written.
  if (!e || value < 0 || e->mapping != MappingMode::kByPolygon || e->reference == ReferenceMode::kDirect) return;
  // Grows the index with zeros, so polygons skipped earlier point at entry 0. For example,
  // recording polygon 3 into an empty index gives {0, 0, 0, value}.
  if (e->index.size() <= static_cast<size_t>(polygon)) e->index.resize(static_cast<size_t>(polygon) + 1, 0);
  e->index[static_cast<size_t>(polygon)] = value;
}

}  // namespace

// Copies each element, so the new layer owns its own arrays rather than sharing the other layer's.
Layer::Layer(const Layer& other)
    : normals_(CopyOf(other.normals_)), materials_(CopyOf(other.materials_)), visibility_(CopyOf(other.visibility_)) {
  // Channels keep their numbers, and a channel holding null copies as null.
  for (const auto& [channel, e] : other.uvs_) uvs_[channel] = CopyOf(e);
  for (const auto& [channel, e] : other.textures_) textures_[channel] = CopyOf(e);
}

UVElement* Layer::GetUVs(int32_t channel) const { return Find(uvs_, channel); }
void Layer::SetUVs(std::unique_ptr<UVElement> e, int32_t channel) { uvs_[channel] = std::move(e); }
TextureElement* Layer::GetTextures(int32_t channel) const { return Find(textures_, channel); }
void Layer::SetTextures(std::unique_ptr<TextureElement> e, int32_t channel) { textures_[channel] = std::move(e); }

Mesh::Mesh(Scene& scene, std::string name) : NodeAttribute(scene, ClassId::kMesh, std::move(name), AttributeType::kMesh) {}

void Mesh::CopyGeometry(const Mesh& other) {
  controlPoints_ = other.controlPoints_;
  polygonStarts_ = other.polygonStarts_;
  polygonVertices_ = other.polygonVertices_;
  inPolygon_ = other.inPolygon_;
  layers_.clear();
  // Layers are deep copied, so later edits to one mesh's layer data do not reach the other.
  for (const auto& layer : other.layers_) layers_.push_back(std::make_unique<Layer>(*layer));
  edges_ = other.edges_;
  cornerEdges_ = other.cornerEdges_;
}

// A negative count gives no points; each point starts at the origin with w 1.
void Mesh::InitControlPoints(int count) { controlPoints_.assign(static_cast<size_t>(std::max(count, 0)), Vector4{0, 0, 0, 1}); }

void Mesh::SetControlPointAt(const Vector4& point, int index) {
  if (index < 0) return;
  // Writing past the end grows the array and fills the gap with origin points whose w is 1.
  if (static_cast<size_t>(index) >= controlPoints_.size()) controlPoints_.resize(static_cast<size_t>(index) + 1, Vector4{0, 0, 0, 1});
  controlPoints_[static_cast<size_t>(index)] = point;
}

void Mesh::BeginPolygon(int32_t material, int32_t texture, int32_t /*group*/) {
  // Beginning a polygon closes any open one, so a missing EndPolygon loses no corners.
  if (inPolygon_) EndPolygon();
  inPolygon_ = true;
  const int polygon = GetPolygonCount();
  // The start is the current corner count. For example, after a triangle and a quad, the third
  // polygon starts at 7.
  polygonStarts_.push_back(static_cast<int32_t>(polygonVertices_.size()));
  if (Layer* layer = GetLayer(0)) {
    RecordPolygonIndex(layer->GetMaterials(), polygon, material);
    RecordPolygonIndex(layer->GetTextures(), polygon, texture);
  }
}

void Mesh::AddPolygon(int32_t controlPoint, int32_t textureUVIndex) {
  // Corners added outside Begin/End are dropped.
  if (!inPolygon_) return;
  // The corner's index in the shared list, which is also where a by-polygon-vertex UV index for it
  // lives.
  const auto position = polygonVertices_.size();
  polygonVertices_.push_back(controlPoint);
  if (textureUVIndex < 0) return;
  Layer* layer = GetLayer(0);
  UVElement* uvs = layer ? layer->GetUVs() : nullptr;
  if (uvs && uvs->mapping == MappingMode::kByPolygonVertex && uvs->reference == ReferenceMode::kIndexToDirect) {
    // The gap fills with -1, so corners added without a UV index read back as -1 from
    // GetTextureUVIndex.
    if (uvs->index.size() <= position) uvs->index.resize(position + 1, -1);
    uvs->index[position] = textureUVIndex;
  }
}

void Mesh::EndPolygon() { inPolygon_ = false; }

int Mesh::GetPolygonSize(int polygon) const {
  if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
  const auto p = static_cast<size_t>(polygon);
  // The last polygon ends at the end of the corner list. With starts {0, 3} and 7 corners, polygon
  // 0 has 3 corners and polygon 1 has 4.
  const int32_t end = p + 1 < polygonStarts_.size() ? polygonStarts_[p + 1] : static_cast<int32_t>(polygonVertices_.size());
  return end - polygonStarts_[p];
}

int Mesh::GetPolygonVertex(int polygon, int corner) const {
  const int size = GetPolygonSize(polygon);
  if (size < 0 || corner < 0 || corner >= size) return -1;
  return polygonVertices_[static_cast<size_t>(polygonStarts_[static_cast<size_t>(polygon)] + corner)];
}

int Mesh::GetPolygonVertexIndex(int polygon) const {
  return GetPolygonSize(polygon) < 0 ? -1 : polygonStarts_[static_cast<size_t>(polygon)];
}

Layer* Mesh::GetLayer(int index) const {
  return index >= 0 && index < GetLayerCount() ? layers_[static_cast<size_t>(index)].get() : nullptr;
}

int Mesh::CreateLayer() {
  layers_.push_back(std::make_unique<Layer>());
  return GetLayerCount() - 1;
}

void Mesh::BuildMeshEdgeArray() {
  const size_t corners = polygonVertices_.size();
  edges_.clear();
  cornerEdges_.assign(corners, -1);
  if (corners == 0) return;
  // Open addressing over edge numbers: a mesh has at most one edge per corner, so a table of
  // a power of two above 4/3 of the corners never fills past three quarters and needs no
  // growing. It holds 4 bytes a slot where a node-based map held a node and a bucket per edge.
  size_t capacity = 16;
  while (capacity < corners + corners / 3 + 1) capacity *= 2;
  // For example, 12 corners need more than 12 + 4 + 1 = 17 slots, so the capacity grows from 16 to
  // 32.
  const size_t mask = capacity - 1;
  int shift = 64;
  // This makes shift 64 minus log2(capacity), so the product's top log2(capacity) bits pick the
  // slot; a capacity of 16 gives a shift of 60.
  for (size_t c = capacity; c > 1; c >>= 1) --shift;
  std::vector<int32_t> table(capacity, -1);
  edges_.reserve(corners);
  const size_t polygons = polygonStarts_.size();
  for (size_t p = 0; p < polygons; ++p) {
    const size_t start = static_cast<size_t>(polygonStarts_[p]);
    const size_t end = p + 1 < polygons ? static_cast<size_t>(polygonStarts_[p + 1]) : corners;
    for (size_t c = start; c < end; ++c) {
      int32_t a = polygonVertices_[c];
      // The last corner pairs with the polygon's first, which closes the loop.
      int32_t b = polygonVertices_[c + 1 < end ? c + 1 : start];
      // Ordering the pair makes a-b and b-a one edge, so two polygons sharing a side get the same
      // number.
      if (a > b) std::swap(a, b);
      // Casting through uint32_t keeps a negative control-point number from sign-extending into
      // the high half of the key.
      const uint64_t key = (uint64_t{static_cast<uint32_t>(a)} << 32) | static_cast<uint32_t>(b);
      // Fibonacci hashing: the top bits of the product spread neighbouring pairs apart.
      size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
      int32_t edge;
      while (true) {
        edge = table[slot];
        // An empty slot means the pair is new: it takes the next edge number, and the slot records
        // that number.
        if (edge < 0) {
          edge = static_cast<int32_t>(edges_.size());
          table[slot] = edge;
          edges_.push_back({a, b});
          break;
        }
        const auto& known = edges_[static_cast<size_t>(edge)];
        if (known[0] == a && known[1] == b) break;
        // Linear probing that wraps through the mask; the table always has empty slots, so the
        // loop ends.
        slot = (slot + 1) & mask;
      }
      cornerEdges_[c] = edge;
    }
  }
}

int Mesh::GetMeshEdgeIndexForPolygon(int polygon, int corner) const {
  const int size = GetPolygonSize(polygon);
  // Returns -1 when edges were built for a different corner count, such as after more polygons
  // were added.
  if (size < 0 || corner < 0 || corner >= size || cornerEdges_.size() != polygonVertices_.size()) return -1;
  return cornerEdges_[static_cast<size_t>(polygonStarts_[static_cast<size_t>(polygon)] + corner)];
}

int Mesh::GetTextureUVIndex(int polygon, int corner, int32_t channel) const {
  const Layer* layer = GetLayer(0);
  const UVElement* uvs = layer ? layer->GetUVs(channel) : nullptr;
  if (!uvs || uvs->mapping != MappingMode::kByPolygonVertex || uvs->reference != ReferenceMode::kIndexToDirect) return -1;
  const int size = GetPolygonSize(polygon);
  if (size < 0 || corner < 0 || corner >= size) return -1;
  int32_t index;
  // The lookup uses the corner's position in the shared list; a position past the index array also
  // gives -1.
  return uvs->GetIndex(polygonStarts_[static_cast<size_t>(polygon)] + corner, index) ? index : -1;
}

}  // namespace fbx
