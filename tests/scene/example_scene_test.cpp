// The example scene kept in examples/: it is what its generator writes today, and it imports
// as the scene it is meant to show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modelora/host.h"
#include "scene/fbx_scene.h"
#include "scene/host_link.h"
#include "tests/support/process.h"
#include "tests/support/roundtrip.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Folder of the kept example files, fixed at build time through KOLA_EXAMPLES_DIR; both test
// groups read the showroom files from it.
const fs::path kExamples = KOLA_EXAMPLES_DIR;

// Reads in binary mode, so line endings are compared byte for byte. A missing or unreadable file
// gives an empty string rather than an error.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}


TEST(ExampleScene, KeptFilesAreWhatTheGeneratorWrites) {
  const kola_test::TempFolder folder("kola-example");
  // Into a folder that does not exist yet, so the generator makes it.
  const fs::path out = folder / "made";
  // The generator is given the output folder as its only argument and the temporary folder as its
  // working directory. Its error output is shown when it exits non-zero.
  const ProgramRun run = RunProgram(KOLA_MAKE_EXAMPLE, {out.string()}, folder.path());
  ASSERT_EQ(run.code, 0) << run.err;
  for (const char* name : {"showroom.fbx", "showroom_poster.png"}) {
    SCOPED_TRACE(name);
    const std::string made = ReadBytes(out / name);
    const std::string kept = ReadBytes(kExamples / name);
    // An empty result means nothing was written under this name, which would otherwise only show
    // up as a size difference.
    ASSERT_FALSE(made.empty());
    // Given both ranges, std::mismatch stops at the end of the shorter one. When one file is a
    // prefix of the other, the reported byte is the shorter file's length.
    const auto differ = std::mismatch(made.begin(), made.end(), kept.begin(), kept.end());
    EXPECT_TRUE(made == kept) << "examples/" << name << " (" << kept.size() << " bytes) is not what the generator "
                              << "writes now (" << made.size() << " bytes; first difference at byte "
                              << (differ.first - made.begin()) << "); remake it from the repository's folder with "
                              << "build/examples/kola_make_example examples";
  }
}

// The kept file imported as the plug-in imports it, with the stand-in host's matrices.
class ExampleImport : public ::testing::Test {
 protected:
  // Follows the order of an import: create the host and publish its object service in
  // g_objectService, load the file, then ConvertScene before GetMeshes copies out the mesh
  // records.
  void SetUp() override {
    host_ = modelora::Host::Create();
    ASSERT_TRUE(host_);
    ASSERT_EQ(host_->GetObjectService(&g_objectService), S_OK);
    ASSERT_EQ(scene_.Load((kExamples / "showroom.fbx").string()), S_OK) << scene_.GetLastError();
    scene_.ConvertScene();
    meshes_ = scene_.GetMeshes();
  }
  // Clears the global service, so no test starts with the previous test's host still reachable
  // through it.
  void TearDown() override { g_objectService.Reset(); }

  // The index of the mesh of that name; -1 when there is none.
  int32_t MeshIndex(const std::string& name) const {
    for (size_t i = 0; i < meshes_.size(); ++i) {
      if (meshes_[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
  }
  // A missing name records a failure but still returns mesh 0, clamping -1 through max, so the
  // caller gets a reference. at() still throws if there are no meshes at all.
  const MeshRecord& MeshNamed(const std::string& name) const {
    const int32_t index = MeshIndex(name);
    EXPECT_GE(index, 0) << name;
    return meshes_.at(static_cast<size_t>(std::max(index, 0)));
  }
  // Two lookups: the slot picks an entry of the mesh's materialIndices, and that entry picks a
  // material in the scene's shared library. at() throws if either is out of range.
  const MaterialRecord& MaterialOf(const MeshRecord& mesh, size_t slot) {
    return scene_.GetMaterialLibrary()->materials.at(static_cast<size_t>(mesh.materialIndices.at(slot)));
  }

  kola::ComPtr<modelora::Host> host_;
  FBXScene scene_;
  std::vector<MeshRecord> meshes_;
};

// Compares three consecutive floats starting at actual and tags each failure with its component.
void ExpectNear3(const float* actual, std::array<float, 3> expected, float tolerance = 1e-3f) {
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}
// Elements 12, 13 and 14 of the sixteen-float matrix are read as the translation.
void ExpectTranslation(const Matrix4& m, std::array<float, 3> expected) { ExpectNear3(&m.m[12], expected); }
using kola_test::Aim;
using kola_test::Shine;
// Scales a vector to length 1; callers pass only non-zero vectors. Example: (0, -80, -300) has
// length about 310.5, which gives about (0, -0.258, -0.966).
std::array<float, 3> Unit(std::array<float, 3> v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / length, v[1] / length, v[2] / length};
}

TEST_F(ExampleImport, VaseStandsOnThePedestalAsItsChild) {
  ASSERT_EQ(meshes_.size(), 2u);
  const MeshRecord& pedestal = MeshNamed("Pedestal");
  const MeshRecord& vase = MeshNamed("Vase");
  EXPECT_EQ(pedestal.parentName, "");
  EXPECT_EQ(vase.parentName, "Pedestal");
  EXPECT_EQ(vase.parentIndex, MeshIndex("Pedestal"));

  // Counts of the pedestal as the generator writes it: eight corners and normals, four uvs and
  // twelve triangles.
  EXPECT_EQ(pedestal.vertices.size(), 8u);
  EXPECT_EQ(pedestal.normals.size(), 8u);
  EXPECT_EQ(pedestal.uvs.size(), 4u);
  EXPECT_EQ(pedestal.triangles.size(), 12u);
  for (const TriangleRecord& t : pedestal.triangles) {
    // No pedestal corner carries the uv index -1, which stands for a corner without a uv.
    EXPECT_TRUE(std::all_of(std::begin(t.uv), std::end(t.uv), [](int32_t uv) { return uv >= 0; }));
  }
  EXPECT_EQ(vase.triangles.size(), 32u);

  // The pedestal's own place in the world, the vase's relative to it: lifted by exactly
  // the pedestal's height, so its foot rests on the top.
  ExpectTranslation(pedestal.matrix, {40, 0, -60});
  // vase.matrix[13] is the vase's height offset of 90. A foot at height f therefore stands at f +
  // 90, which must equal the pedestal's top exactly.
  ExpectTranslation(vase.matrix, {0, 90, 0});
  const auto byHeight = [](const VertexAttrib& a, const VertexAttrib& b) { return a.py < b.py; };
  const float top = std::max_element(pedestal.vertices.begin(), pedestal.vertices.end(), byHeight)->py;
  const float foot = std::min_element(vase.vertices.begin(), vase.vertices.end(), byHeight)->py;
  EXPECT_FLOAT_EQ(foot + vase.matrix[13], top);
}

TEST_F(ExampleImport, PedestalShowsThePosterOnItsFrontAndStoneElsewhere) {
  const MeshRecord& pedestal = MeshNamed("Pedestal");
  ASSERT_EQ(pedestal.materialIndices.size(), 2u);
  // The reader lists a node's materials in the order its polygons first use them, so the
  // slots are told apart by name.
  std::vector<std::string> names;
  for (size_t slot = 0; slot < 2; ++slot) names.push_back(MaterialOf(pedestal, slot).name);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted, (std::vector<std::string>{"Poster", "Stone"}));
  // sorted matched {Poster, Stone}, so whichever slot is not Poster is Stone, and 1 - posterSlot
  // picks it.
  const size_t posterSlot = names[0] == "Poster" ? 0 : 1;
  const MaterialRecord& poster = MaterialOf(pedestal, posterSlot);
  const MaterialRecord& stone = MaterialOf(pedestal, 1 - posterSlot);
  // Stone is not Lambert-shaded and has a specular colour, but no diffuse texture.
  EXPECT_EQ(stone.isLambert, 0);
  EXPECT_GT(stone.specular[0], 0);
  EXPECT_TRUE(stone.textures[kDiffuseColor].empty());

  // Found from the scene file's folder, whatever the current one is.
  ASSERT_EQ(poster.textures[kDiffuseColor].size(), 1u);
  // fileName is the path the import resolved. is_regular_file and equivalent compare it with the
  // kept poster however it is spelled.
  const std::string file = poster.textures[kDiffuseColor][0].fileName;
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_TRUE(fs::equivalent(file, kExamples / "showroom_poster.png")) << file;

  // The two triangles of the face toward the camera (z = +50) show the poster.
  int front = 0;
  for (const TriangleRecord& t : pedestal.triangles) {
    const bool onFront = std::all_of(std::begin(t.vertex), std::end(t.vertex), [&](int32_t v) {
      return pedestal.vertices[static_cast<size_t>(v)].pz == 50;
    });
    // t.material is a slot in the mesh's materialIndices, not an index into the library, so it is
    // compared with the slot numbers.
    EXPECT_EQ(t.material, static_cast<int32_t>(onFront ? posterSlot : 1 - posterSlot));
    front += onFront;
  }
  EXPECT_EQ(front, 2);

  const MeshRecord& vase = MeshNamed("Vase");
  ASSERT_EQ(vase.materialIndices.size(), 1u);
  EXPECT_EQ(MaterialOf(vase, 0).name, "Glaze");
}

TEST_F(ExampleImport, CameraLooksAtThePedestalFromTheFrontAndAbove) {
  const std::vector<CameraRecord> cameras = scene_.GetCameras();
  ASSERT_EQ(cameras.size(), 1u);
  const CameraRecord& camera = cameras[0];
  EXPECT_EQ(camera.name, "Camera");
  EXPECT_EQ(camera.orthographic, 0);
  // The import hands the angle on in the file's degrees.
  EXPECT_NEAR(camera.fieldOfView, 50, 1e-3);
  EXPECT_NEAR(camera.nearPlane, 1, 1e-6);
  EXPECT_NEAR(camera.farPlane, 5000, 1e-3);
  ExpectTranslation(camera.matrix, {40, 160, 240});
  // The camera at (40, 160, 240) aims at (40, 80, -60), a point above the pedestal's place. The
  // difference is (0, -80, -300), compared after normalising.
  ExpectNear3(Aim(camera.matrix).data(), Unit({0, 80 - 160, -60 - 240}), 1e-5f);
}

TEST_F(ExampleImport, ThreeLightsOfTheirOwnKindAndColour) {
  const std::vector<LightRecord> lights = scene_.GetLights();
  ASSERT_EQ(lights.size(), 3u);
  // Lights are matched by name, so the order in which the reader lists them does not matter.
  const struct {
    const char* name;
    int32_t type;
    Color3 color;
    std::array<float, 3> at;
  } expected[] = {
      {"Bulb", kOmniLight, {1.0f, 0.85f, 0.6f}, {-150, 220, 100}},
      {"Spot", kSpotLight, {0.7f, 0.85f, 1.0f}, {40, 350, -60}},
      {"Sun", kDirectionalLight, {1.0f, 0.97f, 0.88f}, {250, 500, 250}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const auto light = std::find_if(lights.begin(), lights.end(), [&](const LightRecord& l) { return l.name == e.name; });
    ASSERT_NE(light, lights.end());
    EXPECT_EQ(light->type, e.type);
    // Colours are compared exactly.
    EXPECT_EQ(light->color, e.color);
    ExpectTranslation(light->matrix, e.at);
  }
  // Both lights were found in the loop above, where ASSERT_NE would already have ended the test if
  // one were missing.
  const auto spot = std::find_if(lights.begin(), lights.end(), [](const LightRecord& l) { return l.name == "Spot"; });
  EXPECT_NEAR(spot->coneAngle, 40, 1e-4);
  // The spot hangs over the pedestal at the same x and z, so it shines straight down.
  ExpectNear3(Shine(spot->matrix).data(), {0, -1, 0}, 1e-5f);
  const auto sun = std::find_if(lights.begin(), lights.end(), [](const LightRecord& l) { return l.name == "Sun"; });
  // The sun's direction points from its position toward the origin: -(250, 500, 250), normalised.
  ExpectNear3(Shine(sun->matrix).data(), Unit({-250, -500, -250}), 1e-5f);
}

}  // namespace
