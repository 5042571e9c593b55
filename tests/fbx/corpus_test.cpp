// Every scene file of the Assimp test models either loads or fails cleanly, and what loads
// is well formed: every index points inside its array and every mesh can be triangulated.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/base/case_fold.h"
#include "platform/fbx/io.h"
#include "tests/support/scene_invariants.h"

namespace {

using namespace fbx;
namespace fs = std::filesystem;

constexpr const char* kCorpus = "/usr/share/assimp/models";

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  if (!fs::is_directory(kCorpus)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    const std::string ext = kola::FoldAscii(entry.path().extension().string());
    if (entry.is_regular_file() && (ext == ".fbx" || ext == ".3ds" || ext == ".dxf" || ext == ".dae" || ext == ".obj"))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Corpus, EveryTestModelLoadsOrFailsCleanly) {
  const auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no test models at " << kCorpus << " (package assimp-testmodels)";
  int loaded = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    Manager* manager = Manager::Create();
    Scene* scene = Scene::Create(manager, "");
    Importer* importer = Importer::Create(manager, "");
    int format = 0;
    IOPluginRegistry::Instance().DetectReaderFileFormat(file.string(), format);
    importer->SetFileFormat(format);
    ASSERT_TRUE(importer->Initialize(file.string()));
    if (importer->Import(scene)) {
      ++loaded;
      kola_test::ExpectWellFormed(*scene, manager, file.filename().string());
    } else {
      EXPECT_FALSE(importer->GetLastErrorString().empty());
    }
    importer->Destroy();
    scene->Destroy();
    manager->Destroy();
  }
  std::cout << loaded << " of " << files.size() << " test models loaded\n";
  // The corpus holds a few deliberately broken files; nearly all the rest must load.
  EXPECT_GT(loaded * 4, static_cast<int>(files.size()) * 3);
}

}  // namespace
