/*
 * Makes a triangulated copy of one mesh node in a private scene, with its materials, control
 * points, polygons and layer 0, and answers edge visibility for the copy's triangles. Build must
 * succeed before GetNode, GetMesh or EdgeVisible are used; its scene is freed on the next Build or
 * in the destructor. Names are cut to a byte limit at UTF-8 boundaries and kept unique without
 * regard to ASCII case, but only among names reserved or taken from the same FittedNames.
 */
#include "platform/fbx/triangle_support.h"

#include <algorithm>

#include "platform/base/case_fold.h"
#include "platform/fbx/converter.h"
#include "platform/fbx/writer_support.h"

namespace fbx {
namespace {

// The original's visibility of the edge numbered `edge`; visible where it says nothing.
bool OriginalVisibility(const VisibilityElement* e, int edge) {
  // Anything but a by-edge element, or a negative edge number, counts as visible.
  if (!e || e->mapping != MappingMode::kByEdge || edge < 0) return true;
  int position = edge;
  if (e->reference != ReferenceMode::kDirect) {
    int32_t index;
    // Indexed elements map the edge to a value position; an edge the index cannot map counts as
    // visible.
    if (!e->GetIndex(edge, index)) return true;
    position = index;
  }
  bool visible;
  return e->GetDirect(position, visible) ? visible : true;
}

}  // namespace

TriangulatedMesh::~TriangulatedMesh() {
  if (scene_) scene_->Destroy();
}

bool TriangulatedMesh::Build(const Node& node, const Mesh& mesh, std::string& reason) {
  if (!CornersInside(node, mesh, reason)) return false;
  bool cut = false;
  // Triangulation runs only when some polygon has more than three corners; otherwise the copy
  // keeps its polygons as they are.
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) cut = cut || mesh.GetPolygonSize(p) > 3;
  Manager* manager = node.GetScene().GetManager();
  // A second Build drops the first copy's scene before making a new one.
  if (scene_) scene_->Destroy();
  scene_ = Scene::Create(manager, "");
  if (!scene_) {
    reason = "out of memory copying mesh \"" + node.GetName() + "\"";
    return false;
  }
  Node* copyNode = scene_->Create<Node>(node.GetName());
  for (int i = 0; i < node.GetMaterialCount(); ++i) copyNode->AddMaterial(node.GetMaterial(i));
  Mesh* copy = scene_->Create<Mesh>(mesh.GetName());
  copy->InitControlPoints(mesh.GetControlPointsCount());
  std::copy(mesh.ControlPoints().begin(), mesh.ControlPoints().end(), copy->GetControlPoints());
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    copy->BeginPolygon();
    // Corners are copied in order, so corner c of polygon p matches the original's, which the
    // visibility loop below relies on.
    for (int c = 0; c < mesh.GetPolygonSize(p); ++c) copy->AddPolygon(mesh.GetPolygonVertex(p, c));
    copy->EndPolygon();
  }
  copy->CreateLayer();
  Layer* layer = copy->GetLayer(0);
  const Layer* original = mesh.GetLayer(0);
  if (original) *layer = Layer(*original);

  // Visibility becomes one value per edge, so that the triangulation can hide the cuts
  // whatever way the original referred to its values.
  copy->BuildMeshEdgeArray();
  auto visibility = std::make_unique<VisibilityElement>();
  visibility->mapping = MappingMode::kByEdge;
  visibility->reference = ReferenceMode::kDirect;
  // Every edge starts visible; only edges reached through the original's polygons are overwritten.
  visibility->direct.assign(static_cast<size_t>(copy->GetMeshEdgeCount()), true);
  const VisibilityElement* from = original ? original->GetVisibility() : nullptr;
  for (int p = 0; from && p < copy->GetPolygonCount(); ++p) {
    for (int c = 0; c < copy->GetPolygonSize(p); ++c) {
      const int edge = copy->GetMeshEdgeIndexForPolygon(p, c);
      // An original without edges of its own numbers them as building them would: as the copy.
      const int originalEdge = mesh.HasEdges() ? mesh.GetMeshEdgeIndexForPolygon(p, c) : edge;
      // A corner without an edge number is skipped and keeps the default.
      if (edge >= 0) visibility->direct[static_cast<size_t>(edge)] = OriginalVisibility(from, originalEdge);
    }
  }
  layer->SetVisibility(std::move(visibility));
  copyNode->SetNodeAttribute(copy);

  // Triangulates the copy's node, so the caller's scene is only read.
  if (cut && !GeometryConverter(manager).TriangulateInPlace(copyNode)) {
    reason = "mesh \"" + node.GetName() + "\" could not be cut into triangles";
    return false;
  }
  node_ = copyNode;
  mesh_ = Cast<Mesh>(copyNode->GetNodeAttribute());
  return true;
}

bool TriangulatedMesh::EdgeVisible(int polygon, int corner) const {
  const Layer* layer = mesh_ ? mesh_->GetLayer(0) : nullptr;
  const VisibilityElement* e = layer ? layer->GetVisibility() : nullptr;
  bool visible;
  // Visible when the mesh has no visibility element or the edge's value cannot be read.
  return !e || !e->GetDirect(mesh_->GetMeshEdgeIndexForPolygon(polygon, corner), visible) || visible;
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string FittedNames::Key(std::string_view name) { return kola::FoldAscii(std::string(name)); }

void FittedNames::Reserve(const std::string& name) { taken_.insert(Key(name)); }

std::string FittedNames::Take(const std::string& name, size_t maxBytes) {
  const std::string fitted = CutUtf8(name, maxBytes);
  const std::string key = Key(fitted);
  // A fitted name whose key is still free is returned as is and its key taken.
  if (taken_.insert(key).second) return fitted;
  // Numbering goes on from the last number given for this name, so many namesakes stay cheap.
  for (int& n = lastNumber_.try_emplace(key, 1).first->second;;) {
    const std::string suffix = "_" + std::to_string(++n);
    // The base is shortened by the suffix's length to stay within maxBytes; e.g. "Cylinder" with a
    // limit of 8 becomes "Cylind_2". A limit shorter than the suffix leaves only the suffix.
    std::string candidate = CutUtf8(name, maxBytes > suffix.size() ? maxBytes - suffix.size() : 0) + suffix;
    // Checked against all taken keys, reserved names and other names' numbered forms included.
    if (taken_.insert(Key(candidate)).second) return candidate;
  }
}

}  // namespace fbx
