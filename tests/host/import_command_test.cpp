// The import command: a scene file into the stand-in host's scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/commands.h"
#include "platform/win/codepage.h"
#include "modelora/scene_node.h"
#include "scene/fbx_scene.h"
#include "tests/host/scene_host_fixture.h"
#include "tests/support/scene_files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// tempFolder is declared before folder, so it is built first and folder can be initialised from
// its path. Each test gets a folder of its own.
struct ImportCommand : SceneHost {
  // A scene file written by the scene side from the given records.
  std::string Write(const char* name, std::vector<MeshRecord> meshes, std::vector<LightRecord> lights,
                    std::vector<CameraRecord> cameras = {}) {
    FBXScene scene(1);
    for (auto& m : meshes) EXPECT_EQ(scene.AddMesh(m), S_OK);
    // Lights are checked with SUCCEEDED rather than S_OK, so AddLight may return any success code.
    for (auto& l : lights) EXPECT_TRUE(SUCCEEDED(scene.AddLight(l)));
    for (auto& c : cameras) EXPECT_EQ(scene.AddCamera(c), S_OK);
    // These are EXPECT checks, so a failed save still returns the path, and the import that
    // follows then reports the failure.
    const std::string path = (folder / name).string();
    EXPECT_EQ(scene.Save(path), S_OK);
    return path;
  }
  // Each call creates a fresh command object. When setName is false, SetFileName is never called,
  // so Execute runs without a file name. The path is converted from the ANSI code page to wide
  // characters before it is wrapped in a BSTR.
  HRESULT Import(const std::string& path, bool setName = true) {
    kola::ComPtr<ZcKOLAImport> command;
    EXPECT_EQ(kola::CreateComObject(command), S_OK);
    if (setName) {
      const kola::ComBstr name(kola::AnsiToWide(path));
      command->SetFileName(name.Get());
    }
    return command->Execute();
  }
  std::vector<std::u16string> TopLevelNames() {
    std::vector<std::u16string> names;
    kola::ComPtr<IUnknown> root;
    host->GetSceneRoot(&root);
    for (const auto& child : modelora::Node::From(root.Get())->Children()) names.push_back(child->Name());
    return names;
  }

  kola_test::TempFolder tempFolder{"kola-import"};
  fs::path folder = tempFolder.path();
};

// Neither a missing name nor a missing file may add anything under the scene root.
TEST_F(ImportCommand, WithoutAFileNameNothingIsBuilt) {
  EXPECT_EQ(Import("", false), E_FAIL);
  EXPECT_EQ(Import((folder / "missing.fbx").string()), E_FAIL);
  EXPECT_TRUE(TopLevelNames().empty());
}

// A failed import says why on the thread, for the script that ran it; the next import
// starts without it.
TEST_F(ImportCommand, AFailureLeavesItsReasonOnTheThread) {
  const std::string missing = (folder / "missing.fbx").string();
  EXPECT_EQ(Import(missing), E_FAIL);
  // GetErrorInfo removes the error object from the thread, so each later check sees only the
  // reason left by the most recent import.
  const ThreadError error = TakeThreadError();
  EXPECT_EQ(error.source, u"KOLABridge");
  // rfind with position 0 returning 0 is a starts-with test, so the description may continue after
  // the quoted path.
  EXPECT_EQ(kola::WideToAnsi(error.description).rfind("cannot open \"" + missing + "\"", 0), 0u)
      << kola::WideToAnsi(error.description);

  // A reason that does not name the file gets its name in front.
  const fs::path ply = folder / "points.ply";
  // The file exists and has a PLY header, so the import gets past opening it. The expected reason
  // shows that an unknown ending falls back to reading the file as FBX.
  std::ofstream(ply) << "ply\nformat ascii 1.0\nend_header\n";
  EXPECT_EQ(Import(ply.string()), E_FAIL);
  EXPECT_EQ(kola::WideToAnsi(TakeThreadError().description).rfind("no reader for the ending .ply, and read as FBX: ", 0),
            0u);

  // A failure just before a success puts a reason on the thread. The later empty result shows that
  // the successful import clears it.
  EXPECT_EQ(Import(missing), E_FAIL);
  EXPECT_EQ(Import(Write("plain.fbx", {OneTriangle("Tri")}, {})), S_OK);
  EXPECT_EQ(TakeThreadError(), ThreadError{}) << "the success left no failure's reason behind";
}

TEST_F(ImportCommand, FileWithOnlyLights) {
  LightRecord spot;
  spot.name = "Key";
  spot.type = kSpotLight;
  spot.color = {0.2f, 0.4f, 0.6f};
  LightRecord omni;
  omni.name = "Fill";
  omni.type = kOmniLight;
  // The records are named Key and Fill, yet the expected top-level names are Spot and Omni, in the
  // order the lights were written.
  const std::string path = Write("lights.fbx", {}, {spot, omni});
  EXPECT_EQ(Import(path), S_OK);
  const std::vector<std::u16string> expected = {u"Spot", u"Omni"};
  EXPECT_EQ(TopLevelNames(), expected);
}

TEST_F(ImportCommand, ASecondImportBuildsAgain) {
  const std::string path = Write("plain.fbx", {OneTriangle("Tri")}, {});
  EXPECT_EQ(Import(path), S_OK);
  EXPECT_EQ(Import(path), S_OK);
  // Importing the same file again adds a second node instead of replacing the first. The host
  // makes the clashing sibling name unique as Tri1.
  const std::vector<std::u16string> expected = {u"Tri", u"Tri1"};
  EXPECT_EQ(TopLevelNames(), expected);
}

}  // namespace
