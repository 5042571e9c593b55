#include "platform/fbx/io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace fbx;
namespace fs = std::filesystem;

struct Io : ::testing::Test {
  Io() : manager(Manager::Create()), dir(fs::temp_directory_path() / ("kola-io-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
  }
  ~Io() override {
    fs::remove_all(dir);
    manager->Destroy();
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  Manager* manager;
  fs::path dir;
};

TEST_F(Io, ReadersAreFoundByEndingWithoutRegardToCase) {
  const auto& registry = IOPluginRegistry::Instance();
  const struct {
    const char* path;
    const char* description;  // null: no reader
  } cases[] = {
      {"a.fbx", "FBX (*.fbx)"},          {"A.FBX", "FBX (*.fbx)"},           {"dir.obj/a.dxf", "Autocad DXF (*.dxf)"},
      {"a.obj", "Alias OBJ (*.obj)"},    {"a.3DS", "3D Studio 3DS (*.3ds)"}, {"a.dae", "Collada DAE (*.dae)"},
      {"a.txt", nullptr},                {"noending", nullptr},              {"dir.fbx/noending", nullptr},
  };
  for (const auto& c : cases) {
    int format = -1;
    const bool found = registry.DetectReaderFileFormat(c.path, format);
    EXPECT_EQ(found, c.description != nullptr) << c.path;
    if (found && c.description) {
      EXPECT_EQ(registry.GetReader(format)->Description(), c.description) << c.path;
    }
  }
  EXPECT_TRUE(registry.GetReader(registry.GetNativeReaderFormat())->IsFbx("x"));
}

TEST_F(Io, ImporterRefusesWhatItCannotOpen) {
  Importer* importer = Importer::Create(manager, "");
  for (const std::string& path : {File("missing.obj"), dir.string(), std::string()}) {
    EXPECT_FALSE(importer->Initialize(path)) << path;
    EXPECT_EQ(importer->GetLastErrorCode(), ImportError::kFileNotFound);
    EXPECT_FALSE(importer->GetLastErrorString().empty());
    Scene* scene = Scene::Create(manager, "");
    EXPECT_FALSE(importer->Import(scene));
    scene->Destroy();
  }
  importer->Destroy();
}

TEST_F(Io, ExporterRefusesPlacesItCannotWrite) {
  Exporter* exporter = Exporter::Create(manager, "");
  for (const std::string& path : {File("no/such/folder/a.obj"), dir.string(), File("") + "/", std::string()}) {
    EXPECT_FALSE(exporter->Initialize(path)) << path;
    EXPECT_FALSE(exporter->GetLastErrorString().empty()) << path;
  }
  EXPECT_TRUE(exporter->Initialize(File("fine.obj")));
  exporter->Destroy();
}

TEST_F(Io, CommitFileReplacesTheTargetOnlyWhenTheWriteSucceeds) {
  const std::string target = File("out.txt");
  std::string reason;
  ASSERT_TRUE(CommitFile(target, reason, [](const std::string& temp, std::string&) {
    std::ofstream(temp) << "first";
    return true;
  }));
  EXPECT_EQ(Read(target), "first");

  EXPECT_FALSE(CommitFile(target, reason, [](const std::string& temp, std::string& why) {
    std::ofstream(temp) << "sec";
    why = "stopped halfway";
    return false;
  }));
  EXPECT_EQ(reason, "stopped halfway");
  EXPECT_EQ(Read(target), "first");

  EXPECT_THROW(CommitFile(target, reason, [](const std::string&, std::string&) -> bool { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_EQ(Read(target), "first");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";

  EXPECT_FALSE(CommitFile(File("missing/x.txt"), reason, [](const std::string&, std::string&) { return true; }));
  EXPECT_FALSE(reason.empty());
}

TEST(IOSettings, KeepsOptionsUntilChangedAndLogsEverySet) {
  auto& settings = IOSettings::Instance();
  settings.ClearLog();
  EXPECT_TRUE(settings.GetBoolProp("Test|Unset", true));
  settings.SetBoolProp("Test|Flag", true);
  settings.SetBoolProp("Test|Flag", false);
  settings.SetStringProp("Test|Text", "abc");
  EXPECT_FALSE(settings.GetBoolProp("Test|Flag", true));
  EXPECT_EQ(settings.GetStringProp("Test|Text", ""), "abc");
  EXPECT_EQ(settings.Log(), (std::vector<std::string>{"Test|Flag=true", "Test|Flag=false", "Test|Text=\"abc\""}));
}

}  // namespace
