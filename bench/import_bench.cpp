// The import and export roads, each beside Assimp doing the same job on the same file in
// the same run: a binary FBX with flat shading (a normal per face corner, uvs through an
// index, one material, as a modelling application exports it) read into the object model,
// read into records, and taken through records back to binary FBX; and an OBJ read into
// records and converted to binary FBX; and the FBX taken through the stand-in host (the
// import command, then the export command to binary FBX) beside `assimp export` of it.
// Grids run from about a thousand triangles (the quick run ctest makes) through 100k, 500k
// and 1M to 3M, so growth shows. Costs are measured as bench/child_cost.h says.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "bench/bench_scene.h"
#include "bench/child_cost.h"
#include "bench/host_session.h"
#include "modelora/host.h"
#include "platform/fbx/io.h"
#include "scene/fbx_scene.h"
#include "scene/host_link.h"

namespace {

namespace fs = std::filesystem;

struct Grid {
  int side;  // quads per side; two triangles each
  int Points() const { return (side + 1) * (side + 1); }
  int Point(int x, int y) const { return y * (side + 1) + x; }
  // A gentle height field, so every face has a normal of its own.
  double Height(int x, int y) const { return 4 * std::sin(x * 0.05) * std::cos(y * 0.07); }
  template <typename F>
  void ForEachTriangle(F f) const {
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        f(Point(x, y), Point(x + 1, y), Point(x + 1, y + 1));
        f(Point(x, y), Point(x + 1, y + 1), Point(x, y + 1));
      }
  }
};

std::string TempPath(const std::string& name) {
  return (fs::temp_directory_path() / ("kola-bench-" + std::to_string(::getpid()) + "-" + name)).string();
}

void Number(std::string& out, double v) {
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
}
void Number(std::string& out, int v) {
  char buf[16];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void WriteObj(const Grid& g, const std::string& path) {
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
  std::ofstream(path, std::ios::binary) << out;
}

// Built in the object model and written by our binary FBX writer.
void WriteFlatFbx(const Grid& g, const std::string& path) {
  using namespace fbx;
  Manager* manager = Manager::Create();
  Scene* scene = Scene::Create(manager, "");
  Node* node = scene->Create<Node>("Grid");
  scene->GetRootNode()->AddChild(node);
  Mesh* mesh = scene->Create<Mesh>("Grid");
  node->SetNodeAttribute(mesh);
  mesh->InitControlPoints(g.Points());
  Layer* layer = mesh->GetLayer(mesh->CreateLayer());
  auto normals = std::make_unique<NormalElement>();
  normals->mapping = MappingMode::kByPolygonVertex;
  normals->reference = ReferenceMode::kDirect;
  auto uvs = std::make_unique<UVElement>();
  uvs->mapping = MappingMode::kByPolygonVertex;
  uvs->reference = ReferenceMode::kIndexToDirect;
  for (int i = 0; i < g.Points(); ++i) {
    const int x = i % (g.side + 1), y = i / (g.side + 1);
    mesh->GetControlPoints()[i] = {double(x), double(y), g.Height(x, y), 1};
    uvs->direct.push_back({double(x) / g.side, double(y) / g.side});
  }
  UVElement* uv = uvs.get();
  NormalElement* normal = normals.get();
  layer->SetNormals(std::move(normals));
  layer->SetUVs(std::move(uvs));
  kola_bench::OneMaterial(*scene, *node, *layer, "Grey");
  const Vector4* p = mesh->GetControlPoints();
  g.ForEachTriangle([&](int a, int b, int c) {
    const double ux = p[b].x - p[a].x, uy = p[b].y - p[a].y, uz = p[b].z - p[a].z;
    const double vx = p[c].x - p[a].x, vy = p[c].y - p[a].y, vz = p[c].z - p[a].z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= length, ny /= length, nz /= length;
    mesh->BeginPolygon();
    for (int cp : {a, b, c}) {
      mesh->AddPolygon(cp);
      normal->direct.push_back({nx, ny, nz, 0});
      uv->index.push_back(cp);
    }
    mesh->EndPolygon();
  });
  Exporter* exporter = Exporter::Create(manager, "");
  auto& registry = IOPluginRegistry::Instance();
  int binary = registry.GetNativeWriterFormat();
  for (int i = 0; i < registry.GetWriterFormatCount(); ++i)
    if (registry.WriterIsFBX(i) && registry.GetWriterFormatDescription(i).find("binary") != std::string::npos) binary = i;
  exporter->SetFileFormat(binary);
  if (!exporter->Initialize(path) || !exporter->Export(scene)) std::fprintf(stderr, "%s\n", exporter->GetLastErrorString().c_str());
  exporter->Destroy();
  scene->Destroy();
  manager->Destroy();
}

// The generated file of a format and size, written once per run.
const std::string& File(const std::string& ending, int side) {
  static std::map<std::string, std::string> files;
  const std::string key = std::to_string(side) + "." + ending;
  if (auto it = files.find(key); it != files.end()) return it->second;
  const std::string path = TempPath(key);
  if (ending == "obj") WriteObj(Grid{side}, path);
  else WriteFlatFbx(Grid{side}, path);
  return files[key] = path;
}

size_t Triangles(const FBXScene& scene) {
  size_t n = 0;
  for (const MeshRecord& m : scene.Meshes()) n += m.triangles.size();
  return n;
}

// ---- The jobs, ours and Assimp's.

bool AssimpRead(const std::string& path) {
  Assimp::Importer importer;
  return importer.ReadFile(path, 0) != nullptr;
}

bool AssimpReadAndExport(const std::string& path, const std::string& out) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, 0);
  if (!scene) return false;
  Assimp::Exporter exporter;
  return exporter.Export(scene, "fbx", out) == aiReturn_SUCCESS;
}

bool OurRead(const std::string& path) {
  fbx::Manager* manager = nullptr;
  fbx::Scene* scene = nullptr;
  if (!CreateFbxSession(manager, scene)) return false;
  const bool ok = LoadFbxScene(manager, scene, path) && scene->GetRootNode()->GetChildCount() > 0;
  scene->Destroy();
  manager->Destroy();
  return ok;
}

bool OurImport(const std::string& path) {
  FBXScene scene;
  if (scene.Load(path) != S_OK) return false;
  scene.ConvertScene();
  return Triangles(scene) > 0;
}

// Records from the file, then a fresh scene made from them and saved, as an import into the
// host followed by an export from it does.
bool OurConvert(const std::string& path, const std::string& out) {
  std::vector<MeshRecord> meshes;
  MaterialLibrary library;
  {
    FBXScene in;
    if (in.Load(path) != S_OK) return false;
    in.ConvertScene();
    meshes = in.TakeMeshes();
    library = *in.GetMaterialLibrary();
  }
  FBXScene scene;
  *scene.GetMaterialLibrary() = std::move(library);
  for (MeshRecord& m : meshes) {
    if (scene.AddMesh(std::move(m)) != S_OK) return false;
  }
  meshes = {};
  return scene.Save(out) == S_OK;
}

// The host road: the import command, then the export command, in a fresh host.
bool ThroughHost(const std::string& path, const std::string& out) {
  kola_bench::HostSession session;
  return session.Import(path) && session.Export(out);
}

struct Road {
  const char* name;
  const char* ending;  // of the file read
  std::function<bool(const std::string&, const std::string&)> ours, assimp;
};

void Register(const Road& road, int side) {
  const std::string key = std::string(road.name) + "/" + std::to_string(side);
  const std::string out = TempPath(key.substr(0, key.find('/')) + "-out.fbx");
  const std::string ending = road.ending;
  for (bool peer : {true, false}) {
    const auto& job = peer ? road.assimp : road.ours;
    benchmark::RegisterBenchmark((std::string(road.name) + (peer ? "/assimp/" : "/ours/") + std::to_string(side)).c_str(),
                                 [=](benchmark::State& state) {
                                   const std::string& path = File(ending, side);
                                   kola_bench::Run(state, key, peer, [&] { return job(path, out); });
                                   state.counters["triangles"] = 2.0 * side * side;
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Records reach the host through the stand-in's object service, as in the plug-in.
  auto host = modelora::Host::Create();
  host->GetObjectService(&g_objectService);
  const Road roads[] = {
      {"FbxToObjectModel", "fbx", [](auto& in, auto&) { return OurRead(in); }, [](auto& in, auto&) { return AssimpRead(in); }},
      {"FbxToRecords", "fbx", [](auto& in, auto&) { return OurImport(in); }, [](auto& in, auto&) { return AssimpRead(in); }},
      {"FbxToFbx", "fbx", OurConvert, [](auto& in, auto&) { return AssimpRead(in); }},
      {"ObjToRecords", "obj", [](auto& in, auto&) { return OurImport(in); }, [](auto& in, auto&) { return AssimpRead(in); }},
      {"ObjToFbx", "obj", OurConvert, AssimpReadAndExport},
      {"FbxThroughHost", "fbx", ThroughHost, AssimpReadAndExport},
      {"ObjThroughHost", "obj", ThroughHost, AssimpReadAndExport},
  };
  // 22 x 22 quads (968 triangles) is the quick run ctest makes; 224, 500, 708 and 1225 give
  // about 100k, 500k, 1M and 3M triangles.
  for (int side : {22, 224, 500, 708, 1225})
    for (const Road& road : roads) Register(road, side);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_objectService.Reset();
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with("kola-bench-" + std::to_string(::getpid()) + "-")) fs::remove(entry.path());
  }
}
