// One real file of each format through Load and ConvertScene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scene/fbx_scene.h"
#include "tests/fbx/fixtures.h"
#include "tests/host/host_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// One row per file. A count of 0 skips the triangle-count, camera and light detail checks, and a
// null material skips the material check.
struct Expected {
  const char* file;
  size_t meshes, triangles;
  std::array<float, 3> vertex;  // a position the first mesh holds (in its own space)
  const char* material;
  Color3 diffuse;
  size_t cameras;
  float fieldOfView;
  size_t lights;
  int32_t lightType;
};

// HasVertex is a linear search. A vertex matches when each coordinate is within 1e-5 of the wanted
// one.
bool HasVertex(const MeshRecord& mesh, const std::array<float, 3>& p) {
  for (const auto& v : mesh.vertices) {
    if (std::abs(v.px - p[0]) < 1e-5f && std::abs(v.py - p[1]) < 1e-5f && std::abs(v.pz - p[2]) < 1e-5f) return true;
  }
  return false;
}

using ImportFiles = ConnectedHost;

TEST_F(ImportFiles, EachFormatBecomesRecords) {
  const kola_test::TempFolder folder("kola-files");
  const fs::path& dir = folder.path();
  const std::string tds = (dir / "scene.3ds").string();
  std::ofstream(tds, std::ios::binary) << fixtures::Make3ds();
  const std::string data = std::string(KOLA_TEST_DATA) + "/reader/";

  // The 3DS file is built in the temporary folder by the fixture builder; every other file comes
  // from the test data folder.
  const Expected cases[] = {
      {"scene.fbx", 1, 4, {1, 1, 0}, "Red", {0.8f, 0.2f, 0.1f}, 1, 40, 1, kSpotLight},
      {"scene.dae", 1, 4, {2, 1, 0}, "red", {0.8f, 0.1f, 0.1f}, 1, 60, 1, kSpotLight},
      {"panel.obj", 1, 3, {2, 0, 0}, "Red", {0.8f, 0.2f, 0.1f}, 0, 0, 0, 0},
      {"faces.dxf", 2, 0, {1, 1, 0}, nullptr, {}, 0, 0, 0, 0},  // one mesh per layer
      {"scene.3ds", 1, 4, {2, 1, 0}, "Red", {0.8f, 0.2f, 0.1f}, 1, 45, 1, kSpotLight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = c.file == std::string("scene.3ds") ? tds : data + c.file;
    // A new FBXScene for each case, so no records carry over from the previous file.
    FBXScene scene;
    ASSERT_EQ(scene.Load(path), S_OK) << scene.GetLastError();
    // ConvertScene runs before the getters are read; its result is not checked.
    scene.ConvertScene();
    const auto meshes = scene.GetMeshes();
    ASSERT_EQ(meshes.size(), c.meshes);
    // For the DXF row the triangle count is skipped, but the first mesh must still have at least
    // one triangle.
    if (c.triangles) {
      EXPECT_EQ(meshes[0].triangles.size(), c.triangles);
    }
    EXPECT_FALSE(meshes[0].triangles.empty());
    EXPECT_TRUE(HasVertex(meshes[0], c.vertex));
    // Every index a triangle uses must fall in [0, vertices.size()).
    for (const auto& t : meshes[0].triangles)
      for (int v : t.vertex) ASSERT_TRUE(v >= 0 && static_cast<size_t>(v) < meshes[0].vertices.size());
    if (c.material) {
      ASSERT_FALSE(meshes[0].materialIndices.empty());
      // The first mesh's first material slot is resolved through the scene's material library to a
      // MaterialRecord.
      const MaterialRecord m = scene.GetMaterialLibrary()->GetMaterial(meshes[0].materialIndices[0]);
      EXPECT_EQ(m.name, c.material);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(m.diffuse[i], c.diffuse[i], 1e-5) << i;
    }
    const auto cameras = scene.GetCameras();
    ASSERT_EQ(cameras.size(), c.cameras);
    if (c.cameras) {
      EXPECT_NEAR(cameras[0].fieldOfView, c.fieldOfView, 1e-3);
    }
    const auto lights = scene.GetLights();
    ASSERT_EQ(lights.size(), c.lights);
    if (c.lights) {
      EXPECT_EQ(lights[0].type, c.lightType);
    }
  }
}

}  // namespace

namespace {

// A Z-up file in inches comes into the host's frame (Y up, centimetres) by the placement of
// what sits at the top; a child keeps its own placement, which its parent carries.
TEST_F(ImportFiles, TheFilesAxesAndUnitBecomeTheHosts) {
  // An ASCII FBX file with Z up, front along -Y, X as the coordinate axis and a unit scale factor
  // of 2.54, which FBX reads as 2.54 centimetres per file unit (inches). Geometry 10 is connected
  // to both Top and Child, Child hangs under Top, and Top and Lamp sit at the root.
  const kola_test::TempFolder folder("kola-frame");
  const fs::path file = folder / "frame.fbx";
  std::ofstream(file) << "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
                         "GlobalSettings: {\n Properties70: {\n"
                         "  P: \"UpAxis\", \"int\", \"Integer\", \"\",2\n  P: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
                         "  P: \"FrontAxis\", \"int\", \"Integer\", \"\",1\n  P: \"FrontAxisSign\", \"int\", \"Integer\", \"\",-1\n"
                         "  P: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n  P: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
                         "  P: \"UnitScaleFactor\", \"double\", \"Number\", \"\",2.54\n }\n}\n"
                         "Objects: {\n"
                         " Geometry: 10, \"Geometry::Tri\", \"Mesh\" {\n  Vertices: *9 {\n a: 0,0,0,1,0,0,0,1,0\n }\n"
                         "  PolygonVertexIndex: *3 {\n a: 0,1,-3\n }\n }\n"
                         " Model: 1, \"Model::Top\", \"Mesh\" {\n  Properties70: {\n"
                         "   P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,2,3\n  }\n }\n"
                         " Model: 2, \"Model::Child\", \"Mesh\" {\n  Properties70: {\n"
                         "   P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,0,0\n  }\n }\n"
                         " NodeAttribute: 20, \"NodeAttribute::Lamp\", \"Light\" {\n }\n"
                         " Model: 3, \"Model::Lamp\", \"Light\" {\n  Properties70: {\n"
                         "   P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,10\n  }\n }\n"
                         "}\n"
                         "Connections: {\n C: \"OO\",1,0\n C: \"OO\",10,1\n C: \"OO\",2,1\n C: \"OO\",10,2\n"
                         " C: \"OO\",3,0\n C: \"OO\",20,3\n}\n";
  FBXScene scene;
  ASSERT_EQ(scene.Load(file.string()), S_OK) << scene.GetLastError();
  scene.ConvertScene();
  const auto meshes = scene.GetMeshes();
  ASSERT_EQ(meshes.size(), 2u);
  const auto translation = [](const Matrix4& m) { return std::array<float, 3>{m[12], m[13], m[14]}; };
  const auto near = [](std::array<float, 3> a, std::array<float, 3> b) {
    return std::abs(a[0] - b[0]) < 1e-4f && std::abs(a[1] - b[1]) < 1e-4f && std::abs(a[2] - b[2]) < 1e-4f;
  };
  // File (x, y, z) with z up is host (x, z, -y), in centimetres.
  EXPECT_TRUE(near(translation(meshes[0].matrix), {2.54f, 7.62f, -5.08f}));
  // The scale to centimetres is carried in the top mesh's own matrix, so element 0 holds 2.54.
  EXPECT_NEAR(meshes[0].matrix[0], 2.54, 1e-5) << "the geometry grows to centimetres";
  // Index 0 is Top, the first mesh record.
  EXPECT_EQ(meshes[1].parentIndex, 0);
  // Child's (1, 0, 0) is neither swapped nor scaled, because Top's matrix already carries the axis
  // change and the unit.
  EXPECT_TRUE(near(translation(meshes[1].matrix), {1, 0, 0})) << "a child stays in its parent's space";
  const auto lights = scene.GetLights();
  ASSERT_EQ(lights.size(), 1u);
  // Lamp's (0, 0, 10) becomes (0, 10, 0) after the axis swap, and × 2.54 gives (0, 25.4, 0).
  EXPECT_TRUE(near(translation(lights[0].matrix), {0, 25.4f, 0})) << "ten inches up";
  // The squares of elements 5 and 6 sum to 1, so that row was turned by the frame change but not
  // scaled by 2.54, unlike the top mesh's element 0.
  EXPECT_NEAR(lights[0].matrix[5] * lights[0].matrix[5] + lights[0].matrix[6] * lights[0].matrix[6], 1, 1e-5)
      << "a light turns with the frame but keeps its size";
}

}  // namespace
