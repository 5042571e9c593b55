/*
 * Tests that triangulating a node's mesh in place replaces it with a new, all-triangle mesh. Each
 * test builds one-polygon nodes through the fixture, runs GeometryConverter::TriangulateInPlace,
 * and checks triangle counts, winding and area (via the shoelace sum) and how layer data follows
 * the corners and polygons. Further tests cover what is kept when nothing can be cut and that a
 * mesh shared with another node stays unchanged for it.
 */
#include "platform/fbx/converter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace fbx;

struct Converter : ::testing::Test {
  Converter() : manager(Manager::Create()), scene(Scene::Create(manager, "")) {}
  // The scene is made from the manager, so it is destroyed first.
  ~Converter() override {
    scene->Destroy();
    manager->Destroy();
  }

  // A node with one polygon through the given points (z = 0).
  Node* Polygon(const std::vector<std::pair<double, double>>& points) {
    Node* node = scene->Create<Node>("n");
    scene->GetRootNode()->AddChild(node);
    Mesh* mesh = scene->Create<Mesh>("n");
    node->SetNodeAttribute(mesh);
    // Control point i is corner i, so polygon vertex indices match the order of `points`, with w =
    // 1.
    mesh->InitControlPoints(static_cast<int>(points.size()));
    mesh->BeginPolygon();
    for (size_t i = 0; i < points.size(); ++i) {
      mesh->GetControlPoints()[i] = {points[i].first, points[i].second, 0, 1};
      mesh->AddPolygon(static_cast<int32_t>(i));
    }
    mesh->EndPolygon();
    return node;
  }

  // Shoelace sum: positive for counterclockwise, negative for clockwise. For the square
  // (0,0),(1,0),(1,1),(0,1) the terms are 0, 1, 1, 0, giving 2 / 2 = 1.
  static double SignedArea(const Mesh& mesh, int polygon) {
    const auto& cp = mesh.ControlPoints();
    double area = 0;
    const int n = mesh.GetPolygonSize(polygon);
    for (int c = 0; c < n; ++c) {
      const Vector4& a = cp[static_cast<size_t>(mesh.GetPolygonVertex(polygon, c))];
      // (c + 1) % n wraps the last corner back to the first, closing the outline.
      const Vector4& b = cp[static_cast<size_t>(mesh.GetPolygonVertex(polygon, (c + 1) % n))];
      area += a.x * b.y - b.x * a.y;
    }
    return area / 2;
  }

  Manager* manager;
  Scene* scene;
};

TEST_F(Converter, ConcavePolygonsAreCutIntoTrianglesThatCoverThem) {
  const std::vector<std::vector<std::pair<double, double>>> shapes = {
      {{0, 0}, {1, 0}, {1, 1}, {0, 1}},                           // square
      {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},           // L shape, concave at (1, 1)
      {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}},                   // arrow, deep notch
      {{0, 0}, {0, 1}, {1, 1}, {1, 0}},                           // clockwise square
  };
  for (const auto& shape : shapes) {
    Node* node = Polygon(shape);
    const double area = SignedArea(*Cast<Mesh>(node->GetNodeAttribute()), 0);
    ASSERT_TRUE(GeometryConverter(manager).TriangulateInPlace(node));
    const Mesh* mesh = Cast<Mesh>(node->GetNodeAttribute());
    // An n-corner polygon gives n - 2 triangles: 2 for a square, 4 for the L and 3 for the arrow.
    ASSERT_EQ(mesh->GetPolygonCount(), static_cast<int>(shape.size()) - 2);
    double sum = 0;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
      EXPECT_EQ(mesh->GetPolygonSize(p), 3);
      const double a = SignedArea(*mesh, p);
      // A positive product means the same sign, so even the clockwise square must give clockwise
      // triangles.
      EXPECT_GT(a * area, 0) << "every triangle keeps the polygon's winding";
      sum += a;
    }
    // Triangles that cover the polygon without overlap sum to its area, for example 3 for the L
    // shape.
    EXPECT_NEAR(sum, area, 1e-12);
  }
}

TEST_F(Converter, LayerDataFollowsItsCornersAndPolygons) {
  Node* node = Polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  Mesh* quad = Cast<Mesh>(node->GetNodeAttribute());
  Layer* layer = quad->GetLayer(quad->CreateLayer());
  auto uvs = std::make_unique<UVElement>();
  uvs->mapping = MappingMode::kByPolygonVertex;
  uvs->reference = ReferenceMode::kIndexToDirect;
  uvs->direct = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Reversed, so the corner at control point cp has uv index 3 - cp, which stays true however the
  // corners are regrouped.
  uvs->index = {3, 2, 1, 0};
  layer->SetUVs(std::move(uvs));
  auto normals = std::make_unique<NormalElement>();
  normals->mapping = MappingMode::kByPolygonVertex;
  // The z value is cp + 1, so each normal names the corner it belongs to.
  normals->direct = {{0, 0, 1, 0}, {0, 0, 2, 0}, {0, 0, 3, 0}, {0, 0, 4, 0}};
  layer->SetNormals(std::move(normals));
  auto materials = std::make_unique<MaterialElement>();
  materials->mapping = MappingMode::kByPolygon;
  materials->reference = ReferenceMode::kIndexToDirect;
  // One material for the single polygon; both triangles must inherit 5.
  materials->index = {5};
  layer->SetMaterials(std::move(materials));
  auto visibility = std::make_unique<VisibilityElement>();
  visibility->mapping = MappingMode::kByEdge;
  // Entry 1, the side 1-2, is hidden. The edge array is built below so that these entries have
  // edges to refer to.
  visibility->direct = {true, false, true, true};
  layer->SetVisibility(std::move(visibility));
  quad->BuildMeshEdgeArray();

  ASSERT_TRUE(GeometryConverter(manager).TriangulateInPlace(node));
  const Mesh* mesh = Cast<Mesh>(node->GetNodeAttribute());
  // A new mesh is made rather than editing the old one, which is checked unchanged at the end.
  ASSERT_NE(mesh, quad);
  ASSERT_EQ(mesh->GetPolygonCount(), 2);
  const Layer* out = mesh->GetLayer(0);
  EXPECT_EQ(out->GetMaterials()->index, (std::vector<int32_t>{5, 5}));
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 3; ++c) {
      const int cp = mesh->GetPolygonVertex(p, c);
      EXPECT_EQ(mesh->GetTextureUVIndex(p, c), 3 - cp) << "uv index follows the corner";
      Vector4 n;
      // With by-polygon-vertex mapping the normal is found at the polygon's first vertex index
      // plus the corner.
      out->GetNormals()->GetDirect(mesh->GetPolygonVertexIndex(p) + c, n);
      EXPECT_EQ(n.z, cp + 1) << "normal follows the corner";
    }
  }
  // Old sides keep their visibility (side 1-2 hidden); the cut is hidden.
  ASSERT_TRUE(mesh->HasEdges());
  // Four sides plus the one diagonal cut.
  ASSERT_EQ(mesh->GetMeshEdgeCount(), 5);
  const auto& edges = mesh->Edges();
  for (int e = 0; e < 5; ++e) {
    const auto [a, b] = edges[static_cast<size_t>(e)];
    // Consecutive indices or 0-3 mark an old side; any other pair, such as 0-2, is the cut.
    const bool side = (b - a == 1) || (a == 0 && b == 3);
    const bool visible = side && !(a == 1 && b == 2);
    EXPECT_EQ(static_cast<bool>(out->GetVisibility()->direct[static_cast<size_t>(e)]), visible) << a << "-" << b;
  }
  EXPECT_EQ(quad->GetPolygonCount(), 1) << "the old mesh is left as it was";
}

TEST_F(Converter, WhatCannotBeCutIsKept) {
  // Two corners cannot form a triangle, so the polygon is kept as it is.
  Node* line = Polygon({{0, 0}, {1, 0}});
  ASSERT_TRUE(GeometryConverter(manager).TriangulateInPlace(line));
  EXPECT_EQ(Cast<Mesh>(line->GetNodeAttribute())->GetPolygonSize(0), 2);

  Node* flat = Polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}});  // no area: fanned, not dropped
  ASSERT_TRUE(GeometryConverter(manager).TriangulateInPlace(flat));
  EXPECT_EQ(Cast<Mesh>(flat->GetNodeAttribute())->GetPolygonCount(), 2);

  Node* empty = scene->Create<Node>("no mesh");
  // Both a node without a mesh and a null node return false.
  EXPECT_FALSE(GeometryConverter(manager).TriangulateInPlace(empty));
  EXPECT_FALSE(GeometryConverter(manager).TriangulateInPlace(nullptr));
}

TEST_F(Converter, ABigPolygonIsCutWithoutHanging) {
  std::vector<std::pair<double, double>> circle;
  // 5000 points on the unit circle should give 5000 - 2 triangles in reasonable time.
  for (int i = 0; i < 5000; ++i) circle.emplace_back(std::cos(i * 2 * M_PI / 5000), std::sin(i * 2 * M_PI / 5000));
  Node* node = Polygon(circle);
  ASSERT_TRUE(GeometryConverter(manager).TriangulateInPlace(node));
  EXPECT_EQ(Cast<Mesh>(node->GetNodeAttribute())->GetPolygonCount(), 4998);
}

TEST_F(Converter, OnlyTheGivenNodeGetsTheNewMesh) {
  Node* a = Polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  Node* b = scene->Create<Node>("b");
  Mesh* shared = Cast<Mesh>(a->GetNodeAttribute());
  // Node b shares the mesh without being added under the root; only node a gets the new mesh.
  b->SetNodeAttribute(shared);
  ASSERT_TRUE(GeometryConverter(manager).TriangulateInPlace(a));
  EXPECT_NE(a->GetNodeAttribute(), shared);
  EXPECT_EQ(b->GetNodeAttribute(), shared);
}

}  // namespace
