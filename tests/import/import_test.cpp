/*
 * Tests that FBXScene::ConvertScene turns a scene built in memory into the mesh, material, camera
 * and light records the host reads. Each test makes its own BuiltScene, which makes the scene
 * member public so nodes, meshes and materials can be created directly. Add attaches a layer
 * element of a chosen mapping and reference mode, and MessageLog catches the message boxes raised
 * during conversion. After ConvertScene (or ConvertNode), each test reads the results back through
 * GetMeshes, Meshes, TakeMeshes, GetMaterialLibrary, GetCameras, GetLights or GetWarnings. The
 * scenes probe failing subtrees, very deep trees, indices past their lists and meshes shared
 * between nodes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/win/dialogs.h"
#include "scene/fbx_scene.h"
#include "scene/host_matrix.h"
#include "tests/host/host_fixture.h"

namespace {

using namespace fbx;

// An FBXScene whose scene-SDK scene the test builds by hand.
struct BuiltScene : FBXScene {
  using FBXScene::scene;

  // Hangs the new node under `parent`, or under the root when none is given, so every node made
  // here is reached by the walk from the root.
  Node* AddNode(const std::string& name, Node* parent = nullptr) {
    Node* node = scene->Create<Node>(name);
    (parent ? parent : scene->GetRootNode())->AddChild(node);
    return node;
  }
  // A mesh node whose polygons are given by their control points; points are (i, i*i, 0).
  Mesh* AddMesh(Node* node, const std::vector<std::vector<int>>& polygons, int points = 8) {
    // The mesh takes its node's name, so the node and its mesh carry the same name in every test.
    Mesh* mesh = scene->Create<Mesh>(node->GetName());
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(points);
    // Point i is (i, i*i, 0) with w = 1: point 3 is (3, 9, 0), which the triangulation test reads
    // back as py 9.
    for (int i = 0; i < points; ++i) mesh->GetControlPoints()[i] = {double(i), double(i * i), 0, 1};
    // Polygons are added as given, so a two-point polygon such as {0, 1} still reaches the scene
    // and makes its mesh fail conversion.
    for (const auto& polygon : polygons) {
      mesh->BeginPolygon();
      for (int cp : polygon) mesh->AddPolygon(cp);
      mesh->EndPolygon();
    }
    return mesh;
  }
  // Shortcut for a node holding one triangle over points 0, 1 and 2 of the default eight.
  Node* MeshNode(const std::string& name, Node* parent = nullptr) {
    Node* node = AddNode(name, parent);
    AddMesh(node, {{0, 1, 2}});
    return node;
  }
};

// Adds layers until `layer` exists: asking for layer 1 on a mesh without layers creates layers 0
// and 1, and layer 0 stays empty.
template <typename E>
E* Add(Mesh* mesh, int layer, MappingMode mapping, ReferenceMode reference) {
  while (mesh->GetLayerCount() <= layer) mesh->CreateLayer();
  auto e = std::make_unique<E>();
  e->mapping = mapping;
  e->reference = reference;
  // The raw pointer is kept before the element moves into the layer, so callers can still fill
  // `direct` and `index` once the layer owns it.
  E* raw = e.get();
  Layer* l = mesh->GetLayer(layer);
  // The setter matching E is chosen at compile time, one branch per element kind.
  if constexpr (std::is_same_v<E, UVElement>) l->SetUVs(std::move(e));
  else if constexpr (std::is_same_v<E, NormalElement>) l->SetNormals(std::move(e));
  else if constexpr (std::is_same_v<E, MaterialElement>) l->SetMaterials(std::move(e));
  else if constexpr (std::is_same_v<E, VisibilityElement>) l->SetVisibility(std::move(e));
  return raw;
}

// Records message boxes while it lives.
struct MessageLog {
  // While the log lives, every message box is recorded with its text, caption and type instead of
  // being shown, and answered IDOK. The previous hook is kept in `old`.
  MessageLog() {
    old = kola::SetMessageBoxHook([this](HWND, std::u16string_view text, std::u16string_view caption, UINT type) {
      messages.push_back({std::u16string(text), std::u16string(caption), type});
      return IDOK;
    });
  }
  // Putting the earlier hook back ends the capture, so later tests do not record into a destroyed
  // log.
  ~MessageLog() { kola::SetMessageBoxHook(std::move(old)); }
  struct Message {
    std::u16string text, caption;
    UINT type;
  };
  std::vector<Message> messages;
  kola::MessageBoxHook old;
};

using Import = ConnectedHost;

// A failing mesh stops the walk below its own node and at its later siblings. Meshes elsewhere in
// the tree are still converted.
TEST_F(Import, WalkConvertsEverythingBelowTheRootAndStopsAFailingSubtree) {
  BuiltScene s;
  s.scene->GetRootNode()->SetNodeAttribute(s.scene->Create<Mesh>("root mesh"));  // never converted
  Node* bad = s.AddNode("bad");
  s.AddMesh(bad, {{0, 1}});  // a polygon that cannot be a triangle
  s.MeshNode("child of bad", bad);
  Node* group = s.AddNode("group");
  s.MeshNode("first", group);
  Node* bad2 = s.AddNode("bad2", group);
  s.AddMesh(bad2, {{0, 1}});
  s.MeshNode("after bad2", group);  // a later sibling of a failure: not converted
  Node* top = s.MeshNode("top");
  s.MeshNode("nested", top);
  Node* other = s.AddNode("marker");
  other->SetNodeAttribute(s.scene->Create<NodeAttribute>("marker", AttributeType::kMarker));
  s.MeshNode("under marker", other);

  MessageLog log;
  s.ConvertScene();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : s.GetMeshes()) got.emplace_back(m.name, m.parentName);
  // Only these four are expected, in walk order. "bad" and its child, "bad2" and "after bad2" are
  // missing. "top" has an empty parent name because it hangs from the root. The marker node, which
  // holds no mesh, still passes its name to the mesh below it.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"first", "group"}, {"top", ""}, {"nested", "top"}, {"under marker", "marker"}}));
  // One message box is expected per failing mesh: "bad" and "bad2", not one for each skipped
  // subtree.
  ASSERT_EQ(log.messages.size(), 2u) << "once per failing mesh";
  EXPECT_EQ(log.messages[0].text, u"The FBX file dose not contains triangulated geometry");
  EXPECT_EQ(log.messages[0].caption, u"Error");
  EXPECT_EQ(log.messages[0].type, MB_OK | MB_ICONERROR);
}

// A chain of 200,001 nodes with a mesh at the bottom must end in E_FAIL rather than exhaust the
// stack.
TEST_F(Import, AVeryDeepTreeFailsInsteadOfOverflowing) {
  BuiltScene s;
  // Built from the bottom up, so each link is made in constant time.
  Node* top = s.scene->Create<Node>("n");
  s.AddMesh(top, {{0, 1, 2}});
  for (int i = 0; i < 200000; ++i) {
    Node* parent = s.scene->Create<Node>("n");
    parent->AddChild(top);
    top = parent;
  }
  s.scene->GetRootNode()->AddChild(top);
  // Converting the chain directly fails, and the full scene conversion that follows leaves no mesh
  // at all, not even the triangle at the bottom.
  EXPECT_EQ(s.ConvertNode(top), E_FAIL);
  s.ConvertScene();
  EXPECT_TRUE(s.GetMeshes().empty());
}

TEST_F(Import, TakenRecordsKeepTheirLinksAndLeaveNoStaleOnes) {
  BuiltScene s;
  Node* top = s.MeshNode("top");
  Node* nested = s.MeshNode("nested", top);
  s.ConvertScene();
  ASSERT_EQ(s.Meshes().size(), 2u);

  // TakeMeshes moves the records out. parentIndex is a position in that list, so "nested" (index
  // 1) points at "top" (index 0).
  const std::vector<MeshRecord> taken = s.TakeMeshes();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1].name, "nested");
  EXPECT_EQ(taken[1].parentIndex, 0);
  EXPECT_EQ(taken[1].triangles.size(), 1u);
  EXPECT_TRUE(s.Meshes().empty());
  // Its parent's record went with the others: a child read now must not point into them.
  ASSERT_EQ(s.ConvertNode(nested), S_OK);
  ASSERT_EQ(s.Meshes().size(), 1u);
  EXPECT_EQ(s.Meshes()[0].parentIndex, MeshRecord::kNoParentRecord);
}

// A quad over four points becomes two triangles sharing four vertices. Normals are keyed by
// control point, so each corner's normal index equals its vertex index.
TEST_F(Import, GeometryIsTriangulatedAndKeyedByControlPoint) {
  BuiltScene s;
  Node* node = s.AddNode("quad");
  Mesh* mesh = s.AddMesh(node, {{0, 1, 2, 3}}, 4);
  NormalElement* normals = Add<NormalElement>(mesh, 0, MappingMode::kByControlPoint, ReferenceMode::kDirect);
  normals->direct = {{0, 0, 1, 0}, {0, 0, 2, 0}, {0, 0, 3, 0}};  // one short: the last reads as zeros
  Node* empty = s.AddNode("empty");
  s.AddMesh(empty, {}, 2);
  s.ConvertScene();
  const auto meshes = s.GetMeshes();
  ASSERT_EQ(meshes.size(), 2u);
  const MeshRecord& quad = meshes[0];
  ASSERT_EQ(quad.triangles.size(), 2u);
  ASSERT_EQ(quad.vertices.size(), 4u);
  EXPECT_EQ(quad.GetVertex(3).py, 9);
  EXPECT_EQ(quad.GetNormal(2).nz, 3);
  EXPECT_EQ(quad.GetNormal(3).nz, 0);
  for (const auto& t : quad.triangles) {
    EXPECT_EQ(t.material, 0);
    // Bits 0 to 2 are the triangle's three edges. A mesh without an edge or visibility array shows
    // all three.
    EXPECT_EQ(t.edgeFlags, 7) << "no edges: all visible";
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(t.normal[c], t.vertex[c]);
      // Without a uv element, every corner's uv index is -1.
      EXPECT_EQ(t.uv[c], -1);
    }
  }
  // A mesh without polygons still gives a record: its two points and no triangles.
  EXPECT_TRUE(meshes[1].triangles.empty());
  EXPECT_EQ(meshes[1].vertices.size(), 2u);
}

// Normals stored per corner reach the record as one per point: the mean of the point's
// corners, so a point on a hard edge is softened rather than left without a normal.
TEST_F(Import, NormalsByPolygonVertexBecomeOnePerPoint) {
  struct Case {
    const char* what;
    ReferenceMode reference;
    std::vector<Vector4> direct;
    std::vector<int32_t> index;
  };
  // Two triangles (0, 1, 2) and (0, 2, 3): points 0 and 2 are shared, with an upward normal
  // in one triangle and a sideways one in the other.
  const Vector4 up{0, 0, 1, 0}, side{1, 0, 0, 0};
  // Both cases encode the same corners. In "index to direct", indices 1,1,1 give the first
  // triangle `up` (direct[1]) and 0,0,0 give the second `side`.
  const Case cases[] = {
      {"direct", ReferenceMode::kDirect, {up, up, up, side, side, side}, {}},
      {"index to direct", ReferenceMode::kIndexToDirect, {side, up}, {1, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuiltScene s;
    Node* node = s.AddNode("m");
    Mesh* mesh = s.AddMesh(node, {{0, 1, 2}, {0, 2, 3}}, 4);
    auto* e = Add<NormalElement>(mesh, 0, MappingMode::kByPolygonVertex, c.reference);
    e->direct = c.direct;
    e->index = c.index;
    s.ConvertScene();
    const MeshRecord record = s.GetMeshes()[0];
    ASSERT_EQ(record.normals.size(), 4u);
    // Points 0 and 2 average up (0,0,1) and side (1,0,0) to (0.5, 0, 0.5), normalised to (√0.5, 0,
    // √0.5). Point 1 keeps up and point 3 keeps side.
    const float half = static_cast<float>(std::sqrt(0.5));
    const std::array<std::array<float, 3>, 4> expected{{{half, 0, half}, {0, 0, 1}, {half, 0, half}, {1, 0, 0}}};
    for (size_t i = 0; i < 4; ++i) {
      const VertexAttrib n = record.GetNormal(static_cast<int32_t>(i));
      EXPECT_NEAR(n.nx, expected[i][0], 1e-6) << i;
      EXPECT_NEAR(n.ny, expected[i][1], 1e-6) << i;
      EXPECT_NEAR(n.nz, expected[i][2], 1e-6) << i;
    }
    for (const auto& t : record.triangles) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(t.normal[k], t.vertex[k]) << "the control point stays as the key";
    }
  }
}

// One triangle (0, 1, 2) of a four-point mesh with a uv element made by `setup`.
struct UvCase {
  const char* what;
  std::function<void(Mesh*)> setup;
  // In each case the uv list holds the values in the order the triangle's corners first use them,
  // and each corner's uv index points into that list.
  std::vector<std::pair<float, float>> uvs;  // the record's uv list
  std::array<int, 3> corners;                // the triangle's uv indices
};

TEST_F(Import, UvMappingsAndReferences) {
  const auto element = [](Mesh* m, MappingMode mapping, ReferenceMode reference, int layer = 0) {
    return Add<UVElement>(m, layer, mapping, reference);
  };
  // Worked example, "by control point, index to direct": points 0, 1 and 2 read direct[1],
  // direct[0], direct[1]. So the list is (1,1), (0.5,0.5) and the corners are 0, 1, 0. Index-only
  // and by-polygon elements give no uvs. Only the first layer that holds uvs is read.
  const UvCase cases[] = {
      {"by control point, direct",
       [&](Mesh* m) { element(m, MappingMode::kByControlPoint, ReferenceMode::kDirect)->direct = {{0, 0}, {1, 0}, {1, 1}}; },
       {{0, 0}, {1, 0}, {1, 1}}, {0, 1, 2}},
      {"by control point, index to direct",
       [&](Mesh* m) {
         auto* e = element(m, MappingMode::kByControlPoint, ReferenceMode::kIndexToDirect);
         e->direct = {{0.5, 0.5}, {1, 1}};
         e->index = {1, 0, 1};
       },
       {{1, 1}, {0.5, 0.5}}, {0, 1, 0}},
      {"by polygon vertex, index to direct",
       [&](Mesh* m) {
         auto* e = element(m, MappingMode::kByPolygonVertex, ReferenceMode::kIndexToDirect);
         e->direct = {{0, 0}, {1, 0}};
         e->index = {1, 1, 0};
       },
       {{1, 0}, {0, 0}}, {0, 0, 1}},
      {"by polygon vertex, direct: each corner its own uv",
       [&](Mesh* m) { element(m, MappingMode::kByPolygonVertex, ReferenceMode::kDirect)->direct = {{0, 0}, {1, 0}, {0, 1}}; },
       {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2}},
      {"by polygon vertex, index only: keys but no uvs",
       [&](Mesh* m) {
         auto* e = element(m, MappingMode::kByPolygonVertex, ReferenceMode::kIndex);
         e->direct = {{0, 0}};
         e->index = {0, 0, 0};
       },
       {}, {-1, -1, -1}},
      {"by polygon: not read", [&](Mesh* m) { element(m, MappingMode::kByPolygon, ReferenceMode::kDirect)->direct = {{1, 1}}; },
       {}, {-1, -1, -1}},
      {"only on layer 1, with its own indices",
       [&](Mesh* m) {
         auto* e = element(m, MappingMode::kByPolygonVertex, ReferenceMode::kIndexToDirect, 1);
         e->direct = {{0, 0}, {0.25, 0.75}};
         e->index = {1, 0, 1};
       },
       {{0.25, 0.75}, {0, 0}}, {0, 1, 0}},
      {"two layers: the first one's only",
       [&](Mesh* m) {
         element(m, MappingMode::kByControlPoint, ReferenceMode::kDirect)->direct = {{0, 0}, {1, 0}, {1, 1}};
         element(m, MappingMode::kByControlPoint, ReferenceMode::kDirect, 1)->direct = {{9, 9}, {9, 9}, {9, 9}};
       },
       {{0, 0}, {1, 0}, {1, 1}}, {0, 1, 2}},
      {"no uv element", [](Mesh*) {}, {}, {-1, -1, -1}},
  };
  for (const auto& c : cases) {
    BuiltScene s;
    Node* node = s.AddNode("m");
    Mesh* mesh = s.AddMesh(node, {{0, 1, 2}}, 4);
    // Layer 0 exists before `setup` runs, so the layer-1 case tests a uv element behind an empty
    // first layer.
    mesh->CreateLayer();
    c.setup(mesh);
    s.ConvertScene();
    const MeshRecord r = s.GetMeshes().at(0);
    std::vector<std::pair<float, float>> uvs;
    for (const auto& uv : r.uvs) {
      uvs.emplace_back(uv.u, uv.v);
      // Each uv entry the record holds is expected to carry flag 1.
      EXPECT_EQ(uv.flag, 1) << c.what;
    }
    EXPECT_EQ(uvs, c.uvs) << c.what;
    const auto& t = r.triangles.at(0);
    EXPECT_EQ((std::array<int, 3>{t.uv[0], t.uv[1], t.uv[2]}), c.corners) << c.what;
  }
}

// Bit k of edgeFlags is the edge from corner k to corner k+1. Triangle (0,1,2) uses edges 0
// (shown), 1 (hidden) and 2 (shown), which gives 0b101. Triangle (2,1,3) uses edge 1 (hidden), 3
// (shown) and 4 (past the four flags, hidden), which gives 0b010.
TEST_F(Import, EdgeFlagsComeFromTheVisibilityOfTheTrianglesEdges) {
  BuiltScene s;
  Node* node = s.AddNode("m");
  Mesh* mesh = s.AddMesh(node, {{0, 1, 2}, {2, 1, 3}}, 4);
  mesh->BuildMeshEdgeArray();  // edges 0-1, 1-2, 2-0, 1-3, 3-2
  Add<VisibilityElement>(mesh, 0, MappingMode::kByEdge, ReferenceMode::kDirect)->direct = {true, false, true, true};
  Node* plain = s.AddNode("edges, no visibility");
  s.AddMesh(plain, {{0, 1, 2}})->BuildMeshEdgeArray();
  s.ConvertScene();
  const auto meshes = s.GetMeshes();
  EXPECT_EQ(meshes[0].triangles[0].edgeFlags, 0b101);
  EXPECT_EQ(meshes[0].triangles[1].edgeFlags, 0b010) << "edge 4 lies past the array: hidden";
  // A mesh with an edge array but no visibility element keeps all edges shown.
  EXPECT_EQ(meshes[1].triangles[0].edgeFlags, 7);
}

// With three points, the triangles naming point 9 or -1 are dropped and the two valid triangles
// remain.
TEST_F(Import, CornersOutsideTheControlPointsDropTheirTriangle) {
  BuiltScene s;
  Node* node = s.AddNode("m");
  s.AddMesh(node, {{0, 1, 2}, {0, 9, 2}, {1, -1, 2}, {2, 1, 0}}, 3);
  s.ConvertScene();
  const auto r = s.GetMeshes().at(0);
  ASSERT_EQ(r.triangles.size(), 2u);
  for (const auto& t : r.triangles)
    for (int v : t.vertex) EXPECT_TRUE(v >= 0 && v < 3);
}

// By polygon, index {1, 0, 7} gives polygon 0 material 1. Both triangles of the quad get material
// 0. Polygon 2 names material 7 of two and reads as 0.
TEST_F(Import, TrianglesTakeTheirPolygonsMaterial) {
  BuiltScene s;
  Node* node = s.AddNode("m");
  Mesh* mesh = s.AddMesh(node, {{0, 1, 2}, {0, 2, 3, 4}, {1, 2, 3}}, 5);
  auto* e = Add<MaterialElement>(mesh, 0, MappingMode::kByPolygon, ReferenceMode::kIndexToDirect);
  e->index = {1, 0, 7};  // 7 names no material
  node->AddMaterial(s.scene->Create<SurfaceLambert>("a"));
  node->AddMaterial(s.scene->Create<SurfaceLambert>("b"));
  s.ConvertScene();
  const auto meshes = s.GetMeshes();
  std::vector<int> got;
  for (const auto& t : meshes[0].triangles) got.push_back(t.material);
  EXPECT_EQ(got, (std::vector<int>{1, 0, 0, 0}));

  BuiltScene same;
  Node* all = same.AddNode("all same");
  Mesh* m = same.AddMesh(all, {{0, 1, 2}, {0, 2, 3}}, 4);
  Add<MaterialElement>(m, 0, MappingMode::kAllSame, ReferenceMode::kIndexToDirect)->index = {1};
  all->AddMaterial(same.scene->Create<SurfaceLambert>("a"));
  all->AddMaterial(same.scene->Create<SurfaceLambert>("b"));
  same.ConvertScene();
  const auto sameMeshes = same.GetMeshes();
  // With kAllSame, the single index applies to every triangle.
  for (const auto& t : sameMeshes[0].triangles) EXPECT_EQ(t.material, 1);

  // By corner or by control point, a polygon takes its first corner's material, also once
  // a quad is cut into triangles.
  const struct {
    MappingMode mapping;
    std::vector<int32_t> index;
  } perCorner[] = {{MappingMode::kByPolygonVertex, {1, 0, 0, 0, 1, 1, 1}},
                   {MappingMode::kByControlPoint, {1, 0, 0, 0, 1, 1, 1}}};
  for (const auto& c : perCorner) {
    BuiltScene corners;
    Node* n = corners.AddNode("by corner");
    Mesh* cm = corners.AddMesh(n, {{0, 1, 2}, {3, 4, 5, 6}}, 7);
    Add<MaterialElement>(cm, 0, c.mapping, ReferenceMode::kIndexToDirect)->index = c.index;
    n->AddMaterial(corners.scene->Create<SurfaceLambert>("a"));
    n->AddMaterial(corners.scene->Create<SurfaceLambert>("b"));
    corners.ConvertScene();
    const auto cornerMeshes = corners.GetMeshes();
    ASSERT_EQ(cornerMeshes.size(), 1u);
    std::vector<int> materials;
    for (const auto& t : cornerMeshes[0].triangles) materials.push_back(t.material);
    EXPECT_EQ(materials, (std::vector<int>{1, 0, 0})) << static_cast<int>(c.mapping);
    // The mesh lists one material index per node material, however many triangles use each.
    EXPECT_EQ(cornerMeshes[0].materialIndices.size(), 2u);
  }
}

// Each material class decides which properties are read. Lambert gets no specular. Phong takes its
// reflection from the reflection color and factor (0.25 here). A plain SurfaceMaterial falls back
// to fixed defaults.
TEST_F(Import, MaterialsAreReadByClass) {
  BuiltScene s;
  Node* node = s.MeshNode("m");
  Mesh* mesh = Cast<Mesh>(node->GetNodeAttribute());
  Add<MaterialElement>(mesh, 0, MappingMode::kAllSame, ReferenceMode::kIndexToDirect)->index = {0};
  auto* lambert = s.scene->Create<SurfaceLambert>("lambert");
  lambert->SetProperty("DiffuseColor", Double3{1, 0, 0});
  lambert->SetProperty("TransparencyFactor", 0.25);
  auto* phong = s.scene->Create<SurfacePhong>("phong");
  phong->SetProperty("ReflectionColor", Double3{0.25, 0.5, 0.75});
  phong->SetProperty("ReflectionFactor", 1.0);
  phong->SetProperty("SpecularColor", Double3{0.5, 0.5, 0.5});
  phong->SetProperty("ShininessExponent", 12.0);
  auto* other = s.scene->Create<SurfaceMaterial>("other");
  other->SetProperty("DiffuseColor", Double3{0, 1, 0});
  node->AddMaterial(lambert);
  node->AddMaterial(phong);
  node->AddMaterial(other);
  s.ConvertScene();
  ASSERT_EQ(s.GetMaterialCount(), 3);
  const MaterialLibrary& lib = *s.GetMaterialLibrary();
  EXPECT_EQ(s.GetMeshes()[0].materialIndices, (std::vector<int32_t>{0, 1, 2}));
  const MaterialRecord a = lib.GetMaterial(0), b = lib.GetMaterial(1), c = lib.GetMaterial(2);
  EXPECT_EQ(a.name, "lambert");
  EXPECT_EQ(a.isLambert, 1);
  EXPECT_EQ(a.diffuse, (Color3{1, 0, 0}));
  // Nothing sets the ambient color, so 0.2 grey is the default the conversion gives a Lambert.
  EXPECT_EQ(a.ambient, (Color3{0.2f, 0.2f, 0.2f}));
  EXPECT_EQ(a.transparency, 0.25f);
  EXPECT_EQ(a.specular, (Color3{0, 0, 0})) << "a Lambert has no specular part";
  EXPECT_EQ(b.isLambert, 0);
  EXPECT_EQ(b.reflection, 0.25f);
  EXPECT_EQ(b.specular, (Color3{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(b.shininess, 12.0f);
  EXPECT_EQ(c.name, "other");
  EXPECT_EQ(c.isLambert, 0);
  EXPECT_EQ(c.diffuse, (Color3{0.8f, 0.8f, 0.8f})) << "neither class: defaults";
  EXPECT_EQ(c.transparency, 0.0f) << "neither class: opaque, not the record's default 1 (invisible)";
}

// Each layer with an index-to-direct or direct material element adds one record per node material:
// one layer gives 2, two layers give 4. An index-mode element adds none, whether alone or after
// another layer.
TEST_F(Import, MaterialLayersAndReferenceModes) {
  const struct {
    const char* what;
    std::vector<ReferenceMode> layers;
    size_t records;
  } cases[] = {
      {"one layer", {ReferenceMode::kIndexToDirect}, 2},
      {"two layers", {ReferenceMode::kIndexToDirect, ReferenceMode::kDirect}, 4},
      {"index mode only", {ReferenceMode::kIndex}, 0},
      {"index after index-to-direct keeps the count", {ReferenceMode::kIndexToDirect, ReferenceMode::kIndex}, 4},
  };
  for (const auto& c : cases) {
    BuiltScene s;
    Node* node = s.MeshNode("m");
    Mesh* mesh = Cast<Mesh>(node->GetNodeAttribute());
    for (size_t l = 0; l < c.layers.size(); ++l)
      Add<MaterialElement>(mesh, static_cast<int>(l), MappingMode::kAllSame, c.layers[l])->index = {0};
    node->AddMaterial(s.scene->Create<SurfaceLambert>("a"));
    node->AddMaterial(s.scene->Create<SurfaceLambert>("b"));
    s.ConvertScene();
    EXPECT_EQ(s.GetMeshes()[0].materialIndices.size(), c.records) << c.what;
    EXPECT_EQ(static_cast<size_t>(s.GetMaterialCount()), c.records) << c.what;
    if (c.records == 4) {
      // With two layers, the node's materials are listed twice, so record 3 is the second copy of
      // "b".
      EXPECT_EQ(s.GetMaterialLibrary()->GetMaterial(3).name, "b");
    }
  }
}

// One mesh attribute shared by two nodes is converted once per node. Each copy takes the materials
// and transform of the node being converted, not those of the node that first held the mesh.
TEST_F(Import, InstancedMeshTakesTheMaterialsOfTheNodeBeingConverted) {
  BuiltScene s;
  Node* first = s.MeshNode("first");
  Mesh* shared = Cast<Mesh>(first->GetNodeAttribute());
  Add<MaterialElement>(shared, 0, MappingMode::kAllSame, ReferenceMode::kIndexToDirect)->index = {0};
  Node* second = s.AddNode("second");
  second->SetNodeAttribute(shared);
  first->AddMaterial(s.scene->Create<SurfaceLambert>("red"));
  second->AddMaterial(s.scene->Create<SurfaceLambert>("blue"));
  second->SetProperty("Lcl Translation", Double3{5, 0, 0});
  s.ConvertScene();
  const auto meshes = s.GetMeshes();
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(s.GetMaterialLibrary()->GetMaterial(meshes[1].materialIndices.at(0)).name, "blue");
  EXPECT_EQ(meshes[1].matrix[12], 5) << "and its own transform";
}

TEST_F(Import, TexturesPerChannelWithLayersBlendModesAndCropping) {
  BuiltScene s;
  Node* node = s.MeshNode("m");
  Add<MaterialElement>(Cast<Mesh>(node->GetNodeAttribute()), 0, MappingMode::kAllSame, ReferenceMode::kDirect);
  auto* material = s.scene->Create<SurfacePhong>("mat");
  node->AddMaterial(material);
  auto* stack = s.scene->Create<LayeredTexture>("stack");
  const char* names[] = {"t0", "t1", "t2", "t3", "t4"};
  // Input modes 0 to 3 are expected as blend types 1 to 4, and the unknown mode 9 as 0.
  const int32_t modes[] = {0, 1, 2, 3, 9};
  for (int i = 0; i < 5; ++i) {
    auto* t = s.scene->Create<Texture>(names[i]);
    t->SetFileName(std::string(names[i]) + ".png");
    stack->AddInput(t, modes[i]);
  }
  material->ConnectTexture("DiffuseColor", stack);
  auto* plain = s.scene->Create<Texture>("plain");
  material->ConnectTexture("DiffuseColor", plain);  // not read beside a layered texture
  auto* bump = s.scene->Create<Texture>("bump");
  bump->SetFileName("bump.png");
  bump->SetCropping({1, 2, 3, 4});
  bump->SetProperty("Scaling", Double3{2, 3, 1});
  bump->SetProperty("Translation", Double3{0.5, 0.25, 0});
  bump->SetProperty("Rotation", Double3{10, 20, 30});
  bump->SetProperty("UVSwap", true);
  bump->SetProperty("Texture alpha", 0.5);
  material->ConnectTexture("Bump", bump);
  material->ConnectTexture("Bump", plain);
  material->ConnectTexture("NotAChannel", plain);
  s.ConvertScene();
  const MaterialRecord m = s.GetMaterialLibrary()->GetMaterial(0);
  // Only the layered texture's five inputs are read for the diffuse channel. The plain texture
  // connected beside it is skipped.
  ASSERT_EQ(m.textures[kDiffuseColor].size(), 5u);
  std::vector<int> blend;
  for (const auto& t : m.textures[kDiffuseColor]) blend.push_back(t.blendType);
  EXPECT_EQ(blend, (std::vector<int>{1, 2, 3, 4, 0}));
  EXPECT_EQ(m.textures[kDiffuseColor][2].fileName, "t2.png");
  // The bump channel keeps both of its textures in connection order. The texture on the unknown
  // channel name lands nowhere.
  ASSERT_EQ(m.textures[kBump].size(), 2u);
  const TextureRecord& t = m.textures[kBump][0];
  EXPECT_EQ(t.blendType, 0);
  EXPECT_EQ(t.name, "bump");
  EXPECT_EQ((std::array{t.cropLeft, t.cropTop, t.cropRight, t.cropBottom}), (std::array{1.f, 2.f, 3.f, 4.f}));
  EXPECT_EQ((std::array{t.scaleU, t.scaleV, t.translationU, t.translationV}), (std::array{2.f, 3.f, 0.5f, 0.25f}));
  EXPECT_EQ((std::array{t.rotationU, t.rotationV, t.rotationW}), (std::array{10.f, 20.f, 30.f}));
  EXPECT_TRUE(t.swapUV);
  EXPECT_EQ(t.alpha, 0.5f);
  // Apart from the diffuse and bump entries checked above, every channel listed here must stay
  // empty.
  for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13}) EXPECT_TRUE(m.textures[static_cast<size_t>(k)].empty()) << k;
}

// A camera's matrix comes from LookAtHostMatrix of its own position and interest; the node's
// translation is ignored. Only projection 1 counts as orthographic. When position equals interest,
// the matrix must still hold only finite values.
TEST_F(Import, CamerasArePlacedByTheHostLookAt) {
  const struct {
    const char* what;
    Double3 position, interest;
    int32_t projection;
    int expectedOrtho;
  } cases[] = {
      {"looking down -z", {0, 0, 10}, {0, 0, 0}, 0, 0},
      {"position equals interest", {1, 2, 3}, {1, 2, 3}, 1, 1},
      {"unknown projection", {0, 5, 0}, {0, 0, 0}, 2, 0},
  };
  for (const auto& c : cases) {
    BuiltScene s;
    Node* node = s.AddNode("camera node");
    Camera* camera = s.scene->Create<Camera>("camera attribute");
    node->SetNodeAttribute(camera);
    camera->SetProperty("Position", c.position);
    camera->SetProperty("InterestPosition", c.interest);
    camera->SetProperty("CameraProjectionType", c.projection);
    camera->SetProperty("FieldOfView", 40.0);
    camera->SetProperty("NearPlane", 0.5);
    camera->SetProperty("FarPlane", 500.0);
    camera->SetProperty("FocusDistance", 7.0);
    node->SetProperty("Lcl Translation", Double3{100, 100, 100});  // not used for cameras
    s.ConvertScene();
    const CameraRecord r = s.GetCameras().at(0);
    EXPECT_EQ(r.name, "camera attribute") << c.what;
    EXPECT_EQ(r.orthographic, c.expectedOrtho) << c.what;
    EXPECT_EQ(r.fieldOfView, 40.0f) << "kept in degrees";
    EXPECT_EQ((std::array{r.nearPlane, r.farPlane, r.focusDistance}), (std::array{0.5f, 500.f, 7.f}));
    // Elements 12 and 14 hold the translation, which must equal the camera position's x and z.
    EXPECT_EQ(r.matrix[12], static_cast<float>(c.position[0])) << c.what;
    EXPECT_EQ(r.matrix[14], static_cast<float>(c.position[2])) << c.what;
    for (float v : r.matrix.m) EXPECT_TRUE(std::isfinite(v)) << c.what;
  }
  // The plain case gives exactly the look-at of (0, 0, 10), (0, 0, 1), (0, 1, 0).
  const float eye[3] = {0, 0, 10}, dir[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  BuiltScene s;
  Node* node = s.AddNode("c");
  Camera* camera = s.scene->Create<Camera>("c");
  node->SetNodeAttribute(camera);
  camera->SetProperty("Position", Double3{0, 0, 10});
  s.ConvertScene();
  // With only Position set, the matrix must equal the look-at built from the eye (0,0,10),
  // direction (0,0,1) and up (0,1,0).
  EXPECT_EQ(s.GetCameras()[0].matrix, LookAtHostMatrix(eye, dir, up));
}

// Light types 0 and 1 map to omni and directional. Type 2 becomes a projector when FileName is set
// and a spot otherwise. Types 3, 4 and -1 also read as spot. Unlike cameras, the record takes the
// node's name and the node's transform.
TEST_F(Import, LightTypesAndPlacement) {
  const struct {
    int32_t fbxType;
    const char* file;
    int32_t type;
  } cases[] = {{0, "", kOmniLight}, {1, "", kDirectionalLight}, {2, "", kSpotLight},
               {2, "gobo.png", kProjectorLight}, {3, "", kSpotLight}, {4, "", kSpotLight}, {-1, "", kSpotLight}};
  for (const auto& c : cases) {
    BuiltScene s;
    Node* node = s.AddNode("lamp node");
    Light* light = s.scene->Create<Light>("lamp attribute");
    node->SetNodeAttribute(light);
    light->SetProperty("LightType", c.fbxType);
    light->SetProperty("FileName", std::string(c.file));
    light->SetProperty("Color", Double3{0.5, 0.25, 1});
    light->SetProperty("Cone angle", 30.0);
    node->SetProperty("Lcl Translation", Double3{1, 2, 3});
    node->SetProperty("Lcl Rotation", Double3{0, 0, 90});
    s.ConvertScene();
    const LightRecord r = s.GetLights().at(0);
    EXPECT_EQ(r.type, c.type) << c.fbxType << " " << c.file;
    EXPECT_EQ(r.name, "lamp node");
    EXPECT_EQ(r.fileName, c.file);
    EXPECT_EQ(r.color, (Color3{0.5f, 0.25f, 1}));
    EXPECT_EQ(r.coneAngle, 30.0f);
    // These host parameters do not depend on the light's properties: every case expects the same
    // fixed values.
    EXPECT_EQ((std::array{r.hostParam1, r.hostParam2, r.hostParam3, r.hostParam4, r.hostParam6}),
              (std::array{1.0f, 0.f, 0.005f, 0.05f, 15.0f}));
    EXPECT_TRUE(r.hostParam5);
    // Expected matrix: unit scale, rotation (0, 0, 90) in degrees, translation (1, 2, 3) from the
    // node.
    EXPECT_EQ(r.matrix, ComposeHostMatrix(1, 1, 1, 0, 0, 90, 1, 2, 3));
  }
}

TEST_F(Import, MeshTransformReachesTheHostInDegrees) {
  BuiltScene s;
  Node* node = s.MeshNode("m");
  node->SetProperty("Lcl Rotation", Double3{90, 0, 0});
  node->SetProperty("Lcl Scaling", Double3{2, 2, 2});
  s.ConvertScene();
  const Matrix4 m = s.GetMeshes()[0].matrix;
  // A 90-degree X rotation is read back as 90 even under a uniform scale of 2, so the angle stays
  // in degrees and the scale does not distort it.
  EXPECT_NEAR(MatrixRotationX(m), 90, 1e-3);
  EXPECT_NEAR(m[12], 0, 1e-6);
}

// Positions and indices that point outside their lists read as the first entry (zero), and
// each mesh that had some is named once in the warnings with how many.
TEST_F(Import, ValuesOutsideTheirListsReadAsTheFirstAndAreReported) {
  BuiltScene s;
  Node* clean = s.AddNode("clean");
  s.AddMesh(clean, {{0, 1, 2}}, 3);
  Node* odd = s.AddNode("odd");
  Mesh* mesh = s.AddMesh(odd, {{0, 1, 2}}, 3);
  auto* uvs = Add<UVElement>(mesh, 0, MappingMode::kByPolygonVertex, ReferenceMode::kIndexToDirect);
  uvs->direct = {{0.5, 0.5}, {1, 1}};
  uvs->index = {5, 0, 1};  // 5 is past the two values
  Add<MaterialElement>(mesh, 0, MappingMode::kAllSame, ReferenceMode::kIndexToDirect)->index = {7};
  odd->AddMaterial(s.scene->Create<SurfaceLambert>("only"));
  s.ConvertScene();
  // Index 1 is "odd", because "clean" is converted first. Its material index 7 (of one material)
  // reads as 0, and corner 0's uv index 5 (of two values) reads as (0, 0).
  const MeshRecord& r = s.Meshes().at(1);
  EXPECT_EQ(r.triangles.at(0).material, 0);
  const VertexAttrib uv = r.GetUV(r.triangles.at(0).uv[0]);
  EXPECT_EQ(uv.u, 0);
  EXPECT_EQ(uv.v, 0);
  // Both bad values of "odd" are counted in a single warning. "clean" gives none.
  EXPECT_EQ(s.GetWarnings(), (std::vector<std::string>{
                                 "\"odd\": 2 values point outside their lists and were read as the first entry or zero"}));
}

}  // namespace
