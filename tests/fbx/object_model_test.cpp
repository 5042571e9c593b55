/*
 * Tests the scene object model piece by piece. It covers class checks and casts up the class
 * chain, properties found by exact name and read by type, and nodes reparented with cycles refused
 * and attributes shared. It also covers element reads checked against their arrays, polygon and
 * edge numbering, and per-polygon material and UV indices on layer 0. The rest covers layered
 * textures as property sources and transforms composed, decomposed and chained through parents.
 * SceneFixture gives each test a Manager and one Scene, and destroys the scene before the manager.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/fbx/scene.h"
#include "platform/fbx/transform.h"

namespace {

using namespace fbx;

struct SceneFixture : ::testing::Test {
  SceneFixture() : manager(Manager::Create()), scene(Scene::Create(manager, "")) {}
  ~SceneFixture() override {
    scene->Destroy();
    manager->Destroy();
  }
  Manager* manager;
  Scene* scene;
};

using ObjectModel = SceneFixture;

TEST_F(ObjectModel, ClassTestsFollowTheChain) {
  Object* phong = scene->Create<SurfacePhong>("p");
  Object* layered = scene->Create<LayeredTexture>("l");
  Object* mesh = scene->Create<Mesh>("m");
  // Is holds for the class and each class above it. A Phong is a Lambert and a surface material,
  // and a layered texture is a texture, but not the other way round.
  EXPECT_TRUE(phong->Is(ClassId::kSurfaceLambert));
  EXPECT_TRUE(phong->Is(ClassId::kSurfaceMaterial));
  EXPECT_FALSE(scene->Create<SurfaceLambert>("l")->Is(ClassId::kSurfacePhong));
  EXPECT_TRUE(layered->Is(ClassId::kTexture));
  EXPECT_FALSE(scene->Create<Texture>("t")->Is(ClassId::kLayeredTexture));
  EXPECT_NE(Cast<NodeAttribute>(mesh), nullptr);
  EXPECT_EQ(Cast<Camera>(mesh), nullptr);
  EXPECT_EQ(Cast<Mesh>(mesh)->GetAttributeType(), AttributeType::kMesh);
  EXPECT_EQ(scene->Create<Camera>("c")->GetAttributeType(), AttributeType::kCamera);
  EXPECT_EQ(scene->Create<Light>("l")->GetAttributeType(), AttributeType::kLight);
}

TEST_F(ObjectModel, PropertiesAreFoundByExactNameAndReadByType) {
  Light* light = scene->Create<Light>("sun");
  EXPECT_NE(light->FindProperty("Cone angle"), nullptr);
  // Names match case-sensitively, so "Cone Angle" finds nothing.
  EXPECT_EQ(light->FindProperty("Cone Angle"), nullptr);
  light->SetProperty("Color", Double3{0.5, 0.25, 1});
  EXPECT_EQ(light->GetDouble3("Color"), (Double3{0.5, 0.25, 1}));
  // A read of the wrong type or of a missing property gives zeros.
  EXPECT_EQ(light->GetDouble3("Cone angle"), (Double3{0, 0, 0}));
  EXPECT_EQ(light->GetDouble("Color"), 0.0);
  EXPECT_EQ(light->GetString("missing"), "");
  EXPECT_EQ(light->GetInt("LightType"), 0);
}

TEST_F(ObjectModel, NodesMoveBetweenParentsAndRefuseCycles) {
  Node* root = scene->GetRootNode();
  Node* a = scene->Create<Node>("a");
  Node* b = scene->Create<Node>("b");
  ASSERT_TRUE(root->AddChild(a));
  ASSERT_TRUE(a->AddChild(b));
  // Making an ancestor, the node itself or null a child is refused. Adding b to root then moves it
  // out of a, which leaves a without children.
  EXPECT_FALSE(b->AddChild(a));
  EXPECT_FALSE(b->AddChild(b));
  EXPECT_FALSE(b->AddChild(nullptr));
  ASSERT_TRUE(root->AddChild(b));
  EXPECT_EQ(a->GetChildCount(), 0);
  EXPECT_EQ(root->GetChildCount(), 2);
  EXPECT_EQ(b->GetParent(), root);
  // A child index past the end gives null.
  EXPECT_EQ(root->GetChild(2), nullptr);

  Mesh* shared = scene->Create<Mesh>("shared");
  a->SetNodeAttribute(shared);
  b->SetNodeAttribute(shared);
  EXPECT_EQ(shared->GetNodeCount(), 2);
  // An attribute shared by two nodes lists them in the order it was set on them. Clearing a's
  // attribute shifts b to index 0.
  EXPECT_EQ(shared->GetNode(1), b);
  a->SetNodeAttribute(nullptr);
  EXPECT_EQ(shared->GetNode(0), b);
}

TEST_F(ObjectModel, ElementReadsOutsideTheirArraysGiveZerosAndFalse) {
  UVElement e;
  e.direct = {{0.5, 0.25}};
  e.index = {0};
  Vector2 uv{9, 9};
  int32_t index = 7;
  EXPECT_TRUE(e.GetDirect(0, uv));
  EXPECT_EQ(uv, (Vector2{0.5, 0.25}));
  EXPECT_FALSE(e.GetDirect(1, uv));
  // A failed read still writes its output: zeros for a vector and 0 for an index. So the 9s and
  // the 7 put in beforehand do not survive.
  EXPECT_EQ(uv, Vector2{});
  EXPECT_FALSE(e.GetDirect(-1, uv));
  EXPECT_FALSE(e.GetIndex(3, index));
  EXPECT_EQ(index, 0);
  e.SetIndexAt(5, 1);  // outside: nothing happens
  EXPECT_EQ(e.index.size(), 1u);
}

// Two triangles sharing the edge 1-2, and a quad.
Mesh* TwoTrianglesAndAQuad(Scene& scene) {
  Mesh* mesh = scene.Create<Mesh>("m");
  mesh->InitControlPoints(6);
  for (auto poly : std::vector<std::vector<int>>{{0, 1, 2}, {2, 1, 3}, {2, 3, 4, 5}}) {
    mesh->BeginPolygon();
    for (int cp : poly) mesh->AddPolygon(cp);
    mesh->EndPolygon();
  }
  return mesh;
}

TEST_F(ObjectModel, PolygonsAndEdgesAreNumberedInOrderOfFirstMeeting) {
  Mesh* mesh = TwoTrianglesAndAQuad(*scene);
  EXPECT_EQ(mesh->GetPolygonCount(), 3);
  EXPECT_EQ(mesh->GetPolygonSize(2), 4);
  EXPECT_EQ(mesh->GetPolygonSize(3), -1);
  EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 3);
  EXPECT_EQ(mesh->GetPolygonVertex(1, 3), -1);
  // Corners are stored in one flat list, so polygon 2 starts after the 3 + 3 corners of the two
  // triangles, at 6.
  EXPECT_EQ(mesh->GetPolygonVertexIndex(2), 6);
  EXPECT_EQ(mesh->GetMeshEdgeIndexForPolygon(0, 0), -1) << "edges not built yet";

  mesh->BuildMeshEdgeArray();
  // 0-1, 1-2, 2-0; then 2-1 again (edge 1), 1-3, 3-2; then 2-3 again, 3-4, 4-5, 5-2.
  EXPECT_EQ(mesh->GetMeshEdgeCount(), 8);
  // The -1 entries only pad the triangles' rows; the loop stops at each polygon's size and never
  // reads them.
  const int expected[3][4] = {{0, 1, 2, -1}, {1, 3, 4, -1}, {4, 5, 6, 7}};
  for (int p = 0; p < 3; ++p)
    for (int c = 0; c < mesh->GetPolygonSize(p); ++c) EXPECT_EQ(mesh->GetMeshEdgeIndexForPolygon(p, c), expected[p][c]) << p << c;
  EXPECT_EQ(mesh->GetMeshEdgeIndexForPolygon(0, 3), -1);
}

TEST_F(ObjectModel, PolygonMaterialAndUVIndicesReachLayerZero) {
  Mesh* mesh = scene->Create<Mesh>("m");
  mesh->InitControlPoints(3);
  Layer* layer = mesh->GetLayer(mesh->CreateLayer());
  auto materials = std::make_unique<MaterialElement>();
  materials->mapping = MappingMode::kByPolygon;
  materials->reference = ReferenceMode::kIndexToDirect;
  layer->SetMaterials(std::move(materials));
  auto uvs = std::make_unique<UVElement>();
  uvs->mapping = MappingMode::kByPolygonVertex;
  uvs->reference = ReferenceMode::kIndexToDirect;
  uvs->direct = {{0, 0}, {1, 0}};
  layer->SetUVs(std::move(uvs));
  // With materials mapped by polygon, BeginPolygon appends its material index, so the empty second
  // polygon still adds 2.
  mesh->BeginPolygon(1);
  mesh->AddPolygon(0, 1);
  mesh->AddPolygon(1, 0);
  // A corner given without a UV index adds none. So the index array holds only the first two
  // corners' entries, and corner 2 reads -1.
  mesh->AddPolygon(2);
  mesh->EndPolygon();
  mesh->BeginPolygon(2);
  mesh->EndPolygon();
  EXPECT_EQ(layer->GetMaterials()->index, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(mesh->GetTextureUVIndex(0, 0), 1);
  EXPECT_EQ(mesh->GetTextureUVIndex(0, 1), 0);
  EXPECT_EQ(mesh->GetTextureUVIndex(0, 2), -1) << "past the index array";
  EXPECT_EQ(mesh->GetTextureUVIndex(0, 3), -1);
  layer->GetUVs()->reference = ReferenceMode::kDirect;
  EXPECT_EQ(mesh->GetTextureUVIndex(0, 0), -1) << "only an index-to-direct set has uv indices";
}

TEST_F(ObjectModel, LayeredTextureKeepsInputsWithBlendModes) {
  auto* layered = scene->Create<LayeredTexture>("stack");
  auto* a = scene->Create<Texture>("a");
  auto* b = scene->Create<Texture>("b");
  layered->AddInput(a, 1);
  layered->AddInput(b, 3);
  EXPECT_EQ(layered->GetInputCount(), 2);
  EXPECT_EQ(layered->GetInput(1), b);
  EXPECT_EQ(layered->GetBlendMode(0), 1);
  EXPECT_EQ(layered->GetBlendMode(2), -1);
  auto* material = scene->Create<SurfacePhong>("m");
  material->ConnectTexture("DiffuseColor", layered);
  material->ConnectTexture("DiffuseColor", a);
  const Property* p = material->FindProperty("DiffuseColor");
  // The layered texture is also a texture, so under kTexture it and a are sources 0 and 1.
  // kLayeredTexture counts only it, and an index past the count gives null.
  EXPECT_EQ(p->SourceCount(ClassId::kLayeredTexture), 1);
  EXPECT_EQ(p->SourceCount(ClassId::kTexture), 2);
  EXPECT_EQ(p->Source(ClassId::kTexture, 1), a);
  EXPECT_EQ(p->Source(ClassId::kTexture, 2), nullptr);
}

TEST(Transform, ComposingTheDecomposedPartsGivesTheSameMatrix) {
  // The cases include gimbal lock (y at 90 and -90) and negative scale. There the angles need not
  // come back, but the recomposed matrix must agree to 1e-9.
  const struct {
    Double3 t, r, s;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},       {{1, 2, 3}, {30, 0, 0}, {1, 1, 1}},
      {{0, 0, 0}, {10, 20, 30}, {2, 3, 4}},    {{-5, 0, 1}, {0, 90, 0}, {1, 1, 1}},
      {{0, 0, 0}, {45, -90, 10}, {1, 2, 1}},   {{0, 0, 0}, {170, 60, -120}, {0.5, 0.5, 0.5}},
      {{0, 0, 0}, {0, 0, 90}, {-1, 1, 1}},     {{0, 0, 0}, {0, 0, 0}, {1, -2, 1}},
  };
  for (const auto& c : cases) {
    const Matrix m = ComposeTransform(c.t, c.r, c.s);
    Double3 t, r, s;
    DecomposeTransform(m, t, r, s);
    const Matrix again = ComposeTransform(t, r, s);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(again.m[i][j], m.m[i][j], 1e-9) << c.r[0] << "," << c.r[1] << "," << c.r[2];
  }
  // Without gimbal lock or mirroring the angles themselves come back.
  Double3 t, r, s;
  DecomposeTransform(ComposeTransform({1, 2, 3}, {10, 20, 30}, {2, 3, 4}), t, r, s);
  EXPECT_NEAR(r[0], 10, 1e-9);
  EXPECT_NEAR(r[1], 20, 1e-9);
  EXPECT_NEAR(r[2], 30, 1e-9);
  EXPECT_NEAR(s[2], 4, 1e-9);
}

TEST(Transform, XRotationIsAppliedFirst) {
  // x by 90 takes y to z; then z by 90 takes x to y, leaving z alone.
  const Matrix m = ComposeTransform({0, 0, 0}, {90, 0, 90}, {1, 1, 1});
  const Double3 p = m.TransformPoint({0, 1, 0});
  EXPECT_NEAR(p[0], 0, 1e-12);
  EXPECT_NEAR(p[1], 0, 1e-12);
  EXPECT_NEAR(p[2], 1, 1e-12);
  // InverseAffine undoes the rotation, bringing (0, 0, 1) back to (0, 1, 0).
  const Matrix inverse = m.InverseAffine();
  const Double3 back = inverse.TransformPoint(p);
  EXPECT_NEAR(back[1], 1, 1e-12);
}

TEST_F(ObjectModel, GlobalTransformMultipliesUpThroughParents) {
  Node* parent = scene->Create<Node>("p");
  Node* child = scene->Create<Node>("c");
  scene->GetRootNode()->AddChild(parent);
  parent->AddChild(child);
  parent->SetProperty("Lcl Translation", Double3{10, 0, 0});
  parent->SetProperty("Lcl Scaling", Double3{2, 2, 2});
  child->SetProperty("Lcl Translation", Double3{1, 0, 0});
  const Double3 p = NodeGlobalTransform(*child).TransformPoint({0, 0, 0});
  // The child's offset 1 is scaled by the parent's 2 and then moved by its 10, giving 2 * 1 + 10 =
  // 12.
  EXPECT_NEAR(p[0], 12, 1e-12);
}

}  // namespace
