#include "platform/fbx/mesh.h"

#include <unordered_map>

namespace fbx {
namespace {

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
  if (!e || value < 0 || e->mapping != MappingMode::kByPolygon || e->reference == ReferenceMode::kDirect) return;
  if (e->index.size() <= static_cast<size_t>(polygon)) e->index.resize(static_cast<size_t>(polygon) + 1, 0);
  e->index[static_cast<size_t>(polygon)] = value;
}

}  // namespace

Layer::Layer(const Layer& other)
    : normals_(CopyOf(other.normals_)), materials_(CopyOf(other.materials_)), visibility_(CopyOf(other.visibility_)) {
  for (const auto& [channel, e] : other.uvs_) uvs_[channel] = CopyOf(e);
  for (const auto& [channel, e] : other.textures_) textures_[channel] = CopyOf(e);
}

UVElement* Layer::GetUVs(int32_t channel) const { return Find(uvs_, channel); }
void Layer::SetUVs(std::unique_ptr<UVElement> e, int32_t channel) { uvs_[channel] = std::move(e); }
TextureElement* Layer::GetTextures(int32_t channel) const { return Find(textures_, channel); }
void Layer::SetTextures(std::unique_ptr<TextureElement> e, int32_t channel) { textures_[channel] = std::move(e); }

Mesh::Mesh(Scene& scene, std::string name) : NodeAttribute(scene, ClassId::kMesh, std::move(name), AttributeType::kMesh) {}

void Mesh::InitControlPoints(int count) { controlPoints_.assign(static_cast<size_t>(std::max(count, 0)), Vector4{0, 0, 0, 1}); }

void Mesh::SetControlPointAt(const Vector4& point, int index) {
  if (index < 0) return;
  if (static_cast<size_t>(index) >= controlPoints_.size()) controlPoints_.resize(static_cast<size_t>(index) + 1, Vector4{0, 0, 0, 1});
  controlPoints_[static_cast<size_t>(index)] = point;
}

void Mesh::BeginPolygon(int32_t material, int32_t texture, int32_t /*group*/) {
  if (inPolygon_) EndPolygon();
  inPolygon_ = true;
  const int polygon = GetPolygonCount();
  polygonStarts_.push_back(static_cast<int32_t>(polygonVertices_.size()));
  if (Layer* layer = GetLayer(0)) {
    RecordPolygonIndex(layer->GetMaterials(), polygon, material);
    RecordPolygonIndex(layer->GetTextures(), polygon, texture);
  }
}

void Mesh::AddPolygon(int32_t controlPoint, int32_t textureUVIndex) {
  if (!inPolygon_) return;
  const auto position = polygonVertices_.size();
  polygonVertices_.push_back(controlPoint);
  if (textureUVIndex < 0) return;
  Layer* layer = GetLayer(0);
  UVElement* uvs = layer ? layer->GetUVs() : nullptr;
  if (uvs && uvs->mapping == MappingMode::kByPolygonVertex && uvs->reference == ReferenceMode::kIndexToDirect) {
    if (uvs->index.size() <= position) uvs->index.resize(position + 1, -1);
    uvs->index[position] = textureUVIndex;
  }
}

void Mesh::EndPolygon() { inPolygon_ = false; }

int Mesh::GetPolygonSize(int polygon) const {
  if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
  const auto p = static_cast<size_t>(polygon);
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
  edges_.clear();
  cornerEdges_.assign(polygonVertices_.size(), -1);
  std::unordered_map<uint64_t, int32_t> known;
  for (int p = 0; p < GetPolygonCount(); ++p) {
    const int size = GetPolygonSize(p);
    const int start = polygonStarts_[static_cast<size_t>(p)];
    for (int c = 0; c < size; ++c) {
      int32_t a = GetPolygonVertex(p, c);
      int32_t b = GetPolygonVertex(p, (c + 1) % size);
      if (a > b) std::swap(a, b);
      const uint64_t key = (uint64_t{static_cast<uint32_t>(a)} << 32) | static_cast<uint32_t>(b);
      const auto [it, added] = known.try_emplace(key, static_cast<int32_t>(edges_.size()));
      if (added) edges_.push_back({a, b});
      cornerEdges_[static_cast<size_t>(start + c)] = it->second;
    }
  }
}

int Mesh::GetMeshEdgeIndexForPolygon(int polygon, int corner) const {
  const int size = GetPolygonSize(polygon);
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
  return uvs->GetIndex(polygonStarts_[static_cast<size_t>(polygon)] + corner, index) ? index : -1;
}

}  // namespace fbx
