// Scenes of many small objects through the stand-in host: the import command and the export
// command (to binary FBX), each beside Assimp doing the same job on the same file in the
// same run (reading it; exporting what it read to FBX). Four kinds of scene: every object
// with a name of its own, all with one name, all sharing one textured material, and one
// light per object. Sizes run from 1k objects (the quick run ctest makes) to 64k; each case
// reports its time per object ("us_per_object", and in processor time "cpu_us_per_object",
// steadier on a busy machine), which stays flat when the host's work per object does not
// grow with the scene. Costs are measured as bench/child_cost.h says; the
// export's cost is the export alone, after an import that is not measured.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "bench/child_cost.h"
#include "bench/host_session.h"
#include "modelora/image.h"
#include "scene/fbx_scene.h"

namespace {

namespace fs = std::filesystem;

// The files of this run, named after the benchmark process (not the child that writes one).
const std::string g_prefix = "kola-scale-" + std::to_string(::getpid()) + "-";

std::string TempPath(const std::string& name) { return (fs::temp_directory_path() / (g_prefix + name)).string(); }

enum class Kind { Distinct, OneName, SharedTexture, Lights };
constexpr std::pair<Kind, const char*> kKinds[] = {
    {Kind::Distinct, "Distinct"},
    {Kind::OneName, "OneName"},
    {Kind::SharedTexture, "SharedTexture"},
    {Kind::Lights, "Lights"},
};

// A unit quad at `x`: two triangles with uvs.
MeshRecord Quad(std::string name, float x) {
  MeshRecord m(std::move(name));
  for (int i = 0; i < 4; ++i) {
    VertexAttrib v;
    v.px = x + static_cast<float>(i & 1), v.py = static_cast<float>(i >> 1);
    v.nz = 1;
    v.u = static_cast<float>(i & 1), v.v = static_cast<float>(i >> 1);
    m.AddVertex(i, v);
    m.AddNormal(i, v);
    m.AddUV(i, v);
  }
  m.AddTriangle(TriangleRecord(0, 0, 0, 1, 1, 1, 3, 3, 3));
  m.AddTriangle(TriangleRecord(0, 0, 0, 3, 3, 3, 2, 2, 2));
  return m;
}

// A small PNG for the shared texture.
std::string WriteTexture() {
  const std::string path = TempPath("texture.png");
  auto image = kola::MakeObject<modelora::Image>();
  std::vector<uint8_t> pixels(8 * 8 * 4, 200);
  image->SetPixels(8, 8, pixels);
  const kola::ComBstr name(kola::AnsiToWide(path));
  image->Save(3, name.Get());
  return path;
}

bool WriteScene(Kind kind, int objects, const std::string& path) {
  FBXScene scene(1);
  if (kind == Kind::SharedTexture) {
    const std::string texture = WriteTexture();
    MaterialRecord material;
    material.name = "Painted";
    TextureRecord t;
    t.fileName = texture;
    material.textures[kDiffuseColor].push_back(t);
    scene.GetMaterialLibrary()->AddMaterial(material);
  }
  for (int i = 0; i < objects; ++i) {
    const std::string name = kind == Kind::OneName ? "Box" : "Box" + std::to_string(i);
    if (kind == Kind::Lights) {
      LightRecord light;
      light.type = kOmniLight;
      light.name = "Lamp" + std::to_string(i);
      light.matrix[12] = static_cast<float>(i);
      scene.AddLight(light);
      continue;
    }
    MeshRecord quad = Quad(name, static_cast<float>(i) * 2);
    if (kind == Kind::SharedTexture) quad.AddMaterialIndex(0);
    scene.AddMesh(std::move(quad));
  }
  if (scene.Save(path) == S_OK) return true;
  std::fprintf(stderr, "%s\n", scene.GetLastError().c_str());
  return false;
}

// The scene file of a kind and size, written once per run by the scene side. It is written
// in a child process: the heap that writing grows would otherwise stay with this process,
// and the measured children would fill it without their resident memory growing.
const std::string& File(Kind kind, int objects) {
  static std::map<std::pair<Kind, int>, std::string> files;
  if (auto it = files.find({kind, objects}); it != files.end()) return it->second;
  const std::string path = TempPath(std::to_string(static_cast<int>(kind)) + "-" + std::to_string(objects) + ".fbx");
  const pid_t child = ::fork();
  if (child == 0) ::_exit(WriteScene(kind, objects, path) ? 0 : 1);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return files[{kind, objects}] = path;
}

// ---- The jobs. What runs before the clock lives here, in the child that runs the job.

std::unique_ptr<Assimp::Importer> g_assimp;
std::unique_ptr<kola_bench::HostSession> g_session;

bool AssimpRead(const std::string& path) {
  Assimp::Importer importer;
  return importer.ReadFile(path, 0) != nullptr;
}

void Register(Kind kind, const char* kindName, int objects) {
  const std::string out = TempPath(std::string(kindName) + "-out.fbx");
  for (const bool exporting : {false, true}) {
    const std::string key = std::string(exporting ? "Export/" : "Import/") + kindName + "/" + std::to_string(objects);
    for (const bool peer : {true, false}) {
      const std::string name = std::string(exporting ? "Export/" : "Import/") + kindName +
                               (peer ? "/assimp/" : "/ours/") + std::to_string(objects);
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        const std::string& path = File(kind, objects);
        std::function<bool()> setup, job;
        if (!exporting && peer) {
          job = [&] { return AssimpRead(path); };
        } else if (!exporting) {
          job = [&] { return kola_bench::HostSession().Import(path); };
        } else if (peer) {
          setup = [&] {
            g_assimp = std::make_unique<Assimp::Importer>();
            return g_assimp->ReadFile(path, 0) != nullptr;
          };
          job = [&] {
            Assimp::Exporter exporter;
            return exporter.Export(g_assimp->GetScene(), "fbx", out) == aiReturn_SUCCESS;
          };
        } else {
          setup = [&] {
            g_session = std::make_unique<kola_bench::HostSession>();
            return g_session->Import(path);
          };
          job = [&] { return g_session->Export(out); };
        }
        const kola_bench::Cost cost = kola_bench::Run(state, key, peer, job, setup);
        state.counters["objects"] = objects;
        state.counters["us_per_object"] = cost.seconds * 1e6 / objects;
        state.counters["cpu_us_per_object"] = cost.cpuSeconds * 1e6 / objects;
      })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [kind, name] : kKinds)
    for (int objects : {1024, 4096, 16384, 65536}) Register(kind, name, objects);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with(g_prefix)) fs::remove(entry.path());
  }
}
