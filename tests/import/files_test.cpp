// One real file of each format through Load and ConvertScene.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scene/fbx_scene.h"
#include "tests/fbx/fixtures.h"
#include "tests/host/host_fixture.h"

namespace {

namespace fs = std::filesystem;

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

bool HasVertex(const MeshRecord& mesh, const std::array<float, 3>& p) {
  for (const auto& v : mesh.vertices) {
    if (std::abs(v.px - p[0]) < 1e-5f && std::abs(v.py - p[1]) < 1e-5f && std::abs(v.pz - p[2]) < 1e-5f) return true;
  }
  return false;
}

using ImportFiles = ConnectedHost;

TEST_F(ImportFiles, EachFormatBecomesRecords) {
  const fs::path dir = fs::temp_directory_path() / ("kola-files-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string tds = (dir / "scene.3ds").string();
  std::ofstream(tds, std::ios::binary) << fixtures::Make3ds();
  const std::string data = std::string(KOLA_TEST_DATA) + "/reader/";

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
    FBXScene scene;
    ASSERT_EQ(scene.Load(path), S_OK) << scene.GetLastError();
    ASSERT_EQ(scene.ConvertScene(), S_OK);
    const auto meshes = scene.GetMeshes();
    ASSERT_EQ(meshes.size(), c.meshes);
    if (c.triangles) {
      EXPECT_EQ(meshes[0].triangles.size(), c.triangles);
    }
    EXPECT_FALSE(meshes[0].triangles.empty());
    EXPECT_TRUE(HasVertex(meshes[0], c.vertex));
    for (const auto& t : meshes[0].triangles)
      for (int v : t.vertex) ASSERT_TRUE(v >= 0 && static_cast<size_t>(v) < meshes[0].vertices.size());
    if (c.material) {
      ASSERT_FALSE(meshes[0].materialIndices.empty());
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
  fs::remove_all(dir);
}

}  // namespace
