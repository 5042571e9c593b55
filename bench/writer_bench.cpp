// Writes a grid mesh of about a million triangles with each writer of the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "bench/bench_scene.h"
#include "platform/fbx/io.h"

namespace {

namespace fs = std::filesystem;
using namespace fbx;

// A scene with one mesh node: a grid of side x side quads, each cut in two, with normals,
// uvs and one material.
Scene* Grid(Manager* manager, int side) {
  Scene* scene = Scene::Create(manager, "");
  Node* node = scene->Create<Node>("Grid");
  scene->GetRootNode()->AddChild(node);
  Mesh* mesh = scene->Create<Mesh>("Grid");
  node->SetNodeAttribute(mesh);
  const int stride = side + 1;
  mesh->InitControlPoints(stride * stride);
  Layer* layer = mesh->GetLayer(mesh->CreateLayer());
  auto normals = std::make_unique<NormalElement>();
  auto uvs = std::make_unique<UVElement>();
  for (int i = 0; i < stride * stride; ++i) {
    const double x = i % stride, y = i / stride;
    mesh->GetControlPoints()[i] = {x, y, 0, 1};
    normals->direct.push_back({0, 0, 1, 0});
    uvs->direct.push_back({x / side, y / side});
  }
  layer->SetNormals(std::move(normals));
  layer->SetUVs(std::move(uvs));  // by control point, direct
  kola_bench::OneMaterial(*scene, *node, *layer, "Grey");
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int a = y * stride + x, b = a + 1, c = a + stride + 1, d = a + stride;
      for (auto tri : {std::array{a, b, c}, std::array{a, c, d}}) {
        mesh->BeginPolygon();
        for (int cp : tri) mesh->AddPolygon(cp);
        mesh->EndPolygon();
      }
    }
  }
  return scene;
}

void Write(benchmark::State& state) {
  const int writer = static_cast<int>(state.range(0));
  const int side = static_cast<int>(state.range(1));
  Manager* manager = Manager::Create();
  Scene* scene = Grid(manager, side);
  const char* endings[] = {".fbx", ".fbx", ".fbx", ".dxf", ".3ds", ".obj", ".dae"};
  const fs::path path = fs::temp_directory_path() / ("kola-bench-" + std::to_string(::getpid()) + endings[writer]);
  state.SetLabel(IOPluginRegistry::Instance().GetWriterFormatDescription(writer));
  for (auto _ : state) {
    Exporter* exporter = Exporter::Create(manager, "");
    exporter->SetFileFormat(writer);
    if (!exporter->Initialize(path.string()) || !exporter->Export(scene)) state.SkipWithError(exporter->GetLastErrorString().c_str());
    exporter->Destroy();
  }
  std::error_code ignored;
  state.counters["MB"] = static_cast<double>(fs::file_size(path, ignored)) / 1e6;
  fs::remove(path, ignored);
  fs::remove(fs::path(path).replace_extension(".mtl"), ignored);
  scene->Destroy();
  manager->Destroy();
}

// 708 x 708 quads = 1,002,528 triangles; 22 x 22 is the quick run ctest makes. Writer 2
// (encrypted FBX) cannot be written here and is left out.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int side : {22, 708})
    for (int writer : {0, 1, 3, 4, 5, 6}) b->Args({writer, side});
}
BENCHMARK(Write)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
