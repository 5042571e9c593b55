// A scene file goes through the host: import command → host scene → export command → file,
// for every format that holds a scene; what the format holds comes back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/commands.h"
#include "platform/win/codepage.h"
#include "host/package.h"
#include "modelora/host.h"
#include "scene/fbx_scene.h"
#include "scene/host_link.h"
#include "scene/host_matrix.h"
#include "tests/support/roundtrip.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kola_test::Quad;
using kola_test::SavingScene;
using kola_test::Transform;
using kola_test::Vec;
using kola_test::World;

struct Format {
  const char* ending;
  int writer;  // -1: the one Save chooses by the ending
  bool uvs, materials, cameras, lights;
};

struct Corner {
  Vec position;
  std::array<float, 2> uv;
  bool operator<(const Corner& o) const { return std::tie(position, uv) < std::tie(o.position, o.uv); }
  bool operator==(const Corner&) const = default;
};

std::vector<Corner> WorldCorners(const std::vector<MeshRecord>& meshes, bool uvs) {
  std::vector<Corner> out;
  for (size_t i = 0; i < meshes.size(); ++i) {
    const Matrix4 world = World(meshes, i);
    for (const auto& t : meshes[i].triangles) {
      for (int c = 0; c < 3; ++c) {
        const VertexAttrib v = meshes[i].GetVertex(t.vertex[c]);
        Corner corner{Transform(world, {v.px, v.py, v.pz}), {0, 0}};
        if (uvs && t.uv[c] >= 0) corner.uv = {meshes[i].GetUV(t.uv[c]).u, meshes[i].GetUV(t.uv[c]).v};
        // Rounded so both sides sort alike.
        for (float& x : corner.position) x = std::round(x * 1000) / 1000;
        for (float& x : corner.uv) x = std::round(x * 1000) / 1000;
        out.push_back(corner);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One fresh stand-in host with a package, connected for the round trip's commands.
struct Connected {
  Connected() : host(modelora::Host::CreateWithScene()) {
    g_host = kola::ComPtr<IZsHost>(host.Get());
    host->GetObjectService(&g_objectService);
    kola::CreateComObject(package);
  }
  ~Connected() {
    package.Reset();
    g_objectService.Reset();
    g_host.Reset();
  }
  kola::ComPtr<modelora::Host> host;
  kola::ComPtr<ZpKOLAPlugin> package;
};

template <typename Command>
HRESULT RunCommand(const std::string& path) {
  kola::ComPtr<Command> command;
  if (FAILED(kola::CreateComObject(command))) return E_FAIL;
  const kola::ComBstr name(kola::AnsiToWide(path));
  command->SetFileName(name.Get());
  return command->Execute();
}

TEST(HostRoundTrip, EveryFormatKeepsWhatItHoldsThroughTheHost) {
  const Format formats[] = {
      {".fbx", -1, true, true, true, true}, {".fbx", 1, true, true, true, true},  // binary, then ASCII in
      {".3ds", -1, true, true, true, true}, {".dae", -1, true, true, true, true},
      {".obj", -1, true, false, false, false}, {".dxf", -1, false, false, false, false},
  };
  const kola_test::TempFolder folder("kola-hostround");
  const fs::path& dir = folder.path();
  for (const Format& f : formats) {
    SCOPED_TRACE(std::string(f.ending) + " writer " + std::to_string(f.writer));
    Connected connected;
    SavingScene source;
    MaterialLibrary& library = *source.GetMaterialLibrary();
    MaterialRecord red, blue;
    red.name = "Red";
    red.diffuse = {1, 0, 0};
    blue.name = "Blue";
    blue.diffuse = {0, 0, 1};
    library.AddMaterial(red);
    library.AddMaterial(blue);
    MeshRecord base = Quad("Base", 1, 1);
    base.AddMaterialIndex(0);
    base.AddMaterialIndex(1);
    base.matrix = ComposeHostMatrix(2, 2, 2, 0, 0, 90, 5, 5, 0);
    MeshRecord top = Quad("Top", 1, 0);
    top.AddMaterialIndex(1);
    top.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 0, 0, 3);
    ASSERT_EQ(source.AddMesh(base), S_OK);
    ASSERT_EQ(source.AddMesh(top), S_OK);
    CameraRecord camera;
    camera.fieldOfView = 0.7853982f;
    camera.nearPlane = 2;
    camera.farPlane = 400;
    const float eye[3] = {0, -10, 2}, toward[3] = {0, -1, 0}, up[3] = {0, 0, 1};
    camera.matrix = LookAtHostMatrix(eye, toward, up);
    ASSERT_EQ(source.AddCamera(camera), S_OK);
    LightRecord spot;
    spot.type = kSpotLight;
    spot.color = {0.2f, 0.4f, 0.6f};
    spot.coneAngle = 30;
    spot.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 0, 0, 7);
    LightRecord omni;
    omni.type = kOmniLight;
    omni.matrix = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 1, 2, 3);
    ASSERT_EQ(source.AddLight(spot), S_OK);
    ASSERT_EQ(source.AddLight(omni), S_OK);
    const std::string in = (dir / ("in" + std::to_string(f.writer + 1) + f.ending)).string();
    const std::string out = (dir / ("out" + std::to_string(f.writer + 1) + f.ending)).string();
    ASSERT_EQ(source.SaveWith(in, f.writer), S_OK) << source.GetLastError();

    ASSERT_EQ(RunCommand<ZcKOLAImport>(in), S_OK);
    ASSERT_EQ(RunCommand<ZcKOLAExport>(out), S_OK);

    FBXScene before, after;
    ASSERT_EQ(before.Load(in), S_OK);
    ASSERT_EQ(after.Load(out), S_OK) << after.GetLastError();
    before.ConvertScene();
    after.ConvertScene();
    EXPECT_EQ(WorldCorners(after.GetMeshes(), f.uvs), WorldCorners(before.GetMeshes(), f.uvs))
        << "triangles in their world places";
    if (f.materials) {
      std::vector<Color3> colours;
      for (int i = 0; i < after.GetMaterialCount(); ++i) colours.push_back(after.GetMaterialLibrary()->GetMaterial(i).diffuse);
      EXPECT_NE(std::find(colours.begin(), colours.end(), Color3{1, 0, 0}), colours.end());
      EXPECT_NE(std::find(colours.begin(), colours.end(), Color3{0, 0, 1}), colours.end());
    }
    if (f.cameras) {
      const auto a = after.GetCameras();
      const auto b = before.GetCameras();
      ASSERT_EQ(a.size(), b.size());
      ASSERT_FALSE(a.empty());
      EXPECT_NEAR(a[0].fieldOfView, b[0].fieldOfView, 1e-3);
      EXPECT_NEAR(a[0].nearPlane, b[0].nearPlane, 1e-3);
      EXPECT_NEAR(a[0].farPlane, b[0].farPlane, 1e-2);
      for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[0].matrix[i], b[0].matrix[i], 1e-3) << "camera element " << i;
    }
    if (f.lights) {
      auto a = after.GetLights();
      auto b = before.GetLights();
      ASSERT_EQ(a.size(), b.size());
      const auto byType = [](const LightRecord& x, const LightRecord& y) { return x.type < y.type; };
      std::sort(a.begin(), a.end(), byType);
      std::sort(b.begin(), b.end(), byType);
      for (size_t l = 0; l < a.size(); ++l) {
        EXPECT_EQ(a[l].type, b[l].type);
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(a[l].color[c], b[l].color[c], 1e-3) << "light colour";
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[l].matrix[i], b[l].matrix[i], 1e-3) << "light element " << i;
        if (a[l].type == kSpotLight) {
          EXPECT_NEAR(a[l].coneAngle, b[l].coneAngle, 1e-2);
        }
      }
    }
  }
}

}  // namespace
