// Damaged scene files, cut short or with a byte changed at many places, fail cleanly or
// load a well-formed scene: never a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/fbx/io.h"
#include "tests/fbx/fixtures.h"
#include "tests/support/scene_invariants.h"
#include "tests/support/temp_folder.h"

namespace fbx {
namespace {

namespace fs = std::filesystem;

struct Damage : ::testing::Test {
  Damage() : manager(Manager::Create()) {}
  ~Damage() override { manager->Destroy(); }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Reads the bytes as a file of that ending: a failure must say why, and a scene that
  // loads must be well formed.
  void TryRead(const std::string& ending, const std::string& bytes) {
    const std::string path = (dir / ("damaged" + ending)).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    Scene* scene = Scene::Create(manager, "");
    Importer* importer = Importer::Create(manager, "");
    int format = 0;
    IOPluginRegistry::Instance().DetectReaderFileFormat(path, format);
    importer->SetFileFormat(format);
    if (importer->Initialize(path)) {
      if (importer->Import(scene)) {
        // Our FBX reader keeps a damaged file's layer elements as stored; the formats read
        // through Assimp get values for every item.
        const auto elements = ending == ".fbx" ? kola_test::Elements::kAsStored : kola_test::Elements::kInBounds;
        kola_test::ExpectWellFormed(*scene, manager, "damaged" + ending, elements);
      } else {
        EXPECT_FALSE(importer->GetLastErrorString().empty());
      }
    }
    importer->Destroy();
    scene->Destroy();
  }

  // The file written again by writer `format` from what our reader made of `source`.
  std::string Rewritten(const std::string& source, int format, const std::string& ending) {
    Scene* scene = Scene::Create(manager, "");
    Importer* importer = Importer::Create(manager, "");
    int reader = 0;
    IOPluginRegistry::Instance().DetectReaderFileFormat(source, reader);
    importer->SetFileFormat(reader);
    EXPECT_TRUE(importer->Initialize(source) && importer->Import(scene)) << importer->GetLastErrorString();
    importer->Destroy();
    const std::string path = (dir / ("written" + ending)).string();
    Exporter* exporter = Exporter::Create(manager, "");
    exporter->SetFileFormat(format);
    EXPECT_TRUE(exporter->Initialize(path) && exporter->Export(scene)) << exporter->GetLastErrorString();
    exporter->Destroy();
    scene->Destroy();
    return ReadFile(path);
  }

  Manager* manager;
  kola_test::TempFolder folder{"kola-damage"};
  fs::path dir = folder.path();
};

TEST_F(Damage, CutShortOrChangedFilesOfEveryFormatFailCleanly) {
  const std::string data = std::string(KOLA_TEST_DATA) + "/reader/";
  const struct {
    std::string ending, bytes;
  } files[] = {
      {".fbx", ReadFile(data + "scene.fbx")},
      {".fbx", Rewritten(data + "scene.fbx", 0, ".fbx")},  // binary
      {".3ds", fixtures::Make3ds()},
      {".dae", ReadFile(data + "scene.dae")},
      {".obj", ReadFile(data + "panel.obj")},
      {".dxf", ReadFile(data + "faces.dxf")},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.ending + " of " + std::to_string(f.bytes.size()) + " bytes");
    ASSERT_FALSE(f.bytes.empty());
    // About a hundred places each, spread over the whole file.
    const size_t step = std::max<size_t>(1, f.bytes.size() / 100);
    for (size_t at = 0; at < f.bytes.size(); at += step) {
      TryRead(f.ending, f.bytes.substr(0, at));
      std::string changed = f.bytes;
      changed[at] = static_cast<char>(changed[at] ^ 0x5A);
      TryRead(f.ending, changed);
    }
  }
}

// COLLADA forms that once sent Assimp into an endless loop eating all memory (a letter or
// a fraction among the polygon indices) or made it crash (a value array without a count).
TEST_F(Damage, ColladaFormsAssimpCannotTakeAreRefused) {
  const std::string text = ReadFile(std::string(KOLA_TEST_DATA) + "/reader/scene.dae");
  const struct {
    const char *from, *to, *says;
  } cases[] = {
      {"<p>0 1 2 3</p>", "<p>0 1 h 3</p>", "<p>"},
      {"<p>0 1 2 3</p>", "<p>0 1 2.5 3</p>", "<p>"},
      {"<p>0 1 2 3</p>", "<p >0 1 2 3 z</p>", "<p>"},
      {"count=\"18\">", ">", "count"},
      {"count=\"18\">", "count=\"-1\">", "count"},
      {"count=\"18\">", "count=\"x\">", "count"},
      {"count=\"6\" stride", "count=\"b\" stride", "count"},  // an accessor's count
      {"<library_geometries>",
       "<library_controllers><controller id=\"skin\"><skin source=\"#panel-mesh\"><vertex_weights>"
       "</vertex_weights></skin></controller></library_controllers><library_geometries>",
       "count"},
  };
  for (const auto& c : cases) {
    std::string changed = text;
    const size_t at = changed.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    changed.replace(at, std::strlen(c.from), c.to);
    const std::string path = (dir / "bad.dae").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << changed;
    Scene* scene = Scene::Create(manager, "");
    Importer* importer = Importer::Create(manager, "");
    int format = -1;
    ASSERT_TRUE(IOPluginRegistry::Instance().DetectReaderFileFormat(path, format));
    importer->SetFileFormat(format);
    ASSERT_TRUE(importer->Initialize(path));
    EXPECT_FALSE(importer->Import(scene)) << c.to;
    EXPECT_EQ(importer->GetLastErrorCode(), ImportError::kFileCorrupted) << c.to;
    EXPECT_NE(importer->GetLastErrorString().find(c.says), std::string::npos) << importer->GetLastErrorString();
    importer->Destroy();
    scene->Destroy();
  }
}

// FBX forms our reader must refuse rather than trust: an array that declares more values
// than it holds (taking the count would allocate gigabytes) and embedded media that is not
// base64 text.
TEST_F(Damage, FbxArraysAndMediaThatLieAreRefused) {
  const std::string data = std::string(KOLA_TEST_DATA) + "/reader/";
  std::string binary = Rewritten(data + "scene.fbx", 0, ".fbx");
  const size_t name = binary.find("Vertices");
  ASSERT_NE(name, std::string::npos);
  const size_t count = name + std::strlen("Vertices") + 1;  // after the property's type code
  ASSERT_EQ(binary[count - 1], 'd');
  binary.replace(count, 4, std::string("\xff\xff\xff\x7f", 4));

  std::string ascii = ReadFile(data + "scene.fbx");
  const size_t objects = ascii.find("Objects:  {\n");
  ASSERT_NE(objects, std::string::npos);
  ascii.insert(objects + std::strlen("Objects:  {\n"),
               "\tVideo: 9000, \"Video::brick\", \"Clip\" {\n\t\tContent: ,\n\t\t\"AAAK>AAA\"\n\t}\n");

  std::string padded = ascii;
  padded.replace(padded.find("AAAK>AAA"), 8, "AA=AAAAA");  // padding in the middle

  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {{binary, "array"}, {ascii, "base64"}, {padded, "base64"}};
  for (const auto& c : cases) {
    const std::string path = (dir / "bad.fbx").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    Scene* scene = Scene::Create(manager, "");
    Importer* importer = Importer::Create(manager, "");
    importer->SetFileFormat(IOPluginRegistry::Instance().GetNativeReaderFormat());
    ASSERT_TRUE(importer->Initialize(path));
    EXPECT_FALSE(importer->Import(scene)) << c.says;
    EXPECT_EQ(importer->GetLastErrorCode(), ImportError::kFileCorrupted) << c.says;
    EXPECT_NE(importer->GetLastErrorString().find(c.says), std::string::npos) << importer->GetLastErrorString();
    importer->Destroy();
    scene->Destroy();
  }
}

}  // namespace
}  // namespace fbx
