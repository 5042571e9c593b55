// The DXF and 3DS writers, checked by reading what they write back through our own reader
// (the registry's reader for the file's ending), as far as each format holds the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fbx/formats.h"
#include "platform/fbx/tds_scan.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/writer_support.h"
#include "tests/fbx/writer_fixture.h"
#include "tests/fbx/scene_find.h"
#include "tests/support/scene_reader.h"

namespace fbx {
namespace {

constexpr int kDxf = 3, k3ds = 4;  // writer numbers in the registry

Double3 Sub(const Double3& a, const Double3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Double3 Cross(const Double3& a, const Double3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Double3& a, const Double3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const Double3& v) { return std::sqrt(Dot(v, v)); }
Double3 Unit(const Double3& v) { return {v[0] / Length(v), v[1] / Length(v), v[2] / Length(v)}; }
bool Close(const Double3& a, const Double3& b, double tolerance = 1e-4) { return Length(Sub(a, b)) < tolerance; }

::testing::AssertionResult Near(const Double3& actual, const Double3& expected, double tolerance = 1e-4) {
  if (Close(actual, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not ("
                                       << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
}

// A triangle as read back: where its corners are in the world, their uvs and its material.
struct WorldTriangle {
  std::string node;
  std::array<Double3, 3> corners;
  std::array<Vector2, 3> uvs;
  std::string material;
  double Area() const { return Length(Cross(Sub(corners[1], corners[0]), Sub(corners[2], corners[0]))) / 2; }
  Double3 Normal() const { return Unit(Cross(Sub(corners[1], corners[0]), Sub(corners[2], corners[0]))); }
};

// Every polygon of every mesh under `node`, in world space; a polygon that is no triangle
// fails the test.
void CollectTriangles(const Node& node, std::vector<WorldTriangle>& out) {
  if (const Mesh* mesh = Cast<Mesh>(node.GetNodeAttribute())) {
    const Matrix world = NodeGlobalTransform(node);
    const Layer* layer = mesh->GetLayer(0);
    const UVElement* uvs = layer ? layer->GetUVs() : nullptr;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
      EXPECT_EQ(mesh->GetPolygonSize(p), 3) << node.GetName() << " polygon " << p;
      if (mesh->GetPolygonSize(p) != 3) continue;
      WorldTriangle t;
      t.node = node.GetName();
      for (int c = 0; c < 3; ++c) {
        const CornerRef at{p, mesh->GetPolygonVertexIndex(p) + c, mesh->GetPolygonVertex(p, c)};
        const Vector4& v = mesh->ControlPoints()[static_cast<size_t>(at.controlPoint)];
        t.corners[static_cast<size_t>(c)] = world.TransformPoint({v.x, v.y, v.z});
        if (const int i = uvs ? DirectPosition(*uvs, at) : -1; i >= 0)
          t.uvs[static_cast<size_t>(c)] = uvs->direct[static_cast<size_t>(i)];
      }
      const SurfaceMaterial* material = PolygonMaterial(node, *mesh, p);
      t.material = material ? material->GetName() : "";
      out.push_back(t);
    }
  }
  for (int i = 0; i < node.GetChildCount(); ++i) CollectTriangles(*node.GetChild(i), out);
}

// One 3DFACE of a DXF file: its layer, its four corners and its group 70 flags.
struct DxfFace {
  std::string layer;
  std::array<Double3, 4> corners{};
  int flags = -1;
};

std::vector<DxfFace> ReadDxfFaces(const std::string& text) {
  std::vector<DxfFace> faces;
  std::istringstream in(text);
  std::string code, value;
  bool inFace = false;
  while (std::getline(in, code) && std::getline(in, value)) {
    const int group = std::stoi(code);
    if (group == 0) {
      inFace = value == "3DFACE";
      if (inFace) faces.emplace_back();
      continue;
    }
    if (!inFace) continue;
    DxfFace& face = faces.back();
    if (group == 8) face.layer = value;
    if (group == 70) face.flags = std::stoi(value);
    if (group >= 10 && group <= 33 && group % 10 <= 3) {
      face.corners[static_cast<size_t>(group % 10)][static_cast<size_t>(group / 10 - 1)] = std::stod(value);
    }
  }
  return faces;
}

class WriterTest : public WriterFixture {
 protected:
  // These scenes are in the formats' own Z-up frame, so their coordinates are written as they
  // stand; the turn from other frames is tested on its own.
  WriterTest() { scene->SetGlobalSettings(ZUpFrame()); }

  // Writes the scene with registry writer `format`; false (with the reason) on failure.
  bool Write(int format, const std::string& path, std::string& reason) {
    Failure failure;
    const bool written = IOPluginRegistry::Instance().GetWriter(format)->Write(*scene, path, IOSettings::Instance(), failure);
    reason = failure.reason;
    return written;
  }
  Scene* WriteAndLoad(int format, const std::string& name) {
    std::string reason;
    EXPECT_TRUE(Write(format, File(name), reason)) << reason;
    return reader.Read(File(name));
  }

  kola_test::SceneReader reader{manager};
};

// Checks that `read` holds the sample's triangles where the sample has its polygons: the
// quad cut into two triangles that cover it, the triangle, the child's triangle, facing as
// the sample's faces do.
void ExpectSampleTriangles(Node& sampleRoot, const std::vector<WorldTriangle>& read, const std::string& format) {
  SCOPED_TRACE(format);
  std::map<std::string, double> areas;
  for (const WorldTriangle& t : read) {
    areas[t.node] += t.Area();
    EXPECT_TRUE(Near(t.Normal(), Unit(NodeGlobalTransform(*FindNode(&sampleRoot, t.node)).TransformVector({0, 0, 1}))))
        << t.node;
  }
  EXPECT_NEAR(areas["Parent"], 1.5 + 1.5, 1e-4) << "a cut that leaves the concave quad covers more than the quad";
  EXPECT_NEAR(areas["Child"], 0.5 * 2 * 1, 1e-4) << "the child's triangle, scaled by (1, 2)";
  // Every corner is where one of the node's points is in the world.
  for (const WorldTriangle& t : read) {
    const Node* node = FindNode(&sampleRoot, t.node);
    ASSERT_NE(node, nullptr) << t.node;
    const Mesh* mesh = Cast<Mesh>(node->GetNodeAttribute());
    const Matrix world = NodeGlobalTransform(*node);
    for (const Double3& corner : t.corners) {
      EXPECT_TRUE(std::any_of(mesh->ControlPoints().begin(), mesh->ControlPoints().end(),
                              [&](const Vector4& p) {
                                return Close(world.TransformPoint({p.x, p.y, p.z}), corner);
                              }))
          << t.node << ": a corner at (" << corner[0] << ", " << corner[1] << ", " << corner[2] << ")";
    }
  }
  EXPECT_EQ(std::count_if(read.begin(), read.end(), [](const WorldTriangle& t) { return t.node == "Parent"; }), 3);
  EXPECT_EQ(std::count_if(read.begin(), read.end(), [](const WorldTriangle& t) { return t.node == "Child"; }), 1);
}

using DxfWriter = WriterTest;
using TdsWriter = WriterTest;
using DxfWriterAndTdsWriter = WriterTest;

TEST_F(DxfWriter, WritesFacesInWorldSpaceOnALayerPerNodeWithHiddenEdges) {
  BuildSample(Sample::kTriangles);
  const size_t objects = scene->Objects().size();
  Scene* read = WriteAndLoad(kDxf, "sample.dxf");
  EXPECT_EQ(scene->Objects().size(), objects) << "the caller's scene is only read";
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(ChildNames(read->GetRootNode()), (std::vector<std::string>{"Parent", "Child"}));
  std::vector<WorldTriangle> triangles;
  CollectTriangles(*read->GetRootNode(), triangles);
  ExpectSampleTriangles(*scene->GetRootNode(), triangles, "dxf");

  // Hidden: the triangle's side from (3, 0) to (2, 1), and the cut through the quad (a
  // side between two of the quad's corners that is none of the quad's sides). Bit k of
  // group 70 hides side k; a triangle's closing side is also the face's fourth edge.
  const Matrix world = NodeGlobalTransform(*sampleParent);
  std::vector<Double3> quad;
  for (const Double3& p : {Double3{0, 0, 0}, Double3{2, 1, 0}, Double3{0, 2, 0}, Double3{0.5, 1, 0}}) {
    quad.push_back(world.TransformPoint(p));
  }
  const auto quadCorner = [&](const Double3& a) {
    return static_cast<int>(std::find_if(quad.begin(), quad.end(), [&](const Double3& q) { return Close(a, q); }) -
                            quad.begin());
  };
  const auto joins = [](const Double3& a, const Double3& b, const Double3& p, const Double3& q) {
    return (Close(a, p) && Close(b, q)) || (Close(a, q) && Close(b, p));
  };
  const std::vector<DxfFace> faces = ReadDxfFaces(Read(File("sample.dxf")));
  ASSERT_EQ(faces.size(), 4u);
  int hiddenSides = 0;
  for (const DxfFace& face : faces) {
    EXPECT_TRUE(face.corners[3] == face.corners[2]) << "a triangle repeats its third corner";
    ASSERT_GE(face.flags, 0) << "every face says which edges it hides";
    for (int side = 0; side < 3; ++side) {
      const Double3& a = face.corners[static_cast<size_t>(side)];
      const Double3& b = face.corners[static_cast<size_t>((side + 1) % 3)];
      const int i = quadCorner(a), j = quadCorner(b);
      const bool cut = face.layer == "Parent" && i < 4 && j < 4 && (i - j + 4) % 4 == 2;
      const bool hidden = cut || joins(a, b, world.TransformPoint({3, 0, 0}), world.TransformPoint({2, 1, 0}));
      const int bits = side < 2 ? 1 << side : 4 | 8;
      EXPECT_EQ(face.flags & bits, hidden ? bits : 0) << face.layer << " side " << side << " flags " << face.flags;
      hiddenSides += hidden;
    }
  }
  EXPECT_EQ(hiddenSides, 3) << "the hidden side and both halves of the cut";
}

TEST_F(TdsWriter, KeepsNodesMeshesUvsAndMaterials) {
  BuildSample(Sample::kTriangles);
  const size_t objects = scene->Objects().size();
  Scene* read = WriteAndLoad(k3ds, "sample.3ds");
  ASSERT_NE(read, nullptr);
  Node* root = read->GetRootNode();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Parent", "Cam", "Bulb", "Spot", "Sun"}));
  Node* readParent = FindNode(root, "Parent");
  ASSERT_NE(readParent, nullptr);
  EXPECT_EQ(ChildNames(readParent), std::vector<std::string>{"Child"});
  // The nodes keep their transforms, so the meshes are in their nodes' space again.
  for (const char* name : {"Parent", "Child", "Spot", "Sun"}) {
    const Matrix expected = NodeGlobalTransform(*FindNode(scene->GetRootNode(), name));
    const Matrix actual = NodeGlobalTransform(*FindNode(root, name));
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5) << name << " [" << r << "][" << c << "]";
      }
    }
  }

  std::vector<WorldTriangle> triangles;
  CollectTriangles(*root, triangles);
  ExpectSampleTriangles(*scene->GetRootNode(), triangles, "3ds");
  // Each corner keeps the uv of its own polygon: the corner at (2, 1) has two.
  const Matrix world = NodeGlobalTransform(*sampleParent);
  const std::map<std::string, std::vector<std::pair<Double3, Vector2>>> uvs = {
      {"Brick", {{{0, 0, 0}, {0, 0}}, {{2, 1, 0}, {1, 0.5}}, {{0, 2, 0}, {0, 1}}, {{0.5, 1, 0}, {0.25, 0.5}}}},
      {"Plain", {{{0, 0, 0}, {0, 0}}, {{3, 0, 0}, {1, 0}}, {{2, 1, 0}, {0.75, 0.25}}}},
  };
  for (const WorldTriangle& t : triangles) {
    if (t.node != "Parent") continue;
    ASSERT_TRUE(uvs.contains(t.material)) << t.material;
    for (size_t c = 0; c < 3; ++c) {
      const auto& table = uvs.at(t.material);
      const auto it = std::find_if(table.begin(), table.end(),
                                   [&](const auto& e) { return Close(world.TransformPoint(e.first), t.corners[c]); });
      ASSERT_NE(it, table.end()) << t.material;
      EXPECT_NEAR(t.uvs[c].x, it->second.x, 1e-6) << t.material << " corner " << c;
      EXPECT_NEAR(t.uvs[c].y, it->second.y, 1e-6) << t.material << " corner " << c;
    }
  }
  EXPECT_EQ(
      std::count_if(triangles.begin(), triangles.end(), [](const WorldTriangle& t) { return t.material == "Brick"; }),
      2);

  ASSERT_EQ(readParent->GetMaterialCount(), 2);
  const SurfaceMaterial* brick = readParent->GetMaterial(0);
  const SurfaceMaterial* plain = readParent->GetMaterial(1);
  EXPECT_EQ(brick->GetName(), "Brick");
  EXPECT_EQ(plain->GetName(), "Plain");
  EXPECT_TRUE(brick->Is(ClassId::kSurfacePhong));
  EXPECT_FALSE(plain->Is(ClassId::kSurfacePhong));
  EXPECT_TRUE(Near(brick->GetDouble3("AmbientColor"), {0.1, 0.05, 0.02}, 1e-6));
  EXPECT_TRUE(Near(brick->GetDouble3("DiffuseColor"), {0.7, 0.3, 0.2}, 1e-6));
  EXPECT_TRUE(Near(brick->GetDouble3("SpecularColor"), {0.5, 0.4, 0.3}, 1e-6));
  EXPECT_NEAR(brick->GetDouble("ShininessExponent"), 32, 1e-4);
  EXPECT_NEAR(brick->GetDouble("SpecularFactor"), 0.8, 1e-6);
  EXPECT_NEAR(brick->GetDouble("TransparencyFactor"), 0.25, 1e-6);
  EXPECT_EQ(DiffuseTextureFile(*brick), "brick.png");
  const Texture* texture = Cast<Texture>(brick->FindProperty("DiffuseColor")->Source(ClassId::kTexture, 0));
  EXPECT_TRUE(Near(texture->GetDouble3("Translation"), {0.1, 0.2, 0}, 1e-6));
  EXPECT_TRUE(Near(texture->GetDouble3("Scaling"), {2, 3, 1}, 1e-6));
  EXPECT_TRUE(Near(texture->GetDouble3("Rotation"), {0, 0, 15}, 1e-5));
  const Property* bump = brick->FindProperty("Bump");
  ASSERT_TRUE(bump && bump->SourceCount(ClassId::kTexture) == 1);
  EXPECT_EQ(Cast<Texture>(bump->Source(ClassId::kTexture, 0))->GetFileName(), "textures/bumps.png");
  EXPECT_TRUE(Near(plain->GetDouble3("DiffuseColor"), {0.1, 0.5, 0.9}, 1e-6));
  EXPECT_TRUE(Near(plain->GetDouble3("EmissiveColor"), {0.3, 0.3, 0.3}, 1e-6));
  EXPECT_EQ(DiffuseTextureFile(*plain), "");

  // The caller's scene is as it was: nothing added, and the quad is still a quad.
  EXPECT_EQ(scene->Objects().size(), objects);
  const Mesh& original = *Cast<Mesh>(sampleParent->GetNodeAttribute());
  EXPECT_EQ(original.GetPolygonCount(), 2);
  EXPECT_EQ(original.GetPolygonSize(0), 4);
}

TEST_F(TdsWriter, KeepsCamerasAndLights) {
  BuildSample(Sample::kTriangles);
  Scene* read = WriteAndLoad(k3ds, "sample.3ds");
  ASSERT_NE(read, nullptr);
  Node* root = read->GetRootNode();

  const auto* camera = Cast<Camera>(FindNode(root, "Cam")->GetNodeAttribute());
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(Near(camera->GetDouble3("Position"), {10, -5, 2}));
  EXPECT_TRUE(Near(camera->GetDouble3("InterestPosition"), {0, 0, 1}));
  // The bank keeps the up vector's tilt (made square to the view), and "Roll" adds nothing.
  const Double3 view = Unit(Sub({0, 0, 1}, {10, -5, 2}));
  const Double3 up{1, 2, 10};
  const double along = Dot(view, up);
  EXPECT_TRUE(Near(camera->GetDouble3("UpVector"), Unit(Sub(up, {view[0] * along, view[1] * along, view[2] * along}))));
  EXPECT_NEAR(camera->GetDouble("FieldOfView"), 50, 1e-3);
  EXPECT_NEAR(camera->GetDouble("NearPlane"), 0.5, 1e-6);
  EXPECT_NEAR(camera->GetDouble("FarPlane"), 900, 1e-3);

  // 3DS has omni and spot lights; a directional light is a spot that shines past its cone.
  const struct {
    const char* name;
    int32_t type;
    Double3 color;
  } lights[] = {{"Bulb", 0, {1, 0.5, 0.25}}, {"Spot", 2, {0.2, 0.4, 0.6}}, {"Sun", 2, {1, 1, 0.9}}};
  for (const auto& expected : lights) {
    SCOPED_TRACE(expected.name);
    const auto* light = Cast<Light>(FindNode(root, expected.name)->GetNodeAttribute());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetInt("LightType"), expected.type);
    EXPECT_TRUE(Near(light->GetDouble3("Color"), expected.color, 1e-6));
    EXPECT_NEAR(light->GetDouble("Intensity"), 150, 1e-4);
    if (expected.type == 2) {
      EXPECT_NEAR(light->GetDouble("Cone angle"), 40, 1e-4);
      EXPECT_NEAR(light->GetDouble("HotSpot"), 30, 1e-4);
    }
  }
}

// Where a 3DS file aims each spot, from both chunks that say so: the editor's spot (the
// light's position, then its target) and the keyframer's target node (its one key).
struct SpotAim {
  Double3 position{}, editorTarget{}, keyframerTarget{};
};
std::map<std::string, SpotAim> SpotAims(std::string_view data) {
  const auto floats = [&](size_t at) {
    const auto f = [&](size_t p) { return double{std::bit_cast<float>(ReadLe32(data, p))}; };
    return Double3{f(at), f(at + 4), f(at + 8)};
  };
  std::map<std::string, SpotAim> aims;
  const auto inside = [&](size_t from, size_t to, uint16_t want, auto&& visit) {
    ForEachChunk(data, from, to, [&](uint16_t id, size_t body, size_t end) {
      if (id == want) visit(body, end);
    });
  };
  inside(0, data.size(), tds::kMain, [&](size_t main, size_t mainEnd) {
    inside(main, mainEnd, tds::kEditor, [&](size_t editor, size_t editorEnd) {
      inside(editor, editorEnd, tds::kObject, [&](size_t object, size_t objectEnd) {
        const std::string name(data.substr(object, data.find('\0', object) - object));
        inside(object + name.size() + 1, objectEnd, tds::kLight, [&](size_t light, size_t lightEnd) {
          inside(light + 12, lightEnd, tds::kSpot, [&](size_t spot, size_t) {
            aims[name].position = floats(light);
            aims[name].editorTarget = floats(spot);
          });
        });
      });
    });
    inside(main, mainEnd, tds::kKeyframer, [&](size_t keyframer, size_t keyframerEnd) {
      inside(keyframer, keyframerEnd, tds::kKfSpotTarget, [&](size_t target, size_t targetEnd) {
        std::string name;
        inside(target, targetEnd, tds::kNodeHeader, [&](size_t h, size_t) { name = data.substr(h, data.find('\0', h) - h); });
        // Track flags and counts (14 bytes), then the key's frame and flags (6).
        inside(target, targetEnd, tds::kPositionTrack, [&](size_t t, size_t) { aims[name].keyframerTarget = floats(t + 20); });
      });
    });
  });
  return aims;
}

TEST_F(TdsWriter, AimsEachSpotOneWayInBothChunks) {
  BuildSample(Sample::kTriangles);
  Scene* read = WriteAndLoad(k3ds, "aims.3ds");
  ASSERT_NE(read, nullptr);
  const std::string bytes = Read(File("aims.3ds"));
  const std::map<std::string, SpotAim> aims = SpotAims(bytes);
  // The spot turned 45° about x and the sun -30° (a directional light is a spot in 3DS).
  for (const char* name : {"Spot", "Sun"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(aims.contains(name));
    const SpotAim& aim = aims.at(name);
    EXPECT_TRUE(Near(aim.editorTarget, aim.keyframerTarget, 1e-5));
    // Both one unit down the light's -y, where the light read back shines.
    const Matrix world = NodeGlobalTransform(*FindNode(read->GetRootNode(), name));
    EXPECT_TRUE(Near(Sub(aim.editorTarget, aim.position), Unit(world.TransformVector({0, -1, 0}))));
    EXPECT_TRUE(Near(aim.position, world.TransformPoint({0, 0, 0})));
  }
}

TEST_F(TdsWriter, NormalsBecomeSmoothingGroups) {
  // Two quads folded 90° along their shared side (x = 0, z = 0): with one normal along the
  // fold they read back smooth there; with each quad's own normal the fold stays hard.
  const double h = std::sqrt(0.5);
  const struct {
    const char* name;
    Double3 foldNormalA, foldNormalB;
  } cases[] = {{"Smooth", {h, 0, h}, {h, 0, h}}, {"Hard", {0, 0, 1}, {1, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Points 0 and 1 lie on the fold; 2 and 3 on the flat quad, 4 and 5 on the upright one.
    Mesh* mesh = MakeMesh("Fold", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, -1}},
                          {{0, 3, 2, 1}, {0, 4, 5, 1}});
    auto normals = std::make_unique<NormalElement>();
    normals->mapping = MappingMode::kByPolygonVertex;
    normals->direct = {{c.foldNormalA[0], c.foldNormalA[1], c.foldNormalA[2], 0},
                       {0, 0, 1, 0},
                       {0, 0, 1, 0},
                       {c.foldNormalA[0], c.foldNormalA[1], c.foldNormalA[2], 0},
                       {c.foldNormalB[0], c.foldNormalB[1], c.foldNormalB[2], 0},
                       {1, 0, 0, 0},
                       {1, 0, 0, 0},
                       {c.foldNormalB[0], c.foldNormalB[1], c.foldNormalB[2], 0}};
    mesh->GetLayer(0)->SetNormals(std::move(normals));
    AddNode(scene->GetRootNode(), c.name, mesh);
    Scene* read = WriteAndLoad(k3ds, std::string(c.name) + ".3ds");
    ASSERT_NE(read, nullptr);
    const Mesh* readMesh = Cast<Mesh>(FindNode(read->GetRootNode(), c.name)->GetNodeAttribute());
    ASSERT_NE(readMesh, nullptr);
    const NormalElement* readNormals = readMesh->GetLayer(0)->GetNormals();
    ASSERT_NE(readNormals, nullptr);
    // The normal each quad's triangles have at the fold's end (0, 0, 0).
    std::vector<Double3> atFold;
    for (int p = 0; p < readMesh->GetPolygonCount(); ++p) {
      for (int k = 0; k < readMesh->GetPolygonSize(p); ++k) {
        const int cp = readMesh->GetPolygonVertex(p, k);
        const Vector4& v = readMesh->ControlPoints()[static_cast<size_t>(cp)];
        const Vector4& n = readNormals->direct[static_cast<size_t>(cp)];
        if (Close({v.x, v.y, v.z}, {0, 0, 0})) atFold.push_back({n.x, n.y, n.z});
      }
    }
    ASSERT_GE(atFold.size(), 2u);
    for (const Double3& n : atFold) {
      SCOPED_TRACE(::testing::Message() << "(" << n[0] << ", " << n[1] << ", " << n[2] << ")");
      if (std::string(c.name) == "Smooth") {
        // One normal between the quads' own (how far between depends on the cut).
        EXPECT_TRUE(Near(n, atFold[0]));
        EXPECT_GT(n[0], 0.1);
        EXPECT_GT(n[2], 0.1);
      } else {
        EXPECT_TRUE(Close(n, {0, 0, 1}) || Close(n, {1, 0, 0}));
      }
    }
  }
}

TEST_F(TdsWriter, SplitsAMeshOverTheFormatsCountsAndKeepsEveryTriangle) {
  // A strip of 32768 unit squares: 65538 points and 65536 triangles, just over the 65535
  // that a 3DS mesh counts in 16 bits.
  constexpr int kColumns = 32769;
  std::vector<Double3> points;
  for (int x = 0; x < kColumns; ++x) {
    points.push_back({static_cast<double>(x), 0, 0});
    points.push_back({static_cast<double>(x), 1, 0});
  }
  std::vector<std::vector<int>> quads;
  for (int x = 0; x + 1 < kColumns; ++x) quads.push_back({2 * x, 2 * x + 2, 2 * x + 3, 2 * x + 1});
  AddNode(scene->GetRootNode(), "Grid", MakeMesh("Grid", points, quads));

  Scene* read = WriteAndLoad(k3ds, "grid.3ds");
  ASSERT_NE(read, nullptr);
  Node* grid = FindNode(read->GetRootNode(), "Grid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(ChildNames(read->GetRootNode()), std::vector<std::string>{"Grid"});
  // The pieces past the first hang under the first, in its place.
  EXPECT_GE(grid->GetChildCount(), 1);
  std::vector<WorldTriangle> triangles;
  CollectTriangles(*grid, triangles);
  ASSERT_EQ(triangles.size(), 2u * (kColumns - 1));
  double area = 0;
  for (const WorldTriangle& t : triangles) {
    area += t.Area();
    EXPECT_TRUE(Near(t.Normal(), {0, 0, 1})) << "every triangle faces up";
  }
  EXPECT_NEAR(area, kColumns - 1, 1e-3) << "no triangle is lost or doubled";
}

TEST_F(DxfWriterAndTdsWriter, MirroredAndShearedNodesKeepWorldPositionsAndFacing) {
  // "Mirror" turns faces over (scale -1 in x) and so does "Inner" under it; "Sheared" is
  // turned under a parent scaled unevenly, which no node transform of 3DS can pose.
  const auto triangle = [&](const std::string& name) {
    return MakeMesh(name, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  };
  Node* mirror = AddNode(scene->GetRootNode(), "Mirror", triangle("Mirror"));
  mirror->SetProperty("Lcl Translation", Double3{5, 0, 0});
  mirror->SetProperty("Lcl Rotation", Double3{0, 0, 45});
  mirror->SetProperty("Lcl Scaling", Double3{-1, 1, 1});
  AddNode(mirror, "Inner", triangle("Inner"))->SetProperty("Lcl Translation", Double3{1, 0, 0});
  Node* stretched = AddNode(scene->GetRootNode(), "Stretched");
  stretched->SetProperty("Lcl Scaling", Double3{1, 3, 1});
  Node* sheared = AddNode(stretched, "Sheared", triangle("Sheared"));
  sheared->SetProperty("Lcl Rotation", Double3{20, 0, 45});

  for (const auto& [format, file] : {std::pair{kDxf, "mirror.dxf"}, std::pair{k3ds, "mirror.3ds"}}) {
    SCOPED_TRACE(file);
    Scene* read = WriteAndLoad(format, file);
    ASSERT_NE(read, nullptr);
    std::vector<WorldTriangle> triangles;
    CollectTriangles(*read->GetRootNode(), triangles);
    ASSERT_EQ(triangles.size(), 3u);
    for (const WorldTriangle& t : triangles) {
      SCOPED_TRACE(t.node);
      const Node* node = FindNode(scene->GetRootNode(), t.node);
      ASSERT_NE(node, nullptr);
      const Matrix world = NodeGlobalTransform(*node);
      // The corners as a set (a mirrored face is written turned round) and the face's
      // normal as the scene's normal (0, 0, 1) goes through the inverse transpose.
      for (const Double3& p : {Double3{0, 0, 0}, Double3{1, 0, 0}, Double3{0, 1, 0}}) {
        const Double3 expected = world.TransformPoint(p);
        EXPECT_TRUE(
            std::any_of(t.corners.begin(), t.corners.end(), [&](const Double3& c) { return Close(c, expected); }));
      }
      const Matrix inverse = world.InverseAffine();
      EXPECT_TRUE(Near(t.Normal(), Unit({inverse.m[2][0], inverse.m[2][1], inverse.m[2][2]})));
    }
  }
}

TEST_F(DxfWriterAndTdsWriter, CutNamesToFitAndKeepThemUnique) {
  // DXF layer names are letters, digits, '$', '-' and '_', at most 31 of them; 3DS object
  // names at most 10 bytes. Either format compares names without regard to case.
  const struct {
    std::string given, dxf, tds;
  } cases[] = {
      {"Base", "Base", "Base"},
      {"base", "base_2", "base_2"},
      {"LongNodeNameA", "LongNodeNameA", "LongNodeNa"},
      {"LongNodeNameB", "LongNodeNameB", "LongNode_2"},
      {"my layer/1", "my_layer_1", "my layer/1"},
      {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84", "______", "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"},
      {"0", "0_2", "0"},
      {"", "Layer", "Object"},
      {std::string(40, 'x'), std::string(31, 'x'), std::string(10, 'x')},
  };
  auto* material = scene->Create<SurfaceLambert>("AVeryLongMaterialName");
  auto* namesake = scene->Create<SurfaceLambert>("AVeryLongMaterialNameToo");
  for (size_t i = 0; i < std::size(cases); ++i) {
    Node* node =
        AddNode(scene->GetRootNode(), cases[i].given, MakeMesh("m", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    node->AddMaterial(i % 2 ? material : namesake);
  }
  std::vector<std::string> dxf, tds;
  for (const auto& c : cases) dxf.push_back(c.dxf), tds.push_back(c.tds);

  Scene* read = WriteAndLoad(kDxf, "names.dxf");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(ChildNames(read->GetRootNode()), dxf);
  read = WriteAndLoad(k3ds, "names.3ds");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(ChildNames(read->GetRootNode()), tds);
  // Material names are cut to 16 bytes, in the order the materials are first used.
  std::vector<std::string> materials;
  for (int i = 0; i < 2; ++i) materials.push_back(read->GetRootNode()->GetChild(i)->GetMaterial(0)->GetName());
  EXPECT_EQ(materials, (std::vector<std::string>{"AVeryLongMateria", "AVeryLongMater_2"}));
}

// A scene in another frame is turned into the formats' Z up: its up becomes their z, and the
// file read back says it is Z up, so the import turns it back.
TEST_F(DxfWriterAndTdsWriter, TurnAYUpSceneIntoTheirZUp) {
  scene->SetGlobalSettings(GlobalSettings{});  // Y up
  Node* node = AddNode(scene->GetRootNode(), "Post", MakeMesh("Post", {{0, 0, 0}, {1, 0, 0}, {0, 5, 0}}, {{0, 1, 2}}));
  node->SetProperty("Lcl Translation", Double3{0, 0, 2});  // towards the viewer
  for (const int format : {kDxf, k3ds}) {
    SCOPED_TRACE(format);
    Scene* read = WriteAndLoad(format, format == kDxf ? "post.dxf" : "post.3ds");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetGlobalSettings(), ZUpFrame());
    std::vector<WorldTriangle> triangles;
    CollectTriangles(*read->GetRootNode(), triangles);
    ASSERT_EQ(triangles.size(), 1u);
    std::vector<Double3> corners(triangles[0].corners.begin(), triangles[0].corners.end());
    // (x, y, z) Y up is (x, -z, y) Z up: the top at height 5, the whole post 2 towards the viewer.
    const auto has = [&](Double3 p) {
      return std::any_of(corners.begin(), corners.end(), [&](const Double3& c) { return Near(c, p); });
    };
    EXPECT_TRUE(has({0, -2, 0}));
    EXPECT_TRUE(has({1, -2, 0}));
    EXPECT_TRUE(has({0, -2, 5}));
  }
}

}  // namespace
}  // namespace fbx
