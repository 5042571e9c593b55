// Every scene file of the Assimp test models either loads or fails cleanly, and what loads
// is well formed: every index points inside its array and every mesh can be triangulated.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/fbx/converter.h"
#include "platform/fbx/io.h"

namespace {

using namespace fbx;
namespace fs = std::filesystem;

constexpr const char* kCorpus = "/usr/share/assimp/models";

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  if (!fs::is_directory(kCorpus)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entry.is_regular_file() && (ext == ".fbx" || ext == ".3ds" || ext == ".dxf" || ext == ".dae" || ext == ".obj"))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

template <typename T>
void CheckElement(const LayerElement<T>* e, const Mesh& mesh, const std::string& where) {
  if (!e) return;
  size_t items = 0;
  switch (e->mapping) {
    case MappingMode::kByControlPoint: items = static_cast<size_t>(mesh.GetControlPointsCount()); break;
    case MappingMode::kByPolygonVertex: items = static_cast<size_t>(mesh.GetPolygonVertexCount()); break;
    case MappingMode::kByPolygon: items = static_cast<size_t>(mesh.GetPolygonCount()); break;
    case MappingMode::kAllSame: items = 1; break;
    default: return;
  }
  if (e->reference == ReferenceMode::kDirect) {
    EXPECT_GE(e->direct.size(), items) << where;
  } else {
    EXPECT_GE(e->index.size(), items) << where;
    if (!std::is_pointer_v<T>) {
      for (int32_t i : e->index) ASSERT_TRUE(i >= 0 && static_cast<size_t>(i) < e->direct.size()) << where << " index " << i;
    }
  }
}

void CheckNode(const Node& node, const std::string& file) {
  if (const Mesh* mesh = Cast<Mesh>(node.GetNodeAttribute())) {
    const std::string where = file + " node " + node.GetName();
    for (int32_t cp : mesh->PolygonVertices())
      ASSERT_TRUE(cp >= 0 && cp < mesh->GetControlPointsCount()) << where << " control point " << cp;
    for (int l = 0; l < mesh->GetLayerCount(); ++l) {
      const Layer* layer = mesh->GetLayer(l);
      CheckElement(layer->GetNormals(), *mesh, where + " normals");
      CheckElement(layer->GetUVs(), *mesh, where + " uvs");
      CheckElement(layer->GetMaterials(), *mesh, where + " materials");
      if (const MaterialElement* m = layer->GetMaterials()) {
        for (int32_t i : m->index) ASSERT_TRUE(i >= 0 && i < node.GetMaterialCount()) << where << " material " << i;
      }
    }
  }
  for (int i = 0; i < node.GetChildCount(); ++i) CheckNode(*node.GetChild(i), file);
}

void TriangulateAll(Node& node, Manager* manager) {
  if (Cast<Mesh>(node.GetNodeAttribute())) {
    ASSERT_TRUE(GeometryConverter(manager).TriangulateInPlace(&node));
    const Mesh* mesh = Cast<Mesh>(node.GetNodeAttribute());
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) ASSERT_LE(mesh->GetPolygonSize(p), 3);
  }
  for (int i = 0; i < node.GetChildCount(); ++i) TriangulateAll(*node.GetChild(i), manager);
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
      CheckNode(*scene->GetRootNode(), file.filename().string());
      TriangulateAll(*scene->GetRootNode(), manager);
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
