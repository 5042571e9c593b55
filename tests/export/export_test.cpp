/*
 * Checks how FBXScene turns records into nodes of its fbx scene. Each test fills mesh, material,
 * camera or light records, passes them to an Add call, and then reads back the nodes under the
 * scene's root to see what was built. ExportScene only widens access so the tests can reach the
 * root's children, and TwoTriangles supplies the mesh most tests share. Each case starts a fresh
 * scene, so child positions count from zero.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/fbx_scene.h"
#include "scene/host_matrix.h"
#include "tests/host/host_fixture.h"

namespace {

using namespace fbx;

// The tests rely on Child(i) being the node of the i-th record added, as the second AddMesh in the
// empty-mesh test lands at Child(1).
struct ExportScene : FBXScene {
  using FBXScene::FBXScene;
  using FBXScene::scene;
  Node* Child(int i) const { return scene->GetRootNode()->GetChild(i); }
  int Children() const { return scene->GetRootNode()->GetChildCount(); }
};

VertexAttrib Point(float x, float y, float z) {
  VertexAttrib v;
  v.px = x, v.py = y, v.pz = z;
  return v;
}
VertexAttrib Normal(float x, float y, float z) {
  VertexAttrib v;
  v.nx = x, v.ny = y, v.nz = z;
  return v;
}
VertexAttrib Uv(float u, float v) {
  VertexAttrib a;
  a.u = u, a.v = v, a.flag = 1;
  return a;
}

// Two triangles sharing the edge 1-2: (0, 1, 2) and (2, 1, 3), with normals and uvs.
MeshRecord TwoTriangles(int32_t firstFlags = 7, int32_t secondFlags = 7) {
  MeshRecord r("pair");
  for (int i = 0; i < 4; ++i) {
    // With i % 2 and i / 2 the four points are (0,0), (1,0), (0,1) and (1,1); keys are 0 to 3, so
    // each key becomes the same index.
    r.AddVertex(i, Point(float(i % 2), float(i / 2), 0));
    r.AddNormal(i, Normal(0, 0, 1));
    r.AddUV(i, Uv(float(i % 2), float(i / 2)));
  }
  // Each corner uses one number for its vertex, normal and uv; b runs 2, 1, 3, so it walks the
  // shared edge from 2 to 1.
  TriangleRecord a(0, 0, 0, 1, 1, 1, 2, 2, 2), b(2, 2, 2, 1, 1, 1, 3, 3, 3);
  a.edgeFlags = firstFlags;
  b.edgeFlags = secondFlags;
  r.AddTriangle(a);
  r.AddTriangle(b);
  return r;
}

using Export = ConnectedHost;

TEST_F(Export, MeshGeometryNormalsUvsAndEdges) {
  ExportScene s;
  ASSERT_EQ(s.AddMesh(TwoTriangles(5, 7)), S_OK);
  ASSERT_EQ(s.Children(), 1);
  Node* node = s.Child(0);
  EXPECT_EQ(node->GetName(), "pair");
  const Mesh* mesh = Cast<Mesh>(node->GetNodeAttribute());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetName(), "pair");
  EXPECT_EQ(mesh->GetControlPointsCount(), 4);
  // Point 3 is (1, 1, 0), and control points carry w = 1.
  EXPECT_EQ(mesh->ControlPoints()[3], (Vector4{1, 1, 0, 1}));
  const Layer* layer = mesh->GetLayer(0);
  ASSERT_NE(layer->GetNormals(), nullptr);
  // One normal per vertex, so normals map by control point, while uvs go per polygon corner.
  EXPECT_EQ(layer->GetNormals()->mapping, MappingMode::kByControlPoint);
  EXPECT_EQ(layer->GetNormals()->direct.size(), 4u);
  const UVElement* uvs = layer->GetUVs();
  ASSERT_NE(uvs, nullptr);
  EXPECT_EQ(uvs->mapping, MappingMode::kByPolygonVertex);
  EXPECT_EQ(uvs->reference, ReferenceMode::kIndexToDirect);
  // The uv index is the triangles' uv keys in corner order: 0, 1, 2, then 2, 1, 3.
  EXPECT_EQ(uvs->index, (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(mesh->GetPolygonCount(), 2);
  // No material index was added to the record, so neither a material nor a texture element exists.
  EXPECT_EQ(layer->GetMaterials(), nullptr);
  EXPECT_EQ(layer->GetTextures(), nullptr);
  // Edges 0-1, 1-2, 2-0, 1-3, 3-2. Flags 5 hide the first triangle's edge 1-2 and the
  // second's 7 shows it again: a shared edge takes the later triangle's flag.
  const VisibilityElement* visibility = layer->GetVisibility();
  ASSERT_NE(visibility, nullptr);
  EXPECT_EQ(visibility->mapping, MappingMode::kByEdge);
  EXPECT_EQ(visibility->direct, (std::vector<bool>{true, true, true, true, true}));

  ExportScene hidden;
  hidden.AddMesh(TwoTriangles(7, 5));  // the second triangle hides its edge 1 (1-3)
  const Layer* l = Cast<Mesh>(hidden.Child(0)->GetNodeAttribute())->GetLayer(0);
  // Edge 1-3 is the fourth edge in first-appearance order, so position 3 turns false.
  EXPECT_EQ(l->GetVisibility()->direct, (std::vector<bool>{true, true, true, false, true}));
}

TEST_F(Export, MaterialsFollowTheRecordsIndicesAndEachPolygonItsOwnTexture) {
  ExportScene s;
  MaterialLibrary& lib = *s.GetMaterialLibrary();
  // Material i has diffuse red i / 4, so m4 exports as {1, 0, 0}; m2 and m4 get two diffuse
  // textures each, m3 only a bump texture.
  for (int i = 0; i < 5; ++i) {
    MaterialRecord m;
    m.name = "m" + std::to_string(i);
    m.diffuse = {float(i) / 4, 0, 0};
    TextureRecord t;
    t.name = "t" + std::to_string(i);
    t.fileName = "t" + std::to_string(i) + ".png";
    t.translationU = 0.5f;
    if (i == 4 || i == 2) m.textures[kDiffuseColor] = {t, t};  // only the first is exported
    if (i == 3) m.textures[kBump] = {t};
    lib.AddMaterial(m);
  }
  MeshRecord r = TwoTriangles();
  // materialIndices maps slot to library index: slot 0 is m4 and slot 1 is m2. Triangle 0 takes
  // slot 1 and triangle 1 slot 0, giving the element index {1, 0}.
  r.AddMaterialIndex(4);
  r.AddMaterialIndex(2);
  r.triangles[0].material = 1;
  r.triangles[1].material = 0;
  ASSERT_EQ(s.AddMesh(r), S_OK);
  Node* node = s.Child(0);
  ASSERT_EQ(node->GetMaterialCount(), 2);
  EXPECT_EQ(node->GetMaterial(0)->GetName(), "m4");
  EXPECT_EQ(node->GetMaterial(1)->GetName(), "m2");
  EXPECT_TRUE(node->GetMaterial(0)->Is(ClassId::kSurfacePhong));
  EXPECT_EQ(node->GetMaterial(0)->GetDouble3("DiffuseColor"), (Double3{1, 0, 0}));
  EXPECT_NEAR(node->GetMaterial(0)->GetDouble3("AmbientColor")[0], 0.8, 1e-6);
  const Layer* layer = Cast<Mesh>(node->GetNodeAttribute())->GetLayer(0);
  EXPECT_EQ(layer->GetMaterials()->mapping, MappingMode::kByPolygon);
  EXPECT_EQ(layer->GetMaterials()->index, (std::vector<int32_t>{1, 0}));
  const TextureElement* textures = layer->GetTextures();
  ASSERT_NE(textures, nullptr);
  // One texture per material slot, t4's first; each polygon points at its own slot's texture, so
  // this index matches the material index.
  ASSERT_EQ(textures->direct.size(), 2u);
  EXPECT_EQ(textures->direct[0]->GetFileName(), "t4.png");
  EXPECT_EQ(textures->direct[0]->GetDouble3("Translation"), (Double3{0.5, 0, 0}));
  EXPECT_EQ(textures->index, (std::vector<int32_t>{1, 0})) << "each polygon its material's texture";
  // m2 has two diffuse textures, but only one is connected to its DiffuseColor.
  EXPECT_EQ(node->GetMaterial(1)->FindProperty("DiffuseColor")->SourceCount(ClassId::kTexture), 1);

  ExportScene bumpOnly;
  MaterialLibrary& lib2 = *bumpOnly.GetMaterialLibrary();
  // The copied library gives this scene the same five materials; a mesh using only m3, whose one
  // texture is a bump map, gets no texture element.
  lib2 = lib;
  MeshRecord b = TwoTriangles();
  b.AddMaterialIndex(3);
  ASSERT_EQ(bumpOnly.AddMesh(b), S_OK);
  EXPECT_EQ(Cast<Mesh>(bumpOnly.Child(0)->GetNodeAttribute())->GetLayer(0)->GetTextures(), nullptr);
}

TEST_F(Export, BadIndicesAreRefusedBeforeAnythingIsAdded) {
  const struct {
    const char* what;
    std::function<void(MeshRecord&)> spoil;
  } cases[] = {
      {"vertex", [](MeshRecord& r) { r.triangles[1].vertex[2] = 4; }},
      {"negative vertex", [](MeshRecord& r) { r.triangles[0].vertex[0] = -1; }},
      {"uv", [](MeshRecord& r) { r.triangles[0].uv[1] = 9; }},
      {"material slot", [](MeshRecord& r) { r.AddMaterialIndex(0); r.triangles[1].material = 1; }},
      {"library index", [](MeshRecord& r) { r.AddMaterialIndex(1); }},
  };
  for (const auto& c : cases) {
    ExportScene s;
    // The library holds one material, so library index 0 is the only valid one. Vertex 4 and uv 9
    // lie past the four entries, and slot 1 lies past a single slot.
    s.GetMaterialLibrary()->AddMaterial(MaterialRecord{});
    MeshRecord r = TwoTriangles();
    c.spoil(r);
    EXPECT_EQ(s.AddMesh(r), E_INVALIDARG) << c.what;
    EXPECT_EQ(s.Children(), 0) << c.what;
    // Objects holds only the root, so a refused mesh leaves no node, mesh or material behind.
    EXPECT_EQ(s.scene->Objects().size(), 1u) << c.what << ": only the root";
  }
}

TEST_F(Export, ShortNormalAndEmptyUvListsLeaveTheirElementsOut) {
  ExportScene s;
  MeshRecord r("short");
  for (int i = 0; i < 3; ++i) r.AddVertex(i, Point(float(i), 0, 0));
  r.AddNormal(0, Normal(0, 0, 1));
  // One normal for three vertices, and uv -1 at every corner.
  r.AddTriangle(TriangleRecord(0, 0, -1, 1, 1, -1, 2, 2, -1));
  ASSERT_EQ(s.AddMesh(r), S_OK);
  const Layer* layer = Cast<Mesh>(s.Child(0)->GetNodeAttribute())->GetLayer(0);
  // A normal list shorter than one per vertex, and an empty uv list, each leave their element out
  // entirely.
  EXPECT_EQ(layer->GetNormals(), nullptr);
  EXPECT_EQ(layer->GetUVs(), nullptr);

  // A record with no vertices or triangles still makes a named node holding an empty mesh.
  ASSERT_EQ(s.AddMesh(MeshRecord("empty")), S_OK);
  const Mesh* empty = Cast<Mesh>(s.Child(1)->GetNodeAttribute());
  EXPECT_EQ(s.Child(1)->GetName(), "empty");
  EXPECT_EQ(empty->GetControlPointsCount(), 0);
  EXPECT_EQ(empty->GetPolygonCount(), 0);
}

TEST_F(Export, NodeTransformKeepsScaleUnderRotation) {
  ExportScene s;
  MeshRecord r = TwoTriangles();
  // As the checks below show, the arguments are the scale, then rotation in degrees, then
  // translation.
  r.matrix = ComposeHostMatrix(2, 3, 4, 0, 0, 90, 1, 2, 3);
  ASSERT_EQ(s.AddMesh(r), S_OK);
  const Node* node = s.Child(0);
  const Double3 scale = node->GetDouble3("Lcl Scaling"), rotation = node->GetDouble3("Lcl Rotation");
  EXPECT_NEAR(scale[0], 2, 1e-5);
  EXPECT_NEAR(scale[1], 3, 1e-5);
  EXPECT_NEAR(scale[2], 4, 1e-5);
  // Each axis keeps its own scale factor under the 90-degree turn about z.
  EXPECT_NEAR(rotation[2], 90, 1e-3);
  EXPECT_EQ(node->GetDouble3("Lcl Translation"), (Double3{1, 2, 3}));

  MeshRecord mirrored = TwoTriangles();
  // A negative x scale combined with a 30-degree x turn must come back as scale -1 and rotation
  // 30.
  mirrored.matrix = ComposeHostMatrix(-1, 1, 1, 30, 0, 0, 0, 0, 0);
  s.AddMesh(mirrored);
  const Double3 ms = s.Child(1)->GetDouble3("Lcl Scaling"), mr = s.Child(1)->GetDouble3("Lcl Rotation");
  EXPECT_NEAR(ms[0], -1, 1e-5);
  EXPECT_NEAR(mr[0], 30, 1e-3);
}

TEST_F(Export, CamerasCarryLensPlacementAndAim) {
  const struct {
    float fov;
    double degrees;
    int32_t orthographic, projection;
  } cases[] = {{0.7853982f, 45.000001, 0, 0}, {0.785f, 44.977188, 1, 1}, {1.0f, 57.29578, 2, 1}};
  // FieldOfView is the radian value in degrees, for example 0.785 * 180 / pi = 44.977188.
  // Orthographic 2 also exports as projection 1, so any nonzero value counts as orthographic.
  for (const auto& c : cases) {
    ExportScene s;
    CameraRecord camera;
    camera.name = "cam";
    camera.fieldOfView = c.fov;
    camera.orthographic = c.orthographic;
    camera.focusDistance = 10;
    const float eye[3] = {1, 2, 3}, dir[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    camera.matrix = LookAtHostMatrix(eye, dir, up);
    ASSERT_EQ(s.AddCamera(camera), S_OK);
    ASSERT_EQ(s.GetCameras().size(), 1u);
    const Node* node = s.Child(0);
    const auto* fc = Cast<Camera>(node->GetNodeAttribute());
    ASSERT_NE(fc, nullptr);
    EXPECT_EQ(fc->GetName(), "cam");
    EXPECT_NEAR(fc->GetDouble("FieldOfView"), c.degrees, 1e-6);
    EXPECT_EQ(fc->GetInt("CameraProjectionType"), c.projection);
    EXPECT_EQ(fc->GetDouble3("Position"), (Double3{1, 2, 3}));
    EXPECT_EQ(node->GetDouble3("Lcl Translation"), (Double3{1, 2, 3}));
    // Roll repeats the node's z rotation.
    EXPECT_EQ(fc->GetDouble("Roll"), node->GetDouble3("Lcl Rotation")[2]);
    // The interest point lies focusDistance from the eye: z 3 minus 10 gives -7.
    const Double3 aim = fc->GetDouble3("InterestPosition");
    EXPECT_NEAR(aim[2], -7, 1e-5) << "ten units ahead, along -z";
    EXPECT_NEAR(fc->GetDouble3("UpVector")[1], 1, 1e-6);
    EXPECT_EQ(fc->GetDouble("FocusDistance"), 10);
  }
}

TEST_F(Export, LightsCarryTypeColourAndConeOrAreKeptButNotAdded) {
  // Only spots (and projectors, spots with an image) have a cone; the others keep the default.
  const struct {
    int32_t type, fbx;
    HRESULT result;
    double cone;
  } cases[] = {{0, 0, S_OK, 45},     {1, 2, S_OK, 30},     {3, 2, S_OK, 30},     {5, 1, S_OK, 45},
               {2, -1, S_FALSE, 0},  {4, -1, S_FALSE, 0},  {6, -1, S_FALSE, 0},  {7, -1, S_FALSE, 0},
               {42, -1, S_FALSE, 0}};
  // Host types 0, 1, 3 and 5 map to fbx light types 0, 2, 2 and 1. Types 2, 4, 6 and 7, and the
  // unknown 42, return S_FALSE and add no node. The cone of 30 shows only for spot and projector;
  // the others keep 45.
  for (const auto& c : cases) {
    ExportScene s;
    LightRecord light;
    light.type = c.type;
    light.name = "lamp";
    light.color = {0.2f, 0.4f, 0.6f};
    light.coneAngle = 30;
    light.fileName = "gobo.png";
    light.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 4, 5, 6);
    EXPECT_EQ(s.AddLight(light), c.result) << c.type;
    EXPECT_EQ(s.GetLights().size(), 1u) << "the copy stays either way";
    if (c.fbx < 0) {
      EXPECT_EQ(s.Children(), 0) << c.type;
      continue;
    }
    const auto* fl = Cast<Light>(s.Child(0)->GetNodeAttribute());
    ASSERT_NE(fl, nullptr);
    EXPECT_EQ(fl->GetInt("LightType"), c.fbx);
    EXPECT_EQ(fl->GetDouble3("Color"), (Double3{0.2f, 0.4f, 0.6f})) << c.type;
    EXPECT_EQ(fl->GetDouble("Cone angle"), c.cone) << c.type << ": degrees, as the import reads them";
    EXPECT_LE(fl->GetDouble("HotSpot"), fl->GetDouble("Cone angle")) << c.type;
    // The record's fileName, gobo.png, is not written; FileName stays empty.
    EXPECT_EQ(fl->GetString("FileName"), "");
    EXPECT_EQ(s.Child(0)->GetDouble3("Lcl Translation"), (Double3{4, 5, 6}));
  }
}

}  // namespace
