// The readers: what each of the five formats carries reaches the scene, as the file stores
// it; damaged, old and encrypted files fail with a reason.
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fbx/collada_asset.h"
#include "platform/fbx/dxf_text.h"
#include "platform/fbx/io.h"
#include "platform/fbx/obj_reader.h"
#include "platform/fbx/reader_support.h"
#include "platform/fbx/scene_builder.h"
#include "tests/fbx/fixtures.h"
#include "tests/fbx/scene_find.h"
#include "tests/support/temp_folder.h"

namespace fbx {
namespace {

using namespace fixtures;

namespace fs = std::filesystem;

const std::string kData = std::string(KOLA_TEST_DATA) + "/reader/";

// ---- Byte builders for the binary fixtures.

// A binary FBX record with its properties (already encoded) and children.
struct FbxRec {
  std::string name;
  std::vector<std::string> properties;
  std::vector<FbxRec> children;
};
std::string PropL(int64_t v) { std::string s = "L"; Put(s, v); return s; }
std::string PropI(int32_t v) { std::string s = "I"; Put(s, v); return s; }
std::string PropD(double v) { std::string s = "D"; Put(s, v); return s; }
std::string PropS(const std::string& v) {
  std::string s = "S";
  Put(s, static_cast<uint32_t>(v.size()));
  return s + v;
}
template <typename T>
std::string PropArray(char type, std::initializer_list<T> values) {
  std::string s(1, type);
  Put(s, static_cast<uint32_t>(values.size()));
  Put(s, uint32_t{0});
  Put(s, static_cast<uint32_t>(values.size() * sizeof(T)));
  for (T v : values) Put(s, v);
  return s;
}
FbxRec P70(const std::string& name, std::initializer_list<double> values) {
  FbxRec p{"P", {PropS(name), PropS(""), PropS(""), PropS("A")}, {}};
  for (double v : values) p.properties.push_back(PropD(v));
  return p;
}

// 32-bit offsets (before version 7500); a record with children ends with a null record.
std::string EmitFbx(const FbxRec& r, size_t offset) {
  std::string props;
  for (const std::string& p : r.properties) props += p;
  std::string children;
  size_t at = offset + 13 + r.name.size() + props.size();
  for (const FbxRec& c : r.children) {
    children += EmitFbx(c, at + children.size());
  }
  if (!r.children.empty()) children += std::string(13, '\0');
  std::string out;
  Put(out, static_cast<uint32_t>(at + children.size()));
  Put(out, static_cast<uint32_t>(r.properties.size()));
  Put(out, static_cast<uint32_t>(props.size()));
  Put(out, static_cast<uint8_t>(r.name.size()));
  return out + r.name + props + children;
}

std::string BinaryFbxHeader(uint32_t version) {
  std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
  Put(out, version);
  return out;
}

std::string MakeBinaryFbx(uint32_t version, int32_t encryption) {
  const std::string sep("\0\x01", 2);
  const std::vector<FbxRec> top = {
      {"FBXHeaderExtension", {}, {{"FBXVersion", {PropI(static_cast<int32_t>(version))}, {}}, {"EncryptionType", {PropI(encryption)}, {}}}},
      {"Objects",
       {},
       {{"Geometry",
         {PropL(1000), PropS("Quad" + sep + "Geometry"), PropS("Mesh")},
         {{"Vertices", {PropArray<double>('d', {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0})}, {}},
          {"PolygonVertexIndex", {PropArray<int32_t>('i', {0, 1, 2, -4})}, {}},
          {"LayerElementMaterial",
           {PropI(0)},
           {{"MappingInformationType", {PropS("AllSame")}, {}},
            {"ReferenceInformationType", {PropS("IndexToDirect")}, {}},
            {"Materials", {PropArray<int32_t>('i', {0})}, {}}}},
          {"Layer", {PropI(0)}, {{"LayerElement", {}, {{"Type", {PropS("LayerElementMaterial")}, {}}, {"TypedIndex", {PropI(0)}, {}}}}}}}},
        {"Model", {PropL(2000), PropS("Quad" + sep + "Model"), PropS("Mesh")}, {{"Version", {PropI(232)}, {}}}},
        {"Material",
         {PropL(3000), PropS("Paint" + sep + "Material"), PropS("")},
         {{"ShadingModel", {PropS("lambert")}, {}},
          {"Properties70", {}, {P70("DiffuseColor", {0.6, 0.4, 0.2}), P70("DiffuseFactor", {0.5})}}}}}},
      {"Connections",
       {},
       {{"C", {PropS("OO"), PropL(2000), PropL(0)}, {}},
        {"C", {PropS("OO"), PropL(1000), PropL(2000)}, {}},
        {"C", {PropS("OO"), PropL(3000), PropL(2000)}, {}}}},
  };
  std::string out = BinaryFbxHeader(version);
  for (const FbxRec& r : top) out += EmitFbx(r, out.size());
  return out + std::string(13, '\0');
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that are no scene file: a fixed pseudo-random run with NULs in it.
std::string Garbage() {
  std::string out;
  uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>(x >> 24);
  }
  return out;
}

// ---- Loading through the importer, as the system does.

struct Loaded {
  bool ok = false;
  ImportError code = ImportError::kSuccess;
  std::string reason;
  Scene* scene = nullptr;
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = Manager::Create();
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    for (Scene* s : scenes_) s->Destroy();
    manager_->Destroy();
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  Loaded Load(const std::string& path) {
    Loaded result;
    result.scene = Scene::Create(manager_, "");
    scenes_.push_back(result.scene);
    Importer* importer = Importer::Create(manager_, "");
    int format = -1;
    EXPECT_TRUE(IOPluginRegistry::Instance().DetectReaderFileFormat(path, format)) << path;
    importer->SetFileFormat(format);
    EXPECT_TRUE(importer->Initialize(path)) << importer->GetLastErrorString();
    result.ok = importer->Import(result.scene);
    result.code = importer->GetLastErrorCode();
    result.reason = importer->GetLastErrorString();
    importer->Destroy();
    return result;
  }

  Manager* manager_ = nullptr;
  std::vector<Scene*> scenes_;
  kola_test::TempFolder folder_{"kola-reader"};
  fs::path dir_ = folder_.path();
};

std::vector<std::vector<int>> Polygons(const Mesh& mesh) {
  std::vector<std::vector<int>> polygons(static_cast<size_t>(mesh.GetPolygonCount()));
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    for (int c = 0; c < mesh.GetPolygonSize(p); ++c) polygons[static_cast<size_t>(p)].push_back(mesh.GetPolygonVertex(p, c));
  }
  return polygons;
}

std::vector<std::array<double, 2>> UVs(const UVElement& e) {
  std::vector<std::array<double, 2>> out;
  for (const Vector2& v : e.direct) out.push_back({v.x, v.y});
  return out;
}

void ExpectNear(const Double3& actual, const Double3& expected, double tolerance = 1e-5) {
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// The unit view direction of a camera, from its position to its interest.
Double3 ViewDirection(const Camera& camera) {
  const Double3 p = camera.GetDouble3("Position"), i = camera.GetDouble3("InterestPosition");
  const Double3 d{i[0] - p[0], i[1] - p[1], i[2] - p[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return {d[0] / length, d[1] / length, d[2] / length};
}

Mesh* MeshOf(Node* node) { return node ? Cast<Mesh>(node->GetNodeAttribute()) : nullptr; }

// ---- FBX

using ReaderFbxTest = ReaderTest;

TEST_F(ReaderFbxTest, NodesTransformsAndOneMeshAcrossMaterials) {
  const Loaded r = Load(kData + "scene.fbx");
  ASSERT_TRUE(r.ok) << r.reason;
  Node* root = r.scene->GetRootNode();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Panel", "Rig", "Lamp"}));
  EXPECT_EQ(ChildNames(FindNode(root, "Rig")), std::vector<std::string>{"Eye"});

  Node* panel = FindNode(root, "Panel");
  ExpectNear(panel->GetDouble3("Lcl Translation"), {1, 2, 3});
  ExpectNear(panel->GetDouble3("Lcl Rotation"), {30, 0, 0});
  ExpectNear(panel->GetDouble3("Lcl Scaling"), {2, 2, 2});

  // The mesh as the file stores it: its control points, quads kept.
  Mesh* mesh = MeshOf(panel);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetName(), "Panel");
  EXPECT_EQ(mesh->ControlPoints(), (std::vector<Vector4>{{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1},
                                                         {0, 1, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 1}}));
  EXPECT_EQ(Polygons(*mesh), (std::vector<std::vector<int>>{{0, 1, 2, 3}, {1, 4, 5, 2}}));
  const Layer* layer = mesh->GetLayer(0);
  ASSERT_NE(layer, nullptr);

  const NormalElement* normals = layer->GetNormals();
  ASSERT_NE(normals, nullptr);
  // In the file's own mode: one normal per polygon corner.
  EXPECT_EQ(normals->mapping, MappingMode::kByPolygonVertex);
  EXPECT_EQ(normals->reference, ReferenceMode::kDirect);
  EXPECT_EQ(normals->direct, std::vector<Vector4>(8, Vector4{0, 0, 1, 0}));

  const UVElement* uvs = layer->GetUVs(kDiffuseTextures);
  ASSERT_NE(uvs, nullptr);
  EXPECT_EQ(uvs->mapping, MappingMode::kByPolygonVertex);
  EXPECT_EQ(uvs->reference, ReferenceMode::kIndexToDirect);
  EXPECT_EQ(UVs(*uvs), (std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0}, {0.5, 1}}));
  EXPECT_EQ(uvs->index, (std::vector<int32_t>{0, 1, 2, 3, 4, 1, 2, 5}));

  const MaterialElement* materials = layer->GetMaterials();
  ASSERT_NE(materials, nullptr);
  EXPECT_EQ(materials->mapping, MappingMode::kByPolygon);
  EXPECT_EQ(materials->reference, ReferenceMode::kIndexToDirect);
  EXPECT_EQ(materials->index, (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(panel->GetMaterialCount(), 2);
  EXPECT_EQ(panel->GetMaterial(0)->GetName(), "Red");
  EXPECT_EQ(panel->GetMaterial(1)->GetName(), "Blue");
  EXPECT_TRUE(panel->GetMaterial(0)->Is(ClassId::kSurfacePhong));
  EXPECT_FALSE(panel->GetMaterial(1)->Is(ClassId::kSurfacePhong));
  EXPECT_TRUE(panel->GetMaterial(1)->Is(ClassId::kSurfaceLambert));
}

TEST_F(ReaderFbxTest, MaterialColoursAreTheStoredOnesNotMultipliedByTheirFactors) {
  const Loaded r = Load(kData + "scene.fbx");
  ASSERT_TRUE(r.ok) << r.reason;
  Node* panel = FindNode(r.scene->GetRootNode(), "Panel");
  const SurfaceMaterial* red = panel->GetMaterial(0);
  ExpectNear(red->GetDouble3("DiffuseColor"), {0.8, 0.2, 0.1});
  EXPECT_DOUBLE_EQ(red->GetDouble("DiffuseFactor"), 0.5);
  ExpectNear(red->GetDouble3("AmbientColor"), {0.1, 0.1, 0.1});
  EXPECT_DOUBLE_EQ(red->GetDouble("AmbientFactor"), 0.5);
  ExpectNear(red->GetDouble3("SpecularColor"), {0.9, 0.9, 0.9});
  EXPECT_DOUBLE_EQ(red->GetDouble("SpecularFactor"), 0.25);
  EXPECT_DOUBLE_EQ(red->GetDouble("ShininessExponent"), 30);
  EXPECT_DOUBLE_EQ(red->GetDouble("TransparencyFactor"), 0.25);  // Opacity 0.75
  // What the file leaves out keeps the material's default.
  const SurfaceMaterial* blue = panel->GetMaterial(1);
  ExpectNear(blue->GetDouble3("DiffuseColor"), {0.1, 0.2, 0.8});
  ExpectNear(blue->GetDouble3("AmbientColor"), {0.2, 0.2, 0.2});
  EXPECT_DOUBLE_EQ(blue->GetDouble("DiffuseFactor"), 1.0);

  // The same from a binary file.
  const Loaded binary = Load(Write("binary.fbx", MakeBinaryFbx(7400, 0)));
  ASSERT_TRUE(binary.ok) << binary.reason;
  Node* quad = FindNode(binary.scene->GetRootNode(), "Quad");
  ASSERT_NE(quad, nullptr);
  ASSERT_EQ(quad->GetMaterialCount(), 1);
  ExpectNear(quad->GetMaterial(0)->GetDouble3("DiffuseColor"), {0.6, 0.4, 0.2});
  EXPECT_DOUBLE_EQ(quad->GetMaterial(0)->GetDouble("DiffuseFactor"), 0.5);
  EXPECT_EQ(Polygons(*MeshOf(quad)), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
}

TEST_F(ReaderFbxTest, TexturesKeepFileNameTransformAndLayers) {
  const Loaded r = Load(kData + "scene.fbx");
  ASSERT_TRUE(r.ok) << r.reason;
  const SurfaceMaterial* red = FindNode(r.scene->GetRootNode(), "Panel")->GetMaterial(0);

  const Property* diffuse = red->FindProperty("DiffuseColor");
  ASSERT_NE(diffuse, nullptr);
  ASSERT_EQ(diffuse->SourceCount(ClassId::kTexture), 1);
  const auto* brick = Cast<Texture>(diffuse->Source(ClassId::kTexture, 0));
  EXPECT_FALSE(brick->Is(ClassId::kLayeredTexture));
  EXPECT_EQ(brick->GetName(), "brick");
  EXPECT_EQ(brick->GetFileName(), "maps/brick.png");
  ExpectNear(brick->GetDouble3("Translation"), {0.25, 0.5, 0});
  ExpectNear(brick->GetDouble3("Scaling"), {2, 3, 1});

  // Two textures on one channel come as one layered texture with the file's blend modes.
  const Property* emissive = red->FindProperty("EmissiveColor");
  ASSERT_NE(emissive, nullptr);
  ASSERT_EQ(emissive->SourceCount(ClassId::kLayeredTexture), 1);
  const auto* layered = Cast<LayeredTexture>(emissive->Source(ClassId::kLayeredTexture, 0));
  ASSERT_EQ(layered->GetInputCount(), 2);
  EXPECT_EQ(layered->GetInput(0)->GetFileName(), "dirt.png");
  EXPECT_EQ(layered->GetInput(1)->GetFileName(), "moss.png");
  EXPECT_EQ(layered->GetBlendMode(0), static_cast<int32_t>(BlendMode::kAdditive));
  EXPECT_EQ(layered->GetBlendMode(1), static_cast<int32_t>(BlendMode::kModulate));
}

TEST_F(ReaderFbxTest, CameraInWorldSpaceAndLightAsStored) {
  const Loaded r = Load(kData + "scene.fbx");
  ASSERT_TRUE(r.ok) << r.reason;
  Node* root = r.scene->GetRootNode();

  // Eye sits at (5, 0, 0) under Rig at (0, 0, 10), turned 90 degrees about y: an FBX camera
  // looks down its x axis, so it looks down -z.
  const auto* camera = Cast<Camera>(FindNode(root, "Eye")->GetNodeAttribute());
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetName(), "Eye");
  ExpectNear(camera->GetDouble3("Position"), {5, 0, 10});
  ExpectNear(ViewDirection(*camera), {0, 0, -1});
  ExpectNear(camera->GetDouble3("UpVector"), {0, 1, 0});
  EXPECT_NEAR(camera->GetDouble("FieldOfView"), 40, 1e-4);
  EXPECT_NEAR(camera->GetDouble("NearPlane"), 0.5, 1e-6);
  EXPECT_NEAR(camera->GetDouble("FarPlane"), 500, 1e-6);
  EXPECT_EQ(camera->GetInt("CameraProjectionType"), 0);

  // Intensity 50 stays apart from the colour; the attribute keeps its own name.
  const auto* light = Cast<Light>(FindNode(root, "Lamp")->GetNodeAttribute());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetName(), "LampShape");
  EXPECT_EQ(light->GetInt("LightType"), 2);
  ExpectNear(light->GetDouble3("Color"), {1, 0.5, 0.25});
  EXPECT_DOUBLE_EQ(light->GetDouble("Intensity"), 50);
  EXPECT_DOUBLE_EQ(light->GetDouble("Cone angle"), 60);
  EXPECT_EQ(light->GetString("FileName"), "");
}

// A layered texture inside another is refused; materials by corner or by control point
// are read as stored.
TEST_F(ReaderFbxTest, NestedLayeredTexturesAreRefusedAndMaterialsByCornerRead) {
  std::ifstream in(kData + "scene.fbx", std::ios::binary);
  const std::string good{std::istreambuf_iterator<char>(in), {}};
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const Loaded nested =
      Load(Write("nested_layers.fbx", replaced("Connections:  {\n", "Connections:  {\n\tC: \"OO\",7100,7100\n")));
  EXPECT_FALSE(nested.ok);
  EXPECT_EQ(nested.code, ImportError::kUnsupportedFormat);
  EXPECT_NE(nested.reason.find("layered texture"), std::string::npos) << nested.reason;

  const std::string byPolygon =
      "MappingInformationType: \"ByPolygon\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n\t\t\tMaterials: *2 {\n\t\t\t\ta: 0,1";
  const struct {
    const char* name;
    std::string text;
    MappingMode mapping;
    std::vector<int32_t> index;
  } cases[] = {
      {"by_corner.fbx",
       replaced(byPolygon, "MappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: "
                           "\"IndexToDirect\"\n\t\t\tMaterials: *8 {\n\t\t\t\ta: 0,0,0,0,1,1,1,1"),
       MappingMode::kByPolygonVertex, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"by_point.fbx",
       replaced(byPolygon, "MappingInformationType: \"ByVertice\"\n\t\t\tReferenceInformationType: "
                           "\"IndexToDirect\"\n\t\t\tMaterials: *6 {\n\t\t\t\ta: 0,1,0,0,0,1"),
       MappingMode::kByControlPoint, {0, 1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded r = Load(Write(c.name, c.text));
    ASSERT_TRUE(r.ok) << r.reason;
    const Node* panel = FindNode(r.scene->GetRootNode(), "Panel");
    ASSERT_NE(panel, nullptr);
    const auto* mesh = Cast<Mesh>(panel->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    const MaterialElement* e = mesh->GetLayer(0)->GetMaterials();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mapping, c.mapping);
    EXPECT_EQ(e->index, c.index);
  }
}

TEST_F(ReaderFbxTest, OldAndEncryptedFilesFailWithTheirCode) {
  const struct {
    const char* name;
    std::string bytes;
    ImportError code;
    const char* says;
  } cases[] = {
      {"ascii6100.fbx",
       "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\nObjects:  {\n}\n",
       ImportError::kUnsupportedVersion, "6100"},
      {"binary6100.fbx", MakeBinaryFbx(6100, 0), ImportError::kUnsupportedVersion, "6100"},
      {"ascii_encrypted.fbx",
       "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n\tEncryptionType: 1\n}\n",
       ImportError::kPasswordError, "password"},
      {"binary_encrypted.fbx", MakeBinaryFbx(7400, 1), ImportError::kPasswordError, "password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded r = Load(Write(c.name, c.bytes));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
    EXPECT_EQ(r.scene->GetRootNode()->GetChildCount(), 0);
  }
}

// ---- OBJ, COLLADA, 3DS, DXF

TEST(ReaderObjTest, QuadStaysAQuadAndMaterialGroupsMakeOneMesh) {
  Manager* manager = Manager::Create();
  Scene* scene = Scene::Create(manager, "");
  int format = -1;
  ASSERT_TRUE(IOPluginRegistry::Instance().DetectReaderFileFormat("panel.obj", format));
  // Straight through the reader, without the importer around it.
  Reader* reader = IOPluginRegistry::Instance().GetReader(format);
  Failure failure;
  ASSERT_TRUE(reader->Read(kData + "panel.obj", *scene, IOSettings::Instance(), failure)) << failure.reason;
  EXPECT_FALSE(reader->IsFbx(kData + "panel.obj"));

  Node* panel = FindNode(scene->GetRootNode(), "Panel");
  ASSERT_NE(panel, nullptr);
  Mesh* mesh = MeshOf(panel);
  ASSERT_NE(mesh, nullptr);
  // Corners that share position and normal share a control point, whatever their uv.
  EXPECT_EQ(mesh->GetControlPointsCount(), 5);
  EXPECT_EQ(Polygons(*mesh), (std::vector<std::vector<int>>{{0, 1, 2, 3}, {1, 4, 2}}));
  const Layer* layer = mesh->GetLayer(0);
  EXPECT_EQ(layer->GetNormals()->direct, std::vector<Vector4>(5, Vector4{0, 0, 1, 0}));
  EXPECT_EQ(UVs(*layer->GetUVs()), (std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  EXPECT_EQ(layer->GetUVs()->index, (std::vector<int32_t>{0, 1, 2, 3, 1, 0, 2}));
  EXPECT_EQ(layer->GetMaterials()->mapping, MappingMode::kByPolygon);
  EXPECT_EQ(layer->GetMaterials()->index, (std::vector<int32_t>{0, 1}));

  ASSERT_EQ(panel->GetMaterialCount(), 2);
  const SurfaceMaterial* red = panel->GetMaterial(0);
  EXPECT_EQ(red->GetName(), "Red");
  EXPECT_TRUE(red->Is(ClassId::kSurfacePhong));
  ExpectNear(red->GetDouble3("DiffuseColor"), {0.8, 0.2, 0.1});
  ExpectNear(red->GetDouble3("SpecularColor"), {0.5, 0.5, 0.5});
  EXPECT_DOUBLE_EQ(red->GetDouble("ShininessExponent"), 30);
  EXPECT_NEAR(red->GetDouble("TransparencyFactor"), 0.25, 1e-6);
  const Property* diffuse = red->FindProperty("DiffuseColor");
  ASSERT_EQ(diffuse->SourceCount(ClassId::kTexture), 1);
  EXPECT_EQ(Cast<Texture>(diffuse->Source(ClassId::kTexture, 0))->GetFileName(), "maps/brick.png");
  EXPECT_FALSE(panel->GetMaterial(1)->Is(ClassId::kSurfacePhong));

  scene->Destroy();
  manager->Destroy();
}

// The frame a COLLADA document declares, as the scene keeps it (centimetres per unit).
TEST(ColladaFrameTest, UnitAndUpAxisFromTheAsset) {
  struct Case {
    const char* what;
    const char* document;
    double unit;
    int32_t up, upSign, front, frontSign, coord, coordSign;
  };
  const char* open = "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\">";
  const Case cases[] = {
      {"no asset: metres, Y up", "<library_nodes/>", 100, 1, 1, 2, 1, 0, 1},
      {"inches, Z up", "<asset><unit meter=\"0.0254\"/><up_axis>Z_UP</up_axis></asset>", 2.54, 2, 1, 1, -1, 0, 1},
      {"X up", "<asset><up_axis> X_UP </up_axis></asset>", 100, 0, 1, 2, 1, 1, -1},
      {"a commented-out axis is no axis", "<asset><!-- <up_axis>Z_UP</up_axis> --><unit meter=\"0.01\"/></asset>", 1, 1, 1, 2, 1, 0, 1},
      {"a unit that is no number is left out", "<asset><unit meter=\"abc\"/><up_axis>Z_UP</up_axis></asset>", 100, 2, 1, 1, -1, 0, 1},
      {"only the asset counts", "<asset/><library_x><up_axis>Z_UP</up_axis></library_x>", 100, 1, 1, 2, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GlobalSettings frame = ColladaFrame(std::string(open) + c.document + "</COLLADA>");
    EXPECT_DOUBLE_EQ(frame.unitScaleFactor, c.unit);
    EXPECT_EQ(std::vector<int32_t>({frame.upAxis, frame.upAxisSign, frame.frontAxis, frame.frontAxisSign, frame.coordAxis,
                                    frame.coordAxisSign}),
              std::vector<int32_t>({c.up, c.upSign, c.front, c.frontSign, c.coord, c.coordSign}));
  }
  EXPECT_DOUBLE_EQ(ColladaFrame("not xml at all").unitScaleFactor, 100);
}

TEST(ColladaFrameTest, NodesWhoseGeometryBindsNoMaterial) {
  const std::string document =
      "<COLLADA><library_visual_scenes><visual_scene id=\"s\">"
      "<node id=\"a\" name=\"Bare\"><instance_geometry url=\"#g\"/>"
      "  <node id=\"b\" name=\"Bound\"><instance_geometry url=\"#g\"><bind_material><technique_common>"
      "    <instance_material symbol=\"m\" target=\"#red\"/></technique_common></bind_material></instance_geometry></node>"
      "</node>"
      "<node id=\"c\"><instance_geometry url=\"#g\"></instance_geometry></node>"
      "<node id=\"d\" name=\"Group\"/>"
      "</visual_scene></library_visual_scenes></COLLADA>";
  EXPECT_EQ(ColladaNodesWithoutMaterial(document), (std::set<std::string>{"Bare", "c"}));
  // A document cut short ends the reading; what was seen of it counts.
  EXPECT_EQ(ColladaNodesWithoutMaterial("<COLLADA><node id=\"x\"><instance_geometry url=\"#g\"/>"),
            std::set<std::string>{"x"});
}

// Assimp takes <xmag> for a field of view; the document's own pass says which nodes hold an
// orthographic camera and how wide it sees (half the width, as <xmag> gives it).
TEST(ColladaFrameTest, OrthographicCamerasByTheNodesThatInstanceThem) {
  const std::string document =
      "<COLLADA><library_visual_scenes><visual_scene id=\"s\">"
      "<node name=\"Plan\"><instance_camera url=\"#x\"/></node>"
      "<node id=\"side\"><instance_camera url=\"#y\"/></node>"
      "<node name=\"Tall\"><instance_camera url=\"#yonly\"/></node>"
      "<node name=\"Blank\"><instance_camera url=\"#none\"/></node>"
      "<node name=\"Tiny\"><instance_camera url=\"#tiny\"/></node>"
      "<node name=\"Eye\"><instance_camera url=\"#persp\"/></node>"
      "<node name=\"Elsewhere\"><instance_camera url=\"other.dae#x\"/></node>"
      "</visual_scene></library_visual_scenes>"
      // The library may follow the nodes that use it.
      "<library_cameras>"
      "<camera id=\"x\"><optics><technique_common><orthographic><xmag> 3 </xmag><ymag>1</ymag>"
      "<aspect_ratio>1.5</aspect_ratio></orthographic></technique_common></optics></camera>"
      "<camera id=\"y\"><optics><technique_common><orthographic><ymag>2</ymag><aspect_ratio>1.5</aspect_ratio>"
      "</orthographic></technique_common></optics></camera>"
      "<camera id=\"yonly\"><optics><technique_common><orthographic><ymag>2</ymag></orthographic>"
      "</technique_common></optics></camera>"
      "<camera id=\"none\"><optics><technique_common><orthographic><xmag>wide</xmag><ymag>-2</ymag>"
      "</orthographic></technique_common></optics></camera>"
      "<camera id=\"tiny\"><optics><technique_common><orthographic><ymag>1e-200</ymag>"
      "<aspect_ratio>1e-200</aspect_ratio></orthographic></technique_common></optics></camera>"
      "<camera id=\"persp\"><optics><technique_common><perspective><xfov>3</xfov></perspective>"
      "</technique_common></optics></camera>"
      "</library_cameras></COLLADA>";
  EXPECT_EQ(ColladaOrthographicCameras(document),
            (std::map<std::string, double>{{"Plan", 3}, {"side", 3}, {"Tall", 2}, {"Blank", 1}, {"Tiny", 1}}));
  EXPECT_TRUE(ColladaOrthographicCameras("not xml at all").empty());
}

using ReaderDaeTest = ReaderTest;

// An orthographic camera keeps its projection and its width (as the angle that spans it at
// the focus distance); a light colour above 1 is a colour in 0..1 with an intensity.
TEST_F(ReaderDaeTest, OrthographicCameraAndLightColourAboveOne) {
  const Loaded r = Load(kData + "plan_and_bulb.dae");
  ASSERT_TRUE(r.ok) << r.reason;
  Node* root = r.scene->GetRootNode();
  const auto* camera = Cast<Camera>(FindNode(root, "Plan")->GetNodeAttribute());
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetInt("CameraProjectionType"), 1);
  const double focus = camera->GetDouble("FocusDistance");
  EXPECT_NEAR(WidthForFieldOfView(camera->GetDouble("FieldOfView"), focus), 6, 1e-9);
  ExpectNear(camera->GetDouble3("Position"), {0, 10, 0});
  ExpectNear(camera->GetDouble3("InterestPosition"), {0, 10 - focus, 0}, 1e-3);

  const struct {
    const char* name;
    Double3 color;
    double intensity;
  } lights[] = {{"Bulb", {1, 0.9, 0.8}, 1000}, {"Dim", {0.2, 0.4, 0.6}, 100}};
  for (const auto& l : lights) {
    SCOPED_TRACE(l.name);
    const auto* light = Cast<Light>(FindNode(root, l.name)->GetNodeAttribute());
    ASSERT_NE(light, nullptr);
    ExpectNear(light->GetDouble3("Color"), l.color);
    EXPECT_NEAR(light->GetDouble("Intensity"), l.intensity, 1e-4);
  }
}

// A third-party file with three cameras, the second orthographic with <xmag>3</xmag>.
TEST_F(ReaderDaeTest, ThirdPartyOrthographicCamera) {
  const std::string path = "/usr/share/assimp/models/Collada/cameras.dae";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is missing (package assimp-testmodels)";
  const Loaded r = Load(path);
  ASSERT_TRUE(r.ok) << r.reason;
  for (const char* name : {"Camera", "Camera_002", "Camera_003"}) {
    SCOPED_TRACE(name);
    Node* node = FindNode(r.scene->GetRootNode(), name);
    ASSERT_NE(node, nullptr);
    const auto* camera = Cast<Camera>(node->GetNodeAttribute());
    ASSERT_NE(camera, nullptr);
    const bool plan = std::string(name) == "Camera_002";
    EXPECT_EQ(camera->GetInt("CameraProjectionType"), plan ? 1 : 0);
    if (plan) {
      EXPECT_NEAR(WidthForFieldOfView(camera->GetDouble("FieldOfView"), camera->GetDouble("FocusDistance")), 6, 1e-9);
    }
  }
}

TEST_F(ReaderDaeTest, AMeshThatBindsNoMaterialHasNone) {
  const Loaded r = Load(kData + "unbound.dae");
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(FindNode(r.scene->GetRootNode(), "bare")->GetMaterialCount(), 0);
  ASSERT_EQ(FindNode(r.scene->GetRootNode(), "bound")->GetMaterialCount(), 1);
  EXPECT_EQ(FindNode(r.scene->GetRootNode(), "bound")->GetMaterial(0)->GetName(), "red");
}

TEST_F(ReaderDaeTest, NodesMaterialsCameraAndLight) {
  const Loaded r = Load(kData + "scene.dae");
  ASSERT_TRUE(r.ok) << r.reason;
  Node* root = r.scene->GetRootNode();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"base", "rig", "spot"}));
  Node* panel = FindNode(root, "panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetParent()->GetName(), "base");
  // The file's own coordinates: no turn for its Z_UP axis, which the scene keeps.
  EXPECT_EQ(r.scene->GetGlobalSettings().upAxis, 2);
  EXPECT_DOUBLE_EQ(r.scene->GetGlobalSettings().unitScaleFactor, 100);
  ExpectNear(FindNode(root, "base")->GetDouble3("Lcl Rotation"), {0, 0, 0});
  ExpectNear(panel->GetDouble3("Lcl Rotation"), {30, 0, 0});
  ExpectNear(panel->GetDouble3("Lcl Scaling"), {2, 2, 2});

  Mesh* mesh = MeshOf(panel);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(Polygons(*mesh), (std::vector<std::vector<int>>{{0, 1, 2, 3}, {1, 4, 5, 2}}));
  EXPECT_EQ(mesh->GetLayer(0)->GetMaterials()->index, (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(panel->GetMaterialCount(), 2);
  EXPECT_TRUE(panel->GetMaterial(0)->Is(ClassId::kSurfacePhong));
  ExpectNear(panel->GetMaterial(0)->GetDouble3("DiffuseColor"), {0.8, 0.1, 0.1});
  EXPECT_DOUBLE_EQ(panel->GetMaterial(0)->GetDouble("ShininessExponent"), 12);
  EXPECT_FALSE(panel->GetMaterial(1)->Is(ClassId::kSurfacePhong));

  // <xfov>60</xfov> is the full horizontal angle; the camera sits under "rig" at (1, 2, 3).
  const auto* camera = Cast<Camera>(FindNode(root, "eye")->GetNodeAttribute());
  ASSERT_NE(camera, nullptr);
  EXPECT_NEAR(camera->GetDouble("FieldOfView"), 60, 1e-4);
  ExpectNear(camera->GetDouble3("Position"), {1, 2, 13});
  ExpectNear(ViewDirection(*camera), {0, 0, -1});
  ExpectNear(camera->GetDouble3("UpVector"), {0, 1, 0});
  EXPECT_NEAR(camera->GetDouble("NearPlane"), 0.25, 1e-6);

  const auto* light = Cast<Light>(FindNode(root, "spot")->GetNodeAttribute());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetInt("LightType"), 2);
  ExpectNear(light->GetDouble3("Color"), {0.5, 0.25, 1});
  EXPECT_NEAR(light->GetDouble("Cone angle"), 50, 1e-4);
}

using Reader3dsTest = ReaderTest;

TEST_F(Reader3dsTest, MeshCameraAndLightAsStored) {
  const Loaded r = Load(Write("scene.3ds", Make3ds()));
  ASSERT_TRUE(r.ok) << r.reason;
  Node* root = r.scene->GetRootNode();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Panel", "Eye", "Lamp"}));
  // 3DS's Z-up coordinates stay as stored.
  ExpectNear(FindNode(root, "Panel")->GetDouble3("Lcl Rotation"), {0, 0, 0});

  Node* panel = FindNode(root, "Panel");
  Mesh* mesh = MeshOf(panel);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetControlPointsCount(), 6);
  EXPECT_EQ(Polygons(*mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 2}}));
  EXPECT_EQ(mesh->GetLayer(0)->GetMaterials()->index, (std::vector<int32_t>{0, 0, 1, 1}));
  ASSERT_EQ(panel->GetMaterialCount(), 2);
  ExpectNear(panel->GetMaterial(0)->GetDouble3("DiffuseColor"), {0.8, 0.2, 0.1});
  const Property* diffuse = panel->GetMaterial(0)->FindProperty("DiffuseColor");
  ASSERT_EQ(diffuse->SourceCount(ClassId::kTexture), 1);
  EXPECT_EQ(Cast<Texture>(diffuse->Source(ClassId::kTexture, 0))->GetFileName(), "brick.png");

  // World position and target as stored, the lens turned into a field of view, Z up.
  const auto* camera = Cast<Camera>(FindNode(root, "Eye")->GetNodeAttribute());
  ASSERT_NE(camera, nullptr);
  ExpectNear(camera->GetDouble3("Position"), {0, -10, 2});
  ExpectNear(camera->GetDouble3("InterestPosition"), {0, 0, 2});
  ExpectNear(camera->GetDouble3("UpVector"), {0, 0, 1});
  EXPECT_NEAR(camera->GetDouble("FieldOfView"), 45, 1e-3);
  EXPECT_NEAR(camera->GetDouble("NearPlane"), 0.5, 1e-6);
  EXPECT_NEAR(camera->GetDouble("FarPlane"), 900, 1e-3);

  // The colour without its multiplier, and the falloff (the full cone) as the cone angle.
  const auto* light = Cast<Light>(FindNode(root, "Lamp")->GetNodeAttribute());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetInt("LightType"), 2);
  ExpectNear(light->GetDouble3("Color"), {0.5, 0.25, 1});
  EXPECT_NEAR(light->GetDouble("Intensity"), 200, 1e-4);
  EXPECT_NEAR(light->GetDouble("Cone angle"), 40, 1e-4);
  EXPECT_NEAR(light->GetDouble("HotSpot"), 30, 1e-4);
}

using ReaderDxfTest = ReaderTest;

TEST_F(ReaderDxfTest, FacesByLayerWithRepeatedCornersDropped) {
  const Loaded r = Load(kData + "faces.dxf");
  ASSERT_TRUE(r.ok) << r.reason;
  Node* root = r.scene->GetRootNode();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Panel", "Roof"}));
  // The second face repeats its first corner: a triangle.
  EXPECT_EQ(Polygons(*MeshOf(FindNode(root, "Panel"))), (std::vector<std::vector<int>>{{0, 1, 2, 3}, {1, 4, 2}}));
  EXPECT_EQ(Polygons(*MeshOf(FindNode(root, "Roof"))), (std::vector<std::vector<int>>{{0, 1, 2}}));
  // DXF has no materials, and none are made up for it.
  for (const char* name : {"Panel", "Roof"}) {
    EXPECT_EQ(FindNode(root, name)->GetMaterialCount(), 0) << name;
    EXPECT_EQ(MeshOf(FindNode(root, name))->GetLayer(0)->GetMaterials(), nullptr) << name;
  }
}

// A value that starts with '{' marks an application group to the parser, which would skip
// the lines after it; as a layer's name it is a name, and the faces after it are read.
TEST_F(ReaderDxfTest, ALayerNamedWithABraceKeepsItsNameAndTheFacesAfterIt) {
  std::string dxf = ReadText(kData + "faces.dxf");
  for (size_t at; (at = dxf.find("\nPanel\n")) != std::string::npos;) dxf.replace(at, 7, "\n{Panel\n");
  const Loaded r = Load(Write("braced.dxf", dxf));
  ASSERT_TRUE(r.ok) << r.reason;
  Node* root = r.scene->GetRootNode();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"{Panel", "Roof"}));
  EXPECT_EQ(Polygons(*MeshOf(FindNode(root, "{Panel"))), (std::vector<std::vector<int>>{{0, 1, 2, 3}, {1, 4, 2}}));
  EXPECT_EQ(Polygons(*MeshOf(FindNode(root, "Roof"))), (std::vector<std::vector<int>>{{0, 1, 2}}));
}

// A polyface mesh: three points and one face whose corners are given by `corners` (a
// negative index marks the edge after that corner as hidden).
std::string Polyface(const std::string& corners) {
  std::string dxf = "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\n0\n66\n1\n70\n64\n71\n3\n72\n1\n";
  for (const char* point : {"10\n0\n20\n0\n30\n0\n", "10\n1\n20\n0\n30\n0\n", "10\n0\n20\n1\n30\n0\n"}) {
    dxf += std::string("0\nVERTEX\n8\n0\n") + point + "70\n192\n";
  }
  return dxf + "0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n0\n70\n128\n" + corners + "0\nSEQEND\n0\nENDSEC\n0\nEOF\n";
}

// Hidden edges are marked by negative corner indices, which the parser takes as huge
// unsigned ones: such a face was dropped, and a large one made it allocate gigabytes.
TEST_F(ReaderDxfTest, PolyfaceCornersMarkedHiddenStillMakeTheirFace) {
  for (const char* corners : {"71\n1\n72\n-2\n73\n3\n", "71\n-1\n72\n-2\n73\n-3\n", "71\n1\n72\n2\n73\n-2000000000\n"}) {
    SCOPED_TRACE(corners);
    const Loaded r = Load(Write("hidden.dxf", Polyface(corners)));
    if (std::string(corners).find("2000000000") != std::string::npos) {
      // An index past the points is refused as damage.
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.code, ImportError::kFileCorrupted);
      EXPECT_NE(r.reason.find("vertex index out of bounds"), std::string::npos) << r.reason;
      continue;
    }
    ASSERT_TRUE(r.ok) << r.reason;
    // One layer: Assimp hangs its mesh on the node it makes for the file.
    Node* file = FindNode(r.scene->GetRootNode(), "<DXF_ROOT>");
    ASSERT_NE(MeshOf(file), nullptr) << ::testing::PrintToString(ChildNames(r.scene->GetRootNode()));
    EXPECT_EQ(Polygons(*MeshOf(file)), (std::vector<std::vector<int>>{{0, 1, 2}}));
  }
}

TEST(DxfText, OnlyTheCornerIndicesOfFaceRecordsLoseTheirSign) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"0\nVERTEX\n8\n0\n71\n-2\n", "0\nVERTEX\n8\n0\n71\n 2\n"},  // a layer named "0" is no entity
      {"0\nVERTEX\r\n74\r\n  -12\r\n", "0\nVERTEX\r\n74\r\n   12\r\n"},
      // Codes as the parser reads them: with zeros or blanks, and lines ended by CR alone.
      {"00\nVERTEX\n071\n-2\n  72\n-3\n", "00\nVERTEX\n071\n 2\n  72\n 3\n"},
      {"0\rVERTEX\r73\r-2\r", "0\rVERTEX\r73\r 2\r"},
      // After a lost line the parser pairs "71" as a value: no corner.
      {"0\nVERTEX\n100\nAcDbPoly70\n128\n71\n-72\n", "0\nVERTEX\n100\nAcDbPoly70\n128\n71\n-72\n"},
      {"0\nPOLYLINE\n71\n-3\n", "0\nPOLYLINE\n71\n-3\n"},
      {"0\nVERTEX\n0\nLINE\n71\n-3\n", "0\nVERTEX\n0\nLINE\n71\n-3\n"},
      {"0\nVERTEX\n20\n-2\n71\n-2.5\n", "0\nVERTEX\n20\n-2\n71\n-2.5\n"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    MakeDxfFaceIndicesPositive(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// Pairs as the parser reads them, "code:value" each ("!" before a code line that is no
// plain number).
TEST(DxfText, GroupsArePairedAsTheParserPairsThem) {
  const struct {
    const char* text;
    const char* groups;
  } cases[] = {
      {"0\r\nSECTION\r2\nENTITIES\n", "0:SECTION|2:ENTITIES|"},
      // Blanks that start a line are skipped, except on the first; those that end it are kept.
      {"  8\nA\n\t 071 \n  B \n", "0:A|71:B |"},
      // An application group, through its "}", is skipped; so is a line left without a value.
      {"102\n{APP\n10\n5\n}\n10\n7\n20\n", "102:{APP|10:7|"},
      {"4294967306\n7\n-5\nY\n", "10:7|-5:Y|"},
      {"10\r\r\n0\n", "10:|"},
      {"0X3DFACE\n8\n", "!0:8|"},
      {"\xEF\xBB\xBF" "0\nSECTION\n", "0:SECTION|"},
  };
  for (const auto& c : cases) {
    std::string seen;
    DxfGroups groups(c.text);
    for (DxfGroup group; groups.Next(group);) {
      seen += (group.plainCode ? "" : "!") + std::to_string(group.code) + ":" + std::string(group.value) + "|";
    }
    EXPECT_EQ(seen, c.groups) << c.text;
  }
}

// The text as the parser gets it: cut after the EOF group, and a marker (a run of 0x01
// longer than any in the file) before each brace that starts a value outside group 102.
TEST(DxfText, PreparedSoThatTheParserPairsItAsTheFormatDoes) {
  const struct {
    const char* in;
    const char* out;
    std::map<std::string, std::string> names;
  } cases[] = {
      {"0\nEOF\n", "0\nEOF\n", {}},
      {"0\r\nEOF\r\n\x1A", "0\r\nEOF\r\n", {}},
      {"0\nEOF\nDrawn by hand\n0\nEOF\n", "0\nEOF\n", {}},
      // An application group, and the EOF inside it, are skipped as the parser skips them.
      {"102\n{APP\n0\nEOF\n102\n}\n0\nEOF\nmore", "102\n{APP\n0\nEOF\n102\n}\n0\nEOF\n", {}},
      {"8\n{L\n102\n{APP\n330\n1F\n102\n}\n2\n  {B\n0\nEOF", "8\n\x01{L\n102\n{APP\n330\n1F\n102\n}\n2\n  \x01{B\n0\nEOF",
       {{"\x01{L", "{L"}, {"\x01{B", "{B"}}},
      {"8\n\x01\x01{L\n8\n{L\n", "8\n\x01\x01{L\n8\n\x01\x01\x01{L\n", {{"\x01\x01\x01{L", "{L"}}},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    const PreparedDxf prepared = PrepareDxfText(text);
    EXPECT_EQ(text, c.out) << c.in;
    EXPECT_EQ(prepared.changed, text != c.in) << c.in;
    EXPECT_EQ(prepared.names, c.names) << c.in;
  }
}

TEST_F(ReaderTest, AnObjMeshWithoutMaterialGetsNone) {
  const Loaded r = Load(Write("bare.obj", "o Bare\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  ASSERT_TRUE(r.ok) << r.reason;
  Node* bare = FindNode(r.scene->GetRootNode(), "Bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetMaterialCount(), 0);
}

// ---- Every format

TEST_F(ReaderTest, DamagedFilesFailWithAReason) {
  const std::string fbx = ReadText(kData + "scene.fbx");
  const std::string dae = ReadText(kData + "scene.dae");
  const std::string dxf = ReadText(kData + "faces.dxf");
  const std::string tds = Make3ds();
  const std::string binary = MakeBinaryFbx(7400, 0);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage.fbx", Garbage()},
      {"garbage.dae", Garbage()},
      {"garbage.obj", Garbage()},
      {"garbage.3ds", Garbage()},
      {"garbage.dxf", Garbage()},
      {"cut.fbx", fbx.substr(0, fbx.size() / 2)},
      {"cut_binary.fbx", binary.substr(0, binary.size() / 2)},
      {"cut.dae", dae.substr(0, dae.size() / 2)},
      {"cut.3ds", tds.substr(0, tds.size() / 2)},
      {"cut.dxf", dxf.substr(0, dxf.size() - 8)},
      {"empty.3ds", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded r = Load(Write(c.name, c.bytes));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, ImportError::kFileCorrupted);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(r.scene->GetRootNode()->GetChildCount(), 0);
  }
}

TEST_F(ReaderTest, FilesWithNothingInThemAreRead) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty.fbx", "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n}\nConnections:  {\n}\n"},
      {"empty.obj", "# an OBJ file with nothing but comments in it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded r = Load(Write(c.name, c.text));
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.scene->GetRootNode()->GetChildCount(), 0);
  }
}

// The nodes of a scene, each with its polygon and material counts, in name order: what a
// reading must keep whole.
std::multiset<std::string> Contents(Node* node) {
  std::multiset<std::string> contents;
  for (int i = 0; i < node->GetChildCount(); ++i) {
    Node* child = node->GetChild(i);
    const Mesh* mesh = MeshOf(child);
    contents.insert(child->GetName() + ": " + std::to_string(mesh ? mesh->GetPolygonCount() : -1) + " polygons, " +
                    std::to_string(child->GetMaterialCount()) + " materials");
    contents.merge(Contents(child));
  }
  return contents;
}

std::string Utf16(const std::string& ascii, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

// A reading that would lose part of a file (or all of it) either keeps the whole scene or
// fails with a reason; it never succeeds with less. Each case names the file whose scene it
// must give, or none when it must fail.
TEST_F(ReaderTest, ReadingsGiveTheWholeSceneOrFail) {
  const std::string obj = ReadText(kData + "panel.obj");
  const std::string dae = ReadText(kData + "scene.dae");
  const std::string dxf = ReadText(kData + "faces.dxf");
  Write("panel.mtl", ReadText(kData + "panel.mtl"));
  std::string renamedNode = Make3ds();
  renamedNode[renamedNode.rfind("Panel")] = 'X';
  std::string daeUtf16 = dae;
  daeUtf16.replace(daeUtf16.find("utf-8"), 5, "UTF-16");
  const struct {
    const char* name;
    std::string bytes;
    std::string wholeScene;  // a file of the same scene, read as it is; empty: must fail
    std::string more = {};   // a node the case has beyond that scene
  } cases[] = {
      // Text with a UTF-16 byte-order mark, in either order, is read as the text it holds.
      {"panel_be.obj", Utf16(obj, false), Write("plain.obj", obj)},
      {"panel_le.obj", Utf16(obj, true), Write("plain.obj", obj)},
      {"faces_le.dxf", Utf16(dxf, true), Write("plain.dxf", dxf)},
      // What follows a DXF file's EOF group is no part of it.
      {"faces_sub.dxf", dxf + "\x1A", Write("plain.dxf", dxf)},
      {"faces_padded.dxf", dxf + std::string(512, '\0'), Write("plain.dxf", dxf)},
      {"faces_notes.dxf", dxf + "Drawn by hand\n0\n3DFACE\n8\nPanel\n10\n", Write("plain.dxf", dxf)},
      {"scene_le.dae", Utf16(daeUtf16, true), Write("plain.dae", dae)},
      {"panel_utf8_bom.obj", "\xEF\xBB\xBF" + obj, Write("plain.obj", obj)},
      {"cut_le.obj", Utf16(obj, true).substr(0, 101), ""},
      {"lone_surrogate.obj", Utf16(obj, true) + std::string("\x00\xD8", 2), ""},
      // A keyframer node renamed so that it names no object: the mesh stays, and so does the
      // node, empty.
      {"renamed_node.3ds", renamedNode, Write("plain.3ds", Make3ds()), "Xanel: -1 polygons, 0 materials"},
      // Files of another format under the ending.
      {"fbx_text.obj", ReadText(kData + "scene.fbx"), ""},
      {"fbx_binary.obj", MakeBinaryFbx(7400, 0), ""},
      {"collada.obj", dae, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded r = Load(Write(c.name, c.bytes));
    if (c.wholeScene.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.code, ImportError::kFileCorrupted);
      EXPECT_FALSE(r.reason.empty());
      EXPECT_EQ(r.scene->GetRootNode()->GetChildCount(), 0);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.reason;
    const Loaded whole = Load(c.wholeScene);
    ASSERT_TRUE(whole.ok) << whole.reason;
    ASSERT_GT(whole.scene->GetRootNode()->GetChildCount(), 0);
    std::multiset<std::string> expected = Contents(whole.scene->GetRootNode());
    if (!c.more.empty()) expected.insert(c.more);
    EXPECT_EQ(Contents(r.scene->GetRootNode()), expected);
  }
}

// The current folder for one scope.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(before_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path before_;
};

// The file names of a material channel's textures: its one texture, or the inputs of its
// layered texture.
std::vector<std::string> TextureFiles(const SurfaceMaterial& material, const char* channel) {
  std::vector<std::string> files;
  const Property* property = material.FindProperty(channel);
  if (!property) return files;
  for (int i = 0; i < property->SourceCount(ClassId::kTexture); ++i) {
    const auto* texture = Cast<Texture>(property->Source(ClassId::kTexture, i));
    if (const auto* layered = Cast<LayeredTexture>(texture)) {
      for (int j = 0; j < layered->GetInputCount(); ++j) files.push_back(layered->GetInput(j)->GetFileName());
    } else if (texture) {
      files.push_back(texture->GetFileName());
    }
  }
  return files;
}

// Scene files name their images relative to their own folder, which need not be the current
// one. Read from another folder, a name whose image sits beside the scene file comes back as
// that image's path, usable from anywhere; a name with no image there comes back as stored.
// Names written on Windows are found too: backslashes (a leading one too), and letters in
// another case.
TEST_F(ReaderTest, RelativeTextureNamesAreFoundBesideTheSceneFile) {
  const fs::path scenes = dir_ / "scenes";
  fs::create_directories(scenes / "maps");
  for (const char* name : {"scene.fbx", "panel.obj", "panel.mtl"}) fs::copy_file(kData + name, scenes / name);
  for (const char* image : {"maps/brick.png", "dirt.png"}) std::ofstream(scenes / image) << "image";
  // Beside the folder the scene is read from, not beside the scene: no image of the scene's.
  std::ofstream(dir_ / "moss.png") << "image";
  // The same scenes as written on Windows, the spot light made a projector.
  std::string fbx = ReadText(kData + "scene.fbx");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"maps/brick.png\"", "\".\\Maps\\BRICK.png\""},
                                 {"\"LightType\", \"enum\", \"\", \"\",2",
                                  "\"LightType\", \"enum\", \"\", \"\",2\n\t\t\tP: \"FileName\", \"KString\", \"\", \"\", \".\\Dirt.PNG\""}}) {
    const size_t at = fbx.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    fbx.replace(at, from.size(), to);
  }
  std::ofstream(scenes / "windows.fbx") << fbx;
  std::ofstream(scenes / "windows.obj") << "mtllib windows.mtl\no Panel\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red\nf 1 2 3\n";
  std::ofstream(scenes / "windows.mtl") << "newmtl Red\nmap_Kd .\\MAPS\\Brick.png\n";
  std::ofstream(scenes / "windows.3ds", std::ios::binary) << Make3ds("\\MAPS\\BRICK.PNG", ".\\Dirt.PNG");

  Loaded fbxScene, objScene, fbxWindows, objWindows, tdsWindows;
  {
    // By a path relative to the current folder, which is not the scene's.
    CurrentFolder reading(dir_);
    fbxScene = Load("scenes/scene.fbx");
    objScene = Load("scenes/panel.obj");
    fbxWindows = Load("scenes/windows.fbx");
    objWindows = Load("scenes/windows.obj");
    tdsWindows = Load("scenes/windows.3ds");
  }
  for (const Loaded* loaded : {&fbxScene, &objScene, &fbxWindows, &objWindows, &tdsWindows}) {
    ASSERT_TRUE(loaded->ok) << loaded->reason;
  }
  const std::string beside = (fs::canonical(scenes) / "").string();

  CurrentFolder elsewhere("/");
  const auto material = [](const Loaded& loaded) -> const SurfaceMaterial& {
    return *FindNode(loaded.scene->GetRootNode(), "Panel")->GetMaterial(0);
  };
  const auto projector = [](const Loaded& loaded) {
    const auto* light = Cast<Light>(FindNode(loaded.scene->GetRootNode(), "Lamp")->GetNodeAttribute());
    return light ? light->GetString("FileName") : "no light";
  };
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> expected;
  } cases[] = {
      {"FBX diffuse", TextureFiles(material(fbxScene), "DiffuseColor"), {beside + "maps/brick.png"}},
      {"FBX layered emissive", TextureFiles(material(fbxScene), "EmissiveColor"), {beside + "dirt.png", "moss.png"}},
      {"OBJ diffuse", TextureFiles(material(objScene), "DiffuseColor"), {beside + "maps/brick.png"}},
      {"FBX diffuse written on Windows", TextureFiles(material(fbxWindows), "DiffuseColor"), {beside + "maps/brick.png"}},
      {"FBX projector image", {projector(fbxWindows)}, {beside + "dirt.png"}},
      {"OBJ diffuse written on Windows", TextureFiles(material(objWindows), "DiffuseColor"), {beside + "maps/brick.png"}},
      {"3DS diffuse written on Windows", TextureFiles(material(tdsWindows), "DiffuseColor"), {beside + "maps/brick.png"}},
      {"3DS projector image", {projector(tdsWindows)}, {beside + "dirt.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.files, c.expected);
    for (const std::string& file : c.files) {
      if (fs::path(file).is_absolute()) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
      }
    }
  }
}

// A binary file written by the FBX SDK itself (from Assimp's test models): its diffuse
// colour (1, 0.5, 0.5) at factor 0.5, which Assimp hands on as (0.5, 0.25, 0.25).
TEST_F(ReaderFbxTest, StoredColoursFromASdkWrittenBinaryFile) {
  const std::string path = "/usr/share/assimp/models/FBX/phong_cube.fbx";
  if (!fs::exists(path)) GTEST_SKIP() << "assimp-testmodels is not installed";
  const Loaded r = Load(path);
  ASSERT_TRUE(r.ok) << r.reason;
  Node* cube = FindNode(r.scene->GetRootNode(), "pCube1");
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(cube->GetMaterialCount(), 1);
  const SurfaceMaterial* phong = cube->GetMaterial(0);
  EXPECT_TRUE(phong->Is(ClassId::kSurfacePhong));
  ExpectNear(phong->GetDouble3("DiffuseColor"), {1, 0.5, 0.5});
  EXPECT_DOUBLE_EQ(phong->GetDouble("DiffuseFactor"), 0.5);
  ExpectNear(phong->GetDouble3("ReflectionColor"), {0.25, 0.5, 0.75});
}


// Whatever Assimp reads, a tree of nodes deeper than any reader takes is refused whole, as
// the FBX reader refuses one, and nothing of it reaches the scene.
TEST(AssimpSceneBuilder, ATreeDeeperThanAnyReaderTakesIsRefused) {
  for (const int depth : {kMaxModelDepth, kMaxModelDepth + 1}) {
    aiScene ai;
    ai.mRootNode = new aiNode("root");
    aiNode* last = ai.mRootNode;
    for (int i = 0; i < depth; ++i) {
      auto* child = new aiNode("n");
      last->addChildren(1, &child);
      last = child;
    }
    Manager* manager = Manager::Create();
    Scene* scene = Scene::Create(manager, "");
    SceneSource source;
    source.path = "/nowhere/deep.dae";
    if (depth <= kMaxModelDepth) {
      BuildScene(ai, *scene, source);
      int levels = 0;
      for (const Node* n = scene->GetRootNode(); n->GetChildCount() > 0; n = n->GetChild(0)) ++levels;
      EXPECT_EQ(levels, depth);
    } else {
      try {
        BuildScene(ai, *scene, source);
        ADD_FAILURE() << "a tree of " << depth << " levels was taken";
      } catch (const Refusal& refusal) {
        EXPECT_EQ(refusal.code, ImportError::kFileCorrupted);
        EXPECT_EQ(refusal.reason, "\"/nowhere/deep.dae\" is damaged: its models nest deeper than 1000 levels");
      }
      EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    }
    scene->Destroy();
    manager->Destroy();
  }
}

}  // namespace
}  // namespace fbx

// Each object with the material of each of its meshes ("-" for none), as the scene builder
// gets them.
std::string Layout(const fbx::ObjModel& model) {
  std::string layout;
  for (const fbx::ObjObject& object : model.objects) {
    layout += (layout.empty() ? "" : " ") + object.name + "[";
    std::string meshes;
    for (const size_t index : object.meshes) {
      const fbx::ObjMesh& mesh = model.meshes[index];
      if (mesh.faces.empty()) continue;
      meshes += (meshes.empty() ? "" : " ") +
                (mesh.material < 0 ? std::string("-") : model.materials[static_cast<size_t>(mesh.material)].name);
    }
    layout += meshes + "]";
  }
  return layout;
}

TEST(ObjReader, LaysOutObjectsMeshesAndMaterials) {
  const struct {
    const char* text;
    const char* layout;
  } cases[] = {
      // An object whose faces all come before the file's first usemtl has no material...
      {"o A\nf 1 2 3\nusemtl M\no B\nf 1 2 3\n", "A[-] B[M]"},
      {"f 1 2 3\no B\nusemtl M\nf 1 2 3\n", "defaultobject[-] B[M]"},
      {"g A\r\nf 1 2 3\r\ng  B \r\nf 1 2 3\r\n", "A[-] B[-]"},
      // ... one with faces on both sides of it has that material throughout.
      {"o A\nf 1 2 3\nusemtl M\nf 1 2 3\n", "A[M]"},
      // A mesh per run of one material; the material holds across objects.
      {"usemtl M\no A\nf 1 2 3\nusemtl N\nf 1 2 3\nusemtl M\nf 1 2 3\n", "A[M N M]"},
      {"usemtl M\no A\nf 1 2 3\no B\nl 1 2\n", "A[M] B[M]"},
      // Back to an object by its name: its faces go to it; a group is new each time it changes.
      {"o A\nf 1 2 3\no B\nf 1 2 3\no A\np 1\n", "A[- -] B[-]"},
      {"g A\nf 1 2 3\ng B\nf 1 2 3\ng A\nf 1 2 3\n", "A[-] B[-] A[-]"},
      // Words OBJ readers pass over, and a face that names vertices given after it.
      {"o A\nfo 1 2 3\ns 1\nf 4 5 6\n", "A[-]"},
  };
  for (const auto& c : cases) {
    fbx::ObjModel model;
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n" + std::string(c.text) + "v 1 1 0\nv 1 1 1\nv 0 1 1\n";
    const std::optional<std::string> failure = fbx::ParseObj(text, nullptr, model);
    ASSERT_FALSE(failure) << *failure << " in " << c.text;
    EXPECT_EQ(Layout(model), c.layout) << c.text;
  }
}

TEST(ObjReader, RefusesDamageWithItsLine) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"v 0 0 0\nf 1 1 1\n", nullptr},
      {"v 0 0 0\nf 1 1 0\n", "line 2 holds the damaged corner \"0\""},
      {"v 0 0 0\nf 1 +1 -1\n", nullptr},
      {"v 0 0 0\nf 1 1 -2\nv 0 0 1\n", "line 2 names vertex -2, past the 1 vertex the file holds before it"},
      {"v 0 0 0\nf 1 1 3\nv 0 0 1\n", "line 2 names vertex 3, past the 2 vertices the file holds"},
      // The first damage in the file is the one reported.
      {"v 0 0 0\nf 1 1 3\nf 1 1 0\n", "line 2 names vertex 3"},
      {"v 0 0 0\nl\n", "line 2 holds an \"l\" statement without corners"},
      {"v 0 0 x\n", "line 1 holds \"x\" where a number is expected"},
      {"v 0 0\n", "line 1 gives a vertex fewer than 3 numbers"},
      {"; FBX 7.4.0 project file\nv 0 0 0\n", "is not an OBJ file: its first statement, on line 1, is none of OBJ's"},
  };
  for (const auto& c : cases) {
    fbx::ObjModel model;
    const std::optional<std::string> failure = fbx::ParseObj(c.text, nullptr, model);
    if (!c.reason) {
      EXPECT_FALSE(failure) << *failure << " in " << c.text;
      continue;
    }
    ASSERT_TRUE(failure) << c.text;
    EXPECT_NE(failure->find(c.reason), std::string::npos) << *failure;
  }
}
