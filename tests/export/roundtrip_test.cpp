// Records → AddMesh/AddCamera/AddLight → Save → Load → ConvertScene, for every format, and
// what each format can hold comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "scene/fbx_scene.h"
#include "scene/host_matrix.h"
#include "tests/host/host_fixture.h"
#include "tests/support/roundtrip.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kola_test::Quad;
using kola_test::SavingScene;
using kola_test::Transform;
using kola_test::Vec;

struct Format {
  const char* ending;
  int writer;  // -1: the one Save chooses by the ending
  bool uvs, materials, cameras, lights, transforms;
  bool colourBesideTexture;  // false where a texture takes the place of the diffuse colour
  bool directionalLights = true;  // 3DS has none: they come back as spot lights
};

struct Corner {
  Vec position;  // world space
  std::array<float, 2> uv;
};

std::vector<Corner> WorldCorners(const std::vector<MeshRecord>& meshes) {
  std::vector<Corner> out;
  for (const auto& mesh : meshes) {
    for (const auto& t : mesh.triangles) {
      for (int c = 0; c < 3; ++c) {
        const VertexAttrib v = mesh.GetVertex(t.vertex[c]);
        Corner corner{Transform(mesh.matrix, {v.px, v.py, v.pz}), {-1, -1}};
        if (t.uv[c] >= 0) corner.uv = {mesh.GetUV(t.uv[c]).u, mesh.GetUV(t.uv[c]).v};
        out.push_back(corner);
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const Corner& a, const Corner& b) {
    return std::tie(a.position[0], a.position[1], a.position[2], a.uv) < std::tie(b.position[0], b.position[1], b.position[2], b.uv);
  });
  return out;
}

const Corner* Near(const std::vector<Corner>& corners, const Vec& p) {
  for (const Corner& c : corners) {
    if (std::abs(c.position[0] - p[0]) < 1e-3f && std::abs(c.position[1] - p[1]) < 1e-3f &&
        std::abs(c.position[2] - p[2]) < 1e-3f)
      return &c;
  }
  return nullptr;
}

using RoundTrip = ConnectedHost;

TEST_F(RoundTrip, EveryFormatKeepsWhatItCanHold) {
  const Format formats[] = {
      {".fbx", -1, true, true, true, true, true, true},
      {".fbx", 1, true, true, true, true, true, true},  // ASCII
      {".3ds", -1, true, true, true, true, false, true, false},
      {".dae", -1, true, true, true, true, true, false},
      {".obj", -1, true, true, false, false, false, true},
      {".dxf", -1, false, false, false, false, false, false},
  };
  const kola_test::TempFolder folder("kola-export");
  const fs::path& dir = folder.path();
  // The camera looks down -z, rolled 30° about its view: its up vector leans off y.
  const float eye[3] = {0, -10, 2}, dir3[3] = {0, 0, 1}, up[3] = {-0.5f, 0.8660254f, 0};

  for (const Format& f : formats) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    SavingScene out;
    MaterialLibrary& lib = *out.GetMaterialLibrary();
    MaterialRecord red, blue;
    red.name = "Red";
    red.diffuse = {1, 0, 0};
    TextureRecord brick;
    brick.name = "brick";
    brick.fileName = "brick.png";
    red.textures[kDiffuseColor].push_back(brick);
    blue.name = "Blue";
    blue.diffuse = {0, 0, 1};
    lib.AddMaterial(red);
    lib.AddMaterial(blue);

    MeshRecord base = Quad("Base", 1, 1);
    base.AddMaterialIndex(0);
    base.AddMaterialIndex(1);
    base.matrix = ComposeHostMatrix(2, 2, 2, 0, 0, 90, 5, 5, 0);
    MeshRecord top = Quad("Top", 3, 0);
    top.AddMaterialIndex(1);
    ASSERT_EQ(out.AddMesh(base), S_OK);
    ASSERT_EQ(out.AddMesh(top), S_OK);
    CameraRecord camera;
    camera.name = "Eye";
    camera.fieldOfView = 0.7853982f;
    camera.matrix = LookAtHostMatrix(eye, dir3, up);
    ASSERT_EQ(out.AddCamera(camera), S_OK);
    for (int32_t type : {kOmniLight, kSpotLight, kDirectionalLight}) {
      LightRecord light;
      light.type = type;
      light.name = "Light" + std::to_string(type);
      light.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 0, 0, float(type));
      ASSERT_EQ(out.AddLight(light), S_OK);
    }
    const std::string path = (dir / ("scene" + std::to_string(f.writer + 1) + f.ending)).string();
    ASSERT_EQ(out.SaveWith(path, f.writer), S_OK) << out.GetLastError();

    FBXScene in;
    ASSERT_EQ(in.Load(path), S_OK) << in.GetLastError();
    in.ConvertScene();
    const auto meshes = in.GetMeshes();
    const auto expected = WorldCorners({base, top});
    const auto got = WorldCorners(meshes);
    ASSERT_EQ(got.size(), expected.size()) << "every triangle comes back";
    for (const Corner& e : expected) {
      const Corner* g = Near(got, e.position);
      ASSERT_NE(g, nullptr) << e.position[0] << "," << e.position[1] << "," << e.position[2];
      if (f.uvs) {
        EXPECT_NEAR(g->uv[0], e.uv[0], 1e-5);
        EXPECT_NEAR(g->uv[1], e.uv[1], 1e-5);
      }
    }
    if (f.materials) {
      bool textured = false, redSeen = false, blueSeen = false;
      for (int i = 0; i < in.GetMaterialCount(); ++i) {
        const MaterialRecord m = in.GetMaterialLibrary()->GetMaterial(i);
        const auto& diffuse = m.textures[kDiffuseColor];
        if (!diffuse.empty() && fs::path(diffuse[0].fileName).filename() == "brick.png") {
          textured = true;
          redSeen = redSeen || m.diffuse == Color3{1, 0, 0};
        }
        blueSeen = blueSeen || m.diffuse == Color3{0, 0, 1};
      }
      EXPECT_TRUE(textured);
      EXPECT_TRUE(blueSeen);
      EXPECT_EQ(redSeen, f.colourBesideTexture);
    }
    if (f.transforms) {
      const auto it = std::find_if(meshes.begin(), meshes.end(), [](const MeshRecord& m) { return m.name == "Base"; });
      ASSERT_NE(it, meshes.end());
      for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(it->matrix[i], base.matrix[i], 1e-4) << i;
    }
    if (f.cameras) {
      const auto cameras = in.GetCameras();
      ASSERT_EQ(cameras.size(), 1u);
      EXPECT_NEAR(cameras[0].fieldOfView, 45, 1e-3) << "degrees on import";
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(cameras[0].matrix[12 + i], eye[i], 1e-4);
        EXPECT_NEAR(cameras[0].matrix[8 + i], dir3[i], 1e-4) << "looks the same way";
        EXPECT_NEAR(cameras[0].matrix[4 + i], up[i], 1e-4) << "keeps its roll";
      }
    } else {
      EXPECT_TRUE(in.GetCameras().empty());
    }
    if (f.lights) {
      std::vector<int32_t> types;
      for (const auto& l : in.GetLights()) types.push_back(l.type);
      std::sort(types.begin(), types.end());
      const int32_t directional = f.directionalLights ? kDirectionalLight : kSpotLight;
      EXPECT_EQ(types, (std::vector<int32_t>{kOmniLight, kSpotLight, directional}));
    } else {
      EXPECT_TRUE(in.GetLights().empty());
    }
  }
}

// Every format that holds lights gives back each light's colour and a spot's cone angle
// (degrees, as the import reads them), whatever the cone's width against the default hot spot.
TEST_F(RoundTrip, LightsKeepColourAndConeAngle) {
  const struct {
    const char* ending;
    int writer;
    double tolerance;  // 3DS keeps 32-bit floats; COLLADA keeps text
  } formats[] = {{".fbx", -1, 1e-6}, {".fbx", 1, 1e-6}, {".3ds", -1, 1e-6}, {".dae", -1, 1e-5}};
  const struct {
    const char* name;
    int32_t type;
    Color3 color;
    float cone;  // checked for spots only
  } lights[] = {{"Bulb", kOmniLight, {0.2f, 0.4f, 0.6f}, 0},
                {"Spot", kSpotLight, {0.2f, 0.4f, 0.6f}, 30},
                {"Wide", kSpotLight, {1, 0.5f, 0}, 100},
                {"Sun", kDirectionalLight, {0.9f, 0.8f, 0.1f}, 0}};
  const kola_test::TempFolder folder("kola-lights");
  const fs::path& dir = folder.path();
  for (const auto& f : formats) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    SavingScene out;
    // Assimp refuses a 3DS file without a mesh.
    ASSERT_EQ(out.AddMesh(Quad("Floor", 1, 0)), S_OK);
    for (const auto& l : lights) {
      LightRecord light;
      light.type = l.type;
      light.name = l.name;
      light.color = l.color;
      light.coneAngle = l.cone;
      light.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 1, 2, 3);
      ASSERT_EQ(out.AddLight(light), S_OK);
    }
    const std::string path = (dir / ("lights" + std::to_string(f.writer + 1) + f.ending)).string();
    ASSERT_EQ(out.SaveWith(path, f.writer), S_OK) << out.GetLastError();

    FBXScene in;
    ASSERT_EQ(in.Load(path), S_OK) << in.GetLastError();
    in.ConvertScene();
    const auto got = in.GetLights();
    ASSERT_EQ(got.size(), std::size(lights));
    for (const auto& l : lights) {
      SCOPED_TRACE(l.name);
      const auto it = std::find_if(got.begin(), got.end(), [&](const LightRecord& r) { return r.name == l.name; });
      ASSERT_NE(it, got.end());
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(it->color[c], l.color[c], f.tolerance) << c;
      if (l.type == kSpotLight) {
        EXPECT_EQ(it->type, kSpotLight);
        EXPECT_NEAR(it->coneAngle, l.cone, 1e-4);
      }
    }
  }
}

// A scene with nothing in it is written by every writer and read back as nothing: no
// refusal, and no mesh or node made up by the reader.
struct ReadScene : SavingScene {
  int TopNodes() const { return scene->GetRootNode()->GetChildCount(); }
};

TEST_F(RoundTrip, AnEmptySceneComesBackEmpty) {
  const struct {
    const char* ending;
    int writer;
  } formats[] = {{".fbx", -1}, {".fbx", 1}, {".dae", -1}, {".3ds", -1}, {".obj", -1}, {".dxf", -1}};
  const kola_test::TempFolder folder("kola-empty");
  for (const auto& f : formats) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    const std::string path = (folder.path() / ("empty" + std::to_string(f.writer + 1) + f.ending)).string();
    SavingScene out;
    ASSERT_EQ(out.SaveWith(path, f.writer), S_OK) << out.GetLastError();

    ReadScene in;
    ASSERT_EQ(in.Load(path), S_OK) << in.GetLastError();
    EXPECT_EQ(in.TopNodes(), 0);
    in.ConvertScene();
    EXPECT_TRUE(in.Meshes().empty());
    EXPECT_TRUE(in.Cameras().empty());
    EXPECT_TRUE(in.Lights().empty());
    EXPECT_EQ(in.GetMaterialCount(), 0);
  }
}

}  // namespace
