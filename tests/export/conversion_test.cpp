// Conversions between formats keep what a user sees. Three scenes of our own (Z-up COLLADA
// in metres, Y-up FBX in inches, OBJ) go into every writer, on two roads:
//   - file to file: read, then written as read (the scene keeps its file's frame);
//   - through the host: read into records in the host's frame, then exported from them.
// Each result is read back into the host's frame and compared with the source read the same
// way: where the meshes stand, where the spot light and the cameras point, light colour and
// cone, field of view, and which meshes carry materials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>

#include "platform/fbx/fbx_records.h"
#include "platform/fbx/node.h"
#include "scene/fbx_scene.h"
#include "tests/host/host_fixture.h"
#include "tests/support/roundtrip.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kola_test::Aim;
using kola_test::SavingScene;
using kola_test::Shine;
using kola_test::Transform;
using kola_test::Vec;

const fs::path kSources = fs::path(KOLA_TEST_DATA) / "conversions";

struct Box {
  Vec low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
};

// Where the scene's meshes stand in the host's world (centimetres, Y up).
Box WorldBox(const std::vector<MeshRecord>& meshes) {
  Box box;
  for (const MeshRecord& mesh : meshes) {
    for (const auto& v : mesh.vertices) {
      const Vec p = Transform(mesh.matrix, {v.px, v.py, v.pz});
      for (size_t c = 0; c < 3; ++c) {
        box.low[c] = std::min(box.low[c], p[c]);
        box.high[c] = std::max(box.high[c], p[c]);
      }
    }
  }
  return box;
}

Vec Scaled(const Matrix4& m, float scale) { return {m[12] * scale, m[13] * scale, m[14] * scale}; }

void ExpectNearVec(const Vec& got, const Vec& expected, float tolerance, const char* what) {
  for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], tolerance) << what << " component " << c;
}

template <typename Record>
const Record* Named(const std::vector<Record>& list, const std::string& name) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.name == name; });
  return it == list.end() ? nullptr : &*it;
}

// Mesh names that come back as they were written; a format may add a suffix (3DS keeps ten
// characters, Assimp names split parts), so a name is matched by its start.
const MeshRecord* MeshStartingWith(const std::vector<MeshRecord>& meshes, const std::string& name) {
  for (const MeshRecord& m : meshes) {
    if (m.name.rfind(name, 0) == 0) return &m;
  }
  return nullptr;
}

struct Imported {
  std::unique_ptr<SavingScene> scene = std::make_unique<SavingScene>();
  HRESULT loaded = E_FAIL;
};

Imported Import(const fs::path& path) {
  Imported out;
  out.loaded = out.scene->Load(path.string());
  if (out.loaded == S_OK) out.scene->ConvertScene();
  return out;
}

// What the export command hands the scene: the host's records, the camera's angle in radians.
void ExportRecords(FBXScene& from, SavingScene& to) {
  for (int32_t i = 0; i < from.GetMaterialCount(); ++i) {
    to.GetMaterialLibrary()->AddMaterial(from.GetMaterialLibrary()->GetMaterial(i));
  }
  for (const MeshRecord& mesh : from.Meshes()) ASSERT_EQ(to.AddMesh(mesh), S_OK) << mesh.name;
  for (CameraRecord camera : from.Cameras()) {
    camera.fieldOfView = camera.fieldOfView * std::numbers::pi_v<float> / 180;
    ASSERT_EQ(to.AddCamera(camera), S_OK) << camera.name;
  }
  for (const LightRecord& light : from.Lights()) ASSERT_EQ(to.AddLight(light), S_OK) << light.name;
}

// Writes `source` to `path` by one of the two roads: read and written as read, or through the
// host's records (`records`, the source as the host holds it).
void WriteByRoad(const fs::path& source, FBXScene& records, bool throughHost, const std::string& path, int writer) {
  if (throughHost) {
    SavingScene out;
    ExportRecords(records, out);
    ASSERT_EQ(out.SaveWith(path, writer), S_OK) << out.GetLastError();
  } else {
    const Imported read = Import(source);
    ASSERT_EQ(read.scene->SaveWith(path, writer), S_OK) << read.scene->GetLastError();
  }
}

// Every camera in a written FBX file states the same angle by its FieldOfView and by its
// lens, for programs that read only one of the two.
void ExpectLensAgreesWithAngle(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fbx::FbxFile file;
  fbx::ScanFbxRecords(bytes, file);
  ASSERT_EQ(file.error, fbx::FbxScanError::kNone);
  const fbx::FbxRecord* objects = file.Section("Objects");
  ASSERT_NE(objects, nullptr);
  int cameras = 0;
  for (const fbx::FbxRecord& object : objects->children) {
    if (object.name != "NodeAttribute" || object.Text(2) != "Camera") continue;
    ++cameras;
    std::map<std::string, double> values;
    if (const fbx::FbxRecord* properties = object.Child("Properties70")) {
      for (const fbx::FbxRecord& p : properties->children) {
        if (const auto number = p.Number(p.values.size() - 1)) values[p.Text(0)] = *number;
      }
    }
    ASSERT_TRUE(values.count("FieldOfView") && values.count("FocalLength") && values.count("FilmWidth"));
    EXPECT_NEAR(fbx::FieldOfViewFor(values["FocalLength"], values["FilmWidth"]), values["FieldOfView"], 1e-3)
        << fbx::FbxObjectName(object.Text(1));
  }
  EXPECT_GT(cameras, 0);
}

struct Source {
  const char* file;
  // Host centimetres per number in the file.
  float unit;
  bool cameras, lights;
  std::vector<std::string> cameraNames;
};

struct Target {
  const char* ending;
  int writer;  // -1: the writer Save chooses by the ending
  bool materials, cameras, lights;
  bool unitless = false;  // 3DS, DXF and OBJ: numbers are kept as the scene holds them
};

// The records' matrices are made by the host.
using Conversion = ConnectedHost;

TEST_F(Conversion, EveryPairOfFormatsKeepsWhatTheUserSees) {
  const Source sources[] = {
      {"zup.dae", 100, true, true, {"Eye"}},
      {"inches.fbx", 2.54f, true, true, {"Eye", "Lens"}},
      {"plain.obj", 1, false, false, {}},
  };
  const Target targets[] = {
      {".fbx", -1, true, true, true},        {".fbx", 1, true, true, true},
      {".dae", -1, true, true, true},        {".3ds", -1, true, true, true, true},
      {".obj", -1, true, false, false, true}, {".dxf", -1, false, false, false, true},
  };
  const kola_test::TempFolder folder("kola-conversion");
  const fs::path& dir = folder.path();

  for (const Source& source : sources) {
    SCOPED_TRACE(source.file);
    const Imported reference = Import(kSources / source.file);
    ASSERT_EQ(reference.loaded, S_OK) << reference.scene->GetLastError();
    const FBXScene& want = *reference.scene;
    const Box wantBox = WorldBox(want.Meshes());

    // The source itself, read into the host's frame.
    ASSERT_EQ(want.Meshes().size(), 2u);
    const MeshRecord* box = MeshStartingWith(want.Meshes(), "Box");
    const MeshRecord* bare = MeshStartingWith(want.Meshes(), "Bare");
    ASSERT_TRUE(box && bare);
    EXPECT_EQ(box->materialIndices.size(), 2u);
    EXPECT_TRUE(bare->materialIndices.empty());
    EXPECT_EQ(want.GetMaterialCount(), 2);
    if (source.lights) {
      ASSERT_EQ(want.Lights().size(), 1u);
      const LightRecord& spot = want.Lights()[0];
      ExpectNearVec(Shine(spot.matrix), {0, -1, 0}, 1e-5f, "spot aimed straight down");
      ExpectNearVec({spot.color[0], spot.color[1], spot.color[2]}, {0.2f, 0.4f, 0.6f}, 1e-6f, "spot colour");
      EXPECT_NEAR(spot.coneAngle, 40, 1e-4);
    }
    for (const CameraRecord& camera : want.Cameras()) {
      // The lens camera: 35 mm across 1.417 inches of film.
      EXPECT_NEAR(camera.fieldOfView, camera.name == "Lens" ? fbx::FieldOfViewFor(35, 1.417) : 50, 1e-4) << camera.name;
    }

    for (const Target& target : targets) {
      for (const bool throughHost : {false, true}) {
        SCOPED_TRACE(std::string(target.ending) + " writer " + std::to_string(target.writer) +
                     (throughHost ? " through the host" : " file to file"));
        const std::string path = (dir / (fs::path(source.file).stem().string() + std::to_string(target.writer + 1) +
                                         (throughHost ? "-host" : "-file") + target.ending))
                                     .string();
        ASSERT_NO_FATAL_FAILURE(WriteByRoad(kSources / source.file, *reference.scene, throughHost, path, target.writer));
        const Imported back = Import(path);
        ASSERT_EQ(back.loaded, S_OK) << back.scene->GetLastError();
        const FBXScene& got = *back.scene;

        // A format without units keeps the numbers of the scene it was written from: written
        // file to file, it holds the source's units, read back as centimetres.
        const float scale = !throughHost && target.unitless ? 1 / source.unit : 1;
        const Box gotBox = WorldBox(got.Meshes());
        for (size_t c = 0; c < 3; ++c) {
          EXPECT_NEAR(gotBox.low[c], wantBox.low[c] * scale, 1e-3f * source.unit) << "low " << c;
          EXPECT_NEAR(gotBox.high[c], wantBox.high[c] * scale, 1e-3f * source.unit) << "high " << c;
        }

        if (target.materials) {
          const MeshRecord* gotBare = MeshStartingWith(got.Meshes(), "Bare");
          ASSERT_NE(gotBare, nullptr);
          EXPECT_TRUE(gotBare->materialIndices.empty()) << "no material where the source has none";
          const MeshRecord* twoMaterials = MeshStartingWith(got.Meshes(), "Box");
          ASSERT_NE(twoMaterials, nullptr);
          EXPECT_EQ(twoMaterials->materialIndices.size(), 2u);
          EXPECT_EQ(got.Meshes().size(), 2u) << "a mesh with two materials stays one object";
        }

        if (source.cameras && target.cameras) {
          ASSERT_EQ(got.Cameras().size(), want.Cameras().size());
          for (const std::string& name : source.cameraNames) {
            SCOPED_TRACE(name);
            const CameraRecord* w = Named(want.Cameras(), name);
            const CameraRecord* g = Named(got.Cameras(), name);
            ASSERT_TRUE(w && g);
            EXPECT_NEAR(g->fieldOfView, w->fieldOfView, 1e-3f);
            ExpectNearVec(Aim(g->matrix), Aim(w->matrix), 1e-4f, "camera aim");
            ExpectNearVec({g->matrix[12], g->matrix[13], g->matrix[14]}, Scaled(w->matrix, scale), 1e-3f * source.unit,
                          "camera position");
          }
          if (std::string(target.ending) == ".fbx") ExpectLensAgreesWithAngle(path);
        }

        if (source.lights && target.lights) {
          ASSERT_EQ(got.Lights().size(), 1u);
          const LightRecord& w = want.Lights()[0];
          const LightRecord& g = got.Lights()[0];
          EXPECT_EQ(g.type, kSpotLight);
          for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(g.color[c], w.color[c], 1e-5f) << "colour " << c;
          EXPECT_NEAR(g.coneAngle, w.coneAngle, 1e-3f);
          ExpectNearVec(Shine(g.matrix), {0, -1, 0}, 1e-5f, "spot aim");
          ExpectNearVec({g.matrix[12], g.matrix[13], g.matrix[14]}, Scaled(w.matrix, scale), 1e-3f * source.unit, "spot position");
        }
      }
    }
  }
}

// The colour and intensity of each light in a written FBX file, by the light's name.
std::map<std::string, std::pair<Vec, double>> FbxLightShine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fbx::FbxFile file;
  fbx::ScanFbxRecords(bytes, file);
  std::map<std::string, std::pair<Vec, double>> shine;
  const fbx::FbxRecord* objects = file.Section("Objects");
  if (!objects) return shine;
  for (const fbx::FbxRecord& object : objects->children) {
    if (object.name != "NodeAttribute" || object.Text(2) != "Light") continue;
    auto& [color, intensity] = shine[fbx::FbxObjectName(object.Text(1))];
    intensity = 100;  // the default when the file leaves it out
    if (const fbx::FbxRecord* properties = object.Child("Properties70")) {
      for (const fbx::FbxRecord& p : properties->children) {
        if (p.Text(0) == "Color") {
          for (size_t c = 0; c < 3; ++c) color[c] = static_cast<float>(p.Number(4 + c).value_or(NAN));
        } else if (p.Text(0) == "Intensity") {
          intensity = p.Number(4).value_or(NAN);
        }
      }
    }
  }
  return shine;
}

// An orthographic camera keeps its projection and its width wherever the format has one (3DS
// has none); a light whose COLLADA colour carries its intensity keeps it: FBX holds a colour
// in 0..1 with "Intensity", COLLADA the colour times it, 3DS a multiplier, the records and the
// host the colour times it.
TEST_F(Conversion, OrthographicWidthAndLightIntensityAreKept) {
  const Imported reference = Import(fs::path(KOLA_TEST_DATA) / "reader" / "plan_and_bulb.dae");
  ASSERT_EQ(reference.loaded, S_OK) << reference.scene->GetLastError();
  const FBXScene& want = *reference.scene;
  const CameraRecord* plan = Named(want.Cameras(), "Plan");
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->orthographic, 1);
  const auto width = [](const CameraRecord& c) { return fbx::WidthForFieldOfView(c.fieldOfView, c.focusDistance); };
  ASSERT_GT(width(*plan), 0);
  const std::map<std::string, Vec> colours{{"Bulb", {10, 9, 8}}, {"Dim", {0.2f, 0.4f, 0.6f}}};
  for (const auto& [name, colour] : colours) {
    const LightRecord* light = Named(want.Lights(), name);
    ASSERT_NE(light, nullptr) << name;
    ExpectNearVec({light->color[0], light->color[1], light->color[2]}, colour, 1e-5f, name.c_str());
  }

  const struct {
    const char* ending;
    int writer;
    bool orthographic;
  } targets[] = {{".fbx", -1, true}, {".fbx", 1, true}, {".dae", -1, true}, {".3ds", -1, false}};
  const kola_test::TempFolder folder("kola-conversion-lens");
  for (const auto& target : targets) {
    for (const bool throughHost : {false, true}) {
      SCOPED_TRACE(std::string(target.ending) + " writer " + std::to_string(target.writer) +
                   (throughHost ? " through the host" : " file to file"));
      const std::string path =
          (folder.path() / ("plan" + std::to_string(target.writer + 1) + (throughHost ? "-host" : "-file") + target.ending))
              .string();
      ASSERT_NO_FATAL_FAILURE(WriteByRoad(fs::path(KOLA_TEST_DATA) / "reader" / "plan_and_bulb.dae", *reference.scene,
                                          throughHost, path, target.writer));
      const Imported back = Import(path);
      ASSERT_EQ(back.loaded, S_OK) << back.scene->GetLastError();
      const CameraRecord* got = Named(back.scene->Cameras(), "Plan");
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->orthographic, target.orthographic ? 1 : 0);
      if (target.orthographic) {
        EXPECT_NEAR(width(*got), width(*plan), 1e-4 * width(*plan));
      }
      for (const auto& [name, colour] : colours) {
        const LightRecord* light = Named(back.scene->Lights(), name);
        ASSERT_NE(light, nullptr) << name;
        ExpectNearVec({light->color[0], light->color[1], light->color[2]}, colour, 1e-4f, name.c_str());
      }
      if (std::string(target.ending) == ".fbx") {
        const auto shine = FbxLightShine(path);
        ASSERT_EQ(shine.count("Bulb"), 1u);
        ExpectNearVec(shine.at("Bulb").first, {1, 0.9f, 0.8f}, 1e-6f, "colour in 0..1");
        EXPECT_NEAR(shine.at("Bulb").second, 1000, 1e-3);
      }
    }
  }
}

}  // namespace
