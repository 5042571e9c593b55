// Imports put every mesh, camera and light where the file places it, whatever kind of node
// it hangs under. Third-party models go through the import command into the stand-in host
// and are compared with Assimp's own reading of the same file: a node's world placement is
// the product of its ancestors' transforms, brought into the host's frame (Y up, centimetres).
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "modelora/mesh.h"
#include "modelora/scene_node.h"
#include "platform/win/codepage.h"
#include "tests/fbx/fixtures.h"
#include "tests/host/scene_host_fixture.h"
#include "tests/support/roundtrip.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kola_test::Vec;

constexpr const char* kCorpus = "/usr/share/assimp/models";

struct Box {
  Vec low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
  void Add(const Vec& p) {
    for (size_t c = 0; c < 3; ++c) low[c] = std::min(low[c], p[c]), high[c] = std::max(high[c], p[c]);
  }
};

// Where a camera or light stands and where it looks (no aim expected of lights that shine
// all round).
struct Pose {
  Vec position;
  std::optional<Vec> aim;
};

struct Placement {
  std::vector<Box> meshes;
  std::vector<Pose> cameras, lights;
  std::vector<std::array<float, 3>> lenses;  // each camera's near, far and focus distance
};

Vec Unit(const Vec& v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return length > 0 ? Vec{v[0] / length, v[1] / length, v[2] / length} : v;
}

// ---- The host's scene

void Collect(modelora::Node& node, Placement& out) {
  const Matrix4 world = SceneHost::World(&node);
  const Vec at{world[12], world[13], world[14]};
  if (node.Kind() == modelora::NodeKind::CameraPart) {
    std::array<float, 3> lens{};
    node.GetNearPlane(&lens[0]), node.GetFarPlane(&lens[1]), node.GetFocusDistance(&lens[2]);
    out.lenses.push_back(lens);
  }
  if (node.Kind() == modelora::NodeKind::Camera) out.cameras.push_back({at, kola_test::Aim(world)});
  if (node.Kind() == modelora::NodeKind::Light) out.lights.push_back({at, kola_test::Shine(world)});
  kola::ComVariant shape;
  if (node.Kind() == modelora::NodeKind::Group && SUCCEEDED(node.Read(ATTR_Mesh, shape)) && shape.Type() == VT_UNKNOWN) {
    if (const auto* mesh = dynamic_cast<const modelora::Mesh*>(shape->punkVal)) {
      Box box;
      for (const auto& p : mesh->Positions().Values()) box.Add(kola_test::Transform(world, {p[0], p[1], p[2]}));
      out.meshes.push_back(box);
    }
  }
  for (const auto& child : node.Children()) Collect(*child.Get(), out);
}

// ---- Assimp's reading

Vec Point(const aiMatrix4x4& m, const aiVector3D& p, float scale) {
  const aiVector3D q = m * p;
  return {q.x * scale, q.y * scale, q.z * scale};
}
Vec Direction(const aiMatrix4x4& m, const aiVector3D& d) {
  const aiVector3D q = aiMatrix3x3(m) * d;
  return Unit({q.x, q.y, q.z});
}

aiMatrix4x4 WorldOf(const aiNode* node) {
  aiMatrix4x4 m;
  for (; node; node = node->mParent) m = node->mTransformation * m;
  return m;
}

// `scale` takes Assimp's numbers to centimetres.
Placement FromAssimp(const aiScene& scene, float scale) {
  Placement out;
  std::vector<const aiNode*> stack{scene.mRootNode};
  while (!stack.empty()) {
    const aiNode* node = stack.back();
    stack.pop_back();
    for (unsigned i = 0; i < node->mNumChildren; ++i) stack.push_back(node->mChildren[i]);
    if (node->mNumMeshes == 0) continue;
    const aiMatrix4x4 world = WorldOf(node);
    Box box;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      const aiMesh* mesh = scene.mMeshes[node->mMeshes[i]];
      for (unsigned v = 0; v < mesh->mNumVertices; ++v) box.Add(Point(world, mesh->mVertices[v], scale));
    }
    out.meshes.push_back(box);
  }
  for (unsigned i = 0; i < scene.mNumCameras; ++i) {
    const aiCamera& camera = *scene.mCameras[i];
    const aiMatrix4x4 world = WorldOf(scene.mRootNode->FindNode(camera.mName));
    out.cameras.push_back({Point(world, camera.mPosition, scale), Direction(world, camera.mLookAt)});
  }
  for (unsigned i = 0; i < scene.mNumLights; ++i) {
    const aiLight& light = *scene.mLights[i];
    const aiMatrix4x4 world = WorldOf(scene.mRootNode->FindNode(light.mName));
    const bool aimed = light.mType == aiLightSource_SPOT || light.mType == aiLightSource_DIRECTIONAL;
    out.lights.push_back({Point(world, light.mPosition, scale), aimed ? std::optional(Direction(world, light.mDirection))
                                                                       : std::nullopt});
  }
  return out;
}

// ---- Comparing

bool Near(const Vec& a, const Vec& b, float tolerance) {
  for (size_t c = 0; c < 3; ++c) {
    if (!(std::abs(a[c] - b[c]) <= tolerance)) return false;
  }
  return true;
}

std::string Show(const Vec& v) {
  return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ")";
}

// Each expected item has its own match among the imported ones; names are left aside, since
// the host makes them unique among siblings.
void ExpectSamePlacement(const Placement& got, const Placement& expected, float tolerance) {
  ASSERT_EQ(got.meshes.size(), expected.meshes.size());
  std::vector<bool> taken(got.meshes.size());
  for (const Box& want : expected.meshes) {
    bool found = false;
    for (size_t i = 0; i < got.meshes.size() && !found; ++i) {
      if (taken[i] || !Near(got.meshes[i].low, want.low, tolerance) || !Near(got.meshes[i].high, want.high, tolerance)) continue;
      taken[i] = found = true;
    }
    std::string have;
    for (const Box& b : got.meshes) have += "\n  " + Show(b.low) + " to " + Show(b.high);
    EXPECT_TRUE(found) << "no mesh spans " << Show(want.low) << " to " << Show(want.high) << "; the import has" << have;
  }
  auto poses = [&](const std::vector<Pose>& have, const std::vector<Pose>& want, const char* what) {
    ASSERT_EQ(have.size(), want.size()) << what;
    std::vector<bool> used(have.size());
    for (const Pose& w : want) {
      bool found = false;
      for (size_t i = 0; i < have.size() && !found; ++i) {
        if (used[i] || !Near(have[i].position, w.position, tolerance)) continue;
        if (w.aim && !(have[i].aim && Near(*have[i].aim, *w.aim, 1e-3f))) continue;
        used[i] = found = true;
      }
      EXPECT_TRUE(found) << "no " << what << " at " << Show(w.position)
                         << (w.aim ? " looking along " + Show(*w.aim) : std::string());
    }
  };
  poses(got.cameras, expected.cameras, "camera");
  poses(got.lights, expected.lights, "light");
}

struct Placements : SceneHost {
  HRESULT Import(const std::string& path) {
    kola::ComPtr<ZcKOLAImport> command;
    EXPECT_EQ(kola::CreateComObject(command), S_OK);
    const kola::ComBstr name(kola::AnsiToWide(path));
    command->SetFileName(name.Get());
    return command->Execute();
  }
  Placement Imported() {
    kola::ComPtr<IUnknown> root;
    host->GetSceneRoot(&root);
    Placement out;
    for (const auto& child : modelora::Node::From(root.Get())->Children()) Collect(*child.Get(), out);
    return out;
  }
};

struct Model {
  const char* file;
  // Centimetres per number of Assimp's reading: Assimp brings COLLADA into metres, leaves
  // the other formats' numbers as they are, and FBX in the file's unit (0: read from the file).
  float scale;
  bool posesToo;  // whether Assimp's cameras and lights are the file's
};

void PrintTo(const Model& model, std::ostream* out) { *out << model.file; }

struct ThirdPartyModels : Placements, ::testing::WithParamInterface<Model> {};

TEST_P(ThirdPartyModels, StandWhereAssimpPutsThem) {
  const Model& model = GetParam();
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no test models at " << kCorpus << " (package assimp-testmodels)";
  const std::string path = std::string(kCorpus) + "/" + model.file;
  Assimp::Importer importer;
  // Assimp makes a mesh of the node tree for a scene without one; the file has none.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
  const aiScene* ai = importer.ReadFile(path, 0);
  ASSERT_NE(ai, nullptr) << importer.GetErrorString();
  float scale = model.scale;
  if (scale == 0) {
    ASSERT_TRUE(ai->mMetaData && ai->mMetaData->Get("UnitScaleFactor", scale));
  }
  Placement expected = FromAssimp(*ai, scale);

  ASSERT_EQ(Import(path), S_OK);
  Placement got = Imported();
  if (!model.posesToo) {
    // 3DS: Assimp loses the cameras' targets; the import takes them from the file itself.
    expected.cameras.clear(), expected.lights.clear(), got.cameras.clear(), got.lights.clear();
  }
  Box all;
  for (const Box& b : expected.meshes) all.Add(b.low), all.Add(b.high);
  const float size = std::max({all.high[0] - all.low[0], all.high[1] - all.low[1], all.high[2] - all.low[2], 1.0f});
  ExpectSamePlacement(got, expected, size * 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ThirdPartyModels,
                         ::testing::Values(Model{"Collada/teapot_instancenodes.DAE", 100, true},
Model{"Collada/teapots.DAE", 100, true},
Model{"Collada/box_nested_animation.dae", 100, true},
Model{"Collada/cameras.dae", 100, true},
Model{"Collada/lights.dae", 100, true},
Model{"3DS/CameraRollAnimWithChildObject.3ds", 1, false},
Model{"FBX/global_settings.fbx", 0, true},
Model{"FBX/cubes_with_mirroring_and_pivot.fbx", 0, true}),
                         [](const ::testing::TestParamInfo<Model>& model) {
                           std::string name = fs::path(model.param.file).stem().string();
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

// A scene of our own in metres: meshes two empties deep under a turned and scaled one, a
// light under a mesh, one camera on two nodes, cameras whose focus distance is 0 or behind
// them, a camera aimed at a target, and a mesh shared by four nodes, one with a geometric
// transform.
TEST_F(Placements, EveryNodeArrivesWhereItsAncestorsPutIt) {
  ASSERT_EQ(Import(std::string(KOLA_TEST_DATA) + "/reader/placement.fbx"), S_OK);
  const Placement got = Imported();
  Placement expected;
  expected.meshes = {
      {{300, 200, -200}, {300, 400, 0}},     // Cube, under Inner under Outer
      {{0, 0, -300}, {100, 100, -300}},      // Holder
      {{0, 500, 100}, {100, 600, 100}},      // TriA, moved by its geometric transform
      {{0, -500, 0}, {100, -400, 0}},        // TriB, the same mesh without one
  };
  expected.lights = {{{0, 200, -300}, std::nullopt}};  // Bulb, under Holder
  expected.cameras = {
      {{500, 0, 0}, Vec{1, 0, 0}},    // CamA and CamB share one camera
      {{0, 0, -500}, Vec{0, 0, -1}},
      {{0, 300, 0}, Vec{0, 1, 0}},    // CamC: focus distance -3
      {{0, 0, 0}, Vec{1, 0, 0}},      // CamD: focus distance 4
      {{0, 0, 500}, Vec{0, -1, 0}},   // CamE: aimed at Goal, below it
  };
  ExpectSamePlacement(got, expected, 1e-3f);
  // Distances along the view are in the file's unit, as positions are.
  std::vector<float> focus;
  for (const auto& [nearPlane, farPlane, f] : got.lenses) {
    EXPECT_FLOAT_EQ(nearPlane, 50);
    EXPECT_FLOAT_EQ(farPlane, 10000);
    focus.push_back(f);
  }
  std::sort(focus.begin(), focus.end());
  EXPECT_EQ(focus, (std::vector<float>{-300, 0, 0, 400, 400}));
}

// 3DS keeps where a camera and a spot look in their targets, not in their nodes.
TEST_F(Placements, TdsCamerasAndSpotsLookAtTheirTargets) {
  const kola_test::TempFolder folder("kola-placement");
  const std::string path = (folder.path() / "scene.3ds").string();
  std::ofstream(path, std::ios::binary) << fixtures::Make3ds();
  ASSERT_EQ(Import(path), S_OK);
  Placement expected;
  expected.meshes = {{{0, 0, -1}, {2, 0, 0}}};
  // The file is Z up: (x, y, z) stands at (x, z, -y) in the host.
  expected.cameras = {{{0, 2, 10}, Vec{0, 0, -1}}};  // at (0, -10, 2), looking at (0, 0, 2)
  expected.lights = {{{0, 5, 0}, Vec{0, -1, 0}}};    // at (0, 0, 5), shining at the origin
  ExpectSamePlacement(Imported(), expected, 1e-4f);
}

}  // namespace
