// What every scene our readers load must be, whatever its file held: every index points
// inside its array, and every mesh can be triangulated. Shared by the tests that load files
// they know nothing about (the test models, damaged files).
//
// One exception: our FBX reader keeps a damaged file's layer elements as stored (a short
// array, an index past it, a material index past the node's materials), which the object
// model reads as no value; for such a scene only the polygons' corners must be in bounds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/fbx/converter.h"
#include "platform/fbx/scene.h"

namespace kola_test {

template <typename T>
void ExpectElementInBounds(const fbx::LayerElement<T>* e, const fbx::Mesh& mesh, const std::string& where) {
  using fbx::MappingMode;
  if (!e) return;
  size_t items = 0;
  switch (e->mapping) {
    case MappingMode::kByControlPoint: items = static_cast<size_t>(mesh.GetControlPointsCount()); break;
    case MappingMode::kByPolygonVertex: items = static_cast<size_t>(mesh.GetPolygonVertexCount()); break;
    case MappingMode::kByPolygon: items = static_cast<size_t>(mesh.GetPolygonCount()); break;
    case MappingMode::kAllSame: items = 1; break;
    default: return;
  }
  if (e->reference == fbx::ReferenceMode::kDirect) {
    EXPECT_GE(e->direct.size(), items) << where;
  } else {
    EXPECT_GE(e->index.size(), items) << where;
    if (!std::is_pointer_v<T>) {
      for (int32_t i : e->index) ASSERT_TRUE(i >= 0 && static_cast<size_t>(i) < e->direct.size()) << where << " index " << i;
    }
  }
}

enum class Elements {
  kInBounds,  // layer elements hold a value for every item and index only inside them
  kAsStored,  // layer elements may be short or index past their values (see above)
};

// Every polygon corner, and unless `elements` says otherwise every layer element index and
// material index, of the meshes under `node` points inside its array.
inline void ExpectIndicesInBounds(const fbx::Node& node, const std::string& file,
                                  Elements elements = Elements::kInBounds) {
  if (const fbx::Mesh* mesh = fbx::Cast<fbx::Mesh>(node.GetNodeAttribute())) {
    const std::string where = file + " node " + node.GetName();
    for (int32_t cp : mesh->PolygonVertices())
      ASSERT_TRUE(cp >= 0 && cp < mesh->GetControlPointsCount()) << where << " control point " << cp;
    for (int l = 0; elements == Elements::kInBounds && l < mesh->GetLayerCount(); ++l) {
      const fbx::Layer* layer = mesh->GetLayer(l);
      ExpectElementInBounds(layer->GetNormals(), *mesh, where + " normals");
      ExpectElementInBounds(layer->GetUVs(), *mesh, where + " uvs");
      ExpectElementInBounds(layer->GetMaterials(), *mesh, where + " materials");
      if (const fbx::MaterialElement* m = layer->GetMaterials()) {
        for (int32_t i : m->index) ASSERT_TRUE(i >= 0 && i < node.GetMaterialCount()) << where << " material " << i;
      }
    }
  }
  for (int i = 0; i < node.GetChildCount(); ++i) ExpectIndicesInBounds(*node.GetChild(i), file, elements);
}

// Triangulates every mesh under `node` in place; each must give triangles only.
inline void ExpectTriangulates(fbx::Node& node, fbx::Manager* manager) {
  if (fbx::Cast<fbx::Mesh>(node.GetNodeAttribute())) {
    ASSERT_TRUE(fbx::GeometryConverter(manager).TriangulateInPlace(&node)) << node.GetName();
    const auto* mesh = fbx::Cast<fbx::Mesh>(node.GetNodeAttribute());
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) ASSERT_LE(mesh->GetPolygonSize(p), 3) << node.GetName();
  }
  for (int i = 0; i < node.GetChildCount(); ++i) ExpectTriangulates(*node.GetChild(i), manager);
}

// Both checks on a scene loaded from `file` (named in failures); the scene's meshes are left
// triangulated.
inline void ExpectWellFormed(fbx::Scene& scene, fbx::Manager* manager, const std::string& file,
                             Elements elements = Elements::kInBounds) {
  ExpectIndicesInBounds(*scene.GetRootNode(), file, elements);
  ExpectTriangulates(*scene.GetRootNode(), manager);
}

}  // namespace kola_test
