// Loads and converts a grid of about a million triangles from OBJ and from ASCII FBX, both
// generated here, and times Assimp's own load of the same file beside ours, in one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>

#include "modelora/host.h"
#include "scene/fbx_scene.h"
#include "scene/host_link.h"

namespace {

namespace fs = std::filesystem;

struct Grid {
  int side;  // quads per side; two triangles each
  int Points() const { return (side + 1) * (side + 1); }
  int Point(int x, int y) const { return y * (side + 1) + x; }
  template <typename F>
  void ForEachTriangle(F f) const {
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        f(Point(x, y), Point(x + 1, y), Point(x + 1, y + 1));
        f(Point(x, y), Point(x + 1, y + 1), Point(x, y + 1));
      }
  }
};

void Number(std::string& out, double v) {
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
}
void Number(std::string& out, int v) {
  char buf[16];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string ObjText(const Grid& g) {
  std::string out = "o Grid\n";
  for (int i = 0; i < g.Points(); ++i) {
    const int x = i % (g.side + 1), y = i / (g.side + 1);
    out += "v ", Number(out, x), out += ' ', Number(out, y), out += " 0\nvt ";
    Number(out, double(x) / g.side), out += ' ', Number(out, double(y) / g.side), out += '\n';
  }
  out += "vn 0 0 1\n";
  g.ForEachTriangle([&](int a, int b, int c) {
    out += 'f';
    for (int v : {a, b, c}) out += ' ', Number(out, v + 1), out += '/', Number(out, v + 1), out += "/1";
    out += '\n';
  });
  return out;
}

std::string FbxText(const Grid& g) {
  std::string v, n, uv, index;
  for (int i = 0; i < g.Points(); ++i) {
    const int x = i % (g.side + 1), y = i / (g.side + 1);
    if (i) v += ',', n += ',', uv += ',';
    Number(v, x), v += ',', Number(v, y), v += ",0";
    n += "0,0,1";
    Number(uv, double(x) / g.side), uv += ',', Number(uv, double(y) / g.side);
  }
  size_t corners = 0;
  g.ForEachTriangle([&](int a, int b, int c) {
    if (corners) index += ',';
    Number(index, a), index += ',', Number(index, b), index += ',', Number(index, -c - 1);
    corners += 3;
  });
  const std::string points = std::to_string(g.Points() * 3);
  return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
         "Objects:  {\n\tGeometry: 1000, \"Geometry::Grid\", \"Mesh\" {\n"
         "\t\tVertices: *" + points + " {\n\t\t\ta: " + v + "\n\t\t}\n"
         "\t\tPolygonVertexIndex: *" + std::to_string(corners) + " {\n\t\t\ta: " + index + "\n\t\t}\n"
         "\t\tGeometryVersion: 124\n"
         "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
         "\t\t\tMappingInformationType: \"ByVertice\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
         "\t\t\tNormals: *" + points + " {\n\t\t\t\ta: " + n + "\n\t\t\t}\n\t\t}\n"
         "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"map1\"\n"
         "\t\t\tMappingInformationType: \"ByVertice\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
         "\t\t\tUV: *" + std::to_string(g.Points() * 2) + " {\n\t\t\t\ta: " + uv + "\n\t\t\t}\n\t\t}\n"
         "\t\tLayer: 0 {\n\t\t\tVersion: 100\n"
         "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
         "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n\t}\n"
         "\tModel: 2000, \"Model::Grid\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n}\n"
         "Connections:  {\n\tC: \"OO\",2000,0\n\tC: \"OO\",1000,2000\n}\n";
}

// The generated file of a format and size, written once per run.
const std::string& File(const std::string& ending, int side) {
  static std::map<std::string, std::string> files;
  const std::string key = ending + std::to_string(side);
  if (auto it = files.find(key); it != files.end()) return it->second;
  const fs::path path = fs::temp_directory_path() / ("kola-bench-" + std::to_string(::getpid()) + "-" + key + "." + ending);
  const Grid g{side};
  std::ofstream(path, std::ios::binary) << (ending == "obj" ? ObjText(g) : FbxText(g));
  return files[key] = path.string();
}

void OurImport(benchmark::State& state, const std::string& ending) {
  auto host = modelora::Host::Create();
  host->GetObjectService(&g_objectService);
  const std::string& path = File(ending, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FBXScene scene;
    if (scene.Load(path) != S_OK) state.SkipWithError(scene.GetLastError().c_str());
    scene.ConvertScene();
    const auto meshes = scene.GetMeshes();
    state.counters["triangles"] = meshes.empty() ? 0 : static_cast<double>(meshes[0].triangles.size());
  }
  g_objectService.Reset();
}

void AssimpLoad(benchmark::State& state, const std::string& ending) {
  const std::string& path = File(ending, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene) state.SkipWithError(importer.GetErrorString());
    benchmark::DoNotOptimize(scene);
  }
}

// 708 x 708 quads = 1,002,528 triangles; 22 x 22 is the quick run ctest makes.
BENCHMARK_CAPTURE(OurImport, obj, std::string("obj"))->Arg(22)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(AssimpLoad, obj, std::string("obj"))->Arg(22)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(OurImport, fbx, std::string("fbx"))->Arg(22)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(AssimpLoad, fbx, std::string("fbx"))->Arg(22)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with("kola-bench-" + std::to_string(::getpid()) + "-")) fs::remove(entry.path());
  }
}
